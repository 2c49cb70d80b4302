// Drops on the real main window: files dragged from another program replace
// the playlist and play, with Ctrl held they are added, and a subtitle
// dropped on music loads nothing.
#include <fstream>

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

}  // namespace
