// The AVI Mux (CLSID_AviDest): every connected input is a stream of an AVI
// file written through the IStream of the filter behind its output pin (the
// File Writer). The headers go out when the graph starts, each sample is a
// chunk of the "movi" list in the order samples arrive, and when the streams
// end or the graph stops the index is written and the headers' counts and
// sizes are filled in, and the writer is told the file is complete.
//
// Video takes VIDEOINFOHEADER formats (the stream's rate from
// AvgTimePerFrame), audio WAVEFORMATEX formats. The file is AVI 1.0: it
// stops growing short of 4 GiB, and a sample that would pass that is refused
// with EC_ERRORABORT (ERROR_FILE_TOO_LARGE), the file written so far staying
// whole.
//
// Its IMediaSeeking tells how far the recording got: the current position
// and the duration are the latest sample end written in this run (media
// time only); it cannot be positioned.
#include "platform/capture/AviMux.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <vector>

#include "platform/capture/CaptureSource.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/captureif.h"
#include "platform/dshow/mmreg.h"

namespace qmv::platform::capture {

namespace {

constexpr DWORD kKeyFrame = 0x10;        // AVIIF_KEYFRAME
constexpr DWORD kHasIndex = 0x10;        // AVIF_HASINDEX
constexpr DWORD kIsInterleaved = 0x100;  // AVIF_ISINTERLEAVED
// Chunk offsets and the RIFF size are stored as 32-bit values, so the file must end below
// 0xFFFFFFFF. Another 1 MiB is kept free under that, which puts the ceiling at 4293918719 bytes.
constexpr ULONGLONG kLimit = 0xFFFFFFFFULL - (1 << 20);

// The first character goes in the lowest byte, so Put32 writes the code in reading order: "RIFF"
// becomes 0x46464952 and lands in the file as R, I, F, F.
constexpr DWORD Fourcc(const char (&s)[5]) {
  return static_cast<DWORD>(static_cast<BYTE>(s[0])) | (static_cast<DWORD>(static_cast<BYTE>(s[1])) << 8) |
         (static_cast<DWORD>(static_cast<BYTE>(s[2])) << 16) | (static_cast<DWORD>(static_cast<BYTE>(s[3])) << 24);
}

// Writes the lowest byte first whatever the host's byte order: 56 goes out as 38 00 00 00 in hex.
void Put32(std::vector<BYTE>& out, DWORD v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<BYTE>(v >> (8 * i)));
}
void Put16(std::vector<BYTE>& out, WORD v) {
  out.push_back(static_cast<BYTE>(v));
  out.push_back(static_cast<BYTE>(v >> 8));
}

class CAviMux;

// Begin makes one for each connected input, Write adds to its counts, and Finish copies those
// counts into the header at strhAt. All of this happens under the mux's m_fileLock.
struct AviStream {
  bool video = false;
  std::vector<BYTE> format;  // strf: BITMAPINFOHEADER or WAVEFORMATEX
  DWORD handler = 0;
  // rate / scale is the number of units per second, a unit being a video frame or an audio block.
  // sampleSize stays 0 for video and is the block size for audio.
  DWORD scale = 1, rate = 1, sampleSize = 0;
  LONG width = 0, height = 0;
  DWORD chunkId = 0;
  DWORD length = 0;  // frames, or audio blocks
  DWORD largest = 0;
  std::size_t strhAt = 0;  // where its header's fields start in the file
  bool ended = false;
};

// Passes samples and the end of the stream to the mux under its `index`. AddInput sets that index
// to the pin's place in m_inputs, and the mux looks the stream up by it in m_streamOf.
class CAviMuxInputPin final : public CBaseInputPin {
 public:
  CAviMuxInputPin(CAviMux* mux, CCritSec* lock, HRESULT* phr, LPCWSTR name);
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT CompleteConnect(IPin* receive) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;
  int index = 0;

