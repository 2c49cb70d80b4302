/*
 * Moves one output choice between the registry, a combo box and back. ListOutputEntries builds the
 * candidates, FillOutputList shows them and selects the saved one, and ReadSelectedEntry turns the
 * current row back into an entry for checking and writing. This rests on row i of the combo box
 * being group.entries[i], so the two must be filled together and in the same order. An output is
 * identified by its backend and id; the label is for display. CheckOutputGroup is meant to pass
 * before WriteOutputGroup runs, since the writer does not validate.
 */
#include "tools/settings/outputs/OutputList.h"

#include <cwchar>
#include <set>

#include "platform/user/winuser_controls.h"
#include "tools/settings/outputs/Endpoints.h"

namespace qmv::settings {

namespace ct = qmv::contract;

std::vector<OutputEntry> ListOutputEntries(std::wstring* status) {
  status->clear();
  std::vector<OutputEntry> wasapi;
  std::wstring defaultName = L"unavailable";
  std::vector<RenderEndpoint> endpoints;
  // A failed enumeration does not end the listing: the system default entry, named as unavailable,
  // and the ASIO drivers are still offered.
  if (!ListRenderEndpoints(&endpoints)) {
    *status = L"Could not enumerate WASAPI devices. Saved outputs have been retained.";
  } else {
    const std::wstring defaultId = DefaultRenderEndpointId();
    for (const RenderEndpoint& endpoint : endpoints) {
      const std::wstring name = endpoint.name.empty() ? L"Unnamed device" : endpoint.name;
      const bool isDefault = !defaultId.empty() && endpoint.id == defaultId;
      if (isDefault) defaultName = name;
      wasapi.push_back({0, endpoint.id, L"WASAPI: " + name + (isDefault ? L" [System default]" : L""), true});
    }
  }
  std::vector<OutputEntry> entries;
  // The empty id is what marks this entry as the system default, and it matches a key with no
  // saved backend or device.
  entries.push_back({0, L"", L"System default \u2014 44.1 kHz PCM (" + defaultName + L")", true});
  entries.insert(entries.end(), wasapi.begin(), wasapi.end());
  for (const ct::asio::Driver& driver : ct::asio::ListDrivers()) {
    entries.push_back({1, driver.clsid, L"ASIO: " + driver.name, true});
  }
  return entries;
}

void FillOutputList(const SettingsFrame& frame, OutputGroup& group, const std::vector<OutputEntry>& entries,
                    const OutputEntry& saved) {
  group.entries = entries;
  SendMessageW(group.deviceList, CB_RESETCONTENT, 0, 0);
  int chosen = -1;
  for (std::size_t i = 0; i < group.entries.size(); ++i) {
    // There is no break, so a later equal entry wins. Backend and id must both match exactly,
    // including letter case.
    if (group.entries[i].backend == saved.backend && group.entries[i].id == saved.id) chosen = static_cast<int>(i);
  }
  if (chosen < 0) {
    // The saved output stays visible and selected rather than being replaced silently. Its
    // available flag is false, which makes CheckOutputGroup refuse a save until the device returns
    // or another is chosen.
    group.entries.push_back({saved.backend, saved.id, L"Unavailable saved output: " + saved.id, false});
    chosen = static_cast<int>(group.entries.size()) - 1;
  }
  for (const OutputEntry& entry : group.entries) {
    SendMessageW(group.deviceList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.label.c_str()));
  }
  SendMessageW(group.deviceList, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
  SendMessageW(group.deviceList, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(frame.ScaleToDpi(650)), 0);
}

OutputEntry ReadSelectedEntry(const OutputGroup& group) {
  const LRESULT selected = group.deviceList ? SendMessageW(group.deviceList, CB_GETCURSEL, 0, 0) : CB_ERR;
  // A missing list or an empty selection yields the default entry, with backend 9 and available
  // false, so callers need no separate error path.
  if (selected < 0 || static_cast<std::size_t>(selected) >= group.entries.size()) return OutputEntry{};
  return group.entries[static_cast<std::size_t>(selected)];
}

// Each pass reads one number, then needs the end of the text or a comma. "0,1" gives the set {0,
// 1} and passes for stereo; "0,1," fails because a digit must follow the comma, and spaces fail
// too.
bool ParseChannelMap(const std::wstring& text, bool isStereo) {
  std::set<long long> seen;
  std::size_t at = 0;
  for (;;) {
    if (at >= text.size() || text[at] < L'0' || text[at] > L'9') return false;
    long long value = 0;
    while (at < text.size() && text[at] >= L'0' && text[at] <= L'9') {
      value = value * 10 + (text[at] - L'0');
      // Tested after each digit, so the value stays far below the range of long long however many
      // digits follow.
      if (value > 0x7FFFFFFF) return false;
      ++at;
    }
    // Numbers are compared by value, so "0,00" is a duplicate. The ninth distinct channel ends the
    // parse.
    if (!seen.insert(value).second || seen.size() > 8) return false;
    if (at == text.size()) break;
    if (text[at] != L',') return false;
    ++at;
  }
  return isStereo ? seen.size() == 2 : seen.size() >= 3;
}

// Takes three consecutive control ids from baseId: the list, the channel edit and the check box.
// Coordinates are unscaled.
void CreateOutputGroup(const SettingsFrame& frame, HWND parent, OutputGroup& group, int top, int baseId,
                       const wchar_t* title, const wchar_t* bitPerfectText) {
  frame.CreateScaledControl(parent, L"BUTTON", title, BS_GROUPBOX, 16, top, 550, 90, 0);
  frame.CreateScaledControl(parent, L"STATIC", L"Output device", 0, 28, top + 22, 86, 18, 0);
  // There is no CBS_SORT, because sorting would break the match between rows and entries. The
  // height of 260 includes the dropped list.
  group.deviceList = frame.CreateScaledControl(parent, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP,
                                               118, top + 18, 436, 260, baseId);
  frame.CreateScaledControl(parent, L"STATIC", L"ASIO channels", 0, 28, top + 45, 86, 18, 0);
  group.channelEdit = frame.CreateScaledControl(parent, L"EDIT", L"", ES_AUTOHSCROLL | WS_TABSTOP, 118, top + 42, 176,
                                                22, baseId + 1, WS_EX_CLIENTEDGE);
  // This limits typing, not text set by the program. Eight ten-digit numbers with seven commas
  // need 87 characters.
  SendMessageW(group.channelEdit, EM_LIMITTEXT, 127, 0);
  frame.CreateScaledControl(parent, L"STATIC", L"Zero-based; match source channels", 0, 304, top + 45, 250, 18, 0);
  group.bitPerfectBox = frame.CreateScaledControl(parent, L"BUTTON", bitPerfectText, BS_AUTOCHECKBOX | WS_TABSTOP, 28,
                                                  top + 66, 526, 22, baseId + 2);
}

OutputEntry ReadSavedOutput(const wchar_t* keyPath, const OutputGroup& group) {
  const ct::renderer::OutputSet& values = group.Values();
  DWORD raw = 0;
  const bool backendRead = ct::ReadRawNumber(keyPath, values.backend.name, &raw) == ERROR_SUCCESS;
  OutputEntry saved;
  saved.backend = backendRead ? static_cast<int>(raw) : 0;
  // Each backend has its own id value, so the backend must be read first. Without a readable
  // backend the output counts as WASAPI.
  saved.id = ct::ReadText(keyPath, backendRead && raw == 1 ? values.asioDriver : values.deviceId).value_or(L"");
  saved.available = true;
  return saved;
}

void ShowSavedChannelsAndBitPerfect(const wchar_t* keyPath, const OutputGroup& group) {
  const ct::renderer::OutputSet& values = group.Values();
  std::wstring channels = ct::ReadText(keyPath, values.asioChannels).value_or(L"");
  if (channels.empty()) channels = values.defaultChannels;
  SetWindowTextW(group.channelEdit, channels.c_str());
  SendMessageW(group.bitPerfectBox, BM_SETCHECK,
               ct::ReadNumber(keyPath, values.bitPerfect) ? BST_CHECKED : BST_UNCHECKED, 0);
}

std::wstring CheckOutputGroup(const OutputGroup& group) {
  const OutputEntry e = ReadSelectedEntry(group);
  // This comes first because it also catches the default entry returned when nothing is selected.
  if (!e.available) return L"A saved output is unavailable. Refresh devices or choose another output.";
  if (e.backend != 0 && e.backend != 1) return L"Choose a supported output backend.";
  if (e.backend == 1 && e.id.empty()) return L"Select an ASIO driver.";
  if (e.backend == 1 && !ParseChannelMap(WindowText(group.channelEdit), !group.isMultichannel)) {
    return group.isMultichannel
               ? L"Multichannel ASIO map needs 3 to 8 distinct zero-based channels, for example 0,1,2,3,4,5."
               : L"Stereo ASIO map needs two distinct zero-based channels, for example 0,1.";
  }
  return {};
}

LSTATUS WriteOutputGroup(HKEY key, const OutputGroup& group) {
  const ct::renderer::OutputSet& values = group.Values();
  const OutputEntry e = ReadSelectedEntry(group);
  // Only the id of the chosen backend is written; the other backend's stored id is left alone. The
  // backend number follows the id and the channels, so a failure in those leaves the old backend
  // number in place.
  LSTATUS status = ct::WriteText(key, e.backend == 1 ? values.asioDriver : values.deviceId, e.id);
  if (status == ERROR_SUCCESS && e.backend == 1)
    status = ct::WriteText(key, values.asioChannels, WindowText(group.channelEdit));
  if (status == ERROR_SUCCESS) status = ct::WriteNumber(key, values.backend, e.backend);
  if (status == ERROR_SUCCESS) {
    const bool checked = SendMessageW(group.bitPerfectBox, BM_GETCHECK, 0, 0) == BST_CHECKED;
    status = ct::WriteNumber(key, values.bitPerfect, checked ? 1 : 0);
  }
  return status;
}

// Writes are not rolled back, hence the wording that some values may have changed. Status 5 reads
// "Windows error 5".
std::wstring SaveFailureText(LSTATUS status) {
  return L"Settings could not be fully saved (Windows error " + std::to_wstring(static_cast<long>(status)) +
         L"). Some values may have changed. Retry before reopening playback.";
}

}  // namespace qmv::settings
