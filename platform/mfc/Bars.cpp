// The standard control bars: the dialog bar, the tool bar and the status
// bar. The tool and status bars are their common controls (the bar is the
// control's window), laid out by the frame like any control bar.
#include <algorithm>
#include <string>

#include "platform/mfc/afxext.h"
#include "platform/mfc/afxstate_.h"
#include "platform/resources/resourceapi.h"

// Handlers are stored as one member-pointer type and cast back to their own.
#pragma GCC diagnostic ignored "-Wcast-function-type"

#ifndef RT_TOOLBAR
#define RT_TOOLBAR MAKEINTRESOURCEW(241)
#endif

// Puts three kinds of control bar on top of native windows: a dialog made from a template, the
// common tool bar and the common status bar. The tool bar leaves button state in the control and
// reads it back by message, keeping only sizes, texts and the image list itself. The status bar
// works the other way round: its pane records are the master copy, and UpdateAllPanes pushes them
// to the control. For layout, each bar reports the size it wants through CalcFixedLayout. For
// command updates, OnUpdateCmdUI walks the items and lets a small CCmdUI adapter turn each
// handler's answer into a button or pane style.
IMPLEMENT_DYNAMIC(CToolBarCtrl, CWnd)
IMPLEMENT_DYNAMIC(CStatusBarCtrl, CWnd)
IMPLEMENT_DYNAMIC(CDialogBar, CControlBar)
IMPLEMENT_DYNAMIC(CToolBar, CControlBar)
IMPLEMENT_DYNAMIC(CStatusBar, CControlBar)

