// The preview: the summary text, and the window at 96 and 144 DPI with its
// layout, the details toggle and Esc.
#include "survey/gearcensus/Preview.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/base/utf.h"
#include "platform/base/winbase.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/WindowCapture.h"

namespace {

// Starts from NewDocument so that members not set here exist with their defaults. The summary test
// relies on this: no audio driver version is set, hence its "Driver: Not detected".
gearcensus::Document FullDocument() {
  gearcensus::Document d = gearcensus::NewDocument(false, L"");
  d["windows"]["version"] = "Windows 11";
  d["windows"]["build"] = 22631;
  d["windows"]["revision"] = 4602;
  d["windows"]["architecture"] = "x64";
  d["cpu"]["model"] = "AMD Ryzen 7 7700";
  d["cpu"]["physicalCores"] = 8;
  d["cpu"]["logicalProcessors"] = 16;
  d["gpu"]["model"] = "NVIDIA GeForce RTX 3060";
  d["gpu"]["driverDeviceName"] = "NVIDIA GeForce RTX 3060";
  d["gpu"]["driverVersion"] = "31.0.15.5222";
  d["gpu"]["driverProvider"] = "NVIDIA";
  d["audio"]["model"] = "Realtek(R) Audio";
  d["audio"]["driverDeviceName"] = "Realtek High Definition Audio";
  d["audio"]["channels"] = 2;
  return d;
}

// BuildSummaryText takes serialised text and parses it itself, so the tests hand it text too.
std::string Text(const gearcensus::Document& d) { return gearcensus::SerialiseDocument(d); }

TEST(PreviewTest, SummaryText) {
  EXPECT_EQ(qmv::platform::WideToUtf8(gearcensus::BuildSummaryText(Text(FullDocument()))),
            "Windows: Windows 11 - build 22631.4602 (x64)\r\n\r\n"
            "Processor: AMD Ryzen 7 7700\r\n8 cores, 16 logical processors\r\n\r\n"
            "Graphics: NVIDIA GeForce RTX 3060\r\nDriver: 31.0.15.5222 (NVIDIA)\r\n"
            "\r\nAudio: Realtek(R) Audio\r\nStereo (2 channels) - Windows configured layout\r\nConnection: unknown\r\n"
            "Driver: Not detected\r\nDriver device name: Realtek High Definition Audio\r\n\r\n"
            "Velmora suite: Standard 5.5.5");
  // A document fresh from NewDocument shows the wording for undetected values, and its true flag
  // adds the "(test submission)" mark.
  const std::string defaults = qmv::platform::WideToUtf8(
      gearcensus::BuildSummaryText(Text(gearcensus::NewDocument(true, L""))));
  EXPECT_EQ(defaults.substr(0, defaults.find("\r\n")), "Windows: Not detected - build Not detected (unknown)");
  EXPECT_NE(defaults.find("Channel layout not detected - Windows configured layout\r\n"), std::string::npos);
  EXPECT_NE(defaults.find(" (test submission)"), std::string::npos);
  // Covers two variations at once: a channel count other than two is given as a plain number, and
  // a null revision drops its dot as well, giving "22631" and not "22631.".
  gearcensus::Document six = FullDocument();
  six["audio"]["channels"] = 6;
  six["windows"]["revision"] = nullptr;
  const std::string sixText = qmv::platform::WideToUtf8(gearcensus::BuildSummaryText(Text(six)));
  EXPECT_NE(sixText.find("\r\n6 channels - Windows configured layout"), std::string::npos);
  EXPECT_NE(sixText.find("build 22631 (x64)"), std::string::npos);
}

// Four ways to be unusable: a missing section, a member of the wrong type, valid JSON that is not
// an object, and text that does not parse. Each must throw and not yield a partial summary.
TEST(PreviewTest, DocumentsThatCannotBeSummarised) {
  gearcensus::Document noAudio = FullDocument();
  noAudio.erase("audio");
  gearcensus::Document badTest = FullDocument();
  badTest["isTest"] = "yes";
  for (const std::string& text : {Text(noAudio), Text(badTest), std::string("[1]"), std::string("{")})
    EXPECT_ANY_THROW(gearcensus::BuildSummaryText(text)) << text;
}

// Describes one primary monitor whose pixel size grows with the DPI: 1600 x 1000 at 96 and 2400 x
// 1500 at 144. Multiplying before dividing keeps the integer arithmetic exact.
void UseMonitor(int dpi) {
  const auto path = qmv::testing::MakeTestDir("displays") / "displays.txt";
  std::ofstream(path) << "monitor x=0 y=0 width=" << 1600 * dpi / 96 << " height=" << 1000 * dpi / 96 << " dpi=" << dpi
                      << " primary\n";
  setenv("QMV_DISPLAYS", path.c_str(), 1);
}

// GetWindowRect answers in screen coordinates. Mapping from the null window treats the rectangle
// as two points and makes them relative to the parent's client area, as the layout checks need.
RECT ChildRect(HWND window, int id) {
  RECT r{};
  GetWindowRect(GetDlgItem(window, id), &r);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The screen's DPI is read once per process, so each DPI runs in a process
// of its own; any failed expectation there fails the exit code.
void CheckWindowAt(int dpi) {
  // Must come before the first window call, because a DPI once read is not read again.
  UseMonitor(dpi);
  const std::string document = Text(FullDocument());
  HWND window = gearcensus::CreatePreviewWindow(document, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // Scales a length given for 96 DPI: s(582) is 582 at 96 and 873 at 144.
  auto s = [&](int n) { return MulDiv(n, dpi, 96); };
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, s(582));
  EXPECT_EQ(client.bottom, s(410));
  // The child ids are 2 for the close button, 3 for the text box and 4 for the button that
  // switches between summary and details.
  const RECT close = ChildRect(window, 2), details = ChildRect(window, 4), edit = ChildRect(window, 3);
  // The 102 is the button's width of 90 plus a right margin of 12. At 144 DPI the left edge is 873
  // - 153 = 720.
  EXPECT_EQ(close.left, s(582) - s(102));
  EXPECT_EQ(close.top, s(410) - s(38));
  EXPECT_EQ(close.right - close.left, s(90));
  EXPECT_EQ(details.left, s(12));
  EXPECT_EQ(details.right - details.left, s(130));
  EXPECT_EQ(edit.top, s(50));
  // At 96 DPI the box is 310 high and runs from 50 to 360, which leaves 12 above the close button
  // at 372.
  EXPECT_EQ(edit.bottom - edit.top, s(410) - s(100));

  wchar_t title[128];
  GetWindowTextW(window, title, 128);
  EXPECT_STREQ(title, L"Hardware information - Velmora Suite");
  // GetDlgItemTextW cuts text that does not fit the buffer, so both views must stay below 8192
  // characters for the comparisons to hold.
  auto text = [&](int id) {
    wchar_t buffer[8192];
    GetDlgItemTextW(window, id, buffer, 8192);
    return std::wstring(buffer);
  };
  EXPECT_EQ(text(3), gearcensus::BuildSummaryText(document));
  const auto look = qmv::testing::MakeTestDir("look");
  qmv::platform::user::SaveWindowPng(window, (look / ("preview-" + std::to_string(dpi) + ".png")).string());
  // Sends the notification a click would cause. SendMessageW returns only after the window has
  // handled it, so the text can be read at once.
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(4, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, 4)));
  // The document separates lines with "\n", while the text box needs "\r\n"; the expected text
  // gets the same conversion.
  std::wstring crlf;
  for (wchar_t c : qmv::platform::Utf8ToWide(document)) crlf += c == L'\n' ? std::wstring(L"\r\n") : std::wstring(1, c);
  EXPECT_EQ(text(3), crlf);
  EXPECT_EQ(text(4), L"Back to summary");
  if (std::getenv("QMV_LOOK_DPI"))
    qmv::platform::user::SaveWindowPng(window, "/tmp/qmv-preview-details-" + std::to_string(dpi) + ".png");
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(4, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, 4)));
  EXPECT_EQ(text(3), gearcensus::BuildSummaryText(document));
  EXPECT_EQ(text(4), L"Technical details");
  if (std::getenv("QMV_LOOK_DPI"))
    qmv::platform::user::SaveWindowPng(window, "/tmp/qmv-preview-" + std::to_string(dpi) + ".png");

  // Esc closes the window and ends the loop.
  SetFocus(GetDlgItem(window, 4));
  // Posted and not sent: the key waits in the queue until RunPreviewLoop fetches it, so it takes
  // the same path as a real key press.
  PostMessageW(GetDlgItem(window, 4), WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(gearcensus::RunPreviewLoop(window), 0);
  EXPECT_FALSE(IsWindow(window));
  unsetenv("QMV_DISPLAYS");
}

TEST(PreviewWindowDeathTest, LayoutToggleAndEscAt96And144Dpi) {
  // In this style the child runs the test program afresh instead of continuing from a bare fork,
  // so no DPI read earlier is carried into it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int dpi : {96, 144}) {
    // A failed ASSERT in CheckWindowAt only returns from that function. The exit call still
    // follows and turns the recorded failure into exit code 1, which is all the parent sees.
    EXPECT_EXIT(
        {
          CheckWindowAt(dpi);
          std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "")
        << dpi;
  }
}

}  // namespace
