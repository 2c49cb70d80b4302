/*
 * Stores the player's volume and balance and scales PCM in place. The COM setters write atomics
 * that another thread can read through Volume and Balance, while ApplyVolume takes its settings as
 * arguments and shares no state with the class.
 */
#include "renderers/PcmAudioControl.h"

#include <algorithm>
#include <cmath>

namespace quor {

void ApplyVolume(uint8_t* data, size_t bytes, unsigned bytesPerSample, unsigned validBits, unsigned channels,
                 long volume, long balance) {
  // A sample layout that makes no sense leaves the data as it is.
  if ((volume == 0 && balance == 0) || !data || bytesPerSample < 1 || bytesPerSample > 4 || validBits == 0 ||
      validBits > 8 * bytesPerSample || channels == 0) {
    return;
  }
  const double full = std::ldexp(1.0, static_cast<int>(validBits) - 1);
  // 2000 units are a factor of ten: -2000 gives 0.1. The lowest setting would still give 0.00001,
  // so it is forced to 0 for true silence.
  const double gain = volume <= -10000 ? 0.0 : std::pow(10.0, volume / 2000.0);
  double left = 1, right = 1;
  // Balance lowers one side and never raises the other, so it cannot cause clipping.
  if (balance > 0) left = std::pow(10.0, -balance / 2000.0);
  if (balance < 0) right = std::pow(10.0, balance / 2000.0);
  const unsigned shift = 8 * bytesPerSample - validBits;
  const size_t samples = bytes / bytesPerSample;
  for (size_t i = 0; i < samples; ++i) {
    uint8_t* sample = data + i * bytesPerSample;
    uint32_t word = 0;
    for (unsigned b = 0; b < bytesPerSample; ++b) word |= static_cast<uint32_t>(sample[b]) << (8 * b);
    word <<= 8 * (4 - bytesPerSample);
    const double value = static_cast<int32_t>(word) / 2147483648.0;
    // Counts from the start of the block, which must therefore begin on a frame boundary. Channels
    // after the first two ignore the balance.
    const unsigned channel = static_cast<unsigned>(i % channels);
    const double channelGain = channels < 2 ? 1.0 : channel == 0 ? left : channel == 1 ? right : 1.0;
    double scaled = std::round(value * gain * channelGain * full);  // halves away from zero
    scaled = std::clamp(scaled, -full, full - 1);
    const uint32_t out = static_cast<uint32_t>(static_cast<int64_t>(scaled)) << shift;
    for (unsigned b = 0; b < bytesPerSample; ++b) sample[b] = static_cast<uint8_t>(out >> (8 * b));
  }
}

PcmAudioControl::PcmAudioControl(LPUNKNOWN owner) : CBasicAudio(L"Quor PCM audio control", owner) {}

STDMETHODIMP PcmAudioControl::put_Volume(LONG lVolume) {
  // The range is tested first, so a bad value gets E_INVALIDARG even while the control is
  // disabled.
  if (lVolume < -10000 || lVolume > 0) return E_INVALIDARG;
  if (!Enabled()) return E_NOTIMPL;
  m_volume.exchange(lVolume);
  return S_OK;
}

// While disabled this reports 0, but the stored volume survives and shows again once the control
// is enabled.
STDMETHODIMP PcmAudioControl::get_Volume(LONG* plVolume) {
  CheckPointer(plVolume, E_POINTER);
  *plVolume = Enabled() ? static_cast<LONG>(m_volume.load()) : 0;
  return S_OK;
}

STDMETHODIMP PcmAudioControl::put_Balance(LONG lBalance) {
  if (lBalance < -10000 || lBalance > 10000) return E_INVALIDARG;
  if (!Enabled()) return E_NOTIMPL;
  m_balance.exchange(lBalance);
  return S_OK;
}

STDMETHODIMP PcmAudioControl::get_Balance(LONG* plBalance) {
  CheckPointer(plBalance, E_POINTER);
  *plBalance = Enabled() ? static_cast<LONG>(m_balance.load()) : 0;
  return S_OK;
}

}  // namespace quor
