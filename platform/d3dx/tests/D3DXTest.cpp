// D3DX on a Direct3D 9 device: text, sprites and lines checked by the
// pixels they leave in a render target; surfaces loaded with conversion,
// keys and scaling; 16-bit floats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/d3d9/tests/DeviceFixture.h"
#include "platform/d3dx/d3dx9.h"
#include "platform/modules/libloaderapi.h"

namespace {

// Feeds D3DX known inputs and checks the results, exactly where the arithmetic is exact and within
// a small tolerance where blending or colour conversion rounds. The float and module tests need no
// device; the others run on D3DXTest, whose base fixture supplies m_device. A drawing test makes a
// target, draws between BeginScene and EndScene, copies the target out with Pixels and inspects
// the copy with At and Lit. Those two index by the shared m_width, so a test that reads a surface
// of another size must set it first.
TEST(D3DXFloat16Test, FloatsRoundToTheNearestHalfWithTiesToEven) {
  const float tiny = std::ldexp(1.0f, -24);
  // The hard cases lie halfway between two halves and go to the even bit pattern. 1 + 2^-11 is
  // between 0x3C00 and 0x3C01 and goes down, while 1 + 3 * 2^-11 is between 0x3C01 and 0x3C02 and
  // goes up. 65520 is halfway from 65504, the largest finite half, to 65536, so it becomes
  // infinity. 2^-24 is the smallest subnormal, 0x0001; half of it ties to 0 and one and a half
  // times it ties to 2.
  const struct {
    float in;
    WORD out;
  } cases[] = {
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
      {1.0f, 0x3C00},
      {-2.0f, 0xC000},
      {0.5f, 0x3800},
      {65504.0f, 0x7BFF},
      {65520.0f, 0x7C00},
      {1e10f, 0x7C00},
      {-1e10f, 0xFC00},
      {tiny, 0x0001},
      {tiny / 2, 0x0000},
      {tiny * 1.5f, 0x0002},
      {1.0f + std::ldexp(1.0f, -11), 0x3C00},
      {1.0f + 3 * std::ldexp(1.0f, -11), 0x3C02},
      {std::numeric_limits<float>::infinity(), 0x7C00},
      {std::ldexp(1.0f, -14), 0x0400},
  };
  for (const auto& c : cases) {
    // The preset matches no expected value, so an output that was never written fails the
    // comparison.
    D3DXFLOAT16 out{0xDEAD};
    EXPECT_EQ(D3DXFloat32To16Array(&out, &c.in, 1), &out);
    EXPECT_EQ(out.value, c.out) << c.in;
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  D3DXFLOAT16 out{};
  D3DXFloat32To16Array(&out, &nan, 1);
  // A NaN has all exponent bits set and a mantissa other than zero; with a zero mantissa it would
  // be infinity. The exact payload is left open, which is why NaN is not in the table.
  EXPECT_EQ(out.value & 0x7C00, 0x7C00);
  EXPECT_NE(out.value & 0x3FF, 0);
}

TEST(D3DXModuleTest, ProgramsFindD3DXByName) {
  HMODULE module = LoadLibraryW(L"d3dx9_43.dll");
  ASSERT_NE(module, nullptr);
  // GetProcAddress matches names exactly, so the exports must carry these plain, undecorated
  // names.
  for (const char* name : {"D3DXCreateFontW", "D3DXCreateSprite", "D3DXCreateLine", "D3DXLoadSurfaceFromMemory",
                           "D3DXLoadSurfaceFromSurface", "D3DXFloat32To16Array"})
    EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
  FreeLibrary(module);
}

// Adds a render target and pixel readback to the device fixture. Tests that load surfaces directly
// never call MakeTarget and leave m_target null.
class D3DXTest : public D3D9DeviceFixture {
 protected:
  void TearDown() override {
    // The target goes before the base teardown, while the fixture's device is still there.
    if (m_target) m_target->Release();
    D3D9DeviceFixture::TearDown();
  }

  // A black render target of the size, made the device's target.
  void MakeTarget(UINT width, UINT height) {
    // The FALSE makes the target non-lockable, so Pixels has to fetch its contents through a copy.
    ASSERT_EQ(
        m_device->CreateRenderTarget(width, height, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &m_target, nullptr),
        D3D_OK);
    ASSERT_EQ(m_device->ColorFill(m_target, nullptr, 0xFF000000), D3D_OK);
    ASSERT_EQ(m_device->SetRenderTarget(0, m_target), D3D_OK);
    m_width = width;
  }
  // Returns the surface as tightly packed rows, top to bottom, without the padding of the pitch.
  // It reads 32-bit formats only. If the lock fails the vector is empty, so callers that loop over
  // it should check its size.
  std::vector<uint32_t> Pixels(IDirect3DSurface9* surface) {
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    IDirect3DSurface9* copy = surface;
    if (desc.Usage & D3DUSAGE_RENDERTARGET) {  // read back through system memory
      // GetRenderTargetData requires a system-memory surface of the same size and format, hence
      // the values taken from desc.
      EXPECT_EQ(m_device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                                      nullptr),
                D3D_OK);
      EXPECT_EQ(m_device->GetRenderTargetData(surface, copy), D3D_OK);
    }
    std::vector<uint32_t> pixels;
    D3DLOCKED_RECT locked{};
    if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
      for (UINT y = 0; y < desc.Height; ++y) {
        // Pitch counts bytes and may exceed Width * 4, so the row address is worked out on a byte
        // pointer before the cast.
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
        // The top byte of X8R8G8B8 has no defined value, so it is masked off and pixels compare as
        // 0x00RRGGBB. Other formats keep their alpha.
        for (UINT x = 0; x < desc.Width; ++x)
          pixels.push_back(row[x] & (desc.Format == D3DFMT_X8R8G8B8 ? 0xFFFFFF : ~0u));
      }
      copy->UnlockRect();
    }
    // Only the temporary copy is released; the surface passed in still belongs to the caller.
    if (copy != surface) copy->Release();
    return pixels;
  }
  // Performs no bounds check, and m_width must be the width of the surface that was read. In a
  // 20-pixel-wide target, (6, 3) is element 3 * 20 + 6 = 66.
  uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) const { return pixels[y * m_width + x]; }
  // How many pixels of the rectangle are not black.
  int Lit(const std::vector<uint32_t>& pixels, int left, int top, int right, int bottom) const {
    // The right and bottom edges are exclusive, as in a RECT, so adjoining regions can share an
    // edge without counting a pixel twice.
    int lit = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) lit += At(pixels, x, y) != 0;
    return lit;
  }

  // Owned by the fixture: MakeTarget stores the reference and TearDown releases it.
  IDirect3DSurface9* m_target = nullptr;
  int m_width = 0;
};

