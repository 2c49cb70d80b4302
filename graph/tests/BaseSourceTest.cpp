// The PCM source base: one stream per source, made by Load from the file,
// and the file-source answers around it.
#include "graph/BaseSource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "graph/tests/SampleRecorder.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"

namespace {

namespace fs = std::filesystem;
using namespace qmv::graph::testing;

// The class id that ByteSource hands to its base.
DEFINE_GUID(CLSID_TestByteSource, 0x7A11D000, 0x0003, 0x4B00, 0x8C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03);

// A stream that plays a file's bytes in samples of four; a missing or empty
// file is refused as the suite's streams refuse one.
class ByteStream : public CSourceStream {
 public:
  // Reads the whole file up front, so FillBuffer touches memory alone. A file that cannot be
  // opened yields no bytes, just like an empty one, and both end in the same error. On success
  // *phr is left as the base constructor set it.
  ByteStream(LPCWSTR fileName, CSource* source, HRESULT* phr) : CSourceStream(L"Bytes", phr, source, L"Output") {
    std::ifstream in(fs::path(fileName), std::ios::binary);
    m_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (m_bytes.empty()) *phr = VFW_E_INVALID_FILE_FORMAT;
  }

 protected:
  // The major type is enough here: the recorder in the test is built for MEDIATYPE_Stream too.
  HRESULT GetMediaType(CMediaType* pmt) override {
    pmt->InitMediaType();
    pmt->majortype = MEDIATYPE_Stream;
    return S_OK;
  }
  // The buffer size of 4 must agree with the limit in FillBuffer, which copies up to four bytes
  // without asking the sample for its size.
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    props->cBuffers = 2;
    props->cbBuffer = 4;
    ALLOCATOR_PROPERTIES actual{};
    return alloc->SetProperties(props, &actual);
  }
  // S_FALSE tells the streaming thread that the data is over and the stream can end. Ten bytes
  // come out as samples of 4, 4 and 2, and the fourth call ends the stream.
  HRESULT FillBuffer(IMediaSample* sample) override {
    if (m_next >= m_bytes.size()) return S_FALSE;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    size_t n = std::min<size_t>(4, m_bytes.size() - m_next);
    memcpy(data, m_bytes.data() + m_next, n);
    m_next += n;
    // Needed for the short last sample: without it the sample would not say that just 2 of its 4
    // bytes are valid.
    sample->SetActualDataLength(static_cast<long>(n));
    return S_OK;
  }

 private:
  std::vector<char> m_bytes;
  // Read position in m_bytes. It just moves forward, so a stream plays its file once.
  size_t m_next = 0;
};

// Names the stream class and the class id; the base makes the ByteStream when Load is called.
class ByteSource : public CBaseSource<ByteStream> {
 public:
  ByteSource() : CBaseSource<ByteStream>(L"Byte source", CLSID_TestByteSource) {}
};

// GetCurFile allocates the name with the COM task allocator and the caller frees it. A null name
// is turned into a marker text, so a test that expects an empty name would not accept null in its
// place.
std::wstring CurFile(IFileSourceFilter* source) {
  LPOLESTR name = nullptr;
  EXPECT_EQ(S_OK, source->GetCurFile(&name, nullptr));
  std::wstring text = name ? name : L"<null>";
  CoTaskMemFree(name);
  return text;
}

class BaseSourceTest : public ::testing::Test {
 protected:
  // The process id in the folder name keeps test processes running side by side out of each
  // other's files. SUCCEEDED also lets S_FALSE through, which COM returns when the thread is
  // already initialised.
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    m_folder = fs::temp_directory_path() / ("qmv-base-source-" + std::to_string(::getpid()));
    fs::create_directories(m_folder);
  }
  void TearDown() override {
    fs::remove_all(m_folder);
    CoUninitialize();
  }
  fs::path m_folder;
};

