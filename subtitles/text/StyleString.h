// The text form of a subtitle style kept in the profile ("SPDefaultStyle"):
// 34 fields separated by ";".
#pragma once

#include "subtitles/text/STS.h"

// Sets every field from the text, or the defaults when it is not a whole,
// valid style string.
STSStyle& StyleFromString(STSStyle& style, const CString& text);
CString StyleToString(const STSStyle& style);
