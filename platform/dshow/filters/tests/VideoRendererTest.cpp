// The Video Renderer: each picture format lands in its window as the colours
// it carries; pictures are drawn on a test clock when due (an early one
// waits, a late one is drawn at once, a very late one dropped); the current
// image, the source and destination rectangles, the window's placement and
// its message drain.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/baseclasses/source.h"
#include "platform/dshow/control.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/filters/VideoRenderer.h"
#include "platform/dshow/filters/tests/PictureSource.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/threads/synchapi.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/winuser.h"

namespace qmv::platform::dshow {
namespace {

using ATL::CComPtr;
using ATL::CComQIPtr;
using test::Frame;
using test::PictureSource;
using test::VideoType;

// Colours as 0 to 255 per channel. The RGB values double as the colours expected back from a
// window, whichever layout the picture was built in.
struct Rgb {
  int r, g, b;
};
struct Yuv {
  int y, u, v;
};
// BT.601, limited range.
constexpr Rgb kRed{255, 0, 0}, kBlue{0, 0, 255}, kGreen{0, 255, 0}, kGrey{128, 128, 128};
// These must describe the same colours as kRed and kBlue: the format tests write these values into
// YUV pictures and then look for the RGB ones on screen, within Near's tolerance.
constexpr Yuv kRedYuv{81, 90, 240}, kBlueYuv{41, 240, 110};

// A clock that moves only when the test says so, and tells the test when a
// renderer asks to be woken.
class ManualClock final : public IReferenceClock {
 public:
  // The caller receives its own reference, so AddRef comes before the return; an unknown interface
  // nulls the output.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IReferenceClock) {
      *ppv = static_cast<IReferenceClock*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  // The count is kept in a local because the object may be gone by the time of the return.
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP GetTime(REFERENCE_TIME* time) override {
    std::lock_guard lock(m_lock);
    *time = m_now;
    return S_OK;
  }
  // The comparison with the current time and the entry in m_pending happen under one lock, so
  // Advance cannot slip between them and leave an event unset. A time already reached signals at
  // once and is never pending, though it still gets a cookie. With base 0 and stream 1000000 the
  // advise is due when the clock reads 1000000, which is 100 ms.
  STDMETHODIMP AdviseTime(REFERENCE_TIME base, REFERENCE_TIME stream, HEVENT event, DWORD_PTR* cookie) override {
    std::lock_guard lock(m_lock);
    const REFERENCE_TIME due = base + stream;
    *cookie = ++m_nextCookie;
    // Every request is recorded, including one that is already due, and entries are never removed,
    // so WaitForAdvises counts all requests since the clock was made.
    m_asked.push_back(due);
    if (due <= m_now)
      SetEvent(reinterpret_cast<HANDLE>(event));
    else
      m_pending.push_back({*cookie, due, reinterpret_cast<HANDLE>(event)});
    m_changed.notify_all();
    return S_OK;
  }
  STDMETHODIMP AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override { return E_NOTIMPL; }
  // S_FALSE covers an advise that has already fired as well as an unknown cookie, since both are
  // absent from m_pending.
  STDMETHODIMP Unadvise(DWORD_PTR cookie) override {
    std::lock_guard lock(m_lock);
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
      if (it->cookie == cookie) {
        m_pending.erase(it);
        return S_OK;
      }
    return S_FALSE;
  }

  // Moves the clock and signals each pending advise whose time has come. An advise fires once: it
  // is erased as soon as its event is set.
  void Advance(REFERENCE_TIME to) {
    std::lock_guard lock(m_lock);
    m_now = to;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
      if (it->due <= m_now) {
        SetEvent(it->event);
        // Erasing invalidates the iterator, so the loop goes on from the one erase returns and
        // steps forward itself only when nothing was removed.
        it = m_pending.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Waits until `count` advises have been asked for; their due times.
  std::vector<REFERENCE_TIME> WaitForAdvises(std::size_t count) {
    // The count is a running total, not a number of new requests: a test that has seen one advise
    // asks for 2 to wait for the next. The list is copied under the lock, so the caller can read
    // it while the renderer asks for more. There is no timeout.
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&] { return m_asked.size() >= count; });
    return m_asked;
  }

