// The frame the menu and command tests drive: a real main window playing WAV
// files made by the tests on a real-time virtual endpoint, and helpers that
// read its menus back.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/AppSettings.h"
#include "app/KeyBindings.h"
#include "app/VendrakeApp.h"
#include "graph/tests/GraphTestSupport.h"
#include "graph/tests/PlayerTestSettings.h"
#include "mainwindow/MainFrm.h"
#include "mainwindow/tests/FrameTestBase.h"
#include "platform/testing/PumpUntil.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/winuser.h"
#include "playback/FramePlaylist.h"
#include "routing/GraphWiring.h"

namespace menus_test {

namespace fs = std::filesystem;
using namespace qmv::graph::testing;
using qmv::testing::PumpUntil;

// The text the item at `position` shows (a themed item's own text).
inline std::wstring ItemText(HMENU menu, int position) {
  return CQMVThemeMenu::ItemText(menu, static_cast<UINT>(position)).GetString();
}

// The position of the item with this text; -1 when there is none.
inline int FindItem(HMENU menu, const std::wstring& text) {
  for (int i = 0; i < ::GetMenuItemCount(menu); ++i)
    if (ItemText(menu, i) == text) return i;
  return -1;
}

// The submenu reached by following item texts from `menu`.
inline HMENU SubMenuAt(HMENU menu, std::initializer_list<std::wstring> path) {
  for (const std::wstring& text : path) {
    const int position = FindItem(menu, text);
    if (position < 0) return nullptr;
    menu = ::GetSubMenu(menu, position);
  }
  return menu;
}

inline bool GreyedAt(HMENU menu, const std::wstring& text) {
  const int position = FindItem(menu, text);
  EXPECT_GE(position, 0) << "no item " << std::string(text.begin(), text.end());
  return (::GetMenuState(menu, static_cast<UINT>(position), MF_BYPOSITION) & MF_GRAYED) != 0;
}

inline bool IsSeparator(HMENU menu, int position) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_FTYPE;
  return ::GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info) && (info.fType & MFT_SEPARATOR);
}

// The items' texts in order, "-" for a separator.
inline std::vector<std::wstring> Texts(HMENU menu) {
  std::vector<std::wstring> texts;
  for (int i = 0; i < ::GetMenuItemCount(menu); ++i) texts.push_back(IsSeparator(menu, i) ? L"-" : ItemText(menu, i));
  return texts;
}

// The item at `position` carries the radio mark.
inline bool RadioAt(HMENU menu, int position) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_FTYPE | MIIM_STATE;
  return ::GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info) && (info.fType & MFT_RADIOCHECK) &&
         (info.fState & MFS_CHECKED);
}

inline bool Greyed(HMENU menu, UINT id) { return (::GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) != 0; }
inline bool Checked(HMENU menu, UINT id) { return (::GetMenuState(menu, id, MF_BYCOMMAND) & MF_CHECKED) != 0; }

// For a modal loop the test starts next: every 10 ms a thread timer looks
// for a visible window of this thread that `match` takes and gives the first
// one found to `act`, once.
inline void WhenThreadWindowShows(std::function<bool(HWND)> match, std::function<void(HWND)> act) {
  struct Watch {
    std::function<bool(HWND)> match;
    std::function<void(HWND)> act;
  };
  static Watch watch;
  watch = {std::move(match), std::move(act)};
  ::SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR id, DWORD) {
    HWND found = nullptr;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM result) -> BOOL {
          if (!::IsWindowVisible(window) || !watch.match(window)) return TRUE;
          *reinterpret_cast<HWND*>(result) = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    if (!found) return;
    ::KillTimer(nullptr, id);
    watch.act(found);
  });
}

