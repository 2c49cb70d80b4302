/*
 * Builds capture filters without hardware: a camera drawing test pictures, a camcorder looping a
 * DV file and a microphone looping a WAV file. CVirtualDevice joins a filter to one stream pin. A
 * description, passed directly or parsed from a property bag in Load, goes to the pin's Describe,
 * which sets the types on offer, and then yields the extra input pins. This must happen before
 * connection, as Describe refuses a connected pin. While streaming, Restart resets the position,
 * NextDue times the next sample, and FillBuffer fills it, stamps it and advances.
 */
#include "platform/capture/VirtualCapture.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/capture/CaptureSource.h"
#include "platform/capture/DvFrames.h"
#include "platform/capture/DvSplitter.h"
#include "platform/capture/TestPattern.h"
#include "platform/capture/VirtualInputs.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/filters/AsyncFile.h"
#include "platform/dshow/filters/WaveParser.h"
#include "platform/dshow/mapper/monikers.h"
#include "platform/dshow/mmreg.h"

namespace qmv::platform::capture {

namespace {

using qmv::platform::dshow::CAsyncFile;
using qmv::platform::dshow::WaveLayout;

// Reads the description a device moniker's bag holds, if any.
bool ReadBagDescription(IPropertyBag* bag, std::wstring& text) {
  VARIANT value;
  VariantInit(&value);
  // A value of another type counts as no description, but may own memory, so it is cleared on this
  // path too.
  if (FAILED(bag->Read(kVirtualDescriptionValue, &value, nullptr)) || value.vt != VT_BSTR) {
    VariantClear(&value);
    return false;
  }
  // A null BSTR is an empty string by convention: the description then counts as present and
  // empty, and goes on to the parser.
  text = value.bstrVal ? value.bstrVal : L"";
  VariantClear(&value);
  return true;
}

// Takes over a new object whose reference count is still zero. The temporary reference keeps it
// alive through the query; the release then destroys it if the query failed or was skipped because
// of `hr`, and otherwise leaves the caller's reference as the one that holds it.
HRESULT MakeObject(CUnknown* object, HRESULT hr, REFIID riid, void** ppv) {
  if (!object) return E_OUTOFMEMORY;
  object->NonDelegatingAddRef();
  if (SUCCEEDED(hr)) hr = object->NonDelegatingQueryInterface(riid, ppv);
  object->NonDelegatingRelease();
  return hr;
}

// ------------------------------------------------------------------ camera

DWORD BitCount(REFGUID subtype) {
  if (subtype == MEDIASUBTYPE_YUY2) return 16;
  if (subtype == MEDIASUBTYPE_RGB24) return 24;
  // Subtypes other than the two above are taken as 12 bits a pixel, as in planar 4:2:0. A new
  // subtype of another depth needs its own line here, since both Capability and Accepts rely on
  // this value.
  return 12;
}

// A FOURCC subtype carries its code in the first field of its GUID, which is what biCompression
// expects. RGB24 has no such code and uses BI_RGB.
DWORD Compression(REFGUID subtype) { return subtype == MEDIASUBTYPE_RGB24 ? BI_RGB : subtype.Data1; }

// The capability block of pictures of one size, `bytes` each, at frame
// intervals from `fastest` to `slowest`.
VIDEO_STREAM_CONFIG_CAPS PictureCaps(REFGUID format, int width, int height, DWORD bytes, REFERENCE_TIME fastest,
                                     REFERENCE_TIME slowest) {
  VIDEO_STREAM_CONFIG_CAPS c{};
  c.guid = format;
  c.InputSize = {width, height};
  c.MinCroppingSize = c.MaxCroppingSize = c.InputSize;
  c.CropGranularityX = c.CropGranularityY = 1;
  c.CropAlignX = c.CropAlignY = 1;
  c.MinOutputSize = c.MaxOutputSize = c.InputSize;
  c.OutputGranularityX = c.OutputGranularityY = 0;
  c.MinFrameInterval = fastest;
  c.MaxFrameInterval = slowest;
  // The slowest interval gives the lowest rate. The product is taken in 64 bits and capped, as the
  // field is a LONG: 614400 bytes every 333333 units (of 100 ns) give 614400 * 8 * 10000000 /
  // 333333 = 147456147 bits a second. Neither interval may be zero.
  c.MinBitsPerSecond = static_cast<LONG>(std::min<LONGLONG>(0x7FFFFFFF, LONGLONG(bytes) * 8 * 10000000 / slowest));
  c.MaxBitsPerSecond = static_cast<LONG>(std::min<LONGLONG>(0x7FFFFFFF, LONGLONG(bytes) * 8 * 10000000 / fastest));
  return c;
}

// A pin that delivers a frame each interval: frame n is due at n intervals.
// As a card captures into the buffers it was given while the stream is busy
// downstream, a frame due while the pin waited is kept, late but with its
// own time, as long as a buffer could hold it; the pin's buffers hold the
// newest frames, and the older ones the sensor (or the tape) showed are gone.
class CFrameClockStream : public CCaptureStream {
 public:
  using CCaptureStream::CCaptureStream;

