// What the "Download subtitles" window shows of its results and how it orders
// them: the cell texts, the header clicks' sort order, the row comparison, the
// saved column widths and the status texts.
#pragma once

#include <array>
#include <string>

#include "online/SubtitlesInfo.h"
#include "platform/base/types.h"

namespace qmv::online {

constexpr int kSubtitleColumns = 9;
// Column 5 (Downloads) starts descending, every other column ascending.
constexpr int kDownloadsColumn = 5;

std::wstring SubtitleCellText(const SubtitlesInfo& info, int column);

struct SubtitleSort {
  int column = 0;
  int order = 0;  // 1 ascending, -1 descending, 0 the default ranking
};
// The sort after a click on the header of `column`.
SubtitleSort NextSubtitleSort(SubtitleSort current, int column);

// Negative puts `p` first; `textP` and `textQ` are the rows' cells in the sort column.
int CompareSubtitleRows(const SubtitlesInfo& p, const SubtitlesInfo& q, const std::wstring& textP,
                        const std::wstring& textQ, SubtitleSort sort);

// Nine widths, each followed by a comma; anything else is refused.
bool ParseColumnWidths(const std::wstring& text, std::array<int, kSubtitleColumns>& widths);
std::wstring FormatColumnWidths(const std::array<int, kSubtitleColumns>& widths);

std::wstring DownloadFailedText(DWORD status);

}  // namespace qmv::online
