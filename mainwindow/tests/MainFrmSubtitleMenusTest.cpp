// The subtitle popups and the keyboard's track commands on the real frame: a
// Matroska film made by ffmpeg with an English subtitle stream and subtitle
// files beside it, drawn by a presenter that only records what it is given.
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "mainwindow/tests/MenusTestFixture.h"
#include "options/OptionsHost.h"
#include "panels/OSD.h"
#include "panels/SubresyncBar.h"
#include "playback/tests/TestPresenter.h"
#include "subtitles/bitmap/TextPassThruFilter.h"
#include "subtitles/render/RTS.h"
#include "subtitles/render/tests/RenderedFrame.h"
#include "subtitles/subpic/SubtitleFilterControl.h"

namespace {

using namespace menus_test;
using playback_test::TestPresenter;
using playback_test::UseTestPresenter;
using qmv::testing::PumpUntil;

// Fixture for the tests that need a film on screen. SetUp puts the recording presenter into the
// settings before a film opens, and Drawn depends on that when it casts the frame's presenter.
// Srt, Film and OpenFilm build the files and open them; the tests then send commands and compare
// menus, OSD text and the drawn provider.
class MainFrmSubtitleMenusTest : public MainFrmMenusTest {
 protected:
  void SetUp() override {
    MainFrmMenusTest::SetUp();
    UseTestPresenter(*m_app.m_pSettings);
  }
  // The environment and the presenter factory belong to the whole process, so both are cleared
  // here, where they are reset even if a fatal assertion ended the test early.
  void TearDown() override {
    unsetenv("QMV_ANSWERS");
    MainFrmMenusTest::TearDown();
    SetVideoPresenterFactory(nullptr);
  }
  CStringW Path(const std::string& name) const { return CStringW((m_folder / name).wstring().c_str()); }
  // Writes one entry from 0.5 s to 1.5 s, that is 5'000'000 to 15'000'000 in 100 ns units. The
  // stream is a temporary, so the file is flushed and closed before its path is returned.
  CStringW Srt(const std::string& name, const std::string& line) {
    std::ofstream(m_folder / name) << "1\n00:00:00,500 --> 00:00:01,500\n" << line << "\n";
    return Path(name);
  }
  // Three seconds of a test picture with an English subtitle stream.
  CStringW Film() {
    Srt("inner.srt", "Inside the film");
    const fs::path file = m_folder / "film.mkv";
    // The two -map options take everything from both inputs, the generated picture and the srt
    // file written just before. -nostdin keeps ffmpeg off the test's input, and the quotes let the
    // folder's path contain spaces.
    const std::string command =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=3 "
        "-i '" +
        (m_folder / "inner.srt").string() + "' -map 0 -map 1 -c:v mpeg4 -c:s srt -metadata:s:s:0 language=eng '" +
        file.string() + "'";
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. If ffmpeg fails the test is marked failed and the path is still returned.
    EXPECT_EQ(std::system(command.c_str()), 0);
    return CStringW(file.wstring().c_str());
  }
  // A fatal assertion in here leaves only this helper, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well. With an empty list the film's own stream is the only
  // subtitle.
  void OpenFilm(const std::vector<CStringW>& subtitles) {
    ASSERT_NO_FATAL_FAILURE(OpenFilmEntry(Film(), subtitles));
    ASSERT_NE(m_frame->GetPresenter(), nullptr);
  }
  // What the presenter was last given to draw, or null when there is no presenter or nothing is
  // drawn. The caller gets a counted reference: while it is held, its address cannot be reused, so
  // comparing it with a later result really tells whether the provider changed.
  ATL::CComPtr<ISubPicProvider> Drawn() const {
    auto* presenter = static_cast<TestPresenter*>(m_frame->GetPresenter().p);
    return presenter ? presenter->Provider() : nullptr;
  }
  CString OsdText() const { return m_frame->GetOsd() ? m_frame->GetOsd()->GetMessageText() : CString(); }
};

// The leading "A:" or "S:" is dropped, a tab becomes " - ", and the language is left out when the
// name already holds it in whatever case, as in "english stereo". The LCIDs 0 and -1 add no
// language, and group 0 gives an empty text.
TEST(FormatStreamSwitchMessage, NamesTheStreamAndItsLanguageOnce) {
  const LCID english = 0x0409;
  struct Case {
    const wchar_t* name;
    LCID lcid;
    DWORD group;
    const wchar_t* text;
  } cases[] = {
      {L"Track 1", english, 1, L"Audio: Track 1 (English)"},
      {L"A: english stereo", english, 1, L"Audio: english stereo"},
      {L"S:Signs\tForced", 0, 2, L"Subtitle: Signs - Forced"},
      {L"Commentary", static_cast<LCID>(-1), 2, L"Subtitle: Commentary"},
      {L"Main", english, 0, L""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(std::wstring(c.text), CMainFrame::FormatStreamSwitchMessage(c.name, c.lcid, c.group).GetString())
        << std::wstring(c.name).size();
}

TEST_F(MainFrmSubtitleMenusTest, TheSubresyncCommandShowsThePanelListingTheSubtitleShown) {
  CPlayerSubresyncBar* panel = m_frame->GetSubresyncBar();
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(panel->IsWindowVisible()) << "hidden at start";
  ASSERT_NO_FATAL_FAILURE(OpenFilm({Srt("film.srt", "Beside the film")}));
  // The list is checked before the panel is ever shown: it has to be filled on opening the film,
  // not on becoming visible.
  ASSERT_EQ(panel->Mode(), CSubresyncTimes::kText);
  ASSERT_EQ(panel->List().GetItemCount(), 1);
  EXPECT_EQ(panel->CellText(0, CPlayerSubresyncBar::kText), L"Beside the film");
  EXPECT_EQ(panel->CellText(0, CPlayerSubresyncBar::kTime), L"00:00:00.500");
  // The View menu's item is ticked while the panel shows.
  HMENU view = ::GetSubMenu(Bar(), 1);
  Command(CPlayerSubresyncBar::kPanelId);
  EXPECT_TRUE(panel->IsWindowVisible());
  // MFC refreshes a menu's ticks as the popup opens, so the popup is opened again after each
  // command before its tick is read.
  Open(view);
  EXPECT_TRUE(Checked(view, CPlayerSubresyncBar::kPanelId));
  Command(CPlayerSubresyncBar::kPanelId);
  EXPECT_FALSE(panel->IsWindowVisible());
  Open(view);
  EXPECT_FALSE(Checked(view, CPlayerSubresyncBar::kPanelId));
}

// The keys go to the next subtitle, shift it and those after it by 100 ms
// (never before the one ahead of it ends), and the shift is kept in the
// subtitle's file once playback moves on.
TEST_F(MainFrmSubtitleMenusTest, TheJumpAndShiftKeysRetimeTheSubtitleFileFromAnEntryOn) {
  const fs::path srt = m_folder / "three.srt";
  // A runs from 0.5 to 1.0 s, B from 1.5 to 2.0 s and C from 2.2 to 2.8 s. The half second between
  // A and B is the room the shifts below use up.
  std::ofstream(srt) << "1\n00:00:00,500 --> 00:00:01,000\nA\n\n2\n00:00:01,500 --> 00:00:02,000\nB\n\n"
                        "3\n00:00:02,200 --> 00:00:02,800\nC\n";
  ASSERT_NO_FATAL_FAILURE(OpenFilm({CStringW(srt.wstring().c_str())}));
  CPlayerSubresyncBar* panel = m_frame->GetSubresyncBar();
  ASSERT_EQ(panel->List().GetItemCount(), 3);
  // The waits that follow compare the position for equality, which can only hold while playback
  // stands still.
  Command(ID_PLAY_PAUSE);
  m_frame->SeekToPosition(12'000'000, false);
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetPlaybackPosition() == 12'000'000; }));

