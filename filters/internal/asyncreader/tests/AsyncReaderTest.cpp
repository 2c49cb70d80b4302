/*
 * Drives the pull source through its public IAsyncReader, with a memory stream behind it in place
 * of a disc or file. The fixture builds stream, reader and allocator; a test makes samples whose
 * times name byte ranges, queues them with Request and collects them with WaitForNext. The
 * stream's switches force the cases that real media seldom gives: a read held in progress, a
 * discontinuity, a refused position. The last test connects the output pin to a small pull filter
 * to check when a connection is accepted.
 */
#include <gtest/gtest.h>

#include <thread>

#include "filters/internal/asyncreader/AsyncReader.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/threads/synchapi.h"

namespace {

DEFINE_GUID(CLSID_TestMemoryReader, 0x7E57AEAD, 0x0001, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);

// A stream over bytes in memory. Optionally the first read blocks at a gate
// until the test opens it, reads report a discontinuity, or the stream
// refuses positions.
class MemoryStream : public CAsyncStream {
 public:
  // The pattern repeats only after 256 bytes, so data read from a slightly wrong position fails
  // the comparison.
  MemoryStream(size_t size, DWORD alignment = 1) : m_data(size), m_alignment(alignment) {
    for (size_t i = 0; i < size; ++i) m_data[i] = static_cast<BYTE>(i * 13 + 7);
  }
  HRESULT SetPointer(LONGLONG pos) override {
    // A position equal to the size is accepted; a read from there yields 0 bytes.
    if (m_refusePositions || pos < 0 || pos > static_cast<LONGLONG>(m_data.size())) return S_FALSE;
    m_pos = pos;
    return S_OK;
  }
  HRESULT Read(PBYTE buffer, DWORD count, BOOL, LPDWORD read) override {
    // Clearing the gate first makes it hold one read only. m_entered tells the test that the
    // worker is inside Read, and m_open lets it go on.
    if (m_gate) {
      m_gate = false;
      m_entered.Set();
      m_open.Wait();
    }
    // Cuts the count at the end of the data: 512 bytes asked at position 512 of 1000 give 488.
    DWORD n = static_cast<DWORD>(std::min<LONGLONG>(count, static_cast<LONGLONG>(m_data.size()) - m_pos));
    std::memcpy(buffer, m_data.data() + m_pos, n);
    m_pos += n;
    if (read) *read = n;
    return m_discontinuity ? OLE_S_FIRST : S_OK;
  }
  LONGLONG Size(LONGLONG* available) override {
    if (available) *available = static_cast<LONGLONG>(m_data.size());
    return static_cast<LONGLONG>(m_data.size());
  }
  DWORD Alignment() override { return m_alignment; }
  void Lock() override { m_lock.Lock(); }
  void Unlock() override { m_lock.Unlock(); }

