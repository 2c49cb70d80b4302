// An independent DSM writer for the tests: builds packets byte by byte from
// the container's layout, so that the parser is checked against the format
// rather than against the muxer.
#pragma once

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/types.h"
#include "platform/dshow/strmif.h"

namespace dsmtest {

// Bits gathers bits in acc, highest first, and a byte reaches out only when eight are in. Bytes
// and Text append to out at once, so they need pending at 0; otherwise their bytes would land
// ahead of the bits still waiting.
struct BitWriter {
  std::vector<BYTE> out;
  UINT64 acc = 0;
  int pending = 0;
  // Bits(1, 5) followed by Bits(0, 3) yields the single byte 0x08.
  void Bits(UINT64 value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      acc = (acc << 1) | ((value >> i) & 1);
      if (++pending == 8) {
        out.push_back(static_cast<BYTE>(acc));
        acc = 0;
        pending = 0;
      }
    }
  }
  void Bytes(const void* data, size_t n) {
    auto* p = static_cast<const BYTE*>(data);
    out.insert(out.end(), p, p + n);
  }
  void Text(const std::string& s, bool terminate = true) {
    Bytes(s.data(), s.size());
    if (terminate) out.push_back(0);
  }
};

// Zero takes no bytes at all, so callers leave the field out and write a count of 0; 255 takes one
// byte and 256 takes two.
inline int ByteCount(UINT64 v) {
  int n = 0;
  for (; v; v >>= 8) ++n;
  return n;
}

