// What the EVR hands a presenter through its service lookup, as the tests
// make it: a clock the test sets, an event sink that records, a mixer that
// fills each sample's surface with the colour of the next frame queued.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

// First: it brings Direct3D's headers in the order they need.
#include "platform/com/ComObject.h"
#include "platform/mf/mfapi.h"
#include "platform/mf/mferror.h"
#include "video/evr/EVRAllocatorPresenter.h"

namespace evr_test {

using qmv::platform::ComObject;

// The time stands still until the test writes it, even while the state reads as running: no call
// advances it. Both fields are atomic because a test may write them while another thread is
// asking.
class TestClock final : public ComObject<IMFClock> {
 public:
  // Counted in 100 ns units, as the 10 MHz flag below announces, so one second is 10000000.
  std::atomic<LONGLONG> time{0};
  std::atomic<int> state{MFCLOCK_STATE_RUNNING};
  STDMETHODIMP GetClockCharacteristics(DWORD* c) override {
    *c = MFCLOCK_CHARACTERISTICS_FLAG_FREQUENCY_10MHZ;
    return S_OK;
  }
  // Pairs the set time with the real system time of the call. Two calls with the time unchanged
  // give the same clock value but a later system time.
  STDMETHODIMP GetCorrelatedTime(DWORD, LONGLONG* clock, MFTIME* system) override {
    *clock = time;
    *system = MFGetSystemTime();
    return S_OK;
  }
  STDMETHODIMP GetContinuityKey(DWORD* key) override {
    *key = 0;
    return S_OK;
  }
  // State and time are independent: stopping the clock here does not reset the time, and setting
  // the time does not start it.
  STDMETHODIMP GetState(DWORD, MFCLOCK_STATE* s) override {
    *s = static_cast<MFCLOCK_STATE>(state.load());
    return S_OK;
  }
  STDMETHODIMP GetProperties(MFCLOCK_PROPERTIES*) override { return E_NOTIMPL; }
};

// Events may arrive on one thread while the test reads them on another, so the list is touched
// under the lock only.
class TestSink final : public ComObject<IMediaEventSink> {
 public:
  STDMETHODIMP Notify(LONG code, LONG_PTR p1, LONG_PTR p2) override {
    {
      // The inner scope drops the lock before onNotify runs. The callback can therefore call Count
      // or Of, which take this same non-recursive mutex, and it finds the event already recorded.
      std::lock_guard guard(m_lock);
      m_events.push_back({code, p1, p2});
    }
    if (onNotify) onNotify(code);
    return S_OK;
  }
  // Called on the notifying thread, in the presenter's call (set before it runs).
  std::function<void(long)> onNotify;
  struct Event {
    long code;
    LONG_PTR p1, p2;
  };
  int Count(long code) {
    std::lock_guard guard(m_lock);
    int n = 0;
    for (const Event& e : m_events) n += e.code == code;
    return n;
  }
  // Hands out copies in order of arrival, so the caller can walk them while more events come in.
  std::vector<Event> Of(long code) {
    std::lock_guard guard(m_lock);
    std::vector<Event> out;
    for (const Event& e : m_events)
      if (e.code == code) out.push_back(e);
    return out;
  }

 private:
  std::mutex m_lock;
  std::vector<Event> m_events;
};

// Pixels are square unless the caller gives another aspect, and the rate is fixed at 25 frames a
// second, which the mixer's sample duration matches.
inline CComPtr<IMFMediaType> VideoType(const GUID& subtype, UINT32 width, UINT32 height, UINT32 interlace,
                                       UINT32 parX = 1, UINT32 parY = 1) {
  CComPtr<IMFMediaType> type;
  MFCreateMediaType(&type);
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE, subtype);
  MFSetAttributeSize(type, MF_MT_FRAME_SIZE, width, height);
  MFSetAttributeRatio(type, MF_MT_PIXEL_ASPECT_RATIO, parX, parY);
  MFSetAttributeRatio(type, MF_MT_FRAME_RATE, 25, 1);
  type->SetUINT32(MF_MT_INTERLACE_MODE, interlace);
  return type;
}