 protected:
  REFERENCE_TIME NextDue() override { return static_cast<REFERENCE_TIME>(m_next) * m_interval; }

  // Drops the oldest overdue frames beyond what the buffers could have kept and returns how many.
  // With an interval of 333333, 4 buffers, m_next 10 (due at 3333330) and now 5333330, the pin is
  // 2000000 behind: 2000000 / 333333 + 1 = 7 frames wait, 3 are skipped, and frame 13 is next with
  // its own time.
  long SkipLate(REFERENCE_TIME now) override {
    const REFERENCE_TIME behind = now - NextDue();
    if (behind < m_interval) return 0;
    // One buffer is assumed while the actual allocator properties are not there, and a count of
    // zero is raised to one.
    const long buffers = m_hasActual ? std::max<long>(m_actual.cBuffers, 1) : 1;
    const long waiting = static_cast<long>(behind / m_interval) + 1;  // the due frame and those after it
    if (waiting <= buffers) return 0;
    const long skipped = waiting - buffers;
    // Recorded before m_next moves, so that the first number passed is that of the first lost
    // frame.
    RecordDropped(m_next, skipped);
    m_next += skipped;
    return skipped;
  }

  // Times, media times and flags of the frame due, which then is done.
  void StampFrame(IMediaSample* sample) {
    // The times follow from the frame number and not from the clock, so a late frame keeps the
    // time it was due. FillBuffer must choose its picture before calling this, because m_next
    // moves on at the end.
    REFERENCE_TIME start = NextDue(), stop = start + m_interval;
    sample->SetTime(&start, &stop);
    // Media times count frames: frame n covers n to n + 1, so skipped frames show as a gap in the
    // numbers.
    LONGLONG first = m_next, last = m_next + 1;
    sample->SetMediaTime(&first, &last);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(m_next == 0);
    ++m_next;
  }

  REFERENCE_TIME m_interval = 333333;
  long m_next = 0;
};

class CTestPatternStream final : public CFrameClockStream {
 public:
  CTestPatternStream(HRESULT* phr, CCaptureSource* filter)
      : CFrameClockStream(L"Test pattern", phr, filter, L"Capture") {}

  // Read by CVirtualDevice::Load: without a description in the bag, the default m_camera stays in
  // use.
  static constexpr bool kNeedsDescription = false;

  // Takes a new description while the pin is free.
  HRESULT Describe(const CameraDescription& camera) {
    CAutoLock lock(m_pFilter->pStateLock());
    // A connected type was checked against the old description, so the description may not change
    // under it.
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    m_camera = camera;
    // The subtypes derive from the camera and must be renewed with it, since CapabilityCount
    // multiplies the two lists.
    m_subtypes = CameraSubtypes(camera);
    m_chosen = CMediaType();
    // Forgets a type chosen earlier, which the new description may no longer offer.
    m_chosen.majortype = GUID_NULL;
    return S_OK;
  }

 protected:
  int CapabilityCount() override { return static_cast<int>(m_subtypes.size() * m_camera.sizes.size()); }
  int CapabilitySize() override { return sizeof(VIDEO_STREAM_CONFIG_CAPS); }

  // Needs at least one interval in m_camera, as does SlowestInterval. The list need not be sorted.
  REFERENCE_TIME FastestInterval() const {
    return *std::min_element(m_camera.intervals.begin(), m_camera.intervals.end());
  }
  REFERENCE_TIME SlowestInterval() const {
    return *std::max_element(m_camera.intervals.begin(), m_camera.intervals.end());
  }