  // From 1.2 s, in the gap after A, the next entry to start is B at 1.5 s.
  Command(32781);  // the next subtitle
  EXPECT_TRUE(PumpUntil([&] { return m_frame->GetPlaybackPosition() == 15'000'000; }));
  // The state expected after one key: the OSD shows the total shift so far, not the last step, and
  // B and C have moved by that same total.
  struct Step {
    UINT command;
    const wchar_t* osd;
    REFERENCE_TIME bStart, cStart;
  };
  // One key is 1'000'000 units. Four steps back take B from 15'000'000 to 11'000'000; a fifth
  // would put it at 10'000'000, exactly where A ends, and is already refused, so the last row
  // repeats the one before it.
  const Step steps[] = {
      {32782, L"Sub shift: -100 ms", 14'000'000, 21'000'000},
      {32783, L"Sub shift: 0 ms", 15'000'000, 22'000'000},
      {32782, L"Sub shift: -100 ms", 14'000'000, 21'000'000},
      {32782, L"Sub shift: -200 ms", 13'000'000, 20'000'000},
      {32782, L"Sub shift: -300 ms", 12'000'000, 19'000'000},
      {32782, L"Sub shift: -400 ms", 11'000'000, 18'000'000},
      {32782, L"Sub shift: -400 ms", 11'000'000, 18'000'000},  // A ends at 1.0 s: no further
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(CStringA(step.osd).GetString());
    Command(step.command);
    EXPECT_EQ(OsdText(), CString(step.osd));
    EXPECT_EQ(panel->Times().Rows()[1].newStart, step.bStart);
    EXPECT_EQ(panel->Times().Rows()[2].newStart, step.cStart);
    EXPECT_EQ(panel->Times().Rows()[0].newStart, 5'000'000) << "the entry before stays";
    // The position follows B to its new start, for example from 15'000'000 to 14'000'000 after the
    // first key.
    EXPECT_TRUE(PumpUntil([&] { return m_frame->GetPlaybackPosition() == step.bStart; }));
  }
  // Shown from the shifted times at once.
  ATL::CComQIPtr<ISubStream> shown(Drawn());
  CLSID kind{};
  // The class id is checked before the static_cast below, which tests nothing itself and would
  // give a wrong pointer for any other kind of subtitle.
  ASSERT_TRUE(shown && SUCCEEDED(shown->GetClassID(&kind)) && kind == CLSID_RenderedTextSubtitle);
  auto* text = static_cast<CRenderedTextSubtitle*>(static_cast<ISubStream*>(shown));
  // This is B's start as the renderer holds it; the checks in the loop read the panel's rows. Both
  // must have taken the shift.
  EXPECT_EQ((*text)[1].start, 11'000'000);

