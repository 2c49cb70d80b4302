// The playlist panel docked in a frame: its rows as drawn (numbers, labels,
// times, the current entry marked), the keys and double click that play and
// remove rows, and rows reordered by dragging them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/Edition.h"
#include "common/DsmBags.h"
#include "common/tests/PackLanguage.h"
#include "panels/playlist/PlayerPlaylistBar.h"
#include "panels/playlist/PlaylistFiles.h"
#include "platform/base/winbase.h"
#include "platform/process/globalmem.h"
#include "platform/user/InputInjector.h"
#include "platform/user/SimulatedTimers.h"
#include "platform/user/WindowCapture.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::theme_test;

struct TestOwner : IPlaylistBarOwner {
  CWnd* main = nullptr;
  bool playingFiles = false;
  bool mediaLoaded = false;
  int resets = 0;
  int closes = 0;
  CWnd* PlaylistMainWindow() override { return main; }
  bool IsMediaLoadingOrLoaded() override { return mediaLoaded; }
  void PostCloseMedia() override { ++closes; }
  bool IsPlayingFiles() override { return playingFiles; }
  void ResetCurrentFilePosition() override { ++resets; }
  bool shuffle = false;
  bool ShuffleSetting() const override { return shuffle; }
  void SetShuffleSetting(bool on) override { shuffle = on; }

  // What the panel keeps across runs, held here as the settings would.
  bool rememberItems = true;
  bool rememberPositions = false;
  std::map<CString, int> positions;
  CString externalPath;
  uint64_t ticks = 10000;
  bool RememberPlaylistItemsSetting() const override { return rememberItems; }
  bool RemembersPlaylistPositions() const override { return rememberPositions; }
  int ReadPlaylistPosition(const CString& path) override {
    const auto found = positions.find(path);
    return found == positions.end() ? -1 : found->second;
  }
  void WritePlaylistPosition(const CString& path, int row) override { positions[path] = row; }
  CString ExternalPlaylistPathSetting() const override { return externalPath; }
  uint64_t PlaylistTicks() override { return ticks; }
  // Own-format lists by their extension; everything else plays as it is.
  CString DetectPlaylistContent(const CString& name, std::vector<CString>&) override {
    if (name.Right(4).CompareNoCase(L".cue") == 0) return L"application/x-cue-sheet";
    return name.Right(6).CompareNoCase(L".qmvpl") == 0 ? CString(L"application/x-qmv-playlist") : CString();
  }
  // The Album Tracks tab's requests: reopen at a start, or seek there.
  int loadState = 0;
  std::vector<int64_t> opensAt, seeksTo;
  int MediaLoadStateNow() override { return loadState; }
  void OpenCurrentEntryAt(int64_t start) override { opensAt.push_back(start); }
  void SeekAlbumTrack(int64_t start) override { seeksTo.push_back(start); }
  bool newRoute = false;
  std::vector<std::pair<int, int>> routeChecks;
  bool AlbumTrackNeedsNewRoute(const CString&, const CString&, int from, int to) override {
    routeChecks.emplace_back(from, to);
    return newRoute;
  }
  // The folder's files in name order; the pattern is folder\*.* with the
  // POSIX root as drive Z:.
  std::vector<CString> CollectMediaFiles(const CString& pattern, bool) override {
    ++folderListings;
    const CString folder = pattern.Left(pattern.GetLength() - 4);
    std::string posix(CStringA(folder.Mid(2)).GetString());
    std::replace(posix.begin(), posix.end(), '\\', '/');
    std::vector<CString> files;
    for (const auto& item : std::filesystem::directory_iterator(posix))
      if (item.is_regular_file()) files.push_back(folder + L"\\" + CString(item.path().filename().c_str()));
    std::sort(files.begin(), files.end(), [](const CString& a, const CString& b) { return a.Compare(b) < 0; });
    return files;
  }
  int folderListings = 0;
  // Save As answered with this file and filter (empty: cancelled).
  CString savePath;
  int saveFilter = 1;
  bool AskPlaylistSavePath(CString& path, int& filter, int& encoding) override {
    path = savePath;
    filter = saveFilter;
    encoding = 0;
    return !savePath.IsEmpty();
  }
};

class PlaylistBarTest : public ThemeTest {};

// A panel whose context menu is answered by the test: it records the items
// as shown and chooses the command asked for (0: the menu is dismissed).
class CMenuPanel : public CPlayerPlaylistBar {
 public:
  using CPlayerPlaylistBar::CPlayerPlaylistBar;
  struct Item {
    CString text;
    bool enabled;
    bool checked;
  };
  int choice = 0;
  std::vector<Item> shown;
  CPoint shownAt;

 protected:
  int TrackContextMenu(HMENU menu, CPoint at) override {
    shown.clear();
    shownAt = at;
    Collect(menu);
    return choice;
  }

 private:
  void Collect(HMENU menu) {
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
      wchar_t text[128] = {};
      MENUITEMINFOW info{};
      info.cbSize = sizeof info;
      info.fMask = MIIM_STRING | MIIM_STATE | MIIM_SUBMENU | MIIM_FTYPE;
      info.dwTypeData = text;
      info.cch = 127;
      ::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
      if (info.fType & MFT_SEPARATOR) continue;
      shown.push_back({text, !(info.fState & (MFS_DISABLED | MFS_GRAYED)), (info.fState & MFS_CHECKED) != 0});
      if (info.hSubMenu) Collect(info.hSubMenu);
    }
  }
};

bool Enabled(const std::vector<CMenuPanel::Item>& items, const wchar_t* text) {
  for (const auto& item : items)
    if (item.text == text) return item.enabled;
  ADD_FAILURE() << "no item " << CStringA(text).GetString();
  return false;
}

struct Rig {
  CFrameWnd* frame = new CFrameWnd;  // deletes itself when destroyed
  CWnd* pane = new CWnd;
  TestOwner owner;
  CMenuPanel panel{owner};

