// Shell link files (.lnk) written by the tests from the published format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/utf.h"

namespace qmv::testing::shelllink {

// What a link file holds; empty parts are left out.
struct LinkSpec {
  std::string localBase, suffix;                 // LinkInfo, in the system code page
  // Any text here switches LinkInfo to its longer header, which has two more offsets.
  std::wstring localBaseUnicode, suffixUnicode;  // LinkInfo's Unicode forms
  std::string share;                             // LinkInfo's network share
  // Only sets a flag: the LinkInfo block is still written, so a reader has to step over it.
  bool forceNoLinkInfo = false;
  std::vector<std::uint8_t> idList;  // item IDs, without the list's size and terminator
  std::wstring name, relativePath, workingDir, arguments;
  std::wstring environmentTarget;
  // When false, the strings go out as UTF-8 bytes, while their count still comes from the wide
  // string. Keep such text to ASCII, where both agree: "near\sub" counts 8 and takes 8 bytes.
  bool unicodeStrings = true;
};

// Low byte first; bits above the sixteenth are dropped. 0x1234 is appended as 34 12.
inline void Put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
// Overwrites four bytes in place and never grows b, so at + 4 must not pass its end. It fills in
// sizes and offsets that are known only once later parts are appended.
inline void Set32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void PutAnsi(std::vector<std::uint8_t>& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
  b.push_back(0);
}
// Goes through UTF-16 because wchar_t can be wider than 16 bits. The strings LinkFile counts are
// written without the terminator.
inline void PutUnicode(std::vector<std::uint8_t>& b, const std::wstring& s, bool terminate = true) {
  for (char16_t u : qmv::platform::WideToUtf16(s)) Put16(b, u);
  if (terminate) Put16(b, 0);
}

// Starts from a zeroed header, then stores b.size() as a part's offset just before appending that
// part. Offsets count from the start of this block, and those of absent parts stay zero.
inline std::vector<std::uint8_t> LinkInfo(const LinkSpec& s) {
  const bool local = !s.localBase.empty() || !s.localBaseUnicode.empty();
  const bool network = !s.share.empty();
  const bool unicode = !s.localBaseUnicode.empty() || !s.suffixUnicode.empty();
  // Seven 32-bit fields make 0x1C bytes; the two Unicode offsets at 28 and 32 make it 0x24.
  const std::uint32_t header = unicode ? 0x24 : 0x1C;
  std::vector<std::uint8_t> b(header, 0);
  Set32(b, 4, header);
  Set32(b, 8, (local ? 1u : 0u) | (network ? 2u : 0u));
  if (local) {
    Set32(b, 12, static_cast<std::uint32_t>(b.size()));  // VolumeID: size, drive type, serial, label offset, label
    // Four 32-bit fields and the one byte of an empty label make 17; the label offset 0x10 points
    // at that byte.
    Put32(b, 17);
    Put32(b, 3);
    Put32(b, 0x1234);
    Put32(b, 0x10);
    b.push_back(0);
    Set32(b, 16, static_cast<std::uint32_t>(b.size()));
    PutAnsi(b, s.localBase);
  }
  if (network) {
    const std::size_t at = b.size();
    Set32(b, 20, static_cast<std::uint32_t>(at));
    Put32(b, 0);  // size, set below
    Put32(b, 0);  // flags
    // The share name starts 0x14 bytes into this part, right after its five 32-bit fields.
    Put32(b, 0x14);
    Put32(b, 0);
    Put32(b, 0x00020000);
    PutAnsi(b, s.share);
    Set32(b, at, static_cast<std::uint32_t>(b.size() - at));
  }
  // Written even when the suffix is empty, so the offset then leads to a lone terminator.
  Set32(b, 24, static_cast<std::uint32_t>(b.size()));
  PutAnsi(b, s.suffix);
  if (unicode) {
    if (local) {
      Set32(b, 28, static_cast<std::uint32_t>(b.size()));
      PutUnicode(b, s.localBaseUnicode);
    }
    Set32(b, 32, static_cast<std::uint32_t>(b.size()));
    PutUnicode(b, s.suffixUnicode);
  }
  Set32(b, 0, static_cast<std::uint32_t>(b.size()));
  return b;
}

// Parts carry no tags before the extra data, so a reader finds them by the flags and the fixed
// order. Each flag must therefore be set on the same condition that writes its part.
inline std::vector<std::uint8_t> LinkFile(const LinkSpec& s) {
  const bool info = !s.localBase.empty() || !s.localBaseUnicode.empty() || !s.share.empty();
  std::uint32_t flags = 0;
  if (!s.idList.empty()) flags |= 0x1;
  if (info) flags |= 0x2;
  if (!s.name.empty()) flags |= 0x4;
  if (!s.relativePath.empty()) flags |= 0x8;
  if (!s.workingDir.empty()) flags |= 0x10;
  if (!s.arguments.empty()) flags |= 0x20;
  if (s.unicodeStrings) flags |= 0x80;
  if (s.forceNoLinkInfo) flags |= 0x100;
  if (!s.environmentTarget.empty()) flags |= 0x200;
  std::vector<std::uint8_t> b;
  Put32(b, 0x4C);
  const std::uint8_t clsid[16] = {0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  b.insert(b.end(), clsid, clsid + 16);
  Put32(b, flags);
  Put32(b, 0x10);  // FILE_ATTRIBUTE_DIRECTORY
  b.resize(0x4C, 0);
  if (!s.idList.empty()) {
    // The size counts the two-byte terminator but not itself: five bytes of IDs give 7.
    Put16(b, static_cast<std::uint32_t>(s.idList.size() + 2));
    b.insert(b.end(), s.idList.begin(), s.idList.end());
    Put16(b, 0);
  }
  if (info) {
    const auto li = LinkInfo(s);
    b.insert(b.end(), li.begin(), li.end());
  }
  for (const std::wstring* text : {&s.name, &s.relativePath, &s.workingDir, &s.arguments}) {
    if (text->empty()) continue;
    Put16(b, static_cast<std::uint32_t>(text->size()));
    if (s.unicodeStrings) {
      PutUnicode(b, *text, false);
    } else {
      const std::string narrow = qmv::platform::WideToUtf8(*text);
      b.insert(b.end(), narrow.begin(), narrow.end());
    }
  }
  if (!s.environmentTarget.empty()) {
    // 0x314 is 788: two 32-bit fields, 260 bytes of ANSI text and 520 of Unicode. The ANSI text
    // stays zero, and a target must fit in 259 UTF-16 units to keep its terminator.
    Put32(b, 0x314);
    Put32(b, 0xA0000001);
    std::vector<std::uint8_t> ansi(260, 0), unicode;
    PutUnicode(unicode, s.environmentTarget);
    unicode.resize(520, 0);
    b.insert(b.end(), ansi.begin(), ansi.end());
    b.insert(b.end(), unicode.begin(), unicode.end());
  }
  Put32(b, 0);  // terminal block
  return b;
}

}  // namespace qmv::testing::shelllink
