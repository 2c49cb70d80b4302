// The player's 10-band graphic equalizer with preamp: an in-place transform
// between an audio decoder and its renderer, steered by the main window through
// IQmvSenqEqualizer. Inactive or flat, it leaves the samples bit for bit as
// they came; setting changes are blended in over 5 ms.
#pragma once

#include <vector>

#include "platform/com/unknwn.h"
#include "platform/dshow/baseclasses/streams.h"
#include "platform/dshow/baseclasses/transip.h"
#include "routing/EqualizerSettings.h"

DECLARE_INTERFACE_IID_(IQmvSenqEqualizer, IUnknown, "227D6CB0-FF17-4C57-BB56-E798AE29EFA8") {
  STDMETHOD(SetSettings)(const EqualizerSettings* settings, BOOL isMusic) PURE;
  STDMETHOD(GetActive)(int* active) PURE;
};

DEFINE_GUID(CLSID_QmvSenqEqualizer, 0x0195A1D9, 0x4C35, 0x44C4, 0x83, 0xD9, 0x87, 0x34, 0x1D, 0x6F, 0x1F, 0x1B);

inline constexpr unsigned kEqualizerMaxChannels = 18;

struct EqualizerFormat {
  DWORD sampleRate = 0;
  unsigned channels = 0;
  unsigned containerBits = 0;
  unsigned validBits = 0;
  bool isFloat = false;

  bool operator==(const EqualizerFormat&) const = default;
};

// Whether the equalizer takes the type, and the sample layout it carries.
bool ParseEqualizerFormat(const AM_MEDIA_TYPE* type, EqualizerFormat* format);

// One complete filter state for one stream format: ten peaking sections and
// their per-channel states.
struct BiquadBank {
  double sections[kEqualizerBands][5];  // b0, b1, b2, a1, a2 (a0 normalised to 1)
  // Per section, one state per channel: neighbouring channels sit side by
  // side so that a pair of them is processed in one vector.
  alignas(16) double z1[kEqualizerBands][kEqualizerMaxChannels];
  alignas(16) double z2[kEqualizerBands][kEqualizerMaxChannels];
  unsigned channels;
  double gain;  // linear preamp before the first section
  bool flat;

  BiquadBank() { Reset(); }
  void Reset();
  void ClearStates();
  void Design(const EqualizerSettings& settings, double sampleRate, unsigned channelCount, bool reset);
  double ProcessSample(double x, unsigned channel);
  double ProcessInline(double x, unsigned channel);
  void ProcessPair(double& xa, double& xb, unsigned firstChannel);
  // `count` frames of the channel pair (first, first + 1), two values a frame,
  // in place: the same steps ProcessPair takes frame after frame, run with
  // the sections working on successive frames at once. False when a result
  // is not finite; the values and states are then left half done and the
  // caller takes the frames again one by one from saved states.
  bool ProcessPairBlock(double* values, size_t count, unsigned firstChannel);
  // The combined level of the sections in dB at `hz` for `sampleRate`.
  double LevelDb(double hz, double sampleRate) const;
};

// Whether ProcessPairBlock runs two sections in one four-lane vector when the
// processor has them (the default); off, every step takes two lanes. The
// results are the same either way.
void EqualizerUseWideVectors(bool use);

class CQmvSenqEqualizerFilter : public CTransInPlaceFilter, public IQmvSenqEqualizer {
 public:
  CQmvSenqEqualizerFilter(LPUNKNOWN outer, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IQmvSenqEqualizer
  STDMETHODIMP SetSettings(const EqualizerSettings* settings, BOOL isMusic) override;
  STDMETHODIMP GetActive(int* active) override;

  CBasePin* GetPin(int n) override;
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT Transform(IMediaSample* pSample) override;
  HRESULT Transform(IMediaSample*, IMediaSample*) override { return E_UNEXPECTED; }
  HRESULT StartStreaming() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT BreakConnect(PIN_DIRECTION dir) override;

  // Settings changed since the last design (for tests of the control path).
  bool HasPendingSettings();

 private:
  // The stream's type: the last type a sample carried, else the connection's.
  bool CurrentFormat(EqualizerFormat* format);

  CCritSec m_lock;
  EqualizerSettings m_settings;
  bool m_isMusic = false;
  bool m_pending = true;
  bool m_first = true;
  BiquadBank m_current;
  BiquadBank m_previous;
  // Frames taken a block at a time, channel pair after channel pair.
  static constexpr size_t kBlockFrames = 256;
  std::vector<double> m_blockValues;
  unsigned m_crossfadeLength = 0;
  unsigned m_crossfadeRemaining = 0;
  EqualizerFormat m_lastFormat;
  CMediaType m_sampleType;  // valid once a sample has changed the type
};
