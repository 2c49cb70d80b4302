// Swap chains presenting into their windows, present statistics, event
// queries, and the states a device goes through when the display mode
// changes under it or the driver loses it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/Device.h"
#include "platform/d3d9/d3d9.h"
#include "platform/threads/profileapi.h"
#include "platform/user/Monitors.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/winuser.h"

namespace {

namespace user = qmv::platform::user;

// A function-local static registers the window class on the first call only; a second registration
// of the same name would fail. The popup has no border, so its client area is exactly width by
// height. That is what lets a chain created with a zero back buffer size come out at 40 for a 40
// by 40 window.
HWND ChainWindow(int width, int height) {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"QmvD3D9Chains";
    return RegisterClassExW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return CreateWindowExW(0, L"QmvD3D9Chains", L"", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                         nullptr, nullptr);
}

// The colour of a client pixel of the window, without alpha.
uint32_t Pixel(HWND window, int x, int y) {
  auto pixels = user::CaptureWindow(window, true);
  // The marker lies above 0xFFFFFF while a real result is masked to 24 bits, so a failed capture
  // or a point outside the image can't match an expected colour.
  if (!pixels || x >= pixels->Width() || y >= pixels->Height()) return 0xDEADBEEF;
  return pixels->Row(y)[x] & 0xFFFFFF;
}

// Colours the back buffer only; nothing reaches the window until a Present. A null rect fills the
// whole buffer. The ASSERT leaves just this function, so the calling test goes on after a failure
// here.
void Fill(IDirect3DDevice9* device, IDirect3DSwapChain9* chain, D3DCOLOR color, const RECT* rect = nullptr) {
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  EXPECT_EQ(device->ColorFill(back, rect, color), D3D_OK);
  // GetBackBuffer handed out a reference. The tests expect the final Release of chains and devices
  // to return 0, so what is borrowed has to go back at once.
  back->Release();
}

// Holds one window, at most one Direct3D object and one device, and the monitor list as it was
// before the test. A test that releases the device or the Direct3D object itself must set the
// member to null, or TearDown releases it a second time.
class SwapChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before anything is changed: TearDown restores this list, and ChangeDisplayMode derives
    // its new mode from it.
    m_monitors = user::Monitors();
    m_window = ChainWindow(48, 32);
    ASSERT_NE(m_window, nullptr);
  }
  void TearDown() override {
    // The device goes before the object that created it, and both before the window they present
    // into. A count of 0 also shows that the test left no reference behind.
    if (m_device) {
      EXPECT_EQ(m_device->Release(), 0u);
    }
    if (m_d3d) {
      EXPECT_EQ(m_d3d->Release(), 0u);
    }
    if (m_window) DestroyWindow(m_window);
    user::SetMonitors(m_monitors);
  }

  // A windowed device on m_window, of Direct3DCreate9Ex or of Direct3DCreate9.
  void Make(bool ex) {
    // Both branches end with m_d3d owning the object, so the rest of the set-up is shared. The Ex
    // device also comes from plain CreateDevice, and tests reach its extra methods by casting
    // m_device, which is valid only after Make(true). A failed ASSERT returns from Make alone and
    // leaves m_device null.
    if (ex) {
      IDirect3D9Ex* d3d = nullptr;
      ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d), D3D_OK);
      m_d3d = d3d;
    } else {
      m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
      ASSERT_NE(m_d3d, nullptr);
      void* none = nullptr;
      // The classic object has to refuse the Ex interface, otherwise the two kinds of device could
      // not be told apart by the cases below.
      EXPECT_EQ(m_d3d->QueryInterface(__uuidof(IDirect3D9Ex), &none), E_NOINTERFACE);
    }
    // Back buffer size and format stay zero, which for a windowed device means taking them from
    // the window and the current display mode.
    D3DPRESENT_PARAMETERS parameters{};
    parameters.Windowed = TRUE;
    parameters.SwapEffect = D3DSWAPEFFECT_COPY;
    parameters.hDeviceWindow = m_window;
    ASSERT_EQ(m_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                  &parameters, &m_device),
              D3D_OK);
    // Kept for the tests that reset. They pass a copy, since Reset takes a pointer it may write
    // through.
    m_parameters = parameters;
  }

  // Chain 0 is the one the device made for itself. The caller gets a reference and must release
  // it; on failure the result is null with the expectation already recorded.
  IDirect3DSwapChain9* Implicit() {
    IDirect3DSwapChain9* chain = nullptr;
    EXPECT_EQ(m_device->GetSwapChain(0, &chain), D3D_OK);
    return chain;
  }

  // The primary monitor's refresh rate changed, as a mode switch by another
  // program does.
  void ChangeDisplayMode() {
    // Starts from the saved list and not from the current one, so repeated calls give the same
    // changed mode: a saved 60 Hz becomes 75 each time, and a saved 75 becomes 60. Only the rate
    // differs; the size stays.
    auto monitors = m_monitors;
    monitors[0].mode.refresh = monitors[0].mode.refresh == 75 ? 60 : 75;
    user::SetMonitors(monitors);
  }

  std::vector<user::MonitorDesc> m_monitors;
  HWND m_window = nullptr;
  IDirect3D9* m_d3d = nullptr;
  IDirect3DDevice9* m_device = nullptr;
  D3DPRESENT_PARAMETERS m_parameters{};
};