  HRESULT Capability(int index, CMediaType& mt, BYTE* caps) override {
    if (index < 0 || index >= CapabilityCount()) return S_FALSE;
    // The index runs through all sizes of one subtype before the next subtype. With 2 subtypes and
    // 3 sizes, index 4 gives subtype 4 / 3 = 1 and size 4 % 3 = 1, the second of each.
    const GUID subtype = m_subtypes[static_cast<std::size_t>(index) / m_camera.sizes.size()];
    const CameraSize size = m_camera.sizes[static_cast<std::size_t>(index) % m_camera.sizes.size()];
    // The first listed interval is the one proposed; the capability block carries the full range
    // from fastest to slowest.
    const REFERENCE_TIME interval = m_camera.intervals.front();
    // A local pattern works out the frame size, so that listing capabilities leaves m_pattern,
    // which FillBuffer draws with, alone.
    CTestPattern pattern;
    pattern.Prepare(subtype, size.width, size.height);
    const DWORD bytes = static_cast<DWORD>(pattern.FrameBytes());
    mt = CMediaType();
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_VideoInfo);
    mt.SetTemporalCompression(FALSE);
    mt.SetSampleSize(bytes);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (!vih) return E_OUTOFMEMORY;
    std::memset(vih, 0, sizeof(VIDEOINFOHEADER));
    vih->AvgTimePerFrame = interval;
    // Capped at the largest DWORD, because big pictures at short intervals can exceed 32 bits.
    vih->dwBitRate = static_cast<DWORD>(std::min<LONGLONG>(0xFFFFFFFFLL, LONGLONG(bytes) * 8 * 10000000 / interval));
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = size.width;
    vih->bmiHeader.biHeight = size.height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = static_cast<WORD>(BitCount(subtype));
    vih->bmiHeader.biCompression = Compression(subtype);
    vih->bmiHeader.biSizeImage = bytes;
    if (caps) {
      const VIDEO_STREAM_CONFIG_CAPS c =
          PictureCaps(FORMAT_VideoInfo, size.width, size.height, bytes, FastestInterval(), SlowestInterval());
      std::memcpy(caps, &c, sizeof(c));
    }
    return S_OK;
  }

  bool Accepts(const CMediaType& mt) override {
    // The type, pointer and length are checked before the cast below, as the format block comes
    // from the other side of the connection.
    if (mt.majortype != MEDIATYPE_Video || mt.formattype != FORMAT_VideoInfo || !mt.pbFormat ||
        mt.cbFormat < sizeof(VIDEOINFOHEADER))
      return false;
    if (std::find(m_subtypes.begin(), m_subtypes.end(), mt.subtype) == m_subtypes.end()) return false;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    const BITMAPINFOHEADER& bih = vih->bmiHeader;
    if (bih.biBitCount != BitCount(mt.subtype) || bih.biCompression != Compression(mt.subtype)) return false;
    const bool sized = std::any_of(m_camera.sizes.begin(), m_camera.sizes.end(), [&](const CameraSize& s) {
      // The height is compared with its sign, so a negative (top-down) height does not match a
      // positive size.
      return s.width == bih.biWidth && s.height == bih.biHeight;
    });
    if (!sized) return false;
    // An interval of zero leaves the rate open, and Restart then takes the first listed one. Any
    // other value between the fastest and the slowest will do, even if it is not in the list.
    return vih->AvgTimePerFrame == 0 ||
           (vih->AvgTimePerFrame >= FastestInterval() && vih->AvgTimePerFrame <= SlowestInterval());
  }

  long SampleBytes(const CMediaType& mt) override {
    if (!mt.pbFormat || mt.cbFormat < sizeof(VIDEOINFOHEADER)) return 0;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    CTestPattern pattern;
    // Zero stands for a format that has no usable frame size, whether the block is short or the
    // pattern cannot draw it.
    if (!pattern.Prepare(mt.subtype, vih->bmiHeader.biWidth, vih->bmiHeader.biHeight)) return 0;
    return static_cast<long>(pattern.FrameBytes());
  }
  long DefaultBufferCount() override { return 4; }

  // Takes up the connected format for a new run. It must come before the first FillBuffer, which
  // draws with the prepared pattern and stamps with m_interval.
  void Restart() override {
    m_next = 0;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(m_mt.pbFormat);
    m_interval = vih && vih->AvgTimePerFrame > 0 ? vih->AvgTimePerFrame : m_camera.intervals.front();
    if (vih) m_pattern.Prepare(m_mt.subtype, vih->bmiHeader.biWidth, vih->bmiHeader.biHeight);
  }

