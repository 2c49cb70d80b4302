#include "capture/DvbText.h"

#include <optional>

#include "capture/BdaLog.h"
#include "platform/text/nls.h"

namespace {

constexpr UINT kIso6937 = 20269;

// One-byte selectors 0x00-0x1F (0x10 is the three-byte one).
constexpr UINT kOneByteSelector[32] = {
    kIso6937, 28595, 28596, 28597, 28598, 28599, 28591, 28591, 28591, 28603, 28591, 28605, 28591, 28591, 28591, 28591,
    0,        28591, 28591, 20936, 950,   65001, 28591, 28591, 28591, 28591, 28591, 28591, 28591, 28591, 28591, 28591,
};

// Three-byte selector 0x10 0x00 n: ISO 8859 part n.
constexpr UINT kIso8859Part[16] = {28591, 28591, 28592, 28593, 28594, 28595, 28596, 28597,
                                   28598, 28599, 28591, 28591, 28591, 28603, 28591, 28605};

// ISO 6937's non-spacing marks (0xC1-0xCF) as the combining marks that follow
// their letter in Unicode; 0 where the byte is no mark.
constexpr wchar_t kCombiningMark[15] = {0x0300, 0x0301, 0x0302, 0x0303, 0x0304, 0x0306, 0x0307, 0x0308,
                                        0,      0x030A, 0x0327, 0,      0x030B, 0x0328, 0x030C};

bool IsDiacriticalMark(BYTE b) { return b >= 0xC1 && b <= 0xCF && kCombiningMark[b - 0xC1] != 0; }

std::wstring Decode(UINT codePage, const std::string& text) {
  if (text.empty()) return {};
  // UTF-8 takes no conversion flags; the others are asked for precomposed forms.
  const DWORD flags = codePage == 65001 ? 0 : MB_PRECOMPOSED;
  const int size = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), needed);
  return wide;
}

}  // namespace

std::wstring ConvertDvbText(const BYTE* bytes, std::size_t count) {
  if (!bytes || count == 0) return {};
  UINT codePage = kIso6937;
  std::size_t start = 0;
  if (bytes[0] == 0x10) {
    if (count < 3) return {};
    if (bytes[1] != 0)
      codePage = kIso6937;
    else
      codePage = bytes[2] < 16 ? kIso8859Part[bytes[2]] : 28591;
    start = 3;
  } else if (bytes[0] < 0x20) {
    codePage = kOneByteSelector[bytes[0]];
    start = 1;
  }
  std::string text(reinterpret_cast<const char*>(bytes) + start, count - start);
  if (text.empty()) return {};

  // ISO 6937 is one byte per character, so a byte's place is its character's.
  std::vector<std::size_t> euro;
  std::vector<std::pair<std::size_t, wchar_t>> marks;
  if (codePage == kIso6937) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const BYTE b = static_cast<BYTE>(text[i]);
      if (b == 0xA4) {
        euro.push_back(i);
      } else if (IsDiacriticalMark(b)) {
        // The mark comes before its letter here and after it in Unicode.
        const std::size_t at = i + 1 < text.size() ? i + 1 : i;
        if (at != i) {
          std::swap(text[i], text[at]);
          if (static_cast<BYTE>(text[i]) == 0xA4) euro.push_back(i);
        }
        marks.emplace_back(at, kCombiningMark[b - 0xC1]);
        i = at;
      }
    }
  }
  std::wstring wide = Decode(codePage, text);
  if (codePage == kIso6937) {
    for (const auto& [at, mark] : marks)
      if (at < wide.size()) wide[at] = mark;
    for (std::size_t at : euro)
      if (at < wide.size()) wide[at] = 0x20AC;
  }
  while (!wide.empty() && wide.back() == L'\0') wide.pop_back();
  return wide;
}

namespace {

// Reads the code bits most significant bit first.
class BitReader {
 public:
  BitReader(const BYTE* bytes, std::size_t count) : m_bytes(bytes), m_bits(count * 8) {}
  std::optional<int> Bit() {
    if (m_at >= m_bits) return std::nullopt;
    const int bit = (m_bytes[m_at / 8] >> (7 - m_at % 8)) & 1;
    ++m_at;
    return bit;
  }
  std::optional<int> Byte() {
    if (m_bits - m_at < 8) return std::nullopt;
    int value = 0;
    for (int k = 0; k < 8; ++k) value = (value << 1) | *Bit();
    return value;
  }

 private:
  const BYTE* m_bytes;
  std::size_t m_bits;
  std::size_t m_at = 0;
};

// One previous character's codes as a binary tree: node 0 is the root; a
// child of -1 is missing; a leaf holds its character.
struct CodeTree {
  struct Node {
    int child[2] = {-1, -1};
    int character = -1;
  };
  std::vector<Node> nodes{1};

  void Add(const FreeviewCode& code) {
    int at = 0;
    for (char bit : code.bits) {
      const int b = bit == '1' ? 1 : 0;
      if (nodes[static_cast<std::size_t>(at)].child[b] < 0) {
        nodes[static_cast<std::size_t>(at)].child[b] = static_cast<int>(nodes.size());
        nodes.emplace_back();
      }
      at = nodes[static_cast<std::size_t>(at)].child[b];
    }
    nodes[static_cast<std::size_t>(at)].character = code.character & 0x7F;
  }

  // The next character, or nothing when the bits end inside a code or lead
  // nowhere the table knows.
  std::optional<int> Next(BitReader& reader) const {
    int at = 0;
    while (nodes[static_cast<std::size_t>(at)].character < 0) {
      const std::optional<int> bit = reader.Bit();
      if (!bit) return std::nullopt;
      at = nodes[static_cast<std::size_t>(at)].child[*bit];
      if (at < 0) return std::nullopt;
    }
    return nodes[static_cast<std::size_t>(at)].character;
  }
};

constexpr int kEscape = 0x1B;

}  // namespace

std::wstring DecodeFreeviewEPG(const BYTE* bytes, std::size_t count, const FreeviewTable& table) {
  if (!bytes || count < 2) return {};
  std::array<CodeTree, 128> trees;
  for (std::size_t prev = 0; prev < table.size(); ++prev)
    for (const FreeviewCode& code : table[prev]) trees[prev].Add(code);

  BitReader reader(bytes + 2, count - 2);
  std::wstring text;
  int previous = 0;
  while (true) {
    const std::optional<int> character = trees[static_cast<std::size_t>(previous)].Next(reader);
    if (!character || *character == 0) return text;
    if (*character == kEscape) {
      while (true) {
        const std::optional<int> raw = reader.Byte();
        if (!raw) return text;
        text += static_cast<wchar_t>(*raw);
        if (*raw < 0x80) {
          previous = *raw;
          break;
        }
      }
      continue;
    }
    text += static_cast<wchar_t>(*character);
    previous = *character;
  }
}

std::wstring DecodeFreeviewEPG(const BYTE* bytes, std::size_t count) {
  if (!bytes || count < 2) return {};
  const int version = bytes[1];
  if (version != 1 && version != 2) {
    BdaLog("DecodeFreeviewEPG", L"unsupported huffman table version %d, only version 1 and 2 are supported", version);
    return {};
  }
  BdaLog("DecodeFreeviewEPG", L"huffman table version %d is not available", version);
  return {};
}
