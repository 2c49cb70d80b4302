// The wait for a running instance at start-up: what ends it and with which
// answer. The ticks are sent by the test, so nothing waits on the clock.
#include <gtest/gtest.h>

#include "dialogs/RedirectWaitDlg.h"
#include "dialogs/tests/DialogTestUtil.h"

namespace {

using namespace qmv::dialogs_test;

constexpr ULONGLONG kForever = ~0ULL;

void Tick(CWnd& dialog) { dialog.SendMessage(WM_TIMER, CRedirectWaitDlg::kAttemptTimer, 0); }

class RedirectWaitDlgTest : public DialogTest {};

TEST_F(RedirectWaitDlgTest, TheFirstAnswerOfTheHandOverEndsTheWait) {
  for (int outcome : {IDOK, IDABORT}) {
    SCOPED_TRACE(outcome);
    int answer = 0, attempts = 0;
    bool stillWaiting = false;
    Scripted<CRedirectWaitDlg> dialog(
        [&] {
          ++attempts;
          return answer;
        },
        kForever);
    dialog.script = [&](Scripted<CRedirectWaitDlg>& d) {
      Tick(d);
      stillWaiting = d.ContinueModal() != FALSE;
      answer = outcome;
      Tick(d);
    };
    EXPECT_EQ(dialog.DoModal(), outcome);
    EXPECT_TRUE(stillWaiting);
    EXPECT_GE(attempts, 2);
  }
}

TEST_F(RedirectWaitDlgTest, WithoutAnAnswerTheTimeRunsOut) {
  // A limit of no time at all: the first tick finds it passed.
  Scripted<CRedirectWaitDlg> dialog(nullptr, 0);
  dialog.script = [&](Scripted<CRedirectWaitDlg>& d) { Tick(d); };
  EXPECT_EQ(dialog.DoModal(), IDNO);

  int attempts = 0;
  Scripted<CRedirectWaitDlg> answered(
      [&] {
        ++attempts;
        return 0;
      },
      0);
  answered.script = [&](Scripted<CRedirectWaitDlg>& d) { Tick(d); };
  EXPECT_EQ(answered.DoModal(), IDNO);
  // The attempt at the last tick is made before the time is looked at.
  EXPECT_EQ(attempts, 1);
}

TEST_F(RedirectWaitDlgTest, OpenNewWindowGivesUpAtOnce) {
  int attempts = 0;
  Scripted<CRedirectWaitDlg> dialog(
      [&] {
        ++attempts;
        return 0;
      },
      kForever);
  dialog.script = [&](Scripted<CRedirectWaitDlg>& d) {
    Tick(d);
    Click(d, IDCANCEL);
  };
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_GE(attempts, 1);
}

TEST_F(RedirectWaitDlgTest, Looks) {
  SaveDialogLooks("redirect-wait", IDD_REDIRECT_WAIT_DLG,
                  [] { return std::make_unique<CRedirectWaitDlg>([] { return 0; }, kForever); });
}

}  // namespace
