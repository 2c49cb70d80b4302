// The DV Splitter works on its upstream's thread: each frame that comes in
// goes out whole on the video pin and as de-shuffled PCM on the audio pins,
// the sound first, so a renderer holding the first picture of a pause
// never keeps the sound renderer from its first samples.
//
// What the pins carry is fixed by the input's DVINFO: the line system by
// the video source pack, the audio pins and their rates by the two audio
// source packs. A frame whose own packs say otherwise (a tape with another
// rate further on) keeps its picture and loses its sound; a sample that is
// no whole frame of the system goes nowhere.
#include "platform/capture/DvSplitter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "platform/capture/CaptureSource.h"
#include "platform/capture/DvFrames.h"
#include "platform/capture/FanOutPin.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"

namespace qmv::platform::capture {

namespace {

// What the input's format gives the outputs.
struct DvLayout {
  bool is625 = false;
  int audioPins = 0;
  DvAudioPack audio[2];
};

// The 50/60 flag of the video source pack's third byte.
bool Is625(const DVINFO& info) { return ((info.dwDVVAuxSrc >> 16) & 0x20) != 0; }

bool LayoutOf(const CMediaType& mt, DvLayout& layout) {
  if (mt.majortype != MEDIATYPE_Interleaved || mt.subtype != MEDIASUBTYPE_dvsd || mt.formattype != FORMAT_DvInfo ||
      !mt.pbFormat || mt.cbFormat < sizeof(DVINFO))
    return false;
  DVINFO info;
  std::memcpy(&info, mt.pbFormat, sizeof(info));
  layout = DvLayout();
  layout.is625 = Is625(info);
  layout.audio[0] = DescribeDvAudioPack(info.dwDVAAuxSrc, layout.is625);
  layout.audio[1] = DescribeDvAudioPack(info.dwDVAAuxSrc1, layout.is625);
  if (layout.audio[0].present) {
    layout.audioPins = 1;
    // Only 12-bit sound has a second pair, in the second half.
    if (layout.audio[0].twelveBit && layout.audio[1].present && layout.audio[1].twelveBit) layout.audioPins = 2;
  }
  return true;
}

void MakeVideoType(bool is625, CMediaType& mt) {
  const std::size_t bytes = is625 ? kDv625FrameBytes : kDv525FrameBytes;
  const REFERENCE_TIME frameTime = is625 ? kDv625FrameTime : kDv525FrameTime;
  mt = CMediaType();
  mt.SetType(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_dvsd);
  mt.SetFormatType(&FORMAT_VideoInfo);
  mt.SetTemporalCompression(FALSE);
  mt.SetSampleSize(static_cast<ULONG>(bytes));
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  if (!vih) return;
  std::memset(vih, 0, sizeof(VIDEOINFOHEADER));
  vih->AvgTimePerFrame = frameTime;
  vih->dwBitRate = static_cast<DWORD>(bytes * 8 * 10000000 / static_cast<std::size_t>(frameTime));
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = kDvWidth;
  vih->bmiHeader.biHeight = is625 ? 576 : 480;
  vih->bmiHeader.biPlanes = 1;
  vih->bmiHeader.biBitCount = 24;
  vih->bmiHeader.biCompression = MEDIASUBTYPE_dvsd.Data1;
  vih->bmiHeader.biSizeImage = static_cast<DWORD>(bytes);
}

void MakeAudioType(DWORD rate, CMediaType& mt) {
  mt = CMediaType();
  mt.SetType(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  mt.SetTemporalCompression(FALSE);
  mt.SetSampleSize(4);
  auto* wfx = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
  if (!wfx) return;
  std::memset(wfx, 0, sizeof(WAVEFORMATEX));
  wfx->wFormatTag = WAVE_FORMAT_PCM;
  wfx->nChannels = 2;
  wfx->nSamplesPerSec = rate;
  wfx->nAvgBytesPerSec = rate * 4;
  wfx->nBlockAlign = 4;
  wfx->wBitsPerSample = 16;
}

class CDvSplitter;

// The video pin (pair -1) or the audio pin of one stereo pair.
class CDvOutputPin final : public CBaseOutputPin {
 public:
  CDvOutputPin(CDvSplitter* splitter, CCritSec* lock, HRESULT* phr, LPCWSTR name, int pair);

  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
  STDMETHODIMP Notify(IBaseFilter*, Quality) override { return E_NOTIMPL; }

  // Sends `bytes` with the frame's times and flags.
  HRESULT Send(const BYTE* bytes, long length, IMediaSample* frame);

 private:
  CDvSplitter* m_splitter;
  int m_pair;
};

class CDvInputPin final : public CFanOutInputPin {
 public:
  CDvInputPin(CDvSplitter* splitter, CCritSec* lock, CCritSec* receiveLock, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT CompleteConnect(IPin* receive) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;

 protected:
  void ForEachConnectedOutput(const std::function<void(CBaseOutputPin&)>& call) override;

 private:
  CDvSplitter* m_splitter;
};

class CDvSplitter final : public CBaseFilter {
 public:
  CDvSplitter(LPUNKNOWN outer, HRESULT* phr) : CBaseFilter(L"DV Splitter", outer, &m_lock, CLSID_DVSplitter) {
    m_input = std::make_unique<CDvInputPin>(this, &m_lock, &m_receiveLock, phr);
    // The outputs exist from the start, shown once the input is connected:
    // a pin a peer holds is never destroyed before the filter.
    m_outputs[0] = std::make_unique<CDvOutputPin>(this, &m_lock, phr, L"DVVidOut0", -1);
    m_outputs[1] = std::make_unique<CDvOutputPin>(this, &m_lock, phr, L"AudOut00", 0);
    m_outputs[2] = std::make_unique<CDvOutputPin>(this, &m_lock, phr, L"AudOut01", 1);
  }

  int GetPinCount() override { return 1 + m_shownOutputs; }
  CBasePin* GetPin(int n) override {
    if (n == 0) return m_input.get();
    return n > 0 && n <= m_shownOutputs ? m_outputs[static_cast<std::size_t>(n - 1)].get() : nullptr;
  }

  const DvLayout& Layout() const { return m_layout; }
  CDvInputPin* Input() { return m_input.get(); }

  // The type an output carries for `layout`; false when the layout has no such pin.
  static bool OutputType(const DvLayout& layout, int pair, CMediaType& mt) {
    if (pair < 0) {
      MakeVideoType(layout.is625, mt);
      return true;
    }
    if (pair >= layout.audioPins) return false;
    MakeAudioType(layout.audio[pair].rate, mt);
    return true;
  }

  // Whether a new input type keeps what the connected outputs carry.
  bool KeepsConnectedOutputs(const DvLayout& layout) {
    for (int i = 0; i < 3; ++i) {
      CDvOutputPin* out = m_outputs[static_cast<std::size_t>(i)].get();
      if (!out->IsConnected()) continue;
      CMediaType mt;
      if (!OutputType(layout, i - 1, mt) || !(mt == out->CurrentMediaType())) return false;
    }
    return true;
  }

  void SetLayout(const DvLayout& layout) {
    m_layout = layout;
    const int shown = 1 + layout.audioPins;
    if (shown != m_shownOutputs) {
      m_shownOutputs = shown;
      IncrementPinVersion();
    }
  }

  HRESULT Split(IMediaSample* sample);
  void ForEachConnectedOutput(const std::function<void(CBaseOutputPin&)>& call) {
    for (int i = 0; i < m_shownOutputs; ++i)
      if (m_outputs[static_cast<std::size_t>(i)]->IsConnected()) call(*m_outputs[static_cast<std::size_t>(i)]);
  }

 private:
  CCritSec m_lock;
  CCritSec m_receiveLock;
  std::unique_ptr<CDvInputPin> m_input;
  std::array<std::unique_ptr<CDvOutputPin>, 3> m_outputs;
  int m_shownOutputs = 0;
  DvLayout m_layout;
  std::vector<int16_t> m_pcm;
};

CDvOutputPin::CDvOutputPin(CDvSplitter* splitter, CCritSec* lock, HRESULT* phr, LPCWSTR name, int pair)
    : CBaseOutputPin(L"DV Splitter output", splitter, lock, phr, name), m_splitter(splitter), m_pair(pair) {}

HRESULT CDvOutputPin::CheckMediaType(const CMediaType* mt) {
  if (!m_splitter->Input()->IsConnected()) return VFW_E_NOT_CONNECTED;
  CMediaType ours;
  if (!CDvSplitter::OutputType(m_splitter->Layout(), m_pair, ours)) return VFW_E_TYPE_NOT_ACCEPTED;
  return *mt == ours ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CDvOutputPin::GetMediaType(int position, CMediaType* mt) {
  if (!m_splitter->Input()->IsConnected()) return VFW_E_NOT_CONNECTED;
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return CDvSplitter::OutputType(m_splitter->Layout(), m_pair, *mt) ? S_OK : VFW_S_NO_MORE_ITEMS;
}

HRESULT CDvOutputPin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
  const DvLayout& layout = m_splitter->Layout();
  // A whole frame, or the most samples of a frame's sound in any system.
  const long bytes = m_pair < 0 ? static_cast<long>(layout.is625 ? kDv625FrameBytes : kDv525FrameBytes) : 1944 * 4;
  props->cbBuffer = std::max<LONG>(props->cbBuffer, bytes);
  if (props->cBuffers <= 0) props->cBuffers = m_pair < 0 ? 4 : 16;
  if (props->cbAlign <= 0) props->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = alloc->SetProperties(props, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < bytes ? E_FAIL : S_OK;
}

HRESULT CDvOutputPin::Send(const BYTE* bytes, long length, IMediaSample* frame) {
  IMediaSample* out = nullptr;
  HRESULT hr = GetDeliveryBuffer(&out, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  BYTE* to = nullptr;
  if (FAILED(out->GetPointer(&to)) || out->GetSize() < length) {
    out->Release();
    return E_UNEXPECTED;
  }
  std::memcpy(to, bytes, static_cast<std::size_t>(length));
  out->SetActualDataLength(length);
  REFERENCE_TIME start = 0, stop = 0;
  const HRESULT timed = frame->GetTime(&start, &stop);
  if (timed == S_OK)
    out->SetTime(&start, &stop);
  else if (timed == VFW_S_NO_STOP_TIME)
    out->SetTime(&start, nullptr);
  LONGLONG mediaStart = 0, mediaStop = 0;
  if (frame->GetMediaTime(&mediaStart, &mediaStop) == S_OK) out->SetMediaTime(&mediaStart, &mediaStop);
  out->SetSyncPoint(TRUE);
  out->SetDiscontinuity(frame->IsDiscontinuity() == S_OK);
  hr = Deliver(out);
  out->Release();
  return hr;
}

HRESULT CDvSplitter::Split(IMediaSample* sample) {
  BYTE* frame = nullptr;
  if (FAILED(sample->GetPointer(&frame))) return E_UNEXPECTED;
  const long length = sample->GetActualDataLength();
  bool is625 = false;
  if (length <= 0 || !ReadDvFrameSystem(frame, static_cast<std::size_t>(length), is625) || is625 != m_layout.is625)
    return S_OK;  // no frame of this stream: nothing to send
  HRESULT result = S_OK;
  int failed = 0, connected = 0;
  auto note = [&](HRESULT hr) {
    ++connected;
    if (hr != S_OK && !failed++) result = hr;
  };
  for (int pair = 0; pair < m_layout.audioPins; ++pair) {
    CDvOutputPin& pin = *m_outputs[static_cast<std::size_t>(pair + 1)];
    if (!pin.IsConnected()) continue;
    DWORD packBits = 0;
    const DvAudioPack pack =
        FindDvAudioPack(frame, is625, pair, 0x50, packBits) ? DescribeDvAudioPack(packBits, is625) : DvAudioPack();
    // Sound that is not what the pin carries is left out, its picture kept.
    if (!pack.present || pack.rate != m_layout.audio[pair].rate || pack.twelveBit != m_layout.audio[0].twelveBit)
      continue;
    m_pcm.clear();
    const int frames = ReadDvAudioPair(frame, is625, pair, pack, m_pcm);
    if (frames > 0) note(pin.Send(reinterpret_cast<const BYTE*>(m_pcm.data()), frames * 4, sample));
  }
  CDvOutputPin& video = *m_outputs[0];
  if (video.IsConnected()) note(video.Send(frame, length, sample));
  // One output that cannot take more does not stop the others.
  return connected && failed == connected ? result : S_OK;
}

CDvInputPin::CDvInputPin(CDvSplitter* splitter, CCritSec* lock, CCritSec* receiveLock, HRESULT* phr)
    : CFanOutInputPin(L"DV Splitter input", splitter, lock, receiveLock, phr, L"Input"), m_splitter(splitter) {}

void CDvInputPin::ForEachConnectedOutput(const std::function<void(CBaseOutputPin&)>& call) {
  m_splitter->ForEachConnectedOutput(call);
}

HRESULT CDvInputPin::CheckMediaType(const CMediaType* mt) {
  DvLayout layout;
  if (!LayoutOf(*mt, layout)) return VFW_E_TYPE_NOT_ACCEPTED;
  return m_splitter->KeepsConnectedOutputs(layout) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CDvInputPin::CompleteConnect(IPin* receive) {
  HRESULT hr = CBaseInputPin::CompleteConnect(receive);
  if (FAILED(hr)) return hr;
  DvLayout layout;
  if (!LayoutOf(m_mt, layout)) return VFW_E_TYPE_NOT_ACCEPTED;
  m_splitter->SetLayout(layout);
  return S_OK;
}

STDMETHODIMP CDvInputPin::Receive(IMediaSample* sample) {
  CAutoLock lock(m_receiveLock);
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  return m_splitter->Split(sample);
}

}  // namespace

void MakeInterleavedDvType(const DVINFO& info, CMediaType& mt) {
  mt = CMediaType();
  mt.SetType(&MEDIATYPE_Interleaved);
  mt.SetSubtype(&MEDIASUBTYPE_dvsd);
  mt.SetFormatType(&FORMAT_DvInfo);
  mt.SetTemporalCompression(FALSE);
  mt.SetSampleSize(static_cast<ULONG>(Is625(info) ? kDv625FrameBytes : kDv525FrameBytes));
  if (BYTE* block = mt.AllocFormatBuffer(sizeof(info))) std::memcpy(block, &info, sizeof(info));
}

HRESULT CreateDvSplitter(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateFilterObject<CDvSplitter>(outer, riid, ppv);
}

}  // namespace qmv::platform::capture