TEST_F(SwapChainTest, AnAdditionalChainPresentsIntoItsOwnWindowAtTheRectangleAsked) {
  Make(true);
  HWND other = ChainWindow(40, 40);
  ASSERT_NE(other, nullptr);
  D3DPRESENT_PARAMETERS parameters{};
  parameters.Windowed = TRUE;
  parameters.SwapEffect = D3DSWAPEFFECT_COPY;
  parameters.hDeviceWindow = other;
  IDirect3DSwapChain9* chain = nullptr;
  ASSERT_EQ(m_device->CreateAdditionalSwapChain(&parameters, &chain), D3D_OK);
  EXPECT_EQ(parameters.BackBufferWidth, 40u);  // the window's size
  // The device's own chain counts too: index 0 is that one, index 1 the new one, and index 2 is
  // already out of range.
  EXPECT_EQ(m_device->GetNumberOfSwapChains(), 2u);
  IDirect3DSwapChain9* same = nullptr;
  ASSERT_EQ(m_device->GetSwapChain(1, &same), D3D_OK);
  EXPECT_EQ(same, chain);
  // GetSwapChain added a reference to the same object. Without this release the chain's last
  // Release further down would not return 0.
  same->Release();
  IDirect3DSwapChain9* none = nullptr;
  EXPECT_EQ(m_device->GetSwapChain(2, &none), D3DERR_INVALIDCALL);
  EXPECT_EQ(none, nullptr);

  // Blue over the whole window, then the chain's red quarter into a
  // rectangle of it, while the device's own chain shows green in its window.
  Fill(m_device, chain, D3DCOLOR_XRGB(0, 0, 255));
  ASSERT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
  const RECT quarter{0, 0, 20, 20};
  Fill(m_device, chain, D3DCOLOR_XRGB(255, 0, 0), &quarter);
  // The 20 by 20 source is shrunk into 12 by 12 pixels. Right and bottom are exclusive, so red
  // covers x 24 to 35 and y 8 to 19.
  const RECT into{24, 8, 36, 20};
  ASSERT_EQ(chain->Present(&quarter, &into, nullptr, nullptr, 0), D3D_OK);
  IDirect3DSwapChain9* own = Implicit();
  ASSERT_NE(own, nullptr);
  Fill(m_device, own, D3DCOLOR_XRGB(0, 255, 0));
  ASSERT_EQ(own->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);

  // The first three points are the middle and two opposite corners of the red area. The next three
  // lie just past its left, right and bottom edges, where the blue of the first Present must
  // remain.
  EXPECT_EQ(Pixel(other, 30, 14), 0xFF0000u);
  EXPECT_EQ(Pixel(other, 24, 8), 0xFF0000u);
  EXPECT_EQ(Pixel(other, 35, 19), 0xFF0000u);
  EXPECT_EQ(Pixel(other, 23, 14), 0x0000FFu);
  EXPECT_EQ(Pixel(other, 36, 14), 0x0000FFu);
  EXPECT_EQ(Pixel(other, 30, 20), 0x0000FFu);
  EXPECT_EQ(Pixel(other, 5, 30), 0x0000FFu);
  EXPECT_EQ(Pixel(m_window, 5, 5), 0x00FF00u);

  // The device's chain shown in the other window through the override.
  const RECT corner{0, 0, 8, 8};
  // With no source rectangle the whole green back buffer is squeezed into the 8 by 8 corner. It is
  // still green after the earlier Present because the COPY swap effect keeps the buffer's
  // contents. The red area outside the corner must survive.
  ASSERT_EQ(m_device->Present(nullptr, &corner, other, nullptr), D3D_OK);
  EXPECT_EQ(Pixel(other, 4, 4), 0x00FF00u);
  EXPECT_EQ(Pixel(other, 30, 14), 0xFF0000u);

  D3DPRESENT_PARAMETERS kept{};
  ASSERT_EQ(chain->GetPresentParameters(&kept), D3D_OK);
  EXPECT_EQ(kept.hDeviceWindow, other);
  IDirect3DDevice9* owner = nullptr;
  ASSERT_EQ(chain->GetDevice(&owner), D3D_OK);
  EXPECT_EQ(owner, m_device);
  // GetDevice adds a reference to the device, which would otherwise show up as a nonzero count in
  // TearDown.
  owner->Release();
  own->Release();
  // Releasing the last reference also takes the chain off the device's list, so the count drops
  // back from 2 to 1.
  EXPECT_EQ(chain->Release(), 0u);
  EXPECT_EQ(m_device->GetNumberOfSwapChains(), 1u);
  DestroyWindow(other);

  // Only the device's own chain may take the screen.
  parameters = {};
  // Size, format and swap effect are filled in as full screen needs them, so the refusal does not
  // come from a field left at zero.
  parameters.Windowed = FALSE;
  parameters.SwapEffect = D3DSWAPEFFECT_FLIP;
  parameters.hDeviceWindow = m_window;
  parameters.BackBufferWidth = 64;
  parameters.BackBufferHeight = 64;
  parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
  EXPECT_EQ(m_device->CreateAdditionalSwapChain(&parameters, &chain), D3DERR_INVALIDCALL);
}

