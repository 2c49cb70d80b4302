/*
 * Lets the user retime and edit a subtitle in a list whose rows are drawn on demand from two
 * parallel sources, a copy of the document and the times in m_times. SetSubtitle only stores the
 * stream; ReloadSubtitle has to follow to fill the copy, the times and the columns. Edits from
 * cells, function keys or the context menu change the copy or m_times and then go through
 * UpdatePreview. That writes the computed times into the copy and, while the panel is visible,
 * saves it to the stream and tells the owner. SetTime supplies the play time for F5, F6 and the
 * row colours.
 */
#include "panels/SubresyncBar.h"

#include <algorithm>

#include "common/EventRouter.h"
#include "common/TextUtils.h"
#include "platform/base/winbase.h"
#include "platform/user/winuser.h"
#include "subtitles/bitmap/VobSubFile.h"
#include "subtitles/render/RTS.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeMenu.h"
#include "theme/ThemeSettings.h"

IMPLEMENT_DYNAMIC(CPlayerSubresyncBar, CQMVThemePlayerBar)

BEGIN_MESSAGE_MAP(CPlayerSubresyncBar, CQMVThemePlayerBar)
ON_WM_SIZE()
ON_WM_DESTROY()
ON_WM_MEASUREITEM()
ON_NOTIFY(NM_RCLICK, CPlayerSubresyncBar::kListId, &CPlayerSubresyncBar::OnRightClick)
ON_NOTIFY(LVN_GETDISPINFOW, CPlayerSubresyncBar::kListId, &CPlayerSubresyncBar::OnGetDispInfo)
ON_NOTIFY(LVN_DOLABELEDIT, CPlayerSubresyncBar::kListId, &CPlayerSubresyncBar::OnCellEditRequest)
ON_NOTIFY(LVN_BEGINLABELEDITW, CPlayerSubresyncBar::kListId, &CPlayerSubresyncBar::OnBeginLabelEdit)
ON_NOTIFY(LVN_ENDLABELEDITW, CPlayerSubresyncBar::kListId, &CPlayerSubresyncBar::OnEndLabelEdit)
ON_NOTIFY(NM_DBLCLK, CPlayerSubresyncBar::kListId, &CPlayerSubresyncBar::OnDoubleClick)
ON_NOTIFY(NM_CUSTOMDRAW, CPlayerSubresyncBar::kListId, &CPlayerSubresyncBar::OnCustomDraw)
ON_NOTIFY(LVN_KEYDOWN, CPlayerSubresyncBar::kListId, &CPlayerSubresyncBar::OnListKeyDown)
END_MESSAGE_MAP()

namespace {

// Describes one list column. The position in a table is the list's subitem number, so the order
// must agree with the column constants that CellText and the edit handlers switch on.
struct ColumnSpec {
  UINT heading;  // string
  int width;
  int format;
  // Covers time cells too, in spite of the name: IsEditable reads it to allow editing in place,
  // and CellColors uses that answer to choose the text colour.
  bool textEditable;
};

// The string table's texts (panels/Subresync.rc).
enum : UINT {
  kTitleString = 41350,
  kTimeString = 41351,
  kEndString = 41352,
  kPreviewString = 41353,
  kVobIdString = 41354,
  kCellIdString = 41355,
  kForcedString = 41356,
  kTextString = 41357,
  kStyleString = 41358,
  kFontString = 41359,
  kCharSetString = 41360,
  kUnicodeString = 41361,
  kLayerString = 41362,
  kActorString = 41363,
  kEffectString = 41364,
  kBadTimeString = 41293,
  kSeparatorString = 14125,
  kDeleteString = 14126,
  kDuplicateString = 14127,
  kResetString = 14128,
  kOriginalString = 14129,
  kCurrentString = 14130,
  kYesString = 14132,
  kNoString = 14133,
  kDecreaseString = 14134,
  kIncreaseString = 14135,
  kEditStylesString = 14131,
  kStylesCaptionString = 14201,
};

// The text mode's twelve columns.
constexpr ColumnSpec kTextColumns[] = {
    {kTimeString, 90, LVCFMT_LEFT, true},       {kEndString, 4, LVCFMT_LEFT, true},
    {kPreviewString, 80, LVCFMT_LEFT, false},   {kEndString, 4, LVCFMT_LEFT, false},
    {kTextString, 275, LVCFMT_LEFT, true},      {kStyleString, 80, LVCFMT_LEFT, true},
    {kFontString, 60, LVCFMT_LEFT, false},      {kCharSetString, 20, LVCFMT_CENTER, false},
    {kUnicodeString, 40, LVCFMT_CENTER, false}, {kLayerString, 50, LVCFMT_CENTER, true},
    {kActorString, 80, LVCFMT_LEFT, true},      {kEffectString, 80, LVCFMT_LEFT, true},
};
// The VobSub mode's seven; only the start takes a typed time.
constexpr ColumnSpec kVobSubColumns[] = {
    {kTimeString, 80, LVCFMT_LEFT, true},      {kEndString, 80, LVCFMT_LEFT, false},
    {kPreviewString, 80, LVCFMT_LEFT, false},  {kEndString, 80, LVCFMT_LEFT, false},
    {kVobIdString, 60, LVCFMT_CENTER, false},  {kCellIdString, 60, LVCFMT_CENTER, false},
    {kForcedString, 60, LVCFMT_CENTER, false},
};

// A text of the string table; a language module set as the resource handle
// translates it.
CString SubresyncString(UINT id) {
  CString text;
  if (!text.LoadString(AfxGetResourceHandle(), id)) text.Empty();
  return text;
}

// Labels of a menu list: at most 1001 items, a label the menu would empty
// shown as " ".
CString ListedMenuLabel(const CString& text) {
  CString label = MakeMenuLabel(text, 256);
  return label.IsEmpty() ? CString(L" ") : label;
}

// This check is what makes the static casts of the stream in the panel's methods valid. A null
// stream, or one that fails to give its class, answers false.
bool IsClass(ISubStream* stream, const GUID& clsid) {
  CLSID id{};
  return stream && SUCCEEDED(stream->GetClassID(&id)) && id == clsid;
}

}  // namespace

CPlayerSubresyncBar::CPlayerSubresyncBar(ISubresyncBarOwner& owner) : m_owner(owner) {
  // The event can arrive while the panel has no window yet; Create then reads the DPI for itself
  // through UpdateListFont.
  GetAppEventRouter().Subscribe(m_events, {QmvEvent::DpiChanged}, [this](QmvEvent) {
    if (GetSafeHwnd()) OnDpiChanged();
  });
}

CPlayerSubresyncBar::~CPlayerSubresyncBar() = default;

