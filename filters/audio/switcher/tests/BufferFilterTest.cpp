// The buffer filter behind a source and in front of a slow renderer.
#include <gtest/gtest.h>

#include <thread>

#include "filters/audio/switcher/BufferFilter.h"
#include "filters/audio/testing/AudioTestFilters.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/testing/PumpUntil.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"

using namespace qmv::audiotest;

namespace {

using qmv::testing::kGenerousMs;

// Holds source, buffer filter and recorder in one graph. The recorder waits on the gate before it
// records a sample, so a test decides when the queue behind the buffer filter may drain.
struct BufferGraph {
  TestGraph g;
  CComPtr<ScriptedSource> source{new ScriptedSource};
  // Uncounted pointer for the calls of the class itself; bufferFilter holds the reference that
  // keeps the object alive.
  CBufferFilter* buffer = nullptr;
  CComPtr<IBaseFilter> bufferFilter;
  CComPtr<RecordingRenderer> recorder{new RecordingRenderer};
  // Manual reset and closed at first: one SetEvent lets the held sample and every later one
  // through.
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);

  explicit BufferGraph(std::vector<ScriptedSample> samples) {
    HRESULT hr = S_OK;
    buffer = new CBufferFilter(nullptr, &hr);
    bufferFilter = buffer;
    source->AddStream(L"Out", AudioType(WaveFormat(WAVE_FORMAT_PCM, 2, 48000, 16)))->samples = std::move(samples);
    recorder->gate = gate;
    g.Add(source, L"Source");
    g.Add(bufferFilter, L"Buffer");
    g.Add(recorder, L"Recorder");
  }
  ~BufferGraph() {
    // The gate opens before Stop because the renderer waits on it without a timeout; a streaming
    // thread held there could not finish. The handle is closed last, when nothing waits on it any
    // more.
    SetEvent(gate);
    g.control->Stop();
    CloseHandle(gate);
  }
  void Connect() {
    // The input side goes first, since the output takes only the type that the input was connected
    // with.
    ASSERT_EQ(g.Connect(source, bufferFilter), S_OK);
    ASSERT_EQ(g.Connect(bufferFilter, recorder), S_OK);
  }
};

// Each sample lasts 10 ms: 480 frames at 48000 Hz, or 100000 units of 100 ns. Sample i is filled
// with i + 1, so its value shows its place in the order. With withEmpty the even indexes lose
// their data: of four samples, only those with the values 2 and 4 keep any.
std::vector<ScriptedSample> Samples(int count, bool withEmpty = false) {
  std::vector<ScriptedSample> samples;
  for (int i = 0; i < count; ++i) {
    ScriptedSample s;
    s.data = ConstantS16(480, 2, static_cast<int16_t>(i + 1));
    s.start = i * 100000;
    s.stop = s.start + 100000;
    if (withEmpty && i % 2 == 0) s.data.clear();
    samples.push_back(s);
  }
  return samples;
}

// Polls for up to 4000 * 5 ms = 20 s. The count must match exactly, so wait for a number at which
// the graph comes to rest, such as the one reached while the gate is closed.
bool WaitForFree(CBufferFilter* buffer, int free) {
  for (int i = 0; i < 4000; ++i) {
    if (buffer->GetFreeBufferCount() == free) return true;
    Sleep(5);
  }
  return false;
}

TEST(BufferFilterTest, BufferCountIsFixedOnceTheOutputConnects) {
  BufferGraph b(Samples(1));
  EXPECT_EQ(b.buffer->GetBufferCount(), 2);
  EXPECT_EQ(b.buffer->SetBufferCount(8), S_OK);
  b.Connect();
  EXPECT_EQ(b.buffer->SetBufferCount(3), VFW_E_ALREADY_CONNECTED);
  EXPECT_EQ(b.buffer->GetBufferCount(), 8);
  // The downstream allocator was asked for at least eight buffers.
  CComPtr<IMemInputPin> input;
  PinOf(b.recorder, PINDIR_INPUT)->QueryInterface(__uuidof(IMemInputPin), reinterpret_cast<void**>(&input));
  CComPtr<IMemAllocator> allocator;
  ASSERT_EQ(input->GetAllocator(&allocator), S_OK);
  ALLOCATOR_PROPERTIES props{};
  ASSERT_EQ(allocator->GetProperties(&props), S_OK);
  EXPECT_GE(props.cBuffers, 8);
  EXPECT_EQ(b.buffer->GetFreeBufferCount(), 0);  // stopped: no queue
  EXPECT_EQ(b.buffer->SetQueuePriority(0), E_UNEXPECTED);
}