namespace {

// The bar's procedure as a dialog: the framework's CWnd has every message.
INT_PTR CALLBACK AfxBarDlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Returns null, with a size of 0, when the resource is missing. The bytes belong to the loaded
// module, so callers only read them and have nothing to free.
const void* LoadResourceBytes(LPCTSTR name, LPCTSTR type, DWORD* size) {
  HINSTANCE hInst = AfxGetResourceHandle();
  HRSRC res = ::FindResourceW(hInst, name, type);
  HGLOBAL data = res ? ::LoadResource(hInst, res) : nullptr;
  if (size) *size = res ? ::SizeofResource(hInst, res) : 0;
  return data ? ::LockResource(data) : nullptr;
}

// The command-update object of one tool bar button or status bar pane.
class CToolCmdUI : public CCmdUI {
 public:
  void Enable(BOOL bOn) override {
    // Set before the styles are compared, so a handler's decision is recorded even when the button
    // already looks right.
    m_bEnableChanged = TRUE;
    auto* pBar = static_cast<CToolBar*>(m_pOther);
    UINT nOld = pBar->GetButtonStyle(static_cast<int>(m_nIndex));
    UINT nNew = bOn ? (nOld & ~static_cast<UINT>(TBBS_DISABLED)) : (nOld | TBBS_DISABLED);
    // A disabled button is not left pressed.
    if (!bOn) nNew &= ~static_cast<UINT>(TBBS_PRESSED);
    // Updates run over and over, so the control gets a message only when the style really changes.
    if (nNew != nOld) pBar->SetButtonStyle(static_cast<int>(m_nIndex), nNew);
  }
  void SetCheck(int nCheck) override {
    auto* pBar = static_cast<CToolBar*>(m_pOther);
    UINT nOld = pBar->GetButtonStyle(static_cast<int>(m_nIndex));
    // Both marks are cleared first, so the states exclude each other: 0 leaves neither, 1 sets
    // checked, 2 sets indeterminate. The check box style is not cleared, so a button once checked
    // stays a check box.
    UINT nNew = nOld & ~static_cast<UINT>(TBBS_CHECKED | TBBS_INDETERMINATE);
    if (nCheck == 1) nNew |= TBBS_CHECKED;
    if (nCheck == 2) nNew |= TBBS_INDETERMINATE;
    // Only a check box can show a check.
    if (nCheck) nNew |= TBBS_CHECKBOX;
    if (nNew != nOld) pBar->SetButtonStyle(static_cast<int>(m_nIndex), nNew);
  }
  void SetRadio(BOOL bOn) override { SetCheck(bOn ? 1 : 0); }
  void SetText(LPCTSTR) override {}  // buttons keep their texts
};

class CStatusCmdUI : public CCmdUI {
 public:
  void Enable(BOOL bOn) override {
    m_bEnableChanged = TRUE;
    auto* pBar = static_cast<CStatusBar*>(m_pOther);
    UINT nOld = pBar->GetPaneStyle(static_cast<int>(m_nIndex));
    // Disabling only sets a flag. The pane's text stays in its record and UpdateAllPanes sends an
    // empty string in its place, so enabling the pane brings the text back.
    UINT nNew = bOn ? (nOld & ~static_cast<UINT>(SBPS_DISABLED)) : (nOld | SBPS_DISABLED);
    if (nNew != nOld) pBar->SetPaneStyle(static_cast<int>(m_nIndex), nNew);
  }
  void SetCheck(int nCheck) override {
    // A checked pane looks pressed in.
    auto* pBar = static_cast<CStatusBar*>(m_pOther);
    UINT nOld = pBar->GetPaneStyle(static_cast<int>(m_nIndex));
    UINT nNew = nCheck ? (nOld | SBPS_POPOUT) : (nOld & ~static_cast<UINT>(SBPS_POPOUT));
    if (nNew != nOld) pBar->SetPaneStyle(static_cast<int>(m_nIndex), nNew);
  }
  // Changes the text but not the pane's width, which stays as SetIndicators or SetPaneInfo left
  // it.
  void SetText(LPCTSTR lpszText) override {
    static_cast<CStatusBar*>(m_pOther)->SetPaneText(static_cast<int>(m_nIndex), lpszText);
  }
};

// Every item of a bar asks the target, then the handlers' absence may disable it.
template <class CmdUI, class Bar>
void UpdateItems(Bar* pBar, CFrameWnd* pTarget, BOOL bDisableIfNoHndler, int nCount) {
  // CmdUI must be the adapter written for Bar, since it casts m_pOther back to that type without a
  // check.
  CmdUI state;
  state.m_pOther = pBar;
  state.m_nIndexMax = static_cast<UINT>(nCount);
  for (int i = 0; i < nCount; ++i) {
    state.m_nIndex = static_cast<UINT>(i);
    state.m_nID = pBar->GetItemID(i);
    // GetItemID also answers 0 for an item it can't read, and ID_SEPARATOR is 0, so such an item
    // is skipped as well.
    if (state.m_nID == ID_SEPARATOR) continue;
    // Ids of the system commands are the frame's own business.
    if (state.m_nID >= 0xF000 && state.m_nID < 0xF1F0) continue;
    state.DoUpdate(pTarget, bDisableIfNoHndler);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The dialog bar.

BEGIN_MESSAGE_MAP(CDialogBar, CControlBar)
ON_MESSAGE(WM_INITDIALOG, &CDialogBar::HandleInitDialog)
END_MESSAGE_MAP()

CDialogBar::~CDialogBar() { DestroyWindow(); }

BOOL CDialogBar::Create(CWnd* pParentWnd, LPCTSTR lpszTemplateName, UINT nStyle, UINT nID) {
  m_dwStyle = nStyle & CBRS_ALL;
  auto lpTemplate = static_cast<LPCDLGTEMPLATE>(LoadResourceBytes(lpszTemplateName, RT_DIALOG, nullptr));
  if (!lpTemplate) return FALSE;
  // The hook has to be in place before the window is made: WM_INITDIALOG arrives while the create
  // call is still running and must already reach this object.
  AfxHookWindowCreate(this);
  HWND hWnd =
      ::CreateDialogIndirectParamW(AfxGetResourceHandle(), lpTemplate, qmv::mfc::Hwnd(pParentWnd), &AfxBarDlgProc, 0);
  // A hook still pending means no window was ever attached, so no WM_NCDESTROY will come and the
  // cleanup is run by hand.
  if (!AfxUnhookWindowCreate()) PostNcDestroy();
  if (!hWnd) return FALSE;
  // A dialog template has no id for the dialog window itself, so it can only be given afterwards.
  SetDlgCtrlID(static_cast<int>(nID));
  CRect rect;
  GetWindowRect(&rect);
  // Measured from the finished window, because the template gives its size in dialog units and the
  // layout needs pixels. CalcFixedLayout hands this size out from then on.
  m_sizeDefault = rect.Size();
  // The template decides its style; the bar's visibility is the caller's.
  DWORD show = (nStyle & WS_VISIBLE) ? SWP_SHOWWINDOW : SWP_HIDEWINDOW;
  // The zero position and size are ignored because of the NOMOVE and NOSIZE flags; only the
  // visibility changes.
  SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE | SWP_NOMOVE | show);
  return TRUE;
}

BOOL CDialogBar::Create(CWnd* pParentWnd, UINT nIDTemplate, UINT nStyle, UINT nID) {
  return Create(pParentWnd, MAKEINTRESOURCEW(nIDTemplate), nStyle, nID);
}

// Runs inside Create, before it returns, so the members that UpdateData copies into the controls
// must have their values by then. Returning TRUE leaves the first focus to the dialog manager.
LRESULT CDialogBar::HandleInitDialog(WPARAM, LPARAM) {
  Default();
  UpdateData(FALSE);
  return TRUE;
}

CSize CDialogBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) {
  // Stretching affects only the length and keeps the thickness: a bar of 200 by 30 asks for 32767
  // by 30 when horizontal and 200 by 32767 when vertical.
  if (bStretch) return bHorz ? CSize(32767, m_sizeDefault.cy) : CSize(m_sizeDefault.cx, 32767);
  return m_sizeDefault;
}

void CDialogBar::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) {
  UpdateDialogControls(pTarget, bDisableIfNoHndler);
}

