/*
 * Loads the two renderer libraries, builds media types for them, feeds fixed bytes through a small
 * source filter into a graph, and sets up virtual devices and registry settings. A test first
 * chooses devices and settings, then builds a Playback, which connects a ByteSource to a new
 * renderer, runs the graph with PlayToEnd and reads back what the device recorded. Loaded
 * libraries and environment variables last for the process, and registry values until they are
 * deleted, so a test has to set or clear whatever it depends on.
 */
#include "RendererTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/ksmedia.h"
#include "platform/dshow/uuids.h"
#include "platform/modules/libloaderapi.h"
#include "platform/registry/winreg.h"
#include "platform/testing/TestEnvironment.h"

namespace quortest {

std::string LibraryPath(bool lossy) { return lossy ? QUOR_LOSSY_AX : QUOR_LOSSLESS_AX; }

namespace {

HMODULE Library(bool lossy) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Kept for the process, as COM keeps a server it has loaded.
  static HMODULE modules[2] = {};
  // Slot 1 is the lossy library. A failed load leaves the slot null, so the next call tries again.
  // Nothing locks the slots, so calls must come from one thread at a time.
  HMODULE& module = modules[lossy ? 1 : 0];
  if (!module) module = LoadLibraryW(qmv::platform::Utf8ToWide(LibraryPath(lossy)).c_str());
  return module;
}

}  // namespace

// E_FAIL means that the library did not load or has no such export; otherwise the result is the
// export's own. The cast fits only functions that take no arguments and return an HRESULT.
HRESULT CallExport(bool lossy, const char* name) {
  HMODULE module = Library(lossy);
  if (!module) return E_FAIL;
  auto call = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, name));
  return call ? call() : E_FAIL;
}

// Goes through the library's own DllGetClassObject instead of CoCreateInstance, so the renderer
// need not be registered. If something fails, the test is marked as failed and the pointer comes
// back empty.
CComPtr<IBaseFilter> CreateRenderer(bool lossy) {
  CComPtr<IBaseFilter> filter;
  HMODULE module = Library(lossy);
  EXPECT_NE(module, nullptr);
  if (!module) return filter;
  auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
  CComPtr<IClassFactory> factory;
  EXPECT_EQ(getClassObject(lossy ? kLossyClsid : kLosslessClsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
            S_OK);
  if (factory) {
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_PPV_ARGS(&filter)), S_OK);
  }
  return filter;
}

// Derives the dependent fields: 2 channels of 24 bits at 96000 Hz give a block align of 24 / 8 * 2
// = 6 and 576000 bytes per second. Nothing is checked, so tests can ask for blocks that make no
// sense, such as 24 valid bits in 16.
WAVEFORMATEXTENSIBLE Extensible(WORD channels, DWORD rate, WORD bits, WORD valid, DWORD mask) {
  WAVEFORMATEXTENSIBLE f{};
  f.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  f.Format.nChannels = channels;
  f.Format.nSamplesPerSec = rate;
  f.Format.wBitsPerSample = bits;
  f.Format.nBlockAlign = static_cast<WORD>(bits / 8 * channels);
  f.Format.nAvgBytesPerSec = f.Format.nBlockAlign * rate;
  f.Format.cbSize = 22;
  f.Samples.wValidBitsPerSample = valid;
  f.dwChannelMask = mask;
  f.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  return f;
}

// SetFormat keeps its own copy of the block, so the local one may go; it exists because SetFormat
// wants a pointer to non-const bytes.
CMediaType PcmType(const WAVEFORMATEXTENSIBLE& format, const GUID& subtype) {
  CMediaType type(&MEDIATYPE_Audio);
  type.SetSubtype(&subtype);
  type.SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEXTENSIBLE copy = format;
  type.SetFormat(reinterpret_cast<BYTE*>(&copy), sizeof copy);
  type.SetSampleSize(format.Format.nBlockAlign);
  return type;
}

// Changes only the two GUIDs and keeps the block. They belong together: the lossless private
// subtype with the ordinary wave format type is refused.
CMediaType PrivateType(const WAVEFORMATEXTENSIBLE& format, bool lossy) {
  CMediaType type = PcmType(format, lossy ? MEDIASUBTYPE_QuorLossyPcm : MEDIASUBTYPE_QuorLosslessPcm);
  type.SetFormatType(lossy ? &FORMAT_QuorLossyPcm : &FORMAT_QuorLosslessPcm);
  return type;
}

// The rate is that of the PCM frames carrying the DSD. Each 24-bit word holds 16 DSD bits, so
// DSD64 needs 2822400 / 16 = 176400.
CMediaType DopType(DWORD rate) {
  CMediaType type = PcmType(Extensible(2, rate, 24, 24, 3), MEDIASUBTYPE_QuorDoP);
  type.SetFormatType(&FORMAT_QuorDoP);
  return type;
}

