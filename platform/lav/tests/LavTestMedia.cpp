/*
 * Shells out to ffmpeg to make media files and reference decodes, and builds filter graphs whose
 * output can be compared with them. A DecoderChain links a loaded splitter source, an optional
 * decoder and a RecordingSink; running its Graph pushes samples into the sink. The sink's mutex
 * guards its recorded samples, current type, end flag and flush count, so a test can read them
 * while the graph is still delivering. Where no decoder is passed, the graph has to find one
 * itself, so the tests call RegisterLibrary before building such a chain.
 */
#include "LavTestMedia.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/lav/lavfilters.h"
#include "platform/modules/libloaderapi.h"
#include "platform/testing/TestEnvironment.h"

namespace qmv::lav::test {

DEFINE_GUID(CLSID_LavTestSink, 0x3E0C1A57, 0x6B21, 0x4F0D, 0x9C, 0x44, 0x17, 0xA2, 0x5B, 0x90, 0x6E, 0x13);

// The redirection is appended to the end of the text, so in a chain such as "a > x && b" it
// silences b and leaves the output of a in x.
bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Bytes are kept exactly as written, zeros included. The exit status is dropped, so a failed
// command shows up as empty or short output.
std::vector<std::uint8_t> Capture(const std::string& command) {
  std::vector<std::uint8_t> out;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return out;
  std::uint8_t buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.insert(out.end(), buffer, buffer + got);
  pclose(pipe);
  return out;
}

std::string CaptureText(const std::string& command) {
  const auto bytes = Capture(command);
  return std::string(bytes.begin(), bytes.end());
}

std::string Quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// Frames come back to back without headers, so frame k starts at k times the frame size: for
// 320x240 NV12 that is 115200 bytes, and frame 2 starts at 230400.
std::vector<std::uint8_t> FfmpegFrames(const std::filesystem::path& file, const char* pixelFormat) {
  return Capture("ffmpeg -nostdin -loglevel error -i " + Quote(file) + " -f rawvideo -pix_fmt " + pixelFormat + " -");
}

double Psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t n, std::size_t step, std::size_t used) {
  double sum = 0;
  std::size_t count = 0;
  // Stops before a pixel whose used bytes would pass n. Bytes between used and step, such as the
  // spare byte of BGR0, do not count.
  for (std::size_t i = 0; i + used <= n; i += step)
    for (std::size_t k = 0; k < used; ++k) {
      const double d = double(a[i + k]) - double(b[i + k]);
      sum += d * d;
      ++count;
    }
  // Both early returns keep the formula from dividing by zero. Otherwise, a difference of 1 in
  // every byte gives a mean square of 1 and about 48.1 dB.
  if (count == 0) return 0;
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (sum / double(count)));
}

std::filesystem::path Make(const std::string& name, const std::string& ffmpegArgs) {
  const auto dir = qmv::testing::MakeTestDir("media");
  const auto path = dir / name;
  // An existing file is returned without looking at ffmpegArgs, so within the folder a name must
  // stand for one set of arguments. If ffmpeg fails, the test is marked failed but the path is
  // still returned.
  if (!std::filesystem::exists(path)) {
    EXPECT_TRUE(Run("ffmpeg -nostdin -hide_banner -loglevel error -y " + ffmpegArgs + " " + Quote(path)))
        << "ffmpeg could not make " << name;
  }
  return path;
}

std::filesystem::path MakeTwoSizeStream(const std::string& extension) {
  const auto small = Make("small.m2v",
                          "-f lavfi -i 'color=c=red:s=160x120:r=25:d=1,drawbox=x=80:y=0:w=80:h=120:c=blue:t=fill' "
                          "-c:v mpeg2video -q:v 2 -f mpeg2video");
  const auto large = Make("large.m2v",
                          "-f lavfi -i 'color=c=green:s=320x240:r=25:d=1,drawbox=x=0:y=120:w=320:h=120:c=white:t=fill' "
                          "-c:v mpeg2video -q:v 2 -f mpeg2video");
  const auto joined = small.parent_path() / "joined.m2v";
  const auto file = small.parent_path() / ("two-sizes." + extension);
  if (!std::filesystem::exists(file)) {
    // The raw MPEG-2 streams are simply put end to end and then copied into the container without
    // encoding again, which keeps both picture sizes. A raw stream has no timestamps, hence genpts
    // and the stated rate of 25.
    EXPECT_TRUE(Run("cat " + Quote(small) + " " + Quote(large) + " > " + Quote(joined) +
                    " && ffmpeg -nostdin -loglevel error -y -fflags +genpts -f mpegvideo -r 25 -i " + Quote(joined) +
                    " -c copy " + Quote(file)));
  }
  return file;
}

