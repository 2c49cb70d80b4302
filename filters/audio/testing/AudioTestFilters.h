// Filters the audio chain's tests build graphs with: a scripted push source
// of audio samples (optionally a file source with a name, optionally a
// stream selector, with seeking that records what it is asked) and a
// renderer that records what reaches it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/atlbase.h"
#include "platform/dshow/baseclasses/renbase.h"
#include "platform/dshow/baseclasses/source.h"
#include "platform/dshow/control.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/mmreg.h"
#include "platform/testing/FilterTestGraph.h"

namespace qmv::audiotest {

// A PCM or float wave format (extensible when `mask` is not 0).
WAVEFORMATEXTENSIBLE WaveFormat(WORD tag, WORD channels, DWORD rate, WORD bits, DWORD mask = 0);
// An audio media type around a wave format block of `size` bytes.
CMediaType AudioType(const WAVEFORMATEXTENSIBLE& format, ULONG size = 0);

struct ScriptedSample {
  std::vector<BYTE> data;
  bool timed = true;
  REFERENCE_TIME start = 0, stop = 0;
  bool discontinuity = false;
  bool withType = false;  // the sample carries the stream's type
};

// Constant frames of 16-bit samples: `frames` frames of `channels` channels,
// every sample `value`.
std::vector<BYTE> ConstantS16(int frames, int channels, int16_t value);

class ScriptedSource;

class ScriptedStream : public CSourceStream, public IMediaSeeking {
 public:
  ScriptedStream(ScriptedSource* source, HRESULT* phr, LPCWSTR name, const CMediaType& type);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // What the stream delivers, in order; then the end of the stream, or, when
  // `endless` is set, 10 ms samples of `endlessValue` with running times.
  std::vector<ScriptedSample> samples;
  bool endless = false;
  int16_t endlessValue = 0;
  // Set before each sample when given; the worker waits for it.
  HANDLE gate = nullptr;
  // Samples filled so far (each is then delivered).
  std::atomic<size_t> filled{0};
  CMediaType type;

  // Seeking requests that reached this pin.
  std::vector<double> rates;
  std::vector<LONGLONG> positions;

  STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
  STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
  STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
  STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
  STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
  STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
  STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
  STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override;
  STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD CurrentFlags, LONGLONG* pStop, DWORD StopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  STDMETHODIMP SetRate(double dRate) override;
  STDMETHODIMP GetRate(double* pdRate) override;
  STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

 protected:
  HRESULT FillBuffer(IMediaSample* pSample) override;
  HRESULT GetMediaType(CMediaType* pMediaType) override;
  HRESULT CheckMediaType(const CMediaType* pMediaType) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
  HRESULT OnThreadStartPlay() override;

 private:
  size_t m_next = 0;
  REFERENCE_TIME m_endlessTime = 0;  // media time of the next endless sample
  bool m_restarted = false;
};

// A push source with one or more pins. With `fileName` it answers
// IFileSourceFilter; with `selectable` streams it answers IAMStreamSelect.
class ScriptedSource : public CSource, public IFileSourceFilter, public IAMStreamSelect {
 public:
  ScriptedSource();

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  ScriptedStream* AddStream(LPCWSTR name, const CMediaType& type);
  ScriptedStream* Stream(int index) { return static_cast<ScriptedStream*>(m_paStreams[index]); }

  std::wstring fileName;
  struct Selectable {
    std::wstring name;
    GUID major;
    LCID lcid;
  };
  std::vector<Selectable> selectable;
  int enabled = 0;
  std::vector<LONG> enableCalls;

  STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP Count(DWORD* pcStreams) override;
  STDMETHODIMP Info(LONG lIndex, AM_MEDIA_TYPE** ppmt, DWORD* pdwFlags, LCID* plcid, DWORD* pdwGroup, LPWSTR* ppszName,
                    IUnknown** ppObject, IUnknown** ppUnk) override;
  STDMETHODIMP Enable(LONG lIndex, DWORD dwFlags) override;
};

// A renderer that keeps every sample it is given. It carries the class
// identifier the stream switcher takes as a downstream filter besides the
// audio renderers.
class RecordingRenderer : public CBaseRenderer {
 public:
  struct Record {
    std::vector<BYTE> data;
    bool timed = false;
    REFERENCE_TIME start = 0, stop = 0;
    bool discontinuity = false;
    bool typeChanged = false;
    CMediaType type;  // the connection type, or the type the sample brought
  };

  RecordingRenderer();

  // Renders as samples arrive instead of waiting for their time.
  bool immediate = true;
  // Waited for before each sample is kept, when set.
  HANDLE gate = nullptr;

  std::vector<Record> Records();
  size_t Count();
  // False when `count` records have not arrived within `timeoutMs`.
  bool WaitForCount(size_t count, DWORD timeoutMs);
  // Waits for a record that satisfies `test`; false on time-out.
  bool WaitFor(const std::function<bool(const Record&)>& test, DWORD timeoutMs);
  CMediaType ConnectionType();

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT DoRenderSample(IMediaSample* pMediaSample) override;
  HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override {
    return immediate ? S_OK : S_FALSE;
  }
  HRESULT SetMediaType(const CMediaType* pmt) override;

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Record> m_records;
  CMediaType m_current;
};

// A graph of the given filters, connected in pairs, with its control.
struct TestGraph : qmv::testing::FilterTestGraph {
  CComPtr<IMediaSeeking> seeking;

  TestGraph();
  HRESULT Add(IBaseFilter* filter, LPCWSTR name);
  // Connects output pin `from` (by index among the output pins) of `up` to the
  // first unconnected input pin of `down`, directly.
  HRESULT Connect(IBaseFilter* up, IBaseFilter* down, int from = 0);
};

// The n-th pin of a direction, or null.
CComPtr<IPin> PinOf(IBaseFilter* filter, PIN_DIRECTION direction, int index = 0);
std::wstring PinName(IPin* pin);

}  // namespace qmv::audiotest