TEST(BufferFilterTest, SamplesWaitInTheQueueBehindASlowRenderer) {
  BufferGraph b(Samples(4));
  // Eight buffers are more than the four samples need. With three of them queued, 8 - 3 = 5 stay
  // free, which is the count awaited below.
  b.buffer->SetBufferCount(8);
  b.Connect();
  ASSERT_TRUE(SUCCEEDED(b.g.control->Run()));
  // One sample is held by the renderer, three wait in the queue.
  ASSERT_TRUE(WaitForFree(b.buffer, 5));
  // The queue exists while the graph runs, so the call that gives E_UNEXPECTED in the stopped
  // graph succeeds here.
  EXPECT_EQ(b.buffer->SetQueuePriority(THREAD_PRIORITY_NORMAL), S_OK);
  SetEvent(b.gate);
  ASSERT_TRUE(b.g.WaitFor(EC_COMPLETE, kGenerousMs));
  const auto records = b.recorder->Records();
  // An assertion, not an expectation, because the loop below indexes four records.
  ASSERT_EQ(records.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(records[i].data, ConstantS16(480, 2, static_cast<int16_t>(i + 1))) << i;
}

TEST(BufferFilterTest, StoppingWaitsForTheQueueToBeDelivered) {
  BufferGraph b(Samples(4));
  b.buffer->SetBufferCount(8);
  b.Connect();
  ASSERT_TRUE(SUCCEEDED(b.g.control->Run()));
  ASSERT_TRUE(WaitForFree(b.buffer, 5));
  // The renderer is let go while the buffer filter's Stop waits.
  std::thread release([&] {
    // The pause gives Stop on the main thread time to begin while the gate is still closed.
    Sleep(100);
    SetEvent(b.gate);
  });
  // Only the buffer filter is stopped, not the graph, so the renderer keeps running and can take
  // what is queued.
  EXPECT_EQ(b.bufferFilter->Stop(), S_OK);
  release.join();
  EXPECT_EQ(b.recorder->Count(), 4u);
}

TEST(BufferFilterTest, EmptySamplesAreSkippedAndReportedOnce) {
  BufferGraph b(Samples(4, true));
  // Nothing is to be held back in this test, so the gate is open before the graph runs.
  SetEvent(b.gate);
  b.Connect();
  ASSERT_TRUE(SUCCEEDED(b.g.control->Run()));
  ASSERT_TRUE(b.g.WaitFor(EC_COMPLETE, kGenerousMs));
  EXPECT_EQ(b.recorder->Count(), 2u);
  // Indexes 0 and 2 are empty, yet the two of them give a single event.
  EXPECT_EQ(std::count(b.g.seen.begin(), b.g.seen.end(), EC_QUALITY_CHANGE), 1);
}

TEST(BufferFilterTest, OutputTakesOnlyTheInputType) {
  BufferGraph b(Samples(1));
  ASSERT_EQ(b.g.Connect(b.source, b.bufferFilter), S_OK);
  // Differs from the source's type in the sample rate alone.
  CMediaType other = AudioType(WaveFormat(WAVE_FORMAT_PCM, 2, 44100, 16));
  EXPECT_TRUE(
      FAILED(b.g.graph->ConnectDirect(PinOf(b.bufferFilter, PINDIR_OUTPUT), PinOf(b.recorder, PINDIR_INPUT), &other)));
  CMediaType same = AudioType(WaveFormat(WAVE_FORMAT_PCM, 2, 48000, 16));
  EXPECT_EQ(b.g.graph->ConnectDirect(PinOf(b.bufferFilter, PINDIR_OUTPUT), PinOf(b.recorder, PINDIR_INPUT), &same),
            S_OK);
}

}  // namespace
