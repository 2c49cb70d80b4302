/*
 * Shows the matrix settings in one window and moves them between its controls and the registry.
 * WM_CREATE allocates the MatrixWindow, builds the controls and calls Load; from then on OnCommand
 * tracks edits in `dirty`, and Save writes the values back. Controls work by row number, so the
 * row order set up in CreateControls has to agree with the conversions in Load and Save. The
 * device lists are filled at run time, each with a vector of endpoint ids in the same order as its
 * rows.
 */
#include "tools/settings/matrix/MatrixSettings.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "common/RegistryContract.h"
#include "platform/com/objbase.h"
#include "platform/comctl/commctrl.h"
#include "platform/gdi/userdraw.h"
#include "platform/user/winuser_controls.h"
#include "platform/user/winuser_dialogs.h"
#include "tools/settings/frame/SettingsFrame.h"
#include "tools/settings/outputs/Endpoints.h"

namespace qmv::settings {

namespace {

namespace ct = qmv::contract;
namespace key = qmv::contract::matrix;

constexpr wchar_t kClassName[] = L"QuorMatrixSettingsWindow";
constexpr wchar_t kTitle[] = L"Quor-Matrix Settings";
constexpr wchar_t kCaption[] = L"Quor-Matrix";
constexpr wchar_t kUnsaved[] = L"Unsaved changes";
constexpr wchar_t kRetained[] = L"Unavailable configured device (retain selection)";
// In 96-DPI units. It is just under the 410 of the full client area, so the scroll bar appears
// only when the window was made shorter to fit the screen.
constexpr int kContentHeight = 408;

// The row number is the format number: Load maps the mode words to it and Save uses it as an index
// into key::kModeWords. Reordering the rows means changing both.
const wchar_t* const kFormatRows[] = {L"Stereo (passthrough)", L"Dolby Surround",  L"Dolby Pro Logic",
                                      L"Dolby Pro Logic II",   L"Quadraphonic SQ", L"Quadraphonic QS / Quark"};

// Allocated in WM_CREATE and owned by the window, which deletes it in WM_NCDESTROY.
struct MatrixWindow : SettingsWindow {
  // These labels are created with id 0, so Item cannot find them; the handles are kept for
  // ApplyEnableRules.
  HWND renderLabel = nullptr, digitalLabel = nullptr, bitrateLabel = nullptr;
  // Entry i belongs to row i of the list, and entry 0 to the fixed first row. Rows and ids have to
  // be added together.
  std::vector<std::wstring> renderEndpointIds;
  std::vector<std::wstring> digitalEndpointIds;
  // While set, commands and a refresh do not mark the settings as changed.
  bool loading = false;
  bool dirty = false;
  // The user's choice, kept apart from the check box because the box is shown unticked while AC-3
  // is selected.
  bool bitPerfectPreference = true;
  ClientScroller scroller;

  void Status(const wchar_t* text) const { SetWindowTextW(Item(kMatrixStatus), text); }