// Only the pointer to the lock is kept, so the lock has to outlive the panel's saves. Null is
// accepted: SaveSubtitle then writes without locking.
bool CPlayerSubresyncBar::Create(CWnd* parent, CCritSec* subtitleLock) {
  SetPersistence(L"Subresync", AFX_IDW_DOCKBAR_TOP);
  m_pMainFrame = m_owner.SubresyncMainWindow();
  UpdateCaptionMetrics();
  if (!CQMVThemePlayerBar::Create(SubresyncString(kTitleString), parent, kPanelId, WS_CHILD | WS_VISIBLE | CBRS_TOP))
    return false;
  m_subtitleLock = subtitleLock;
  // LVS_OWNERDATA makes the list virtual: it holds a row count and asks OnGetDispInfo for each
  // text it shows. The count therefore has to be set again whenever rows are added or removed.
  if (!m_list.CreateEx(WS_EX_CLIENTEDGE | WS_EX_DLGMODALFRAME,
                       WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP | LVS_REPORT | LVS_AUTOARRANGE |
                           LVS_OWNERDATA | LVS_NOSORTHEADER,
                       CRect(0, 0, 100, 100), this, kListId))
    return false;
  UpdateListFont();
  DWORD extended = LVS_EX_FULLROWSELECT;
  if (IsThemedDrawingOn()) {
    m_list.ModifyStyle(WS_CLIPCHILDREN, 0);
    m_list.m_fullRowHighlight = true;
    m_list.m_childWindows = true;
  } else {
    extended |= LVS_EX_DOUBLEBUFFER;
    m_list.ModifyStyle(0, WS_CLIPCHILDREN);
  }
  m_list.SetExtendedStyle(extended);
  m_list.m_custom = this;
  m_yesMenuText = SubresyncString(kYesString);
  m_noMenuText = SubresyncString(kNoString);
  // The menu texts keep the ampersand that marks their access key; the cells show the same words
  // without it.
  m_yesText = m_yesMenuText;
  m_yesText.Remove(L'&');
  m_noText = m_noMenuText;
  m_noText.Remove(L'&');
  // From here on MeasureRow records a base height. Heights measured while the list is still being
  // created are scaled but not remembered.
  m_created = true;
  return true;
}

// Fetches the title, the yes and no texts and the headings again after a change of language. The
// headings are replaced in place, so the columns keep the widths the user gave them.
void CPlayerSubresyncBar::ReloadTexts() {
  SetWindowText(SubresyncString(kTitleString));
  m_yesMenuText = SubresyncString(kYesString);
  m_noMenuText = SubresyncString(kNoString);
  m_yesText = m_yesMenuText;
  m_yesText.Remove(L'&');
  m_noText = m_noMenuText;
  m_noText.Remove(L'&');
  const bool vobsub = Mode() == CSubresyncTimes::kVobSub;
  const ColumnSpec* specs = vobsub ? kVobSubColumns : kTextColumns;
  const int known = vobsub ? static_cast<int>(std::size(kVobSubColumns)) : static_cast<int>(std::size(kTextColumns));
  CHeaderCtrl* header = m_list.GetSafeHwnd() ? m_list.GetHeaderCtrl() : nullptr;
  const int count = header ? std::min(header->GetItemCount(), known) : 0;
  // An empty panel has had its columns deleted, so the count is 0 and there is nothing more to
  // rename.
  if (count < 5) return;
  for (int c = 0; c < count; ++c) {
    CString heading = SubresyncString(specs[c].heading);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = heading.GetBuffer();
    m_list.SendMessage(LVM_SETCOLUMNW, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(&column));
    heading.ReleaseBuffer();
  }
  if (m_list.GetSafeHwnd()) m_list.Invalidate();
}

int CPlayerSubresyncBar::MainDpi() const {
  CWnd* main = m_owner.SubresyncMainWindow();
  // Before the main window exists 96 is assumed, the DPI at which Windows does no scaling.
  return main && main->GetSafeHwnd() ? static_cast<int>(::GetDpiForWindow(main->m_hWnd)) : 96;
}

void CPlayerSubresyncBar::UpdateListFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
  LOGFONTW font = metrics.lfMessageFont;
  const int system = static_cast<int>(::GetDpiForSystem());
  // The metrics are for the system's DPI and the panel follows the main window's: a height of -12
  // at 96 becomes -18 when the main window is at 144.
  if (system > 0) font.lfHeight = ::MulDiv(font.lfHeight, MainDpi(), system);
  // The font object must be empty before a new font can be created in it, since this method runs
  // again at each DPI change.
  m_listFont.DeleteObject();
  m_listFont.CreateFontIndirect(&font);
  if (m_list.GetSafeHwnd()) m_list.SetFont(&m_listFont, TRUE);
}

void CPlayerSubresyncBar::MeasureRow(MEASUREITEMSTRUCT& item) {
  // Once made, the first height measured stands for the list's font at the
  // system's DPI; each later one starts from it.
  if (m_created) {
    // Starting from the recorded base keeps repeated DPI changes from piling up. A base of 20
    // gives 30 at 144 DPI over a system DPI of 96, and 20 again on return; scaling the 30 once
    // more would give 45.
    if (m_baseRowHeight == 0)
      m_baseRowHeight = static_cast<int>(item.itemHeight);
    else
      item.itemHeight = static_cast<UINT>(m_baseRowHeight);
  }
  const int system = static_cast<int>(::GetDpiForSystem());
  if (system > 0) item.itemHeight = static_cast<UINT>(::MulDiv(static_cast<int>(item.itemHeight), MainDpi(), system));
}

void CPlayerSubresyncBar::OnMeasureItem(int id, LPMEASUREITEMSTRUCT item) {
  // The base class fills in the height first; MeasureRow then corrects it for this list alone.
  CQMVThemePlayerBar::OnMeasureItem(id, item);
  if (item && item->CtlType == ODT_LISTVIEW && item->CtlID == kListId) MeasureRow(*item);
}

