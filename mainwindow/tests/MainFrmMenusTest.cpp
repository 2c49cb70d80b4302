// The main window's menus and transport commands on the real frame: the menu
// bar and context menus come from the resources, whole submenus are greyed by
// what is open when a menu opens, commands sent as WM_COMMAND (or typed as
// keys) change the graph's state and rate, and the items show it.
#include "mainwindow/tests/MenusTestFixture.h"
#include "panels/OSD.h"

namespace {

using namespace menus_test;
using namespace qmv::graph::testing;
using qmv::testing::PumpUntil;

TEST_F(MainFrmMenusTest, TheMenuBarAndBothContextMenusComeFromTheResources) {
  // Menus are checked by position as well as by text, so the order of the titles matters: later
  // tests take &File as position 0, &Play as 2 and &Navigate as 3. A menu inserted before one of
  // these shifts those numbers.
  HMENU bar = Bar();
  ASSERT_NE(bar, nullptr);
  std::vector<std::wstring> titles;
  for (int i = 0; i < ::GetMenuItemCount(bar); ++i) titles.push_back(ItemText(bar, i));
  EXPECT_EQ(titles, (std::vector<std::wstring>{L"&File", L"&View", L"&Play", L"&Navigate", L"&Help"}));
  HMENU file = ::GetSubMenu(bar, 0);
  // GetMenuItemID gives -1 cast to UINT for an item that opens a submenu, so a match also shows
  // that the first entry is a plain command.
  EXPECT_EQ(::GetMenuItemID(file, 0), 969u) << "Quick Open first";
  EXPECT_EQ(ItemText(file, ::GetMenuItemCount(file) - 1), L"E&xit");
  EXPECT_NE(SubMenuAt(bar, {L"&Play", L"&Playback Rate"}), nullptr);
  EXPECT_NE(SubMenuAt(bar, {L"&View", L"On &Top"}), nullptr);

  // The loaded menu is a holder whose first item is the popup; GetSubMenu(0) steps down to where
  // the items are.
  CMenu* compact = m_frame->m_compactPopupMenu.GetSubMenu(0);
  ASSERT_NE(compact, nullptr);
  EXPECT_GE(FindItem(compact->GetSafeHmenu(), L"&Playback Rate"), 0);
  CMenu* full = m_frame->m_fullPopupMenu.GetSubMenu(0);
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(::GetMenuItemCount(full->GetSafeHmenu()), ::GetMenuItemCount(bar)) << "the whole bar as one popup";
}

TEST_F(MainFrmMenusTest, WithNothingOpenSubmenusAndTransportItemsAreGreyed) {
  HMENU compact = m_frame->m_compactPopupMenu.GetSubMenu(0)->GetSafeHmenu();
  // Greying and marks are brought up to date when a menu opens, so after a change of state a menu
  // has to be opened again before its items are read.
  Open(compact);
  EXPECT_TRUE(GreyedAt(compact, L"Video &Frame"));
  EXPECT_TRUE(GreyedAt(compact, L"&Navigate"));
  EXPECT_TRUE(Greyed(compact, ID_PLAY_PLAYPAUSE)) << "nothing to play";
  EXPECT_TRUE(Greyed(compact, ID_PLAY_STOP));
  // A run-time popup that stays empty is greyed.
  EXPECT_TRUE(Greyed(compact, ID_AUDIOS));
  // Without a kept history Recent Files has nothing to offer.
  m_app.m_pSettings->KeepHistory = false;
  HMENU file = ::GetSubMenu(Bar(), 0);
  Open(file);
  EXPECT_TRUE(Greyed(file, ID_RECENT_FILES));
  EXPECT_NE(::GetSubMenu(file, FindItem(file, L"Recent &Files")), nullptr) << "the popup hangs there";

  // A playlist with an entry makes Play/Pause worth offering.
  Add(L"Z:\\nothing-opened-yet.wav");
  // Add lists the entry without opening it. Play/Pause now has something to start, but nothing has
  // a play state yet, so Stop stays greyed and Play/Pause carries no mark.
  Open(compact);
  EXPECT_FALSE(Greyed(compact, ID_PLAY_PLAYPAUSE));
  EXPECT_TRUE(Greyed(compact, ID_PLAY_STOP));
  EXPECT_FALSE(Checked(compact, ID_PLAY_PLAYPAUSE));
}

TEST_F(MainFrmMenusTest, AudioLeavesNavigateOnAndVideoSubmenusGreyed) {
  // A failed ASSERT inside a helper returns from that helper alone; the wrapper makes the test
  // stop as well instead of going on without a loaded file.
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  // This is a precondition for what follows: the video submenus are expected grey because the
  // frame takes the file as audio only.
  ASSERT_TRUE(m_frame->m_fAudioOnly);
  HMENU compact = m_frame->m_compactPopupMenu.GetSubMenu(0)->GetSafeHmenu();
  Open(compact);
  EXPECT_TRUE(GreyedAt(compact, L"Video &Frame"));
  EXPECT_FALSE(GreyedAt(compact, L"&Navigate"));
  HMENU play = ::GetSubMenu(Bar(), 2);
  Open(play);
  EXPECT_TRUE(GreyedAt(play, L"Video &Frame"));
  EXPECT_TRUE(GreyedAt(play, L"&Aspect Ratio"));
  EXPECT_TRUE(GreyedAt(play, L"S&ubtitles"));
  EXPECT_FALSE(Greyed(play, ID_PLAY_PLAYPAUSE));
  // The mark on Play/Pause means playing or paused. The next test finds it still set after a pause
  // and gone after Stop, when the mark moves to the Stop item.
  EXPECT_TRUE(Checked(play, ID_PLAY_PLAYPAUSE)) << "running";
  EXPECT_FALSE(Checked(play, ID_PLAY_STOP));
}

TEST_F(MainFrmMenusTest, TransportCommandsChangeTheGraphAndTheMarks) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  HMENU play = ::GetSubMenu(Bar(), 2);
  HMENU full = m_frame->m_fullPopupMenu.GetSubMenu(0)->GetSafeHmenu();

