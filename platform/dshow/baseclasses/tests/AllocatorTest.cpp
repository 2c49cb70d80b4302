// CMemAllocator and CMediaSample: negotiation, blocking GetBuffer, Decommit
// waking waiters, sample reuse and sample properties.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/dshow/baseclasses/streams.h"

namespace {

// The arguments follow the structure's field order: count, size, alignment, prefix.
ALLOCATOR_PROPERTIES Props(LONG buffers, LONG size, LONG align, LONG prefix = 0) {
  return ALLOCATOR_PROPERTIES{buffers, size, align, prefix};
}

// Holds the one reference a test has on its allocator and gives it back at the end of the scope,
// also when an ASSERT leaves the test early.
struct AllocatorHolder {
  IMemAllocator* alloc = nullptr;
  AllocatorHolder() { EXPECT_EQ(CreateMemoryAllocator(&alloc), S_OK); }
  ~AllocatorHolder() { alloc->Release(); }
  // Agrees on `buffers` unaligned samples of `size` bytes and commits them.
  void Commit(LONG buffers, LONG size) {
    // A failed ASSERT returns only from this helper, so the tests call it inside
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ALLOCATOR_PROPERTIES request = Props(buffers, size, 1), actual{};
    ASSERT_EQ(alloc->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(alloc->Commit(), S_OK);
  }
};

// Size and prefix together are rounded up to the alignment, and the prefix is then taken off
// again. For 100 bytes aligned to 16 that gives 112; with a prefix of 4, 104 rounds up to 112 and
// leaves 108. Alignments of 3 and 0 are refused.
TEST(Allocator, SetPropertiesRoundsToAlignment) {
  struct Case {
    ALLOCATOR_PROPERTIES request;
    HRESULT hr;
    LONG actualSize;
  };
  const Case cases[] = {
      {Props(2, 100, 1), S_OK, 100},         {Props(2, 100, 16), S_OK, 112},
      {Props(2, 100, 16, 4), S_OK, 108},  // buffer + prefix on the alignment
      {Props(2, 100, 3), VFW_E_BADALIGN, 0}, {Props(2, 100, 0), VFW_E_BADALIGN, 0},
  };
  for (const auto& c : cases) {
    AllocatorHolder h;
    ALLOCATOR_PROPERTIES request = c.request, actual{};
    EXPECT_EQ(h.alloc->SetProperties(&request, &actual), c.hr) << c.request.cbBuffer << "/" << c.request.cbAlign;
    // In the refused rows the expected size of 0 is only a filler and is not compared.
    if (c.hr == S_OK) {
      EXPECT_EQ(actual.cbBuffer, c.actualSize);
    }
  }
}

// An allocator that agrees to no more than it has room for.
class CStingyAllocator : public CMemAllocator {
 public:
  CStingyAllocator(LONG maxBuffers, LONG maxSize, HRESULT* phr)
      : CMemAllocator(L"stingy", nullptr, phr), m_maxBuffers(maxBuffers), m_maxSize(maxSize) {}
  // Caps a copy, so the caller's request stays as it was. The base class then accepts the smaller
  // figures with S_OK, and the shortfall shows only in what was agreed, which is what the checked
  // call has to notice.
  STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override {
    ALLOCATOR_PROPERTIES capped = *pRequest;
    capped.cBuffers = std::min(capped.cBuffers, m_maxBuffers);
    capped.cbBuffer = std::min(capped.cbBuffer, m_maxSize);
    return CMemAllocator::SetProperties(&capped, pActual);
  }

