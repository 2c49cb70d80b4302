/*
 * Shows a fixed-size window with one row of controls per codec, fills the rows from the registry
 * and writes them back on Save. CompensationMain creates the window and runs its loop; WM_CREATE
 * attaches a state object to the window, and that object builds and loads the rows. Save checks
 * every row before it writes the first value, so a bad entry changes nothing in the registry. Rows
 * and stored settings are tied together by the row index, which selects both the control ids and
 * the codec's key.
 */
#include "tools/settings/compensation/CompensationSettings.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "common/RegistryContract.h"
#include "platform/user/winuser.h"
#include "platform/user/winuser_controls.h"
#include "platform/user/winuser_dialogs.h"
#include "tools/settings/frame/SettingsFrame.h"

namespace qmv::settings {

namespace {

namespace ct = qmv::contract;
namespace comp = qmv::contract::compensation;

constexpr wchar_t kClassName[] = L"QuorLossyCompensation";
constexpr wchar_t kTitle[] = L"Quor-Lossy Compensation";
constexpr wchar_t kCaption[] = L"Quor-Lossy";
// Also the number of entries read from comp::kCodecs, so it must not exceed that table's length.
constexpr int kRows = 3;
// Gains from 0 to 6 dB in steps of 0.5 dB: entries 0 to 12.
constexpr int kGainEntries = 13;

// The state of one window, reached from the window procedure through GWLP_USERDATA.
struct CompensationWindow : SettingsWindow {


