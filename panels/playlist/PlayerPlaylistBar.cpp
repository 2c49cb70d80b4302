/*
 * Runs the dockable playlist panel: a virtual, owner-drawn list inside a frame window, with the
 * entries held by m_core. The list asks for text and painting by row number, and its messages
 * reach the panel through the frame. Changes go to m_core, whose row index must be rebuilt before
 * the list learns the new count and is laid out. Other threads may touch the entries, so they are
 * read under m_core.Lock(), and an entry is tracked by id or POSITION where its row may shift.
 * Opening an entry is posted to the main window, not done here.
 */
#include "panels/playlist/PlayerPlaylistBar.h"

#include <algorithm>
#include <cmath>

#include "app/Edition.h"
#include "panels/playlist/PlaylistFiles.h"
#include "platform/fs/fileapi.h"
#include "platform/process/globalmem.h"
#include "theme/Dpi.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"
#include "theme/ThemeUtil.h"

CString PlaylistRowNumberText(int row, int count) {
  const int digits = static_cast<int>(std::floor(std::log10(count + 0.1))) + 1;
  CString text;
  text.Format(L"[%0*d]", std::max(digits, 1), row + 1);
  return text;
}

// Each round takes four characters and adds three dots, so the label gets one shorter: "abcdefgh"
// becomes "abcd..." and then "abc...". It stops below four characters, so the result may still not
// fit.
CString ShortenPlaylistLabel(CString label, const std::function<bool(const CString&)>& fits) {
  while (!fits(label) && label.GetLength() >= 4) label = label.Left(label.GetLength() - 4) + L"...";
  return label;
}

namespace {

// LVSICF_NOINVALIDATEALL: rows already on screen keep their paint.
constexpr LPARAM kNoInvalidateAll = 0x1;

int TextWidth(HDC dc, const CString& text) {
  SIZE size{};
  ::GetTextExtentPoint32W(dc, text.GetString(), text.GetLength(), &size);
  return size.cx;
}

// The three looks of a row: the Windows 11 style with its selection marker,
// the themed colours of a dark palette, and the system colours.
enum class RowLook { Classic, Themed, Style2 };

// Style 2 is asked for before dark mode, so it wins in light and dark alike; without the modern
// theme neither matters.
RowLook CurrentRowLook() {
  if (!ThemeApp().modernTheme) return RowLook::Classic;
  if (GetEffectiveThemeStyle() == 2) return RowLook::Style2;
  return IsThemeModeDark() ? RowLook::Themed : RowLook::Classic;
}

}  // namespace

// ---------------------------------------------------------------- list frame

BEGIN_MESSAGE_MAP(CPlaylistListFrame, CWnd)
ON_WM_NCPAINT()
END_MESSAGE_MAP()

