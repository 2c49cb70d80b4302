// The subtitle resync panel over a text subtitle and a VobSub one: the rows
// and cells it shows, times pinned by F-keys and by typing, the correction
// written back into the provider while the panel shows, and its colours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "panels/SubresyncBar.h"
#include "platform/testing/MediaTimes.h"
#include "platform/user/WindowCapture.h"
#include "subtitles/bitmap/VobSubFile.h"
#include "subtitles/render/RTS.h"
#include "theme/ThemeSettings.h"
#include "theme/tests/ThemeTestUtil.h"

namespace {

using namespace qmv::theme_test;
namespace fs = std::filesystem;

using qmv::testing::kSecond;

struct Owner : ISubresyncBarOwner {
  CWnd* main = nullptr;
  int changes = 0;
  std::vector<REFERENCE_TIME> seeks;
  CWnd* SubresyncMainWindow() override { return main; }
  void SubresyncSeekTo(REFERENCE_TIME time) override { seeks.push_back(time); }
  void SubresyncSubtitlesChanged() override { ++changes; }
};

struct Rig {
  CFrameWnd* frame = new CFrameWnd;  // deletes itself when destroyed
  Owner owner;
  CCritSec lock;
  CPlayerSubresyncBar panel{owner};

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
  ~Rig() {
    panel.DestroyWindow();
    frame->DestroyWindow();
  }
  void Select(int row) {
    for (int r = 0; r < panel.List().GetItemCount(); ++r) panel.List().SetItemState(r, 0, LVIS_SELECTED | LVIS_FOCUSED);
    panel.List().SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  bool Key(UINT key) {
    MSG msg{};
    msg.hwnd = panel.List().m_hWnd;
    msg.message = WM_KEYDOWN;
    msg.wParam = key;
    return panel.PreTranslateMessage(&msg) != FALSE;
  }
  // Types into a cell's editor and leaves it with Enter.
  void Type(int row, int column, const wchar_t* text) {
    CEdit* edit = panel.List().ShowInPlaceEdit(row, column);
    ASSERT_NE(edit, nullptr);
    edit->SetWindowText(text);
    panel.List().EndInPlaceEdit(false);
    Pump();
  }
  CRect Cell(int row, int column) {
    RECT cell{LVIR_BOUNDS, column, 0, 0};
    panel.List().SendMessage(LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
    // The first column's bounds are the whole row's.
    if (column == 0) cell.right = cell.left + panel.List().GetColumnWidth(0);
    return cell;
  }
  COLORREF CellPixel(int row, int column) {
    const CRect cell = Cell(row, column);
    auto picture = qmv::platform::user::CaptureWindow(panel.List().m_hWnd, true);
    if (!picture) return CLR_INVALID;
    const std::uint32_t p = picture->Pixel(cell.right - 3, cell.top + 2);
    return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
  }
};

CRenderedTextSubtitle* TextSubtitle(CCritSec& lock) {
  auto* rts = new CRenderedTextSubtitle(&lock);
  rts->AddRef();
  rts->CreateDefaultStyle(DEFAULT_CHARSET);
  rts->Add(L"One", true, 10 * kSecond, 12 * kSecond, L"Default", L"", L"", CRect(0, 0, 0, 0), 0, 0);
  rts->Add(L"Two", true, 20 * kSecond, 23 * kSecond, L"Default", L"Ann", L"", CRect(0, 0, 0, 0), 0, 1);
  rts->Add(L"Three", true, 30 * kSecond, 31 * kSecond, L"Default", L"", L"", CRect(0, 0, 0, 0), 0, 2);
  // Back in time: a segment of its own that corrections never reach.
  rts->Add(L"Back", true, 5 * kSecond, 6 * kSecond, L"Default", L"", L"", CRect(0, 0, 0, 0), 0, 3);
  rts->CreateSegments();
  return rts;
}

// Entries of the provider in file order as (start, end) in 100 ns.
std::vector<std::pair<int64_t, int64_t>> ProviderTimes(CSimpleTextSubtitle& sts) {
  std::vector<std::pair<int64_t, int64_t>> out(sts.GetCount());
  for (size_t i = 0; i < sts.GetCount(); ++i) out[static_cast<size_t>(sts[i].readOrder)] = {sts[i].start, sts[i].end};
  return out;
}

// The test's text subtitle, shown in the rig's panel at 25 frames a second.
CRenderedTextSubtitle* ShowTextSubtitle(Rig& rig) {
  CRenderedTextSubtitle* rts = TextSubtitle(rig.lock);
  rig.panel.SetSubtitle(rts, 25.0, true);
  rig.panel.ReloadSubtitle();
  return rts;
}

class SubresyncBarTest : public ThemeTest {};

TEST_F(SubresyncBarTest, ATextSubtitlesRowsShowItsEntriesInFileOrderWithTheirTimes) {
  ThemeApp().modernTheme = 0;
  Rig rig;
  CRenderedTextSubtitle* rts = ShowTextSubtitle(rig);
  ASSERT_EQ(rig.panel.Mode(), CSubresyncTimes::kText);
  EXPECT_EQ(rig.panel.List().GetHeaderCtrl()->GetItemCount(), 12);
  ASSERT_EQ(rig.panel.List().GetItemCount(), 4);
  EXPECT_EQ(rig.panel.CellText(0, CPlayerSubresyncBar::kTime), L"00:00:10.000");
  EXPECT_EQ(rig.panel.CellText(1, CPlayerSubresyncBar::kEnd), L"00:00:23.000");
  EXPECT_EQ(rig.panel.CellText(3, CPlayerSubresyncBar::kText), L"Back");
  EXPECT_EQ(rig.panel.CellText(1, CPlayerSubresyncBar::kActor), L"Ann");
  EXPECT_EQ(rig.panel.CellText(2, CPlayerSubresyncBar::kUnicode), L"Yes");
  EXPECT_EQ(rig.panel.CellText(2, CPlayerSubresyncBar::kLayer), L"0");
  EXPECT_TRUE(rig.panel.Times().Rows()[3].flags & CSubresyncTimes::kSegmentStart);
  // The list draws what the cells say.
  EXPECT_EQ(rig.panel.List().GetItemText(2, CPlayerSubresyncBar::kText), CString(L"Three"));

  // Another stream kind, or none: an empty panel without columns.
  rig.panel.SetSubtitle(nullptr, 25.0, false);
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
  rig.Select(0);
  EXPECT_TRUE(rig.Key(VK_F5));
  using Times = std::vector<std::pair<int64_t, int64_t>>;
  EXPECT_EQ(ProviderTimes(*rts), (Times{{15 * kSecond, 17 * kSecond},
                                        {25 * kSecond, 28 * kSecond},
                                        {35 * kSecond, 36 * kSecond},
                                        {5 * kSecond, 6 * kSecond}}));
  EXPECT_EQ(rig.owner.changes, 1);
  EXPECT_EQ(rig.panel.CellText(0, CPlayerSubresyncBar::kTime), L"00:00:15.000");
  EXPECT_EQ(rig.panel.CellText(1, CPlayerSubresyncBar::kPreview), L"00:00:25.000");
  // The pinned start in its colour, the other cells on their segment's
  // green, the second segment a lighter one.
  EXPECT_EQ(rig.CellPixel(0, CPlayerSubresyncBar::kTime), RGB(187, 221, 255));
  EXPECT_EQ(rig.CellPixel(0, CPlayerSubresyncBar::kPreview), RGB(187, 221, 255));
  EXPECT_EQ(rig.CellPixel(1, CPlayerSubresyncBar::kPreview), RGB(223, 255, 223));
  EXPECT_EQ(rig.CellPixel(1, CPlayerSubresyncBar::kText), RGB(223, 255, 223));
  EXPECT_EQ(rig.CellPixel(3, CPlayerSubresyncBar::kText), RGB(239, 255, 239));

  // A typed start pins a second anchor: the rows between and beyond stretch
  // by the line through both, durations with it.
  rig.Type(1, CPlayerSubresyncBar::kTime, L"0:0:40.500");
  const double m = (40.5 - 15.0) / (20.0 - 10.0);
  const auto third = ProviderTimes(*rts)[2];
  EXPECT_EQ(third.first, static_cast<int64_t>((30 - 10) * kSecond * m) + 15 * kSecond);
  EXPECT_EQ(third.second - third.first, static_cast<int64_t>(1 * kSecond * m));
  EXPECT_EQ(rig.panel.CellText(1, CPlayerSubresyncBar::kTime), L"00:00:40.500");

  // F1 takes the pin away again.
  rig.Select(1);
  EXPECT_TRUE(rig.Key(VK_F1));
  EXPECT_EQ(ProviderTimes(*rts)[1], (std::pair<int64_t, int64_t>{25 * kSecond, 28 * kSecond}));
  // No row selected: the key changes nothing.
  rig.panel.List().SetItemState(-1, 0, LVIS_SELECTED);
  ASSERT_EQ(rig.panel.List().GetSelectedCount(), 0u);
  const auto before = ProviderTimes(*rts);
  const int changes = rig.owner.changes;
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
  std::ofstream(dir / "answers.txt") << "messagebox text=\"The correct time format is*\" -> ok\n";
  setenv("QMV_ANSWERS", (dir / "answers.txt").c_str(), 1);
  setenv("QMV_ANSWERS_LOG", (dir / "answers.log").c_str(), 1);
  for (const wchar_t* bad : {L"24:00:00.000", L"00:60:00.000", L"ten seconds"}) {
    SCOPED_TRACE(std::string(bad, bad + wcslen(bad)));
    rig.Type(0, CPlayerSubresyncBar::kTime, bad);
    EXPECT_EQ(ProviderTimes(*rts)[0].first, 10 * kSecond);
    EXPECT_EQ(rig.panel.Times().Rows()[0].flags & CSubresyncTimes::kStartAnchored, 0u);
  }
  unsetenv("QMV_ANSWERS");
  unsetenv("QMV_ANSWERS_LOG");
  std::ifstream logFile(dir / "answers.log");
  const std::string log((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
  size_t warnings = 0;
  for (size_t at = log.find("The correct time format"); at != std::string::npos;
       at = log.find("The correct time format", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, 3u);

  rig.Type(1, CPlayerSubresyncBar::kText, L"Deux");
  rig.Type(1, CPlayerSubresyncBar::kStyle, L"Loud");
  rig.Type(1, CPlayerSubresyncBar::kLayer, L"4");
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
  ASSERT_NE(rig.panel.List().ShowInPlaceEdit(2, CPlayerSubresyncBar::kText), nullptr);
  rig.panel.List().EndInPlaceEdit(false);
  EXPECT_EQ(rig.owner.changes, before);
  // A double click on a time seeks there.
  NMITEMACTIVATE click{};
  click.hdr = {rig.panel.List().m_hWnd, CPlayerSubresyncBar::kListId, static_cast<UINT>(NM_DBLCLK)};
  click.iItem = 2;
  click.iSubItem = CPlayerSubresyncBar::kEnd;
  rig.panel.SendMessage(WM_NOTIFY, CPlayerSubresyncBar::kListId, reinterpret_cast<LPARAM>(&click));
  EXPECT_EQ(rig.owner.seeks, (std::vector<REFERENCE_TIME>{31 * kSecond}));
  rts->Release();
}

TEST_F(SubresyncBarTest, VobSubRowsKeepTheirSubpicturesAndTheirDurations) {
  ThemeApp().modernTheme = 0;
  Rig rig;
  auto* vobsub = new CVobSubFile(&rig.lock);
  vobsub->AddRef();
  vobsub->onlyForced = true;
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
  entries = {entry(600000, 602000, 1, 2, false), entry(603000, 603000, 1, 3, false), entry(610000, 615000, 1, 4, true)};
  rig.panel.SetSubtitle(vobsub, 25.0, true);
  rig.panel.ReloadSubtitle();
  ASSERT_EQ(rig.panel.Mode(), CSubresyncTimes::kVobSub);
  EXPECT_EQ(rig.panel.List().GetHeaderCtrl()->GetItemCount(), 7);
  // The subpicture that starts where it stops has no row.
  ASSERT_EQ(rig.panel.List().GetItemCount(), 2);
  EXPECT_EQ(rig.panel.CellText(0, CPlayerSubresyncBar::kTime), L"00:10:00.000");
  EXPECT_EQ(rig.panel.CellText(1, CPlayerSubresyncBar::kStyle), L"4");
  EXPECT_EQ(rig.panel.CellText(1, CPlayerSubresyncBar::kFont), L"Yes");
  EXPECT_FALSE(vobsub->onlyForced) << "every subpicture shows while retiming";
  EXPECT_FALSE(rig.panel.IsEditable(CPlayerSubresyncBar::kEnd));

  rig.Type(1, CPlayerSubresyncBar::kTime, L"00:10:20.000");
  EXPECT_EQ(rig.panel.CellText(1, CPlayerSubresyncBar::kTime), L"00:10:20.000");
  EXPECT_EQ(rig.panel.CellText(1, CPlayerSubresyncBar::kPreview), L"00:10:20.000");
  // One anchor moves its whole segment; a VobSub subpicture keeps its duration.
  EXPECT_EQ(entries[2].start, 620000);
  EXPECT_EQ(entries[2].stop, 625000);
  EXPECT_EQ(entries[0].start, 610000);
  EXPECT_EQ(entries[0].stop, 612000);
  EXPECT_TRUE(entries[0].valid);
  EXPECT_FALSE(entries[1].valid) << "a subpicture without a row is not shown";
  vobsub->Release();
}

TEST_F(SubresyncBarTest, ThePanelAsAUserSeesIt) {
  for (const Palette& palette : {Palette{1, 1, "classic"}, kPalettes[1], kPalettes[2]}) {
    for (int dpi : {96, 192}) {
      SCOPED_TRACE(std::string(palette.name) + " " + std::to_string(dpi));
      UseMonitorDpi(dpi);
      ApplyPalette(palette.mode, palette.style);
      ThemeApp().modernTheme = std::string(palette.name) == "classic" ? 0 : 1;
      Rig rig;
      CRenderedTextSubtitle* rts = ShowTextSubtitle(rig);
      rig.panel.SetTime(21 * kSecond);
      rig.Select(0);
      rig.Key(VK_F3);
      Pump();
      auto picture = qmv::platform::user::CaptureWindow(rig.panel.m_hWnd);
      ASSERT_TRUE(picture);
      SavePng(*picture, std::string("subresync-") + palette.name + "-" + std::to_string(dpi) + ".png");
      // The time text of the first row is drawn in the row.
      const CRect cell = rig.Cell(0, CPlayerSubresyncBar::kTime);
      EXPECT_GT(cell.Height(), dpi / 8);
      rts->Release();
    }
  }
}

}  // namespace
