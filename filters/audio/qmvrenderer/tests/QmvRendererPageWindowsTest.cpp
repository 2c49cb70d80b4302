// The QMV audio renderer's settings and status pages as windows, on a
// renderer outside any graph with a fake page site: what the controls show,
// the enable rules as the user clicks, Reset, Apply storing the settings,
// the tooltips, the status texts, and a look at 100% and 200%.
#include "filters/internal/propertypages/InternalPropertyPage.h"
// (after the framework)
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/AppProfile.h"
#include "filters/audio/qmvrenderer/QmvAudioRenderer.h"
#include "filters/audio/qmvrenderer/QmvRendererPages.h"
#include "filters/audio/testing/AudioTestEndpoints.h"
#include "filters/internal/propertypages/tests/DarkTheme.h"
#include "filters/internal/propertypages/tests/FakePageSite.h"
#include "theme/ThemeColors.h"
#include "platform/comctl/tests/ControlTestSupport.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/WindowCapture.h"

using namespace qmv::audiotest;

namespace {

// Must name the same profile section that Apply writes to, because the reads after Apply look the
// values up here.
constexpr wchar_t kPageSection[] = L"Filters\\QMV Audio Renderer";
// Alpha is the default endpoint and Beta is not, so a page showing Beta must have taken it from
// the filter. With the default entry at index 0, Alpha is at 1 and Beta at 2.
constexpr char kPageEndpoints[] = "[endpoint]\nid = {a}\nname = Alpha\ndefault = 1\nclock = fast\n"
                              "[endpoint]\nid = {b}\nname = Beta\nclock = fast\n";

// The factory hands back a CUnknown, which has to be cast down to the concrete class before it
// converts to IBaseFilter. The returned CComPtr takes the reference that keeps the object alive.
CComPtr<IBaseFilter> NewPageRenderer() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  HRESULT hr = S_OK;
  CUnknown* object = CQmvAudioRenderer::CreateInstance(nullptr, &hr);
  EXPECT_EQ(hr, S_OK);
  return CComPtr<IBaseFilter>(static_cast<CQmvAudioRenderer*>(object));
}

CStringW Text(HWND hwnd) {
  CStringW text;
  // The length excludes the terminator, hence n + 1 for the buffer and plain n when releasing it.
  const int n = GetWindowTextLengthW(hwnd);
  GetWindowTextW(hwnd, text.GetBuffer(n + 1), n + 1);
  text.ReleaseBuffer(n);
  return text;
}

// A page of the renderer shown in a parent window.
struct ShownPage {
  // Declared before page, so it is destroyed after it; the page is given a pointer to this member.
  qmvtest::FakePageSite site;
  CComPtr<IPropertyPage> page;
  qmv::comctl_test::Parent parent;
  // Borrowed from the parent's first child after Activate. It stays null if no page window
  // appeared, which is why each test asserts it before using the controls.
  HWND window = nullptr;