// A whole packet: sync word, type, length size and length, then the payload.
inline std::vector<BYTE> Packet(int type, const std::vector<BYTE>& payload) {
  BitWriter w;
  w.Bits(0x44534D53, 32);
  // An empty payload still gets one length byte, because three bits store n - 1 and cannot express
  // a count of zero. Type 1 with 300 bytes gives 0x09, then 0x01 0x2C.
  int n = std::max(1, ByteCount(payload.size()));
  w.Bits(static_cast<UINT64>(type), 5);
  w.Bits(static_cast<UINT64>(n - 1), 3);
  w.Bits(payload.size(), n * 8);
  w.Bytes(payload.data(), payload.size());
  return w.out;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

inline std::vector<BYTE> FileInfo(const Pairs& pairs, int version = 1) {
  BitWriter w;
  w.Bits(static_cast<UINT64>(version), 8);
  for (auto& [k, v] : pairs) {
    // The key has no terminator and runs straight into its value; only the value ends with a zero
    // byte.
    w.Text(k, false);
    w.Text(v);
  }
  return Packet(0, w.out);
}

// With terminateLast false the last value has no zero byte and is ended by the packet's own
// length.
inline std::vector<BYTE> StreamInfo(int id, const Pairs& pairs, bool terminateLast = true) {
  BitWriter w;
  w.Bits(static_cast<UINT64>(id), 8);
  for (size_t i = 0; i < pairs.size(); ++i) {
    w.Text(pairs[i].first, false);
    w.Text(pairs[i].second, terminateLast || i + 1 < pairs.size());
  }
  return Packet(1, w.out);
}

inline std::vector<BYTE> MediaType(int id, const GUID& major, const GUID& sub, const GUID& format,
                                   const std::vector<BYTE>& block = {}, bool fixed = true, bool temporal = false,
                                   UINT32 sampleSize = 1) {
  BitWriter w;
  w.Bits(static_cast<UINT64>(id), 8);
  w.Bytes(&major, 16);
  w.Bytes(&sub, 16);
  // 1 + 1 + 30 bits make four whole bytes, so the format GUID starts on a byte boundary.
  w.Bits(fixed, 1);
  w.Bits(temporal, 1);
  w.Bits(sampleSize, 30);
  w.Bytes(&format, 16);
  w.Bytes(block.data(), block.size());
  return Packet(2, w.out);
}

// start: none when `timed` is false.
inline std::vector<BYTE> Sample(int id, bool sync, bool timed, REFERENCE_TIME start, REFERENCE_TIME duration,
                                const std::vector<BYTE>& data) {
  BitWriter w;
  w.Bits(static_cast<UINT64>(id), 8);
  w.Bits(sync, 1);
  UINT64 magnitude = start < 0 ? static_cast<UINT64>(-start) : static_cast<UINT64>(start);
  int t = timed ? ByteCount(magnitude) : 0;
  int d = timed ? ByteCount(static_cast<UINT64>(duration)) : 0;
  // An untimed sample sets the sign bit with both counts at zero. A timed start of 0 also has a
  // count of zero but a clear sign bit, which keeps the two apart.
  w.Bits(!timed || start < 0, 1);
  // Three bits hold counts up to 7, so a start or duration must fit in seven bytes.
  w.Bits(static_cast<UINT64>(t), 3);
  w.Bits(static_cast<UINT64>(d), 3);
  if (t) w.Bits(magnitude, t * 8);
  if (d) w.Bits(static_cast<UINT64>(duration), d * 8);
  w.Bytes(data.data(), data.size());
  return Packet(4, w.out);
}

inline std::vector<BYTE> Chapters(const std::vector<std::pair<REFERENCE_TIME, std::string>>& chapters) {
  BitWriter w;
  REFERENCE_TIME last = 0;
  for (auto& [rt, name] : chapters) {
    // Times are stored as steps from the chapter before: 100, 250, 200 become 100, 150, -50. The
    // sign bit lets the list go backwards.
    REFERENCE_TIME step = rt - last;
    last = rt;
    UINT64 magnitude = step < 0 ? static_cast<UINT64>(-step) : static_cast<UINT64>(step);
    int t = ByteCount(magnitude);
    w.Bits(step < 0, 1);
    w.Bits(static_cast<UINT64>(t), 3);
    w.Bits(0, 4);
    if (t) w.Bits(magnitude, t * 8);
    w.Text(name);
  }
  return Packet(3, w.out);
}

inline std::vector<BYTE> SyncPoints(const std::vector<std::pair<REFERENCE_TIME, LONGLONG>>& points) {
  BitWriter w;
  REFERENCE_TIME lastT = 0;
  LONGLONG lastP = 0;
  for (auto& [rt, fp] : points) {
    REFERENCE_TIME dt = rt - lastT;
    LONGLONG dp = fp - lastP;
    lastT = rt;
    lastP = fp;
    UINT64 magnitude = dt < 0 ? static_cast<UINT64>(-dt) : static_cast<UINT64>(dt);
    // The position step has no sign bit, unlike the time step, so points must come with file
    // positions that do not fall.
    int a = ByteCount(magnitude), b = ByteCount(static_cast<UINT64>(dp));
    w.Bits(dt < 0, 1);
    w.Bits(static_cast<UINT64>(a), 3);
    w.Bits(static_cast<UINT64>(b), 3);
    w.Bits(0, 1);
    if (a) w.Bits(magnitude, a * 8);
    if (b) w.Bits(static_cast<UINT64>(dp), b * 8);
  }
  return Packet(5, w.out);
}

inline std::vector<BYTE> Resource(const std::string& name, const std::string& desc, const std::string& mime,
                                  const std::vector<BYTE>& data, int compression = 0) {
  BitWriter w;
  // The flag and six padding bits fill one byte. The data is written as passed in, so a caller
  // that sets compression must supply data already compressed.
  w.Bits(static_cast<UINT64>(compression), 2);
  w.Bits(0, 6);
  w.Text(name);
  w.Text(desc);
  w.Text(mime);
  w.Bytes(data.data(), data.size());
  return Packet(6, w.out);
}

// A file assembled from packets and raw bytes; Offset() is where the next
// piece starts.
struct File {
  std::vector<BYTE> bytes;
  // Read before a piece is appended, this is that piece's own position, as SyncPoints needs it.
  LONGLONG Offset() const { return static_cast<LONGLONG>(bytes.size()); }
  File& operator<<(const std::vector<BYTE>& piece) {
    bytes.insert(bytes.end(), piece.begin(), piece.end());
    return *this;
  }
};

}  // namespace dsmtest
