// IAsyncReader of File Source (Async), driven by a pull-mode sink of the
// tests' own: connection, allocator negotiation, synchronous and queued
// reads, and flushing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/filters/filesource.h"
#include "platform/dshow/filters/tests/PullSink.h"
#include "platform/testing/TestEnvironment.h"

namespace qmv::platform::dshow::testing {
namespace {

// Checks that the source's output pin answers reader calls with the right result codes, the right
// bytes and balanced reference counts. The fixture writes a pattern file and joins source and sink
// by hand, without a filter graph; a test then calls Load or Connect before it expects data. Byte
// positions reach the reader as sample times, so a test stamps a buffer and either reads into it
// with SyncReadAligned or queues it with Request and collects it through WaitForNext. Where the
// worker must stand at a known point, a gated sample holds it inside a read until the test opens
// the gate.
constexpr LONGLONG kFileSize = 100003;  // deliberately not a multiple of any alignment

// Holds one source, its output pin and one sink per test. Nothing is loaded or connected in SetUp,
// so that tests can look at the states before Load and before a connection as well.
class AsyncReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    auto dir = qmv::testing::MakeTestDir("asyncreader");
    m_path = (dir / "stream.bin").wstring();
    WritePatternFile(dir / "stream.bin", static_cast<size_t>(kFileSize));
    ASSERT_EQ(CreateFileSourceAsync(nullptr, __uuidof(IBaseFilter), reinterpret_cast<void**>(&m_source)), S_OK);
    ASSERT_EQ(m_source->FindPin(L"Output", &m_output), S_OK);
    m_sink = new CPullSinkFilter;
    m_sinkRef = static_cast<IBaseFilter*>(m_sink);
  }
  // Both ends are disconnected before the references go, because a connection keeps pins and
  // reader in use. A test that has already run DropReader leaves the sink unconnected, so the null
  // m_output is not touched here. COM is closed last, after the interface pointers are released.
  void TearDown() override {
    if (m_sink->Pin()->IsConnected()) {
      m_output->Disconnect();
      m_sink->Pin()->Disconnect();
    }
    m_reader.Release();
    m_output.Release();
    m_source.Release();
    m_sinkRef.Release();
    CoUninitialize();
  }

  // The null media type leaves the subtype to the source; AcceptsStreamTypesOfItsSubtypeOrAny
  // loads with a type of its own instead.
  void Load() {
    CComQIPtr<IFileSourceFilter> load(m_source);
    ASSERT_EQ(load->Load(m_path.c_str(), nullptr), S_OK);
  }

  // Loads the file and connects the sink, which negotiates `props`.
  void Connect(ALLOCATOR_PROPERTIES props) {
    Load();
    // Has to be set before Connect, since the sink negotiates its allocator while the connection
    // is being made.
    m_sink->Pin()->m_request = props;
    ASSERT_EQ(m_output->Connect(m_sink->Pin(), nullptr), S_OK);
    ASSERT_NE(m_sink->Pin()->m_pReader, nullptr);
    m_reader = m_sink->Pin()->m_pReader;
    // An allocator hands out no buffers until it is committed, so without this GetSample would
    // fail in its GetBuffer call.
    ASSERT_EQ(m_sink->Pin()->m_pAllocator->Commit(), S_OK);
  }