 private:
  // Not counted: the mux owns its pins, so it outlives them.
  CAviMux* m_mux;
};

// No sample is delivered through this pin. The connection serves to find the peer's IStream, and
// Finish uses it to send the end of the stream.
class CAviMuxOutputPin final : public CBaseOutputPin {
 public:
  CAviMuxOutputPin(CBaseFilter* mux, CCritSec* lock, HRESULT* phr)
      : CBaseOutputPin(L"AVI Mux output", mux, lock, phr, L"AVI Out") {}
  HRESULT CheckMediaType(const CMediaType* mt) override {
    return mt->majortype == MEDIATYPE_Stream && (mt->subtype == MEDIASUBTYPE_Avi || mt->subtype == GUID_NULL)
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Stream);
    mt->SetSubtype(&MEDIASUBTYPE_Avi);
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    // Everything goes through the writer's IStream; the allocator is a formality.
    props->cBuffers = std::max<LONG>(props->cBuffers, 1);
    props->cbBuffer = std::max<LONG>(props->cbBuffer, 16);
    if (props->cbAlign <= 0) props->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    return alloc->SetProperties(props, &actual);
  }
  // Refuses a peer without IStream at connection time rather than when the graph starts. The
  // pointer got here is dropped again; Begin asks for its own for each run.
  HRESULT CompleteConnect(IPin* receive) override {
    HRESULT hr = CBaseOutputPin::CompleteConnect(receive);
    if (FAILED(hr)) return hr;
    ATL::CComPtr<IStream> stream;
    return SUCCEEDED(receive->QueryInterface(&stream)) ? S_OK : VFW_E_NO_TRANSPORT;
  }
  STDMETHODIMP Notify(IBaseFilter*, Quality) override { return E_NOTIMPL; }
};

