// A Direct3D 9Ex device on a window: surfaces filled, locked, copied and
// stretched on the Vulkan device, and presented frames landing in the
// window's pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/gdi/surface.h"
#include "platform/user/WindowCapture.h"
#include "platform/user/winuser.h"

namespace {

// The tests run a Direct3D 9Ex device against small surfaces whose expected pixels can be worked
// out by hand. The fixture builds a window, the Direct3D object and a device in that order, and
// takes them down in reverse, checking that the reference counts reach zero. Pixels go in through
// locks, fills and clears, move by stretch, update or present, and come back through a
// system-memory copy, a read-only lock or a capture of the window. A test must therefore release
// each surface it obtains before it ends. Device creation itself is tested without the fixture,
// since it needs calls that fail.
HWND Window(int width, int height) {
  // The static initialiser runs once per process, however many windows are made: registering the
  // same class name a second time would fail.
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"QmvD3D9Video";
    return RegisterClassExW(&wc) != 0;
  }();
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
  // function returns a handle.
  EXPECT_TRUE(registered);
  // A popup has no frame or caption, so the client area is the full width by height and the
  // back-buffer sizes expected below follow directly from the arguments.
  return CreateWindowExW(0, L"QmvD3D9Video", L"", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr, nullptr,
                         nullptr);
}

// Owns the window, the Direct3D object and the device for one test, and hands out surfaces which
// the test itself has to release.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_window = Window(64, 48);
    ASSERT_NE(m_window, nullptr);
    ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &m_d3d), D3D_OK);
    // Width, height, format and count stay zero here, which asks device creation to choose them;
    // the first test checks what it writes back into this structure.
    m_parameters.Windowed = TRUE;
    m_parameters.SwapEffect = D3DSWAPEFFECT_COPY;
    m_parameters.hDeviceWindow = m_window;
    ASSERT_EQ(m_d3d->CreateDeviceEx(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, m_window,
                                    D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &m_parameters,
                                    nullptr, &m_device),
              D3D_OK);
  }
  // gtest calls this even when SetUp stopped at a failed assertion, hence the null checks. The
  // device goes before the object that created it, and the window last, as both were made for it.
  void TearDown() override {
    if (m_device) {
      // Release returns the references left, so a surface or back buffer that a test forgot shows
      // up here as a nonzero count.
      EXPECT_EQ(m_device->Release(), 0u);
    }
    if (m_d3d) {
      EXPECT_EQ(m_d3d->Release(), 0u);
    }
    if (m_window) DestroyWindow(m_window);
  }

  // The caller owns the returned reference. On failure the test is marked failed but carries on
  // with a null pointer, so callers check it before use.
  IDirect3DSurface9* Surface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool) {
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(m_device->CreateOffscreenPlainSurface(width, height, format, pool, &surface, nullptr), D3D_OK);
    return surface;
  }
  // The FALSE makes the target not lockable, which is why its contents are read through Pixels.
  // The caller releases it.
  IDirect3DSurface9* Target(UINT width, UINT height) {
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(
        m_device->CreateRenderTarget(width, height, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &surface, nullptr),
        D3D_OK);
    return surface;
  }
  // The 32-bit pixels of a render target, read through a system-memory copy.
  std::vector<uint32_t> Pixels(IDirect3DSurface9* target) {
    D3DSURFACE_DESC desc{};
    target->GetDesc(&desc);
    // GetRenderTargetData needs a system-memory destination of the same size and format as the
    // target, so the copy is made from the target's own description.
    IDirect3DSurface9* copy = Surface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM);
    std::vector<uint32_t> pixels;
    if (!copy) return pixels;
    EXPECT_EQ(m_device->GetRenderTargetData(target, copy), D3D_OK);
    D3DLOCKED_RECT locked{};
    if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
      // Rows are stepped by the pitch, which may exceed the row's bytes, and packed without
      // padding: pixel (x, y) ends up at index y * width + x. If the lock fails the vector stays
      // empty.
      for (UINT y = 0; y < desc.Height; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
        pixels.insert(pixels.end(), row, row + desc.Width);
      }
      copy->UnlockRect();
    }
    copy->Release();
    return pixels;
  }

  HWND m_window = nullptr;
  IDirect3D9Ex* m_d3d = nullptr;
  IDirect3DDevice9Ex* m_device = nullptr;
  D3DPRESENT_PARAMETERS m_parameters{};
};