  // Stamps a buffer with the byte range [position, end) by scaling both to reference time: byte
  // 4096 becomes 4096 * UNITS. GetBuffer blocks while all buffers are out, so a test may hold no
  // more samples at once than the cBuffers it passed to Connect.
  CComPtr<IMediaSample> GetSample(LONGLONG position, LONGLONG end) {
    CComPtr<IMediaSample> sample;
    EXPECT_EQ(m_sink->Pin()->m_pAllocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    REFERENCE_TIME start = position * UNITS;
    REFERENCE_TIME stop = end * UNITS;
    EXPECT_EQ(sample->SetTime(&start, &stop), S_OK);
    return sample;
  }

  // Compares the length first: a read cut short by the end of the file must report the shorter
  // count, and the pattern is then checked from the file position the sample was read at.
  static bool SampleHolds(IMediaSample* sample, LONGLONG position, LONG count) {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    return sample->GetActualDataLength() == count && MatchesPattern(data, position, count);
  }

  std::wstring m_path;
  CComPtr<IBaseFilter> m_source;
  CComPtr<IPin> m_output;
  // Plain pointer to reach the sink's concrete members; m_sinkRef holds the reference that keeps
  // the object alive, so this one must not be used after that is released.
  CPullSinkFilter* m_sink = nullptr;
  CComPtr<IBaseFilter> m_sinkRef;
  CComPtr<IAsyncReader> m_reader;
};

TEST_F(AsyncReaderTest, ConnectsToAPinThatPulls) {
  Connect({4, 4096, 1, 0});
  CComPtr<IPin> other;
  ASSERT_EQ(m_output->ConnectedTo(&other), S_OK);
  EXPECT_EQ(other.p, static_cast<IPin*>(m_sink->Pin()));
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(m_output->ConnectionMediaType(&mt), S_OK);
  EXPECT_EQ(mt.majortype, MEDIATYPE_Stream);
  // ConnectionMediaType gives the caller a copy with its own format block, which has to be freed
  // here.
  FreeMediaType(mt);
  // The output pin takes no stream calls.
  EXPECT_EQ(m_output->EndOfStream(), E_UNEXPECTED);
}

TEST_F(AsyncReaderTest, RefusesAPinThatDoesNotPull) {
  Load();
  // Makes the sink accept the connection without asking for IAsyncReader. The output pin must then
  // undo the attempt, leaving both ends unconnected.
  m_sink->Pin()->m_bAskForReader = false;
  EXPECT_EQ(m_output->Connect(m_sink->Pin(), nullptr), VFW_E_NO_TRANSPORT);
  EXPECT_FALSE(m_sink->Pin()->IsConnected());
  CComPtr<IPin> other;
  EXPECT_EQ(m_output->ConnectedTo(&other), VFW_E_NOT_CONNECTED);

  // A query outside the connection does not count for the next attempt.
  CComQIPtr<IAsyncReader> early(m_output);
  // The output pin has now been asked for the interface, but not by the sink during a connection.
  // An implementation that merely remembered having been asked at some time would wrongly accept
  // the next attempt.
  ASSERT_NE(early, nullptr);
  EXPECT_EQ(m_output->Connect(m_sink->Pin(), nullptr), VFW_E_NO_TRANSPORT);
}

TEST_F(AsyncReaderTest, NothingToConnectOrReadBeforeLoad) {
  EXPECT_TRUE(FAILED(m_output->Connect(m_sink->Pin(), nullptr)));
  EXPECT_FALSE(m_sink->Pin()->IsConnected());
  CComQIPtr<IAsyncReader> reader(m_output);
  LONGLONG total = -1;
  LONGLONG available = -1;
  EXPECT_EQ(reader->Length(&total, &available), E_UNEXPECTED);
  BYTE byte = 0;
  EXPECT_EQ(reader->SyncRead(0, 1, &byte), E_UNEXPECTED);
}

TEST_F(AsyncReaderTest, AcceptsStreamTypesOfItsSubtypeOrAny) {
  CComQIPtr<IFileSourceFilter> load(m_source);
  CMediaType avi(&MEDIATYPE_Stream);
  avi.SetSubtype(&MEDIASUBTYPE_Avi);
  ASSERT_EQ(load->Load(m_path.c_str(), &avi), S_OK);
  struct Case {
    const GUID* major;
    const GUID* sub;
    HRESULT expected;
  } cases[] = {
      {&MEDIATYPE_Stream, &MEDIASUBTYPE_Avi, S_OK},
      {&MEDIATYPE_Stream, &GUID_NULL, S_OK},  // "any stream"
      {&MEDIATYPE_Stream, &MEDIASUBTYPE_WAVE, S_FALSE},
      {&MEDIATYPE_Video, &MEDIASUBTYPE_Avi, S_FALSE},
  };
  for (const Case& c : cases) {
    CMediaType mt(c.major);
    mt.SetSubtype(c.sub);
    // A refusal is S_FALSE, which counts as success for SUCCEEDED, so the exact code is compared.
    EXPECT_EQ(m_output->QueryAccept(&mt), c.expected);
  }
}

TEST_F(AsyncReaderTest, WorkerThreadCarriesItsName) {
  Connect({1, 4096, 1, 0});
  CGateSample gate(4096, /*gated=*/true);
  gate.SetRange(0, 4096);
  ASSERT_EQ(m_reader->Request(&gate, 0), S_OK);
  // Waiting until the worker is inside the gated read makes sure that the thread exists and stays
  // alive while its name is looked up.
  ASSERT_EQ(WaitForSingleObject(gate.Entered(), INFINITE), WAIT_OBJECT_0);
  // The kernel keeps the first 15 bytes of a thread's name.
  bool found = false;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    found = found || name == "File Source (As";
  }
  // The gate must open before the endless wait below, which otherwise could not return. Collecting
  // the request also ends the queue's use of the gate sample before it goes out of scope.
  gate.Open();
  IMediaSample* done = nullptr;
  DWORD_PTR user = 0;
  EXPECT_EQ(m_reader->WaitForNext(INFINITE, &done, &user), S_OK);
  EXPECT_TRUE(found);
}

