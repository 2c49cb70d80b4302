// The subtitle resync panel over a text subtitle and a VobSub one: the rows
// and cells it shows, times pinned by F-keys and by typing, the correction
// written back into the provider while the panel shows, and its colours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "common/EventRouter.h"
#include "panels/SubresyncBar.h"
#include "platform/testing/MediaTimes.h"
#include "platform/testing/OpenMenu.h"
#include "platform/user/Monitors.h"
#include "platform/user/WindowCapture.h"
#include "subtitles/bitmap/VobSubFile.h"
#include "subtitles/render/RTS.h"
#include "subtitles/render/tests/RenderedFrame.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeMenu.h"
#include "theme/ThemeSettings.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::theme_test;
namespace fs = std::filesystem;

using qmv::testing::kSecond;

using StyleList = std::vector<std::pair<CString, STSStyle>>;

// Records what the panel asks of its main window instead of acting on it. Seeks are kept in order
// and change reports are counted, so a test can read `changes` before and after a step to tell
// whether the panel reported anything.
struct Owner : ISubresyncBarOwner {
  // Not owned. Null until the Rig's constructor sets it to the frame, which happens before the
  // panel's window is created.
  CWnd* main = nullptr;
  int changes = 0;
  std::vector<REFERENCE_TIME> seeks;
  // The style editor as the user works it.
  std::function<bool(CWnd*, const CString&, StyleList&, size_t)> editStyles;
  CWnd* SubresyncMainWindow() override { return main; }
  void SubresyncSeekTo(REFERENCE_TIME time) override { seeks.push_back(time); }
  void SubresyncSubtitlesChanged() override { ++changes; }
  bool SubresyncEditStyles(CWnd* parent, const CString& caption, StyleList& styles, size_t firstPage) override {
    // With no editor installed this answers false, the same as a cancelled one; calling an empty
    // std::function would throw.
    return editStyles && editStyles(parent, caption, styles, firstPage);
  }
};

// A panel whose context menu is answered by the test: the items it offers
// are kept, and the command set beforehand is chosen; or the real menu runs
// and its picture is kept.
class AnsweredPanel : public CPlayerSubresyncBar {
 public:
  using CPlayerSubresyncBar::CPlayerSubresyncBar;
  // Returned from TrackContextMenu while `track` is off; 0 chooses nothing, which lets a test read
  // the menu without changing the subtitle.
  int answer = 0;
  bool track = false;  // the real menu, pictured
  std::vector<std::wstring> items;  // "-" for a separator
  // Runs parallel to `items`: a label's index there finds its command id here, separators
  // included.
  std::vector<UINT> ids;
  std::shared_ptr<qmv::platform::gdi::Surface> menuPicture;

 protected:
  // The panel calls this at the point where it would show its menu and then acts on the returned
  // id. Replacing it lets a test choose a command without a real menu waiting for the mouse.
  int TrackContextMenu(HMENU menu, CPoint at) override {
    if (track) {
      int chosen = 0;
      // The base class's menu runs inside the callback, so its choice comes out through the
      // captured `chosen`, and the picture is taken from what NoteOpenMenu returns.
      menuPicture =
          qmv::testing::NoteOpenMenu([&] { chosen = CPlayerSubresyncBar::TrackContextMenu(menu, at); }).picture;
      return chosen;
    }
    // Emptied per menu, so both lists describe the last one opened. References to them held by a
    // test change with the next right click.
    items.clear();
    ids.clear();
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
      // Built afresh for every item: GetMenuItemInfoW writes the text's length back into `cch`, so
      // a reused structure would cut off the following labels.
      MENUITEMINFOW info{};
      info.cbSize = sizeof info;
      wchar_t text[300] = {};
      info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_STRING;
      info.dwTypeData = text;
      info.cch = 300;
      ::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
      // A separator still gets an entry in both lists, otherwise the indices of the items after it
      // would no longer match.
      items.push_back(info.fType & MFT_SEPARATOR ? L"-" : text);
      ids.push_back(info.wID);
    }
    return answer;
  }
};

// A main window as the player's is: it measures and draws the themed items
// of the menus it owns.
class ThemedMenuFrame : public CFrameWnd {
 protected:
  // The message is compared before the cast, so the theme functions see lParam only when it points
  // to their structure. An item they do not accept goes on to CFrameWnd; an accepted one is
  // answered with TRUE in `*result` and stops here.
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    if ((message == WM_MEASUREITEM && ThemeMenuMeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam))) ||
        (message == WM_DRAWITEM && ThemeMenuDrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)))) {
      *result = TRUE;
      return TRUE;
    }
    return CFrameWnd::OnWndMsg(message, wParam, lParam, result);
  }
};

// A frame with the panel docked at its top, and helpers that work the panel through messages.
// Member order matters: `owner` and `lock` stand before `panel`, so they are built before it and
// destroyed after it.
struct Rig {
  CFrameWnd* frame = new ThemedMenuFrame;  // deletes itself when destroyed
  Owner owner;
  // Subtitles are created with this lock's address. Tests release their reference while the Rig
  // still lives, so the subtitle does not outlast the lock on their account.
  CCritSec lock;
  AnsweredPanel panel{owner};

