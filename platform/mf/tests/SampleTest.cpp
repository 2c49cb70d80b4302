// Samples and buffers: times, buffers joined and copied, video samples around
// Direct3D 9 surfaces, and tracked samples coming back to their allocator.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/d3d9/tests/DeviceFixture.h"
#include "platform/mf/evr.h"
#include "platform/mf/mfapi.h"

namespace {

DEFINE_GUID(kGroup, 0x309E32CC, 0x9B23, 0x4C6C, 0x86, 0x63, 0xCD, 0xD9, 0xAD, 0x49, 0x7F, 0x8A);

IMFMediaBuffer* BufferWith(std::initializer_list<BYTE> bytes) {
  IMFMediaBuffer* buffer = nullptr;
  EXPECT_EQ(S_OK, MFCreateMemoryBuffer(static_cast<DWORD>(bytes.size()), &buffer));
  BYTE* data = nullptr;
  EXPECT_EQ(S_OK, buffer->Lock(&data, nullptr, nullptr));
  std::memcpy(data, bytes.begin(), bytes.size());
  buffer->Unlock();
  EXPECT_EQ(S_OK, buffer->SetCurrentLength(static_cast<DWORD>(bytes.size())));
  return buffer;
}

TEST(SampleTest, TimesBuffersAndContiguousCopies) {
  IMFSample* sample = nullptr;
  ASSERT_EQ(S_OK, MFCreateSample(&sample));
  LONGLONG time = 0;
  EXPECT_EQ(MF_E_NO_SAMPLE_TIMESTAMP, sample->GetSampleTime(&time));
  EXPECT_EQ(MF_E_NO_SAMPLE_DURATION, sample->GetSampleDuration(&time));
  ASSERT_EQ(S_OK, sample->SetSampleTime(400000));
  ASSERT_EQ(S_OK, sample->GetSampleTime(&time));
  EXPECT_EQ(400000, time);
  IMFTrackedSample* tracked = nullptr;
  EXPECT_EQ(E_NOINTERFACE, sample->QueryInterface(IID_PPV_ARGS(&tracked)));  // only video samples are tracked

  IMFMediaBuffer* a = BufferWith({1, 2, 3});
  IMFMediaBuffer* b = BufferWith({4, 5});
  ASSERT_EQ(S_OK, sample->AddBuffer(a));
  ASSERT_EQ(S_OK, sample->AddBuffer(b));
  DWORD count = 0, total = 0;
  sample->GetBufferCount(&count);
  EXPECT_EQ(2u, count);
  ASSERT_EQ(S_OK, sample->GetTotalLength(&total));
  EXPECT_EQ(5u, total);
  IMFMediaBuffer* small = nullptr;
  ASSERT_EQ(S_OK, MFCreateMemoryBuffer(4, &small));
  EXPECT_EQ(MF_E_BUFFERTOOSMALL, sample->CopyToBuffer(small));
  small->Release();
  IMFMediaBuffer* joined = nullptr;
  ASSERT_EQ(S_OK, sample->ConvertToContiguousBuffer(&joined));
  BYTE* data = nullptr;
  DWORD length = 0;
  ASSERT_EQ(S_OK, joined->Lock(&data, nullptr, &length));
  ASSERT_EQ(5u, length);
  const BYTE expected[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(0, std::memcmp(expected, data, 5));
  joined->Unlock();
  sample->GetBufferCount(&count);
  EXPECT_EQ(1u, count);  // the parts were replaced by the joined buffer
  EXPECT_EQ(E_INVALIDARG, sample->RemoveBufferByIndex(1));
  EXPECT_EQ(E_INVALIDARG, joined->SetCurrentLength(6));
  joined->Release();
  a->Release();
  b->Release();
  EXPECT_EQ(0u, sample->Release());
}

// An allocator that records the samples handed back to it.
class RecordingAllocator final : public qmv::platform::ComObject<IMFAsyncCallback> {
 public:
  STDMETHODIMP GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(IMFAsyncResult* result) override {
    IUnknown* object = nullptr;
    const HRESULT hr = result->GetObject(&object);
    IMFSample* sample = nullptr;
    if (SUCCEEDED(hr)) object->QueryInterface(IID_PPV_ARGS(&sample));
    UINT32 group = 0;
    if (sample) sample->GetUINT32(kGroup, &group);
    std::lock_guard guard(m_lock);
    m_groups.push_back(group);
    m_samples.push_back(sample);  // keeps the sample alive, as a free list does
    if (object) object->Release();
    m_changed.notify_all();
    return S_OK;
  }
  // The n-th sample handed back, taken out of the allocator's keeping.
  IMFSample* Take(std::size_t n) {
    std::unique_lock guard(m_lock);
    m_changed.wait(guard, [&] { return m_samples.size() >= n; });
    IMFSample* sample = m_samples[n - 1];
    m_samples[n - 1] = nullptr;
    return sample;
  }
  std::vector<UINT32> Groups() {
    std::lock_guard guard(m_lock);
    return m_groups;
  }
  ~RecordingAllocator() override {
    for (IMFSample* s : m_samples)
      if (s) s->Release();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<UINT32> m_groups;
  std::vector<IMFSample*> m_samples;
};

// An object that says when its last reference has gone.
class Witness final : public qmv::platform::ComObject<IUnknown> {
 public:
  struct Record {
    std::mutex lock;
    std::condition_variable gone;
    bool destroyed = false;
  };
  explicit Witness(Record* record) : m_record(record) {}
  ~Witness() override {
    std::lock_guard guard(m_record->lock);
    m_record->destroyed = true;
    m_record->gone.notify_all();
  }

 private:
  Record* m_record;
};

DEFINE_GUID(kWitnessKey, 0x2C4B7E10, 0x5A3D, 0x4F61, 0x9B, 0x07, 0x8E, 0x1D, 0x6C, 0x33, 0xA2, 0x58);

TEST(SampleTest, ATrackedSampleComesBackToItsAllocatorOncePerSetAllocator) {
  IMFSample* sample = nullptr;
  ASSERT_EQ(S_OK, MFCreateVideoSampleFromSurface(nullptr, &sample));
  DWORD count = 1;
  sample->GetBufferCount(&count);
  EXPECT_EQ(0u, count);
  sample->SetUINT32(kGroup, 7);
  IMFTrackedSample* tracked = nullptr;
  ASSERT_EQ(S_OK, sample->QueryInterface(IID_PPV_ARGS(&tracked)));
  auto* allocator = new RecordingAllocator();
  ASSERT_EQ(S_OK, tracked->SetAllocator(allocator, nullptr));
  EXPECT_EQ(MF_E_NOTACCEPTING, tracked->SetAllocator(allocator, nullptr));
  EXPECT_EQ(E_POINTER, tracked->SetAllocator(nullptr, nullptr));
  tracked->Release();
  sample->Release();  // the last reference: back to the allocator, not destroyed

  IMFSample* back = allocator->Take(1);
  EXPECT_EQ(sample, back);
  EXPECT_EQ(std::vector<UINT32>{7}, allocator->Groups());  // attributes survive the trip
  // Tracked again, it comes back again.
  back->SetUINT32(kGroup, 8);
  ASSERT_EQ(S_OK, back->QueryInterface(IID_PPV_ARGS(&tracked)));
  ASSERT_EQ(S_OK, tracked->SetAllocator(allocator, nullptr));
  tracked->Release();
  back->Release();
  back = allocator->Take(2);
  EXPECT_EQ(sample, back);
  EXPECT_EQ((std::vector<UINT32>{7, 8}), allocator->Groups());

  IMFDesiredSample* desired = nullptr;
  ASSERT_EQ(S_OK, back->QueryInterface(IID_PPV_ARGS(&desired)));
  LONGLONG t = 0, d = 0;
  EXPECT_EQ(MF_E_NOT_AVAILABLE, desired->GetDesiredSampleTimeAndDuration(&t, &d));
  desired->SetDesiredSampleTimeAndDuration(800000, 400000);
  ASSERT_EQ(S_OK, desired->GetDesiredSampleTimeAndDuration(&t, &d));
  EXPECT_EQ(800000, t);
  EXPECT_EQ(400000, d);
  desired->Clear();
  EXPECT_EQ(MF_E_NOT_AVAILABLE, desired->GetDesiredSampleTimeAndDuration(&t, &d));
  desired->Release();
  // Untracked now, it goes with its last reference. The worker that handed
  // it back may still hold the result (and through it the sample) for a
  // moment after the allocator has it, so the sample's end is watched
  // through an attribute it holds, not through the count Release answers.
  Witness::Record record;
  auto* witness = new Witness(&record);
  ASSERT_EQ(S_OK, back->SetUnknown(kWitnessKey, witness));
  witness->Release();
  back->Release();
  {
    std::unique_lock guard(record.lock);
    // A limit only so that a sample that never goes ends the test.
    EXPECT_TRUE(record.gone.wait_for(guard, std::chrono::seconds(20), [&] { return record.destroyed; }));
  }
  EXPECT_EQ((std::vector<UINT32>{7, 8}), allocator->Groups());  // not handed back a third time
  allocator->Release();
}

TEST(SampleTest, TheLastShutdownRunsTheCallbacksQueuedBeforeItAndTheQueueTakesItemsAgainAfter) {
  ASSERT_EQ(S_OK, MFStartup(MF_VERSION, MFSTARTUP_FULL));
  ASSERT_EQ(S_OK, MFStartup(MF_VERSION, MFSTARTUP_LITE));
  auto* allocator = new RecordingAllocator();
  constexpr UINT32 kSamples = 40;
  auto releaseTracked = [&](UINT32 group) {
    IMFSample* sample = nullptr;
    ASSERT_EQ(S_OK, MFCreateVideoSampleFromSurface(nullptr, &sample));
    sample->SetUINT32(kGroup, group);
    IMFTrackedSample* tracked = nullptr;
    ASSERT_EQ(S_OK, sample->QueryInterface(IID_PPV_ARGS(&tracked)));
    ASSERT_EQ(S_OK, tracked->SetAllocator(allocator, nullptr));
    tracked->Release();
    sample->Release();  // queued back to the allocator
  };
  std::vector<UINT32> expected;
  for (UINT32 i = 1; i <= kSamples; ++i) {
    releaseTracked(i);
    expected.push_back(i);
  }
  EXPECT_EQ(S_OK, MFShutdown());  // one start-up still stands
  EXPECT_EQ(S_OK, MFShutdown());
  // Every sample queued before the last shutdown is back, in order, when it
  // returns: nothing is left for a worker to run later.
  EXPECT_EQ(expected, allocator->Groups());

  // Used again, the platform runs its callbacks again.
  releaseTracked(kSamples + 1);
  expected.push_back(kSamples + 1);
  IMFSample* last = allocator->Take(kSamples + 1);
  EXPECT_EQ(expected, allocator->Groups());
  last->Release();
  allocator->Release();  // with the samples it keeps
}

// An object of the test program made before any callback was queued, as a
// module's own objects are: the process takes it down after the work queue
// has ended, never while a callback runs.
struct ModuleObject {
  std::atomic<bool> inCallback{false};
  std::atomic<long> uses{0};
  ~ModuleObject() {
    if (inCallback) _exit(3);  // a callback was still using it
  }
} g_moduleObject;

// Blocks in its first callback until the process ends; a second callback
// must never run once the process is ending.
class ExitingAllocator final : public qmv::platform::ComObject<IMFAsyncCallback> {
 public:
  STDMETHODIMP GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(IMFAsyncResult*) override {
    if (m_invoked++) _exit(4);  // queued behind, run during the process's end
    g_moduleObject.inCallback = true;
    {
      std::unique_lock guard(s_lock);
      s_started = true;
      s_changed.notify_all();
      s_changed.wait(guard, [] { return s_gateOpen; });
    }
    // Goes on until the process's end has reached the work queue, which
    // then refuses what is released (a limit only so that a queue that never
    // ends does not hang the test), and works on the module's object after.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!QueueRefuses() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    for (int i = 0; i < 200000; ++i) g_moduleObject.uses.fetch_add(1);
    g_moduleObject.inCallback = false;
    return S_OK;
  }
  // A tracked sample released now goes at once rather than being queued
  // back to its allocator.
  static bool QueueRefuses() {
    static auto* probes = new RecordingAllocator();  // never invoked: its items are left at the end
    IMFSample* sample = nullptr;
    if (FAILED(MFCreateVideoSampleFromSurface(nullptr, &sample))) _exit(6);
    Witness::Record record;
    auto* witness = new Witness(&record);
    sample->SetUnknown(kWitnessKey, witness);
    witness->Release();
    IMFTrackedSample* tracked = nullptr;
    sample->QueryInterface(IID_PPV_ARGS(&tracked));
    tracked->SetAllocator(probes, nullptr);
    tracked->Release();
    sample->Release();
    bool refused = false;
    {
      std::lock_guard guard(record.lock);
      refused = record.destroyed;
    }
    // Queued, the sample lives on: its witness goes now, with the record.
    if (!refused) sample->DeleteItem(kWitnessKey);
    return refused;
  }
  static void WaitStarted() {
    std::unique_lock guard(s_lock);
    s_changed.wait(guard, [] { return s_started; });
  }
  static void OpenGate() {
    std::lock_guard guard(s_lock);
    s_gateOpen = true;
    s_changed.notify_all();
  }

 private:
  std::atomic<int> m_invoked{0};
  static inline std::mutex s_lock;
  static inline std::condition_variable s_changed;
  static inline bool s_started = false, s_gateOpen = false;
};

// The process ends while a callback runs and another is queued.
void EndWhileACallbackRuns() {
  auto* allocator = new ExitingAllocator();
  for (int i = 0; i < 2; ++i) {
    IMFSample* sample = nullptr;
    if (FAILED(MFCreateVideoSampleFromSurface(nullptr, &sample))) _exit(5);
    IMFTrackedSample* tracked = nullptr;
    sample->QueryInterface(IID_PPV_ARGS(&tracked));
    tracked->SetAllocator(allocator, nullptr);
    tracked->Release();
    sample->Release();
    if (i == 0) ExitingAllocator::WaitStarted();
  }
  // Runs first at the end, as the handlers of objects made after the work
  // queue started do: the callback goes on while the process ends.
  std::atexit(&ExitingAllocator::OpenGate);
  std::exit(0);
}

TEST(SampleTest, AProcessEndingWhileACallbackRunsWaitsForItAndRunsNoOther) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, whose queue has not started
  EXPECT_EXIT(EndWhileACallbackRuns(), ::testing::ExitedWithCode(0), "");
}

class SurfaceSampleTest : public D3D9DeviceFixture {};

TEST_F(SurfaceSampleTest, TheBufferLocksTheSurfaceAndHandsItOut) {
  ASSERT_NE(m_device, nullptr);
  IDirect3DSurface9* surface = nullptr;
  const D3DFORMAT nv12 = static_cast<D3DFORMAT>(MFVideoFormat_NV12.Data1);
  ASSERT_EQ(D3D_OK, m_device->CreateOffscreenPlainSurface(8, 4, nv12, D3DPOOL_DEFAULT, &surface, nullptr));
  IMFSample* sample = nullptr;
  ASSERT_EQ(S_OK, MFCreateVideoSampleFromSurface(surface, &sample));
  IMFMediaBuffer* buffer = nullptr;
  ASSERT_EQ(S_OK, sample->GetBufferByIndex(0, &buffer));
  IDirect3DSurface9* fromService = nullptr;
  ASSERT_EQ(S_OK, MFGetService(buffer, MR_BUFFER_SERVICE, IID_PPV_ARGS(&fromService)));
  EXPECT_EQ(surface, fromService);
  fromService->Release();
  IUnknown* none = nullptr;
  EXPECT_EQ(MF_E_UNSUPPORTED_SERVICE, MFGetService(buffer, MR_VIDEO_RENDER_SERVICE, IID_PPV_ARGS(&none)));

  // 8x4 luma and 8x2 interleaved chroma: 48 bytes, written through the
  // 2-D view and read back through the surface and the contiguous copy.
  IMF2DBuffer* twoD = nullptr;
  ASSERT_EQ(S_OK, buffer->QueryInterface(IID_PPV_ARGS(&twoD)));
  DWORD length = 0;
  ASSERT_EQ(S_OK, twoD->GetContiguousLength(&length));
  ASSERT_EQ(48u, length);
  std::vector<BYTE> picture(48);
  for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<BYTE>(i * 5);
  EXPECT_EQ(E_INVALIDARG, twoD->ContiguousCopyFrom(picture.data(), 47));
  ASSERT_EQ(S_OK, twoD->ContiguousCopyFrom(picture.data(), 48));
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(D3D_OK, surface->LockRect(&locked, nullptr, D3DLOCK_READONLY));
  const auto* bits = static_cast<const BYTE*>(locked.pBits);
  EXPECT_EQ(picture[9], bits[locked.Pitch + 1]);       // luma row 1, column 1
  EXPECT_EQ(picture[41], bits[5 * locked.Pitch + 1]);  // chroma row 1
  surface->UnlockRect();
  std::vector<BYTE> out(48);
  ASSERT_EQ(S_OK, twoD->ContiguousCopyTo(out.data(), 48));
  EXPECT_EQ(picture, out);

  BYTE* scanline = nullptr;
  LONG pitch = 0;
  EXPECT_EQ(E_INVALIDARG, twoD->GetScanline0AndPitch(&scanline, &pitch));  // not locked
  ASSERT_EQ(S_OK, twoD->Lock2D(&scanline, &pitch));
  EXPECT_GE(pitch, 8);
  EXPECT_EQ(picture[8], scanline[pitch]);
  ASSERT_EQ(S_OK, twoD->Unlock2D());
  EXPECT_EQ(E_INVALIDARG, twoD->Unlock2D());
  BYTE* data = nullptr;
  DWORD max = 0;
  ASSERT_EQ(S_OK, buffer->Lock(&data, &max, &length));
  EXPECT_EQ(48u, max);
  EXPECT_EQ(0, std::memcmp(picture.data(), data, 48));
  ASSERT_EQ(S_OK, buffer->Unlock());
  twoD->Release();
  buffer->Release();

  IMFMediaBuffer* direct = nullptr;
  EXPECT_EQ(E_INVALIDARG, MFCreateDXSurfaceBuffer(__uuidof(IUnknown), surface, FALSE, &direct));
  ASSERT_EQ(S_OK, MFCreateDXSurfaceBuffer(__uuidof(IDirect3DSurface9), surface, FALSE, &direct));
  direct->Release();
  EXPECT_EQ(0u, sample->Release());
  EXPECT_EQ(0u, surface->Release());  // the sample and its buffer let the surface go
}

}  // namespace
