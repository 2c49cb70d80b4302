// Drops on the real main window: files dragged from another program replace
// the playlist and play, with Ctrl held they are added, and a subtitle
// dropped on music loads nothing.
#include <algorithm>
#include <fstream>

#include "app/ShellDropTargets.h"
#include "common/tests/MplsTestWriter.h"
#include "mainwindow/ShellDropFrame.h"
#include "mainwindow/tests/MenusTestFixture.h"
#include "platform/mfc/afxole.h"
#include "platform/user/DragSession.h"

namespace {

using namespace menus_test;
using qmv::platform::user::DragSession;

class MainFrmDropTest : public MainFrmMenusTest {
 protected:
  void SetUp() override {
    MainFrmMenusTest::SetUp();
    // The player's window thread runs OLE, as the program's does: the
    // fixture's multithreaded COM gives way to it.
    ::CoUninitialize();
    const HRESULT ole = ::OleInitialize(nullptr);
    ASSERT_TRUE(SUCCEEDED(ole)) << std::hex << ole;
    ASSERT_TRUE(m_frame->RegisterAsDropTarget());
    m_frame->SetWindowPos(nullptr, 100, 100, 640, 480, SWP_NOZORDER | SWP_SHOWWINDOW);
  }
  void TearDown() override {
    m_frame->DestroyWindow();
    ::OleUninitialize();
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    MainFrmMenusTest::TearDown();
  }
  // Drags the files from outside onto the middle of the window and drops
  // them there, Ctrl held or not; the effect of the drop.
  DWORD DropFiles(const std::vector<CStringW>& files, bool ctrl = false) {
    std::vector<std::wstring> names(files.begin(), files.end());
    CComPtr<IDataObject> data;
    EXPECT_TRUE(SUCCEEDED(qmv::platform::user::CreateFileDataObject(names, &data)));
    CRect window;
    m_frame->GetWindowRect(&window);
    DragSession drag(data);
    const DWORD keys = MK_LBUTTON | (ctrl ? MK_CONTROL : 0);
    drag.MoveTo(window.CenterPoint(), keys);
    const DWORD effect = drag.Drop(ctrl ? MK_CONTROL : 0);
    RunPosted();
    return effect;
  }
  bool Plays() {
    return PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Loaded; });
  }
  CStringW Current() const {
    FramePlaylistEntry entry;
    return m_playlist->GetCurrent(&entry) && !entry.fileNames.empty() ? entry.fileNames.front() : CStringW();
  }
};

TEST_F(MainFrmDropTest, DroppedFilesPlayAndWithCtrlAreAdded) {
  const CStringW tone = LongTone();
  EXPECT_NE(DropFiles({tone}), static_cast<DWORD>(DROPEFFECT_NONE));
  ASSERT_TRUE(Plays());
  EXPECT_EQ(m_playlist->GetCount(), 1u);
  EXPECT_EQ(Current(), tone);

  // Added with Ctrl: the tone goes on, the list grows.
  const fs::path copy = m_folder / "second.wav";
  fs::copy_file(std::string(CStringA(tone).GetString()), copy);
  const CStringW second(copy.wstring().c_str());
  DropFiles({second}, true);
  EXPECT_EQ(m_playlist->GetCount(), 2u);
  EXPECT_EQ(Current(), tone);
  EXPECT_EQ(m_frame->GetLoadState(), MediaLoadState::Loaded);

  // A subtitle cannot go onto music: nothing changes but the status line.
  const fs::path srt = m_folder / "words.SRT";
  std::ofstream(srt) << "1\n00:00:00,500 --> 00:00:01,500\nWords\n";
  DropFiles({CStringW(srt.wstring().c_str())});
  EXPECT_EQ(CStringW(m_frame->GetStatusMessage().text.c_str()), CStringW(L"Failed to load subtitle file"));
  EXPECT_EQ(m_playlist->GetCount(), 2u);
  EXPECT_EQ(Current(), tone);

  // Without Ctrl the second file replaces the list and plays.
  DropFiles({second});
  ASSERT_TRUE(PumpUntil([&] { return Current() == second && m_frame->GetLoadState() == MediaLoadState::Loaded; }));
  EXPECT_EQ(m_playlist->GetCount(), 1u);
}