  // 2.5 s lies past the shifted end of C at 2.4 s, so playback has left every entry.
  m_frame->SeekToPosition(25'000'000, false);
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetPlaybackPosition() == 25'000'000; }));
  // The position timer's next tick.
  EXPECT_TRUE(PumpUntil([&] { return OsdText() == CString(L"Subtitles saved"); })) << CStringA(OsdText()).GetString();
  std::ifstream file(srt);
  const std::string saved((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A is written back as it was. B and C are both 400 ms earlier with their lengths kept: 1.5-2.0
  // s becomes 1.1-1.6 s, and 2.2-2.8 s becomes 1.8-2.4 s.
  EXPECT_NE(saved.find("00:00:00,500 --> 00:00:01,000"), std::string::npos) << saved;
  EXPECT_NE(saved.find("00:00:01,100 --> 00:00:01,600"), std::string::npos) << saved;
  EXPECT_NE(saved.find("00:00:01,800 --> 00:00:02,400"), std::string::npos) << saved;

  // Without a subtitle row found the shift keys do nothing.
  m_frame->SeekToPosition(29'000'000, false);
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetPlaybackPosition() == 29'000'000; }));
  // No entry starts after 2.9 s, so the jump finds nothing and leaves no row to shift. Had the
  // second key still worked on C, its start would read 19'000'000.
  Command(32781);
  Command(32783);
  EXPECT_EQ(panel->Times().Rows()[2].newStart, 18'000'000);
}

TEST_F(MainFrmSubtitleMenusTest, TheSubtitlePopupOffersItsFixedItemsThenTheTracks) {
  ASSERT_NO_FATAL_FAILURE(OpenFilm({Srt("film.srt", "Beside the film")}));
  HMENU popup = Hung(ID_SUBTITLES);
  ASSERT_NE(popup, nullptr);
  const std::vector<std::wstring> texts = Texts(popup);
  // Eight fixed positions, two of them separators, come before one item per track.
  ASSERT_EQ(texts.size(), 8u + m_frame->GetSubtitleTrackNames().size());
  const std::vector<std::wstring> fixed = {
      L"&Options...",         L"&Styles...", L"&Reload", L"-", L"&Hide Subtitles", L"Override Default Style",
      L"Override All Styles", L"-"};
  EXPECT_EQ(std::vector<std::wstring>(texts.begin(), texts.begin() + 8), fixed);
  // Separators take no command id, so position 8 carries offset 6: the six fixed commands use the
  // offsets below it. Tracks are therefore found at position 8 + n but sent as offset 6 + n.
  EXPECT_EQ(::GetMenuItemID(popup, 8), ID_SUBTITLES_SUBITEM_FIRST + 6);
  const int current = m_frame->CurrentSubtitleTrackIndex();
  // Without a current track the index is negative, and 8 + current would point at one of the fixed
  // items.
  ASSERT_GE(current, 0);
  EXPECT_TRUE(RadioAt(popup, 8 + current));
  EXPECT_FALSE(Greyed(popup, ID_SUBTITLES_SUBITEM_FIRST + 1)) << "the primary is text: its styles can be edited";
  EXPECT_FALSE(Checked(popup, ID_SUBTITLES_SUBITEM_FIRST + 3));

  // Hide Subtitles: nothing drawn, and the item ticked.
  Command(ID_SUBTITLES_SUBITEM_FIRST + 3);
  EXPECT_FALSE(m_app.m_pSettings->EnableSubtitles);
  EXPECT_EQ(Drawn(), nullptr);
  // The popup is fetched again after the command so that the tick is read from the state the
  // command left.
  popup = Hung(ID_SUBTITLES);
  EXPECT_TRUE(Checked(popup, ID_SUBTITLES_SUBITEM_FIRST + 3));

  // A track item shows that track, and subtitles again.
  const int other = current == 0 ? 1 : 0;
  // Sent while subtitles are still hidden by the command before, so choosing a track has to do two
  // things: switch to it and turn drawing on again.
  Command(ID_SUBTITLES_SUBITEM_FIRST + 6 + other);
  EXPECT_TRUE(m_app.m_pSettings->EnableSubtitles);
  EXPECT_EQ(other, m_frame->CurrentSubtitleTrackIndex());
  EXPECT_NE(Drawn(), nullptr);

  // The override switches are stored and ticked.
  Command(ID_SUBTITLES_SUBITEM_FIRST + 4);
  EXPECT_TRUE(m_app.m_pSettings->OverrideDefaultStyle);
  popup = Hung(ID_SUBTITLES);
  EXPECT_TRUE(Checked(popup, ID_SUBTITLES_SUBITEM_FIRST + 4));
  // The two override switches are separate; turning on the one for the default style leaves the
  // one for all styles alone.
  EXPECT_FALSE(Checked(popup, ID_SUBTITLES_SUBITEM_FIRST + 5));
}

// The box the subtitle draws at a time into a 320x240 frame (empty: nothing).
CRect DrawnBox(CRenderedTextSubtitle& text, REFERENCE_TIME time) {
  // The frame has the size of the script's PlayResX and PlayResY in the test below, so 120 is the
  // middle line for both.
  return qmv::testing::RenderTextSubtitle(text, time, 320, 240).box;
}