// Any width other than 160 gets the spots of the large picture.
std::vector<ColourSpot> TwoSizeSpots(int width) {
  // lavfi's red, blue, green and white, away from the edges between them.
  if (width == 160) return {{40, 60, 0xFF0000}, {120, 60, 0x0000FF}};
  return {{160, 60, 0x008000}, {160, 180, 0xFFFFFF}, {20, 20, 0x008000}, {300, 220, 0xFFFFFF}};
}

bool NearColour(std::uint32_t got, std::uint32_t want) {
  // Compares blue, green and red in turn and ignores the top byte. A difference of exactly 40
  // still passes: 0xA8 is near 0x80, 0xA9 is not.
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(int(got >> shift & 0xFF) - int(want >> shift & 0xFF)) > 40) return false;
  return true;
}

std::wstring Wide(const std::filesystem::path& p) { return qmv::platform::Utf8ToWide(p.string()); }

std::wstring LibraryPath(const char* file) { return Wide(std::filesystem::path(QMV_LAV_DIR) / file); }

// Goes straight to the library's class factory, so the filter need not be registered. Every
// failure gives a null pointer. The module stays loaded because the filter's code runs from it.
CComPtr<IBaseFilter> CreateFromLibrary(const char* file, REFCLSID clsid) {
  CComPtr<IBaseFilter> filter;
  HMODULE module = LoadLibraryW(LibraryPath(file).c_str());
  if (!module) return filter;
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObject>(GetProcAddress(module, "DllGetClassObject"));
  if (!get) return filter;
  CComPtr<IClassFactory> factory;
  if (FAILED(get(clsid, IID_PPV_ARGS(&factory)))) return filter;
  factory->CreateInstance(nullptr, IID_PPV_ARGS(&filter));
  return filter;
}

bool RegisterLibrary(const char* file) {
  HMODULE module = LoadLibraryW(LibraryPath(file).c_str());
  if (!module) return false;
  auto reg = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(module, "DllRegisterServer"));
  // Needs exactly S_OK; another success code such as S_FALSE counts as failure.
  return reg && reg() == S_OK;
}

CComPtr<IBaseFilter> LoadedSource(const std::filesystem::path& file) {
  auto source = CreateFromLibrary("LAVSplitter.ax", CLSID_LAVSplitterSource);
  CComQIPtr<IFileSourceFilter> load(source);
  // A failed load marks the test failed but does not stop it, and the source is returned either
  // way.
  EXPECT_TRUE(load && load->Load(Wide(file).c_str(), nullptr) == S_OK) << file;
  return source;
}

RecordingSink::RecordingSink(const GUID& major, const GUID& subtype)
    : CBaseRenderer(CLSID_LavTestSink, L"Recording sink", nullptr, nullptr), m_major(major), m_subtype(subtype) {}

HRESULT RecordingSink::CheckMediaType(const CMediaType* type) {
  if (!IsEqualGUID(m_major, GUID_NULL) && !IsEqualGUID(*type->Type(), m_major)) return VFW_E_TYPE_NOT_ACCEPTED;
  // kPcmSubtypes is a marker for a choice of two subtypes, so it must be handled before the plain
  // comparison below, which would refuse both.
  if (IsEqualGUID(m_subtype, kPcmSubtypes))
    return IsEqualGUID(*type->Subtype(), MEDIASUBTYPE_PCM) || IsEqualGUID(*type->Subtype(), MEDIASUBTYPE_IEEE_FLOAT)
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  if (!IsEqualGUID(m_subtype, GUID_NULL) && !IsEqualGUID(*type->Subtype(), m_subtype)) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT RecordingSink::SetMediaType(const CMediaType* type) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_type = *type;
  return S_OK;
}

HRESULT RecordingSink::DoRenderSample(IMediaSample* sample) {
  Sample s;
  // INT64_MIN in both times marks a sample that came without a time.
  if (FAILED(sample->GetTime(&s.start, &s.stop))) s.start = s.stop = INT64_MIN;
  s.sync = sample->IsSyncPoint() == S_OK;
  s.discontinuity = sample->IsDiscontinuity() == S_OK;
  AM_MEDIA_TYPE* mt = nullptr;
  // S_OK here means that the sample brings a new type; an unchanged one gives S_FALSE. The
  // returned type belongs to the caller, so it is copied into m_type and then deleted. The lock
  // ends with this block, which lets the same non-recursive mutex be taken again below.
  if (sample->GetMediaType(&mt) == S_OK && mt) {
    s.typeChanged = true;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_type = *mt;
    DeleteMediaType(mt);
  }
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  // The bytes are copied because the buffer goes back to its allocator for reuse after rendering.
  s.data.assign(data, data + sample->GetActualDataLength());
  std::lock_guard<std::mutex> lock(m_mutex);
  s.generation = m_flushes;
  m_samples.push_back(std::move(s));
  return S_OK;
}

// The flag is set in its own scope so that the base class runs without the mutex held.
HRESULT RecordingSink::EndOfStream() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ended = true;
  }
  return CBaseRenderer::EndOfStream();
}