TEST_F(BaseSourceTest, LoadMakesOneStreamThatPlaysTheFile) {
  const fs::path file = m_folder / "track.raw";
  { std::ofstream(file, std::ios::binary) << "0123456789"; }
  HeldFilter<ByteSource> source(new ByteSource());

  ATL::CComQIPtr<IFileSourceFilter> fileSource = source.filter();
  ATL::CComQIPtr<IAMFilterMiscFlags> flags = source.filter();
  ASSERT_TRUE(fileSource && flags);
  EXPECT_EQ(flags->GetMiscFlags(), static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_SOURCE));
  ATL::CComPtr<IUnknown> other;
  EXPECT_EQ(source->NonDelegatingQueryInterface(__uuidof(IMediaSeeking), reinterpret_cast<void**>(&other)), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(source->NonDelegatingQueryInterface(__uuidof(IBaseFilter), nullptr), E_POINTER);
  EXPECT_EQ(fileSource->GetCurFile(nullptr, nullptr), E_POINTER);

  // Before Load there is no pin, and the current file is an empty string, not null.
  EXPECT_EQ(source->GetPinCount(), 0);
  EXPECT_EQ(CurFile(fileSource), L"");
  ASSERT_EQ(S_OK, fileSource->Load(file.wstring().c_str(), nullptr));
  EXPECT_EQ(CurFile(fileSource), file.wstring());
  EXPECT_EQ(source->GetPinCount(), 1);
  // One file per source: the first stays.
  EXPECT_EQ(fileSource->Load((m_folder / "other.raw").wstring().c_str(), nullptr), VFW_E_ALREADY_CONNECTED);
  EXPECT_EQ(CurFile(fileSource), file.wstring());

  ATL::CComPtr<IGraphBuilder> graph;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IGraphBuilder),
                                   reinterpret_cast<void**>(&graph)));
  HeldFilter<SampleRecorder> recorder(new SampleRecorder(MEDIATYPE_Stream));
  ASSERT_EQ(S_OK, graph->AddFilter(source.filter(), L"Bytes"));
  ASSERT_EQ(S_OK, graph->AddFilter(recorder.filter(), L"Recorder"));
  // With no media type given, the two pins settle it between themselves; ByteStream offers its
  // stream type and the recorder takes it.
  ASSERT_EQ(S_OK, graph->ConnectDirect(FirstPin(source.filter(), PINDIR_OUTPUT), FirstPin(recorder.filter(), PINDIR_INPUT),
                                       nullptr));
  ASSERT_TRUE(RunToCompletion(graph));
  // Joining the samples makes the check independent of where the stream cut the file.
  std::string played;
  for (const auto& sample : recorder->Samples()) played.append(sample.begin(), sample.end());
  EXPECT_EQ(played, "0123456789");
  graph->RemoveFilter(source.filter());
  graph->RemoveFilter(recorder.filter());
}

TEST_F(BaseSourceTest, AFileTheStreamRefusesLeavesTheSourceUnusable) {
  struct Case {
    const char* name;
    bool createFile;
  };
  // Both cases must behave alike, as ByteStream cannot tell a missing file from an empty one.
  for (const Case& c : {Case{"missing file", false}, Case{"empty file", true}}) {
    SCOPED_TRACE(c.name);
    const fs::path bad = m_folder / "bad.raw";
    // The missing-file case depends on this name not existing.
    fs::remove(bad);
    if (c.createFile) std::ofstream(bad, std::ios::binary).flush();
    const fs::path good = m_folder / "good.raw";
    { std::ofstream(good, std::ios::binary) << "x"; }
    HeldFilter<ByteSource> source(new ByteSource());
    ATL::CComQIPtr<IFileSourceFilter> fileSource = source.filter();
    EXPECT_EQ(fileSource->Load(bad.wstring().c_str(), nullptr), VFW_E_INVALID_FILE_FORMAT);
    EXPECT_EQ(CurFile(fileSource), L"");
    // A failed Load still uses up the source: even a good file is then refused as a second one,
    // and the current file name stays empty.
    EXPECT_EQ(fileSource->Load(good.wstring().c_str(), nullptr), VFW_E_ALREADY_CONNECTED);
    EXPECT_EQ(CurFile(fileSource), L"");
  }
}

}  // namespace