// Takes bytes per second for one channel. With 8 bits and 2 channels the block align is 2, so
// 352800 gives an average of 705600 bytes per second.
CMediaType NativeDsdType(DWORD byteRate) {
  WAVEFORMATEXTENSIBLE f = Extensible(2, byteRate, 8, 8, 3);
  f.SubFormat = MEDIASUBTYPE_QuorNativeDsd;
  CMediaType type = PcmType(f, MEDIASUBTYPE_QuorNativeDsd);
  type.SetFormatType(&FORMAT_QuorNativeDsd);
  return type;
}

// ------------------------------------------------------------ source

namespace {

DEFINE_GUID(CLSID_QuorTestByteSource, 0x7D41C2E0, 0x3B19, 0x4F6A, 0x8E, 0x55, 0x21, 0x9C, 0x0D, 0x4B, 0x7A, 0x13);

// The audio output of ByteSource. FillBuffer runs on the pin's streaming thread, which alone moves
// m_at and m_count, and so do the owner's two callbacks.
class ByteStream : public CSourceStream {
 public:
  ByteStream(HRESULT* phr, ByteSource* owner, CMediaType type, std::vector<uint8_t> bytes, size_t perSample)
      : CSourceStream(L"Byte stream", phr, owner, L"Out"),
        m_owner(owner),
        m_type(std::move(type)),
        m_bytes(std::move(bytes)),
        m_perSample(perSample) {}

  HRESULT GetMediaType(CMediaType* pmt) override { return pmt->Set(m_type); }
  // Only the exact type is accepted, so a connection can't settle on another format: the renderer
  // takes this one or the connection fails.
  HRESULT CheckMediaType(const CMediaType* pmt) override { return *pmt == m_type ? S_OK : E_FAIL; }

  // Raises the request to at least 4 buffers of one sample plus 64 bytes, 1264 for samples of
  // 1200, and keeps larger wishes from the other side. The allocator may grant less than asked, so
  // the actual size is compared.
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    ALLOCATOR_PROPERTIES request = *props, actual{};
    request.cBuffers = std::max<long>(request.cBuffers, 4);
    request.cbBuffer = std::max<long>(request.cbBuffer, static_cast<long>(m_perSample + 64));
    HRESULT hr = alloc->SetProperties(&request, &actual);
    return FAILED(hr) ? hr : actual.cbBuffer >= request.cbBuffer ? S_OK : E_FAIL;
  }

  // Each start of streaming begins at the first byte again, so a graph that was stopped and run
  // once more plays everything anew.
  HRESULT OnThreadCreate() override {
    m_at = 0;
    m_count = 0;
    return S_OK;
  }

  HRESULT FillBuffer(IMediaSample* sample) override {
    // S_FALSE makes the base class send the end of stream, so beforeEnd runs after the last sample
    // has been delivered and before the end is announced.
    if (m_at >= m_bytes.size()) {
      if (m_owner->beforeEnd) m_owner->beforeEnd();
      return S_FALSE;
    }
    // The last sample may be shorter than the others.
    const size_t n = std::min(m_perSample, m_bytes.size() - m_at);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::memcpy(data, m_bytes.data() + m_at, n);
    sample->SetActualDataLength(static_cast<long>(n));
    const WAVEFORMATEX* format = reinterpret_cast<const WAVEFORMATEX*>(m_type.Format());
    // Both times come from the byte position, not from a running sum, so rounding does not build
    // up and each stop equals the next start. At 576000 bytes per second the first 1200 bytes run
    // from 0 to 20833 units of 100 ns. Multiplying first keeps the fraction from being lost early.
    REFERENCE_TIME start = static_cast<REFERENCE_TIME>(m_at) * UNITS / format->nAvgBytesPerSec;
    REFERENCE_TIME stop = static_cast<REFERENCE_TIME>(m_at + n) * UNITS / format->nAvgBytesPerSec;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(m_count == 0);
    // Called when the sample is complete, so the callback can change any property just set. The
    // position moves on by n whatever the callback does to the length.
    if (m_owner->onSample) m_owner->onSample(m_count, sample);
    m_at += n;
    ++m_count;
    return S_OK;
  }

  // Accepts quality messages and ignores them, so the stream is never thinned or delayed on
  // request.
  STDMETHODIMP Notify(IBaseFilter*, Quality) override { return S_OK; }

 private:
  ByteSource* m_owner;
  CMediaType m_type;
  std::vector<uint8_t> m_bytes;
  size_t m_perSample;
  size_t m_at = 0;
  size_t m_count = 0;
};

