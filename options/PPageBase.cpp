/*
 * Implements three layers of options page, each building on the one below. The lowest turns
 * unhandled control notifications into an enabled Apply and the sheet's idle message into a round
 * of control updates. The middle one owns a tooltip and a map of button image lists, and posts a
 * save request on apply. The top one themes the child controls and gives buttons state images. A
 * derived page calls the base OnInitDialog before it touches its controls, and its OnApply ends in
 * the base one. The free functions at the end are helpers for such pages.
 */
#include "options/PPageBase.h"

#include <cstring>
#include <cwchar>
#include <iterator>

#include "app/VendrakeApp.h"
#include "dialogs/SvgImage.h"
#include "platform/comctl/commctrl.h"
#include "theme/ThemeImage.h"
#include "theme/ThemeSettings.h"

IMPLEMENT_DYNAMIC(CCmdUIPropertyPage, CPropertyPage)
IMPLEMENT_DYNAMIC(CPPageBase, CCmdUIPropertyPage)
IMPLEMENT_DYNAMIC(CQMVThemePPageBase, CPPageBase)

BEGIN_MESSAGE_MAP(CCmdUIPropertyPage, CPropertyPage)
ON_MESSAGE(WM_KICKIDLE, &CCmdUIPropertyPage::OnKickIdle)
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CPPageBase, CCmdUIPropertyPage)
ON_WM_DESTROY()
END_MESSAGE_MAP()

BEGIN_MESSAGE_MAP(CQMVThemePPageBase, CPPageBase)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

bool LoadButtonImage(const ButtonImageDescriptor& image, ThemeImage& out) {
  if (image.height != 0) {
    // The "SVG" resource drawn at the descriptor's size (its turn or mirror applied).
    CImage svg;
    if (FAILED((SvgResourceImage{image.resourceId, image.height, image.mode}.Load(svg))) ||
        !out.Create(svg.GetWidth(), svg.GetHeight(), 32))
      return false;
    // Rows are copied one by one because the two images may differ in pitch or direction. Width
    // times 4 relies on the drawn picture having 32-bit pixels.
    for (int y = 0; y < out.Height(); ++y)
      std::memcpy(out.Row(y), svg.GetPixelAddress(0, y), static_cast<size_t>(out.Width()) * 4);
    return true;
  }
  // LR_CREATEDIBSECTION keeps the bitmap's own colour format instead of converting it to the
  // screen's.
  auto bitmap = static_cast<HBITMAP>(
      LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(image.resourceId), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!bitmap) return false;
  BITMAP info{};
  GetObjectW(bitmap, sizeof info, &info);
  bool made = info.bmWidth > 0 && info.bmHeight != 0 && out.Create(info.bmWidth, std::abs(info.bmHeight), 32);
  if (made) {
    HDC from = CreateCompatibleDC(nullptr), to = CreateCompatibleDC(nullptr);
    HGDIOBJ oldFrom = SelectObject(from, bitmap), oldTo = SelectObject(to, out.Handle());
    made = BitBlt(to, 0, 0, out.Width(), out.Height(), from, 0, 0, SRCCOPY) != FALSE;
    // Both bitmaps leave their DCs before the DCs are deleted: a bitmap still selected into a DC
    // cannot be deleted, and the caller goes on using the one in out.
    SelectObject(from, oldFrom);
    SelectObject(to, oldTo);
    DeleteDC(from);
    DeleteDC(to);
    // A bitmap has no alpha: every pixel is opaque.
    for (int y = 0; made && y < out.Height(); ++y) {
      for (int x = 0; x < out.Width(); ++x) out.Row(y)[x] |= 0xFF000000u;
    }
  }
  DeleteObject(bitmap);
  return made;
}

namespace {

// The button keeps only the handle, so the list has to outlive its use there; m_buttonIcons holds
// it as long as the page object lives.
void GiveButtonImages(CWnd* page, UINT buttonId, CImageList* images) {
  BUTTON_IMAGELIST list{};
  list.himl = images->GetSafeHandle();
  list.uAlign = BUTTON_IMAGELIST_ALIGN_CENTER;
  page->SendDlgItemMessage(static_cast<int>(buttonId), BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&list));
}

// An image list of the images' size with each image added.
std::unique_ptr<CImageList> MakeImageList(std::initializer_list<const ThemeImage*> images) {
  auto list = std::make_unique<CImageList>();
  // At least one image is required, since the first sets the size for the whole list.
  // ImageList_Add copies the pixels, which lets callers pass local images.
  const ThemeImage& first = **images.begin();
  if (!list->Create(first.Width(), first.Height(), ILC_COLOR32, static_cast<int>(images.size()), 0)) return nullptr;
  for (const ThemeImage* image : images) ImageList_Add(list->GetSafeHandle(), image->Handle(), nullptr);
  return list;
}

}  // namespace

