// PcmRenderer: the dedicated audio renderer of the suite, one source built
// twice (Quor-Lossless-Renderer and Quor-Lossy-Renderer). It takes integer
// PCM (and, in the lossy build, 32-bit float), DSD as DoP or native DSD,
// opens the output device the settings choose when it connects (WASAPI
// exclusive, a shared fall-back or an ASIO driver) and writes every sample to
// it as soon as it arrives: the device's buffer paces the stream, and no
// clock is given or followed. At the end of the stream it drains the device
// before the graph hears EC_COMPLETE.
//
// Threads: the graph's thread changes states and opens the device; the
// upstream streaming thread renders, ends the stream and drains, inside the
// base class's interface and renderer locks; an ASIO driver's thread fills
// its buffers. A state change sets the atomic output-held flag before it
// takes a lock, so that a write or drain waiting on the streaming thread gives
// way within a millisecond.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/audioclient.h"
#include "platform/audio/mmdeviceapi.h"
#include "platform/dshow/baseclasses/streams.h"
#include "common/RegistryContract.h"
#include "renderers/AsioHost.h"
#include "renderers/CompatibilityResampler.h"
#include "renderers/FloatConversion.h"
#include "renderers/PcmAudioControl.h"
#include "renderers/QuorMediaTypes.h"
#include "renderers/QuorPlaybackStatus.h"

namespace quor {

// What differs between the two libraries built from this source.
struct RendererBuild {
  bool lossy;
  const wchar_t* filterName;
  const CLSID* filterClsid;
  const wchar_t* pageName;
  const CLSID* pageClsid;
  const wchar_t* settingsKey;  // under HKEY_CURRENT_USER
  const wchar_t* traceSource;  // the gap trace's source field
};
// Defined by each library.
extern const RendererBuild g_rendererBuild;
// The gap trace's source field of this library's events.
inline const wchar_t* Source() { return g_rendererBuild.traceSource; }

// The "Playback Status" page (PlaybackStatusPage.h), as the library's class
// factory makes it.
CUnknown* WINAPI CreatePlaybackStatusPage(LPUNKNOWN outer, HRESULT* phr);

// The suite's lossless decoder: the lossless build does not look for video on
// its unconnected outputs.
DEFINE_GUID(CLSID_QuorLosslessDecoder, 0x6E1E6B71, 0x4668, 0x4632, 0x91, 0xF8, 0x50, 0xE3, 0x19, 0xDA, 0x9B, 0x30);

class PcmRenderer : public CBaseRenderer, public ISpecifyPropertyPages, public QuorPlaybackStatus {
 public:
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* phr);
  ~PcmRenderer() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Every sample is written as soon as it arrives.
  HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
  HRESULT SendEndOfStream() override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT BreakConnect() override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT DoRenderSample(IMediaSample* pMediaSample) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;

  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;

  // ISpecifyPropertyPages
  STDMETHODIMP GetPages(CAUUID* pPages) override;
  // QuorPlaybackStatus
  STDMETHODIMP GetStatusText(BSTR* text) override;

 private:
  explicit PcmRenderer(LPUNKNOWN outer, HRESULT* phr);

  // Sample path and drain.
  HRESULT WritePendingToDevice();
  HRESULT ReportStreamingError(HRESULT hr);
  HRESULT GraphCarriesVideo(bool* video);
  HRESULT RenderToAsio(const uint8_t* data, size_t bytes);
  HRESULT RenderToWasapi(const uint8_t* data, size_t bytes, bool discontinuity);
  HRESULT QueueSilenceTail(UINT32 frames);
  void ApplyDeviceVolume(size_t from);
  void ResetDeviceStream();
  uint64_t Self() const { return reinterpret_cast<uint64_t>(this); }

  // Device selection and the back ends.
  HRESULT OpenDevice();
  HRESULT OpenPreferredDevice();
  HRESULT OpenSharedFallback(HRESULT preferredFailure);
  HRESULT OpenWasapiExclusive();
  void CloseDevice();
  DWORD ReadBackendSetting(WORD channels);
  bool ReadBitPerfectSetting(WORD channels);
  std::wstring ReadStringSetting(WORD channels, const qmv::contract::Value qmv::contract::renderer::OutputSet::*value);
  DWORD ReadDeviceIdSetting(WORD channels, std::wstring* id);
  bool ReadStrictSpeakerLayout();
  bool DopConfirmed(const std::wstring& endpointId);
  void DescribeEndpoint(IMMDevice* device);

  // Status text.
  void BuildConnectionText(int backEnd);
  void SetDeviceStatusText(const std::wstring& text);
  std::wstring CopyDeviceStatusText();

  std::atomic<bool> m_traceFirstSample{true};
  std::atomic<bool> m_traceFirstSubmit{true};
  std::mutex m_statusLock;
  std::wstring m_deviceStatusText = L"No stream connected.";
  std::wstring m_deviceDescription;
  std::atomic<LONG> m_playbackState{0};  // 0 stopped, 1 paused, 2 running
  std::atomic<HRESULT> m_playbackError{0};
  PcmAudioControl m_audioControl;
  bool m_floatInput = false;             // lossy build
  uint32_t m_ditherState = kDitherSeed;  // lossy build
  std::unique_ptr<AsioHost> m_asio;
  IAudioClient* m_audioClient = nullptr;
  IAudioRenderClient* m_renderClient = nullptr;
  DWORD m_deviceRate = 0;
  UINT32 m_bufferFrames = 0;
  bool m_clientStarted = false;
  CompatibilityResampler m_resampler;
  bool m_compatibilityMode = false;
  bool m_sharedFallback = false;
  HRESULT m_exclusiveFailure = S_OK;
  WAVEFORMATEXTENSIBLE m_inputFormat{};
  WAVEFORMATEXTENSIBLE m_deviceFormat{};
  bool m_isDoP = false;
  bool m_isNativeDsd = false;
  int m_expectedDopMarker = -1;
  std::atomic<bool> m_outputHeld{true};
  std::vector<uint8_t> m_pending;
  size_t m_pendingOffset = 0;
  std::vector<int32_t> m_floatBuffer;  // the converted samples of a float block
  std::vector<uint8_t> m_volumeCopy;   // a volume-scaled copy for the ASIO path
};

}  // namespace quor
