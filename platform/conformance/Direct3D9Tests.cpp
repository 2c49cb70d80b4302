// Direct3D 9: a windowed HAL device's clears, colour fills, copies, the
// conversion of a YUY2 surface and pre-transformed triangles, each read back
// from the render target through a system-memory surface.
#include "platform/conformance/conformance.h"

#ifdef _WIN32
#include <d3d9.h>
#else
#include "platform/d3d9/d3d9.h"
#endif

#include <cstdint>
#include <cstdlib>

namespace {

constexpr UINT kSize = 64;

// A device on a window of its own, its back buffer the render target; the
// members stay null when Direct3D or the device is not there (checked).
struct Device {
  HWND window = nullptr;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  IDirect3DSurface9* target = nullptr;
  IDirect3DSurface9* readback = nullptr;

  Device() {
    window = CreateWindowExW(0, L"STATIC", L"d3d9", WS_POPUP | WS_VISIBLE, 0, 0, kSize, kSize, nullptr, nullptr,
                             nullptr, nullptr);
    CHECK(window != nullptr);
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    CHECK(d3d != nullptr);
    if (!window || !d3d) return;
    D3DPRESENT_PARAMETERS parameters{};
    parameters.Windowed = TRUE;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.BackBufferWidth = kSize;
    parameters.BackBufferHeight = kSize;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.hDeviceWindow = window;
    CHECK_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                               &parameters, &device),
             D3D_OK);
    if (!device) return;
    CHECK_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &target), D3D_OK);
    CHECK_EQ(device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &readback, nullptr),
             D3D_OK);
  }
  ~Device() {
    if (readback) readback->Release();
    if (target) target->Release();
    if (device) CHECK_EQ(device->Release(), 0u);
    if (d3d) d3d->Release();
    if (window) DestroyWindow(window);
  }
  bool Ready() const { return device && target && readback; }

  // The render target's pixels as 0x00RRGGBB, row by row.
  std::vector<DWORD> Pixels() {
    std::vector<DWORD> pixels;
    CHECK_EQ(device->GetRenderTargetData(target, readback), D3D_OK);
    D3DLOCKED_RECT locked{};
    CHECK_EQ(readback->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    if (!locked.pBits) return pixels;
    for (UINT y = 0; y < kSize; ++y) {
      const auto* row = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
      for (UINT x = 0; x < kSize; ++x) pixels.push_back(row[x] & 0xFFFFFF);
    }
    readback->UnlockRect();
    return pixels;
  }
};

DWORD At(const std::vector<DWORD>& pixels, UINT x, UINT y) {
  return pixels.size() == kSize * kSize ? pixels[y * kSize + x] : 0xDEADBEEF;
}

// Each channel within `tolerance` of the expected colour's.
bool Near(DWORD actual, DWORD expected, int tolerance) {
  for (int shift = 0; shift <= 16; shift += 8) {
    const int a = static_cast<int>((actual >> shift) & 0xFF), e = static_cast<int>((expected >> shift) & 0xFF);
    if (std::abs(a - e) > tolerance) return false;
  }
  return true;
}

}  // namespace