 private:
  LONG m_maxBuffers, m_maxSize;
};

// A smaller buffer fails in either mode, while a smaller count fails only when countToo is set.
// Asking for 2 buffers of 100 bytes with room for 1 thus gives S_OK without the count check and
// E_FAIL with it.
TEST(Allocator, CheckedPropertiesFailWhenLessIsAgreed) {
  struct Case {
    const char* name;
    ALLOCATOR_PROPERTIES request;
    LONG maxBuffers, maxSize;
    bool countToo;
    HRESULT hr;
  };
  const Case cases[] = {
      {"all agreed", Props(2, 100, 1), 4, 1000, true, S_OK},
      {"fewer buffers, count not asked about", Props(2, 100, 1), 1, 1000, false, S_OK},
      {"fewer buffers", Props(2, 100, 1), 1, 1000, true, E_FAIL},
      {"smaller buffers", Props(2, 100, 1), 4, 50, false, E_FAIL},
      {"smaller and fewer", Props(2, 100, 1), 1, 50, true, E_FAIL},
      {"a refusal is passed on", Props(2, 100, 3), 4, 1000, false, VFW_E_BADALIGN},
  };
  for (const Case& c : cases) {
    HRESULT made = S_OK;
    auto* allocator = new CStingyAllocator(c.maxBuffers, c.maxSize, &made);
    // The object starts with no references, so this one keeps it alive through the calls below,
    // and the Release at the end of the pass destroys it.
    allocator->AddRef();
    ASSERT_EQ(made, S_OK);
    ALLOCATOR_PROPERTIES request = c.request;
    EXPECT_EQ(SetAllocatorPropertiesChecked(allocator, &request, c.countToo), c.hr) << c.name;
    // E_FAIL does not undo the agreement: the allocator keeps the capped count, here min(2, 1) =
    // 1. A bad alignment is refused before anything is agreed, so there is nothing to compare.
    if (c.hr != VFW_E_BADALIGN) {
      ALLOCATOR_PROPERTIES agreed{};
      EXPECT_EQ(allocator->GetProperties(&agreed), S_OK) << c.name;
      EXPECT_EQ(agreed.cBuffers, std::min(c.request.cBuffers, c.maxBuffers)) << c.name;
    }
    allocator->Release();
  }
}

// Takes the allocator through its states in order: no size set, size set but not committed, then
// committed, when the properties can no longer be changed.
TEST(Allocator, BuffersOnlyWhileCommitted) {
  AllocatorHolder h;
  IMediaSample* sample = nullptr;
  EXPECT_EQ(h.alloc->Commit(), VFW_E_SIZENOTSET);
  ALLOCATOR_PROPERTIES request = Props(2, 64, 16), actual{};
  ASSERT_EQ(h.alloc->SetProperties(&request, &actual), S_OK);
  EXPECT_EQ(h.alloc->GetBuffer(&sample, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  ASSERT_EQ(h.alloc->Commit(), S_OK);
  ASSERT_EQ(h.alloc->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(h.alloc->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);
  BYTE* p = nullptr;
  sample->GetPointer(&p);
  // Checks the address itself, not just the agreed figure. 64 is already a multiple of 16, so the
  // size comes back unrounded.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  EXPECT_EQ(sample->GetSize(), 64);
  sample->Release();
  EXPECT_EQ(h.alloc->Decommit(), S_OK);
}

TEST(Allocator, GetBufferBlocksUntilASampleComesBack) {
  AllocatorHolder h;
  ASSERT_NO_FATAL_FAILURE(h.Commit(1, 32));
  IMediaSample* first = nullptr;
  ASSERT_EQ(h.alloc->GetBuffer(&first, nullptr, nullptr, 0), S_OK);
  IMediaSample* none = nullptr;
  // With the only sample held, a call that may not wait reports a timeout, while the same call
  // without the flag blocks in the thread below.
  EXPECT_EQ(h.alloc->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);

  std::atomic<bool> got{false};
  IMediaSample* second = nullptr;
  std::thread waiter([&] {
    EXPECT_EQ(h.alloc->GetBuffer(&second, nullptr, nullptr, 0), S_OK);
    got = true;
  });
  // This holds whether or not the thread has reached GetBuffer yet, because the only sample is
  // still held here. No sleep is needed, and the check cannot fail by bad timing.
  EXPECT_FALSE(got.load());
  first->Release();
  waiter.join();
  EXPECT_TRUE(got.load());
  // The thread wrote second before it ended, so after the join it can be read without an atomic.
  EXPECT_EQ(second, first) << "the one sample is reused";
  second->Release();
}

TEST(Allocator, DecommitWakesWaitersWithNotCommitted) {
  AllocatorHolder h;
  ASSERT_NO_FATAL_FAILURE(h.Commit(1, 32));
  IMediaSample* held = nullptr;
  ASSERT_EQ(h.alloc->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
  // Starts as S_OK, so a result the thread never stored would fail the comparison after the join.
  HRESULT waiterResult = S_OK;
  std::thread waiter([&] {
    IMediaSample* s = nullptr;
    waiterResult = h.alloc->GetBuffer(&s, nullptr, nullptr, 0);
  });
  // Decommit may come before or after the waiter blocks: either way it must end.
  EXPECT_EQ(h.alloc->Decommit(), S_OK);
  waiter.join();
  EXPECT_EQ(waiterResult, VFW_E_NOT_COMMITTED);
  // Starts at -1 so that a count left unwritten is not taken for the expected 0.
  LONG free = -1;
  IMemAllocatorCallbackTemp* callback = nullptr;
  ASSERT_EQ(h.alloc->QueryInterface(__uuidof(IMemAllocatorCallbackTemp), reinterpret_cast<void**>(&callback)), S_OK);
  callback->GetFreeCount(&free);
  // Decommit does not take the sample back from its holder: it counts as free only after the
  // Release below.
  EXPECT_EQ(free, 0);
  held->Release();  // the outstanding sample still comes home safely
  callback->GetFreeCount(&free);
  EXPECT_EQ(free, 1);
  callback->Release();
  // The allocator can be committed again once the late sample is back, with the properties agreed
  // earlier.
  EXPECT_EQ(h.alloc->Commit(), S_OK);
  ASSERT_EQ(h.alloc->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
  held->Release();
}

// The steps build on each other: the times, length, flags and type set one by one are read back
// together through IMediaSample2 near the end.
TEST(MediaSampleProperties, TimesFlagsAndLengths) {
  AllocatorHolder h;
  ASSERT_NO_FATAL_FAILURE(h.Commit(1, 100));
  IMediaSample* s = nullptr;
  ASSERT_EQ(h.alloc->GetBuffer(&s, nullptr, nullptr, 0), S_OK);

  REFERENCE_TIME start = 0, stop = 0;
  EXPECT_EQ(s->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
  // With only a start time, GetTime succeeds with VFW_S_NO_STOP_TIME and reports a stop one unit
  // after the start, 1000 giving 1001.
  REFERENCE_TIME t0 = 1000;
  EXPECT_EQ(s->SetTime(&t0, nullptr), S_OK);
  EXPECT_EQ(s->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
  EXPECT_EQ(start, 1000);
  EXPECT_EQ(stop, 1001);
  REFERENCE_TIME t1 = 5000;
  s->SetTime(&t0, &t1);
  EXPECT_EQ(s->GetTime(&start, &stop), S_OK);
  EXPECT_EQ(stop, 5000);

  // The buffer holds 100 bytes, so 101 and -1 are both refused and 50 is accepted.
  EXPECT_EQ(s->SetActualDataLength(101), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(s->SetActualDataLength(-1), VFW_E_BUFFER_OVERFLOW);
  EXPECT_EQ(s->SetActualDataLength(50), S_OK);
  EXPECT_EQ(s->GetActualDataLength(), 50);

  EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
  s->SetSyncPoint(TRUE);
  s->SetDiscontinuity(TRUE);
  EXPECT_EQ(s->IsSyncPoint(), S_OK);
  EXPECT_EQ(s->IsDiscontinuity(), S_OK);

  AM_MEDIA_TYPE* pmt = nullptr;
  EXPECT_EQ(s->GetMediaType(&pmt), S_FALSE);
  CMediaType mt(&MEDIATYPE_Audio);
  EXPECT_EQ(s->SetMediaType(&mt), S_OK);
  ASSERT_EQ(s->GetMediaType(&pmt), S_OK);
  EXPECT_EQ(pmt->majortype, MEDIATYPE_Audio);
  // GetMediaType hands out a copy that the caller must free.
  DeleteMediaType(pmt);

  IMediaSample2* s2 = nullptr;
  ASSERT_EQ(s->QueryInterface(__uuidof(IMediaSample2), reinterpret_cast<void**>(&s2)), S_OK);
  AM_SAMPLE2_PROPERTIES props{};
  ASSERT_EQ(s2->GetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)), S_OK);
  EXPECT_EQ(props.lActual, 50);
  EXPECT_EQ(props.tStart, 1000);
  // Both sides are masked to the five flags the steps above have set, so other bits do not matter.
  // The stop flag comes from the second SetTime, the type flag from SetMediaType.
  EXPECT_EQ(props.dwSampleFlags & (AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID |
                                   AM_SAMPLE_DATADISCONTINUITY | AM_SAMPLE_TYPECHANGED),
            static_cast<DWORD>(AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID |
                               AM_SAMPLE_DATADISCONTINUITY | AM_SAMPLE_TYPECHANGED));
  s2->Release();
  s->Release();

  // Back from the allocator, a sample carries nothing of its last use.
  ASSERT_EQ(h.alloc->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  // The allocator has one sample, so this is the one just released, and its old marks would show
  // here.
  EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
  EXPECT_EQ(s->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
  EXPECT_EQ(s->GetMediaType(&pmt), S_FALSE);
  s->Release();
}

}  // namespace

TEST(MediaSampleSideData, KindsAreKeptApartReplacedRemovedAndGoneAfterTheSampleComesBack) {
  AllocatorHolder h;
  ASSERT_NO_FATAL_FAILURE(h.Commit(1, 100));
  IMediaSample* s = nullptr;
  ASSERT_EQ(h.alloc->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  IMediaSampleSideData* side = nullptr;
  ASSERT_EQ(s->QueryInterface(__uuidof(IMediaSampleSideData), reinterpret_cast<void**>(&side)), S_OK);
  // An arbitrary kind; it only has to differ from SIDEDATA_SkipSamples.
  static const GUID kOther = {0x1, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
  const BYTE skip[8] = {1, 2, 3, 4, 5, 6, 7, 8}, other[3] = {9, 9, 9}, again[2] = {7, 7};
  const BYTE* data = nullptr;
  // Starts at 99 so that the lookup that finds nothing must be seen to set it to 0.
  DWORD size = 99;
  EXPECT_EQ(side->GetSideData(SIDEDATA_SkipSamples, &data, &size), S_FALSE);
  EXPECT_EQ(nullptr, data);
  EXPECT_EQ(0u, size);
  ASSERT_EQ(side->SetSideData(SIDEDATA_SkipSamples, skip, sizeof skip), S_OK);
  ASSERT_EQ(side->SetSideData(kOther, other, sizeof other), S_OK);
  ASSERT_EQ(side->GetSideData(SIDEDATA_SkipSamples, &data, &size), S_OK);
  EXPECT_EQ(std::vector<BYTE>(skip, skip + 8), std::vector<BYTE>(data, data + size));
  // Replacing 8 bytes with 2 shows that the stored size shrinks too and that no tail of the old
  // data stays behind.
  ASSERT_EQ(side->SetSideData(SIDEDATA_SkipSamples, again, sizeof again), S_OK);
  ASSERT_EQ(side->GetSideData(SIDEDATA_SkipSamples, &data, &size), S_OK);
  EXPECT_EQ(std::vector<BYTE>(again, again + 2), std::vector<BYTE>(data, data + size));
  // Null data with size 0 removes the kind and leaves the other one in place. Null with size 1,
  // further down, is an error instead.
  ASSERT_EQ(side->SetSideData(SIDEDATA_SkipSamples, nullptr, 0), S_OK);
  EXPECT_EQ(side->GetSideData(SIDEDATA_SkipSamples, &data, &size), S_FALSE);
  ASSERT_EQ(side->GetSideData(kOther, &data, &size), S_OK);
  EXPECT_EQ(std::vector<BYTE>(other, other + 3), std::vector<BYTE>(data, data + size));
  std::vector<BYTE> huge(4097);
  EXPECT_EQ(side->SetSideData(kOther, huge.data(), 4097), E_INVALIDARG);
  EXPECT_EQ(side->SetSideData(kOther, nullptr, 1), E_POINTER);
  // This interface holds a reference to the sample, so both must be released before it goes back.
  // Otherwise the next GetBuffer would wait forever for the only sample.
  side->Release();
  s->Release();

  // The next user of the sample must not take the last packet's counts for
  // its own.
  ASSERT_EQ(h.alloc->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(s->QueryInterface(__uuidof(IMediaSampleSideData), reinterpret_cast<void**>(&side)), S_OK);
  EXPECT_EQ(side->GetSideData(kOther, &data, &size), S_FALSE);
  side->Release();
  s->Release();
}