TEST_F(AsyncReaderTest, LengthIsTheFilesSize) {
  Connect({1, 4096, 1, 0});
  LONGLONG total = 0;
  LONGLONG available = 0;
  ASSERT_EQ(m_reader->Length(&total, &available), S_OK);
  EXPECT_EQ(total, kFileSize);
  EXPECT_EQ(available, kFileSize);
  EXPECT_EQ(m_reader->Length(nullptr, &available), E_POINTER);
}

TEST_F(AsyncReaderTest, AllocatorAlignmentRules) {
  Load();
  // The interface comes straight from the output pin: allocator negotiation needs a loaded file
  // here but no connection.
  CComQIPtr<IAsyncReader> reader(m_output);
  struct Case {
    LONG askedAlign;
    bool preferred;
    HRESULT expected;
    LONG actualAlign;
  } cases[] = {
      {0, false, S_OK, 1},                                          // no wish: any alignment
      {1, true, S_OK, 1},                                           //
      {512, false, S_OK, 512},                                      //
      {4096, true, S_OK, 4096},     {3, false, VFW_E_BADALIGN, 0},  // not a power of two: no allocator can honour it
      {3, true, VFW_E_BADALIGN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.askedAlign);
    CComPtr<IMemAllocator> preferred;
    if (c.preferred) {
      ASSERT_EQ(CreateMemoryAllocator(&preferred), S_OK);
    }
    ALLOCATOR_PROPERTIES props{3, 1000, c.askedAlign, 0};
    CComPtr<IMemAllocator> actual;
    ASSERT_EQ(reader->RequestAllocator(preferred, &props, &actual), c.expected);
    if (FAILED(c.expected)) {
      // A refused request must leave no allocator behind, not even the preferred one that was
      // passed in.
      EXPECT_EQ(actual, nullptr);
      continue;
    }
    ASSERT_NE(actual, nullptr);
    if (c.preferred) {
      EXPECT_EQ(actual.p, preferred.p);
    }
    ALLOCATOR_PROPERTIES got{};
    ASSERT_EQ(actual->GetProperties(&got), S_OK);
    EXPECT_EQ(got.cbAlign, c.actualAlign);
    EXPECT_EQ(got.cBuffers, 3);
    // Only a lower bound, since an allocator may round the buffer size up; the buffer count and
    // the alignment are compared exactly.
    EXPECT_GE(got.cbBuffer, 1000);
  }
  ALLOCATOR_PROPERTIES props{1, 1, 1, 0};
  IMemAllocator* actual = nullptr;
  EXPECT_EQ(reader->RequestAllocator(nullptr, nullptr, &actual), E_POINTER);
  EXPECT_EQ(reader->RequestAllocator(nullptr, &props, nullptr), E_POINTER);
}

