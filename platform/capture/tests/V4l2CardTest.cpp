// A TV card through Video4Linux2, with a card made by the test in place of
// the kernel's device nodes (this machine has no capture card and no vivid
// driver): the card is found in the video input category, its capture
// filter shows the crossbar's pin, and the crossbar and the tuner the
// capture graph builder puts in front of it drive the card's inputs, sound
// and frequency as a driver would be driven.
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/capture/CaptureDevices.h"
#include "platform/capture/V4l2Card.h"
#include "platform/capture/V4l2Nodes.h"
#include "platform/capture/tests/CaptureTestSupport.h"
#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/captureif.h"
#include "platform/dshow/control.h"
#include "platform/dshow/mapper/monikers.h"
#include "platform/dshow/uuids.h"

namespace qmv::platform::capture {
namespace {

using ATL::CComPtr;

// The one path FakeCard opens; any other gets ENOENT, as if the node did not exist.
constexpr char kCardPath[] = "/dev/video5";

// Fills a fixed V4L2 text field whose size N is deduced from the array. The field is zeroed first
// and at most N - 1 characters are copied, so a long text is cut and the terminator always
// remains.
template <std::size_t N>
void Name(__u8 (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::strncpy(reinterpret_cast<char*>(field), text, N - 1);
}

// Describes one video input. Bit i of audioset says that audio input i can go with it: 0x1 means
// audio 0, 0x2 means audio 1.
v4l2_input Input(uint32_t index, const char* name, uint32_t type, uint32_t audioset) {
  v4l2_input input{};
  input.index = index;
  Name(input.name, name);
  input.type = type;
  input.audioset = audioset;
  input.tuner = 0;
  input.std = V4L2_STD_NTSC_M | V4L2_STD_PAL_BG;
  return input;
}

v4l2_audio Audio(uint32_t index, const char* name) {
  v4l2_audio audio{};
  audio.index = index;
  Name(audio.name, name);
  audio.capability = V4L2_AUDCAP_STEREO;
  return audio;
}

// A card answering the ioctls of a TV card's video node: a tuner input, a
// composite and an S-Video input, the tuner's sound and a line input, a
// tuner over VHF and UHF with a picture on some frequencies, NTSC and PAL,
// and 720x480 YUYV pictures streamed through memory-mapped buffers, each
// filled with its frame's number when the test delivers a frame.
class FakeCard final : public V4l2Nodes {
 public:
  // Both connectors name audio 1 in their audioset, and only the television input names audio 0.
  // The related pins expected of the crossbar follow from these masks.
  std::vector<v4l2_input> inputs = {Input(0, "Television", V4L2_INPUT_TYPE_TUNER, 0x1),
                                    Input(1, "Composite1", V4L2_INPUT_TYPE_CAMERA, 0x2),
                                    Input(2, "S-Video", V4L2_INPUT_TYPE_CAMERA, 0x2)};
  std::vector<v4l2_audio> audios = {Audio(0, "Television"), Audio(1, "Line In")};
  bool lowUnits = false;                              // V4L2_TUNER_CAP_LOW: 62.5 Hz units
  uint32_t rangeLow = 44 * 16, rangeHigh = 958 * 16;  // MHz in 62.5 kHz units
  std::map<uint32_t, uint16_t> signal;                // frequency -> strength
  // The default of -1 matches no input, since VIDIOC_S_INPUT refuses negative numbers before it
  // looks here.
  int busyInput = -1;                                 // S_INPUT refused (EBUSY)
  // Tests set this and the members around it directly, which changes the card without an ioctl and
  // without an entry in calls.
  int input = 0;
  uint32_t audio = 0;
  uint32_t frequency = 0;
  v4l2_std_id standard = V4L2_STD_NTSC_M;
  // Only successful input, audio and frequency changes are logged, in the order they came. A
  // refused request leaves no entry, so an empty list proves that nothing was switched.
  std::vector<std::string> calls;  // what changed the card
  // Counts opens less closes. TearDown expects it back at zero, so a descriptor left open fails
  // the test.
  int open = 0;

  // Two bytes a pixel for YUYV: 720 * 480 * 2 = 691200.
  static constexpr uint32_t kFrameBytes = 720 * 480 * 2;
  // Must stay larger than a frame so that offsets do not overlap. With at most 16 buffers the last
  // offset is 15 * 0x1000000 = 0xF000000, which fits 32 bits.
  static constexpr off_t kBufferStride = 0x1000000;  // 16 MB apart, as offsets of a 32-bit field

  // A frame the card captures into the first buffer queued to it, or loses
  // when none is queued.
  void Deliver() {
    std::lock_guard guard(m_lock);
    // A frame delivered before the stream is on vanishes without taking a number, so a test has to
    // call WaitStreaming(true) first.
    if (!m_streaming) return;
    // The number is used up even when the frame is lost. If frame 1 finds no buffer, the next one
    // filled carries sequence 2, and the reader can see the gap.
    const uint32_t frame = m_frames++;
    if (m_queued.empty()) {
      ++m_lost;
      return;
    }
    const uint32_t index = m_queued.front();
    m_queued.pop_front();
    // Filling with frame + 1 keeps the first frame apart from a fresh, zeroed buffer. memset keeps
    // only the low byte, so frame 255 would be all zeros again.
    std::memset(m_buffers[index].data(), static_cast<int>(frame + 1), kFrameBytes);
    m_filled.push_back({index, frame});
    // Poll and WaitStreaming sleep on the same condition variable with different predicates, so
    // all waiters are woken.
    m_ready.notify_all();
  }
  // Waits (the camera's worker starts the stream) until streaming is as asked.
  bool WaitStreaming(bool on) {
    // Returns false when the state has not come about within 20 seconds, so a stream that never
    // starts fails the test instead of hanging it.
    std::unique_lock guard(m_lock);
    return m_ready.wait_for(guard, std::chrono::seconds(20), [&] { return m_streaming == on; });
  }
  uint32_t Requested() {
    std::lock_guard guard(m_lock);
    return m_requested;
  }
  uint32_t Lost() {
    std::lock_guard guard(m_lock);
    return m_lost;
  }

  int Open(const std::string& path, int) override {
    if (path != kCardPath) {
      errno = ENOENT;
      return -1;
    }
    ++open;
    // A made-up descriptor that belongs to no real file. Ioctl knows the card by this number and
    // answers EBADF to others.
    return 900;
  }
  int Close(int) override {
    --open;
    return 0;
  }
  // Turns an offset from VIDIOC_QUERYBUF back into its buffer: 0x2000000 / 0x1000000 = 2. An
  // offset between buffers, an index past the last one or a length other than a whole frame is
  // refused. The pointer goes into m_buffers and holds only until the next VIDIOC_REQBUFS.
  void* Map(std::size_t length, int, off_t offset) override {
    std::lock_guard guard(m_lock);
    const auto index = static_cast<std::size_t>(offset / kBufferStride);
    if (offset % kBufferStride != 0 || index >= m_buffers.size() || length != kFrameBytes) {
      errno = EINVAL;
      return MAP_FAILED;
    }
    return m_buffers[index].data();
  }
  // Nothing to undo: Map lent out memory that m_buffers owns.
  int Unmap(void*, std::size_t) override { return 0; }
  // As the kernel's: a filled buffer makes the node readable.
  int Poll(pollfd* descriptor, int timeoutMs) override {
    // The wait gives up m_lock while it sleeps, which lets Deliver fill a buffer in the meantime.
    // Running out of time returns 0 with no events set.
    std::unique_lock guard(m_lock);
    const bool ready = m_ready.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return !m_filled.empty(); });
    descriptor->revents = ready ? POLLIN : 0;
    return ready ? 1 : 0;
  }

