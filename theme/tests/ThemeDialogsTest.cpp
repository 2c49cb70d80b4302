// Themed dialogs, resizable pages and sheets, dock bars, floating dock
// frames and the options page frame.
#include <gtest/gtest.h>

#include <string>

#include "app/AppProfile.h"
#include "platform/mfc/afxcmn.h"
#include "platform/user/WindowCapture.h"
#include "theme/Dpi.h"
#include "theme/ThemeButton.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeDialogs.h"
#include "theme/ThemeSettings.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::theme_test;

// Creates real themed dialogs, sheets, bars and frames and checks the messages they answer, the
// sizes they report and the pixels they draw. Each test applies a palette before it creates its
// windows, as the expected colours are read from ThemeColors afterwards. Where a result exists
// only during a call, a small derived class records it: scroll codes, a page's first size, a
// sheet's extended style. Windows are detached or destroyed at the end of each round so the next
// one starts afresh.
class ThemeDialogsTest : public ThemeTest {};

// Names the C++ class permanently attached to a window. Only the permanent map is searched, so a
// window that was never subclassed gives an empty string instead of a temporary wrapper's class.
std::string WrapperOf(HWND child) {
  CWnd* wrapper = CWnd::FromHandlePermanent(child);
  return wrapper ? wrapper->GetRuntimeClass()->m_lpszClassName : "";
}

TEST_F(ThemeDialogsTest, ChildDialogsKeepTheModeAndUntitledOnesPassKeysOn) {
  ApplyPalette(0, 2);
  // The title alone decides passThrough: it is true for both untitled dialogs, in modes 0 and 2,
  // and false for both titled ones, in modes 0 and 1.
  struct Case {
    LPCWSTR title;
    int mode;
    bool passThrough;
  } cases[] = {{L"", 0, true}, {L"Inner", 0, false}, {L"", 2, true}, {L"Inner", 1, false}};
  for (const Case& c : cases) {
    Host host(300, 200);
    HWND child = host.Add(L"#32770", c.title, WS_CHILD, 0, 0, 200, 100, 5);
    host.ThemeChildControls(&host, c.mode);
    // The cast gives null both when nothing was attached and when another class was, so the
    // assertion below covers either failure.
    auto* dialog = dynamic_cast<CQMVThemeDialog*>(CWnd::FromHandlePermanent(child));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(c.mode, dialog->m_themeMode);
    EXPECT_EQ(c.passThrough, dialog->m_passThrough);
    MSG tab{child, WM_KEYDOWN, VK_TAB, 0, 0, {}};
    // FALSE means the dialog did not consume the Tab key, which leaves it for the windows above.
    if (c.passThrough) { EXPECT_FALSE(dialog->PreTranslateMessage(&tab)); }
  }
}

// A child dialog that records the trackbar's notifications.
struct Recorder : CQMVThemeDialog {
  std::vector<UINT> codes;
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    // Recorded before the base class handles the message, so a code sent from inside that handler
    // lands after the one that caused it.
    if (message == WM_HSCROLL) codes.push_back(LOWORD(wParam));
    return CQMVThemeDialog::OnWndMsg(message, wParam, lParam, result);
  }
};

TEST_F(ThemeDialogsTest, ReleasingASliderThumbInAdjustedPagesEndsTheTrack) {
  ApplyPalette(0, 2);
  for (int mode : {0, 2}) {
    Host host(300, 200);
    HWND child = host.Add(L"#32770", L"Page", WS_CHILD, 0, 0, 280, 100, 5);
    // The trackbar is a child of the dialog, not of the host, because a trackbar's scroll messages
    // go to its parent.
    HWND slider = CreateWindowExW(0, TRACKBAR_CLASSW, L"", WS_CHILD | WS_VISIBLE, 10, 10, 200, 30, child,
                                  reinterpret_cast<HMENU>(7), nullptr, nullptr);
    Recorder recorder;
    // Set directly, as this dialog is subclassed here and not by ThemeChildControls.
    recorder.m_themeMode = mode;
    recorder.SubclassWindow(child);
    CSliderCtrl sliderObject;
    sliderObject.SubclassWindow(slider);
    // Plays the release of the thumb: the low word is the code and the high word the position, 5.
    recorder.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 5), reinterpret_cast<LPARAM>(slider));
    const bool ended = std::find(recorder.codes.begin(), recorder.codes.end(), static_cast<UINT>(TB_ENDTRACK)) !=
                       recorder.codes.end();
    // Only mode 2 adds the end of the track; mode 0 must leave the notification as it came.
    EXPECT_EQ(mode == 2, ended) << "mode " << mode;
    // Both objects let go of their windows before they are destroyed, which happens before the
    // host goes.
    sliderObject.UnsubclassWindow();
    recorder.UnsubclassWindow();
  }
}