// ---------------------------------------------------------------------------
// The tool bar.

BEGIN_MESSAGE_MAP(CToolBar, CControlBar)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CToolBar::CToolBar() { m_cyTopBorder = m_cyBottomBorder = 1; }

// The window goes before the image list, because the control draws from that list but does not own
// it. The embedded control object only borrows the handle, so it is cleared first.
CToolBar::~CToolBar() {
  m_toolBarCtrl.m_hWnd = nullptr;
  DestroyWindow();
  if (m_hImageList) ImageList_Destroy(m_hImageList);
}

BOOL CToolBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) {
  return CreateEx(pParentWnd, 0, dwStyle, CRect(m_cxLeftBorder, m_cyTopBorder, m_cxRightBorder, m_cyBottomBorder), nID);
}

BOOL CToolBar::CreateEx(CWnd* pParentWnd, DWORD dwCtrlStyle, DWORD dwStyle, CRect rcBorders, UINT nID) {
  SetBorders(rcBorders.left, rcBorders.top, rcBorders.right, rcBorders.bottom);
  // The style word is split in two: the CBRS bits stay with the bar object, and only the rest
  // reaches the window, where the same bits would mean something else.
  m_dwStyle = dwStyle & CBRS_ALL;
  // The frame lays the bar out, not the control itself.
  DWORD dwWndStyle = (dwStyle & ~static_cast<DWORD>(CBRS_ALL)) | dwCtrlStyle | CCS_NOPARENTALIGN | CCS_NOMOVEY |
                     CCS_NODIVIDER | CCS_NORESIZE;
  if (!CWnd::CreateEx(0, TOOLBARCLASSNAMEW, nullptr, dwWndStyle, CRect(0, 0, 0, 0), pParentWnd, nID)) return FALSE;
  // The control must know the size of TBBUTTON before any button is added, so this comes straight
  // after creation.
  SendMessage(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON));
  // Sizes set before the window existed were only stored; this sends them to the control.
  SetSizes(m_sizeButton, m_sizeImage);
  return TRUE;
}

void CToolBar::SetSizes(SIZE sizeButton, SIZE sizeImage) {
  m_sizeButton = sizeButton;
  m_sizeImage = sizeImage;
  // Without a window the sizes are just remembered, and CreateEx sends them later.
  if (!m_hWnd) return;
  SendMessage(TB_SETBITMAPSIZE, 0, MAKELPARAM(sizeImage.cx, sizeImage.cy));
  SendMessage(TB_SETBUTTONSIZE, 0, MAKELPARAM(sizeButton.cx, sizeButton.cy));
  Invalidate();
}

void CToolBar::SetHeight(int cyHeight) {
  // The borders take what the buttons leave.
  int nHeight = cyHeight - m_sizeButton.cy;
  // The odd pixel goes to the bottom: a height of 31 with buttons of 22 leaves 9, so 4 above and 5
  // below. A height smaller than the buttons gives 0 for both.
  m_cyTopBorder = std::max(nHeight / 2, 0);
  m_cyBottomBorder = std::max(nHeight - m_cyTopBorder, 0);
  Invalidate();
}