 private:
  struct Pending {
    DWORD_PTR cookie;
    REFERENCE_TIME due;
    HANDLE event;
  };
  // Starts at one for whoever called new; the test gives that reference up with Release, and the
  // other holders keep their own.
  std::atomic<ULONG> m_refs{1};
  // Guards the time, the cookie counter and both lists, which the test and the renderer's threads
  // use at once.
  std::mutex m_lock;
  std::condition_variable m_changed;
  REFERENCE_TIME m_now = 0;
  DWORD_PTR m_nextCookie = 0;
  std::vector<Pending> m_pending;
  std::vector<REFERENCE_TIME> m_asked;
};

// Both sizes are even and so is half the height, so 2 x 2 chroma blocks fit exactly and none
// straddles the border between the bands at row 48.
constexpr LONG kWidth = 192, kHeight = 96;

// A picture whose top half is one colour and bottom half another, in the
// layout of `layout`.
std::vector<BYTE> TwoBands(VideoPixelLayout layout, Rgb topRgb, Rgb bottomRgb, Yuv topYuv, Yuv bottomYuv,
                           bool bottomUp = true) {
  // RGB layouts read only the Rgb arguments and YUV layouts only the Yuv ones, so callers pass {}
  // for the pair that does not apply. bottomUp likewise matters to RGB alone; YUV rows are always
  // written top first.
  const int w = kWidth, h = kHeight;
  std::vector<BYTE> out;
  auto yuvAt = [&](int y) { return y < h / 2 ? topYuv : bottomYuv; };
  switch (layout) {
    case VideoPixelLayout::RGB32:
    case VideoPixelLayout::RGB24: {
      const int bytes = layout == VideoPixelLayout::RGB32 ? 4 : 3;
      // DIB rows are padded to a multiple of four bytes. At 192 pixels RGB24 needs 576 bytes,
      // already a multiple; a width of 31 would go from 93 to 96.
      const int stride = (w * bytes + 3) & ~3;
      out.assign(static_cast<std::size_t>(stride) * h, 0);
      for (int y = 0; y < h; ++y) {
        const Rgb c = y < h / 2 ? topRgb : bottomRgb;
        // In a bottom-up picture the top line goes last in memory: y 0 is written to row 95 and y
        // 95 to row 0.
        const int row = bottomUp ? h - 1 - y : y;
        for (int x = 0; x < w; ++x) {
          BYTE* p = &out[static_cast<std::size_t>(row) * stride + x * bytes];
          // The byte order in memory is blue, green, red. The fourth byte of RGB32 keeps the zero
          // from assign.
          p[0] = static_cast<BYTE>(c.b);
          p[1] = static_cast<BYTE>(c.g);
          p[2] = static_cast<BYTE>(c.r);
        }
      }
      break;
    }
    case VideoPixelLayout::YUY2:
    case VideoPixelLayout::UYVY: {
      out.assign(static_cast<std::size_t>(w) * 2 * h, 0);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 2) {
          // Four bytes carry two pixels, with a luma value each and one shared U and V; hence the
          // step of two in x and an offset of x * 2. Pixels 2 and 3 start at byte 4 of the row.
          const Yuv c = yuvAt(y);
          BYTE* p = &out[static_cast<std::size_t>(y) * w * 2 + x * 2];
          const BYTE yuyv[4] = {static_cast<BYTE>(c.y), static_cast<BYTE>(c.u), static_cast<BYTE>(c.y),
                                static_cast<BYTE>(c.v)};
          const BYTE uyvy[4] = {static_cast<BYTE>(c.u), static_cast<BYTE>(c.y), static_cast<BYTE>(c.v),
                                static_cast<BYTE>(c.y)};
          std::memcpy(p, layout == VideoPixelLayout::YUY2 ? yuyv : uyvy, 4);
        }
      break;
    }
    case VideoPixelLayout::NV12:
    case VideoPixelLayout::P010: {
      const int sample = layout == VideoPixelLayout::P010 ? 2 : 1;
      const int stride = w * sample;
      // A full luma plane is followed by a chroma plane of half its height: 192 x 96 x 3 / 2 is
      // 27648 bytes for NV12, and twice that for P010.
      out.assign(static_cast<std::size_t>(stride) * h * 3 / 2, 0);
      auto put = [&](std::size_t at, int value) {
        if (sample == 1) {
          out[at] = static_cast<BYTE>(value);
        } else {
          // Ten bits in the high bits of a little-endian word.
          const int word = (value << 2) << 6;
          // The two shifts multiply an eight-bit value by 256, so the low byte is zero and the
          // high byte is the value itself: 81 becomes 0x5100, stored as 00 51.
          out[at] = static_cast<BYTE>(word & 0xFF);
          out[at + 1] = static_cast<BYTE>(word >> 8);
        }
      };
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) put(static_cast<std::size_t>(y) * stride + x * sample, yuvAt(y).y);
      for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
          const std::size_t at = static_cast<std::size_t>(stride) * h + static_cast<std::size_t>(y) * stride;
          put(at + x * 2 * sample, yuvAt(y * 2).u);
          put(at + x * 2 * sample + sample, yuvAt(y * 2).v);
        }
      break;
    }
    case VideoPixelLayout::YV12:
    case VideoPixelLayout::I420: {
      out.assign(static_cast<std::size_t>(w) * h * 3 / 2, 0);
      // The luma plane is followed by two quarter-size chroma planes, here at offsets 18432 and
      // 23040. The two layouts differ only in which comes first: V in YV12, U in I420.
      const std::size_t first = static_cast<std::size_t>(w) * h,
                        second = first + static_cast<std::size_t>(w / 2) * (h / 2);
      const bool yv12 = layout == VideoPixelLayout::YV12;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out[static_cast<std::size_t>(y) * w + x] = static_cast<BYTE>(yuvAt(y).y);
      for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
          const std::size_t at = static_cast<std::size_t>(y) * (w / 2) + x;
          out[(yv12 ? second : first) + at] = static_cast<BYTE>(yuvAt(y * 2).u);
          out[(yv12 ? first : second) + at] = static_cast<BYTE>(yuvAt(y * 2).v);
        }
      break;
    }
  }
  return out;
}

