// The DPI-aware resizable dialog: controls placed from the template in the
// font of the dialog's DPI, moved or widened with a larger dialog, a DPI
// change applied, and the size kept in dialog units in the profile.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/AppProfile.h"
#include "platform/base/winbase.h"
#include "theme/Dpi.h"
#include "theme/DpiDialog.h"
#include "theme/ThemeSettings.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::theme_test;

class DpiDialogTest : public ThemeTest {};

struct Dialog : CDpiAwareResizableDialog {
  Dialog() : CDpiAwareResizableDialog(30010) {}
  UINT GetDialogTemplateId() const override { return 30010; }
  int layoutChanges = 0;
  void OnDpiLayoutChanged() override { ++layoutChanges; }
};

CRect ChildRect(CWnd& dialog, int id) {
  CRect rect;
  dialog.GetDlgItem(id)->GetWindowRect(&rect);
  dialog.ScreenToClient(&rect);
  return rect;
}

TEST_F(DpiDialogTest, ControlsFollowTheTemplateAtTheDialogsDpi) {
  for (int dpi : {96, 192}) {
    UseMonitorDpi(dpi);
    SCOPED_TRACE(dpi);
    Dialog dialog;
    ASSERT_TRUE(dialog.Create(30010));
    int w = 0, h = 0;
    ASSERT_TRUE(GetDialogFontMetrics(static_cast<UINT>(dpi), L"DejaVu Sans", 9, &w, &h));
    EXPECT_EQ(dpi, dialog.m_dpi);
    LOGFONTW font{};
    dialog.m_dialogFont.GetLogFont(&font);
    EXPECT_EQ(-MulDiv(9, dpi, 72), font.lfHeight);
    EXPECT_EQ(reinterpret_cast<LRESULT>(dialog.m_dialogFont.GetSafeHandle()),
              dialog.GetDlgItem(30011)->SendMessage(WM_GETFONT));
    // The window is the template's size in pixels plus the frame for this
    // DPI; controls are placed from the template, the wide edit growing by
    // whatever the client area differs from the template (nothing where the
    // frame matches its computation).
    CRect wanted(0, 0, MulDiv(200, w, 4), MulDiv(100, h, 8));
    DpiAdjustWindowRectEx(&wanted, dialog.GetStyle(), dialog.GetExStyle(), static_cast<UINT>(dpi));
    CRect window, client;
    dialog.GetWindowRect(&window);
    dialog.GetClientRect(&client);
    EXPECT_EQ(wanted.Size(), window.Size());
    const int dx = client.Width() - MulDiv(200, w, 4);
    if (dpi == 96) {
      EXPECT_EQ(0, dx);
    }
    EXPECT_EQ(CRect(MulDiv(50, w, 4), MulDiv(4, h, 8), MulDiv(190, w, 4) + dx, MulDiv(16, h, 8)),
              ChildRect(dialog, 30011));
    const CRect combo = ChildRect(dialog, 30013);
    EXPECT_EQ(MulDiv(4, w, 4), combo.left);
    EXPECT_NE(MulDiv(60, h, 8), combo.Height());  // a combo box keeps its closed height
    EXPECT_EQ(dialog.m_dluSize, CSize(200, 100));
    dialog.DestroyWindow();
  }
}