  // Follows the order a property frame uses: site, then objects, then Activate. Failures are only
  // EXPECTed because a fatal gtest assertion cannot be used in a constructor. Parent and page
  // share one size, 420 by 320 at scale 1 and 840 by 640 at scale 2.
  ShownPage(HRESULT (*create)(IPropertyPage**), IUnknown* filter, int scale = 1) : parent(420 * scale, 320 * scale) {
    EXPECT_EQ(create(&page), S_OK);
    IUnknown* objects[] = {filter};
    EXPECT_EQ(page->SetPageSite(&site), S_OK);
    EXPECT_EQ(page->SetObjects(1, objects), S_OK);
    RECT rect{0, 0, 420 * scale, 320 * scale};
    EXPECT_EQ(page->Activate(parent.hwnd, &rect, TRUE), S_OK);
    window = GetWindow(parent.hwnd, GW_CHILD);
  }
  // Undoes the constructor in reverse: the window goes first, then the filter and the site are
  // released while both still exist.
  ~ShownPage() {
    page->Deactivate();
    page->SetObjects(0, nullptr);
    page->SetPageSite(nullptr);
  }
  HWND Item(int id) const { return GetDlgItem(window, id); }
  bool Checked(int id) const { return SendMessageW(Item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  bool Enabled(int id) const { return IsWindowEnabled(Item(id)); }
  void Click(int id) const {
    // BM_CLICK makes the button notify its parent as a real click would, so the page's handler has
    // run by the time this returns.
    SendMessageW(Item(id), BM_CLICK, 0, 0);
  }
  void Choose(int id, int index) const {
    SendMessageW(Item(id), CB_SETCURSEL, index, 0);
    // CB_SETCURSEL sends no CBN_SELCHANGE, so the notification is sent by hand; without it the
    // page would not learn of the new choice.
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(Item(id)));
  }
  void Save(const std::string& name) const {
    const char* look = std::getenv("QMV_LOOK_DIR");
    // Pictures go to QMV_LOOK_DIR when it is set, otherwise to a test directory.
    auto path = (look ? std::filesystem::path(look) : qmv::testing::MakeTestDir("look")) / name;
    EXPECT_TRUE(qmv::platform::user::SaveWindowPng(parent.hwnd, path.string(), true));
  }
};

TEST(QmvRendererPageWindowsTest, SettingsPageShowsEditsResetsAndApplies) {
  UseAudioEndpoints(kPageEndpoints);
  UseFreshProfile();
  auto filter = NewPageRenderer();
  CComQIPtr<IQmvAudioRendererFilter> control = filter.p;
  // Device, mode and buffer all differ from what Reset later gives (mode 0, 50 ms), so the page
  // cannot pass by showing defaults.
  ASSERT_EQ(control->SetDeviceId(L"{b}", L"Beta"), S_OK);
  ASSERT_EQ(control->SetWasapiMode(1), S_OK);
  ASSERT_EQ(control->SetBufferDuration(100), S_OK);
  ShownPage p(CreateQmvRendererSettingsPage, filter);
  ASSERT_TRUE(p.window);

  // The stored settings, the default entry first in the device list.
  const HWND devices = p.Item(IDC_QMVAR_DEVICE);
  ASSERT_EQ(SendMessageW(devices, CB_GETCOUNT, 0, 0), 3);
  wchar_t name[64] = {};
  SendMessageW(devices, CB_GETLBTEXT, SendMessageW(devices, CB_GETCURSEL, 0, 0), reinterpret_cast<LPARAM>(name));
  EXPECT_STREQ(name, L"Beta");
  EXPECT_EQ(SendMessageW(p.Item(IDC_QMVAR_MODE), CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(SendMessageW(p.Item(IDC_QMVAR_BUFFER), CB_GETCURSEL, 0, 0), 2);  // "100 ms"
  EXPECT_EQ(Text(p.Item(IDC_QMVAR_CROSSFEED)), L"Enable stereo crossfeed (for headphones)");
  EXPECT_EQ(Text(p.Item(IDC_QMVAR_RESET)), L"Reset");
  // The arrow over the page, the hand over the device list.
  EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrW(p.window, GCLP_HCURSOR)), LoadCursorW(nullptr, IDC_ARROW));
  // Sent directly, with the list as the window under the pointer, so the real mouse position plays
  // no part.
  SendMessageW(p.window, WM_SETCURSOR, reinterpret_cast<WPARAM>(devices), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HAND));