// Each channel may differ by up to the tolerance, inclusive, which leaves room for rounding in the
// YUV conversion. The top byte of the pixel is ignored.
bool Near(std::uint32_t pixel, Rgb want, int tolerance = 10) {
  const int r = static_cast<int>((pixel >> 16) & 0xFF), g = static_cast<int>((pixel >> 8) & 0xFF),
            b = static_cast<int>(pixel & 0xFF);
  return std::abs(r - want.r) <= tolerance && std::abs(g - want.g) <= tolerance && std::abs(b - want.b) <= tolerance;
}

std::string Describe(std::uint32_t pixel) {
  char text[32];
  std::snprintf(text, sizeof text, "#%06X", pixel & 0xFFFFFF);
  return text;
}

class VideoRendererTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override {
    // Streaming stops before any reference is dropped. Tests that never call Build leave m_control
    // null, hence the check.
    if (m_control) m_control->Stop();
    m_control.Release();
    // m_control and m_graph refer to the same graph object, so both have to be released before it
    // can go.
    m_graph.Release();
    m_renderer.Release();
  }

  // Source -> Video Renderer in a graph, paused: the first picture shows.
  void Build(const CMediaType& type, std::vector<Frame> frames, IReferenceClock* clock = nullptr) {
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_graph)));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_renderer)));
    // The raw pointer is kept only to reach GetPin; the reference that holds the source is the one
    // put into sourceFilter on the next lines.
    auto* source = new PictureSource(type, std::move(frames));
    CComPtr<IBaseFilter> sourceFilter;
    source->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&sourceFilter));
    ASSERT_EQ(S_OK, m_graph->AddFilter(sourceFilter, L"source"));
    ASSERT_EQ(S_OK, m_graph->AddFilter(m_renderer, L"Video Renderer"));
    CComPtr<IPin> in;
    ASSERT_EQ(S_OK, m_renderer->FindPin(L"In", &in));
    // A direct connection puts no converter between the pins, so the renderer itself has to accept
    // and draw the source's format.
    ASSERT_EQ(S_OK, m_graph->ConnectDirect(source->GetPin(0), in, nullptr));
    // The clock has to be chosen while the graph is still stopped, so this comes before Pause.
    if (clock) {
      CComQIPtr<IMediaFilter> filter(m_graph);
      ASSERT_EQ(S_OK, filter->SetSyncSource(clock));
    }
    m_control = m_graph;
    m_control->Pause();
    OAFilterState state = 0;
    // Pause may return before the change is complete. Waiting here until the state is settled is
    // what lets a test read the first picture's pixels straight after Build.
    ASSERT_EQ(S_OK, m_control->GetState(INFINITE, &state));
    ASSERT_EQ(State_Paused, state);
  }

  // The handle of the renderer's own window is taken from the concrete class behind the interface
  // pointer. The result is null if the filter is of another class.
  HWND Window() {
    CComQIPtr<IVideoWindow> window(m_renderer);
    OAHWND owner = 0;
    window->get_Owner(&owner);
    // The renderer's own window is the one the filter made.
    auto* filter = dynamic_cast<CVideoRenderer*>(static_cast<IBaseFilter*>(m_renderer.p));
    return filter ? filter->Window() : nullptr;
  }

  // The renderer's window thread repaints after a change made from here
  // (a rectangle, the border, the window's place) when it next runs its
  // messages. UpdateWindow has it paint what is invalid now and waits; a
  // message sent after it is answered only once a paint already under way
  // has ended.
  void WaitForRepaint() {
    HWND hwnd = Window();
    ASSERT_TRUE(hwnd);
    UpdateWindow(hwnd);
    SendMessageW(hwnd, WM_NULL, 0, 0);
  }

  // Reads one pixel after letting pending paints finish. A failed capture or a point beyond the
  // right or bottom edge gives 0xFFFFFFFF, which Near sees as white and so matches none of the
  // four test colours.
  std::uint32_t PixelAt(int x, int y) {
    WaitForRepaint();
    auto pixels = qmv::platform::user::CaptureWindow(Window(), true);
    if (!pixels || x >= pixels->Width() || y >= pixels->Height()) return 0xFFFFFFFF;
    return pixels->Pixel(x, y);
  }

  CComPtr<IGraphBuilder> m_graph;
  CComPtr<IBaseFilter> m_renderer;
  CComQIPtr<IMediaControl> m_control;
};

