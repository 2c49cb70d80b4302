// Pieces of Windows path syntax shared by the shell's path functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qmv::platform::shell {

inline bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }
inline bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// A POSIX path escaped as a URL path is: every byte but the unreserved ones
// and the separators percent-encoded ("a b" is "a%20b"). File URIs and the
// trash's info files hold paths so.
std::string EscapeUrlPath(std::string_view path);

// Length of the root at the start of a path as it stands alone as a root:
// "C:\" 3, "C:" 2, "\" 1, "\\?\C:\" 7, "\\server\share" 14 (a UNC root keeps no
// trailing separator, as Windows shows it), "\\?\UNC\server\share" likewise,
// and 0 for a relative path.
std::size_t RootLength(std::wstring_view path);

// True when the path begins with two separators, the \\?\ prefix excepted
// unless it is \\?\UNC\.
bool IsUncPath(std::wstring_view path);

// Index of the '.' that starts the extension, or path.size() when none: the
// last '.' not followed by a separator or a space.
std::size_t ExtensionIndex(std::wstring_view path);

// Index where the last component starts; a trailing separator stays with it.
std::size_t FileNameIndex(std::wstring_view path);

// "." and ".." removed and runs of separators collapsed; ".." never climbs
// above a root, and in a relative path a leading ".." that has nothing to
// remove stays. Separators keep the character they had; a trailing separator
// stays. The empty path gives "\" as the shell does.
std::wstring Canonicalize(std::wstring_view path);

// The two paths joined as PathCombineW joins them, before canonicalising.
std::wstring Join(std::wstring_view dir, std::wstring_view file);

// The upper-case form of one character, for the shell's comparisons that
// ignore case (matching, prefixes, logical order).
wchar_t FoldCase(wchar_t c);

}  // namespace qmv::platform::shell
