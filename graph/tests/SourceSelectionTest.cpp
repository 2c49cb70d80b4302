// Source selection: byte signatures, the grouping of candidate sources and a
// WAV file rendered through the system's file source and WAVE parser.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/GraphHelpers.h"
#include "common/NullRenderers.h"
#include "graph/FGManager.h"
#include "graph/OpenMediaData.h"
#include "matrix/filters/common/MatrixInterfaces.h"
#include "graph/tests/GraphTestSupport.h"
#include "platform/base/handles.h"
#include "platform/dshow/control.h"
#include "platform/dshow/graph/tests/GraphTestFilters.h"
#include "platform/dshow/uuids.h"
#include "platform/lav/lavfilters.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/fs/fileapi.h"

namespace qmv::graph::testing {
namespace {

namespace fs = std::filesystem;

// A file that exists as long as the object. The process id keeps test runs side by side apart, and
// the given name stays at the end so that its extension can take part in source selection.
class TempFile {
 public:
  TempFile(const char* name, const std::vector<unsigned char>& bytes) {
    m_path = fs::temp_directory_path() / ("qmv_graph_" + std::to_string(::getpid()) + "_" + name);
    // The temporary stream is closed by the end of the statement, so the bytes can be read as soon
    // as the constructor returns.
    std::ofstream(m_path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  ~TempFile() { fs::remove(m_path); }
  std::wstring Path() const { return m_path.wstring(); }

 private:
  fs::path m_path;
};

// A signature is a list of groups of four fields, and all groups must match. An empty mask
// compares every bit, and a malformed list matches nothing.
TEST(ByteSignature, GroupsOfOffsetLengthMaskAndValue) {
  // "RIFF", four size bytes, "WAVE", then 0xA5 0x5A at the end.
  TempFile file("sig.bin", {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'A', 'V', 'E', 0xA5, 0x5A});
  HANDLE handle = CreateFileW(file.Path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, handle);
  // The file has 14 bytes, so offset -2 means 12, while "12,4" would need 16 bytes and fails
  // although its first two agree. The mask applies to the file's byte only: 0xA5 & 0xF0 is 0xA0,
  // which equals A0 but not AF. A mask shorter than the length leaves the remaining bytes
  // unmasked, as 5A still has to match in full.
  struct {
    const wchar_t* signature;
    bool expected;
  } const cases[] = {
      {L"0,4,,52494646", true},
      {L" 0 , 4 , , 52494646 ", true},
      {L"0,4,,5249464", false},     // odd digit count
      {L"0,4,,52494646,1", false},  // a fifth field
      {L"0,4,,52494646,8,4,,57415645", true},
      {L"0,4,,52494646,8,4,,57415646", false},
      {L"-2,2,,A55A", true},     // from the end
      {L"-2,2,F0,AF5A", false},  // mask F0 keeps 0xA0 of 0xA5
      {L"-2,2,F0,A05A", true},
      {L"12,4,,A55A0000", false},  // beyond the end
      {L"0,2,,524946", false},     // value longer than the length
      {L"0,,,52", false},
      {L"0,4,", false},
      {L"4,4,00000000,00000000", true},  // a zero mask matches anything
      {L"x,4,,52494646", false},
  };
  // All cases share one handle, so a match must not depend on where the previous one left the file
  // position.
  for (const auto& c : cases) EXPECT_EQ(c.expected, MatchesByteSignature(handle, c.signature)) << c.signature;
  CloseHandle(handle);
}

DEFINE_GUID(kGenericSource, 0xA0000201, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
DEFINE_GUID(kSignatureSource, 0xA0000202, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);
DEFINE_GUID(kStreamSource, 0xA0000203, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03);
DEFINE_GUID(kAnySource, 0xA0000204, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04);
// The suite's FLAC matrix source.
const CLSID kMatrixFlac = {0x4E01D16A, 0x59D2, 0x44F1, {0xA5, 0xD2, 0x9A, 0x1C, 0x32, 0x4B, 0x0C, 0x8A}};

// Five candidates of equal merit, each found in its own way: by protocol, by leading bytes, by
// extension (twice) or with no condition. They are added in another order than the test expects,
// so the result shows the grouping and not the order of insertion.
class CSourceManager : public CFGManager {
 public:
  CSourceManager() : CFGManager(L"Sources") {
    Add(kStreamSource, L"stream")->m_protocols.push_back(L"rtsp");
    // These are the four bytes that the test's FLAC file starts with.
    Add(kSignatureSource, L"signature")->m_chkbytes.push_back(L"0,4,,664C6143");
    Add(kGenericSource, L"by extension")->m_extensions.push_back(L".flac");
    Add(kMatrixFlac, L"matrix")->m_extensions.push_back(L".flac");
    Add(kAnySource, L"any");
  }
  // m_source owns the descriptor; the returned pointer only lets the constructor add the condition
  // to it.
  CFGFilter* Add(const CLSID& clsid, LPCWSTR name) {
    m_source.emplace_back(new CPlainFilter(clsid, name, MERIT64(MERIT_NORMAL)));
    return m_source.back().get();
  }
};

using SourceSelectionTest = RegistryTest;

TEST_F(SourceSelectionTest, CandidatesAreGroupedByHowTheyWereFound) {
  // The upper-case extension has to match the ".flac" of the descriptors, so case must not count.
  TempFile flac("a.FLAC", {'f', 'L', 'a', 'C', 0, 0, 0, 34});
  auto* manager = new CSourceManager();
  manager->NonDelegatingAddRef();
  // The matrix source leads even the signature match, though it is found by extension and was
  // added later. The leading blanks before "rtsp" are ignored. A missing .flac fails outright,
  // although two descriptors claim its extension.
  struct {
    std::wstring name;
    HRESULT expected;
    std::vector<CStringW> names;
    CLSID last;
  } const cases[] = {
      {flac.Path(), S_OK, {L"matrix", L"signature", L"by extension", L"any"}, CLSID_AsyncReader},
      {L"  rtsp://server/live", S_OK, {L"stream", L"any"}, CLSID_URLReader},
      {L"/nonexistent/folder/a.flac", VFW_E_NOT_FOUND, {}, GUID_NULL},
      // An audio CD track that is no file is taken as an address.
      {L"/nonexistent/folder/Track01.cda", S_OK, {L"any"}, CLSID_URLReader},
  };
  for (const auto& c : cases) {
    CFGFilterList list;
    EXPECT_EQ(c.expected, manager->CollectSourceFilters(c.name.c_str(), list));
    if (FAILED(c.expected)) continue;
    const auto& filters = list.GetFilters();
    // One more than the named candidates: the system's own reader closes the list,
    // CLSID_AsyncReader for a file and CLSID_URLReader for an address.
    ASSERT_EQ(c.names.size() + 1, filters.size());
    for (size_t i = 0; i < c.names.size(); ++i) EXPECT_EQ(c.names[i], filters[i]->GetName());
    EXPECT_EQ(c.last, filters.back()->GetCLSID());
  }
  manager->NonDelegatingRelease();
}

// A mono 16-bit WAV at 8000 Hz whose samples follow a known pattern.
int Pattern(int n) { return (n * 37) % 20000 - 10000; }

// Builds a 44-byte header and two bytes per frame. The RIFF size leaves out the first 8 bytes,
// hence 36 + frames * 2: with 4000 frames it is 8036, the data size is 8000 and the file has 8044
// bytes.
std::vector<unsigned char> MakeWav(int frames) {
  std::vector<unsigned char> bytes;
  // WAV numbers are little-endian, so the low byte goes first whatever the machine's own order.
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    bytes.push_back(static_cast<unsigned char>(v));
    bytes.push_back(static_cast<unsigned char>(v >> 8));
  };
  auto text = [&](const char* t) { bytes.insert(bytes.end(), t, t + 4); };
  text("RIFF"), u32(36 + frames * 2), text("WAVE");
  // In order: chunk size, PCM tag, one channel, sample rate, bytes per second (8000 * 2), bytes
  // per frame and bits per sample. The parser's output type is later checked against the rate and
  // the bits.
  text("fmt "), u32(16), u16(1), u16(1), u32(8000), u32(16000), u16(2), u16(16);
  text("data"), u32(frames * 2);
  // Pattern stays within -10000 to 9999 and so fits 16 bits. Because 37 and 20000 share no factor,
  // it repeats only after 20000 frames, and each frame of these files has a value of its own.
  for (int n = 0; n < frames; ++n) u16(static_cast<uint16_t>(static_cast<int16_t>(Pattern(n))));
  return bytes;
}

// Offers a filter that exists already instead of making one, so the test keeps a pointer to the
// very renderer that the graph uses. It accepts PCM audio only.
class CRecorderDescriptor : public CFGFilter {
 public:
  explicit CRecorderDescriptor(IBaseFilter* recorder)
      : CFGFilter(graphtest::CLSID_GraphRecorder, L"Recorder", MERIT64(MERIT_NORMAL)), m_recorder(recorder) {
    AddMediaTypePair(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
  }
  HRESULT Create(IBaseFilter** ppBF, ExtraInterfaces&) override {
    if (!ppBF) return E_POINTER;
    *ppBF = m_recorder;
    // The caller gets a reference of its own to release. The descriptor holds none, so the
    // recorder has to outlive it.
    m_recorder->AddRef();
    return S_OK;
  }

 private:
  IBaseFilter* m_recorder;
};

class CRenderingManager : public CFGManager {
 public:
  explicit CRenderingManager(IBaseFilter* recorder) : CFGManager(L"Rendering") {
    m_transform.emplace_back(new CRecorderDescriptor(recorder));
  }
  // Null until the manager has added such a descriptor itself; the pointer stays owned by
  // m_transform.
  const CFGFilter* NullVideoRenderer() const {
    for (const auto& filter : m_transform)
      if (filter->GetCLSID() == CLSID_NullVideoRenderer) return filter.get();
    return nullptr;
  }
};

TEST_F(SourceSelectionTest, WavFileRendersThroughFileSourceAndWaveParser) {
  // Has to come before RenderFile, which finds the parser through its registration.
  RegisterWaveParser();
  const int frames = 4000;
  TempFile wav("tone.wav", MakeWav(frames));
  graphtest::Held<graphtest::RecordingRenderer> recorder(new graphtest::RecordingRenderer());
  auto* manager = new CRenderingManager(recorder.filter());
  manager->NonDelegatingAddRef();
  {
    // The inner block ends the life of the interface pointers before the test gives up its own
    // reference to the manager.
    ATL::CComPtr<IGraphBuilder> graph;
    ASSERT_EQ(S_OK, manager->NonDelegatingQueryInterface(__uuidof(IGraphBuilder), reinterpret_cast<void**>(&graph)));
    ASSERT_EQ(S_OK, graph->RenderFile(wav.Path().c_str(), nullptr));
    EXPECT_TRUE(manager->ShouldAddNullVideoRenderer());

    ATL::CComPtr<IPin> upstream;
    ASSERT_EQ(S_OK, recorder->In()->ConnectedTo(&upstream));
    // The parser is the recorder's direct neighbour: PCM needs no decoder in between.
    EXPECT_EQ(CLSID_WAVEParser, GetPinFilterClsid(upstream));

    ATL::CComQIPtr<IMediaControl> control = graph.p;
    ATL::CComQIPtr<IMediaEvent> events = graph.p;
    ASSERT_TRUE(control && events);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    LONG code = 0;
    // Waits at most 20 seconds, so a graph that never completes fails here instead of hanging.
    EXPECT_EQ(S_OK, events->WaitForCompletion(20000, &code));
    control->Stop();
    const auto renders = recorder->Renders();
    ASSERT_FALSE(renders.empty());
    for (const auto& r : renders) {
      // Start times count 100 ns units: 1250000 is 0.125 s and gives frame 1000. The first sample
      // of a block must be the pattern's value there, so a lost or shifted block shows up.
      const LONGLONG frame = r.start * 8000 / 10000000;
      ASSERT_LT(frame, frames);
      EXPECT_EQ(Pattern(static_cast<int>(frame)), r.first) << "at frame " << frame;
    }
    EXPECT_EQ(0, renders.front().start);

    // A second file in the same graph offers the null video renderer, above
    // every registered renderer.
    EXPECT_EQ(nullptr, manager->NullVideoRenderer());
    // The result is not looked at; what matters is the descriptor that this second call adds.
    graph->RenderFile(wav.Path().c_str(), nullptr);
    const CFGFilter* nullVideo = manager->NullVideoRenderer();
    ASSERT_NE(nullptr, nullVideo);
    EXPECT_EQ(CStringW(L"Null (anything)"), nullVideo->GetName());
    EXPECT_EQ(MERIT64_ABOVE_DSHOW + 3, nullVideo->GetMerit());
    // The types are a flat list of major and subtype pairs; GUID_NULL as subtype stands for any
    // video.
    EXPECT_EQ((std::vector<GUID>{MEDIATYPE_Video, GUID_NULL}), nullVideo->GetTypes());
  }
  manager->NonDelegatingRelease();
}

TEST_F(SourceSelectionTest, FailedRenderLeavesNoFilterAndKeepsDeadEnds) {
  RegisterWaveParser();
  const int frames = 100;
  TempFile wav("dead.wav", MakeWav(frames));
  // A plain manager without descriptors of its own, so nothing can take the parser's audio.
  auto* manager = new CFGManager(L"Nothing renders");
  manager->NonDelegatingAddRef();
  {
    ATL::CComPtr<IGraphBuilder> graph;
    ASSERT_EQ(S_OK, manager->NonDelegatingQueryInterface(__uuidof(IGraphBuilder), reinterpret_cast<void**>(&graph)));
    // The parser takes the file source's stream, but nothing takes its
    // audio: everything goes again and the audio pin is the dead end.
    EXPECT_EQ(VFW_E_CANNOT_RENDER, graph->RenderFile(wav.Path().c_str(), nullptr));
    ATL::CComPtr<IEnumFilters> filters;
    ASSERT_EQ(S_OK, graph->EnumFilters(&filters));
    ATL::CComPtr<IBaseFilter> any;
    // The source and the parser had joined the graph on the way, so an empty enumeration shows
    // that the failed render took both out again.
    EXPECT_NE(S_OK, filters->Next(1, &any, nullptr));
    EXPECT_FALSE(manager->ShouldAddNullVideoRenderer());
    ASSERT_EQ(1u, manager->GetDeadEndCount());
    std::vector<CStringW> path;
    std::vector<CMediaType> types;
    ASSERT_EQ(S_OK, manager->GetDeadEnd(0, path, types));
    // One entry per filter passed, from the source to the one whose pin found no partner. Each
    // begins with the filter's name and "::", and only that beginning is compared.
    ASSERT_EQ(2u, path.size());
    // The reader goes by the name Windows registers for its class.
    EXPECT_EQ(0, path[0].Find(L"File Source (Async.)::"));
    EXPECT_EQ(0, path[1].Find(L"Wave Parser::"));
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(MEDIATYPE_Audio, types[0].majortype);
    // Guards the cast below: only this format type says that pbFormat holds a WAVEFORMATEX.
    ASSERT_EQ(FORMAT_WaveFormatEx, types[0].formattype);
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(types[0].pbFormat);
    EXPECT_EQ(8000u, wfx->nSamplesPerSec);
    EXPECT_EQ(16, wfx->wBitsPerSample);
  }
  manager->NonDelegatingRelease();
}

}  // namespace

// A source without pins that logs how it was asked to open.
class LoggingSource : public CBaseFilter, public IFileSourceFilter {
 public:
  LoggingSource(LPCWSTR name, const CLSID& clsid) : CBaseFilter(name, nullptr, &m_lock, clsid) {}
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(IFileSourceFilter)) return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  int GetPinCount() override { return 0; }
  CBasePin* GetPin(int) override { return nullptr; }
  STDMETHODIMP Load(LPCOLESTR file, const AM_MEDIA_TYPE*) override {
    calls.push_back(L"Load " + std::wstring(file));
    return S_OK;
  }
  STDMETHODIMP GetCurFile(LPOLESTR*, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  // One log for this class and those derived from it, so calls made through different interfaces
  // keep their order.
  std::vector<std::wstring> calls;

 private:
  CCritSec m_lock;
};

// Hands out the test's own source. It keeps no reference, so the test must hold the filter for as
// long as the descriptor is in use.
class CGivenFilter : public CFGFilter {
 public:
  CGivenFilter(const CLSID& clsid, IBaseFilter* filter) : CFGFilter(clsid, L"given"), m_filter(filter) {}
  HRESULT Create(IBaseFilter** ppBF, ExtraInterfaces&) override {
    *ppBF = m_filter;
    m_filter->AddRef();
    return S_OK;
  }

 private:
  IBaseFilter* m_filter;
};

// A splitter source standing for LAV's, with its URL loading.
class UrlSource : public LoggingSource, public ILAVSplitterURLSource {
 public:
  UrlSource() : LoggingSource(L"URL source", CLSID_LAVSplitterSource) {}
  // Each interface base brings its own pure IUnknown methods, which those of CBaseFilter don't
  // implement; this defines them once for the whole class.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(ILAVSplitterURLSource)) return GetInterface(static_cast<ILAVSplitterURLSource*>(this), ppv);
    return LoggingSource::NonDelegatingQueryInterface(riid, ppv);
  }
  STDMETHODIMP LoadURL(LPCOLESTR url, LPCOLESTR agent, LPCOLESTR referrer) override {
    calls.push_back(L"LoadURL " + std::wstring(url) + L" | " + agent + L" | " + referrer);
    return S_OK;
  }
};

TEST_F(SourceSelectionTest, TheLavSplitterSourceGetsTheUserAgentAndReferrerOfTheRequest) {
  struct Case {
    const wchar_t* agent;
    const wchar_t* referrer;
    std::wstring call;
  };
  // With both texts empty the source gets the ordinary Load. One of them is enough for LoadURL,
  // and the other is then passed as an empty string, not as null.
  const Case cases[] = {
      {L"", L"", L"Load http://host/a.mkv"},
      {L"QMV-SENQ/1.0", L"", L"LoadURL http://host/a.mkv | QMV-SENQ/1.0 | "},
      {L"", L"http://host/page", L"LoadURL http://host/a.mkv |  | http://host/page"},
  };
  for (const Case& c : cases) {
    auto* manager = new CSourceManager();
    manager->NonDelegatingAddRef();
    // As the open step hands them over from the open request.
    OpenFileData request;
    request.userAgent = c.agent;
    request.referrer = c.referrer;
    CopyOpenRequestTexts(request, *manager);
    auto* source = new UrlSource();
    // The test's own reference keeps the source alive after RemoveFilter, so that its calls can
    // still be read.
    source->NonDelegatingAddRef();
    CGivenFilter descriptor(CLSID_LAVSplitterSource, source);
    {
      CAutoLock lock(manager);
      ATL::CComPtr<IBaseFilter> added;
      EXPECT_EQ(S_OK, manager->AddSourceFilterFromList(&descriptor, L"http://host/a.mkv", L"LAV", &added));
      if (added) manager->RemoveFilter(added);
    }
    // Compares the whole log, so a Load in addition to LoadURL would fail too.
    EXPECT_EQ(source->calls, std::vector<std::wstring>{c.call});
    source->NonDelegatingRelease();
    manager->NonDelegatingRelease();
  }
}


// A matrix source: it tells in which order it was given its mode and its file.
const CLSID kTestMatrixSource = {0xA0000205, 0x0000, 0x0000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05}};

class MatrixSource : public LoggingSource, public IQuorMatrixModeControl {
 public:
  explicit MatrixSource(HRESULT setModeResult)
      : LoggingSource(L"Matrix source", kTestMatrixSource), m_setModeResult(setModeResult) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(IQuorMatrixModeControl)) return GetInterface(static_cast<IQuorMatrixModeControl*>(this), ppv);
    return LoggingSource::NonDelegatingQueryInterface(riid, ppv);
  }
  STDMETHODIMP SetMode(LPCWSTR mode) override {
    // Logged before the result is returned, so a refused mode still shows in the calls.
    calls.push_back(L"SetMode " + std::wstring(mode));
    return m_setModeResult;
  }
  STDMETHODIMP GetMode(LPWSTR, UINT) override { return E_NOTIMPL; }