TEST(VideoRendererDecision, EarlyWaitsLateDrawsVeryLateDrops) {
  // Times are in units of 100 ns. The pairs sit on either side of a limit: with a duration of
  // 400000 a picture 400000 late is drawn and one 400001 late is dropped, while with 100000 the
  // limit is 300000, not the duration. The last pair shows that after seven drops even a picture
  // half a second late is drawn.
  struct Case {
    REFERENCE_TIME lateness, duration;
    int dropped;
    FrameDecision want;
  } cases[] = {
      {-1, 400000, 0, FrameDecision::Wait},        {0, 400000, 0, FrameDecision::DrawNow},
      {400000, 400000, 0, FrameDecision::DrawNow}, {400001, 400000, 0, FrameDecision::Drop},
      {300000, 100000, 0, FrameDecision::DrawNow}, {300001, 100000, 0, FrameDecision::Drop},
      {5000000, 400000, 6, FrameDecision::Drop},   {5000000, 400000, 7, FrameDecision::DrawNow},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.want, DecideFrame(c.lateness, c.duration, c.dropped)) << c.lateness << " " << c.duration;
}

// One row of the format table. The name becomes the suffix of the test's name, so it has to be
// unique and made of letters and digits. bottomUp picks both the row order of the data and the
// sign of the height, and the two must agree.
struct FormatCase {
  const char* name;
  const GUID* subtype;
  VideoPixelLayout layout;
  WORD bits;
  DWORD fourcc;
  bool header2;
  bool bottomUp;
};

class VideoRendererFormats : public VideoRendererTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(VideoRendererFormats, PictureLandsInTheWindow) {
  const FormatCase& c = GetParam();
  // A negative height marks an RGB picture as top-down. For YUV layouts the call below passes the
  // positive height whatever bottomUp says.
  const LONG height = c.bottomUp ? kHeight : -kHeight;
  Build(VideoType(*c.subtype, kWidth,
                  c.layout == VideoPixelLayout::RGB32 || c.layout == VideoPixelLayout::RGB24 ? height : kHeight, c.bits,
                  c.fourcc, c.header2),
        {Frame{TwoBands(c.layout, kRed, kBlue, kRedYuv, kBlueYuv, c.bottomUp), 0, 400000}});
  RECT client{};
  GetClientRect(Window(), &client);
  // The client area must match the picture exactly, also when the height was given as negative. It
  // also means the samples below are read without scaling.
  EXPECT_EQ(kWidth, client.right);
  EXPECT_EQ(kHeight, client.bottom);
  // Rows 3 and 92 lie well inside their bands, away from the border at 48. A picture drawn upside
  // down would swap the two colours and fail both checks.
  const std::uint32_t top = PixelAt(kWidth / 2, 3), bottom = PixelAt(kWidth / 2, kHeight - 4);
  EXPECT_TRUE(Near(top, kRed)) << Describe(top);
  EXPECT_TRUE(Near(bottom, kBlue)) << Describe(bottom);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, VideoRendererFormats,
    ::testing::Values(FormatCase{"RGB32", &MEDIASUBTYPE_RGB32, VideoPixelLayout::RGB32, 32, BI_RGB, false, true},
                      FormatCase{"RGB32TopDown", &MEDIASUBTYPE_RGB32, VideoPixelLayout::RGB32, 32, BI_RGB, true, false},
                      FormatCase{"RGB24", &MEDIASUBTYPE_RGB24, VideoPixelLayout::RGB24, 24, BI_RGB, false, true},
                      FormatCase{"YUY2", &MEDIASUBTYPE_YUY2, VideoPixelLayout::YUY2, 16, 0x32595559, false, false},
                      FormatCase{"UYVY", &MEDIASUBTYPE_UYVY, VideoPixelLayout::UYVY, 16, 0x59565955, true, false},
                      FormatCase{"NV12", &MEDIASUBTYPE_NV12, VideoPixelLayout::NV12, 12, 0x3231564E, true, false},
                      FormatCase{"YV12", &MEDIASUBTYPE_YV12, VideoPixelLayout::YV12, 12, 0x32315659, false, false},
                      FormatCase{"I420", &MEDIASUBTYPE_I420, VideoPixelLayout::I420, 12, 0x30323449, false, false},
                      FormatCase{"P010", &MEDIASUBTYPE_P010, VideoPixelLayout::P010, 24, 0x30313050, true, false}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

TEST_F(VideoRendererTest, RefusesCompressedAndMalformedTypes) {
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&m_renderer)));
  CComPtr<IPin> in;
  ASSERT_EQ(S_OK, m_renderer->FindPin(L"In", &in));
  // Only the subtype is replaced below; the format block stays that of a plain NV12 picture, so
  // the refusal has to come from the subtype.
  CMediaType h264 = VideoType(MEDIASUBTYPE_NV12, kWidth, kHeight, 12, 0x3231564E);
  const GUID avc1 = {0x31435641, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
  h264.SetSubtype(&avc1);
  EXPECT_NE(S_OK, in->QueryAccept(&h264));
  // NV12 shares one chroma pair between two neighbouring pixels, so a width of 31 does not divide
  // evenly.
  CMediaType odd = VideoType(MEDIASUBTYPE_NV12, 31, kHeight, 12, 0x3231564E);
  EXPECT_NE(S_OK, in->QueryAccept(&odd));
  CMediaType shortFormat = VideoType(MEDIASUBTYPE_RGB32, kWidth, kHeight, 32, BI_RGB);
  // Leaves the format block eight bytes shorter than the header it claims to hold.
  shortFormat.ReallocFormatBuffer(sizeof(VIDEOINFOHEADER) - 8);
  EXPECT_NE(S_OK, in->QueryAccept(&shortFormat));
  // The counterpart to the refusals: a well-formed type must pass, so a pin that refused
  // everything would fail here.
  CMediaType good = VideoType(MEDIASUBTYPE_NV12, kWidth, kHeight, 12, 0x3231564E, true);
  EXPECT_EQ(S_OK, in->QueryAccept(&good));
}