  // Stands in for the driver: 0 for success, or -1 with errno set through Fail. The whole switch
  // runs under m_lock, which is not recursive, so no case may call Deliver or another method that
  // takes it.
  int Ioctl(int fd, unsigned long request, void* argument) override {
    if (fd != 900) return Fail(EBADF);
    std::lock_guard guard(m_lock);
    switch (request) {
      case VIDIOC_S_FMT: {
        auto* format = static_cast<v4l2_format*>(argument);
        // Only the kind of buffer and the pixel format can be refused. Whatever size was asked for
        // is overwritten with the card's own, as a driver adjusts a request to what it can do.
        if (format->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || format->fmt.pix.pixelformat != V4L2_PIX_FMT_YUYV)
          return Fail(EINVAL);
        format->fmt.pix.width = 720;
        format->fmt.pix.height = 480;
        format->fmt.pix.bytesperline = 720 * 2;
        format->fmt.pix.sizeimage = kFrameBytes;
        return 0;
      }
      case VIDIOC_S_PARM:
        return 0;
      case VIDIOC_REQBUFS: {
        auto* buffers = static_cast<v4l2_requestbuffers*>(argument);
        // Buffers cannot be replaced while the stream runs, so the caller has to send
        // VIDIOC_STREAMOFF first.
        if (buffers->memory != V4L2_MEMORY_MMAP || m_streaming) return Fail(EBUSY);
        // Keeps the count as it was asked for, before the limit of 16 is applied. A count of 0
        // frees the buffers and must not wipe the number that Requested reports.
        if (buffers->count) m_requested = buffers->count;
        buffers->count = std::min<uint32_t>(buffers->count, 16);
        // Replaces all the frame memory, so pointers from earlier Map calls are dead and the
        // queues of old indices are emptied with it.
        m_buffers.assign(buffers->count, std::vector<BYTE>(kFrameBytes));
        m_queued.clear();
        m_filled.clear();
        return 0;
      }
      case VIDIOC_QUERYBUF: {
        auto* b = static_cast<v4l2_buffer*>(argument);
        if (b->index >= m_buffers.size()) return Fail(EINVAL);
        b->length = kFrameBytes;
        // The offset is only a token for Map to divide back: buffer 2 gets 0x2000000.
        b->m.offset = static_cast<uint32_t>(b->index * kBufferStride);
        return 0;
      }
      case VIDIOC_QBUF: {
        const auto* b = static_cast<const v4l2_buffer*>(argument);
        if (b->index >= m_buffers.size()) return Fail(EINVAL);
        // Queued at the back and taken by Deliver from the front, so buffers are filled in the
        // order they were handed over.
        m_queued.push_back(b->index);
        return 0;
      }
      case VIDIOC_DQBUF: {
        auto* b = static_cast<v4l2_buffer*>(argument);
        // Never blocks: with nothing filled it answers EAGAIN, and waiting is left to Poll.
        if (m_filled.empty()) return Fail(EAGAIN);
        b->index = m_filled.front().first;
        // The sequence is the card's frame number, not a count of dequeued buffers, so it jumps
        // over lost frames.
        b->sequence = m_filled.front().second;
        b->bytesused = kFrameBytes;
        m_filled.pop_front();
        return 0;
      }
      case VIDIOC_STREAMON:
        // Streaming needs buffers requested beforehand; without them the card stays off.
        if (m_buffers.empty()) return Fail(EINVAL);
        m_streaming = true;
        m_ready.notify_all();
        return 0;
      case VIDIOC_STREAMOFF:
        // Stopping takes every buffer back, filled ones included, so frames not yet dequeued are
        // gone. The memory itself stays until the next VIDIOC_REQBUFS. The notification wakes
        // WaitStreaming(false).
        m_streaming = false;
        m_queued.clear();
        m_filled.clear();
        m_ready.notify_all();
        return 0;
      case VIDIOC_QUERYCAP: {
        auto* cap = static_cast<v4l2_capability*>(argument);
        *cap = {};
        Name(cap->driver, "fake");
        // The category shows this text as the device's friendly name, and CardMoniker searches for
        // it. Change both together.
        Name(cap->card, "Fake TV Card");
        cap->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_TUNER | V4L2_CAP_AUDIO;
        return 0;
      }
      case VIDIOC_ENUM_FMT: {
        auto* desc = static_cast<v4l2_fmtdesc*>(argument);
        // EINVAL at the first index past the end is how V4L2 ends a list. This one and the frame
        // size and interval lists below have a single entry each.
        if (desc->index != 0) return Fail(EINVAL);
        desc->pixelformat = V4L2_PIX_FMT_YUYV;
        return 0;
      }
      case VIDIOC_ENUM_FRAMESIZES: {
        auto* size = static_cast<v4l2_frmsizeenum*>(argument);
        if (size->index != 0) return Fail(EINVAL);
        size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        size->discrete = {720, 480};
        return 0;
      }
      case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* interval = static_cast<v4l2_frmivalenum*>(argument);
        if (interval->index != 0) return Fail(EINVAL);
        interval->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        // Seconds per frame as a fraction: 1001/30000 is about 29.97 frames a second.
        interval->discrete = {1001, 30000};
        return 0;
      }
      case VIDIOC_ENUMINPUT: {
        auto* in = static_cast<v4l2_input*>(argument);
        if (in->index >= inputs.size()) return Fail(EINVAL);
        *in = inputs[in->index];
        return 0;
      }
      case VIDIOC_G_INPUT:
        *static_cast<int*>(argument) = input;
        return 0;
      case VIDIOC_S_INPUT: {
        const int wanted = *static_cast<int*>(argument);
        // Both refusals come before anything is stored, so a rejected switch leaves the current
        // input and the log as they were.
        if (wanted < 0 || wanted >= static_cast<int>(inputs.size())) return Fail(EINVAL);
        if (wanted == busyInput) return Fail(EBUSY);
        input = wanted;
        calls.push_back("input " + std::to_string(wanted));
        return 0;
      }
      case VIDIOC_ENUMAUDIO: {
        auto* a = static_cast<v4l2_audio*>(argument);
        if (a->index >= audios.size()) return Fail(EINVAL);
        *a = audios[a->index];
        return 0;
      }
      case VIDIOC_G_AUDIO:
        *static_cast<v4l2_audio*>(argument) = audios[audio];
        return 0;
      case VIDIOC_S_AUDIO: {
        const auto* a = static_cast<const v4l2_audio*>(argument);
        if (a->index >= audios.size()) return Fail(EINVAL);
        audio = a->index;
        calls.push_back("audio " + std::to_string(audio));
        return 0;
      }
      case VIDIOC_G_TUNER: {
        auto* t = static_cast<v4l2_tuner*>(argument);
        if (t->index != 0) return Fail(EINVAL);
        *t = {};
        Name(t->name, "Fake tuner");
        t->type = V4L2_TUNER_ANALOG_TV;
        // The low flag sets the unit for the range and for every frequency: 67.25 MHz is 1076 in
        // units of 62.5 kHz and 1076000 in units of 62.5 Hz.
        t->capability = V4L2_TUNER_CAP_NORM | V4L2_TUNER_CAP_STEREO | (lowUnits ? V4L2_TUNER_CAP_LOW : 0);
        t->rangelow = rangeLow;
        t->rangehigh = rangeHigh;
        // The strength is looked up by exact frequency, so a tuner one unit off hears nothing.
        // find is used so that asking does not add entries to the map.
        const auto at = signal.find(frequency);
        t->signal = at == signal.end() ? 0 : at->second;
        return 0;
      }
      case VIDIOC_G_FREQUENCY: {
        auto* f = static_cast<v4l2_frequency*>(argument);
        if (f->tuner != 0) return Fail(EINVAL);
        f->type = V4L2_TUNER_ANALOG_TV;
        f->frequency = frequency;
        return 0;
      }
      case VIDIOC_S_FREQUENCY: {
        const auto* f = static_cast<const v4l2_frequency*>(argument);
        if (f->tuner != 0 || f->type != V4L2_TUNER_ANALOG_TV) return Fail(EINVAL);
        // A frequency outside the range is moved to the nearest end instead of being refused. The
        // log gets the value after that, which is the one the card uses.
        frequency = std::clamp(f->frequency, rangeLow, rangeHigh);
        calls.push_back("frequency " + std::to_string(frequency));
        return 0;
      }
      case VIDIOC_ENUMSTD: {
        auto* s = static_cast<v4l2_standard*>(argument);
        // The middle entry carries two standards in one mask, so a reader has to handle several
        // bits per entry, not just one.
        const v4l2_std_id ids[] = {V4L2_STD_NTSC_M, V4L2_STD_PAL_B | V4L2_STD_PAL_G, V4L2_STD_SECAM_L};
        if (s->index >= std::size(ids)) return Fail(EINVAL);
        s->id = ids[s->index];
        return 0;
      }
      case VIDIOC_G_STD:
        *static_cast<v4l2_std_id*>(argument) = standard;
        return 0;
      default:
        // ENOTTY is what the kernel answers for a request that a driver does not implement.
        return Fail(ENOTTY);
    }
  }

