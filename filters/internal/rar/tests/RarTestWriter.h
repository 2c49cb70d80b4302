// RAR 4 and RAR 5 volumes written byte by byte for the tests (no RAR
// program is at hand): archive header, file headers with their data, end of
// archive, with the checksums the formats require.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace rartest {

using Bytes = std::vector<uint8_t>;

// The lookup table is built on the first call: table[0] is zero in any case, so a zero table[1] is
// what shows that it is still unfilled. Empty input gives 0, because the final XOR cancels the
// starting value.
inline uint32_t Crc32(const uint8_t* data, size_t size) {
  static uint32_t table[256] = {};
  if (!table[1]) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[i] = c;
    }
  }
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Writes the low n bytes of v, least significant first, and drops the higher ones: Le(b, 0x1234,
// 2) appends 34 12.
inline void Le(Bytes& b, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Seven bits go in each byte, lowest group first, with the top bit set while more follow: 300
// becomes AC 02. Testing after the push makes zero still take one byte.
inline void Vint(Bytes& b, uint64_t v) {
  do {
    uint8_t byte = v & 0x7F;
    v >>= 7;
    b.push_back(static_cast<uint8_t>(byte | (v ? 0x80 : 0)));
  } while (v);
}

// Both writers copy data as given. The flags stored, encrypted and split change only what the
// headers say, so a test must supply bytes that suit them.
struct Member {
  std::string name;
  Bytes data;             // the bytes stored in this volume
  uint64_t unpackedSize;  // of the whole member
  bool stored = true;
  bool splitBefore = false;
  bool splitAfter = false;
  bool encrypted = false;
};

struct Volume {
  bool isVolume = false;
  bool firstVolume = false;
  bool newNumbering = true;
  int number = 0;  // RAR 5: the volume number (0 for the first)
  bool encryptedHeaders = false;
  bool moreVolumes = false;
  std::vector<Member> members;
};

// The checksum is the low half of the CRC over type, flags, size and body; the data after the
// header is not covered. The 7 counts checksum (2), type (1), flags (2) and size (2). When data is
// passed, the body must begin with its length, as the file blocks in Rar4 do.
inline Bytes Rar4Block(uint8_t type, uint16_t flags, const Bytes& body, const Bytes* data = nullptr) {
  Bytes h;
  h.push_back(type);
  Le(h, flags | (data ? 0x8000 : 0), 2);
  Le(h, 7 + body.size(), 2);
  h.insert(h.end(), body.begin(), body.end());
  Bytes block;
  Le(block, Crc32(h.data(), h.size()) & 0xFFFF, 2);
  block.insert(block.end(), h.begin(), h.end());
  if (data) block.insert(block.end(), data->begin(), data->end());
  return block;
}

inline Bytes Rar4(const Volume& v) {
  Bytes out = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
  // Here encryptedHeaders only sets a flag and the blocks that follow stay plain, whereas Rar5
  // stops after its encryption header.
  uint16_t flags = (v.isVolume ? 0x0001 : 0) | (v.newNumbering && v.isVolume ? 0x0010 : 0) |
                   (v.encryptedHeaders ? 0x0080 : 0) | (v.firstVolume ? 0x0100 : 0);
  Bytes main = Rar4Block(0x73, flags, Bytes(6, 0));
  out.insert(out.end(), main.begin(), main.end());
  for (const Member& m : v.members) {
    Bytes body;
    Le(body, m.data.size(), 4);
    Le(body, m.unpackedSize, 4);
    body.push_back(2);  // host OS
    // The CRC covers the part held in this volume, even when the member is split and unpackedSize
    // describes the whole.
    Le(body, Crc32(m.data.data(), m.data.size()), 4);
    Le(body, 0x5A000000, 4);  // time
    body.push_back(20);
    body.push_back(m.stored ? 0x30 : 0x33);
    Le(body, m.name.size(), 2);
    Le(body, 0x20, 4);
    body.insert(body.end(), m.name.begin(), m.name.end());
    uint16_t fileFlags = (m.splitBefore ? 0x01 : 0) | (m.splitAfter ? 0x02 : 0) | (m.encrypted ? 0x04 : 0);
    Bytes block = Rar4Block(0x74, fileFlags, body, &m.data);
    out.insert(out.end(), block.begin(), block.end());
  }
  Bytes end = Rar4Block(0x7B, v.moreVolumes ? 0x0001 : 0, {});
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

// The optional sizes come before the fields, extra size first, while the extra area itself closes
// the header. The size field counts from the type to the end of the extra area, and the CRC also
// covers the size field but not the data. Type 5 with the single field 0 gives four CRC bytes,
// then 03 05 00 00.
inline Bytes Rar5Header(uint64_t type, uint64_t flags, const Bytes& fields, const Bytes* data = nullptr,
                        const Bytes* extra = nullptr) {
  Bytes body;
  Vint(body, type);
  Vint(body, flags | (data ? 0x0002 : 0) | (extra ? 0x0001 : 0));
  if (extra) Vint(body, extra->size());
  if (data) Vint(body, data->size());
  body.insert(body.end(), fields.begin(), fields.end());
  if (extra) body.insert(body.end(), extra->begin(), extra->end());
  Bytes sized;
  Vint(sized, body.size());
  sized.insert(sized.end(), body.begin(), body.end());
  Bytes out;
  Le(out, Crc32(sized.data(), sized.size()), 4);
  out.insert(out.end(), sized.begin(), sized.end());
  if (data) out.insert(out.end(), data->begin(), data->end());
  return out;
}

inline Bytes Rar5(const Volume& v) {
  Bytes out = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
  // The members are ignored in this case: filler stands where the encrypted headers would be.
  if (v.encryptedHeaders) {
    Bytes fields;
    Vint(fields, 0);  // version
    Vint(fields, 0);  // flags
    fields.push_back(15);
    fields.insert(fields.end(), 16, 0x42);  // salt
    Bytes h = Rar5Header(4, 0, fields);
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), 64, 0x99);  // what follows is encrypted
    return out;
  }
  Bytes archive;
  // The number field is present only when flag 0x0002 announces it, so the first volume has
  // neither.
  Vint(archive, (v.isVolume ? 0x0001 : 0) | (v.number > 0 ? 0x0002 : 0));
  if (v.number > 0) Vint(archive, static_cast<uint64_t>(v.number));
  Bytes h = Rar5Header(1, 0, archive);
  out.insert(out.end(), h.begin(), h.end());
  for (const Member& m : v.members) {
    Bytes fields;
    Vint(fields, 0x0004);  // data CRC present
    Vint(fields, m.unpackedSize);
    Vint(fields, 0x20);
    Le(fields, Crc32(m.data.data(), m.data.size()), 4);
    // The method sits above the low seven bits, so method 3 is 384, written as 80 03.
    Vint(fields, m.stored ? 0 : (3u << 7));
    Vint(fields, 0);
    Vint(fields, m.name.size());
    fields.insert(fields.end(), m.name.begin(), m.name.end());
    uint64_t flags = (m.splitBefore ? 0x0008 : 0) | (m.splitAfter ? 0x0010 : 0);
    Bytes extra;
    if (m.encrypted) {
      Bytes record;
      Vint(record, 1);  // encryption record
      record.insert(record.end(), 20, 0);
      Vint(extra, record.size());
      extra.insert(extra.end(), record.begin(), record.end());
    }
    // A null pointer, not an empty extra, keeps flag 0x0001 and the size field out of plain
    // members.
    Bytes block = Rar5Header(2, flags, fields, &m.data, m.encrypted ? &extra : nullptr);
    out.insert(out.end(), block.begin(), block.end());
  }
  Bytes end;
  Vint(end, v.moreVolumes ? 1 : 0);
  Bytes e = Rar5Header(5, 0, end);
  out.insert(out.end(), e.begin(), e.end());
  return out;
}

// The temporary stream is destroyed at the end of the statement, so the file is closed before a
// test opens it.
inline void Write(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Bytes repeat only after 251 positions, so misplaced data shows up in a comparison: seed 5 starts
// 5, 136, 16.
inline Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 131 + seed) % 251);
  return b;
}

}  // namespace rartest