TEST_F(VideoRendererTest, DrawsPicturesOnTheClockDroppingOnesFarTooLate) {
  auto* clock = new ManualClock;
  // Both bands get the same colour, so the sample at (4, 4) tells which picture is showing.
  auto band = [](Rgb c) { return TwoBands(VideoPixelLayout::RGB32, c, c, {}, {}); };
  // REFERENCE_TIME counts units of 100 ns, 10000 to the millisecond.
  constexpr REFERENCE_TIME ms = 10000;
  Build(VideoType(MEDIASUBTYPE_RGB32, kWidth, kHeight, 32, BI_RGB),
        {Frame{band(kGrey), 0, 40 * ms}, Frame{band(kRed), 100 * ms, 140 * ms}, Frame{band(kGreen), 150 * ms, 190 * ms},
         Frame{band(kBlue), 990 * ms, 1030 * ms}, Frame{band(kRed), 2000 * ms, 2040 * ms}},
        clock);
  EXPECT_TRUE(Near(PixelAt(4, 4), kGrey)) << "the paused graph shows its first picture";
  CComQIPtr<IMediaFilter> filter(m_graph);
  // Starting at 0 makes stream time equal to the clock's time, so each picture's start stamp is
  // also the clock time at which it is due.
  ASSERT_EQ(S_OK, filter->Run(0));
  // The red picture is early: it waits for 100 ms on the clock.
  auto asked = clock->WaitForAdvises(1);
  EXPECT_EQ(100 * ms, asked[0]);
  CComQIPtr<IQualProp> quality(m_renderer);
  int drawn = 0, dropped = 0;
  quality->get_FramesDrawn(&drawn);
  // The picture shown while paused counts as drawn, so the total is one before the clock has
  // moved.
  EXPECT_EQ(1, drawn);
  EXPECT_TRUE(Near(PixelAt(4, 4), kGrey));
  // At one second the red picture is due, the green one is 850 ms late and
  // goes, the blue one is 10 ms late and is drawn without waiting.
  clock->Advance(1000 * ms);
  // The second advise belongs to the last picture, due at 2000 ms. Once it has been asked for, the
  // three before it have been dealt with and the counters can be read without a race.
  asked = clock->WaitForAdvises(2);
  // Exactly two: neither the dropped green picture nor the slightly late blue one asked the clock
  // for a wake-up.
  ASSERT_EQ(2u, asked.size());
  EXPECT_EQ(2000 * ms, asked[1]);
  quality->get_FramesDrawn(&drawn);
  quality->get_FramesDroppedInRenderer(&dropped);
  // Grey, red and blue were drawn. Green was 850 ms late against a duration of 40 ms, and blue
  // only 10 ms late.
  EXPECT_EQ(3, drawn);
  EXPECT_EQ(1, dropped);
  EXPECT_TRUE(Near(PixelAt(4, 4), kBlue)) << Describe(PixelAt(4, 4));
  // The last picture is still waiting here, as the clock stands at 1000 ms, so Stop also has to
  // end a wait that the clock will never complete.
  m_control->Stop();
  clock->Release();
}