// Clear fills the whole target or only the rectangles given; ColorFill a
// rectangle of a surface; StretchRect copies a surface's pixels, point
// filtered, into a rectangle of the target, each source pixel a block.
CONFORMANCE_TEST(Direct3D9ClearColorFillAndStretchRect) {
  Device d;
  if (!d.Ready()) return;
  IDirect3DDevice9* device = d.device;
  CHECK_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 0, 0), 1.0f, 0), D3D_OK);
  const D3DRECT cleared{32, 32, 48, 40};
  CHECK_EQ(device->Clear(1, &cleared, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 255, 0), 1.0f, 0), D3D_OK);
  const RECT filled{8, 8, 24, 24};
  CHECK_EQ(device->ColorFill(d.target, &filled, D3DCOLOR_XRGB(0, 0, 255)), D3D_OK);
  std::vector<DWORD> pixels = d.Pixels();
  CHECK_EQ(At(pixels, 4, 4), 0xFF0000);
  CHECK_EQ(At(pixels, 32, 32), 0x00FF00);
  CHECK_EQ(At(pixels, 47, 39), 0x00FF00);
  CHECK_EQ(At(pixels, 48, 39), 0xFF0000);
  CHECK_EQ(At(pixels, 47, 40), 0xFF0000);
  CHECK_EQ(At(pixels, 8, 8), 0x0000FF);
  CHECK_EQ(At(pixels, 23, 23), 0x0000FF);
  CHECK_EQ(At(pixels, 24, 23), 0xFF0000);

  // A 2 x 2 surface, white and black in its top row, yellow and cyan below,
  // stretched to 16 x 16 at (40, 0).
  IDirect3DSurface9* source = nullptr;
  CHECK_EQ(device->CreateOffscreenPlainSurface(2, 2, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &source, nullptr), D3D_OK);
  if (!source) return;
  const struct {
    RECT rect;
    D3DCOLOR colour;
  } quarters[] = {{{0, 0, 1, 1}, D3DCOLOR_XRGB(255, 255, 255)},
                  {{1, 0, 2, 1}, D3DCOLOR_XRGB(0, 0, 0)},
                  {{0, 1, 1, 2}, D3DCOLOR_XRGB(255, 255, 0)},
                  {{1, 1, 2, 2}, D3DCOLOR_XRGB(0, 255, 255)}};
  for (const auto& q : quarters) CHECK_EQ(device->ColorFill(source, &q.rect, q.colour), D3D_OK);
  const RECT to{40, 0, 56, 16};
  CHECK_EQ(device->StretchRect(source, nullptr, d.target, &to, D3DTEXF_POINT), D3D_OK);
  source->Release();
  pixels = d.Pixels();
  CHECK_EQ(At(pixels, 40, 0), 0xFFFFFF);
  CHECK_EQ(At(pixels, 47, 7), 0xFFFFFF);
  CHECK_EQ(At(pixels, 48, 0), 0x000000);
  CHECK_EQ(At(pixels, 55, 7), 0x000000);
  CHECK_EQ(At(pixels, 40, 8), 0xFFFF00);
  CHECK_EQ(At(pixels, 55, 15), 0x00FFFF);
  CHECK_EQ(At(pixels, 56, 15), 0xFF0000);
  CHECK_EQ(At(pixels, 40, 16), 0xFF0000);
}

// A YUY2 surface stretched onto the RGB target is converted: studio-range
// black, white, grey and the primaries of BT.601 come out as their RGB
// colours, within the rounding of a conversion. Video's nominal range is
// 16-235 unless told otherwise (DXVA2_NominalRange_Normal); Wine converts
// as if the samples were full range (no expansion of the studio range), so
// under Wine the colours are those of the full-range BT.601 equations.
CONFORMANCE_TEST(Direct3D9StretchRectConvertsYuy2) {
  Device d;
  if (!d.Ready()) return;
  IDirect3DDevice9* device = d.device;
  IDirect3D9* d3d = d.d3d;
  CHECK_EQ(d3d->CheckDeviceFormatConversion(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_YUY2, D3DFMT_X8R8G8B8), D3D_OK);
  constexpr UINT kColumns = 6;
  IDirect3DSurface9* yuv = nullptr;
  CHECK_EQ(device->CreateOffscreenPlainSurface(kColumns * 2, 2, D3DFMT_YUY2, D3DPOOL_DEFAULT, &yuv, nullptr), D3D_OK);
  if (!yuv) return;
  // Y, U, V of each column (two pixels wide) and the colour it stands for.
  const struct {
    BYTE y, u, v;
    DWORD rgb;
  } columns[kColumns] = {{16, 128, 128, 0x000000}, {235, 128, 128, 0xFFFFFF}, {126, 128, 128, 0x808080},
                         {81, 90, 240, 0xFF0000},  {145, 54, 34, 0x00FF00},   {41, 240, 110, 0x0000FF}};
  D3DLOCKED_RECT locked{};
  CHECK_EQ(yuv->LockRect(&locked, nullptr, 0), D3D_OK);
  if (locked.pBits) {
    for (UINT row = 0; row < 2; ++row) {
      BYTE* bytes = static_cast<BYTE*>(locked.pBits) + row * locked.Pitch;
      for (const auto& c : columns) {
        *bytes++ = c.y;
        *bytes++ = c.u;
        *bytes++ = c.y;
        *bytes++ = c.v;
      }
    }
    yuv->UnlockRect();
  }
  CHECK_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 0, 255), 1.0f, 0), D3D_OK);
  // Each pixel of the surface becomes a 4 x 4 block.
  const RECT to{0, 0, kColumns * 2 * 4, 8};
  CHECK_EQ(device->StretchRect(yuv, nullptr, d.target, &to, D3DTEXF_POINT), D3D_OK);
  yuv->Release();
  const std::vector<DWORD> pixels = d.Pixels();
  for (UINT i = 0; i < kColumns; ++i) {
    DWORD expected = columns[i].rgb;
    if (UnderWine()) {
      const double y = columns[i].y, u = columns[i].u - 128.0, v = columns[i].v - 128.0;
      const auto clamp = [](double value) {
        return static_cast<DWORD>(value < 0 ? 0 : value > 255 ? 255 : value + 0.5);
      };
      expected = clamp(y + 1.402 * v) << 16 | clamp(y - 0.344 * u - 0.714 * v) << 8 | clamp(y + 1.772 * u);
    }
    // The middle of the column's two blocks.
    const DWORD got = At(pixels, i * 8 + 4, 4);
    if (!Near(got, expected, 6)) {
      std::printf("  column %u: 0x%06lx, expected 0x%06lx\n", i, static_cast<unsigned long>(got),
                  static_cast<unsigned long>(expected));
      CHECK(Near(got, expected, 6));
    }
  }
  CHECK_EQ(At(pixels, 0, 8), 0xFF00FF);
}