  void CreateControls();
  void ListRenderEndpoints();
  void ListDigitalEndpoints();
  void RetainDigital(const std::wstring& saved);
  bool SelectId(int list, const std::vector<std::wstring>& ids, const std::wstring& id);
  void Load();
  void ApplyEnableRules();
  void Save();
  void Refresh();
  void OnCommand(WPARAM wParam);
};

// Creation order is also the tab order. The rows are added last, since AddRow looks the lists up
// by id.
void MatrixWindow::CreateControls() {
  const SettingsFrame& f = frame;
  HWND w = window;
  const DWORD list = CBS_DROPDOWNLIST | WS_TABSTOP;
  const DWORD check = BS_AUTOCHECKBOX | WS_TABSTOP;
  f.CreateScaledControl(w, L"BUTTON", L"Format", BS_GROUPBOX, 13, 7, 556, 91, 0);
  f.CreateScaledControl(w, L"STATIC", L"Matrix format", 0, 24, 29, 92, 17, 0);
  // For a drop-down list the height includes the opened list, hence 170 for a control that is one
  // line high when closed.
  f.CreateScaledControl(w, L"COMBOBOX", L"", list | WS_VSCROLL, 116, 25, 436, 170, kMatrixFormat);
  f.CreateScaledControl(w, L"STATIC", L"Rear gain", 0, 24, 53, 92, 17, 0);
  f.CreateScaledControl(w, L"COMBOBOX", L"", list, 116, 49, 175, 160, kMatrixRearGain);
  f.CreateScaledControl(w, L"BUTTON", L"-3 dB Default headroom control - to prevent clipping/distortion", check, 24, 75,
                        524, 19, kMatrixHeadroom);
  // The group box has no caption of its own; the radio button created next lies on its top edge
  // and serves as the title. The AC-3 group below is built the same way.
  f.CreateScaledControl(w, L"BUTTON", L"", BS_GROUPBOX, 13, 101, 556, 76, 0);
  // WS_GROUP starts the radio group, which the AC-3 button joins by not carrying the style.
  f.CreateScaledControl(w, L"BUTTON", L"Multichannel PCM (WASAPI)", BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 24, 101,
                        290, 19, kMatrixPcm);
  renderLabel = f.CreateScaledControl(w, L"STATIC", L"Output device", 0, 24, 123, 92, 17, 0);
  f.CreateScaledControl(w, L"COMBOBOX", L"", list | WS_VSCROLL, 116, 119, 436, 200, kMatrixRenderList);
  f.CreateScaledControl(w, L"BUTTON", L"Bit-perfect PCM - bypass player volume, balance and mute", check, 24, 149, 525,
                        19, kMatrixBitPerfect);
  f.CreateScaledControl(w, L"BUTTON", L"", BS_GROUPBOX, 13, 181, 556, 86, 0);
  f.CreateScaledControl(w, L"BUTTON", L"Dolby Digital AC-3 (HDMI / S/PDIF)", BS_AUTORADIOBUTTON | WS_TABSTOP, 24, 181,
                        380, 19, kMatrixAc3);
  digitalLabel = f.CreateScaledControl(w, L"STATIC", L"HDMI / S/PDIF", 0, 24, 204, 92, 17, 0);
  f.CreateScaledControl(w, L"COMBOBOX", L"", list | WS_VSCROLL, 116, 200, 436, 200, kMatrixDigitalList);
  bitrateLabel = f.CreateScaledControl(w, L"STATIC", L"AC-3 bitrate", 0, 24, 229, 92, 17, 0);
  f.CreateScaledControl(w, L"COMBOBOX", L"", list, 116, 225, 175, 110, kMatrixBitrate);
  // Two lines high: a font wider than Segoe UI wraps the note instead of
  // cutting it off.
  f.CreateScaledControl(w, L"STATIC", L"Requires Dolby Digital exclusive-mode support", 0, 304, 229, 248, 34, 0);
  f.CreateScaledControl(w, L"BUTTON", L"Enable bass management / subwoofer", check, 24, 272, 320, 19, kMatrixSubwoofer);
  f.CreateScaledControl(w, L"STATIC", L"Crossover", 0, 24, 301, 92, 17, 0);
  f.CreateScaledControl(w, L"COMBOBOX", L"", list, 116, 297, 145, 115, kMatrixCrossover);
  f.CreateScaledControl(w, L"STATIC", L"Sub trim", 0, 278, 301, 62, 17, 0);
  f.CreateScaledControl(w, L"COMBOBOX", L"", list, 344, 297, 208, 150, kMatrixTrim);
  f.CreateScaledControl(w, L"STATIC", L"", 0, 16, 329, 550, 16, kMatrixStatus);
  f.CreateScaledControl(w, L"BUTTON", L"Refresh devices", WS_TABSTOP, 16, 364, 130, 27, kMatrixRefresh);
  f.CreateScaledControl(w, L"BUTTON", L"Decode HDCD to 24-bit PCM", check, 156, 364, 214, 27, kMatrixHdcd);
  f.CreateScaledControl(w, L"BUTTON", L"Save", BS_DEFPUSHBUTTON | WS_TABSTOP, 380, 364, 86, 27, kMatrixSave);
  f.CreateScaledControl(w, L"BUTTON", L"Close", WS_TABSTOP, 480, 364, 86, 27, kMatrixClose);

  for (const wchar_t* row : kFormatRows) AddRow(kMatrixFormat, row);
  wchar_t text[32];
  // Row is dB plus 3: -3 dB is row 0, +0 dB row 3 and +3 dB row 6. Load and Save rely on this
  // offset.
  for (int db = -3; db <= 3; ++db) {
    std::swprintf(text, 32, L"%+d dB", db);
    AddRow(kMatrixRearGain, text);
  }
  AddRow(kMatrixBitrate, L"448 kbps (compatibility)");
  AddRow(kMatrixBitrate, L"640 kbps (higher quality)");
  for (const wchar_t* hz : {L"80 Hz", L"100 Hz", L"120 Hz"}) AddRow(kMatrixCrossover, hz);
  // Thirteen rows with an offset of 12: -12 dB is row 0 and +0 dB row 12.
  for (int db = -12; db <= 0; ++db) {
    std::swprintf(text, 32, L"%+d dB", db);
    AddRow(kMatrixTrim, text);
  }
}

// Rebuilds rows and ids together and leaves row 0 selected; the callers then try to restore the
// wanted device with SelectId.
void MatrixWindow::ListRenderEndpoints() {
  renderEndpointIds.assign(1, L"");
  SendMessageW(Item(kMatrixRenderList), CB_RESETCONTENT, 0, 0);
  AddRow(kMatrixRenderList, L"System default playback device");
  std::vector<RenderEndpoint> endpoints;
  // The qualified name is needed because the member function of the same name hides the free one.
  qmv::settings::ListRenderEndpoints(&endpoints);
  for (const RenderEndpoint& endpoint : endpoints) {
    renderEndpointIds.push_back(endpoint.id);
    AddRow(kMatrixRenderList, endpoint.name.empty() ? L"Audio output" : endpoint.name.c_str());
  }
  Select(kMatrixRenderList, 0);
}

void MatrixWindow::ListDigitalEndpoints() {
  digitalEndpointIds.assign(1, L"");
  SendMessageW(Item(kMatrixDigitalList), CB_RESETCONTENT, 0, 0);
  AddRow(kMatrixDigitalList, L"Not selected (AC-3 output disabled)");
  std::vector<RenderEndpoint> endpoints;
  qmv::settings::ListRenderEndpoints(&endpoints);
  for (const RenderEndpoint& endpoint : endpoints) {
    // Skipped endpoints get neither a row nor an id, so row numbers here do not match those of the
    // playback list.
    if (!AcceptsDolbyDigitalBitstream(endpoint.device)) continue;
    digitalEndpointIds.push_back(endpoint.id);
    AddRow(kMatrixDigitalList, endpoint.name.empty() ? L"Digital output" : endpoint.name.c_str());
  }
  Select(kMatrixDigitalList, 0);
}

// Selects the first row whose id matches exactly. When none does, the current selection stays,
// which right after a rebuild is row 0.
bool MatrixWindow::SelectId(int list, const std::vector<std::wstring>& ids, const std::wstring& id) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == id) {
      Select(list, static_cast<int>(i));
      return true;
    }
  }
  return false;
}

