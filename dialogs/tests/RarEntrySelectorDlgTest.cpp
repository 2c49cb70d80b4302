// "Select Media from RAR": the members in archive order with the first
// chosen, Cancel choosing none, and the main window's abort from another
// thread ending it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dialogs/RarEntrySelectorDlg.h"
#include "dialogs/tests/DialogTestUtil.h"
#include "platform/testing/PumpUntil.h"

namespace {

using namespace qmv::dialogs_test;

class RarEntrySelectorDlgTest : public PlayerDialogTest {
 protected:
  const std::vector<std::wstring> entries{L"CD1\\film.mkv", L"CD2\\film.mkv", L"extras.mp4"};
};

TEST_F(RarEntrySelectorDlgTest, TheFirstMemberIsChosenUnlessAnotherIsOrNoneIs) {
  struct Case {
    int select;  // -1: leave the first selected
    UINT button;
    INT_PTR result;
    const wchar_t* name;
    int index;
  } cases[] = {
      {-1, IDOK, IDOK, L"CD1\\film.mkv", 0}, {2, IDOK, IDOK, L"extras.mp4", 2}, {1, IDCANCEL, IDCANCEL, L"", -1}};
  for (const Case& c : cases) {
    Scripted<RarEntrySelectorDialog> dialog(entries, nullptr);
    std::vector<std::wstring> shown;
    dialog.script = [&](RarEntrySelectorDialog& up) {
      for (int i = 0; i < up.m_list.GetCount(); ++i) {
        CString text;
        up.m_list.GetText(i, text);
        shown.push_back(std::wstring(text));
      }
      EXPECT_EQ(up.m_list.GetCurSel(), 0);
      if (c.select >= 0) up.m_list.SetCurSel(c.select);
      Click(up, static_cast<int>(c.button));
    };
    EXPECT_EQ(dialog.DoModal(), c.result);
    EXPECT_EQ(shown, entries);
    EXPECT_EQ(dialog.m_chosenName, c.name);
    EXPECT_EQ(dialog.m_chosenIndex, c.index);
  }
}

TEST_F(RarEntrySelectorDlgTest, TheAnswerScriptChoosesWithoutShowingIt) {
  struct Case {
    const char* answer;
    int chosen;
  } cases[] = {{"ok", 0}, {"cancel", -1}};
  for (const Case& c : cases) {
    Answer(std::string("messagebox title=\"Select Media from RAR\" -> ") + c.answer);
    EXPECT_EQ(RarEntrySelectorDialog::Choose(entries, nullptr), c.chosen) << c.answer;
    EXPECT_EQ(MessageBoxes().back(), L"CD1\\film.mkv CD2\\film.mkv extras.mp4 ") << "the members, one a line";
  }
}

TEST_F(RarEntrySelectorDlgTest, AnAbortFromAnotherThreadEndsItWithNoChoice) {
  // Shown: a rule asks for the real dialog.
  Answer("messagebox title=\"Select Media from RAR\" -> show");
  std::atomic<bool> done{false}, finished{false};
  std::thread aborter([&] {
    // Until the dialog is up and has taken the abort.
    while (!done) {
      RarEntrySelectorDialog::AbortShown();
      std::this_thread::yield();
    }
    finished = true;
  });
  const int chosen = RarEntrySelectorDialog::Choose(entries, nullptr);
  done = true;
  // An abort sent as the dialog went is answered here.
  EXPECT_TRUE(qmv::testing::PumpUntil([&] { return finished.load(); }));
  aborter.join();
  EXPECT_EQ(chosen, -1);
}

TEST_F(RarEntrySelectorDlgTest, Looks) {
  SaveModalLooks("rarentry", [&](const std::function<void(HWND)>& shoot) {
    Scripted<RarEntrySelectorDialog> dialog(entries, nullptr);
    dialog.script = [&](RarEntrySelectorDialog& up) {
      up.ShowWindow(SW_SHOW);
      shoot(up.m_hWnd);
      up.EndDialog(IDCANCEL);
    };
    dialog.DoModal();
  });
}

}  // namespace
