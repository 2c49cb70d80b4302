// SubRip for libass: libass reads only SubStation Alpha scripts, so SubRip
// text is turned into an Advanced SubStation Alpha script whose one style
// "Default" is the user's default subtitle style, one "Dialogue" line per
// cue, with the SubRip markup turned into override tags. All text is bytes,
// UTF-8 once converted.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/types.h"

struct ass_track;
struct STSStyle;

// The script header up to and including the "[Events]" format line.
std::string BuildAssScriptHeader(const STSStyle& style, std::string_view languageHint);
// Feeds a whole SubRip text to the track (header first), then applies the
// library's forced style. Line ends may be LF or CR LF.
ass_track* ReadSrtTrack(ass_track* track, std::string_view text, const STSStyle& style, std::string_view languageHint);
// The markup of one cue text in SubStation Alpha form.
void ConvertSrtTagsToAss(std::string& text, const STSStyle& style);
// Reads the next attribute of a font tag from `cursor` (moved behind it);
// the name, empty when there is none.
std::string ParseFontAttribute(const char*& cursor, const char* end, std::string& value);
// Bytes in a Windows code page to UTF-8; empty when nothing converts.
std::string ConvertCodePageToUtf8(UINT codePage, std::string_view text);
// printf into a string as long as the result needs: nothing is cut.
std::string AssPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Wide text to the thread's ANSI code page, for names libass looks up.
std::string WideToAnsi(const wchar_t* text);