// A saved AC-3 endpoint that is not listed stays selectable, so that a save
// writes it back unchanged.
void MatrixWindow::RetainDigital(const std::wstring& saved) {
  for (std::size_t i = 0; i < digitalEndpointIds.size(); ++i) {
    if (digitalEndpointIds[i] == saved) {
      Select(kMatrixDigitalList, static_cast<int>(i));
      return;
    }
  }
  if (saved.empty()) return;
  // Id and row are appended together, so the new row is the last index. A later call with the same
  // id finds it in the loop above and adds no second row.
  digitalEndpointIds.push_back(saved);
  AddRow(kMatrixDigitalList, kRetained);
  Select(kMatrixDigitalList, static_cast<int>(digitalEndpointIds.size()) - 1);
}

// Every control gets a row even when a value is missing or out of range, so Save has a selection
// to work with.
void MatrixWindow::Load() {
  loading = true;
  // The settings program's own reading of Mode: the filters' words and their
  // synonyms, anything else bypass.
  std::wstring mode = ct::ReadText(key::kPath, key::kMode).value_or(L"");
  // Lower-casing first makes the comparison ignore case: "PL2" selects row 3 just as "pl2" does.
  for (wchar_t& c : mode) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  int format = 0;
  if (mode == L"prologic2" || mode == L"pl2") format = 3;
  if (mode == L"prologic1" || mode == L"pl1") format = 2;
  if (mode == L"dolby-surround" || mode == L"surround") format = 1;
  if (mode == L"qs") format = 5;
  if (mode == L"sq") format = 4;
  Select(kMatrixFormat, format);

  DWORD raw = 0;
  const bool rearRead = ct::ReadRawNumber(key::kPath, key::kRearGainDb.name, &raw) == ERROR_SUCCESS;
  // The stored number is signed but read as unsigned, and the addition wraps: -3 is 0xFFFFFFFD and
  // gives row 0. A missing value gives 3 + 3 = 6, the +3 dB row. Anything below -3 wraps to a huge
  // number and, like anything above 3, ends at row 6.
  const DWORD rearIndex = (rearRead ? raw : 3u) + 3u;
  Select(kMatrixRearGain, rearIndex > 6 ? 6 : static_cast<int>(rearIndex));
  Check(kMatrixHeadroom, ct::ReadNumber(key::kPath, key::kDefaultHeadroomEnabled) != 0);

  ListRenderEndpoints();
  // The list has to be filled before the id can be matched. An id that is not listed leaves the
  // system default selected, whereas RetainDigital adds a row for it.
  SelectId(kMatrixRenderList, renderEndpointIds, ct::ReadText(key::kPath, key::kWasapiEndpointId).value_or(L""));
  ListDigitalEndpoints();
  RetainDigital(ct::ReadText(key::kPath, key::kAc3EndpointId).value_or(L""));

  Select(kMatrixBitrate, ct::ReadNumber(key::kPath, key::kAc3BitrateKbps) == 448 ? 0 : 1);
  // Read before ApplyEnableRules, which decides from it whether the box is ticked.
  bitPerfectPreference = ct::ReadNumber(key::kPath, key::kBitPerfectPcm) != 0;
  std::wstring renderer = ct::ReadText(key::kPath, key::kOutputRenderer).value_or(L"");
  for (wchar_t& c : renderer) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  // Only "ac3", in any case, selects AC-3; a missing or unknown word selects PCM.
  Check(kMatrixPcm, renderer != L"ac3");
  ApplyEnableRules();

  Check(kMatrixSubwoofer, ct::ReadNumber(key::kPath, key::kSubwooferEnabled) != 0);
  const bool crossoverRead = ct::ReadRawNumber(key::kPath, key::kSubwooferCrossoverHz.name, &raw) == ERROR_SUCCESS;
  const DWORD crossover = crossoverRead ? raw : 120u;
  // 80 is row 0 and 120 row 2; any other number falls to row 1, 100 Hz. A missing value counts as
  // 120.
  Select(kMatrixCrossover, crossover == 80 ? 0 : crossover == 120 ? 2 : 1);
  const bool trimRead = ct::ReadRawNumber(key::kPath, key::kSubwooferTrimDb.name, &raw) == ERROR_SUCCESS;
  // Wraps like the rear gain: -12 gives row 0 and -6 row 6. A missing value gives 12, the 0 dB
  // row, and a positive one such as 5 gives 17 and is cut to 12.
  const DWORD trimIndex = (trimRead ? raw : 0u) + 12u;
  Select(kMatrixTrim, trimIndex > 12 ? 12 : static_cast<int>(trimIndex));
  Check(kMatrixHdcd, ct::ReadNumber(key::kPath, key::kHdcdEnabled) != 0);

  loading = false;
  dirty = false;
  Status(L"Output preference saved; player graph determines actual renderer.");
}

