// The three filters' settings pages: each filter names its page, the page is
// made by its class identifier once the library is registered, shows the
// filter's settings, and what the user changes reaches the filter on Apply
// (a number that is no number stores nothing); each page in the property
// frame, where OK stores what the user changed, at 100% and 200%.
#include "platform/comctl/tests/ControlTestSupport.h"
// (after the user headers)
#include <gtest/gtest.h>

#include "LavTestMedia.h"
#include "filters/internal/propertypages/tests/FakePageSite.h"
#include "platform/com/olectl.h"
#include "platform/lav/LavPropertyPages.h"
#include "platform/lav/lavfilters.h"
#include "platform/shell/NotifyIconArea.h"

namespace qmv::lav::test {
namespace {

// What the tests need to know of one filter. `fields` is handed the interface named by `settings`,
// passed as a plain IUnknown, so ask the filter for that interface first and pass the result.
struct PageCase {
  const char* library;
  CLSID filter;
  CLSID page;
  const wchar_t* title;
  std::vector<PageField> (*fields)(IUnknown*);
  IID settings;
};

// The order counts: the tests for changed settings take the splitter, video and audio rows by
// index. The frame test also builds its window caption from the title, and its picture's file name
// from the library name without the last three characters.
const PageCase kPages[] = {
    {"LAVSplitter.ax", CLSID_LAVSplitterSource, CLSID_LAVSplitterSettingsPage, L"LAV Splitter", SplitterPageFields,
     __uuidof(ILAVFSettings)},
    {"LAVVideo.ax", CLSID_LAVVideo, CLSID_LAVVideoSettingsPage, L"LAV Video", VideoPageFields,
     __uuidof(ILAVVideoSettings)},
    {"LAVAudio.ax", CLSID_LAVAudio, CLSID_LAVAudioSettingsPage, L"LAV Audio", AudioPageFields,
     __uuidof(ILAVAudioSettings)},
};

// A page of a filter, shown in a parent window with a fake site.
struct ShownPage {
  // Keeps the filter alive for as long as the test compares its settings with what the page shows.
  CComPtr<IBaseFilter> filter;
  CComPtr<IPropertyPage> page;
  qmvtest::FakePageSite site;
  qmv::comctl_test::Parent parent{760, 620};
  std::vector<PageField> fields;  // the page's own layout, to find controls by label
  HWND window = nullptr;

  // Registers the library, makes filter and page, then goes through the page's calls in the order
  // a frame uses: site, objects, activate. A constructor cannot use the ASSERT macros, so on
  // failure it records the error and leaves `window` null; each test must check `window` before it
  // touches a control.
  explicit ShownPage(const PageCase& c) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    EXPECT_TRUE(RegisterLibrary(c.library));
    EXPECT_EQ(S_OK, CoCreateInstance(c.filter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void**>(&filter)));
    EXPECT_EQ(S_OK, CoCreateInstance(c.page, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                     reinterpret_cast<void**>(&page)));
    if (!filter || !page) return;
    CComPtr<IUnknown> settings;
    filter->QueryInterface(c.settings, reinterpret_cast<void**>(&settings));
    fields = c.fields(settings);
    // The page is given the filter itself, as a property frame would do, and not the settings
    // interface used for the field list.
    IUnknown* objects[] = {filter};
    EXPECT_EQ(S_OK, page->SetPageSite(&site));
    EXPECT_EQ(S_OK, page->SetObjects(1, objects));
    RECT rect{0, 0, 760, 620};
    EXPECT_EQ(S_OK, page->Activate(parent.hwnd, &rect, TRUE));
    window = GetWindow(parent.hwnd, GW_CHILD);
  }
  // Undoes the constructor's calls in reverse. The body runs while the parent window, site and
  // filter still exist, because members are destroyed after it.
  ~ShownPage() {
    if (page) {
      page->Deactivate();
      page->SetObjects(0, nullptr);
      page->SetPageSite(nullptr);
    }
  }
  // Finds a field's place in the page's layout, which is also its offset in the control
  // identifiers. An unknown label fails the test but still returns 0, so the caller goes on with
  // the first field.
  int Index(const wchar_t* label) const {
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i].label == label) return static_cast<int>(i);
    ADD_FAILURE() << "no field";
    return 0;
  }
  HWND Control(const wchar_t* label) const { return GetDlgItem(window, kFirstFieldId + Index(label)); }
  // Sends the page the WM_COMMAND a control sends on user input. It is needed because CB_SETCURSEL
  // and LB_SETSEL change a control without notifying its parent, and the page would not learn of
  // the change.
  void Notify(const wchar_t* label, UINT code) const {
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(kFirstFieldId + Index(label), code),
                 reinterpret_cast<LPARAM>(Control(label)));
  }
  void Type(const wchar_t* label, const wchar_t* text) const {
    SetWindowTextW(Control(label), text);
    Notify(label, EN_CHANGE);
  }
  // BM_CLICK makes the button toggle and notify its parent by itself, so no Notify follows. It
  // flips the present state: to reach a certain state, look at the setting first.
  void Tick(const wchar_t* label) const { SendMessageW(Control(label), BM_CLICK, 0, 0); }
  void Choose(const wchar_t* label, int index) const {
    SendMessageW(Control(label), CB_SETCURSEL, index, 0);
    Notify(label, CBN_SELCHANGE);
  }
  // Switches item `item` of a list to `on`.
  void Switch(const wchar_t* label, const wchar_t* item, bool on) const {
    const auto& items = fields[static_cast<size_t>(Index(label))].items;
    const auto it = std::find(items.begin(), items.end(), item);
    // Leaves this helper alone when the item is missing; the calling test runs on, already marked
    // as failed.
    ASSERT_NE(it, items.end());
    // The position in `items` is the row in the list box. LB_SETSEL takes the new state first and
    // the row second.
    SendMessageW(Control(label), LB_SETSEL, on, it - items.begin());
    Notify(label, LBN_SELCHANGE);
  }
  // Reads a control's text, cut to 255 characters by the buffer.
  std::wstring Text(const wchar_t* label) const {
    wchar_t text[256] = {};
    GetWindowTextW(Control(label), text, 256);
    return text;
  }
};