TEST_F(D3DXTest, TextAppearsWhereItIsDrawnInItsColourAndTheStatesComeBack) {
  MakeTarget(200, 40);
  ID3DXFont* font = nullptr;
  ASSERT_EQ(D3DXCreateFontW(m_device, 20, 0, FW_BOLD, 0, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                            CLEARTYPE_NATURAL_QUALITY, FIXED_PITCH, L"Lucida Console", &font),
            D3D_OK);
  D3DXFONT_DESCW desc{};
  ASSERT_EQ(font->GetDescW(&desc), D3D_OK);
  EXPECT_EQ(desc.Height, 20);
  EXPECT_STREQ(desc.FaceName, L"Lucida Console");

  // Measuring starts from an empty rectangle at the origin, so the bottom edge it receives equals
  // the returned height.
  RECT measure{0, 0, 0, 0};
  const int height = font->DrawTextW(nullptr, L"Frame rate", -1, &measure, DT_CALCRECT, 0xFFFFFFFF);
  EXPECT_GT(height, 10);
  EXPECT_EQ(measure.bottom, height);
  RECT longer{0, 0, 0, 0};
  font->DrawTextW(nullptr, L"Frame rate   : 23.976", -1, &longer, DT_CALCRECT, 0xFFFFFFFF);
  EXPECT_GT(longer.right, measure.right);
  EXPECT_EQ(Lit(Pixels(m_target), 0, 0, 200, 40), 0);  // measuring draws nothing

  // These two values differ from what blended glyph quads need, so finding them unchanged
  // afterwards shows that drawing put the device state back.
  EXPECT_EQ(m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE), D3D_OK);
  EXPECT_EQ(m_device->SetFVF(D3DFVF_XYZRHW), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  RECT place{10, 5, 100, 35};
  // Without a sprite the text is drawn within this call, and it returns the same height as
  // measuring did.
  EXPECT_EQ(font->DrawTextW(nullptr, L"Wii", -1, &place, DT_LEFT | DT_NOCLIP, 0xFFFF3333), height);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  const std::vector<uint32_t> pixels = Pixels(m_target);
  EXPECT_GT(Lit(pixels, 10, 5, 100, 35), 20);
  EXPECT_EQ(Lit(pixels, 0, 0, 10, 40), 0);
  EXPECT_EQ(Lit(pixels, 100, 0, 200, 40), 0);
  // The glyphs' strongest pixels are the text's colour.
  uint32_t strongest = 0;
  // Red is the text's strongest channel, and smoothed edges mix with the black background, so the
  // pixel with the most red is the one the glyph covers most fully. It should come close to
  // 0xFF3333.
  for (int y = 5; y < 35; ++y)
    for (int x = 10; x < 100; ++x)
      if ((At(pixels, x, y) >> 16 & 0xFF) > (strongest >> 16 & 0xFF)) strongest = At(pixels, x, y);
  EXPECT_GE(strongest >> 16 & 0xFF, 0xF0u);
  EXPECT_NEAR(static_cast<int>(strongest >> 8 & 0xFF), 0x33, 8);
  EXPECT_NEAR(static_cast<int>(strongest & 0xFF), 0x33, 8);
  // Both variables start at values other than the expected ones, so a getter that wrote nothing
  // would fail the checks.
  DWORD blend = 1, fvf = 0;
  m_device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
  m_device->GetFVF(&fvf);
  EXPECT_EQ(blend, static_cast<DWORD>(FALSE));
  EXPECT_EQ(fvf, static_cast<DWORD>(D3DFVF_XYZRHW));
  // A count of zero shows that the creation reference was the only one left after drawing.
  EXPECT_EQ(font->Release(), 0u);
}