  HRESULT FillBuffer(IMediaSample* sample) override {
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || sample->GetSize() < static_cast<long>(m_pattern.FrameBytes()))
      return E_UNEXPECTED;
    // Drawn from m_next before StampFrame advances it, so that picture and timestamp belong to the
    // same frame number.
    m_pattern.Draw(static_cast<unsigned long>(m_next), data);
    sample->SetActualDataLength(static_cast<long>(m_pattern.FrameBytes()));
    StampFrame(sample);
    return S_OK;
  }

 private:
  CameraDescription m_camera;
  // Initialised from m_camera, which therefore has to be declared before it.
  std::vector<GUID> m_subtypes = CameraSubtypes(m_camera);
  CTestPattern m_pattern;
};

// ------------------------------------------------------------------ camcorder

class CDvCamcorderStream final : public CFrameClockStream {
 public:
  CDvCamcorderStream(HRESULT* phr, CCaptureSource* filter)
      : CFrameClockStream(L"DV camcorder", phr, filter, L"Capture") {}

  // There is no default tape: Load fails with E_INVALIDARG if the bag holds no description.
  static constexpr bool kNeedsDescription = true;

  // Opens and checks the file through locals and stores them in members once the checks have
  // passed, so a file that is refused leaves the previous one in place.
  HRESULT Describe(const CameraDescription& camcorder) {
    CAutoLock lock(m_pFilter->pStateLock());
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (camcorder.file.empty()) return E_INVALIDARG;
    auto file = std::make_unique<CAsyncFile>();
    HRESULT hr = file->Open(camcorder.file.c_str());
    if (FAILED(hr)) return hr;
    LONGLONG length = 0;
    if (FAILED(hr = file->Length(&length))) return hr;
    // The first frame's header block says the system, and so the frame's size.
    std::vector<BYTE> first(kDv625FrameBytes);
    LONG read = 0;
    // Asks for the larger of the two frame sizes before the system is known. A short file may
    // yield less, so the count is checked below, first for the header byte and then for a whole
    // frame.
    if (FAILED(hr = file->Read(0, static_cast<LONG>(first.size()), first.data(), &read))) return hr;
    if (read < 4) return VFW_E_INVALID_FILE_FORMAT;
    // The top bit of the fourth header byte tells the systems apart: 0xBF has it set and means 625
    // lines, 0x3F has it clear and means 525.
    const std::size_t frameBytes = (first[3] & 0x80) ? kDv625FrameBytes : kDv525FrameBytes;
    DVINFO info{};
    if (static_cast<std::size_t>(read) < frameBytes || !ReadDvInfo(first.data(), frameBytes, info))
      return VFW_E_INVALID_FILE_FORMAT;
    m_file = std::move(file);
    m_frameBytes = static_cast<long>(frameBytes);
    // Whole frames only: a file of two and a half frames plays as two, and the rest is left out of
    // the loop.
    m_frames = length / m_frameBytes;
    m_is625 = frameBytes == kDv625FrameBytes;
    m_interval = m_is625 ? kDv625FrameTime : kDv525FrameTime;
    MakeInterleavedDvType(info, m_type);
    m_chosen = CMediaType();
    m_chosen.majortype = GUID_NULL;
    return S_OK;
  }

 protected:
  int CapabilityCount() override { return m_file ? 1 : 0; }
  int CapabilitySize() override { return sizeof(VIDEO_STREAM_CONFIG_CAPS); }
  HRESULT Capability(int index, CMediaType& mt, BYTE* caps) override {
    if (!m_file) return VFW_E_NOT_FOUND;
    if (index != 0) return S_FALSE;
    mt = m_type;
    if (caps) {
      // A tape has one frame rate, so the fastest and slowest intervals are the same.
      const VIDEO_STREAM_CONFIG_CAPS c = PictureCaps(FORMAT_DvInfo, kDvWidth, m_is625 ? 576 : 480,
                                                     static_cast<DWORD>(m_frameBytes), m_interval, m_interval);
      std::memcpy(caps, &c, sizeof(c));
    }
    return S_OK;
  }
  // The file's data cannot be converted, so nothing but its exact type is accepted.
  bool Accepts(const CMediaType& mt) override { return m_file && mt == m_type; }
  long SampleBytes(const CMediaType&) override { return m_file ? m_frameBytes : 0; }
  long DefaultBufferCount() override { return 4; }
  void Restart() override { m_next = 0; }