// Styles... opens a page per style of the text subtitle shown; what the user
// keeps on OK is what the subtitle is drawn with, and Cancel keeps nothing.
TEST_F(MainFrmSubtitleMenusTest, TheStyleEditorKeepsWhatItsPagesShowAndTheSubtitleIsDrawnWithIt) {
  const fs::path ass = m_folder / "film.ass";
  // Both styles start out the same, aligned at 2, bottom centre. Only Sign is used by the one line
  // of dialogue, so an edit of Sign moves the picture, while Default serves as the control.
  std::ofstream(ass) << "[Script Info]\nScriptType: v4.00+\nPlayResX: 320\nPlayResY: 240\n\n[V4+ Styles]\n"
                        "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, "
                        "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
                        "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n"
                        "Style: Default,DejaVu Sans,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,"
                        "0,1,0,0,2,10,10,10,1\n"
                        "Style: Sign,DejaVu Sans,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,"
                        "1,0,0,2,10,10,10,1\n\n[Events]\n"
                        "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
                        "Dialogue: 0,0:00:00.50,0:00:01.50,Sign,,0,0,0,,Road sign\n";
  ASSERT_NO_FATAL_FAILURE(OpenFilm({CStringW(ass.wstring().c_str())}));
  // A borrowed pointer, kept through both rounds of the loop: the editor has to change this very
  // object for the later reads of its styles to see the edit.
  auto* text = dynamic_cast<CRenderedTextSubtitle*>(m_frame->CurrentSubtitleInput().provider.p);
  ASSERT_NE(text, nullptr);
  ASSERT_GT(DrawnBox(*text, 10'000'000).top, 120) << "at the bottom at first";
  STSStyle defaultBefore;
  ASSERT_TRUE(text->GetStyleByName(L"Default", defaultBefore));

  // Cancel has to come first. It must find alignment 2 and leave it; after OK the style would
  // already be 8, and a Cancel that wrongly kept its edit could not be told apart.
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    std::vector<std::wstring> tabs;
    // The handler is set up before the command is sent, because the sheet has to be filled in and
    // closed while the command is still running; the tabs are read right after it returns.
    WhenThreadWindowShows(
        [](HWND window) {
          wchar_t caption[32] = {};
          ::GetWindowTextW(window, caption, 32);
          return std::wstring(caption) == L"Styles";
        },
        [&](HWND window) {
          // FromHandlePermanent gives only an object MFC already has for the window, never a
          // temporary wrapper, so the cast can find the real sheet.
          auto* sheet = dynamic_cast<CPropertySheet*>(CWnd::FromHandlePermanent(window));
          if (!sheet) return;
          for (int i = 0; i < sheet->GetPageCount(); ++i) {
            const PROPSHEETPAGEW& page = sheet->GetPage(i)->m_psp;
            // pszTitle counts only when PSP_USETITLE is set. A page without a title still adds an
            // empty entry, so a surplus page would make the comparison below fail.
            tabs.emplace_back((page.dwFlags & PSP_USETITLE) && page.pszTitle ? page.pszTitle : L"");
            // Sign's page is made the active one so that the radio button below is set on it and
            // not on Default's. Activating a page also makes sure its window exists.
            if (tabs.back() == L"Sign") sheet->SetActivePage(i);
          }
          // The top row's middle button: top centre.
          ::CheckRadioButton(sheet->GetActivePage()->m_hWnd, 11042, 11050, 11049);
          sheet->PressButton(ok ? PSBTN_OK : PSBTN_CANCEL);
        });
    Command(ID_SUBTITLES_SUBITEM_FIRST + 1);
    // Sorted because the order of the pages is not what is tested, only that each style has one.
    std::sort(tabs.begin(), tabs.end());
    EXPECT_EQ(tabs, (std::vector<std::wstring>{L"Default", L"Sign"}));
    STSStyle sign;
    ASSERT_TRUE(text->GetStyleByName(L"Sign", sign));
    // Alignments are laid out like a numeric keypad: 2 is bottom centre, 8 top centre. The button
    // pressed, 11049, is the eighth from 11042.
    EXPECT_EQ(sign.alignment, ok ? 8 : 2);
    const CRect box = DrawnBox(*text, 10'000'000);
    // An empty box has its bottom at 0 and would pass the "drawn at the top" check, so it is ruled
    // out first.
    ASSERT_FALSE(box.IsRectEmpty());
    if (ok)
      EXPECT_LT(box.bottom, 120) << "drawn at the top";
    else
      EXPECT_GT(box.top, 120);
  }
  // OK closes a sheet that also had a page for Default, so the style nobody touched must come back
  // equal in every field.
  STSStyle defaultAfter;
  ASSERT_TRUE(text->GetStyleByName(L"Default", defaultAfter));
  EXPECT_TRUE(defaultAfter == defaultBefore);
  // The resync panel lists the subtitle with its new style.
  CPlayerSubresyncBar* panel = m_frame->GetSubresyncBar();
  STSStyle* listed = nullptr;
  ASSERT_TRUE(panel->Document().styles.Lookup(L"Sign", listed) && listed);
  EXPECT_EQ(listed->alignment, 8);
}