TEST(LavPropertyPages, EachFilterNamesItsPageAndThePageShowsItsSettings) {
  for (const PageCase& c : kPages) {
    SCOPED_TRACE(c.library);
    ShownPage p(c);
    ASSERT_TRUE(p.window);
    CComQIPtr<ISpecifyPropertyPages> specify(p.filter);
    ASSERT_TRUE(specify);
    CAUUID ids{};
    // The array comes from the filter and belongs to the caller, who frees it with CoTaskMemFree;
    // so does the title string from GetPageInfo.
    ASSERT_EQ(S_OK, specify->GetPages(&ids));
    ASSERT_EQ(1u, ids.cElems);
    EXPECT_TRUE(IsEqualGUID(ids.pElems[0], c.page));
    CoTaskMemFree(ids.pElems);

    PROPPAGEINFO info{};
    ASSERT_EQ(S_OK, p.page->GetPageInfo(&info));
    EXPECT_STREQ(info.pszTitle, c.title);
    EXPECT_GT(info.size.cx, 400);
    EXPECT_GT(info.size.cy, 200);
    CoTaskMemFree(info.pszTitle);

    // Every field's control shows what the filter holds.
    for (size_t i = 0; i < p.fields.size(); ++i) {
      const PageField& f = p.fields[i];
      // Controls are numbered from kFirstFieldId in layout order, so field i and control i belong
      // together.
      HWND control = GetDlgItem(p.window, kFirstFieldId + static_cast<int>(i));
      ASSERT_TRUE(control) << i;
      switch (f.kind) {
        case PageField::Check:
          EXPECT_EQ(SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED, f.get(0) != 0) << i;
          break;
        case PageField::Choice:
          // A choice's value is the index of its item, which is why the selection compares with
          // the setting directly.
          EXPECT_EQ(SendMessageW(control, CB_GETCURSEL, 0, 0), f.get(0)) << i;
          EXPECT_EQ(SendMessageW(control, CB_GETCOUNT, 0, 0), static_cast<LRESULT>(f.items.size())) << i;
          break;
        case PageField::Number:
          EXPECT_EQ(p.Text(f.label.c_str()), std::to_wstring(f.get(0))) << i;
          break;
        case PageField::Text:
          EXPECT_EQ(p.Text(f.label.c_str()), f.getText()) << i;
          break;
        case PageField::List:
          ASSERT_EQ(SendMessageW(control, LB_GETCOUNT, 0, 0), static_cast<LRESULT>(f.items.size())) << i;
          EXPECT_FALSE(f.items.empty()) << i;
          // For a list, `get` takes the row. LB_GETSEL answers above zero for a selected row, 0
          // for an unselected one and a negative value for an error, so an error counts as not
          // selected.
          for (size_t item = 0; item < f.items.size(); ++item)
            EXPECT_EQ(SendMessageW(control, LB_GETSEL, item, 0) > 0, f.get(static_cast<int>(item)) != 0) << i;
          break;
      }
    }
    // Filling the controls must not look like editing: a page just shown is not dirty and has told
    // its site nothing.
    EXPECT_EQ(S_FALSE, p.page->IsPageDirty());
    EXPECT_TRUE(p.site.status.empty());
  }
}