// The shell's verbs reach the running player through its class objects: the
// play verb's items replace the playlist in Explorer's order and play, the
// playlist verb's are added after them.
TEST_F(MainFrmDropTest, TheShellsVerbsPlayOrAddTheItemsThroughTheClassObjects) {
  // Two drops in quick succession are two actions, not one sorted add.
  m_app.m_pSettings->RedirectOpenToAppendThreshold = 0;
  mainwindow::InstallShellDropTargets();
  DWORD cookies[2] = {};
  for (int i = 0; i < 2; ++i) {
    CComPtr<IClassFactory> factory;
    factory.Attach(NewShellDropTargetFactory(m_frame->m_hWnd, i == 1));
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(CoRegisterClassObject(ShellDropTargetClass(i == 1), factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                    &cookies[i]),
              S_OK);
  }
  const fs::path tone(CStringA(LongTone()).GetString());
  std::vector<CStringW> names;
  for (const char* name : {"track10.wav", "track2.wav", "Track1.wav", "extra.wav"}) {
    fs::copy_file(tone, m_folder / name);
    // The shell names files the Windows way: this file system's root is drive Z:.
    CStringW windows = L"Z:" + CStringW((m_folder / name).wstring().c_str());
    windows.Replace(L'/', L'\\');
    names.push_back(windows);
  }
  auto drop = [&](bool add, std::vector<CStringW> files) {
    CComPtr<IDropTarget> target;
    EXPECT_EQ(CoCreateInstance(ShellDropTargetClass(add), nullptr, CLSCTX_LOCAL_SERVER, IID_IDropTarget,
                               reinterpret_cast<void**>(&target)),
              S_OK);
    CComPtr<IDataObject> data;
    EXPECT_TRUE(SUCCEEDED(qmv::platform::user::CreateFileDataObject({files.begin(), files.end()}, &data)));
    DWORD effect = 0;
    EXPECT_EQ(target ? target->Drop(data, 0, POINTL{}, &effect) : E_FAIL, S_OK);
    RunPosted();
  };
  auto entries = [&] {
    std::vector<CStringW> files;
    for (size_t i = 0; i < m_playlist->GetCount(); ++i) {
      FramePlaylistEntry entry;
      if (m_playlist->GetEntry(i, &entry) && !entry.fileNames.empty()) files.push_back(entry.fileNames.front());
    }
    return files;
  };
  drop(false, {names[0], names[1], names[2]});
  ASSERT_TRUE(
      PumpUntil([&] { return m_playlist->GetCount() == 3 && m_frame->GetLoadState() == MediaLoadState::Loaded; }));
  EXPECT_EQ(entries(), (std::vector<CStringW>{names[2], names[1], names[0]}));
  EXPECT_EQ(Current(), names[2]);
  drop(true, {names[3]});
  ASSERT_TRUE(PumpUntil([&] { return m_playlist->GetCount() == 4; }));
  EXPECT_EQ(entries().back(), names[3]);
  EXPECT_EQ(Current(), names[2]);
  for (DWORD cookie : cookies) CoRevokeClassObject(cookie);
  mainwindow::RemoveShellDropTargets();
}