LRESULT CPlaylistListFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  CWnd* parent = GetParent();
  if (parent) {
    // The lists are children of this frame and send their notifications and draw requests here,
    // while the handlers are in the panel's message map. Without this forwarding no playlist row
    // would be drawn and no list notification would reach the panel.
    switch (message) {
      case WM_XBUTTONDOWN:
      case WM_XBUTTONUP:
      case WM_XBUTTONDBLCLK: {
        // The position is relative to this window, so it is moved into the parent's coordinates
        // before it is passed on.
        CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        MapWindowPoints(parent, &point, 1);
        return parent->SendMessage(message, wParam, MAKELPARAM(point.x, point.y));
      }
      case WM_DRAWITEM:
      case WM_MEASUREITEM:
      case WM_NOTIFY:
        return parent->SendMessage(message, wParam, lParam);
      default:
        break;
    }
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

// Unthemed, the standard painting does. Otherwise the area around the client is filled by hand,
// with the client cut out of the clip so that the list is not painted over. A window DC has its
// origin at the window's own corner, hence the shift of both rectangles.
void CPlaylistListFrame::OnNcPaint() {
  const bool themed = ThemeApp().modernTheme && (IsThemeModeDark() || GetEffectiveThemeStyle() == 2);
  if (!themed) {
    Default();
    return;
  }
  CRect window;
  GetWindowRect(&window);
  window.OffsetRect(-window.left, -window.top);
  CRect client;
  GetClientRect(&client);
  const POINT offset = GetNonClientOffset(m_hWnd);
  client.OffsetRect(offset.x, offset.y);
  HDC dc = ::GetWindowDC(m_hWnd);
  if (!dc) return;
  ::ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
  HBRUSH background = ::CreateSolidBrush(ThemeColors.ContentBackground);
  ::FillRect(dc, &window, background);
  ::DeleteObject(background);
  if (GetEffectiveThemeStyle() != 2) {
    HBRUSH border = ::CreateSolidBrush(ThemeColors.ControlBorder);
    ::FrameRect(dc, &window, border);
    ::DeleteObject(border);
  }
  ::ReleaseDC(m_hWnd, dc);
}

// ---------------------------------------------------------------- the panel

IMPLEMENT_DYNAMIC(CPlayerPlaylistBar, CQMVThemePlayerBar)

BEGIN_MESSAGE_MAP(CPlayerPlaylistBar, CQMVThemePlayerBar)
ON_REGISTERED_MESSAGE(ThemeChangedMessage, &CPlayerPlaylistBar::OnThemeChanged)
ON_WM_DESTROY()
ON_WM_SIZE()
ON_NOTIFY(LVN_KEYDOWN, CPlayerPlaylistBar::kListId, &CPlayerPlaylistBar::OnListKeyDown)
ON_NOTIFY(NM_DBLCLK, CPlayerPlaylistBar::kListId, &CPlayerPlaylistBar::OnListDblClk)
ON_WM_DRAWITEM()
ON_COMMAND(CPlayerPlaylistBar::kPlayCommand, &CPlayerPlaylistBar::OnPlayCommand)
ON_NOTIFY(LVN_BEGINDRAG, CPlayerPlaylistBar::kListId, &CPlayerPlaylistBar::OnBeginDrag)
ON_WM_MOUSEMOVE()
ON_WM_LBUTTONUP()
ON_WM_TIMER()
ON_NOTIFY(LVN_GETDISPINFOW, CPlayerPlaylistBar::kListId, &CPlayerPlaylistBar::OnListGetDispInfo)
ON_WM_CONTEXTMENU()
ON_NOTIFY(LVN_BEGINLABELEDITW, CPlayerPlaylistBar::kListId, &CPlayerPlaylistBar::OnBeginLabelEdit)
ON_NOTIFY(LVN_ENDLABELEDITW, CPlayerPlaylistBar::kListId, &CPlayerPlaylistBar::OnEndLabelEdit)
ON_NOTIFY(LVN_ODFINDITEMW, CPlayerPlaylistBar::kListId, &CPlayerPlaylistBar::OnFindItem)
ON_NOTIFY_EX(TTN_NEEDTEXTW, 0, &CPlayerPlaylistBar::OnToolTipNeedText)
ON_MESSAGE(WM_XBUTTONDOWN, &CPlayerPlaylistBar::OnXButtonDown)
ON_MESSAGE(WM_XBUTTONDBLCLK, &CPlayerPlaylistBar::OnXButtonDown)
ON_MESSAGE(WM_XBUTTONUP, &CPlayerPlaylistBar::OnXButtonUp)
ON_WM_DROPFILES()
ON_NOTIFY(TCN_SELCHANGE, CPlayerPlaylistBar::kTabsId, &CPlayerPlaylistBar::OnTabSelChange)
ON_NOTIFY(NM_DBLCLK, CPlayerPlaylistBar::kAlbumListId, &CPlayerPlaylistBar::OnAlbumListDblClk)
ON_NOTIFY(LVN_KEYDOWN, CPlayerPlaylistBar::kAlbumListId, &CPlayerPlaylistBar::OnAlbumListKeyDown)
ON_MESSAGE(CPlayerPlaylistBar::kPlayAlbumTrackMessage, &CPlayerPlaylistBar::OnPlayAlbumTrack)
END_MESSAGE_MAP()

CPlayerPlaylistBar::CPlayerPlaylistBar(IPlaylistBarOwner& owner, bool shuffle)
    : m_owner(owner), m_core(*this, shuffle), m_remembered(std::make_unique<CRememberedPlaylist>(m_core)) {
  // The event can come while the panel has no window, so the handler checks for one first.
  GetAppEventRouter().Subscribe(m_events, {QmvEvent::DpiChanged}, [this](QmvEvent) {
    if (GetSafeHwnd()) OnDpiChanged();
  });
}

CPlayerPlaylistBar::~CPlayerPlaylistBar() = default;

// Uses the main window's DPI, then the panel's own, then 96, so it can be asked before any window
// exists.
int CPlayerPlaylistBar::MainDpiX() const {
  CWnd* main = m_owner.PlaylistMainWindow();
  HWND window = main && main->GetSafeHwnd() ? main->GetSafeHwnd() : m_hWnd;
  return window ? GetWindowDpi(window) : 96;
}

int CPlayerPlaylistBar::MainDpiY() const { return MainDpiX(); }

// `width` is meant at 96 DPI: 300 becomes 450 for a main window at 144. Create records the DPI
// these sizes belong to, which OnDpiChanged needs to rescale them.
void CPlayerPlaylistBar::SetStartingWidth(int width) { m_szVert.cx = m_szFloat.cx = MulDiv(width, MainDpiX(), 96); }

CString CPlayerPlaylistBar::PanelTitle() {
  CString title;
  // The program's own text when the language in use has none.
  if (!title.LoadString(kTitleId)) title = L"Playlist";
  return title;
}

void CPlayerPlaylistBar::ReloadTexts() { SetWindowTextW(PanelTitle()); }

// Builds the windows from the outside in: the panel, the frame as its child, then the lists as
// children of the frame. The columns must exist before UpdateFont, which measures and sets the
// Time column.
bool CPlayerPlaylistBar::Create(CWnd* parent) {
  m_pMainFrame = m_owner.PlaylistMainWindow();
  SetPersistence(L"Playlist", AFX_IDW_DOCKBAR_RIGHT);
  UpdateCaptionMetrics();
  // The sizes set so far are meant for the main window's DPI.
  m_sizesDpi = MainDpiX();
  if (!CQMVThemePlayerBar::Create(PanelTitle(), parent, kPanelId, WS_CHILD | WS_VISIBLE | CBRS_TOP)) return false;

  const LPCWSTR frameClass = AfxRegisterWndClass(0);
  m_listFrame.CreateEx(WS_EX_CLIENTEDGE | WS_EX_DLGMODALFRAME, frameClass, L"",
                       WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, CRect(0, 0, 100, 100), this, 0);
  // LVS_OWNERDATA makes the list hold no rows of its own: it asks for text through
  // OnListGetDispInfo and learns the row count from RowsChanged. LVS_OWNERDRAWFIXED sends the
  // painting to OnDrawItem.
  m_list.Create(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL |
                    LVS_AUTOARRANGE | LVS_EDITLABELS | LVS_OWNERDRAWFIXED | LVS_OWNERDATA | LVS_NOCOLUMNHEADER |
                    LVS_NOSORTHEADER,
                CRect(0, 0, 100, 100), &m_listFrame, kListId);
  // QMV-ZUreda's panel is the one list: no tab strip, no album tracks.
  if (!IsSecondEdition()) {
    if (!m_tabs.Create(WS_CHILD | WS_VISIBLE | WS_TABSTOP, CRect(0, 0, 100, 24), this, kTabsId)) return false;
    // Created without WS_VISIBLE in the same frame as the playlist, so the playlist is what shows
    // at first.
    if (!m_albumList.Create(WS_CHILD | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
                            CRect(0, 0, 100, 100), &m_listFrame, kAlbumListId))
      return false;
    m_tabs.InsertItem(0, L"Playlist");
    m_tabs.InsertItem(1, L"Album Tracks");
    m_tabs.SetCurSel(0);

    m_albumList.m_custom = this;
    ApplyAlbumListTheme();
    m_albumList.InsertColumn(0, L"Album Tracks", LVCFMT_LEFT);
    m_albumList.InsertColumn(1, L"Start", LVCFMT_RIGHT);
    m_albumList.InsertItem(0, L"No album tracks available");
  }

  m_list.SetExtendedStyle(LVS_EX_DOUBLEBUFFER | LVS_EX_FULLROWSELECT | LVS_EX_COLUMNSNAPPOINTS);
  if (ThemeApp().modernTheme && GetEffectiveThemeStyle() == 2)
    m_list.SendMessage(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(ThemeColors.ContentBackground));
  for (int column = 0; column < 2; ++column) {
    LVCOLUMNW info{};
    info.mask = LVCF_TEXT | LVCF_FMT | LVCF_MINWIDTH;
    info.pszText = const_cast<LPWSTR>(column == 0 ? L"Name" : L"Time");
    info.fmt = column == 0 ? LVCFMT_LEFT : LVCFMT_RIGHT;
    info.cxMin = 20;
    m_list.SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&info));
  }
  UpdateFont();
  // The image list only gives the rows their least height.
  m_rowHeightImages.Create(1, 16, ILC_COLOR4, 10, 10);
  m_list.SetImageList(&m_rowHeightImages, LVSIL_SMALL);
  m_created = true;
  return true;
}

BOOL CPlayerPlaylistBar::PreCreateWindow(CREATESTRUCT& cs) {
  if (!CQMVThemePlayerBar::PreCreateWindow(cs)) return FALSE;
  // Lets files dropped on the panel arrive as WM_DROPFILES.
  cs.dwExStyle |= WS_EX_ACCEPTFILES;
  return TRUE;
}

BOOL CPlayerPlaylistBar::PreTranslateMessage(MSG* msg) {
  if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && ::IsWindow(msg->hwnd) && IsWindowVisible()) {
    // With Alt held the main window's shortcuts come first.
    CWnd* main = m_owner.PlaylistMainWindow();
    if (::GetKeyState(VK_MENU) < 0 && main) {
      if (auto* frame = DYNAMIC_DOWNCAST(CFrameWnd, main);
          frame && frame->m_hAccelTable && ::TranslateAcceleratorW(main->GetSafeHwnd(), frame->m_hAccelTable, msg))
        return TRUE;
    }
    // IsDialogMessageW also dispatches the messages it takes, so they must not go further or a key
    // would be handled twice.
    if (::IsDialogMessageW(m_hWnd, msg)) return TRUE;
  }
  return CQMVThemePlayerBar::PreTranslateMessage(msg);
}

void CPlayerPlaylistBar::OnDestroy() {
  // Ended while the window still exists, since this releases the capture, stops the scroll timers
  // and takes down the drag picture.
  EndDrag(false);
  m_created = false;
  CQMVThemePlayerBar::OnDestroy();
}