void CPlayerSubresyncBar::OnDpiChanged() {
  // The new font has to be in the list before the frame change below makes it ask for its row
  // height again.
  UpdateCaptionMetrics();
  UpdateListFont();
  // The rows are measured again at the new size.
  if (m_list.GetSafeHwnd())
    m_list.SetWindowPos(nullptr, 0, 0, 0, 0,
                        SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CPlayerSubresyncBar::OnSize(UINT type, int cx, int cy) {
  CQMVThemePlayerBar::OnSize(type, cx, cy);
  // The list keeps a margin of 2 pixels on each side, and the maximum stops a tiny panel from
  // asking for a negative size. The first size message can come before the list exists.
  if (m_list.GetSafeHwnd()) m_list.MoveWindow(2, 2, std::max(0, cx - 4), std::max(0, cy - 4));
}

void CPlayerSubresyncBar::OnDestroy() {
  // The provider's lock is its owner's; the provider goes before that owner.
  m_stream.Release();
  // Resetting to the empty mode makes calls that still arrive stop at their mode checks instead of
  // working on rows without a stream.
  m_times.Reset(CSubresyncTimes::kEmpty, {});
  CQMVThemePlayerBar::OnDestroy();
}

// ---------------------------------------------------------------- the subtitle

void CPlayerSubresyncBar::SetSubtitle(ISubStream* stream, double fps, bool externalFile) {
  m_stream = stream;
  m_fps = fps;
  m_externalFile = externalFile;
}

// Rebuilds the panel from the stored stream, and the order matters: first the document, then the
// times made from its rows, then the columns, which depend on the mode LoadRows has set, and last
// the row count. A null stream or one of another class leaves the panel empty.
void CPlayerSubresyncBar::ReloadSubtitle() {
  m_currentSegment = -1;
  m_document.Empty();
  m_subpictureOfRow.clear();
  int mode = CSubresyncTimes::kEmpty;
  if (IsClass(m_stream, CLSID_VobSubFile)) {
    auto* vobsub = static_cast<CVobSubFile*>(static_cast<ISubStream*>(m_stream));
    mode = CSubresyncTimes::kVobSub;
    vobsub->Lock();
    // A language number outside the table gives no rows, but the panel still gets its VobSub
    // columns.
    if (vobsub->currentLanguage < std::size(vobsub->languages)) {
      const auto& entries = vobsub->languages[vobsub->currentLanguage].entries;
      for (size_t i = 0; i < entries.size(); ++i) {
        const VobSubEntry& e = entries[i];
        CString text;
        // The ids travel inside the entry's text, and CellText parses them out again. Vob 1, cell
        // 3, forced, at index 7 becomes "1,3,1,7".
        text.Format(L"%d,%d,%d,%zu", e.vobId, e.cellId, e.forced ? 1 : 0, i);
        // The subpictures count in milliseconds and the document in units of 100 nanoseconds, so
        // 1500 becomes 15000000. The index passed last comes back as readOrder below.
        m_document.Add(text, false, e.start * 10000, e.stop * 10000, L"Default", L"", L"", CRect(0, 0, 0, 0), 0,
                       static_cast<int>(i));
      }
    }
    // Every subpicture shows while the panel retimes them.
    vobsub->onlyForced = false;
    vobsub->Unlock();
    m_document.CreateDefaultStyle(DEFAULT_CHARSET);
    // A subpicture whose start equals its stop has no entry: each row keeps
    // the subpicture it came from.
    for (size_t r = 0; r < m_document.GetCount(); ++r)
      m_subpictureOfRow.push_back(static_cast<size_t>(m_document[r].readOrder));
  } else if (IsClass(m_stream, CLSID_RenderedTextSubtitle)) {
    mode = CSubresyncTimes::kText;
    CopyTextDocument();
  }
  if (m_list.GetSafeHwnd()) {
    // DeleteColumn fails once no column is left, and that ends the loop.
    while (m_list.DeleteColumn(0)) {
    }
  }
  LoadRows(mode);
  if (mode != CSubresyncTimes::kEmpty) InsertColumns();
  ResetRows();
}

void CPlayerSubresyncBar::CopyTextDocument() {
  auto* text = static_cast<CRenderedTextSubtitle*>(static_cast<ISubStream*>(m_stream));
  // The lock is held just for the copy; everything after it works on the panel's own document.
  text->Lock();
  m_document.Copy(*text);
  text->Unlock();
  // Entries counted in frames become times before any row is made from them: at 25 frames per
  // second frame 250 turns into 10 seconds. Without a frame rate they stay as they are.
  if (m_fps > 0 && m_document.timingMode == 1) m_document.ConvertToTimeBased(m_fps);
  // The list follows the read order rather than the start times, and entries that compare equal
  // keep their places. Segments are created only after this, from the sorted entries.
  std::stable_sort(m_document.GetData(), m_document.GetData() + m_document.GetCount(), &STSEntryReadOrderLess);
  m_document.CreateSegments();
}

// Hands over one pair of times per document row, in the same order. The whole class uses one row
// number for both, so rows must be added and removed in the two together.
void CPlayerSubresyncBar::LoadRows(int mode) {
  std::vector<std::pair<int64_t, int64_t>> loaded;
  for (size_t r = 0; r < m_document.GetCount(); ++r) loaded.emplace_back(m_document[r].start, m_document[r].end);
  m_times.Reset(mode, loaded);
}

bool CPlayerSubresyncBar::RefreshTextDocument() {
  // A file's document is the panel's to change; the splitter's stream grows
  // as it plays and is read again.
  if (Mode() != CSubresyncTimes::kText || m_externalFile || !IsClass(m_stream, CLSID_RenderedTextSubtitle))
    return false;
  // The mode does not change here, so the columns can stay. The times are reset, and the stream's
  // present times become the loaded ones that F1 to F4 go back to.
  m_currentSegment = -1;
  CopyTextDocument();
  LoadRows(CSubresyncTimes::kText);
  ResetRows();
  return true;
}

void CPlayerSubresyncBar::InsertColumns() {
  if (!m_list.GetSafeHwnd()) return;
  const bool vobsub = Mode() == CSubresyncTimes::kVobSub;
  const ColumnSpec* specs = vobsub ? kVobSubColumns : kTextColumns;
  const int count = vobsub ? static_cast<int>(std::size(kVobSubColumns)) : static_cast<int>(std::size(kTextColumns));
  for (int c = 0; c < count; ++c)
    m_list.InsertSnappingColumn(c, SubresyncString(specs[c].heading), specs[c].format, specs[c].width);
}

void CPlayerSubresyncBar::ResetRows() {
  if (!m_list.GetSafeHwnd()) return;
  // Painting is held back while the rows are replaced, so the list is drawn once, at the end.
  m_list.SetRedraw(FALSE);
  m_list.DeleteAllItems();
  m_list.SetItemCount(static_cast<int>(m_times.Rows().size()));
  if (Mode() != CSubresyncTimes::kEmpty) {
    // The times fit their columns in the list's font.
    CClientDC dc(&m_list);
    // A new DC starts with the system font, so the list's own has to be selected before the text
    // is measured.
    CFont* old = dc.SelectObject(m_list.GetFont());
    const int width = dc.GetTextExtent(CString(L"00:00:00.000")).cx;
    dc.SelectObject(old);
    // Only the two start columns are fitted to the text; the end columns keep the width
    // InsertColumns gave them, which is narrow in text mode.
    m_list.SetColumnWidth(kTime, width + 12);
    m_list.SetColumnWidth(kPreview, width + 14);
  }
  m_list.SetRedraw(TRUE);
  m_list.Invalidate();
  m_list.UpdateWindow();
}

void CPlayerSubresyncBar::SetTime(REFERENCE_TIME time) {
  if (time == m_time) return;
  m_time = time;
  int segment = -1;
  // A null answer means that no subtitle is on at this time, and it is stored as -1 whatever
  // number came back with it.
  if (m_document.SearchSegment(time, 25, &segment) == nullptr) segment = -1;
  // Which rows are coloured as current changes with the segment, so the list is not redrawn at
  // every step of the play time.
  if (segment != m_currentSegment && m_list.GetSafeHwnd()) m_list.Invalidate();
  m_currentSegment = segment;
}

// Finishes an edit: it has the preview times worked out again, carries them into the document and
// passes them on to the stream. Callers change m_times or the document first and call this once,
// after the last row.
void CPlayerSubresyncBar::UpdatePreview() {
  if (Mode() == CSubresyncTimes::kEmpty) return;
  m_times.UpdatePreview();
  const auto& rows = m_times.Rows();
  // Both lengths are checked, so a row present in only one of the two is left alone.
  for (size_t r = 0; r < rows.size() && r < m_document.GetCount(); ++r) {
    m_document[r].start = rows[r].previewStart;
    m_document[r].end = rows[r].previewEnd;
  }
  // The segments are built from the entries' times, so the old ones no longer fit, and SetTime
  // searches them.
  m_document.CreateSegments();
  if (m_list.GetSafeHwnd()) m_list.Invalidate();
  // While the panel is hidden the stream is left as it is and the change stays in the panel's
  // copy.
  if (IsWindowVisible()) SaveSubtitle();
}

void CPlayerSubresyncBar::SaveSubtitle() {
  CWnd* main = m_owner.SubresyncMainWindow();
  if (!main) return;
  {
    // The lock is optional, hence the pointer. The inner block ends before
    // SubresyncSubtitlesChanged is called, so the owner is not told while this lock is still held.
    std::unique_ptr<CAutoLock> lock;
    if (m_subtitleLock) lock = std::make_unique<CAutoLock>(m_subtitleLock);
    if (Mode() == CSubresyncTimes::kVobSub && IsClass(m_stream, CLSID_VobSubFile)) {
      auto* vobsub = static_cast<CVobSubFile*>(static_cast<ISubStream*>(m_stream));
      if (vobsub->currentLanguage < std::size(vobsub->languages)) {
        auto& entries = vobsub->languages[vobsub->currentLanguage].entries;
        // Rows deleted here disappear from the stream.
        for (VobSubEntry& e : entries) e.valid = false;
        for (size_t r = 0; r < m_subpictureOfRow.size() && r < m_document.GetCount(); ++r) {
          const size_t i = m_subpictureOfRow[r];
          if (i >= entries.size()) continue;
          // Back to milliseconds, with the rest cut off: 15004999 becomes 1500.
          entries[i].start = m_document[r].start / 10000;
          entries[i].stop = m_document[r].end / 10000;
          entries[i].valid = true;
        }
      }
    } else if (Mode() == CSubresyncTimes::kText && IsClass(m_stream, CLSID_RenderedTextSubtitle)) {
      static_cast<CRenderedTextSubtitle*>(static_cast<ISubStream*>(m_stream))->Copy(m_document);
    } else {
      // Nothing was written, either because the panel is empty or because the stream is not of the
      // class the mode expects, so the owner is not told.
      return;
    }
  }
  m_owner.SubresyncSubtitlesChanged();
}

// Writes to the path and in the format the document copy carries. An exception on the way is
// turned into false, so callers have one kind of failure to handle.
bool CPlayerSubresyncBar::SaveToDisk() {
  try {
    return m_document.SaveAs(m_document.path, m_document.subtitleType, -1.0, 0, 0, true);
  } catch (...) {
    return false;
  }
}

// ---------------------------------------------------------------- cells

bool CPlayerSubresyncBar::IsEditable(int column) const {
  // The range is tested before the table is read, so a column of -1 or one past the end just
  // counts as not editable.
  if (Mode() == CSubresyncTimes::kVobSub)
    return column >= 0 && column < static_cast<int>(std::size(kVobSubColumns)) && kVobSubColumns[column].textEditable;
  if (Mode() == CSubresyncTimes::kText)
    return column >= 0 && column < static_cast<int>(std::size(kTextColumns)) && kTextColumns[column].textEditable;
  return false;
}

// The first four columns are times in both modes and come from m_times; the others come from the
// document and depend on the mode. A row missing from either source gives an empty text.
CString CPlayerSubresyncBar::CellText(int row, int column) {
  const auto& rows = m_times.Rows();
  if (row < 0 || static_cast<size_t>(row) >= rows.size() || static_cast<size_t>(row) >= m_document.GetCount())
    return CString();
  const CSubresyncTimes::Row& times = rows[static_cast<size_t>(row)];
  switch (column) {
    case kTime:
      return FormatSubresyncTime(times.displayStart);
    case kEnd:
      return FormatSubresyncTime(times.displayEnd);
    case kPreview:
      return FormatSubresyncTime(times.previewStart);
    case kPreviewEnd:
      return FormatSubresyncTime(times.previewEnd);
    default:
      break;
  }
  const STSEntry& entry = m_document[static_cast<size_t>(row)];
  CString text;
  if (Mode() == CSubresyncTimes::kVobSub) {
    int vobId = 0, cellId = 0, forced = 0;
    // VobSub columns reuse the text mode's numbers: kText is the vob id, kStyle the cell id and
    // kFont the forced flag. "1,3,1,7" therefore reads as vob 1, cell 3 and yes; the fourth number
    // is not needed here.
    swscanf(entry.text.GetString(), L"%d,%d,%d", &vobId, &cellId, &forced);
    if (column == kText) text.Format(L"%d", vobId);
    if (column == kStyle) text.Format(L"%d", cellId);
    if (column == kFont) text = forced ? m_yesText : m_noText;
    return text;
  }
  // Null when no style is found for the entry; the font and character set cells are then empty.
  STSStyle* style = m_document.GetEntryStyle(row);
  switch (column) {
    case kText:
      return m_document.GetEntryText(row, true);
    case kStyle:
      return entry.style;
    case kFont:
      return style ? style->fontName : CString();
    case kCharSet:
      if (style) text.Format(L"%d", style->charSet);
      return text;
    case kUnicode:
      return entry.isUnicode ? m_yesText : m_noText;
    case kLayer:
      text.Format(L"%d", entry.layer);
      return text;
    case kActor:
      return entry.actor;
    case kEffect:
      return entry.effect;
    default:
      return CString();
  }
}

void CPlayerSubresyncBar::OnGetDispInfo(NMHDR* header, LRESULT* result) {
  auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
  *result = 0;
  // A buffer without room has to be turned away here, because the code below writes a terminator
  // at cchTextMax - 1.
  if (!(info->item.mask & LVIF_TEXT) || !info->item.pszText || info->item.cchTextMax <= 0) return;
  m_cellText = CellText(info->item.iItem, info->item.iSubItem);
  // A text that is too long is cut, and wcsncpy puts no terminator after a cut text, so the next
  // line does. A buffer of 260 holds at most 259 characters.
  wcsncpy(info->item.pszText, m_cellText.GetString(), static_cast<size_t>(info->item.cchTextMax) - 1);
  info->item.pszText[info->item.cchTextMax - 1] = L'\0';
}

void CPlayerSubresyncBar::OnCellEditRequest(NMHDR* header, LRESULT* result) {
  auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
  *result = 0;
  // A click that merely brings the focus to the list opens no editor. PreTranslateMessage noted at
  // the button press whether the list had the focus already.
  if (m_listHadFocus && IsEditable(info->item.iSubItem) &&
      m_list.ShowInPlaceEdit(info->item.iItem, info->item.iSubItem))
    *result = 1;
}

void CPlayerSubresyncBar::OnBeginLabelEdit(NMHDR* header, LRESULT* result) {
  auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
  // The list's own label edit never runs over a column the panel edits.
  *result = info->item.iItem >= 0 && IsEditable(info->item.iSubItem) ? TRUE : FALSE;
}

// Returns true with the time filled in. Otherwise the user has been warned, and the caller must
// leave the row as it was.
bool CPlayerSubresyncBar::WarnIfBadTime(const CString& text, int64_t& time) {
  if (ParseSubresyncTime(text, time)) return true;
  AfxMessageBox(SubresyncString(kBadTimeString), MB_ICONWARNING | MB_OK);
  return false;
}

// Takes the typed text over into the row. Time cells go through m_times, so that the rows
// depending on them can be worked out again; the other cells are written straight into the
// document, in text mode only.
void CPlayerSubresyncBar::OnEndLabelEdit(NMHDR* header, LRESULT* result) {
  auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
  *result = FALSE;
  const int row = info->item.iItem;
  // A cancelled edit arrives with a null text and ends here, as does one in which nothing was
  // typed.
  if (!m_list.m_fInPlaceDirty || !info->item.pszText || Mode() == CSubresyncTimes::kEmpty || row < 0 ||
      static_cast<size_t>(row) >= m_document.GetCount())
    return;
  const CString text = info->item.pszText;
  STSEntry& entry = m_document[static_cast<size_t>(row)];
  bool changed = false;
  const bool textMode = Mode() == CSubresyncTimes::kText;
  switch (info->item.iSubItem) {
    case kTime: {
      int64_t time = 0;
      if (!WarnIfBadTime(text, time)) return;
      m_times.ModStart(row, time, false);
      *result = TRUE;
      changed = true;
      break;
    }
    case kEnd: {
      int64_t time = 0;
      if (!textMode || !WarnIfBadTime(text, time)) return;
      m_times.ModEnd(row, time, false);
      *result = TRUE;
      changed = true;
      break;
    }
    case kText:
      if (textMode && text != m_document.GetEntryText(row, true)) {
        m_document.SetEntryText(row, text);
        changed = true;
      }
      break;
    case kStyle:
      // A style name the document does not know is added with default values before the row takes
      // it. An empty name changes nothing.
      if (textMode && !text.IsEmpty() && text != entry.style) {
        STSStyle existing;
        if (!m_document.GetStyleByName(text, existing)) m_document.AddStyle(text, new STSStyle);
        m_document[static_cast<size_t>(row)].style = text;
        changed = true;
      }
      break;
    case kLayer: {
      int layer = 0;
      // The text must begin with a number, or the layer stays: "3abc" gives 3, "abc" gives no
      // change.
      if (textMode && swscanf(text.GetString(), L"%d", &layer) == 1) {
        entry.layer = layer;
        changed = true;
      }
      break;
    }
    case kActor:
      if (textMode && !text.IsEmpty()) {
        entry.actor = text;
        changed = true;
      }
      break;
    case kEffect: {
      // Spaces around the effect are dropped first, so a text of spaces alone counts as empty and
      // is ignored.
      CString effect = text;
      effect.Trim();
      if (textMode && !effect.IsEmpty()) {
        entry.effect = effect;
        changed = true;
      }
      break;
    }
    default:
      break;
  }
  // For cells other than times the result stays FALSE even when the text was taken: the virtual
  // list keeps no text and asks for the new one when the row is redrawn.
  if (changed) {
    UpdatePreview();
    RedrawRow(row);
  }
}

void CPlayerSubresyncBar::OnDoubleClick(NMHDR* header, LRESULT* result) {
  auto* item = reinterpret_cast<NMITEMACTIVATE*>(header);
  *result = 0;
  if (Mode() == CSubresyncTimes::kEmpty || !m_owner.SubresyncMainWindow()) return;
  const int row = item->iItem;
  if (row < 0 || static_cast<size_t>(row) >= m_times.Rows().size()) return;
  // The loaded start is the last resort, for a row the document does not have.
  int64_t time = m_times.Rows()[static_cast<size_t>(row)].loadedStart;
  // Filled from the cell's own text, so the seek goes to the time exactly as it is shown, without
  // any finer part.
  int64_t typed = 0;
  // A time cell seeks to its own time; any other to the entry's start.
  if (item->iSubItem >= kTime && item->iSubItem <= kPreviewEnd &&
      ParseSubresyncTime(CellText(row, item->iSubItem), typed))
    time = typed;
  else if (static_cast<size_t>(row) < m_document.GetCount())
    time = m_document[static_cast<size_t>(row)].start;
  m_owner.SubresyncSeekTo(time);
}

void CPlayerSubresyncBar::OnListKeyDown(NMHDR*, LRESULT* result) { *result = 0; }

void CPlayerSubresyncBar::RedrawRow(int row) {
  if (m_list.GetSafeHwnd() && row >= 0) m_list.SendMessage(LVM_UPDATE, static_cast<WPARAM>(row));
}

// The rows come in ascending order, because the search moves down from the top. Duplicate and
// Delete rely on this when they walk the rows backwards, and so does the use of front() as the
// topmost row.
std::vector<int> CPlayerSubresyncBar::SelectedRows() {
  std::vector<int> rows;
  if (!m_list.GetSafeHwnd()) return rows;
  for (int row = m_list.GetNextItem(-1, LVNI_SELECTED); row >= 0; row = m_list.GetNextItem(row, LVNI_SELECTED))
    rows.push_back(row);
  return rows;
}

// Odd keys act on the start, even ones on the end: F1 and F2 reset, F3 and F4 set the loaded time,
// F5 and F6 the play time. The last argument is true for the reset pair alone. The context menu
// uses the same keys, and callers run UpdatePreview afterwards.
void CPlayerSubresyncBar::ApplyTimeKey(int row, UINT key) {
  if (row < 0 || static_cast<size_t>(row) >= m_times.Rows().size()) return;
  const CSubresyncTimes::Row& times = m_times.Rows()[static_cast<size_t>(row)];
  switch (key) {
    case VK_F1:
      m_times.ModStart(row, times.loadedStart, true);
      break;
    case VK_F2:
      m_times.ModEnd(row, times.loadedEnd, true);
      break;
    case VK_F3:
      m_times.ModStart(row, times.loadedStart, false);
      break;
    case VK_F4:
      m_times.ModEnd(row, times.loadedEnd, false);
      break;
    case VK_F5:
      m_times.ModStart(row, m_time, false);
      break;
    case VK_F6:
      m_times.ModEnd(row, m_time, false);
      break;
    default:
      break;
  }
}

// False means that the key was not used and goes on to its normal handling, as happens when no row
// is selected.
bool CPlayerSubresyncBar::HandleFunctionKey(UINT key) {
  if (key < VK_F1 || key > VK_F6 || Mode() == CSubresyncTimes::kEmpty) return false;
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return false;
  for (int row : rows) ApplyTimeKey(row, key);
  // F6 on the one selected row goes on to the next row.
  if (key == VK_F6 && rows.size() == 1 && rows[0] + 1 < m_list.GetItemCount()) {
    // Only one row may stay selected after the move. Pressing F6 again and again during playback
    // then sets the end of one row after the other.
    m_list.SetItemState(rows[0], 0, LVIS_SELECTED | LVIS_FOCUSED);
    m_list.SetItemState(rows[0] + 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_list.SendMessage(LVM_SETSELECTIONMARK, 0, rows[0] + 1);
    m_list.EnsureVisible(rows[0] + 1, FALSE);
  }
  // This list was taken before the selection moved on, so it is the changed row that is redrawn.
  for (int row : rows) RedrawRow(row);
  UpdatePreview();
  return true;
}

BOOL CPlayerSubresyncBar::PreTranslateMessage(MSG* message) {
  if (IsWindowVisible() && message->hwnd && (message->hwnd == m_hWnd || ::IsChild(m_hWnd, message->hwnd))) {
    // Function keys come first, before the dialog handling below or the main window can take them.
    if (message->message == WM_KEYDOWN && HandleFunctionKey(static_cast<UINT>(message->wParam))) return TRUE;
    // Noted at the press, before the list itself takes the focus; by the time OnCellEditRequest
    // runs it would have it in any case.
    if (message->message == WM_LBUTTONDOWN && message->hwnd == m_list.m_hWnd)
      m_listHadFocus = ::GetFocus() == m_list.m_hWnd;
    // Dialog navigation is left out while a cell editor is open, so that keys such as Enter,
    // Escape and Tab reach the editor.
    if (message->message >= WM_KEYFIRST && message->message <= WM_KEYLAST && !m_list.InPlaceEditor() &&
        ::IsDialogMessageW(m_hWnd, message))
      return TRUE;
  }
  return CQMVThemePlayerBar::PreTranslateMessage(message);
}

// ---------------------------------------------------------------- context menu

std::vector<CString> CPlayerSubresyncBar::StyleNames() const {
  // The order is the map's own. The menu numbers its items by it, and RunMenuCommand finds the
  // chosen name by the same position.
  std::vector<CString> names;
  for (POSITION pos = m_document.styles.GetStartPosition(); pos;) {
    CString name;
    STSStyle* style = nullptr;
    m_document.styles.GetNextAssoc(pos, name, style);
    names.push_back(name);
  }
  return names;
}

// The owner edits copies of the styles, which are written back only when it accepts. False means
// there was no style to edit or the owner declined, and the document is unchanged.
bool CPlayerSubresyncBar::EditStyles(int row) {
  const CString rowStyle = row >= 0 && static_cast<size_t>(row) < m_document.GetCount()
                               ? m_document[static_cast<size_t>(row)].style
                               : CString();
  std::vector<std::pair<CString, STSStyle>> styles;
  size_t firstPage = 0;
  for (POSITION pos = m_document.styles.GetStartPosition(); pos;) {
    CString name;
    STSStyle* style = nullptr;
    m_document.styles.GetNextAssoc(pos, name, style);
    if (!style) continue;
    // The editor opens at the style of the given row, or at the first page when no name matches.
    if (name == rowStyle) firstPage = styles.size();
    styles.emplace_back(name, *style);
  }
  if (styles.empty() || !m_owner.SubresyncEditStyles(this, SubresyncString(kStylesCaptionString), styles, firstPage))
    return false;
  for (const auto& [name, edited] : styles) {
    STSStyle* style = nullptr;
    // Edited values go into styles found by name; a name the document does not have is skipped, so
    // no style is added here.
    if (m_document.styles.Lookup(name, style) && style) *style = edited;
  }
  // The Font and CharSet cells show the styles' values.
  if (m_list.GetSafeHwnd()) m_list.Invalidate();
  return true;
}

std::vector<CString> CPlayerSubresyncBar::DistinctTexts(bool actors) const {
  std::vector<CString> texts;
  for (size_t r = 0; r < m_document.GetCount(); ++r) {
    const CString& text = actors ? m_document[r].actor : m_document[r].effect;
    if (!text.IsEmpty()) texts.push_back(text);
  }
  // Sorting comes first because std::unique drops only equal neighbours: B, A, B becomes A, B. It
  // also gives the menu and RunMenuCommand the same positions.
  std::sort(texts.begin(), texts.end());
  texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
  return texts;
}

// Waits until the menu closes and returns the chosen id, or 0 when it was closed without a choice.
int CPlayerSubresyncBar::TrackContextMenu(HMENU menu, CPoint at) {
  CWnd* main = m_owner.SubresyncMainWindow();
  // The ids are the menu's own, not window commands: the main window is not
  // told of the menu, whose command updates would grey every item.
  return static_cast<int>(::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y, 0,
                                           main ? main->GetSafeHwnd() : m_hWnd, nullptr));
}

// Builds a menu that depends on the clicked column, shows it and runs the choice on every selected
// row, not just on the clicked one.
void CPlayerSubresyncBar::OnRightClick(NMHDR* header, LRESULT* result) {
  auto* click = reinterpret_cast<NMITEMACTIVATE*>(header);
  *result = 0;
  const int mode = Mode();
  if (click->iItem < 0 || click->iSubItem < 0 || mode == CSubresyncTimes::kEmpty) return;
  const bool text = mode == CSubresyncTimes::kText;
  CQMVThemeMenu menu;
  menu.CreatePopupMenu();
  // The ids are this menu's own: no key of the main window's belongs to them.
  menu.m_noShortcutTexts = true;
  menu.AppendMenu(MF_STRING, kMenuSeparator, SubresyncString(kSeparatorString));
  menu.AppendMenu(MF_SEPARATOR);
  if (text) menu.AppendMenu(MF_STRING, kMenuDuplicate, SubresyncString(kDuplicateString));
  menu.AppendMenu(MF_STRING, kMenuDelete, SubresyncString(kDeleteString));
  // Adds reset, original and current with three consecutive ids. The key names after the tab are
  // only shown; HandleFunctionKey does the work for the keys.
  auto timeItems = [&](int first, const wchar_t* keys[3]) {
    const UINT names[] = {kResetString, kOriginalString, kCurrentString};
    menu.AppendMenu(MF_SEPARATOR);
    for (int i = 0; i < 3; ++i)
      menu.AppendMenu(MF_STRING, static_cast<UINT_PTR>(first + i), SubresyncString(names[i]) + L"\t" + keys[i]);
  };
  // Numbers the labels from first and stops after last, so a long list is cut short instead of
  // running into the next range. With ids 10 to 11 and three labels, two items are added and 2 is
  // returned.
  auto listItems = [&](const std::vector<CString>& labels, int first, int last) {
    int id = first;
    for (const CString& label : labels) {
      if (id > last) break;
      menu.AppendMenu(MF_STRING, static_cast<UINT_PTR>(id++), ListedMenuLabel(label));
    }
    return id - first;
  };
  const wchar_t* startKeys[3] = {L"F1", L"F3", L"F5"};
  const wchar_t* endKeys[3] = {L"F2", L"F4", L"F6"};
  std::vector<CString> actors, effects;
  // Column numbers mean other things in VobSub mode, where kStyle is the cell id for example, so
  // every case but the start time checks for text mode.
  switch (click->iSubItem) {
    case kTime:
      timeItems(kMenuStartReset, startKeys);
      break;
    case kEnd:
      if (text) timeItems(kMenuEndReset, endKeys);
      break;
    case kStyle:
      if (text) {
        menu.AppendMenu(MF_SEPARATOR);
        // Editing styles is offered for a single selected row, because the editor opens at the
        // style of one row.
        if (listItems(StyleNames(), kMenuFirstStyle, kMenuLastStyle) > 0 && SelectedRows().size() == 1) {
          menu.AppendMenu(MF_SEPARATOR);
          menu.AppendMenu(MF_STRING, kMenuEditStyles, SubresyncString(kEditStylesString));
        }
      }
      break;
    case kUnicode:
      if (text) {
        menu.AppendMenu(MF_SEPARATOR);
        menu.AppendMenu(MF_STRING, kMenuUnicode, m_yesMenuText);
        menu.AppendMenu(MF_STRING, kMenuByteCoded, m_noMenuText);
      }
      break;
    case kLayer:
      if (text) {
        menu.AppendMenu(MF_SEPARATOR);
        menu.AppendMenu(MF_STRING, kMenuLayerDown, SubresyncString(kDecreaseString));
        menu.AppendMenu(MF_STRING, kMenuLayerUp, SubresyncString(kIncreaseString));
      }
      break;
    case kActor:
    case kEffect:
      if (text) {
        const bool actor = click->iSubItem == kActor;
        const std::vector<CString> names = DistinctTexts(actor);
        if (!names.empty()) {
          menu.AppendMenu(MF_SEPARATOR);
          listItems(names, actor ? kMenuFirstActor : kMenuFirstEffect, actor ? kMenuLastActor : kMenuLastEffect);
        }
      }
      break;
    default:
      break;
  }
  // Under the modern theme the items are owner-drawn; the main window, which
  // owns the menu, measures and draws them.
  menu.ThemeMenuItems(false);
  CPoint at = click->ptAction;
  m_list.ClientToScreen(&at);
  SetOpenMenu(true);
  const int command = TrackContextMenu(menu.GetSafeHmenu(), at);
  SetOpenMenu(false);
  // The selection is read after the menu has closed. Without a choice or a selected row nothing is
  // run.
  const std::vector<int> rows = SelectedRows();
  if (command > 0 && !rows.empty()) RunMenuCommand(command, rows);
}

void CPlayerSubresyncBar::RowCountChanged() {
  if (!m_list.GetSafeHwnd()) return;
  m_list.SetItemCount(static_cast<int>(m_times.Rows().size()));
  m_list.Invalidate();
}

// Expects the rows in ascending order and at least one of them, since Delete and the style editor
// use the first. Each branch sets changed only if there is something to recompute, so choosing a
// style the rows already have saves nothing.
void CPlayerSubresyncBar::RunMenuCommand(int command, const std::vector<int>& rows) {
  const bool text = Mode() == CSubresyncTimes::kText;
  bool changed = false;
  // Applies a change to each given row that the document has. The change reports whether it
  // altered the entry, and only then is the row redrawn and the edit counted.
  auto eachRow = [&](auto&& change) {
    for (int row : rows) {
      if (row < 0 || static_cast<size_t>(row) >= m_document.GetCount()) continue;
      if (change(row, m_document[static_cast<size_t>(row)])) {
        changed = true;
        RedrawRow(row);
      }
    }
  };
  auto chosen = [](const std::vector<CString>& names, int command, int first) {
    // A position past the end of the names gives an empty text, which the callers treat as no
    // change.
    const size_t at = static_cast<size_t>(command - first);
    return at < names.size() ? names[at] : CString();
  };
  if (command == kMenuSeparator) {
    for (int row : rows) m_times.ToggleSegmentStart(row);
    // A new or removed segment start shifts the numbering of the rows below it, and with it their
    // stripes, so the whole list is drawn again.
    if (m_list.GetSafeHwnd()) m_list.Invalidate();
    changed = true;
  } else if (command == kMenuDuplicate && text) {
    // From the last row up: the rows still to copy keep their numbers.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
      const size_t row = static_cast<size_t>(*it);
      if (row >= m_document.GetCount()) continue;
      // A copy by value, because inserting can move the array's storage and leave a reference
      // pointing at the old place.
      const STSEntry copy = m_document[row];
      // The document and m_times get the new row together, so the row numbers keep matching.
      // m_subpictureOfRow needs no entry, since duplicating is limited to text mode.
      m_document.InsertAt(row + 1, copy);
      m_times.DuplicateRow(*it);
    }
    RowCountChanged();
    changed = true;
  } else if (command == kMenuDelete) {
    // From the last row up, so that removing row 5 does not renumber row 2, which is still to go.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
      const size_t row = static_cast<size_t>(*it);
      if (row >= m_document.GetCount()) continue;
      m_document.RemoveAt(row);
      m_times.DeleteRow(*it);
      // In text mode this table is empty, so the test skips it; in VobSub mode it has to shrink
      // along with the rows.
      if (row < m_subpictureOfRow.size())
        m_subpictureOfRow.erase(m_subpictureOfRow.begin() + static_cast<std::ptrdiff_t>(row));
    }
    RowCountChanged();
    if (m_list.GetSafeHwnd()) {
      const int count = m_list.GetItemCount();
      // The virtual list keeps its selection by row number, so rows that moved up into the deleted
      // places could show as selected.
      for (int r = 0; r < count; ++r) m_list.SetItemState(r, 0, LVIS_SELECTED);
      // The mark goes to the row now in the first deleted place, or to the last row left: after
      // deleting rows 8 and 9 of ten it is min(8, 7) = 7. An empty list gives -1, which means no
      // mark.
      const int mark = std::min(rows.front(), count - 1);
      m_list.SendMessage(LVM_SETSELECTIONMARK, 0, mark);
    }
    changed = true;
  } else if (command >= kMenuStartReset && command <= kMenuEndCurrent) {
    // Listed in the order of the menu ids from kMenuStartReset on, start items before end items,
    // so the two must be changed together. The fourth id, for example, maps to F2.
    static constexpr UINT kKeys[] = {VK_F1, VK_F3, VK_F5, VK_F2, VK_F4, VK_F6};
    for (int row : rows) {
      ApplyTimeKey(row, kKeys[command - kMenuStartReset]);
      RedrawRow(row);
    }
    changed = true;
  } else if (command >= kMenuFirstStyle && command <= kMenuLastStyle && text) {
    // The menu returned only an id, so the names are collected again and the id picks one by its
    // position.
    const CString style = chosen(StyleNames(), command, kMenuFirstStyle);
    eachRow([&](int, STSEntry& entry) {
      if (style.IsEmpty() || entry.style == style) return false;
      entry.style = style;
      return true;
    });
  } else if (command == kMenuEditStyles && text) {
    changed = EditStyles(rows.front());
  } else if ((command == kMenuUnicode || command == kMenuByteCoded) && text) {
    eachRow([&](int row, STSEntry&) {
      m_document.SetEntryUnicode(row, command == kMenuUnicode);
      return true;
    });
  } else if ((command == kMenuLayerDown || command == kMenuLayerUp) && text) {
    eachRow([&](int, STSEntry& entry) {
      // There is no lower limit: lowering layer 0 gives -1.
      entry.layer += command == kMenuLayerUp ? 1 : -1;
      return true;
    });
  } else if (command >= kMenuFirstActor && command <= kMenuLastEffect && text) {
    // The range tested above spans the actor and the effect ids; the choice between them relies on
    // all actor ids lying below the effect ids.
    const bool actor = command <= kMenuLastActor;
    const CString name = chosen(DistinctTexts(actor), command, actor ? kMenuFirstActor : kMenuFirstEffect);
    eachRow([&](int, STSEntry& entry) {
      CString& field = actor ? entry.actor : entry.effect;
      if (name.IsEmpty() || field == name) return false;
      field = name;
      return true;
    });
  }
  if (changed) UpdatePreview();
}

