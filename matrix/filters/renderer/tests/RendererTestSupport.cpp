/*
 * Gives renderer tests their surroundings: a described virtual endpoint, a registered and created
 * renderer, a source filter that pushes prepared float frames, and ways to read back what was
 * played and logged. A test describes its endpoints first, then creates the renderer and starts a
 * TestGraph with a MatrixFloatSource. The source's stream pin delivers the frames on its worker
 * thread and consults the source's public settings as it goes, so those belong in place before the
 * graph runs. Results come back through Recording, which polls the virtual endpoint, and through
 * the log file in the temporary folder.
 */
#include "RendererTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "matrix/filters/common/MatrixClasses.h"
#include "matrix/filters/common/MatrixMediaType.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/ksmedia.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/uuids.h"
#include "platform/fs/fileapi.h"
#include "platform/modules/libloaderapi.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/threads/synchapi.h"

namespace qmv::matrixtest {

void UseEndpoints(const std::string& text) {
  auto path = qmv::testing::MakeTestDir("endpoints") / "endpoints.ini";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // reload below reads it.
  std::ofstream(path) << text;
  setenv("QMV_AUDIO_ENDPOINTS", path.c_str(), 1);
  platform::audio::ReloadAudioEndpoints();
}

std::string FastEndpoint(const std::string& id, const std::string& extra) {
  return "[endpoint]\nid = " + id + "\nname = " + id + " Speakers\ndefault = 1\nchannels = 6\nmask = 0x60F\n" +
         "clock = fast\nrecord = 1\n" + extra + "\n";
}

// Answers E_FAIL both when the library does not load and when it lacks the export, so a caller
// cannot tell the two apart by the result.
HRESULT CallLibraryExport(const std::string& path, const char* name) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // Kept loaded for the process, as COM keeps a server it has loaded.
  HMODULE module = LoadLibraryW(platform::Utf8ToWide(path).c_str());
  if (!module) return E_FAIL;
  auto call = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, name));
  return call ? call() : E_FAIL;
}

HRESULT CallRendererExport(const char* name) { return CallLibraryExport(QMV_MATRIX_RENDERER_AX, name); }

HRESULT RegisterRendererLibrary() {
  // Once per registry folder: a process that runs several tests gives each
  // its own registry.
  static std::string registeredIn;
  // Starting as a failure forces the first call through. A failed registration is also tried again
  // on the next call, even in the same folder.
  static HRESULT result = E_FAIL;
  const char* folder = std::getenv("QMV_REGISTRY_DIR");
  const std::string now = folder ? folder : "";
  if (FAILED(result) || now != registeredIn) {
    result = CallRendererExport("DllRegisterServer");
    registeredIn = now;
  }
  return result;
}

// The expectations record a failure but do not stop the test, so the pointer can come back null.
CComPtr<IBaseFilter> CreateRenderer() {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  EXPECT_EQ(RegisterRendererLibrary(), S_OK);
  CComPtr<IBaseFilter> filter;
  EXPECT_EQ(CoCreateInstance(CLSID_QuorMatrixRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter)), S_OK);
  return filter;
}

std::vector<float> TestFrames(size_t frames, unsigned seed) {
  std::vector<float> values(frames * 6);
  unsigned state = seed * 2654435761u + 1;
  for (auto& v : values) {
    // Unsigned arithmetic wraps, so a seed gives the same sequence on every run. The shift by 8
    // leaves 24 bits, which keeps the int non-negative; a negative one would make the remainder
    // negative and push values below -1.2.
    state = state * 1664525u + 1013904223u;
    v = static_cast<float>(static_cast<int>(state >> 8) % 2400001 - 1200000) / 1000000.0f;  // -1.2 .. 1.2
  }
  return values;
}

// ------------------------------------------------------------ source

namespace {

class MatrixFloatStream : public CSourceStream {
 public:
  MatrixFloatStream(HRESULT* phr, MatrixFloatSource* parent, std::vector<float> frames, DWORD rate, size_t perSample)
      : CSourceStream(L"Matrix float stream", phr, parent, L"Out"),
        m_owner(parent),
        m_values(std::move(frames)),
        m_rate(rate),
        m_perSample(perSample) {}

  HRESULT GetMediaType(CMediaType* pmt) override { return quormatrix::BuildMatrixOutputType(pmt, m_rate); }

  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    ALLOCATOR_PROPERTIES request = *props;
    request.cBuffers = std::max<long>(request.cBuffers, 4);
    // A frame is six 4-byte floats, 24 bytes, so 480 frames to a sample need 11520 bytes. The
    // allocator may grant less than it was asked for, hence the check of the actual size below.
    request.cbBuffer = std::max<long>(request.cbBuffer, static_cast<long>(m_perSample * 24));
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = alloc->SetProperties(&request, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer >= request.cbBuffer ? S_OK : E_FAIL;
  }