  HRESULT FillBuffer(IMediaSample* sample) override {
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || sample->GetSize() < m_frameBytes || m_frames <= 0) return E_UNEXPECTED;
    LONG read = 0;
    // The file plays in a loop: with 100 frames, m_next 250 reads frame 50. The remainder is used
    // for the file position alone; m_next keeps growing, so timestamps do not jump back at the
    // loop.
    HRESULT hr = m_file->Read((m_next % m_frames) * m_frameBytes, m_frameBytes, data, &read);
    if (FAILED(hr)) return hr;
    if (read != m_frameBytes) return E_FAIL;  // the file was cut while we play it
    sample->SetActualDataLength(m_frameBytes);
    StampFrame(sample);
    return S_OK;
  }

 private:
  std::unique_ptr<CAsyncFile> m_file;
  CMediaType m_type;
  long m_frameBytes = 0;
  LONGLONG m_frames = 0;
  bool m_is625 = false;
};

// ------------------------------------------------------------------ microphone

// Just what ParseWave reads through: positioned reads and the length.
class CWaveFileReader final : public IAsyncReader {
 public:
  // Borrows the file, which must outlive the reader.
  explicit CWaveFileReader(CAsyncFile& file) : m_file(file) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    CheckPointer(ppv, E_POINTER);
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != __uuidof(IAsyncReader)) return E_NOINTERFACE;
    *ppv = static_cast<IAsyncReader*>(this);
    return S_OK;
  }
  // Lives on the stack of its one caller.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  // The counts are constants: releasing a reference does not delete the object, and the scope it
  // was created in ends its life.
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator**) override { return E_NOTIMPL; }
  STDMETHODIMP Request(IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
  STDMETHODIMP WaitForNext(DWORD, IMediaSample**, DWORD_PTR*) override { return E_NOTIMPL; }
  STDMETHODIMP SyncReadAligned(IMediaSample*) override { return E_NOTIMPL; }
  STDMETHODIMP SyncRead(LONGLONG position, LONG length, BYTE* buffer) override {
    LONG read = 0;
    HRESULT hr = m_file.Read(position, length, buffer, &read);
    // A read cut short by the end of the file succeeds with S_FALSE, so the parser can tell it
    // from a full read and from an error.
    return FAILED(hr) ? hr : (read == length ? S_OK : S_FALSE);
  }
  STDMETHODIMP Length(LONGLONG* total, LONGLONG* available) override {
    HRESULT hr = m_file.Length(total);
    // The whole file is on hand, so available equals total. Callers that do not want the second
    // value may pass null.
    if (available && SUCCEEDED(hr)) *available = *total;
    return hr;
  }
  STDMETHODIMP BeginFlush() override { return S_OK; }
  STDMETHODIMP EndFlush() override { return S_OK; }

 private:
  CAsyncFile& m_file;
};

class CWavMicrophoneStream final : public CCaptureStream {
 public:
  CWavMicrophoneStream(HRESULT* phr, CCaptureSource* filter)
      : CCaptureStream(L"WAV microphone", phr, filter, L"Capture") {}

  static constexpr bool kNeedsDescription = true;

  HRESULT Describe(const MicrophoneDescription& microphone) {
    CAutoLock lock(m_pFilter->pStateLock());
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    auto file = std::make_unique<CAsyncFile>();
    HRESULT hr = file->Open(microphone.file.c_str());
    if (FAILED(hr)) return hr;
    // The reader is needed for the parse alone; later reads go to the file directly, at the
    // offsets kept in the layout.
    CWaveFileReader reader(*file);
    WaveLayout layout;
    hr = qmv::platform::dshow::ParseWave(&reader, layout);
    if (FAILED(hr)) return hr;
    // WAVEFORMAT ends before wBitsPerSample, and the 2 bytes added cover that field. The resize
    // below then fills a missing cbSize with zero, so the block can be read as a WAVEFORMATEX.
    if (layout.format.size() < sizeof(WAVEFORMAT) + 2) return VFW_E_INVALID_FILE_FORMAT;
    // Room for the extra bytes a short "fmt " chunk leaves out.
    layout.format.resize(std::max(layout.format.size(), sizeof(WAVEFORMATEX)), 0);
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(layout.format.data());
    // These values serve as divisors later: the block size in BufferBytes, the byte rate in TimeAt
    // and the data length in the loop of FillBuffer. A zero in one of them must not get past this
    // point.
    if (wfx->nBlockAlign == 0 || wfx->nAvgBytesPerSec == 0 || layout.dataBytes < wfx->nBlockAlign)
      return VFW_E_INVALID_FILE_FORMAT;
    CMediaType mt;
    if (CreateAudioMediaType(wfx, &mt, TRUE) != S_OK) return VFW_E_INVALID_FILE_FORMAT;
    // Members change from here on, after the checks, so a refused file leaves the earlier
    // description intact.
    m_file = std::move(file);
    m_layout = std::move(layout);
    m_type = mt;
    m_chosen = CMediaType();
    m_chosen.majortype = GUID_NULL;
    return S_OK;
  }