// ---------------------------------------------------------------- colours

void CPlayerSubresyncBar::DoCustomPrePaint() {
  // Segments are numbered from the top: each row flagged as a start opens
  // the next one.
  const auto& rows = m_times.Rows();
  // Built again before each paint, so that CellColors finds numbers that fit the present rows.
  // Starts flagged at rows 0 and 3 of five give 1, 1, 1, 2, 2.
  m_segmentOfRow.assign(rows.size(), 0);
  int segment = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (rows[r].flags & CSubresyncTimes::kSegmentStart) ++segment;
    m_segmentOfRow[r] = segment;
  }
}

// Chooses the colours in layers: the segment's stripe first, then the marks on time cells over it.
// A row out of range leaves both colours as the caller passed them.
void CPlayerSubresyncBar::CellColors(int row, int column, COLORREF& text, COLORREF& background) const {
  const auto& rows = m_times.Rows();
  if (row < 0 || static_cast<size_t>(row) >= rows.size()) return;
  const CSubresyncTimes::Row& r = rows[static_cast<size_t>(row)];
  const bool themed = IsThemedDrawingOn();
  // A row added since the numbers were last built counts as segment 0 until the next paint.
  const int segment = static_cast<size_t>(row) < m_segmentOfRow.size() ? m_segmentOfRow[static_cast<size_t>(row)] : 0;
  const bool even = segment % 2 == 0;
  background = themed ? (even ? ThemeColors.ContentBackground : ThemeColors.WindowBackground)
                      : (even ? RGB(223, 255, 223) : RGB(239, 255, 239));
  // The end is not included: a subtitle from 1 to 3 seconds is current at 1 but no longer at 3.
  // The document holds the preview times, so the highlight follows the retimed subtitle.
  const bool current = static_cast<size_t>(row) < m_document.GetCount() &&
                       m_document[static_cast<size_t>(row)].start <= m_time &&
                       m_time < m_document[static_cast<size_t>(row)].end;
  const bool editable = IsEditable(column);
  if (themed)
    text = editable  ? ThemeColors.SubresyncText
           : current ? ThemeColors.SubresyncCurrentTextDimmed
                     : ThemeColors.SubresyncTextDimmed;
  else
    text = editable ? RGB(0, 0, 0) : current ? RGB(96, 0, 0) : RGB(96, 96, 96);
  // An anchored start colours the start cell and its preview; one that is merely flagged as
  // different colours the preview alone. Being anchored wins when both flags are set, and ends
  // work the same way.
  const COLORREF anchored = themed ? ThemeColors.SubresyncMarkedBackground : RGB(187, 221, 255);
  const COLORREF differs = themed ? ThemeColors.SubresyncFlaggedBackground : RGB(221, 238, 255);
  if ((r.flags & CSubresyncTimes::kStartAnchored) && (column == kTime || column == kPreview))
    background = anchored;
  else if ((r.flags & CSubresyncTimes::kStartDiffers) && column == kPreview)
    background = differs;
  if ((r.flags & CSubresyncTimes::kEndAnchored) && (column == kEnd || column == kPreviewEnd))
    background = anchored;
  else if ((r.flags & CSubresyncTimes::kEndDiffers) && column == kPreviewEnd)
    background = differs;
}