TEST_F(D3DXTest, TextIsAlignedAndClippedToItsRectangleThroughASprite) {
  MakeTarget(200, 40);
  ID3DXFont* font = nullptr;
  ASSERT_EQ(D3DXCreateFontW(m_device, 16, 0, FW_NORMAL, 1, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                            ANTIALIASED_QUALITY, FIXED_PITCH, L"Courier New", &font),
            D3D_OK);
  ID3DXSprite* sprite = nullptr;
  ASSERT_EQ(D3DXCreateSprite(m_device, &sprite), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  ASSERT_EQ(sprite->Begin(D3DXSPRITE_ALPHABLEND), D3D_OK);
  // The two texts use separate bands of rows, 0 to 20 and 20 to 40, so each can be checked without
  // the other's pixels.
  RECT right{0, 0, 200, 20};
  EXPECT_GT(font->DrawTextW(sprite, L"MMM", -1, &right, DT_RIGHT | DT_SINGLELINE, 0xFFFFFFFF), 0);
  // DT_NOCLIP is absent here, so the rectangle's right edge at x = 12 must cut the glyphs.
  RECT clipped{0, 20, 12, 40};  // narrower than the text: cut at its edge
  EXPECT_GT(font->DrawTextW(sprite, L"MMMMMMMM", -1, &clipped, DT_LEFT, 0xFFFFFFFF), 0);
  EXPECT_EQ(Lit(Pixels(m_target), 0, 0, 200, 40), 0);  // nothing until the sprite ends
  ASSERT_EQ(sprite->End(), D3D_OK);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  const std::vector<uint32_t> pixels = Pixels(m_target);
  // Right alignment puts three characters within the last 50 columns, leaving the first 150 black.
  EXPECT_EQ(Lit(pixels, 0, 0, 150, 20), 0);
  EXPECT_GT(Lit(pixels, 150, 0, 200, 20), 10);
  EXPECT_GT(Lit(pixels, 0, 20, 12, 40), 5);
  // Everything right of the clipping edge must stay black, although eight characters are far wider
  // than 12 pixels.
  EXPECT_EQ(Lit(pixels, 12, 20, 200, 40), 0);
  sprite->Release();
  font->Release();
}

TEST_F(D3DXTest, SpritesDrawTheirTexelsWhereTheTransformPutsThem) {
  MakeTarget(8, 4);
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(m_device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // Reading order is red, green, blue and a white with alpha 0x80, so each texel's place in the
  // target can be recognised.
  const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF};
  // Each row is two texels of 4 bytes, copied separately because the texture's pitch may be larger
  // than 8.
  for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, texels + 2 * y, 8);
  texture->UnlockRect(0);
  ID3DXSprite* sprite = nullptr;
  ASSERT_EQ(D3DXCreateSprite(m_device, &sprite), D3D_OK);
  EXPECT_EQ(sprite->Draw(texture, nullptr, nullptr, nullptr, 0xFFFFFFFF), D3DERR_INVALIDCALL);  // not begun
  // Starts as the identity. Direct3D multiplies row vectors, so the translation sits in row 3.
  D3DXMATRIX shift{};
  for (int i = 0; i < 4; ++i) shift.m[i][i] = 1.0f;
  shift.m[3][0] = 4.0f;  // four pixels right
  ASSERT_EQ(sprite->SetTransform(&shift), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  ASSERT_EQ(sprite->Begin(D3DXSPRITE_ALPHABLEND), D3D_OK);
  // A second Begin before End is refused, and the batch already open goes on working.
  EXPECT_EQ(sprite->Begin(0), D3DERR_INVALIDCALL);
  // The center is the point of the image placed at position: x starts at 2 - 1 + 4 = 5 with the
  // transform's shift, and y at 1. The 2x2 texture therefore covers columns 5 and 6 of rows 1 and
  // 2.
  const D3DXVECTOR3 center{1.0f, 0.0f, 0.0f}, position{2.0f, 1.0f, 0.0f};
  ASSERT_EQ(sprite->Draw(texture, nullptr, &center, &position, 0xFFFFFFFF), D3D_OK);
  // Selects only the blue texel at column 0, row 1. Its position of -4 cancels the shift of 4, so
  // it lands at x = 0.
  const RECT blue{0, 1, 1, 2};
  const D3DXVECTOR3 corner{-4.0f, 0.0f, 0.0f};
  ASSERT_EQ(sprite->Draw(texture, &blue, nullptr, &corner, 0xFF808080), D3D_OK);  // at 0, 0: modulated
  ASSERT_EQ(sprite->End(), D3D_OK);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  const std::vector<uint32_t> pixels = Pixels(m_target);
  EXPECT_EQ(At(pixels, 5, 1), 0xFF0000u);
  EXPECT_EQ(At(pixels, 6, 1), 0x00FF00u);
  EXPECT_EQ(At(pixels, 5, 2), 0x0000FFu);
  EXPECT_NEAR(static_cast<int>(At(pixels, 6, 2) & 0xFF), 0x80, 2);  // half white over black
  // The colour multiplies the texel: 255 * 0x80 / 255 = 0x80 in blue, while red and green stay 0.
  EXPECT_NEAR(static_cast<int>(At(pixels, 0, 0) & 0xFF), 0x80, 2);
  EXPECT_EQ(At(pixels, 0, 0) >> 8, 0u);
  // The columns on both sides stay black, so the sprite is exactly two pixels wide and its edges
  // do not bleed.
  EXPECT_EQ(At(pixels, 4, 1), 0u);
  EXPECT_EQ(At(pixels, 7, 1), 0u);
  sprite->Release();
  texture->Release();
}

TEST_F(D3DXTest, LinesCoverTheirWidthInTheirPattern) {
  MakeTarget(20, 12);
  ID3DXLine* line = nullptr;
  ASSERT_EQ(D3DXCreateLine(m_device, &line), D3D_OK);
  // A new line starts one pixel wide and with all 32 pattern bits set, that is, solid.
  EXPECT_EQ(line->GetWidth(), 1.0f);
  EXPECT_EQ(line->GetPattern(), 0xFFFFFFFFu);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  const D3DXVECTOR2 across[2] = {{2.0f, 2.0f}, {12.0f, 2.0f}};
  // Drawn without Begin, which shows that a single Draw can stand alone.
  ASSERT_EQ(line->Draw(across, 2, 0xFFFF0000), D3D_OK);
  ASSERT_EQ(line->SetWidth(4.0f), D3D_OK);
  ASSERT_EQ(line->Begin(), D3D_OK);
  // A width of 4 is centred on x = 16, so the line covers columns 14 to 17.
  const D3DXVECTOR2 down[2] = {{16.0f, 0.0f}, {16.0f, 12.0f}};
  ASSERT_EQ(line->Draw(down, 2, 0xFF00FF00), D3D_OK);
  // Width and pattern change between Begin and End, and the next Draw uses the new values.
  ASSERT_EQ(line->SetWidth(1.0f), D3D_OK);
  ASSERT_EQ(line->SetPattern(0x0F0F0F0F), D3D_OK);  // four on, four off
  ASSERT_EQ(line->SetPatternScale(1.0f), D3D_OK);
  const D3DXVECTOR2 dashes[2] = {{0.0f, 8.0f}, {16.0f, 8.0f}};
  ASSERT_EQ(line->Draw(dashes, 2, 0xFF0000FF), D3D_OK);
  ASSERT_EQ(line->End(), D3D_OK);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  // A line must have a width above zero; zero is refused.
  EXPECT_EQ(line->SetWidth(0.0f), D3DERR_INVALIDCALL);
  const std::vector<uint32_t> pixels = Pixels(m_target);
  // The end point is exclusive: a line from 2 to 12 fills columns 2 to 11.
  for (int x = 2; x < 12; ++x) EXPECT_EQ(At(pixels, x, 2), 0xFF0000u) << x;
  EXPECT_EQ(At(pixels, 1, 2), 0u);
  EXPECT_EQ(At(pixels, 12, 2), 0u);
  // The rows above and below stay black, so the line is a single pixel high.
  EXPECT_EQ(At(pixels, 6, 1), 0u);
  EXPECT_EQ(At(pixels, 6, 3), 0u);
  for (int x = 14; x < 18; ++x) EXPECT_EQ(At(pixels, x, 6), 0x00FF00u) << x;
  EXPECT_EQ(At(pixels, 13, 6), 0u);
  EXPECT_EQ(At(pixels, 18, 6), 0u);
  // At scale 1 each pattern bit covers one pixel, giving a period of 8: columns 0 to 3 lit, 4 to 7
  // dark, 8 to 11 lit again.
  for (int x = 0; x < 4; ++x) EXPECT_EQ(At(pixels, x, 8), 0x0000FFu) << x;
  for (int x = 4; x < 8; ++x) EXPECT_EQ(At(pixels, x, 8), 0u) << x;
  for (int x = 8; x < 12; ++x) EXPECT_EQ(At(pixels, x, 8), 0x0000FFu) << x;
  line->Release();
}

TEST_F(D3DXTest, MemoryIsLoadedConvertedKeyedAndScaled) {
  IDirect3DSurface9* dest = nullptr;
  ASSERT_EQ(m_device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &dest, nullptr), D3D_OK);
  // No target is made here, so the width that At uses is set by hand.
  m_width = 4;
  // R5G6B5 to A8R8G8B8, a 2x2 source point-scaled over the whole 4x4.
  const uint16_t wide[2][2] = {{0xF800, 0x07E0}, {0x001F, 0xFFFF}};
  // Describes the 2x2 source. Its pitch is 4 bytes, two pixels of 2 bytes each.
  const RECT two{0, 0, 2, 2};
  ASSERT_EQ(
      D3DXLoadSurfaceFromMemory(dest, nullptr, nullptr, wide, D3DFMT_R5G6B5, 4, nullptr, &two, D3DX_FILTER_POINT, 0),
      D3D_OK);
  std::vector<uint32_t> pixels = Pixels(dest);
  // Doubling the size makes destination (x, y) take source (x / 2, y / 2), so (1, 1) is still red
  // and (2, 0) is already green. The 5 and 6-bit channels widen to the full 0xFF, and alpha
  // becomes opaque because the source has none.
  EXPECT_EQ(At(pixels, 1, 1), 0xFFFF0000u);
  EXPECT_EQ(At(pixels, 2, 0), 0xFF00FF00u);
  EXPECT_EQ(At(pixels, 0, 3), 0xFF0000FFu);
  EXPECT_EQ(At(pixels, 3, 3), 0xFFFFFFFFu);
  // The key becomes transparent black; no filter copies 1:1 and leaves the
  // rest of the destination rectangle transparent.
  const uint32_t keyed[2] = {0xFF00FF00, 0xFF123456};
  const RECT row{0, 0, 2, 1};
  // This area is 3x2 while the source is 2x1. The keyed green falls on (1, 1) and the other pixel
  // on (2, 1); (3, 1) and row 2 have no source pixel.
  const RECT into{1, 1, 4, 3};
  ASSERT_EQ(D3DXLoadSurfaceFromMemory(dest, nullptr, &into, keyed, D3DFMT_A8R8G8B8, 8, nullptr, &row, D3DX_FILTER_NONE,
                                      0xFF00FF00),
            D3D_OK);
  pixels = Pixels(dest);
  EXPECT_EQ(At(pixels, 1, 1), 0u);
  EXPECT_EQ(At(pixels, 2, 1), 0xFF123456u);
  EXPECT_EQ(At(pixels, 3, 1), 0u);
  EXPECT_EQ(At(pixels, 2, 2), 0u);
  EXPECT_EQ(At(pixels, 0, 0), 0xFFFF0000u);  // outside the rectangle: kept
  // Refusals.
  const RECT outside{2, 2, 5, 5};
  // Refused because without a source rectangle the size of the memory is unknown.
  EXPECT_EQ(D3DXLoadSurfaceFromMemory(dest, nullptr, nullptr, keyed, D3DFMT_A8R8G8B8, 8, nullptr, nullptr,
                                      D3DX_FILTER_NONE, 0),
            D3DERR_INVALIDCALL);
  // The rectangle reaches to 5 on a 4x4 surface, and it is refused rather than clipped.
  EXPECT_EQ(
      D3DXLoadSurfaceFromMemory(dest, nullptr, &outside, keyed, D3DFMT_A8R8G8B8, 8, nullptr, &row, D3DX_FILTER_NONE, 0),
      D3DERR_INVALIDCALL);
  EXPECT_EQ(
      D3DXLoadSurfaceFromMemory(dest, nullptr, nullptr, keyed, D3DFMT_A8R8G8B8, 4, nullptr, &row, D3DX_FILTER_NONE, 0),
      D3DERR_INVALIDCALL);  // the pitch is shorter than the row
  // The arguments are consistent but NV12 cannot be read from memory, so the error differs from
  // that of a bad call.
  EXPECT_EQ(
      D3DXLoadSurfaceFromMemory(dest, nullptr, nullptr, keyed, static_cast<D3DFORMAT>(MAKEFOURCC('N', 'V', '1', '2')),
                                8, nullptr, &row, D3DX_FILTER_NONE, 0),
      D3DXERR_INVALIDDATA);
  dest->Release();

  // A render-target texture, which cannot be locked, filled through a copy.
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(
      m_device->CreateTexture(2, 1, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
      D3D_OK);
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
  // A colour key of 0 turns keying off, so the green pixel that became transparent above is kept
  // this time.
  ASSERT_EQ(
      D3DXLoadSurfaceFromMemory(level, nullptr, nullptr, keyed, D3DFMT_A8R8G8B8, 8, nullptr, &row, D3DX_FILTER_NONE, 0),
      D3D_OK);
  // The surface read next is two pixels wide.
  m_width = 2;
  pixels = Pixels(level);
  EXPECT_EQ(At(pixels, 0, 0), 0xFF00FF00u);
  EXPECT_EQ(At(pixels, 1, 0), 0xFF123456u);
  // GetSurfaceLevel added a reference of its own, so the level is released as well as the texture.
  level->Release();
  texture->Release();
}

TEST_F(D3DXTest, SurfacesAreLoadedFromVideoFramesAndRenderTargets) {
  // A grey NV12 frame (Y 126, Cb = Cr = 128) to RGB by the device.
  IDirect3DSurface9* frame = nullptr;
  ASSERT_EQ(m_device->CreateOffscreenPlainSurface(4, 2, static_cast<D3DFORMAT>(MAKEFOURCC('N', 'V', '1', '2')),
                                                  D3DPOOL_DEFAULT, &frame, nullptr),
            D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(frame->LockRect(&locked, nullptr, 0), D3D_OK);
  // Fills the brightness plane row by row, four bytes for each of the two rows.
  for (int y = 0; y < 2; ++y) std::memset(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, 126, 4);
  // The colour plane starts right after the two brightness rows, at 2 * Pitch. At half the height
  // it is a single row holding two Cb, Cr pairs, 4 bytes.
  std::memset(static_cast<uint8_t*>(locked.pBits) + 2 * locked.Pitch, 128, 4);
  frame->UnlockRect();
  IDirect3DSurface9* rgb = nullptr;
  ASSERT_EQ(m_device->CreateOffscreenPlainSurface(4, 2, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &rgb, nullptr), D3D_OK);
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(rgb, nullptr, nullptr, frame, nullptr, nullptr, D3DX_DEFAULT, 0), D3D_OK);
  m_width = 4;
  std::vector<uint32_t> pixels = Pixels(rgb);
  // Pixels returns an empty vector when its lock fails, and the loop below would then check
  // nothing.
  ASSERT_EQ(pixels.size(), 8u);
  for (uint32_t pixel : pixels) {
    // (126 - 16) * 255 / 219 = 128 on each channel.
    EXPECT_NEAR(static_cast<int>(pixel & 0xFF), 128, 2);
    // Blue and red must match exactly, since neutral Cb and Cr add no tint.
    EXPECT_EQ(pixel & 0xFF, pixel >> 16 & 0xFF);
  }
  frame->Release();

  // A render target read back and converted to a system-memory R5G6B5 surface.
  IDirect3DSurface9* target = nullptr;
  ASSERT_EQ(m_device->CreateRenderTarget(4, 2, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
            D3D_OK);
  ASSERT_EQ(m_device->ColorFill(target, nullptr, 0xFFFF0000), D3D_OK);
  IDirect3DSurface9* narrow = nullptr;
  ASSERT_EQ(m_device->CreateOffscreenPlainSurface(2, 1, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, &narrow, nullptr), D3D_OK);
  // Takes the right 2x2 half of the target and shrinks it to 2x1. The target is one solid colour,
  // so filtering cannot change it and the result can be compared exactly.
  const RECT part{2, 0, 4, 2};
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(narrow, nullptr, nullptr, target, nullptr, &part, D3DX_FILTER_LINEAR, 0),
            D3D_OK);
  ASSERT_EQ(narrow->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  uint16_t values[2] = {};
  // The surface is one row of two 16-bit pixels, so 4 bytes cover it and the pitch does not
  // matter.
  std::memcpy(values, locked.pBits, 4);
  narrow->UnlockRect();
  // Full red in R5G6B5 is 31 << 11 = 0xF800.
  EXPECT_EQ(values[0], 0xF800);
  EXPECT_EQ(values[1], 0xF800);
  narrow->Release();
  target->Release();
  rgb->Release();
}

}  // namespace