TEST_F(AsyncReaderTest, SyncReadTakesAnyRange) {
  // Connects with an alignment of 512 to show that SyncRead is not bound by it: the row reading 13
  // bytes at position 7 still succeeds.
  Connect({1, 4096, 512, 0});
  struct Case {
    LONGLONG position;
    LONG length;
    HRESULT expected;
    LONG valid;  // bytes that must match the file
  } cases[] = {
      {0, 100, S_OK, 100},
      {7, 13, S_OK, 13},                     // unaligned position and length
      {kFileSize - 1000, 1000, S_OK, 1000},  // up to the last byte
      {kFileSize - 10, 100, S_FALSE, 10},    // runs past the end
      {kFileSize, 1, S_FALSE, 0},            // at the end
      {kFileSize + 4096, 16, S_FALSE, 0},    // beyond it
      {12345, 0, S_OK, 0},
      {-1, 4, E_INVALIDARG, 0},
      {0, -4, E_INVALIDARG, 0},
  };
  // Large enough for the longest length in the table, 1000. Short reads are S_FALSE, as with 100
  // bytes asked at 99993, where 10 bytes remain.
  std::vector<BYTE> buffer(2000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    EXPECT_EQ(m_reader->SyncRead(c.position, c.length, buffer.data()), c.expected);
    EXPECT_TRUE(MatchesPattern(buffer.data(), c.position, c.valid));
  }
  EXPECT_EQ(m_reader->SyncRead(0, 4, nullptr), E_POINTER);
}

TEST_F(AsyncReaderTest, SyncReadAlignedChecksTheNegotiatedAlignment) {
  // With 512-byte alignment the last aligned position in the file is 195 * 512 = 99840, which
  // leaves 163 bytes. A length of 163 is accepted there because it ends exactly at the file's end,
  // whereas 188 bytes from 512 to 700 are refused. Starting one block later, at 100352, lies past
  // the end and is an error, not a short read.
  Connect({2, 4096, 512, 0});
  struct Case {
    LONGLONG position;
    LONGLONG end;
    HRESULT expected;
    LONG actual;  // -1: not looked at
  } cases[] = {
      {0, 4096, S_OK, 4096},
      {1024, 1536, S_OK, 512},
      {512, 700, VFW_E_BADALIGN, -1},                                                   // ragged length inside the file
      {100, 612, VFW_E_BADALIGN, -1},                                                   // unaligned position
      {kFileSize / 512 * 512, kFileSize, S_OK, kFileSize % 512},                        // ragged up to the end
      {kFileSize / 512 * 512, kFileSize / 512 * 512 + 1024, S_FALSE, kFileSize % 512},  // past the end
      {kFileSize / 512 * 512 + 512, kFileSize / 512 * 512 + 1024, HRESULT_FROM_WIN32(ERROR_HANDLE_EOF), -1},
      {0, 8192, VFW_E_BUFFER_OVERFLOW, -1},  // more than the buffer holds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    // Released at the end of each turn, so the pool of two buffers does not run dry over the eight
    // cases.
    CComPtr<IMediaSample> sample = GetSample(c.position, c.end);
    EXPECT_EQ(m_reader->SyncReadAligned(sample), c.expected);
    if (c.actual >= 0) {
      EXPECT_TRUE(SampleHolds(sample, c.position, c.actual));
    }
  }
  // No range is set on this sample, so the reader has no position to read from; both the direct
  // and the queued call must refuse it.
  CGateSample untimed(512);
  EXPECT_EQ(m_reader->SyncReadAligned(&untimed), VFW_E_SAMPLE_TIME_NOT_SET);
  EXPECT_EQ(m_reader->Request(&untimed, 0), VFW_E_SAMPLE_TIME_NOT_SET);
  EXPECT_EQ(m_reader->SyncReadAligned(nullptr), E_POINTER);
}