void CPlayerSubresyncBar::GetCustomTextColors(int item, int subItem, COLORREF& text, COLORREF& background,
                                              bool& backgroundForSelection) {
  backgroundForSelection = false;
  CellColors(item, subItem, text, background);
}

void CPlayerSubresyncBar::GetCustomGridColors(int item, COLORREF& horizontal, COLORREF& vertical) {
  const bool themed = IsThemedDrawingOn();
  const COLORREF light = themed ? ThemeColors.ListGridLine : RGB(224, 224, 224);
  const COLORREF dark = themed ? ThemeColors.SubresyncSeparatorLine : RGB(64, 64, 64);
  vertical = light;
  const auto& rows = m_times.Rows();
  // The dark line goes under the last row of a segment: with a start flagged at row 3 it is drawn
  // at row 2. The last row of the list has no successor and gets the light line.
  const bool nextStartsSegment = item >= 0 && static_cast<size_t>(item) + 1 < rows.size() &&
                                 (rows[static_cast<size_t>(item) + 1].flags & CSubresyncTimes::kSegmentStart);
  horizontal = nextStartsSegment ? dark : light;
}

// Each stage's result asks for the next one, so a flag left out silently ends the drawing below
// it: the list's stage asks for rows, the row's stage for cells and for a call after painting, and
// that last call draws the grid lines.
void CPlayerSubresyncBar::OnCustomDraw(NMHDR* header, LRESULT* result) {
  auto* draw = reinterpret_cast<NMLVCUSTOMDRAW*>(header);
  *result = CDRF_DODEFAULT;
  switch (draw->nmcd.dwDrawStage) {
    case CDDS_PREPAINT:
      // The segment numbers must be ready before the first cell asks for its colours.
      DoCustomPrePaint();
      *result = CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
      break;
    case CDDS_ITEMPREPAINT:
      // Without this bit the control draws no focus rectangle around the row.
      draw->nmcd.uItemState &= ~CDIS_FOCUS;
      *result = CDRF_NOTIFYSUBITEMDRAW | CDRF_NOTIFYPOSTPAINT;
      break;
    case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
      CellColors(static_cast<int>(draw->nmcd.dwItemSpec), draw->iSubItem, draw->clrText, draw->clrTextBk);
      *result = CDRF_NOTIFYPOSTPAINT;
      break;
    case CDDS_ITEMPOSTPAINT: {
      const int row = static_cast<int>(draw->nmcd.dwItemSpec);
      CRect bounds;
      if (!m_list.GetItemRect(row, &bounds, LVIR_BOUNDS)) break;
      COLORREF horizontal = 0, vertical = 0;
      GetCustomGridColors(row, horizontal, vertical);
      CDC* dc = CDC::FromHandle(draw->nmcd.hdc);
      CPen bottom(PS_INSIDEFRAME, 1, horizontal);
      CPen* old = dc->SelectObject(&bottom);
      dc->MoveTo(bounds.left, bounds.bottom - 1);
      dc->LineTo(bounds.right, bounds.bottom - 1);
      CPen side(PS_INSIDEFRAME, 1, vertical);
      dc->SelectObject(&side);
      CHeaderCtrl* headerCtrl = m_list.GetHeaderCtrl();
      // Starts at the row's left edge, which is negative when the list is scrolled sideways, so
      // the lines move with the columns. From 0, widths of 90 and 60 put lines at 89 and 149.
      int x = bounds.left;
      for (int c = 0, n = headerCtrl ? headerCtrl->GetItemCount() : 0; c < n; ++c) {
        x += m_list.GetColumnWidth(c);
        dc->MoveTo(x - 1, bounds.top);
        dc->LineTo(x - 1, bounds.bottom);
      }
      // Both pens are local, and neither may still be selected when it is destroyed at the end of
      // this block.
      dc->SelectObject(old);
      *result = CDRF_SKIPDEFAULT;
      break;
    }
    default:
      break;
  }
}