// Cuts one wide bitmap into images of the current image size, so SetSizes must come first. The
// caller keeps ownership of the bitmap, and on failure the old image list stays in use.
BOOL CToolBar::SetBitmap(HBITMAP hbmImageWell) {
  BITMAP bm{};
  if (!hbmImageWell || !::GetObjectW(hbmImageWell, sizeof bm, &bm) || m_sizeImage.cx <= 0) return FALSE;
  // The bitmap's width gives the starting capacity: 64 pixels at 16 per image make room for 4.
  HIMAGELIST hImageList =
      ImageList_Create(m_sizeImage.cx, m_sizeImage.cy, ILC_COLOR32 | ILC_MASK, bm.bmWidth / m_sizeImage.cx, 1);
  if (!hImageList || ImageList_Add(hImageList, hbmImageWell, nullptr) < 0) {
    if (hImageList) ImageList_Destroy(hImageList);
    return FALSE;
  }
  // The control is switched to the new list before the old one is destroyed, so it never draws
  // from a list that is gone.
  SendMessage(TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(hImageList));
  if (m_hImageList) ImageList_Destroy(m_hImageList);
  m_hImageList = hImageList;
  Invalidate();
  return TRUE;
}

BOOL CToolBar::LoadBitmap(LPCTSTR lpszResourceName) {
  HBITMAP hbm = static_cast<HBITMAP>(
      ::LoadImageW(AfxGetResourceHandle(), lpszResourceName, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!hbm) return FALSE;
  // The image list takes a copy of the pixels, so the bitmap can be deleted whether or not this
  // succeeds.
  BOOL bResult = SetBitmap(hbm);
  ::DeleteObject(hbm);
  return bResult;
}

// Builds buttons, sizes and images from two resources of the same name, a tool bar and a bitmap.
// The sizes must be set before LoadBitmap, because SetBitmap divides the picture by them. A
// failure part way leaves the earlier steps in place.
BOOL CToolBar::LoadToolBar(LPCTSTR lpszResourceName) {
  DWORD size = 0;
  // The header is four words, 8 bytes, and each id takes two more, so 3 buttons need at least 14
  // bytes. The first size test keeps data[0] and data[3] from being read past the end.
  auto* data = static_cast<const WORD*>(LoadResourceBytes(lpszResourceName, RT_TOOLBAR, &size));
  // version, width, height, count, then the ids.
  if (!data || size < 8 || data[0] != 1 || size < 8u + 2u * data[3]) return FALSE;
  const int count = data[3];
  std::vector<UINT> ids(data + 4, data + 4 + count);
  if (!SetButtons(ids.data(), count)) return FALSE;
  // Buttons are 7 pixels larger than their image each way: an image of 16 by 15 gives a button of
  // 23 by 22.
  SetSizes(CSize(data[1] + 7, data[2] + 7), CSize(data[1], data[2]));
  return LoadBitmap(lpszResourceName);
}

// Replaces all buttons and forgets their texts. Without an id array it makes nIDCount plain
// buttons with id 0, to be filled in through SetButtonInfo.
BOOL CToolBar::SetButtons(const UINT* lpIDArray, int nIDCount) {
  if (!m_hWnd || nIDCount < 0) return FALSE;
  while (SendMessage(TB_BUTTONCOUNT) > 0) SendMessage(TB_DELETEBUTTON, 0);
  m_texts.assign(static_cast<size_t>(nIDCount), CString());
  std::vector<TBBUTTON> buttons(static_cast<size_t>(nIDCount));
  int iImage = 0;
  for (int i = 0; i < nIDCount; ++i) {
    TBBUTTON& b = buttons[static_cast<size_t>(i)];
    b.fsState = TBSTATE_ENABLED;
    b.idCommand = lpIDArray ? static_cast<int>(lpIDArray[i]) : 0;
    if (lpIDArray && lpIDArray[i] == ID_SEPARATOR) {
      b.fsStyle = TBSTYLE_SEP;
      b.iBitmap = 6;  // a separator's width
    } else {
      b.fsStyle = TBSTYLE_BUTTON;
      // Only real buttons use up an image, so the ids 10, separator, 11 get images 0 and 1 with no
      // gap in the bitmap.
      b.iBitmap = iImage++;
    }
  }
  // An empty bar counts as success without asking the control.
  return nIDCount == 0 || static_cast<BOOL>(SendMessage(TB_ADDBUTTONSW, static_cast<WPARAM>(nIDCount),
                                                        reinterpret_cast<LPARAM>(buttons.data())));
}

int CToolBar::GetCount() const { return static_cast<int>(::SendMessageW(m_hWnd, TB_BUTTONCOUNT, 0, 0)); }

// The first match wins when an id occurs twice. Looking for 0 finds the first separator, as those
// carry ID_SEPARATOR.
int CToolBar::CommandToIndex(UINT nIDFind) const {
  for (int i = 0; i < GetCount(); ++i)
    if (GetItemID(i) == nIDFind) return i;
  return -1;
}

UINT CToolBar::GetItemID(int nIndex) const {
  TBBUTTON b{};
  if (!::SendMessageW(m_hWnd, TB_GETBUTTON, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(&b))) return 0;
  return static_cast<UINT>(b.idCommand);
}

void CToolBar::GetItemRect(int nIndex, LPRECT lpRect) const {
  if (!::SendMessageW(m_hWnd, TB_GETITEMRECT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpRect)))
    ::SetRectEmpty(lpRect);
}

