/*
 * Runs the settings window shared by the lossy and lossless renderer programs, with ProgramTraits
 * and Lossless() choosing between them. RendererSettingsMain prepares COM and the common controls,
 * and creating the window builds the controls and loads the saved values during WM_CREATE. After
 * that the controls hold the unsaved state: commands adjust them through ApplyEnableRules, and
 * nothing reaches the registry until Save has checked them. Save then writes the same values into
 * both registry views. The DSD, HDCD and DoP controls exist only in the lossless program and the
 * compensation controls only in the lossy one, so code touching them must be guarded by
 * Lossless().
 */
#include "tools/settings/renderer/RendererSettings.h"

#include <algorithm>
#include <string>
#include <vector>

#include "common/RegistryContract.h"
#include "platform/com/objbase.h"
#include "platform/comctl/commctrl.h"
#include "platform/fs/fileapi.h"
#include "platform/gdi/userdraw.h"
#include "platform/modules/libloaderapi.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/user/winuser_controls.h"
#include "platform/user/winuser_dialogs.h"
#include "tools/settings/frame/SettingsFrame.h"
#include "tools/settings/outputs/Endpoints.h"
#include "tools/settings/outputs/OutputList.h"

namespace qmv::settings {

namespace {

namespace ct = qmv::contract;
namespace rk = qmv::contract::renderer;

// Unscaled height of the laid-out controls, used as the scroll range. The lowest control ends at
// 366 + 28 = 394, so moving or adding controls below that means raising this value.
constexpr int kContentHeight = 410;

// What tells the two programs apart.
struct ProgramTraits {
  const wchar_t* className;
  const wchar_t* title;  // also the caption of every message box
  const wchar_t* keyPath;
  const wchar_t* bitPerfectText;
};

// Each window keeps a pointer to one of these two objects, so they must outlive it.
const ProgramTraits kLossy = {L"QuorLossySettings", L"Quor-Lossy Settings", rk::kLossyPath,
                              L"Bypass player volume, balance and mute \u2014 use hardware controls"};
const ProgramTraits kLossless = {L"QuorLosslessSettings", L"Quor-Lossless Settings", rk::kLosslessPath,
                                 L"Bit-perfect PCM \u2014 bypass player volume, balance and mute"};

// The row index is the mode used throughout: 0 PCM, 1 DoP, 2 native DSD. Reordering the rows would
// change what is checked and saved.
const wchar_t* const kDsdModes[] = {L"Decode to PCM", L"DoP \u2014 confirmed WASAPI stereo DAC",
                                    L"Native DSD \u2014 manufacturer ASIO stereo driver"};
// The row index is also the number stored for the preferred area.
const wchar_t* const kSacdAreas[] = {L"Prefer stereo", L"Prefer multichannel (use stereo if unavailable)"};

// A directory with the program's name does not count, and neither does a path whose attributes
// cannot be read.
bool IsProgramFile(const std::wstring& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring OwnProgramPath() {
  std::vector<wchar_t> buffer(32767);
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  // A returned length equal to the buffer size means the path was cut off, so it is treated as a
  // failure rather than used.
  if (length == 0 || length >= buffer.size()) return {};
  return std::wstring(buffer.data(), length);
}

struct RendererWindow : SettingsWindow {
  RendererProgram program = RendererProgram::Lossy;
  const ProgramTraits* traits = &kLossy;
  std::wstring programPath;
  HWND status = nullptr;
  OutputGroup stereo;
  OutputGroup multichannel;
  ClientScroller scroller;

  bool Lossless() const { return program == RendererProgram::Lossless; }

  void CreateControls();
  void CreateDsdControls();
  void Load(bool initial);
  void RefreshDopConfirmation();
  void ApplyEnableRules();
  std::wstring CheckBeforeSave();
  LSTATUS WriteView(REGSAM view);
  void Save();
  void UpdateCompensationButton();
  void StartCompensationProgram();
  void OnCommand(WPARAM wParam);
};

// The routing, layout and HDCD boxes are read from the registry here and not in Load, so
// refreshing the devices keeps unsaved ticks.
void RendererWindow::CreateControls() {
  const DWORD check = BS_AUTOCHECKBOX | WS_TABSTOP;
  // Set before anything calls Values(), which uses this flag to pick the group's registry names.
  stereo.isMultichannel = false;
  multichannel.isMultichannel = true;
  // The group gives its bit-perfect box the base id plus 2, and the code below refers to that box
  // as kStereoBitPerfect, so the two ids must agree.
  CreateOutputGroup(frame, window, stereo, 16, kStereoDevice, L"Stereo output", traits->bitPerfectText);
  CreateOutputGroup(frame, window, multichannel, 112, kMultichannelDevice, L"Multichannel output",
                    traits->bitPerfectText);
  if (Lossless()) {
    CreateDsdControls();
  } else {
    Control(L"BUTTON", L"High-frequency compensation...", WS_TABSTOP, 16, 218, 270, 28, kCompensationButton);
    Control(L"STATIC", L"Separate MP3, AAC and Opus preferences", 0, 302, 224, 264, 20, kCompensationNote);
    UpdateCompensationButton();
  }
  Control(L"BUTTON", L"Enable automatic music routing", check, 16, 289, 270, 24, kAutoRouting);
  Check(kAutoRouting, ct::ReadNumber(traits->keyPath, rk::kAutoRouting) != 0);
  Control(L"BUTTON", L"Require exact speaker layout", check, 302, 289, 252, 24, kStrictSpeakerLayout);
  Check(kStrictSpeakerLayout, ct::ReadNumber(traits->keyPath, rk::kStrictSpeakerLayout) != 0);
  if (Lossless()) {
    Control(L"BUTTON", L"Decode HDCD to 24-bit PCM", check, 156, 368, 214, 24, kDecodeHdcd);
    Check(kDecodeHdcd, ct::ReadNumber(traits->keyPath, rk::kDecodeHdcd) != 0);
  }
  status = Control(L"STATIC", L"", 0, 16, 316, 550, 46, 0);
  Control(L"BUTTON", L"Refresh devices", WS_TABSTOP, 16, 366, 130, 28, kRefreshDevices);
  Control(L"BUTTON", L"Save", BS_DEFPUSHBUTTON | WS_TABSTOP, 380, 366, 86, 28, kRendererSave);
  Control(L"BUTTON", L"Close", WS_TABSTOP, 480, 366, 86, 28, kRendererClose);
}

void RendererWindow::CreateDsdControls() {
  Control(L"STATIC", L"DSD playback", 0, 16, 212, 98, 18, 0);
  Control(L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_TABSTOP, 118, 208, 436, 125, kDsdMode);
  for (const wchar_t* mode : kDsdModes) AddRow(kDsdMode, mode);
  // The mode is spread over two keys. The DSD key tells only DoP (1) from PCM, while native DSD is
  // a flag in the renderer key that counts only when the saved stereo backend is ASIO. With
  // backend 1 and the flag set, the result is 2 whatever the DSD key holds.
  int mode = ct::ReadNumber(ct::dsd::kPath, ct::dsd::kDefaultOutputMode) == 1 ? 1 : 0;
  DWORD backend = 0;
  if (ct::ReadRawNumber(traits->keyPath, rk::kStereo.backend.name, &backend) == ERROR_SUCCESS && backend == 1 &&
      ct::ReadNumber(traits->keyPath, rk::kStereoAsioNativeDsd) == 1) {
    mode = 2;
  }
  Select(kDsdMode, mode);
  // Set from the stored confirmation once the stereo output is chosen.
  Control(L"BUTTON", L"Selected stereo WASAPI DAC supports DoP", BS_AUTOCHECKBOX | WS_TABSTOP, 118, 234, 436, 24,
          kDopConfirmed);
  Control(L"STATIC", L"SACD ISO area", 0, 16, 267, 98, 18, 0);
  Control(L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_TABSTOP, 118, 263, 436, 100, kSacdArea);
  for (const wchar_t* area : kSacdAreas) AddRow(kSacdArea, area);
  Select(kSacdArea, ct::ReadNumber(ct::dsd::kPath, ct::dsd::kPreferredSacdArea) == 1 ? 1 : 0);
}

void RendererWindow::Load(bool initial) {
  // An unsaved DoP tick survives a refresh that keeps the same stereo output.
  const bool dopWasChecked = Lossless() && Checked(kDopConfirmed);
  // Taken before FillOutputList empties the list, since the old selection is needed both to
  // reselect the output and to decide whether the DoP tick is kept.
  const OutputEntry stereoBefore = ReadSelectedEntry(stereo);

  OutputEntry savedStereo = stereoBefore;
  OutputEntry savedMultichannel = ReadSelectedEntry(multichannel);
  // Channel maps and bit-perfect boxes are loaded only the first time, so a refresh leaves unsaved
  // edits in them. On a refresh the outputs to reselect are the current selections, not the saved
  // ones.
  if (initial) {
    savedStereo = ReadSavedOutput(traits->keyPath, stereo);
    ShowSavedChannelsAndBitPerfect(traits->keyPath, stereo);
    savedMultichannel = ReadSavedOutput(traits->keyPath, multichannel);
    ShowSavedChannelsAndBitPerfect(traits->keyPath, multichannel);
  }
  std::wstring enumeration;
  const std::vector<OutputEntry> entries = ListOutputEntries(&enumeration);
  FillOutputList(frame, stereo, entries, savedStereo);
  FillOutputList(frame, multichannel, entries, savedMultichannel);
  // The stored confirmation is loaded first, then replaced by the earlier tick if the stereo id is
  // unchanged. A device that has vanished keeps its id in the unavailable entry, so its tick
  // survives as well.
  if (Lossless()) {
    RefreshDopConfirmation();
    if (!initial && ReadSelectedEntry(stereo).id == stereoBefore.id) Check(kDopConfirmed, dopWasChecked);
  }
  // Selecting a row from code sends no CBN_SELCHANGE, so the rules must be applied explicitly.
  ApplyEnableRules();
  // Shown last, when the lists are already usable with whatever could be found.
  if (!enumeration.empty()) MessageBoxW(window, enumeration.c_str(), traits->title, MB_ICONWARNING);
}

void RendererWindow::RefreshDopConfirmation() {
  const OutputEntry e = ReadSelectedEntry(stereo);
  // Confirmations are kept per endpoint. The system default has no fixed endpoint and ASIO does
  // not use DoP here, so both clear the box.
  Check(kDopConfirmed, e.backend == 0 && !e.id.empty() && rk::ReadDopConfirmed(traits->keyPath, e.id));
}

// Derives enabled states and the status text from the current selections. It can be run
// repeatedly, and it needs to run after each change of output, DSD mode or bit-perfect box.
void RendererWindow::ApplyEnableRules() {
  for (const OutputGroup* group : {&stereo, &multichannel}) {
    const OutputEntry e = ReadSelectedEntry(*group);
    EnableWindow(group->channelEdit, e.backend == 1);
    // The system default device keeps the player's volume; its box only
    // keeps what it shows.
    EnableWindow(group->bitPerfectBox, e.backend == 1 || !e.id.empty());
  }
  if (!Lossless()) {
    SetWindowTextW(status, L"PCM output. Close and reopen playback after saving settings.");
    return;
  }
  const OutputEntry e = ReadSelectedEntry(stereo);
  const int dsd = Selection(kDsdMode);
  const bool explicitWasapi = e.backend == 0 && !e.id.empty();
  // DoP carries stereo here, so both branches force the SACD area to stereo in mode 1. They differ
  // in the confirmation box, which can be ticked only when a specific WASAPI device is selected.
  // The earlier area choice is not brought back when the mode changes again.
  if (dsd == 1 && explicitWasapi) {
    EnableWindow(Item(kDopConfirmed), TRUE);
    EnableWindow(Item(kSacdArea), FALSE);
    Select(kSacdArea, 0);
  } else {
    EnableWindow(Item(kDopConfirmed), FALSE);
    EnableWindow(Item(kSacdArea), dsd != 1);
    if (dsd == 1) Select(kSacdArea, 0);
  }
  std::wstring text = dsd == 0 ? L"PCM: player volume and mute enabled unless bypassed."
                               : L"DSD output: no player volume/mute. Use DAC/amplifier volume.";
  // The system default is tested first, because its disabled bit-perfect box may still show a tick
  // that must not be reported as a bypass.
  if (e.backend == 0 && e.id.empty()) {
    text += L"\r\nStereo: system default at 44.1 kHz PCM with player volume enabled.";
  } else if (Checked(kStereoBitPerfect)) {
    text += L"\r\nSelected stereo PCM: software volume, balance and mute bypassed.";
  }
  SetWindowTextW(status, text.c_str());
}

// The warning that blocks a save, or empty.
std::wstring RendererWindow::CheckBeforeSave() {
  std::wstring problem = CheckOutputGroup(stereo);
  if (problem.empty()) problem = CheckOutputGroup(multichannel);
  // The lossy program stops here: it has no DSD controls to read, and problem is empty if both
  // groups passed.
  if (!problem.empty() || !Lossless()) return problem;
  const OutputEntry e = ReadSelectedEntry(stereo);
  const int dsd = Selection(kDsdMode);
  if (dsd < 0 || dsd > 2) return L"Choose a DSD playback mode.";
  if (dsd == 1 && !(e.backend == 0 && !e.id.empty() && Checked(kDopConfirmed))) {
    return L"DoP needs an explicitly selected WASAPI stereo DAC and confirmation that it supports DoP.";
  }
  if (dsd == 2 && e.backend != 1) return L"Native DSD needs an explicitly selected manufacturer ASIO stereo driver.";
  // Asked last because it queries the device itself. The test for mode 1 above has already ensured
  // a WASAPI endpoint with a non-empty id.
  if (dsd == 1 && !SupportsDoPCarrier(e.id)) {
    return L"The selected DAC does not currently accept the required exclusive DoP carrier format. Refresh devices "
           L"or select PCM.";
  }
  return {};
}

// Writes one registry view in up to three steps: the renderer key, then for the lossless program
// the DSD key and the DoP confirmation. The first failure ends the work and is returned, and
// values written before it stay. Each key is closed before its result is examined, so early
// returns do not leak a handle.
LSTATUS RendererWindow::WriteView(REGSAM view) {
  HKEY key = nullptr;
  LSTATUS result = ct::CreateForWriting(traits->keyPath, view, &key);
  if (result != ERROR_SUCCESS) return result;
  // The lossy program has no mode list, so it counts as PCM and stores 0 for native DSD and for
  // HDCD.
  const int dsd = Lossless() ? Selection(kDsdMode) : 0;
  result = WriteOutputGroup(key, stereo);
  if (result == ERROR_SUCCESS) result = WriteOutputGroup(key, multichannel);
  if (result == ERROR_SUCCESS) result = ct::WriteNumber(key, rk::kStereoAsioNativeDsd, dsd == 2 ? 1 : 0);
  if (result == ERROR_SUCCESS) {
    result = ct::WriteNumber(key, rk::kDecodeHdcd, Lossless() && Checked(kDecodeHdcd) ? 1 : 0);
  }
  if (result == ERROR_SUCCESS) result = ct::WriteNumber(key, rk::kAutoRouting, Checked(kAutoRouting) ? 1 : 0);
  if (result == ERROR_SUCCESS) {
    result = ct::WriteNumber(key, rk::kStrictSpeakerLayout, Checked(kStrictSpeakerLayout) ? 1 : 0);
  }
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || !Lossless()) return result;

  result = ct::CreateForWriting(ct::dsd::kPath, view, &key);
  if (result != ERROR_SUCCESS) return result;
  // Native DSD is stored as 0 here, because its flag is already in the renderer key.
  // CreateDsdControls joins the two again.
  result = ct::WriteNumber(key, ct::dsd::kDefaultOutputMode, dsd == 1 ? 1 : 0);
  if (result == ERROR_SUCCESS) {
    result = ct::WriteNumber(key, ct::dsd::kPreferredSacdArea, Selection(kSacdArea) == 1 ? 1 : 0);
  }
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) return result;