 protected:
  // Points into m_layout, so it has meaning after a successful Describe and must not be kept
  // across another one.
  const WAVEFORMATEX* Format() const { return reinterpret_cast<const WAVEFORMATEX*>(m_layout.format.data()); }

  int CapabilityCount() override { return m_file ? 1 : 0; }
  int CapabilitySize() override { return sizeof(AUDIO_STREAM_CONFIG_CAPS); }
  HRESULT Capability(int index, CMediaType& mt, BYTE* caps) override {
    if (!m_file) return VFW_E_NOT_FOUND;
    if (index != 0) return S_FALSE;
    mt = m_type;
    if (caps) {
      const WAVEFORMATEX* wfx = Format();
      AUDIO_STREAM_CONFIG_CAPS c{};
      c.guid = MEDIATYPE_Audio;
      // The file has a single format, so each minimum equals its maximum.
      c.MinimumChannels = c.MaximumChannels = wfx->nChannels;
      c.ChannelsGranularity = 1;
      c.MinimumBitsPerSample = c.MaximumBitsPerSample = wfx->wBitsPerSample;
      c.BitsPerSampleGranularity = 1;
      c.MinimumSampleFrequency = c.MaximumSampleFrequency = wfx->nSamplesPerSec;
      c.SampleFrequencyGranularity = 1;
      std::memcpy(caps, &c, sizeof(c));
    }
    return S_OK;
  }
  bool Accepts(const CMediaType& mt) override { return m_file && mt == m_type; }
  long SampleBytes(const CMediaType&) override { return m_file ? BufferBytes() : 0; }
  long DefaultBufferCount() override { return 8; }

  // A twentieth of a second unless the application suggested a size, cut down to whole blocks but
  // at least one. At 88200 bytes a second and blocks of 4 bytes, 88200 / 20 = 4410 becomes 4408.
  long BufferBytes() {
    const WAVEFORMATEX* wfx = Format();
    long bytes = static_cast<long>(wfx->nAvgBytesPerSec / 20);
    if (m_suggested.cbBuffer > 0) bytes = m_suggested.cbBuffer;
    bytes -= bytes % wfx->nBlockAlign;
    return std::max<long>(bytes, wfx->nBlockAlign);
  }

  // Converts a byte position since the start into 100 ns units: at 176400 bytes a second, 8820
  // bytes are 500000 units, or 50 ms. Working from the total position, not by adding up durations,
  // keeps rounding errors from piling up.
  REFERENCE_TIME TimeAt(LONGLONG bytes) const {
    return static_cast<REFERENCE_TIME>(bytes * 10000000 / Format()->nAvgBytesPerSec);
  }

  void Restart() override {
    m_played = 0;
    // Fixed for the whole run, so that NextDue and FillBuffer agree on the size even if another
    // one is suggested meanwhile.
    m_bufferBytes = BufferBytes();
  }
  // A buffer is there once its last byte was heard.
  REFERENCE_TIME NextDue() override { return TimeAt(m_played + m_bufferBytes); }