 private:
  static int Fail(int error) {
    errno = error;
    return -1;
  }

  // The camera's worker streams while the test delivers frames.
  std::mutex m_lock;
  // Signals two things: a change of m_streaming and a newly filled buffer. Each waiter checks its
  // own condition again.
  std::condition_variable m_ready;
  bool m_streaming = false;
  // Frame numbers are not reset by stopping or by new buffers, so they run on across streams of
  // one card.
  uint32_t m_requested = 0, m_frames = 0, m_lost = 0;
  std::vector<std::vector<BYTE>> m_buffers;
  // Buffers the card may fill. An index moves from here to m_filled in Deliver, leaves with
  // VIDIOC_DQBUF and comes back only with VIDIOC_QBUF.
  std::deque<uint32_t> m_queued;
  std::deque<std::pair<uint32_t, uint32_t>> m_filled;  // buffer, frame
};

// Gives each test its own fake card and an empty capture graph. Tests change the card first and
// then call OpenCard when the filters must see the change as they start.
class V4l2CardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    EnsureCaptureFilters();
    // Put in place before anything lists the devices, or the card would not be found. The former
    // nodes are kept for TearDown to restore.
    m_previous = SetV4l2Nodes(&m_card);
    // A failed ASSERT inside a helper leaves only the helper. This wrapper makes it stop the
    // caller as well.
    ASSERT_NO_FATAL_FAILURE(NewGraph());
  }
  // Drops the old filters and starts an empty graph, so that one test can open the card several
  // times with different settings. The filter pointers have to be empty again before OpenCard
  // fetches into them.
  void NewGraph() {
    m_crossbar.Release();
    m_tuner.Release();
    m_cardFilter.Release();
    test::CaptureGraph capture;
    ASSERT_EQ(S_OK, capture.Make());
    m_graph = capture.graph;
    m_builder = capture.builder;
  }
  void TearDown() override {
    // The filters and the graph go while the fake nodes are still installed, so a close made on
    // release reaches this card and its open count.
    m_crossbar.Release();
    m_tuner.Release();
    m_cardFilter.Release();
    m_builder.Release();
    m_graph.Release();
    // Listed again without the card, the category lets it go.
    SetV4l2Nodes(m_previous);
    CardMoniker();
    // Judged last, when the filters, the graph and the category's entry have all been let go.
    EXPECT_EQ(0, m_card.open);
    CoUninitialize();
  }

  // The card's entry in the video input category.
  static CComPtr<IMoniker> CardMoniker() {
    CComPtr<ICreateDevEnum> devenum;
    // A fatal assertion needs a function returning void, so this one only records the failure, and
    // the null check below does the stopping.
    EXPECT_EQ(S_OK, devenum.CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER));
    CComPtr<IEnumMoniker> monikers;
    if (!devenum || devenum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0) != S_OK)
      return nullptr;
    for (CComPtr<IMoniker> moniker; monikers->Next(1, &moniker, nullptr) == S_OK; moniker.Release()) {
      CComPtr<IPropertyBag> bag;
      moniker->BindToStorage(nullptr, nullptr, __uuidof(IPropertyBag), reinterpret_cast<void**>(&bag));
      VARIANT name;
      VariantInit(&name);
      // The bag's pointer is tested in place of the bind's result. As in any such loop, the name
      // is compared before VariantClear frees it.
      const bool card = bag && SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR &&
                        std::wstring(name.bstrVal) == L"Fake TV Card";
      VariantClear(&name);
      if (card) return moniker;
    }
    return nullptr;
  }

  // The card's filter in the graph, and its crossbar and tuner looked up.
  void OpenCard() {
    CComPtr<IMoniker> moniker = CardMoniker();
    ASSERT_TRUE(moniker);
    ASSERT_EQ(S_OK, moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&m_cardFilter)));
    // The filter has to be in the graph before the builder is asked to search from it.
    ASSERT_EQ(S_OK, m_graph->AddFilter(m_cardFilter, L"Fake TV Card"));
    // Searching upstream of the capture filter is also what brings the crossbar and tuner into the
    // graph: the test adds neither itself, yet both can be found there by name afterwards.
    ASSERT_EQ(S_OK, m_builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, m_cardFilter, __uuidof(IAMCrossbar),
                                             reinterpret_cast<void**>(&m_crossbar)));
    ASSERT_EQ(S_OK, m_builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, m_cardFilter, __uuidof(IAMTVTuner),
                                             reinterpret_cast<void**>(&m_tuner)));
  }

  // Declared first and so destroyed last, after every pointer that might still reach it.
  FakeCard m_card;
  V4l2Nodes* m_previous = nullptr;
  CComPtr<IGraphBuilder> m_graph;
  CComPtr<ICaptureGraphBuilder2> m_builder;
  CComPtr<IBaseFilter> m_cardFilter;
  CComPtr<IAMCrossbar> m_crossbar;
  CComPtr<IAMTVTuner> m_tuner;
};