HRESULT RecordingSink::BeginFlush() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Samples already recorded stay, with their old generation. A test that notes Flushes() before
    // a seek can then pick out samples with a higher generation as those that came after it.
    ++m_flushes;
    m_ended = false;
  }
  return CBaseRenderer::BeginFlush();
}

// Returns a copy, so the caller can walk it while more samples arrive.
std::vector<RecordingSink::Sample> RecordingSink::Samples() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_samples;
}

std::vector<std::uint8_t> RecordingSink::AllBytes() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::vector<std::uint8_t> all;
  for (const auto& s : m_samples) all.insert(all.end(), s.data.begin(), s.data.end());
  return all;
}

CMediaType RecordingSink::Type() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_type;
}

bool RecordingSink::Ended() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_ended;
}

int RecordingSink::Flushes() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_flushes;
}

// The flush count and the current type are kept, so generations go on rising across a Clear.
void RecordingSink::Clear() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_samples.clear();
  m_ended = false;
}

RecordingSink* MakeSink(CComPtr<IBaseFilter>& holder, const GUID& major, const GUID& subtype) {
  auto* sink = new RecordingSink(major, subtype);
  // A new object starts with no references. This one keeps it alive through the query, which adds
  // the holder's own; releasing the first leaves the holder as sole owner. The returned raw
  // pointer is valid only while the holder or a graph keeps the filter.
  sink->NonDelegatingAddRef();
  holder.Release();
  sink->NonDelegatingQueryInterface(__uuidof(IBaseFilter), reinterpret_cast<void**>(&holder));
  sink->NonDelegatingRelease();
  return sink;
}

Graph::Graph() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&builder)));
  if (!builder) return;
  builder->QueryInterface(IID_PPV_ARGS(&control));
  builder->QueryInterface(IID_PPV_ARGS(&events));
  builder->QueryInterface(IID_PPV_ARGS(&seeking));
}

IPin* Graph::Pin(IBaseFilter* filter, PIN_DIRECTION dir, int index) {
  CComPtr<IEnumPins> pins;
  if (!filter || FAILED(filter->EnumPins(&pins))) return nullptr;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION d;
    pin->QueryDirection(&d);
    // The index falls only on pins of the wanted direction. With pins out, in, in and index 1 for
    // input, the first is passed over, the second lowers the index to 0 and the third is returned.
    if (d == dir && index-- == 0) {
      pin->Release();  // the filter keeps it alive
      return pin;
    }
    pin->Release();
  }
  return nullptr;
}

// The name is the pin's identifier as FindPin takes it. As with Pin, the result is borrowed: the
// caller must not release it, and the filter must outlive it.
IPin* Graph::PinNamed(IBaseFilter* filter, const wchar_t* name) {
  IPin* pin = nullptr;
  if (!filter || FAILED(filter->FindPin(name, &pin)) || !pin) return nullptr;
  pin->Release();
  return pin;
}

bool Graph::RunToCompletion(long timeoutMs) {
  // No clock: the renderers take samples as fast as they come.
  if (CComQIPtr<IMediaFilter> timing(builder); timing) timing->SetSyncSource(nullptr);
  if (!control || FAILED(control->Run())) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // Waits at most 200 ms at a time so that the deadline is looked at regularly; the whole wait
    // can overrun it by about that much. The graph is left running on return.
    if (events->GetEvent(&code, &p1, &p2, 200) != S_OK) continue;
    events->FreeEventParams(code, p1, p2);
    if (code == EC_COMPLETE) return true;
    if (code == EC_ERRORABORT || code == EC_USERABORT) return false;
  }
  return false;
}

DecoderChain::DecoderChain(const std::filesystem::path& file, const wchar_t* pin, const GUID& major,
                           const GUID& subtype, CComPtr<IBaseFilter> decoderToUse)
    : decoder(std::move(decoderToUse)) {
  source = LoadedSource(file);
  EXPECT_EQ(S_OK, g.builder->AddFilter(source, L"source"));
  if (decoder) EXPECT_EQ(S_OK, g.builder->AddFilter(decoder, L"decoder"));
  sink = MakeSink(holder, major, subtype);
  EXPECT_EQ(S_OK, g.builder->AddFilter(holder, L"sink"));
  if (!decoder) {
    // Connect may add filters of its own choosing between the two pins, whereas ConnectDirect
    // below adds none, so a given decoder is certain to be the one under test.
    connected = g.builder->Connect(g.PinNamed(source, pin), sink->In());
    return;
  }
  EXPECT_EQ(S_OK, g.builder->ConnectDirect(g.PinNamed(source, pin), g.Pin(decoder, PINDIR_INPUT), nullptr));
  connected = g.builder->ConnectDirect(g.Pin(decoder, PINDIR_OUTPUT), sink->In(), nullptr);
}

bool WaitUntil(const std::function<bool()>& done, long timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The condition is tested before the deadline, so it is tried at least once even with a limit of
  // 0, and one that comes true during the last sleep still counts.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace qmv::lav::test