TEST_F(SwapChainTest, PresentsAreCountedWithTheRefreshTheyWereShownIn) {
  Make(true);
  IDirect3DSwapChain9* chain = Implicit();
  ASSERT_NE(chain, nullptr);
  IDirect3DSwapChain9Ex* ex = nullptr;
  ASSERT_EQ(chain->QueryInterface(__uuidof(IDirect3DSwapChain9Ex), reinterpret_cast<void**>(&ex)), S_OK);
  // The object stays alive through the reference that QueryInterface added; from here on ex is the
  // only one held.
  chain->Release();
  // Starting at 99 shows that the call really writes the 0.
  UINT count = 99;
  ASSERT_EQ(ex->GetLastPresentCount(&count), D3D_OK);
  EXPECT_EQ(count, 0u);

  D3DPRESENTSTATS first{}, second{};
  ASSERT_EQ(ex->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
  ASSERT_EQ(ex->GetPresentStats(&first), D3D_OK);
  // One present goes through the chain and one through the device. Both land on the same chain, so
  // its count goes from 1 to 2.
  ASSERT_EQ(static_cast<IDirect3DDevice9Ex*>(m_device)->PresentEx(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
  ASSERT_EQ(ex->GetPresentStats(&second), D3D_OK);
  LARGE_INTEGER now{};
  // Read after both statistics were fetched, so it is an upper bound for the refresh time they
  // report.
  QueryPerformanceCounter(&now);
  EXPECT_EQ(first.PresentCount, 1u);
  EXPECT_EQ(second.PresentCount, 2u);
  ASSERT_EQ(ex->GetLastPresentCount(&count), D3D_OK);
  EXPECT_EQ(count, 2u);
  // Not strictly greater, since two presents in quick succession can fall into the same refresh.
  EXPECT_GE(second.PresentRefreshCount, first.PresentRefreshCount);
  EXPECT_EQ(second.SyncRefreshCount, second.PresentRefreshCount);
  EXPECT_GT(second.SyncQPCTime.QuadPart, 0);
  EXPECT_LE(second.SyncQPCTime.QuadPart, now.QuadPart);

  // The refresh's start lies within one period before the counter's now.
  D3DDISPLAYMODEEX mode{};
  // The caller has to set Size before the structure is passed in.
  mode.Size = sizeof mode;
  D3DDISPLAYROTATION rotation{};
  ASSERT_EQ(ex->GetDisplayModeEx(&mode, &rotation), D3D_OK);
  EXPECT_EQ(mode.Width, m_monitors[0].mode.width);
  EXPECT_EQ(rotation, D3DDISPLAYROTATION_IDENTITY);
  D3DRASTER_STATUS raster{};
  ASSERT_EQ(ex->GetRasterStatus(&raster), D3D_OK);
  EXPECT_LT(raster.ScanLine, mode.Height);
  // Whether the call falls into the vertical blank depends on timing, so the zero scan line is
  // checked only when it does.
  if (raster.InVBlank) {
    EXPECT_EQ(raster.ScanLine, 0u);
  }
  // The device has a single chain, numbered 0, so index 1 is refused by both calls.
  EXPECT_EQ(m_device->GetRasterStatus(1, &raster), D3DERR_INVALIDCALL);
  EXPECT_EQ(static_cast<IDirect3DDevice9Ex*>(m_device)->GetDisplayModeEx(1, &mode, nullptr), D3DERR_INVALIDCALL);
  ex->Release();
}

TEST_F(SwapChainTest, EventQueriesAnswerThatTheWorkIsDone) {
  Make(true);
  // A null result pointer only asks whether the query type is supported; no query is created.
  EXPECT_EQ(m_device->CreateQuery(D3DQUERYTYPE_EVENT, nullptr), D3D_OK);
  EXPECT_EQ(m_device->CreateQuery(static_cast<D3DQUERYTYPE>(9), nullptr), D3DERR_NOTAVAILABLE);  // occlusion
  IDirect3DQuery9* query = nullptr;
  ASSERT_EQ(m_device->CreateQuery(D3DQUERYTYPE_EVENT, &query), D3D_OK);
  EXPECT_EQ(query->GetType(), D3DQUERYTYPE_EVENT);
  EXPECT_EQ(query->GetDataSize(), sizeof(BOOL));
  // An event query marks one point in the command stream, so it has an end but no beginning.
  EXPECT_EQ(query->Issue(D3DISSUE_BEGIN), D3DERR_INVALIDCALL);
  // Gives the device some work for the event to come after.
  ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
  ASSERT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
  BOOL done = FALSE;
  // Asked once, without polling: an S_FALSE for work still under way would fail the test, so the
  // flushing call must come back with the work finished.
  EXPECT_EQ(query->GetData(&done, sizeof done, D3DGETDATA_FLUSH), S_OK);
  EXPECT_TRUE(done);
  // A null buffer of size 0 asks for the status alone, while the 1-byte buffer below is too small
  // for a BOOL and is refused.
  EXPECT_EQ(query->GetData(nullptr, 0, 0), S_OK);
  char small = 0;
  EXPECT_EQ(query->GetData(&small, 1, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(query->Release(), 0u);
}

// How each kind of device takes a display mode change, and a reset after it.
TEST_F(SwapChainTest, ADisplayChangeLosesAClassicDeviceUntilResetAndIsReportedToAnExDevice) {
  // The fields present and cooperative are the results expected of Present and
  // TestCooperativeLevel after the mode change. The state field is what CheckDeviceState returns
  // and is compared for the Ex device only. shown tells whether the frame presented after the
  // change reaches the window.
  struct Case {
    bool ex;
    HRESULT present, cooperative, state;
    bool shown;
  };
  // The classic device fails Present but reports DEVICENOTRESET, which tells the program that a
  // reset may now succeed. The Ex device gets a success code that merely mentions the change, so a
  // caller testing for failure carries on.
  const Case cases[] = {
      {false, D3DERR_DEVICELOST, D3DERR_DEVICENOTRESET, D3DERR_DEVICELOST, false},
      {true, S_PRESENT_MODE_CHANGED, D3D_OK, S_PRESENT_MODE_CHANGED, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ex ? "Direct3DCreate9Ex" : "Direct3DCreate9");
    Make(c.ex);
    IDirect3DSwapChain9* chain = Implicit();
    ASSERT_NE(chain, nullptr);
    Fill(m_device, chain, D3DCOLOR_XRGB(0, 0, 255));
    ASSERT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);

    ChangeDisplayMode();
    Fill(m_device, chain, D3DCOLOR_XRGB(255, 0, 0));
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), c.present);
    // Red was drawn after the change. A lost device leaves the earlier blue frame standing, while
    // the Ex device replaces it.
    EXPECT_EQ(Pixel(m_window, 10, 10), c.shown ? 0xFF0000u : 0x0000FFu);
    EXPECT_EQ(m_device->TestCooperativeLevel(), c.cooperative);
    if (c.ex) {
      EXPECT_EQ(static_cast<IDirect3DDevice9Ex*>(m_device)->CheckDeviceState(nullptr), c.state);
    } else {
      // Lost stays lost, even with the old mode back.
      user::SetMonitors(m_monitors);
      EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), c.present);
      // Puts the changed mode back, so that the classic device is also reset under a mode other
      // than the one it was created in.
      ChangeDisplayMode();
    }
    // Given up before the reset and fetched again after it, so no reference to the old chain is
    // held across Reset.
    chain->Release();

    D3DPRESENT_PARAMETERS parameters = m_parameters;
    ASSERT_EQ(m_device->Reset(&parameters), D3D_OK);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);
    chain = Implicit();
    Fill(m_device, chain, D3DCOLOR_XRGB(0, 255, 0));
    chain->Release();
    // The display still has the changed rate. A plain D3D_OK shows that the reset made this mode
    // the device's new starting point, for the Ex device as well.
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(Pixel(m_window, 10, 10), 0x00FF00u);

    EXPECT_EQ(m_device->Release(), 0u);
    // Cleared so that the next case's Make starts afresh and TearDown does not release the same
    // pointers again.
    m_device = nullptr;
    EXPECT_EQ(m_d3d->Release(), 0u);
    m_d3d = nullptr;
    // The next device must be created in the saved mode. Otherwise its ChangeDisplayMode call
    // would set the mode that is already there, and nothing would be lost.
    user::SetMonitors(m_monitors);
  }
}