TEST_F(ThemeDialogsTest, ResizablePagesAndSheetsAreThemed) {
  for (const Palette& palette : kPalettes) {
    ApplyPalette(palette.mode, palette.style);
    SCOPED_TRACE(palette.name);
    // The page's size when it was initialised.
    struct Page : CQMVThemeResizablePropertyPage {
      using CQMVThemeResizablePropertyPage::CQMVThemeResizablePropertyPage;
      CRect initial;
      BOOL OnInitDialog() override {
        // Measured before the base class runs, so nothing it does to the page can alter the size
        // compared later.
        GetWindowRect(&initial);
        return CQMVThemeResizablePropertyPage::OnInitDialog();
      }
    } page(30001);
    CQMVThemeResizablePropertySheet sheet(L"Options");
    sheet.AddPage(&page);
    ASSERT_TRUE(sheet.Create(nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE));
    Pump();
    ASSERT_TRUE(page.GetSafeHwnd());
    EXPECT_EQ("CQMVThemeButton", WrapperOf(page.GetDlgItem(30003)->GetSafeHwnd()));
    EXPECT_EQ("CQMVThemeRadioOrCheck", WrapperOf(page.GetDlgItem(30004)->GetSafeHwnd()));
    // The page cannot be made smaller than it started.
    const CRect initial = page.initial;
    // Starts at zero, so the minimum sizes checked below have to come from the page's own answer.
    MINMAXINFO limits{};
    page.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(initial.Width(), limits.ptMinTrackSize.x);
    EXPECT_EQ(initial.Height(), limits.ptMinTrackSize.y);
    // The sheet answers its children in the sheet colour.
    CClientDC dc(&sheet);
    // The message is sent by hand with the OK button as the asking child. The answer has two
    // parts, the returned brush and the background colour set on the DC, and both are checked.
    HBRUSH brush = reinterpret_cast<HBRUSH>(
        sheet.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc.GetSafeHdc()),
                          reinterpret_cast<LPARAM>(sheet.GetDlgItem(IDOK)->GetSafeHwnd())));
    EXPECT_EQ(ThemeSheetBrush(), brush);
    EXPECT_EQ(ThemeColors.PropertySheetBackground, dc.GetBkColor());
    auto picture = qmv::platform::user::CaptureWindow(sheet.m_hWnd, false);
    ASSERT_TRUE(picture);
    SavePng(*picture, std::string("sheet-") + palette.name + ".png");
    sheet.DestroyWindow();
  }
}

TEST_F(ThemeDialogsTest, ModalSheetsAreMirroredForRightToLeftLanguages) {
  ApplyPalette(0, 2);
  for (int language : {0x040D, 0x0409}) {
    // Written before the sheet is constructed, so the language is in place whenever the sheet
    // reads it.
    AppWriteProfileInt(L"Settings", L"InterfaceLanguage", language);
    CQMVThemeResizablePropertyPage page(30001);
    struct Sheet : CQMVThemeResizablePropertySheet {
      using CQMVThemeResizablePropertySheet::CQMVThemeResizablePropertySheet;
      DWORD exStyle = 0;
      BOOL OnInitDialog() override {
        const BOOL result = CQMVThemeResizablePropertySheet::OnInitDialog();
        // Read after the base class has initialised the sheet, so that a mirrored layout applied
        // by then is seen.
        exStyle = GetExStyle();
        // Posted, not sent, so the cancel is handled by the modal loop once it runs; without it
        // DoModal would wait for a user.
        PostMessage(WM_COMMAND, IDCANCEL);
        return result;
      }
    } sheet(L"Options");
    sheet.AddPage(&page);
    sheet.DoModal();
    EXPECT_EQ(language == 0x040D, (sheet.exStyle & WS_EX_LAYOUTRTL) != 0) << std::hex << language;
  }
  // Puts the shared setting back to 0 so that later tests do not inherit the last language.
  AppWriteProfileInt(L"Settings", L"InterfaceLanguage", 0);
}

