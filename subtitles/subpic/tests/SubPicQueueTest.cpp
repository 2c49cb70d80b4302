/*
 * Runs the threaded queue and the one without a thread against a fake source with a fixed list of
 * subtitles. With the threaded queue, setting the time or the source leads to rendering in the
 * background, so the tests poll with Eventually before they look at statistics or subpictures. The
 * queue without a thread renders inside the lookup and needs no waiting. The time a picture was
 * rendered for can be read back from its first pixel in milliseconds, and the source's records of
 * renders and rounds tell cached results from new ones. One test drives the shared source lock
 * directly, with threads of its own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/testing/MediaTimes.h"
#include "subtitles/subpic/MemSubPic.h"
#include "subtitles/subpic/SubPicQueueImpl.h"
#include "subtitles/subpic/tests/FakeSubPicProvider.h"

namespace {

using qmv::testing::kSecond;

// Waits for a condition the render thread brings about, with a generous bound.
template <typename Condition>
bool Eventually(Condition condition) {
  // The steady clock is not moved by changes to the system time. The bound costs time only when
  // the condition fails to come true.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The condition may be evaluated many times, so it must bear repetition, and it is tested once
  // even if the thread was held up for long before.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// The fake source leaves its render time here: a picture drawn for 11 s yields 11000.
DWORD FirstPixel(ISubPic* subpic) {
  SubPicDesc spd;
  subpic->GetDesc(spd);
  return *reinterpret_cast<const DWORD*>(spd.bits);
}

int Count(ISubPicQueue* queue) {
  int count;
  REFERENCE_TIME now, start, stop;
  // The overload with four arguments describes the queue as a whole. The one with an index, used
  // in the tests below, describes a single entry.
  queue->GetStats(count, now, start, stop);
  return count;
}

SubPicQueueSettings Settings(int size) {
  SubPicQueueSettings s;
  s.nSize = size;
  return s;
}

// A constructor has no return value, so the outcome arrives through hr. The threaded queue needs
// room for at least one picture, whereas the queue without a thread accepts 0 and refuses 1.
TEST(SubPicQueue, ConstructionChecksSizeAndAllocator) {
  CComPtr<ISubPicAllocator> allocator(new CMemSubPicAllocator(MSP_RGB32, SIZE{4, 4}));
  HRESULT hr = S_OK;
  {
    CSubPicQueue q(Settings(0), allocator, &hr);
    EXPECT_EQ(E_INVALIDARG, hr);
  }
  {
    CSubPicQueue q(Settings(2), nullptr, &hr);
    EXPECT_EQ(E_FAIL, hr);
  }
  {
    CSubPicQueueNoThread q(Settings(1), allocator, &hr);
    EXPECT_EQ(E_INVALIDARG, hr);
  }
  {
    // hr still holds the E_INVALIDARG of the block above, so S_OK must have been written by this
    // constructor.
    CSubPicQueueNoThread q(Settings(0), allocator, &hr);
    EXPECT_EQ(S_OK, hr);
  }
}

TEST(SubPicQueue, AStaticSubtitleIsRenderedOnceAheadAndLookedUp) {
  CComPtr<ISubPicAllocator> allocator(new CMemSubPicAllocator(MSP_RGB32, SIZE{4, 4}));
  CComPtr<FakeProvider> provider(new FakeProvider({{10 * kSecond, 12 * kSecond, false}}));
  HRESULT hr;
  CComPtr<ISubPicQueue> queue(new CSubPicQueue(Settings(3), allocator, &hr));
  ASSERT_EQ(S_OK, hr);
  queue->SetFPS(25.0);
  // One second before the subtitle starts, so a picture in the queue shows that it was drawn ahead
  // of need.
  queue->SetTime(9 * kSecond);
  queue->SetSubPicProvider(provider);
  // The queue has room for three, but the source has just one subtitle, so the count settles at 1.
  ASSERT_TRUE(Eventually([&] { return Count(queue) == 1; }));
  REFERENCE_TIME start, stop;
  ASSERT_EQ(S_OK, queue->GetStats(0, start, stop));
  EXPECT_EQ(10 * kSecond, start);
  EXPECT_EQ(12 * kSecond, stop);
  // Index 1 is past the single entry: the call fails and also sets start to -1 instead of leaving
  // the earlier value.
  EXPECT_EQ(E_INVALIDARG, queue->GetStats(1, start, stop));
  EXPECT_EQ(-1, start);
  // Rendered halfway into (2 s - 100 ns), rounded.
  EXPECT_EQ((std::vector<REFERENCE_TIME>{11 * kSecond}), provider->Renders());

  CComPtr<ISubPic> subpic;
  EXPECT_FALSE(queue->LookupSubPic(9 * kSecond, &subpic));
  ASSERT_TRUE(queue->LookupSubPic(11 * kSecond, &subpic));
  EXPECT_EQ(11000u, FirstPixel(subpic));
  EXPECT_EQ(10 * kSecond, subpic->GetSegmentStart());  // none of its own: its start
  // Taking the address of a CComPtr is meant for an empty one. Without the release, the next
  // lookup would overwrite the pointer and lose its reference.
  subpic.Release();
  ASSERT_TRUE(queue->LookupSubPic(11 * kSecond + 1, &subpic));  // the current one again
  // Still one render after two lookups, so the second was answered with the existing picture.
  EXPECT_EQ(1u, provider->Renders().size());
  subpic.Release();

  queue->Invalidate(-1);
  int count;
  REFERENCE_TIME now;
  queue->GetStats(count, now, start, stop);
  // The time reported after the call is 0, neither the 9 s set earlier nor the -1 passed in.
  EXPECT_EQ(0, now);
  // Takes the source away from the queue while both are still alive. The other tests of the
  // threaded queue end the same way.
  queue->SetSubPicProvider(nullptr);
}

// A subtitle whose drawing runs out of memory is no subtitle; the queue's
// thread lives on and draws the next one.
TEST(SubPicQueue, ASubtitleThatRunsOutOfMemoryIsLeftOutAndTheNextIsDrawn) {
  CComPtr<ISubPicAllocator> allocator(new CMemSubPicAllocator(MSP_RGB32, SIZE{4, 4}));
  CComPtr<FakeProvider> provider(
      new FakeProvider({{10 * kSecond, 12 * kSecond, false, true}, {13 * kSecond, 15 * kSecond, false}}));
  HRESULT hr;
  CComPtr<ISubPicQueue> queue(new CSubPicQueue(Settings(3), allocator, &hr));
  ASSERT_EQ(S_OK, hr);
  queue->SetFPS(25.0);
  queue->SetTime(9 * kSecond);
  queue->SetSubPicProvider(provider);
  // There is room for both subtitles, so a count of 1 means one was left out. The start of 13 s
  // below shows which.
  ASSERT_TRUE(Eventually([&] { return Count(queue) == 1; }));
  REFERENCE_TIME start, stop;
  ASSERT_EQ(S_OK, queue->GetStats(0, start, stop));
  EXPECT_EQ(13 * kSecond, start);
  CComPtr<ISubPic> subpic;
  EXPECT_FALSE(queue->LookupSubPic(11 * kSecond, &subpic));
  ASSERT_TRUE(queue->LookupSubPic(14 * kSecond, &subpic));
  EXPECT_EQ(14000u, FirstPixel(subpic));
  subpic.Release();
  queue->SetSubPicProvider(nullptr);
}

TEST(SubPicQueue, AnimatedSubtitlesAreRenderedInSteps) {
  CComPtr<ISubPicAllocator> allocator(new CMemSubPicAllocator(MSP_RGB32, SIZE{4, 4}));
  CComPtr<FakeProvider> provider(new FakeProvider({{kSecond, 2 * kSecond, true}}));
  HRESULT hr;
  CComPtr<ISubPicQueue> queue(new CSubPicQueue(Settings(3), allocator, &hr));
  queue->SetFPS(25.0);
  queue->SetTime(kSecond);
  queue->SetSubPicProvider(provider);
  // At 25 frames a second the one-second subtitle has 25 steps of 400000 units. The queue stops at
  // its size of three.
  ASSERT_TRUE(Eventually([&] { return Count(queue) == 3; }));
  for (int i = 0; i < 3; ++i) {
    REFERENCE_TIME start, stop;
    ASSERT_EQ(S_OK, queue->GetStats(i, start, stop));
    // Steps begin 40 ms apart and each picture covers 30 ms: the second runs from 1.04 s to 1.07
    // s.
    EXPECT_EQ(kSecond + i * 400000, start);
    EXPECT_EQ(kSecond + i * 400000 + 300000, stop);
  }
  // Each lookup takes one; the thread refills behind it.
  CComPtr<ISubPic> subpic;
  ASSERT_TRUE(queue->LookupSubPic(kSecond + 400000, &subpic));
  EXPECT_EQ(kSecond + 400000, subpic->GetStart());
  // The picture's own times cover one step, while the segment times keep those of the whole
  // subtitle.
  EXPECT_EQ(kSecond, subpic->GetSegmentStart());
  EXPECT_EQ(2 * kSecond, subpic->GetSegmentStop());
  EXPECT_EQ(1055u, FirstPixel(subpic));  // ms of (start + stop) / 2
  queue->SetTime(kSecond + 400000);
  ASSERT_TRUE(Eventually([&] { return Count(queue) == 3; }));
  queue->SetSubPicProvider(nullptr);
}

TEST(SubPicQueue, NothingMoreThanAMinuteAheadAndBackwardJumpsInvalidate) {
  CComPtr<ISubPicAllocator> allocator(new CMemSubPicAllocator(MSP_RGB32, SIZE{4, 4}));
  CComPtr<FakeProvider> provider(new FakeProvider({{61 * kSecond, 62 * kSecond, false}}));
  HRESULT hr;
  CComPtr<ISubPicQueue> queue(new CSubPicQueue(Settings(2), allocator, &hr));
  queue->SetFPS(25.0);
  queue->SetTime(0);
  queue->SetSubPicProvider(provider);
  // Waiting for a finished round matters: an empty render list would prove nothing if the thread
  // had not looked at the source yet.
  ASSERT_TRUE(Eventually([&] { return provider->Rounds() >= 1; }));
  // The round ends without rendering; the next SetTime starts another.
  queue->SetTime(1);
  ASSERT_TRUE(Eventually([&] { return provider->Rounds() >= 2; }));
  EXPECT_TRUE(provider->Renders().empty());
  // Now 61 - 2 = 59 s ahead, which is within the minute.
  queue->SetTime(2 * kSecond);
  ASSERT_TRUE(Eventually([&] { return Count(queue) == 1; }));

  // Back by less than a frame keeps it; by a frame or more it is rendered anew.
  queue->SetTime(2 * kSecond - 399999);
  EXPECT_EQ(1, Count(queue));
  queue->SetTime(3 * kSecond / 2);
  // The count alone could still be that of the old picture. The second render shows that it was
  // replaced.
  ASSERT_TRUE(Eventually([&] { return provider->Renders().size() >= 2 && Count(queue) == 1; }));
  queue->SetSubPicProvider(nullptr);
}

TEST(SubPicQueue, LookupsWaitOnlyWhenAskedAndOnlyForWhatIsDue) {
  CComPtr<ISubPicAllocator> allocator(new CMemSubPicAllocator(MSP_RGB32, SIZE{4, 4}));
  CComPtr<FakeProvider> provider(new FakeProvider({{10 * kSecond, 12 * kSecond, false}}));
  SubPicQueueSettings settings = Settings(2);
  // Without dropping, a lookup may wait for the render thread. This is the setting that could make
  // the lookups below hang if they waited for something that will not come.
  settings.bAllowDroppingSubpic = false;
  HRESULT hr;
  CComPtr<ISubPicQueue> queue(new CSubPicQueue(settings, allocator, &hr));
  queue->SetFPS(25.0);
  CComPtr<ISubPic> subpic;
  EXPECT_FALSE(queue->LookupSubPic(11 * kSecond, &subpic));  // no source
  queue->SetTime(11 * kSecond);
  queue->SetSubPicProvider(provider);
  // Nothing covers 5 s: no wait for it.
  EXPECT_FALSE(queue->LookupSubPic(5 * kSecond, &subpic));
  // The time is now covered by the subtitle from 10 s to 12 s. Polling keeps the test independent
  // of whether one call is enough.
  ASSERT_TRUE(Eventually([&] { return queue->LookupSubPic(11 * kSecond, &subpic); }));
  EXPECT_EQ(10 * kSecond, subpic->GetStart());
  queue->SetSubPicProvider(nullptr);
}

// The source's lock held by the render thread's round and shared by a lookup
// that came meanwhile. The round ending first once let the lock go from the
// lookup's thread, which does not own it: the lock stayed taken for ever and
// the next thread to take it (the presenter painting) hung.
struct QueueAccess : CSubPicQueueImpl {
  using SharedLock = SubPicProviderWithSharedLock;
};

// The round thread takes the lock and reports it, the lookup joins in, and then the round is told
// to end while the lookup is still active. UnlockRound must hold the round back until
// UnlockLookup. Afterwards another thread must be able to take the source's lock.
TEST(SubPicQueue, ALookupSharingARoundsLockLeavesItFreeWhenTheRoundEndsFirst) {
  CComPtr<FakeProvider> provider(new FakeProvider({}));
  QueueAccess::SharedLock lock(provider);
  std::mutex mutex;
  std::condition_variable changed;
  bool roundHeld = false, endRound = false, lookupDone = false;
  std::atomic<bool> roundEndedBeforeLookup{false};
  std::thread round([&] {
    EXPECT_EQ(S_OK, lock.LockRound());
    std::unique_lock<std::mutex> guard(mutex);
    roundHeld = true;
    changed.notify_all();
    changed.wait(guard, [&] { return endRound; });
    // UnlockRound is expected to block until the lookup ends. Holding the mutex meanwhile would
    // keep the main thread from setting lookupDone, and both would wait for ever.
    guard.unlock();
    lock.UnlockRound();
    guard.lock();
    roundEndedBeforeLookup = !lookupDone;
  });
  {
    std::unique_lock<std::mutex> guard(mutex);
    changed.wait(guard, [&] { return roundHeld; });
  }
  bool shared = false;
  ASSERT_EQ(S_OK, lock.LockLookup(&shared));
  EXPECT_TRUE(shared) << "the lookup does not wait for the round";
  {
    std::lock_guard<std::mutex> guard(mutex);
    endRound = true;
  }
  changed.notify_all();
  // Room for a round that would end at once to do so.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  {
    std::lock_guard<std::mutex> guard(mutex);
    // Set before UnlockLookup, since that call may release the round at once. Set afterwards, the
    // round could read false although it had waited properly.
    lookupDone = true;
  }
  lock.UnlockLookup(shared);
  round.join();
  EXPECT_FALSE(roundEndedBeforeLookup) << "the round keeps the lock until the lookup is done";

  // Free for any other thread now, as for a lookup when no round runs.
  std::atomic<bool> taken{false};
  // Uses a new thread because a recursive lock would let its owner in again and hide that it is
  // still taken.
  std::thread other([&] {
    provider->Lock();
    provider->Unlock();
    taken = true;
  });
  if (!Eventually([&] { return taken.load(); })) {
    // Joining a thread stuck on the lock would hang the test as well. Detaching it lets the
    // failure be reported.
    other.detach();
    FAIL() << "the source's lock stayed taken";
  }
  other.join();
  ASSERT_EQ(S_OK, lock.LockLookup(&shared));
  // The variable was true from the first lookup, so false has to come from this call. UnlockLookup
  // needs the value that its own LockLookup gave.
  EXPECT_FALSE(shared);
  lock.UnlockLookup(shared);
}

// No SetTime is needed: each lookup brings its own time and does the rendering itself.
TEST(SubPicQueueNoThread, RendersOnDemandAndReusesTheCachedSubpicture) {
  CComPtr<ISubPicAllocator> allocator(new CMemSubPicAllocator(MSP_RGB32, SIZE{4, 4}));
  CComPtr<FakeProvider> provider(new FakeProvider({{kSecond, 3 * kSecond, false}, {4 * kSecond, 5 * kSecond, true}}));
  HRESULT hr;
  CComPtr<ISubPicQueue> queue(new CSubPicQueueNoThread(Settings(0), allocator, &hr));
  queue->SetFPS(25.0);
  queue->SetSubPicProvider(provider);
  CComPtr<ISubPic> subpic;
  EXPECT_FALSE(queue->LookupSubPic(0, &subpic));
  ASSERT_TRUE(queue->LookupSubPic(2 * kSecond, &subpic));
  EXPECT_EQ(kSecond, subpic->GetStart());
  EXPECT_EQ(3 * kSecond, subpic->GetStop());
  EXPECT_EQ(2000u, FirstPixel(subpic));
  subpic.Release();
  ASSERT_TRUE(queue->LookupSubPic(2 * kSecond + 5, &subpic));
  // Five units later the same picture still covers the time, so no second render takes place.
  EXPECT_EQ(1u, provider->Renders().size());
  subpic.Release();
  // Animated: the step is 1 at a rate of 100, so each time renders itself.
  ASSERT_TRUE(queue->LookupSubPic(4 * kSecond + 30000, &subpic));
  // The picture starts at the time looked up, 3 ms into the subtitle, not at the subtitle's start
  // of 4 s.
  EXPECT_EQ(4 * kSecond + 30000, subpic->GetStart());
  EXPECT_EQ(4 * kSecond + 30001, subpic->GetStop());
  int count;
  REFERENCE_TIME now, start, stop;
  queue->GetStats(count, now, start, stop);
  // Two subtitles have been rendered but one picture is held: the second took the place of the
  // first.
  EXPECT_EQ(1, count);
  queue->Invalidate(0);
  queue->GetStats(count, now, start, stop);
  EXPECT_EQ(0, count);
}

}  // namespace