// Zero fields in the parameters are filled from the 64 by 48 window, and a later reset with
// explicit sizes replaces the back buffer.
TEST_F(DeviceTest, TheParametersLeftOpenAreFilledFromTheWindow) {
  EXPECT_EQ(m_parameters.BackBufferWidth, 64u);
  EXPECT_EQ(m_parameters.BackBufferHeight, 48u);
  EXPECT_EQ(m_parameters.BackBufferFormat, D3DFMT_X8R8G8B8);
  EXPECT_EQ(m_parameters.BackBufferCount, 1u);
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  D3DSURFACE_DESC desc{};
  ASSERT_EQ(back->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Width, 64u);
  EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_RENDERTARGET));
  IDirect3DSurface9* target = nullptr;
  ASSERT_EQ(m_device->GetRenderTarget(0, &target), D3D_OK);
  // The back buffer is the render target from the start. Both getters add a reference to that one
  // surface, so it is released twice.
  EXPECT_EQ(target, back);
  target->Release();
  back->Release();
  IDirect3DSurface9* none = nullptr;
  // With one back buffer only index 0 exists. An empty target slot is a different case and answers
  // D3DERR_NOTFOUND.
  EXPECT_EQ(m_device->GetBackBuffer(0, 1, D3DBACKBUFFER_TYPE_MONO, &none), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->GetRenderTarget(1, &none), D3DERR_NOTFOUND);

  // The reset works on a copy, leaving the fixture's parameters as they were; the references to
  // the old back buffer have been given up by now.
  D3DPRESENT_PARAMETERS smaller = m_parameters;
  smaller.BackBufferWidth = 32;
  smaller.BackBufferHeight = 16;
  ASSERT_EQ(m_device->ResetEx(&smaller, nullptr), D3D_OK);
  ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  back->GetDesc(&desc);
  EXPECT_EQ(desc.Width, 32u);
  EXPECT_EQ(desc.Height, 16u);
  back->Release();
}