 private:
  HRESULT m_setModeResult;
};

// Global because the decider is installed as a plain function pointer, which can't carry a test's
// state. It holds the answer to give and the arguments last received.
struct DeciderScript {
  bool matrix = false;
  CStringW companion, file;
  int track = -1;
} g_decider;

// Sets the word even when it answers false. The "no matrix" row thus shows that the return value
// decides and not the word.
bool TestDecider(const CStringW& companion, const CStringW& file, int track, CStringW* word) {
  g_decider.companion = companion;
  g_decider.file = file;
  g_decider.track = track;
  *word = L"pl2";
  return g_decider.matrix;
}

TEST_F(SourceSelectionTest, AMatrixSourceTakesTheDecidedModeBeforeItLoads) {
  struct Case {
    const char* name;
    bool decider, matrix;
    HRESULT setMode, expected;
    std::vector<std::wstring> calls;
  };
  // The mode has to be set before the file is loaded. If the source refuses it, the error is
  // returned and Load is never called. Without a decider the source just loads, even though the
  // script would say yes.
  const Case cases[] = {
      {"matrix asked for", true, true, S_OK, S_OK, {L"SetMode pl2", L"Load C:\\a.flac"}},
      {"no matrix for the file", true, false, S_OK, S_OK, {L"Load C:\\a.flac"}},
      {"mode refused: the source is dropped", true, true, E_INVALIDARG, E_INVALIDARG, {L"SetMode pl2"}},
      {"no route decision installed", false, true, S_OK, S_OK, {L"Load C:\\a.flac"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each row afresh, so arguments left by an earlier row can't satisfy the checks below.
    g_decider = DeciderScript();
    g_decider.matrix = c.matrix;
    SetMatrixModeDecider(c.decider ? &TestDecider : nullptr);
    // The cue sheet and track 4 are given only here; that the decider receives them shows that the
    // manager passes them on.
    auto* manager = new CFGManager(L"Matrix", L"C:\\a.flac", nullptr, false, false, L"C:\\album.cue", 4);
    manager->NonDelegatingAddRef();
    auto* source = new MatrixSource(c.setMode);
    source->NonDelegatingAddRef();
    CGivenFilter descriptor(kTestMatrixSource, source);
    {
      CAutoLock lock(manager);
      ATL::CComPtr<IBaseFilter> added;
      EXPECT_EQ(c.expected, manager->AddSourceFilterFromList(&descriptor, L"C:\\a.flac", L"matrix", &added));
      ATL::CComPtr<IBaseFilter> inGraph;
      // The source must be in the graph exactly when adding it succeeded, so a refused one may not
      // stay behind.
      EXPECT_EQ(manager->FindFilterByName(L"matrix", &inGraph) == S_OK, SUCCEEDED(c.expected));
      if (inGraph) manager->RemoveFilter(inGraph);
    }
    EXPECT_EQ(source->calls, c.calls);
    if (c.decider) {
      EXPECT_EQ(g_decider.companion, L"C:\\album.cue");
      EXPECT_EQ(g_decider.file, L"C:\\a.flac");
      EXPECT_EQ(g_decider.track, 4);
    }
    source->NonDelegatingRelease();
    manager->NonDelegatingRelease();
  }
  // The decider is shared by all managers, so it must not stay installed for later tests.
  SetMatrixModeDecider(nullptr);
}

}  // namespace qmv::graph::testing