  // The enable rules follow the clicks.
  struct Step {
    // The steps are cumulative: each one starts from the state the previous one left, so their
    // order matters. The first does nothing and checks the page as opened.
    const char* what;
    std::function<void()> act;
    // Just the controls listed for a step are checked after it.
    std::vector<std::pair<int, bool>> enabled;
  } steps[] = {
      {"exclusive with bit-exact output",
       [] {},
       {{IDC_QMVAR_BITEXACT, true}, {IDC_QMVAR_SYSTEMLAYOUT, true}, {IDC_QMVAR_ALTCHECK, true}}},
      {"bit-exact output off", [&] { p.Click(IDC_QMVAR_BITEXACT); },
       {{IDC_QMVAR_BITEXACT, true}, {IDC_QMVAR_SYSTEMLAYOUT, false}, {IDC_QMVAR_ALTCHECK, false}}},
      {"shared mode", [&] { p.Choose(IDC_QMVAR_MODE, 0); },
       {{IDC_QMVAR_BITEXACT, false}, {IDC_QMVAR_SYSTEMLAYOUT, false}}},
      {"release when idle", [&] { p.Click(IDC_QMVAR_RELEASEIDLE); },
       {{IDC_QMVAR_KEEPACTIVE, false}, {IDC_QMVAR_RELEASEIDLE, true}}},
      {"and back", [&] { p.Click(IDC_QMVAR_RELEASEIDLE); }, {{IDC_QMVAR_KEEPACTIVE, true}}},
      {"keep active", [&] { p.Click(IDC_QMVAR_KEEPACTIVE); }, {{IDC_QMVAR_RELEASEIDLE, false}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    for (auto [id, on] : s.enabled) EXPECT_EQ(p.Enabled(id), on) << id;
  }
  EXPECT_EQ(p.page->IsPageDirty(), S_OK);
  ASSERT_FALSE(p.site.status.empty());
  EXPECT_EQ(p.site.status.front(), static_cast<DWORD>(PROPPAGESTATUS_DIRTY));

  // Reset: the defaults, the device left as chosen.
  p.Choose(IDC_QMVAR_DEVICE, 1);
  // By now the page is in shared mode with 100 ms, bit-exact off and keep active on. Entry 1 was
  // picked because it is neither the default entry nor the stored Beta at 2, so Reset touching the
  // device in either way would show.
  p.Click(IDC_QMVAR_RESET);
  EXPECT_EQ(SendMessageW(p.Item(IDC_QMVAR_MODE), CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(SendMessageW(p.Item(IDC_QMVAR_BUFFER), CB_GETCURSEL, 0, 0), 1);  // "50 ms"
  EXPECT_EQ(SendMessageW(devices, CB_GETCURSEL, 0, 0), 1);
  EXPECT_TRUE(p.Checked(IDC_QMVAR_BITEXACT));
  EXPECT_FALSE(p.Checked(IDC_QMVAR_KEEPACTIVE));
  EXPECT_TRUE(p.Enabled(IDC_QMVAR_RELEASEIDLE));

  // Apply stores every setting and the chosen device, and saves them.
  p.Choose(IDC_QMVAR_METHOD, 1);
  p.Click(IDC_QMVAR_CROSSFEED);
  ASSERT_EQ(p.page->Apply(), S_OK);
  EXPECT_EQ(p.page->IsPageDirty(), S_FALSE);
  EXPECT_EQ(p.site.status.back(), static_cast<DWORD>(PROPPAGESTATUS_CLEAN));
  CStringW id, stored;
  // The filter held Beta, mode 1 and 100 ms until Apply, so these values can only have come from
  // the page.
  control->GetDeviceId(id, stored);
  EXPECT_EQ(id, L"{a}");
  EXPECT_EQ(stored, L"Alpha");
  EXPECT_EQ(control->GetWasapiMode(), 0);
  EXPECT_EQ(control->GetWasapiMethod(), 1);
  EXPECT_EQ(control->GetBufferDuration(), 50);
  EXPECT_TRUE(control->GetCrossFeed());
  // The fallback of -1 tells a missing entry from a stored 0 or 1.
  EXPECT_EQ(AppGetProfileInt(kPageSection, L"CrossFeed", -1), 1);
  EXPECT_EQ(AppGetProfileInt(kPageSection, L"WasapiMethod", -1), 1);
  EXPECT_EQ(AppGetProfileString(kPageSection, L"SoundDeviceName", L""), CString(L"Alpha"));

  // Tooltip texts by control, the line break kept.
  struct Tip {
    int id;
    const wchar_t* starts;
  } tips[] = {{IDC_QMVAR_BITEXACT, L"If possible, the audio will be sent out in its original format.\nOtherwise"},
              {IDC_QMVAR_ALTCHECK, L"The renderer will try to initialize"},
              {IDC_QMVAR_KEEPACTIVE, L"The renderer will send inaudible noise"},
              {IDC_QMVAR_CROSSFEED, L""}};
  for (const Tip& t : tips) {
    // Zeroed for each control, so a text left from the previous one cannot satisfy the check.
    NMTTDISPINFOW info{};
    info.hdr.hwndFrom = p.window;
    // The tool is identified by its window handle, not by its control ID.
    info.hdr.idFrom = reinterpret_cast<UINT_PTR>(p.Item(t.id));
    info.hdr.code = TTN_GETDISPINFOW;
    SendMessageW(p.window, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    ASSERT_TRUE(info.lpszText) << t.id;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::wstring(info.lpszText).rfind(t.starts, 0), 0u) << t.id;
  }
}

TEST(QmvRendererPageWindowsTest, StatusPageOutsideAGraph) {
  UseAudioEndpoints(kPageEndpoints);
  UseFreshProfile();
  auto filter = NewPageRenderer();
  ShownPage p(CreateQmvRendererStatusPage, filter);
  ASSERT_TRUE(p.window);
  // Labels and groups as laid out; no mode and no formats outside a graph.
  std::vector<std::wstring> texts;
  // Walks the children in z-order, so the comparison covers their sequence as well as their texts.
  for (HWND child = GetWindow(p.window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    texts.push_back(Text(child).GetString());
  // Both group titles come before the rows of either group; the format, sample rate and channels
  // rows then appear twice, each label followed by its value.
  const std::vector<std::wstring> expected{L"Device:", L"",        L"Mode:",  L"",         L"Input",
                                           L"Output",  L"Format:", L"",       L"Sample rate:", L"",
                                           L"Channels", L"",       L"Format:", L"",         L"Sample rate:",
                                           L"",        L"Channels", L""};
  EXPECT_EQ(texts, expected);
  // The page reports itself clean when shown, and a status page never gets dirty.
  EXPECT_EQ(p.site.status, std::vector<DWORD>{PROPPAGESTATUS_CLEAN});
  EXPECT_EQ(p.page->IsPageDirty(), S_FALSE);
}

TEST(QmvRendererPageWindowsTest, Look) {
  UseAudioEndpoints(kPageEndpoints);
  UseFreshProfile();
  // Declared outside the loops so that it lives until every scale and theme has been drawn.
  qmv::comctl_test::RestoreSessionDpi restore;
  for (int scale : {1, 2}) {
   for (bool dark : {false, true}) {
    // Filled in dark passes only. Being declared before the filter and pages, it outlives them and
    // ends with its pass.
    std::optional<qmvtest::DarkTheme> theme;
    if (dark) theme.emplace();
    const std::string suffix = std::string(dark ? "dark-" : "") + std::to_string(96 * scale) + ".png";
    // Set before the page is created, so the layout is built at this DPI: 96 or 192.
    qmv::comctl_test::UseSessionDpi(96 * scale);
    auto filter = NewPageRenderer();
    {
      // The inner scope closes this page before the status page opens on the same filter.
      ShownPage p(CreateQmvRendererSettingsPage, filter, scale);
      ASSERT_TRUE(p.window);
      // The Reset button sits at 250, 280 in 96-DPI units.
      RECT r{};
      GetWindowRect(p.Item(IDC_QMVAR_RESET), &r);
      // Converts from screen to page coordinates, treating the RECT as two points.
      MapWindowPoints(nullptr, p.window, reinterpret_cast<POINT*>(&r), 2);
      EXPECT_EQ(r.left, 250 * scale);
      EXPECT_EQ(r.top, 280 * scale);
      // Under the dark theme the page and its labels take the theme's colours.
      if (dark) {
        auto pixels = qmv::platform::user::CaptureWindow(p.parent.hwnd, true);
        ASSERT_TRUE(pixels);
        const std::uint32_t px = pixels->Pixel(5 * scale, 5 * scale) & 0xFFFFFF;
        // The pixel holds red in its high byte while a COLORREF holds it in the low one, so the
        // channels are regrouped: 0x102030 becomes 0x302010.
        EXPECT_EQ(RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF), ThemeColors.WindowBackground);
      }
      p.Save("qmvrenderer-settings-" + suffix);
    }
    {
      ShownPage p(CreateQmvRendererStatusPage, filter, scale);
      ASSERT_TRUE(p.window);
      p.Save("qmvrenderer-status-" + suffix);
    }
   }
  }
}

}  // namespace