// Full-screen parameters for m_window at a size and rate.
D3DPRESENT_PARAMETERS FullScreen(HWND window, UINT width, UINT height, UINT refresh) {
  // Full screen needs an explicit back buffer format, unlike a windowed device. A refresh of 0,
  // D3DPRESENT_RATE_DEFAULT, leaves the rate to the device.
  D3DPRESENT_PARAMETERS parameters{};
  parameters.Windowed = FALSE;
  parameters.SwapEffect = D3DSWAPEFFECT_FLIP;
  parameters.hDeviceWindow = window;
  parameters.BackBufferWidth = width;
  parameters.BackBufferHeight = height;
  parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
  parameters.FullScreen_RefreshRateInHz = refresh;
  return parameters;
}

// The Ex calls take this beside the present parameters, and the two must agree in size, rate and
// format. X8R8G8B8 is therefore the same format that FullScreen asks for.
D3DDISPLAYMODEEX ModeEx(UINT width, UINT height, UINT refresh) {
  D3DDISPLAYMODEEX mode{};
  mode.Size = sizeof mode;
  mode.Width = width;
  mode.Height = height;
  mode.RefreshRate = refresh;
  mode.Format = D3DFMT_X8R8G8B8;
  mode.ScanLineOrdering = D3DSCANLINEORDERING_PROGRESSIVE;
  return mode;
}

