// The colour keywords that subtitle markup may use (HTML font colours, SAMI and
// USF styles, WebVTT classes): CSS's keywords with their CSS values, read as
// 0xRRGGBB. Filled once, read-only afterwards, so any thread may look up.
#pragma once

#include <optional>
#include <string_view>

#include "platform/base/types.h"

// The value of a lower-case colour keyword; case matters, so "Red" is absent.
std::optional<DWORD> LookupHtmlColorName(std::wstring_view name);
