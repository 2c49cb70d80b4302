/*
 * Turns search results into what the list shows: cell texts, the sort a header click leads to, row
 * order, saved column widths and the download error text. The functions are stateless: a caller
 * keeps the SubtitleSort, passes it through NextSubtitleSort on a click and then hands it to
 * CompareSubtitleRows together with the cell texts of the sorted column. Explicit sorts fall back
 * on score and download count for ties, and order 0 uses that ranking alone.
 */
#include "online/SubtitleDlText.h"

#include <cmath>
#include <cwchar>

#include "common/LanguageCodes.h"
#include "common/TextUtils.h"
#include "online/SubtitlesProvider.h"
#include "platform/base/utf.h"
#include "platform/shell/shlwapi.h"

namespace qmv::online {

namespace {

using qmv::platform::Utf8ToWide;

// The low half of the score, read as signed: 0x00030005 gives 5 and 0x0001FFFE gives -2. The score
// column shows this part only, while Word ranks by all 32 bits.
int Low16(int32_t score) { return static_cast<int16_t>(score & 0xFFFF); }
uint32_t Word(int32_t score) { return static_cast<uint32_t>(score); }

int Sign(long long v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Higher first: negative when p's is higher.
int HigherFirst(long long p, long long q) { return Sign(q - p); }

// Unknown (-1) last, otherwise higher first.
int Downloads(const SubtitlesInfo& p, const SubtitlesInfo& q) {
  // Equal counts are settled first, so two unknown counts tie and the -1 tests below see one
  // unknown at most.
  if (p.downloadCount == q.downloadCount) return 0;
  if (p.downloadCount == -1) return 1;
  if (q.downloadCount == -1) return -1;
  return HigherFirst(p.downloadCount, q.downloadCount);
}

int WordThenDownloads(const SubtitlesInfo& p, const SubtitlesInfo& q) {
  const int word = HigherFirst(Word(p.score), Word(q.score));
  return word ? word : Downloads(p, q);
}

}  // namespace

std::wstring SubtitleCellText(const SubtitlesInfo& info, int column) {
  wchar_t text[64];
  switch (column) {
    case 0:
      return info.provider ? Utf8ToWide(info.provider->DisplayName()) : std::wstring();
    case 1:
      return Utf8ToWide(info.fileName);
    case 2:
      return LanguageNameFromCode(info.languageCode.c_str()).GetString();
    case 3:
      if (info.frameRate <= 0.1) return {};
      swprintf(text, 64, L"%.3f", info.frameRate);
      return text;
    case 4:
      // Three states: -1 is unknown and shown as a dash, 0 is No, a positive value is Yes.
      // CompareSubtitleRows relies on that exact dash to keep unknown cells last.
      return info.hearingImpaired == -1 ? L"-" : info.hearingImpaired <= 0 ? L"No" : L"Yes";
    case 5:
      if (info.downloadCount == -1) return L"-";
      return FormatNumberForLocale(CString(std::to_wstring(info.downloadCount).c_str())).GetString();
    case 6: {
      std::wstring title = Utf8ToWide(info.title);
      if (!info.title2.empty()) title += L": " + Utf8ToWide(info.title2);
      if (info.year != -1) title += L" (" + std::to_wstring(info.year) + L")";
      return title;
    }
    case 7:
      return std::to_wstring(Low16(info.score));
    case 8:
      if (info.discNumber <= 0) return {};
      if (info.discCount >= 1) return std::to_wstring(info.discNumber) + L"/" + std::to_wstring(info.discCount);
      return std::to_wstring(info.discNumber);
    default:
      return {};
  }
}

// Clicks on one header cycle through three states: 1, -1, 0 for most columns and -1, 1, 0 for
// downloads. A click on another column starts that column's cycle afresh.
SubtitleSort NextSubtitleSort(SubtitleSort current, int column) {
  const bool downloads = column == kDownloadsColumn;
  if (current.column != column) return {column, downloads ? -1 : 1};
  switch (current.order) {
    case 1:
      return {column, downloads ? 0 : -1};
    case -1:
      return {column, downloads ? 1 : 0};
    default:
      return {column, downloads ? -1 : 1};
  }
}

int CompareSubtitleRows(const SubtitlesInfo& p, const SubtitlesInfo& q, const std::wstring& textP,
                        const std::wstring& textQ, SubtitleSort sort) {
  const int order = sort.order;
  if (order == 0) return WordThenDownloads(p, q);
  switch (sort.column) {
    case kDownloadsColumn: {
      // The unknown counts return before `order` is applied, so they stay at the bottom in both
      // directions.
      if (p.downloadCount != q.downloadCount) {
        if (p.downloadCount == -1) return 1;
        if (q.downloadCount == -1) return -1;
        return order * Sign(static_cast<long long>(p.downloadCount) - q.downloadCount);
      }
      return HigherFirst(Word(p.score), Word(q.score));
    }
    case 3:
      if (std::fabs(p.frameRate - q.frameRate) >= 0.001) return order * (p.frameRate < q.frameRate ? -1 : 1);
      return WordThenDownloads(p, q);
    case 7: {
      // Rows are ordered by the number the user sees; the whole word only separates rows that show
      // the same one.
      if (const int low = Sign(Low16(p.score) - Low16(q.score))) return order * low;
      if (Word(p.score) != Word(q.score)) return order * (Word(p.score) < Word(q.score) ? -1 : 1);
      return Downloads(p, q);
    }
    default: {
      const bool dashP = textP == L"-", dashQ = textQ == L"-";
      if (dashP != dashQ) return dashP ? 1 : -1;
      // Digit runs compare as numbers here, so "Part 2" comes before "Part 10".
      if (const int text = Sign(StrCmpLogicalW(textP.c_str(), textQ.c_str()))) return order * text;
      const int score =
          sort.column == 2 ? HigherFirst(Low16(p.score), Low16(q.score)) : HigherFirst(Word(p.score), Word(q.score));
      return score ? score : Downloads(p, q);
    }
  }
}

bool ParseColumnWidths(const std::wstring& text, std::array<int, kSubtitleColumns>& widths) {
  size_t count = 0, start = 0;
  while (start < text.size()) {
    // Each width needs its own comma, so "80,90" fails at the 90, and a tenth piece is refused
    // before it could be written past the array. `widths` may be partly overwritten when the
    // result is false.
    const size_t comma = text.find(L',', start);
    if (comma == std::wstring::npos || count == kSubtitleColumns) return false;
    const std::wstring piece = text.substr(start, comma - start);
    wchar_t* end = nullptr;
    const long value = std::wcstol(piece.c_str(), &end, 10);
    if (piece.empty() || *end != L'\0' || value < 0 || value > 10000) return false;
    widths[count++] = static_cast<int>(value);
    start = comma + 1;
  }
  return count == kSubtitleColumns;
}

std::wstring FormatColumnWidths(const std::array<int, kSubtitleColumns>& widths) {
  std::wstring text;
  for (int w : widths) text += std::to_wstring(w) + L",";
  return text;
}

std::wstring DownloadFailedText(DWORD status) {
  std::wstring text = L"Subtitle download failed. (error " + std::to_wstring(status) + L")";
  if (status == 406) text += L" (global daily download quota exceeded)";
  return text;
}

}  // namespace qmv::online