// ---------------------------------------------------------------- rows and layout

void CPlayerPlaylistBar::Refresh() {
  // The index goes first, because the repaint that follows looks its rows up in m_core.
  m_core.RebuildItemIndex();
  RowsChanged(m_core.GetCount());
}

// Tells the virtual list its row count and repaints it. The layout is done again because a scroll
// bar may have come or gone, which changes the width left for the labels.
void CPlayerPlaylistBar::RowsChanged(int count) {
  if (!m_list.GetSafeHwnd()) return;
  m_list.SendMessage(LVM_SETITEMCOUNT, static_cast<WPARAM>(count), kNoInvalidateAll);
  m_list.Invalidate();
  LayoutControls();
}

void CPlayerPlaylistBar::RedrawRow(int row) {
  if (row >= 0 && m_list.GetSafeHwnd()) m_list.SendMessage(LVM_REDRAWITEMS, static_cast<WPARAM>(row), row);
}

bool CPlayerPlaylistBar::IsListVisible() const {
  if (!m_list.GetSafeHwnd()) return false;
  CRect client;
  m_list.GetClientRect(&client);
  // Goes by height, not by the visible style: a list squeezed to no height counts as not visible.
  return client.Height() > 0;
}

void CPlayerPlaylistBar::ShowRow(int row) {
  if (row < 0) return;
  if (IsListVisible()) {
    m_list.EnsureVisible(row, TRUE);
    m_list.Invalidate();
  } else {
    // A list without height cannot scroll to a row, so the wish is only noted.
    m_scrollPending = true;
  }
}

int CPlayerPlaylistBar::SelectionMarkRow() {
  return m_list.GetSafeHwnd() ? static_cast<int>(m_list.SendMessage(LVM_GETSELECTIONMARK)) : -1;
}

int CPlayerPlaylistBar::FirstSelectedRow() { return m_list.GetSafeHwnd() ? m_list.GetNextItem(-1, LVNI_SELECTED) : -1; }

void CPlayerPlaylistBar::SelectOnlyRow(int row) {
  if (!m_list.GetSafeHwnd() || row < 0) return;
  // Item -1 stands for every row, so this clears the old selection and focus first. The selection
  // mark is set further down as well, because the context menu and the sorts find their row by it.
  m_list.SetItemState(-1, 0, LVIS_SELECTED | LVIS_FOCUSED);
  m_list.SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  m_list.SendMessage(LVM_SETSELECTIONMARK, 0, row);
  ShowRow(row);
}

void CPlayerPlaylistBar::OnSize(UINT type, int cx, int cy) {
  CQMVThemePlayerBar::OnSize(type, cx, cy);
  LayoutControls();
}

// Places the tabs, the frame and the lists from the current client size, then shares the width
// between the columns. Run it after a change of size, font or row count. Without a tab strip its
// height counts as 0 and the frame takes the whole area.
void CPlayerPlaylistBar::LayoutControls() {
  if (!m_list.GetSafeHwnd()) return;
  const int dpiX = MainDpiX();
  const int dpiY = MainDpiY();
  CRect area;
  GetClientRect(&area);
  area.DeflateRect(2, 2);
  const int tabHeight = m_tabs.GetSafeHwnd() ? std::clamp(MulDiv(26, dpiY, 96), 0, std::max(0, area.Height())) : 0;
  if (m_tabs.GetSafeHwnd()) m_tabs.MoveWindow(area.left, area.top, area.Width(), tabHeight, TRUE);
  m_listFrame.MoveWindow(area.left, area.top + tabHeight, area.Width(), std::max(0, area.Height() - tabHeight), FALSE);
  CRect inner;
  m_listFrame.GetClientRect(&inner);
  const int scrollWidth = ::GetSystemMetricsForDpi(SM_CXVSCROLL, static_cast<UINT>(dpiX));
  if (m_albumList.GetSafeHwnd()) {
    m_albumList.MoveWindow(inner, FALSE);
    const int start = std::min(inner.Width(), m_timeColumnWidth);
    m_albumList.SetColumnWidth(1, start);
    m_albumList.SetColumnWidth(0, std::max(0, inner.Width() - start - scrollWidth));
  }
  m_list.SetRedraw(FALSE);
  // The label column is folded to 0 before the list is moved, so that its old width cannot force a
  // horizontal scroll bar while the new client width is measured. Drawing stays off until the
  // columns are set.
  m_list.SetColumnWidth(0, 0);
  m_list.MoveWindow(inner, FALSE);
  CRect listClient;
  m_list.GetClientRect(&listClient);
  int usable = listClient.Width();
  // A scroll bar is about to appear: its width is not the rows'.
  if (usable == inner.Width() && m_list.GetItemCount() > m_list.GetCountPerPage()) usable -= scrollWidth;
  // With 300 usable pixels, a 17-pixel scroll bar due and a Time column of 70, the labels get 300
  // - 17 - 70 = 213.
  m_list.SetColumnWidth(0, std::max(0, usable - m_timeColumnWidth));
  // QMV-ZUreda's Time column keeps its width, set with the font.
  if (!IsSecondEdition())
    m_list.SetColumnWidth(1, std::max(0, std::min(m_timeColumnWidth, usable - m_list.GetColumnWidth(0))));
  m_list.SetRedraw(TRUE);
  Invalidate();
  // The frame was moved without a repaint; RDW_FRAME has its border drawn again through OnNcPaint.
  m_listFrame.RedrawWindow(nullptr, nullptr, RDW_FRAME | RDW_NOCHILDREN | RDW_INVALIDATE);
}

void CPlayerPlaylistBar::UpdateFont() {
  const int dpiX = MainDpiX();
  const int dpiY = MainDpiY();
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  // The ForDpi call gives the message font at the wanted size. The plain call gives it for the
  // system DPI, so its height is scaled afterwards: -12 at 96 becomes -18 at 144.
  if (!::SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, static_cast<UINT>(dpiY))) {
    if (!::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return;
    metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, dpiY, GetSystemDpi());
  }
  m_font.DeleteObject();
  if (m_font.CreateFontIndirect(&metrics.lfMessageFont)) {
    if (m_list.GetSafeHwnd()) m_list.SetFont(&m_font, TRUE);
    if (m_tabs.GetSafeHwnd()) m_tabs.SetFont(&m_font, TRUE);
    if (m_albumList.GetSafeHwnd()) m_albumList.SetFont(&m_font, TRUE);
  }
  if (!m_list.GetSafeHwnd()) return;
  CClientDC dc(&m_list);
  HGDIOBJ old = ::SelectObject(dc.GetSafeHdc(), m_list.GetFont() ? m_list.GetFont()->GetSafeHandle() : nullptr);
  // Measured with the list's own font selected, which is put back before the DC goes away. The
  // column holds "000:00:00" and 5 more pixels at 96 DPI, and LayoutControls takes its width from
  // here.
  m_timeColumnWidth = TextWidth(dc.GetSafeHdc(), L"000:00:00") + MulDiv(5, dpiX, 96);
  if (old) ::SelectObject(dc.GetSafeHdc(), old);
  m_list.SetColumnWidth(1, m_timeColumnWidth);
}

