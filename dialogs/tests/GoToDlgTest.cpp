// The "Go To..." dialog: what it shows for a position, what it returns for a
// typed time or frame, and the messages that keep it open.
#include <gtest/gtest.h>

#include "dialogs/GoToDlg.h"
#include "dialogs/tests/DialogTestUtil.h"
#include "platform/testing/MediaTimes.h"

namespace {

using namespace qmv::dialogs_test;

using qmv::testing::kSecond;
// REFERENCE_TIME counts 100-ns units, so an hour is 36'000'000'000 and needs the 64-bit type.
constexpr REFERENCE_TIME kHour = 3600 * kSecond;

// The dialog's wording is compared whole. A time has one way to fail parsing, while the frame
// field has two, and the text shows whether the number or the rate was refused.
const std::wstring kTimeError = L"Error parsing the entered time!";
const std::wstring kTextError = L"Error parsing the entered text!";
const std::wstring kRateError = L"Error parsing the entered frame rate!";
const std::wstring kTooLate = L"The entered time is greater than the file duration.";

class GoToDlgTest : public DialogTest {
 protected:
  // The time is copied from m_time whatever the result, so a refused jump also shows what it left
  // there.
  struct Outcome {
    INT_PTR result = 0;
    REFERENCE_TIME time = -1;
    std::vector<std::wstring> messages;
  };
  // Opens the dialog, lets the steps work it, and cancels it when the steps
  // left it open.
  Outcome Run(REFERENCE_TIME position, REFERENCE_TIME duration, double fps, bool noFrames,
              const std::function<void(CGoToDlg&)>& steps) {
    Scripted<CGoToDlg> dialog(position, duration, fps, noFrames);
    dialog.script = [&](Scripted<CGoToDlg>& d) {
      steps(d);
      // A refused jump leaves the dialog open, and DoModal would not return without this. The
      // check protects the other case: after an accepted jump the loop has already ended with
      // IDOK, which a second EndDialog could replace.
      if (d.ContinueModal()) d.EndDialog(IDCANCEL);
    };
    Outcome outcome;
    outcome.result = dialog.DoModal();
    outcome.time = dialog.m_time;
    outcome.messages = MessageBoxes();
    return outcome;
  }
  // The one message the jump gave, or none.
  static void ExpectMessage(const Outcome& outcome, const std::wstring& message) {
    if (message.empty()) {
      EXPECT_TRUE(outcome.messages.empty());
    } else {
      // Comparing the whole list also fails when the right message comes twice or with another
      // one.
      EXPECT_EQ(outcome.messages, std::vector<std::wstring>{message});
    }
  }
};

TEST_F(GoToDlgTest, ATypedTimeBecomesThePositionOrIsRefused) {
  // The duration picks the form of the field: minutes first for ten minutes, hours first for two
  // hours. A 60 in the minutes or seconds is refused, not carried over. The last row's time is 20
  // s because a time beyond the end is stored in m_time although the dialog stays open.
  struct Case {
    REFERENCE_TIME duration;
    const wchar_t* text;
    INT_PTR result;
    REFERENCE_TIME time;
    std::wstring message;
  } cases[] = {
      {10 * 60 * kSecond, L"01:30.000", IDOK, 90 * kSecond, L""},
      {10 * 60 * kSecond, L"00:00.250", IDOK, 2'500'000, L""},
      {10 * 60 * kSecond, L"01:60.000", IDCANCEL, 0, kTimeError},
      {2 * kHour, L"01:00:00.500", IDOK, kHour + 5'000'000, L""},
      {2 * kHour, L"00:60:00.000", IDCANCEL, 0, kTimeError},
      {2 * kHour, L"00:00:60.000", IDCANCEL, 0, kTimeError},
      // Beyond the end: said, and the dialog stays.
      {10 * kSecond, L"00:20.000", IDCANCEL, 20 * kSecond, kTooLate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << qmv::platform::WideToUtf8(c.text));
    // ExpectMessage wants exactly one message or none, so the messages logged by the row before
    // must not count.
    std::filesystem::remove(folder / "answers.log");
    const Outcome outcome = Run(0, c.duration, 25, false, [&](CGoToDlg& d) {
      SetText(d, IDC_GOTO_TIME, c.text);
      // The text has to pass the field's mask unchanged, or the row would test another time. A
      // failed ASSERT leaves only this lambda; Run then still closes the dialog.
      ASSERT_EQ(Text(d, IDC_GOTO_TIME), c.text);
      Click(d, IDC_GOTO_TIME_GO);
    });
    EXPECT_EQ(outcome.result, c.result);
    if (c.result == IDOK || !c.message.empty()) {
      EXPECT_EQ(outcome.time, c.time);
    }
    ExpectMessage(outcome, c.message);
    // Refused rows must read 0 as well. The default of -1 shows a value that was never written.
    EXPECT_EQ(app.GetProfileInt(L"Settings", L"GoToLastUsed", -1), 0u);
  }
}

TEST_F(GoToDlgTest, TypedDigitsFillTheMaskAroundItsSeparators) {
  const Outcome outcome = Run(-1, 10 * 60 * kSecond, 25, false, [&](CGoToDlg& d) {
    // The letters are dropped and the seven digits 0213500 step over the colon and the point.
    // 02:13.500 is 133 s and a half.
    Type(d, IDC_GOTO_TIME, L"0a213x500");
    EXPECT_EQ(Text(d, IDC_GOTO_TIME), L"02:13.500");
    Click(d, IDC_GOTO_TIME_GO);
  });
  EXPECT_EQ(outcome.result, IDOK);
  EXPECT_EQ(outcome.time, 133 * kSecond + 5'000'000);
}

TEST_F(GoToDlgTest, AFrameNumberBecomesThePositionWithTheGivenOrTypedRate) {
  // Frames count from 1, so the time is (frame - 1) / rate: frame 26 at 25 is 1 s, and frame 1502
  // is 1501 / 25 = 60.04 s. Numbers below 1 give the start. Trouble before the comma is a text
  // error, trouble after it a rate error.
  struct Case {
    double fps;  // the caller's
    const wchar_t* text;
    INT_PTR result;
    REFERENCE_TIME time;
    std::wstring message;
  } cases[] = {
      {25, L"1, 25", IDOK, 0, L""},
      {25, L"26, 25", IDOK, kSecond, L""},
      {25, L"26", IDOK, kSecond, L""},
      {25, L"-7", IDOK, 0, L""},
      // The typed rate wins for this jump: frame 31 at 30 per second.
      {25, L"31, 30", IDOK, kSecond, L""},
      // Frame 2 at 24 per second: the next whole 100-ns unit at or above 1/24 s.
      {24, L"2", IDOK, 416'667, L""},
      {25, L"100;25", IDCANCEL, -1, kTextError},
      {25, L"", IDCANCEL, -1, kTextError},
      {25, L"abc", IDCANCEL, -1, kTextError},
      {25, L"100, abc", IDCANCEL, -1, kRateError},
      {25, L"100, 25x", IDCANCEL, -1, kRateError},
      // No rate to turn a frame into a time: refused rather than divided by.
      {0, L"26", IDCANCEL, -1, kRateError},
      {25, L"26, 0", IDCANCEL, -1, kRateError},
      {25, L"26, -25", IDCANCEL, -1, kRateError},
      // Past the end (60 s).
      {25, L"1502, 25", IDCANCEL, 60 * kSecond + 400'000, kTooLate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << qmv::platform::WideToUtf8(c.text) << " at " << c.fps);
    std::filesystem::remove(folder / "answers.log");
    // Starting from -1 tells an untouched m_time from the 0 that frame 1 gives.
    const Outcome outcome = Run(-1, 60 * kSecond, c.fps, false, [&](CGoToDlg& d) {
      SetText(d, IDC_GOTO_FRAME, c.text);
      Click(d, IDC_GOTO_FRAME_GO);
    });
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.time, c.time);
    ExpectMessage(outcome, c.message);
    EXPECT_EQ(app.GetProfileInt(L"Settings", L"GoToLastUsed", -1), 1u);
  }
}

TEST_F(GoToDlgTest, ShowsThePositionAsTimeAndFrame) {
  // 90.025 s at 25 is 2250.625 frames, counted as 2251, plus one because frames start at 1: 2252.
  // Exactly 90 s gives 2251. The remembered rate stands in when the caller's is 0; with neither
  // usable the frame field stays empty.
  struct Case {
    const char* what;
    REFERENCE_TIME position, duration;
    double fps;
    const wchar_t* storedFps;  // "GoToFPS", null: none
    std::wstring time, frame;
  } cases[] = {
      {"short", 90 * kSecond + 250'000, 10 * 60 * kSecond, 25, nullptr, L"01:30.025", L"2252, 25.000"},
      {"an hour long", 90 * kSecond, kHour, 25, nullptr, L"00:01:30.000", L"2251, 25.000"},
      {"61 hours in", 61 * kHour, 100 * kHour, 0, nullptr, L"01:00:00.000", L""},
      {"remembered rate", 0, 10 * kSecond, 0, L"23.976", L"00:00.000", L"1, 23.976"},
      {"unreadable remembered rate", 0, 10 * kSecond, 0, L"fast", L"00:00.000", L""},
      {"a position before the start", -kSecond, 10 * kSecond, 25, nullptr, L"00:00.000", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A null value deletes the entry, so a rate stored by an earlier row does not reach this one.
    app.WriteProfileString(L"Settings", L"GoToFPS", c.storedFps);
    Run(c.position, c.duration, c.fps, false, [&](CGoToDlg& d) {
      EXPECT_EQ(Text(d, IDC_GOTO_TIME), c.time);
      EXPECT_EQ(Text(d, IDC_GOTO_FRAME), c.frame);
    });
  }
}

TEST_F(GoToDlgTest, FocusGoesWhereTheLastJumpWasTyped) {
  for (int lastUsed : {0, 1}) {
    SCOPED_TRACE(lastUsed);
    app.WriteProfileInt(L"Settings", L"GoToLastUsed", lastUsed);
    // At 2 s and 25 per second the frame is 2 * 25 + 1 = 51, hence a selection of two characters.
    Run(2 * kSecond, 10 * kSecond, 25, false, [&](CGoToDlg& d) {
      const HWND edit = ::GetDlgItem(d.m_hWnd, lastUsed ? IDC_GOTO_FRAME : IDC_GOTO_TIME);
      EXPECT_EQ(::GetFocus(), edit);
      // 99 is neither expected value, so a message that fills in nothing fails the checks.
      DWORD start = 99, end = 99;
      ::SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
      EXPECT_EQ(start, 0u);
      // The frame number selected, up to its comma ("51, 25.000").
      EXPECT_EQ(end, lastUsed ? 2u : 0u);
    });
  }
}

TEST_F(GoToDlgTest, WithoutFramesTheFramePartIsOffAndCutAway) {
  app.WriteProfileInt(L"Settings", L"GoToLastUsed", 1);
  CRect full, cut;
  Run(0, 10 * kSecond, 25, false, [&](CGoToDlg& d) { d.GetWindowRect(&full); });
  Run(0, 10 * kSecond, 25, true, [&](CGoToDlg& d) {
    // The window exists only while the modal loop runs, so it is measured inside the steps.
    d.GetWindowRect(&cut);
    EXPECT_FALSE(Enabled(d, IDC_GOTO_FRAME));
    EXPECT_FALSE(Enabled(d, IDC_GOTO_FRAME_GO));
    EXPECT_EQ(Text(d, IDC_GOTO_FRAME), L"");
    // The remembered frame way is not offered: the time has the focus.
    EXPECT_EQ(::GetFocus(), ::GetDlgItem(d.m_hWnd, IDC_GOTO_TIME));
    // The height is given in dialog units; MapDialogRect turns it into pixels for this dialog's
    // font, the unit GetWindowRect uses.
    CRect part(0, 0, 0, 120 - 63);
    d.MapDialogRect(&part);
    EXPECT_EQ(full.Height() - cut.Height(), part.Height());
  });
  EXPECT_EQ(full.Width(), cut.Width());
}

TEST_F(GoToDlgTest, ReturnJumpsFromAnEditAndDoesNothingElsewhere) {
  // Both fields are filled with different times, 3 s and (101 - 1) / 25 = 4 s, so the result tells
  // which one Return used. With the focus on the button Run has to cancel, and -1 stays.
  struct Case {
    int focus;
    INT_PTR result;
    REFERENCE_TIME time;
  } cases[] = {
      {IDC_GOTO_TIME, IDOK, 3 * kSecond},
      {IDC_GOTO_FRAME, IDOK, 4 * kSecond},
      {IDC_GOTO_TIME_GO, IDCANCEL, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.focus);
    const Outcome outcome = Run(-1, 10 * kSecond, 25, false, [&](CGoToDlg& d) {
      SetText(d, IDC_GOTO_TIME, L"00:03.000");
      SetText(d, IDC_GOTO_FRAME, L"101, 25");
      PressKey(d, ::GetDlgItem(d.m_hWnd, c.focus), VK_RETURN);
    });
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.time, c.time);
  }
}

TEST_F(GoToDlgTest, Looks) {
  // A duration over an hour brings up the longer time field with hours.
  SaveDialogLooks("goto", IDD_GOTO_DLG,
                  [&] { return std::make_unique<CGoToDlg>(95 * kSecond, kHour + kSecond, 23.976, false); });
}

}  // namespace
