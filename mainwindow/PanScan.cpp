/*
 * Pure functions over pan-and-scan values: one moves the centre by small steps, the others turn
 * comma-separated text into values or look presets up by name. Nothing is kept between calls, so
 * the caller stores what comes back. A preset is split and read field by field, bare numbers in a
 * single scan, and accepted numbers are clamped.
 */
#include "mainwindow/PanScan.h"

#include <algorithm>
#include <cwchar>

namespace mainwindow {

namespace {

constexpr double kPosLow = -0.5, kPosHigh = 1.5, kZoomLow = 0.2, kZoomHigh = 5.0;

// At zoom 2 a step is 0.01, so 1.495 moving up stops at 1.5. Direction 0 changes nothing.
double MoveAxis(double pos, double zoom, int direction) {
  if (direction < 0 && pos > kPosLow) return std::max(kPosLow, pos - 0.005 * zoom);
  if (direction > 0 && pos < kPosHigh) return std::min(kPosHigh, pos + 0.005 * zoom);
  return pos;
}

PanScan Clamped(PanScan v) {
  v.posX = std::clamp(v.posX, kPosLow, kPosHigh);
  v.posY = std::clamp(v.posY, kPosLow, kPosHigh);
  v.zoomX = std::clamp(v.zoomX, kZoomLow, kZoomHigh);
  v.zoomY = std::clamp(v.zoomY, kZoomLow, kZoomHigh);
  return v;
}

// The fields between commas; empty fields are no fields.
std::vector<std::wstring> Fields(const std::wstring& text) {
  std::vector<std::wstring> fields;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = text.find(L',', start);
    const size_t end = comma == std::wstring::npos ? text.size() : comma;
    // Dropping an empty field shifts the later ones: "a,,1,1,1" has four fields and so is
    // incomplete.
    if (end > start) fields.push_back(text.substr(start, end - start));
    if (comma == std::wstring::npos) break;
    start = comma + 1;
  }
  return fields;
}

// Text that is no number counts as 0, which a complete preset then raises to 0.2 for a zoom.
double Number(const std::wstring& field) {
  float value = 0;
  return std::swscanf(field.c_str(), L"%f", &value) == 1 ? value : 0.0;
}

}  // namespace

PanScan MovePanScan(PanScan v, int dx, int dy) {
  v.posX = MoveAxis(v.posX, v.zoomX, dx);
  v.posY = MoveAxis(v.posY, v.zoomY, dy);
  return v;
}

PresetValues ReadPanScanPreset(const std::wstring& preset) {
  PresetValues result;
  const std::vector<std::wstring> fields = Fields(preset);
  if (!fields.empty()) result.name = fields[0];
  double* targets[] = {&result.value.posX, &result.value.posY, &result.value.zoomX, &result.value.zoomY};
  for (size_t i = 1; i < fields.size() && i <= 4; ++i) *targets[i - 1] = Number(fields[i]);
  result.complete = fields.size() == 5;
  if (result.complete) result.value = Clamped(result.value);
  return result;
}

std::optional<PanScan> ReadStoredPanScanNumbers(const std::wstring& text) {
  PanScan v;
  wchar_t tail = 0;
  // The extra %lc catches trailing text: "0.5,0.5,1,1x" makes five conversions and is refused.
  if (std::swscanf(text.c_str(), L"%lf,%lf,%lf,%lf%lc", &v.posX, &v.posY, &v.zoomX, &v.zoomY, &tail) != 4)
    return std::nullopt;
  return Clamped(v);
}

std::vector<size_t> PresetsNamed(const std::vector<std::wstring>& presets, const std::wstring& name) {
  std::vector<size_t> found;
  for (size_t i = 0; i < presets.size(); ++i)
    if (ReadPanScanPreset(presets[i]).name == name) found.push_back(i);
  return found;
}

}  // namespace mainwindow