TEST_F(MainFrmSubtitleMenusTest, TheSecondaryPopupListsOnlyTextFilesThatAreNotShown) {
  ASSERT_NO_FATAL_FAILURE(OpenFilm({Srt("film.srt", "Beside the film")}));
  SubtitleInput second;
  // Loaded after the film was opened, which makes three tracks: the film's own stream, film.srt
  // and this one.
  ASSERT_TRUE(m_frame->LoadSubtitleFile(Srt("film.second.srt", "Second line"), &second));
  // The file beside the film is shown; only the second one may join it.
  const SubtitleInput* first = nullptr;
  for (int i = 0; i < static_cast<int>(m_frame->GetSubtitleTrackNames().size()) && !first; ++i) {
    // A copy is passed so that the loop's own counter stays as it is, whatever the call does with
    // its argument.
    int index = i;
    const SubtitleInput* input = m_frame->FindSubtitleInput(index, false);
    if (input && input->provider && CStringW(input->provider->GetPath()) == Path("film.srt")) first = input;
  }
  ASSERT_NE(first, nullptr);
  // Fixes which file is the main subtitle, since the expected contents of the popup depend on it.
  m_frame->SelectSubtitle(*first);
  const ATL::CComPtr<ISubPicProvider> alone = Drawn();
  HMENU popup = Hung(ID_SUBTITLES_SECONDARY);
  ASSERT_NE(popup, nullptr);
  std::vector<std::wstring> texts = Texts(popup);
  // Five entries for three tracks: "Disabled", a separator, the single candidate, a separator and
  // the load item. The film's inner stream and the file already shown are left out.
  ASSERT_EQ(texts.size(), 5u) << texts.size();
  EXPECT_EQ(texts[0], L"Disabled");
  EXPECT_EQ(texts[1], L"-");
  // Candidates are numbered from ID_SECONDARY_SUBTITLE_OFF + 1; the id itself belongs to
  // "Disabled".
  EXPECT_EQ(::GetMenuItemID(popup, 2), ID_SECONDARY_SUBTITLE_OFF + 1);
  EXPECT_EQ(texts[3], L"-");
  EXPECT_EQ(texts[4], L"Load Subtitles...");
  EXPECT_TRUE(RadioAt(popup, 0));

  Command(ID_SECONDARY_SUBTITLE_OFF + 1);
  const ATL::CComPtr<ISubPicProvider> both = Drawn();
  EXPECT_NE(both, alone) << "both are drawn together";
  EXPECT_NE(both, nullptr);
  popup = Hung(ID_SUBTITLES_SECONDARY);
  EXPECT_TRUE(RadioAt(popup, 2));

  Command(ID_SECONDARY_SUBTITLE_OFF);
  // Turning the second subtitle off brings back the same provider object as before, not just an
  // equal one.
  EXPECT_EQ(Drawn(), alone);
}

// The Subtitles page's placement, applied through the frame's hook, reaches
// the text renderer of the subtitle shown; a second subtitle is placed from
// the top at its own height.
TEST_F(MainFrmSubtitleMenusTest, ThePlacementOfTheOptionsReachesTheShownSubtitles) {
  ASSERT_NO_FATAL_FAILURE(OpenFilm({Srt("outer.srt", "Outside")}));
  const auto rendererOf = [](ISubStream* stream) { return dynamic_cast<CRenderedTextSubtitle*>(stream); };
  CRenderedTextSubtitle* primary = rendererOf(m_frame->CurrentSubtitleInput().provider);
  ASSERT_NE(primary, nullptr);
  EXPECT_FALSE(primary->placementOverride) << "the default keeps the subtitle's own place";

  CAppSettings& s = *m_app.m_pSettings;
  // Three different numbers, so that a value ending up in the wrong field shows.
  s.SPOverridePlacement = true;
  s.SPHorPos = 30;
  s.SPVerPos = 20;
  s.SecondarySubVerPos = 12;
  // The hook can be empty, and calling an empty one would not report a plain test failure, so it
  // is checked first.
  ASSERT_TRUE(GetOptionsFrameHooks().reapplySubtitleLayout);
  GetOptionsFrameHooks().reapplySubtitleLayout();
  EXPECT_TRUE(primary->placementOverride);
  EXPECT_EQ(primary->placementX, 30);
  EXPECT_EQ(primary->placementY, 20);
  EXPECT_FALSE(primary->placementTop);

  const fs::path answers = m_folder / "answers.txt";
  std::wofstream(answers) << L"open -> " << Srt("extra.srt", "Extra").GetString() << L"\n";
  // QMV_ANSWERS names a file of rules here; other tests put the rule itself in the variable.
  // Either way the open dialog is answered without a user.
  setenv("QMV_ANSWERS", answers.c_str(), 1);
  Command(ID_FILE_LOAD_SECONDARY_SUBTITLE);
  int shown = -1;
  // The vector holds references to its providers, which keeps the raw pointer taken from it below
  // usable. The index stays -1 if no second subtitle is shown.
  const std::vector<SubtitleInput> candidates = m_frame->GetSecondarySubtitleCandidates(&shown);
  ASSERT_GE(shown, 0);
  CRenderedTextSubtitle* second = rendererOf(candidates[static_cast<size_t>(shown)].provider);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->placementOverride);
  EXPECT_TRUE(second->placementTop);
  // The second subtitle shares the horizontal place, 30, with the main one but takes its height
  // from SecondarySubVerPos: 12, not 20.
  EXPECT_EQ(second->placementX, 30);
  EXPECT_EQ(second->placementY, 12);
  EXPECT_FALSE(primary->placementTop) << "the main subtitle stays at the bottom";
}

