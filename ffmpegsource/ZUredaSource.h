// The ZUreda source filter: a file source that plays any local file
// libavformat demuxes and libavcodec decodes, on a "Video" pin (RGB32,
// bottom-up) and an "Audio" pin (16-bit stereo PCM). Universal is the
// filter, Output the pin of either kind; each pin decodes through a
// DecodeContext of its own.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "common/MediaTimeSeeking.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "ffmpegsource/DecodeContext.h"
#include "ffmpegsource/DialogueBoost.h"
#include "ffmpegsource/IQmvZUredaDialogueBoost.h"
#include "ffmpegsource/Variant.h"
#include "platform/dshow/baseclasses/source.h"

// Declared here so that users of this header need not include libswscale or libswresample.
struct SwsContext;
struct SwrContext;

namespace qmv::zureda {

class Universal;

// The base class's worker thread drives OnThreadCreate, OnThreadStartPlay and FillBuffer. Load and
// SeekTo exchange the context from outside that thread, Load before a worker exists and SeekTo
// after stopping it.
class Output : public CSourceStream {
 public:
  // Load passes the name as the platform mapped it for POSIX calls.
  Output(HRESULT* phr, Universal* owner, const std::string& utf8Name, int streamIndex, bool isVideo);
  ~Output() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT GetMediaType(CMediaType* pmt) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override;
  HRESULT Inactive() override;

  // A new context positioned at `start` in `slot`; S_OK or E_FAIL.
  HRESULT PrepareContext(LONGLONG start, DecodeContextPtr& slot);
  // Takes ownership of the context. Call it while the worker is not streaming, since m_context
  // itself has no lock.
  void InstallContext(DecodeContextPtr context, LONGLONG start, LONGLONG stop);

  bool IsVideo() const { return m_isVideo; }
  bool HardwareFailed() const { return m_hardwareFailed; }
  // Returned by reference so that the filter can raise it from the seeking thread while the worker
  // is busy.
  std::atomic<bool>& AbortRequested() { return m_abortRequested; }
  // To be checked before SendStop and SendRun: without a thread the base class reports failure,
  // which SeekTo would take for a failed seek.
  bool HasWorker() const { return ThreadExists(); }
  HRESULT SendStop() { return Stop(); }
  HRESULT SendRun() { return Run(); }

 protected:
  HRESULT FillBuffer(IMediaSample* pSample) override;
  HRESULT OnThreadCreate() override;
  HRESULT OnThreadStartPlay() override;

 private:
  int ResumeInSoftware();
  void ResetScaler();
  int ConvertToRgb32(AVFrame* frame, BYTE* destination);
  // The payloads: byte count and duration; audio may move `start`.
  HRESULT VideoPayload(AVFrame* frame, IMediaSample* sample, BYTE* buffer, LONG* bytes, LONGLONG* duration);
  HRESULT AudioPayload(AVFrame* frame, IMediaSample* sample, BYTE* buffer, LONGLONG* start, LONG* bytes,
                       LONGLONG* duration);
  void FreeResampler();
  HRESULT BuildMediaType(CMediaType* pmt);
  LONGLONG StreamTime(int64_t timestamp) const;

  Universal* m_owner;
  const Variant& m_variant;
  std::atomic<bool> m_abortRequested{false};
  // Separate for each pin, so video and audio read the file at their own pace.
  DecodeContextPtr m_context;
  SwsContext* m_legacyScaler = nullptr;
  SwsContext* m_threadedScaler = nullptr;
  AVFrame* m_scaledFrame = nullptr;
  // -1 equals AV_PIX_FMT_NONE, so no real frame format matches before one has been recorded.
  int m_scalerSourceFormat = -1;
  bool m_threadedScalerFailed = false;
  bool m_profileEnabled = false;
  int m_profileFrames = 0;
  double m_profileDecodeMs = 0;
  double m_profileConvertMs = 0;
  SwrContext* m_resampler = nullptr;
  std::string m_fileName;
  int m_streamIndex;
  bool m_isVideo;
  std::atomic<bool> m_hardwareFailed{false};
  bool m_resumePending = false;
  // Has no initializer here, so its value is indeterminate until code assigns one.
  int64_t m_lastVideoTimestamp;
  int m_width = 0, m_height = 0;
  int m_sampleRate = 0;
  // A custom layout owns heap memory: copy it with av_channel_layout_copy and release it with
  // av_channel_layout_uninit, not by plain assignment.
  AVChannelLayout m_resamplerLayout{};
  // -1 equals AV_SAMPLE_FMT_NONE and so differs from every real sample format.
  int m_resamplerFormat = -1;
  DialogueBoost m_boost;
  std::vector<float> m_floatBuffer;
  size_t m_sampleBytes = 0;
  LONGLONG m_lastEnd = 0;
  LONGLONG m_lastStart = 0;
  LONGLONG m_startOffset = 0;
  // 40 ms in 100 ns units, the frame time at 25 frames per second.
  LONGLONG m_frameDuration = 400000;
  LONGLONG m_segmentStart = 0;
  // INT64_MAX stands for no stop.
  LONGLONG m_segmentStop = INT64_MAX;
  // Starts true, because the first sample a pin delivers is marked as a discontinuity.
  bool m_discontinuityPending = true;
  bool m_contextFresh = false;
};

// CSource supplies identity, reference counting and the state lock; the other three interfaces are
// handed out through NonDelegatingQueryInterface.
class Universal : public CSource, public IFileSourceFilter, public CMediaTimeSeeking, public IQmvZUredaDialogueBoost {
 public:
  Universal(LPUNKNOWN pUnk, HRESULT* phr, const Variant& variant);
  ~Universal() override;

  static CUnknown* WINAPI CreateZUreda(LPUNKNOWN pUnk, HRESULT* phr);
  static CUnknown* WINAPI CreateTessaroute(LPUNKNOWN pUnk, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;

  // IFileSourceFilter
  STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

  // IQmvZUredaDialogueBoost
  STDMETHODIMP SetEnabled(BOOL enabled) override;

  // IMediaSeeking
  STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
  STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                 const GUID* pSourceFormat) override;
  STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  STDMETHODIMP SetRate(double dRate) override;
  STDMETHODIMP GetRate(double* pdRate) override;
  STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

  const Variant& GetVariant() const { return m_variant; }
  bool BoostEnabled() const { return m_boostEnabled.load(std::memory_order_relaxed); }
  // The pin that answers IMediaSeeking.
  Output* SeekingPin();
  // No range check: n must lie between 0 and m_iPins - 1. The cast holds because Load adds pins of
  // type Output.
  Output* Pin(int n) { return static_cast<Output*>(m_paStreams[n]); }

 private:
  // This and SeekTo expect the caller to hold pStateLock.
  LONGLONG CurrentPosition();
  HRESULT SeekTo(LONGLONG start, LONGLONG stop);
  void DeletePins();

  const Variant& m_variant;
  // On by default, so a player that does not call SetEnabled gets the boost where the variant has
  // it.
  std::atomic<bool> m_boostEnabled{true};
  std::wstring m_fileName;
  // Stays 0 when m_hasDuration is false, and is then no real length.
  LONGLONG m_duration = 0;
  LONGLONG m_segmentStart = 0;
  // INT64_MAX until Load finds a duration; SetPositions can narrow it.
  LONGLONG m_segmentStop = INT64_MAX;
  // The position reported while the filter is not running; Pause, Stop and SeekTo renew it.
  LONGLONG m_latchedPosition = 0;
  bool m_hasDuration = false;
  // True only with both a known duration and an input that supports ordinary byte seeks.
  bool m_seekable = false;
};

}  // namespace qmv::zureda