// Only messages that no handler took arrive here. A page that maps a selection change itself must
// therefore call SetModified on its own, as CPPageCapture::OnSelChangeRebuildFilterGraph does.
LRESULT CCmdUIPropertyPage::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    // An edit the page's own handlers did not take: the sheet's Apply goes on.
    const UINT code = HIWORD(wParam);
    // Notification codes are shared between control classes: CBN_SELCHANGE has the same value as
    // LBN_SELCHANGE, so a list box's selection counts too.
    if (code == BN_CLICKED || code == CBN_SELCHANGE || code == EN_CHANGE) SetModified(TRUE);
  }
  return CPropertyPage::DefWindowProc(message, wParam, lParam);
}

LRESULT CCmdUIPropertyPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The base runs first, so OnInitDialog has filled the controls before the update handlers look
  // at them.
  const LRESULT result = CPropertyPage::WindowProc(message, wParam, lParam);
  // The controls' states are right from the start, not only from the first idle.
  if (message == WM_INITDIALOG && m_hWnd) SendMessage(WM_KICKIDLE, 0, 0);
  return result;
}

LRESULT CCmdUIPropertyPage::OnKickIdle(WPARAM, LPARAM) {
  // FALSE leaves controls without an update handler as they are instead of disabling them.
  UpdateDialogControls(this, FALSE);
  return 0;
}

void CPPageBase::CreateToolTips() {
  if (!m_wndToolTip.Create(this, TTS_NOPREFIX)) return;
  m_wndToolTip.Activate(TRUE);
  m_wndToolTip.SetMaxTipWidth(300);
  m_wndToolTip.SetDelayTime(TTDT_AUTOPOP, 10000);
  // Ids of 0 or below, such as the -1 usual for static text, cannot name a string and are skipped.
  for (HWND child = ::GetTopWindow(m_hWnd); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    const int id = ::GetDlgCtrlID(child);
    CString text;
    if (id <= 0 || !text.LoadString(static_cast<UINT>(id)) || text.IsEmpty()) continue;
    m_wndToolTip.AddTool(CWnd::FromHandle(child), text);
  }
}

bool CPPageBase::FillComboToolTip(CComboBox& combo, TOOLTIPTEXTW* tip) {
  if (!combo.GetSafeHwnd() || !tip) return false;
  const int selected = combo.GetCurSel();
  if (selected < 0) return false;
  CString text;
  combo.GetLBText(selected, text);
  CClientDC dc(&combo);
  // The text is measured in the combo box's own font; the DC's default font would give another
  // width.
  CFont* old = dc.SelectObject(combo.GetFont());
  const CSize extent = dc.GetTextExtent(text);
  TEXTMETRICW metrics{};
  dc.GetTextMetrics(&metrics);
  dc.SelectObject(old);
  CRect box;
  combo.GetWindowRect(&box);
  // The room for text is the box less its two edges and the drop-down button. With a box of 150,
  // edges of 2 and a button of 17, 129 remain: a text of 125 with an average character of 6 needs
  // 131 and gets a tip, while one of 120 needs 126 and gets none.
  const int usable = box.Width() - 2 * ::GetSystemMetrics(SM_CXEDGE) - ::GetSystemMetrics(SM_CXVSCROLL);
  if (usable >= extent.cx + metrics.tmAveCharWidth) return false;
  const int kLimit = static_cast<int>(std::size(tip->szText)) - 1;
  if (text.GetLength() > kLimit) text = text.Left(kLimit);
  wcsncpy(tip->szText, text.GetString(), std::size(tip->szText) - 1);
  tip->szText[std::size(tip->szText) - 1] = 0;
  // A null hinst marks the text as a string in the record, not a resource to load.
  tip->hinst = nullptr;
  return true;
}

BOOL CPPageBase::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
  auto* header = reinterpret_cast<NMHDR*>(lParam);
  if (header && header->code == TTN_NEEDTEXTW) {
    AFX_NOTIFY notify{result, header};
    // Message maps keep the notification code as a 16-bit value, hence the cast to WORD. If no
    // handler returns TRUE, the notification takes its normal route below.
    if (OnCmdMsg(0, static_cast<int>(MAKELONG(static_cast<WORD>(TTN_NEEDTEXTW), WM_NOTIFY)), &notify, nullptr))
      return TRUE;
  }
  return CCmdUIPropertyPage::OnNotify(wParam, lParam, result);
}

BOOL CPPageBase::PreTranslateMessage(MSG* message) {
  if (m_wndToolTip.GetSafeHwnd() && message->message >= WM_MOUSEFIRST && message->message <= 0x020E) {
    // The page's tooltip knows the page's direct children: the message goes
    // to it as from the child that holds its window.
    MSG copy = *message;
    // In a combo box with an edit field, for example, the mouse is over the edit, whose parent is
    // the combo; the climb stops at the combo. It ends at null for a window outside the page. Only
    // the copy is changed, so the real message still goes to its own window.
    HWND window = copy.hwnd;
    while (window && ::GetParent(window) != m_hWnd) window = ::GetParent(window);
    if (window) {
      copy.hwnd = window;
      m_wndToolTip.SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&copy));
    }
  }
  return CCmdUIPropertyPage::PreTranslateMessage(message);
}