// Mixes by filling each sample's surface with the colour of the next frame
// the test queued.
class TestMixer final : public ComObject<IMFTransform> {
 public:
  struct Frame {
    LONGLONG time;
    D3DCOLOR color;
  };
  // Offered by index, so the order here is the presenter's order of choice. It is read without the
  // lock and has to be filled before another thread uses the mixer.
  std::vector<CComPtr<IMFMediaType>> offered;
  // While this is null, the mixer answers that its input type is not set.
  CComPtr<IMFMediaType> input;
  GUID refusedOnSet = GUID_NULL;  // accepted when tested, refused when set
  // The extra reference lasts until the next filled sample replaces it or the test clears it.
  bool keepLast = false;          // holds on to the last sample it filled
  CComPtr<IMFSample> lastSample;
  std::mutex lock;
  std::deque<Frame> frames;
  CComPtr<IMFMediaType> current;
  // One entry per test-only call, in order and with repeats.
  std::vector<GUID> tested;

  // A frame the mixer fails to mix (it has lost its output type).
  static constexpr D3DCOLOR kFails = 0x00000001;
  void Queue(LONGLONG time, D3DCOLOR color) {
    std::lock_guard guard(lock);
    frames.push_back({time, color});
  }
  // A frame leaves the queue before its surface is filled, so zero does not yet mean that the last
  // sample is finished.
  size_t Waiting() {
    std::lock_guard guard(lock);
    return frames.size();
  }
  GUID CurrentSubtype() {
    std::lock_guard guard(lock);
    GUID subtype = GUID_NULL;
    if (current) current->GetGUID(MF_MT_SUBTYPE, &subtype);
    return subtype;
  }