  HRESULT FillBuffer(IMediaSample* sample) override {
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || sample->GetSize() < m_bufferBytes) return E_UNEXPECTED;
    long filled = 0;
    // Goes on until the buffer is full, across short reads and the end of the data. With 10000
    // data bytes, a buffer of 4000 and m_played 8000, it reads 2000 bytes at 8000 and then 2000 at
    // 0.
    while (filled < m_bufferBytes) {
      const LONGLONG at = (m_played + filled) % m_layout.dataBytes;
      // Stops at the end of the audio data, so that chunks behind it in the file are not played as
      // sound.
      const LONG want = static_cast<LONG>(std::min<LONGLONG>(m_bufferBytes - filled, m_layout.dataBytes - at));
      LONG read = 0;
      HRESULT hr = m_file->Read(m_layout.dataOffset + at, want, data + filled, &read);
      if (FAILED(hr)) return hr;
      if (read <= 0) return E_FAIL;  // the file was cut while we play it
      filled += read;
    }
    sample->SetActualDataLength(filled);
    // m_played is not wrapped at the loop, so the times run on without a break, each buffer
    // starting where the last one stopped.
    REFERENCE_TIME start = TimeAt(m_played), stop = TimeAt(m_played + filled);
    sample->SetTime(&start, &stop);
    const WAVEFORMATEX* wfx = Format();
    // Media times count blocks, one for all channels at an instant. The division leaves no
    // remainder, as buffers hold whole blocks.
    LONGLONG first = m_played / wfx->nBlockAlign, last = (m_played + filled) / wfx->nBlockAlign;
    sample->SetMediaTime(&first, &last);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(m_played == 0);
    m_played += filled;
    return S_OK;
  }

 private:
  std::unique_ptr<CAsyncFile> m_file;
  WaveLayout m_layout;
  CMediaType m_type;
  LONGLONG m_played = 0;
  long m_bufferBytes = 0;
};

// The overloads of ParseDescription and InputPins let CVirtualDevice pick the right function by
// its description type.
bool ParseDescription(std::wstring_view text, CameraDescription& camera) {
  return ParseCameraDescription(text, camera);
}
// The device's input pins beside its capture pin: the camera's analogue
// input when it has a crossbar, the microphone's mixer lines.
std::vector<std::unique_ptr<CBasePin>> InputPins(CBaseFilter* device, CCritSec* lock, const CameraDescription& camera,
                                                 HRESULT* phr) {
  std::vector<std::unique_ptr<CBasePin>> pins;
  // The camcorder uses the same description type, so it gets this pin too when its description
  // lists inputs.
  if (!camera.inputs.empty()) pins.push_back(MakeAnalogVideoInput(device, lock, camera, phr));
  return pins;
}
std::vector<std::unique_ptr<CBasePin>> InputPins(CBaseFilter* device, CCritSec* lock,
                                                 const MicrophoneDescription& microphone, HRESULT* phr) {
  return MakeMixerLines(device, lock, microphone.lines, phr);
}
bool ParseDescription(std::wstring_view text, MicrophoneDescription& microphone) {
  return ParseMicrophoneDescription(text, microphone);
}

// A virtual device: its one capture pin, described by the moniker's bag or
// by the caller. A camera without a description is the default one; a
// microphone needs its file.
template <class PinType, class Description>
class CVirtualDevice final : public CCaptureSource, public IPersistPropertyBag {
 public:
  CVirtualDevice(LPCTSTR name, LPUNKNOWN outer, REFCLSID clsid, HRESULT* phr)
      : CCaptureSource(name, outer, clsid, phr) {
    m_stream = new (std::nothrow) PinType(phr, this);
    if (!m_stream && phr) *phr = E_OUTOFMEMORY;
  }

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IPersistPropertyBag) return GetInterface(static_cast<IPersistPropertyBag*>(this), ppv);
    return CCaptureSource::NonDelegatingQueryInterface(riid, ppv);
  }

  // The pin goes first, because it is the one that refuses a connected device or a bad file; the
  // input pins are replaced after it has accepted. If both later steps fail, the error of
  // SetInputPins is returned, otherwise that of building the pins.
  HRESULT Describe(const Description& description) {
    HRESULT hr = m_stream->Describe(description);
    if (FAILED(hr)) return hr;
    CAutoLock lock(&m_cStateLock);
    std::vector<std::unique_ptr<CBasePin>> pins = InputPins(this, &m_cStateLock, description, &hr);
    const HRESULT set = SetInputPins(std::move(pins));
    return FAILED(set) ? set : hr;
  }

  // IPersist is inherited twice, through the filter and through IPersistPropertyBag; this one
  // override answers for both.
  STDMETHODIMP GetClassID(CLSID* pClsID) override { return CCaptureSource::GetClassID(pClsID); }
  STDMETHODIMP InitNew() override { return S_OK; }
  STDMETHODIMP Load(IPropertyBag* bag, IErrorLog*) override {
    CheckPointer(bag, E_POINTER);
    std::wstring text;
    // No description is an error just for pins that need a file. A description that is there but
    // does not parse fails for every device.
    if (!ReadBagDescription(bag, text)) return PinType::kNeedsDescription ? E_INVALIDARG : S_OK;
    Description description;
    if (!ParseDescription(text, description)) return E_INVALIDARG;
    return Describe(description);
  }
  STDMETHODIMP Save(IPropertyBag*, BOOL, BOOL) override { return E_NOTIMPL; }

 private:
  PinType* m_stream = nullptr;
};