// Pre-transformed vertices with a diffuse colour: a square from (16, 16) to
// (48, 48) covers the pixels 16 to 47 of each row and column, as Direct3D 9
// puts pixel centres at whole coordinates and fills the top and left edges;
// a triangle with a colour at each corner shades in between.
CONFORMANCE_TEST(Direct3D9DrawsPreTransformedTriangles) {
  Device d;
  if (!d.Ready()) return;
  IDirect3DDevice9* device = d.device;
  struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
  };
  const D3DCOLOR yellow = D3DCOLOR_XRGB(255, 255, 0);
  const Vertex square[4] = {
      {16, 16, 0.5f, 1, yellow}, {48, 16, 0.5f, 1, yellow}, {16, 48, 0.5f, 1, yellow}, {48, 48, 0.5f, 1, yellow}};
  CHECK_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0), D3D_OK);
  CHECK_EQ(device->SetRenderState(D3DRS_LIGHTING, FALSE), D3D_OK);
  CHECK_EQ(device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
  CHECK_EQ(device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE), D3D_OK);
  CHECK_EQ(device->BeginScene(), D3D_OK);
  CHECK_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, square, sizeof(Vertex)), D3D_OK);
  CHECK_EQ(device->EndScene(), D3D_OK);
  std::vector<DWORD> pixels = d.Pixels();
  CHECK_EQ(At(pixels, 16, 16), 0xFFFF00);
  CHECK_EQ(At(pixels, 47, 47), 0xFFFF00);
  CHECK_EQ(At(pixels, 47, 16), 0xFFFF00);
  CHECK_EQ(At(pixels, 15, 30), 0x000000);
  CHECK_EQ(At(pixels, 30, 15), 0x000000);
  CHECK_EQ(At(pixels, 48, 30), 0x000000);
  CHECK_EQ(At(pixels, 30, 48), 0x000000);

  // Red, green and blue corners: the middle of the triangle between them is
  // a third of each, a point near a corner mostly its colour.
  const Vertex shaded[3] = {{0, 0, 0.5f, 1, D3DCOLOR_XRGB(255, 0, 0)},
                            {60, 0, 0.5f, 1, D3DCOLOR_XRGB(0, 255, 0)},
                            {0, 60, 0.5f, 1, D3DCOLOR_XRGB(0, 0, 255)}};
  CHECK_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0), D3D_OK);
  CHECK_EQ(device->BeginScene(), D3D_OK);
  CHECK_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, shaded, sizeof(Vertex)), D3D_OK);
  CHECK_EQ(device->EndScene(), D3D_OK);
  pixels = d.Pixels();
  CHECK(Near(At(pixels, 20, 20), 0x555555, 8));
  CHECK(Near(At(pixels, 1, 1), 0xF60505, 12));
  CHECK_EQ(At(pixels, 40, 40), 0x000000);
}