TEST_F(ThemeDialogsTest, DockBarsPaintTheWindowColour) {
  for (int mode : {0, 1}) {
    ApplyPalette(mode, 1);  // style 1 light too: the flag, not the palette, decides
    Host host(300, 200);
    CQMVThemeDockBar bar;
    ASSERT_TRUE(bar.Create(&host, WS_CHILD | WS_VISIBLE | CBRS_TOP, AFX_IDW_DOCKBAR_TOP));
    // Gives the bar the exact 300 by 40 area that is checked for colour below.
    bar.MoveWindow(0, 0, 300, 40);
    auto picture = host.Capture();
    EXPECT_TRUE(AreaIs(*picture, CRect(0, 0, 300, 40), ThemeColors.WindowBackground)) << mode;
    bar.DestroyWindow();
  }
}

TEST_F(ThemeDialogsTest, PageFrameCaptionsFadeAndFit) {
  for (const Palette& palette : kPalettes) {
    ApplyPalette(palette.mode, palette.style);
    SCOPED_TRACE(palette.name);
    Host host(300, 100);
    CQMVThemePropPageFrame frame;
    ASSERT_TRUE(frame.CreateFrameWindow(WS_CHILD | WS_VISIBLE, CRect(10, 10, 290, 90), &host, 1));
    CString name;
    frame.GetWindowText(name);
    EXPECT_EQ(CString(L"QMVTheme Page Frame"), name);
    frame.SetShowCaption(TRUE);
    frame.SetCaptionHeight(20);
    frame.SetCaption(L"Playback");
    auto picture = host.Capture();
    SavePng(*picture, std::string("pageframe-") + palette.name + ".png");
    const CRect caption = frame.CalcCaptionArea();
    CRect area = caption;
    // The caption area is in the frame's own coordinates, and the frame sits at (10, 10) in the
    // captured host.
    area.OffsetRect(10, 10);
    // The fade runs from the selection colour at the left edge to the content colour at the right;
    // the bottom row is sampled to keep clear of the caption text.
    EXPECT_EQ(Px(ThemeColors.SelectedBackground), Pixel(*picture, area.left, area.bottom - 1));
    EXPECT_EQ(Px(ThemeColors.ContentBackground), Pixel(*picture, area.right - 1, area.bottom - 1));
    EXPECT_TRUE(HasInk(*picture, area, ThemeColors.PageCaptionText));
    // The border in the control colour around it all.
    EXPECT_TRUE(RingIs(*picture, CRect(10, 10, 290, 90), ThemeColors.ControlBorder));
    frame.DestroyWindow();
  }
}

TEST_F(ThemeDialogsTest, FloatingFramesSizeTheirFrameForTheirDpi) {
  ApplyPalette(0, 2);
  for (int dpi : {96, 192}) {
    UseMonitorDpi(dpi);
    // Frames delete themselves when their window goes.
    auto* owner = new CFrameWnd;
    owner->Create(nullptr, L"Main", WS_OVERLAPPEDWINDOW, CRect(0, 0, 400, 300));
    auto* frame = new CQMVThemeMiniDockFrameWnd;
    ASSERT_TRUE(frame->Create(owner, CBRS_ALIGN_ANY));
    CRect rect(0, 0, 200, 100);
    frame->CalcWindowRect(&rect, 0);
    CRect expected(0, 0, 200, 100);
    // The expected size leaves out the client edge even if the frame has that style, and uses the
    // DPI of this round, so borders at 192 are measured for 192.
    DpiAdjustWindowRectEx(&expected, frame->GetStyle(), frame->GetExStyle() & ~WS_EX_CLIENTEDGE, dpi);
    EXPECT_EQ(expected, rect) << dpi;
    // The owned frame goes first: destroying the owner would take the frame's window with it and
    // leave this pointer dangling.
    frame->DestroyWindow();
    owner->DestroyWindow();
  }
}

}  // namespace
