/*
 * Exercises the subtitle provider and the allocator presenter without a real filter or graphics
 * device. A fake filter answers a frame request by handing a one-bitmap frame to its consumer
 * within the same call, and a presenter subclass supplies a memory allocator and an unthreaded
 * queue, so a lookup runs from request through delivery to the rendered picture on a single
 * thread. Other tests use the presenter directly for texture size, video angle, frame copies and
 * the options it offers to filters. The presenter settings are shared by the whole process, so the
 * test that changes them puts the defaults back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/uuids.h"
#include "platform/process/globalmem.h"
#include "platform/testing/MediaTimes.h"
#include "platform/user/winuser.h"
#include "subtitles/subpic/MemSubPic.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"
#include "subtitles/subpic/XySubPicProvider.h"

namespace {

using qmv::testing::kSecond;

// A frame of an outside subtitle filter: one bitmap at a position.
class FakeFrame : public CUnknown, public ISubRenderFrame {
 public:
  // The object starts with a reference count of zero, as CUnknown objects do, so put it into a
  // CComPtr at once. The pixels must fill the whole bitmap, width times height, without row
  // padding.
  FakeFrame(ULONGLONG id, POINT position, SIZE size, std::vector<DWORD> pixels)
      : CUnknown(L"FakeFrame", nullptr), m_id(id), m_position(position), m_size(size), m_pixels(std::move(pixels)) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP GetOutputRect(RECT* r) override {
    *r = RECT{0, 0, 64, 32};
    return S_OK;
  }
  // Differs from the output rectangle in position and size (48 x 27 at 2, 3), so a test can tell
  // which of the two a result came from.
  STDMETHODIMP GetClipRect(RECT* r) override {
    *r = RECT{2, 3, 50, 30};
    return S_OK;
  }
  STDMETHODIMP GetBitmapCount(int* count) override {
    *count = 1;
    return S_OK;
  }
  // Hands out a pointer into the frame's own vector, not a copy. It is valid only while the frame
  // is alive.
  STDMETHODIMP GetBitmap(int index, ULONGLONG* id, POINT* position, SIZE* size, LPCVOID* pixels, int* pitch) override {
    if (index != 0) return E_INVALIDARG;
    *id = m_id;
    *position = m_position;
    *size = m_size;
    *pixels = m_pixels.data();
    *pitch = m_size.cx * 4;
    return S_OK;
  }

 private:
  ULONGLONG m_id;
  POINT m_position;
  SIZE m_size;
  std::vector<DWORD> m_pixels;
};

// The filter side: it answers each request by delivering the frame it holds
// to the consumer, at once (or never when it holds none).
class FakeFilter : public CUnknown, public ISubRenderProvider {
 public:
  FakeFilter() : CUnknown(L"FakeFilter", nullptr) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP GetBool(LPCSTR, bool*) override { return E_NOTIMPL; }
  STDMETHODIMP GetInt(LPCSTR, int*) override { return E_NOTIMPL; }
  STDMETHODIMP GetSize(LPCSTR, SIZE*) override { return E_NOTIMPL; }
  STDMETHODIMP GetRect(LPCSTR, RECT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetUlonglong(LPCSTR, ULONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetDouble(LPCSTR, double*) override { return E_NOTIMPL; }
  STDMETHODIMP GetString(LPCSTR, LPWSTR*, int*) override { return E_NOTIMPL; }
  STDMETHODIMP GetBin(LPCSTR, LPVOID*, int*) override { return E_NOTIMPL; }
  // Accepts each field name, but remembers only the one the tests look at.
  STDMETHODIMP SetBool(LPCSTR field, bool value) override {
    if (std::strcmp(field, "combineBitmaps") == 0) combineBitmaps = value;
    return S_OK;
  }
  STDMETHODIMP SetInt(LPCSTR, int) override { return E_NOTIMPL; }
  STDMETHODIMP SetSize(LPCSTR, SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP SetRect(LPCSTR, RECT) override { return E_NOTIMPL; }
  STDMETHODIMP SetUlonglong(LPCSTR, ULONGLONG) override { return E_NOTIMPL; }
  STDMETHODIMP SetDouble(LPCSTR, double) override { return E_NOTIMPL; }
  STDMETHODIMP SetString(LPCSTR, LPWSTR, int) override { return E_NOTIMPL; }
  STDMETHODIMP SetBin(LPCSTR, LPVOID, int) override { return E_NOTIMPL; }
  // Logs the request before delivering, so the times are recorded even if no frame is held.
  // Delivery happens inside the call, which means the consumer is re-entered before RequestFrame
  // returns. The result is S_OK either way; a consumer learns of a missing frame only by not
  // receiving one.
  STDMETHODIMP RequestFrame(REFERENCE_TIME start, REFERENCE_TIME stop, LPVOID) override {
    requests.push_back({start, stop});
    if (frame && consumer) consumer->DeliverFrame(start, stop, nullptr, frame);
    return S_OK;
  }
  STDMETHODIMP Disconnect() override { return S_OK; }

  // Holds no reference, so a test must keep the consumer alive for as long as requests can arrive.
  ISubRenderConsumer* consumer = nullptr;  // who receives the frames
  // A test replaces this between lookups to change what the next request delivers; releasing it
  // makes the filter silent.
  CComPtr<ISubRenderFrame> frame;
  std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>> requests;
  bool combineBitmaps = false;
};

// Registers the class once per process, because registering the same name again would fail, but
// creates a new window on each call, which the caller destroys. The window is never shown. Its
// position and size, 10, 20 and 640 x 360, are relied on by the test of the consumer options.
HWND TestWindow() {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"QmvPresenterTest";
    return RegisterClassW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return CreateWindowExW(0, L"QmvPresenterTest", L"video", WS_OVERLAPPED, 10, 20, 640, 360, nullptr, nullptr, nullptr,
                         nullptr);
}

// A presenter with a memory allocator and the unthreaded queue; it counts
// the paints the base asks for.
class TestPresenter : public CSubPicAllocatorPresenterImpl {
 public:
  // The base constructor reports failure through hr, as a constructor has no return value; check
  // it before relying on the presenter.
  TestPresenter(HWND hWnd, HRESULT& hr) : CSubPicAllocatorPresenterImpl(hWnd, hr, nullptr) {}
  STDMETHODIMP CreateRenderer(IUnknown**) override { return E_NOTIMPL; }
  STDMETHODIMP_(bool) Paint(bool) override {
    ++paints;
    return true;
  }
  // The allocator has to exist before the queue, which receives it in its constructor. Tests that
  // never look up a picture or a texture size can leave this call out.
  void UseMemoryQueue(SIZE maxTexture) {
    m_maxSubtitleTextureSize = maxTexture;
    m_pAllocator = new CMemSubPicAllocator(MSP_RGB32, SIZE{64, 32});
    HRESULT hr = S_OK;
    m_pSubPicQueue = new CSubPicQueueNoThread(SubPicQueueSettings{}, m_pAllocator, &hr);
    EXPECT_EQ(S_OK, hr);
  }
  void SetNativeVideoSize(SIZE size) { m_nativeVideoSize = size; }
  ISubPicQueue* Queue() { return m_pSubPicQueue; }
  ISubPicProvider* Provider() { return m_pSubPicProvider; }
  int paints = 0;
};

// The pitch is in bytes, so the row offset is applied to the byte pointer before the cast, and
// only then is x counted in pixels. Valid for 32-bit pictures only, with x and y inside the
// picture.
DWORD PixelAt(ISubPic* subPic, int x, int y) {
  SubPicDesc spd;
  subPic->GetDesc(spd);
  return reinterpret_cast<const DWORD*>(spd.bits + static_cast<std::ptrdiff_t>(y) * spd.pitch)[x];
}

}  // namespace

TEST(XySubPicProvider, RenderClipsTheBitmapToThePictureAndCopiesTheMatchingPixels) {
  // A 4 x 3 bitmap placed at (-2, 1): its two left columns fall outside.
  std::vector<DWORD> pixels(12);
  // Gives each pixel its own value, so that a shift by a row or a column cannot go unnoticed.
  for (int i = 0; i < 12; ++i) pixels[static_cast<std::size_t>(i)] = 0x11000000u + static_cast<DWORD>(i);
  CComPtr<ISubRenderFrame> frame = new FakeFrame(7, POINT{-2, 1}, SIZE{4, 3}, pixels);
  CComPtr<FakeFilter> filter = new FakeFilter;
  CComPtr<CXySubPicProvider> provider = new CXySubPicProvider(filter);
  provider->DeliverFrame(kSecond, 2 * kSecond, nullptr, frame);

  // The fill value does not occur in the bitmap, which makes any write outside the clipped area
  // visible.
  std::vector<DWORD> target(8 * 4, 0xFF000000u);
  SubPicDesc spd;
  spd.w = 8;
  spd.h = 4;
  spd.bpp = 32;
  spd.pitch = 8 * 4;
  spd.bits = reinterpret_cast<BYTE*>(target.data());
  RECT bbox{};
  // The box is the clipped bitmap: x from -2..2 is cut to 0..2, and y 1..4 already ends at the
  // picture's height of 4.
  ASSERT_EQ(S_OK, provider->Render(spd, kSecond, 25, bbox));
  EXPECT_EQ(bbox.left, 0);
  EXPECT_EQ(bbox.top, 1);
  EXPECT_EQ(bbox.right, 2);
  EXPECT_EQ(bbox.bottom, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      const bool inside = x < 2 && y >= 1;
      // Target (0, 1) must hold bitmap index (1 - 1) * 4 + 0 + 2 = 2, the first column that is
      // inside the picture.
      const DWORD expected = inside ? pixels[static_cast<std::size_t>((y - 1) * 4 + x + 2)] : 0xFF000000u;
      EXPECT_EQ(target[static_cast<std::size_t>(y * 8 + x)], expected) << x << "," << y;
    }
  }
  // Only times inside the frame, only 32-bit pictures.
  EXPECT_EQ(E_FAIL, provider->Render(spd, 2 * kSecond, 25, bbox));
  // The start time belongs to the frame and the stop time does not, so adjoining frames never both
  // answer for the same time.
  EXPECT_EQ(E_FAIL, provider->Render(spd, kSecond - 1, 25, bbox));
  spd.bpp = 16;
  EXPECT_EQ(E_INVALIDARG, provider->Render(spd, kSecond, 25, bbox));

  SIZE maxSize{}, virtualSize{};
  POINT topLeft{};
  // The maximum size comes from the frame's output rectangle (64 wide), the virtual size and
  // corner from its clip rectangle: 50 - 2 = 48 by 30 - 3 = 27 at x 2.
  ASSERT_EQ(S_OK, provider->GetTextureSize(nullptr, maxSize, virtualSize, topLeft));
  EXPECT_EQ(maxSize.cx, 64);
  EXPECT_EQ(virtualSize.cx, 48);
  EXPECT_EQ(virtualSize.cy, 27);
  EXPECT_EQ(topLeft.x, 2);
  ULONGLONG id = 0;
  EXPECT_EQ(S_OK, provider->GetID(&id));
  EXPECT_EQ(id, 7u);
}

// Follows one presenter through a first picture, an unchanged one, a changed one, a filter that
// stays silent, and a reconnection. The steps build on each other: each lookup starts where the
// previous frame stopped.
TEST(XySubPicProvider, ALookupRequestsOneFrameAndRendersOnlyWhenTheBitmapChanged) {
  HRESULT hr = S_OK;
  HWND hWnd = TestWindow();
  CComPtr<TestPresenter> presenter = new TestPresenter(hWnd, hr);
  ASSERT_EQ(S_OK, hr);
  presenter->UseMemoryQueue(SIZE{2560, 1440});
  CComPtr<FakeFilter> filter = new FakeFilter;
  filter->consumer = presenter;
  // Connecting also sets an option on the filter, which is how combineBitmaps becomes true. A
  // second connection is refused until Disconnect.
  ASSERT_EQ(S_OK, presenter->Connect(filter));
  EXPECT_TRUE(filter->combineBitmaps);
  EXPECT_EQ(E_FAIL, presenter->Connect(filter)) << "one filter at a time";
  ISubPicQueue* queue = presenter->Queue();
  queue->SetFPS(25);

  filter->frame = new FakeFrame(1, POINT{0, 0}, SIZE{2, 1}, {0x00000011u, 0x00000022u});
  CComPtr<ISubPic> first;
  ASSERT_TRUE(queue->LookupSubPic(kSecond, true, &first));
  ASSERT_EQ(filter->requests.size(), 1u);
  EXPECT_EQ(filter->requests[0].first, kSecond);
  // Times are in units of 100 ns: 10,000,000 / 25 = 400,000, or 40 ms.
  EXPECT_EQ(filter->requests[0].second, kSecond + 400000) << "one frame at 25 per second";
  EXPECT_EQ(PixelAt(first, 1, 0), 0x22u);

  // The same identifier with other pixels: not rendered again, only longer.
  filter->frame = new FakeFrame(1, POINT{0, 0}, SIZE{2, 1}, {0x00000033u, 0x00000044u});
  CComPtr<ISubPic> second;
  ASSERT_TRUE(queue->LookupSubPic(kSecond + 400000, true, &second));
  // The queue hands back the same picture object with its stop time moved from one frame after the
  // start to two. The pixel still being 0x22 and not 0x44 proves that the new bitmap was not
  // drawn.
  EXPECT_EQ(second.p, first.p);
  EXPECT_EQ(PixelAt(second, 1, 0), 0x22u);
  EXPECT_EQ(second->GetStop(), kSecond + 800000);

  // A new identifier is rendered.
  filter->frame = new FakeFrame(2, POINT{0, 0}, SIZE{2, 1}, {0x00000055u, 0x00000066u});
  CComPtr<ISubPic> third;
  ASSERT_TRUE(queue->LookupSubPic(kSecond + 800000, true, &third));
  EXPECT_EQ(PixelAt(third, 1, 0), 0x66u);

  // A filter that does not deliver within a frame: nothing, after the wait.
  filter->frame.Release();
  // At 1000 frames per second a frame lasts 1 ms, which keeps the wait for the silent filter
  // short.
  queue->SetFPS(1000);
  CComPtr<ISubPic> none;
  presenter->Invalidate(-1);
  EXPECT_FALSE(queue->LookupSubPic(2 * kSecond, true, &none));

  EXPECT_EQ(S_OK, presenter->Disconnect());
  EXPECT_EQ(E_FAIL, presenter->DeliverFrame(0, 1, nullptr, nullptr)) << "nothing connected";
  EXPECT_EQ(S_OK, presenter->Connect(filter)) << "connects again after a disconnect";
  DestroyWindow(hWnd);
}

// The failure shows in two places, the result code and the message text. The object itself is
// still constructed and must be released in the normal way, which the pointer does.
TEST(SubPicAllocatorPresenter, AnInvalidWindowFailsWithItsMessage) {
  HRESULT hr = S_OK;
  CString error;
  // The base leaves these two methods to its subclasses, so even a presenter that is never used
  // has to define them.
  struct Bare : CSubPicAllocatorPresenterImpl {
    Bare(HRESULT& hr, CString* error) : CSubPicAllocatorPresenterImpl(nullptr, hr, error) {}
    STDMETHODIMP CreateRenderer(IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP_(bool) Paint(bool) override { return true; }
  };
  CComPtr<ISubPicAllocatorPresenter3> bare = new Bare(hr, &error);
  EXPECT_EQ(E_INVALIDARG, hr);
  EXPECT_EQ(error, CString(L"Invalid window handle in ISubPicAllocatorPresenterImpl\n"));
}

TEST(SubPicAllocatorPresenter, TheTextureTakesTheWindowsShapeWithinTheLimit) {
  // For 3000 x 2000 the limit's area is 2560 * 1440 = 3,686,400 pixels; at a shape of 3:2 the
  // height is sqrt(3,686,400 / 1.5), about 1568, and the width 2352. The same rule would give the
  // 4K window 2560 x 1440, but an exact half is expected there.
  struct Case {
    SIZE window, expected;
  } cases[] = {
      {{1280, 720}, {1280, 720}},
      {{3840, 2160}, {1920, 1080}},  // a 4K window: half in each direction
      {{3000, 2000}, {2352, 1568}},  // the shape at 2560 x 1440's area
      {{2560, 1440}, {2560, 1440}},
  };
  HWND hWnd = TestWindow();
  for (const auto& c : cases) {
    HRESULT hr = S_OK;
    // A new presenter for each case starts without a position and with its paint count at zero,
    // which the checks for exactly one paint depend on.
    CComPtr<TestPresenter> presenter = new TestPresenter(hWnd, hr);
    presenter->UseMemoryQueue(SIZE{2560, 1440});
    presenter->SetPosition(RECT{0, 0, c.window.cx, c.window.cy}, RECT{0, 0, c.window.cx, c.window.cy});
    EXPECT_EQ(presenter->CurrentTextureSize().cx, c.expected.cx) << c.window.cx;
    EXPECT_EQ(presenter->CurrentTextureSize().cy, c.expected.cy) << c.window.cx;
    EXPECT_EQ(presenter->paints, 1);
    RECT w{}, v{};
    presenter->GetPosition(&w, &v);
    EXPECT_EQ(w.right, c.window.cx);
    // The same rectangles again: no paint.
    presenter->SetPosition(w, v);
    EXPECT_EQ(presenter->paints, 1);
  }
  DestroyWindow(hWnd);
}

// Covers settings that work without a queue or allocator. A setter that changes something takes
// effect and, for the delay, asks for a paint; one that repeats the present value does nothing or
// answers S_FALSE.
TEST(SubPicAllocatorPresenter, DelayAngleAndTransform) {
  HRESULT hr = S_OK;
  HWND hWnd = TestWindow();
  CComPtr<TestPresenter> presenter = new TestPresenter(hWnd, hr);
  presenter->SetSubtitleDelay(500);
  EXPECT_EQ(presenter->GetSubtitleDelay(), 500);
  EXPECT_EQ(presenter->paints, 1);
  presenter->SetSubtitleDelay(500);
  EXPECT_EQ(presenter->paints, 1) << "an unchanged delay does nothing";
  presenter->SetSubtitleDelay(-1234);
  EXPECT_EQ(presenter->GetSubtitleDelay(), -1234);

  // The identity keeps the corners and gives each w one half.
  float quad[4][3];
  // Corner 0 is the top left and corner 3 the bottom right; each holds x, y and then w as its
  // third value.
  presenter->TransformQuad(RECT{10, 20, 110, 70}, quad);
  EXPECT_FLOAT_EQ(quad[0][0], 10);
  EXPECT_FLOAT_EQ(quad[3][1], 70);
  EXPECT_FLOAT_EQ(quad[2][2], 0.5f);

  presenter->SetNativeVideoSize(SIZE{1920, 1080});
  EXPECT_EQ(S_OK, presenter->SetDefaultVideoAngle(0, 0, 1.6f));
  EXPECT_TRUE(presenter->IsRotated()) << "1.6 snaps to a quarter turn";
  // A quarter turn swaps the reported sides, so 1920 x 1080 becomes 1080 x 1920.
  EXPECT_EQ(presenter->GetVideoSize(false).cx, 1080);
  EXPECT_EQ(presenter->GetVideoSize(false).cy, 1920);
  EXPECT_EQ(S_FALSE, presenter->SetDefaultVideoAngle(0, 0, 1.5707964f)) << "the stored angle is the snapped one";
  // A quarter turn about z with the aspect scale: x' = -y / a, y' = x * a.
  const float a = 1080.0f / 1920.0f;
  EXPECT_NEAR(presenter->Transform()[0][1], -1 / a, 1e-5);
  EXPECT_NEAR(presenter->Transform()[1][0], a, 1e-5);
  // The comparison is exact on purpose: the cosine of a quarter turn in floating point is a tiny
  // number and not zero, so it has to be cleared explicitly.
  EXPECT_EQ(presenter->Transform()[0][0], 0.0f) << "tiny products are zero";
  EXPECT_EQ(S_OK, presenter->SetDefaultVideoAngle(0, 0, 3.1f));
  // The angle is now close to a half turn, which keeps width and height in place and therefore
  // does not count as rotated.
  EXPECT_FALSE(presenter->IsRotated());
  // The default angle has just been changed, yet zero is still reported as unchanged here, so the
  // two angles are kept apart.
  EXPECT_EQ(S_FALSE, presenter->SetVideoAngle(0, 0, 0));
  DestroyWindow(hWnd);
}

TEST(SubPicAllocatorPresenter, FramesCopyToABottomUpDibTurnedByTheDefaultAngle) {
  HRESULT hr = S_OK;
  HWND hWnd = TestWindow();
  CComPtr<TestPresenter> presenter = new TestPresenter(hWnd, hr);
  // A 3 x 2 surface: pixel value 10 * row + column.
  const DWORD surface[2][3] = {{0, 1, 2}, {10, 11, 12}};
  const CSubPicAllocatorPresenterImpl::SurfaceDesc desc{3, 2};
  const CSubPicAllocatorPresenterImpl::LockedSurface locked{12, reinterpret_cast<const BYTE*>(surface)};
  // Room for the header and six 32-bit pixels. Both the 3 x 2 and the turned 2 x 3 picture fit, so
  // the buffer is never resized and the header pointer taken below stays valid.
  std::vector<BYTE> dib(sizeof(BITMAPINFOHEADER) + 6 * 4);
  auto pixels = [&] {
    const auto* p = reinterpret_cast<const DWORD*>(dib.data() + sizeof(BITMAPINFOHEADER));
    return std::vector<DWORD>(p, p + 6);
  };
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(dib.data());

  ASSERT_EQ(S_OK, presenter->CopyFrameToDIB(desc, locked, dib.data()));
  EXPECT_EQ(header->biWidth, 3);
  EXPECT_EQ(header->biBitCount, 32);
  EXPECT_EQ(header->biSizeImage, 24u);
  EXPECT_EQ(pixels(), (std::vector<DWORD>{10, 11, 12, 0, 1, 2})) << "last row first";

  presenter->SetDefaultVideoAngle(0, 0, 1.5707964f);
  // In the formula i is the column and j the row of G. The value 12 at i = 2, j = 0 goes to 3 * 2
  // - 0 - 1 = 5, the last place, and the value 0 at i = 0, j = 1 goes to 2 - 1 - 1 = 0.
  ASSERT_EQ(S_OK, presenter->CopyFrameToDIB(desc, locked, dib.data()));
  EXPECT_EQ(header->biWidth, 2);
  EXPECT_EQ(header->biHeight, 3);
  // Gathered G = {10,11,12 / 0,1,2}; pixel (i, j) goes to (i + 1) * 2 - j - 1.
  EXPECT_EQ(pixels(), (std::vector<DWORD>{0, 10, 1, 11, 2, 12}));

  // The new angle replaces the quarter turn and is not added to it. A half turn reverses the six
  // gathered pixels: 10, 11, 12, 0, 1, 2 read backwards.
  presenter->SetDefaultVideoAngle(0, 0, 3.1415927f);
  ASSERT_EQ(S_OK, presenter->CopyFrameToDIB(desc, locked, dib.data()));
  EXPECT_EQ(header->biWidth, 3);
  EXPECT_EQ(pixels(), (std::vector<DWORD>{2, 1, 0, 12, 11, 10})) << "a half turn";
  DestroyWindow(hWnd);
}

TEST(SubPicAllocatorPresenter, ConsumerOptions) {
  HRESULT hr = S_OK;
  HWND hWnd = TestWindow();
  CComPtr<TestPresenter> presenter = new TestPresenter(hWnd, hr);
  // The cast picks one interface of the presenter to start the query from, since the class has
  // several and a bare conversion to IUnknown would be ambiguous.
  CComQIPtr<ISubRenderConsumer2> consumer(static_cast<ISubPicAllocatorPresenter3*>(presenter));
  ASSERT_TRUE(consumer);
  CComQIPtr<ISubRenderOptions> options(consumer);
  ASSERT_TRUE(options);

  int level = -1;
  EXPECT_EQ(S_OK, consumer->GetInt("supportedLevels", &level));
  EXPECT_EQ(level, 0);
  EXPECT_EQ(E_INVALIDARG, consumer->GetInt("SupportedLevels", &level)) << "names are case-sensitive";
  EXPECT_EQ(E_POINTER, consumer->GetInt("supportedLevels", nullptr));
  ULONGLONG frame = 0;
  EXPECT_EQ(S_OK, consumer->GetUlonglong("frameRate", &frame));
  // No rate was set in this test, so this is the initial frame time: 40 ms, or 25 frames per
  // second.
  EXPECT_EQ(frame, 400000u);
  RECT rect{};
  EXPECT_EQ(S_OK, consumer->GetRect("videoOutputRect", &rect));
  EXPECT_EQ(rect.left, 10) << "the window rectangle while the video rectangle is empty";
  EXPECT_EQ(rect.right, 650);
  presenter->SetPosition(RECT{0, 0, 800, 600}, RECT{100, 50, 740, 410});
  EXPECT_EQ(S_OK, consumer->GetRect("subtitleTargetRect", &rect));
  // The target rectangle is relative to the video's corner: 100..740 by 50..410 becomes 0..640 by
  // 0..360.
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.right, 640);
  EXPECT_EQ(rect.bottom, 360);
  ULONG merit = 0;
  EXPECT_EQ(S_OK, consumer->GetMerit(&merit));
  EXPECT_EQ(merit, 0x40000u);
  bool flag;
  EXPECT_EQ(E_INVALIDARG, consumer->GetBool("anything", &flag));
  EXPECT_EQ(E_INVALIDARG, consumer->SetInt("anything", 1));

  // Starting chars at -1 shows that GetString writes the length in the failing case as well, where
  // the string stays null and the length is 0. A returned string belongs to the caller, so it is
  // copied first and then given back with LocalFree.
  auto text = [&](const char* name, HRESULT expected = S_OK) {
    LPWSTR value = nullptr;
    int chars = -1;
    EXPECT_EQ(expected, consumer->GetString(name, &value, &chars)) << name;
    CStringW result(value ? value : L"");
    EXPECT_EQ(chars, result.GetLength());
    if (value) LocalFree(value);
    return result;
  };
  EXPECT_EQ(text("name"), CStringW(L"QMV-KX"));
  EXPECT_EQ(text("colour", E_INVALIDARG), CStringW(L""));
  EXPECT_EQ(text("yuvMatrix"), CStringW(L"None")) << "no video type yet";

  // With flags 0 the size decides: up to 576 lines, whatever the sign of the height, gives 601,
  // while 1024 x 577 gives 709. With 0x80 set, the value shifted by 15 names the matrix (2, 3, 4
  // and 7 here), and zero falls back to the size. The range is PC with 0x1000 and TV in the other
  // cases.
  struct Case {
    LONG width, height;
    DWORD flags;
    const wchar_t* expected;
  } cases[] = {
      {1920, 1080, 0, L"TV.709"},
      {720, 576, 0, L"TV.601"},
      {720, -576, 0, L"TV.601"},
      {1024, 577, 0, L"TV.709"},
      {1920, 1080, 0x80 | 0x1000 | (4u << 15), L"PC.2020"},
      {1920, 1080, 0x80 | 0x2000 | (2u << 15), L"TV.601"},
      {720, 480, 0x80, L"TV.601"},
      {1280, 720, 0x80, L"TV.709"},
      {1280, 720, 0x80 | (3u << 15), L"TV.240M"},
      {1280, 720, 0x80 | (7u << 15), L"TV.none"},
  };
  for (const auto& c : cases) {
    CMediaType mt;
    mt.majortype = MEDIATYPE_Video;
    mt.formattype = FORMAT_VideoInfo2;
    auto* vih2 = reinterpret_cast<VIDEOINFOHEADER2*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
    // The buffer is cleared because only three of its fields are set below, and the rest would
    // otherwise be undefined.
    std::memset(vih2, 0, sizeof(VIDEOINFOHEADER2));
    vih2->bmiHeader.biWidth = c.width;
    vih2->bmiHeader.biHeight = c.height;
    vih2->dwControlFlags = c.flags;
    presenter->SetVideoMediaType(mt);
    EXPECT_EQ(text("yuvMatrix"), CStringW(c.expected)) << c.width << "x" << c.height << " flags " << c.flags;
  }
  DestroyWindow(hWnd);
}

// The queue length survives while no libass switch is on and drops to 0 once one is. The second
// call needs the settings stored again first, as the function works on the process-wide copy and
// not on the local one.
TEST(SubPicAllocatorPresenter, TheLibassSwitchesEndTheQueueAhead) {
  SubPicPresenterSettings settings;
  settings.queue.nSize = 10;
  SetSubPicPresenterSettings(settings);
  DropSubPicQueueAheadForLibass();
  EXPECT_EQ(GetSubPicPresenterSettings().queue.nSize, 10);
  settings.renderSRTUsingLibass = true;
  SetSubPicPresenterSettings(settings);
  DropSubPicQueueAheadForLibass();
  EXPECT_EQ(GetSubPicPresenterSettings().queue.nSize, 0);
  // Restores the defaults, since presenters and queues in later tests of the same process would
  // otherwise see the libass switch and the empty queue.
  SetSubPicPresenterSettings(SubPicPresenterSettings{});
}