// The primary monitor's mode as the system has it, "WxH@R".
std::string ScreenMode() {
  // Asks for the monitor list anew on each call, so it sees mode switches made by a device since
  // the last look.
  const user::DisplayMode mode = user::Monitors()[0].mode;
  return std::to_string(mode.width) + "x" + std::to_string(mode.height) + "@" + std::to_string(mode.refresh);
}

// Replaces the machine's monitors with a single described screen at 1920x1080@60, so the modes on
// offer and the switches recorded are the same on every machine.
class FullScreenDeviceTest : public SwapChainTest {
 protected:
  void SetUp() override {
    // The base set-up runs first and saves the machine's own list in m_monitors; the edits below
    // go into a copy, so TearDown can still restore it.
    SwapChainTest::SetUp();
    auto monitors = m_monitors;
    monitors.resize(1);
    monitors[0].rect = {0, 0, 1920, 1080};
    monitors[0].work = {0, 0, 1920, 1040};
    monitors[0].mode = {1920, 1080, 60, 32};
    monitors[0].registryMode = monitors[0].mode;
    monitors[0].real = false;
    // 720p at 50 Hz listed before 60 Hz: the default rate must still be the screen's own.
    monitors[0].modes = {{1920, 1080, 60, 32}, {1280, 720, 50, 32}, {1280, 720, 60, 32}, {1024, 768, 60, 32}};
    user::SetMonitors(monitors);
    // Cleared last, so that a test's record begins empty.
    user::ClearDisplayModeChanges();
  }
  void TearDown() override {
    // The base class releases the device, which may itself switch the screen back and add to the
    // record. Clearing comes after that, so nothing carries over into the next test.
    SwapChainTest::TearDown();
    user::ClearDisplayModeChanges();
  }
  // m_d3d takes the reference, so TearDown releases it. The returned pointer is the same object
  // with its Ex type and must not be released by the caller.
  IDirect3D9Ex* Ex() {
    IDirect3D9Ex* d3d = nullptr;
    EXPECT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d), D3D_OK);
    m_d3d = d3d;
    return d3d;
  }
  // The modes the screen was put in since the test began, "WxH@R" each, with
  // "(temporary)" for those that last only while the process runs.
  std::vector<std::string> Changes() {
    std::vector<std::string> list;
    for (const user::DisplayModeChange& change : user::DisplayModeChanges())
      list.push_back(std::to_string(change.mode.width) + "x" + std::to_string(change.mode.height) + "@" +
                     std::to_string(change.mode.refresh) + ((change.flags & CDS_FULLSCREEN) ? " (temporary)" : ""));
    return list;
  }
};

