// Shared between the NLS sources: locale resolution and UTF-32/UTF-16 for ICU.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/errors.h"
#include "platform/base/types.h"

namespace qmv::platform::nls {

// The failure of an NLS call that answers a count: the error for
// GetLastError, and 0.
inline int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// The locale name a Windows locale name argument stands for (null is the
// user's locale, "!x-sys-default-locale" the system's); false when unknown.
bool ResolveLocaleName(LPCWSTR name, std::wstring& resolved);
// The same for an LCID (LOCALE_USER_DEFAULT and the other pseudo-locales
// included).
bool ResolveLcid(LCID lcid, std::wstring& resolved);
// "zh-Hant-TW" -> "zh_Hant_TW", as ICU spells locales.
std::string ToIcuLocale(std::wstring_view name);
std::wstring CurrentLocaleName();

// UTF-16 for ICU; false when the text holds a lone surrogate or a value past
// U+10FFFF (badIndex is then its position).
bool ToUtf16(std::wstring_view text, std::u16string& out, size_t* badIndex = nullptr);
std::wstring FromUtf16(std::u16string_view text);

// Normalises text to form (a NORM_FORM value); false for an unknown form or
// text that is not Unicode (badIndex as for ToUtf16).
bool Normalize(int form, std::wstring_view text, std::wstring& out, size_t* badIndex = nullptr);
// A combining mark that takes no space of its own (general category Mn).
bool IsNonSpacing(wchar_t ch);

// Lower- or upper-cases text by the simple per-character mappings, with the
// Turkish and Azeri dotted and dotless i when turkic is set.
void MapCase(std::wstring& text, bool upper, bool turkic);

}  // namespace qmv::platform::nls