class CAviMux final : public CBaseFilter, public IMediaSeeking {
 public:
  CAviMux(LPUNKNOWN outer, HRESULT* phr) : CBaseFilter(L"AVI Mux", outer, &m_lock, CLSID_AviDest) {
    m_output = std::make_unique<CAviMuxOutputPin>(this, &m_lock, phr);
    AddInput(phr);
  }
  // Completes a file that is still open, but sends nothing downstream. It does nothing when Stop
  // or the last stream's end has already finished the file.
  ~CAviMux() override { Finish(false); }

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    CheckPointer(ppv, E_POINTER);
    if (riid == __uuidof(IMediaSeeking)) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }

  // IMediaSeeking: progress of the file being written.
  STDMETHODIMP GetCapabilities(DWORD* capabilities) override {
    CheckPointer(capabilities, E_POINTER);
    *capabilities = AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetDuration;
    return S_OK;
  }
  STDMETHODIMP CheckCapabilities(DWORD* capabilities) override {
    CheckPointer(capabilities, E_POINTER);
    // The request is masked in place, so the caller reads back what is supported. Asking for
    // nothing or only for supported flags gives S_OK, a mix gives S_FALSE, and only unsupported
    // flags give E_FAIL.
    const DWORD asked = *capabilities;
    *capabilities &= AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetDuration;
    if (asked && !*capabilities) return E_FAIL;
    return *capabilities == asked ? S_OK : S_FALSE;
  }
  STDMETHODIMP IsFormatSupported(const GUID* format) override {
    CheckPointer(format, E_POINTER);
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
  }
  STDMETHODIMP QueryPreferredFormat(GUID* format) override { return GetTimeFormat(format); }
  STDMETHODIMP GetTimeFormat(GUID* format) override {
    CheckPointer(format, E_POINTER);
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
  }
  STDMETHODIMP IsUsingTimeFormat(const GUID* format) override { return IsFormatSupported(format); }
  STDMETHODIMP SetTimeFormat(const GUID* format) override {
    CheckPointer(format, E_POINTER);
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
  }
  STDMETHODIMP GetDuration(LONGLONG* duration) override { return GetCurrentPosition(duration); }
  STDMETHODIMP GetStopPosition(LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentPosition(LONGLONG* current) override {
    // The value is atomic, so an application polling the progress doesn't wait on m_fileLock while
    // a sample is being written.
    CheckPointer(current, E_POINTER);
    *current = m_written.load();
    return S_OK;
  }
  STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetRate(double) override { return E_NOTIMPL; }
  STDMETHODIMP GetRate(double*) override { return E_NOTIMPL; }
  STDMETHODIMP GetPreroll(LONGLONG*) override { return E_NOTIMPL; }

  int GetPinCount() override { return 1 + static_cast<int>(m_inputs.size()); }
  // Pin 0 is the output and the inputs follow, so pin 3 is m_inputs[2].
  CBasePin* GetPin(int n) override {
    if (n == 0) return m_output.get();
    if (n > 0 && n <= static_cast<int>(m_inputs.size())) return m_inputs[static_cast<std::size_t>(n - 1)].get();
    return nullptr;
  }

  // A free input pin is always there for the next stream.
  void InputConnected() {
    // Adds a pin only when no input is left unconnected. Inputs are never removed, so the indexes
    // the pins hold stay valid, and the new pin version tells enumerators that the list has
    // changed.
    if (std::all_of(m_inputs.begin(), m_inputs.end(), [](const auto& p) { return p->IsConnected(); })) {
      HRESULT hr = S_OK;
      AddInput(&hr);
      IncrementPinVersion();
    }
  }

  STDMETHODIMP Pause() override {
    CAutoLock lock(&m_lock);
    // Only leaving the stopped state starts a file; pausing a running graph goes on with the same
    // one. Begin comes before the base class's Pause, so the headers are in place before the pins
    // start to stream, and a failure leaves the filter stopped.
    if (m_State == State_Stopped) {
      HRESULT hr = Begin();
      if (FAILED(hr)) return hr;
    }
    return CBaseFilter::Pause();
  }
  STDMETHODIMP Stop() override {
    CAutoLock lock(&m_lock);
    // The pins are stopped first and the file is completed after that. If every stream had ended
    // earlier, Finish finds m_writing false and sends no second end of stream.
    HRESULT hr = CBaseFilter::Stop();
    Finish(true);
    return hr;
  }

  HRESULT Write(int index, IMediaSample* sample);
  HRESULT StreamEnded(int index);

 private:
  // The name counts from 1 and the index from 0: the first pin is "Input 01" with index 0. The
  // index is set before the pin joins the list.
  void AddInput(HRESULT* phr) {
    wchar_t name[16];
    swprintf(name, 16, L"Input %02d", static_cast<int>(m_inputs.size()) + 1);
    auto pin = std::make_unique<CAviMuxInputPin>(this, &m_lock, phr, name);
    pin->index = static_cast<int>(m_inputs.size());
    m_inputs.push_back(std::move(pin));
  }
  HRESULT Begin();
  void Finish(bool tellWriter);
  HRESULT WriteAt(ULONGLONG at, const void* data, ULONG size);
  // m_end moves only when the whole write succeeded, so after a failure the next append starts at
  // the same place.
  HRESULT Append(const void* data, ULONG size) {
    HRESULT hr = WriteAt(m_end, data, size);
    if (SUCCEEDED(hr)) m_end += size;
    return hr;
  }

  CCritSec m_lock;
  std::unique_ptr<CAviMuxOutputPin> m_output;
  std::vector<std::unique_ptr<CAviMuxInputPin>> m_inputs;

  // Guards the file, the streams and the index, as the inputs may deliver on different threads. It
  // isn't recursive: code that holds it must not call Write, StreamEnded or Finish. Where m_lock
  // is needed too, as in Pause and Stop, that one is taken first.
  std::mutex m_fileLock;
  ATL::CComPtr<IStream> m_file;
  std::vector<AviStream> m_streams;
  // With inputs 0 and 2 connected and 1 free this is {0, -1, 1}. It is sized in Begin, so Write
  // checks the index against it.
  std::vector<int> m_streamOf;  // input index -> stream index, -1 when unconnected
  // The index entries of 16 bytes each, kept in memory until Finish appends them behind the
  // chunks.
  std::vector<BYTE> m_index;
  // The file offset at which the next append goes.
  ULONGLONG m_end = 0;
  // The list's size field is the 4 bytes before this place, and the index's chunk offsets count
  // from it.
  ULONGLONG m_moviAt = 0;  // the "movi" four-character code
  std::size_t m_avihAt = 0;
  // True from a successful Begin until Finish. Write and Finish do nothing without it, and m_file
  // is set as long as it holds.
  bool m_writing = false;
  // Set once a sample didn't fit; no more samples are taken in this run.
  bool m_full = false;
  // The latest sample end written in this run (100-ns units).
  std::atomic<REFERENCE_TIME> m_written{0};
};