TEST_F(MainFrmSubtitleMenusTest, ALoadedSecondaryFileIsShownAndABitmapOneRefused) {
  ASSERT_NO_FATAL_FAILURE(OpenFilm({}));
  const ATL::CComPtr<ISubPicProvider> alone = Drawn();
  const CStringW text = Srt("extra.srt", "Extra");
  const fs::path answers = m_folder / "answers.txt";
  std::wofstream(answers) << L"open -> " << text.GetString() << L"\n";
  setenv("QMV_ANSWERS", answers.c_str(), 1);
  Command(ID_FILE_LOAD_SECONDARY_SUBTITLE);
  EXPECT_NE(Drawn(), alone);
  // A null provider would also differ from the earlier one, so the inequality alone does not prove
  // that something is drawn.
  EXPECT_NE(Drawn(), nullptr);

  // A PGS file cannot be drawn beside: the information box says so.
  std::ofstream(m_folder / "pictures.sup") << "not really pictures";
  // Rewriting the file replaces the earlier rule; QMV_ANSWERS still names the same path. The
  // second rule answers the message box, which would otherwise wait for a user.
  std::wofstream(answers) << L"open -> " << Path("pictures.sup").GetString()
                          << L"\nmessagebox text=\"This subtitle format cannot be used*\" -> ok\n";
  setenv("QMV_ANSWERS_LOG", (m_folder / "answers.log").c_str(), 1);
  const ATL::CComPtr<ISubPicProvider> before = Drawn();
  Command(ID_FILE_LOAD_SECONDARY_SUBTITLE);
  // TearDown clears only QMV_ANSWERS, so the log variable has to be removed here or later tests
  // would go on writing to this log.
  unsetenv("QMV_ANSWERS_LOG");
  EXPECT_EQ(Drawn(), before);
  std::ifstream log(m_folder / "answers.log");
  const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(logged.find("Only simple text formats such as SRT are supported."), std::string::npos) << logged;
}

// What the frame's update handler says of a command.
struct EnableState : CCmdUI {
  // Starts as false, so a command for which no handler calls Enable counts as disabled.
  bool enabled = false;
  // Replaces the base version, which would act on a menu item or control; here there is none, and
  // only the answer is kept.
  void Enable(BOOL on) override { enabled = on != FALSE; }
};

