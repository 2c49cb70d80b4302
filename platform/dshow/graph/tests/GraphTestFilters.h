// Filters of the graph tests' own, on the DirectShow base classes: a tone
// source (seekable, optionally a file source), a gain (in place), a widening
// converter from 8-bit to 16-bit PCM (the transform the mapper finds) and a
// recording renderer that accepts 16-bit PCM only.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dshow/baseclasses/ctlutil.h"
#include "platform/dshow/baseclasses/streams.h"

namespace graphtest {

DEFINE_GUID(CLSID_GraphTone, 0x5E1D0C00, 0x0001, 0x4A00, 0x9A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
DEFINE_GUID(CLSID_GraphGain, 0x5E1D0C00, 0x0002, 0x4A00, 0x9A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);
DEFINE_GUID(CLSID_GraphWiden, 0x5E1D0C00, 0x0003, 0x4A00, 0x9A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03);
DEFINE_GUID(CLSID_GraphRecorder, 0x5E1D0C00, 0x0004, 0x4A00, 0x9A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04);
DEFINE_GUID(CLSID_GraphToneFile, 0x5E1D0C00, 0x0005, 0x4A00, 0x9A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05);

constexpr DWORD kRate = 1000;  // frames per second of every test stream

// Mono PCM at kRate with the given sample width.
CMediaType PcmType(WORD bits);
// The value the tone carries in frame `n`.
inline int ToneValue(LONGLONG n, WORD bits) {
  return bits == 8 ? static_cast<int>(n % 100) : static_cast<int>(n % 30000);
}

class ToneSource;

class TonePin : public CSourceStream, public CSourceSeeking {
 public:
  TonePin(HRESULT* phr, ToneSource* parent, LONGLONG frames, int framesPerSample, WORD bits);

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    return CSourceStream::GetOwner()->QueryInterface(riid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return CSourceStream::GetOwner()->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return CSourceStream::GetOwner()->Release(); }
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) NonDelegatingAddRef() override { return CSourceStream::NonDelegatingAddRef(); }
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override { return CSourceStream::NonDelegatingRelease(); }

  HRESULT FillBuffer(IMediaSample* pSample) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
  HRESULT GetMediaType(CMediaType* pmt) override;
  HRESULT OnThreadCreate() override;
  HRESULT OnThreadStartPlay() override;

  // While held, FillBuffer delivers nothing (a renderer then cannot cue).
  void Hold(bool hold);
  void SetFrames(LONGLONG frames) {
    m_frames = frames;
    m_rtDuration = frames * UNITS / kRate;
    m_rtStop = m_rtDuration;
  }

 protected:
  HRESULT ChangeStart() override;
  HRESULT ChangeStop() override { return S_OK; }
  HRESULT ChangeRate() override { return m_dRateSeeking == 1.0 ? S_OK : E_INVALIDARG; }

 private:
  LONGLONG FrameAt(REFERENCE_TIME t) const { return t * kRate / UNITS; }

  CCritSec m_seekLock;
  LONGLONG m_frames;
  int m_framesPerSample;
  WORD m_bits;
  LONGLONG m_next = 0;
  REFERENCE_TIME m_segmentStart = 0;
  std::mutex m_holdLock;
  std::condition_variable m_holdChanged;
  bool m_hold = false;
};

class ToneSource : public CSource, public IFileSourceFilter {
 public:
  // A file source reads nothing but its file's name: Load records it (and the
  // media type given) and the stream lasts as many frames as the file has bytes.
  ToneSource(LONGLONG frames, int framesPerSample = 50, WORD bits = 16, bool fileSource = false);
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP Load(LPCOLESTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;
  TonePin* Pin() const { return m_pin; }
  IPin* Out() const { return static_cast<CBasePin*>(m_pin); }

  std::wstring m_loaded;
  CMediaType m_loadedType;

 private:
  TonePin* m_pin;
  bool m_fileSource;
};

class GainFilter : public CTransInPlaceFilter {
 public:
  explicit GainFilter(int gain = 2);
  HRESULT CheckInputType(const CMediaType* mt) override;
  HRESULT Transform(IMediaSample* pSample) override;
  IPin* In() { return GetPin(0); }
  IPin* Out() { return GetPin(1); }
  int m_gain;
};

class WidenFilter : public CTransformFilter {
 public:
  explicit WidenFilter(LPUNKNOWN outer = nullptr);
  HRESULT CheckInputType(const CMediaType* mt) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
  HRESULT GetMediaType(int pos, CMediaType* pmt) override;
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override;
};

class RecordingRenderer : public CBaseRenderer, public IBasicAudio {
 public:
  // With `offerClock` the renderer is a clock (as an audio renderer is); with
  // `audio` it has a volume (IBasicAudio).
  explicit RecordingRenderer(bool offerClock = false, bool audio = false);
  ~RecordingRenderer() override;
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP put_Volume(LONG volume) override {
    if (volume > 0 || volume < -10000) return E_INVALIDARG;
    m_volume = volume;
    return S_OK;
  }
  STDMETHODIMP get_Volume(LONG* volume) override {
    *volume = m_volume;
    return S_OK;
  }
  STDMETHODIMP put_Balance(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_Balance(LONG*) override { return E_NOTIMPL; }
  LONG m_volume = 0;
  std::function<void()> m_onCheck;  // called as each media type is checked
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT DoRenderSample(IMediaSample* pSample) override;
  HRESULT BeginFlush() override;

  struct Rendered {
    REFERENCE_TIME start, stop, segment;
    int first;  // first value of the sample
  };
  std::vector<Rendered> Renders();
  int Flushes() const { return m_flushes; }
  IPin* In() { return GetPin(0); }
  void Forget();

 private:
  std::mutex m_lock;
  std::vector<Rendered> m_renders;
  std::atomic<int> m_flushes{0};
  CSystemClock* m_clock = nullptr;
  bool m_audio;
};

// A reference held for the test's scope.
template <class T>
struct Held {
  explicit Held(T* p) : ptr(p) { ptr->NonDelegatingAddRef(); }
  ~Held() { ptr->NonDelegatingRelease(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  T* operator->() const { return ptr; }
  T* get() const { return ptr; }
  IBaseFilter* filter() const { return static_cast<IBaseFilter*>(ptr); }
  T* ptr;
};

// Makes CLSID_GraphWiden, CLSID_GraphGain and CLSID_GraphToneFile creatable.
void RegisterTestClasses();

}  // namespace graphtest