// A Blu-ray disc dropped as its folder, its BDMV folder or its index plays
// its main title (the longer playlist); with the internal MPEG splitters
// off the disc's index stands for it, and a dropped index is opened as the
// file it is.
TEST_F(MainFrmDropTest, ABlurayDiscDroppedPlaysItsMainTitle) {
  using qmv::testing::mpls::BuildMpls;
  using qmv::testing::mpls::ItemSpec;
  using qmv::testing::mpls::kTicksPerMinute;
  const fs::path disc = m_folder / "disc";
  fs::create_directories(disc / "BDMV" / "PLAYLIST");
  auto write = [](const fs::path& path, const std::vector<BYTE>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  ItemSpec shortTitle, mainTitle;
  shortTitle.clip = "00010";
  shortTitle.out = 20 * kTicksPerMinute;
  shortTitle.video = {{0x1011, 0x1B, 0x41}};
  mainTitle.clip = "00020";
  mainTitle.out = 90 * kTicksPerMinute;
  mainTitle.video = {{0x1011, 0x1B, 0x41}};
  write(disc / "BDMV" / "PLAYLIST" / "00001.mpls", BuildMpls({shortTitle}));
  write(disc / "BDMV" / "PLAYLIST" / "00002.mpls", BuildMpls({mainTitle}));
  std::ofstream(disc / "BDMV" / "index.bdmv") << "INDX0200";
  const CStringW root(disc.wstring().c_str());
  const CStringW mainPlaylist = root + L"\\BDMV\\PLAYLIST\\00002.mpls";
  const CStringW index = root + L"\\BDMV\\index.bdmv";

  CAppSettings& settings = *m_app.m_pSettings;
  auto setSplitters = [&](bool on) {
    for (size_t i = 0; i < kSourceFilterCount; ++i) {
      const CStringW key(kSourceFilterKeys[i].name);
      if (key == L"SRC_MPEG" || key == L"SRC_MPEGTS") settings.SrcFilters[i] = on;
    }
  };
  struct Case {
    const char* what;
    CStringW dropped;
    bool splitters;
    CStringW entry;
  } cases[] = {
      {"the disc's folder", root, true, mainPlaylist},
      {"its BDMV folder", root + L"/BDMV", true, mainPlaylist},
      {"its index", index, true, mainPlaylist},
      {"the folder without a splitter", root, false, index},
      {"the index without a splitter: a file", index, false, index},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setSplitters(c.splitters);
    m_playlist->Clear();
    DropFiles({c.dropped});
    ASSERT_EQ(m_playlist->GetCount(), 1u);
    FramePlaylistEntry entry;
    ASSERT_TRUE(m_playlist->GetEntry(0, &entry));
    ASSERT_EQ(entry.fileNames.size(), 1u);
    // Either separator names the same file.
    const auto normal = [](CStringW path) {
      path.Replace(L'/', L'\\');
      while (path.Replace(L"\\\\", L"\\") > 0) {
      }
      return path;
    };
    EXPECT_EQ(normal(entry.fileNames[0]), normal(c.entry)) << CStringA(entry.fileNames[0]).GetString();
    m_frame->CloseMedia();
  }
  setSplitters(true);
}

// A dropped folder stands for the media files below it, in the shell's
// order, and a link for the file it points to.
TEST_F(MainFrmDropTest, DroppedFoldersAndLinksBecomeTheirMediaFiles) {
  m_app.m_pSettings->m_Formats.BuildTable(false);
  const fs::path folder = m_folder / "album";
  fs::create_directories(folder / "cd2");
  const fs::path tone(std::string(CStringA(LongTone()).GetString()));
  fs::copy_file(tone, folder / "track10.wav");
  fs::copy_file(tone, folder / "track2.wav");
  fs::copy_file(tone, folder / "cd2" / "track1.wav");
  std::ofstream(folder / "notes.txt") << "not media";
  fs::create_symlink(tone, m_folder / "link.lnk");

  DropFiles({CStringW(folder.wstring().c_str()), CStringW((m_folder / "link.lnk").wstring().c_str())});
  std::vector<std::string> names;
  for (size_t i = 0; i < m_playlist->GetCount(); ++i) {
    FramePlaylistEntry entry;
    ASSERT_TRUE(m_playlist->GetEntry(i, &entry));
    ASSERT_EQ(entry.fileNames.size(), 1u);
    std::string name(CStringA(entry.fileNames[0]).GetString());
    std::replace(name.begin(), name.end(), '\\', '/');
    // The part below the test's folder, in whichever form the path came.
    const std::string below = "/" + m_folder.filename().string();
    const size_t at = name.rfind(below);
    names.push_back(at == std::string::npos ? name : name.substr(at + below.size()));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"/album/cd2/track1.wav", "/album/track2.wav", "/album/track10.wav",
                                             "/long.wav"}));
  ASSERT_TRUE(Plays());
}

// A web page's address dropped on the window goes to the extractor (a
// stand-in that notes its arguments one a line) and what it finds plays; the
// address reaches it whole as the last argument, after "--", so that quotes
// and blanks in it cannot become options.
TEST_F(MainFrmDropTest, ADroppedPageAddressPlaysWhatTheExtractorFindsAndAddsNoOption) {
  const CStringW tone = LongTone();
  const fs::path args = m_folder / "args";
  const fs::path script = m_folder / "yt-dlp";
  std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '" << args.string()
                        << "'\necho '{\"extractor\":\"generic\",\"title\":\"Tone page\",\"url\":\""
                        << CStringA(tone).GetString() << "\"}'\n";
  fs::permissions(script, fs::perms::owner_all);
  m_app.m_pSettings->YDLExePath = CString(CStringW(script.wstring().c_str()));
  const std::wstring page = L"https://www.youtube.com/watch?v=a\" --exec \"touch pwned";
  ASSERT_TRUE(m_frame->IsStreamExtractionUrl(CStringW(page.c_str())));
  DropFiles({CStringW(page.c_str())});
  ASSERT_TRUE(PumpUntil([&] { return !m_frame->IsExtractingStreams(); }));
  ASSERT_TRUE(Plays());
  EXPECT_EQ(Current(), tone);
  FramePlaylistEntry entry;
  ASSERT_TRUE(m_playlist->GetCurrent(&entry));
  EXPECT_EQ(entry.label.Find(L"Tone page ("), 0) << CStringA(entry.label).GetString();

  std::vector<std::string> lines;
  std::ifstream in(args);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "--");
  EXPECT_EQ(lines.back(), std::string(CStringA(CStringW(page.c_str())).GetString()));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string("--exec")), 0);
  EXPECT_FALSE(fs::exists(m_folder / "pwned"));
}

}  // namespace