  // Play/Pause acts on the current state: here it turns running into paused, and further down it
  // turns stopped into running. ID_PLAY_PAUSE and ID_PLAY_PLAY name the state they lead to.
  Command(ID_PLAY_PLAYPAUSE);
  EXPECT_EQ(m_frame->GetMediaState(), State_Paused);
  Open(play);
  EXPECT_TRUE(Checked(play, ID_PLAY_PLAYPAUSE));

  Command(ID_PLAY_STOP);
  EXPECT_EQ(m_frame->GetMediaState(), State_Stopped);
  // Stop also rewinds, unlike a pause.
  EXPECT_EQ(m_frame->GetPlaybackPosition(), 0);
  Open(play);
  EXPECT_TRUE(Checked(play, ID_PLAY_STOP));
  EXPECT_FALSE(Checked(play, ID_PLAY_PLAYPAUSE));

  Command(ID_PLAY_PLAYPAUSE);
  EXPECT_EQ(m_frame->GetMediaState(), State_Running);
  Command(ID_PLAY_PAUSE);
  EXPECT_EQ(m_frame->GetMediaState(), State_Paused);
  Command(ID_PLAY_PLAY);
  EXPECT_EQ(m_frame->GetMediaState(), State_Running);
  // The full context menu shares the rule.
  Open(::GetSubMenu(full, 2));
  // The item is looked up by ID from the top of the popup although it sits in the submenu just
  // opened, so the lookup has to descend into submenus.
  EXPECT_TRUE(Checked(full, ID_PLAY_PLAYPAUSE));
}

TEST_F(MainFrmMenusTest, RateStepsPresetsAndResetReachTheGraph) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  HMENU rate = SubMenuAt(Bar(), {L"&Play", L"&Playback Rate"});
  ASSERT_NE(rate, nullptr);

  struct Step {
    UINT command;
    double rate;
    UINT marked;  // the preset carrying the radio mark, 0 for none
  };
  // SpeedStep 0: steps double and halve.
  const Step steps[] = {
      {ID_PLAY_INCRATE, 2.0, 5010},
      {ID_PLAY_INCRATE, 4.0, 5012},
      {ID_PLAY_DECRATE, 2.0, 5010},
      {5002, 0.5, 5002},
      {ID_PLAY_DECRATE, 0.25, 5001},
      {ID_PLAY_RESETRATE, 1.0, 5005},
      {5007, 1.25, 5007},
      {ID_PLAY_STOP, 1.0, 5005},
  };
  // The rows form a chain, so their order matters. From 1.0, two increases give 2.0 and 4.0 and a
  // decrease gives 2.0; preset 5002 sets 0.5 whatever came before, and the next decrease halves
  // that to 0.25. Reset returns to 1.0, and Stop does the same to the 1.25 set by 5007.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    Command(step.command);
    EXPECT_DOUBLE_EQ(m_frame->m_playbackRate, step.rate);
    // After Stop the rate is compared on the frame alone, not on the graph.
    if (step.command != ID_PLAY_STOP) {
      EXPECT_DOUBLE_EQ(GraphRate(), step.rate);
    }
    Open(rate);
    // Comparing the mark of every ID in the range catches a stale second mark as well as a missing
    // one. A row with 0 would demand no mark at all, since 0 lies outside the range.
    for (UINT id = 5001; id <= 5014; ++id) EXPECT_EQ(Checked(rate, id), id == step.marked) << id;
  }
  // At 128, the fastest, only slower is offered.
  m_frame->m_playbackRate = 128.0;
  // The field was written directly, which saves seven doublings from 1.0; no command is sent, so
  // this part tests the greying rule and not the graph.
  Open(rate);
  EXPECT_TRUE(Greyed(rate, ID_PLAY_INCRATE));
  EXPECT_FALSE(Greyed(rate, ID_PLAY_DECRATE));
}