TEST_F(FullScreenDeviceTest, AnExDeviceHoldsItsModeOnTheScreenUntilItIsWindowedOrGone) {
  IDirect3D9Ex* d3d = Ex();
  D3DPRESENT_PARAMETERS parameters = FullScreen(m_window, 1280, 720, 50);
  D3DDISPLAYMODEEX mode = ModeEx(1280, 720, 50);
  IDirect3DDevice9Ex* device = nullptr;
  ASSERT_EQ(d3d->CreateDeviceEx(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                &parameters, &mode, &device),
            D3D_OK);
  // Handed to the member so that Implicit works and TearDown cleans up if an ASSERT ends the test
  // early.
  m_device = device;
  EXPECT_EQ(ScreenMode(), "1280x720@50");
  D3DDISPLAYMODE shown{};
  ASSERT_EQ(device->GetDisplayMode(0, &shown), D3D_OK);
  EXPECT_EQ(shown.Width, 1280u);
  EXPECT_EQ(shown.RefreshRate, 50u);
  // The device's own change is no change under it: it presents as before.
  IDirect3DSwapChain9* chain = Implicit();
  ASSERT_NE(chain, nullptr);
  Fill(m_device, chain, D3DCOLOR_XRGB(0, 0, 255));
  chain->Release();
  EXPECT_EQ(device->PresentEx(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
  EXPECT_EQ(Pixel(m_window, 10, 10), 0x0000FFu);

  // Another full-screen mode, then windowed: the screen's own comes back.
  parameters = FullScreen(m_window, 1024, 768, 60);
  mode = ModeEx(1024, 768, 60);
  ASSERT_EQ(device->ResetEx(&parameters, &mode), D3D_OK);
  EXPECT_EQ(ScreenMode(), "1024x768@60");
  // Full screen without a mode and, below, windowed with a mode are both refused. The list of
  // changes at the end shows that neither attempt touched the screen.
  EXPECT_EQ(device->ResetEx(&parameters, nullptr), D3DERR_INVALIDCALL);
  // Make was not called in this test, so m_parameters is still zero and the back buffer size is
  // left to the window.
  D3DPRESENT_PARAMETERS windowed = m_parameters;
  windowed.Windowed = TRUE;
  windowed.SwapEffect = D3DSWAPEFFECT_COPY;
  windowed.hDeviceWindow = m_window;
  EXPECT_EQ(device->ResetEx(&windowed, &mode), D3DERR_INVALIDCALL);
  ASSERT_EQ(device->ResetEx(&windowed, nullptr), D3D_OK);
  EXPECT_EQ(ScreenMode(), "1920x1080@60");

  // Full screen again, and the device released while it holds the screen.
  parameters = FullScreen(m_window, 1280, 720, 60);
  mode = ModeEx(1280, 720, 60);
  ASSERT_EQ(device->ResetEx(&parameters, &mode), D3D_OK);
  EXPECT_EQ(ScreenMode(), "1280x720@60");
  // The device still holds 1280x720 here; its last Release has to give the screen back without a
  // reset to windowed first.
  EXPECT_EQ(device->Release(), 0u);
  m_device = nullptr;
  EXPECT_EQ(ScreenMode(), "1920x1080@60");
  // The step from 1280x720 to 1024x768 goes straight across, with no return to the desktop mode
  // between them. The two returns carry no temporary mark, since they restore the lasting mode.
  EXPECT_EQ(Changes(), (std::vector<std::string>{"1280x720@50 (temporary)", "1024x768@60 (temporary)", "1920x1080@60",
                                                 "1280x720@60 (temporary)", "1920x1080@60"}));
}

TEST_F(FullScreenDeviceTest, AClassicDeviceTakesTheScreensOwnRateForTheDefaultAndGivesItBackOnReset) {
  m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(m_d3d, nullptr);
  // At 1280x720 the screen offers 50 Hz first and 60 Hz second. Taking the first match would give
  // 50; the current rate of 60 must win.
  D3DPRESENT_PARAMETERS parameters = FullScreen(m_window, 1280, 720, D3DPRESENT_RATE_DEFAULT);
  ASSERT_EQ(m_d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                &parameters, &m_device),
            D3D_OK);
  EXPECT_EQ(ScreenMode(), "1280x720@60");
  EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);
  // The desktop's size and rate, asked for full screen, are the screen's again.
  parameters = FullScreen(m_window, 1920, 1080, 60);
  // The device stays full screen, so this switch is recorded as temporary although the mode equals
  // the desktop's.
  ASSERT_EQ(m_device->Reset(&parameters), D3D_OK);
  EXPECT_EQ(ScreenMode(), "1920x1080@60");
  EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(Changes(), (std::vector<std::string>{"1280x720@60 (temporary)", "1920x1080@60 (temporary)"}));
  EXPECT_EQ(m_device->Release(), 0u);
  m_device = nullptr;
  EXPECT_EQ(ScreenMode(), "1920x1080@60");
}