TEST_F(DpiDialogTest, ADpiChangeReappliesFontLayoutAndSizeAtTheSuggestedPlace) {
  UseMonitorDpi(96);
  Dialog dialog;
  ASSERT_TRUE(dialog.Create(30010));
  dialog.ShowWindow(SW_SHOWNOACTIVATE);
  // The same DPI again changes nothing.
  dialog.SendMessage(WM_DPICHANGED, MAKEWPARAM(96, 96), 0);
  EXPECT_EQ(0, dialog.layoutChanges);
  UseMonitorDpi(192);
  RECT suggested{300, 200, 310, 210};  // only its corner counts
  dialog.SendMessage(WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(192, dialog.m_dpi);
  EXPECT_EQ(1, dialog.layoutChanges);
  int w = 0, h = 0;
  ASSERT_TRUE(GetDialogFontMetrics(192, L"DejaVu Sans", 9, &w, &h));
  CRect window, client;
  dialog.GetWindowRect(&window);
  dialog.GetClientRect(&client);
  EXPECT_EQ(CPoint(300, 200), window.TopLeft());
  CRect wanted(0, 0, MulDiv(200, w, 4), MulDiv(100, h, 8));
  DpiAdjustWindowRectEx(&wanted, dialog.GetStyle(), dialog.GetExStyle(), 192);
  EXPECT_EQ(wanted.Size(), window.Size());
  // The button in the right half moves with the client area's difference.
  const int dx = client.Width() - MulDiv(200, w, 4);
  EXPECT_EQ(MulDiv(150, w, 4) + dx, ChildRect(dialog, 30012).left);
  LOGFONTW font{};
  dialog.m_dialogFont.GetLogFont(&font);
  EXPECT_EQ(-24, font.lfHeight);
  dialog.DestroyWindow();
}

TEST_F(DpiDialogTest, TheSizeIsKeptInDialogUnitsAndControlsFollowALargerDialog) {
  UseMonitorDpi(96);
  app.SetRegistryKey(L"Qmv Test Vendor");
  AfxGetApp()->WriteProfileString(L"Dialogs\\Resizable", L"DLUSize", L"");
  int w = 0, h = 0;
  ASSERT_TRUE(GetDialogFontMetrics(96, L"DejaVu Sans", 9, &w, &h));
  {
    Dialog dialog;
    dialog.EnablePlacementPersistence(L"Dialogs\\Resizable");
    ASSERT_TRUE(dialog.Create(30010));
    dialog.ShowWindow(SW_SHOWNOACTIVATE);
    CRect window;
    dialog.GetWindowRect(&window);
    dialog.SetWindowPos(nullptr, 0, 0, window.Width() + MulDiv(100, w, 4), window.Height() + MulDiv(40, h, 8),
                        SWP_NOMOVE | SWP_NOZORDER);
    CRect client;
    dialog.GetClientRect(&client);
    EXPECT_EQ(CSize(MulDiv(client.Width(), 4, w), MulDiv(client.Height(), 8, h)), dialog.m_dluSize);
    dialog.DestroyWindow();
  }
  const CString saved = AfxGetApp()->GetProfileString(L"Dialogs\\Resizable", L"DLUSize", L"");
  EXPECT_FALSE(saved.IsEmpty());
  int cx = 0, cy = 0;
  ASSERT_EQ(2, swscanf(saved.GetString(), L"%d,%d", &cx, &cy));
  EXPECT_NEAR(300, cx, 1);
  EXPECT_NEAR(140, cy, 1);
  // A new dialog takes that size; the button on the right half moves with
  // it, the wide edit grows, the combo on the left stays.
  Dialog again;
  again.EnablePlacementPersistence(L"Dialogs\\Resizable");
  ASSERT_TRUE(again.Create(30010));
  CRect client;
  again.GetClientRect(&client);
  EXPECT_EQ(MulDiv(cx, w, 4), client.Width());
  const int dx = client.Width() - MulDiv(200, w, 4);
  const int dy = client.Height() - MulDiv(100, h, 8);
  EXPECT_EQ(MulDiv(150, w, 4) + dx, ChildRect(again, 30012).left);
  EXPECT_EQ(MulDiv(80, h, 8) + dy, ChildRect(again, 30012).top);
  EXPECT_EQ(MulDiv(190, w, 4) + dx, ChildRect(again, 30011).right);
  EXPECT_EQ(MulDiv(4, w, 4), ChildRect(again, 30013).left);
  again.DestroyWindow();
  AfxGetApp()->WriteProfileString(L"Dialogs\\Resizable", L"DLUSize", L"");
}

// The stored placement gives the place; the size follows the DPI the dialog
// opens at, from its size in dialog units.
TEST_F(DpiDialogTest, ADialogLeftAt100PercentOpensTwiceAsLargeAt200Percent) {
  app.SetRegistryKey(L"Qmv Test Vendor");
  AfxGetApp()->WriteProfileString(L"Dialogs\\Resizable", L"DLUSize", L"");
  AfxGetApp()->WriteProfileString(L"Dialogs\\Resizable", L"WindowPlacement", L"");
  CSize sizes[2];
  CPoint places[2];
  int index = 0;
  for (int dpi : {96, 192}) {
    UseMonitorDpi(dpi);
    Dialog dialog;
    dialog.EnablePlacementPersistence(L"Dialogs\\Resizable");
    ASSERT_TRUE(dialog.Create(30010));
    // Smaller than the template may be dragged: no minimum hides the size.
    dialog.SetMinTrackSize(CSize(50, 50));
    if (index == 0) dialog.SetWindowPos(nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    dialog.ShowWindow(SW_SHOWNOACTIVATE);
    CRect window;
    dialog.GetWindowRect(&window);
    sizes[index] = window.Size();
    places[index] = window.TopLeft();
    dialog.DestroyWindow();
    ++index;
  }
  EXPECT_EQ(places[1], CPoint(40, 30));
  // The template's 200 x 100 dialog units in the font at 200%.
  int w = 0, h = 0;
  ASSERT_TRUE(GetDialogFontMetrics(192, L"DejaVu Sans", 9, &w, &h));
  CRect wanted(0, 0, MulDiv(200, w, 4), MulDiv(100, h, 8));
  DpiAdjustWindowRectEx(&wanted, WS_POPUP | WS_CAPTION | WS_THICKFRAME, 0, 192);
  EXPECT_EQ(sizes[1], wanted.Size()) << sizes[0].cx << "x" << sizes[0].cy << " at 100%";
  EXPECT_GT(sizes[1].cx, sizes[0].cx * 3 / 2);
  AfxGetApp()->WriteProfileString(L"Dialogs\\Resizable", L"DLUSize", L"");
  AfxGetApp()->WriteProfileString(L"Dialogs\\Resizable", L"WindowPlacement", L"");
}

TEST_F(DpiDialogTest, ThemedResizableDialogsAnswerInThePaletteAndTurnTheFrameDark) {
  struct Case {
    int mode, style;
    bool themed;
  } cases[] = {{0, 2, true}, {1, 1, false}};
  for (const Case& c : cases) {
    ApplyPalette(c.mode, c.style);
    struct Modeless : CQMVThemeModelessResizableDialog {
      Modeless() : CQMVThemeModelessResizableDialog(30010) {}
      UINT GetDialogTemplateId() const override { return 30010; }
    } modeless;
    struct Modal : CQMVThemeResizableDialog {
      Modal() : CQMVThemeResizableDialog(30010) {}
      UINT GetDialogTemplateId() const override { return 30010; }
    } themed;
    ASSERT_TRUE(modeless.Create(30010));
    ASSERT_TRUE(themed.Create(30010));
    themed.ApplyTheme();
    for (CDialog* dialog : {static_cast<CDialog*>(&modeless), static_cast<CDialog*>(&themed)}) {
      CClientDC dc(dialog);
      HBRUSH brush = reinterpret_cast<HBRUSH>(
          dialog->SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.GetSafeHdc()),
                              reinterpret_cast<LPARAM>(dialog->GetDlgItem(30012)->GetSafeHwnd())));
      EXPECT_EQ(c.themed, brush == ThemeWindowBrush()) << c.mode;
    }
    // The themed one wraps its controls once its own setup is done.
    EXPECT_EQ(c.themed, CWnd::FromHandlePermanent(themed.GetDlgItem(30012)->GetSafeHwnd()) != nullptr);
    modeless.DestroyWindow();
    themed.DestroyWindow();
  }
}