TEST_F(MainFrmMenusTest, KeysOfTheCommandTableRunTheirCommands) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  // Hands the frame a key message made by hand, as a message loop would before dispatching it. The
  // return value tells whether the frame consumed the key; RunPosted then lets posted messages
  // run, so the caller can read the resulting state.
  auto press = [&](UINT key) {
    MSG msg{};
    msg.hwnd = m_frame->GetSafeHwnd();
    msg.message = WM_KEYDOWN;
    msg.wParam = key;
    const BOOL taken = m_frame->PreTranslateMessage(&msg);
    RunPosted();
    return taken;
  };
  EXPECT_TRUE(press(VK_SPACE)) << "Space is Play/Pause";
  EXPECT_EQ(m_frame->GetMediaState(), State_Paused);
  EXPECT_TRUE(press(VK_OEM_PERIOD)) << "'.' is Stop";
  EXPECT_EQ(m_frame->GetMediaState(), State_Stopped);
  EXPECT_TRUE(press(VK_SPACE));
  EXPECT_EQ(m_frame->GetMediaState(), State_Running);
}

TEST_F(MainFrmMenusTest, PlayWithNothingOpenOpensThePlaylistsEntry) {
  Add(LongTone());
  // Play needs a current entry to know what to open.
  m_playlist->EnsureCurrent();
  Command(ID_PLAY_PLAY);
  // Loading may finish after the command has returned, so messages are pumped until it has. A
  // single Play is enough: once loaded, the file is already running.
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Loaded; }));
  EXPECT_EQ(m_frame->GetMediaState(), State_Running);
}

TEST_F(MainFrmMenusTest, TheMenuBarLoopDefersOpensUntilItEnds) {
  // FALSE says that the loop belongs to the menu bar and not to a context menu. Both depth
  // counters must rise here and fall back to 0 on exit, or opens would stay deferred.
  m_frame->SendMessage(WM_ENTERMENULOOP, FALSE);
  EXPECT_EQ(m_frame->NestingDepth(), 1);
  EXPECT_EQ(m_frame->m_menuDepth, 1);
  Add(LongTone());
  m_playlist->EnsureCurrent();
  Command(ID_PLAY_PLAY);
  EXPECT_EQ(m_frame->GetLoadState(), MediaLoadState::Closed) << "nothing opens while the menu is up";
  m_frame->SendMessage(WM_EXITMENULOOP, FALSE);
  EXPECT_EQ(m_frame->NestingDepth(), 0);
  EXPECT_EQ(m_frame->m_menuDepth, 0);
  // No second Play is sent, so the load seen here is the one held back while the menu was up.
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Loaded; }));
}

TEST_F(MainFrmMenusTest, OnTopModesFollowTheChoiceAndThePlayback) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  CAppSettings& settings = *m_app.m_pSettings;
  auto topmost = [&] { return (m_frame->GetExStyle() & WS_EX_TOPMOST) != 0; };
  HMENU onTop = SubMenuAt(Bar(), {L"&View", L"On &Top"});
  ASSERT_NE(onTop, nullptr);
  struct Step {
    UINT command;
    int mode;  // OnTop afterwards
    bool topmost;
  };
  const Step steps[] = {
      {ID_ONTOP_WHILEPLAYINGVIDEO, 3, false},  // audio only: never on top
      {ID_ONTOP_WHILEPLAYING, 2, true},        // it plays
      {ID_PLAY_PAUSE, 2, false},               // paused: no longer
      {ID_PLAY_PLAY, 2, true},
      {ID_PLAY_STOP, 2, false},
      {ID_ONTOP_ALWAYS, 1, true},
      {ID_ONTOP_ALWAYS, 0, false},  // the marked entry again: back to the default
      {ID_ONTOP_DEFAULT, 1, true},  // the marked default again: always
  };
  // The rows build on one another. The pause, play and stop rows leave mode 2 alone and change
  // just the window's style, which shows that the style follows playback. The last three run while
  // stopped: choosing Always gives 1, choosing it again gives 0, and choosing Default while it is
  // marked gives 1.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    Command(step.command);
    EXPECT_EQ(settings.OnTop, step.mode);
    EXPECT_EQ(topmost(), step.topmost);
    Open(onTop);
    // The four IDs are consecutive and in the order of the modes, so mode 3 is marked at
    // ID_ONTOP_DEFAULT + 3, which is ID_ONTOP_WHILEPLAYINGVIDEO.
    for (UINT id = ID_ONTOP_DEFAULT; id <= ID_ONTOP_WHILEPLAYINGVIDEO; ++id)
      EXPECT_EQ(Checked(onTop, id), id == ID_ONTOP_DEFAULT + static_cast<UINT>(step.mode)) << id;
  }
}

