// The player's translations: resource-only libraries "Lang\qmvresources.<code>.dll"
// beside the program, one per language, and the switch of the framework's
// resource module to one of them (English is built in).
#pragma once

#include <vector>

#include "platform/base/types.h"
#include "platform/text/atlstr.h"

struct LanguageResource {
  WORD localeID = 0;  // 0 for the built-in language
  LPCWSTR name = nullptr;
  LPCWSTR dllPath = nullptr;  // relative to the program's folder; null when built in
};

// The 45 languages the player knows, in the order the options page lists them.
const std::vector<LanguageResource>& LanguageResources();

// The built-in language and every translation whose library is present.
std::vector<LanguageResource> ListAvailableTranslations();

// Makes the language's library (or the program itself) the framework's
// resource module; false when the library is missing, broken or of another
// program version, which leaves the built-in language in force. With
// `showErrors` the user is told why.
bool LoadTranslationModule(LANGID language, bool showErrors);

// Lays out top-level windows right to left, property sheets excepted.
LRESULT CALLBACK RtlLayoutCbtHook(int code, WPARAM wParam, LPARAM lParam);

// The program version a translation must have been made for ("1.2.1.0").
CString PlayerVersionForTranslations();
