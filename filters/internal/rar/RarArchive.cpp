#include "filters/internal/rar/RarArchive.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <cstring>
#include <cwctype>
#include <vector>

#include "platform/base/utf.h"
#include "platform/fs/pathmap.h"

namespace qmv::rar {

namespace {

constexpr BYTE kSignature4[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
constexpr BYTE kSignature5[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};

uint32_t Le16(const BYTE* p) { return static_cast<uint32_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const BYTE* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// A RAR 5 variable-length integer from `data`; false past `end`.
bool ReadVint(const BYTE*& data, const BYTE* end, uint64_t& value) {
  value = 0;
  for (int shift = 0; data < end && shift < 64; shift += 7) {
    BYTE b = *data++;
    value |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return true;
  }
  return false;
}

// libarchive's view of the volume: it must recognise a RAR archive and read
// its first header, which fails when the headers are encrypted.
OpenResult CheckWithLibarchive(const std::string& path, bool& encryptedHeaders) {
  archive* a = archive_read_new();
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  OpenResult result = OpenResult::Ok;
  if (archive_read_open_filename(a, path.c_str(), 65536) != ARCHIVE_OK) {
    result = encryptedHeaders ? OpenResult::EncryptedHeaders : OpenResult::NotAnArchive;
  } else {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_FATAL) result = encryptedHeaders ? OpenResult::EncryptedHeaders : OpenResult::NotAnArchive;
    int format = archive_format(a) & ARCHIVE_FORMAT_BASE_MASK;
    if (result == OpenResult::Ok && format != ARCHIVE_FORMAT_RAR && format != ARCHIVE_FORMAT_RAR_V5)
      result = OpenResult::NotAnArchive;
  }
  archive_read_free(a);
  return result;
}

}  // namespace

RarVolume::~RarVolume() { Close(); }

void RarVolume::Close() {
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
}

bool RarVolume::Read(int64_t position, void* buffer, size_t size) {
  if (position < 0 || position + static_cast<int64_t>(size) > m_size) return false;
  return fseeko(m_file, position, SEEK_SET) == 0 && std::fread(buffer, 1, size, m_file) == size;
}

OpenResult RarVolume::Open(const std::wstring& path) {
  Close();
  m_path = path;
  std::string posix;
  if (!qmv::platform::WindowsPathToPosix(path, posix)) return OpenResult::CannotOpen;
  m_file = std::fopen(posix.c_str(), "rb");
  if (!m_file) return OpenResult::CannotOpen;
  fseeko(m_file, 0, SEEK_END);
  m_size = ftello(m_file);

  BYTE signature[8] = {};
  if (Read(0, signature, 7) && std::memcmp(signature, kSignature4, 7) == 0) {
    m_format = 4;
    BYTE main[13];
    if (!Read(7, main, sizeof(main)) || main[2] != 0x73) return OpenResult::NotAnArchive;
    uint32_t flags = Le16(main + 3);
    m_volume = (flags & 0x0001) != 0;
    m_newNumbering = (flags & 0x0010) != 0;
    m_firstVolume = (flags & 0x0100) != 0;
    bool encrypted = (flags & 0x0080) != 0;
    OpenResult check = CheckWithLibarchive(posix, encrypted);
    if (check != OpenResult::Ok || encrypted) return encrypted ? OpenResult::EncryptedHeaders : check;
    m_next = 7 + Le16(main + 5);
  } else if (Read(0, signature, 8) && std::memcmp(signature, kSignature5, 8) == 0) {
    m_format = 5;
    m_next = 8;
    BYTE head[64] = {};
    size_t have = static_cast<size_t>(std::min<int64_t>(sizeof(head), m_size - 8));
    if (!Read(8, head, have)) return OpenResult::NotAnArchive;
    const BYTE* p = head + 4;
    const BYTE* end = head + have;
    uint64_t size = 0, type = 0;
    if (!ReadVint(p, end, size) || !ReadVint(p, end, type)) return OpenResult::NotAnArchive;
    bool encrypted = type == 4;
    if (!encrypted) {
      FileHeader ignored;
      if (NextRar5(ignored) != Header::Other) return OpenResult::NotAnArchive;  // the archive header
    }
    OpenResult check = CheckWithLibarchive(posix, encrypted);
    if (check != OpenResult::Ok || encrypted) return encrypted ? OpenResult::EncryptedHeaders : check;
    m_newNumbering = true;
  } else {
    return OpenResult::NotAnArchive;
  }
  return OpenResult::Ok;
}

RarVolume::Header RarVolume::Next(FileHeader& file) {
  if (!m_file) return Header::None;
  return m_format == 4 ? NextRar4(file) : NextRar5(file);
}

RarVolume::Header RarVolume::NextRar4(FileHeader& file) {
  BYTE base[11] = {};
  int64_t at = m_next;
  if (!Read(at, base, 7)) return Header::None;
  int type = base[2];
  uint32_t flags = Le16(base + 3);
  uint32_t headSize = Le16(base + 5);
  if (headSize < 7) return Header::None;
  if (type == 0x7B) {
    m_next = at + headSize;
    return Header::End;
  }
  if (type != 0x74) {
    int64_t add = 0;
    if (flags & 0x8000) {
      if (!Read(at + 7, base + 7, 4)) return Header::None;
      add = Le32(base + 7);
    }
    m_next = at + headSize + add;
    return Header::Other;
  }
  std::vector<BYTE> h(headSize);
  if (headSize < 32 || !Read(at, h.data(), headSize)) return Header::None;
  uint64_t packed = Le32(&h[7]);
  uint64_t unpacked = Le32(&h[11]);
  BYTE method = h[25];
  uint32_t nameSize = Le16(&h[26]);
  size_t namePos = 32;
  if (flags & 0x0100) {
    if (headSize < 40) return Header::None;
    packed |= static_cast<uint64_t>(Le32(&h[32])) << 32;
    unpacked |= static_cast<uint64_t>(Le32(&h[36])) << 32;
    namePos = 40;
  }
  if (namePos + nameSize > headSize) return Header::None;
  std::string name(reinterpret_cast<const char*>(&h[namePos]), nameSize);
  // A Unicode name follows the plain one after a zero byte; the plain one
  // serves here.
  if (size_t zero = name.find('\0'); zero != std::string::npos) name.resize(zero);
  file = FileHeader{};
  file.name = qmv::platform::Utf8ToWide(name);
  file.blockPosition = at;
  file.dataPosition = at + headSize;
  file.packedSize = static_cast<int64_t>(packed);
  file.unpackedSize = static_cast<int64_t>(unpacked);
  file.stored = method == 0x30;
  file.encrypted = (flags & 0x0004) != 0;
  file.splitBefore = (flags & 0x0001) != 0;
  file.splitAfter = (flags & 0x0002) != 0;
  file.directory = (flags & 0x00E0) == 0x00E0;
  m_next = file.dataPosition + file.packedSize;
  return Header::File;
}

RarVolume::Header RarVolume::NextRar5(FileHeader& file) {
  int64_t at = m_next;
  BYTE prefix[8] = {};
  size_t have = static_cast<size_t>(std::min<int64_t>(sizeof(prefix), m_size - at));
  if (have < 6 || !Read(at, prefix, have)) return Header::None;
  const BYTE* p = prefix + 4;
  uint64_t size = 0;
  if (!ReadVint(p, prefix + have, size) || size == 0 || size > (1u << 21)) return Header::None;
  int64_t headerStart = at + (p - prefix);
  std::vector<BYTE> h(static_cast<size_t>(size));
  if (!Read(headerStart, h.data(), h.size())) return Header::None;
  const BYTE* q = h.data();
  const BYTE* end = h.data() + h.size();
  uint64_t type = 0, flags = 0, extraSize = 0, dataSize = 0;
  if (!ReadVint(q, end, type) || !ReadVint(q, end, flags)) return Header::None;
  if ((flags & 0x0001) && !ReadVint(q, end, extraSize)) return Header::None;
  if ((flags & 0x0002) && !ReadVint(q, end, dataSize)) return Header::None;
  int64_t dataPosition = headerStart + static_cast<int64_t>(size);
  // The extra area lies within the header's own bytes, and the data within
  // what a file position can address; a header claiming more is malformed.
  if (extraSize > static_cast<uint64_t>(end - q) || dataSize > static_cast<uint64_t>(INT64_MAX - dataPosition))
    return Header::None;
  const BYTE* const extraStart = end - extraSize;
  m_next = dataPosition + static_cast<int64_t>(dataSize);
  if (type == 1) {  // the archive header
    uint64_t archiveFlags = 0, number = 0;
    if (!ReadVint(q, end, archiveFlags)) return Header::None;
    if (archiveFlags & 0x0002) ReadVint(q, end, number);
    m_volume = (archiveFlags & 0x0001) != 0;
    m_firstVolume = m_volume && number == 0;
    return Header::Other;
  }
  if (type == 5) return Header::End;
  if (type != 2) return Header::Other;
  uint64_t fileFlags = 0, unpacked = 0, attributes = 0, compression = 0, hostOs = 0, nameLength = 0;
  if (!ReadVint(q, end, fileFlags) || !ReadVint(q, end, unpacked) || !ReadVint(q, end, attributes)) return Header::None;
  // The modification time and the data checksum, four bytes each.
  const int skip = ((fileFlags & 0x0002) ? 4 : 0) + ((fileFlags & 0x0004) ? 4 : 0);
  if (end - q < skip) return Header::None;
  q += skip;
  if (!ReadVint(q, end, compression) || !ReadVint(q, end, hostOs) || !ReadVint(q, end, nameLength) || q > extraStart ||
      nameLength > static_cast<uint64_t>(extraStart - q))
    return Header::None;
  std::string name(reinterpret_cast<const char*>(q), static_cast<size_t>(nameLength));
  q += nameLength;
  file = FileHeader{};
  file.name = qmv::platform::Utf8ToWide(name);
  file.blockPosition = at;
  file.dataPosition = dataPosition;
  file.packedSize = static_cast<int64_t>(dataSize);
  file.unpackedSize = static_cast<int64_t>(unpacked);
  file.stored = ((compression >> 7) & 7) == 0;
  file.splitBefore = (flags & 0x0008) != 0;
  file.splitAfter = (flags & 0x0010) != 0;
  file.directory = (fileFlags & 0x0001) != 0;
  // The extra area: an encryption record (type 1) marks encrypted data.
  if (flags & 0x0001) {
    const BYTE* extra = extraStart;
    while (extra < end) {
      uint64_t recordSize = 0, recordType = 0;
      const BYTE* record = extra;
      if (!ReadVint(record, end, recordSize) || recordSize > static_cast<uint64_t>(end - record)) break;
      const BYTE* next = record + recordSize;
      if (!ReadVint(record, next, recordType)) break;
      if (recordType == 1) file.encrypted = true;
      extra = next;
    }
  }
  return Header::File;
}

// ------------------------------------------------------------ volume names

namespace {

// The digits of the volume number in a new-style name: the last group of
// digits before the extension. [first, last] within the name; false when
// there are none.
bool VolumeNumber(const std::wstring& name, size_t& first, size_t& last) {
  size_t component = name.find_last_of(L"\\/");
  size_t start = component == std::wstring::npos ? 0 : component + 1;
  size_t dot = name.find_last_of(L'.');
  size_t end = dot == std::wstring::npos || dot < start ? name.size() : dot;
  size_t i = end;
  while (i > start && !std::iswdigit(name[i - 1])) --i;
  if (i == start) return false;
  last = i - 1;
  while (i > start && std::iswdigit(name[i - 1])) --i;
  first = i;
  return true;
}

}  // namespace

std::wstring NextVolumeName(const std::wstring& name, bool newNumbering) {
  std::wstring next = name;
  size_t component = name.find_last_of(L"\\/");
  size_t start = component == std::wstring::npos ? 0 : component + 1;
  size_t dot = name.find_last_of(L'.');
  bool hasExtension = dot != std::wstring::npos && dot >= start;
  if (newNumbering) {
    size_t first = 0, last = 0;
    if (VolumeNumber(name, first, last)) {
      size_t i = last + 1;
      while (i > first) {
        --i;
        if (next[i] != L'9') {
          ++next[i];
          return next;
        }
        next[i] = L'0';
      }
      next.insert(first, 1, L'1');
      return next;
    }
  }
  if (!hasExtension) return next + L".rar";
  std::wstring extension = name.substr(dot + 1);
  std::wstring lower = extension;
  for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
  if (lower == L"rar" || extension.size() < 3) {
    bool upper = !extension.empty() && std::iswupper(extension[0]);
    return name.substr(0, dot + 1) + (upper ? L"R00" : L"r00");
  }
  // "r00" to "r99", then "s00"; the last two characters count.
  size_t n = next.size();
  if (std::iswdigit(next[n - 1]) && std::iswdigit(next[n - 2])) {
    if (next[n - 1] != L'9') {
      ++next[n - 1];
    } else if (next[n - 2] != L'9') {
      next[n - 1] = L'0';
      ++next[n - 2];
    } else {
      next[n - 1] = next[n - 2] = L'0';
      ++next[n - 3];
    }
  }
  return next;
}

std::wstring FirstVolumeName(const std::wstring& name, bool newNumbering) {
  if (newNumbering && name.find(L".part") != std::wstring::npos) {
    size_t first = 0, last = 0;
    if (!VolumeNumber(name, first, last)) return name;
    std::wstring result = name;
    for (size_t i = first; i < last; ++i) result[i] = L'0';
    result[last] = L'1';
    return result;
  }
  size_t component = name.find_last_of(L"\\/");
  size_t start = component == std::wstring::npos ? 0 : component + 1;
  size_t dot = name.find_last_of(L'.');
  std::wstring extension = dot == std::wstring::npos || dot < start ? L"" : name.substr(dot + 1);
  for (wchar_t& c : extension) c = static_cast<wchar_t>(std::towlower(c));
  if (extension != L"rar" && name.size() > 4) return name.substr(0, name.size() - 4) + L".rar";
  return name;
}

}  // namespace qmv::rar