void CPlayerPlaylistBar::OnDpiChanged() {
  // The sizes follow the main window to a monitor of another DPI, so that
  // what fitted still fits.
  if (const int dpi = MainDpiX(); dpi != m_sizesDpi && m_sizesDpi > 0) {
    // Scaled from the DPI the sizes were recorded for, so 240 at 96 becomes 480 at 192. m_sizesDpi
    // is updated with them, which makes a second event for the same DPI change nothing.
    for (CSize* size : {&m_szHorz, &m_szVert, &m_szFloat}) {
      size->cx = MulDiv(size->cx, dpi, m_sizesDpi);
      size->cy = MulDiv(size->cy, dpi, m_sizesDpi);
    }
    m_sizesDpi = dpi;
  }
  UpdateCaptionMetrics();
  // Comes before the layout, which uses the Time column width measured here.
  UpdateFont();
  LayoutControls();
}

LRESULT CPlayerPlaylistBar::OnThemeChanged(WPARAM, LPARAM) {
  ApplyAlbumListTheme();
  // Row colours are read afresh at each drawing; the background colour kept by the list control
  // itself has to be set again.
  if (m_list.GetSafeHwnd() && ThemeApp().modernTheme && GetEffectiveThemeStyle() == 2)
    m_list.SendMessage(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(ThemeColors.ContentBackground));
  return 0;
}

// ---------------------------------------------------------------- drawing

