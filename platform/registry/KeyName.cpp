/*
 * Folds key names to upper case and compares, orders and encodes them on that basis. Comparison
 * and file naming share FoldChar, so names that compare equal also get the same file name. A
 * change to the folding therefore alters both the sort order and the file names of keys.
 */
#include "platform/registry/KeyName.h"

#include <cstdint>
#include <cstdio>

namespace qmv::platform::registry {

// Maps one character to exactly one, so a folded name keeps its length. Characters outside the
// ranges below come back unchanged, as does 0xF7, the division sign, which sits among lower-case
// letters.
wchar_t FoldChar(wchar_t c) {
  const auto u = static_cast<std::uint32_t>(c);
  if (u < 0x80) return (u >= 'a' && u <= 'z') ? static_cast<wchar_t>(u - 0x20) : c;
  if (u >= 0xE0 && u <= 0xFE && u != 0xF7) return static_cast<wchar_t>(u - 0x20);
  if (u == 0xFF) return static_cast<wchar_t>(0x178);
  if (u >= 0x100 && u <= 0x17F) {
    // Pairs of upper and lower case, even then odd, with a shift of one pair
    // between 0x139 and 0x148 and between 0x179 and 0x17E.
    if ((u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E))
      return (u % 2 == 0) ? static_cast<wchar_t>(u - 1) : c;
    // These do not follow the pairing and must leave before the parity rule, which turns 0x101
    // into 0x100.
    if (u == 0x130 || u == 0x131 || u == 0x138 || u == 0x149 || u == 0x17F) return c;
    return (u % 2 == 1) ? static_cast<wchar_t>(u - 1) : c;
  }
  if (u == 0x3C2) return static_cast<wchar_t>(0x3A3);  // final sigma
  if (u >= 0x3B1 && u <= 0x3CB) return static_cast<wchar_t>(u - 0x20);
  if (u >= 0x3AC && u <= 0x3AF) {
    static const wchar_t kTonos[] = {0x386, 0x388, 0x389, 0x38A};
    return kTonos[u - 0x3AC];
  }
  if (u >= 0x430 && u <= 0x44F) return static_cast<wchar_t>(u - 0x20);
  if (u >= 0x450 && u <= 0x45F) return static_cast<wchar_t>(u - 0x50);
  return c;
}

std::wstring FoldName(std::wstring_view name) {
  std::wstring out(name);
  for (auto& c : out) c = FoldChar(c);
  return out;
}

namespace {

// Names are mostly ASCII: its letters fold here without a call.
inline std::uint32_t Folded(wchar_t c) {
  const auto u = static_cast<std::uint32_t>(c);
  if (u < 0x80) return (u >= 'a' && u <= 'z') ? u - 0x20 : u;
  return static_cast<std::uint32_t>(FoldChar(c));
}

}  // namespace

// Letters fold upward, so an underscore (0x5F) sorts after B (0x42). A name that begins the other
// comes first: "ab" before "ABC".
int CompareNames(std::wstring_view a, std::wstring_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    const std::uint32_t x = Folded(a[i]);
    const std::uint32_t y = Folded(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool NamesEqual(std::wstring_view a, std::wstring_view b) {
  return a.size() == b.size() && CompareNames(a, b) == 0;
}

namespace {

// Takes values from 0x80 up, as ASCII is handled by the caller: 0xC9 gives the bytes C3 89.
void AppendUtf8(std::string& out, std::uint32_t u) {
  if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (u & 0x3F));
}

// Escaping a leading dot keeps "." and ".." from becoming file names, and escaping the percent
// sign keeps literal text apart from escapes.
bool KeepsAsIs(std::uint32_t u, bool first) {
  if (u < 0x20 || u == 0x7F) return false;
  if (u == '/' || u == '%' || u == '\\') return false;
  if (first && u == '.') return false;
  return true;
}

constexpr std::size_t kMaxFileName = 240;
constexpr std::size_t kKeptPrefix = 200;

}  // namespace

// For example, "a/b" becomes "A%2FB".
std::string EncodeKeyFileName(std::wstring_view name) {
  std::string out;
  std::size_t lastBoundary = 0;  // the prefix is cut between characters only
  char hex[24];
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto u = static_cast<std::uint32_t>(FoldChar(name[i]));
    if (out.size() <= kKeptPrefix) lastBoundary = out.size();
    if (u < 0x80) {
      if (KeepsAsIs(u, i == 0)) {
        out += static_cast<char>(u);
      } else {
        std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned>(u));
        out += hex;
      }
    } else if (u <= 0x10FFFF && (u < 0xD800 || u > 0xDFFF)) {
      AppendUtf8(out, u);
    } else {
      std::snprintf(hex, sizeof hex, "%%u%08X", static_cast<unsigned>(u));
      out += hex;
    }
  }
  if (out.size() <= kMaxFileName) return out;
  if (out.size() <= kKeptPrefix) lastBoundary = out.size();
  // The hash covers the whole encoded name, so long names with the same beginning still differ.
  // The result has at most 200 + 2 + 16 = 218 bytes, within kMaxFileName.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : out) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(hash));
  return out.substr(0, lastBoundary) + "%h" + hex;
}

}  // namespace qmv::platform::registry