  BYTE At(size_t i) const { return m_data[i]; }
  std::vector<BYTE> m_data;
  DWORD m_alignment;
  LONGLONG m_pos = 0;
  CCritSec m_lock;
  bool m_gate = false;
  bool m_discontinuity = false;
  bool m_refusePositions = false;
  CAMEvent m_entered{TRUE};
  CAMEvent m_open{TRUE};
};

class MemoryReader : public CAsyncReader {
 public:
  explicit MemoryReader(MemoryStream* stream, HRESULT* phr)
      : CAsyncReader(L"memory reader", nullptr, stream, phr, CLSID_TestMemoryReader) {
    // Stands in for the Load of a real reader, which sets the media type the output pin offers.
    m_mt.majortype = MEDIATYPE_Stream;
    m_mt.subtype = MEDIASUBTYPE_WAVE;
  }
};

// A pull-mode input pin that asks the pin it connects to for IAsyncReader, or
// (configured so) never does.
class PullPin : public CBasePin {
 public:
  PullPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
      : CBasePin(L"pull pin", filter, lock, phr, L"In", PINDIR_INPUT) {}
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT CompleteConnect(IPin* pin) override {
    // Succeeding without the query leaves the source pin to notice that nobody asked for its
    // reader.
    if (!m_asks) return S_OK;
    CComPtr<IAsyncReader> reader;
    return pin->QueryInterface(__uuidof(IAsyncReader), reinterpret_cast<void**>(&reader));
  }
  STDMETHODIMP BeginFlush() override { return S_OK; }
  STDMETHODIMP EndFlush() override { return S_OK; }
  bool m_asks = true;
};

// Owns the pull pin and gives it a filter to belong to. m_lock and m_hr are declared ahead of
// m_pin because the pin's constructor is handed their addresses.
class PullFilter : public CBaseFilter {
 public:
  PullFilter() : CBaseFilter(L"pull filter", nullptr, &m_lock, GUID_NULL), m_pin(this, &m_lock, &m_hr) {}
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
  CCritSec m_lock;
  HRESULT m_hr = S_OK;
  PullPin m_pin;
};

class AsyncReaderTest : public ::testing::Test {
 protected:
  void Make(size_t size, DWORD alignment = 1) {
    stream = std::make_unique<MemoryStream>(size, alignment);
    HRESULT hr = S_OK;
    reader = new MemoryReader(stream.get(), &hr);
    // New base-class objects start with a count of zero, so the fixture takes its own reference
    // here and on the allocator.
    reader->AddRef();
    ASSERT_EQ(S_OK, reader->GetPin(0)->QueryInterface(__uuidof(IAsyncReader), reinterpret_cast<void**>(&async)));
    hr = S_OK;
    allocator = new CMemAllocator(L"test allocator", nullptr, &hr);
    allocator->AddRef();
    ALLOCATOR_PROPERTIES props{8, 4096, static_cast<LONG>(alignment), 0}, actual{};
    ASSERT_EQ(S_OK, allocator->SetProperties(&props, &actual));
    ASSERT_EQ(S_OK, allocator->Commit());
  }
  // The reader goes last, after the interface obtained from its pin. The stream is a fixture
  // member and outlives it, which matters because the reader keeps a bare pointer to it.
  void TearDown() override {
    if (async) async->Release();
    if (allocator) {
      allocator->Decommit();
      allocator->Release();
    }
    if (reader) reader->Release();
  }
  // Returns a sample whose one reference belongs to the caller. Byte 800 becomes start time
  // 8000000000, following the units × 10^7 rule of the reader.
  IMediaSample* Sample(LONGLONG pos, LONGLONG end) {
    IMediaSample* sample = nullptr;
    allocator->GetBuffer(&sample, nullptr, nullptr, 0);
    REFERENCE_TIME start = pos * 10000000, stop = end * 10000000;
    sample->SetTime(&start, &stop);
    return sample;
  }

