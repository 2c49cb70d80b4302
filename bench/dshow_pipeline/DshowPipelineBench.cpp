// Speed of the DirectShow runtime with no clock, so that renderers render at
// once and the figures are the runtime's own cost:
//
//  1. Push: a CSource/CSourceStream source, a CTransInPlaceFilter transform
//     and a CBaseRenderer renderer connected pin to pin. Samples per second
//     and nanoseconds per sample for several buffer sizes, beside a plain
//     loop doing the same work on one buffer (the reference), whose
//     difference is the runtime's cost per sample.
//  2. Pull: File Source (Async) reading a file of the page cache through
//     IAsyncReader (SyncRead, and Request/WaitForNext with requests in
//     flight), beside plain ReadFile calls on the same file.
//
// Usage: dshow_pipeline_bench [scale]   (scale multiplies the work; default 1)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/com/objbase.h"
#include "platform/dshow/baseclasses/streams.h"
#include "platform/dshow/filters/filesource.h"
#include "platform/fs/fileapi.h"
#include "platform/threads/threads.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The work every stage does to a buffer, shared with the reference loop.
void FillWork(BYTE* data, LONG size, LONGLONG index) { std::memset(data, static_cast<int>(index & 0xFF), size); }

// Works on whole 8-byte words, so a tail shorter than 8 bytes would stay as it was; the sizes used
// here are all multiples of 8. Sample 1, filled with 0x01, becomes 0x5B throughout.
void TransformWork(BYTE* data, LONG size) {
  auto* words = reinterpret_cast<uint64_t*>(data);
  for (LONG i = 0; i < size / 8; ++i) words[i] ^= 0x5A5A5A5A5A5A5A5AULL;
}

// Needs at least one byte. For sample 1 both ends are 0x5B, so it adds 182 to the checksum. The
// sum shows lost or altered samples but not a changed order.
uint64_t RenderWork(const BYTE* data, LONG size) { return data[0] + data[size - 1]; }

// ------------------------------------------------------------ push pipeline

DEFINE_GUID(CLSID_BenchSource, 0x6E1B0A01, 0x3C2D, 0x4B7E, 0x9A, 0x11, 0x20, 0x26, 0x12, 0x16, 0x00, 0x01);
DEFINE_GUID(CLSID_BenchTransform, 0x6E1B0A01, 0x3C2D, 0x4B7E, 0x9A, 0x11, 0x20, 0x26, 0x12, 0x16, 0x00, 0x02);
DEFINE_GUID(CLSID_BenchRenderer, 0x6E1B0A01, 0x3C2D, 0x4B7E, 0x9A, 0x11, 0x20, 0x26, 0x12, 0x16, 0x00, 0x03);

CMediaType BenchType() {
  CMediaType mt(&MEDIATYPE_Stream);
  mt.SetSubtype(&MEDIASUBTYPE_NULL);
  mt.SetSampleSize(1);
  return mt;
}

// Produces count samples of bufferSize bytes, each filled from its own index, so that the
// reference loop can repeat the same bytes and reach the same checksum.
class CBenchStream : public CSourceStream {
 public:
  CBenchStream(CSource* pFilter, HRESULT* phr, LONG bufferSize, LONGLONG count)
      : CSourceStream(L"bench stream", phr, pFilter, L"Out"), m_bufferSize(bufferSize), m_count(count) {}