// An output that offers video and is never connected.
class VideoStream : public CSourceStream {
 public:
  VideoStream(HRESULT* phr, CSource* owner) : CSourceStream(L"Video stream", phr, owner, L"Video") {}
  HRESULT GetMediaType(CMediaType* pmt) override {
    pmt->InitMediaType();
    pmt->SetType(&MEDIATYPE_Video);
    pmt->SetSubtype(&MEDIASUBTYPE_RGB32);
    return S_OK;
  }
  // Would make a connection fail if one were tried, in keeping with a pin that is only offered.
  HRESULT DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES*) override { return E_FAIL; }
  HRESULT FillBuffer(IMediaSample*) override { return S_FALSE; }
  STDMETHODIMP Notify(IBaseFilter*, Quality) override { return S_OK; }
};

}  // namespace

ByteSource::ByteSource(const CMediaType& type, std::vector<uint8_t> bytes, size_t perSample, bool videoPin)
    : CSource(L"Byte source", nullptr, CLSID_QuorTestByteSource) {
  HRESULT hr = S_OK;
  // The pin is not stored because the CSourceStream constructor adds it to this filter, and
  // CSource deletes its pins when it goes.
  new ByteStream(&hr, this, type, std::move(bytes), perSample);
  if (videoPin) new VideoStream(&hr, this);
}

// The status interface shows only while statusText is filled, so the same class can play a source
// with a status and one without. The text has to be set before the renderer asks.
STDMETHODIMP ByteSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (riid == __uuidof(QuorPlaybackStatus) && !statusText.empty()) {
    return GetInterface(static_cast<QuorPlaybackStatus*>(this), ppv);
  }
  return CSource::NonDelegatingQueryInterface(riid, ppv);
}

// The string passes to the caller, who frees it with SysFreeString.
STDMETHODIMP ByteSource::GetStatusText(BSTR* text) {
  *text = SysAllocString(statusText.c_str());
  return *text ? S_OK : E_OUTOFMEMORY;
}

// ------------------------------------------------------------ graph

HRESULT TestGraph::PlayToEnd(DWORD timeoutMs) {
  HRESULT hr = control->Run();
  if (FAILED(hr)) return hr;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Worked out again for each event, so the timeout limits the whole playback and not the wait
    // for one event.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // E_ABORT covers both running out of time and a failed GetEvent.
    if (left <= 0 || events->GetEvent(&code, &p1, &p2, static_cast<LONG>(left)) != S_OK) return E_ABORT;
    events->FreeEventParams(code, p1, p2);
    // Every event is noted in order, the one that ends the loop included, so a test can look
    // afterwards at what came.
    seen.push_back(code);
    if (code == EC_COMPLETE) return S_OK;
    // This event carries the failure code in its first parameter, a plain number that is still
    // good after FreeEventParams.
    if (code == EC_ERRORABORT) return static_cast<HRESULT>(p1);
  }
}

// The result of connecting is kept rather than asserted, so a test can also expect a refusal.
// `source` is a bare pointer for reaching the callbacks; sourceFilter holds the reference that
// keeps it alive.
Playback::Playback(const CMediaType& type, std::vector<uint8_t> bytes, size_t perSample, bool lossy, bool videoPin) {
  renderer = CreateRenderer(lossy);
  source = new ByteSource(type, std::move(bytes), perSample, videoPin);
  sourceFilter = source;
  connected = graph.Connect(sourceFilter, renderer);
}

// Stops the graph before the members are released, so the streaming thread is no longer calling
// into the source or a test's callbacks while they go.
Playback::~Playback() {
  if (graph.control) graph.control->Stop();
}

// ------------------------------------------------------------ devices and settings

void UseEndpoints(const std::string& text) {
  auto path = qmv::testing::MakeTestDir("endpoints") / "endpoints.ini";
  // The unnamed stream closes at the end of this statement, so the file is complete on disk before
  // the reload reads it.
  std::ofstream(path) << text;
  setenv("QMV_AUDIO_ENDPOINTS", path.c_str(), 1);
  qmv::platform::audio::ReloadAudioEndpoints();
}

// Gives the text of one section, so several results can be joined for UseEndpoints. The id also
// starts the friendly name: "dac" becomes "dac Speakers". `extra` lands inside the section and may
// add more keys.
std::string Endpoint(const std::string& id, const std::string& exclusive, const std::string& rates, int channels,
                     const std::string& extra) {
  return "[endpoint]\nid = " + id + "\nname = " + id + " Speakers\nchannels = " + std::to_string(channels) +
         "\nexclusive = " + exclusive + "\nrates = " + rates + "\nrecord = 1\n" + extra + "\n";
}

// Without a recording the test is marked as failed but goes on with an empty one.
qmv::platform::audio::VirtualRecording Recording(const std::wstring& id) {
  qmv::platform::audio::VirtualRecording recording;
  EXPECT_TRUE(qmv::platform::audio::VirtualEndpointRecording(id, &recording));
  return recording;
}