// Modes the screen does not have, or a mode that does not match the back
// buffer, make no device and leave the screen as it was.
TEST_F(FullScreenDeviceTest, AModeTheScreenCannotShowMakesNoDevice) {
  // withMode false passes a null mode to CreateDeviceEx, and real marks the screen as one whose
  // mode can't be switched.
  struct Case {
    const char* what;
    UINT width, height, refresh;
    bool withMode;
    D3DDISPLAYMODEEX mode;
    bool real;
    HRESULT result;
  };
  // The screen has 1280x720 at 50 and 60 Hz only, and no 800x600. In the third row both sizes
  // exist, so only their disagreement is at fault. The last row is a valid request, hence
  // NOTAVAILABLE and not INVALIDCALL.
  const Case cases[] = {
      {"a rate the screen lacks", 1280, 720, 75, true, ModeEx(1280, 720, 75), false, D3DERR_INVALIDCALL},
      {"a size the screen lacks", 800, 600, 60, true, ModeEx(800, 600, 60), false, D3DERR_INVALIDCALL},
      {"a mode of another size than the back buffer", 1280, 720, 60, true, ModeEx(1024, 768, 60), false,
       D3DERR_INVALIDCALL},
      {"a mode of a 16-bit format", 1280, 720, 60, true,
       [] {
         D3DDISPLAYMODEEX m = ModeEx(1280, 720, 60);
         m.Format = D3DFMT_R5G6B5;
         return m;
       }(),
       false, D3DERR_INVALIDCALL},
      {"no mode for full screen", 1280, 720, 60, false, {}, false, D3DERR_INVALIDCALL},
      {"a display that keeps its own mode", 1280, 720, 60, true, ModeEx(1280, 720, 60), true, D3DERR_NOTAVAILABLE},
  };
  IDirect3D9Ex* d3d = Ex();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The flag is not taken back after its case, so a row with real set must stay last; rows after
    // it would run on the same unswitchable screen.
    if (c.real) {
      auto monitors = user::Monitors();
      monitors[0].real = true;
      user::SetMonitors(monitors);
    }
    D3DPRESENT_PARAMETERS parameters = FullScreen(m_window, c.width, c.height, c.refresh);
    D3DDISPLAYMODEEX mode = c.mode;
    IDirect3DDevice9Ex* device = nullptr;
    EXPECT_EQ(d3d->CreateDeviceEx(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                  &parameters, c.withMode ? &mode : nullptr, &device),
              c.result);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(ScreenMode(), "1920x1080@60");
    // An empty record means the request was turned down before any switch, not switched and then
    // undone.
    EXPECT_TRUE(Changes().empty());
  }
}