// Packs the control's style into the low word and its state into the high word. With
// TBSTATE_ENABLED being 4, an enabled button has 4 ^ 4 = 0 there, and a disabled one has 0 ^ 4 =
// 4, which is TBBS_DISABLED. An unreadable index gives 0, the value of a plain enabled button.
UINT CToolBar::GetButtonStyle(int nIndex) const {
  TBBUTTON b{};
  if (!::SendMessageW(m_hWnd, TB_GETBUTTON, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(&b))) return 0;
  // The framework's disabled flag is the control's enabled state turned over.
  return MAKELONG(b.fsStyle, b.fsState ^ TBSTATE_ENABLED);
}

void CToolBar::SetButtonStyle(int nIndex, UINT nStyle) {
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  // By index, because the message otherwise takes a command id, and ids need not be unique: all
  // separators share one.
  info.dwMask = TBIF_STYLE | TBIF_STATE | TBIF_BYINDEX;
  info.fsStyle = static_cast<BYTE>(LOWORD(nStyle));
  // The same exclusive-or undoes the one in GetButtonStyle. The whole state is overwritten, so
  // callers should start from the style they read and change single bits.
  info.fsState = static_cast<BYTE>(HIWORD(nStyle) ^ TBSTATE_ENABLED);
  ::SendMessageW(m_hWnd, TB_SETBUTTONINFOW, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(&info));
}

void CToolBar::GetButtonInfo(int nIndex, UINT& nID, UINT& nStyle, int& iImage) const {
  TBBUTTON b{};
  ::SendMessageW(m_hWnd, TB_GETBUTTON, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(&b));
  nID = static_cast<UINT>(b.idCommand);
  nStyle = MAKELONG(b.fsStyle, b.fsState ^ TBSTATE_ENABLED);
  iImage = b.iBitmap;
}

// Takes the same values GetButtonInfo gives out, so a button can be read, altered and written
// back. The text is not in the mask and stays as it was.
void CToolBar::SetButtonInfo(int nIndex, UINT nID, UINT nStyle, int iImage) {
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_COMMAND | TBIF_STYLE | TBIF_STATE | TBIF_BYINDEX;
  info.idCommand = static_cast<int>(nID);
  info.fsStyle = static_cast<BYTE>(LOWORD(nStyle));
  info.fsState = static_cast<BYTE>(HIWORD(nStyle) ^ TBSTATE_ENABLED);
  // A separator's image is its width, as the control keeps it.
  info.dwMask |= TBIF_IMAGE;
  info.iImage = iImage;
  ::SendMessageW(m_hWnd, TB_SETBUTTONINFOW, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(&info));
  Invalidate();
}

BOOL CToolBar::SetButtonText(int nIndex, LPCTSTR lpszText) {
  if (nIndex < 0 || nIndex >= GetCount()) return FALSE;
  // The texts are matched to buttons by index, so the list grows when the control holds more
  // buttons than SetButtons knew of.
  if (m_texts.size() < static_cast<size_t>(GetCount())) m_texts.resize(static_cast<size_t>(GetCount()));
  m_texts[static_cast<size_t>(nIndex)] = lpszText ? lpszText : L"";
  TBBUTTONINFOW info{};
  info.cbSize = sizeof info;
  info.dwMask = TBIF_TEXT | TBIF_BYINDEX;
  // The field is not const because the structure also serves for reading; setting a text only
  // reads through it.
  info.pszText = const_cast<LPWSTR>(m_texts[static_cast<size_t>(nIndex)].GetString());
  return static_cast<BOOL>(
      ::SendMessageW(m_hWnd, TB_SETBUTTONINFOW, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(&info)));
}

