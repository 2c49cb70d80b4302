// Version records read from the ELF section that qmv_version_info() adds to a
// program or library, presented through the Windows version functions.
//
// The section holds "QMVVER1", then pairs of NUL-terminated UTF-8 key and value,
// ended by an empty key. Keys starting with '#' are the fixed fields (#FileVersion,
// #ProductVersion as a.b.c.d, #FileType as a VFT_ number, #Translation as eight hex
// digits); the others are the StringFileInfo values, kept in their order.
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/fs/pathmap.h"
#include "platform/modules/libloaderapi.h"
#include "platform/modules/winver.h"
#include "platform/resources/ResourceImage.h"

namespace {

constexpr char kSectionName[] = ".qmv_version";
constexpr char kRecordMagic[] = "QMVVER1";
constexpr char kBlockMagic[4] = {'Q', 'V', 'I', 'B'};
// Far larger than any real record; a bigger section is damage, not a record.
constexpr size_t kMaxRecord = 64 * 1024;

// The opaque block GetFileVersionInfoW fills. Offsets are from the start of
// the block; `available` is how much of it the caller's buffer really holds.
struct BlockHeader {
  char magic[4];
  DWORD total;
  DWORD available;
  DWORD fixedOffset;
  DWORD translationOffset;
  DWORD translationBytes;
  DWORD languageOffset;
  DWORD entryCount;
  DWORD entriesOffset;
};

// The value's text must follow directly on the key's, because VerQueryValueW gets the key's length
// from the distance between the two offsets.
struct BlockEntry {
  DWORD keyOffset;
  DWORD valueOffset;
  DWORD valueChars;  // with the terminator
};

class File {
 public:
  explicit File(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~File() {
    if (m_fd >= 0) ::close(m_fd);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  bool Ok() const { return m_fd >= 0; }
  bool Read(uint64_t offset, void* out, size_t size) const {
    // A short read counts as failure, so a true result means the buffer is full.
    return ::pread(m_fd, out, size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size);
  }

 private:
  int m_fd;
};

// Finds the version section by name and copies its bytes to out. The type parameters give the
// 32-bit or 64-bit layout. A header or section table that cannot be read gives
// ERROR_BAD_EXE_FORMAT; a section that is absent, oversized or unreadable gives
// ERROR_RESOURCE_TYPE_NOT_FOUND.
template <class Ehdr, class Shdr>
bool FindSection(const File& file, std::string& out, DWORD& error) {
  Ehdr header{};
  if (!file.Read(0, &header, sizeof header) || header.e_shentsize != sizeof(Shdr) || header.e_shnum == 0 ||
      header.e_shstrndx >= header.e_shnum) {
    error = ERROR_BAD_EXE_FORMAT;
    return false;
  }
  std::vector<Shdr> sections(header.e_shnum);
  if (!file.Read(header.e_shoff, sections.data(), sections.size() * sizeof(Shdr))) {
    error = ERROR_BAD_EXE_FORMAT;
    return false;
  }
  const Shdr& names = sections[header.e_shstrndx];
  for (const Shdr& section : sections) {
    // Thirteen bytes, the name with its terminator, so that a longer name starting the same way
    // does not match.
    char name[sizeof kSectionName] = {};
    if (section.sh_name >= names.sh_size || !file.Read(names.sh_offset + section.sh_name, name, sizeof name))
      continue;
    if (std::memcmp(name, kSectionName, sizeof kSectionName) != 0 || section.sh_type == SHT_NOBITS) continue;
    if (section.sh_size > kMaxRecord) break;
    out.resize(section.sh_size);
    if (!file.Read(section.sh_offset, out.data(), out.size())) break;
    return true;
  }
  error = ERROR_RESOURCE_TYPE_NOT_FOUND;
  return false;
}

// Both sources, the section and a VERSIONINFO resource, are reduced to this form before
// BuildBlock. The language and code page set here stand when the source names none.
struct Record {
  VS_FIXEDFILEINFO fixed{};
  WORD language = 0x0409;
  WORD codePage = 0x04b0;
  std::vector<std::pair<std::string, std::string>> strings;
};

// Accepts one to four dot-separated numbers up to 65535 and takes missing ones as 0. "10.2.3"
// gives ms 0x000A0002 and ls 0x00030000. On failure ms and ls stay as they were.
bool ParseVersion(const std::string& text, DWORD& ms, DWORD& ls) {
  unsigned parts[4] = {0, 0, 0, 0};
  size_t index = 0;
  std::string digits;
  for (size_t i = 0; i <= text.size(); ++i) {
    // The end of the text acts as a last dot, so the final number goes through the same checks. An
    // empty part, as in "1..2" or "1.", is refused.
    if (i == text.size() || text[i] == '.') {
      // The limit of five digits keeps std::stoul in range, since it throws on overflow.
      if (digits.empty() || digits.size() > 5 || index >= 4) return false;
      unsigned long value = std::stoul(digits);
      if (value > 0xFFFF) return false;
      parts[index++] = static_cast<unsigned>(value);
      digits.clear();
    } else if (text[i] >= '0' && text[i] <= '9') {
      digits += text[i];
    } else {
      return false;
    }
  }
  ms = (parts[0] << 16) | parts[1];
  ls = (parts[2] << 16) | parts[3];
  return true;
}

bool ParseRecord(const std::string& bytes, Record& record) {
  if (bytes.size() < sizeof kRecordMagic || std::memcmp(bytes.data(), kRecordMagic, sizeof kRecordMagic) != 0)
    return false;
  auto& fixed = record.fixed;
  fixed.dwSignature = VS_FFI_SIGNATURE;
  fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
  fixed.dwFileFlagsMask = VS_FFI_FILEFLAGSMASK;
  fixed.dwFileOS = VOS_NT_WINDOWS32;
  fixed.dwFileType = VFT_UNKNOWN;
  size_t at = sizeof kRecordMagic;
  auto next = [&](std::string& out) {
    size_t end = bytes.find('\0', at);
    if (end == std::string::npos) return false;
    out = bytes.substr(at, end - at);
    at = end + 1;
    return true;
  };
  for (;;) {
    std::string key, value;
    if (!next(key)) return false;
    // The empty key is the one successful way out. Bytes after it are ignored, and a record
    // without it is refused.
    if (key.empty()) return true;
    if (!next(value)) return false;
    if (key == "#FileVersion") {
      if (!ParseVersion(value, fixed.dwFileVersionMS, fixed.dwFileVersionLS)) return false;
    } else if (key == "#ProductVersion") {
      if (!ParseVersion(value, fixed.dwProductVersionMS, fixed.dwProductVersionLS)) return false;
    } else if (key == "#FileType") {
      fixed.dwFileType = static_cast<DWORD>(std::strtoul(value.c_str(), nullptr, 10));
    } else if (key == "#Translation") {
      // The digits are the language, then the code page: 040904b0 gives 0x0409 and 0x04b0.
      if (value.size() != 8) return false;
      unsigned long both = std::strtoul(value.c_str(), nullptr, 16);
      record.language = static_cast<WORD>(both >> 16);
      record.codePage = static_cast<WORD>(both & 0xFFFF);
    } else if (key[0] != '#') {
      // Keys with '#' that are not handled above are skipped without failing the record.
      record.strings.emplace_back(std::move(key), std::move(value));
    }
  }
}

// A node of a VS_VERSIONINFO resource: lengths, type and key, then the value
// and the children, each aligned to four bytes from the resource's start.
struct VersionNode {
  // valueAt, childrenAt and end are offsets from the start of the resource. Padding can put
  // childrenAt past end in a node without children, so it must be compared with end before
  // anything is read there.
  size_t valueAt = 0, valueBytes = 0, childrenAt = 0, end = 0;
  bool text = false;
  std::wstring key;
};

// Reads the node at `at`, which must end no later than limit, the end of its parent. The root is
// held to the buffer's size and each child to its parent, so a wrong length field cannot lead a
// read out of the buffer.
bool ReadVersionNode(const std::vector<BYTE>& b, size_t at, size_t limit, VersionNode& node) {
  auto word = [&](size_t i) { return static_cast<size_t>(b[i] | (b[i + 1] << 8)); };
  if (at + 6 > limit) return false;
  size_t length = word(at), valueLength = word(at + 2);
  node.text = word(at + 4) == 1;
  // A length of at least 6 also guarantees that the loops over sibling nodes move forward.
  if (length < 6 || length > limit - at) return false;
  node.end = at + length;
  size_t p = at + 6;
  node.key.clear();
  for (;;) {
    if (p + 2 > node.end) return false;
    size_t c = word(p);
    p += 2;
    if (!c) break;
    node.key.push_back(static_cast<wchar_t>(c));
  }
  // Rounds up to a multiple of four. In the root, 6 bytes of header and 32 of key, VS_VERSION_INFO
  // with its terminator, end at 38, so the value starts at 40.
  p = (p + 3) & ~size_t{3};
  node.valueAt = p;
  // Text values are counted in characters, binary ones in bytes.
  node.valueBytes = node.text ? valueLength * 2 : valueLength;
  // Padding may carry p past the end of a node with no value. Without std::min the unsigned
  // subtraction would wrap and let an oversized length through.
  if (node.valueBytes > node.end - std::min(p, node.end)) return false;
  node.childrenAt = (p + node.valueBytes + 3) & ~size_t{3};
  return true;
}

std::string Utf16ValueToUtf8(const std::vector<BYTE>& b, size_t at, size_t bytes) {
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    char16_t c = static_cast<char16_t>(b[at + i] | (b[at + i + 1] << 8));
    if (!c) break;
    text.push_back(c);
  }
  return qmv::platform::WideToUtf8(qmv::platform::Utf16ToWide(text));
}

// A VERSIONINFO resource (what the resource compiler makes of a script's
// VERSIONINFO statement) as a record: the fixed block, the first string table
// and the first translation.
bool ParseVersionResource(const std::vector<BYTE>& b, Record& record) {
  VersionNode root;
  if (!ReadVersionNode(b, 0, b.size(), root) || root.key != L"VS_VERSION_INFO" ||
      root.valueBytes != sizeof(VS_FIXEDFILEINFO))
    return false;
  std::memcpy(&record.fixed, b.data() + root.valueAt, sizeof record.fixed);
  if (record.fixed.dwSignature != VS_FFI_SIGNATURE) return false;
  bool haveLanguage = false;
  for (size_t at = root.childrenAt; at < root.end;) {
    VersionNode child;
    // A damaged child ends the walk, but what was gathered before it is kept and the record still
    // counts.
    if (!ReadVersionNode(b, at, root.end, child)) break;
    if (child.key == L"StringFileInfo") {
      VersionNode table;
      if (ReadVersionNode(b, child.childrenAt, child.end, table) && table.key.size() == 8) {
        // BuildBlock turns these numbers back into the language text that VerQueryValueW matches.
        // They describe the table the strings come from, so they win over VarFileInfo whichever
        // comes first.
        unsigned long both = std::wcstoul(table.key.c_str(), nullptr, 16);
        record.language = static_cast<WORD>(both >> 16);
        record.codePage = static_cast<WORD>(both & 0xFFFF);
        haveLanguage = true;
        for (size_t s = table.childrenAt; s < table.end;) {
          VersionNode value;
          if (!ReadVersionNode(b, s, table.end, value)) break;
          record.strings.emplace_back(qmv::platform::WideToUtf8(value.key),
                                      Utf16ValueToUtf8(b, value.valueAt, value.valueBytes));
          s = (value.end + 3) & ~size_t{3};
        }
      }
    } else if (child.key == L"VarFileInfo" && !haveLanguage) {
      VersionNode var;
      if (ReadVersionNode(b, child.childrenAt, child.end, var) && var.key == L"Translation" && var.valueBytes >= 4) {
        record.language = static_cast<WORD>(b[var.valueAt] | (b[var.valueAt + 1] << 8));
        record.codePage = static_cast<WORD>(b[var.valueAt + 2] | (b[var.valueAt + 3] << 8));
      }
    }
    at = (child.end + 3) & ~size_t{3};
  }
  return true;
}

// Reads and checks the record of a file; false with the last error set.
bool ReadRecord(LPCWSTR fileName, Record& record) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::wstring_view name(fileName);
  std::string path;
  if (name.find_first_of(L"\\/:") == std::wstring_view::npos) {
    // A bare name is looked for where LoadLibraryW would look for it.
    path = qmv::platform::FindModuleFile(name);
    if (path.empty()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return false;
    }
  } else if (!qmv::platform::WindowsPathToPosix(name, path)) {
    return false;
  }
  File file(path);
  if (!file.Ok()) {
    // This must come before other system calls, as errno still holds the result of the open in
    // File's constructor.
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
    return false;
  }
  unsigned char ident[EI_NIDENT] = {};
  // Little-endian files alone are accepted because the headers are read straight into structs,
  // with no byte swapping.
  if (!file.Read(0, ident, sizeof ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0 ||
      ident[EI_DATA] != ELFDATA2LSB) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return false;
  }
  // A VERSIONINFO resource, when the module has one, is its record.
  std::vector<BYTE> resource;
  if (qmv::platform::ReadFileResource(path, 16, resource)) {
    if (ParseVersionResource(resource, record)) return true;
    // A resource that is present but cannot be parsed fails the call; the section is not tried in
    // its place.
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
  }
  std::string bytes;
  DWORD error = ERROR_SUCCESS;
  bool found = ident[EI_CLASS] == ELFCLASS64   ? FindSection<Elf64_Ehdr, Elf64_Shdr>(file, bytes, error)
               : ident[EI_CLASS] == ELFCLASS32 ? FindSection<Elf32_Ehdr, Elf32_Shdr>(file, bytes, error)
                                               : (error = ERROR_BAD_EXE_FORMAT, false);
  if (!found) {
    SetLastError(error);
    return false;
  }
  if (!ParseRecord(bytes, record)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return false;
  }
  return true;
}

// The offset is taken before appending, so it marks where the text starts. The terminator is
// copied too, which lets callers use the text in place as a C string.
void AppendText(std::vector<unsigned char>& block, const std::wstring& text, DWORD& offset) {
  offset = static_cast<DWORD>(block.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.c_str());
  block.insert(block.end(), bytes, bytes + (text.size() + 1) * sizeof(wchar_t));
}

// Lays out the block as header, fixed fields, translation pair, language text, entry table and
// texts. With four-byte DWORD and wchar_t the first five start at 0, 36, 88, 92 and 128, and the
// texts follow after 12 bytes per entry. Each piece's size is then a multiple of four, which keeps
// DWORDs and wide characters aligned when the block itself is.
std::vector<unsigned char> BuildBlock(const Record& record) {
  std::vector<unsigned char> block(sizeof(BlockHeader));
  BlockHeader header{};
  std::memcpy(header.magic, kBlockMagic, sizeof kBlockMagic);

  header.fixedOffset = static_cast<DWORD>(block.size());
  const auto* fixed = reinterpret_cast<const unsigned char*>(&record.fixed);
  block.insert(block.end(), fixed, fixed + sizeof record.fixed);

  header.translationOffset = static_cast<DWORD>(block.size());
  header.translationBytes = 2 * sizeof(WORD);
  WORD pair[2] = {record.language, record.codePage};
  const auto* pairBytes = reinterpret_cast<const unsigned char*>(pair);
  block.insert(block.end(), pairBytes, pairBytes + sizeof pair);

  wchar_t language[9];
  std::swprintf(language, 9, L"%04x%04x", record.language, record.codePage);
  AppendText(block, language, header.languageOffset);

  header.entryCount = static_cast<DWORD>(record.strings.size());
  header.entriesOffset = static_cast<DWORD>(block.size());
  std::vector<BlockEntry> entries(record.strings.size());
  // Room for the table is taken before the texts are appended, and it is filled after the loop,
  // once their offsets are known.
  block.resize(block.size() + entries.size() * sizeof(BlockEntry));
  for (size_t i = 0; i < entries.size(); ++i) {
    std::wstring value = qmv::platform::Utf8ToWide(record.strings[i].second);
    AppendText(block, qmv::platform::Utf8ToWide(record.strings[i].first), entries[i].keyOffset);
    AppendText(block, value, entries[i].valueOffset);
    entries[i].valueChars = static_cast<DWORD>(value.size() + 1);
  }
  if (!entries.empty())
    std::memcpy(block.data() + header.entriesOffset, entries.data(), entries.size() * sizeof(BlockEntry));
  // The header goes in last, over the space reserved at the start. available equals total until
  // GetFileVersionInfoW lowers it.
  header.total = header.available = static_cast<DWORD>(block.size());
  std::memcpy(block.data(), &header, sizeof header);
  return block;
}

bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  return true;
}