TEST(LavPropertyPages, SplitterChangesReachTheFilterOnApply) {
  ShownPage p(kPages[0]);
  ASSERT_TRUE(p.window);
  CComQIPtr<ILAVFSettings> s(p.filter);
  p.Type(L"Audio languages", L"fre,eng");
  EXPECT_EQ(S_OK, p.page->IsPageDirty());
  // The first change reports to the site exactly once.
  EXPECT_EQ(p.site.status, std::vector<DWORD>{PROPPAGESTATUS_DIRTY});
  p.Choose(L"Subtitles", LAVSubtitleMode_ForcedOnly);
  p.Switch(L"Formats", L"matroska", false);
  p.Type(L"Queue memory (MB)", L"512");
  // The expected value is taken before the tick, so the check at the end holds whatever the
  // default is.
  const BOOL highQuality = !s->GetPreferHighQualityAudioStreams();
  p.Tick(L"Prefer high-quality audio streams");
  // The choice made above is still waiting in the page, so the filter answers with its old mode.
  // The assertion below makes sure that the old and the new mode differ; otherwise the later
  // checks would prove nothing.
  const LAVSubtitleMode mode = s->GetSubtitleMode();
  ASSERT_NE(LAVSubtitleMode_ForcedOnly, mode);

  // A queue length that is no number: nothing is stored, the page stays dirty.
  const std::wstring length = p.Text(L"Queue length (packets)");
  // One bad number has to hold back the whole page: after the refused Apply neither the subtitle
  // mode nor the matroska switch, both valid, has reached the filter.
  p.Type(L"Queue length (packets)", L"12x");
  EXPECT_EQ(E_INVALIDARG, p.page->Apply());
  EXPECT_EQ(S_OK, p.page->IsPageDirty());
  EXPECT_EQ(mode, s->GetSubtitleMode());
  EXPECT_TRUE(s->IsFormatEnabled("matroska"));

  p.Type(L"Queue length (packets)", length.c_str());
  // With the number put right, one Apply stores the changes that have waited since the start of
  // the test.
  ASSERT_EQ(S_OK, p.page->Apply());
  EXPECT_EQ(S_FALSE, p.page->IsPageDirty());
  EXPECT_EQ(p.site.status.back(), static_cast<DWORD>(PROPPAGESTATUS_CLEAN));
  LPWSTR languages = nullptr;
  ASSERT_EQ(S_OK, s->GetPreferredLanguages(&languages));
  EXPECT_STREQ(languages, L"fre,eng");
  CoTaskMemFree(languages);
  EXPECT_EQ(LAVSubtitleMode_ForcedOnly, s->GetSubtitleMode());
  EXPECT_FALSE(s->IsFormatEnabled("matroska"));
  // Switching one row of the list must leave its neighbours as they were.
  EXPECT_TRUE(s->IsFormatEnabled("mp4"));
  EXPECT_EQ(512u, s->GetMaxQueueMemSize());
  EXPECT_EQ(highQuality, s->GetPreferHighQualityAudioStreams());
}

