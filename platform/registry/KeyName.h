// Registry names are case-insensitive and case-preserving. The on-disk store
// needs one spelling per name (to find a key by path) and the ordering that
// Windows enumerates subkeys in; both come from the upper-case fold here.
#pragma once

#include <string>
#include <string_view>

namespace qmv::platform::registry {

// Simple upper-case mapping of one character. Covers ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic; it is a fixed table so that every machine
// derives the same file names from the same key names.
wchar_t FoldChar(wchar_t c);
std::wstring FoldName(std::wstring_view name);
bool NamesEqual(std::wstring_view a, std::wstring_view b);
// Ordinal comparison of the folded names: <0, 0 or >0.
int CompareNames(std::wstring_view a, std::wstring_view b);

// The POSIX file name of a key: the folded name with every character that a
// file name cannot hold, or that would make it hidden, escaped as %HH (ASCII)
// or %uHHHHHHHH (not a Unicode scalar value); other characters as UTF-8.
// Names too long for a file name keep a prefix and end in %h plus a 64-bit
// hash of the whole escaped form. Never starts with '.'.
std::string EncodeKeyFileName(std::wstring_view name);

}  // namespace qmv::platform::registry