CAviMuxInputPin::CAviMuxInputPin(CAviMux* mux, CCritSec* lock, HRESULT* phr, LPCWSTR name)
    : CBaseInputPin(L"AVI Mux input", mux, lock, phr, name), m_mux(mux) {}

HRESULT CAviMuxInputPin::CheckMediaType(const CMediaType* mt) {
  if (mt->majortype == MEDIATYPE_Video && mt->formattype == FORMAT_VideoInfo && mt->pbFormat &&
      mt->cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat);
    // A negative height, which marks a top-down picture, is accepted here and Begin stores its
    // absolute value.
    return vih->bmiHeader.biWidth > 0 && vih->bmiHeader.biHeight != 0 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The shorter WAVEFORMAT is enough, since the two fields read below lie within it. Begin must
  // therefore not count on cbSize being there.
  if (mt->majortype == MEDIATYPE_Audio && mt->formattype == FORMAT_WaveFormatEx && mt->pbFormat &&
      mt->cbFormat >= sizeof(WAVEFORMAT)) {
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
    // Both become the stream's scale and rate, so neither may be 0.
    return wfx->nBlockAlign > 0 && wfx->nAvgBytesPerSec > 0 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAviMuxInputPin::CompleteConnect(IPin* receive) {
  HRESULT hr = CBaseInputPin::CompleteConnect(receive);
  // Only after the base class has accepted the connection does the mux look whether it needs
  // another free pin.
  if (SUCCEEDED(hr)) m_mux->InputConnected();
  return hr;
}

STDMETHODIMP CAviMuxInputPin::Receive(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  // S_FALSE counts as a refusal as well: a sample the base class doesn't take, as while flushing,
  // never reaches the file.
  if (hr != S_OK) return hr;
  return m_mux->Write(index, sample);
}

STDMETHODIMP CAviMuxInputPin::EndOfStream() {
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return m_mux->StreamEnded(index);
}

// Seeks to an absolute place before each write, because Finish goes back to patch the headers
// after appending. A short write is reported as a full medium even if the stream itself returned
// success. m_file must be set.
HRESULT CAviMux::WriteAt(ULONGLONG at, const void* data, ULONG size) {
  LARGE_INTEGER move{};
  move.QuadPart = static_cast<LONGLONG>(at);
  HRESULT hr = m_file->Seek(move, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) return hr;
  ULONG written = 0;
  hr = m_file->Write(data, size, &written);
  if (FAILED(hr)) return hr;
  return written == size ? S_OK : STG_E_MEDIUMFULL;
}

// Starts a run: clears what the last one left, describes each connected input as a stream, lays
// the headers out in memory and writes them in one piece. With no output or no connected input it
// succeeds and m_writing stays false, so the samples that follow are turned away with S_FALSE.
HRESULT CAviMux::Begin() {
  std::lock_guard<std::mutex> lock(m_fileLock);
  m_file.Release();
  m_streams.clear();
  m_streamOf.assign(m_inputs.size(), -1);
  m_index.clear();
  m_writing = false;
  m_full = false;
  m_written = 0;
  if (!m_output->IsConnected()) return S_OK;  // nothing to write to: nothing written
  if (FAILED(m_output->GetConnected()->QueryInterface(&m_file))) return VFW_E_NO_TRANSPORT;
  for (std::size_t i = 0; i < m_inputs.size(); ++i) {
    if (!m_inputs[i]->IsConnected()) continue;
    const CMediaType& mt = m_inputs[i]->CurrentMediaType();
    AviStream s;
    // Streams are numbered without gaps in the order of the connected inputs. The number's two
    // digits begin each chunk id, so stream 1 has "01".
    const int number = static_cast<int>(m_streams.size());
    const char digits[3] = {static_cast<char>('0' + number / 10), static_cast<char>('0' + number % 10), 0};
    if (mt.majortype == MEDIATYPE_Video) {
      const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
      s.video = true;
      const BYTE* bih = reinterpret_cast<const BYTE*>(&vih->bmiHeader);
      // Takes biSize bytes, but at least a plain BITMAPINFOHEADER and never more than the format
      // block holds. With biSize 0 and a block of 88 bytes that is 40.
      const std::size_t bihSize =
          std::min<std::size_t>(mt.cbFormat - offsetof(VIDEOINFOHEADER, bmiHeader),
                                std::max<DWORD>(vih->bmiHeader.biSize, sizeof(BITMAPINFOHEADER)));
      s.format.assign(bih, bih + bihSize);
      s.handler = vih->bmiHeader.biCompression;
      // A missing frame time is taken as 333333 units of 100 ns, about 30 frames a second.
      const REFERENCE_TIME interval = vih->AvgTimePerFrame > 0 ? vih->AvgTimePerFrame : 333333;
      // Reduces the fraction: 400000 has the divisor 400000 in common with 10000000, giving scale
      // 1 and rate 25.
      const auto g = std::gcd<LONGLONG, LONGLONG>(interval, 10000000);
      s.scale = static_cast<DWORD>(interval / g);
      s.rate = static_cast<DWORD>(10000000 / g);
      s.width = vih->bmiHeader.biWidth;
      s.height = std::abs(vih->bmiHeader.biHeight);
      const bool raw = vih->bmiHeader.biCompression == 0;  // BI_RGB
      // The digits fill the low two bytes and the letters the high two, giving "00db" for
      // uncompressed video in stream 0 and "00dc" for other video.
      s.chunkId = static_cast<DWORD>(digits[0]) | (static_cast<DWORD>(digits[1]) << 8) |
                  (raw ? Fourcc("  db") & 0xFFFF0000 : Fourcc("  dc") & 0xFFFF0000);
    } else {
      const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
      // cbSize is read only if the block is long enough to contain it. Bytes past the codec's
      // extra data are dropped, and a cbSize larger than the block is cut to what is there.
      const std::size_t size = mt.cbFormat >= sizeof(WAVEFORMATEX)
                                   ? std::min<std::size_t>(mt.cbFormat, sizeof(WAVEFORMATEX) + wfx->cbSize)
                                   : mt.cbFormat;
      s.format.assign(mt.pbFormat, mt.pbFormat + size);
      // Bytes per second over bytes per block gives blocks per second. For 16-bit stereo at 44100
      // Hz that is 176400 / 4 = 44100.
      s.scale = wfx->nBlockAlign;
      s.rate = wfx->nAvgBytesPerSec;
      s.sampleSize = wfx->nBlockAlign;
      s.chunkId = static_cast<DWORD>(digits[0]) | (static_cast<DWORD>(digits[1]) << 8) | (Fourcc("  wb") & 0xFFFF0000);
    }
    m_streamOf[i] = static_cast<int>(m_streams.size());
    m_streams.push_back(std::move(s));
  }
  if (m_streams.empty()) return S_OK;

  // The headers, with counts and sizes filled in at the end.
  std::vector<BYTE> h;
  // Opens a list with its size left at 0 and returns where that size is. Each result must go to
  // `close` once the list's content is in place; the size then counts the type code and all that
  // follows.
  auto list = [&](DWORD type) {
    Put32(h, Fourcc("LIST"));
    const std::size_t at = h.size();
    Put32(h, 0);
    Put32(h, type);
    return at;
  };
  auto close = [&](std::size_t at) {
    const DWORD size = static_cast<DWORD>(h.size() - at - 4);
    std::memcpy(h.data() + at, &size, 4);
  };
  Put32(h, Fourcc("RIFF"));
  Put32(h, 0);
  Put32(h, Fourcc("AVI "));
  const std::size_t hdrl = list(Fourcc("hdrl"));
  Put32(h, Fourcc("avih"));
  Put32(h, 56);
  // The main header is only reserved here, since its frame count and largest chunk aren't known
  // yet. Finish writes these 56 bytes.
  m_avihAt = h.size();
  h.resize(h.size() + 56, 0);
  for (AviStream& s : m_streams) {
    const std::size_t strl = list(Fourcc("strl"));
    Put32(h, Fourcc("strh"));
    Put32(h, 56);
    // Finish relies on the layout from here on: the length is 32 bytes in and the suggested buffer
    // size 36. A field added or moved before them would make it patch the wrong place.
    s.strhAt = h.size();
    Put32(h, s.video ? Fourcc("vids") : Fourcc("auds"));
    Put32(h, s.handler);
    Put32(h, 0);  // flags
    Put16(h, 0);  // priority
    Put16(h, 0);  // language
    Put32(h, 0);  // initial frames
    Put32(h, s.scale);
    Put32(h, s.rate);
    Put32(h, 0);  // start
    Put32(h, 0);  // length, at the end
    Put32(h, 0);  // suggested buffer size, at the end
    Put32(h, 0xFFFFFFFF);
    Put32(h, s.sampleSize);
    Put16(h, 0);
    Put16(h, 0);
    Put16(h, static_cast<WORD>(s.width));
    Put16(h, static_cast<WORD>(s.height));
    Put32(h, Fourcc("strf"));
    Put32(h, static_cast<DWORD>(s.format.size()));
    h.insert(h.end(), s.format.begin(), s.format.end());
    // Chunks start at even offsets. The padding byte isn't part of the strf size written above,
    // but it does count in the enclosing list.
    if (h.size() % 2) h.push_back(0);
    close(strl);
  }
  close(hdrl);
  // This list stays open, so `close` isn't used: the samples follow it directly and Finish writes
  // its size.
  Put32(h, Fourcc("LIST"));
  Put32(h, 0);
  m_moviAt = h.size();
  Put32(h, Fourcc("movi"));
  m_end = 0;
  HRESULT hr = Append(h.data(), static_cast<ULONG>(h.size()));
  if (FAILED(hr)) {
    m_file.Release();
    return hr;
  }
  // Set last, so that samples are taken only once the headers are in the file.
  m_writing = true;
  return S_OK;
}

// Appends one sample as a chunk and notes it in the index. m_fileLock is held throughout, so
// chunks from different inputs can't mix.
HRESULT CAviMux::Write(int index, IMediaSample* sample) {
  std::lock_guard<std::mutex> lock(m_fileLock);
  if (!m_writing || index < 0 || index >= static_cast<int>(m_streamOf.size()) || m_streamOf[index] < 0) return S_FALSE;
  // The event was sent with the first refusal; later samples fail without another one.
  if (m_full) return E_FAIL;
  AviStream& s = m_streams[static_cast<std::size_t>(m_streamOf[index])];
  BYTE* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  // A negative length counts as 0. An empty sample still gets a chunk head and an index entry, and
  // a video one counts as a frame.
  const DWORD size = static_cast<DWORD>(std::max<long>(0, sample->GetActualDataLength()));
  const ULONGLONG padded = size + (size & 1);
  // The chunk, its index entry and the index's own header must fit.
  if (m_end + 8 + padded + m_index.size() + 16 + 8 > kLimit) {
    m_full = true;
    NotifyEvent(EC_ERRORABORT, HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE), 0);
    return HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
  }
  // Must be taken before the appends below move m_end. The first chunk follows the four bytes of
  // "movi", so its offset is 4.
  const DWORD offset = static_cast<DWORD>(m_end - m_moviAt);
  BYTE head[8];
  std::memcpy(head, &s.chunkId, 4);
  std::memcpy(head + 4, &size, 4);
  if (FAILED(hr = Append(head, 8)) || (size && FAILED(hr = Append(data, size)))) {
    NotifyEvent(EC_ERRORABORT, hr, 0);
    return hr;
  }
  // The next chunk has to start at an even offset. The size in the chunk head and in the index
  // remains the odd one.
  if (size & 1) {
    const BYTE zero = 0;
    if (FAILED(hr = Append(&zero, 1))) return hr;
  }
  // The entry is added after the chunk is wholly written, so a sample whose write failed isn't
  // indexed. Its order is id, flags, offset, size.
  Put32(m_index, s.chunkId);
  // Audio chunks are all marked as key frames; for video the sample's sync point decides.
  Put32(m_index, s.video ? (sample->IsSyncPoint() == S_OK ? kKeyFrame : 0) : kKeyFrame);
  Put32(m_index, offset);
  Put32(m_index, size);
  // A video sample is one frame whatever its size. Audio counts blocks: 4096 bytes in blocks of 4
  // add 1024.
  s.length += s.video ? 1 : size / std::max<DWORD>(1, s.sampleSize);
  s.largest = std::max(s.largest, size);
  REFERENCE_TIME start = 0, stop = 0;
  const HRESULT times = sample->GetTime(&start, &stop);
  if (SUCCEEDED(times)) {
    // VFW_S_NO_STOP_TIME is a success code, but only the start is valid then. A sample without any
    // time leaves the progress as it was.
    const REFERENCE_TIME end = times == VFW_S_NO_STOP_TIME ? start : stop;
    // Keeps the maximum, because samples of different streams overlap in time and the position
    // must not step back.
    if (end > m_written) m_written = end;
  }
  return S_OK;
}

HRESULT CAviMux::StreamEnded(int index) {
  bool all = false;
  {
    // The inner block releases the lock before Finish, which takes it itself; calling Finish
    // inside would deadlock.
    std::lock_guard<std::mutex> lock(m_fileLock);
    if (index >= 0 && index < static_cast<int>(m_streamOf.size()) && m_streamOf[index] >= 0)
      m_streams[static_cast<std::size_t>(m_streamOf[index])].ended = true;
    // m_writing is asked first because all_of is true for an empty list, as when nothing is being
    // recorded.
    all = m_writing && std::all_of(m_streams.begin(), m_streams.end(), [](const AviStream& s) { return s.ended; });
  }
  if (all) Finish(true);
  return S_OK;
}

// Runs once per file: the first caller, be it the last stream's end, Stop or the destructor,
// clears m_writing and the others return at once.
void CAviMux::Finish(bool tellWriter) {
  {
    std::lock_guard<std::mutex> lock(m_fileLock);
    if (!m_writing) return;
    m_writing = false;
    // The index, then the sizes and counts the headers left open.
    std::vector<BYTE> idx;
    Put32(idx, Fourcc("idx1"));
    Put32(idx, static_cast<DWORD>(m_index.size()));
    idx.insert(idx.end(), m_index.begin(), m_index.end());
    // Noted before the index is appended, since the index lies outside the "movi" list but inside
    // the RIFF size.
    const ULONGLONG moviEnd = m_end;
    Append(idx.data(), static_cast<ULONG>(idx.size()));
    // Leaves out the "RIFF" code and the size field itself, 8 bytes together.
    const DWORD riffSize = static_cast<DWORD>(m_end - 8);
    WriteAt(4, &riffSize, 4);
    const DWORD moviSize = static_cast<DWORD>(moviEnd - m_moviAt);
    WriteAt(m_moviAt - 4, &moviSize, 4);
    DWORD frames = 0, largest = 0, microSeconds = 0, width = 0, height = 0;
    for (const AviStream& s : m_streams) {
      // Length and suggested buffer size are neighbours in the stream header, so one write of 8
      // bytes fills both.
      const DWORD fields[2] = {s.length, s.largest};
      WriteAt(s.strhAt + 32, fields, 8);
      largest = std::max(largest, s.largest);
      // The main header describes a single picture. Once a video stream with frames is found,
      // later ones don't replace its values.
      if (s.video && !frames) {
        frames = s.length;
        // Scale 1 and rate 25 give 40000. The product is taken in 64 bits because 333333 * 1000000
        // wouldn't fit in 32.
        microSeconds = static_cast<DWORD>(static_cast<ULONGLONG>(s.scale) * 1000000 / s.rate);
        width = static_cast<DWORD>(s.width);
        height = static_cast<DWORD>(s.height);
      }
    }
    // 14 fields of 4 bytes, exactly the 56 bytes Begin reserved.
    const DWORD avih[14] = {microSeconds,
                            0,
                            0,
                            kHasIndex | kIsInterleaved,
                            frames,
                            0,
                            static_cast<DWORD>(m_streams.size()),
                            largest,
                            width,
                            height,
                            0,
                            0,
                            0,
                            0};
    WriteAt(m_avihAt, avih, sizeof(avih));
    m_file->Commit(0);
    m_file.Release();
  }
  // The writer closes the file at the end of its stream.
  if (tellWriter) m_output->DeliverEndOfStream();
}

}  // namespace

HRESULT CreateAviMux(IUnknown* outer, REFIID riid, void** ppv) { return CreateFilterObject<CAviMux>(outer, riid, ppv); }

}  // namespace qmv::platform::capture