// Each block shows its page, applies it and closes it before the next filter is made.
TEST(LavPropertyPages, DecoderChangesReachTheFiltersOnApply) {
  {
    ShownPage p(kPages[1]);
    ASSERT_TRUE(p.window);
    CComQIPtr<ILAVVideoSettings> s(p.filter);
    // The test flips whatever the filter starts with, so it does not depend on the default.
    const BOOL rgb24 = s->GetPixelFormat(LAVOutPixFmt_RGB24);
    p.Type(L"Threads (0: automatic)", L"3");
    p.Choose(L"Dithering", LAVDither_Random);
    p.Choose(L"Software deinterlacer", SWDeintMode_BWDIF);
    p.Switch(L"Output formats", L"RGB24", !rgb24);
    p.Switch(L"Codecs", L"HEVC", false);
    ASSERT_EQ(S_OK, p.page->Apply());
    EXPECT_EQ(3u, s->GetNumThreads());
    EXPECT_EQ(LAVDither_Random, s->GetDitherMode());
    EXPECT_EQ(SWDeintMode_BWDIF, s->GetSWDeintMode());
    EXPECT_EQ(!rgb24, s->GetPixelFormat(LAVOutPixFmt_RGB24) != FALSE);
    EXPECT_FALSE(s->GetFormatConfiguration(Codec_VideoHEVC));
    EXPECT_TRUE(s->GetFormatConfiguration(Codec_VideoH264));
  }
  {
    ShownPage p(kPages[2]);
    ASSERT_TRUE(p.window);
    CComQIPtr<ILAVAudioSettings> s(p.filter);
    BOOL drc = FALSE, delayOn = FALSE;
    int level = 0, delay = 0;
    s->GetDRC(&drc, &level);
    // Tick toggles, so it is used just when the setting is off. Either way the box ends up ticked.
    if (!drc) p.Tick(L"Dynamic range compression");
    p.Type(L"Compression level (%)", L"50");
    s->GetAudioDelay(&delayOn, &delay);
    if (!delayOn) p.Tick(L"Delay the audio");
    // A delay may be negative, so the number field has to accept a minus sign.
    p.Type(L"Delay (ms)", L"-120");
    p.Choose(L"Mix to", 3);  // 5.1
    const DWORD flags = s->GetMixingFlags();
    p.Tick(L"Protect against clipping");
    p.Type(L"Centre level (1/10000)", L"7071");
    p.Switch(L"Bitstreaming", L"DTS", true);
    p.Switch(L"Codecs", L"MP3", false);
    ASSERT_EQ(S_OK, p.page->Apply());
    s->GetDRC(&drc, &level);
    EXPECT_TRUE(drc);
    EXPECT_EQ(50, level);
    s->GetAudioDelay(&delayOn, &delay);
    EXPECT_TRUE(delayOn);
    EXPECT_EQ(-120, delay);
    // Front left, front right, centre and LFE (0x00F) with the side pair (0x600) give 0x60F.
    EXPECT_EQ(0x60Fu, s->GetMixingLayout());
    // The exclusive or expects exactly the clipping bit to change, with the other mixing flags
    // kept from before.
    EXPECT_EQ(flags ^ LAV_MIXING_FLAG_CLIP_PROTECTION, s->GetMixingFlags());
    DWORD centre = 0, surround = 0, lfe = 0;
    s->GetMixingLevels(&centre, &surround, &lfe);
    // In units of 1/10000, 7071 is a factor of 0.7071, about -3 dB.
    EXPECT_EQ(7071u, centre);
    EXPECT_TRUE(s->GetBitstreamConfig(Bitstream_DTS));
    EXPECT_FALSE(s->GetFormatConfiguration(Codec_MP3));
    EXPECT_TRUE(s->GetFormatConfiguration(Codec_AAC));
  }
}

// The frame is modal: a thread timer, which fires once the frame waits for
// input, looks at it, changes a setting and closes it with OK.
struct FrameLook {
  // Static because a timer callback has no argument for the caller's data. The test sets name and
  // caption and clears `saved` before it opens the frame, then reads `saved` after the frame has
  // closed.
  static inline std::string name;
  static inline std::wstring caption;
  static inline bool saved = false;
  // Runs again on each timer message until the frame exists and has a current page. It then stops
  // its own timer before anything else, so that messages handled during the steps below cannot
  // start a second round.
  static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
    HWND sheet = FindWindowW(nullptr, caption.c_str());
    if (!sheet || !PropSheet_GetCurrentPageHwnd(sheet)) return;
    KillTimer(nullptr, id);
    // With QMV_LOOK_DIR set the pictures go there for someone to look at; otherwise they go to a
    // test directory.
    const char* look = std::getenv("QMV_LOOK_DIR");
    auto path = (look ? std::filesystem::path(look) : qmv::testing::MakeTestDir("look")) / name;
    saved = qmv::platform::user::SaveWindowPng(sheet, path.string(), false);
    // The user ticks the page's first box (the tray icon) and presses OK.
    HWND page = GetWindow(PropSheet_GetCurrentPageHwnd(sheet), GW_CHILD);
    // Sent and not posted, so the page has taken the change before the OK button is pressed.
    SendMessageW(GetDlgItem(page, kFirstFieldId), BM_CLICK, 0, 0);
    PropSheet_PressButton(sheet, PSBTN_OK);
  }
};