void CPlayerPlaylistBar::OnDrawItem(int id, LPDRAWITEMSTRUCT item) {
  // Paints one row in order: background and marker, the time at the right, the label in what is
  // left, and the row number last in its own colour. The width left for the label is stored in the
  // entry on the way.
  if (id != static_cast<int>(kListId) || !item) return;
  const int row = static_cast<int>(item->itemID);
  POSITION pos = m_core.EntryOfRow(row);
  if (!pos) return;
  // A copy: the graph thread may mark the entry while the row is drawn.
  CPlaylistItem entry(true);
  bool current = false;
  int count = 0;
  {
    auto guard = m_core.Lock();
    entry = m_core.Playlist().GetAt(pos);
    current = m_core.Playlist().current == pos;
    count = m_core.GetCount();
  }
  const int dpi = MainDpiX();
  const int s2 = MulDiv(2, dpi, 96), s3 = MulDiv(3, dpi, 96), s4 = MulDiv(4, dpi, 96), s6 = MulDiv(6, dpi, 96);
  HDC dc = item->hDC;
  // Saved here and restored at the end, so the list gets its DC back with the objects, colours and
  // modes it had.
  const int saved = ::SaveDC(dc);
  const CRect rect(item->rcItem);
  const bool selected = (m_list.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) != 0;
  const CString number = PlaylistRowNumberText(row, count);

  const RowLook look = CurrentRowLook();
  const bool themed = look != RowLook::Classic;
  const COLORREF background = themed ? ThemeColors.ContentBackground : ::GetSysColor(COLOR_WINDOW);
  const int markerMargin = look == RowLook::Style2 ? s4 : 0;
  // The number cell is as wide as its text plus one "w" as a gap, and in the Style2 look a margin
  // for the selection marker. The label area starts behind it.
  const int numberWidth = markerMargin + TextWidth(dc, number) + TextWidth(dc, L"w");
  m_labelLeft = numberWidth - 2;
  CRect labelArea(rect.left + numberWidth, rect.top, rect.right, rect.bottom);

  auto fill = [dc](const CRect& r, COLORREF colour) {
    HBRUSH brush = ::CreateSolidBrush(colour);
    ::FillRect(dc, &r, brush);
    ::DeleteObject(brush);
  };
  COLORREF textBackground = background;
  if (look == RowLook::Style2) {
    fill(rect, selected ? ThemeColors.PlaylistCurrentBackground : background);
    if (selected) textBackground = ThemeColors.PlaylistCurrentBackground;
    if (selected) {
      HBRUSH brush = ::CreateSolidBrush(ThemeColors.PlaylistCurrentMark);
      HGDIOBJ oldBrush = ::SelectObject(dc, brush);
      HGDIOBJ oldPen = ::SelectObject(dc, ::GetStockObject(NULL_PEN));
      // The marker is half as high as the row and centred: in a row of 24 pixels it is 12 high and
      // starts 6 below the top.
      const int height = rect.Height() / 2;
      const int top = rect.top + (rect.Height() - height) / 2;
      ::RoundRect(dc, rect.left + s2, top, rect.left + s2 + s3, top + height, s3, s3);
      ::SelectObject(dc, oldPen);
      ::SelectObject(dc, oldBrush);
      ::DeleteObject(brush);
    }
  } else if (selected) {
    textBackground = themed ? ThemeColors.SelectedBackground : RGB(204, 218, 241);
    // In these looks the selection colour covers the label area and the number cell keeps the
    // plain background; Style2 colours the whole row.
    fill(labelArea, textBackground);
    fill(CRect(rect.left, rect.top, labelArea.left, rect.bottom), background);
    if (!themed) {
      HBRUSH frame = ::CreateSolidBrush(RGB(49, 106, 197));
      ::FrameRect(dc, &rect, frame);
      ::DeleteObject(frame);
    }
  } else {
    fill(rect, background);
  }

  COLORREF textColour;
  if (themed) {
    // In the themed looks an invalid entry appears disabled even when it is the current one; the
    // classic look has a paler red for that case.
    textColour = entry.invalid ? ThemeColors.ContentDisabledText
                 : current     ? (selected ? ThemeColors.PlaylistCurrentTextSelected : ThemeColors.PlaylistCurrentText)
                               : ThemeColors.Text;
  } else {
    textColour = current ? (entry.invalid ? RGB(255, 160, 160) : RGB(255, 0, 0))
                         : (entry.invalid ? RGB(160, 160, 160) : RGB(0, 0, 0));
  }
  const COLORREF numberColour = current ? textColour : ThemeColors.Text;

  ::SetBkMode(dc, TRANSPARENT);
  ::SetTextColor(dc, textColour);
  CString time = entry.invalid ? CString(L"Invalid") : entry.GetLabel(1);
  // In QMV-ZUreda a selected row leaves its time out while the label is
  // edited in place (the editor, a child of the list, has the focus).
  if (IsSecondEdition() && selected) {
    const HWND focus = ::GetFocus();
    if (focus && focus != m_list.GetSafeHwnd() && ::IsChild(m_list.GetSafeHwnd(), focus)) time.Empty();
  }
  int bound = rect.right;
  if (!time.IsEmpty()) {
    const int width = TextWidth(dc, time);
    // The time is left out when it would take half of the row or more: at 96 DPI and 200 pixels, a
    // time of 93 pixels shows and one of 94 does not. The label ends where the time begins, or
    // else at the row's edge.
    if (width + 2 * s3 < rect.Width() / 2) {
      CRect timeRect(rect.right - 2 * s3 - width, rect.top, rect.right - 2 * s3, rect.bottom);
      ::DrawTextW(dc, time.GetString(), time.GetLength(), &timeRect,
                  DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      bound = timeRect.left;
    }
  }
  const CString label = ShortenPlaylistLabel(entry.GetLabel(0), [&](const CString& text) {
    // At 96 DPI this leaves 3 pixels before the label and 6 behind it.
    return bound >= numberWidth + rect.left + TextWidth(dc, text) + s6 + s3;
  });
  {
    auto guard = m_core.Lock();
    // The lock was released during the drawing, so the row is looked up again; if another entry
    // stands there now, its width is not overwritten.
    if (POSITION still = m_core.EntryOfRow(row); still == pos)
      m_core.Playlist().GetAt(pos).labelWidth = std::max(0, bound - rect.left - m_labelLeft - s6);
  }
  if (row != m_editedRow) {
    CRect labelRect(rect.left + numberWidth + s3, rect.top, bound, rect.bottom);
    ::DrawTextW(dc, label.GetString(), label.GetLength(), &labelRect,
                DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  ::SetBkMode(dc, OPAQUE);
  ::SetBkColor(dc, look == RowLook::Style2 ? textBackground : background);
  ::SetTextColor(dc, numberColour);
  CRect numberRect(rect.left + markerMargin + s3, rect.top, rect.left + numberWidth, rect.bottom);
  ::DrawTextW(dc, number.GetString(), number.GetLength(), &numberRect,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  ::RestoreDC(dc, saved);
}

void CPlayerPlaylistBar::OnListGetDispInfo(NMHDR* header, LRESULT* result) {
  auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
  *result = 0;
  if (!(info->item.mask & LVIF_TEXT) || !info->item.pszText || info->item.cchTextMax <= 0) return;
  const CString text = m_core.GetRowLabel(info->item.iItem, info->item.iSubItem);
  // wcsncpy writes no terminator when the text fills its limit, so one place is kept free and set
  // to zero by hand.
  wcsncpy(info->item.pszText, text.GetString(), static_cast<size_t>(info->item.cchTextMax) - 1);
  info->item.pszText[info->item.cchTextMax - 1] = L'\0';
}

BOOL CPlayerPlaylistBar::OnToolTipNeedText(UINT, NMHDR* header, LRESULT* result) {
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
  *result = 0;
  // Requests that do not carry this list's handle are left to other handlers by returning FALSE.
  if (!m_list.GetSafeHwnd() || info->lParam != reinterpret_cast<LPARAM>(m_list.m_hWnd)) return FALSE;
  const int row = CPlayerListCtrl::RowOfTool(header->idFrom);
  const int column = CPlayerListCtrl::ColumnOfTool(header->idFrom);
  if (column == 1) return FALSE;  // the time says it all
  m_tipText.Empty();
  {
    auto guard = m_core.Lock();
    POSITION pos = m_core.EntryOfRow(row);
    if (!pos) return FALSE;
    const CPlaylistItem& entry = m_core.Playlist().GetAt(pos);
    if (column == 0) {
      for (const CString& name : entry.fileNames) m_tipText += name + L"\n";
      m_tipText.Trim();
      if (entry.type == CPlaylistItem::kDevice) {
        CString part;
        if (entry.vinput >= 0) part.AppendFormat(L"\nVideo Input %d", entry.vinput);
        if (entry.vchannel >= 0) part.AppendFormat(L"\nVideo Channel %d", entry.vchannel);
        if (entry.ainput >= 0) part.AppendFormat(L"\nAudio Input %d", entry.ainput);
        m_tipText += part;
      }
    }
  }
  // Long lists of names break into lines there.
  if (column == 0) ::SendMessageW(header->hwndFrom, TTM_SETMAXTIPWIDTH, 0, 1000);
  // The text lives in a member because the tooltip still reads it through this pointer after the
  // method has returned.
  info->lpszText = const_cast<LPWSTR>(m_tipText.GetString());
  *result = 1;
  return TRUE;
}

// ---------------------------------------------------------------- keys and clicks

void CPlayerPlaylistBar::PostOpenCurrent() {
  if (CWnd* main = m_owner.PlaylistMainWindow(); main && main->GetSafeHwnd()) {
    main->SetFocus();
    // Posted, not sent, so the handler that asked for it finishes before the main window acts on
    // it.
    main->PostMessage(kOpenCurrentMessage);
  }
}

void CPlayerPlaylistBar::OnListKeyDown(NMHDR* header, LRESULT* result) {
  auto* key = reinterpret_cast<NMLVKEYDOWN*>(header);
  *result = 0;
  // Held from finding the row to acting on it, so that other threads cannot shift the entries in
  // between.
  auto guard = m_core.Lock();
  const int row = FirstSelectedRow();
  if (row < 0) return;
  if (key->wVKey == VK_DELETE) {
    m_core.RemoveEntryAt(row);
    *result = 1;
  } else if (key->wVKey == VK_SPACE) {
    m_core.SetCurrentIndex(row);
    m_list.Invalidate();
    // SetFocus sends messages before it returns, so the lock is given up before PostOpenCurrent.
    guard.unlock();
    PostOpenCurrent();
    *result = 1;
  }
}

void CPlayerPlaylistBar::OnListDblClk(NMHDR* header, LRESULT* result) {
  auto* activate = reinterpret_cast<NMITEMACTIVATE*>(header);
  *result = 0;
  if (activate->iItem >= 0 && activate->iSubItem >= 0) {
    const POSITION pos = m_core.EntryOfRow(activate->iItem);
    // A double click on the entry already playing asks the owner to reset its position instead of
    // making it current again. Both cases then post the same open message.
    if (pos && m_owner.IsPlayingFiles() && m_core.CurrentRow() == activate->iItem)
      m_owner.ResetCurrentFilePosition();
    else
      m_core.SetCurrentIndex(activate->iItem);
    Invalidate();
    if (CWnd* main = m_owner.PlaylistMainWindow(); main && main->GetSafeHwnd()) main->PostMessage(kOpenCurrentMessage);
  }
  if (CWnd* main = m_owner.PlaylistMainWindow(); main && main->GetSafeHwnd()) main->SetFocus();
}

void CPlayerPlaylistBar::OnPlayCommand() { Invalidate(); }

// ---------------------------------------------------------------- dragging rows

void CPlayerPlaylistBar::OnBeginDrag(NMHDR* header, LRESULT* result) {
  auto* info = reinterpret_cast<NMLISTVIEW*>(header);
  *result = 0;
  m_dragRow = info->iItem;
  CPoint topLeft;
  // The caller owns the image list this returns, hence the smart pointer. When none could be made,
  // the drag goes on without a picture.
  m_dragImage.reset(m_list.CreateMultiDragImage(&topLeft));
  if (m_dragImage) {
    // The rows' picture moves over the whole screen, held where it was taken.
    CPoint screen = info->ptAction;
    m_list.ClientToScreen(&screen);
    m_dragImage->BeginDrag(0, CPoint(info->ptAction) - topLeft);
    CImageList::DragEnter(CWnd::GetDesktopWindow(), screen);
  }
  m_dropRow = -1;
  m_dragging = true;
  // Kept in the list's client coordinates, as EndDrag needs them to find the target row;
  // OnMouseMove converts each new point to match.
  m_dragPoint = info->ptAction;
  // With the capture, moves and the button's release come here even when the pointer has left the
  // panel.
  SetCapture();
}

void CPlayerPlaylistBar::OnMouseMove(UINT flags, CPoint point) {
  if (m_dragging) {
    CPoint screen = point;
    ClientToScreen(&screen);
    m_dragPoint = screen;
    CImageList::DragMove(screen);
    // The picture must not stand for the window under the pointer.
    CImageList::DragShowNolock(FALSE);
    m_list.ScreenToClient(&m_dragPoint);
    CImageList::DragShowNolock(TRUE);
    LVHITTESTINFO hit{};
    hit.pt = m_dragPoint;
    const int row = m_list.HitTest(&hit);
    const int top = m_list.GetTopIndex();
    // Resting on the top or bottom row scrolls the list a row at a time.
    if (row >= 0 && row == top && top != 0)
      SetTimer(kScrollUpTimer, 100, nullptr);
    else
      KillTimer(kScrollUpTimer);
    const int bottom = m_list.GetBottomVisibleRow();
    // On the last row there is nothing further to scroll to. Setting a timer that is already
    // running restarts its 100 ms, so the rows scroll while the pointer rests, not while it moves
    // quickly.
    if (row >= 0 && row >= bottom && bottom < m_list.GetItemCount() - 1)
      SetTimer(kScrollDownTimer, 100, nullptr);
    else
      KillTimer(kScrollDownTimer);
  }
  CQMVThemePlayerBar::OnMouseMove(flags, point);
}

void CPlayerPlaylistBar::OnTimer(UINT_PTR id) {
  if (m_dragging && (id == kScrollUpTimer || id == kScrollDownTimer)) {
    // Hidden while the rows under it scroll, so that they paint whole.
    CImageList::DragShowNolock(FALSE);
    const int top = m_list.GetTopIndex();
    if (id == kScrollUpTimer) {
      m_list.EnsureVisible(std::max(0, top - 1), FALSE);
      m_list.UpdateWindow();
      if (m_list.GetTopIndex() == 0) KillTimer(kScrollUpTimer);
    } else {
      const int last = m_list.GetItemCount() - 1;
      // With row 10 on top and 20 to a page, rows 10 to 29 show and row 30 is asked for, which
      // moves the list by one. If 30 is the last row, the timer then stops, as 11 + 20 exceeds it.
      m_list.EnsureVisible(std::min(last, top + m_list.GetCountPerPage()), FALSE);
      m_list.UpdateWindow();
      if (m_list.GetTopIndex() + m_list.GetCountPerPage() > last) KillTimer(kScrollDownTimer);
    }
    CImageList::DragShowNolock(TRUE);
    return;
  }
  CQMVThemePlayerBar::OnTimer(id);
}

void CPlayerPlaylistBar::OnLButtonUp(UINT flags, CPoint point) {
  if (m_dragging) {
    // The picture goes first: the window under the pointer is then the one
    // the rows are dropped on.
    EndDragImage();
    CPoint screen = point;
    ClientToScreen(&screen);
    // The rows are moved only when the list itself is under the pointer; elsewhere the drag just
    // ends.
    const bool onList = ::WindowFromPoint(screen) == m_list.GetSafeHwnd();
    EndDrag(onList);
  }
  CQMVThemePlayerBar::OnLButtonUp(flags, point);
}

void CPlayerPlaylistBar::EndDragImage() {
  // OnLButtonUp and EndDrag both come here for the same drag; the emptied pointer makes the second
  // call do nothing.
  if (!m_dragImage) return;
  CImageList::DragLeave(CWnd::GetDesktopWindow());
  CImageList::EndDrag();
  m_dragImage.reset();
}

void CPlayerPlaylistBar::EndDrag(bool drop) {
  if (!m_dragging) return;
  // Cleared first, because ReleaseCapture sends messages before it returns, and a nested call must
  // find the drag already over.
  m_dragging = false;
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  EndDragImage();
  KillTimer(kScrollUpTimer);
  KillTimer(kScrollDownTimer);
  if (!drop) return;
  LVHITTESTINFO hit{};
  // The fixed x makes the sideways position irrelevant. Adding 10 to y lets a release low in a row
  // choose the next one: with 20-pixel rows starting at 0, y = 12 tests 22 and hits row 1. When no
  // row is hit, the entry goes to the end.
  hit.pt = CPoint(10, m_dragPoint.y + 10);
  const int row = m_list.HitTest(&hit);
  m_dropRow = row >= 0 ? row : m_core.GetCount();
  DropDraggedEntry(m_dragRow, m_dropRow);
}

void CPlayerPlaylistBar::DropDraggedEntry(int dragRow, int dropRow) {
  if (dragRow < 0 || dragRow >= m_core.GetCount() || dragRow == dropRow) return;
  // Row numbers shift with the move, so the entry is remembered by POSITION and its new row is
  // looked up for the selection. `dropRow` may equal the count, which stands for the end of the
  // list.
  const POSITION moved = m_core.EntryOfRow(dragRow);
  m_core.MoveRows({dragRow}, dropRow);
  LayoutControls();
  SelectOnlyRow(m_core.FindItemIndex(moved));
}

// ---------------------------------------------------------------- context menu and its commands

POSITION CPlayerPlaylistBar::FindEntryById(uint32_t id) const {
  // 0 is what the context menu passes on when it was opened on no entry.
  if (id == 0) return nullptr;
  auto guard = m_core.Lock();
  const CPlaylist& playlist = m_core.Playlist();
  for (POSITION pos = playlist.GetHeadPosition(); pos; playlist.GetNext(pos))
    if (playlist.GetAt(pos).id == id) return pos;
  return nullptr;
}

void CPlayerPlaylistBar::OnContextMenu(CWnd*, CPoint point) {
  if (m_albumList.GetSafeHwnd() && m_albumList.IsWindowVisible()) return;
  uint32_t targetId = 0;
  bool fileExists = false;
  CPoint at = point;
  int count = 0;
  {
    // What the menu needs is copied out under the lock, and the menu then runs without it, so
    // other threads are not held up while it is open. The entry is kept by id, since its row or
    // POSITION may be gone by the time a command is chosen.
    auto guard = m_core.Lock();
    count = m_core.GetCount();
    int row = -1;
    if (point.x == -1 && point.y == -1) {
      // From the keyboard: under the row with the selection mark.
      row = SelectionMarkRow();
      // A single entry is taken even when no row is marked; a click beside the rows does the same
      // below.
      if (row < 0 && count == 1) row = 0;
      CRect bounds;
      // LVM_GETITEMRECT reads the wanted part of the row from `left` before it writes the
      // rectangle there.
      bounds.left = LVIR_BOUNDS;
      at = row >= 0 && m_list.SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&bounds))
               ? CPoint(bounds.left, bounds.bottom)
               : CPoint(0, 0);
      m_list.ClientToScreen(&at);
    } else {
      LVHITTESTINFO hit{};
      hit.pt = point;
      m_list.ScreenToClient(&hit.pt);
      m_list.SendMessage(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
      if (hit.iItem >= 0 && (hit.flags & LVHT_ONITEM))
        row = hit.iItem;
      else if (count == 1)
        row = 0;
    }
    if (const POSITION pos = m_core.EntryOfRow(row)) {
      const CPlaylistItem& entry = m_core.Playlist().GetAt(pos);
      targetId = entry.id;
      // Tests the first name alone, which is also the one FirstFileOf returns to the commands that
      // need a file.
      fileExists = !entry.fileNames.empty() &&
                   ::GetFileAttributesW(entry.fileNames.front().GetString()) != INVALID_FILE_ATTRIBUTES;
    }
  }
  const UINT onEntry = targetId ? MF_ENABLED : (MF_DISABLED | MF_GRAYED);
  const UINT onFile = targetId && fileExists ? MF_ENABLED : (MF_DISABLED | MF_GRAYED);
  const UINT onList = count > 0 ? MF_ENABLED : (MF_DISABLED | MF_GRAYED);
  auto check = [](bool on) { return on ? MF_CHECKED : MF_UNCHECKED; };
  CMenu menu;
  CMenu sort;
  CMenu position;
  if (!menu.CreatePopupMenu() || !sort.CreatePopupMenu() || !position.CreatePopupMenu()) return;
  menu.AppendMenu(MF_STRING | onEntry, kMenuOpen, L"&Open");
  menu.AppendMenu(MF_STRING | onEntry, kMenuRemove, L"&Remove");
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING | onList, kMenuClear, L"C&lear");
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING | onEntry, kMenuCopy, L"&Copy to clipboard");
  menu.AppendMenu(MF_STRING | onFile, kMenuOpenLocation, L"Ope&n file location");
  menu.AppendMenu(MF_STRING | onFile, kMenuRecycle, L"Move to Recycle Bin");
  menu.AppendMenu(MF_STRING | onFile, kMenuAddFolder, L"Add containing &folder");
  menu.AppendMenu(MF_SEPARATOR);
  if (!m_playlistFilePath.IsEmpty()) menu.AppendMenu(MF_STRING | onList, kMenuSave, L"Sa&ve");
  menu.AppendMenu(MF_STRING | onList, kMenuSaveAs, L"&Save As...");
  menu.AppendMenu(MF_SEPARATOR);
  sort.AppendMenu(MF_STRING | onList, kMenuSortByLabel, L"Sort by &label");
  sort.AppendMenu(MF_STRING | onList, kMenuSortByPath, L"Sort by &path");
  sort.AppendMenu(MF_STRING | onList, kMenuSortNewestFirst, L"Sort by date (&newest first)");
  sort.AppendMenu(MF_STRING | onList, kMenuSortOldestFirst, L"Sort by date (&oldest first)");
  sort.AppendMenu(MF_STRING | onList, kMenuRandomize, L"R&andomize");
  sort.AppendMenu(MF_SEPARATOR);
  sort.AppendMenu(MF_STRING | onList, kMenuRestore, L"R&estore");
  // Detach hands the submenu over to `menu`, which destroys it along with itself; without it the
  // CMenu object would destroy the same handle again.
  menu.AppendMenu(MF_POPUP | onList, reinterpret_cast<UINT_PTR>(sort.Detach()), L"&Sort");
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING | check(m_owner.ShuffleSetting()), kMenuShuffle, L"Sh&uffle");
  menu.AppendMenu(MF_SEPARATOR);
  menu.AppendMenu(MF_STRING | check(m_owner.HideInFullScreenSetting()), kMenuHideOnFullScreen, L"&Hide on Fullscreen");
  menu.AppendMenu(MF_SEPARATOR);
  const UINT side = IsFloating() ? AFX_IDW_DOCKBAR_FLOAT : GetDockSideId();
  position.AppendMenu(MF_STRING | check(side == AFX_IDW_DOCKBAR_LEFT), kMenuDockLeft, L"&Left");
  position.AppendMenu(MF_STRING | check(side == AFX_IDW_DOCKBAR_TOP), kMenuDockTop, L"&Top");
  position.AppendMenu(MF_STRING | check(side == AFX_IDW_DOCKBAR_RIGHT), kMenuDockRight, L"&Right");
  position.AppendMenu(MF_STRING | check(side == AFX_IDW_DOCKBAR_BOTTOM), kMenuDockBottom, L"&Bottom");
  position.AppendMenu(MF_STRING | check(side == AFX_IDW_DOCKBAR_FLOAT), kMenuFloat, L"&Floating");
  menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(position.Detach()), L"&Position");

  // TrackPopupMenu runs a message loop of its own, so other handlers of the panel can be called
  // while this is true.
  m_menuOpen = true;
  const int command = TrackContextMenu(menu.GetSafeHmenu(), at);
  m_menuOpen = false;
  m_list.SetFocus();
  if (command) RunMenuCommand(command, targetId);
}

