// Save a Copy's dialog: the copy is the source byte for byte, it replaces
// the destination only once it is whole, and a cancelled or impossible copy
// leaves the destination as it was and nothing half-written beside it.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "dialogs/SaveDlg.h"
#include "dialogs/tests/DialogTestUtil.h"
#include "platform/com/objbase.h"
#include "platform/fs/pathmap.h"

namespace {

using namespace qmv::dialogs_test;
namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A dialog whose graph events wait until the test's steps have run, so that
// the steps see the copy before it can end.
class HeldSaveDlg : public Scripted<CSaveDlg> {
 public:
  using Scripted<CSaveDlg>::Scripted;
  bool stepsDone = false, eventHeld = false;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kSaveGraphEvent && !stepsDone) {
      eventHeld = true;
      return 0;
    }
    if (message == kScriptMessage) {
      const LRESULT result = Scripted<CSaveDlg>::WindowProc(message, wParam, lParam);
      stepsDone = true;
      // The events wait in the graph's queue; this says they are there.
      if (eventHeld && m_hWnd) PostMessage(kSaveGraphEvent);
      return result;
    }
    return Scripted<CSaveDlg>::WindowProc(message, wParam, lParam);
  }
};

class SaveDlgTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    source = folder / "film.mkv";
    destination = folder / "copy.mkv";
    std::mt19937 random(7);
    std::string bytes(3 * 1024 * 1024 + 123, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    std::ofstream(source, std::ios::binary) << bytes;
    std::ofstream(destination, std::ios::binary) << "an older file of the same name";
  }
  void TearDown() override {
    CoUninitialize();
    DialogTest::TearDown();
  }
  static CString Windows(const fs::path& path) { return qmv::platform::PosixPathToWindows(path.string()).c_str(); }
  fs::path Temporary() const { return destination.string() + ".part"; }

  fs::path source, destination;
};

TEST_F(SaveDlgTest, TheCopyIsTheSourceByteForByteUnderTheChosenName) {
  HeldSaveDlg dialog(Windows(source), Windows(destination));
  dialog.script = [&](Scripted<CSaveDlg>&) {
    // Still copying: the file of that name is the one that was there.
    EXPECT_EQ(ReadAll(destination), "an older file of the same name");
  };
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(ReadAll(destination), ReadAll(source));
  EXPECT_FALSE(fs::exists(Temporary()));
}

TEST_F(SaveDlgTest, CancellingLeavesTheDestinationAsItWas) {
  HeldSaveDlg dialog(Windows(source), Windows(destination));
  dialog.script = [&](Scripted<CSaveDlg>& d) { Click(d, IDCANCEL); };
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(ReadAll(destination), "an older file of the same name");
  EXPECT_FALSE(fs::exists(Temporary()));
}

TEST_F(SaveDlgTest, ASourceNoReaderTakesIsSaidAndNothingIsWritten) {
  Scripted<CSaveDlg> dialog(Windows(folder / "missing.mkv"), Windows(destination));
  dialog.script = [&](Scripted<CSaveDlg>& d) {
    EXPECT_EQ(Text(d, IDC_SAVE_STATUS), L"Sorry, can't save this file, press cancel");
    Click(d, IDCANCEL);
  };
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(ReadAll(destination), "an older file of the same name");
  EXPECT_FALSE(fs::exists(Temporary()));
}

TEST_F(SaveDlgTest, ADestinationThatCannotBeWrittenIsSaidAndNothingIsLeft) {
  const fs::path unwritable = folder / "no such folder" / "copy.mkv";
  Scripted<CSaveDlg> dialog(Windows(source), Windows(unwritable));
  dialog.script = [&](Scripted<CSaveDlg>& d) {
    EXPECT_EQ(Text(d, IDC_SAVE_STATUS), L"Error");
    Click(d, IDCANCEL);
  };
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_FALSE(fs::exists(unwritable.parent_path()));
  EXPECT_EQ(ReadAll(destination), "an older file of the same name");
}

TEST(SaveDlgProgress, SizesSpeedAndTimeLeftInTheirUnits) {
  constexpr LONGLONG kKB = 1024, kMB = kKB * 1024, kGB = kMB * 1024;
  struct Case {
    LONGLONG done, total, elapsed;
    const wchar_t* text;
    int percent;
  } cases[] = {
      {1536, 0, 0, L"1.50 KB / 0.00 KB, 0.00 KB/s, 0 s", 0},
      // 10 MB of 20 in one second: 10 MB/s, one second to go.
      {10 * kMB, 20 * kMB, 10'000'000, L"10.00 MB / 20.00 MB, 10.00 MB/s, 1 s", 50},
      {3 * kGB, 4 * kGB, 0, L"3.00 GB / 4.00 GB, 0.00 KB/s, 0 s", 75},
      // Beyond 1024 GB stays in GB.
      {2048 * kGB, 4096 * kGB, 0, L"2048.00 GB / 4096.00 GB, 0.00 KB/s, 0 s", 50},
  };
  CWinApp app(L"SaveDlgProgress");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.done);
    EXPECT_EQ(CSaveDlg::ProgressText(c.done, c.total, c.elapsed), c.text);
    EXPECT_EQ(CSaveDlg::ProgressPercent(c.done, c.total), c.percent);
  }
}

TEST_F(SaveDlgTest, Looks) {
  SaveDialogLooks("save", IDD_SAVE_DLG, [&] {
    return std::make_unique<CSaveDlg>(L"Z:\\home\\user\\Videos\\Holiday 2026\\beach.mkv",
                                      Windows(folder / "missing" / "beach copy.mkv"));
  });
}

}  // namespace