TEST_F(V4l2CardTest, TheCardsInputsAreTheCrossbarsPinsWithTheirSound) {
  ASSERT_NO_FATAL_FAILURE(OpenCard());
  CComPtr<IBaseFilter> crossbarFilter, tunerFilter;
  EXPECT_EQ(S_OK, m_graph->FindFilterByName(L"Fake TV Card Crossbar", &crossbarFilter));
  EXPECT_EQ(S_OK, m_graph->FindFilterByName(L"Fake TV Card TV Tuner", &tunerFilter));
  long outputs = 0, inputs = 0;
  ASSERT_EQ(S_OK, m_crossbar->get_PinCounts(&outputs, &inputs));
  // Output 0 is the video and output 1 the sound. The five inputs are the card's three video
  // inputs followed by its two audio inputs, so audio input n is pin 3 + n.
  EXPECT_EQ(2, outputs);
  ASSERT_EQ(5, inputs);
  struct Pin {
    long type, related;
  };
  // The tuner's sound is the tuner's alone; the line is shared by the two
  // video connectors.
  const Pin expected[] = {{PhysConn_Video_Tuner, 3},
                          {PhysConn_Video_Composite, 4},
                          {PhysConn_Video_SVideo, 4},
                          {PhysConn_Audio_Tuner, 0},
                          {PhysConn_Audio_Line, 1}};
  for (long i = 0; i < inputs; ++i) {
    // -2 is no value the crossbar would report, so an output left unwritten shows up as a
    // mismatch.
    long related = -2, type = 0;
    ASSERT_EQ(S_OK, m_crossbar->get_CrossbarPinInfo(TRUE, i, &related, &type));
    EXPECT_EQ(expected[i].type, type) << i;
    EXPECT_EQ(expected[i].related, related) << i;
  }
  long related = 0, type = 0;
  // Pins run from 0 to 4, so 5 is the first index past the end.
  EXPECT_EQ(E_INVALIDARG, m_crossbar->get_CrossbarPinInfo(TRUE, 5, &related, &type));
  ASSERT_EQ(S_OK, m_crossbar->get_CrossbarPinInfo(FALSE, 1, &related, &type));
  EXPECT_EQ(PhysConn_Audio_AudioDecoder, type);
  EXPECT_EQ(0, related);

  // A camera with one input has no crossbar: its filter keeps its one pin.
  m_card.inputs.resize(1);
  // One plain camera input with an empty audioset, which leaves nothing to route.
  m_card.inputs[0] = Input(0, "Camera 1", V4L2_INPUT_TYPE_CAMERA, 0);
  m_card.audios.clear();
  CComPtr<IBaseFilter> webcam;
  // The moniker is looked up and bound afresh, so this filter is built from the card as it is now
  // and not as OpenCard saw it.
  ASSERT_EQ(S_OK, CardMoniker()->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&webcam)));
  CComPtr<IEnumPins> pins;
  ASSERT_EQ(S_OK, webcam->EnumPins(&pins));
  int count = 0;
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) ++count;
  EXPECT_EQ(1, count);
}