  STDMETHODIMP GetStreamLimits(DWORD*, DWORD*, DWORD*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP GetStreamCount(DWORD*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP GetStreamIDs(DWORD, DWORD*, DWORD, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP GetInputStreamInfo(DWORD, MFT_INPUT_STREAM_INFO*) override { return E_NOTIMPL; }
  STDMETHODIMP GetOutputStreamInfo(DWORD, MFT_OUTPUT_STREAM_INFO*) override { return E_NOTIMPL; }
  STDMETHODIMP GetAttributes(IMFAttributes**) override { return E_NOTIMPL; }
  STDMETHODIMP GetInputStreamAttributes(DWORD, IMFAttributes**) override { return E_NOTIMPL; }
  STDMETHODIMP GetOutputStreamAttributes(DWORD, IMFAttributes**) override { return E_NOTIMPL; }
  STDMETHODIMP DeleteInputStream(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP AddInputStreams(DWORD, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP GetInputAvailableType(DWORD, DWORD, IMFMediaType**) override { return E_NOTIMPL; }
  // Running past the end of the list is how the caller learns that there are no more types. The
  // type handed out is the test's own object, with a reference for the caller to release.
  STDMETHODIMP GetOutputAvailableType(DWORD, DWORD index, IMFMediaType** type) override {
    if (index >= offered.size()) return MF_E_NO_MORE_TYPES;
    *type = offered[index];
    (*type)->AddRef();
    return S_OK;
  }
  STDMETHODIMP SetInputType(DWORD, IMFMediaType*, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP SetOutputType(DWORD, IMFMediaType* type, DWORD flags) override {
    GUID subtype = GUID_NULL;
    type->GetGUID(MF_MT_SUBTYPE, &subtype);
    std::lock_guard guard(lock);
    // A test-only call is noted and succeeds even for the refused subtype, and it leaves the
    // current type as it was. Only the real set can fail.
    if (flags & MFT_SET_TYPE_TEST_ONLY) {
      tested.push_back(subtype);
      return S_OK;
    }
    if (subtype == refusedOnSet) return MF_E_INVALIDMEDIATYPE;
    current = type;
    return S_OK;
  }
  STDMETHODIMP GetInputCurrentType(DWORD, IMFMediaType** type) override {
    if (!input) return MF_E_TRANSFORM_TYPE_NOT_SET;
    *type = input;
    (*type)->AddRef();
    return S_OK;
  }
  STDMETHODIMP GetOutputCurrentType(DWORD, IMFMediaType**) override { return E_NOTIMPL; }
  STDMETHODIMP GetInputStatus(DWORD, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP GetOutputStatus(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP SetOutputBounds(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
  STDMETHODIMP ProcessEvent(DWORD, IMFMediaEvent*) override { return E_NOTIMPL; }
  STDMETHODIMP ProcessMessage(MFT_MESSAGE_TYPE, ULONG_PTR) override { return S_OK; }
  STDMETHODIMP ProcessInput(DWORD, IMFSample*, DWORD) override { return E_NOTIMPL; }
  // Works on exactly one buffer whose sample the caller supplies. The surface is reached through
  // the sample's first buffer and the device through the surface, so the mixer needs no device of
  // its own.
  STDMETHODIMP ProcessOutput(DWORD, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status) override {
    if (count != 1 || !buffers[0].pSample) return E_INVALIDARG;
    *status = 0;
    Frame frame;
    {
      // Held only while the frame is taken, so the test can go on queueing during the fill.
      std::lock_guard guard(lock);
      if (frames.empty()) return MF_E_TRANSFORM_NEED_MORE_INPUT;
      frame = frames.front();
      frames.pop_front();
    }
    // The failing frame has already been removed, so it fails one call and the next call goes on
    // to the frame behind it.
    if (frame.color == kFails) return MF_E_TRANSFORM_TYPE_NOT_SET;
    IMFSample* sample = buffers[0].pSample;
    CComPtr<IMFMediaBuffer> buffer;
    if (FAILED(sample->GetBufferByIndex(0, &buffer))) return E_FAIL;
    CComPtr<IDirect3DSurface9> surface;
    if (FAILED(
            MFGetService(buffer, MR_BUFFER_SERVICE, __uuidof(IDirect3DSurface9), reinterpret_cast<void**>(&surface))))
      return E_FAIL;
    CComPtr<IDirect3DDevice9> device;
    surface->GetDevice(&device);
    device->ColorFill(surface, nullptr, frame.color);
    sample->SetSampleTime(frame.time);
    // 400000 units of 100 ns are 40 ms, one frame at 25 a second.
    sample->SetSampleDuration(400000);
    if (keepLast) {
      std::lock_guard guard(lock);
      lastSample = sample;
    }
    return S_OK;
  }
};

// Any of the three may be null, and its lookup then answers as an unsupported service. That lets a
// test leave out the mixer, the sink or the clock.
class TestLookup final : public ComObject<IMFTopologyServiceLookup> {
 public:
  TestLookup(IMFTransform* mixer, IMediaEventSink* sink, IMFClock* clock)
      : m_mixer(mixer), m_sink(sink), m_clock(clock) {}
  STDMETHODIMP LookupService(MF_SERVICE_LOOKUP_TYPE, DWORD, REFGUID service, REFIID riid, LPVOID* out,
                             DWORD* count) override {
    // Service and interface must both match. QueryInterface adds the reference that the caller has
    // to release.
    if (service == MR_VIDEO_MIXER_SERVICE && riid == __uuidof(IMFTransform) && m_mixer)
      return m_mixer->QueryInterface(riid, out);
    if (service == MR_VIDEO_RENDER_SERVICE && riid == __uuidof(IMediaEventSink) && m_sink)
      return m_sink->QueryInterface(riid, out);
    if (service == MR_VIDEO_RENDER_SERVICE && riid == __uuidof(IMFClock) && m_clock)
      return m_clock->QueryInterface(riid, out);
    (void)count;
    return MF_E_UNSUPPORTED_SERVICE;
  }

 private:
  CComPtr<IMFTransform> m_mixer;
  CComPtr<IMediaEventSink> m_sink;
  CComPtr<IMFClock> m_clock;
};

// The top byte is alpha, fully opaque in each of these, and none of them equals the mixer's
// failing colour.
constexpr D3DCOLOR kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

}  // namespace evr_test