  // The confirmation belongs to the stereo endpoint chosen now; the others
  // keep theirs.
  const OutputEntry e = ReadSelectedEntry(stereo);
  // With ASIO or the system default there is no endpoint to attach a confirmation to, which is a
  // success and not an error.
  if (e.backend != 0 || e.id.empty()) return ERROR_SUCCESS;
  const std::wstring path = rk::DopDevicesPath(traits->keyPath);
  result = ct::CreateForWriting(path.c_str(), view, &key);
  if (result != ERROR_SUCCESS) return result;
  // Written in every DSD mode, not just DoP. The disabled box still shows the endpoint's
  // confirmation, so saving in PCM mode stores the shown value.
  result = ct::WriteNumber(key, ct::SwitchOneValue(e.id.c_str()), Checked(kDopConfirmed) ? 1 : 0);
  RegCloseKey(key);
  return result;
}

void RendererWindow::Save() {
  const std::wstring problem = CheckBeforeSave();
  if (!problem.empty()) {
    MessageBoxW(window, problem.c_str(), traits->title, MB_ICONWARNING);
    return;
  }
  // If the second view fails, the first keeps its new values and the two differ until a later save
  // succeeds.
  for (REGSAM view : ct::kBothViews) {
    const LSTATUS result = WriteView(view);
    if (result != ERROR_SUCCESS) {
      MessageBoxW(window, SaveFailureText(result).c_str(), traits->title, MB_ICONERROR);
      return;
    }
  }
  MessageBoxW(window, kSavedBothViews, traits->title, MB_ICONINFORMATION);
}

// For the lossy window only. It runs at creation, on activation and after a failed start, so the
// button follows the file appearing or disappearing while the window is open.
void RendererWindow::UpdateCompensationButton() {
  const bool present = IsProgramFile(FindCompensationProgram(programPath));
  ShowWindow(Item(kCompensationButton), present ? SW_SHOW : SW_HIDE);
  ShowWindow(Item(kCompensationNote), present ? SW_SHOW : SW_HIDE);
  EnableWindow(Item(kCompensationButton), present);
}

void RendererWindow::StartCompensationProgram() {
  const std::wstring path = FindCompensationProgram(programPath);
  if (IsProgramFile(path)) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // The full path is passed as the application name, so no search path is consulted. Closing the
    // two handles does not end the started program.
    PROCESS_INFORMATION process{};
    // Started and left alone: nothing here waits for it.
    if (CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      CloseHandle(process.hProcess);
      CloseHandle(process.hThread);
      return;
    }
  }
  // Reached when the file is gone or could not be started. The first case hides the button; in the
  // second it stays for another try.
  UpdateCompensationButton();
}

