// Small text functions shared across the player: lists from separated text,
// URL recognition, escaping and shortening, JSON escaping, menu labels, locale
// numbers, code-page decoding of byte-per-character text and the loose
// file-name match that pairs companion files with a media file. Wide texts are
// CString; narrow texts (CStringA) carry bytes, usually UTF-8, without
// interpretation.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/base/types.h"
#include "platform/text/atlstr.h"

// --- General text (TextUtils.cpp) ---

// Replaces `list` with the parts of `text` between separators, each trimmed of
// white space. A limit of n > 0 makes the n-th part hold the rest of the text.
// The list always receives at least one part; returns a copy of the first.
CString SplitToList(const CString& text, std::vector<CString>& list, char separator, unsigned limit = 0);

// Appends `addition`, preceded by a space when `text` is not empty.
void AppendSpaced(CString& text, const CString& addition);

bool StartsWithNoCase(const CString& text, const CString& prefix);

// Removes up to two leading U+FEFF/U+FFEF marks; a text shorter than 2 stays.
CString& TrimLeadingByteOrderMarks(CString& text);

// Control characters become spaces, the text is trimmed and cut to `maxLength`
// (with an ellipsis; 0 or less: no limit), and every '&' is doubled.
CString MakeMenuLabel(const CString& text, int maxLength);
// As MakeMenuLabel, keeping an accelerator part after the first TAB when
// `hasAccelPart` is set; never empty (a single space at least).
CString MakeMenuLabelWithAccel(const CString& text, int maxLength, bool hasAccelPart);

// A whole number formatted with the user's locale's grouping, without decimals.
CString FormatNumberForLocale(const CString& number);
// GetLocaleInfoW into `text` (room for 256 characters); returns text's
// characters.
LPCWSTR GetLocaleInfoText(LCID locale, LCTYPE type, CString& text);

// Drops blanks, control characters and / \ : * ? " < > | _ - . '
CString StripFileNameNoise(const CString& text);
// Whether file name `b` (a subtitle, an audio track) belongs to file name `a`.
bool FileNamesLookRelated(const CString& a, const CString& b);

// --- URLs and JSON (TextUrl.cpp) ---

// True for "scheme://..." with a scheme of two or more characters, except
// "file:".
bool IsUrl(const CString& text);

// Percent-encodes every byte except letters, digits and ! ' ( ) * - . / : _ ~
// with lowercase hex digits. `needed` receives the length the whole text needs,
// terminator included; writing stops before the first item that does not fit.
// Returns false when `bufferSize` is smaller than `needed`.
bool UrlEscapeText(LPCSTR text, LPSTR buffer, std::size_t& needed, std::size_t bufferSize);
CStringA UrlEncode(const CStringA& text);
// Empty on malformed input: a '%' without two hex digits after it, or "%00".
CStringA UrlDecode(const CStringA& text);

// '+' becomes a space and percent-encoded UTF-8 is decoded. With `keepReserved`
// the escapes of URL-reserved characters stay escaped (uppercase hex digits).
// Falls back to the input when decoding fails.
CString UnescapeUrlText(const CString& url, bool keepReserved);
// The host of a URL for display: scheme, "www." and path dropped.
CString GetUrlHostForDisplay(const CString& url);
// Drops scheme, "www." and, while too long, fragment, query arguments and
// query. Still too long with `hostFallback`: the host alone.
CString ShortenUrlForDisplay(const CString& url, int maxLength, bool hostFallback);

// Escapes a byte string for use inside a JSON string literal: the two-character
// escapes for " \ / and \b \f \n \r \t, \u00XX for every other control byte.
CStringA EscapeJsonStringA(const CStringA& text);

// --- Character sets (TextCharset.cpp) ---

// 65000 and 65001 as they are; a GDI character set to its ANSI code page; 0 for
// a character set the system does not know.
UINT CodePageFromCharset(UINT charset);
// Decodes a text whose characters each carry one byte in the code page of
// `charset`, joining double-byte characters. A byte that does not convert is
// kept as the character it was read as.
CString DecodeCharsetBytes(const CString& text, int charset);
