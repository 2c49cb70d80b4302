// The equalizer's stored settings (profile section "QMV-SENQ Equalizer"), the
// live copy through which the dialog's unsaved changes reach playback, the
// curve text, and the built-in and user presets.
#pragma once

#include <vector>

#include "platform/text/atlstr.h"
#include "routing/EqualizerSettings.h"

inline constexpr const wchar_t* kEqualizerSection = L"QMV-SENQ Equalizer";
inline constexpr unsigned kEqualizerCustomSlots = 32;
inline constexpr int kEqualizerPresetNameMax = 64;

struct EqualizerPreset {
  CStringW name;
  EqualizerSettings settings;  // only the preamp and the gains matter
  bool custom = false;
};

// The live copy while valid, else the profile's values, sanitised.
EqualizerSettings LoadEqualizerSettings();
// Makes `settings` the live copy that every reader gets until invalidated.
void SetEqualizerLiveSettings(const EqualizerSettings& settings);
void InvalidateEqualizerSettingsCache();
// Writes "Enabled", "Mode", "Headroom" and "Curve", then drops the live copy.
void SaveEqualizerSettings(const EqualizerSettings& settings);

// Preamp and the ten gains, separated by one space, at most 6 significant
// digits each, whatever the locale.
CStringW FormatEqualizerCurve(const EqualizerSettings& settings);
// Exactly eleven numbers separated by white space; on success the record's
// preamp and gains are set and the record sanitised.
bool ParseEqualizerCurve(const CStringW& text, EqualizerSettings& settings);

// The 21 presets every user has, "Flat" first.
std::vector<EqualizerPreset> BuiltInEqualizerPresets();
// The user presets stored in the profile (at most 32; unnamed slots and
// invalid curves skipped).
std::vector<EqualizerPreset> LoadEqualizerCustomPresets();
// Writes the list's user presets to slots 0, 1, ... and removes the slots
// above them.
void SaveEqualizerCustomPresets(const std::vector<EqualizerPreset>& presets);
