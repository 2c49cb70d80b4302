#include "options/tests/OptionsTestUtil.h"

#include "options/PPageBase.h"
#include "platform/comctl/commctrl.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/registry/winreg.h"
#include "platform/user/WindowCapture.h"
#include "theme/ThemeSettings.h"

namespace qmv::options_test {

SaveRecorder::SaveRecorder() {
  CreateEx(0, AfxRegisterWndClass(0), L"Main", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr);
}

SaveRecorder::~SaveRecorder() {
  if (m_hWnd) DestroyWindow();
}

LRESULT SaveRecorder::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    commands.push_back(LOWORD(wParam));
    return 0;
  }
  if (message == kSaveSettingsMessage) {
    ++saveRequests;
    // One save for a run of requests, as the main window does.
    MSG next;
    // Looks ahead without removing anything: while another request is queued, this one is only
    // counted. Three requests posted in a row give saveRequests 3 and saves 1.
    if (!::PeekMessageW(&next, m_hWnd, kSaveSettingsMessage, kSaveSettingsMessage, PM_NOREMOVE)) {
      ++saves;
      if (CAppSettings* s = AfxGetAppSettings()) s->SaveSettings();
    }
    return 0;
  }
  return CWnd::WindowProc(message, wParam, lParam);
}

BOOL ButtonSheet::OnInitDialog() {
  // The base class hides the standard buttons of a modeless sheet during initialisation. Posing as
  // modal for that call keeps OK, Cancel and Apply for the tests to press.
  m_bModeless = FALSE;
  const BOOL result = CPropertySheet::OnInitDialog();
  m_bModeless = TRUE;
  return result;
}

void OptionsTest::SetUpTestSuite() {
  // A static initialiser runs once, so GDI+ is started a single time however many suites call
  // this.
  static ULONG_PTR token = [] {
    ULONG_PTR started = 0;
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&started, &input, nullptr);
    return started;
  }();
  (void)token;
}

void OptionsTest::SetUp() {
  ThemeSettings() = ThemeSettingsValues{};
  ThemeApp() = ThemeAppState{};
  qmv::theme_test::UseMonitorDpi(96);
  app = std::make_unique<CVendrakeApp>();
  // Emptied before LoadSettings, so that nothing stored by an earlier test reaches the new
  // settings.
  app->m_mainStore.Clear();
  app->m_pSettings = std::make_unique<CAppSettings>();
  app->m_pSettings->LoadSettings();
  mainWindow = std::make_unique<SaveRecorder>();
  app->m_pMainWnd = mainWindow.get();
}

void OptionsTest::TearDown() {
  // Save requests still in the queue need both the window and the settings, so they are handled
  // before either goes away.
  Pump();
  app->m_pMainWnd = nullptr;
  mainWindow.reset();
  app->m_mainStore.Clear();
  app.reset();
}

// Reads the store into a separate object, which shows what was really saved and not what the live
// settings hold.
std::unique_ptr<CAppSettings> OptionsTest::Reloaded() {
  auto s = std::make_unique<CAppSettings>();
  s->LoadSettings();
  return s;
}

void Click(CWnd& parent, int id) {
  HWND button = ::GetDlgItem(parent.m_hWnd, id);
  // A failed ASSERT leaves just this helper; the calling test carries on.
  ASSERT_NE(button, nullptr) << id;
  ::SendMessageW(button, BM_CLICK, 0, 0);
  Pump();
}

void SetText(CWnd& parent, int id, const wchar_t* text) {
  HWND edit = ::GetDlgItem(parent.m_hWnd, id);
  ASSERT_NE(edit, nullptr) << id;
  ::SetWindowTextW(edit, text);
  Pump();
}

void SelectListItem(HWND list, int item) {
  LVITEMW state{};
  state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  state.state = LVIS_SELECTED | LVIS_FOCUSED;
  ::SendMessageW(list, LVM_SETSELECTIONMARK, 0, item);
  ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&state));
  Pump();
}

// Text beyond 511 characters is cut off by the buffer.
std::wstring ListText(HWND list, int item, int subItem) {
  wchar_t buffer[512] = {};
  LVITEMW lv{};
  lv.iSubItem = subItem;
  lv.pszText = buffer;
  lv.cchTextMax = 512;
  ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lv));
  return buffer;
}

// Compares the first column exactly, including case, and gives -1 when no row matches.
int FindListItem(HWND list, const wchar_t* text) {
  const int count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i)
    if (ListText(list, i, 0) == text) return i;
  return -1;
}

void Choose(CWnd& parent, int id, int item) {
  HWND combo = ::GetDlgItem(parent.m_hWnd, id);
  ASSERT_NE(combo, nullptr) << id;
  ::SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(item), 0);
  // CB_SETCURSEL does not notify the parent, so the selection change is sent by hand for the
  // page's handler to run.
  parent.SendMessage(WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
  Pump();
}

