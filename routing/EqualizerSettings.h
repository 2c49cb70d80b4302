// The equalizer's settings record, shared by the settings store, the dialog,
// the main window and the filter.
#pragma once

#include <cstdint>

inline constexpr int kEqualizerBands = 10;
// Band centres in Hz, lowest first.
inline constexpr double kEqualizerBandHz[kEqualizerBands] = {31.25, 62.5, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
inline constexpr double kEqualizerMaxDb = 12.0;

enum EqualizerMode : int32_t {
  EqualizerStereoMusicOnly = 0,
  EqualizerMusicOnly = 1,
  EqualizerAllStereoPlayback = 2,
  EqualizerAllPlayback = 3,
  EqualizerOff = 4,
};

struct EqualizerSettings {
  bool enabled = false;
  bool autoHeadroom = true;
  int32_t mode = EqualizerStereoMusicOnly;
  double preampDb = 0;
  double bandGainDb[kEqualizerBands] = {};

  bool operator==(const EqualizerSettings& other) const;
};

// Non-finite dB values become 0, finite ones are clamped to -12..+12, and a
// mode outside 0..4 becomes 0.
EqualizerSettings SanitizeEqualizerSettings(const EqualizerSettings& settings);

// Whether the mode lets the equalizer work on a stream of `channels` channels;
// `isMusic` is true when the open media has no video.
bool EqualizerModeAdmits(int32_t mode, bool isMusic, unsigned channels);