 protected:
  HRESULT GetMediaType(CMediaType* pmt) override {
    *pmt = BenchType();
    return S_OK;
  }
  HRESULT CheckMediaType(const CMediaType* pmt) override { return *pmt->Type() == MEDIATYPE_Stream ? S_OK : S_FALSE; }
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override {
    // Asks for at least four buffers, aligned to 16 bytes, and for more if the other side wants
    // more: a request of 1 becomes 4, a request of 6 stays 6.
    ALLOCATOR_PROPERTIES want{4, m_bufferSize, 16, 0};
    if (pRequest->cBuffers > want.cBuffers) want.cBuffers = pRequest->cBuffers;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    // SetProperties may succeed with other values than those asked for, and FillBuffer writes
    // m_bufferSize bytes without looking at the sample's size, so a smaller buffer must be refused
    // here.
    return actual.cbBuffer >= m_bufferSize ? S_OK : E_FAIL;
  }
  HRESULT FillBuffer(IMediaSample* pSample) override {
    // S_FALSE makes CSourceStream end the stream, which in turn reaches the renderer's EndOfStream
    // and releases the waiting bench.
    if (m_next >= m_count) return S_FALSE;
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    FillWork(data, m_bufferSize, m_next);
    pSample->SetActualDataLength(m_bufferSize);
    // Times are in units of 100 ns, so each sample lasts 1 ms: sample 3 runs from 30000 to 40000.
    // They cause no waiting, because the filters are given no clock.
    REFERENCE_TIME start = m_next * 10000;
    REFERENCE_TIME stop = start + 10000;
    pSample->SetTime(&start, &stop);
    pSample->SetSyncPoint(TRUE);
    ++m_next;
    return S_OK;
  }

 private:
  LONG m_bufferSize;
  LONGLONG m_count;
  LONGLONG m_next = 0;
};

class CBenchSource : public CSource {
 public:
  CBenchSource(LONG bufferSize, LONGLONG count) : CSource(L"bench source", nullptr, CLSID_BenchSource) {
    HRESULT hr = S_OK;
    new CBenchStream(this, &hr, bufferSize,
                     count);  // owned by the source's pin table
  }
};