// The PCM button is the one source: the AC-3 button and the enabled state of both groups follow
// from it. Callers set PCM first and then call this.
void MatrixWindow::ApplyEnableRules() {
  const bool pcm = Checked(kMatrixPcm);
  Check(kMatrixAc3, !pcm);
  EnableWindow(Item(kMatrixRenderList), pcm);
  EnableWindow(renderLabel, pcm);
  EnableWindow(Item(kMatrixBitPerfect), pcm);
  // Under AC-3 the box is unticked for display only; switching back to PCM restores the tick from
  // the preference.
  Check(kMatrixBitPerfect, pcm && bitPerfectPreference);
  EnableWindow(Item(kMatrixDigitalList), !pcm);
  EnableWindow(digitalLabel, !pcm);
  EnableWindow(Item(kMatrixBitrate), !pcm);
  EnableWindow(bitrateLabel, !pcm);
}

void MatrixWindow::Save() {
  const int format = Selection(kMatrixFormat);
  const int rear = Selection(kMatrixRearGain);
  // These two rows are used below as an array index and as an offset, so nothing is written
  // without a valid selection.
  if (format < 0 || format > 5 || rear < 0 || rear > 6) return;
  // Checked before anything is written, so that a refused save changes nothing.
  const int digital = Selection(kMatrixDigitalList);
  if (digital < 0 || static_cast<std::size_t>(digital) >= digitalEndpointIds.size()) {
    MessageBoxW(window, L"Select an AC-3 output option.", kCaption, MB_ICONERROR);
    return;
  }
  HKEY hkey = nullptr;
  if (ct::CreateForWriting(key::kPath, 0, &hkey) != ERROR_SUCCESS) {
    MessageBoxW(window, L"Cannot write current-user settings.", kCaption, MB_ICONERROR);
    return;
  }
  const int render = Selection(kMatrixRenderList);
  // Without a valid row the id falls back to the literal here, whereas a missing AC-3 selection
  // stops the save.
  const std::wstring renderId =
      render >= 0 && static_cast<std::size_t>(render) < renderEndpointIds.size() ? renderEndpointIds[render] : L"";
  const int crossover = Selection(kMatrixCrossover);
  // Every write is tried even after one failed.
  bool ok = true;
  // The write stands left of && so that it still runs when `ok` is already false; the other way
  // round, the first failure would skip all later writes.
  auto number = [&](const ct::Value& value, int n) { ok = ct::WriteNumber(hkey, value, n) == ERROR_SUCCESS && ok; };
  auto text = [&](const ct::Value& value, const std::wstring& t) {
    ok = ct::WriteText(hkey, value, t) == ERROR_SUCCESS && ok;
  };
  text(key::kMode, key::kModeWords[format]);
  // No control belongs to this value; each save sets it to 1.
  number(key::kMusicOutputEnabled, 1);
  // The reverse of the offset in Load: row 0 writes -3, row 6 writes 3.
  number(key::kRearGainDb, rear - 3);
  number(key::kDefaultHeadroomEnabled, Checked(kMatrixHeadroom) ? 1 : 0);
  text(key::kWasapiEndpointId, renderId);
  text(key::kAc3EndpointId, digitalEndpointIds[static_cast<std::size_t>(digital)]);
  number(key::kAc3BitrateKbps, Selection(kMatrixBitrate) == 0 ? 448 : 640);
  text(key::kOutputRenderer, Checked(kMatrixAc3) ? L"ac3" : L"pcm");
  // Writes the preference, not the check box, which is unticked under AC-3; reading the box would
  // lose the user's choice.
  number(key::kBitPerfectPcm, bitPerfectPreference ? 1 : 0);
  number(key::kSubwooferEnabled, Checked(kMatrixSubwoofer) ? 1 : 0);
  // Row 1, or no selection, writes 100.
  number(key::kSubwooferCrossoverHz, crossover == 0 ? 80 : crossover == 2 ? 120 : 100);
  number(key::kSubwooferTrimDb, Selection(kMatrixTrim) - 12);
  number(key::kHdcdEnabled, Checked(kMatrixHdcd) ? 1 : 0);
  RegCloseKey(hkey);
  if (ok) {
    // Cleared only when every write succeeded; after a failure closing still asks about unsaved
    // changes.
    dirty = false;
    Status(L"Saved. Player graph determines actual renderer.");
  } else {
    MessageBoxW(window, L"Some settings could not be saved.", kCaption, MB_ICONERROR);
  }
}