class MainFrmMenusTest : public frame_test::FrameTestBase {
 protected:
  void SetUp() override {
    // A real-time endpoint: what plays keeps playing while the test looks.
    m_folder = qmv::testing::MakeTestDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::ofstream(m_folder / "endpoints.ini") << "[endpoint]\nid = {0.0.0.00000000}.{menus}\ndefault = 1\n"
                                                 "mix = float32 48000\nclock = realtime\nrecord = 0\n";
    setenv("QMV_AUDIO_ENDPOINTS", (m_folder / "endpoints.ini").c_str(), 1);
    RegistryTest::SetUp();
    RegisterWaveParser();
    m_app.m_pSettings = NewPlayerSettings();
    for (size_t i = 0; i < kSourceFilterCount; ++i)
      if (CStringW(kSourceFilterKeys[i].name) == L"SRC_MISC") m_app.m_pSettings->SrcFilters[i] = false;
    m_app.m_pSettings->wmcmds = BuildDefaultCommandList();
    m_app.m_pSettings->hAccel = CreateCommandAccelerators(m_app.m_pSettings->wmcmds);
    InstallRoutingIntoGraph(m_app.m_pSettings.get());
    m_frame = MakeFrame();
    ASSERT_TRUE(m_frame->CreateMainWindow(false));
    AttachFrame();
  }

  // The frame under test; a test may bring its own kind.
  virtual std::unique_ptr<CMainFrame> MakeFrame() { return std::make_unique<CMainFrame>(); }

  // Five minutes of a quiet tone, 8 kHz mono: longer than any test runs.
  CStringW LongTone() {
    const fs::path path = m_folder / "long.wav";
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::vector<short> samples(8000 * 300);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<short>(500 * std::sin(0.05 * double(i)));
    SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(out, nullptr);
    if (out) {
      sf_writef_short(out, samples.data(), static_cast<sf_count_t>(samples.size()));
      sf_close(out);
    }
    return CStringW(path.wstring().c_str());
  }
  void Add(const CStringW& file) {
    FramePlaylistEntry entry;
    entry.fileNames.push_back(file);
    m_playlist->Append(entry);
  }
  void OpenAndPlay() {
    Add(LongTone());
    m_playlist->EnsureCurrent();
    m_frame->OpenCurrentEntry();
    ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Loaded; }));
    ASSERT_EQ(m_frame->GetMediaState(), State_Running);
  }
  // Makes the film (with its subtitle files) the playlist's current entry
  // and opens it; it must load.
  void OpenFilmEntry(const CStringW& film, const std::vector<CStringW>& subtitles = {}) {
    FramePlaylistEntry entry;
    entry.fileNames.push_back(film);
    entry.subtitleFileNames = subtitles;
    m_playlist->Append(entry);
    m_playlist->EnsureCurrent();
    m_frame->OpenCurrentEntry();
    ASSERT_TRUE(PumpUntil([&] {
      return m_frame->GetLoadState() == MediaLoadState::Loaded || m_frame->GetLoadState() == MediaLoadState::Closed;
    }));
    ASSERT_EQ(m_frame->GetLoadState(), MediaLoadState::Loaded) << CStringA(m_frame->GetLastErrorText()).GetString();
  }
  // Sends the command, then runs what it posted.
  void Command(UINT id) {
    m_frame->SendMessage(WM_COMMAND, id);
    RunPosted();
  }
  void RunPosted() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }
  // What a menu shows when it opens.
  void Open(HMENU popup) { m_frame->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0); }
  HMENU Bar() const { return ::GetMenu(m_frame->GetSafeHwnd()); }
  // The Play menu opened, and the popup hung at the item.
  HMENU Hung(UINT item) {
    HMENU play = ::GetSubMenu(Bar(), 2);
    Open(play);
    for (int i = 0; i < ::GetMenuItemCount(play); ++i) {
      MENUITEMINFOW info{};
      info.cbSize = sizeof(info);
      info.fMask = MIIM_ID | MIIM_SUBMENU;
      if (::GetMenuItemInfoW(play, static_cast<UINT>(i), TRUE, &info) && info.wID == item) return info.hSubMenu;
    }
    return nullptr;
  }
  double GraphRate() const {
    double rate = 0;
    EXPECT_EQ(S_OK, m_frame->m_pMS->GetRate(&rate));
    return rate;
  }

  fs::path m_folder;
};

}  // namespace menus_test