void RendererWindow::OnCommand(WPARAM wParam) {
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  switch (id) {
    case kRendererSave:
      Save();
      return;
    case kRendererClose:
      // Destroying the window frees this object, so no member may be touched afterwards.
      DestroyWindow(window);
      return;
    case kStereoDevice:
      // Combo boxes send other notifications under the same id, such as opening the list. Without
      // this test they would reload the stored confirmation over an unsaved DoP tick.
      if (code != CBN_SELCHANGE) return;
      // Must precede ApplyEnableRules, so that the tick belongs to the newly chosen endpoint when
      // the rules are applied.
      if (Lossless()) RefreshDopConfirmation();
      ApplyEnableRules();
      return;
    case kMultichannelDevice:
      if (code == CBN_SELCHANGE) ApplyEnableRules();
      return;
    case kStereoBitPerfect:
    case kMultichannelBitPerfect:
      ApplyEnableRules();
      return;
    case kDsdMode:
      if (Lossless()) ApplyEnableRules();
      return;
    case kRefreshDevices:
      Load(false);
      return;
    case kCompensationButton:
      if (!Lossless()) StartCompensationProgram();
      return;
    default:
      return;
  }
}


// Messages sent before WM_CREATE arrive while no state is attached, which is why the other cases
// test state for null.
LRESULT CALLBACK RendererWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  RendererWindow* state = SettingsStateOf<RendererWindow>(window);
  switch (message) {
    case WM_CREATE: {
      const auto* create = reinterpret_cast<LPCREATESTRUCTW>(lParam);
      state = static_cast<RendererWindow*>(create->lpCreateParams);
      // Returning -1 from WM_CREATE makes CreateWindowExW fail and return null.
      if (!state) return -1;
      state->window = window;
      state->frame.instance = create->hInstance;
      // Attached before the controls are made, because filling them already sends WM_COMMAND
      // messages to this window.
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
      state->frame.BeginWindow(window, 0);
      state->scroller.SetContent(state->frame.ScaleToDpi(kContentHeight));
      state->CreateControls();
      // Needs the controls to exist, since it fills the lists and reads the selections back.
      state->Load(true);
      return 0;
    }
    case WM_COMMAND:
      if (state) state->OnCommand(wParam);
      return 0;
    case WM_ACTIVATE:
      // Looks for the compensation program again whenever the user returns to the window. The case
      // breaks instead of returning, so normal activation handling still follows.
      if (state && !state->Lossless() && LOWORD(wParam) != WA_INACTIVE) state->UpdateCompensationButton();
      break;
    case WM_SIZE:
      if (state) state->scroller.OnSizeKeepingPosition(window, HIWORD(lParam));
      return 0;
    case WM_VSCROLL:
      if (state) state->scroller.OnVScrollLimited(window, wParam, state->frame.ScaleToDpi(24));
      return 0;
    default:
      break;
  }
  return FinishSettingsMessage(window, message, wParam, lParam, state);
}

}  // namespace

