// COutputQueue in front of a renderer: order, end of stream through the
// queue, and a downstream error kept until Reset.
#include <gtest/gtest.h>

#include "TestFilters.h"
#include "platform/threads/threads.h"

using namespace dshowtest;

namespace {

// Owns an allocator of 8 buffers of 64 bytes, so the test can feed the queue itself. The same 8 is
// the free count expected at the end.
struct Samples {
  IMemAllocator* alloc = nullptr;
  Samples() {
    CreateMemoryAllocator(&alloc);
    ALLOCATOR_PROPERTIES request{8, 64, 1, 0}, actual{};
    alloc->SetProperties(&request, &actual);
    alloc->Commit();
  }
  ~Samples() {
    alloc->Decommit();
    alloc->Release();
  }
  // Returns a sample holding one reference, which the test hands on to the queue with Receive and
  // never releases itself. Index 3 gives the value 3 and the times 3 ms to 4 ms.
  IMediaSample* Make(int index) {
    IMediaSample* s = nullptr;
    // GetBuffer waits when no buffer is free. A case makes at most 7 samples, 5 + 1 + 1, so the 8
    // buffers suffice even if none has come back.
    alloc->GetBuffer(&s, nullptr, nullptr, 0);
    BYTE* p = nullptr;
    s->GetPointer(&p);
    reinterpret_cast<SHORT*>(p)[0] = static_cast<SHORT>(index);
    s->SetActualDataLength(2);
    REFERENCE_TIME start = index * MILLISECONDS, stop = start + MILLISECONDS;
    s->SetTime(&start, &stop);
    return s;
  }
};

struct QueueCase {
  const char* what;
  BOOL bAuto, bQueue;
  LONG batch;
  bool threaded;
};

class OutputQueueTest : public ::testing::TestWithParam<QueueCase> {};

TEST_P(OutputQueueTest, DeliversInOrderAndEndsTheStream) {
  const QueueCase& c = GetParam();
  // The source is there only to connect the renderer's pin; it is never started.
  Owned<ToneSource> source(new ToneSource(1, 1));
  Owned<RecordingRenderer> renderer(new RecordingRenderer());
  EventGraph graph;
  renderer->JoinFilterGraph(&graph, L"renderer");
  ASSERT_EQ(source->GetPin(0)->Connect(renderer->GetPin(0), nullptr), S_OK);
  Samples samples;
  {
    HRESULT hr = S_OK;
    // Lives in an inner scope so that its destructor has let go of any samples before the free
    // buffers are counted and the pins disconnected.
    COutputQueue queue(renderer->GetPin(0), &hr, c.bAuto, c.bQueue, c.batch);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(queue.IsQueued(), c.threaded) << c.what;

    ASSERT_EQ(renderer->Pause(), S_FALSE);
    ASSERT_EQ(renderer->Run(0), S_OK);
    queue.NewSegment(0, MAX_TIME, 1.0);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(queue.Receive(samples.Make(i)), S_OK);
    // With batches of 3, five samples make one full batch and leave two waiting; the end of stream
    // must push those out first.
    queue.EOS();
    ASSERT_TRUE(graph.WaitFor(EC_COMPLETE)) << c.what;
    auto renders = renderer->Renders();
    ASSERT_EQ(renders.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(renders[i].data[0], i) << c.what;

    ASSERT_EQ(renderer->Stop(), S_OK);
    // The renderer refuses now; the queue keeps that answer until Reset.
    HRESULT first = queue.Receive(samples.Make(9));
    if (c.threaded) {
      EXPECT_EQ(first, S_OK) << "queued before the answer is known";
      // A single sample does not fill a batch of 3, so without this call it would stay in the
      // queue and the refusal would never be seen.
      queue.SendAnyway();
      // The worker delivers on its own thread, so the error is known only once the queue is idle.
      // The loop gives up after 5000 tries.
      for (int i = 0; i < 5000 && !queue.IsIdle(); ++i) Sleep(1);
      EXPECT_EQ(queue.Receive(samples.Make(10)), VFW_E_WRONG_STATE);
      queue.Reset();
      EXPECT_TRUE(queue.IsIdle());
    } else {
      EXPECT_EQ(first, VFW_E_WRONG_STATE);
    }
  }
  LONG free = 0;
  IMemAllocatorCallbackTemp* cb = nullptr;
  samples.alloc->QueryInterface(__uuidof(IMemAllocatorCallbackTemp), reinterpret_cast<void**>(&cb));
  cb->GetFreeCount(&free);
  cb->Release();
  EXPECT_EQ(free, 8) << "every sample given to the queue came home";
  renderer->GetPin(0)->Disconnect();
  source->GetPin(0)->Disconnect();
  renderer->JoinFilterGraph(nullptr, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modes, OutputQueueTest,
                         ::testing::Values(QueueCase{"renderer may block: auto queues", TRUE, FALSE, 1, true},
                                           QueueCase{"forced direct", FALSE, FALSE, 1, false},
                                           QueueCase{"forced queue in batches", FALSE, TRUE, 3, true}));

}  // namespace