BOOL CPPageBase::OnSetActive() {
  if (!m_bNotRemembered) {
    // The page is built from a numeric template id, so pszTemplate holds that number and not a
    // pointer to a name; its low 16 bits identify the page.
    if (CAppSettings* settings = AfxGetAppSettings())
      settings->LastUsedPage = static_cast<WORD>(reinterpret_cast<UINT_PTR>(m_psp.pszTemplate) & 0xFFFF);
  }
  SetRedraw(FALSE);
  const BOOL result = CCmdUIPropertyPage::OnSetActive();
  SetRedraw(TRUE);
  return result;
}

BOOL CPPageBase::OnApply() {
  // The main window saves once for a run of such requests.
  if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd && app->m_pMainWnd->GetSafeHwnd())
    app->m_pMainWnd->PostMessage(kSaveSettingsMessage, 0, 0);
  return CCmdUIPropertyPage::OnApply();
}

void CPPageBase::OnDestroy() {
  CCmdUIPropertyPage::OnDestroy();
  if (m_wndToolTip.GetSafeHwnd()) m_wndToolTip.DestroyWindow();
}

// Buttons with equal descriptors share one list. When loading fails nothing is stored, so the
// button stays as it was and a later call tries again.
void CPPageBase::SetButtonIcon(UINT buttonId, const ButtonImageDescriptor& image) {
  auto found = m_buttonIcons.find(image);
  if (found == m_buttonIcons.end()) {
    ThemeImage loaded;
    if (!LoadButtonImage(image, loaded)) return;
    auto list = MakeImageList({&loaded});
    if (!list) return;
    found = m_buttonIcons.emplace(image, std::move(list)).first;
  }
  GiveButtonImages(this, buttonId, found->second.get());
}

BOOL CQMVThemePPageBase::OnInitDialog() {
  // This runs the page's DoDataExchange, so the member controls are attached to their windows
  // before the children are themed.
  CDialog::OnInitDialog();
  ThemeChildControls(this, kThemeOrdinary);
  return FALSE;
}

BOOL CQMVThemePPageBase::PreTranslateMessage(MSG* message) {
  RelayToolTipEvent(message);
  return CPPageBase::PreTranslateMessage(message);
}

void CQMVThemePPageBase::SetButtonIcon(UINT buttonId, const ButtonImageDescriptor& image, int style) {
  if (!IsThemedDrawingOn()) {
    CPPageBase::SetButtonIcon(buttonId, image);
    return;
  }
  auto found = m_buttonIcons.find(image);
  if (found == m_buttonIcons.end()) {
    ThemeImage loaded, normal, disabled;
    if (!LoadButtonImage(image, loaded) || !MakeButtonStateImage(loaded, normal, false, style) ||
        !MakeButtonStateImage(loaded, disabled, true, style))
      return;
    // The order matters to whatever draws the button: index 0 is the normal image, index 1 the
    // disabled one.
    auto list = MakeImageList({&normal, &disabled});
    if (!list) return;
    found = m_buttonIcons.emplace(image, std::move(list)).first;
  }
  GiveButtonImages(this, buttonId, found->second.get());
}

HBRUSH CQMVThemePPageBase::OnCtlColor(CDC* dc, CWnd* child, UINT type) {
  // A null brush means the theme leaves this control alone, and the default colours apply.
  if (HBRUSH brush = GetControlColorBrush(dc, child, type)) return brush;
  return CPPageBase::OnCtlColor(dc, child, type);
}

CString LoadPageString(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

void FillComboStrings(CComboBox& combo, std::initializer_list<UINT> ids) {
  combo.ResetContent();
  for (UINT id : ids) combo.AddString(LoadPageString(id));
}

UINT_PTR ToolTipControlId(const NMHDR* header) {
  // The cast holds only for a tooltip's text request, whose record begins with the NMHDR.
  const auto* tip = reinterpret_cast<const TOOLTIPTEXTW*>(header);
  if (tip->uFlags & TTF_IDISHWND) return static_cast<UINT_PTR>(::GetDlgCtrlID(reinterpret_cast<HWND>(header->idFrom)));
  return header->idFrom;
}

// The state image index sits in bits 12 to 15: 1 is unchecked, 2 is checked. A checked row gives
// 0x2000, which shifts down to 2.
bool ListRowChecked(const CListCtrl& list, int row) { return (list.GetItemState(row, LVIS_STATEIMAGEMASK) >> 12) == 2; }

void SetListRowChecked(CListCtrl& list, int row, bool checked) {
  // The mask limits the change to the check box, so selection and focus stay as they are.
  list.SetItemState(row, INDEXTOSTATEIMAGEMASK(checked ? 2 : 1), LVIS_STATEIMAGEMASK);
}

CString MainWindowMonitorDevice() {
  CWnd* main = AfxGetMainWnd();
  HMONITOR monitor = ::MonitorFromWindow(main ? main->GetSafeHwnd() : nullptr, MONITOR_DEFAULTTOPRIMARY);
  MONITORINFOEXW info{};
  // The size of the extended record tells GetMonitorInfoW to fill in szDevice as well.
  info.cbSize = sizeof(info);
  return ::GetMonitorInfoW(monitor, &info) ? CString(info.szDevice) : CString();
}
