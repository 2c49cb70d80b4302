// The pan-and-scan rules: moving the picture's centre, the named presets and
// the value handed in on the command line. The frame keeps the values and
// lays the video out with them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mainwindow {

struct PanScan {
  double posX = 0.5;  // centre of the picture, 0.5 centred, within -0.5 to 1.5
  double posY = 0.5;
  double zoomX = 1.0;  // scale, 1 none, within 0.2 to 5
  double zoomY = 1.0;
  bool Neutral() const { return posX == 0.5 && posY == 0.5 && zoomX == 1.0 && zoomY == 1.0; }
};

// The diagonal moves: -1 left or up, +1 right or down; each axis moves by
// 0.005 times its zoom while it is inside its limit in that direction.
PanScan MovePanScan(PanScan value, int dx, int dy);

// A preset "name,posX,posY,zoomX,zoomY": the values read (from the centred,
// unscaled state), and whether it had all five fields (only then are they
// kept within their limits and laid out).
struct PresetValues {
  std::wstring name;
  PanScan value;
  bool complete = false;
};
PresetValues ReadPanScanPreset(const std::wstring& preset);

// The command line's value: four numbers "posX,posY,zoomX,zoomY" (kept within
// their limits), or none for a preset name or anything else.
std::optional<PanScan> ReadStoredPanScanNumbers(const std::wstring& text);

// The presets (by index) whose name is exactly `name`, in list order.
std::vector<size_t> PresetsNamed(const std::vector<std::wstring>& presets, const std::wstring& name);

}  // namespace mainwindow