TEST_F(AsyncReaderTest, ManyRequestsInFlightCompleteInOrder) {
  constexpr LONG kChunk = 4096;
  constexpr int kCount = 25;  // the last one runs past the end
  // One buffer per request, because the vector holds all 25 samples until the end; with fewer,
  // GetBuffer would block. The last chunk starts at 24 * 4096 = 98304 and holds 100003 - 98304 =
  // 1699 bytes.
  Connect({kCount, kChunk, 16, 0});
  std::vector<CComPtr<IMediaSample>> samples;
  for (int i = 0; i < kCount; ++i) {
    samples.push_back(GetSample(LONGLONG{i} * kChunk, LONGLONG{i + 1} * kChunk));
    // The user value starts at 100 so that it differs from the loop index and from a zeroed
    // variable; it must come back with the sample it was queued with.
    ASSERT_EQ(m_reader->Request(samples.back(), static_cast<DWORD_PTR>(100 + i)), S_OK);
  }
  for (int i = 0; i < kCount; ++i) {
    IMediaSample* done = nullptr;
    DWORD_PTR user = 0;
    const LONGLONG position = LONGLONG{i} * kChunk;
    const bool last = i == kCount - 1;
    ASSERT_EQ(m_reader->WaitForNext(INFINITE, &done, &user), last ? S_FALSE : S_OK);
    EXPECT_EQ(user, static_cast<DWORD_PTR>(100 + i));
    EXPECT_EQ(done, samples[static_cast<size_t>(i)].p);
    EXPECT_TRUE(SampleHolds(done, position, last ? static_cast<LONG>(kFileSize - position) : kChunk));
  }
  // Starts as a non-null value to prove that a timed-out wait clears the pointer instead of
  // leaving it alone.
  IMediaSample* none = reinterpret_cast<IMediaSample*>(this);
  DWORD_PTR user = 1;
  EXPECT_EQ(m_reader->WaitForNext(0, &none, &user), VFW_E_TIMEOUT);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(m_reader->WaitForNext(0, nullptr, &user), E_POINTER);
}