TEST_F(MainFrmSubtitleMenusTest, LoadSubtitlesAddsTheChosenFilesAndShowsTheFirstThatLoads) {
  // Asks the frame as MFC does when it updates a menu, with a fresh state each time so that no
  // earlier answer carries over.
  auto enabled = [&] {
    EnableState state;
    state.m_nID = ID_FILE_LOAD_SUBTITLE;
    m_frame->OnCmdMsg(ID_FILE_LOAD_SUBTITLE, CN_UPDATE_COMMAND_UI, &state, nullptr);
    return state.enabled;
  };
  const fs::path log = m_folder / "answers.log";
  setenv("QMV_ANSWERS_LOG", log.c_str(), 1);
  auto logged = [&] {
    std::ifstream in(log);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // Nothing playing: disabled, and no dialog comes up.
  EXPECT_FALSE(enabled());
  // The cancel answer is ready although no dialog is expected: should one come up it ends at once
  // and leaves an "open" line in the log, instead of blocking the test.
  setenv("QMV_ANSWERS", "open -> cancel", 1);
  Command(ID_FILE_LOAD_SUBTITLE);
  EXPECT_EQ(logged().find("open\t"), std::string::npos) << logged();

  ASSERT_NO_FATAL_FAILURE(OpenFilm({}));
  EXPECT_TRUE(enabled());
  const size_t tracks = m_frame->GetSubtitleTrackNames().size();
  Srt("first.srt", "First chosen");
  Srt("second.srt", "Second chosen");
  std::ofstream(m_folder / "broken.sup") << "not a picture stream";
  // Turned off beforehand to show that loading a subtitle switches drawing on again.
  m_app.m_pSettings->EnableSubtitles = false;
  // Relative names are taken in the dialog's first folder: the film's.
  setenv("QMV_ANSWERS", "open -> broken.sup|first.srt|second.srt", 1);
  // The broken file is the first of the three names, so the track shown must be the first that
  // loads, not simply the first chosen.
  Command(ID_FILE_LOAD_SUBTITLE);
  EXPECT_TRUE(m_app.m_pSettings->EnableSubtitles);
  ASSERT_EQ(m_frame->GetSubtitleTrackNames().size(), tracks + 2) << "the two text files joined, the broken one not";
  CStringW shown;
  const int current = m_frame->CurrentSubtitleTrackIndex(&shown);
  ASSERT_GE(current, 0);
  int index = current;
  const SubtitleInput* input = m_frame->FindSubtitleInput(index, false);
  ASSERT_NE(input, nullptr);
  ASSERT_NE(input->provider, nullptr);
  // Ten characters are the separator and the nine of "first.srt", so a longer name with the same
  // ending would not match.
  EXPECT_EQ(CStringW(input->provider->GetPath()).Right(10), CStringW(L"\\first.srt"));
  EXPECT_NE(Drawn(), nullptr);

  // Cancelled: nothing more joins.
  setenv("QMV_ANSWERS", "open -> cancel", 1);
  Command(ID_FILE_LOAD_SUBTITLE);
  EXPECT_EQ(m_frame->GetSubtitleTrackNames().size(), tracks + 2);
  unsetenv("QMV_ANSWERS_LOG");

  // A capture device or a tuner has nothing a file's subtitles could follow.
  for (PlaybackMode mode : {PlaybackMode::Capture, PlaybackMode::DigitalTv}) {
    // The mode is set directly while the film stays open, so it is the only thing that can turn
    // the command off. It is put back to File afterwards, and the command is enabled again.
    m_frame->m_playbackMode = mode;
    EXPECT_FALSE(enabled()) << static_cast<int>(mode);
  }
  m_frame->m_playbackMode = PlaybackMode::File;
  EXPECT_TRUE(enabled());
}

// An outside subtitle filter in the graph, as a filter that draws subtitles
// itself is: it records what it is handed and takes only files whose name
// ends with `takes`.
class CRecordingSubtitleFilter : public CBaseFilter, public ISubtitleFilterControl {
 public:
  // The base is given only the address of m_lock, which is constructed after it.
  CRecordingSubtitleFilter(const CLSID& clsid, std::wstring takes)
      : CBaseFilter(L"Subtitle filter", nullptr, &m_lock, clsid), m_takes(std::move(takes)) {}
  // Both bases bring in IUnknown; the macro supplies the one set of methods for them, which leads
  // to NonDelegatingQueryInterface below.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    // The cast picks the right base for the pointer handed out, and GetInterface adds the
    // reference the caller must release. Other interfaces are left to the base class.
    if (riid == __uuidof(ISubtitleFilterControl)) return GetInterface(static_cast<ISubtitleFilterControl*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  // Without pins the filter can join the graph of an open film without being connected to
  // anything.
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }
  STDMETHODIMP SetFileName(LPCWSTR name) override {
    const std::wstring file(name);
    // Only the name after the last separator is recorded, so expectations do not depend on the
    // test folder. With no separator, npos + 1 is 0 and the whole name is kept.
    calls.push_back(L"file " + file.substr(file.find_last_of(L"\\/") + 1));
    // The length is compared first, because for a name shorter than m_takes the subtraction would
    // wrap around to a huge offset.
    const bool taken =
        file.size() >= m_takes.size() && file.compare(file.size() - m_takes.size(), m_takes.size(), m_takes) == 0;
    return taken ? S_OK : E_FAIL;
  }
  STDMETHODIMP SelectLanguage(int index) override {
    calls.push_back(L"language " + std::to_wstring(index));
    return S_OK;
  }
  STDMETHODIMP SetHideSubtitles(bool hide) override {
    calls.push_back(hide ? L"hide" : L"show");
    return S_OK;
  }
  std::vector<std::wstring> calls;

 private:
  CCritSec m_lock;
  std::wstring m_takes;
};

// With the subtitles drawn by an outside filter in the graph, Load
// Subtitles hands the chosen files to it until it takes one, which it then
// shows; a drop of subtitles gives it the last. The player's own renderer
// keeps the files when the settings choose it and it works with the video
// renderer, and a filter of any other class is no subtitle filter.
TEST_F(MainFrmSubtitleMenusTest, AnOutsideSubtitleFilterIsHandedTheChosenFiles) {
  const CLSID kSubweave = {0x9852A670, 0xF845, 0x491B, {0x9B, 0xE6, 0xEB, 0xD8, 0x41, 0xB8, 0xA6, 0x13}};
  const CLSID kConsumer = {0x2DFCB782, 0xEC20, 0x4A7C, {0xB5, 0x30, 0x45, 0x77, 0xAD, 0xB3, 0x3F, 0x21}};
  const CLSID kOther = {0x12345678, 0x1234, 0x1234, {0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34}};
  using Calls = std::vector<std::wstring>;
  // The first file is refused and the second taken, so the third is never offered. Then come
  // language 0 and a hide followed by a show, in this order.
  const Calls handed = {L"file first.srt", L"file second.srt", L"language 0", L"hide", L"show"};
  const struct {
    const char* name;
    CLSID clsid;
    int subtitleRenderer;
    Calls calls;  // what the filter is handed
  } kCases[] = {
      {"the auto-loading filter", kSubweave, 1, handed},
      {"the consumer filter", kConsumer, 1, handed},
      {"the player's renderer chosen", kSubweave, 0, {}},
      {"another filter", kOther, 1, {}},
  };
  ASSERT_NO_FATAL_FAILURE(OpenFilm({}));
  Srt("first.srt", "First chosen");
  Srt("second.srt", "Second chosen");
  Srt("third.srt", "Third chosen");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    m_app.m_pSettings->SubtitleRenderer = c.subtitleRenderer;
    // The raw pointer is for reading the calls; the CComPtr owns the filter, which starts without
    // a reference, and keeps it alive until the end of the round.
    auto* recording = new CRecordingSubtitleFilter(c.clsid, L"second.srt");
    ATL::CComPtr<IBaseFilter> filter(recording);
    ASSERT_EQ(S_OK, m_frame->m_pGB->AddFilter(filter, L"Subtitle filter"));
    // Counted anew in each round, because the last two load files into the player that stay there.
    // The same three names add three tracks each time.
    const size_t tracks = m_frame->GetSubtitleTrackNames().size();
    setenv("QMV_ANSWERS", "open -> first.srt|second.srt|third.srt", 1);
    Command(ID_FILE_LOAD_SUBTITLE);
    EXPECT_EQ(recording->calls, c.calls);
    // The player's renderer loads the files the filter is not handed.
    EXPECT_EQ(m_frame->GetSubtitleTrackNames().size(), c.calls.empty() ? tracks + 3 : tracks);
    // Removed so that the next round has only its own filter in the graph.
    ASSERT_EQ(S_OK, m_frame->m_pGB->RemoveFilter(filter));
  }

  // A drop of two subtitle files: the filter is handed the last one only.
  m_app.m_pSettings->SubtitleRenderer = 1;
  // This filter would take either file, so the single "file" call shows that the drop itself picks
  // the last one, not that the first was refused.
  auto* recording = new CRecordingSubtitleFilter(kSubweave, L".srt");
  ATL::CComPtr<IBaseFilter> filter(recording);
  ASSERT_EQ(S_OK, m_frame->m_pGB->AddFilter(filter, L"Subtitle filter"));
  m_frame->OnDropAccepted({CString(Path("first.srt")), CString(Path("third.srt"))}, DROPEFFECT_COPY);
  EXPECT_EQ(recording->calls, (Calls{L"file third.srt", L"language 0", L"hide", L"show"}));
  EXPECT_EQ(CStringW(m_frame->GetStatusMessage().text.c_str()), CStringW(L"third.srt loaded successfully"));
}

