// Byte-coded subtitle text: files without a byte-order mark are read one byte
// per character, and entries keep that form (a wide string whose characters
// each hold one byte in the code page of a GDI character set) until they are
// shown, edited or saved. SubStation Alpha text may switch the character set
// mid-line with a "\fe<charset>" override; the override block itself is always
// in the base character set. Also the small markup translators the readers
// share. All functions are pure.
#pragma once

#include <string>

#include "platform/base/types.h"
#include "platform/text/atlstr.h"

// Index of the first `ch` at or after `start`, or -1. On byte-coded text the
// scan steps over the trail byte of every double-byte character (which may be
// "{" or "}") and follows "\fe" switches inside override blocks.
int FindSsaChar(const CString& text, WCHAR ch, int start, bool isUnicode, int charset);

// Unicode to byte-coded text in the charset's code page; a character the code
// page cannot hold becomes "?".
CString WideToCharsetBytes(const CString& text, int charset);
// Unicode SSA text to byte-coded text, and back, following "\fe" switches.
CString SsaWideToBytes(const CString& text, int charset);
CString SsaBytesToWide(const CString& text, int charset);

// Display text: override blocks removed (italics kept as <i>...</i>), "\N" and
// "\n" as line feeds, "\h" as a space.
CString StripSsaTags(const CString& text, bool isUnicode, int charset);

// "<i>", "<b>", "<u>" and their closing tags (exact case) to override blocks.
CString HtmlTagsToSsa(const CString& text);

// An override block "{\<tag>&Hbbggrr&}" for an HTML colour: a lower-case CSS
// keyword or hexadecimal RRGGBB (without "#"); anything else gives white.
CString HtmlColorToSsaTag(const CString& color, const CString& tag);
std::wstring HtmlColorToSsaTag(const std::wstring& color, const std::wstring& tag);