int CPlayerPlaylistBar::TrackContextMenu(HMENU menu, CPoint at) {
  CWnd* main = m_owner.PlaylistMainWindow();
  // TPM_RETURNCMD gives back the chosen id instead of sending WM_COMMAND, and 0 when the menu is
  // dismissed, which OnContextMenu takes as nothing to do.
  return static_cast<int>(::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0,
                                           main ? main->GetSafeHwnd() : m_hWnd, nullptr));
}

void CPlayerPlaylistBar::RunMenuCommand(int command, uint32_t targetId) {
  // The playlist may have changed while the menu was open: the command acts
  // on the entry it was opened on, or on none.
  const POSITION target = FindEntryById(targetId);
  CWnd* main = m_owner.PlaylistMainWindow();
  auto* frame = DYNAMIC_DOWNCAST(CFrameWnd, main);
  switch (command) {
    case kMenuOpen:
      if (!target) return;
      m_core.SetCurrentIndex(m_core.FindItemIndex(target));
      m_list.Invalidate();
      if (main && main->GetSafeHwnd()) main->PostMessage(kOpenCurrentMessage);
      return;
    case kMenuRemove:
      if (target) m_core.RemoveEntryAt(m_core.FindItemIndex(target));
      return;
    case kMenuClear:
      // The close command is posted only if Clear() returns true; the automatic playlist is saved
      // either way.
      if (Clear() && main && main->GetSafeHwnd()) main->PostMessage(WM_COMMAND, kCloseMediaCommand);
      SaveAutoPlaylist(false);
      return;
    case kMenuCopy:
      if (target) CopyEntryToClipboard(target);
      return;
    case kMenuRecycle:
      if (target) RecycleEntryFile(target);
      return;
    case kMenuOpenLocation: {
      const CString file = FirstFileOf(target);
      if (!file.IsEmpty()) m_owner.ShowFileInExplorer(file);
      return;
    }
    case kMenuSave:
      if (!m_playlistFilePath.IsEmpty()) {
        auto guard = m_core.Lock();
        SaveQmvplPlaylist(m_core.Playlist(), m_playlistFilePath, 1);
      }
      return;
    case kMenuAddFolder: {
      const CString file = FirstFileOf(target);
      // For "C:\films\a.mkv" the folder is "C:\films". Without a target the name is empty, no
      // slash is found and nothing is added.
      const int slash = std::max(file.ReverseFind(L'\\'), file.ReverseFind(L'/'));
      if (slash > 0) AddFolderAfter(file.Left(slash), targetId);
      return;
    }
    case kMenuSaveAs: {
      CString path;
      int filter = kSaveQmvpl, encoding = 0;
      if (m_core.GetCount() > 0 && m_owner.AskPlaylistSavePath(path, filter, encoding))
        SavePlaylistAs(path, filter, encoding);
      return;
    }
    case kMenuSortByLabel:
      SortKeepingSelection([](CPlaylist& playlist) { playlist.SortByName(); });
      return;
    case kMenuSortByPath:
      SortKeepingSelection([](CPlaylist& playlist) { playlist.SortByPath(0); });
      return;
    case kMenuSortNewestFirst:
      SortKeepingSelection([](CPlaylist& playlist) { playlist.SortByDate(false); });
      return;
    case kMenuSortOldestFirst:
      SortKeepingSelection([](CPlaylist& playlist) { playlist.SortByDate(true); });
      return;
    case kMenuRandomize:
      m_core.Randomize();
      return;
    case kMenuRestore:
      SortKeepingSelection([](CPlaylist& playlist) { playlist.SortById(); });
      return;
    case kMenuShuffle: {
      // The new state goes to the owner's setting, which the menu's check mark shows, and to
      // m_core, so that neither keeps the old value.
      const bool on = !m_owner.ShuffleSetting();
      m_owner.SetShuffleSetting(on);
      m_core.SetShuffle(on);
      return;
    }
    case kMenuHideOnFullScreen:
      m_owner.SetHideInFullScreenSetting(!m_owner.HideInFullScreenSetting());
      return;
    case kMenuDockLeft:
    case kMenuDockTop:
    case kMenuDockRight:
    case kMenuDockBottom: {
      static constexpr UINT kSides[] = {AFX_IDW_DOCKBAR_LEFT, AFX_IDW_DOCKBAR_TOP, AFX_IDW_DOCKBAR_RIGHT,
                                        AFX_IDW_DOCKBAR_BOTTOM};
      // The four dock commands must have consecutive ids in the order left, top, right, bottom,
      // because the distance from kMenuDockLeft is the index.
      const UINT side = kSides[command - kMenuDockLeft];
      if (frame && (IsFloating() || GetDockSideId() != side)) frame->DockControlBar(this, side);
      return;
    }
    case kMenuFloat: {
      if (!frame || IsFloating()) return;
      CRect window, desktop, own;
      frame->GetWindowRect(&window);
      ::GetWindowRect(::GetDesktopWindow(), &desktop);
      GetWindowRect(&own);
      // Starts at the main window's right edge, level with its top. With that edge at 1900, a
      // panel 300 wide and a desktop ending at 1920, the panel would reach 2200, so it goes to the
      // left edge.
      CPoint at(std::max(window.right, desktop.left), std::max(window.top, desktop.top));
      // Kept on the desktop: past its right or bottom edge the panel starts
      // at its left or top edge instead.
      if (at.x + own.Width() > desktop.right) at.x = desktop.left;
      if (at.y + own.Height() > desktop.bottom) at.y = desktop.top;
      frame->FloatControlBar(this, at, CBRS_ALIGN_TOP);
      return;
    }
    default:
      return;
  }
}