TEST_F(SwapChainTest, ARemovedDeviceIsReportedAndCannotBeReset) {
  struct Case {
    bool ex;
    HRESULT present, cooperative, reset;
  };
  // The classic device keeps answering DEVICELOST where a mode change gave DEVICENOTRESET, so a
  // program waiting for permission to reset doesn't get it. On the Ex device TestCooperativeLevel
  // still says D3D_OK; only Present, CheckDeviceState and Reset tell of the removal.
  const Case cases[] = {
      {false, D3DERR_DEVICELOST, D3DERR_DEVICELOST, D3DERR_DEVICELOST},
      {true, D3DERR_DEVICEREMOVED, D3D_OK, D3DERR_DEVICEREMOVED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ex ? "Direct3DCreate9Ex" : "Direct3DCreate9");
    Make(c.ex);
    IDirect3DQuery9* query = nullptr;
    // Created while the device still works, to see how an object that outlives the loss behaves.
    ASSERT_EQ(m_device->CreateQuery(D3DQUERYTYPE_EVENT, &query), D3D_OK);
    ASSERT_TRUE(qmv::platform::d3d9::ReportDeviceLoss(m_device));
    EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), c.present);
    EXPECT_EQ(m_device->TestCooperativeLevel(), c.cooperative);
    if (c.ex) {
      EXPECT_EQ(static_cast<IDirect3DDevice9Ex*>(m_device)->CheckDeviceState(m_window), D3DERR_DEVICEREMOVED);
    }
    D3DPRESENT_PARAMETERS parameters = m_parameters;
    EXPECT_EQ(m_device->Reset(&parameters), c.reset);
    // Issuing still succeeds and the loss comes out in GetData. That result is an error and not
    // S_FALSE, so a loop that polls while the answer is S_FALSE comes to an end.
    EXPECT_EQ(query->Issue(D3DISSUE_END), D3D_OK);
    EXPECT_EQ(query->GetData(nullptr, 0, D3DGETDATA_FLUSH), D3DERR_DEVICELOST);
    // Work on it fails rather than pretending to be done.
    EXPECT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_DRIVERINTERNALERROR);
    query->Release();
    // Even a removed device has to be released down to 0 in the usual way.
    EXPECT_EQ(m_device->Release(), 0u);
    m_device = nullptr;
    EXPECT_EQ(m_d3d->Release(), 0u);
    m_d3d = nullptr;
  }
  EXPECT_FALSE(qmv::platform::d3d9::ReportDeviceLoss(nullptr));
}

}  // namespace