// The selected ids are copied first, because rebuilding the lists replaces the id vectors and
// resets both selections.
void MatrixWindow::Refresh() {
  const int render = Selection(kMatrixRenderList);
  const std::wstring renderId =
      render >= 0 && static_cast<std::size_t>(render) < renderEndpointIds.size() ? renderEndpointIds[render] : L"";
  const int digital = Selection(kMatrixDigitalList);
  const std::wstring digitalId =
      digital >= 0 && static_cast<std::size_t>(digital) < digitalEndpointIds.size() ? digitalEndpointIds[digital] : L"";
  ListRenderEndpoints();
  ListDigitalEndpoints();
  // A playback device that has vanished falls back to row 0, which is a change to save. With row 0
  // selected before, nothing was lost, hence the test for render > 0.
  if (!SelectId(kMatrixRenderList, renderEndpointIds, renderId) && render > 0 && !loading) {
    dirty = true;
    Status(kUnsaved);
  }
  // A vanished AC-3 device gets its retained row back, so this selection does not count as a
  // change.
  RetainDigital(digitalId);
  Status(L"Playback endpoints refreshed. Restart playback after saving.");
}

void MatrixWindow::OnCommand(WPARAM wParam) {
  const int id = LOWORD(wParam);
  const int code = HIWORD(wParam);
  switch (id) {
    case kMatrixSave:
      Save();
      return;
    case kMatrixRefresh:
      Refresh();
      return;
    case kMatrixClose:
      SendMessageW(window, WM_CLOSE, 0, 0);
      return;
    default:
      break;
  }
  // Code 0 is BN_CLICKED; list selections arrive with code 1 and skip this block.
  if (code == 0) {
    if (id == kMatrixBitPerfect) bitPerfectPreference = Checked(kMatrixBitPerfect);
    if (id == kMatrixPcm || id == kMatrixAc3) {
      // Sets PCM to match the clicked button; ApplyEnableRules then derives AC-3 and the enabled
      // controls from it.
      Check(kMatrixPcm, id == kMatrixPcm);
      ApplyEnableRules();
    }
  }
  // Save, Refresh and Close have returned above, so what arrives here counts as an edit.
  if (!loading) {
    dirty = true;
    Status(kUnsaved);
  }
}