TEST_F(V4l2CardTest, RoutingSwitchesTheCardsInputAndSound) {
  ASSERT_NO_FATAL_FAILURE(OpenCard());
  long routed = -2;
  ASSERT_EQ(S_OK, m_crossbar->get_IsRoutedTo(0, &routed));
  EXPECT_EQ(0, routed);
  ASSERT_EQ(S_OK, m_crossbar->get_IsRoutedTo(1, &routed));
  // Audio 0 shows as pin 3, because the three video inputs come first.
  EXPECT_EQ(3, routed);
  struct Case {
    long output, input;
    HRESULT result;
    const char* call;  // what reached the card, "" for nothing
  };
  // Pins are turned back into the card's numbers, so input 4 on the sound output is audio 4 - 3 =
  // 1. Linking sound to video or the reverse is E_FAIL, and so is -1. An input or output past the
  // end is E_INVALIDARG.
  const Case cases[] = {
      {0, 2, S_OK, "input 2"},  {1, 4, S_OK, "audio 1"},  {0, 1, S_OK, "input 1"},
      {0, 3, E_FAIL, ""},       {1, 0, E_FAIL, ""},       {0, -1, E_FAIL, ""},
      {0, 5, E_INVALIDARG, ""}, {2, 0, E_INVALIDARG, ""}, {1, 3, S_OK, "audio 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.output) + " <- " + std::to_string(c.input));
    // Emptied for every case, so the comparison sees only what this one route sent.
    m_card.calls.clear();
    EXPECT_EQ(c.result, m_crossbar->Route(c.output, c.input));
    EXPECT_EQ(m_card.calls,
              std::string(c.call).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
  }
  // The card refusing a switch (busy) leaves the route where it was.
  m_card.busyInput = 0;
  // The last video route that worked was input 1, so that is what must still be reported after the
  // refusal.
  EXPECT_EQ(E_FAIL, m_crossbar->Route(0, 0));
  ASSERT_EQ(S_OK, m_crossbar->get_IsRoutedTo(0, &routed));
  EXPECT_EQ(1, routed);
  // What the card shows is what is reported, however it came to show it.
  m_card.input = 2;
  // Set behind the crossbar's back, with no ioctl. A crossbar that answered from its own memory
  // would still say 1 and 3 instead of 2 and 3 + 1 = 4.
  m_card.audio = 1;
  ASSERT_EQ(S_OK, m_crossbar->get_IsRoutedTo(0, &routed));
  EXPECT_EQ(2, routed);
  ASSERT_EQ(S_OK, m_crossbar->get_IsRoutedTo(1, &routed));
  EXPECT_EQ(4, routed);
}

TEST_F(V4l2CardTest, TheTunerTunesTheCardInItsUnitsAndHearsItsSignal) {
  struct Case {
    bool lowUnits;
    uint32_t perMHz;  // units in a megahertz
  };
  // The same tuning is run in both frequency units, and every expected value in hertz has to come
  // out the same.
  for (const Case& c : {Case{false, 16}, Case{true, 16000}}) {
    SCOPED_TRACE(c.lowUnits);
    m_card.lowUnits = c.lowUnits;
    m_card.rangeLow = 44 * c.perMHz;
    m_card.rangeHigh = 220 * c.perMHz;  // VHF only: channels 2 to 13
    // Zero lies below the range and on no channel, which is why get_Channel has to answer -1 at
    // first.
    m_card.frequency = 0;
    // Multiplying before dividing keeps the integers exact: 16 * 6725 / 100 = 1076 and 16000 *
    // 6725 / 100 = 1076000.
    m_card.signal = {{c.perMHz * 6725 / 100, 30000}};  // a picture on channel 4 (67.25 MHz)
    // A new graph, so that a new tuner filter reads the range and unit just set.
    ASSERT_NO_FATAL_FAILURE(NewGraph());
    ASSERT_NO_FATAL_FAILURE(OpenCard());

    long low = 0, high = 0;
    ASSERT_EQ(S_OK, m_tuner->ChannelMinMax(&low, &high));
    EXPECT_EQ(2, low);
    EXPECT_EQ(13, high);
    long channel = 0;
    ASSERT_EQ(S_OK, m_tuner->get_Channel(&channel, nullptr, nullptr));
    EXPECT_EQ(-1, channel);  // the card was at no channel of the table

    m_card.calls.clear();
    long found = -1;
    ASSERT_EQ(S_OK, m_tuner->AutoTune(4, &found));
    EXPECT_EQ(1, found);
    // Exactly one frequency reaches the card: AutoTune goes to the channel's own frequency and,
    // with a signal there, tries no others.
    EXPECT_EQ(m_card.calls, std::vector<std::string>{"frequency " + std::to_string(c.perMHz * 6725 / 100)});
    long hertz = 0;
    ASSERT_EQ(S_OK, m_tuner->get_VideoFrequency(&hertz));
    EXPECT_EQ(67250000, hertz);
    ASSERT_EQ(S_OK, m_tuner->get_AudioFrequency(&hertz));
    // The sound carrier lies 4.5 MHz above the picture: 67.25 + 4.5 = 71.75 MHz.
    EXPECT_EQ(71750000, hertz);
    // Starts at a value that is neither present nor absent, so a call that writes nothing is
    // noticed.
    long strength = -2;
    ASSERT_EQ(S_OK, m_tuner->SignalPresent(&strength));
    EXPECT_EQ(1, strength);

    // Channel 7 (175.25 MHz) has no picture; 14 is beyond the tuner.
    ASSERT_EQ(S_OK, m_tuner->AutoTune(7, &found));
    EXPECT_EQ(0, found);
    ASSERT_EQ(S_OK, m_tuner->SignalPresent(&strength));
    EXPECT_EQ(0, strength);
    ASSERT_EQ(S_OK, m_tuner->get_VideoFrequency(&hertz));
    // Finding no picture is still a success, and the tuner stays on the channel it tried.
    EXPECT_EQ(175250000, hertz);
    // Channels outside 2 to 13 must be refused before any ioctl is sent, and the current channel
    // stays at 7.
    m_card.calls.clear();
    EXPECT_EQ(E_INVALIDARG, m_tuner->put_Channel(14, -1, -1));
    EXPECT_EQ(E_INVALIDARG, m_tuner->put_Channel(1, -1, -1));
    EXPECT_TRUE(m_card.calls.empty());
    ASSERT_EQ(S_OK, m_tuner->get_Channel(&channel, nullptr, nullptr));
    EXPECT_EQ(7, channel);
  }
}

TEST_F(V4l2CardTest, TheTunersStandardsAreTheCardsAndAChangeIsHeard) {
  // In the default unit of 62.5 kHz this is 2900. It is set before OpenCard, so the tuner can know
  // channel 8 only by reading the card's frequency.
  m_card.frequency = 16 * 18125 / 100;  // channel 8, 181.25 MHz, before the tuner opens
  m_card.standard = V4L2_STD_PAL_G;
  ASSERT_NO_FATAL_FAILURE(OpenCard());
  long channel = 0;
  ASSERT_EQ(S_OK, m_tuner->get_Channel(&channel, nullptr, nullptr));
  EXPECT_EQ(8, channel);
  long standards = 0;
  ASSERT_EQ(S_OK, m_tuner->get_AvailableTVFormats(&standards));
  // The three entries the card lists give four bits, because its second entry holds PAL B and PAL
  // G together.
  EXPECT_EQ(0x1 | 0x10 | 0x40 | 0x40000, standards);  // NTSC M, PAL B and G, SECAM L
  ASSERT_EQ(S_OK, m_tuner->get_TVFormat(&standards));
  EXPECT_EQ(0x40, standards);

  // Counts the events it gets. It lives on the stack, so its reference counts are constants and it
  // never deletes itself; the tuner must be told to forget it before the scope ends.
  class Listener final : public IAMTunerNotification {
   public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
      if (riid != IID_IUnknown && riid != __uuidof(IAMTunerNotification)) return E_NOINTERFACE;
      *ppv = static_cast<IAMTunerNotification*>(this);
      return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnEvent(AMTunerEventType) override {
      ++heard;
      return S_OK;
    }
    int heard = 0;
  } listener;
  ASSERT_EQ(S_OK, m_tuner->RegisterNotificationCallBack(&listener, AMTUNER_EVENT_CHANGED));
  ASSERT_EQ(S_OK, m_tuner->put_Channel(8, -1, -1));  // where it is already
  EXPECT_EQ(0, listener.heard);
  // The event has arrived by the time put_Channel returns, since the count is checked at once
  // without waiting.
  ASSERT_EQ(S_OK, m_tuner->put_Channel(9, -1, -1));
  EXPECT_EQ(1, listener.heard);
  // A refused channel changes nothing, so the listener must not hear of it.
  EXPECT_EQ(E_INVALIDARG, m_tuner->put_Channel(70, -1, -1));
  EXPECT_EQ(1, listener.heard);
  // Unregistered while the listener still exists, so the tuner keeps no pointer to a dead object.
  EXPECT_EQ(S_OK, m_tuner->UnRegisterNotificationCallBack(&listener));
}

// The card's camera streams through as many buffers as the pin negotiated;
// each frame it delivers is a sample with the frame's bytes, timed by the
// graph's clock when it came.
TEST_F(V4l2CardTest, TheCameraStreamsTheCardsFramesThroughTheBuffersItNegotiated) {
  CComPtr<IMoniker> moniker = CardMoniker();
  ASSERT_TRUE(moniker);
  CComPtr<IBaseFilter> camera;
  ASSERT_EQ(S_OK, moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&camera)));
  CComPtr<IPin> out = qmv::testing::FirstPin(camera, PINDIR_OUTPUT);
  CComQIPtr<IAMBufferNegotiation> negotiation = out;
  ASSERT_TRUE(negotiation);
  // Six buffers are asked for; -1 leaves size, alignment and prefix to the filter.
  ALLOCATOR_PROPERTIES suggested{6, -1, -1, -1};
  // Suggested before StartCapture, because the count has to be known when the buffers are
  // requested.
  ASSERT_EQ(S_OK, negotiation->SuggestAllocatorProperties(&suggested));
  test::CRecorder recorder;
  // The recorder is a local variable. The extra reference keeps its count from reaching zero when
  // the graph lets go of it.
  recorder.NonDelegatingAddRef();
  test::ManualClock clock;
  ASSERT_EQ(S_OK, test::StartCapture(camera, recorder, clock));
  // The camera's worker starts the stream in its own time, and a frame delivered before that would
  // be dropped without a trace.
  ASSERT_TRUE(m_card.WaitStreaming(true));
  EXPECT_EQ(6u, m_card.Requested());
  constexpr REFERENCE_TIME kFrame = 333667;
  for (std::size_t k = 0; k < 3; ++k) {
    // The clock is set before the frame is delivered, and the sample is awaited before the clock
    // moves on. That order ties each frame to one time: frame 2 gets 2 * 333667 = 667334.
    clock.Set(static_cast<REFERENCE_TIME>(k) * kFrame);
    m_card.Deliver();
    ASSERT_TRUE(recorder.WaitFor(k + 1));
  }
  const auto samples = recorder.Samples();
  ASSERT_EQ(3u, samples.size());
  for (std::size_t k = 0; k < samples.size(); ++k) {
    ASSERT_EQ(FakeCard::kFrameBytes, samples[k].bytes.size());
    // Deliver fills frame k with the byte k + 1, so a sample that is stale, repeated or out of
    // order does not match.
    EXPECT_EQ(std::vector<BYTE>(FakeCard::kFrameBytes, static_cast<BYTE>(k + 1)), samples[k].bytes) << k;
    EXPECT_EQ(static_cast<REFERENCE_TIME>(k) * kFrame, samples[k].start);
  }
  // No frame found the card without a queued buffer, so buffers were handed back in time.
  EXPECT_EQ(0u, m_card.Lost());
  EXPECT_EQ(S_OK, test::FinishCapture(camera, recorder));
  EXPECT_TRUE(m_card.WaitStreaming(false));
}

