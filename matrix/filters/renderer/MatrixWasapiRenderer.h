// MatrixWasapiRenderer: plays the matrix's 5.1 float stream on a Windows
// audio endpoint through WASAPI, exclusive when the endpoint takes one of
// the renderer's formats and shared otherwise.
//
// The renderer has no clock: every sample is written to the endpoint the
// moment it arrives and a full endpoint buffer holds the streaming thread
// back. The end of the stream is reported only once the endpoint has
// played what it was given, so a Stop that follows the completion notice
// does not cut the end of the track.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "matrix/filters/common/MatrixClasses.h"
#include "matrix/filters/renderer/SampleConversion.h"
#include "platform/audio/audioclient.h"
#include "platform/audio/mmdeviceapi.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/baseclasses/renbase.h"

namespace qmv::matrix {

// How long the end of the stream may wait for an endpoint whose queue does
// not shrink at all before the completion is reported anyway, beyond twice
// the time the endpoint buffer holds (an endpoint may take it in one gulp).
inline constexpr DWORD kDrainStallLimitMs = 2000;

class MatrixWasapiRenderer : public CBaseRenderer {
 public:
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* phr);

  MatrixWasapiRenderer(LPUNKNOWN outer, HRESULT* phr);
  ~MatrixWasapiRenderer() override;

  CBasePin* GetPin(int n) override;

  HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT BreakConnect() override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;

  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;

  // The input pin's end of stream: a thread of the renderer waits for the
  // endpoint to play out what is queued, then reports completion.
  HRESULT DeliverEndOfStream(CBaseInputPin* pin);

 private:
  HRESULT OpenEndpoint(bool reopening);
  HRESULT TryEndpointFormat(bool shared, RendererConversion conversion, DWORD mask);
  void ProbeFormatsAt48k();
  bool TryRecover(HRESULT error, bool* triedThisSample);
  HRESULT FailPlayback(HRESULT error);
  void CloseEndpoint();
  void StopAndResetClient();
  void ReleaseClients();
  void LogState(const wchar_t* event, HRESULT result);
  void LogFormatProbe(const wchar_t* mode, int conversion, const WAVEFORMATEXTENSIBLE& format, const wchar_t* stage,
                      HRESULT result);
  void LogFormatted(const wchar_t* format, ...);

  // Writes frames of 5.1 float to the endpoint; S_FALSE when cancelled
  // (`*written` says how far it got), an error when playback failed.
  HRESULT WriteFrames(const BYTE* data, UINT32 frames, bool logged, UINT64 index, UINT32* written);
  // WriteFrames, keeping what a pause interrupted for the resume.
  HRESULT WriteOrKeep(const BYTE* data, UINT32 frames, bool logged, UINT64 index);
  // Plays what a pause left over; S_FALSE when interrupted again.
  HRESULT WriteKeptFrames(bool logged, UINT64 index);
  void DrainThread(UINT64 generation);
  // Waits until the endpoint has played what it holds; false when playback
  // failed meanwhile (the graph has heard of that instead).
  bool DrainEndpoint(UINT64 generation);
  void WakeDrain(bool discard);
  void JoinDrain();

  std::mutex m_pinLock;
  CComPtr<IMMDevice> m_device;
  CComPtr<IAudioClient> m_audioClient;
  CComPtr<IAudioRenderClient> m_renderClient;
  WAVEFORMATEXTENSIBLE m_inputFormat{};
  WAVEFORMATEXTENSIBLE m_deviceFormat{};
  RendererConversion m_conversion = RendererConversion::Float32;
  UINT32 m_bufferFrames = 0;
  bool m_shared = false;
  bool m_opened = false;
  bool m_bitPerfect = true;
  std::wstring m_endpointName;
  std::wstring m_endpointId;
  UINT32 m_recoveryCount = 0;
  // Counted by the drain thread as it writes, reset and logged by the
  // streaming calls and Run.
  std::atomic<UINT64> m_framesSubmitted{0};
  bool m_resumeNeeded = false;

  std::atomic<bool> m_cancelled{true};
  std::atomic<bool> m_started{false};
  std::atomic<bool> m_resumeInProgress{false};
  std::atomic<UINT64> m_sampleCounter{0};

  // What a pause interrupted, played first when the stream resumes; Stop
  // and flushing discard it (by moving the generation on).
  std::vector<BYTE> m_kept;
  UINT64 m_keptGeneration = 0;
  std::atomic<bool> m_keepRemainder{false};
  std::atomic<bool> m_keptPending{false};  // m_kept holds frames
  std::atomic<UINT64> m_discardGeneration{0};

  // The end-of-stream drain; its thread takes no filter lock, so control
  // calls may join it while they hold one.
  std::thread m_drainThread;
  std::mutex m_drainThreadLock;
  std::atomic<bool> m_draining{false};
  // Wakes the drain when the filter changes state.
  std::mutex m_drainLock;
  std::condition_variable m_drainWake;
  UINT64 m_stateChanges = 0;
};

}  // namespace qmv::matrix
