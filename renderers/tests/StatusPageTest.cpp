// The renderers' "Playback Status" page, made by each library's class
// factory under the identifier the renderer names: its title and size, the
// renderer's status text in the page, a refresh that keeps the reader's
// place, the note of each build, and a look at 100% and 200%.
#include "platform/comctl/tests/ControlTestSupport.h"
// (after the user headers)
#include <gtest/gtest.h>

#include "RendererTestSupport.h"
#include "filters/internal/propertypages/tests/FakePageSite.h"
#include "platform/base/utf.h"
#include "platform/modules/libloaderapi.h"

using namespace quortest;

namespace {

// Goes past COM registration: the identifier comes from the renderer, and the class factory
// straight from the library's DllGetClassObject. The result is a null pointer when the renderer
// names no pages, does not name exactly one, or the factory cannot be had, so callers must test
// it.
CComPtr<IPropertyPage> CreatePage(bool lossy, IBaseFilter* renderer) {
  CComPtr<IPropertyPage> page;
  CComQIPtr<ISpecifyPropertyPages> specify(renderer);
  if (!specify) return page;
  CAUUID ids{};
  // EXPECT rather than ASSERT, because the fatal macros cannot be used in a function that returns
  // a value. The count is therefore tested again before pElems[0] is read.
  EXPECT_EQ(specify->GetPages(&ids), S_OK);
  EXPECT_EQ(ids.cElems, 1u);
  HMODULE module = LoadLibraryW(qmv::platform::Utf8ToWide(LibraryPath(lossy)).c_str());
  auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
  CComPtr<IClassFactory> factory;
  if (getClassObject && ids.cElems == 1 &&
      SUCCEEDED(getClassObject(ids.pElems[0], IID_IClassFactory, reinterpret_cast<void**>(&factory))))
    factory->CreateInstance(nullptr, IID_IPropertyPage, reinterpret_cast<void**>(&page));
  // GetPages hands over an array from the task allocator, and the caller has to free it.
  CoTaskMemFree(ids.pElems);
  return page;
}

// The reported length leaves out the terminator while GetWindowTextW writes one. For "ab" n is 2,
// the buffer holds 3 and the last resize cuts it back to 2.
std::wstring Text(HWND hwnd) {
  const int n = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  GetWindowTextW(hwnd, text.data(), n + 1);
  text.resize(static_cast<size_t>(n));
  return text;
}

// Plays the part of the property frame for one page. The destructor's body detaches the page while
// the parent window and the site still exist, since members are destroyed only after it.
struct ShownStatus {
  CComPtr<IBaseFilter> renderer;
  CComPtr<IPropertyPage> page;
  qmvtest::FakePageSite site;
  qmv::comctl_test::Parent parent;
  HWND window = nullptr;
  // The site and the object are set before Activate, which builds the window. Without a page the
  // window stays null, which the tests catch with ASSERT_TRUE(s.window). Scale 2 gives a parent
  // and a page of 1120 by 688 pixels.
  ShownStatus(bool lossy, int scale = 1) : parent(560 * scale, 344 * scale) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    renderer = CreateRenderer(lossy);
    page = CreatePage(lossy, renderer);
    if (!page) return;
    IUnknown* objects[] = {renderer};
    EXPECT_EQ(page->SetPageSite(&site), S_OK);
    EXPECT_EQ(page->SetObjects(1, objects), S_OK);
    RECT rect{0, 0, 560 * scale, 344 * scale};
    EXPECT_EQ(page->Activate(parent.hwnd, &rect, TRUE), S_OK);
    window = GetWindow(parent.hwnd, GW_CHILD);
  }
  ~ShownStatus() {
    if (!page) return;
    page->Deactivate();
    page->SetObjects(0, nullptr);
    page->SetPageSite(nullptr);
  }
};