TEST_F(MainFrmMenusTest, VideoFrameAndAspectRatioChoicesAreStoredAndMarked) {
  ASSERT_NO_FATAL_FAILURE(OpenAndPlay());
  CAppSettings& settings = *m_app.m_pSettings;
  HMENU frameModes = SubMenuAt(Bar(), {L"&Play", L"Video &Frame"});
  HMENU aspect = SubMenuAt(Bar(), {L"&Play", L"&Aspect Ratio"});
  ASSERT_NE(frameModes, nullptr);
  ASSERT_NE(aspect, nullptr);
  Open(frameModes);
  EXPECT_TRUE(Greyed(frameModes, ID_VIEW_VF_HALF)) << "nothing to fit while only audio plays";
  // Passes if the item is grey already, or if it is after the menu has been opened; the comma
  // expression runs Open just when the first look fails.
  EXPECT_TRUE(Greyed(aspect, ID_ASPECTRATIO_START) || (Open(aspect), Greyed(aspect, ID_ASPECTRATIO_START)));

  // What the rules decide for media with a picture.
  m_frame->m_fAudioOnly = false;
  // The stored mode is the offset from ID_VIEW_VF_HALF, so + 2 stores 2. The file is still a tone:
  // clearing the flag above changes only what the frame takes it for.
  Command(ID_VIEW_VF_HALF + 2);
  EXPECT_EQ(settings.DefaultVideoFrame, 2) << "double size";
  Open(frameModes);
  EXPECT_FALSE(Greyed(frameModes, ID_VIEW_VF_HALF));
  EXPECT_TRUE(Checked(frameModes, ID_VIEW_VF_HALF + 2));
  Command(ID_VIEW_VF_SWITCHZOOM_CYCLE);
  EXPECT_EQ(settings.DefaultVideoFrame, 3) << "double size switches to stretch";
  ASSERT_NE(m_frame->GetOsd(), nullptr);
  EXPECT_EQ(CString(L"Stretch To Window"), m_frame->GetOsd()->GetMessageText());
  Command(ID_VIEW_VF_SWITCHZOOM_CYCLE);
  EXPECT_EQ(settings.DefaultVideoFrame, 4);
  EXPECT_EQ(CString(L"Touch Window From Inside"), m_frame->GetOsd()->GetMessageText());

  struct Step {
    UINT command;
    bool keep;
    int x, y;
    UINT marked;
  };
  const Step steps[] = {
      {853, true, 16, 9, 853},
      {ID_ASPECTRATIO_NEXT, true, 235, 100, 854},
      {ID_ASPECTRATIO_NEXT, true, 185, 100, 855},
      {ID_ASPECTRATIO_NEXT, false, 185, 100, ID_ASPECTRATIO_SAR},
      {ID_ASPECTRATIO_NEXT, true, 0, 0, ID_ASPECTRATIO_START},
  };
  // Next continues from the choice of the row before: 16:9, 235:100, 185:100, then no kept ratio,
  // then round to the first entry with 0:0. The fourth row turns KeepAspectRatio off but leaves
  // 185:100 stored, so the two numbers mean nothing without the flag.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    Command(step.command);
    EXPECT_EQ(settings.KeepAspectRatio, step.keep);
    EXPECT_EQ(settings.AspectRatioX, step.x);
    EXPECT_EQ(settings.AspectRatioY, step.y);
    Open(aspect);
    for (UINT id = ID_ASPECTRATIO_START; id <= ID_ASPECTRATIO_SAR; ++id)
      EXPECT_EQ(Checked(aspect, id), id == step.marked) << id;
  }

  Command(ID_VIEW_VF_COMPMONDESKARDIFF);
  EXPECT_TRUE(settings.CompMonDeskARDiff);
  Open(frameModes);
  EXPECT_TRUE(Checked(frameModes, ID_VIEW_VF_COMPMONDESKARDIFF));
}

}  // namespace