// Empty parts are dropped: "\" gives none, which selects the fixed fields, and
// "\VarFileInfo\Translation" gives two. The views point into path, so its text must outlive them.
std::vector<std::wstring_view> SplitPath(std::wstring_view path) {
  std::vector<std::wstring_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(L'\\', start);
    if (end == std::wstring_view::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
  if (handle) *handle = 0;
  Record record;
  if (!ReadRecord(fileName, record)) return 0;
  // Building the complete block just to measure it keeps this size in step with what
  // GetFileVersionInfoW produces.
  return static_cast<DWORD>(BuildBlock(record).size());
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD length, LPVOID data) {
  // The header must fit whole, because it carries the limit that VerQueryValueW relies on.
  if (!data || length < sizeof(BlockHeader)) {
    SetLastError(data ? ERROR_INSUFFICIENT_BUFFER : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Record record;
  if (!ReadRecord(fileName, record)) return FALSE;
  std::vector<unsigned char> block = BuildBlock(record);
  // As on Windows a short buffer receives what fits; the header records how much
  // that was, so that VerQueryValueW never reads past it.
  DWORD copied = std::min<DWORD>(length, static_cast<DWORD>(block.size()));
  reinterpret_cast<BlockHeader*>(block.data())->available = copied;
  std::memcpy(data, block.data(), copied);
  return TRUE;
}

DWORD GetFileVersionInfoSizeExW(DWORD, LPCWSTR fileName, LPDWORD handle) {
  return GetFileVersionInfoSizeW(fileName, handle);
}

BOOL GetFileVersionInfoExW(DWORD, LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data) {
  return GetFileVersionInfoW(fileName, handle, length, data);
}

// Looks up one path in a block filled by GetFileVersionInfoW. The result points into that block
// and is not a copy, so it lasts as long as the block does. The reported length is in bytes for
// the fixed fields and the translation pair, and in characters with the terminator for strings.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length) {
  if (length) *length = 0;
  if (!block || !subBlock || !buffer || !length) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *buffer = nullptr;
  const auto* bytes = static_cast<const unsigned char*>(block);
  BlockHeader header;
  std::memcpy(&header, bytes, sizeof header);
  if (std::memcmp(header.magic, kBlockMagic, sizeof kBlockMagic) != 0) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  // Compares by subtraction, so a large size cannot overflow a sum. With 128 bytes available, the
  // language text at 92 needs 36 and just fits.
  auto inside = [&](DWORD offset, size_t size) {
    return offset <= header.available && size <= header.available - offset;
  };
  auto give = [&](DWORD offset, size_t size, UINT reported) {
    if (!inside(offset, size)) return FALSE;
    *buffer = const_cast<unsigned char*>(bytes + offset);
    *length = reported;
    return TRUE;
  };
  auto parts = SplitPath(subBlock);
  BOOL found = FALSE;
  if (parts.empty()) {
    found = give(header.fixedOffset, sizeof(VS_FIXEDFILEINFO), sizeof(VS_FIXEDFILEINFO));
  } else if (parts.size() == 2 && EqualNoCase(parts[0], L"VarFileInfo") && EqualNoCase(parts[1], L"Translation")) {
    found = give(header.translationOffset, header.translationBytes, header.translationBytes);
  } else if (parts.size() == 3 && EqualNoCase(parts[0], L"StringFileInfo") && inside(header.languageOffset, 9 * sizeof(wchar_t)) &&
             EqualNoCase(parts[1], std::wstring_view(reinterpret_cast<const wchar_t*>(bytes + header.languageOffset), 8)) &&
             inside(header.entriesOffset, size_t{header.entryCount} * sizeof(BlockEntry))) {
    // The middle part of the path has matched the one stored language by now. A key whose value
    // was cut off does not end the search, and of duplicates the first complete one wins.
    for (DWORD i = 0; i < header.entryCount && !found; ++i) {
      BlockEntry entry;
      std::memcpy(&entry, bytes + header.entriesOffset + i * sizeof(BlockEntry), sizeof entry);
      if (entry.valueOffset <= entry.keyOffset || !inside(entry.keyOffset, entry.valueOffset - entry.keyOffset))
        continue;
      // The distance covers the key and its terminator: FileVersion takes 48 bytes, 48 / 4 is 12,
      // and dropping one leaves 11 characters.
      size_t keyChars = (entry.valueOffset - entry.keyOffset) / sizeof(wchar_t);
      if (keyChars == 0) continue;
      std::wstring_view key(reinterpret_cast<const wchar_t*>(bytes + entry.keyOffset), keyChars - 1);
      if (EqualNoCase(key, parts[2]))
        found = give(entry.valueOffset, size_t{entry.valueChars} * sizeof(wchar_t), entry.valueChars);
    }
  }
  // An unknown path, another language and a value lost to a short buffer give the same error.
  if (!found) SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return found;
}