int Selected(CWnd& parent, int id) {
  return static_cast<int>(::SendDlgItemMessageW(parent.m_hWnd, id, CB_GETCURSEL, 0, 0));
}

std::wstring Text(CWnd& parent, int id) {
  wchar_t text[256] = {};
  ::GetDlgItemTextW(parent.m_hWnd, id, text, 256);
  return text;
}

void Press(CPropertySheet& sheet, int button) {
  sheet.PressButton(button);
  Pump();
}

// Stands in for the idle message of a modal loop, on which a page runs its update handlers, such
// as those that enable buttons.
void Idle(CWnd& page) { page.SendMessage(WM_KICKIDLE, 0, 0); }

bool Enabled(CWnd& parent, int id) { return ::IsWindowEnabled(::GetDlgItem(parent.m_hWnd, id)) != FALSE; }
bool Shown(CWnd& parent, int id) { return ::IsWindowVisible(::GetDlgItem(parent.m_hWnd, id)) != FALSE; }
bool Checked(CWnd& parent, int id) {
  return ::SendMessageW(::GetDlgItem(parent.m_hWnd, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool ApplyEnabled(CPropertySheet& sheet) {
  HWND apply = ::GetDlgItem(sheet.m_hWnd, ID_APPLY_NOW);
  return apply && ::IsWindowEnabled(apply);
}

void SaveWindowPng(HWND window, const std::string& name) {
  if (auto picture = qmv::platform::user::CaptureWindow(window)) qmv::theme_test::SavePng(*picture, name);
}

void DragSlider(CWnd& page, CSliderCtrl& slider, int position) {
  slider.SetPos(position);
  // SetPos moves the thumb without notifying anyone, so the scroll message a real drag would cause
  // is sent here.
  page.SendMessage(WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, 0), reinterpret_cast<LPARAM>(slider.m_hWnd));
  Pump();
}

std::wstring ToolTipText(CWnd& page, HWND toolTip, int id) {
  NMTTDISPINFOW request{};
  request.hdr.hwndFrom = toolTip;
  // With TTF_IDISHWND the id field carries the control's window handle, not its number.
  request.hdr.idFrom = reinterpret_cast<UINT_PTR>(::GetDlgItem(page.m_hWnd, id));
  request.hdr.code = TTN_NEEDTEXTW;
  request.uFlags = TTF_IDISHWND;
  page.SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&request));
  // Reads the structure's own buffer, so a handler has to copy its text there for it to be seen.
  return request.szText;
}

void ForEachLook(const std::function<void(const std::string& look)>& look) {
  // Two palettes at two resolutions make four runs, and the last look stays set until the next
  // SetUp.
  for (const auto& palette : {qmv::theme_test::kPalettes[1], qmv::theme_test::kPalettes[2]}) {
    for (int dpi : {96, 192}) {
      SCOPED_TRACE(std::string(palette.name) + " " + std::to_string(dpi));
      qmv::theme_test::ApplyPalette(palette.mode, palette.style);
      qmv::theme_test::UseMonitorDpi(dpi);
      look(std::string(palette.name) + "-" + std::to_string(dpi));
    }
  }
}

void PicturesOfPage(const std::function<std::unique_ptr<CPropertyPage>()>& make, const std::string& name) {
  ForEachLook([&](const std::string& look) {
    // A new page is made for each look, after the palette and resolution are set, and it is
    // declared before the sheet so that it outlives it.
    std::unique_ptr<CPropertyPage> page = make();
    ButtonSheet sheet;
    sheet.AddPage(page.get());
    ASSERT_TRUE(sheet.Create());
    Pump();
    CRect bounds;
    page->GetClientRect(&bounds);
    for (HWND child = ::GetWindow(page->m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
      if (!::IsWindowVisible(child)) continue;
      CRect r;
      ::GetWindowRect(child, &r);
      ::MapWindowPoints(nullptr, page->m_hWnd, reinterpret_cast<POINT*>(&r), 2);
      // The rectangle has been mapped from screen to page coordinates, so it can be compared with
      // the client area; touching an edge still counts as inside.
      EXPECT_TRUE(r.left >= bounds.left && r.top >= bounds.top && r.right <= bounds.right && r.bottom <= bounds.bottom)
          << "control " << ::GetDlgCtrlID(child) << " at " << r.left << "," << r.top << "-" << r.right << ","
          << r.bottom;
    }
    SaveWindowPng(sheet.m_hWnd, "options-" + name + "-" + look + ".png");
    sheet.DestroyWindow();
  });
}

}  // namespace qmv::options_test