// Returns a copy made under the lock, so the name stays usable after the entry has changed or
// gone. A null position gives an empty name, on which the callers do nothing.
CString CPlayerPlaylistBar::FirstFileOf(POSITION pos) const {
  if (!pos) return CString();
  auto guard = m_core.Lock();
  const CPlaylistItem& entry = m_core.Playlist().GetAt(pos);
  return entry.fileNames.empty() ? CString() : entry.fileNames.front();
}

// Runs a sort and selects the entry that was marked before, or the current one if none was. `keep`
// must stay valid through it, so `sort` may reorder entries but not recreate them. The index is
// rebuilt before rows are looked up again, and the save waits until the lock is released.
void CPlayerPlaylistBar::SortKeepingSelection(const std::function<void(CPlaylist&)>& sort) {
  {
    auto guard = m_core.Lock();
    POSITION keep = m_core.EntryOfRow(SelectionMarkRow());
    sort(m_core.Playlist());
    m_core.RebuildItemIndex();
    RowsChanged(m_core.GetCount());
    if (!keep) keep = m_core.Playlist().current;
    SelectOnlyRow(m_core.FindItemIndex(keep));
  }
  SaveAutoPlaylist(false);
}

bool CPlayerPlaylistBar::CopyEntryToClipboard(POSITION pos) {
  CString text;
  {
    auto guard = m_core.Lock();
    // Each name gets a line break in front, and the trim below takes off the first, so two files
    // give two lines without an empty one.
    for (const CString& name : m_core.Playlist().GetAt(pos).fileNames) text += L"\r\n" + name;
  }
  text.Trim();
  if (!::OpenClipboard(m_hWnd)) return false;
  bool copied = false;
  // Counts the terminator too, which CF_UNICODETEXT requires.
  const SIZE_T bytes = (static_cast<SIZE_T>(text.GetLength()) + 1) * sizeof(wchar_t);
  if (HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* data = ::GlobalLock(memory)) {
      memcpy(data, text.GetString(), bytes);
      ::GlobalUnlock(memory);
      // Once SetClipboardData succeeds, the system owns the memory and it must not be freed here;
      // on any failure it still belongs to this method.
      copied = ::EmptyClipboard() && ::SetClipboardData(CF_UNICODETEXT, memory);
    }
    if (!copied) ::GlobalFree(memory);
  }
  ::CloseClipboard();
  return copied;
}