TEST_F(DeviceTest, APresentedFrameLandsInTheWindow) {
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  ASSERT_EQ(m_device->ColorFill(back, nullptr, D3DCOLOR_XRGB(0, 0, 255)), D3D_OK);
  const RECT left{0, 0, 32, 48};
  ASSERT_EQ(m_device->ColorFill(back, &left, D3DCOLOR_XRGB(255, 0, 0)), D3D_OK);
  // Only columns 56 to 63 and rows 40 to 47 are left after clipping to 64 by 48, so (60, 45) turns
  // green while (60, 39), one row above, stays blue.
  const D3DRECT corner{56, 40, 80, 60};  // reaches past the target: clipped
  ASSERT_EQ(m_device->Clear(1, &corner, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 255, 0), 1.0f, 0), D3D_OK);
  back->Release();
  ASSERT_EQ(m_device->PresentEx(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
  auto pixels = qmv::platform::user::CaptureWindow(m_window, true);
  ASSERT_NE(pixels, nullptr);
  ASSERT_EQ(pixels->Width(), 64);
  // The mask drops the top byte, which carries no colour in X8R8G8B8.
  EXPECT_EQ(pixels->Row(10)[5] & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(pixels->Row(10)[50] & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(pixels->Row(45)[60] & 0xFFFFFF, 0x00FF00u);
  EXPECT_EQ(pixels->Row(39)[60] & 0xFFFFFF, 0x0000FFu);

  // The left half of the frame stretched over the whole window.
  const RECT source{0, 0, 32, 48};
  // The copy swap effect keeps the back buffer's contents after a present, so the same frame can
  // be shown again. Window column 50 now samples source column 25, which is red.
  ASSERT_EQ(m_device->Present(&source, nullptr, nullptr, nullptr), D3D_OK);
  pixels = qmv::platform::user::CaptureWindow(m_window, true);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(pixels->Row(10)[50] & 0xFFFFFF, 0xFF0000u);
  // One column wider than the back buffer: a present source is refused, not clipped as the clear
  // rectangle was.
  const RECT outside{0, 0, 65, 48};
  EXPECT_EQ(m_device->Present(&outside, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, LockedPixelsAreStretchedAndReadBack) {
  IDirect3DSurface9* plain = Surface(4, 2, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT);
  ASSERT_NE(plain, nullptr);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(plain->LockRect(&locked, nullptr, 0), D3D_OK);
  // Four pixels of four bytes each, with no padding.
  EXPECT_EQ(locked.Pitch, 16);
  const uint32_t colours[2][4] = {{0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00}, {0x0000FF, 0x808080, 0x102030, 0xFFFF00}};
  for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, colours[y], 16);
  ASSERT_EQ(plain->UnlockRect(), D3D_OK);

  IDirect3DSurface9* target = Target(8, 4);
  ASSERT_NE(target, nullptr);
  ASSERT_EQ(m_device->StretchRect(plain, nullptr, target, nullptr, D3DTEXF_POINT), D3D_OK);
  std::vector<uint32_t> pixels = Pixels(target);
  ASSERT_EQ(pixels.size(), 32u);
  // Doubling both sides turns each source pixel into a 2 by 2 block: (5, 3) reads colours[1][2],
  // 0x102030.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(pixels[y * 8 + x] & 0xFFFFFF, colours[y / 2][x / 2]) << x << "," << y;

  // Filtering between black and white gives greys; point sampling none.
  const RECT pair{0, 0, 2, 1};
  ASSERT_EQ(m_device->StretchRect(plain, &pair, target, nullptr, D3DTEXF_LINEAR), D3D_OK);
  pixels = Pixels(target);
  int greys = 0;
  for (uint32_t pixel : pixels) {
    const uint32_t blue = pixel & 0xFF;
    // The margins of 8 at either end keep near-black and near-white rounding from counting as
    // grey.
    if (blue > 8 && blue < 247) ++greys;
  }
  EXPECT_GT(greys, 0);
  ASSERT_EQ(m_device->StretchRect(plain, &pair, target, nullptr, D3DTEXF_POINT), D3D_OK);
  for (uint32_t pixel : Pixels(target)) EXPECT_TRUE((pixel & 0xFFFFFF) == 0 || (pixel & 0xFFFFFF) == 0xFFFFFF);

  // A locked rectangle starts where it says.
  const RECT one{2, 1, 3, 2};
  // pBits points at the rectangle's first pixel, column 2 of row 1, and not at the surface's
  // origin.
  ASSERT_EQ(plain->LockRect(&locked, &one, D3DLOCK_READONLY), D3D_OK);
  uint32_t value = 0;
  std::memcpy(&value, locked.pBits, 4);
  EXPECT_EQ(value & 0xFFFFFF, 0x102030u);
  EXPECT_EQ(plain->UnlockRect(), D3D_OK);
  // Writing through a rectangle's lock leaves the rest of the surface as it was.
  const RECT second{1, 0, 2, 1};
  // Even with the discard flag, the pixels on either side of column 1 must survive; the full lock
  // below checks both neighbours.
  ASSERT_EQ(plain->LockRect(&locked, &second, D3DLOCK_DISCARD), D3D_OK);
  value = 0x123456;
  std::memcpy(locked.pBits, &value, 4);
  ASSERT_EQ(plain->UnlockRect(), D3D_OK);
  ASSERT_EQ(plain->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  const uint32_t* row = static_cast<const uint32_t*>(locked.pBits);
  EXPECT_EQ(row[0] & 0xFFFFFF, 0x000000u);
  EXPECT_EQ(row[1] & 0xFFFFFF, 0x123456u);
  EXPECT_EQ(row[2] & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(plain->UnlockRect(), D3D_OK);
  target->Release();
  plain->Release();
}

TEST_F(DeviceTest, VideoFramesKeepTheirPlanesAsLaidOut) {
  // NV12 holds a full-size luma plane followed by a half-height plane of interleaved chroma.
  const D3DFORMAT nv12 = static_cast<D3DFORMAT>(MAKEFOURCC('N', 'V', '1', '2'));
  IDirect3DSurface9* staging = Surface(16, 8, nv12, D3DPOOL_SYSTEMMEM);
  IDirect3DSurface9* frame = Surface(16, 8, nv12, D3DPOOL_DEFAULT);
  ASSERT_TRUE(staging && frame);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(staging->LockRect(&locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
  ASSERT_EQ(locked.Pitch, 16);
  // 16 by 8 luma is 128 bytes and 16 by 4 chroma is 64, together 16 * 12 = 192. The single memcpy
  // relies on the pitch of 16 asserted above.
  std::vector<uint8_t> bytes(16 * 12);
  // Stepping by 7 modulo 256 repeats only after 256 bytes, so all 192 values differ and a shifted
  // or swapped row cannot pass. The first chroma byte, index 128, is 899 modulo 256 = 131.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  std::memcpy(locked.pBits, bytes.data(), bytes.size());
  ASSERT_EQ(staging->UnlockRect(), D3D_OK);
  ASSERT_EQ(m_device->UpdateSurface(staging, nullptr, frame, nullptr), D3D_OK);
  ASSERT_EQ(frame->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(std::memcmp(locked.pBits, bytes.data(), bytes.size()), 0);
  frame->UnlockRect();
  D3DSURFACE_DESC desc{};
  frame->GetDesc(&desc);
  EXPECT_EQ(desc.Format, nv12);
  // The description gives the picture's height, 8, and not the 12 rows of storage.
  EXPECT_EQ(desc.Height, 8u);
  IDirect3DSurface9* odd = nullptr;
  // Chroma is halved across the width, so an odd width has no whole number of chroma pairs. The
  // output pointer must stay null.
  EXPECT_EQ(m_device->CreateOffscreenPlainSurface(15, 8, nv12, D3DPOOL_DEFAULT, &odd, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(odd, nullptr);
  frame->Release();
  staging->Release();
}

// Each refused call breaks one rule, with valid calls in between to show that the device and
// surfaces still work afterwards.
TEST_F(DeviceTest, MisusesAreRefused) {
  IDirect3DSurface9* system = Surface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM);
  IDirect3DSurface9* plain = Surface(8, 8, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT);
  IDirect3DSurface9* target = Target(8, 8);
  IDirect3DSurface9* wide = Target(16, 8);
  ASSERT_TRUE(system && plain && target && wide);
  // One column past the 8 by 8 surfaces.
  const RECT outside{0, 0, 9, 8};
  EXPECT_EQ(m_device->StretchRect(system, nullptr, target, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->StretchRect(target, nullptr, target, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->StretchRect(plain, &outside, target, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->StretchRect(plain, nullptr, target, nullptr, D3DTEXF_ANISOTROPIC), D3DERR_INVALIDCALL);
  // The sizes differ, 16 by 8 against 8 by 8; in the next call they match, but the source is not a
  // render target.
  EXPECT_EQ(m_device->GetRenderTargetData(wide, system), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->GetRenderTargetData(plain, system), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->ColorFill(system, nullptr, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->ColorFill(plain, &outside, 0), D3DERR_INVALIDCALL);
  D3DLOCKED_RECT locked{};
  EXPECT_EQ(target->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);  // not made lockable
  ASSERT_EQ(plain->LockRect(&locked, nullptr, 0), D3D_OK);
  // A surface takes one lock at a time, and a second unlock has nothing left to end.
  EXPECT_EQ(plain->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->ColorFill(plain, nullptr, 0), D3DERR_INVALIDCALL);  // while locked
  EXPECT_EQ(plain->UnlockRect(), D3D_OK);
  EXPECT_EQ(plain->UnlockRect(), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->SetRenderTarget(0, plain), D3DERR_INVALIDCALL);
  // Slot 0 must always hold a render target, while further slots may be filled and emptied.
  EXPECT_EQ(m_device->SetRenderTarget(1, target), D3D_OK);
  EXPECT_EQ(m_device->BeginScene(), D3D_OK);
  EXPECT_EQ(m_device->BeginScene(), D3DERR_INVALIDCALL);
  // Presenting is refused between BeginScene and EndScene, and scenes neither nest nor end twice.
  EXPECT_EQ(m_device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->EndScene(), D3D_OK);
  EXPECT_EQ(m_device->EndScene(), D3DERR_INVALIDCALL);
  // A count of one with no rectangle array contradicts itself.
  EXPECT_EQ(m_device->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  // Emptying the slot drops the device's hold on the target; otherwise the two would keep each
  // other alive and the count in TearDown would not reach zero.
  EXPECT_EQ(m_device->SetRenderTarget(1, nullptr), D3D_OK);
  INT priority = 0;
  // Priorities run from -7 to 7, so 8 is the first value out of range, and the refused call must
  // not disturb the 7 set next.
  EXPECT_EQ(m_device->SetGPUThreadPriority(8), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->SetGPUThreadPriority(7), D3D_OK);
  EXPECT_EQ(m_device->GetGPUThreadPriority(&priority), D3D_OK);
  EXPECT_EQ(priority, 7);
  D3DRASTER_STATUS raster{};
  ASSERT_EQ(m_device->GetRasterStatus(0, &raster), D3D_OK);
  EXPECT_LT(raster.ScanLine, 1080u);
  EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(m_device->CheckDeviceState(m_window), D3D_OK);
  wide->Release();
  target->Release();
  plain->Release();
  system->Release();
}

TEST(DeviceCreationTest, ParametersAreChecked) {
  IDirect3D9Ex* d3d = nullptr;
  ASSERT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d), D3D_OK);
  HWND window = Window(32, 32);
  // A non-null marker, never dereferenced: it shows that a failed creation overwrites the output
  // with null.
  IDirect3DDevice9Ex* device = reinterpret_cast<IDirect3DDevice9Ex*>(1);
  D3DPRESENT_PARAMETERS parameters{};
  parameters.Windowed = TRUE;
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  // Neither a focus window nor a device window is given, so there is nothing to present to.
  EXPECT_EQ(d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, 0, &parameters, nullptr, &device), D3DERR_INVALIDCALL);
  EXPECT_EQ(device, nullptr);
  // A fullscreen display mode conflicts with Windowed being TRUE.
  D3DDISPLAYMODEEX mode{sizeof mode, 1920, 1080, 60, D3DFMT_X8R8G8B8, D3DSCANLINEORDERING_PROGRESSIVE};
  EXPECT_EQ(d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, window, 0, &parameters, &mode, &device), D3DERR_INVALIDCALL);
  EXPECT_EQ(d3d->CreateDeviceEx(0, D3DDEVTYPE_REF, window, 0, &parameters, nullptr, &device), D3DERR_NOTAVAILABLE);
  // Not a value of the enumeration.
  parameters.SwapEffect = static_cast<D3DSWAPEFFECT>(9);
  EXPECT_EQ(d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, window, 0, &parameters, nullptr, &device), D3DERR_INVALIDCALL);
  parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  IDirect3DDevice9* plain = nullptr;
  // The non-Ex entry point on the same object. No device window is set, so the size of 32 comes
  // from the focus window.
  ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &plain),
            D3D_OK);
  EXPECT_EQ(parameters.BackBufferWidth, 32u);
  D3DDEVICE_CREATION_PARAMETERS creation{};
  ASSERT_EQ(plain->GetCreationParameters(&creation), D3D_OK);
  EXPECT_EQ(creation.hFocusWindow, window);
  EXPECT_EQ(creation.BehaviorFlags, static_cast<DWORD>(D3DCREATE_SOFTWARE_VERTEXPROCESSING));
  IDirect3D9* parent = nullptr;
  // GetDirect3D returns the creating object with an added reference, which must go before the
  // final counts are checked.
  ASSERT_EQ(plain->GetDirect3D(&parent), D3D_OK);
  EXPECT_EQ(parent, static_cast<IDirect3D9*>(d3d));
  parent->Release();
  // The device holds a reference to its creator, so it is released first for the second count to
  // reach zero.
  EXPECT_EQ(plain->Release(), 0u);
  EXPECT_EQ(d3d->Release(), 0u);
  DestroyWindow(window);
}

}  // namespace