using CTestPatternCamera = CVirtualDevice<CTestPatternStream, CameraDescription>;
using CDvCamcorder = CVirtualDevice<CDvCamcorderStream, CameraDescription>;
using CWavMicrophone = CVirtualDevice<CWavMicrophoneStream, MicrophoneDescription>;

template <class Device>
HRESULT CreateDeviceObject(LPCTSTR name, REFCLSID clsid, IUnknown* outer, REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  *ppv = nullptr;
  // COM lets an aggregating object ask for IUnknown alone at creation, since it needs the inner,
  // non-delegating one.
  if (outer && riid != IID_IUnknown) return E_NOINTERFACE;
  HRESULT hr = S_OK;
  return MakeObject(new (std::nothrow) Device(name, outer, clsid, &hr), hr, riid, ppv);
}

template <class Device, class Description>
HRESULT CreateDescribedDevice(LPCTSTR name, REFCLSID clsid, const Description& description, IBaseFilter** ppFilter) {
  CheckPointer(ppFilter, E_POINTER);
  *ppFilter = nullptr;
  HRESULT hr = S_OK;
  auto* object = new (std::nothrow) Device(name, nullptr, clsid, &hr);
  if (!object) return E_OUTOFMEMORY;
  // Holds the object while it is set up: with a count of zero, a passing AddRef and Release on the
  // filter during Describe would destroy it.
  object->NonDelegatingAddRef();
  if (SUCCEEDED(hr)) hr = object->Describe(description);
  if (SUCCEEDED(hr)) hr = object->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(ppFilter));
  // Drops the setup reference. After a failure this destroys the object and *ppFilter stays null;
  // after success the reference from the query remains with the caller.
  object->NonDelegatingRelease();
  return hr;
}

constexpr wchar_t kCameraName[] = L"Test pattern camera";
constexpr wchar_t kMicrophoneName[] = L"WAV microphone";
constexpr wchar_t kCamcorderName[] = L"DV camcorder";

}  // namespace

// Made without a description, this camera works at once with the default one; Load can replace it
// before the pin is connected.
HRESULT CreateTestPatternCameraObject(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateDeviceObject<CTestPatternCamera>(kCameraName, CLSID_QmvTestPatternCamera, outer, riid, ppv);
}

// Until Load names a file, this object and the camcorder below offer no capabilities and accept no
// type.
HRESULT CreateWavMicrophoneObject(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateDeviceObject<CWavMicrophone>(kMicrophoneName, CLSID_QmvWavMicrophone, outer, riid, ppv);
}

HRESULT CreateDvCamcorderObject(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateDeviceObject<CDvCamcorder>(kCamcorderName, CLSID_QmvDvCamcorder, outer, riid, ppv);
}

// Returns the device already described, so a file that is missing or not DV shows up as a failure
// here and not at connection.
HRESULT CreateDvCamcorder(const CameraDescription& camcorder, IBaseFilter** ppFilter) {
  return CreateDescribedDevice<CDvCamcorder>(kCamcorderName, CLSID_QmvDvCamcorder, camcorder, ppFilter);
}

HRESULT CreateTestPatternCamera(const CameraDescription& camera, IBaseFilter** ppFilter) {
  return CreateDescribedDevice<CTestPatternCamera>(kCameraName, CLSID_QmvTestPatternCamera, camera, ppFilter);
}

HRESULT CreateWavMicrophone(const MicrophoneDescription& microphone, IBaseFilter** ppFilter) {
  return CreateDescribedDevice<CWavMicrophone>(kMicrophoneName, CLSID_QmvWavMicrophone, microphone, ppFilter);
}

}  // namespace qmv::platform::capture