// ---------------------------------------------------------------- label editing, find, extra buttons

void CPlayerPlaylistBar::OnBeginLabelEdit(NMHDR* header, LRESULT* result) {
  auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
  // A result of 1 refuses the edit, so only the Name column can be edited.
  if (info->item.iSubItem != 0) {
    *result = 1;
    return;
  }
  // The row is drawn without its label while the editor covers it.
  m_editedRow = info->item.iItem;
  *result = 0;
}

void CPlayerPlaylistBar::OnEndLabelEdit(NMHDR* header, LRESULT* result) {
  auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
  *result = 0;
  m_editedRow = -1;
  // No text means the edit was cancelled and the label stays. m_editedRow is reset before this
  // return, or the row would go on being drawn without its label.
  if (!info->item.pszText) return;
  const int row = info->item.iItem;
  {
    auto guard = m_core.Lock();
    const POSITION pos = m_core.EntryOfRow(row);
    if (!pos) return;
    // Blanks only clear the label: the row shows the file name again.
    m_core.Playlist().GetAt(pos).label = CString(info->item.pszText).Trim();
  }
  RedrawRow(row);
}

void CPlayerPlaylistBar::OnFindItem(NMHDR* header, LRESULT* result) {
  auto* find = reinterpret_cast<NMLVFINDITEMW*>(header);
  *result = -1;
  // The search starts at iStart and wraps round: with matches in rows 1 and 5, start 3 gives 5 and
  // start 6 gives 1. The -1 set above stands when nothing matches.
  if (!find->lvfi.psz) return;
  // Labels are compared in lower case, and so is what was typed: a capital
  // typed with Shift finds the same rows.
  CString typed(find->lvfi.psz);
  typed.MakeLower();
  if (typed.IsEmpty()) return;
  auto guard = m_core.Lock();
  const int count = m_core.GetCount();
  const int start = std::clamp(find->iStart, 0, std::max(0, count));
  int before = -1;
  for (int row = 0; row < count; ++row) {
    CString text = m_core.GetRowLabel(row, 0);
    text.MakeLower();
    const int at = text.Find(typed);
    // One or two characters must begin the label; from three on they may stand anywhere in it.
    const bool match = typed.GetLength() < 3 ? at == 0 : at >= 0;
    if (!match) continue;
    if (row >= start) {
      *result = row;
      return;
    }
    // Remembers the first match ahead of the start, which is used only if no row from the start
    // onwards matches.
    if (before < 0) before = row;
  }
  *result = before;
}

LRESULT CPlayerPlaylistBar::OnXButtonDown(WPARAM wParam, LPARAM) {
  if (!m_owner.IsPlayingFiles() || m_core.GetCount() < 2) return 0;
  const WORD button = HIWORD(wParam);
  if (button != XBUTTON1 && button != XBUTTON2) return 0;
  // XBUTTON1 goes back and XBUTTON2 forward. The open message is posted only if the core reports a
  // move, so an unmoved list does not open its entry again.
  const bool moved = button == XBUTTON1 ? m_core.SelectPreviousItem() : m_core.SelectNextItem();
  if (moved) {
    if (CWnd* main = m_owner.PlaylistMainWindow(); main && main->GetSafeHwnd()) main->PostMessage(kOpenCurrentMessage);
  }
  return 0;
}