LRESULT CALLBACK MatrixWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null for messages that arrive before WM_CREATE has stored the pointer, hence the tests of
  // `state` below.
  MatrixWindow* state = SettingsStateOf<MatrixWindow>(window);
  switch (message) {
    case WM_CREATE: {
      state = new MatrixWindow;
      state->window = window;
      state->frame.instance = reinterpret_cast<LPCREATESTRUCTW>(lParam)->hInstance;
      // Stored before the controls are created, so that messages they cause already find the
      // state. BeginWindow then has to precede SetContent and CreateControls, which both scale by
      // its DPI.
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
      state->frame.BeginWindow(window, 96);
      state->scroller.SetContent(state->frame.ScaleToDpi(kContentHeight));
      state->CreateControls();
      state->Load();
      return 0;
    }
    case WM_COMMAND:
      // Lets through BN_CLICKED (0) and CBN_SELCHANGE (1). Other notifications, such as a list
      // opening or gaining focus, must not mark the settings as changed.
      if (state && (HIWORD(wParam) == 0 || HIWORD(wParam) == 1)) {
        state->OnCommand(wParam);
        return 0;
      }
      break;
    case WM_SIZE:
      // The high word is the client height. Minimising reports 0, which raises the scroll limit to
      // the full content and so keeps the position.
      if (state) state->scroller.OnSizeClamped(window, HIWORD(lParam));
      return 0;
    case WM_VSCROLL:
      if (state) state->scroller.OnVScroll(window, wParam, state->frame.ScaleToDpi(24));
      return 0;
    case WM_MOUSEWHEEL:
      if (state) state->scroller.OnMouseWheel(window, wParam, state->frame.ScaleToDpi(72));
      return 0;
    case WM_CLOSE:
      // Any answer but Yes returns without destroying the window, so editing goes on.
      if (state && state->dirty &&
          MessageBoxW(window, L"Discard unsaved changes?", kTitle, MB_ICONQUESTION | MB_YESNO) != IDYES) {
        return 0;
      }
      // DestroyWindow sends WM_DESTROY and WM_NCDESTROY before it returns, and the latter deletes
      // the state; `state` must not be used after this call.
      DestroyWindow(window);
      return 0;
    default:
      break;
  }
  return FinishSettingsMessage(window, message, wParam, lParam, state);
}

}  // namespace

