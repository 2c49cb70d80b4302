/*
 * Describes the buttons a tool bar can carry in one table and works out their order, tips, volume
 * and sizes without touching a window. ValidateButtonSequence checks a stored sequence;
 * ButtonsForStoredSequence builds the bar from it, or from a default set when the check fails, and
 * SequenceToStore turns a bar back into the stored form. Lookups go through FindButton, so the
 * button withheld from the second edition is missing from checks, layouts and the offered list
 * alike.
 */
#include "panels/ToolBarButtons.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "app/Edition.h"

namespace toolbar {

std::map<UINT, ToolBarButtonRecord>& ButtonTable() {
  static std::map<UINT, ToolBarButtonRecord> table = [] {
    std::map<UINT, ToolBarButtonRecord> t;
    auto add = [&t](UINT command, DWORD style, int image, UINT textId, int place, UINT altTextId) {
      ToolBarButtonRecord r;
      r.style = style;
      r.image = image;
      r.textId = textId;
      r.place = place;
      r.altTextId = altTextId;
      t[command] = r;
    };
    add(957, 1, -1, 0, 1, 0);
    add(887, 6, 0, 0, 0, 0);
    add(888, 6, 1, 0, 0, 0);
    add(890, 6, 2, 0, 0, 0);
    add(921, 0, 3, 0, 0, 0);
    add(922, 0, 4, 0, 0, 0);
    add(978, 0, 5, 58004, 0, 0);
    add(979, 0, 6, 58005, 0, 0);
    add(894, 0, 7, 0, 0, 0);
    add(895, 0, 8, 0, 0, 0);
    add(891, 0, 9, 0, 0, 0);
    add(800, 0, 10, 0, 0, 0);
    add(815, 0, 11, 0, 0, 0);
    add(1001, 0, 12, 32915, 0, 32986);
    add(1002, 0, 13, 32987, 0, 32988);
    add(1003, 0, 14, 32989, 0, 32990);
    add(1004, 0, 15, 32991, 0, 32992);
    add(901, 0, 16, 0, 0, 0);
    add(902, 0, 17, 0, 0, 0);
    add(814, 0, 18, 0, 0, 0);
    add(816, 0, 19, 0, 0, 0);
    add(5033, 0, 20, 58000, 0, 0);
    add(5034, 0, 21, 58001, 0, 0);
    add(5035, 0, 22, 58002, 0, 0);
    add(5036, 0, 23, 58003, 0, 0);
    // Shares its image and string with 5036. Its place is 0 like a movable button's, so
    // ButtonsForStoredSequence excludes it by command, and ToolTipText answers for it before the
    // string is looked up.
    add(5037, 0, 23, 58003, 0, 0);
    add(945, 1, -1, 0, 2, 0);
    add(909, 2, 24, 0, 2, 0);
    return t;
  }();
  return table;
}

const ToolBarButtonRecord* FindButton(UINT command) {
  // The second player has no audio route, so no Matrix button.
  if (command == kMatrix && IsSecondEdition()) return nullptr;
  auto& table = ButtonTable();
  auto it = table.find(command);
  return it == table.end() ? nullptr : &it->second;
}

std::vector<UINT> AvailableButtons() {
  std::vector<UINT> commands;
  for (const auto& [command, record] : ButtonTable())
    if (record.image != -1 && FindButton(command)) commands.push_back(command);
  return commands;
}

CString ToolBarString(UINT id) {
  static const std::map<UINT, const wchar_t*> strings = {
      {909, L"Mute"},
      {910, L"Unmute"},
      {32915, L"Fullscreen"},
      {32986, L"Exit Fullscreen"},
      {32987, L"Show Playlist"},
      {32988, L"Hide Playlist"},
      {32989, L"Enable Shuffle"},
      {32990, L"Disable Shuffle"},
      {32991, L"Enable Repeat"},
      {32992, L"Disable Repeat"},
      {58000, L"Custom Action 1"},
      {58001, L"Custom Action 2"},
      {58002, L"Custom Action 3"},
      {58003, L"Custom Action 4"},
      {58004, L"Audio Track"},
      {58005, L"Subtitle Track"},
  };
  const auto found = strings.find(id);
  return found == strings.end() ? CString() : CString(found->second);
}

CString ToolTipText(UINT command, int image, const CString& bindingName) {
  if (command == kMatrix) return L"Matrix: left-click toggle; right-click select mode";
  if (command == kMute) {
    if (image == kMuteImage) return ToolBarString(909);
    if (image == kMuteImage + 1) return ToolBarString(910);
    return CString();
  }
  if (!bindingName.IsEmpty()) return bindingName;
  const ToolBarButtonRecord* record = FindButton(command);
  if (!record || !record->textId) return CString();
  // Command 1001 showing image 12 gets string 32986; with a different image it gets 32915.
  if (image == record->image && record->altTextId) return ToolBarString(record->altTextId);
  return ToolBarString(record->textId);
}

namespace {

// The range is tested before the cast, so a negative or oversized stored value cannot wrap round
// to a valid command.
bool IsTableCommand(int command) { return command > 0 && command <= 0xFFFF && FindButton(static_cast<UINT>(command)); }

// Entries [first, last) are table commands, none twice, none of `banned`.
bool MovableEntriesValid(const std::vector<int>& sequence, size_t first, size_t last, std::set<int> banned) {
  std::set<int> seen;
  for (size_t i = first; i < last; ++i) {
    const int command = sequence[i];
    if (!IsTableCommand(command) || banned.count(command) || !seen.insert(command).second) return false;
  }
  return true;
}

size_t OlderFormatStart(const std::vector<int>& sequence) {
  // The second player skips the first three stored entries whatever they
  // hold, the leading spacer among them.
  if (IsSecondEdition()) return 3;
  return !sequence.empty() && sequence[0] == static_cast<int>(kLeadingSpacer) ? 4 : 3;
}

}  // namespace

bool ValidateButtonSequence(const std::vector<int>& sequence, int revision) {
  const size_t n = sequence.size();
  if (revision > 0) {
    // The length test comes first because it keeps n - 2 from wrapping and the spacer distinct
    // from the two closing entries.
    if (n < 3 || sequence[0] != static_cast<int>(kLeadingSpacer) ||
        sequence[n - 2] != static_cast<int>(kTrailingSeparator) || sequence[n - 1] != static_cast<int>(kMute))
      return false;
    return MovableEntriesValid(sequence, 1, n - 2, {});
  }
  if (revision < 0) return false;
  const size_t s = OlderFormatStart(sequence);
  // The skipped entries and the last two are not compared with anything. For 957, 887, 888, 890,
  // 921, 945, 909 s is 4 and only 921 is checked; the caller supplies the fixed buttons itself.
  if (n < s + 2) return false;
  return MovableEntriesValid(sequence, s, n - 2,
                             {static_cast<int>(kPlay), static_cast<int>(kPause), static_cast<int>(kStop)});
}

std::vector<UINT> ButtonsForStoredSequence(const std::vector<int>& sequence, int revision) {
  std::vector<UINT> buttons{kLeadingSpacer};
  if (FindButton(kMatrix)) buttons.push_back(kMatrix);
  auto appendMovable = [&](size_t first) {
    for (size_t i = first; i + 2 < sequence.size(); ++i) {
      const UINT command = static_cast<UINT>(sequence[i]);
      const ToolBarButtonRecord* record = FindButton(command);
      // The fixed buttons and Matrix are placed outside this loop, so a stored copy of one would
      // appear twice without this test.
      if (record && record->place == 0 && command != kMatrix) buttons.push_back(command);
    }
  };
  if (revision > 0 && ValidateButtonSequence(sequence, revision)) {
    appendMovable(1);
  } else if (revision == 0 && ValidateButtonSequence(sequence, 0)) {
    buttons.insert(buttons.end(), {kPlay, kPause, kStop});
    appendMovable(OlderFormatStart(sequence));
  } else {
    buttons.insert(buttons.end(), {kPlay, kPause, kStop, 921, 894, 895, 922, 891});
  }
  buttons.insert(buttons.end(), {kTrailingSeparator, kMute});
  return buttons;
}

std::vector<int> SequenceToStore(const std::vector<UINT>& buttons) {
  std::vector<int> sequence;
  for (UINT command : buttons) {
    // Pause is dropped where it stands and written again after Play, which keeps it single, as
    // validation demands: 888, 921, 887 is stored as 921, 887, 888.
    if (command == kPause) continue;
    sequence.push_back(static_cast<int>(command));
    if (command == kPlay) sequence.push_back(static_cast<int>(kPause));
  }
  return sequence;
}

int VolumeFromSlider(int position, bool muted) {
  // Keeps zero away from the logarithm. Position 50 gives log10(0.5) * 4000, cut to -1204, and 100
  // gives 0.
  if (muted || position < 1) return -10000;
  const float v = std::log10(static_cast<float>(position) / 100.0f) * 4000.0f;
  const int volume = static_cast<int>(v);
  return volume <= 0 ? volume : 0;
}

SpacerWidths ArrangeSpacers(int alignment, int barWidth, int sliderWidth, int muteWidth, int buttonsWidth, int room) {
  const int g = std::max(4, muteWidth / 4);
  // A bar of 800 with slider 100, Mute 40 and buttons 300 has g = 10 and free = 340: alignment 1
  // leads with 170, alignment 2 with 340. When the parts do not fit, free is negative and the
  // leading width stays 0.
  const int free = barWidth - room - 2 * g - sliderWidth - muteWidth - buttonsWidth;
  SpacerWidths widths;
  switch (alignment) {
    case 1:
      widths.leading = std::max(0, free / 2);
      widths.trailing = g;
      break;
    case 2:
      widths.leading = std::max(0, free);
      widths.trailing = g;
      break;
    default:
      widths.leading = 0;
      // Only one g is subtracted, as this width contains the other: 350 in the same example.
      widths.trailing = std::max(g, barWidth - room - g - sliderWidth - muteWidth - buttonsWidth);
      break;
  }
  return widths;
}

ImageSetChoice ChooseImageSet(int dpiX, int dpiY, int baseSize) {
  const float s = static_cast<float>(static_cast<double>(std::min(dpiX, dpiY)) / 96.0);
  // The added half makes the cast round to the nearest multiple of 4: base 18 at 96 dpi gives 5.0,
  // so 20.
  const float product = s * static_cast<float>(baseSize) * 0.25f + 0.5f;
  ImageSetChoice choice;
  choice.targetSize = 4 * static_cast<int>(product);
  const int t = choice.targetSize;
  const float ft = static_cast<float>(t);
  // Picks the largest strip not above the target, so images are enlarged, except that targets
  // below 16 shrink the 16 strip. The factor is target over strip size: 40 uses 32 at 1.25.
  if (t < 24) {
    choice = {t, L"16", 705, ft * 0.0625f};
  } else if (t < 32) {
    choice = {t, L"24", 706, ft / 24.0f};
  } else if (t < 48) {
    choice = {t, L"32", 707, ft * 0.03125f};
  } else if (t < 64) {
    choice = {t, L"48", 708, ft / 48.0f};
  } else {
    choice = {t, L"64", 709, ft * 0.015625f};
  }
  return choice;
}

}  // namespace toolbar
