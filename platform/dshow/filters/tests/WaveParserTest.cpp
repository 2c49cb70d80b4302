// The WAVE Parser behind File Source (Async): found by intelligent
// connection through the entries Windows ships, it delivers the data chunk
// byte for byte with its times, and seeks.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "platform/base/utf.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/baseclasses/renbase.h"
#include "platform/dshow/control.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/filters/WaveParser.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/registry/winreg.h"
#include "platform/testing/TestEnvironment.h"

namespace qmv::platform::dshow {
namespace {

DEFINE_GUID(CLSID_WaveTestSink, 0x2C7E9F41, 0x5B08, 0x4A6D, 0x93, 0x2E, 0x71, 0x0F, 0x4D, 0xB6, 0x28, 0x55);

// Takes PCM only, so that the graph has to find the parser; records bytes.
class PcmSink : public CBaseRenderer {
 public:
  PcmSink() : CBaseRenderer(CLSID_WaveTestSink, L"PCM sink", nullptr, nullptr) {}
  // The raw byte stream that the file source offers has another major type, so a direct connection
  // to this sink fails and Connect must put a parser in between.
  HRESULT CheckMediaType(const CMediaType* mt) override {
    return IsEqualGUID(*mt->Type(), MEDIATYPE_Audio) && IsEqualGUID(*mt->Subtype(), MEDIASUBTYPE_PCM)
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // S_OK tells the base renderer to draw at once; S_FALSE would make it wait for the sample's
  // time.
  HRESULT ShouldDrawSampleNow(IMediaSample*, REFERENCE_TIME*, REFERENCE_TIME*) override { return S_OK; }
  // Runs on the streaming thread while the test reads from its own, hence the lock. One start is
  // stored per sample, so the size of m_starts is also the number of samples.
  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    REFERENCE_TIME start = 0, stop = 0;
    sample->GetTime(&start, &stop);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_starts.empty() || m_flushes != m_lastFlushes) m_firsts.push_back({start, data[0]});
    m_lastFlushes = m_flushes;
    m_starts.push_back(start);
    m_bytes.insert(m_bytes.end(), data, data + sample->GetActualDataLength());
    return S_OK;
  }
  HRESULT BeginFlush() override {
    {
      // The lock ends with this block, so the base class's flush does not run while holding the
      // mutex that DoRenderSample takes.
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_flushes;
    }
    return CBaseRenderer::BeginFlush();
  }
  // Returns a copy made under the lock, so a test can compare it while streaming goes on.
  std::vector<BYTE> Bytes() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytes;
  }
  std::vector<REFERENCE_TIME> Starts() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_starts;
  }
  IPin* In() { return GetPin(0); }

 private:
  std::mutex m_mutex;
  std::vector<BYTE> m_bytes;
  std::vector<REFERENCE_TIME> m_starts;
  std::vector<std::pair<REFERENCE_TIME, BYTE>> m_firsts;
  int m_flushes = 0, m_lastFlushes = 0;
};

// Low byte first, as RIFF wants it: 44100 is 0xAC44 and becomes 44 AC 00 00.
void Put32(std::vector<BYTE>& v, DWORD x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<BYTE>(x >> (8 * i)));
}
void Put16(std::vector<BYTE>& v, WORD x) {
  v.push_back(static_cast<BYTE>(x));
  v.push_back(static_cast<BYTE>(x >> 8));
}

// 16-bit stereo 44.1 kHz with a LIST chunk before the data (odd-sized, padded).
std::vector<BYTE> MakeWav(const std::vector<BYTE>& pcm) {
  // The four zeros at offset 4 hold the place of the RIFF size, which is known only once the data
  // has been appended.
  std::vector<BYTE> f = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  Put32(f, 16);
  // Format tag 1 is PCM; then come 2 channels, 44100 frames a second, 176400 bytes a second, 4
  // bytes a frame and 16 bits a sample.
  Put16(f, 1);
  Put16(f, 2);
  Put32(f, 44100);
  Put32(f, 44100 * 4);
  Put16(f, 4);
  Put16(f, 16);
  f.insert(f.end(), {'L', 'I', 'S', 'T'});
  // The size says 5, but 6 bytes follow, because RIFF chunks start at even offsets. A parser that
  // skipped just 5 would look for the data chunk one byte too early.
  Put32(f, 5);
  f.insert(f.end(), {'I', 'N', 'F', 'O', 'x', 0});
  f.insert(f.end(), {'d', 'a', 't', 'a'});
  Put32(f, static_cast<DWORD>(pcm.size()));
  f.insert(f.end(), pcm.begin(), pcm.end());
  // The RIFF size leaves out its own 8-byte header. The headers take 58 bytes here, so 176400
  // bytes of PCM give 176450.
  const DWORD riff = static_cast<DWORD>(f.size() - 8);
  std::memcpy(&f[4], &riff, 4);
  return f;
}

std::wstring WriteFile(const std::string& name, const std::vector<BYTE>& bytes) {
  const auto path = qmv::testing::MakeTestDir("wave") / name;
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before its path is returned.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return qmv::platform::Utf8ToWide(path.string());
}

// Builds source and sink in one graph and keeps the result of Connect in connected instead of
// asserting it, so that the refusal test can use the same setup.
struct WaveGraph {
  CComPtr<IGraphBuilder> graph;
  CComPtr<IBaseFilter> reader, sinkFilter;
  PcmSink* sink = nullptr;
  HRESULT connected = E_FAIL;