TEST(LavPropertyPages, InThePropertyFrameOkStoresTheChangeAndLook) {
  qmv::comctl_test::RestoreSessionDpi restore;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  for (int scale : {1, 2}) {
    qmv::comctl_test::UseSessionDpi(96 * scale);
    for (const PageCase& c : kPages) {
      SCOPED_TRACE(c.library);
      ASSERT_TRUE(RegisterLibrary(c.library));
      CComPtr<IBaseFilter> filter;
      ASSERT_EQ(S_OK, CoCreateInstance(c.filter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                       reinterpret_cast<void**>(&filter)));
      CComQIPtr<ISpecifyPropertyPages> specify(filter);
      CAUUID ids{};
      ASSERT_EQ(S_OK, specify->GetPages(&ids));
      qmv::comctl_test::Parent owner(200, 100);
      std::string file(c.library);
      // For LAVSplitter.ax at scale 2 this gives "lav-LAVSplitter-192.png".
      FrameLook::name = "lav-" + file.substr(0, file.size() - 3) + "-" + std::to_string(96 * scale) + ".png";
      // The property frame adds " Properties" to the title it is given. The timer finds the window
      // by this exact text.
      FrameLook::caption = std::wstring(c.title) + L" Properties";
      CComPtr<IUnknown> settings;
      ASSERT_EQ(S_OK, filter->QueryInterface(c.settings, reinterpret_cast<void**>(&settings)));
      const std::vector<PageField> fields = c.fields(settings);
      // FrameLook ticks the first control without looking at its label, so this pins what that
      // control is.
      ASSERT_EQ(fields[0].label, L"Show the tray icon");
      const int trayIcon = fields[0].get(0);
      FrameLook::saved = false;
      // Must be set before the frame opens, since OleCreatePropertyFrame returns when the frame
      // has closed. Without a window the system chooses the timer's identifier and hands it to
      // Tick, which uses it to stop the timer.
      SetTimer(nullptr, 0, 1, &FrameLook::Tick);
      IUnknown* objects[] = {filter};
      EXPECT_EQ(S_OK, OleCreatePropertyFrame(owner.hwnd, 0, 0, c.title, 1, objects, ids.cElems, ids.pElems, 0, 0,
                                             nullptr));
      CoTaskMemFree(ids.pElems);
      // Shows that the timer found the frame and that the picture was written, so the frame was
      // not closed in some other way.
      EXPECT_TRUE(FrameLook::saved);
      // OK reached the page, which stored the change in the filter.
      EXPECT_EQ(fields[0].get(0), trayIcon ? 0 : 1);
    }
  }
}

