/*
 * Turns the bytes of a shell link file into a ShellLinkFile: target paths, strings, flags and
 * attributes. ParseShellLinkFile moves one offset through the header, the ID list, the link info,
 * the counted strings and the extra blocks. The order is fixed, since each part starts where the
 * length of the one before it ends. ReadLinkInfo builds the local and network paths, and Reader
 * does the byte access for both. A length or string that runs outside its bounds makes the parse
 * fail.
 */
#include "platform/shell/ShellLinkFile.h"

#include <cstring>
#include <string_view>

#include "platform/base/utf.h"
#include "platform/text/nls.h"

namespace qmv::platform {
namespace {

constexpr std::uint32_t kHeaderSize = 0x4C;
// CLSID_ShellLink as the header stores it.
constexpr std::uint8_t kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
// LinkInfoFlags.
constexpr std::uint32_t kVolumeIdAndLocalBasePath = 0x1;
constexpr std::uint32_t kCommonNetworkRelativeLinkAndPathSuffix = 0x2;
constexpr std::uint32_t kEnvironmentVariableDataBlock = 0xA0000001;
// 8 bytes of size and signature, 260 of ANSI text and 520 of UTF-16 text make 788, which is 0x314.
constexpr std::size_t kEnvironmentBlockSize = 0x314;

// Bounds-checked little-endian reads over the file's bytes.
class Reader {
 public:
  // Keeps the pointer without copying, so the bytes must outlive the Reader.
  Reader(const std::uint8_t* bytes, std::size_t size) : m_bytes(bytes), m_size(size) {}
  std::size_t Size() const { return m_size; }
  // Subtracts instead of adding, so that a huge count cannot wrap around: with 12 bytes, 3 at
  // offset 10 fail because only 2 are left.
  bool Has(std::size_t at, std::size_t count) const { return at <= m_size && count <= m_size - at; }
  // U16 and U32 do not check the range themselves; the caller establishes it first, with Has or a
  // size already checked.
  std::uint16_t U16(std::size_t at) const { return static_cast<std::uint16_t>(m_bytes[at] | (m_bytes[at + 1] << 8)); }
  std::uint32_t U32(std::size_t at) const {
    return static_cast<std::uint32_t>(m_bytes[at]) | (static_cast<std::uint32_t>(m_bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(m_bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(m_bytes[at + 3]) << 24);
  }
  const std::uint8_t* At(std::size_t at) const { return m_bytes + at; }

  // A zero-terminated string in the system code page that lies within
  // [at, end); false when it has no terminator there.
  bool AnsiString(std::size_t at, std::size_t end, std::wstring& out) const {
    if (at >= end || end > m_size) return false;
    const void* zero = std::memchr(m_bytes + at, 0, end - at);
    if (!zero) return false;
    const std::size_t length = static_cast<const std::uint8_t*>(zero) - (m_bytes + at);
    out = DecodeLegacyText(std::string_view(reinterpret_cast<const char*>(m_bytes + at), length));
    return true;
  }
  // A zero-terminated UTF-16 string within [at, end).
  bool UnicodeString(std::size_t at, std::size_t end, std::wstring& out) const {
    std::u16string units;
    for (std::size_t p = at;; p += 2) {
      // Tested before each unit, so text without a terminator ends in false and not in a read past
      // the end.
      if (p + 2 > end || end > m_size) return false;
      const char16_t unit = U16(p);
      if (unit == 0) break;
      units.push_back(unit);
    }
    out = Utf16ToWide(units);
    return true;
  }
  // `count` UTF-16 units or system-code-page bytes with no terminator.
  bool CountedString(std::size_t at, std::size_t count, bool unicode, std::wstring& out) const {
    const std::size_t bytes = unicode ? count * 2 : count;
    if (!Has(at, bytes)) return false;
    if (!unicode) {
      out = DecodeLegacyText(std::string_view(reinterpret_cast<const char*>(m_bytes + at), count));
      return true;
    }
    // Built unit by unit because the text may start at an odd offset.
    std::u16string units(count, u'\0');
    for (std::size_t i = 0; i < count; ++i) units[i] = U16(at + 2 * i);
    out = Utf16ToWide(units);
    return true;
  }

 private:
  const std::uint8_t* m_bytes;
  std::size_t m_size;
};

// Joins a base path and a suffix as the shell does: one backslash between
// them when the base does not end with one.
std::wstring Join(const std::wstring& base, const std::wstring& suffix) {
  // An empty suffix adds no backslash. "C:\dir" and "a" give "C:\dir\a"; "C:\" and "a" give
  // "C:\a".
  if (suffix.empty()) return base;
  if (!base.empty() && base.back() != L'\\') return base + L'\\' + suffix;
  return base + suffix;
}

// Offsets inside the structure count from its start, at. Once the size is accepted, next is the
// offset just past it, where the caller goes on.
bool ReadLinkInfo(const Reader& r, std::size_t at, ShellLinkFile& link, std::size_t& next) {
  if (!r.Has(at, 4)) return false;
  const std::size_t size = r.U32(at);
  if (size < 0x1C || !r.Has(at, size)) return false;
  next = at + size;
  const std::size_t end = at + size;
  const std::uint32_t headerSize = r.U32(at + 4);
  if (headerSize < 0x1C || headerSize > size) return false;
  const std::uint32_t flags = r.U32(at + 8);
  const std::uint32_t localBaseOffset = r.U32(at + 16);
  const std::uint32_t networkOffset = r.U32(at + 20);
  const std::uint32_t suffixOffset = r.U32(at + 24);
  // The two Unicode offsets fill bytes 28 to 35, so they exist only in a header of at least 36
  // bytes (0x24); in a shorter one those bytes are already data.
  const bool unicodeOffsets = headerSize >= 0x24;
  const std::uint32_t localBaseOffsetUnicode = unicodeOffsets ? r.U32(at + 28) : 0;
  const std::uint32_t suffixOffsetUnicode = unicodeOffsets ? r.U32(at + 32) : 0;

  std::wstring suffix;
  // The Unicode suffix wins over the ANSI one. With neither offset set the suffix stays empty,
  // which is no error: the base is then the whole path.
  if (suffixOffsetUnicode) {
    if (!r.UnicodeString(at + suffixOffsetUnicode, end, suffix)) return false;
  } else if (suffixOffset && !r.AnsiString(at + suffixOffset, end, suffix)) {
    return false;
  }
  if (flags & kVolumeIdAndLocalBasePath) {
    if (localBaseOffset == 0 && localBaseOffsetUnicode == 0) return false;
    std::wstring base;
    if (localBaseOffsetUnicode) {
      if (!r.UnicodeString(at + localBaseOffsetUnicode, end, base)) return false;
    } else if (!r.AnsiString(at + localBaseOffset, end, base)) {
      return false;
    }
    link.localPath = Join(base, suffix);
  }
  if (flags & kCommonNetworkRelativeLinkAndPathSuffix) {
    // CommonNetworkRelativeLink: size, flags, NetNameOffset, DeviceNameOffset,
    // NetworkProviderType, then the Unicode offsets when NetNameOffset > 0x14.
    const std::size_t net = at + networkOffset;
    if (networkOffset == 0 || !r.Has(net, 20)) return false;
    const std::size_t netSize = r.U32(net);
    // The block must end within the link info, not merely within the file.
    if (netSize < 20 || net + netSize > end) return false;
    const std::uint32_t nameOffset = r.U32(net + 8);
    std::wstring share;
    // A name at 0x14 starts right after the five fixed fields, so the bytes at 20 would be its
    // text and not an offset.
    if (nameOffset > 0x14 && netSize >= 28 && r.U32(net + 20)) {
      if (!r.UnicodeString(net + r.U32(net + 20), net + netSize, share)) return false;
    } else if (!r.AnsiString(net + nameOffset, net + netSize, share)) {
      return false;
    }
    link.networkPath = Join(share, suffix);
  }
  return true;
}

}  // namespace

// Clears link first. On false it may still hold the fields read before the failure.
bool ParseShellLinkFile(const std::uint8_t* bytes, std::size_t size, ShellLinkFile& link) {
  link = ShellLinkFile();
  if (!bytes) return false;
  const Reader r(bytes, size);
  if (!r.Has(0, kHeaderSize) || r.U32(0) != kHeaderSize || std::memcmp(r.At(4), kLinkClsid, 16) != 0) return false;
  link.flags = r.U32(20);
  link.fileAttributes = r.U32(24);
  std::size_t at = kHeaderSize;

  if (link.flags & kLinkHasTargetIdList) {
    if (!r.Has(at, 2)) return false;
    // The list is skipped unread. Its size leaves out the two bytes that hold it: a size of 80
    // moves the offset from 76 to 158.
    at += 2 + r.U16(at);
    if (at > size) return false;
  }
  if (link.flags & kLinkHasLinkInfo) {
    // Read into a temporary, so that kLinkForceNoLinkInfo can drop the paths while the offset
    // still moves past the structure.
    ShellLinkFile info;
    std::size_t next = 0;
    if (!ReadLinkInfo(r, at, info, next)) return false;
    if (!(link.flags & kLinkForceNoLinkInfo)) {
      link.localPath = std::move(info.localPath);
      link.networkPath = std::move(info.networkPath);
    }
    at = next;
  }
  const bool unicode = (link.flags & kLinkIsUnicode) != 0;
  // The table is in file order, which must be kept: a string whose flag is clear takes no bytes,
  // not even a count.
  const struct {
    DWORD flag;
    std::wstring* text;
  } strings[] = {{kLinkHasName, &link.name},
                 {kLinkHasRelativePath, &link.relativePath},
                 {kLinkHasWorkingDir, &link.workingDirectory},
                 {kLinkHasArguments, &link.arguments},
                 {kLinkHasIconLocation, &link.iconLocation}};
  for (const auto& s : strings) {
    if (!(link.flags & s.flag)) continue;
    if (!r.Has(at, 2)) return false;
    const std::size_t count = r.U16(at);
    if (!r.CountedString(at + 2, count, unicode, *s.text)) return false;
    // The count is in characters, not bytes: 5 take 12 bytes with the count in Unicode, 7
    // otherwise.
    at += 2 + (unicode ? 2 * count : count);
  }

  // Extra data blocks up to the terminal block (a size below 4); a file that
  // ends without one is taken as it is, one that ends inside a block is not.
  while (at < size) {
    if (!r.Has(at, 4)) return false;
    const std::size_t blockSize = r.U32(at);
    if (blockSize < 4) break;
    // The size includes itself and the signature, so 4 to 7 is malformed, while less than 4 has
    // already ended the loop.
    if (blockSize < 8 || !r.Has(at, blockSize)) return false;
    if (r.U32(at + 4) == kEnvironmentVariableDataBlock && blockSize >= kEnvironmentBlockSize &&
        (link.flags & kLinkHasExpString)) {
      // TargetAnsi (260 bytes), then TargetUnicode (260 UTF-16 units).
      std::wstring target;
      // The Unicode text starts at 268 in the block and ends by 788. When it is empty or has no
      // terminator, the ANSI text is used.
      if (r.UnicodeString(at + 8 + 260, at + kEnvironmentBlockSize, target) && !target.empty())
        link.environmentTarget = std::move(target);
      else if (r.AnsiString(at + 8, at + 8 + 260, target))
        link.environmentTarget = std::move(target);
    }
    // Blocks with other signatures are passed over by their size alone.
    at += blockSize;
  }
  return true;
}

}  // namespace qmv::platform
