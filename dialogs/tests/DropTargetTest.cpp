// The player windows' drop target: what a drag of files, links or text
// becomes for the window under it, and which drags it shows no effect for.
#include <gtest/gtest.h>

#include <fstream>

#include "dialogs/DropTarget.h"
#include "dialogs/tests/DialogTestUtil.h"
#include "platform/fs/pathmap.h"
#include "platform/process/globalmem.h"
#include "platform/user/DragSession.h"

namespace {

using namespace qmv::dialogs_test;
using qmv::platform::user::DragSession;

// A window that takes drops and records them.
class DropWindow : public CWnd, public CDropClient {
 public:
  void OnDropAccepted(const std::vector<CString>& items, DROPEFFECT effect) override {
    ++drops;
    dropped = items;
    lastEffect = effect;
  }
  DROPEFFECT OnDragOverEffect(COleDataObject*, DWORD, CPoint) override { return DROPEFFECT_COPY; }
  int drops = 0;
  std::vector<CString> dropped;
  DROPEFFECT lastEffect = DROPEFFECT_NONE;
};

class DropTargetTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    ASSERT_TRUE(AfxOleInit());
  }
  void TearDown() override {
    target.Revoke();
    if (window.m_hWnd) window.DestroyWindow();
    if (plain.m_hWnd) plain.DestroyWindow();
    DialogTest::TearDown();
  }
  // The window at (100, 100), 200 pixels square, with the target registered.
  void Open(CWnd& which) {
    ASSERT_TRUE(which.CreateEx(0, AfxRegisterWndClass(0), L"Drop here", WS_POPUP | WS_VISIBLE, CRect(100, 100, 300, 300),
                               nullptr, 0));
    ASSERT_TRUE(target.Register(&which));
  }
  // Drags the data over the window's middle and drops it: the effect shown
  // over the window and the effect of the drop.
  std::pair<DWORD, DWORD> Drag(IDataObject* data) {
    DragSession drag(data);
    const DWORD shown = drag.MoveTo(POINT{200, 200}, MK_LBUTTON);
    return {shown, drag.Drop(0)};
  }
  static CComPtr<IDataObject> Files(const std::vector<std::wstring>& files) {
    CComPtr<IDataObject> data;
    EXPECT_TRUE(SUCCEEDED(qmv::platform::user::CreateFileDataObject(files, &data)));
    return data;
  }
  static CComPtr<IDataObject> Text(const std::wstring& text) {
    CComPtr<IDataObject> data;
    EXPECT_TRUE(SUCCEEDED(qmv::platform::user::CreateTextDataObject(text, &data)));
    return data;
  }
  static std::wstring Windows(const std::filesystem::path& path) {
    return qmv::platform::PosixPathToWindows(path.string());
  }
  static std::vector<std::wstring> Plain(const std::vector<CString>& items) {
    return {items.begin(), items.end()};
  }

  CDropTarget target;
  DropWindow window;
  CWnd plain;
};

TEST_F(DropTargetTest, DroppedFilesArriveWholeAndInOrder) {
  Open(window);
  // A name far beyond 2047 characters: every folder level is short, the
  // whole is long.
  std::wstring longName = L"Z:\\media";
  while (longName.size() < 3000) longName += L"\\a folder with a long name";
  longName += L"\\film.mkv";
  const std::vector<std::wstring> files{L"Z:\\media\\b.mkv", longName, L"Z:\\media\\a.mkv"};
  const auto [shown, done] = Drag(Files(files));
  EXPECT_EQ(shown, DROPEFFECT_COPY);
  EXPECT_EQ(done, DROPEFFECT_COPY);
  ASSERT_EQ(window.drops, 1);
  EXPECT_EQ(Plain(window.dropped), files);
  EXPECT_EQ(window.dropped[1].GetLength(), static_cast<int>(longName.size()));
  EXPECT_EQ(window.lastEffect, DROPEFFECT_COPY);
}

TEST_F(DropTargetTest, AnEmptyFileListStillReachesTheWindow) {
  Open(window);
  EXPECT_EQ(Drag(Files({})).second, DROPEFFECT_COPY);
  EXPECT_EQ(window.drops, 1);
  EXPECT_TRUE(window.dropped.empty());
}

TEST_F(DropTargetTest, TextKeepsOnlyItsAddressesAndExistingPaths) {
  std::ofstream(folder / "clip.mkv") << "x";
  const std::wstring existing = Windows(folder / "clip.mkv");
  struct Case {
    std::wstring text;
    std::vector<std::wstring> items;  // none: the drop takes nothing
  } cases[] = {
      {L"  https://example.com/a.mkv  \r\n\r\nsome words\r\n\t" + existing + L"\r\nZ:\\no\\such.file\r\nftp://host/b.mp3",
       {L"https://example.com/a.mkv", existing, L"ftp://host/b.mp3"}},
      // A single link comes as a link as well and is taken whole.
      {L"https://example.com/film.mkv", {L"https://example.com/film.mkv"}},
      {L"nothing to open here\r\n\r\n", {}},
  };
  Open(window);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    window.drops = 0;
    window.dropped.clear();
    const DWORD done = Drag(Text(c.text)).second;
    if (c.items.empty()) {
      EXPECT_EQ(done, DROPEFFECT_NONE);
      EXPECT_EQ(window.drops, 0);
    } else {
      EXPECT_EQ(done, DROPEFFECT_COPY);
      EXPECT_EQ(window.drops, 1);
      EXPECT_EQ(Plain(window.dropped), c.items);
    }
  }
}

TEST_F(DropTargetTest, AWindowThatTakesNoDropsShowsNoEffect) {
  Open(plain);
  const auto [shown, done] = Drag(Files({L"Z:\\media\\a.mkv"}));
  EXPECT_EQ(shown, DROPEFFECT_NONE);
  EXPECT_EQ(done, DROPEFFECT_NONE);
}

TEST_F(DropTargetTest, AFormatItDoesNotReadShowsNoEffect) {
  Open(window);
  CComPtr<IDataObject> data;
  ASSERT_TRUE(SUCCEEDED(qmv::platform::user::CreateDataObject(&data)));
  FORMATETC format{static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"Qmv Private Format")), nullptr,
                   DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  medium.tymed = TYMED_HGLOBAL;
  medium.hGlobal = GlobalAlloc(GMEM_MOVEABLE, 4);
  ASSERT_TRUE(SUCCEEDED(data->SetData(&format, &medium, TRUE)));
  const auto [shown, done] = Drag(data);
  EXPECT_EQ(shown, DROPEFFECT_NONE);
  EXPECT_EQ(done, DROPEFFECT_NONE);
  EXPECT_EQ(window.drops, 0);
}

}  // namespace