TEST_F(VideoRendererTest, CurrentImageIsTheSourceRectangleAsABottomUpDib) {
  Build(VideoType(MEDIASUBTYPE_NV12, kWidth, kHeight, 12, 0x3231564E, true),
        {Frame{TwoBands(VideoPixelLayout::NV12, {}, {}, kRedYuv, kBlueYuv), 0, 400000}});
  CComQIPtr<IBasicVideo> video(m_renderer);
  LONG size = 0;
  // A null buffer asks only for the size needed; the later calls pass that size back in along with
  // the buffer.
  ASSERT_EQ(S_OK, video->GetCurrentImage(&size, nullptr));
  ASSERT_EQ(static_cast<LONG>(sizeof(BITMAPINFOHEADER) + kWidth * kHeight * 4), size);
  // LONG elements give the header and the pixels their alignment. The extra element covers a size
  // that is not a multiple of four.
  std::vector<LONG> buffer(static_cast<std::size_t>(size) / sizeof(LONG) + 1);
  // One byte too few must be refused, not answered with a cut-off image.
  LONG small = size - 1;
  EXPECT_EQ(E_OUTOFMEMORY, video->GetCurrentImage(&small, buffer.data()));
  ASSERT_EQ(S_OK, video->GetCurrentImage(&size, buffer.data()));
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(buffer.data());
  EXPECT_EQ(kWidth, header->biWidth);
  EXPECT_EQ(kHeight, header->biHeight);
  EXPECT_EQ(32, header->biBitCount);
  // At 32 bits with no colour table the pixels begin right after the header, and rows need no
  // padding.
  const auto* bits = reinterpret_cast<const std::uint32_t*>(header + 1);
  // Bottom-up: the first row is the picture's bottom (blue).
  EXPECT_TRUE(Near(bits[kWidth / 2], kBlue)) << Describe(bits[kWidth / 2]);
  EXPECT_TRUE(Near(bits[(kHeight - 1) * kWidth + kWidth / 2], kRed));

  // Only the top half: all red.
  ASSERT_EQ(S_OK, video->SetSourcePosition(0, 0, kWidth, kHeight / 2));
  ASSERT_EQ(S_OK, video->GetCurrentImage(&size, nullptr));
  // The size follows the source rectangle, not the picture: 48 rows instead of 96 halve the pixel
  // data.
  EXPECT_EQ(static_cast<LONG>(sizeof(BITMAPINFOHEADER) + kWidth * kHeight / 2 * 4), size);
  ASSERT_EQ(S_OK, video->GetCurrentImage(&size, buffer.data()));
  // The buffer was not reallocated, so bits still points at the pixels. The first row is now the
  // lowest line of the top half, red where it was blue before.
  EXPECT_TRUE(Near(bits[kWidth / 2], kRed));

  // The same call that worked while paused is refused once the graph runs.
  ASSERT_EQ(S_OK, m_control->Run());
  EXPECT_EQ(VFW_E_NOT_PAUSED, video->GetCurrentImage(&size, buffer.data()));
}

TEST_F(VideoRendererTest, RectanglesPlaceAndCropThePicture) {
  Build(VideoType(MEDIASUBTYPE_RGB32, kWidth, kHeight, 32, BI_RGB),
        {Frame{TwoBands(VideoPixelLayout::RGB32, kRed, kBlue, {}, {}), 0, 400000}});
  CComQIPtr<IBasicVideo2> video(m_renderer);
  CComQIPtr<IVideoWindow> window(m_renderer);
  LONG w = 0, h = 0;
  ASSERT_EQ(S_OK, video->GetVideoSize(&w, &h));
  EXPECT_EQ(kWidth, w);
  EXPECT_EQ(kHeight, h);
  EXPECT_EQ(S_OK, video->IsUsingDefaultSource());
  EXPECT_EQ(S_OK, video->IsUsingDefaultDestination());
  // One pixel past the picture's right edge is refused, and so is a destination without width.
  EXPECT_EQ(E_INVALIDARG, video->SetSourcePosition(0, 0, kWidth + 1, kHeight));
  EXPECT_EQ(E_INVALIDARG, video->SetDestinationPosition(0, 0, 0, 10));

  ASSERT_EQ(S_OK, window->SetWindowPosition(10, 20, 300, 200));
  LONG l = 0, t = 0;
  ASSERT_EQ(S_OK, window->GetWindowPosition(&l, &t, &w, &h));
  EXPECT_EQ(10, l);
  EXPECT_EQ(20, t);
  EXPECT_EQ(300, w);
  EXPECT_EQ(200, h);
  // Framed by a green border: the picture's bottom band fills 40..160 x 20..80.
  ASSERT_EQ(S_OK, window->put_BorderColor(RGB(0, 255, 0)));
  // With only the lower half as source, blue should fill the whole destination; any red there
  // would mean the crop was ignored.
  ASSERT_EQ(S_OK, video->SetSourcePosition(0, kHeight / 2, kWidth, kHeight / 2));
  ASSERT_EQ(S_OK, video->SetDestinationPosition(40, 20, 120, 60));
  EXPECT_EQ(S_FALSE, video->IsUsingDefaultDestination());
  RECT client{};
  GetClientRect(Window(), &client);
  // SetWindowPosition sets the outer size, and a frame can make the client area smaller than 300 x
  // 200. The destination must still fit for the samples to mean anything.
  ASSERT_GE(client.right, 160);
  ASSERT_GE(client.bottom, 80);
  EXPECT_TRUE(Near(PixelAt(100, 50), kBlue)) << Describe(PixelAt(100, 50));
  // Just inside the top left corner at (40, 20), so a rectangle misplaced by a few pixels to the
  // right or down is caught. The green samples after it lie to the left, above and below.
  EXPECT_TRUE(Near(PixelAt(42, 22), kBlue));
  EXPECT_TRUE(Near(PixelAt(20, 50), kGreen)) << Describe(PixelAt(20, 50));
  EXPECT_TRUE(Near(PixelAt(100, 10), kGreen));
  EXPECT_TRUE(Near(PixelAt(100, 85), kGreen));
  // Back to the whole window.
  ASSERT_EQ(S_OK, video->SetDefaultDestinationPosition());
  ASSERT_EQ(S_OK, video->SetDefaultSourcePosition());
  // Red at the top and blue at the bottom show that both defaults are back: the whole picture as
  // source, stretched over the whole client area.
  EXPECT_TRUE(Near(PixelAt(client.right / 2, 2), kRed));
  EXPECT_TRUE(Near(PixelAt(client.right / 2, client.bottom - 3), kBlue));
}