HWND CreateMatrixSettingsWindow(HINSTANCE instance, int show) {
  WNDCLASSEXW wc{};
  if (!GetClassInfoExW(instance, kClassName, &wc)) {
    wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = MatrixWindowProc;
    wc.hInstance = instance;
    wc.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(101), IMAGE_ICON, 32, 32, 0));
    // Falls back to the standard application icon when the module has no usable resource 101.
    if (!wc.hIcon) wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(101), IMAGE_ICON, 16, 16, 0));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = kClassName;
    if (!RegisterClassExW(&wc)) return nullptr;
  }
  // The window and its DPI do not exist yet, so a temporary frame takes the screen's DPI. Its
  // lower bound of 96 equals the one passed to BeginWindow, so window size and controls use the
  // same scale.
  SettingsFrame sizing;
  sizing.dpi = std::max(ScreenDpi(), 96);
  const SIZE size = SettingsWindowSize(sizing, sizing.ScaleToDpi(300));
  HWND window = CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, kTitle, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                                CW_USEDEFAULT, CW_USEDEFAULT, size.cx, size.cy, nullptr, nullptr, instance, nullptr);
  if (!window) return nullptr;
  ShowWindow(window, show);
  UpdateWindow(window);
  return window;
}

int MatrixSettingsMain(HINSTANCE instance, int show) {
  // Has to come before the first DPI query and the first window; otherwise Windows reports 96 DPI
  // and stretches the window itself.
  SetProcessDPIAware();
  // Done before the window is created, because WM_CREATE runs Load, which already lists the audio
  // endpoints.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  int code = 2;
  WNDCLASSEXW wc{};
  HWND window = CreateMatrixSettingsWindow(instance, show);
  // Tells the two failures apart: 1 when the class is not registered, 2 when it is but the window
  // could not be created.
  if (!window && !GetClassInfoExW(instance, kClassName, &wc)) code = 1;
  if (window) code = RunSettingsLoop(window);
  // Only a successful CoInitializeEx, S_FALSE included, needs a matching CoUninitialize.
  if (SUCCEEDED(com)) CoUninitialize();
  return code;
}

}  // namespace qmv::settings
