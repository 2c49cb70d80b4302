// Language names, ISO 639-2 and ISO 639-1 codes and Windows locale identifiers.
// Every lookup walks the one fixed table from its first row and takes the first
// row that matches, so the row order decides between duplicates (for example
// "hi" finds "Hearing impaired" before Hindi).
#pragma once

#include <cstddef>

#include "platform/base/types.h"
#include "platform/text/atlstr.h"

struct LanguageCodeRow {
  const char* name;     // English name, Windows-1252 bytes
  const char* iso6392;  // three lowercase letters; "---" for "No subtitles"
  const char* iso6391;  // two lowercase letters, or empty
  LCID lcid;            // 0 when the language has none
};

inline constexpr std::size_t kIso639LanguageTableSize = 528;
extern const LanguageCodeRow Iso639LanguageTable[kIso639LanguageTableSize];

// Codes are narrow texts; a null pointer counts as an empty code. Two-letter
// lookups use at most the first 2 characters of the code, three-letter lookups
// at most the first 3, with ASCII letters lowered.

// Empty when no row matches or the code is empty.
CString LanguageNameFromIso6391(LPCSTR code);
// The code itself, widened and with its case unchanged, when no row matches.
CString LanguageNameFromIso6392(LPCSTR code);
// Two letters, three letters, "xx-" or a longer tag such as "pt-BR"; empty when
// a two- or three-letter code is unknown.
CString LanguageNameFromCode(LPCSTR code);
// Empty when no row carries the identifier.
CString LanguageNameFromLcid(LCID lcid);
// "unk" when no row carries the identifier.
CStringA Iso6392FromLcid(LCID lcid);
// 0 when no row matches or the code is empty.
LCID LcidFromIso6391(LPCSTR code);
// Three letters, or two letters and a hyphen ("de-") looked up as ISO 639-1; 0
// when none.
LCID LcidFromIso6392(LPCSTR code);
// Empty when no row matches or the code is empty.
CStringA Iso6391ToIso6392(LPCSTR code);
// Empty when no row matches or the matching row has no ISO 639-1 code.
CStringA Iso6392ToIso6391(LPCSTR code);