CString CToolBar::GetButtonText(int nIndex) const {
  return nIndex >= 0 && static_cast<size_t>(nIndex) < m_texts.size() ? m_texts[static_cast<size_t>(nIndex)] : CString();
}

CSize CToolBar::CalcSize() const {
  // The buttons in one row: the right edge of the last one and the tallest.
  CSize size(0, m_sizeButton.cy);
  for (int i = 0; i < GetCount(); ++i) {
    CRect rect;
    GetItemRect(i, &rect);
    // With right edges at 23 and 46 the row is 46 wide. A button whose rectangle can't be had
    // counts as empty and changes nothing.
    size.cx = std::max<LONG>(size.cx, rect.right);
    size.cy = std::max<LONG>(size.cy, rect.bottom);
  }
  return size;
}

CSize CToolBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) {
  CSize size = CalcSize();
  CRect inside;
  CalcInsideRect(inside, bHorz);  // negative: what the borders take
  // Starting from an empty rectangle, the borders push its size below zero, so subtracting adds
  // them: a height of 22 with an inside height of -2 becomes 24.
  size.cx -= inside.Width();
  size.cy -= inside.Height();
  if (bStretch) {
    if (bHorz)
      size.cx = 32767;
    else
      size.cy = 32767;
  }
  return size;
}

// The requested length is ignored, so the bar stays in one row. Docking flags are tested first,
// horizontal before vertical; a bar that is not being docked never stretches.
CSize CToolBar::CalcDynamicLayout(int nLength, DWORD nMode) {
  (void)nLength;
  if (nMode & LM_HORZDOCK) return CalcFixedLayout((nMode & LM_STRETCH) != 0, TRUE);
  if (nMode & LM_VERTDOCK) return CalcFixedLayout((nMode & LM_STRETCH) != 0, FALSE);
  return CalcFixedLayout(FALSE, (nMode & LM_HORZ) != 0);
}

void CToolBar::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) {
  UpdateItems<CToolCmdUI>(this, pTarget, bDisableIfNoHndler, GetCount());
}

// The control paints its buttons itself.
void CToolBar::OnPaint() { Default(); }
BOOL CToolBar::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }

// ---------------------------------------------------------------------------
// The status bar.

BEGIN_MESSAGE_MAP(CStatusBar, CControlBar)
ON_WM_PAINT()
ON_WM_ERASEBKGND()
ON_WM_SIZE()
END_MESSAGE_MAP()

CStatusBar::~CStatusBar() { DestroyWindow(); }

BOOL CStatusBar::Create(CWnd* pParentWnd, DWORD dwStyle, UINT nID) { return CreateEx(pParentWnd, 0, dwStyle, nID); }

BOOL CStatusBar::CreateEx(CWnd* pParentWnd, DWORD dwCtrlStyle, DWORD dwStyle, UINT nID) {
  m_dwStyle = dwStyle & CBRS_ALL;
  DWORD dwWndStyle = (dwStyle & ~static_cast<DWORD>(CBRS_ALL)) | dwCtrlStyle | CCS_NOPARENTALIGN | CCS_NOMOVEY |
                     CCS_NODIVIDER | CCS_NORESIZE;
  return CWnd::CreateEx(0, STATUSCLASSNAMEW, nullptr, dwWndStyle, CRect(0, 0, 0, 0), pParentWnd, nID);
}

int CStatusBar::TextWidth(const CString& text) const {
  HDC hdc = ::GetDC(m_hWnd);
  if (!hdc) return 0;
  HFONT hFont = reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
  // When the control reports no font it uses the system font, which a fresh device context already
  // has selected, so nothing needs to be selected then.
  HGDIOBJ old = hFont ? ::SelectObject(hdc, hFont) : nullptr;
  SIZE size{};
  ::GetTextExtentPoint32W(hdc, text.GetString(), text.GetLength(), &size);
  if (old) ::SelectObject(hdc, old);
  ::ReleaseDC(m_hWnd, hdc);
  return size.cx;
}