TEST_F(MainFrmSubtitleMenusTest, KeysStepTheSubtitleTrackAndSwitchSubtitles) {
  ASSERT_NO_FATAL_FAILURE(OpenFilm({Srt("film.srt", "Beside the film")}));
  const int count = static_cast<int>(m_frame->GetSubtitleTrackNames().size());
  // The film's own stream and film.srt. With two tracks the next key wraps: from 1, (1 + 1) % 2 is
  // 0.
  ASSERT_EQ(count, 2);
  const int start = m_frame->CurrentSubtitleTrackIndex();
  Command(ID_STREAM_SUB_NEXT);
  EXPECT_EQ((start + 1) % count, m_frame->CurrentSubtitleTrackIndex());
  // Find returning 0 means the text begins with the prefix; what follows depends on the track
  // reached.
  EXPECT_EQ(0, OsdText().Find(L"Subtitle: ")) << CStringA(OsdText()).GetString();
  Command(ID_STREAM_SUB_PREV);
  EXPECT_EQ(start, m_frame->CurrentSubtitleTrackIndex());

  Command(ID_STREAM_SUB_ONOFF);
  EXPECT_FALSE(m_app.m_pSettings->EnableSubtitles);
  EXPECT_EQ(Drawn(), nullptr);
  EXPECT_EQ(CString(L"Subtitle: off"), OsdText());
  Command(ID_STREAM_SUB_ONOFF);
  EXPECT_TRUE(m_app.m_pSettings->EnableSubtitles);
  EXPECT_NE(Drawn(), nullptr);

  // The first press reports "On", so the switch starts off, and the second press puts it back.
  Command(ID_SUBTITLES_AUTOCOPY);
  EXPECT_EQ(CString(L"Auto-Copy Subtitle to Clipboard: On"), OsdText());
  Command(ID_SUBTITLES_AUTOCOPY);
  EXPECT_EQ(CString(L"Auto-Copy Subtitle to Clipboard: Off"), OsdText());
}

TEST_F(MainFrmSubtitleMenusTest, TheBossKeyPausesAndHidesThePlayer) {
  // The film must be playing and, below, the window shown, or the pause and the minimizing would
  // not be changes the key made.
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  m_frame->ShowWindow(SW_SHOWNORMAL);
  // The structure's size has to be filled in for the system call. Minimize animation is set to 1,
  // so the value to be found again is known.
  ANIMATIONINFO before{sizeof(ANIMATIONINFO), 1};
  ::SystemParametersInfoW(SPI_SETANIMATION, sizeof(before), &before, 0);
  Command(ID_BOSS);
  EXPECT_EQ(State_Paused, m_frame->GetMediaState());
  EXPECT_TRUE(m_frame->IsIconic());
  // Starts at 0, so a read that fails cannot pass for the expected 1.
  ANIMATIONINFO after{sizeof(ANIMATIONINFO), 0};
  ::SystemParametersInfoW(SPI_GETANIMATION, sizeof(after), &after, 0);
  EXPECT_EQ(1, after.iMinAnimate) << "the animation setting is given back";
}

}  // namespace