  explicit WaveGraph(const std::wstring& file) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)));
    EXPECT_EQ(S_OK, graph->AddSourceFilter(file.c_str(), L"file", &reader));
    sink = new PcmSink();
    // This reference, held by sinkFilter, owns the sink; the raw pointer sink is good only as long
    // as the filter lives.
    sink->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&sinkFilter));
    EXPECT_EQ(S_OK, graph->AddFilter(sinkFilter, L"sink"));
    CComPtr<IEnumPins> pins;
    reader->EnumPins(&pins);
    CComPtr<IPin> out;
    pins->Next(1, &out, nullptr);
    // Connect may add filters between the two pins, where ConnectDirect would not.
    connected = graph->Connect(out, sink->In());
    // Without a clock nothing paces the samples, so a run takes as long as the delivery and not as
    // long as the sound.
    if (CComQIPtr<IMediaFilter> timing(graph); timing) timing->SetSyncSource(nullptr);
  }
  // True only for a normal end of stream within 20 seconds; a timeout or another completion code
  // gives false.
  bool Run() {
    CComQIPtr<IMediaControl> control(graph);
    CComQIPtr<IMediaEvent> events(graph);
    LONG code = 0;
    return SUCCEEDED(control->Run()) && events->WaitForCompletion(20000, &code) == S_OK && code == EC_COMPLETE;
  }
};

std::vector<BYTE> Pcm(std::size_t frames) {
  std::vector<BYTE> pcm(frames * 4);
  // Starts 0, 16, 32, 49 and repeats after 2048 bytes, so data shifted by a byte or a frame does
  // not compare equal.
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<BYTE>((i * 131) >> 3);
  return pcm;
}

TEST(WaveParser, IsFoundForAWaveFileAndDeliversItsData) {
  // The entries are written at the process's first file source: a fresh one.
  QMV_TEST_IN_OWN_PROCESS();
  const auto pcm = Pcm(44100);
  WaveGraph g(WriteFile("a.wav", MakeWav(pcm)));
  ASSERT_EQ(S_OK, g.connected);
  WCHAR source[64] = {};
  DWORD size = sizeof(source);
  // The entry under the stream type and its WAVE subtype must name File Source (Async) as the
  // source filter.
  EXPECT_EQ(ERROR_SUCCESS,
            RegGetValueW(HKEY_CLASSES_ROOT,
                         L"Media Type\\{E436EB83-524F-11CE-9F53-0020AF0BA770}\\{E436EB8B-524F-11CE-9F53-0020AF0BA770}",
                         L"Source Filter", RRF_RT_REG_SZ, nullptr, source, &size));
  EXPECT_STREQ(L"{E436EBB5-524F-11CE-9F53-0020AF0BA770}", source);
  ASSERT_TRUE(g.Run());
  EXPECT_EQ(pcm, g.sink->Bytes());
  const auto starts = g.sink->Starts();
  // 4410 frames a sample make ten samples of the one second. The assertion also guards the index
  // below. Times are in units of 100 ns, so the second sample starts at 1000000.
  ASSERT_EQ(10u, starts.size());  // a tenth of a second each
  EXPECT_EQ(1000000, starts[1]);
}

TEST(WaveParser, SeeksToTheBlockAtThePosition) {
  // This test's registry is new; the process may have written the entries
  // into an earlier test's.
  qmv::platform::dshow::RegisterWaveParserEntries();
  const auto pcm = Pcm(44100 * 2);
  WaveGraph g(WriteFile("s.wav", MakeWav(pcm)));
  ASSERT_EQ(S_OK, g.connected);
  CComQIPtr<IMediaSeeking> seeking(g.graph);
  LONGLONG duration = 0;
  ASSERT_EQ(S_OK, seeking->GetDuration(&duration));
  EXPECT_EQ(20000000, duration);
  // 1.5 s in 100 ns units; the stop position is left as it is.
  LONGLONG at = 15000000, stop = 0;
  ASSERT_EQ(S_OK, seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_NoPositioning));
  ASSERT_TRUE(g.Run());
  // Half a second from 1.5 s on: 22050 frames.
  const std::vector<BYTE> tail(pcm.begin() + 44100 * 3 / 2 * 4, pcm.end());
  // The tail starts at frame 66150, byte 264600 of 352800, which leaves 88200 bytes.
  EXPECT_EQ(tail, g.sink->Bytes());
  // Sample times count from the position sought, so the first is 0 and not 15000000.
  EXPECT_EQ(0, g.sink->Starts().front());
}

TEST(WaveParser, RefusesWhatIsNoWaveFile) {
  const auto pcm = Pcm(100);
  auto riffOnly = MakeWav(pcm);
  // Twenty bytes keep the RIFF header and the id and size of the format chunk, but none of its
  // body.
  riffOnly.resize(20);
  // A well-formed RIFF file whose one chunk is an empty data chunk, with no format before it.
  std::vector<BYTE> noFormat = {'R', 'I', 'F', 'F', 12, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 0, 0, 0, 0};
  for (const auto& bytes : {riffOnly, noFormat}) {
    WaveGraph g(WriteFile("bad.wav", bytes));
    EXPECT_TRUE(FAILED(g.connected));
    // Nor does the parser itself take the file.
    CComPtr<IBaseFilter> parser;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_WAVEParser, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&parser)));
    ASSERT_EQ(S_OK, g.graph->AddFilter(parser, L"parser"));
    CComPtr<IEnumPins> pins;
    g.reader->EnumPins(&pins);
    CComPtr<IPin> out;
    pins->Next(1, &out, nullptr);
    IPin* in = nullptr;
    ASSERT_EQ(S_OK, parser->FindPin(L"input pin", &in));
    // ConnectDirect hands back the result of the pins' Connect unchanged, so the parser's own
    // reason for refusing shows here.
    EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, g.graph->ConnectDirect(out, in, nullptr));
    in->Release();
  }
}

}  // namespace
}  // namespace qmv::platform::dshow
