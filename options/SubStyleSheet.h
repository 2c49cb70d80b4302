// The style editor of a subtitle: the themed "Styles" sheet with one style
// page per style of the subtitle, each titled with the style's name.
#pragma once

#include <utility>
#include <vector>

#include "platform/mfc/afxwin.h"
#include "subtitles/text/STS.h"

// A subtitle's styles by name, in the order its pages show.
using SubtitleStyleList = std::vector<std::pair<CString, STSStyle>>;

// Shows the sheet modally over `parent`, opened at the page `firstPage`
// (the first when out of range). True when the user ended it with OK: each
// style then holds what its page shows; otherwise the styles are untouched.
// With `hideLibassOptions` the pages leave out the libass renderer's settings.
bool EditSubtitleStyles(CWnd* parent, const CString& caption, SubtitleStyleList& styles, size_t firstPage,
                        bool hideLibassOptions);