class CBenchTransform : public CTransInPlaceFilter {
 public:
  explicit CBenchTransform(HRESULT* phr)
      : CTransInPlaceFilter(L"bench transform", nullptr, CLSID_BenchTransform, phr) {}
  HRESULT CheckInputType(const CMediaType* mtIn) override {
    return *mtIn->Type() == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Changes the bytes in the sample itself, which is what spares the pipeline a copy between
  // source and renderer.
  HRESULT Transform(IMediaSample* pSample) override {
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    TransformWork(data, pSample->GetActualDataLength());
    return S_OK;
  }
};

class CBenchRenderer : public CBaseRenderer {
 public:
  explicit CBenchRenderer(HRESULT* phr) : CBaseRenderer(CLSID_BenchRenderer, L"bench renderer", nullptr, phr) {
    // A manual-reset event, not signalled at first: once set it stays set, so a wait that begins
    // after the stream has ended returns at once.
    m_hEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ~CBenchRenderer() override { CloseHandle(m_hEnded); }

  HRESULT CheckMediaType(const CMediaType* pmt) override {
    return *pmt->Type() == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The totals are plain fields without a lock. They are written while samples stream and read by
  // RunPipeline only after the end event, so keep that order if another reader is added.
  HRESULT DoRenderSample(IMediaSample* pSample) override {
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    m_checksum += RenderWork(data, pSample->GetActualDataLength());
    ++m_rendered;
    return S_OK;
  }
  // The base class handles the end first and the event is set last, so whoever waits on it finds
  // the renderer finished with the stream.
  HRESULT EndOfStream() override {
    HRESULT hr = CBaseRenderer::EndOfStream();
    SetEvent(m_hEnded);
    return hr;
  }

  HANDLE Ended() const { return m_hEnded; }
  LONGLONG Rendered() const { return m_rendered; }
  uint64_t Checksum() const { return m_checksum; }

 private:
  HANDLE m_hEnded;
  LONGLONG m_rendered = 0;
  uint64_t m_checksum = 0;
};

// Answers the pin at a position in the filter's own order, with a reference that the caller must
// release. RunPipeline counts on the transform listing its input as 0 and its output as 1.
IPin* PinOf(IBaseFilter* filter, int index) {
  IEnumPins* pins = nullptr;
  filter->EnumPins(&pins);
  IPin* pin = nullptr;
  pins->Skip(static_cast<ULONG>(index));
  pins->Next(1, &pin, nullptr);
  pins->Release();
  return pin;
}

struct PushResult {
  double seconds;
  LONGLONG rendered;
  uint64_t checksum;
};

// Builds the three filters, connects them without a graph, runs them to the end of the stream and
// fills result. It answers false, with result untouched, when a connection fails.
bool RunPipeline(LONG bufferSize, LONGLONG count, PushResult* result) {
  HRESULT hr = S_OK;
  auto* source = new CBenchSource(bufferSize, count);
  auto* transform = new CBenchTransform(&hr);
  auto* renderer = new CBenchRenderer(&hr);
  IBaseFilter* filters[3] = {source, transform, renderer};
  // Objects of the base classes start with no references, so the bench takes its own before
  // anything else can add and drop one and so delete the filter. The loop at the end gives them
  // back.
  for (IBaseFilter* f : filters) f->AddRef();

  IPin* sourceOut = PinOf(source, 0);
  IPin* transformIn = PinOf(transform, 0);
  IPin* transformOut = PinOf(transform, 1);
  IPin* rendererIn = PinOf(renderer, 0);
  bool ok =
      SUCCEEDED(sourceOut->Connect(transformIn, nullptr)) && SUCCEEDED(transformOut->Connect(rendererIn, nullptr));
  if (ok) {
    // Downstream first, as a graph changes states.
    for (int i = 2; i >= 0; --i) filters[i]->Pause();
    // The clock starts after Pause, which has already committed the buffers and started the
    // source's thread, so that set-up stays out of the figure.
    auto start = Clock::now();
    for (int i = 2; i >= 0; --i) filters[i]->Run(0);
    // Waits without a limit. The totals below are final only once the end of the stream has come
    // through.
    WaitForSingleObject(renderer->Ended(), INFINITE);
    result->seconds = SecondsSince(start);
    result->rendered = renderer->Rendered();
    result->checksum = renderer->Checksum();
    // The renderer stops first, so that a delivery held up in it is let go before the source waits
    // for its thread to finish. The pins can be disconnected only when their filters are stopped.
    for (int i = 2; i >= 0; --i) filters[i]->Stop();
    // Disconnect drops one side of a connection only, so both pins of each pair are called.
    sourceOut->Disconnect();
    transformIn->Disconnect();
    transformOut->Disconnect();
    rendererIn->Disconnect();
  }
  for (IPin* pin : {sourceOut, transformIn, transformOut, rendererIn}) pin->Release();
  for (IBaseFilter* f : filters) f->Release();
  return ok;
}

// Runs the three stages in one loop on a single buffer. Handing the sum back also keeps the
// compiler from discarding the work as unused.
double RunReference(LONG bufferSize, LONGLONG count, uint64_t* checksum) {
  std::vector<BYTE> storage(static_cast<size_t>(bufferSize) + 16);
  // Rounds the address up to a multiple of 16, the alignment the pipeline asks of its allocator:
  // 0x1009 becomes 0x1010. The 16 spare bytes in storage leave room for the shift.
  BYTE* data = reinterpret_cast<BYTE*>((reinterpret_cast<uintptr_t>(storage.data()) + 15) & ~uintptr_t{15});
  uint64_t sum = 0;
  auto start = Clock::now();
  for (LONGLONG i = 0; i < count; ++i) {
    FillWork(data, bufferSize, i);
    TransformWork(data, bufferSize);
    sum += RenderWork(data, bufferSize);
  }
  double seconds = SecondsSince(start);
  *checksum = sum;
  return seconds;
}

void PushFigures(double scale) {
  std::printf("Push: source -> in-place transform -> renderer, no clock\n");
  std::printf("%10s %10s %14s %12s %12s %14s %10s\n", "buffer", "samples", "samples/s", "ns/sample", "ref ns",
              "runtime ns", "MB/s");
  for (LONG size : {64L, 1024L, 16384L, 262144L, 1048576L}) {
    // Aims at 256 MiB per size, held between 2000 and 200000 samples: 64 bytes would give
    // 4,194,304 and is cut to 200000, 16384 bytes gives 16384, and 1 MiB would give 256 and is
    // raised to 2000.
    LONGLONG count = std::clamp<LONGLONG>(static_cast<LONGLONG>((256LL << 20) / size), 2000, 200000);
    // The scale is applied after the limits, so it can go past them either way, but at least one
    // sample is left.
    count = std::max<LONGLONG>(1, static_cast<LONGLONG>(count * scale));
    PushResult push{};
    if (!RunPipeline(size, count, &push)) {
      std::printf("%10ld  the filters did not connect\n", static_cast<long>(size));
      continue;
    }
    uint64_t refSum = 0;
    double ref = RunReference(size, count, &refSum);
    double nsPer = push.seconds * 1e9 / static_cast<double>(push.rendered);
    double refNs = ref * 1e9 / static_cast<double>(count);
    // The column before last is the runtime's own share, pipeline time less reference time per
    // sample. A row is marked when the number of samples or the checksum differs from the
    // reference, as its speed would then mean nothing.
    std::printf("%10ld %10lld %14.0f %12.1f %12.1f %14.1f %10.0f%s\n", static_cast<long>(size),
                static_cast<long long>(push.rendered), static_cast<double>(push.rendered) / push.seconds, nsPer, refNs,
                nsPer - refNs, static_cast<double>(push.rendered) * size / push.seconds / 1e6,
                push.rendered == count && push.checksum == refSum ? "" : "  (mismatch!)");
  }
}

// ------------------------------------------------------------ pull reads

struct ReadFigures {
  double seconds;
  LONGLONG bytes;
};

void PrintRead(const char* what, LONG chunk, const ReadFigures& r) {
  // The number of reads is worked out from the bytes, not counted: 64 MiB in chunks of 4096 makes
  // 16384 reads.
  double reads = static_cast<double>(r.bytes) / chunk;
  std::printf("%-34s %8ld %12.0f %12.1f %10.0f\n", what, static_cast<long>(chunk), reads / r.seconds,
              r.seconds * 1e9 / reads, static_cast<double>(r.bytes) / r.seconds / 1e6);
}

ReadFigures PlainReadFile(const std::wstring& path, LONG chunk, LONGLONG size) {
  HANDLE h =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::vector<BYTE> buffer(static_cast<size_t>(chunk));
  auto start = Clock::now();
  LONGLONG total = 0;
  for (LONGLONG pos = 0; pos < size; pos += chunk) {
    LARGE_INTEGER to{};
    to.QuadPart = pos;
    // Sets the position before each read, so the reference pays for explicit positions as SyncRead
    // does, which takes one with each call.
    SetFilePointerEx(h, to, nullptr, FILE_BEGIN);
    DWORD got = 0;
    ReadFile(h, buffer.data(), static_cast<DWORD>(chunk), &got, nullptr);
    total += got;
  }
  ReadFigures r{SecondsSince(start), total};
  CloseHandle(h);
  return r;
}

ReadFigures SyncReads(IAsyncReader* reader, LONG chunk, LONGLONG size) {
  std::vector<BYTE> buffer(static_cast<size_t>(chunk));
  auto start = Clock::now();
  for (LONGLONG pos = 0; pos < size; pos += chunk) reader->SyncRead(pos, chunk, buffer.data());
  // Reports size without adding up what was read. The file is written in whole MiB, a multiple of
  // both chunk sizes, so the last read stays inside it even when size is no multiple of the chunk.
  return {SecondsSince(start), size};
}

ReadFigures QueuedReads(IAsyncReader* reader, LONG chunk, LONGLONG size, LONG inFlight) {
  ALLOCATOR_PROPERTIES props{inFlight, chunk, 16, 0};
  IMemAllocator* allocator = nullptr;
  // One second and no bytes make the reads/s and MB/s columns print as 0.
  if (FAILED(reader->RequestAllocator(nullptr, &props, &allocator))) return {1, 0};
  allocator->Commit();
  LONGLONG next = 0;
  LONGLONG bytes = 0;
  LONG outstanding = 0;
  // Sends one request for the next chunk and answers false at the end of the data or on failure. A
  // sample whose request is refused is released here, since it will not come back through
  // WaitForNext.
  auto issue = [&]() {
    IMediaSample* sample = nullptr;
    if (next >= size || FAILED(allocator->GetBuffer(&sample, nullptr, nullptr, 0))) return false;
    // IAsyncReader takes the byte range as media times, bytes multiplied by UNITS (10,000,000):
    // the second chunk of 4096 starts at 40,960,000,000.
    REFERENCE_TIME start = next * UNITS;
    REFERENCE_TIME stop = (next + chunk) * UNITS;
    sample->SetTime(&start, &stop);
    if (FAILED(reader->Request(sample, 0))) {
      sample->Release();
      return false;
    }
    next += chunk;
    ++outstanding;
    return true;
  };
  auto start = Clock::now();
  // Fills the queue up to inFlight; the loop below then replaces each finished request with a new
  // one, which keeps the depth steady until the data runs out.
  while (outstanding < inFlight && issue()) {
  }
  while (outstanding > 0) {
    IMediaSample* done = nullptr;
    DWORD_PTR user = 0;
    reader->WaitForNext(INFINITE, &done, &user);
    if (!done) break;
    --outstanding;
    bytes += done->GetActualDataLength();
    // The release must come before issue(). The allocator has just inFlight buffers, so with one
    // in flight GetBuffer would otherwise wait for the very sample still held here.
    done->Release();
    issue();
  }
  ReadFigures r{SecondsSince(start), bytes};
  allocator->Decommit();
  allocator->Release();
  return r;
}

void PullFigures(double scale) {
  // Never below 1 MiB, however small the scale.
  const LONGLONG size = std::max<LONGLONG>(1 << 20, static_cast<LONGLONG>((64LL << 20) * scale));
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "dshow_pipeline_bench";
  std::filesystem::create_directories(dir);
  std::filesystem::path file = dir / "pull.bin";
  {
    std::vector<char> block(1 << 20, 'q');
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return;
    // Writes whole blocks of 1 MiB, rounding the file up: a scale of 0.1 asks for 6,710,886 bytes
    // and gives a file of 7 MiB. Writing it also brings it into the page cache.
    for (LONGLONG written = 0; written < size; written += static_cast<LONGLONG>(block.size())) {
      std::fwrite(block.data(), 1, block.size(), out);
    }
    std::fclose(out);
  }
  const std::wstring path = file.wstring();

  IBaseFilter* filter = nullptr;
  qmv::platform::dshow::CreateFileSourceAsync(nullptr, __uuidof(IBaseFilter), reinterpret_cast<void**>(&filter));
  IFileSourceFilter* load = nullptr;
  filter->QueryInterface(__uuidof(IFileSourceFilter), reinterpret_cast<void**>(&load));
  if (FAILED(load->Load(path.c_str(), nullptr))) {
    std::printf("Pull: could not load %s\n", file.c_str());
  } else {
    IPin* pin = nullptr;
    filter->FindPin(L"Output", &pin);
    IAsyncReader* reader = nullptr;
    pin->QueryInterface(__uuidof(IAsyncReader), reinterpret_cast<void**>(&reader));
    std::printf("\nPull: File Source (Async), %lld MiB from the page cache\n", static_cast<long long>(size >> 20));
    std::printf("%-34s %8s %12s %12s %10s\n", "path", "chunk", "reads/s", "ns/read", "MB/s");
    // The plain ReadFile row comes first for each chunk size, as the figure to hold the three
    // reader rows against.
    for (LONG chunk : {4096L, 65536L}) {
      PrintRead("ReadFile (reference)", chunk, PlainReadFile(path, chunk, size));
      PrintRead("IAsyncReader::SyncRead", chunk, SyncReads(reader, chunk, size));
      PrintRead("Request/WaitForNext, 1 in flight", chunk, QueuedReads(reader, chunk, size, 1));
      PrintRead("Request/WaitForNext, 8 in flight", chunk, QueuedReads(reader, chunk, size, 8));
    }
    reader->Release();
    pin->Release();
  }
  load->Release();
  filter->Release();
  // Comes after the pin, reader and filter are released, so the source no longer holds the file
  // when its folder is removed.
  std::filesystem::remove_all(dir);
}

}  // namespace

int main(int argc, char** argv) {
  double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
  // atof gives 0 for text that is not a number, so such an argument falls back to 1, as a negative
  // one does.
  if (scale <= 0) scale = 1.0;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  PushFigures(scale);
  PullFigures(scale);
  CoUninitialize();
  return 0;
}