// Each filter shows its notification-area icon while it is in a graph and
// its settings ask for it, the filter's name as the tip; switching the
// setting or leaving the graph takes it away. A double click on it opens the
// filter's property pages.
TEST(LavTrayIcons, AFilterInAGraphShowsItsIconWhileItsSettingsAskForIt) {
  using qmv::platform::shell::NotifyIconRecord;
  // Adds to a page case the icon's tip and access to the tray setting through the filter's own
  // interface. The tip is not the page title: "LAV Video Decoder" against "LAV Video".
  struct TrayCase {
    const PageCase& filter;
    const wchar_t* tip;
    HRESULT (*set)(IUnknown*, BOOL);
    BOOL (*get)(IUnknown*);
  };
  const TrayCase cases[] = {
      {kPages[0], L"LAV Splitter", [](IUnknown* u, BOOL on) { return CComQIPtr<ILAVFSettings>(u)->SetTrayIcon(on); },
       [](IUnknown* u) { return CComQIPtr<ILAVFSettings>(u)->GetTrayIcon(); }},
      {kPages[1], L"LAV Video Decoder",
       [](IUnknown* u, BOOL on) { return CComQIPtr<ILAVVideoSettings>(u)->SetTrayIcon(on); },
       [](IUnknown* u) { return CComQIPtr<ILAVVideoSettings>(u)->GetTrayIcon(); }},
      {kPages[2], L"LAV Audio Decoder",
       [](IUnknown* u, BOOL on) { return CComQIPtr<ILAVAudioSettings>(u)->SetTrayIcon(on); },
       [](IUnknown* u) { return CComQIPtr<ILAVAudioSettings>(u)->GetTrayIcon(); }},
  };
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  for (const TrayCase& c : cases) {
    SCOPED_TRACE(c.filter.library);
    ASSERT_TRUE(RegisterLibrary(c.filter.library));
    CComPtr<IBaseFilter> filter;
    ASSERT_EQ(S_OK, CoCreateInstance(c.filter.filter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void**>(&filter)));
    // Reads the icon list anew on each call and keeps the entries with this filter's tip, so icons
    // of others do not count.
    auto icons = [&] {
      std::vector<NotifyIconRecord> mine;
      for (const NotifyIconRecord& r : qmv::platform::shell::NotifyIcons())
        if (r.tip == c.tip) mine.push_back(r);
      return mine;
    };
    // Asked for, but in no graph: nothing yet.
    ASSERT_EQ(S_OK, c.set(filter, TRUE));
    EXPECT_TRUE(icons().empty());
    {
      Graph graph;
      ASSERT_EQ(S_OK, graph.builder->AddFilter(filter, L"filter"));
      auto shown = icons();
      ASSERT_EQ(1u, shown.size());
      EXPECT_TRUE(shown[0].icon);
      // The message by which the icon's owner hears of clicks; the double click below depends on
      // it.
      EXPECT_NE(0u, shown[0].callbackMessage);
      ASSERT_EQ(S_OK, c.set(filter, FALSE));
      EXPECT_TRUE(icons().empty());
      ASSERT_EQ(S_OK, c.set(filter, TRUE));
      shown = icons();
      ASSERT_EQ(1u, shown.size());

      // The user double-clicks it: the property frame of the filter's pages.
      const std::wstring caption = std::wstring(c.tip) + L" Properties";
      ASSERT_TRUE(qmv::platform::shell::ActOnNotifyIcon(shown[0].hwnd, shown[0].id, WM_LBUTTONDBLCLK, POINT{5, 5}));
      HWND frame = nullptr;
      // The frame may appear after the click has returned, so the test polls for it. The predicate
      // stores the handle it finds.
      EXPECT_TRUE(WaitUntil([&] { return (frame = FindWindowW(nullptr, caption.c_str())) != nullptr; }));
      if (frame) {
        // Posted, so the frame's own message loop handles it; the test then waits until the window
        // is gone.
        PostMessageW(frame, WM_COMMAND, IDCANCEL, 0);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(frame); }));
      }
      // Cancel changes nothing: the setting stays on and the icon stays.
      EXPECT_EQ(1u, icons().size());

      ASSERT_EQ(S_OK, graph.builder->RemoveFilter(filter));
      EXPECT_TRUE(icons().empty());
      ASSERT_EQ(S_OK, graph.builder->AddFilter(filter, L"filter"));
      // Read again, because the icon made for the second stay in the graph may have another window
      // or identifier than the one that went.
      shown = icons();
      ASSERT_EQ(1u, shown.size());

      // In the frame the icon opened, the user switches the icon off and
      // presses OK: the icon and the frame go, and the setting is off.
      ASSERT_TRUE(qmv::platform::shell::ActOnNotifyIcon(shown[0].hwnd, shown[0].id, WM_LBUTTONDBLCLK, POINT{5, 5}));
      ASSERT_TRUE(WaitUntil([&] { return (frame = FindWindowW(nullptr, caption.c_str())) != nullptr; }));
      HWND check = nullptr;
      EXPECT_TRUE(WaitUntil([&] {
        // EnumChildWindows also visits children of children, which is how it reaches a check box
        // on the page inside the frame. The callback returns FALSE to stop at the match and passes
        // the handle out through its LPARAM. It is repeated because the frame can exist before its
        // page has controls.
        EnumChildWindows(
            frame,
            [](HWND child, LPARAM found) {
              wchar_t text[64] = {};
              GetWindowTextW(child, text, 64);
              if (std::wstring(text) != L"Show the tray icon") return TRUE;
              *reinterpret_cast<HWND*>(found) = child;
              return FALSE;
            },
            reinterpret_cast<LPARAM>(&check));
        return check != nullptr;
      }));
      // The click is finished when SendMessageW returns, so the OK posted next finds the changed
      // box.
      SendMessageW(check, BM_CLICK, 0, 0);
      PostMessageW(frame, WM_COMMAND, IDOK, 0);
      // Both are awaited together, as the window and the icon need not go at the same moment.
      EXPECT_TRUE(WaitUntil([&] { return !IsWindow(frame) && icons().empty(); }));
      EXPECT_FALSE(c.get(filter));
    }
    EXPECT_TRUE(icons().empty());
  }
}

}  // namespace
}  // namespace qmv::lav::test