TEST_F(DpiDialogTest, ModelessDialogsHideOnOkAndCancelAndKeepTheirWindowAndStyle) {
  struct Modeless : CModelessResizableDialog {
    Modeless() : CModelessResizableDialog(30010) {}
    UINT GetDialogTemplateId() const override { return 30010; }
  } dialog;
  ASSERT_TRUE(dialog.Create(30010));
  const DWORD exStyle = dialog.GetExStyle();
  for (UINT command : {IDOK, IDCANCEL}) {
    dialog.ShowWindow(SW_SHOW);
    ASSERT_TRUE(dialog.IsWindowVisible());
    dialog.SendMessage(WM_COMMAND, command);
    EXPECT_TRUE(::IsWindow(dialog.m_hWnd)) << command;
    EXPECT_FALSE(dialog.IsWindowVisible()) << command;
    EXPECT_EQ(exStyle, dialog.GetExStyle()) << command;
  }
  dialog.DestroyWindow();
}

// A dialog whose update handlers grey its Apply button and set the state of
// two menu commands.
constexpr UINT kChecked = 30040, kUnhandled = 30041, kInSubmenu = 30042, kRemoved = 30043;

struct HelpDialog : CDpiAwareResizableDialog {
  HelpDialog() : CDpiAwareResizableDialog(30030) {}
  UINT GetDialogTemplateId() const override { return 30030; }
  int applyUpdates = 0, subUpdates = 0;
  void OnUpdateApply(CCmdUI* ui) {
    ++applyUpdates;
    ui->Enable(FALSE);
  }
  void OnUpdateChecked(CCmdUI* ui) { ui->SetCheck(1); }
  void OnUpdateRemoved(CCmdUI* ui) { ui->m_pMenu->DeleteMenu(ui->m_nIndex, MF_BYPOSITION); }
  void OnUpdateSubmenu(CCmdUI* ui) {
    ++subUpdates;
    ui->ContinueRouting();
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(HelpDialog, CDpiAwareResizableDialog)
ON_UPDATE_COMMAND_UI(30032, &HelpDialog::OnUpdateApply)
ON_UPDATE_COMMAND_UI(kChecked, &HelpDialog::OnUpdateChecked)
ON_UPDATE_COMMAND_UI(kRemoved, &HelpDialog::OnUpdateRemoved)
ON_UPDATE_COMMAND_UI(kInSubmenu, &HelpDialog::OnUpdateSubmenu)
END_MESSAGE_MAP()

int IconWidth(HWND control) {
  auto icon = reinterpret_cast<HICON>(SendMessageW(control, STM_GETICON, 0, 0));
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return 0;
  BITMAP bitmap{};
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return bitmap.bmWidth;
}

TEST_F(DpiDialogTest, StaticIconsTakeTheControlsSizeAgainAfterADpiChange) {
  UseMonitorDpi(96);
  HelpDialog dialog;
  ASSERT_TRUE(dialog.Create(30030));
  dialog.ShowWindow(SW_SHOWNOACTIVATE);
  HWND icon = dialog.GetDlgItem(30031)->GetSafeHwnd();
  auto side = [&] {
    CRect client;
    ::GetClientRect(icon, &client);
    return std::min(client.Width(), client.Height());
  };
  struct Case {
    int id;
    bool stays;  // a record is kept
  } cases[] = {{30031, true}, {30033, false}, {4711, false}};
  for (const Case& c : cases) dialog.SetStaticIcon(c.id, IDI_INFORMATION, true);
  ASSERT_EQ(dialog.m_staticIcons.size(), 1u);
  EXPECT_EQ(dialog.m_staticIcons[0].controlId, 30031);
  EXPECT_EQ(IconWidth(icon), side());
  EXPECT_EQ(SendMessageW(dialog.GetDlgItem(30033)->GetSafeHwnd(), STM_GETICON, 0, 0), 0);
  const int before = side();
  UseMonitorDpi(192);
  dialog.SendMessage(WM_DPICHANGED, MAKEWPARAM(192, 192), 0);
  EXPECT_GT(side(), before);
  EXPECT_EQ(IconWidth(icon), side());
  dialog.DestroyWindow();
}

TEST_F(DpiDialogTest, UpdateHandlersRunAtInitialisationAndForPopupMenus) {
  HelpDialog dialog;
  ASSERT_TRUE(dialog.Create(30030));
  // Right after initialisation the dialog's handler greyed its button.
  EXPECT_GE(dialog.applyUpdates, 1);
  EXPECT_FALSE(dialog.GetDlgItem(30032)->IsWindowEnabled());
  CMenu popup, submenu;
  popup.CreatePopupMenu();
  submenu.CreatePopupMenu();
  submenu.AppendMenu(MF_STRING, kInSubmenu, L"Inner");
  popup.AppendMenu(MF_STRING, kChecked, L"Checked");
  popup.AppendMenu(MF_SEPARATOR, 0, nullptr);
  popup.AppendMenu(MF_STRING, kRemoved, L"Removed");
  popup.AppendMenu(MF_STRING, kUnhandled, L"Unhandled");
  popup.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(submenu.m_hMenu), L"More");
  dialog.SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup.m_hMenu), 0);
  // The checked item is checked, the removed one gone and the one after it
  // still updated; an item without a handler stays enabled; the submenu was
  // asked through its first item.
  ASSERT_EQ(popup.GetMenuItemCount(), 4u);
  EXPECT_EQ(popup.GetMenuState(kChecked, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
  EXPECT_EQ(popup.GetMenuState(kRemoved, MF_BYCOMMAND), static_cast<UINT>(-1));
  EXPECT_EQ(popup.GetMenuState(kUnhandled, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED), 0u);
  EXPECT_EQ(dialog.subUpdates, 1);
  dialog.DestroyWindow();
}

}  // namespace