  // `startingWidth` 0: a width at which every DPI shows a label and its time
  // side by side; else the panel's own starting width, at 96 DPI.
  explicit Rig(int width = 900, int height = 600, int startingWidth = 0) {
    frame->CreateEx(0, nullptr, L"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr);
    pane->Create(AfxRegisterWndClass(0, nullptr, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH))), L"", WS_VISIBLE,
                 CRect(0, 0, 1, 1), frame, AFX_IDW_PANE_FIRST);
    frame->EnableDocking(CBRS_ALIGN_ANY);
    owner.main = frame;
    // Wide enough at every DPI for a label and its time side by side.
    panel.m_szVert.cx = 400;
    if (startingWidth) panel.SetStartingWidth(startingWidth);
    EXPECT_TRUE(panel.Create(frame));
    panel.EnableDocking(CBRS_ALIGN_ANY);
    frame->DockControlBar(&panel, AFX_IDW_DOCKBAR_RIGHT);
    frame->RecalcLayout();
    Pump();
  }
  ~Rig() {
    panel.DestroyWindow();
    frame->DestroyWindow();
    delete pane;
  }
  void Add(std::initializer_list<const wchar_t*> names) {
    for (const wchar_t* name : names) panel.Core().AddItem({CString(name)}, nullptr, L"", L"", L"", L"", nullptr);
    panel.Refresh();
    Pump();
  }
  HWND List() { return panel.List().GetSafeHwnd(); }
  CRect Row(int row) {
    CRect rect;
    rect.left = LVIR_BOUNDS;
    ::SendMessageW(List(), LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
    return rect;
  }
  std::shared_ptr<qmv::platform::gdi::Surface> Picture() {
    Pump();
    return qmv::platform::user::CaptureWindow(List(), true);
  }
  // The open requests the panel posted to the main window.
  int TakeOpenRequests() {
    int count = 0;
    MSG msg;
    while (::PeekMessageW(&msg, frame->GetSafeHwnd(), CPlayerPlaylistBar::kOpenCurrentMessage,
                          CPlayerPlaylistBar::kOpenCurrentMessage, PM_REMOVE))
      ++count;
    return count;
  }
  void Key(UINT key) {
    NMLVKEYDOWN down{};
    down.hdr.hwndFrom = List();
    down.hdr.idFrom = CPlayerPlaylistBar::kListId;
    down.hdr.code = LVN_KEYDOWN;
    down.wVKey = static_cast<WORD>(key);
    panel.SendMessage(WM_NOTIFY, CPlayerPlaylistBar::kListId, reinterpret_cast<LPARAM>(&down));
  }
  void Select(int row) {
    LVITEMW state{};
    state.state = state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageW(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
  }
  std::vector<CString> Names() {
    std::vector<CString> names;
    for (int row = 0; row < panel.Core().GetCount(); ++row)
      names.push_back(panel.Core().Playlist().GetAt(panel.Core().EntryOfRow(row)).fileNames.front());
    return names;
  }
};

// Whether a pixel of the rectangle is close to the colour (text is
// anti-aliased, so its strokes rarely hit the colour exactly).
bool InkIn(const qmv::platform::gdi::Surface& picture, const CRect& rect, COLORREF colour) {
  return HasInkNear(picture, rect, colour, 40);
}

TEST(PlaylistRowTextTest, NumbersArePaddedToTheDigitsOfTheCount) {
  struct Case {
    int row, count;
    const wchar_t* text;
  } cases[] = {{0, 9, L"[1]"},     {8, 9, L"[9]"},      {0, 10, L"[01]"}, {9, 10, L"[10]"},      {6, 42, L"[07]"},
               {0, 100, L"[001]"}, {99, 100, L"[100]"}, {0, 1, L"[1]"},   {999, 1000, L"[1000]"}};
  for (const Case& c : cases)
    EXPECT_EQ(PlaylistRowNumberText(c.row, c.count), CString(c.text)) << c.row << "/" << c.count;
}

TEST(PlaylistRowTextTest, ALabelThatDoesNotFitLosesItsEndStepByStep) {
  std::vector<CString> tried;
  const auto fitsIn = [&](int length) {
    return [&tried, length](const CString& text) {
      tried.push_back(text);
      return text.GetLength() <= length;
    };
  };
  EXPECT_EQ(ShortenPlaylistLabel(L"Symphony No 5", fitsIn(20)), CString(L"Symphony No 5"));
  tried.clear();
  // Each step puts "..." in place of the last four characters.
  EXPECT_EQ(ShortenPlaylistLabel(L"Symphony No 5", fitsIn(10)), CString(L"Symphon..."));
  EXPECT_EQ(tried, (std::vector<CString>{L"Symphony No 5", L"Symphony ...", L"Symphony...", L"Symphon..."}));
  // Nothing fits: shortened until fewer than four characters are left.
  EXPECT_EQ(ShortenPlaylistLabel(L"Abcdef", fitsIn(0)), CString(L"..."));
  EXPECT_EQ(ShortenPlaylistLabel(L"Ab", fitsIn(0)), CString(L"Ab"));
}

// The pump of the player's thread, with the windows' pre-translation (where
// tool tips hear of the mouse).
void PumpAsTheAppDoes() {
  MSG msg;
  for (int round = 0; round < 4; ++round) {
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (CWnd::WalkPreTranslateTree(nullptr, &msg)) continue;
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
}

// The visible tool tip owned by the window, or null.
HWND ShownTipOf(HWND owner) {
  for (HWND w = ::FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr); w;
       w = ::FindWindowExW(nullptr, w, TOOLTIPS_CLASSW, nullptr))
    if (::GetAncestor(::GetWindow(w, GW_OWNER), GA_ROOT) == owner && ::IsWindowVisible(w)) return w;
  return nullptr;
}

TEST_F(PlaylistBarTest, ARowsTipShowsItsFileNamesOrItsDeviceAndTheTimeColumnNone) {
  struct Look {
    int modern, mode, style;
    const char* name;
  } looks[] = {{0, 1, 1, "classic"}, {1, 0, 2, "w11dark"}};
  int classicWidth = 0;
  for (const Look& look : looks) {
    SCOPED_TRACE(look.name);
    ApplyPalette(look.mode, look.style);
    ThemeApp().modernTheme = look.modern;
    qmv::platform::user::SimulatedTimerClock clock;
    Rig rig;
    rig.Add({L"/music/Alpha.flac"});
    rig.panel.Core().AddItem({CString(L"/video/part1.mkv"), CString(L"/video/part2.mkv")}, nullptr, L"", L"", L"", L"",
                             nullptr);
    rig.Add({L"Capture card"});
    {
      CPlaylistItem& device = rig.panel.Core().Playlist().GetAt(rig.panel.Core().EntryOfRow(2));
      device.type = CPlaylistItem::kDevice;
      device.fileNames.push_back(L"Microphone");
      device.vinput = 2;
      device.ainput = 0;
    }
    const auto hover = [&](int row, int x) {
      const CRect r = rig.Row(row);
      // The pointer comes to rest there in two steps, as a hand moves it.
      for (int step : {0, 1}) {
        qmv::platform::user::MoveMouseTo(
            qmv::platform::user::ClientPointToScreen(rig.List(), x + step, r.CenterPoint().y));
        PumpAsTheAppDoes();
      }
      clock.Advance(::GetDoubleClickTime());
      PumpAsTheAppDoes();
      HWND tip = ShownTipOf(rig.frame->m_hWnd);
      wchar_t text[256] = {};
      if (tip) ::GetWindowTextW(tip, text, 256);
      return std::wstring(text);
    };
    EXPECT_EQ(hover(1, 20), L"/video/part1.mkv\n/video/part2.mkv");
    HWND tip = ShownTipOf(rig.frame->m_hWnd);
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(::SendMessageW(tip, TTM_GETMAXTIPWIDTH, 0, 0), 1000);
    // Two lines of names: taller than the tip of one.
    CRect twoLines;
    ::GetWindowRect(tip, &twoLines);
    // The themed tip draws with wider margins than the plain one and grows
    // with them: no name is cut at its end.
    if (!look.modern)
      classicWidth = twoLines.Width();
    else
      EXPECT_GT(twoLines.Width(), classicWidth);
    SavePng(*qmv::platform::user::CaptureWindow(tip), std::string("playlist-row-tip-") + look.name + ".png");
    EXPECT_EQ(hover(0, 20), L"/music/Alpha.flac");
    tip = ShownTipOf(rig.frame->m_hWnd);
    ASSERT_NE(tip, nullptr);
    CRect oneLine;
    ::GetWindowRect(tip, &oneLine);
    EXPECT_GT(twoLines.Height(), oneLine.Height() * 3 / 2);
    EXPECT_EQ(hover(2, 20), L"Capture card\nMicrophone\nVideo Input 2\nAudio Input 0");
    // Over the time: no tip.
    const CRect last = rig.Row(2);
    EXPECT_EQ(hover(2, last.right - 5), L"");
    EXPECT_EQ(ShownTipOf(rig.frame->m_hWnd), nullptr);
  }
}

// A new interface language gives the panel its title in that language, and
// the program's own language its own title again.
TEST_F(PlaylistBarTest, ALanguageChangeGivesThePanelItsTitleInTheNewLanguage) {
  qmv::testing::PackLanguage language(QMV_LANGPACK_DE);
  Rig rig;
  auto title = [&] {
    CString text;
    rig.panel.GetWindowText(text);
    return std::wstring(text.GetString());
  };
  EXPECT_EQ(L"Playlist", title());
  language.Pack();
  EXPECT_EQ(L"Wiedergabeliste", title());
  language.BuiltIn();
  EXPECT_EQ(L"Playlist", title());
}

TEST_F(PlaylistBarTest, ThreeOpenedFilesShowAsThreeRowsWithTheCurrentOneMarked) {
  for (int dpi : {96, 192}) {
    SCOPED_TRACE(dpi);
    UseMonitorDpi(dpi);
    ThemeApp().modernTheme = 0;
    Rig rig;
    rig.Add({L"/music/Alpha.flac", L"/music/Bravo.flac", L"/music/Charlie.flac"});
    rig.panel.Core().Playlist().GetAt(rig.panel.Core().EntryOfRow(2)).duration = 3723LL * 10'000'000;
    rig.panel.Core().SetCurrentIndex(1);
    ASSERT_EQ(::SendMessageW(rig.List(), LVM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(rig.panel.Core().GetRowLabel(0, 0), CString(L"Alpha.flac"));
    EXPECT_EQ(rig.panel.Core().GetRowLabel(2, 1), CString(L"01:02:03"));
    auto picture = rig.Picture();
    ASSERT_TRUE(picture);
    SavePng(*picture, "playlist-classic-" + std::to_string(dpi) + ".png");
    // The current row is drawn in red, the others in black.
    EXPECT_TRUE(InkIn(*picture, rig.Row(1), RGB(255, 0, 0)));
    EXPECT_FALSE(InkIn(*picture, rig.Row(0), RGB(255, 0, 0)));
    EXPECT_FALSE(InkIn(*picture, rig.Row(2), RGB(255, 0, 0)));
    EXPECT_TRUE(InkIn(*picture, rig.Row(0), RGB(0, 0, 0)));
    // The time sits at the right end of its row, nothing at the right of an
    // entry without a duration.
    const CRect time2(rig.Row(2).right - rig.panel.m_timeColumnWidth, rig.Row(2).top, rig.Row(2).right,
                      rig.Row(2).bottom);
    const CRect time0(rig.Row(0).right - rig.panel.m_timeColumnWidth, rig.Row(0).top, rig.Row(0).right,
                      rig.Row(0).bottom);
    EXPECT_TRUE(InkIn(*picture, time2, RGB(0, 0, 0)));
    EXPECT_FALSE(InkIn(*picture, time0, RGB(0, 0, 0)));
  }
}

// Docked with the width the main window gives it, the panel shows both tabs
// whole and the Time column at its full width at any DPI; moved to a monitor
// of another DPI, it keeps that room.
TEST_F(PlaylistBarTest, TheStartingWidthShowsBothTabsAndTheTimeColumnAtAnyDpi) {
  const auto fits = [](Rig& rig, int dpi) {
    SCOPED_TRACE(dpi);
    rig.frame->RecalcLayout();
    Pump();
    CRect bar;
    rig.panel.GetWindowRect(&bar);
    EXPECT_EQ(bar.Width(), MulDiv(CPlayerPlaylistBar::kStartingWidth, dpi, 96));
    CTabCtrl& tabs = rig.panel.Tabs();
    CRect tabsClient, albumTab;
    tabs.GetClientRect(&tabsClient);
    ASSERT_TRUE(tabs.GetItemRect(1, &albumTab));
    EXPECT_LE(albumTab.right, tabsClient.right) << "the Album Tracks tab is cut";
    // The tab's text fits its tab.
    CClientDC dc(&tabs);
    HGDIOBJ old = ::SelectObject(dc.GetSafeHdc(), tabs.GetFont()->GetSafeHandle());
    SIZE text{};
    ::GetTextExtentPoint32W(dc.GetSafeHdc(), L"Album Tracks", 12, &text);
    ::SelectObject(dc.GetSafeHdc(), old);
    EXPECT_GT(albumTab.Width(), text.cx);
    EXPECT_EQ(rig.panel.List().GetColumnWidth(1), rig.panel.m_timeColumnWidth) << "the Time column is cut";
    EXPECT_GT(rig.panel.List().GetColumnWidth(0), 2 * rig.panel.m_timeColumnWidth);
    if (auto picture = qmv::platform::user::CaptureWindow(rig.panel.GetSafeHwnd(), true))
      SavePng(*picture, "playlist-width-" + std::to_string(dpi) + ".png");
  };
  for (int dpi : {96, 144, 192}) {
    UseMonitorDpi(dpi);
    Rig rig(1400, 900, CPlayerPlaylistBar::kStartingWidth);
    rig.Add({L"/music/Alpha.flac"});
    rig.panel.Core().Playlist().GetAt(rig.panel.Core().EntryOfRow(0)).duration = 3723LL * 10'000'000;
    rig.panel.Refresh();
    fits(rig, dpi);
    if (dpi != 96) continue;
    UseMonitorDpi(192);
    rig.panel.OnDpiChanged();
    fits(rig, 192);
  }
}

TEST_F(PlaylistBarTest, InvalidEntriesAndTheCurrentEntryTakeTheThemesColours) {
  for (const Palette& palette : kPalettes) {
    SCOPED_TRACE(palette.name);
    ApplyPalette(palette.mode, palette.style);
    Rig rig;
    rig.Add({L"/music/One.mp3", L"/music/Two.mp3", L"/music/Three.mp3"});
    rig.panel.Core().SetCurrentIndex(0);
    rig.panel.Core().Playlist().GetAt(rig.panel.Core().EntryOfRow(2)).invalid = true;
    rig.panel.List().Invalidate();
    auto picture = rig.Picture();
    ASSERT_TRUE(picture);
    SavePng(*picture, std::string("playlist-") + palette.name + ".png");
    EXPECT_TRUE(HasInk(*picture, rig.Row(1), ThemeColors.ContentBackground));
    EXPECT_TRUE(InkIn(*picture, rig.Row(0), ThemeColors.PlaylistCurrentText));
    EXPECT_TRUE(InkIn(*picture, rig.Row(1), ThemeColors.Text));
    // "Invalid" stands where the time would.
    const CRect right(rig.Row(2).right - rig.panel.m_timeColumnWidth, rig.Row(2).top, rig.Row(2).right,
                      rig.Row(2).bottom);
    EXPECT_TRUE(InkIn(*picture, right, ThemeColors.ContentDisabledText));
    EXPECT_FALSE(InkIn(*picture, rig.Row(1), ThemeColors.PlaylistCurrentText));
  }
}

TEST_F(PlaylistBarTest, ADoubleClickPlaysTheRowAndOnThePlayingRowStartsItAgain) {
  ThemeApp().modernTheme = 0;
  Rig rig;
  rig.Add({L"/a/1.mp3", L"/a/2.mp3", L"/a/3.mp3"});
  const CRect row = rig.Row(2);
  ::SendMessageW(rig.List(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(row.left + 20, row.CenterPoint().y));
  EXPECT_EQ(rig.panel.Core().CurrentRow(), 2);
  EXPECT_EQ(rig.TakeOpenRequests(), 1);
  EXPECT_EQ(rig.owner.resets, 0);
  // The same row again while files play: it starts from its beginning.
  rig.owner.playingFiles = true;
  ::SendMessageW(rig.List(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(row.left + 20, row.CenterPoint().y));
  EXPECT_EQ(rig.panel.Core().CurrentRow(), 2);
  EXPECT_EQ(rig.owner.resets, 1);
  EXPECT_EQ(rig.TakeOpenRequests(), 1);
  // Below the rows nothing plays.
  ::SendMessageW(rig.List(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(row.left + 20, rig.Row(2).bottom + 40));
  EXPECT_EQ(rig.TakeOpenRequests(), 0);
}

TEST_F(PlaylistBarTest, SpacePlaysTheSelectedRowAndDeleteRemovesIt) {
  Rig rig;
  rig.Add({L"/a/1.mp3", L"/a/2.mp3", L"/a/3.mp3"});
  rig.Key(VK_SPACE);  // nothing selected
  EXPECT_EQ(rig.TakeOpenRequests(), 0);
  rig.Select(1);
  rig.Key(VK_SPACE);
  EXPECT_EQ(rig.panel.Core().CurrentRow(), 1);
  EXPECT_EQ(rig.TakeOpenRequests(), 1);
  // Deleting the last row selects the new last row.
  rig.Select(2);
  rig.Key(VK_DELETE);
  EXPECT_EQ(rig.Names(), (std::vector<CString>{L"/a/1.mp3", L"/a/2.mp3"}));
  EXPECT_EQ(::SendMessageW(rig.List(), LVM_GETITEMCOUNT, 0, 0), 2);
  EXPECT_EQ(::SendMessageW(rig.List(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
  // Deleting the playing entry while media is loaded asks for a close.
  rig.owner.mediaLoaded = true;
  rig.Key(VK_DELETE);
  EXPECT_EQ(rig.owner.closes, 1);
  EXPECT_EQ(rig.Names(), (std::vector<CString>{L"/a/1.mp3"}));
  EXPECT_EQ(rig.panel.Core().CurrentRow(), -1);
  rig.Select(0);
  rig.Key(VK_DELETE);
  EXPECT_EQ(rig.panel.Core().GetCount(), 0);
  EXPECT_EQ(::SendMessageW(rig.List(), LVM_GETITEMCOUNT, 0, 0), 0);
}

TEST_F(PlaylistBarTest, DraggedRowsMoveBeforeTheRowTheyAreDroppedOn) {
  struct Case {
    int from, to;
    std::vector<const wchar_t*> order;
  } cases[] = {
      {0, 3, {L"b", L"c", L"a", L"d"}},  // between the old rows 2 and 3
      {3, 0, {L"d", L"a", L"b", L"c"}},
      {1, 4, {L"a", L"c", L"d", L"b"}},  // below the last row: to the end
      {2, 2, {L"a", L"b", L"c", L"d"}},  // on its own row: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from * 10 + c.to);
    Rig rig;
    rig.Add({L"a", L"b", L"c", L"d"});
    rig.panel.Core().SetCurrentIndex(c.from);
    rig.panel.DropDraggedEntry(c.from, c.to);
    std::vector<CString> expected(c.order.begin(), c.order.end());
    EXPECT_EQ(rig.Names(), expected);
    // The moved entry stays current and is the one selected.
    const int movedRow = rig.panel.Core().CurrentRow();
    EXPECT_EQ(rig.panel.Core().Playlist().GetAt(rig.panel.Core().EntryOfRow(movedRow)).fileNames.front(),
              CString(std::vector<const wchar_t*>{L"a", L"b", L"c", L"d"}[static_cast<size_t>(c.from)]));
    EXPECT_EQ(::SendMessageW(rig.List(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED),
              c.from == c.to ? -1 : movedRow);
  }
}

TEST_F(PlaylistBarTest, DraggingARowWithTheMouseDropsItWhereTheButtonIsReleased) {
  Rig rig;
  rig.Add({L"a", L"b", L"c", L"d"});
  const CRect first = rig.Row(0);
  const CRect last = rig.Row(3);
  ::SendMessageW(rig.List(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(first.left + 20, first.CenterPoint().y));
  ::SendMessageW(rig.List(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(first.left + 20, first.CenterPoint().y + 20));
  // The panel holds the mouse from the drag's start; points are in its client area.
  ASSERT_EQ(::GetCapture(), rig.panel.GetSafeHwnd());
  CPoint over(last.left + 20, last.top + 2);
  rig.panel.List().MapWindowPoints(&rig.panel, &over, 1);
  rig.panel.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(over.x, over.y));
  // The dragged row's picture follows the pointer over the screen, held
  // where the drag took it.
  POINT at{}, hotspot{};
  HIMAGELIST picture = ImageList_GetDragImage(&at, &hotspot);
  ASSERT_NE(picture, nullptr);
  CPoint screen = over;
  rig.panel.ClientToScreen(&screen);
  EXPECT_EQ(CPoint(at), screen);
  EXPECT_EQ(CPoint(hotspot), CPoint(20, first.Height() / 2));
  int cx = 0, cy = 0;
  ASSERT_TRUE(ImageList_GetIconSize(picture, &cx, &cy));
  EXPECT_EQ(cy, first.Height()) << "the one row selected";
  EXPECT_NE(::WindowFromPoint(screen), rig.List()) << "the picture is over the list";
  rig.panel.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(over.x, over.y));
  EXPECT_EQ(ImageList_GetDragImage(nullptr, nullptr), nullptr) << "gone with the drop";
  EXPECT_NE(::GetCapture(), rig.panel.GetSafeHwnd());
  // Dropped on the upper part of row 3: the hit 10 pixels lower is still row 3.
  EXPECT_EQ(rig.Names(), (std::vector<CString>{L"b", L"c", L"a", L"d"}));
}

TEST_F(PlaylistBarTest, TheKeyboardsContextMenuSortsAndKeepsTheSelectedEntry) {
  Rig rig;
  rig.Add({L"/m/charlie.mp3", L"/m/alpha.mp3", L"/m/bravo.mp3"});
  rig.panel.Core().SetCurrentIndex(0);
  rig.Select(2);
  rig.panel.List().SendMessage(LVM_SETSELECTIONMARK, 0, 2);
  rig.panel.choice = CPlayerPlaylistBar::kMenuSortByLabel;
  rig.panel.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(rig.List()), MAKELPARAM(-1, -1));
  // From the keyboard the menu opens under the row with the selection mark.
  CPoint under(rig.Row(2).left, rig.Row(2).bottom);
  rig.panel.List().ClientToScreen(&under);
  EXPECT_EQ(rig.panel.shownAt, under);
  EXPECT_TRUE(Enabled(rig.panel.shown, L"&Open"));
  EXPECT_FALSE(Enabled(rig.panel.shown, L"Ope&n file location")) << "no such file";
  EXPECT_FALSE(rig.panel.m_menuOpen);
  EXPECT_EQ(rig.Names(), (std::vector<CString>{L"/m/alpha.mp3", L"/m/bravo.mp3", L"/m/charlie.mp3"}));
  // bravo was selected and still is; charlie still plays.
  EXPECT_EQ(::SendMessageW(rig.List(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
  EXPECT_EQ(rig.panel.Core().CurrentRow(), 2);
  // "&Sort", "R&estore": the order the entries were made in.
  rig.panel.choice = CPlayerPlaylistBar::kMenuRestore;
  rig.panel.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(rig.List()), MAKELPARAM(-1, -1));
  EXPECT_EQ(rig.Names(), (std::vector<CString>{L"/m/charlie.mp3", L"/m/alpha.mp3", L"/m/bravo.mp3"}));
  EXPECT_EQ(::SendMessageW(rig.List(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 2);
}

TEST_F(PlaylistBarTest, ARightClickBelowTheRowsTargetsTheOnlyEntry) {
  for (int entries : {1, 2}) {
    SCOPED_TRACE(entries);
    Rig rig;
    rig.Add({L"/m/one.mp3"});
    if (entries == 2) rig.Add({L"/m/two.mp3"});
    CPoint below(20, rig.Row(entries - 1).bottom + 30);
    rig.panel.List().ClientToScreen(&below);
    rig.panel.choice = CPlayerPlaylistBar::kMenuOpen;
    rig.panel.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(rig.List()), MAKELPARAM(below.x, below.y));
    EXPECT_EQ(Enabled(rig.panel.shown, L"&Open"), entries == 1);
    EXPECT_EQ(Enabled(rig.panel.shown, L"&Remove"), entries == 1);
    EXPECT_TRUE(Enabled(rig.panel.shown, L"C&lear"));
    EXPECT_EQ(rig.panel.Core().CurrentRow(), entries == 1 ? 0 : -1);
    EXPECT_EQ(rig.TakeOpenRequests(), entries == 1 ? 1 : 0);
  }
}

TEST_F(PlaylistBarTest, MenuCommandsActOnTheEntryTheMenuWasOpenedOn) {
  Rig rig;
  rig.Add({L"/m/a.mp3", L"/m/b.mp3", L"/m/c.mp3"});
  const uint32_t b = rig.panel.Core().Playlist().GetAt(rig.panel.Core().EntryOfRow(1)).id;
  // Copy puts the entry's file names on the clipboard.
  rig.panel.Core().Playlist().GetAt(rig.panel.Core().EntryOfRow(1)).fileNames.push_back(L"/m/b.ac3");
  rig.panel.RunMenuCommand(CPlayerPlaylistBar::kMenuCopy, b);
  ASSERT_TRUE(::OpenClipboard(nullptr));
  HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
  ASSERT_TRUE(data);
  EXPECT_EQ(CString(static_cast<const wchar_t*>(::GlobalLock(data))), CString(L"/m/b.mp3\r\n/m/b.ac3"));
  ::GlobalUnlock(data);
  ::CloseClipboard();
  // Remove takes that entry out, wherever it went meanwhile.
  rig.panel.DropDraggedEntry(1, 3);
  rig.panel.RunMenuCommand(CPlayerPlaylistBar::kMenuRemove, b);
  EXPECT_EQ(rig.Names(), (std::vector<CString>{L"/m/a.mp3", L"/m/c.mp3"}));
  // Gone, it is no target: nothing happens.
  rig.panel.RunMenuCommand(CPlayerPlaylistBar::kMenuOpen, b);
  EXPECT_EQ(rig.TakeOpenRequests(), 0);
  EXPECT_EQ(rig.panel.Core().CurrentRow(), -1);
  // Shuffle flips the setting and the play order with it.
  rig.panel.RunMenuCommand(CPlayerPlaylistBar::kMenuShuffle, 0);
  EXPECT_TRUE(rig.owner.shuffle);
  EXPECT_TRUE(rig.panel.Core().IsShuffle());
  // Clear empties the list; with a current entry the media closes too.
  rig.panel.Core().SetCurrentIndex(0);
  rig.panel.RunMenuCommand(CPlayerPlaylistBar::kMenuClear, 0);
  EXPECT_EQ(rig.panel.Core().GetCount(), 0);
  EXPECT_EQ(::SendMessageW(rig.List(), LVM_GETITEMCOUNT, 0, 0), 0);
  MSG msg;
  EXPECT_TRUE(::PeekMessageW(&msg, rig.frame->GetSafeHwnd(), WM_COMMAND, WM_COMMAND, PM_REMOVE));
  EXPECT_EQ(LOWORD(msg.wParam), CPlayerPlaylistBar::kCloseMediaCommand);
}

TEST_F(PlaylistBarTest, ThePositionCommandsDockAndFloatThePanel) {
  Rig rig;
  for (int command : {CPlayerPlaylistBar::kMenuDockLeft, CPlayerPlaylistBar::kMenuDockTop,
                      CPlayerPlaylistBar::kMenuDockBottom, CPlayerPlaylistBar::kMenuDockRight}) {
    rig.panel.RunMenuCommand(command, 0);
    static constexpr UINT kSides[] = {AFX_IDW_DOCKBAR_LEFT, AFX_IDW_DOCKBAR_TOP, AFX_IDW_DOCKBAR_RIGHT,
                                      AFX_IDW_DOCKBAR_BOTTOM};
    EXPECT_EQ(static_cast<UINT>(rig.panel.GetParent()->GetDlgCtrlID()),
              kSides[command - CPlayerPlaylistBar::kMenuDockLeft])
        << command;
    EXPECT_FALSE(rig.panel.IsFloating());
  }
  rig.panel.RunMenuCommand(CPlayerPlaylistBar::kMenuFloat, 0);
  EXPECT_TRUE(rig.panel.IsFloating());
}

TEST_F(PlaylistBarTest, TypingFindsARowByTheStartOrAnyPartOfItsLabel) {
  Rig rig;
  rig.Add({L"/m/Blue Moon.mp3", L"/m/Moonlight.mp3", L"/m/Red Moon.mp3", L"/m/Moby.mp3"});
  struct Case {
    const wchar_t* typed;
    int start, row;
  } cases[] = {
      {L"mo", 0, 1},                  // two letters: the start of the label
      {L"mo", 2, 3},  {L"Mo", 2, 3},  // typed with Shift
      {L"moo", 2, 2},                 // three: anywhere in it
      {L"moo", 3, 0},                 // wrapping to the top
      {L"bl", 1, 0},  {L"zz", 0, -1},
  };
  for (const Case& c : cases) {
    NMLVFINDITEMW find{};
    find.hdr.hwndFrom = rig.List();
    find.hdr.idFrom = CPlayerPlaylistBar::kListId;
    find.hdr.code = LVN_ODFINDITEMW;
    find.iStart = c.start;
    find.lvfi.flags = LVFI_STRING | LVFI_PARTIAL;
    find.lvfi.psz = c.typed;
    EXPECT_EQ(rig.panel.SendMessage(WM_NOTIFY, CPlayerPlaylistBar::kListId, reinterpret_cast<LPARAM>(&find)), c.row)
        << CStringA(c.typed).GetString() << " from " << c.start;
  }
}

TEST_F(PlaylistBarTest, AnEditedLabelIsTrimmedAndBlanksBringTheFileNameBack) {
  Rig rig;
  rig.Add({L"/m/track01.flac"});
  auto edit = [&](int subItem, const wchar_t* text, UINT code) {
    NMLVDISPINFOW info{};
    info.hdr.hwndFrom = rig.List();
    info.hdr.idFrom = CPlayerPlaylistBar::kListId;
    info.hdr.code = code;
    info.item.iItem = 0;
    info.item.iSubItem = subItem;
    info.item.pszText = const_cast<LPWSTR>(text);
    return rig.panel.SendMessage(WM_NOTIFY, CPlayerPlaylistBar::kListId, reinterpret_cast<LPARAM>(&info));
  };
  EXPECT_EQ(edit(1, nullptr, LVN_BEGINLABELEDITW), 1) << "the time is not edited";
  EXPECT_EQ(edit(0, nullptr, LVN_BEGINLABELEDITW), 0);
  EXPECT_EQ(rig.panel.m_editedRow, 0);
  edit(0, L"  Opening Theme  ", LVN_ENDLABELEDITW);
  EXPECT_EQ(rig.panel.m_editedRow, -1);
  EXPECT_EQ(rig.panel.Core().GetRowLabel(0, 0), CString(L"Opening Theme"));
  edit(0, nullptr, LVN_ENDLABELEDITW);  // cancelled
  EXPECT_EQ(rig.panel.Core().GetRowLabel(0, 0), CString(L"Opening Theme"));
  edit(0, L"   ", LVN_ENDLABELEDITW);
  EXPECT_EQ(rig.panel.Core().GetRowLabel(0, 0), CString(L"track01.flac"));
}

TEST_F(PlaylistBarTest, TheBackAndForwardButtonsStepThroughThePlayingFiles) {
  Rig rig;
  rig.Add({L"/m/1.mp3", L"/m/2.mp3", L"/m/3.mp3"});
  rig.panel.Core().SetCurrentIndex(0);
  auto button = [&](WORD which) {
    rig.panel.SendMessage(WM_XBUTTONDOWN, MAKEWPARAM(0, which), 0);
    return rig.TakeOpenRequests();
  };
  EXPECT_EQ(button(XBUTTON2), 0) << "nothing plays files";
  rig.owner.playingFiles = true;
  EXPECT_EQ(button(XBUTTON2), 1);
  EXPECT_EQ(rig.panel.Core().CurrentRow(), 1);
  EXPECT_EQ(button(XBUTTON1), 1);
  EXPECT_EQ(button(XBUTTON1), 1);
  EXPECT_EQ(rig.panel.Core().CurrentRow(), 2) << "back from the first wraps to the last";
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// A folder of the test's own, removed afterwards.
class PlaylistFilesBarTest : public ThemeTest {
 protected:
  void SetUp() override {
    ThemeTest::SetUp();
    dir = fs::temp_directory_path() / ("qmv-playlistbar-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    fs::remove_all(dir);
    ThemeTest::TearDown();
  }
  // The file's path as the player names it: drive Z: is the POSIX root.
  CString Path(const std::string& name) const {
    std::wstring path = L"Z:" + (dir / name).wstring();
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return CString(path.c_str());
  }
  CString Touch(const std::string& name) {
    fs::create_directories((dir / name).parent_path());
    std::ofstream(dir / name) << "x";
    return Path(name);
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  static std::vector<CString> FileNames(CPlayerPlaylistBar& panel) {
    std::vector<CString> names;
    for (int row = 0; row < panel.Core().GetCount(); ++row)
      names.push_back(panel.Core().Playlist().GetAt(panel.Core().EntryOfRow(row)).fileNames.front());
    return names;
  }
  fs::path dir;
};

// The automatic playlist: written at once, then at most once per two seconds
// of the (simulated) clock while files come one by one, the skipped write
// left pending; a panel made afresh reads it back with the last played file
// current; with RememberPlaylistItems off the file goes.
TEST_F(PlaylistFilesBarTest, TheAutomaticPlaylistIsWrittenThrottledAndReadBackByTheNextRun) {
  const CString autoFile = Path("settings/qmv-senq.qmvpl");
  const CString a = Touch("a.flac"), b = Touch("b.flac"), c = Touch("c.flac");
  {
    Rig rig;
    rig.panel.Append({a}, true);
    EXPECT_FALSE(fs::exists(dir / "settings")) << "nothing is saved before the start-up gives the file";
    rig.panel.SetAutoPlaylistPath(autoFile);
    rig.panel.Append({b}, true);  // the first write is never held back
    EXPECT_FALSE(rig.panel.IsAutoSavePending());
    ASSERT_TRUE(fs::exists(dir / "settings/qmv-senq.qmvpl"));
    rig.owner.ticks += 1999;
    rig.panel.Append({c}, true);
    EXPECT_TRUE(rig.panel.IsAutoSavePending());
    CPlaylist read;
    ASSERT_TRUE(ReadQmvplPlaylist(read, autoFile));
    EXPECT_EQ(read.GetCount(), 2u) << "the third file waits for the next write";
    rig.panel.SaveAutoPlaylist(false);  // as the main window's close does
    EXPECT_FALSE(rig.panel.IsAutoSavePending());
  }
  {
    Rig rig;
    rig.panel.SetAutoPlaylistPath(autoFile);
    rig.panel.LoadAutoPlaylist(b);
    EXPECT_EQ(FileNames(rig.panel), (std::vector<CString>{a, b, c}));
    EXPECT_EQ(::SendMessageW(rig.List(), LVM_GETITEMCOUNT, 0, 0), 3);
    EXPECT_EQ(rig.panel.Core().CurrentRow(), 1);
    // Off: the next save deletes the file, and so does the next start-up.
    rig.owner.rememberItems = false;
    rig.panel.SaveAutoPlaylist(false);
    EXPECT_FALSE(fs::exists(dir / "settings/qmv-senq.qmvpl"));
  }
  {
    Rig rig;
    rig.panel.SetAutoPlaylistPath(autoFile);
    rig.panel.Append({a}, true);
    ASSERT_TRUE(fs::exists(dir / "settings/qmv-senq.qmvpl"));
    rig.owner.rememberItems = false;
    rig.panel.LoadAutoPlaylist(CString());
    EXPECT_FALSE(fs::exists(dir / "settings/qmv-senq.qmvpl"));
  }
}

// A list file read into the panel is remembered while the entries stay those
// read, and forgotten for good by the first change; its stored row becomes
// current when the automatic playlist is read back.
TEST_F(PlaylistFilesBarTest, AListFileIsRememberedUntilTheEntriesChange) {
  const CString a = Touch("a.flac"), b = Touch("b.flac"), c = Touch("c.flac");
  const CString list = Path("list.qmvpl");
  std::ofstream(dir / "list.qmvpl") << "QMVPLAYLIST\n1,type,0\n1,filename,a.flac\n2,type,0\n2,filename,b.flac\n";
  const CString autoFile = Path("qmv-senq.qmvpl");
  {
    Rig rig;
    rig.panel.SetAutoPlaylistPath(autoFile);
    rig.panel.Open({list}, false);
    EXPECT_EQ(FileNames(rig.panel), (std::vector<CString>{a, b}));
    EXPECT_EQ(rig.panel.m_playlistFilePath, list) << "the menu's Save writes it again";
    CString path;
    EXPECT_TRUE(rig.panel.GetUnchangedPlaylistPath(path));
    EXPECT_EQ(path, list);
    rig.panel.Append({c}, true);
    EXPECT_FALSE(rig.panel.GetUnchangedPlaylistPath(path));
    rig.panel.RunMenuCommand(CPlayerPlaylistBar::kMenuRemove,
                             rig.panel.Core().Playlist().GetAt(rig.panel.Core().EntryOfRow(2)).id);
    EXPECT_FALSE(rig.panel.GetUnchangedPlaylistPath(path)) << "forgotten for good";
    EXPECT_TRUE(rig.panel.RememberedPlaylistPath().IsEmpty());
    rig.panel.RememberPlaylistPath(L"http://example.org/list.qmvpl");
    EXPECT_TRUE(rig.panel.RememberedPlaylistPath().IsEmpty()) << "a URL is never remembered";
  }
  // The next run: the list file and its stored row, as the settings keep them.
  for (const int stored : {1, 2}) {
    SCOPED_TRACE(stored);
    Rig rig;
    rig.owner.rememberPositions = true;
    rig.owner.externalPath = list;
    rig.owner.positions[list] = stored;
    rig.panel.SetAutoPlaylistPath(autoFile);
    rig.panel.LoadAutoPlaylist(a);
    ASSERT_EQ(rig.panel.Core().GetCount(), 2);
    CString path;
    if (stored < 2) {
      EXPECT_EQ(rig.panel.Core().CurrentRow(), stored);
      EXPECT_TRUE(rig.panel.GetUnchangedPlaylistPath(path));
    } else {
      // A row beyond the list changes nothing.
      EXPECT_EQ(rig.panel.Core().CurrentRow(), -1);
      EXPECT_FALSE(rig.panel.GetUnchangedPlaylistPath(path));
    }
  }
}

// Save As in each format, chosen by the dialog's filter or by the name's own
// extension; the own format reads back equal and becomes the Save target.
TEST_F(PlaylistFilesBarTest, SaveAsWritesEachFormat) {
  const CString a = Touch("music/a.flac"), b = Touch("music/b.flac");
  Rig rig;
  rig.panel.Append({a, b}, true);
  const std::string pathA(CStringA(a).GetString()), pathB(CStringA(b).GetString());
  struct Case {
    std::string name;
    int filter;
    std::string written;   // the file the list lands in
    std::string expected;  // what it holds
  } cases[] = {
      // The name's extension wins over the filter shown.
      {"out.pls", 1, "out.pls",
       "[playlist]\r\nFile1=" + pathA + "\r\nFile2=" + pathB + "\r\nNumberOfEntries=2\r\nVersion=2\r\n"},
      // A name without one gets the filter's.
      {"out", 3, "out.m3u", "\xEF\xBB\xBF" + pathA + "\r\n" + pathB + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.owner.savePath = Path(c.name);
    rig.owner.saveFilter = c.filter;
    rig.panel.RunMenuCommand(CPlayerPlaylistBar::kMenuSaveAs, 0);
    EXPECT_EQ(Read(c.written), c.expected);
  }
  rig.owner.savePath = Path("music/mine");
  rig.owner.saveFilter = 1;
  rig.panel.RunMenuCommand(CPlayerPlaylistBar::kMenuSaveAs, 0);
  const std::string own = Read("music/mine.qmvpl");
  EXPECT_NE(own.find("1,filename,a.flac\r\n"), std::string::npos) << "names below the list's folder are relative";
  EXPECT_EQ(rig.panel.m_playlistFilePath, Path("music/mine.qmvpl"));
  CPlaylist read;
  ASSERT_TRUE(ReadQmvplPlaylist(read, Path("music/mine.qmvpl")));
  ASSERT_EQ(read.GetCount(), 2u);
  EXPECT_EQ(read.GetHead().fileNames.front(), a);
  EXPECT_EQ(read.GetTail().fileNames.front(), b);
  // Cancelled: nothing more is written.
  rig.owner.savePath.Empty();
  rig.panel.RunMenuCommand(CPlayerPlaylistBar::kMenuSaveAs, 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 3);  // music, out.pls, out.m3u
}

// Files and a folder dropped on the panel: each file its own entry after the
// ones there, the folder's files in their order; the current entry stays.
TEST_F(PlaylistFilesBarTest, FilesAndFoldersDroppedOnThePanelAreAppended) {
  const CString first = Touch("first.mp3");
  const CString one = Touch("one.mp3");
  const CString x = Touch("album/x.flac"), y = Touch("album/y.flac");
  Rig rig;
  rig.panel.Append({first}, true);
  rig.panel.Core().SetCurrentIndex(0);
  CRect list;
  ::GetWindowRect(rig.List(), &list);
  ASSERT_TRUE(qmv::platform::user::DropFiles(list.CenterPoint(), {one.GetString(), Path("album").GetString()}));
  Pump();
  EXPECT_EQ(FileNames(rig.panel), (std::vector<CString>{first, one, x, y}));
  EXPECT_EQ(rig.panel.Core().CurrentRow(), 0);
  EXPECT_EQ(rig.panel.List().GetNextItem(-1, LVNI_SELECTED), 1) << "the first new row is selected";
}

// "Add containing folder" puts the folder's files right after the entry,
// leaving out those already in the list.
TEST_F(PlaylistFilesBarTest, TheContainingFolderIsAddedAfterItsEntry) {
  const CString a = Touch("album/a.flac"), b = Touch("album/b.flac"), c = Touch("album/c.flac");
  const CString other = Touch("other.mp3");
  Rig rig;
  rig.panel.Append({b, other}, true);
  const uint32_t target = rig.panel.Core().Playlist().GetAt(rig.panel.Core().EntryOfRow(0)).id;
  rig.panel.RunMenuCommand(CPlayerPlaylistBar::kMenuAddFolder, target);
  EXPECT_EQ(FileNames(rig.panel), (std::vector<CString>{b, a, c, other}));
  EXPECT_EQ(::SendMessageW(rig.List(), LVM_GETITEMCOUNT, 0, 0), 4);
  // An entry whose folder is gone adds nothing.
  fs::remove_all(dir / "album");
  rig.owner.folderListings = 0;
  rig.panel.RunMenuCommand(CPlayerPlaylistBar::kMenuAddFolder, target);
  EXPECT_EQ(rig.owner.folderListings, 0);
  EXPECT_EQ(rig.panel.Core().GetCount(), 4);
}

// Move to Recycle Bin: confirmed, the entry goes, its file goes and the
// next entry plays; declined, nothing changes; when the file cannot go (here
// it vanished behind the player's back) the entry comes back where it was,
// current again, and the user is told instead of being shown a success.
TEST_F(PlaylistFilesBarTest, RecyclingAFileTakesItsEntryOnlyWhenTheFileWent) {
  const CString a = Touch("a.flac"), b = Touch("b.flac"), c = Touch("c.flac");
  Rig rig;
  for (const CString& name : {a, b, c}) rig.panel.Core().AddItem({name}, nullptr, L"", L"", L"", L"", nullptr);
  rig.panel.Refresh();
  rig.panel.Core().SetCurrentIndex(1);
  rig.owner.mediaLoaded = true;
  auto idOf = [&](int row) { return rig.panel.Core().Playlist().GetAt(rig.panel.Core().EntryOfRow(row)).id; };
  const fs::path answers = dir / "answers.txt";
  setenv("QMV_ANSWERS", answers.c_str(), 1);
  // The recycle bin of this run.
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const std::string savedDataHome = dataHome ? dataHome : "";
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);

  std::ofstream(answers) << "messagebox text=\"Move file to recycle bin?*\" -> no\n";
  rig.panel.RunMenuCommand(CPlayerPlaylistBar::kMenuRecycle, idOf(1));
  EXPECT_EQ(FileNames(rig.panel), (std::vector<CString>{a, b, c}));
  EXPECT_TRUE(fs::exists(dir / "b.flac"));
  EXPECT_EQ(rig.owner.closes, 0);

  std::ofstream(answers) << "messagebox text=\"Move file to recycle bin?*\" -> yes\n";
  rig.panel.RunMenuCommand(CPlayerPlaylistBar::kMenuRecycle, idOf(1));
  EXPECT_EQ(FileNames(rig.panel), (std::vector<CString>{a, c}));
  EXPECT_FALSE(fs::exists(dir / "b.flac"));
  EXPECT_TRUE(fs::exists(dir / "data" / "Trash" / "files" / "b.flac")) << "in the recycle bin, not gone for good";
  EXPECT_EQ(rig.owner.closes, 1) << "the playing file is let go first";
  EXPECT_EQ(rig.panel.Core().CurrentRow(), 1) << "the next entry is current";
  EXPECT_EQ(rig.TakeOpenRequests(), 1);

  // The current file is gone from the disk already: the shell cannot move it.
  fs::remove(dir / "c.flac");
  const fs::path log = dir / "answers.log";
  setenv("QMV_ANSWERS_LOG", log.c_str(), 1);
  std::ofstream(answers) << "messagebox text=\"Move file to recycle bin?*\" -> yes\n"
                         << "messagebox text=\"The file could not be moved*\" -> ok\n";
  EXPECT_FALSE(rig.panel.RecycleEntryFile(rig.panel.Core().EntryOfRow(1)));
  unsetenv("QMV_ANSWERS_LOG");
  unsetenv("QMV_ANSWERS");
  if (savedDataHome.empty())
    unsetenv("XDG_DATA_HOME");
  else
    setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
  EXPECT_EQ(FileNames(rig.panel), (std::vector<CString>{a, c})) << "the entry stays where it was";
  EXPECT_EQ(rig.panel.Core().CurrentRow(), 1);
  EXPECT_EQ(rig.TakeOpenRequests(), 0);
  std::ifstream in(log);
  const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(logged.find("could not be moved to the recycle bin"), std::string::npos) << logged;
}

// The chapters of a single audio file, as its splitter lists them.
struct FakeChapters : IDSMChapterBag {
  std::vector<std::pair<REFERENCE_TIME, const wchar_t*>> chapters;
  STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP_(DWORD) GetChapterCount() override { return static_cast<DWORD>(chapters.size()); }
  STDMETHODIMP GetChapter(DWORD index, REFERENCE_TIME* start, BSTR* name) override {
    if (index >= chapters.size()) return E_INVALIDARG;
    *start = chapters[index].first;
    *name = ::SysAllocString(chapters[index].second);
    return S_OK;
  }
  STDMETHODIMP SetChapter(DWORD, REFERENCE_TIME, LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP AppendChapter(REFERENCE_TIME, LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveChapterAt(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveAllChapters() override { return E_NOTIMPL; }
  STDMETHODIMP_(LONG) LookupChapter(REFERENCE_TIME*, BSTR*) override { return -1; }
  STDMETHODIMP_(LONG) LookupPreviousChapter(REFERENCE_TIME*, BSTR*) override { return -1; }
  STDMETHODIMP_(LONG) LookupNextChapter(REFERENCE_TIME*, BSTR*) override { return -1; }
  STDMETHODIMP SortChapters() override { return E_NOTIMPL; }
};

struct AlbumRig {
  CFrameWnd* frame = new CFrameWnd;
  CWnd* pane = new CWnd;
  TestOwner owner;
  CPlayerPlaylistBar panel{owner};
  AlbumRig() {
    frame->CreateEx(0, nullptr, L"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 900, 600, nullptr, nullptr);
    pane->Create(AfxRegisterWndClass(0), L"", WS_VISIBLE, CRect(0, 0, 1, 1), frame, AFX_IDW_PANE_FIRST);
    frame->EnableDocking(CBRS_ALIGN_ANY);
    owner.main = frame;
    panel.SetStartingWidth(CPlayerPlaylistBar::kStartingWidth);
    EXPECT_TRUE(panel.Create(frame));
    panel.EnableDocking(CBRS_ALIGN_ANY);
    frame->DockControlBar(&panel, AFX_IDW_DOCKBAR_RIGHT);
    frame->RecalcLayout();
    Pump();
  }
  ~AlbumRig() {
    panel.DestroyWindow();
    frame->DestroyWindow();
    delete pane;
  }
  std::vector<std::wstring> Rows() {
    std::vector<std::wstring> rows;
    CListCtrl& list = panel.AlbumList();
    for (int i = 0; i < list.GetItemCount(); ++i)
      rows.push_back(std::wstring(list.GetItemText(i, 0).GetString()) + L" | " + list.GetItemText(i, 1).GetString());
    return rows;
  }
  bool Marked(int row) { return panel.AlbumList().GetItemState(row, LVIS_DROPHILITED) != 0; }
  // Plays a row as a double click on it does.
  void DoubleClick(int row) {
    panel.AlbumList().SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    NMITEMACTIVATE activate{};
    activate.hdr.hwndFrom = panel.AlbumList().GetSafeHwnd();
    activate.hdr.idFrom = CPlayerPlaylistBar::kAlbumListId;
    activate.hdr.code = NM_DBLCLK;
    activate.iItem = row;
    panel.SendMessage(WM_NOTIFY, CPlayerPlaylistBar::kAlbumListId, reinterpret_cast<LPARAM>(&activate));
    Pump();
  }
};

// A sheet of one FILE and three tracks opened as the playlist: the tab shows
// them with their starts, follows the playing position, and a double click
// seeks within the playing file, or reopens it when the sheet's tracks have
// audio routes of their own (a companion INI).
TEST_F(PlaylistFilesBarTest, TheTracksOfTheSheetAreListedMarkedAsTheyPlayAndPlayedFromTheTab) {
  Touch("album.flac");
  std::ofstream(dir / "album.cue") << "PERFORMER \"Band\"\nFILE \"album.flac\" WAVE\n"
                                      "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
                                      "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 01:05:00\n"
                                      "  TRACK 03 AUDIO\n    TITLE \"Three\"\n    INDEX 01 62:00:00\n";
  AlbumRig rig;
  EXPECT_EQ(rig.Rows(), std::vector<std::wstring>{L"No album tracks available | "});
  rig.panel.Open({Path("album.cue")}, true);
  ASSERT_EQ(rig.panel.Core().GetCount(), 1);
  rig.panel.Core().SetCurrentIndex(0);
  rig.panel.LoadAlbumTracks(nullptr, true);
  EXPECT_EQ(rig.Rows(), (std::vector<std::wstring>{L"01. One - Band | 00:00:00", L"02. Two - Band | 00:01:05",
                                                   L"03. Three - Band | 01:02:00"}));
  EXPECT_EQ(rig.panel.Tabs().GetCurSel(), 1);
  EXPECT_TRUE(rig.panel.AlbumList().IsWindowVisible());
  EXPECT_FALSE(rig.panel.List().IsWindowVisible());
  EXPECT_TRUE(rig.Marked(0));
  // The mark follows the position across each track's start.
  rig.panel.UpdateAlbumTrackPosition(70LL * 10'000'000);
  EXPECT_EQ(rig.panel.CurrentAlbumRow(), 1);
  EXPECT_TRUE(rig.Marked(1));
  EXPECT_FALSE(rig.Marked(0));
  rig.panel.UpdateAlbumTrackPosition(3720LL * 10'000'000);
  EXPECT_TRUE(rig.Marked(2));

  rig.owner.loadState = 2;
  rig.DoubleClick(1);
  EXPECT_EQ(rig.owner.seeksTo, std::vector<int64_t>{65LL * 10'000'000});
  EXPECT_TRUE(rig.owner.opensAt.empty());
  std::ofstream(dir / "album.cue.ini") << "[Track 2]\n";
  rig.DoubleClick(2);
  EXPECT_EQ(rig.owner.opensAt, std::vector<int64_t>{3720LL * 10'000'000});

  // A play posted before the rows were made again is forgotten.
  rig.panel.AlbumList().SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
  rig.panel.PlaySelectedAlbumTrack();
  rig.panel.LoadAlbumTracks(nullptr, true);
  Pump();
  EXPECT_EQ(rig.owner.opensAt.size(), 1u);
  EXPECT_EQ(rig.owner.seeksTo.size(), 1u);

  // Closed: nothing listed, the Playlist tab.
  rig.panel.ClearAlbumTracks();
  EXPECT_EQ(rig.Rows(), std::vector<std::wstring>{L"No album tracks available | "});
  EXPECT_EQ(rig.panel.Tabs().GetCurSel(), 0);
  EXPECT_TRUE(rig.panel.List().IsWindowVisible());
}

// The album list in each look: the theme's background, the row playing now
// in the playing row's colour, the others in the list's text colour; without
// the theme, the system's window colours.
TEST_F(PlaylistFilesBarTest, TheAlbumListTakesTheLooksColoursAndMarksThePlayingRow) {
  Touch("album.flac");
  std::ofstream(dir / "album.cue") << "FILE \"album.flac\" WAVE\n"
                                      "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
                                      "  TRACK 02 AUDIO\n    TITLE \"Two\"\n    INDEX 01 01:00:00\n"
                                      "  TRACK 03 AUDIO\n    TITLE \"Three\"\n    INDEX 01 02:00:00\n";
  ForEachLook([&](int dpi, const Palette& palette) {
    AlbumRig rig;
    rig.panel.Open({Path("album.cue")}, true);
    rig.panel.Core().SetCurrentIndex(0);
    rig.panel.LoadAlbumTracks(nullptr, true);
    ASSERT_EQ(rig.panel.AlbumList().GetItemCount(), 3);
    rig.panel.UpdateAlbumTrackPosition(70LL * 10'000'000);
    ASSERT_EQ(rig.panel.CurrentAlbumRow(), 1);
    CListCtrl& list = rig.panel.AlbumList();
    list.Invalidate();
    Pump();
    auto picture = qmv::platform::user::CaptureWindow(list.GetSafeHwnd(), true);
    ASSERT_TRUE(picture);
    SavePng(*picture, "album-tracks-" + std::string(palette.name) + "-" + std::to_string(dpi) + ".png");
    auto row = [&](int item) {
      CRect rect;
      list.GetItemRect(item, &rect, LVIR_LABEL);
      return rect;
    };
    EXPECT_TRUE(HasInk(*picture, row(0), ThemeColors.ContentBackground));
    EXPECT_TRUE(InkIn(*picture, row(1), ThemeColors.PlaylistCurrentText)) << "the row playing now";
    EXPECT_TRUE(InkIn(*picture, row(0), ThemeColors.Text));
    EXPECT_TRUE(InkIn(*picture, row(2), ThemeColors.Text));
    EXPECT_FALSE(InkIn(*picture, row(0), ThemeColors.PlaylistCurrentText));
  });
  ThemeApp().modernTheme = 0;
  AlbumRig rig;
  rig.panel.Open({Path("album.cue")}, true);
  rig.panel.Core().SetCurrentIndex(0);
  rig.panel.LoadAlbumTracks(nullptr, true);
  EXPECT_EQ(static_cast<COLORREF>(rig.panel.AlbumList().SendMessage(LVM_GETBKCOLOR)), ::GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(static_cast<COLORREF>(rig.panel.AlbumList().SendMessage(LVM_GETTEXTCOLOR)),
            ::GetSysColor(COLOR_WINDOWTEXT));
}

// With a companion INI beside the sheet, playing across a track's start into
// a track whose audio route differs opens the graph again where the crossing
// happened; the first update after a load never does, a route that stays the
// same never does.
TEST_F(PlaylistFilesBarTest, CrossingIntoATrackOfAnotherRouteReopensWhereItCrossed) {
  Touch("album.flac");
  std::ofstream(dir / "album.cue") << "FILE \"album.flac\" WAVE\n"
                                      "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                      "  TRACK 02 AUDIO\n    INDEX 01 01:00:00\n"
                                      "  TRACK 03 AUDIO\n    INDEX 01 02:00:00\n";
  std::ofstream(dir / "album.cue.ini") << "[Track 2]\n";
  AlbumRig rig;
  rig.panel.Open({Path("album.cue")}, true);
  rig.panel.Core().SetCurrentIndex(0);
  rig.owner.loadState = 2;
  rig.panel.LoadAlbumTracks(nullptr, true);
  ASSERT_EQ(rig.panel.AlbumRows().size(), 3u);
  rig.owner.newRoute = true;
  // Already in track 2 at the first update: no reopen.
  rig.panel.UpdateAlbumTrackPosition(90LL * 10'000'000);
  Pump();
  EXPECT_TRUE(rig.owner.routeChecks.empty());
  EXPECT_TRUE(rig.owner.opensAt.empty());
  // Back in track 1, then across into track 2 at 61 s.
  rig.owner.newRoute = false;
  rig.panel.UpdateAlbumTrackPosition(10LL * 10'000'000);
  EXPECT_EQ(rig.owner.routeChecks, (std::vector<std::pair<int, int>>{{2, 1}}));
  rig.owner.newRoute = true;
  rig.panel.UpdateAlbumTrackPosition(61LL * 10'000'000);
  Pump();
  EXPECT_EQ(rig.owner.routeChecks.back(), std::make_pair(1, 2));
  EXPECT_EQ(rig.owner.opensAt, std::vector<int64_t>{61LL * 10'000'000}) << "where it crossed, not at 60 s";
  EXPECT_EQ(rig.panel.CurrentAlbumRow(), 1);
  EXPECT_TRUE(rig.owner.seeksTo.empty());
}

// A single audio file alone in the playlist lists its chapters (an unnamed
// one by its number); with video, with one chapter, or beside another file
// nothing is listed.
TEST_F(PlaylistFilesBarTest, ASingleAudioFileListsItsChaptersAlone) {
  AlbumRig rig;
  rig.panel.Append({Touch("live.flac")}, true);
  rig.panel.Core().SetCurrentIndex(0);
  FakeChapters chapters;
  chapters.chapters = {{0, L"Intro"}, {1800LL * 10'000'000, L""}, {-1, L"broken"}};
  rig.panel.LoadAlbumTracks(&chapters, true);
  EXPECT_EQ(rig.Rows(), (std::vector<std::wstring>{L"01. Intro | 00:00:00", L"02. Track 2 | 00:30:00"}));
  EXPECT_EQ(rig.panel.Tabs().GetCurSel(), 1);
  // The user's choice of the Playlist tab stays for the same album.
  rig.panel.Tabs().SetCurSel(0);
  NMHDR change{rig.panel.Tabs().GetSafeHwnd(), CPlayerPlaylistBar::kTabsId, static_cast<UINT>(TCN_SELCHANGE)};
  rig.panel.SendMessage(WM_NOTIFY, CPlayerPlaylistBar::kTabsId, reinterpret_cast<LPARAM>(&change));
  EXPECT_TRUE(rig.panel.List().IsWindowVisible());
  rig.panel.LoadAlbumTracks(&chapters, true);
  EXPECT_EQ(rig.panel.Tabs().GetCurSel(), 0);
  EXPECT_EQ(rig.Rows().size(), 2u);

  const std::vector<std::wstring> none{L"No album tracks available | "};
  rig.panel.LoadAlbumTracks(&chapters, false);
  EXPECT_EQ(rig.Rows(), none) << "video";
  FakeChapters one;
  one.chapters = {{0, L"All"}};
  rig.panel.LoadAlbumTracks(&one, true);
  EXPECT_EQ(rig.Rows(), none) << "one chapter";
  rig.panel.Append({Touch("other.flac")}, true);
  rig.panel.LoadAlbumTracks(&chapters, true);
  EXPECT_EQ(rig.Rows(), none) << "two files";
  EXPECT_EQ(rig.panel.Tabs().GetCurSel(), 0);
}

// QMV-ZUreda's panel is the one list: no tab strip above it and no Album
// Tracks behind it, its Time column whole however narrow the panel, and a
// selected row leaves its time out while its label is edited in place.
TEST_F(PlaylistFilesBarTest, QMVZUredasPanelIsOneListWithItsTimeColumnWhole) {
  SelectEdition(SecondEdition());
  struct MainAgain {
    ~MainAgain() { SelectEdition(MainEdition()); }
  } mainAgain;
  for (int dpi : {96, 192}) {
    SCOPED_TRACE(dpi);
    UseMonitorDpi(dpi);
    ThemeApp().modernTheme = 0;
    AlbumRig rig;
    EXPECT_FALSE(rig.panel.Tabs().GetSafeHwnd());
    EXPECT_FALSE(rig.panel.AlbumList().GetSafeHwnd());
    CRect client, frame;
    rig.panel.GetClientRect(&client);
    rig.panel.ClientToScreen(&client);
    rig.panel.List().GetParent()->GetWindowRect(&frame);
    EXPECT_EQ(frame.top - client.top, 2) << "no strip above the list";

    rig.panel.Append({Touch("live.flac"), Touch("next.flac")}, true);
    rig.panel.Core().SetCurrentIndex(0);
    for (int row = 0; row < 2; ++row)
      rig.panel.Core().Playlist().GetAt(rig.panel.Core().EntryOfRow(row)).duration = 3723LL * 10'000'000;
    FakeChapters chapters;
    chapters.chapters = {{0, L"Intro"}, {1800LL * 10'000'000, L"Song"}, {3600LL * 10'000'000, L"Encore"}};
    rig.panel.LoadAlbumTracks(&chapters, true);
    EXPECT_TRUE(rig.panel.AlbumRows().empty());

    // The label of the first row edited: its time goes, the other row's stays.
    rig.panel.Refresh();
    rig.panel.List().SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    CEdit editor;
    ASSERT_TRUE(editor.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 40, 16), &rig.panel.List(), 1));
    editor.SetFocus();
    const auto timeOf = [&](int row) {
      CRect bounds;
      bounds.left = LVIR_BOUNDS;
      rig.panel.List().SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&bounds));
      return CRect(bounds.right - rig.panel.m_timeColumnWidth, bounds.top, bounds.right, bounds.bottom);
    };
    rig.panel.List().Invalidate();
    Pump();
    auto picture = qmv::platform::user::CaptureWindow(rig.panel.List().GetSafeHwnd(), true);
    ASSERT_TRUE(picture);
    SavePng(*picture, "playlist-zureda-editing-" + std::to_string(dpi) + ".png");
    // The first row is the current entry: its text is red.
    EXPECT_FALSE(InkIn(*picture, timeOf(0), RGB(255, 0, 0))) << "the edited row's time";
    EXPECT_TRUE(InkIn(*picture, timeOf(1), RGB(0, 0, 0))) << "the other row's time";
    editor.DestroyWindow();
    rig.panel.List().SetFocus();
    rig.panel.List().Invalidate();
    Pump();
    picture = qmv::platform::user::CaptureWindow(rig.panel.List().GetSafeHwnd(), true);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(InkIn(*picture, timeOf(0), RGB(255, 0, 0))) << "the selected row's time, with the list focused";

    // Narrower than its time column: the name gets nothing, the time all.
    rig.panel.MoveWindow(0, 0, rig.panel.m_timeColumnWidth / 2, 300);
    rig.panel.LayoutControls();
    EXPECT_LE(rig.panel.List().GetColumnWidth(0), 20) << "the name at its least width";
    EXPECT_EQ(rig.panel.List().GetColumnWidth(1), rig.panel.m_timeColumnWidth);
    if (auto whole = qmv::platform::user::CaptureWindow(rig.panel.GetSafeHwnd(), true))
      SavePng(*whole, "playlist-zureda-narrow-" + std::to_string(dpi) + ".png");
  }
  EXPECT_STREQ(PlaylistSaveFilter(),
               L"QMV-KX playlist (*.qmvpl)|*.qmvpl|Playlist (*.pls)|*.pls|Winamp playlist (*.m3u)|*.m3u|"
               L"Windows Media playlist (*.asx)|*.asx||");
}

// In QMV-ZUreda a wheel turn over the list takes the focus from whatever
// window has it (another control, or the list's own in-place editor) and
// scrolls the list.
TEST_F(PlaylistFilesBarTest, QMVZUredasListTakesTheFocusAtAWheelTurnAndScrolls) {
  SelectEdition(SecondEdition());
  struct MainAgain {
    ~MainAgain() { SelectEdition(MainEdition()); }
  } mainAgain;
  AlbumRig rig;
  std::vector<CString> files;
  for (int i = 0; i < 60; ++i) files.push_back(Touch("track" + std::to_string(i) + ".flac"));
  rig.panel.Append(files, true);
  rig.panel.Refresh();
  CPlayerListCtrl& list = rig.panel.List();
  ASSERT_EQ(list.GetTopIndex(), 0);
  CRect client;
  list.GetClientRect(&client);
  CPoint middle = client.CenterPoint();
  list.ClientToScreen(&middle);
  CEdit other;
  ASSERT_TRUE(other.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 40, 16), &rig.panel, 7));
  int top = 0;
  for (const bool editor : {false, true}) {
    SCOPED_TRACE(editor ? "the list's editor" : "another control");
    if (editor)
      ASSERT_TRUE(list.ShowInPlaceEdit(list.GetTopIndex(), 0));
    else
      other.SetFocus();
    ASSERT_NE(::GetFocus(), list.GetSafeHwnd());
    list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), MAKELPARAM(middle.x, middle.y));
    Pump();
    EXPECT_EQ(::GetFocus(), list.GetSafeHwnd());
    EXPECT_GT(list.GetTopIndex(), top);
    top = list.GetTopIndex();
  }
}

}  // namespace