  std::unique_ptr<MemoryStream> stream;
  MemoryReader* reader = nullptr;
  IAsyncReader* async = nullptr;
  CMemAllocator* allocator = nullptr;
};

TEST_F(AsyncReaderTest, RequestsPastTheEndAreCutToTheAlignedEndAndReportTheBytesThere) {
  struct Case {
    DWORD alignment;
    LONGLONG pos, end;
    LONG expectedLength;
    LONGLONG expectedStop;
  };
  // A 1000-byte stream: the end rounds up to 1000 (alignment 1) or 1024 (512).
  for (const Case& c : {Case{1, 800, 1300, 200, 1000}, Case{512, 512, 1536, 488, 1024}, Case{1, 100, 300, 200, 300}}) {
    // Frees the previous round's objects before Make replaces them; on the first round all
    // pointers are null and nothing happens. Clearing them afterwards keeps the final TearDown
    // from releasing them twice if Make stops early.
    TearDown();
    async = nullptr;
    allocator = nullptr;
    reader = nullptr;
    Make(1000, c.alignment);
    IMediaSample* sample = Sample(c.pos, c.end);
    ASSERT_EQ(S_OK, async->Request(sample, 42));
    IMediaSample* done = nullptr;
    DWORD_PTR user = 0;
    ASSERT_EQ(S_OK, async->WaitForNext(5000, &done, &user));
    EXPECT_EQ(sample, done);
    EXPECT_EQ(42u, user);
    EXPECT_EQ(c.expectedLength, done->GetActualDataLength()) << c.pos;
    REFERENCE_TIME start = 0, stop = 0;
    done->GetTime(&start, &stop);
    EXPECT_EQ(c.pos * 10000000, start);
    EXPECT_EQ(c.expectedStop * 10000000, stop);
    BYTE* data = nullptr;
    done->GetPointer(&data);
    for (LONG i = 0; i < c.expectedLength; ++i) ASSERT_EQ(stream->At(static_cast<size_t>(c.pos + i)), data[i]);
    done->Release();
  }
}

TEST_F(AsyncReaderTest, UnalignedRequestsAreRefusedAndSynchronousReadsReportShortReads) {
  Make(1000, 512);
  // The length, 612 - 100 = 512, is aligned; it is the start at 100 that breaks the rule.
  IMediaSample* sample = Sample(100, 612);
  EXPECT_EQ(VFW_E_BADALIGN, async->Request(sample, 0));
  EXPECT_EQ(VFW_E_BADALIGN, async->SyncReadAligned(sample));
  sample->Release();

  BYTE buffer[64] = {};
  // Only 10 of the 20 bytes exist after 990. They are still copied, and S_FALSE reports the
  // shortfall.
  EXPECT_EQ(S_FALSE, async->SyncRead(990, 20, buffer));
  EXPECT_EQ(stream->At(995), buffer[5]);
  // SyncRead takes any position and length, even on a stream with 512-byte alignment.
  EXPECT_EQ(S_OK, async->SyncRead(10, 20, buffer));
  EXPECT_EQ(stream->At(10), buffer[0]);
  LONGLONG total = 0, available = 0;
  EXPECT_EQ(S_OK, async->Length(&total, &available));
  EXPECT_EQ(1000, total);
  EXPECT_EQ(E_POINTER, async->Length(nullptr, &available));
}

TEST_F(AsyncReaderTest, FlushHandsBackWaitingRequestsUnreadThenReportsWrongState) {
  Make(100000);
  stream->m_gate = true;
  IMediaSample* first = Sample(0, 1000);
  IMediaSample* second = Sample(1000, 2000);
  IMediaSample* third = Sample(2000, 3000);
  ASSERT_EQ(S_OK, async->Request(first, 1));
  // Without this wait the first request might still be queued when the flush starts, and would be
  // cancelled along with the others.
  ASSERT_TRUE(stream->m_entered.Wait(10000));  // the worker holds the first in its read
  ASSERT_EQ(S_OK, async->Request(second, 2));
  ASSERT_EQ(S_OK, async->Request(third, 3));

  // BeginFlush blocks until the read in progress ends, and that read waits for m_open, so the
  // flush needs a thread of its own.
  std::thread flusher([&] { async->BeginFlush(); });
  // The cancelled requests come back while the flush still waits for the read
  // in progress.
  IMediaSample* done = nullptr;
  DWORD_PTR user = 0;
  // A request that was never run keeps its initial result, VFW_E_TIMEOUT. The sample handed back
  // with it tells a cancelled request from a wait that ran out.
  EXPECT_EQ(VFW_E_TIMEOUT, async->WaitForNext(INFINITE, &done, &user));
  EXPECT_EQ(second, done);
  EXPECT_EQ(2u, user);
  stream->m_open.Set();
  flusher.join();

  EXPECT_EQ(VFW_E_TIMEOUT, async->WaitForNext(INFINITE, &done, &user));
  EXPECT_EQ(third, done);
  // The first request comes last because it finished only after the other two had been moved to
  // the done list; its data is complete despite the flush.
  EXPECT_EQ(S_OK, async->WaitForNext(INFINITE, &done, &user));
  EXPECT_EQ(first, done);
  EXPECT_EQ(1000, done->GetActualDataLength());
  // With the flush still on and nothing left to hand back, even an infinite wait returns at once,
  // with a null sample.
  EXPECT_EQ(VFW_E_WRONG_STATE, async->WaitForNext(INFINITE, &done, &user));
  EXPECT_EQ(nullptr, done);
  IMediaSample* fourth = Sample(0, 10);
  EXPECT_EQ(VFW_E_WRONG_STATE, async->Request(fourth, 4));

  EXPECT_EQ(S_OK, async->EndFlush());
  // Outside a flush an empty queue gives a plain timeout again, and new requests are accepted.
  EXPECT_EQ(VFW_E_TIMEOUT, async->WaitForNext(0, &done, &user));
  EXPECT_EQ(S_OK, async->Request(fourth, 4));
  EXPECT_EQ(S_OK, async->WaitForNext(5000, &done, &user));
  EXPECT_EQ(fourth, done);
  for (IMediaSample* s : {first, second, third, fourth}) s->Release();
}

TEST_F(AsyncReaderTest, DiscontinuityReadsMarkTheSampleAndRefusedPositionsFailInside) {
  Make(1000);
  stream->m_discontinuity = true;
  IMediaSample* sample = Sample(0, 100);
  ASSERT_EQ(S_OK, async->Request(sample, 0));
  IMediaSample* done = nullptr;
  DWORD_PTR user = 0;
  ASSERT_EQ(S_OK, async->WaitForNext(5000, &done, &user));
  // OLE_S_FIRST from the stream counts as success and turns into the sample's discontinuity flag.
  EXPECT_EQ(S_OK, done->IsDiscontinuity());
  EXPECT_EQ(100, done->GetActualDataLength());

  // A stream that refuses the position reads nothing: a success only where
  // the request ends exactly at the stream's end.
  stream->m_refusePositions = true;
  stream->m_discontinuity = false;
  REFERENCE_TIME start = 900 * 10000000LL, stop = 1000 * 10000000LL;
  sample->SetTime(&start, &stop);
  // Queuing succeeds all the same: the position is tried only when the worker runs the request, so
  // a refusal shows up in WaitForNext.
  ASSERT_EQ(S_OK, async->Request(sample, 0));
  EXPECT_EQ(S_OK, async->WaitForNext(5000, &done, &user));
  start = 100 * 10000000LL;
  // Bytes 100 to 200 end well short of 1000, so reading nothing counts as a failure here.
  stop = 200 * 10000000LL;
  sample->SetTime(&start, &stop);
  ASSERT_EQ(S_OK, async->Request(sample, 0));
  EXPECT_EQ(E_FAIL, async->WaitForNext(5000, &done, &user));
  BYTE buffer[16];
  EXPECT_EQ(S_FALSE, async->SyncRead(0, 16, buffer));
  sample->Release();
}

TEST_F(AsyncReaderTest, ConnectionNeedsADownstreamPinThatAsksForTheReader) {
  Make(1000);
  // Make has already asked this pin for IAsyncReader. The refused connection below shows that such
  // an earlier query does not count, only one made while connecting.
  async->Release();
  async = nullptr;
  for (bool asks : {false, true}) {
    auto* sink = new PullFilter;
    sink->AddRef();
    sink->m_pin.m_asks = asks;
    HRESULT hr = reader->GetPin(0)->Connect(&sink->m_pin, nullptr);
    EXPECT_EQ(asks ? S_OK : VFW_E_NO_TRANSPORT, hr) << asks;
    if (SUCCEEDED(hr)) {
      // Both ends are disconnected because each connected pin holds a reference to the other;
      // leaving them joined would keep the filters alive.
      reader->GetPin(0)->Disconnect();
      sink->m_pin.Disconnect();
    }
    sink->Release();
  }
  IAMFilterMiscFlags* flags = nullptr;
  ASSERT_EQ(S_OK, reader->QueryInterface(__uuidof(IAMFilterMiscFlags), reinterpret_cast<void**>(&flags)));
  EXPECT_EQ(static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_SOURCE), flags->GetMiscFlags());
  flags->Release();
  EXPECT_EQ(nullptr, reader->GetPin(1));
}

}  // namespace