// Replaces all panes, measuring each text in the bar's current font, so the window should exist
// first: without a usable device context the widths come out as 0. A missing string makes the
// result FALSE, but the remaining panes are still set up.
BOOL CStatusBar::SetIndicators(const UINT* lpIDArray, int nIDCount) {
  if (nIDCount < 0) return FALSE;
  m_panes.assign(static_cast<size_t>(nIDCount), Pane());
  BOOL bResult = TRUE;
  for (int i = 0; i < nIDCount; ++i) {
    Pane& pane = m_panes[static_cast<size_t>(i)];
    pane.nID = lpIDArray ? lpIDArray[i] : 0;
    if (pane.nID == ID_SEPARATOR) {
      // Only a separator in first place stretches, which gives the usual wide message area on the
      // left. One further along is a narrow pane without borders.
      pane.nStyle = SBPS_NOBORDERS | (i == 0 ? SBPS_STRETCH : 0);
      pane.cxText = 1;
      continue;
    }
    // The pane is as wide as its text.
    std::wstring text;
    if (!qmv::platform::LoadStringResource(AfxGetResourceHandle(), pane.nID, text)) bResult = FALSE;
    pane.strText = text.c_str();
    pane.cxText = TextWidth(pane.strText);
  }
  UpdateAllPanes(TRUE, TRUE);
  return bResult;
}

int CStatusBar::CommandToIndex(UINT nIDFind) const {
  for (size_t i = 0; i < m_panes.size(); ++i)
    if (m_panes[i].nID == nIDFind) return static_cast<int>(i);
  return -1;
}

UINT CStatusBar::GetItemID(int nIndex) const {
  return nIndex >= 0 && nIndex < GetCount() ? m_panes[static_cast<size_t>(nIndex)].nID : 0;
}

void CStatusBar::GetItemRect(int nIndex, LPRECT lpRect) const {
  if (!::SendMessageW(m_hWnd, SB_GETRECT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpRect)))
    ::SetRectEmpty(lpRect);
}

void CStatusBar::GetPaneInfo(int nIndex, UINT& nID, UINT& nStyle, int& cxWidth) const {
  // A bad index leaves the caller's variables untouched, so they need values beforehand.
  if (nIndex < 0 || nIndex >= GetCount()) return;
  const Pane& pane = m_panes[static_cast<size_t>(nIndex)];
  nID = pane.nID;
  nStyle = pane.nStyle;
  cxWidth = pane.cxText;
}

void CStatusBar::SetPaneInfo(int nIndex, UINT nID, UINT nStyle, int cxWidth) {
  if (nIndex < 0 || nIndex >= GetCount()) return;
  Pane& pane = m_panes[static_cast<size_t>(nIndex)];
  pane.nID = nID;
  pane.nStyle = nStyle;
  pane.cxText = cxWidth;
  // Width and stretch may both have changed, so the edges are worked out again along with the
  // texts.
  UpdateAllPanes(TRUE, TRUE);
}

UINT CStatusBar::GetPaneStyle(int nIndex) const {
  return nIndex >= 0 && nIndex < GetCount() ? m_panes[static_cast<size_t>(nIndex)].nStyle : 0;
}

void CStatusBar::SetPaneStyle(int nIndex, UINT nStyle) {
  if (nIndex < 0 || nIndex >= GetCount() || m_panes[static_cast<size_t>(nIndex)].nStyle == nStyle) return;
  m_panes[static_cast<size_t>(nIndex)].nStyle = nStyle;
  // The drawing style travels with the text message, so sending the texts again is enough; the
  // pane edges are not recalculated here.
  UpdateAllPanes(FALSE, TRUE);
}

CString CStatusBar::GetPaneText(int nIndex) const {
  return nIndex >= 0 && nIndex < GetCount() ? m_panes[static_cast<size_t>(nIndex)].strText : CString();
}

BOOL CStatusBar::SetPaneText(int nIndex, LPCTSTR lpszNewText, BOOL bUpdate) {
  if (nIndex < 0 || nIndex >= GetCount()) return FALSE;
  Pane& pane = m_panes[static_cast<size_t>(nIndex)];
  CString text = lpszNewText ? lpszNewText : L"";
  // Unchanged text is a success without any message, which spares the control a redraw on every
  // command update.
  if (pane.strText == text) return TRUE;
  pane.strText = text;
  // Without bUpdate the text is only stored, and appears with the next update that sends texts.
  if (bUpdate) UpdateAllPanes(FALSE, TRUE);
  return TRUE;
}

