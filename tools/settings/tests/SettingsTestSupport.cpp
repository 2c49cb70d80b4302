/*
 * Sets up the surroundings of a settings window, drives its controls and reads back the results.
 * Audio devices and message box answers come from environment variables, with files in test
 * directories behind them, so a test sets these before the action that depends on them. Control
 * helpers address a child by its dialog id and send the notifications a user's action would cause.
 * Registry helpers work under HKEY_CURRENT_USER, where a test can plant values beforehand and
 * check them afterwards.
 */
#include "tools/settings/tests/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/audio/AsioDrivers.h"
#include "platform/audio/VirtualEndpoints.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/registry/winreg.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/winuser_controls.h"

namespace settingstest {

void UseEndpoints(const std::string& text) {
  auto path = qmv::testing::MakeTestDir("endpoints") / "endpoints.ini";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // reload below.
  std::ofstream(path) << text;
  setenv("QMV_AUDIO_ENDPOINTS", path.c_str(), 1);
  qmv::platform::audio::ReloadAudioEndpoints();
}

// Returns the class ids of the listed drivers in list order, as braced GUID strings. Such a string
// takes 39 characters with its terminator, so 64 is enough.
std::vector<std::wstring> UseAsioDrivers(const std::string& text) {
  auto path = qmv::testing::MakeTestDir("asio") / "drivers.ini";
  std::ofstream(path) << text;
  setenv("QMV_ASIO_DRIVERS", path.c_str(), 1);
  qmv::platform::audio::ReloadAsioDrivers();
  std::vector<std::wstring> ids;
  for (const auto& driver : qmv::platform::audio::ListAsioDrivers()) {
    WCHAR clsid[64] = {};
    StringFromGUID2(driver.clsid, clsid, 64);
    ids.push_back(clsid);
  }
  return ids;
}

namespace {
// AnswerMessageBoxes and MessageBoxes both get the path here, which keeps the log that is written
// and the log that is read the same file.
std::string AnswerLogPath() { return (qmv::testing::MakeTestDir("answers") / "answers.log").string(); }
}  // namespace

void AnswerMessageBoxes(const std::string& rules) {
  setenv("QMV_ANSWERS", rules.c_str(), 1);
  setenv("QMV_ANSWERS_LOG", AnswerLogPath().c_str(), 1);
}

// Gives one entry per logged box, holding title, text and answer joined by tabs. With no log to
// open, the result is empty.
std::vector<std::wstring> MessageBoxes() {
  std::vector<std::wstring> boxes;
  std::ifstream in(AnswerLogPath());
  std::string line;
  while (std::getline(in, line)) {
    // kind, title, text, answer, source
    std::vector<std::string> fields;
    std::stringstream split(line);
    std::string field;
    while (std::getline(split, field, '\t')) fields.push_back(field);
    // Index 3 is read below, so a line needs at least four fields; the fifth, the source, may be
    // absent.
    if (fields.size() < 4) continue;
    boxes.push_back(qmv::platform::Utf8ToWide(fields[1] + "\t" + fields[2] + "\t" + fields[3]));
  }
  return boxes;
}

// Returns false when the value is absent or is not a DWORD.
bool ReadDword(const wchar_t* path, const wchar_t* name, DWORD* value) {
  DWORD size = sizeof(DWORD);
  return RegGetValueW(HKEY_CURRENT_USER, path, name, RRF_RT_REG_DWORD, nullptr, value, &size) == ERROR_SUCCESS;
}

// A value of another type, or one too long for the buffer, also reads as "<missing>", while an
// empty string stays empty.
std::wstring ReadText(const wchar_t* path, const wchar_t* name) {
  WCHAR buffer[2048] = {};
  DWORD size = sizeof buffer;
  if (RegGetValueW(HKEY_CURRENT_USER, path, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) {
    return L"<missing>";
  }
  return buffer;
}

bool HasValue(const wchar_t* path, const wchar_t* name) {
  return RegGetValueW(HKEY_CURRENT_USER, path, name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

void SetDword(const wchar_t* path, const wchar_t* name, DWORD value) {
  RegSetKeyValueW(HKEY_CURRENT_USER, path, name, REG_DWORD, &value, sizeof value);
}

void SetText(const wchar_t* path, const wchar_t* name, const std::wstring& text) {
  // The registry wants the size in bytes with the terminator included: "abc" counts as 4
  // characters times the size of WCHAR.
  RegSetKeyValueW(HKEY_CURRENT_USER, path, name, REG_SZ, text.c_str(),
                  static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

std::vector<std::wstring> ComboItems(HWND window, int id) {
  HWND combo = GetDlgItem(window, id);
  std::vector<std::wstring> items;
  const LRESULT count = SendMessageW(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    // CB_GETLBTEXTLEN leaves out the terminator that CB_GETLBTEXT writes. A 6-character item gets
    // room for 7, and the resize below trims it back to 6.
    std::wstring text(static_cast<std::size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
    SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
    text.resize(text.size() - 1);
    items.push_back(text);
  }
  return items;
}

std::wstring ComboSelection(HWND window, int id) {
  const LRESULT selected = SendMessageW(GetDlgItem(window, id), CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL gives -1 when nothing is selected, which must not reach the index below.
  if (selected < 0) return L"<none>";
  return ComboItems(window, id).at(static_cast<std::size_t>(selected));
}

void ChooseCombo(HWND window, int id, int index) {
  HWND combo = GetDlgItem(window, id);
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  // CB_SETCURSEL does not notify the parent, so the window would not react to the choice without
  // this message.
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

void Click(HWND window, int id) {
  SendMessageW(GetDlgItem(window, id), BM_CLICK, 0, 0);
  // Handles messages the click posted, so their effects are in place when the caller checks.
  Pump();
}

bool IsChecked(HWND window, int id) { return IsDlgButtonChecked(window, id) == BST_CHECKED; }
bool IsEnabled(HWND window, int id) { return IsWindowEnabled(GetDlgItem(window, id)) != FALSE; }

void TypeText(HWND window, int id, const std::wstring& text) {
  HWND edit = GetDlgItem(window, id);
  SetWindowTextW(edit, text.c_str());
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(edit));
}

void Pump() {
  MSG msg;
  // PeekMessageW does not wait, so this ends once the queue is empty. PM_REMOVE takes each message
  // out so the loop moves on.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void SaveLook(HWND window, const std::string& name) {
  HDC dc = GetDC(window);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  ReleaseDC(window, dc);
  // RDW_UPDATENOW paints the window and its children before the call returns, so the capture shows
  // their current state.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
  // The resolution keeps pictures at different scalings apart: "main" at 96 becomes "main-96.png".
  const std::string file = name + "-" + std::to_string(dpi) + ".png";
  EXPECT_TRUE(qmv::platform::user::SaveWindowPng(window, (qmv::testing::MakeTestDir("look") / file).string()));
  if (std::getenv("QMV_LOOK_DPI")) qmv::platform::user::SaveWindowPng(window, "/tmp/qmv-" + file);
}

}  // namespace settingstest
