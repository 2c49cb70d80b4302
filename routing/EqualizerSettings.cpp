/*
 * Brings settings records into the range the equalizer works with, compares them, and decides from
 * mode, kind of media and channel count whether a stream is admitted.
 */
#include "routing/EqualizerSettings.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

double SanitizeDb(double value) {
  // This test has to come before the clamp: std::clamp hands a NaN back unchanged, and an infinity
  // would turn into a full 12 dB instead of 0.
  if (!std::isfinite(value)) return 0;
  return std::clamp(value, -kEqualizerMaxDb, kEqualizerMaxDb);
}

}  // namespace

// Gains compare exactly, without tolerance, and a NaN makes a record unequal even to itself.
bool EqualizerSettings::operator==(const EqualizerSettings& other) const {
  if (enabled != other.enabled || autoHeadroom != other.autoHeadroom || mode != other.mode ||
      preampDb != other.preampDb)
    return false;
  return std::equal(std::begin(bandGainDb), std::end(bandGainDb), std::begin(other.bandGainDb));
}

EqualizerSettings SanitizeEqualizerSettings(const EqualizerSettings& settings) {
  EqualizerSettings clean = settings;
  clean.preampDb = SanitizeDb(settings.preampDb);
  for (double& gain : clean.bandGainDb) gain = SanitizeDb(gain);
  if (clean.mode < EqualizerStereoMusicOnly || clean.mode > EqualizerOff) clean.mode = EqualizerStereoMusicOnly;
  return clean;
}

bool EqualizerModeAdmits(int32_t mode, bool isMusic, unsigned channels) {
  switch (mode) {
    case EqualizerStereoMusicOnly:
      return isMusic && channels == 2;
    case EqualizerMusicOnly:
      return isMusic;
    case EqualizerAllStereoPlayback:
      return channels == 2;
    case EqualizerAllPlayback:
      return true;
    default:
      return false;
  }
}
