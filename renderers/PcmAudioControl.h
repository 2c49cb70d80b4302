// Volume, balance and mute of the dedicated renderers: IBasicAudio for the
// player, and the sample arithmetic that applies them to integer PCM.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/dshow/baseclasses/ctlutil.h"

namespace quor {

// Scales little-endian integer PCM in place: `volume` (-10000 silence .. 0
// full) and `balance` (-10000 .. 10000, a positive value attenuating the left
// channel) in hundredths of a decibel. 0 and 0 leave the data untouched; with
// one channel the balance is ignored.
void ApplyVolume(uint8_t* data, size_t bytes, unsigned bytesPerSample, unsigned validBits, unsigned channels,
                 long volume, long balance);

// The renderer's IBasicAudio, inside the filter and speaking for it. A device
// open enables it, or disables it where the output must stay bit-perfect: the
// setters then answer E_NOTIMPL and the getters 0.
class PcmAudioControl : public CBasicAudio {
 public:
  explicit PcmAudioControl(LPUNKNOWN owner);

  STDMETHODIMP put_Volume(LONG lVolume) override;
  STDMETHODIMP get_Volume(LONG* plVolume) override;
  STDMETHODIMP put_Balance(LONG lBalance) override;
  STDMETHODIMP get_Balance(LONG* plBalance) override;

  void SetEnabled(bool enabled) { m_enabled.exchange(enabled); }
  bool Enabled() const { return m_enabled.load(); }
  long Volume() const { return m_volume.load(); }
  long Balance() const { return m_balance.load(); }

 private:
  std::atomic<long> m_volume{0};
  std::atomic<long> m_balance{0};
  std::atomic<bool> m_enabled{true};
};

}  // namespace quor