// Checks one V4L2 standard per row against a single AnalogVideo bit.
TEST(V4l2Standards, EachStandardHasItsAnalogVideoBit) {
  struct Row {
    v4l2_std_id v4l2;
    long analog;
  };
  // The Korean NTSC variant in the last row has no bit of its own and must give 0 rather than pass
  // for plain NTSC M.
  const Row rows[] = {
      {V4L2_STD_NTSC_M, 0x1},       {V4L2_STD_NTSC_M_JP, 0x2},    {V4L2_STD_NTSC_443, 0x4},
      {V4L2_STD_PAL_B, 0x10},       {V4L2_STD_PAL_D, 0x20},       {V4L2_STD_PAL_G, 0x40},
      {V4L2_STD_PAL_H, 0x80},       {V4L2_STD_PAL_I, 0x100},      {V4L2_STD_PAL_M, 0x200},
      {V4L2_STD_PAL_N, 0x400},      {V4L2_STD_PAL_60, 0x800},     {V4L2_STD_SECAM_B, 0x1000},
      {V4L2_STD_SECAM_D, 0x2000},   {V4L2_STD_SECAM_G, 0x4000},   {V4L2_STD_SECAM_H, 0x8000},
      {V4L2_STD_SECAM_K, 0x10000},  {V4L2_STD_SECAM_K1, 0x20000}, {V4L2_STD_SECAM_L, 0x40000},
      {V4L2_STD_SECAM_LC, 0x80000}, {V4L2_STD_PAL_Nc, 0x100000},  {V4L2_STD_NTSC_M_KR, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(r.analog, AnalogVideoStandards(r.v4l2)) << std::hex << r.v4l2;
}

}  // namespace
}  // namespace qmv::platform::capture