  void CreateControls();
  void CreateRow(int row);
  bool Save();
};

void CompensationWindow::CreateControls() {
  Control(L"STATIC", L"High-frequency compensation", 0, 16, 16, 550, 24, 0);
  Control(L"STATIC", L"Adjusts retained treble. Does not restore content removed during encoding.", 0, 16, 46, 550, 38,
          0);
  // Rows start at 88 and are 78 apart, so the third ends at 298, above the note at 326. A fourth
  // would start at 322 and run into it.
  for (int row = 0; row < kRows; ++row) CreateRow(row);
  Control(L"STATIC",
          L"Uncheck a codec to bypass compensation. Frequency is the shelf centre;\r\nthe transition is gradual. "
          L"Preferences apply when playback is reopened.",
          0, 16, 326, 550, 40, 0);
  Control(L"BUTTON", L"Save", BS_DEFPUSHBUTTON | WS_TABSTOP, 380, 372, 86, 28, kCompensationSave);
  Control(L"BUTTON", L"Close", WS_TABSTOP, 480, 372, 86, 28, kCompensationClose);
}

// A row's controls, then its stored values.
void CompensationWindow::CreateRow(int row) {
  const wchar_t* codec = comp::kCodecs[row];
  const int y = 88 + 78 * row;
  Control(L"BUTTON", codec, BS_AUTOCHECKBOX | WS_TABSTOP, 16, y, 76, 24, CompensationEnabledId(row));
  Control(L"STATIC", L"Centre Hz", 0, 104, y + 3, 64, 20, 0);
  HWND edit = Control(L"EDIT", L"", ES_NUMBER | WS_TABSTOP, 172, y, 82, 24, CompensationFrequencyId(row));
  // Five characters are enough for 24000. The limit and ES_NUMBER restrict typing, not text set by
  // the program, so the value is still parsed on Save.
  SendMessageW(edit, EM_LIMITTEXT, 5, 0);
  Control(L"STATIC", L"Gain dB", 0, 272, y + 3, 60, 20, 0);
  HWND gain = Control(L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_TABSTOP, 336, y, 90, 200, CompensationGainId(row));
  // The list is unsorted, so an entry's index is its gain in half decibels, and that index is what
  // gets stored: entry 3 reads +1.5.
  for (int step = 0; step < kGainEntries; ++step) {
    wchar_t text[16];
    std::swprintf(text, 16, L"+%.1f", step * 0.5);
    SendMessageW(gain, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  Control(L"BUTTON", L"Attenuate by the boost amount to provide headroom", BS_AUTOCHECKBOX | WS_TABSTOP, 104, y + 30,
          450, 24, CompensationHeadroomId(row));

  const std::wstring path = comp::PathFor(codec);
  Check(CompensationEnabledId(row), ct::ReadNumber(path.c_str(), comp::kEnabled) != 0);
  // The frequency is shown as stored; a save insists on the range.
  DWORD frequency = 0;
  if (ct::ReadRawNumber(path.c_str(), comp::kFrequencyHz.name, &frequency) != ERROR_SUCCESS) {
    frequency = static_cast<DWORD>(comp::kFrequencyHz.fallback);
  }
  SetWindowTextW(edit, std::to_wstring(frequency).c_str());
  DWORD step = 0;
  if (ct::ReadRawNumber(path.c_str(), comp::kGainHalfDb.name, &step) != ERROR_SUCCESS) step = 0;
  // A stored step beyond the list selects the last entry, so 40 shows as +6.0. The comparison is
  // unsigned, so a stored value with its top bit set ends there too.
  SendMessageW(gain, CB_SETCURSEL, std::min<DWORD>(step, kGainEntries - 1), 0);
  Check(CompensationHeadroomId(row), ct::ReadNumber(path.c_str(), comp::kHeadroom) != 0);
}

// Works in two passes: the first collects and checks all rows, the second writes them. Returns
// true only when every value was written to both registry views.
bool CompensationWindow::Save() {
  int frequencies[kRows] = {};
  int gains[kRows] = {};
  for (int row = 0; row < kRows; ++row) {
    wchar_t text[32] = {};
    GetWindowTextW(Item(CompensationFrequencyId(row)), text, 32);
    if (!ParseCentreFrequency(text, &frequencies[row])) {
      MessageBoxW(window, L"Enter a centre frequency from 1000 to 24000 Hz. Playback clamps it below Nyquist.",
                  kCaption, MB_ICONWARNING);
      return false;
    }
    gains[row] = static_cast<int>(SendMessageW(Item(CompensationGainId(row)), CB_GETCURSEL, 0, 0));
    // CB_GETCURSEL gives -1 when nothing is selected, and that ends the save before anything is
    // written.
    if (gains[row] < 0 || gains[row] >= kGainEntries) return false;
  }
  for (REGSAM view : ct::kBothViews) {
    for (int row = 0; row < kRows; ++row) {
      const std::wstring path = comp::PathFor(comp::kCodecs[row]);
      HKEY key = nullptr;
      LSTATUS result = ct::CreateForWriting(path.c_str(), view, &key);
      if (result == ERROR_SUCCESS) {
        result = ct::WriteNumber(key, comp::kEnabled, Checked(CompensationEnabledId(row)) ? 1 : 0);
        // Each write runs only if the one before succeeded, so `result` keeps the first error, and
        // the key is closed either way.
        if (result == ERROR_SUCCESS) result = ct::WriteNumber(key, comp::kFrequencyHz, frequencies[row]);
        if (result == ERROR_SUCCESS) result = ct::WriteNumber(key, comp::kGainHalfDb, gains[row]);
        if (result == ERROR_SUCCESS) {
          result = ct::WriteNumber(key, comp::kHeadroom, Checked(CompensationHeadroomId(row)) ? 1 : 0);
        }
        RegCloseKey(key);
      }
      // The first failure stops the save. Values written before it stay, in this view or the
      // other, which is why the message asks for a retry.
      if (result != ERROR_SUCCESS) {
        MessageBoxW(window, L"Could not fully save preferences. Retry before reopening playback.", kCaption,
                    MB_ICONERROR);
        return false;
      }
    }
  }
  MessageBoxW(window, L"Saved. Close and reopen the media file to apply preferences.", kCaption, MB_OK);
  return true;
}


LRESULT CALLBACK CompensationWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CompensationWindow* state = SettingsStateOf<CompensationWindow>(window);
  switch (message) {
    case WM_CREATE: {
      state = new CompensationWindow;
      state->window = window;
      state->frame.instance = reinterpret_cast<LPCREATESTRUCTW>(lParam)->hInstance;
      // The pointer is stored before the controls are made because filling them sends
      // notifications back to this window, and those look the state up.
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
      state->frame.BeginWindow(window, 0);
      state->CreateControls();
      return 0;
    }
    case WM_COMMAND:
      if (state && LOWORD(wParam) == kCompensationSave) {
        // The result is not needed here: Save shows its own messages, and the window stays open
        // either way.
        state->Save();
        return 0;
      }
      if (LOWORD(wParam) == kCompensationClose) {
        // Closes without saving; edits since the last Save are dropped.
        DestroyWindow(window);
        return 0;
      }
      break;
    default:
      break;
  }
  // Messages not answered above end here, including those that arrive before WM_CREATE, when there
  // is no state yet.
  return FinishSettingsMessage(window, message, wParam, lParam, state);
}

}  // namespace

// The whole text has to be a number: "1000x" stops at the x and is refused, and so is 999 for its
// range. `hz` is written only on success. errno is cleared first because wcstol sets it on
// overflow but never resets it.
bool ParseCentreFrequency(const std::wstring& text, int* hz) {
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  errno = 0;
  const long value = std::wcstol(text.c_str(), &end, 10);
  if (end == text.c_str() || *end != L'\0' || errno == ERANGE) return false;
  if (value < 1000 || value > 24000) return false;
  *hz = static_cast<int>(value);
  return true;
}

HWND CreateCompensationWindow(HINSTANCE instance, int show) {
  RegisterSettingsClass(instance, kClassName, CompensationWindowProc);
  // There is no window to ask for its DPI yet, so a temporary frame with the screen's DPI gives
  // the size.
  SettingsFrame sizing;
  sizing.dpi = ScreenDpi();
  // The whole window, however short the screen: this one does not scroll.
  const SIZE size = SettingsWindowSize(sizing);
  // Created without WS_VISIBLE, so the controls exist before ShowWindow first shows the window.
  HWND window = CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, kTitle, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                CW_USEDEFAULT, CW_USEDEFAULT, size.cx, size.cy, nullptr, nullptr, instance, nullptr);
  if (!window) return nullptr;
  ShowWindow(window, show);
  UpdateWindow(window);
  return window;
}

int CompensationMain(HINSTANCE instance, int show) {
  // Has to come before any window is made or the DPI is read; otherwise Windows reports 96 DPI and
  // stretches the window.
  SetProcessDPIAware();
  HWND window = CreateCompensationWindow(instance, show);
  return window ? RunSettingsLoop(window) : 1;
}

}  // namespace qmv::settings