// Works as UseEndpoints does: the file first, then the variable, and the reload last because it
// has to see both.
void UseAsioDrivers(const std::string& text) {
  auto path = qmv::testing::MakeTestDir("asio") / "drivers.ini";
  std::ofstream(path) << text;
  setenv("QMV_ASIO_DRIVERS", path.c_str(), 1);
  qmv::platform::audio::ReloadAsioDrivers();
}

// Answers the CLSID in braces of the first driver with exactly this name, or an empty string if
// there is none.
std::wstring AsioClsid(const std::wstring& name) {
  for (const auto& d : qmv::platform::audio::ListAsioDrivers()) {
    if (d.name != name) continue;
    WCHAR text[64] = {};
    StringFromGUID2(d.clsid, text, 64);
    return text;
  }
  return L"";
}

qmv::platform::audio::VirtualAsioRecording AsioRecording(const std::wstring& name) {
  qmv::platform::audio::VirtualAsioRecording recording;
  EXPECT_TRUE(qmv::platform::audio::VirtualAsioDriverRecording(name, &recording));
  return recording;
}

namespace {
// A null subkey means the root key of that build.
std::wstring SettingsKey(bool lossy, const wchar_t* subkey) {
  std::wstring key = lossy ? L"Software\\Quor-Lossy" : L"Software\\Quor-Lossless";
  if (subkey) key += std::wstring(L"\\") + subkey;
  return key;
}
}  // namespace

// Removes the root key with everything below it. The result is ignored, since having nothing to
// delete is just as good.
void ClearSettings(bool lossy) { RegDeleteTreeW(HKEY_CURRENT_USER, SettingsKey(lossy, nullptr).c_str()); }

// A failed ASSERT only leaves this helper; the calling test is marked as failed but carries on.
void SetDword(bool lossy, const wchar_t* name, DWORD value, const wchar_t* subkey) {
  ASSERT_EQ(
      RegSetKeyValueW(HKEY_CURRENT_USER, SettingsKey(lossy, subkey).c_str(), name, REG_DWORD, &value, sizeof value),
      ERROR_SUCCESS);
}

// The size is in bytes and counts the terminator: "abc" is stored as 4 characters.
void SetString(bool lossy, const wchar_t* name, const std::wstring& value) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, SettingsKey(lossy, nullptr).c_str(), name, REG_SZ, value.c_str(),
                            static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
}

// A missing interface and a failed call give different texts in angle brackets, so a comparison
// that fails shows which it was. The text is copied before the BSTR is freed.
std::wstring StatusText(IBaseFilter* renderer) {
  CComQIPtr<QuorPlaybackStatus> status(renderer);
  if (!status) return L"<no interface>";
  BSTR text = nullptr;
  if (FAILED(status->GetStatusText(&text)) || !text) return L"<failed>";
  std::wstring result = text;
  SysFreeString(text);
  return result;
}

// Writes each value with its lowest byte first and drops what does not fit: -2 in 3 bytes becomes
// FE FF FF. The unsigned cast keeps the shift plain for negative values.
std::vector<uint8_t> Samples(const std::vector<int64_t>& values, unsigned bytes) {
  std::vector<uint8_t> out;
  for (int64_t v : values) {
    for (unsigned b = 0; b < bytes; ++b) out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * b)));
  }
  return out;
}

// The same seed gives the same bytes each time, so a test can build the expected data again.
// `bytes` may be at most 4 and `valid` must be at least 1, or the shifts below leave the 32-bit
// word.
std::vector<uint8_t> TestPcm(size_t frames, unsigned channels, unsigned bytes, unsigned valid, unsigned seed) {
  std::vector<uint8_t> out(frames * channels * bytes);
  uint32_t state = seed * 2654435761u + 1;
  // 24 valid bits give 0xFFFFFF00, which clears the low 8. From 32 up the mask is set directly, as
  // a larger count would make the shift negative.
  const uint32_t mask = valid >= 32 ? 0xFFFFFFFFu : ~((1u << (32 - valid)) - 1);
  for (size_t i = 0; i < frames * channels; ++i) {
    state = state * 1664525u + 1013904223u;
    // Left-justified in 32 bits, padding zero, then the container's top bytes.
    const uint32_t word = state & mask;
    // Stores the top bytes with the lowest of them first: for 3 bytes the shifts are 8, 16 and 24,
    // so 0x12345600 becomes 56 34 12. With 16 valid bits in 4 bytes the first two are zero.
    for (unsigned b = 0; b < bytes; ++b) out[i * bytes + b] = static_cast<uint8_t>(word >> (32 - 8 * bytes + 8 * b));
  }
  return out;
}

}  // namespace quortest