TEST_F(AsyncReaderTest, OneRequestInFlightWalksTheWholeFile) {
  // The way a parser reads ahead one buffer at a time: each request is
  // collected before the next is made.
  constexpr LONG kChunk = 8192;
  Connect({1, kChunk, 512, 0});
  CComPtr<IMediaSample> sample;
  ASSERT_EQ(m_sink->Pin()->m_pAllocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  LONGLONG position = 0;
  DWORD_PTR index = 0;
  while (position < kFileSize) {
    REFERENCE_TIME start = position * UNITS;
    REFERENCE_TIME stop = (position + kChunk) * UNITS;
    // The same sample is restamped for each request, which works because WaitForNext has handed it
    // back first. The stop time may lie past the end: the last request covers 98304 to 106496 and
    // returns S_FALSE with 1699 bytes.
    ASSERT_EQ(sample->SetTime(&start, &stop), S_OK);
    ASSERT_EQ(m_reader->Request(sample, index), S_OK);
    IMediaSample* done = nullptr;
    DWORD_PTR user = 0;
    const LONG expected = static_cast<LONG>(std::min<LONGLONG>(kChunk, kFileSize - position));
    ASSERT_EQ(m_reader->WaitForNext(INFINITE, &done, &user), expected == kChunk ? S_OK : S_FALSE);
    ASSERT_EQ(done, sample.p);
    ASSERT_EQ(user, index);
    ASSERT_TRUE(SampleHolds(done, position, expected)) << position;
    position += kChunk;
    ++index;
  }
  // Rounded up, 100003 / 8192 gives 13 requests: twelve full chunks and the short one.
  EXPECT_EQ(index, static_cast<DWORD_PTR>((kFileSize + kChunk - 1) / kChunk));
}

TEST_F(AsyncReaderTest, RequestRefusesWhatItCannotRead) {
  Connect({2, 1024, 256, 0});
  struct Case {
    LONGLONG position;
    LONGLONG end;
    HRESULT expected;
  } cases[] = {
      {128, 384, VFW_E_BADALIGN},
      {0, 2048, VFW_E_BUFFER_OVERFLOW},
      {kFileSize + 256, kFileSize + 512, HRESULT_FROM_WIN32(ERROR_HANDLE_EOF)},
  };
  for (const Case& c : cases) {
    CComPtr<IMediaSample> sample = GetSample(c.position, c.end);
    EXPECT_EQ(m_reader->Request(sample, 0), c.expected) << c.position;
  }
  // Nothing was queued.
  IMediaSample* done = nullptr;
  DWORD_PTR user = 0;
  EXPECT_EQ(m_reader->WaitForNext(0, &done, &user), VFW_E_TIMEOUT);
}

TEST_F(AsyncReaderTest, FlushCancelsRequestsNotStarted) {
  // Alignment 1 lets the ranges of 1000 bytes through. One gated request followed by four plain
  // ones gives a queue with exactly one read under way.
  Connect({1, 4096, 1, 0});
  CGateSample gate(1000, /*gated=*/true);
  gate.SetRange(0, 1000);
  std::vector<std::unique_ptr<CGateSample>> queued;
  ASSERT_EQ(m_reader->Request(&gate, 0), S_OK);
  for (int i = 1; i <= 4; ++i) {
    queued.push_back(std::make_unique<CGateSample>(1000));
    queued.back()->SetRange(i * 1000, i * 1000 + 1000);
    ASSERT_EQ(m_reader->Request(queued.back().get(), static_cast<DWORD_PTR>(i)), S_OK);
  }
  // The worker is now inside the first read and the others wait behind it.
  ASSERT_EQ(WaitForSingleObject(gate.Entered(), INFINITE), WAIT_OBJECT_0);
  // Called only after the worker has entered the gated read; earlier, that request might still be
  // waiting in the queue and be cancelled with the others.
  ASSERT_EQ(m_reader->BeginFlush(), S_OK);

  CGateSample late(1000);
  late.SetRange(0, 1000);
  EXPECT_EQ(m_reader->Request(&late, 9), VFW_E_WRONG_STATE);

  // Cancelled requests come back ahead of the older one that is still being read, in the order
  // they were queued. Each returns its sample and user value with a length of 0, so the caller can
  // account for it.
  for (int i = 1; i <= 4; ++i) {
    IMediaSample* done = nullptr;
    DWORD_PTR user = 0;
    EXPECT_EQ(m_reader->WaitForNext(INFINITE, &done, &user), VFW_E_WRONG_STATE);
    EXPECT_EQ(done, queued[static_cast<size_t>(i - 1)].get());
    EXPECT_EQ(user, static_cast<DWORD_PTR>(i));
    EXPECT_EQ(queued[static_cast<size_t>(i - 1)]->GetActualDataLength(), 0);
  }
  // The read under way finishes with its own result.
  gate.Open();
  IMediaSample* done = nullptr;
  // Starts at 7 so that the 0 expected below must have been written by WaitForNext.
  DWORD_PTR user = 7;
  ASSERT_EQ(m_reader->WaitForNext(INFINITE, &done, &user), S_OK);
  EXPECT_EQ(done, &gate);
  EXPECT_EQ(user, 0u);
  EXPECT_TRUE(MatchesPattern(gate.Data(), 0, 1000));
  // All handed back: the flush no longer blocks anyone.
  EXPECT_EQ(m_reader->WaitForNext(INFINITE, &done, &user), VFW_E_WRONG_STATE);
  EXPECT_EQ(done, nullptr);

  ASSERT_EQ(m_reader->EndFlush(), S_OK);
  // The same sample that was refused during the flush is accepted now, so EndFlush has fully
  // restored the queue.
  ASSERT_EQ(m_reader->Request(&late, 9), S_OK);
  ASSERT_EQ(m_reader->WaitForNext(INFINITE, &done, &user), S_OK);
  EXPECT_EQ(done, &late);
  EXPECT_EQ(user, 9u);
  EXPECT_TRUE(MatchesPattern(late.Data(), 0, 1000));
  // Every reference the queue took was given back.
  EXPECT_EQ(gate.Refs(), 1);
  EXPECT_EQ(late.Refs(), 1);
  for (auto& sample : queued) {
    EXPECT_EQ(sample->Refs(), 1);
  }
}

TEST_F(AsyncReaderTest, FlushWakesAWaiterWithNothingQueued) {
  Connect({1, 4096, 1, 0});
  HRESULT waited = S_OK;
  IMediaSample* done = reinterpret_cast<IMediaSample*>(this);
  std::thread waiter([&] {
    DWORD_PTR user = 0;
    waited = m_reader->WaitForNext(INFINITE, &done, &user);
  });
  // No ordering with the waiter is needed: the flush state lasts until EndFlush, so a waiter that
  // arrives late gets the same answer as one already blocked.
  ASSERT_EQ(m_reader->BeginFlush(), S_OK);
  waiter.join();
  EXPECT_EQ(waited, VFW_E_WRONG_STATE);
  EXPECT_EQ(done, nullptr);
  // The output pin's IPin flush is the same flush.
  ASSERT_EQ(m_output->EndFlush(), S_OK);
  CComPtr<IMediaSample> sample = GetSample(0, 4096);
  EXPECT_EQ(m_reader->Request(sample, 0), S_OK);
}

// Lets go of everything the test holds on the reader but `m_source`.
void DropReader(CPullSinkFilter* sink, CComPtr<IPin>& output, CComPtr<IAsyncReader>& reader) {
  output->Disconnect();
  sink->Pin()->Disconnect();
  reader.Release();
  output.Release();
}

TEST_F(AsyncReaderTest, ReleasingTheFilterGivesBackCompletedSamples) {
  Connect({4, 4096, 1, 0});
  // A reference of the test's own keeps the allocator alive after the sink is disconnected, so its
  // free count can still be read once the filter is gone.
  CComQIPtr<IMemAllocatorCallbackTemp> allocator(m_sink->Pin()->m_pAllocator);
  ASSERT_NE(allocator, nullptr);
  for (int i = 0; i < 4; ++i) {
    CComPtr<IMediaSample> sample = GetSample(i * 4096, i * 4096 + 4096);
    ASSERT_EQ(m_reader->Request(sample, 0), S_OK);
  }  // the queue now holds the only references to the allocator's samples
  // Reads complete in order: once the worker is in the gated read, the four
  // before it wait on the done list for a WaitForNext that never comes.
  CGateSample gate(4096, /*gated=*/true);
  gate.SetRange(4 * 4096, 5 * 4096);
  ASSERT_EQ(m_reader->Request(&gate, 0), S_OK);
  ASSERT_EQ(WaitForSingleObject(gate.Entered(), INFINITE), WAIT_OBJECT_0);
  LONG free = -1;
  ASSERT_EQ(allocator->GetFreeCount(&free), S_OK);
  EXPECT_EQ(free, 0);

  DropReader(m_sink, m_output, m_reader);
  // The last reference goes on another thread: it waits for the worker to
  // leave the gated read.
  std::thread releaser([&] { m_source.Release(); });
  gate.Open();
  releaser.join();
  ASSERT_EQ(allocator->GetFreeCount(&free), S_OK);
  EXPECT_EQ(free, 4);
  EXPECT_EQ(gate.Refs(), 1);
}

TEST_F(AsyncReaderTest, ReleasingTheFilterGivesBackRequestsNotStartedAtOnce) {
  Connect({1, 4096, 1, 0});
  CGateSample gate(4096, /*gated=*/true);
  gate.SetRange(0, 4096);
  ASSERT_EQ(m_reader->Request(&gate, 0), S_OK);
  std::vector<std::unique_ptr<CGateSample>> queued;
  for (int i = 1; i <= 3; ++i) {
    queued.push_back(std::make_unique<CGateSample>(4096));
    queued.back()->SetRange(i * 4096, i * 4096 + 4096);
    ASSERT_EQ(m_reader->Request(queued.back().get(), 0), S_OK);
  }
  ASSERT_EQ(WaitForSingleObject(gate.Entered(), INFINITE), WAIT_OBJECT_0);
  // Clears any earlier signal while the queue still holds its references, so the waits below are
  // met by a reference given back from here on.
  for (auto& sample : queued) ResetEvent(sample->BackToOne());

  DropReader(m_sink, m_output, m_reader);
  std::thread releaser([&] { m_source.Release(); });
  // The requests behind the read under way come back while it is still
  // blocked. (The bound only keeps a broken build from hanging the run.)
  for (auto& sample : queued) {
    EXPECT_EQ(WaitForSingleObject(sample->BackToOne(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(sample->Refs(), 1);
    EXPECT_EQ(sample->GetActualDataLength(), -1);  // never read into
  }
  // Comes after the waits on purpose: had the queued samples been held until the running read
  // ended, those waits would have timed out.
  gate.Open();
  releaser.join();
  EXPECT_EQ(gate.Refs(), 1);
}

}  // namespace
}  // namespace qmv::platform::dshow::testing