  HRESULT OnThreadCreate() override {
    // The base class starts a new worker each time the graph leaves the stopped state, so a
    // stopped and restarted graph plays from the first frame again.
    m_next = 0;
    return S_OK;
  }

  HRESULT FillBuffer(IMediaSample* sample) override {
    const size_t total = m_values.size() / 6;
    if (m_next >= total) {
      if (m_owner->beforeEnd) m_owner->beforeEnd();
      // S_FALSE tells the base class's loop to deliver the end of the stream.
      return S_FALSE;
    }
    const size_t n = std::min(m_perSample, total - m_next);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::memcpy(data, m_values.data() + m_next * 6, n * 24);
    // Just the claimed length changes: the buffer still holds all n frames and the times below
    // still span them. Zero is a valid claim, which is why negative means unset.
    const bool odd = m_next == 0 && m_owner->firstSampleBytes >= 0;
    sample->SetActualDataLength(odd ? m_owner->firstSampleBytes : static_cast<long>(n * 24));
    // Both times come from the frame position, not from adding durations, so rounding does not
    // build up and each stop equals the next start. At 48000 Hz, frame 480 falls at 480 * 10000000
    // / 48000 = 100000 units, 10 ms.
    REFERENCE_TIME start = static_cast<REFERENCE_TIME>(m_next) * UNITS / m_rate;
    REFERENCE_TIME stop = static_cast<REFERENCE_TIME>(m_next + n) * UNITS / m_rate;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    // m_next still holds this sample's first frame. With 480 frames to a sample it is 0, 480, 960,
    // so the test matches the second sample alone.
    if (m_owner->typeOnSecondSample && m_next > 0 && m_next <= m_perSample) {
      CMediaType type;
      GetMediaType(&type);
      sample->SetMediaType(&type);
    }
    m_next += n;
    return S_OK;
  }

  STDMETHODIMP Notify(IBaseFilter*, Quality) override { return S_OK; }

 private:
  MatrixFloatSource* m_owner;
  std::vector<float> m_values;
  DWORD m_rate;
  size_t m_perSample;
  size_t m_next = 0;
};

// {5B1C9A30-2E57-4C0B-9B87-6E1D7F3B2A41}
DEFINE_GUID(CLSID_MatrixFloatTestSource, 0x5B1C9A30, 0x2E57, 0x4C0B, 0x9B, 0x87, 0x6E, 0x1D, 0x7F, 0x3B, 0x2A, 0x41);

}  // namespace

MatrixFloatSource::MatrixFloatSource(std::vector<float> frames, DWORD rate, size_t perSample)
    : CSource(L"Matrix float source", nullptr, CLSID_MatrixFloatTestSource) {
  HRESULT hr = S_OK;
  // Not a leak: the stream's base constructor adds the pin to its parent, and the parent deletes
  // its pins when it is destroyed.
  new MatrixFloatStream(&hr, this, std::move(frames), rate, perSample);
}

WAVEFORMATEXTENSIBLE MatrixFloatSource::Format(DWORD rate) { return quormatrix::BuildMatrixOutputFormat(rate); }

// ------------------------------------------------------------ graph

HRESULT TestGraph::Start(IBaseFilter* source, IBaseFilter* renderer) {
  HRESULT hr = Connect(source, renderer);
  return FAILED(hr) ? hr : control->Run();
}

// Polls every 5 ms and pauses even if the deadline passes without playback. Pause may finish
// later, so GetState waits for it, with the same timeout again; the count is then read afresh to
// include frames played since the poll.
UINT64 TestGraph::PauseOnceItPlays(const std::wstring& id, DWORD timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Recording(id).frames == 0 && std::chrono::steady_clock::now() < deadline) Sleep(5);
  if (FAILED(control->Pause())) return 0;
  OAFilterState state = 0;
  EXPECT_EQ(control->GetState(timeoutMs, &state), S_OK);
  EXPECT_EQ(state, State_Paused);
  return Recording(id).frames;
}

// ------------------------------------------------------------ log and recording

std::string ReadRendererLog() {
  WCHAR folder[MAX_PATH + 1] = {};
  DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  std::wstring path = std::wstring(folder, length) + L"Quor-Matrix-Renderer.log";
  // Sharing for writing lets the log be read while another handle still has it open for writing.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::string();
  std::string text;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

// Counts lines, not occurrences: a line holding the text twice adds one.
size_t CountLines(const std::string& log, const std::string& text) {
  size_t count = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(text) != std::string::npos) ++count;
  }
  return count;
}

platform::audio::VirtualRecording Recording(const std::wstring& id) {
  platform::audio::VirtualRecording recording;
  EXPECT_TRUE(platform::audio::VirtualEndpointRecording(id, &recording));
  return recording;
}

}  // namespace qmv::matrixtest