// Sends the pane records to the control, edges and texts separately, so that each caller pays only
// for what it changed. Without a window it does nothing and the records simply wait.
void CStatusBar::UpdateAllPanes(BOOL bUpdateRects, BOOL bUpdateText) {
  if (!m_hWnd) return;
  const int n = GetCount();
  if (bUpdateRects) {
    // Right edges: fixed panes at the right end, the stretching one takes
    // what they leave.
    CRect client;
    GetClientRect(&client);
    // Room beside each text for its borders and some space: 8 pixels when a border is 1 wide.
    int gap = ::GetSystemMetrics(SM_CXBORDER) * 2 + 6;
    int fixed = 0;
    for (const Pane& pane : m_panes)
      if (!(pane.nStyle & SBPS_STRETCH)) fixed += pane.cxText + gap;
    // In a client 400 wide with a stretching pane and texts of 30 and 40, the fixed panes take 38
    // + 48 = 86 and the first gets 314. The edges are then 314, 352 and 400. A window too narrow
    // gives the stretching pane 0 rather than a negative width.
    int stretch = std::max(client.Width() - fixed, 0);
    std::vector<int> edges(static_cast<size_t>(n));
    int right = 0;
    for (int i = 0; i < n; ++i) {
      const Pane& pane = m_panes[static_cast<size_t>(i)];
      right += (pane.nStyle & SBPS_STRETCH) ? stretch : pane.cxText + gap;
      edges[static_cast<size_t>(i)] = right;
    }
    // The control reads -1 as its own right edge, so rounding or a narrow window leaves no strip
    // behind the last pane.
    if (n > 0) edges.back() = -1;  // the last pane runs to the end
    ::SendMessageW(m_hWnd, SB_SETPARTS, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(edges.data()));
  }
  if (bUpdateText) {
    // The message wants the pane index in the low byte and the drawing type in the next, hence the
    // 0xFF00 mask: pane 2 with SBPS_POPOUT (0x0200) is sent as 0x0202. The disabled and stretch
    // flags lie above those bits and never reach the control, so a disabled pane has to be blanked
    // through its text.
    for (int i = 0; i < n; ++i) {
      const Pane& pane = m_panes[static_cast<size_t>(i)];
      // A disabled pane shows nothing.
      LPCWSTR text = (pane.nStyle & SBPS_DISABLED) ? L"" : pane.strText.GetString();
      ::SendMessageW(m_hWnd, SB_SETTEXTW, static_cast<WPARAM>(i) | (pane.nStyle & 0xFF00),
                     reinterpret_cast<LPARAM>(text));
    }
  }
}

CSize CStatusBar::CalcFixedLayout(BOOL bStretch, BOOL bHorz) {
  // One line of the bar's font with its borders.
  HDC hdc = ::GetDC(m_hWnd);
  TEXTMETRICW tm{};
  if (hdc) {
    HFONT hFont = reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0));
    HGDIOBJ old = hFont ? ::SelectObject(hdc, hFont) : nullptr;
    ::GetTextMetricsW(hdc, &tm);
    if (old) ::SelectObject(hdc, old);
    ::ReleaseDC(m_hWnd, hdc);
  }
  CRect inside;
  CalcInsideRect(inside, bHorz);
  // A font 16 high with a border of 1 needs 16 + 4 + 2 = 22. The inside height is negative, so
  // subtracting it adds the bar's own borders on top.
  int cy = tm.tmHeight + ::GetSystemMetrics(SM_CYBORDER) * 4 + 2 - inside.Height();
  return CSize(bStretch ? 32767 : 0, cy);
}

void CStatusBar::OnUpdateCmdUI(CFrameWnd* pTarget, BOOL bDisableIfNoHndler) {
  UpdateItems<CStatusCmdUI>(this, pTarget, bDisableIfNoHndler, GetCount());
}

void CStatusBar::OnSize(UINT nType, int cx, int cy) {
  // The control handles its new size first; the edges then follow from the new client width. The
  // texts have not changed and are not sent again.
  Default();
  (void)nType;
  (void)cx;
  (void)cy;
  UpdateAllPanes(TRUE, FALSE);
}

void CStatusBar::OnPaint() { Default(); }
BOOL CStatusBar::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