TEST_F(VideoRendererTest, SingleEdgeSettersMoveOrResizeTheRectangle) {
  Build(VideoType(MEDIASUBTYPE_RGB32, kWidth, kHeight, 32, BI_RGB),
        {Frame{TwoBands(VideoPixelLayout::RGB32, kRed, kBlue, {}, {}), 0, 400000}});
  CComQIPtr<IBasicVideo2> video(m_renderer);
  ASSERT_EQ(S_OK, video->SetSourcePosition(2, 4, 8, 6));
  ASSERT_EQ(S_OK, video->SetDestinationPosition(10, 20, 100, 50));
  // One setter call and the rectangle it must leave behind. The member pointer lets a single loop
  // drive all the setters.
  struct Case {
    HRESULT (STDMETHODCALLTYPE IBasicVideo::*put)(LONG);
    LONG value;
    RECT expected;  // left, top, width, height after the call
    bool source;
  };
  // The rows build on each other: each expects the result of the calls before it, so their order
  // matters. Source left 6 is applied to {2, 4, 8, 6} and gives {6, 4, 8, 6}, and the width of 4
  // then starts from that.
  const Case cases[] = {
      {&IBasicVideo::put_SourceLeft, 6, {6, 4, 8, 6}, true},  // moves, keeps the width
      {&IBasicVideo::put_SourceWidth, 4, {6, 4, 4, 6}, true},
      {&IBasicVideo::put_SourceTop, 1, {6, 1, 4, 6}, true},  // moves, keeps the height
      {&IBasicVideo::put_SourceHeight, 3, {6, 1, 4, 3}, true},
      {&IBasicVideo::put_DestinationLeft, 30, {30, 20, 100, 50}, false},
      {&IBasicVideo::put_DestinationWidth, 70, {30, 20, 70, 50}, false},
      {&IBasicVideo::put_DestinationTop, 5, {30, 5, 70, 50}, false},
      {&IBasicVideo::put_DestinationHeight, 40, {30, 5, 70, 40}, false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(S_OK, (video.p->*c.put)(c.value));
    // Set to -1, which no row expects, so a getter that wrote nothing would show up.
    LONG l = -1, t = -1, w = -1, h = -1;
    if (c.source) {
      ASSERT_EQ(S_OK, video->get_SourceLeft(&l));
      ASSERT_EQ(S_OK, video->get_SourceTop(&t));
      ASSERT_EQ(S_OK, video->get_SourceWidth(&w));
      ASSERT_EQ(S_OK, video->get_SourceHeight(&h));
    } else {
      ASSERT_EQ(S_OK, video->get_DestinationLeft(&l));
      ASSERT_EQ(S_OK, video->get_DestinationTop(&t));
      ASSERT_EQ(S_OK, video->get_DestinationWidth(&w));
      ASSERT_EQ(S_OK, video->get_DestinationHeight(&h));
    }
    EXPECT_EQ(c.expected.left, l);
    EXPECT_EQ(c.expected.top, t);
    // The RECT is used as plain storage here: right holds the width and bottom the height.
    EXPECT_EQ(c.expected.right, w);
    EXPECT_EQ(c.expected.bottom, h);
  }
  // A width that would take the source past the picture is refused and
  // leaves the rectangle as it was.
  EXPECT_EQ(E_INVALIDARG, video->put_SourceWidth(kWidth));
  LONG w = 0;
  ASSERT_EQ(S_OK, video->get_SourceWidth(&w));
  EXPECT_EQ(4, w);
}

TEST_F(VideoRendererTest, ChildOfTheOwnerHandingInputToTheDrain) {
  Build(VideoType(MEDIASUBTYPE_RGB32, kWidth, kHeight, 32, BI_RGB),
        {Frame{TwoBands(VideoPixelLayout::RGB32, kRed, kBlue, {}, {}), 0, 400000}});
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"VideoRendererTestOwner";
  RegisterClassW(&wc);
  HWND owner =
      CreateWindowExW(0, L"VideoRendererTestOwner", L"owner", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0,
                      400, 300, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(owner);
  CComQIPtr<IVideoWindow> window(m_renderer);
  ASSERT_EQ(S_OK, window->put_Owner(reinterpret_cast<OAHWND>(owner)));
  ASSERT_EQ(S_OK, window->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
  ASSERT_EQ(S_OK, window->put_MessageDrain(reinterpret_cast<OAHWND>(owner)));
  // A style with a scroll bar is refused; the check further down finds WS_CHILD still set.
  EXPECT_EQ(E_INVALIDARG, window->put_WindowStyle(WS_CHILD | WS_VSCROLL));
  ASSERT_EQ(S_OK, window->SetWindowPosition(0, 0, 200, 100));
  ASSERT_EQ(S_OK, window->put_Visible(OATRUE));
  // The window must really be a child of the owner, not merely placed over it.
  EXPECT_EQ(owner, GetParent(Window()));
  LONG style = 0;
  window->get_WindowStyle(&style);
  EXPECT_TRUE(style & WS_CHILD);

  // The owner's pixels show the picture scaled to the child's 200 x 100.
  WaitForRepaint();
  auto pixels = qmv::platform::user::CaptureWindow(owner, true);
  ASSERT_TRUE(pixels);
  // Scaled to 100 rows, the border between the bands falls at row 50, so rows 10 and 90 are clear
  // of it.
  EXPECT_TRUE(Near(pixels->Pixel(100, 10), kRed)) << Describe(pixels->Pixel(100, 10));
  EXPECT_TRUE(Near(pixels->Pixel(100, 90), kBlue)) << Describe(pixels->Pixel(100, 90));

  // A click on the video reaches the owner's queue as it was.
  PostMessageW(Window(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(7, 9));
  MSG msg{};
  // Takes only this one message for the owner and blocks until it arrives. The result must be
  // above zero because 0 stands for WM_QUIT and -1 for an error.
  ASSERT_GT(GetMessageW(&msg, owner, WM_LBUTTONDOWN, WM_LBUTTONDOWN), 0);
  EXPECT_EQ(MAKELPARAM(7, 9), msg.lParam);

  // The video window is hidden and detached before the owner goes, because destroying a window
  // also destroys its children.
  ASSERT_EQ(S_OK, window->put_Visible(OAFALSE));
  ASSERT_EQ(S_OK, window->put_Owner(0));
  m_control->Stop();
  DestroyWindow(owner);
}

TEST_F(VideoRendererTest, DefaultRendererIsTheVideoRendererAndTheMapperFindsIt) {
  CComPtr<IBaseFilter> filter;
  // The default renderer has a class id of its own for creation, but the filter it makes reports
  // that of the Video Renderer.
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_VideoRendererDefault, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter)));
  CLSID clsid{};
  ASSERT_EQ(S_OK, filter->GetClassID(&clsid));
  EXPECT_TRUE(IsEqualGUID(CLSID_VideoRenderer, clsid));

  CComPtr<IFilterMapper2> mapper;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mapper)));
  // Major type and subtype form one pair, which is why the call below passes a count of 1 for two
  // GUIDs.
  const GUID types[] = {MEDIATYPE_Video, MEDIASUBTYPE_NV12};
  CComPtr<IEnumMoniker> found;
  // The merit floor lies just above MERIT_DO_NOT_USE, so the renderer is found only if it is
  // registered with a higher merit than that.
  ASSERT_EQ(S_OK, mapper->EnumMatchingFilters(&found, 0, FALSE, MERIT_DO_NOT_USE + 1, TRUE, 1, types, nullptr, nullptr,
                                              TRUE, FALSE, 0, nullptr, nullptr, nullptr));
  bool seen = false;
  // The moniker is released after each turn, so that Next always writes into an empty pointer and
  // no reference is lost.
  for (CComPtr<IMoniker> moniker; found->Next(1, &moniker, nullptr) == S_OK; moniker.Release()) {
    CComPtr<IBaseFilter> made;
    // Other filters may match as well, and one that cannot be created is passed over without
    // failing the test.
    if (SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&made))) && made) {
      CLSID id{};
      made->GetClassID(&id);
      seen = seen || IsEqualGUID(id, CLSID_VideoRenderer);
    }
  }
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace qmv::platform::dshow
