// The tool bar's buttons: the table of every button it can carry, the
// arrangement stored in the profile and its checks, and the arithmetic of
// the bar (volume, spacer widths, image sizes). The window is PlayerToolBar.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "platform/base/types.h"
#include "platform/text/atlstr.h"

struct ToolBarButtonRecord {
  DWORD style = 0;     // 0 push button, 1 separator, 2 check button, 6 check button in a group
  int image = -1;      // index in the image strip; -1 for the separators
  UINT textId = 0;     // string of the name; 0 when the key-binding table names it
  int place = 0;       // 0 movable, 1 fixed first, 2 fixed at the end
  UINT altTextId = 0;  // tip while the button shows its normal image
  CString text;        // the name shown in the customise dialog
};

namespace toolbar {

// Command identifiers of the fixed and special buttons.
constexpr UINT kLeadingSpacer = 957;
constexpr UINT kTrailingSeparator = 945;
constexpr UINT kMute = 909;
constexpr UINT kMatrix = 5037;
constexpr UINT kPlay = 887;
constexpr UINT kPause = 888;
constexpr UINT kStop = 890;
constexpr int kMuteImage = 24;  // 25 while muted

// Every button the bar can carry, by command.
std::map<UINT, ToolBarButtonRecord>& ButtonTable();
const ToolBarButtonRecord* FindButton(UINT command);
// The commands with an image, in ascending order (what the customise
// dialog offers).
std::vector<UINT> AvailableButtons();

// Whether a stored sequence is a valid arrangement: of the current format
// (revision above 0) or of the older one (revision 0).
bool ValidateButtonSequence(const std::vector<int>& sequence, int revision);
// The buttons of the bar from left to right for a stored sequence and its
// revision: the spacer and the Matrix button (the main player's) first, the
// separator and Mute last, the stored movable buttons (or the default ones)
// between them.
std::vector<UINT> ButtonsForStoredSequence(const std::vector<int>& sequence, int revision);
// The sequence to store for the bar's buttons from left to right: Pause
// always stored right after Play, wherever the bar holds it.
std::vector<int> SequenceToStore(const std::vector<UINT>& buttons);

// The English text of one of the bar's strings (button names and tips); empty
// for an id it does not know.
CString ToolBarString(UINT id);
// The tip of a button showing the image: the name the key-binding table
// gives it (`bindingName`, empty when the command is not bound), else the
// button table's, the alternative one while the button shows its table
// image. Empty when the bar gives no tip (the command is neither bound nor
// named by the table, or Mute shows an image of neither state).
CString ToolTipText(UINT command, int image, const CString& bindingName);

// The volume in hundredths of a decibel for a slider position 0..100.
int VolumeFromSlider(int position, bool muted);

// The widths of the leading spacer (o) and of the trailing separator (t)
// for the bar's width, the slider's, Mute's and the movable buttons' widths;
// `room` is kept free after the trailing separator for a control of the bar
// (the second player's Dialogue Boost button).
struct SpacerWidths {
  int leading = 0;
  int trailing = 0;
};
SpacerWidths ArrangeSpacers(int alignment, int barWidth, int sliderWidth, int muteWidth, int buttonsWidth,
                            int room = 0);

// Which built-in strip and at what factor the bar's images come from for a
// base size at a DPI scale.
struct ImageSetChoice {
  int targetSize = 0;  // T: the base size scaled to the nearest multiple of 4
  const wchar_t* sizeName = L"";
  UINT resourceId = 0;  // the built-in "SVG" strip
  float factor = 1.0f;
};
ImageSetChoice ChooseImageSet(int dpiX, int dpiY, int baseSize);

}  // namespace toolbar
