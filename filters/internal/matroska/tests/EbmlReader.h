// A small EBML reader of the tests, written from the format: it walks the
// elements of a Matroska file so that the tests can check the layout the
// muxer writes.
#pragma once

#include <cstring>
#include <optional>
#include <vector>

#include "platform/base/types.h"

namespace ebmltest {

// Holds positions into the Reader's bytes, not data, so it has meaning only together with the
// Reader that produced it.
struct Element {
  UINT32 id = 0;
  UINT64 offset = 0;      // of the ID
  UINT64 dataOffset = 0;  // of the payload
  UINT64 size = 0;        // of the payload
  bool unknownSize = false;
  UINT64 End() const { return dataOffset + size; }
};

class Reader {
 public:
  explicit Reader(std::vector<BYTE> bytes) : m_bytes(std::move(bytes)) {}
  const std::vector<BYTE>& Bytes() const { return m_bytes; }

  // Parses one header. It returns nothing if the header is malformed or cut off, but does not
  // check that the payload fits; Range does that.
  std::optional<Element> At(UINT64 pos) const {
    Element e;
    e.offset = pos;
    if (pos >= m_bytes.size()) return std::nullopt;
    int idLen = Width(m_bytes[pos]);
    if (idLen == 0 || idLen > 4 || pos + idLen > m_bytes.size()) return std::nullopt;
    // The marker bits stay in the ID, matching the constants the writer uses.
    for (int i = 0; i < idLen; ++i) e.id = (e.id << 8) | m_bytes[pos + i];
    pos += idLen;
    if (pos >= m_bytes.size()) return std::nullopt;
    int lenLen = Width(m_bytes[pos]);
    if (lenLen == 0 || pos + lenLen > m_bytes.size()) return std::nullopt;
    // Here the marker is removed: 0x93 has width 1 and gives 0x13, a length of 19.
    UINT64 len = m_bytes[pos] & (0xFF >> lenLen);
    bool allOnes = len == (0xFFu >> lenLen);
    for (int i = 1; i < lenLen; ++i) {
      len = (len << 8) | m_bytes[pos + i];
      allOnes = allOnes && m_bytes[pos + i] == 0xFF;
    }
    e.dataOffset = pos + lenLen;
    e.unknownSize = allOnes;
    // All value bits set means unknown size; such an element runs to the end of the buffer.
    e.size = allOnes ? m_bytes.size() - e.dataOffset : len;
    return e;
  }

  std::vector<Element> Children(const Element& parent) const { return Range(parent.dataOffset, parent.End()); }
  std::vector<Element> Range(UINT64 from, UINT64 to) const {
    std::vector<Element> out;
    for (UINT64 pos = from; pos < to;) {
      auto e = At(pos);
      // Ends quietly at the first element that is broken or too long and keeps those before it, so
      // a half-written file can be walked too.
      if (!e || e->End() > to) break;
      out.push_back(*e);
      pos = e->End();
    }
    return out;
  }
  std::optional<Element> Child(const Element& parent, UINT32 id) const {
    for (const Element& e : Children(parent))
      if (e.id == id) return e;
    return std::nullopt;
  }
  UINT64 UInt(const Element& e) const {
    UINT64 v = 0;
    for (UINT64 i = 0; i < e.size; ++i) v = (v << 8) | m_bytes[e.dataOffset + i];
    return v;
  }
  INT64 Int(const Element& e) const {
    UINT64 v = UInt(e);
    // Sign extension: the single byte 0xFE becomes -2. Eight bytes need none, and shifting by 64
    // would be undefined.
    if (e.size > 0 && e.size < 8 && (m_bytes[e.dataOffset] & 0x80)) v |= ~0ULL << (8 * e.size);
    return static_cast<INT64>(v);
  }
  float Float(const Element& e) const {
    // Expects a 4-byte payload.
    UINT32 bits = static_cast<UINT32>(UInt(e));
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  std::string String(const Element& e) const {
    return std::string(m_bytes.begin() + static_cast<long>(e.dataOffset), m_bytes.begin() + static_cast<long>(e.End()));
  }

  // The top-level elements inside the Segment.
  std::vector<Element> SegmentChildren(UINT64* segmentDataStart = nullptr) const {
    auto ebml = At(0);
    if (!ebml) return {};
    auto segment = At(ebml->End());
    if (!segment || segment->id != 0x18538067) return {};
    // Left untouched when the file does not begin with an EBML header and a Segment.
    if (segmentDataStart) *segmentDataStart = segment->dataOffset;
    return Children(*segment);
  }

 private:
  // The leading zero bits give the width: 0x42 is 2. A zero byte gives 0, which At rejects.
  static int Width(BYTE first) {
    for (int n = 1; n <= 8; ++n)
      if (first & (0x80 >> (n - 1))) return n;
    return 0;
  }
  std::vector<BYTE> m_bytes;
};

}  // namespace ebmltest