  // The frame's EnableDocking has to come before DockControlBar, because it makes the dock bars
  // that the panel is placed in. RecalcLayout then gives the panel its size, which cell rectangles
  // and captures depend on.
  Rig() {
    frame->CreateEx(0, nullptr, L"frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 1100, 500, nullptr, nullptr);
    owner.main = frame;
    frame->EnableDocking(CBRS_ALIGN_ANY);
    EXPECT_TRUE(panel.Create(frame, &lock));
    panel.EnableDocking(CBRS_ALIGN_ANY);
    frame->DockControlBar(&panel, AFX_IDW_DOCKBAR_TOP);
    frame->RecalcLayout();
    Pump();
  }
  // The panel's window goes while its parent still exists. Destroying the frame also deletes the
  // frame object, so `frame` must not be used after that call.
  ~Rig() {
    panel.DestroyWindow();
    frame->DestroyWindow();
  }
  // Clears selection and focus row by row before setting both on one row, so a key pressed next
  // acts on that row alone.
  void Select(int row) {
    for (int r = 0; r < panel.List().GetItemCount(); ++r) panel.List().SetItemState(r, 0, LVIS_SELECTED | LVIS_FOCUSED);
    panel.List().SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  // Hands the key straight to PreTranslateMessage, so neither keyboard focus nor the message queue
  // plays a part. The result tells whether the panel took the key.
  bool Key(UINT key) {
    MSG msg{};
    msg.hwnd = panel.List().m_hWnd;
    msg.message = WM_KEYDOWN;
    msg.wParam = key;
    return panel.PreTranslateMessage(&msg) != FALSE;
  }
  // Types into a cell's editor and leaves it with Enter.
  void Type(int row, int column, const wchar_t* text) {
    // No editor comes back as null. The ASSERT then leaves this helper only; the calling test runs
    // on and fails at its own checks.
    CEdit* edit = panel.List().ShowInPlaceEdit(row, column);
    ASSERT_NE(edit, nullptr);
    edit->SetWindowText(text);
    // The argument false keeps the typed text rather than dropping it.
    panel.List().EndInPlaceEdit(false);
    Pump();
  }
  CRect Cell(int row, int column) {
    // LVM_GETSUBITEMRECT uses the rectangle for input as well: `left` carries the kind of bounds
    // wanted and `top` the column, and both are overwritten by the answer.
    RECT cell{LVIR_BOUNDS, column, 0, 0};
    panel.List().SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
    // The first column's bounds are the whole row's.
    if (column == 0) cell.right = cell.left + panel.List().GetColumnWidth(0);
    return cell;
  }
  // A right click on a cell with the rows chosen, answered with `command`.
  void RightClick(int row, int column, std::initializer_list<int> selected, int command) {
    // Selects by hand instead of through Select, since a test may want several rows or none. The
    // clicked row is passed separately and need not be among the selected ones.
    for (int r = 0; r < panel.List().GetItemCount(); ++r) panel.List().SetItemState(r, 0, LVIS_SELECTED | LVIS_FOCUSED);
    for (int r : selected) panel.List().SetItemState(r, LVIS_SELECTED, LVIS_SELECTED);
    // Must be set before the notification is sent: SendMessage returns after the menu has been
    // answered and the command carried out, so callers can check results at once.
    panel.answer = command;
    NMITEMACTIVATE click{};
    // Notification codes such as NM_RCLICK are negative, while the header's field is unsigned,
    // hence the cast.
    click.hdr = {panel.List().m_hWnd, CPlayerSubresyncBar::kListId, static_cast<UINT>(NM_RCLICK)};
    click.iItem = row;
    click.iSubItem = column;
    panel.SendMessage(WM_NOTIFY, CPlayerSubresyncBar::kListId, reinterpret_cast<LPARAM>(&click));
  }
  std::vector<int> Selected() {
    std::vector<int> rows;
    for (int r = 0; r < panel.List().GetItemCount(); ++r)
      if (panel.List().GetItemState(r, LVIS_SELECTED)) rows.push_back(r);
    return rows;
  }
  // Reads a cell's background. The point 3 pixels in from the right edge and 2 below the top lies
  // clear of the short left-hand text in the cells the tests ask about.
  COLORREF CellPixel(int row, int column) {
    const CRect cell = Cell(row, column);
    auto picture = qmv::platform::user::CaptureWindow(panel.List().m_hWnd, true);
    // CLR_INVALID differs from every value RGB can make, so a failed capture fails the comparison
    // instead of matching by chance.
    if (!picture) return CLR_INVALID;
    const std::uint32_t p = picture->Pixel(cell.right - 3, cell.top + 2);
    // The surface keeps red in the high byte and COLORREF in the low one. The pixel 0xBBDDFF gives
    // RGB(187, 221, 255), the colour of a pinned start.
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
};

// Four entries, deliberately not in order of time. The caller owns one reference and has to
// Release it.
CRenderedTextSubtitle* TextSubtitle(CCritSec& lock) {
  auto* rts = new CRenderedTextSubtitle(&lock);
  rts->AddRef();
  rts->CreateDefaultStyle(DEFAULT_CHARSET);
  rts->Add(L"One", true, 10 * kSecond, 12 * kSecond, L"Default", L"", L"", CRect(0, 0, 0, 0), 0, 0);
  rts->Add(L"Two", true, 20 * kSecond, 23 * kSecond, L"Default", L"Ann", L"", CRect(0, 0, 0, 0), 0, 1);
  rts->Add(L"Three", true, 30 * kSecond, 31 * kSecond, L"Default", L"", L"", CRect(0, 0, 0, 0), 0, 2);
  // Back in time: a segment of its own that corrections never reach.
  rts->Add(L"Back", true, 5 * kSecond, 6 * kSecond, L"Default", L"", L"", CRect(0, 0, 0, 0), 0, 3);
  // Runs after the last Add, so the segments cover all four entries.
  rts->CreateSegments();
  return rts;
}

// Entries of the provider in file order as (start, end) in 100 ns.
std::vector<std::pair<int64_t, int64_t>> ProviderTimes(CSimpleTextSubtitle& sts) {
  // Entries are put at their readOrder, because the provider's own order may differ from the
  // file's. The value is used as an index without a check, so read orders have to run from 0 to
  // count - 1 with no gap or repeat.
  std::vector<std::pair<int64_t, int64_t>> out(sts.GetCount());
  for (size_t i = 0; i < sts.GetCount(); ++i) out[static_cast<size_t>(sts[i].readOrder)] = {sts[i].start, sts[i].end};
  return out;
}

// The test's text subtitle, shown in the rig's panel at 25 frames a second.
CRenderedTextSubtitle* ShowTextSubtitle(Rig& rig) {
  // The returned pointer carries the reference from TextSubtitle, which the test must Release.
  // Passing true marks the entries as the panel's to change; RefreshTextDocument declines to read
  // such a subtitle again.
  CRenderedTextSubtitle* rts = TextSubtitle(rig.lock);
  rig.panel.SetSubtitle(rts, 25.0, true);
  rig.panel.ReloadSubtitle();
  return rts;
}

// A VobSub subtitle of one picture from 1 s to 2 s, shown in the rig's panel.
CVobSubFile* ShowOneVobSubEntry(Rig& rig) {
  auto* vobsub = new CVobSubFile(&rig.lock);
  vobsub->AddRef();
  VobSubEntry e;
  // VobSub entries count in milliseconds, unlike the 100 ns units of text entries. Start and stop
  // must differ, or the entry would get no row.
  e.start = 1000;
  e.stop = 2000;
  e.valid = true;
  vobsub->languages[0].entries = {e};
  // Names the language whose entries the panel is to list; the entry above was put into language
  // 0.
  vobsub->currentLanguage = 0;
  rig.panel.SetSubtitle(vobsub, 25.0, true);
  rig.panel.ReloadSubtitle();
  return vobsub;
}

class SubresyncBarTest : public ThemeTest {};

TEST_F(SubresyncBarTest, ATextSubtitlesRowsShowItsEntriesInFileOrderWithTheirTimes) {
  // Set before the Rig is built, so the panel is created without the modern theme.
  ThemeApp().modernTheme = 0;
  Rig rig;
  CRenderedTextSubtitle* rts = ShowTextSubtitle(rig);
  ASSERT_EQ(rig.panel.Mode(), CSubresyncTimes::kText);
  EXPECT_EQ(rig.panel.List().GetHeaderCtrl()->GetItemCount(), 12);
  // An ASSERT, because the lines below read rows by index.
  ASSERT_EQ(rig.panel.List().GetItemCount(), 4);
  EXPECT_EQ(rig.panel.CellText(0, CPlayerSubresyncBar::kTime), L"00:00:10.000");
  EXPECT_EQ(rig.panel.CellText(1, CPlayerSubresyncBar::kEnd), L"00:00:23.000");
  EXPECT_EQ(rig.panel.CellText(3, CPlayerSubresyncBar::kText), L"Back");
  EXPECT_EQ(rig.panel.CellText(1, CPlayerSubresyncBar::kActor), L"Ann");
  EXPECT_EQ(rig.panel.CellText(2, CPlayerSubresyncBar::kUnicode), L"Yes");
  EXPECT_EQ(rig.panel.CellText(2, CPlayerSubresyncBar::kLayer), L"0");
  // Row 3 starts at 5 s, earlier than the 30 s of the row before it, and that step back opens a
  // new segment.
  EXPECT_TRUE(rig.panel.Times().Rows()[3].flags & CSubresyncTimes::kSegmentStart);
  // The list draws what the cells say.
  EXPECT_EQ(rig.panel.List().GetItemText(2, CPlayerSubresyncBar::kText), CString(L"Three"));

  // Another stream kind, or none: an empty panel without columns.
  rig.panel.SetSubtitle(nullptr, 25.0, false);
  // The test's own reference keeps `rts` alive although the panel has been given no subtitle; it
  // is released at the end.
  rig.panel.ReloadSubtitle();
  EXPECT_EQ(rig.panel.Mode(), CSubresyncTimes::kEmpty);
  EXPECT_EQ(rig.panel.List().GetItemCount(), 0);
  EXPECT_EQ(rig.panel.List().GetHeaderCtrl()->GetItemCount(), 0);
  rts->Release();
}

TEST_F(SubresyncBarTest, PinnedStartsRetimeTheSegmentAndGoBackIntoTheProvider) {
  ThemeApp().modernTheme = 0;
  Rig rig;
  CRenderedTextSubtitle* rts = ShowTextSubtitle(rig);
  ASSERT_EQ(rig.panel.List().GetItemCount(), 4);

  // F5 pins the first row's start at the playback time: its segment moves by
  // the same 5 seconds, the entry back in time does not.
  rig.panel.SetTime(15 * kSecond);
  // Selection comes before the key, since F5 pins the selected row to the time set above.
  rig.Select(0);
  EXPECT_TRUE(rig.Key(VK_F5));
  using Times = std::vector<std::pair<int64_t, int64_t>>;
  EXPECT_EQ(ProviderTimes(*rts), (Times{{15 * kSecond, 17 * kSecond},
                                        {25 * kSecond, 28 * kSecond},
                                        {35 * kSecond, 36 * kSecond},
                                        {5 * kSecond, 6 * kSecond}}));
  // One key press makes one report, though three entries moved.
  EXPECT_EQ(rig.owner.changes, 1);
  EXPECT_EQ(rig.panel.CellText(0, CPlayerSubresyncBar::kTime), L"00:00:15.000");
  // Row 1 has no pin, so its new start is worked out: 20 s plus the 5 s shift.
  EXPECT_EQ(rig.panel.CellText(1, CPlayerSubresyncBar::kPreview), L"00:00:25.000");
  // The pinned start in its colour, the other cells on their segment's
  // green, the second segment a lighter one.
  EXPECT_EQ(rig.CellPixel(0, CPlayerSubresyncBar::kTime), RGB(187, 221, 255));
  // The Preview cell of a pinned row takes the pin's colour as well. Row 1's preview is derived
  // from the pin in row 0, so it keeps the segment's green.
  EXPECT_EQ(rig.CellPixel(0, CPlayerSubresyncBar::kPreview), RGB(187, 221, 255));
  EXPECT_EQ(rig.CellPixel(1, CPlayerSubresyncBar::kPreview), RGB(223, 255, 223));
  EXPECT_EQ(rig.CellPixel(1, CPlayerSubresyncBar::kText), RGB(223, 255, 223));
  EXPECT_EQ(rig.CellPixel(3, CPlayerSubresyncBar::kText), RGB(239, 255, 239));

  // A typed start pins a second anchor: the rows between and beyond stretch
  // by the line through both, durations with it.
  rig.Type(1, CPlayerSubresyncBar::kTime, L"0:0:40.500");
  // The two anchors map 10 s to 15 s and 20 s to 40.5 s, a slope of 25.5 / 10 = 2.55. The third
  // entry's start at 30 s becomes 20 * 2.55 + 15 = 66 s, and its duration of 1 s becomes 2.55 s.
  const double m = (40.5 - 15.0) / (20.0 - 10.0);
  const auto third = ProviderTimes(*rts)[2];
  EXPECT_EQ(third.first, static_cast<int64_t>((30 - 10) * kSecond * m) + 15 * kSecond);
  EXPECT_EQ(third.second - third.first, static_cast<int64_t>(1 * kSecond * m));
  EXPECT_EQ(rig.panel.CellText(1, CPlayerSubresyncBar::kTime), L"00:00:40.500");

  // F1 takes the pin away again.
  rig.Select(1);
  EXPECT_TRUE(rig.Key(VK_F1));
  // With one anchor left the stretching ends and the plain 5 s shift returns: 20 to 23 s becomes
  // 25 to 28 s.
  EXPECT_EQ(ProviderTimes(*rts)[1], (std::pair<int64_t, int64_t>{25 * kSecond, 28 * kSecond}));
  // No row selected: the key changes nothing.
  rig.panel.List().SetItemState(-1, 0, LVIS_SELECTED);
  // The index -1 applies the state to all rows at once. Were a row still selected, F5 would pin it
  // and the checks below would mean nothing.
  ASSERT_EQ(rig.panel.List().GetSelectedCount(), 0u);
  const auto before = ProviderTimes(*rts);
  const int changes = rig.owner.changes;
  // A time other than the earlier 15 s is needed: row 0 is already pinned there, so a key that
  // wrongly acted on it would leave no trace.
  rig.panel.SetTime(50 * kSecond);
  rig.Key(VK_F5);
  EXPECT_EQ(ProviderTimes(*rts), before);
  EXPECT_EQ(rig.owner.changes, changes);
  rts->Release();
}

TEST_F(SubresyncBarTest, ABadTypedTimeWarnsAndChangesNothingOtherCellsEditTheEntry) {
  ThemeApp().modernTheme = 0;
  Rig rig;
  CRenderedTextSubtitle* rts = ShowTextSubtitle(rig);
  const fs::path dir = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "subresync-answers";
  fs::create_directories(dir);
  // Answers the warning box, which would otherwise wait for a user. The temporary stream closes at
  // the end of this statement, so the rule is on disk before the variables point to it.
  std::ofstream(dir / "answers.txt") << "messagebox text=\"The correct time format is*\" -> ok\n";
  setenv("QMV_ANSWERS", (dir / "answers.txt").c_str(), 1);
  setenv("QMV_ANSWERS_LOG", (dir / "answers.log").c_str(), 1);
  // An hour past 23, a minute past 59, and text that is no time at all.
  for (const wchar_t* bad : {L"24:00:00.000", L"00:60:00.000", L"ten seconds"}) {
    SCOPED_TRACE(std::string(bad, bad + wcslen(bad)));
    rig.Type(0, CPlayerSubresyncBar::kTime, bad);
    // Neither the provider's start nor the row's anchor flag may change; a pin kept without a new
    // time would still affect later corrections.
    EXPECT_EQ(ProviderTimes(*rts)[0].first, 10 * kSecond);
    EXPECT_EQ(rig.panel.Times().Rows()[0].flags & CSubresyncTimes::kStartAnchored, 0u);
  }
  // The environment belongs to the whole process, so the rule is taken away before other tests can
  // meet it.
  unsetenv("QMV_ANSWERS");
  unsetenv("QMV_ANSWERS_LOG");
  std::ifstream logFile(dir / "answers.log");
  const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  size_t warnings = 0;
  // Starts each search one character past the last hit, so repeated warnings are counted
  // separately. Three bad times must give three.
  for (size_t at = log.find("The correct time format"); at != std::string::npos;
       at = log.find("The correct time format", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 3u);

  rig.Type(1, CPlayerSubresyncBar::kText, L"Deux");
  // No style of this name exists yet; the edit has to create one, which is checked below.
  rig.Type(1, CPlayerSubresyncBar::kStyle, L"Loud");
  rig.Type(1, CPlayerSubresyncBar::kLayer, L"4");
  // The spaces around the word are trimmed before it is stored.
  rig.Type(1, CPlayerSubresyncBar::kEffect, L"  Fade  ");
  rig.Type(1, CPlayerSubresyncBar::kActor, L"");  // an empty actor is ignored
  const STSEntry& entry = (*rts)[1];
  EXPECT_EQ(entry.text, L"Deux");
  EXPECT_EQ(entry.style, L"Loud");
  EXPECT_EQ(entry.layer, 4);
  EXPECT_EQ(entry.effect, L"Fade");
  EXPECT_EQ(entry.actor, L"Ann");
  STSStyle loud;
  EXPECT_TRUE(rts->GetStyleByName(L"Loud", loud)) << "a new style name makes the style";
  // Opening an editor and leaving without typing changes nothing.
  const int before = rig.owner.changes;
  // The editor opens with the entry's present text, and closing it with false would keep a change.
  // As the text is the same, no change is reported.
  ASSERT_NE(rig.panel.List().ShowInPlaceEdit(2, CPlayerSubresyncBar::kText), nullptr);
  rig.panel.List().EndInPlaceEdit(false);
  EXPECT_EQ(rig.owner.changes, before);
  // A double click on a time seeks there.
  NMITEMACTIVATE click{};
  click.hdr = {rig.panel.List().m_hWnd, CPlayerSubresyncBar::kListId, static_cast<UINT>(NM_DBLCLK)};
  click.iItem = 2;
  click.iSubItem = CPlayerSubresyncBar::kEnd;
  rig.panel.SendMessage(WM_NOTIFY, CPlayerSubresyncBar::kListId, reinterpret_cast<LPARAM>(&click));
  // The click was on the End column of row 2, so the seek goes to 31 s and not to the row's start
  // at 30 s.
  EXPECT_EQ(rig.owner.seeks, (std::vector<REFERENCE_TIME>{31 * kSecond}));
  rts->Release();
}

TEST_F(SubresyncBarTest, VobSubRowsKeepTheirSubpicturesAndTheirDurations) {
  ThemeApp().modernTheme = 0;
  Rig rig;
  auto* vobsub = new CVobSubFile(&rig.lock);
  vobsub->AddRef();
  // Switched on beforehand, so that the panel switching it off can be seen.
  vobsub->onlyForced = true;
  // A reference into the subtitle, not a copy: the checks at the end read what the panel wrote
  // back.
  auto& entries = vobsub->languages[0].entries;
  vobsub->languages[0].code = 'e' << 8 | 'n';
  vobsub->currentLanguage = 0;
  const auto entry = [](int64_t start, int64_t stop, int vob, int cell, bool forced) {
    VobSubEntry e;
    e.start = start;
    e.stop = stop;
    e.vobId = static_cast<int8_t>(vob);
    e.cellId = static_cast<int8_t>(cell);
    e.forced = forced;
    e.valid = true;
    return e;
  };
  // Milliseconds: 600000 is ten minutes. The middle entry starts and stops at 603000, so it has no
  // duration, and the last is the forced one.
  entries = {entry(600000, 602000, 1, 2, false), entry(603000, 603000, 1, 3, false), entry(610000, 615000, 1, 4, true)};
  rig.panel.SetSubtitle(vobsub, 25.0, true);
  rig.panel.ReloadSubtitle();
  ASSERT_EQ(rig.panel.Mode(), CSubresyncTimes::kVobSub);
  EXPECT_EQ(rig.panel.List().GetHeaderCtrl()->GetItemCount(), 7);
  // The subpicture that starts where it stops has no row.
  ASSERT_EQ(rig.panel.List().GetItemCount(), 2);
  EXPECT_EQ(rig.panel.CellText(0, CPlayerSubresyncBar::kTime), L"00:10:00.000");
  // The column constants are shared by both kinds of subtitle. For VobSub, kStyle is the Cell ID
  // column and kFont the Forced one.
  EXPECT_EQ(rig.panel.CellText(1, CPlayerSubresyncBar::kStyle), L"4");
  EXPECT_EQ(rig.panel.CellText(1, CPlayerSubresyncBar::kFont), L"Yes");
  EXPECT_FALSE(vobsub->onlyForced) << "every subpicture shows while retiming";
  EXPECT_FALSE(rig.panel.IsEditable(CPlayerSubresyncBar::kEnd));

  // Row 1 is entry 2 here, because entry 1 has no row.
  rig.Type(1, CPlayerSubresyncBar::kTime, L"00:10:20.000");
  EXPECT_EQ(rig.panel.CellText(1, CPlayerSubresyncBar::kTime), L"00:10:20.000");
  EXPECT_EQ(rig.panel.CellText(1, CPlayerSubresyncBar::kPreview), L"00:10:20.000");
  // One anchor moves its whole segment; a VobSub subpicture keeps its duration.
  EXPECT_EQ(entries[2].start, 620000);
  // The anchor moves 610000 to 620000, a shift of 10000 that is added to start and stop alike.
  // Entry 0 goes from 600000 to 610000 by the same shift, and its stop from 602000 to 612000.
  EXPECT_EQ(entries[2].stop, 625000);
  EXPECT_EQ(entries[0].start, 610000);
  EXPECT_EQ(entries[0].stop, 612000);
  EXPECT_TRUE(entries[0].valid);
  EXPECT_FALSE(entries[1].valid) << "a subpicture without a row is not shown";
  vobsub->Release();
}

// Asks the header control itself, so the test sees the heading shown and not the panel's idea of
// it. The buffer starts zeroed, so a column that does not exist reads as an empty string.
std::wstring Heading(CPlayerSubresyncBar& panel, int column) {
  wchar_t text[64] = {};
  HDITEMW item{};
  item.mask = HDI_TEXT;
  item.pszText = text;
  item.cchTextMax = 64;
  panel.List().GetHeaderCtrl()->SendMessage(HDM_GETITEMW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&item));
  return text;
}

TEST_F(SubresyncBarTest, TitleHeadingsAndYesNoComeFromTheStringTable) {
  ThemeApp().modernTheme = 0;
  Rig rig;
  CString title;
  rig.panel.GetWindowText(title);
  EXPECT_EQ(title, CString(L"Subresync"));
  CRenderedTextSubtitle* rts = ShowTextSubtitle(rig);
  const std::vector<std::wstring> text = {L"Time", L"End",     L"Preview", L"End",   L"Text",  L"Style",
                                          L"Font", L"CharSet", L"Unicode", L"Layer", L"Actor", L"Effect"};
  for (int c = 0; c < 12; ++c) EXPECT_EQ(Heading(rig.panel, c), text[static_cast<size_t>(c)]) << c;
  EXPECT_EQ(rig.panel.CellText(0, CPlayerSubresyncBar::kUnicode), L"Yes") << "the menu text without its '&'";

  CVobSubFile* vobsub = ShowOneVobSubEntry(rig);
  // Headings are loaded again for the present kind of subtitle: the first four stay the same and
  // the following three name VobSub fields instead.
  rig.panel.ReloadTexts();
  const std::vector<std::wstring> pictures = {L"Time", L"End", L"Preview", L"End", L"Vob ID", L"Cell ID", L"Forced"};
  for (int c = 0; c < 7; ++c) EXPECT_EQ(Heading(rig.panel, c), pictures[static_cast<size_t>(c)]) << c;
  EXPECT_EQ(rig.panel.CellText(0, CPlayerSubresyncBar::kFont), L"No");
  vobsub->Release();
  rts->Release();
}

TEST_F(SubresyncBarTest, TheContextMenuOffersTheColumnsCommands) {
  ThemeApp().modernTheme = 0;
  Rig rig;
  CRenderedTextSubtitle* rts = ShowTextSubtitle(rig);
  using Items = std::vector<std::wstring>;
  // What a text subtitle's menu begins with in the columns tried here. The cases list what follows
  // it, with the separator as part of `more`, so an empty `more` also means no trailing separator.
  const Items head = {L"&Separator", L"-", L"D&uplicate", L"&Delete"};
  struct Case {
    int column;
    Items more;
  };
  const Case cases[] = {
      {CPlayerSubresyncBar::kTime, {L"-", L"&Reset\tF1", L"&Original\tF3", L"&Current\tF5"}},
      {CPlayerSubresyncBar::kEnd, {L"-", L"&Reset\tF2", L"&Original\tF4", L"&Current\tF6"}},
      {CPlayerSubresyncBar::kStyle, {L"-", L"Default", L"-", L"&Edit"}},
      {CPlayerSubresyncBar::kUnicode, {L"-", L"&Yes", L"&No"}},
      {CPlayerSubresyncBar::kLayer, {L"-", L"&Decrease", L"&Increase"}},
      {CPlayerSubresyncBar::kActor, {L"-", L"Ann"}},
      {CPlayerSubresyncBar::kEffect, {}},  // no row has one
      {CPlayerSubresyncBar::kText, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    // Answering 0 leaves the subtitle alone, so the cases do not influence one another.
    rig.RightClick(1, c.column, {1}, 0);
    Items expected = head;
    expected.insert(expected.end(), c.more.begin(), c.more.end());
    EXPECT_EQ(rig.panel.items, expected);
    if (c.column == CPlayerSubresyncBar::kStyle)
      EXPECT_EQ(rig.panel.ids.back(), static_cast<UINT>(CPlayerSubresyncBar::kMenuEditStyles));
  }
  // Reads the ids of the last case's menu; its first item is the same in all the cases.
  EXPECT_EQ(rig.panel.ids[0], static_cast<UINT>(CPlayerSubresyncBar::kMenuSeparator));
  // The style editor is for one row at a time.
  rig.RightClick(1, CPlayerSubresyncBar::kStyle, {1, 2}, 0);
  // With two rows selected the style names stay, while Edit and the separator before it are gone.
  EXPECT_EQ(rig.panel.items, (Items{L"&Separator", L"-", L"D&uplicate", L"&Delete", L"-", L"Default"}));

  // Bitmap subtitles: no duplicates, and only their start takes a time.
  CVobSubFile* vobsub = ShowOneVobSubEntry(rig);
  rig.RightClick(0, CPlayerSubresyncBar::kTime, {0}, 0);
  EXPECT_EQ(rig.panel.items,
            (Items{L"&Separator", L"-", L"&Delete", L"-", L"&Reset\tF1", L"&Original\tF3", L"&Current\tF5"}));
  rig.RightClick(0, CPlayerSubresyncBar::kEnd, {0}, 0);
  // The End column adds nothing for a bitmap subtitle, just as its cells cannot be edited.
  EXPECT_EQ(rig.panel.items, (Items{L"&Separator", L"-", L"&Delete"}));
  vobsub->Release();
  rts->Release();
}

TEST_F(SubresyncBarTest, MenuCommandsActOnTheSelectedRowsAndGoIntoTheProvider) {
  ThemeApp().modernTheme = 0;
  Rig rig;
  CRenderedTextSubtitle* rts = ShowTextSubtitle(rig);
  auto texts = [&] {
    std::vector<std::wstring> out;
    for (int r = 0; r < rig.panel.List().GetItemCount(); ++r)
      out.emplace_back(rig.panel.CellText(r, CPlayerSubresyncBar::kText).GetString());
    return out;
  };
  using Texts = std::vector<std::wstring>;
  // Each copy lands directly behind its own row, not at the end of the selection.
  rig.RightClick(1, CPlayerSubresyncBar::kText, {1, 2}, CPlayerSubresyncBar::kMenuDuplicate);
  EXPECT_EQ(texts(), (Texts{L"One", L"Two", L"Two", L"Three", L"Three", L"Back"}));
  EXPECT_EQ(rts->GetCount(), 6u) << "the provider has the copies";
  EXPECT_EQ(rig.panel.Times().Rows().size(), 6u);

  // Rows now read One, Two, Two, Three, Three, Back. Deleting 1 and 3 takes one of each pair and
  // leaves the four texts of the start.
  rig.RightClick(1, CPlayerSubresyncBar::kText, {1, 3}, CPlayerSubresyncBar::kMenuDelete);
  EXPECT_EQ(texts(), (Texts{L"One", L"Two", L"Three", L"Back"}));
  EXPECT_EQ(rts->GetCount(), 4u);
  // The mark stays at the index of the first deleted row, where the next row has moved up.
  EXPECT_EQ(rig.panel.List().SendMessage(LVM_GETSELECTIONMARK), 1);

  // A segment of its own from row 2: one anchor in row 0 moves rows 0 and 1 only.
  rig.RightClick(2, CPlayerSubresyncBar::kTime, {2}, CPlayerSubresyncBar::kMenuSeparator);
  EXPECT_TRUE(rig.panel.Times().Rows()[2].flags & CSubresyncTimes::kSegmentStart);
  rig.panel.SetTime(12 * kSecond);
  // The pin moves row 0 from 10 s to 12 s. Row 1 follows by 2 s, to 22 to 25 s, while row 2 stays
  // at 30 s because it now opens its own segment.
  rig.RightClick(0, CPlayerSubresyncBar::kTime, {0}, CPlayerSubresyncBar::kMenuStartCurrent);
  using Times = std::vector<std::pair<int64_t, int64_t>>;
  EXPECT_EQ(ProviderTimes(*rts), (Times{{12 * kSecond, 14 * kSecond},
                                        {22 * kSecond, 25 * kSecond},
                                        {30 * kSecond, 31 * kSecond},
                                        {5 * kSecond, 6 * kSecond}}));
  rig.RightClick(0, CPlayerSubresyncBar::kTime, {0}, CPlayerSubresyncBar::kMenuStartReset);
  EXPECT_EQ(ProviderTimes(*rts)[0], (std::pair<int64_t, int64_t>{10 * kSecond, 12 * kSecond}));

  rig.RightClick(0, CPlayerSubresyncBar::kLayer, {0, 1}, CPlayerSubresyncBar::kMenuLayerUp);
  // The click is on row 0 but row 1 is selected. The layers come out as 1 and 2, so the command
  // follows the selection and not the mouse.
  rig.RightClick(0, CPlayerSubresyncBar::kLayer, {1}, CPlayerSubresyncBar::kMenuLayerUp);
  rig.RightClick(0, CPlayerSubresyncBar::kUnicode, {0}, CPlayerSubresyncBar::kMenuByteCoded);
  rig.RightClick(0, CPlayerSubresyncBar::kActor, {0, 2}, CPlayerSubresyncBar::kMenuFirstActor);
  // Gives row 2 a style other than Default, so that choosing Default from the menu below makes a
  // visible difference.
  rig.Type(2, CPlayerSubresyncBar::kStyle, L"Loud");
  rig.RightClick(2, CPlayerSubresyncBar::kStyle, {2}, 0);
  // Both are references to lists the next RightClick refills. The id is safe to use in that call
  // because the argument is worked out before the panel clears them.
  const auto& ids = rig.panel.ids;
  const auto& items = rig.panel.items;
  const auto defaultItem = std::find(items.begin(), items.end(), L"Default");
  ASSERT_NE(defaultItem, items.end());
  rig.RightClick(2, CPlayerSubresyncBar::kStyle, {2, 3}, static_cast<int>(ids[defaultItem - items.begin()]));
  // The provider's entries by file order (the copies keep the order of the rows they copied).
  std::vector<const STSEntry*> entries(rts->GetCount());
  // Pointers into the provider's entries, good only while no command adds or removes one.
  for (size_t i = 0; i < rts->GetCount(); ++i) entries[i] = &(*rts)[i];
  EXPECT_EQ(entries[0]->layer, 1);
  EXPECT_EQ(entries[1]->layer, 2);
  EXPECT_EQ(entries[2]->layer, 0);
  EXPECT_FALSE(entries[0]->isUnicode);
  EXPECT_TRUE(entries[1]->isUnicode);
  EXPECT_EQ(entries[0]->actor, L"Ann");
  EXPECT_EQ(entries[2]->actor, L"Ann");
  EXPECT_EQ(entries[3]->actor, L"");
  EXPECT_EQ(entries[2]->style, L"Default");

  // Nothing chosen: nothing changes.
  const int changes = rig.owner.changes;
  rig.RightClick(0, CPlayerSubresyncBar::kText, {0, 1, 2, 3}, 0);
  // The click lands on a row, yet with none selected Delete has nothing to work on.
  rig.RightClick(0, CPlayerSubresyncBar::kText, {}, CPlayerSubresyncBar::kMenuDelete);
  EXPECT_EQ(rig.panel.List().GetItemCount(), 4);
  EXPECT_EQ(rig.owner.changes, changes);
  rts->Release();
}

// Where the rendered subtitle shows at a time: the rows of its opaque pixels.
struct Ink {
  // A top and bottom of -1 mean that nothing was drawn.
  int pixels = 0, top = -1, bottom = -1;
};
// Rows are scanned downwards, so the first hit sets `top` and the last one leaves `bottom`. A
// pixel that is not fully transparent counts, soft edges included. The frame is 360 high, so row
// 180 is its middle.
Ink RenderedInk(CRenderedTextSubtitle& rts, REFERENCE_TIME time) {
  const qmv::testing::RenderedFrame frame = qmv::testing::RenderTextSubtitle(rts, time, 640, 360);
  Ink ink;
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x) {
      if ((frame.At(x, y) >> 24) == 0xFF) continue;  // the top byte is transparency
      ++ink.pixels;
      if (ink.top < 0) ink.top = y;
      ink.bottom = y;
    }
  return ink;
}

TEST_F(SubresyncBarTest, TheStyleEditorOpensAtTheRowsStyleAndWhatItKeepsShowsInTheSubtitle) {
  ThemeApp().modernTheme = 0;
  Rig rig;
  CRenderedTextSubtitle* rts = TextSubtitle(rig.lock);
  // The style is added and given to the first entry before the panel reads the subtitle, which is
  // why ShowTextSubtitle is not used here.
  rts->AddStyle(L"Sign", new STSStyle);
  (*rts)[0].style = L"Sign";
  rig.panel.SetSubtitle(rts, 25.0, true);
  rig.panel.ReloadSubtitle();
  rig.panel.ShowWindow(SW_SHOW);
  STSStyle defaultBefore;
  ASSERT_TRUE(rts->GetStyleByName(L"Default", defaultBefore));
  // At 11 s the entry from 10 to 12 s is the one showing, so the ink belongs to the Sign style.
  const Ink before = RenderedInk(*rts, 11 * kSecond);
  ASSERT_GT(before.pixels, 0);
  ASSERT_GT(before.top, 180) << "the style's place is the bottom";

  CWnd* parent = nullptr;
  CString caption;
  std::vector<std::wstring> names;
  // An index beyond the two styles: if the editor were not called at all, the check against the
  // number of names would fail.
  size_t opened = 99;
  // Captured by reference, so changing it later turns the same editor from cancelled into
  // accepted.
  bool ok = false;
  rig.owner.editStyles = [&](CWnd* over, const CString& title, StyleList& styles, size_t first) {
    parent = over;
    caption = title;
    // The editor is opened several times in this test, and names from an earlier call would shift
    // the index in `opened`.
    names.clear();
    for (const auto& style : styles) names.emplace_back(style.first.GetString());
    opened = first;
    // The user moves the sign to the top in red and leaves the other alone.
    styles[first].second.alignment = 8;
    styles[first].second.colors[0] = RGB(255, 0, 0);
    return ok;
  };
  const int changes = rig.owner.changes;
  // Cancelled: nothing changes.
  rig.RightClick(0, CPlayerSubresyncBar::kStyle, {0}, CPlayerSubresyncBar::kMenuEditStyles);
  EXPECT_EQ(parent, &rig.panel);
  EXPECT_EQ(caption, L"Styles");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_NE(std::find(names.begin(), names.end(), L"Default"), names.end());
  ASSERT_LT(opened, names.size());
  EXPECT_EQ(names[opened], L"Sign") << "opened at the row's style";
  STSStyle stored;
  ASSERT_TRUE(rts->GetStyleByName(L"Sign", stored));
  // The editor had already written 8 into its list before it answered false, so the panel must not
  // let that list reach the provider.
  EXPECT_EQ(stored.alignment, 2);
  EXPECT_EQ(rig.owner.changes, changes);

  ok = true;
  rig.RightClick(0, CPlayerSubresyncBar::kStyle, {0}, CPlayerSubresyncBar::kMenuEditStyles);
  EXPECT_GT(rig.owner.changes, changes) << "pictures of the old style go";
  ASSERT_TRUE(rts->GetStyleByName(L"Sign", stored));
  EXPECT_EQ(stored.alignment, 8);
  EXPECT_EQ(stored.colors[0], RGB(255, 0, 0));
  ASSERT_TRUE(rts->GetStyleByName(L"Default", stored));
  EXPECT_TRUE(stored == defaultBefore);
  const Ink after = RenderedInk(*rts, 11 * kSecond);
  ASSERT_GT(after.pixels, 0);
  // The lowest inked row above the middle means the whole text has moved into the upper half.
  EXPECT_LT(after.bottom, 180) << "the sign shows at the top";
  // An entry of the other style stays where it was.
  EXPECT_GT(RenderedInk(*rts, 21 * kSecond).top, 180);

  // Opened from a row of the other style, at that style's page.
  rig.RightClick(1, CPlayerSubresyncBar::kStyle, {1}, CPlayerSubresyncBar::kMenuEditStyles);
  ASSERT_LT(opened, names.size());
  EXPECT_EQ(names[opened], L"Default");
  rts->Release();
}

TEST_F(SubresyncBarTest, RowsFollowTheMainWindowsDpiAndAStreamGrowingInPlayIsReadAgain) {
  ThemeApp().modernTheme = 0;
  MonitorScope monitors;
  std::vector<qmv::platform::user::MonitorDesc> two;
  ASSERT_TRUE(qmv::platform::user::ParseMonitorDescription(
      "monitor x=0 y=0 width=1920 height=1080 dpi=96 primary\nmonitor x=1920 y=0 width=1920 height=1080 dpi=192\n", two,
      nullptr));
  // Comes before the Rig, so that its frame opens on the first monitor, at 96 dpi.
  qmv::platform::user::SetMonitors(two);
  Rig rig;
  // Sends the message a list view's owner gets for its row height, with `height` as the control's
  // proposal, and returns what the panel made of it.
  auto measure = [&](UINT height) {
    MEASUREITEMSTRUCT item{};
    item.CtlType = ODT_LISTVIEW;
    item.CtlID = CPlayerSubresyncBar::kListId;
    item.itemHeight = height;
    rig.panel.SendMessage(WM_MEASUREITEM, CPlayerSubresyncBar::kListId, reinterpret_cast<LPARAM>(&item));
    return item.itemHeight;
  };
  auto fontHeight = [&] {
    LOGFONTW font{};
    rig.panel.List().GetFont()->GetLogFont(&font);
    // A font's height is commonly negative, so the size is compared without its sign.
    return std::abs(font.lfHeight);
  };
  EXPECT_EQ(measure(17), 17u);
  EXPECT_EQ(measure(40), 17u) << "later measurements start from the first";
  const int small = fontHeight();

  // At x = 2000 with a width of 1100 the frame lies wholly on the second monitor, which begins at
  // 1920.
  rig.frame->SetWindowPos(nullptr, 2000, 0, 1100, 500, SWP_NOZORDER | SWP_NOACTIVATE);
  EventSubscriber sender;
  // The sender has to be registered for the event before it fires it. The test sends the change of
  // DPI itself once the frame has moved.
  GetAppEventRouter().RegisterSender(sender, {QmvEvent::DpiChanged});
  sender.Fire(QmvEvent::DpiChanged);
  // The first measured height is scaled: 17 * 192 / 96 = 34.
  EXPECT_EQ(measure(17), 34u);
  EXPECT_EQ(fontHeight(), small * 2);

  // An embedded stream gets its entries as it plays: they are read again.
  CRenderedTextSubtitle* rts = TextSubtitle(rig.lock);
  // Passing false marks the subtitle as an embedded stream, the case in which RefreshTextDocument
  // reads the entries again.
  rig.panel.SetSubtitle(rts, 25.0, false);
  rig.panel.ReloadSubtitle();
  rts->Add(L"Late", true, 40 * kSecond, 41 * kSecond, L"Default", L"", L"", CRect(0, 0, 0, 0), 0, 4);
  EXPECT_TRUE(rig.panel.RefreshTextDocument());
  ASSERT_EQ(rig.panel.List().GetItemCount(), 5);
  EXPECT_EQ(rig.panel.CellText(4, CPlayerSubresyncBar::kText), L"Late");
  EXPECT_EQ(rig.panel.List().GetHeaderCtrl()->GetItemCount(), 12) << "the columns stay";
  // A file's entries are the panel's to change.
  rig.panel.SetSubtitle(rts, 25.0, true);
  EXPECT_FALSE(rig.panel.RefreshTextDocument());
  rts->Release();
}

TEST_F(SubresyncBarTest, ThePanelAsAUserSeesIt) {
  // Runs the classic look and two palettes of the modern theme at both scales, saving pictures of
  // the panel and its menu for each pairing.
  for (const Palette& palette : {Palette{1, 1, "classic"}, kPalettes[1], kPalettes[2]}) {
    for (int dpi : {96, 192}) {
      SCOPED_TRACE(std::string(palette.name) + " " + std::to_string(dpi));
      UseMonitorDpi(dpi);
      ApplyPalette(palette.mode, palette.style);
      ThemeApp().modernTheme = std::string(palette.name) == "classic" ? 0 : 1;
      Rig rig;
      // The rig's frame is the main window, whose DPI the themed menu takes,
      // as the player's does when its window changes monitors.
      app.m_pMainWnd = rig.frame;
      // The menu metrics are kept between uses, so they are dropped once the main window is set
      // and again after it is cleared; otherwise one round's DPI would carry over into the next.
      ResetThemeMenuMetrics();
      CRenderedTextSubtitle* rts = ShowTextSubtitle(rig);
      rig.panel.SetTime(21 * kSecond);
      rig.Select(0);
      // F3 pins the original start, so the picture shows a pinned row whose time has not moved.
      rig.Key(VK_F3);
      Pump();
      auto picture = qmv::platform::user::CaptureWindow(rig.panel.m_hWnd);
      ASSERT_TRUE(picture);
      SavePng(*picture, std::string("subresync-") + palette.name + "-" + std::to_string(dpi) + ".png");
      // The time text of the first row is drawn in the row.
      const CRect cell = rig.Cell(0, CPlayerSubresyncBar::kTime);
      // At least 12 pixels at 96 dpi and 24 at 192, so rows that fail to grow with the scale are
      // noticed.
      EXPECT_GT(cell.Height(), dpi / 8);
      // The context menu of a time cell.
      rig.panel.track = true;
      // With `track` on the real menu opens and the 0 passed here is not used; its picture is left
      // in `menuPicture`.
      rig.RightClick(0, CPlayerSubresyncBar::kTime, {0}, 0);
      rig.panel.track = false;
      ASSERT_TRUE(rig.panel.menuPicture);
      // More than 84 pixels at 96 dpi and 168 at 192, which is about 12 unscaled pixels for each
      // of the seven items.
      EXPECT_GT(rig.panel.menuPicture->Height(), 7 * dpi / 8) << "seven items and two separators";
      if (ThemeApp().modernTheme) {
        // The theme's rows with the labels written on them.
        const qmv::platform::gdi::Surface& menu = *rig.panel.menuPicture;
        // The background must cover more than half of the menu, and the text colour must appear in
        // more than 42 pixels at 96 dpi or 84 at 192. A menu painted without its labels fails the
        // second check.
        EXPECT_GT(qmv::theme_test::PixelsNear(menu, ThemeColors.MenuBackground), menu.Width() * menu.Height() / 2);
        EXPECT_GT(qmv::theme_test::PixelsNear(menu, ThemeColors.Text), 7 * dpi / 16) << "no labels on the rows";
      }
      SavePng(*rig.panel.menuPicture,
              std::string("subresync-menu-") + palette.name + "-" + std::to_string(dpi) + ".png");
      rts->Release();
      // Cleared before the Rig goes out of scope at the end of this round, since its destructor
      // deletes the frame this points to.
      app.m_pMainWnd = nullptr;
      ResetThemeMenuMetrics();
    }
  }
}

}  // namespace