// Runs the same checks on both builds; they differ only in the note expected in control 1006.
TEST(StatusPageTest, ShowsTheRenderersTextAndKeepsTheReadersPlace) {
  UseEndpoints(Endpoint("{dac}", "pcm24in32", "48000"));
  struct Case {
    bool lossy;
    const wchar_t* note;
  } cases[] = {{false, L"Status only; use Quor-Lossless Settings to change outputs."},
               {true, L"Read-only; preferences apply when playback is reopened."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lossy ? "lossy" : "lossless");
    ShownStatus s(c.lossy);
    ASSERT_TRUE(s.window);
    PROPPAGEINFO info{};
    ASSERT_EQ(s.page->GetPageInfo(&info), S_OK);
    EXPECT_STREQ(info.pszTitle, L"Playback Status");
    EXPECT_EQ(info.size.cx, 560);
    EXPECT_EQ(info.size.cy, 344);
    CoTaskMemFree(info.pszTitle);

    HWND edit = GetDlgItem(s.window, 1003);
    ASSERT_TRUE(edit);
    const std::wstring shown = Text(edit);
    EXPECT_EQ(shown, StatusText(s.renderer));
    // Searching backwards from position 0 can only match at the start, so a result of 0 means the
    // text begins with these words.
    EXPECT_EQ(shown.rfind(L"No stream connected.\r\nPlayback: stopped", 0), 0u);
    EXPECT_EQ(Text(GetDlgItem(s.window, 1006)), c.note);
    EXPECT_EQ(Text(GetDlgItem(s.window, 1005)), L"Current playback session - updates automatically");
    // Laid out in pixels: the edit from 16, 44 and the button 44 above the bottom.
    RECT r{};
    GetWindowRect(edit, &r);
    // A RECT passed as two points is converted corner by corner, from the screen (null) to the
    // page's client area.
    MapWindowPoints(nullptr, s.window, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 16);
    EXPECT_EQ(r.top, 44);
    EXPECT_EQ(r.right, 560 - 16);
    GetWindowRect(GetDlgItem(s.window, 1004), &r);
    MapWindowPoints(nullptr, s.window, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.top, 344 - 44);

    // An unchanged text leaves the selection; a changed one (the volume
    // line) is shown with the selection kept.
    SendMessageW(edit, EM_SETSEL, 3, 9);
    // The timer message is sent by hand, so the refresh happens now and the test needs no waiting.
    SendMessageW(s.window, WM_TIMER, 1, 0);
    DWORD from = 0, to = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(from, 3u);
    EXPECT_EQ(to, 9u);
    CComQIPtr<IBasicAudio> audio(s.renderer);
    ASSERT_TRUE(audio);
    ASSERT_EQ(audio->put_Volume(-1500), S_OK);
    // Stands for a press of the button. The text must already hold the new volume when
    // SendMessageW returns.
    SendMessageW(s.window, WM_COMMAND, MAKEWPARAM(1004, BN_CLICKED), 0);
    EXPECT_NE(Text(edit).find(L"(volume -1500 / balance 0 hundredths of dB)"), std::wstring::npos);
    EXPECT_EQ(Text(edit), StatusText(s.renderer));
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(from, 3u);
    EXPECT_EQ(to, 9u);
    // The page only shows: Apply has nothing to store and it never gets dirty.
    EXPECT_EQ(s.page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(s.page->Apply(), S_OK);
  }
}

// The DPI is set before ShownStatus builds the page, because the page takes its size from it: 560
// wide at 96, 1120 at 192. The pictures are saved as quor-status-96.png and quor-status-192.png.
TEST(StatusPageTest, Look) {
  UseEndpoints(Endpoint("{dac}", "pcm24in32", "48000"));
  qmv::comctl_test::RestoreSessionDpi restore;
  for (int scale : {1, 2}) {
    qmv::comctl_test::UseSessionDpi(96 * scale);
    ShownStatus s(false, scale);
    ASSERT_TRUE(s.window);
    PROPPAGEINFO info{};
    ASSERT_EQ(s.page->GetPageInfo(&info), S_OK);
    CoTaskMemFree(info.pszTitle);
    EXPECT_EQ(info.size.cx, 560 * scale);
    s.parent.Save("quor-status-" + std::to_string(96 * scale) + ".png");
  }
}

}  // namespace
