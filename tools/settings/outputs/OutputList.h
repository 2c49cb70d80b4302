// The output-device list of the two renderer settings programs: the WASAPI
// endpoints and ASIO drivers one output may use, the selection of a saved
// output (kept as an unavailable entry when its device is gone), the channel
// map rule, and the controls of one output group.
#pragma once

#include <string>
#include <vector>

#include "common/RegistryContract.h"
#include "tools/settings/frame/SettingsFrame.h"

namespace qmv::settings {

struct OutputEntry {
  int backend = 9;  // 0 WASAPI endpoint, 1 ASIO driver, 9 nothing selected
  std::wstring id;  // endpoint id (empty: the system default device) or driver class id
  std::wstring label;
  bool available = false;
};

struct OutputGroup {
  HWND deviceList = nullptr;
  HWND channelEdit = nullptr;
  HWND bitPerfectBox = nullptr;
  std::vector<OutputEntry> entries;
  bool isMultichannel = false;
  const contract::renderer::OutputSet& Values() const {
    return isMultichannel ? contract::renderer::kMultichannel : contract::renderer::kStereo;
  }
};

// The shared enumeration: the system-default entry, the WASAPI endpoints,
// then the ASIO drivers of HKLM\SOFTWARE\ASIO. `status` is empty, or the
// message for a WASAPI enumeration that failed.
std::vector<OutputEntry> ListOutputEntries(std::wstring* status);

// Fills a group's list and selects `saved` (the last equal entry), adding an
// unavailable entry for it when no entry is equal.
void FillOutputList(const SettingsFrame& frame, OutputGroup& group, const std::vector<OutputEntry>& entries,
                    const OutputEntry& saved);
OutputEntry ReadSelectedEntry(const OutputGroup& group);

// Base-10 channel numbers separated by single commas, all distinct: two for a
// stereo map, three to eight for a multichannel one.
bool ParseChannelMap(const std::wstring& text, bool isStereo);

// The group box, the list, the channel edit and the bit-perfect box at `top`.
void CreateOutputGroup(const SettingsFrame& frame, HWND parent, OutputGroup& group, int top, int baseId,
                       const wchar_t* title, const wchar_t* bitPerfectText);

// The saved output of a group as the renderer key holds it, and its channel
// map and bit-perfect box (at start only).
OutputEntry ReadSavedOutput(const wchar_t* keyPath, const OutputGroup& group);
void ShowSavedChannelsAndBitPerfect(const wchar_t* keyPath, const OutputGroup& group);

// Checks a group before a save: the warning text, or empty when it may be saved.
std::wstring CheckOutputGroup(const OutputGroup& group);
// Writes a group's values into an open key, stopping at the first failure.
LSTATUS WriteOutputGroup(HKEY key, const OutputGroup& group);

// The renderer settings programs' save report: a failure names the Windows
// error in decimal.
std::wstring SaveFailureText(LSTATUS status);
inline constexpr wchar_t kSavedBothViews[] =
    L"Settings saved for x86 and x64. Restart the player or close and reopen the file to apply them.";

}  // namespace qmv::settings