std::wstring FindCompensationProgram(const std::wstring& programPath) {
  const std::size_t slash = programPath.rfind(L'\\');
  if (slash == std::wstring::npos) return {};
  return programPath.substr(0, slash + 1) + kCompensationProgramFile;
}

HWND CreateRendererSettingsWindow(RendererProgram program, HINSTANCE instance, int show, const wchar_t* programPath) {
  const ProgramTraits& traits = program == RendererProgram::Lossless ? kLossless : kLossy;
  RegisterSettingsClass(instance, traits.className, RendererWindowProc);
  // No window exists yet to take a scale from, so a temporary frame with the screen's DPI is used
  // for the outer size.
  SettingsFrame sizing;
  sizing.dpi = ScreenDpi();
  const SIZE size = SettingsWindowSize(sizing, 300);
  auto* state = new RendererWindow;
  // The state must be complete before CreateWindowExW, because WM_CREATE runs inside that call and
  // already uses these fields.
  state->program = program;
  state->traits = &traits;
  state->programPath = programPath ? std::wstring(programPath) : OwnProgramPath();
  HWND window = CreateWindowExW(WS_EX_CONTROLPARENT, traits.className, traits.title,
                                WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT, CW_USEDEFAULT, size.cx,
                                size.cy, nullptr, nullptr, instance, state);
  // The window owns the state from WM_CREATE on (and frees it when it is
  // destroyed, a failed creation included), so it is not freed here.
  if (!window) return nullptr;
  if (program == RendererProgram::Lossless) {
    auto icon = [&](int width, int heightMetric) {
      // LR_SHARED leaves ownership of the icons with the system, so they must not be destroyed
      // here.
      return reinterpret_cast<LPARAM>(LoadImageW(instance, MAKEINTRESOURCEW(101), IMAGE_ICON,
                                                 GetSystemMetrics(width), GetSystemMetrics(heightMetric), LR_SHARED));
    };
    SendMessageW(window, WM_SETICON, ICON_BIG, icon(SM_CXICON, SM_CYICON));
    SendMessageW(window, WM_SETICON, ICON_SMALL, icon(SM_CXSMICON, SM_CYSMICON));
  }
  ShowWindow(window, show);
  UpdateWindow(window);
  return window;
}

int RendererSettingsMain(RendererProgram program, HINSTANCE instance, int show) {
  // Comes before any window is made or the DPI is asked for, as the setting has to be in place
  // first.
  SetProcessDPIAware();
  // Needed before the window exists, because WM_CREATE lists the audio endpoints through COM.
  // S_FALSE passes this test and is still balanced by CoUninitialize below.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  HWND window = CreateRendererSettingsWindow(program, instance, show);
  const int code = window ? RunSettingsLoop(window) : 1;
  // Runs after the loop has ended. The output lists keep strings rather than COM pointers, so they
  // hold nothing that would need releasing before this.
  CoUninitialize();
  return code;
}

}  // namespace qmv::settings
