/*
 * Runs the file writer in a filter graph and checks which bytes reach the file. One test connects
 * a small push source whose sample times are byte offsets, and waits for EC_COMPLETE before it
 * reads the file back. The other two connect no source and write through the IStream of the
 * writer's input pin. The fixture puts the writer into the graph, and each test then sets the file
 * name before it runs or pauses the graph, since the file cannot be written until then.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/baseclasses/source.h"
#include "platform/dshow/control.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"

namespace {

namespace fs = std::filesystem;

DEFINE_GUID(CLSID_TestByteSource, 0x7E57AEAD, 0x00F0, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0);

struct Chunk {
  LONGLONG position;  // -1: no time
  std::string bytes;
};

// Stream samples whose times are the byte positions they belong at.
class ByteStream : public CSourceStream {
 public:
  ByteStream(CSource* parent, std::vector<Chunk> chunks, HRESULT* phr)
      : CSourceStream(L"byte stream", phr, parent, L"Output"), m_chunks(std::move(chunks)) {}
  HRESULT GetMediaType(CMediaType* pmt) override {
    pmt->InitMediaType();
    pmt->majortype = MEDIATYPE_Stream;
    pmt->subtype = GUID_NULL;
    return S_OK;
  }
  // FillBuffer copies a chunk whole, so no chunk may be longer than cbBuffer. The longest one used
  // here has 4 bytes.
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    props->cBuffers = 1;
    props->cbBuffer = 1024;
    ALLOCATOR_PROPERTIES actual{};
    return alloc->SetProperties(props, &actual);
  }
  HRESULT FillBuffer(IMediaSample* sample) override {
    // S_FALSE makes the base class's worker send end of stream, which is what finally lets the
    // graph report EC_COMPLETE.
    if (m_next >= m_chunks.size()) return S_FALSE;
    const Chunk& c = m_chunks[m_next++];
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::memcpy(data, c.bytes.data(), c.bytes.size());
    sample->SetActualDataLength(static_cast<long>(c.bytes.size()));
    // Bytes stand in for time units: the chunk {100, "BBBB"} gets start 100 and stop 104.
    REFERENCE_TIME start = c.position, stop = c.position + static_cast<LONGLONG>(c.bytes.size());
    if (c.position >= 0)
      sample->SetTime(&start, &stop);
    else
      sample->SetTime(nullptr, nullptr);
    return S_OK;
  }
  std::vector<Chunk> m_chunks;
  // Not reset anywhere, so the stream plays its chunks once. A second run would end at once.
  size_t m_next = 0;
};

class ByteSource : public CSource {
 public:
  explicit ByteSource(std::vector<Chunk> chunks) : CSource(L"byte source", nullptr, CLSID_TestByteSource) {
    HRESULT hr = S_OK;
    // The pointer is not kept, because the CSourceStream constructor adds the pin to its CSource
    // parent, which deletes it when it is destroyed.
    new ByteStream(this, std::move(chunks), &hr);
  }
};

// Returns the whole file unchanged, or an empty string if it cannot be opened.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Takes events off the queue until EC_COMPLETE and drops the others. It gives up after 200 rounds
// of at most 100 ms, about 20 seconds. The parameters of each event received are freed, as
// GetEvent requires.
bool WaitForComplete(IMediaEventEx* events) {
  for (int i = 0; i < 200; ++i) {
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    if (events->GetEvent(&code, &p1, &p2, 100) == S_OK) {
      events->FreeEventParams(code, p1, p2);
      if (code == EC_COMPLETE) return true;
    }
  }
  return false;
}

class FileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer)));
    // The assignment queries the writer for IFileSinkFilter2 and leaves sink null if that fails,
    // hence the check that follows.
    sink = writer;
    ASSERT_TRUE(sink);
    ASSERT_EQ(S_OK, graph->AddFilter(writer, L"writer"));
  }
  // The writer's first pin, with a new reference on each call.
  CComPtr<IPin> WriterPin() {
    CComPtr<IEnumPins> pins;
    writer->EnumPins(&pins);
    CComPtr<IPin> pin;
    pins->Next(1, &pin, nullptr);
    return pin;
  }

  CComPtr<IGraphBuilder> graph;
  CComPtr<IBaseFilter> writer;
  CComQIPtr<IFileSinkFilter2> sink;
  // The same name in each test that uses it, so a file from an earlier test may already be there.
  fs::path path = fs::temp_directory_path() / "written.bin";
};

TEST_F(FileWriterTest, SamplesLandAtTheBytePositionsOfTheirStartTimes) {
  ASSERT_EQ(S_OK, sink->SetFileName(path.wstring().c_str(), nullptr));
  // The chunks are out of order on purpose: the writer has to seek for each one rather than
  // append.
  auto* source = new ByteSource({{100, "BBBB"}, {0, "AAAA"}, {-1, "CC"}, {50, "DD"}});
  // A newly built filter has no references yet. This one keeps it alive while the test uses the
  // raw pointer.
  CComPtr<IBaseFilter> sourceRef(source);
  ASSERT_EQ(S_OK, graph->AddFilter(source, L"source"));
  ASSERT_EQ(S_OK, graph->ConnectDirect(source->GetPin(0), WriterPin(), nullptr));
  CComQIPtr<IMediaControl> control(graph);
  CComQIPtr<IMediaEventEx> events(graph);
  ASSERT_EQ(S_OK, control->Run());
  ASSERT_TRUE(WaitForComplete(events));
  control->Stop();
  // The last byte written is at 103, so the file has 104 bytes, and the gaps between the chunks
  // read as zeros. The untimed "CC" follows "AAAA", the write just before it, and so lands at 4
  // and not at the end of the file.
  std::string expected(104, '\0');
  expected.replace(0, 4, "AAAA");
  expected.replace(4, 2, "CC");  // untimed: after the last write
  expected.replace(50, 2, "DD");
  expected.replace(100, 4, "BBBB");
  EXPECT_EQ(expected, ReadAll(path));

  LPOLESTR name = nullptr;
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(S_OK, sink->GetCurFile(&name, &mt));
  EXPECT_EQ(path.wstring(), std::wstring(name));
  CoTaskMemFree(name);
  CComQIPtr<IAMFilterMiscFlags> flags(writer);
  EXPECT_EQ(static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_RENDERER), flags->GetMiscFlags());
}

TEST_F(FileWriterTest, TheInputPinIsAStreamOverTheFile) {
  {
    // The inner scope closes this stream before the writer opens the file. The 50 old bytes
    // outnumber the 12 written later, so the size check below would show any that overwrite mode
    // failed to remove.
    std::ofstream old(path, std::ios::binary);
    old << std::string(50, 'x');
  }
  ASSERT_EQ(S_OK, sink->SetMode(AM_FILE_OVERWRITE));
  DWORD mode = 0;
  sink->GetMode(&mode);
  EXPECT_EQ(static_cast<DWORD>(AM_FILE_OVERWRITE), mode);
  EXPECT_EQ(E_INVALIDARG, sink->SetMode(2));
  ASSERT_EQ(S_OK, sink->SetFileName(path.wstring().c_str(), nullptr));
  CComQIPtr<IStream> stream(WriterPin());
  ASSERT_TRUE(stream);
  ULONG written = 0;
  EXPECT_EQ(E_UNEXPECTED, stream->Write("no", 2, &written));  // no file before the filter runs

  CComQIPtr<IMediaControl> control(graph);
  // Pausing is enough to open the file, so the same Write that was just refused now works.
  ASSERT_EQ(S_OK, control->Pause());
  ASSERT_EQ(S_OK, stream->Write("hello world", 11, &written));
  EXPECT_EQ(11u, written);
  LARGE_INTEGER move{};
  move.QuadPart = 6;
  ULARGE_INTEGER pos{};
  // Going back to 6 makes the next write cover "world" and add one byte, giving "hello WORLD!", 12
  // bytes long.
  ASSERT_EQ(S_OK, stream->Seek(move, STREAM_SEEK_SET, &pos));
  ASSERT_EQ(S_OK, stream->Write("WORLD!", 6, &written));
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  EXPECT_EQ(12u, stat.cbSize.QuadPart);
  // One byte before the end of 12 is position 11.
  move.QuadPart = -1;
  ASSERT_EQ(S_OK, stream->Seek(move, STREAM_SEEK_END, &pos));
  EXPECT_EQ(11u, pos.QuadPart);
  char back[5] = {};
  move.QuadPart = 0;
  stream->Seek(move, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  ASSERT_EQ(S_OK, stream->Read(back, 5, &read));
  EXPECT_EQ("hello", std::string(back, 5));
  ULARGE_INTEGER size{};
  // Cuts the 12 bytes down to the first 9, "hello WOR", which is what the file must hold at the
  // end.
  size.QuadPart = 9;
  ASSERT_EQ(S_OK, stream->SetSize(size));
  ASSERT_EQ(S_OK, stream->Commit(STGC_DEFAULT));
  control->Stop();
  // The file stays open for an upstream multiplexer until its end of stream.
  WriterPin()->EndOfStream();
  EXPECT_EQ("hello WOR", ReadAll(path));
}

TEST_F(FileWriterTest, WritesThatCannotReachTheDiskFail) {
  // On Linux this device accepts being opened but fails every write with "no space left", so a
  // full disk can be tested without filling one.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  ASSERT_EQ(S_OK, sink->SetFileName(L"/dev/full", nullptr));
  CComQIPtr<IMediaControl> control(graph);
  ASSERT_EQ(S_OK, control->Pause());
  CComQIPtr<IStream> stream(WriterPin());
  ULONG written = 0;
  std::string block(1000, 'z');
  EXPECT_EQ(S_OK, stream->Write(block.data(), 1000, &written));  // still in the buffer
  // Commit pushes the buffered bytes out, so this is where the device's error first appears,
  // translated to the Win32 code for a full disk.
  HRESULT hr = stream->Commit(STGC_DEFAULT);
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_DISK_FULL), hr);
  control->Stop();
}

}  // namespace
