// The rendering engine draws a video texture into a target: every resizer
// against the same filter worked out here, 1:1 drawn with the point filter,
// the pre- and post-resize shader chains with their constants, the shader
// list's refusals, the final pass's dither and the HLG conversion, checked by
// the pixels read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/Edition.h"
#include "platform/d3d9/tests/DeviceFixture.h"
#include "platform/testing/TestEnvironment.h"
#include "video/d3d9/DX9RenderingEngine.h"
#include "video/d3d9/PresenterSettings.h"
#include "video/tests/ColorScience.h"
#include "video/tests/VideoTestSupport.h"

using namespace DSObjects;
using video_test::Channel;

namespace {

// Opens the engine's protected state to the tests. They hand over device, texture and surface type
// directly, and steer the HLG and flushing answers through plain fields that can change between
// two renders.
class TestEngine : public CDX9RenderingEngine {
 public:
  TestEngine(HWND window, HRESULT& hr) : CDX9RenderingEngine(window, hr, nullptr) {}
  STDMETHODIMP CreateRenderer(IUnknown**) override { return E_NOTIMPL; }
  // Counts repaints instead of drawing. The shader list tests read the count to tell an accepted
  // shader, which asks for one repaint, from a refused one, which asks for none.
  STDMETHODIMP_(bool) Paint(bool) override {
    ++paints;
    return true;
  }
  bool IsVideoHLG() override { return hlg; }
  bool IsFlushing() override { return flushing; }

  // Fills in what RenderVideo needs from a presenter. It has to run before the first render, and
  // the surface type passed here decides whether the engine works in 8-bit or float surfaces.
  void Attach(IDirect3DDevice9Ex* device, SIZE backBuffer, D3DFORMAT surfaceType) {
    m_pD3DDev = device;
    m_pD3DDevEx = device;
    device->GetDeviceCaps(&m_Caps);
    m_BackBufferSize = backBuffer;
    m_SurfaceType = surfaceType;
    m_DisplayType = D3DFMT_X8R8G8B8;
    m_pShaderCompiler = std::make_unique<ShaderCompiler>(device, true);
  }
  // Only slot 0 is filled, so the current surface index is set to 0 as well; the engine then draws
  // this texture.
  void SetVideo(IDirect3DTexture9* texture, SIZE size) {
    m_pVideoTexture[0] = texture;
    m_nativeVideoSize = size;
    m_nCurSurface = 0;
  }
  // The engine's own resources go first, while the device is still held; the texture and the two
  // device references follow. TearDown calls this before the fixture gives up the device.
  void Detach() {
    CleanupRenderingEngine();
    m_pVideoTexture[0].Release();
    m_pD3DDev.Release();
    m_pD3DDevEx.Release();
  }
  void UseFloatProcessing() { m_bFullFloatingPointProcessing = true; }
  size_t PreResizeCount() const { return m_pCustomPixelShaders.size(); }
  size_t PostResizeCount() const { return m_pCustomScreenSpacePixelShaders.size(); }
  bool FinalPassActive() const { return m_bFinalPass; }
  bool D3DXAvailable() const { return m_bD3DX; }

  int paints = 0;
  bool hlg = false;
  bool flushing = false;
};

// Source pattern: distinct, uneven values so that each filter's weights show.
uint32_t SourcePixel(int x, int y) {
  // Worked example: at (1, 0) red is 53, green 151 + 40 = 191 and blue 37 + 11 = 48, giving
  // 0xFF35BF30. The remainders wrap at 256, so neighbouring texels jump instead of forming a ramp
  // a wrong filter could also match.
  const int r = (x * 53 + y * 97) % 256, g = (x * 151 + y * 29 + 40) % 256, b = ((x ^ y) * 37 + 11) % 256;
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// The filters worked out on the processor, one channel at a time, with the
// edges clamped as the sampler does.
double CubicWeight(int tap, double t, double a) {
  // Weights of four neighbouring texels for a position t past the second one, with t from 0 up to
  // 1. They sum to 1 for every a: with a = -0.5 and t = 0.5 they are -0.0625, 0.5625, 0.5625 and
  // -0.0625. At t = 0 only tap 1 counts.
  const double t2 = t * t, t3 = t2 * t;
  switch (tap) {
    case 0: return a * t - 2 * a * t2 + a * t3;
    case 1: return 1 - (a + 3) * t2 + (a + 2) * t3;
    case 2: return -a * t + (2 * a + 3) * t2 - (a + 2) * t3;
    default: return a * t2 - a * t3;
  }
}

// Gives one channel of one target pixel as the chosen resizer should draw it: map the pixel centre
// back into the source, then blend the texels around that point. Shift picks the channel: 0 blue,
// 8 green, 16 red.
int Expected(int resizer, int srcW, int srcH, int dstW, int dstH, int x, int y, int shift) {
  auto texel = [&](int tx, int ty) {
    tx = std::clamp(tx, 0, srcW - 1);
    ty = std::clamp(ty, 0, srcH - 1);
    return static_cast<double>(Channel(SourcePixel(tx, ty), shift));
  };
  // Pixel centres lie at half steps. With 6 texels stretched over 20 pixels, x = 10 maps to 10.5 *
  // 6 / 20 = 3.15, which the point filter takes from texel 3.
  const double sx = (x + 0.5) * srcW / dstW, sy = (y + 0.5) * srcH / dstH;
  if (resizer == 0) return static_cast<int>(texel(static_cast<int>(std::floor(sx)), static_cast<int>(std::floor(sy))));
  // Texel centres lie at half steps too, so blending measures from there: 3.15 becomes 2.65, which
  // is texel 2 with a fraction of 0.65.
  const double px = sx - 0.5, py = sy - 0.5;
  // Floor and not a cast, because the position can be negative at the left and top edges. A
  // position of -0.35 must give texel -1 and fraction 0.65; a cast would give texel 0 and a
  // negative fraction.
  const int ix = static_cast<int>(std::floor(px)), iy = static_cast<int>(std::floor(py));
  const double fx = px - ix, fy = py - iy;
  double value = 0;
  // Resizers 1 and 2 share this bilinear sum, so they have the same expected picture and differ
  // only in how the engine computes it.
  if (resizer <= 2) {
    value = (texel(ix, iy) * (1 - fx) + texel(ix + 1, iy) * fx) * (1 - fy) +
            (texel(ix, iy + 1) * (1 - fx) + texel(ix + 1, iy + 1) * fx) * fy;
  } else {
    // Resizers 3 to 5 use the same sixteen texels and differ only in the constant a. The taps
    // start one texel before the base, hence the -1 in both directions.
    const double a = BicubicAForResizer(resizer);
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i)
        value += texel(ix - 1 + i, iy - 1 + j) * CubicWeight(i, fx, a) * CubicWeight(j, fy, a);
  }
  // Negative bicubic weights can push the sum below 0 or above 255 beside strong edges. An 8-bit
  // target clips there, so the expected value is clipped before it is compared.
  return static_cast<int>(std::lround(std::clamp(value, 0.0, 255.0)));
}

class RenderingEngineTest : public D3D9DeviceFixture {
 protected:
  // The base fixture makes the window and device, so it runs before the engine is built on that
  // window. The capability flags are reset last; a test that wants others sets them before
  // Prepare.
  void SetUp() override {
    video_test::EnsureD3DX();
    D3D9DeviceFixture::SetUp();
    HRESULT hr = S_OK;
    m_engine = new TestEngine(m_window, hr);
    // The engine is held by a plain pointer, so this reference is what keeps it alive until
    // TearDown releases it.
    m_engine->NonDelegatingAddRef();
    ASSERT_EQ(hr, S_OK);
    SetDeviceCapabilityFlags({});
  }
  // Runs even when SetUp failed, hence the null check. Engine and target let go of their device
  // objects before the base fixture tears the device down, and the flags are reset so that no
  // later test inherits them.
  void TearDown() override {
    if (m_engine) {
      m_engine->Detach();
      m_engine->NonDelegatingRelease();
    }
    m_target.Release();
    SetDeviceCapabilityFlags({});
    D3D9DeviceFixture::TearDown();
  }

  // A video texture of the pattern, or of one colour.
  CComPtr<IDirect3DTexture9> VideoTexture(int width, int height, bool pattern = true, uint32_t color = 0) {
    // The managed pool allows the texture to be locked and written directly, with no staging copy.
    CComPtr<IDirect3DTexture9> texture;
    EXPECT_EQ(m_device->CreateTexture(width, height, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3D_OK);
    if (!texture) return texture;
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < height; ++y) {
      // The pitch is in bytes and may be larger than width * 4, so each row is found by bytes and
      // only then treated as pixels.
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
      for (int x = 0; x < width; ++x) row[x] = pattern ? SourcePixel(x, y) : color;
    }
    texture->UnlockRect(0);
    return texture;
  }
  // Makes the target and ties the engine to it. A failed assertion here ends only this helper, not
  // the test that called it.
  void Prepare(int targetW, int targetH, D3DFORMAT surfaceType = D3DFMT_X8R8G8B8) {
    ASSERT_EQ(m_device->CreateRenderTarget(targetW, targetH, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &m_target,
                                           nullptr),
              D3D_OK);
    // Starts from black so that pixels the engine leaves alone can be told from drawn ones.
    m_device->ColorFill(m_target, nullptr, 0);
    m_engine->Attach(m_device, SIZE{targetW, targetH}, surfaceType);
  }
  std::vector<uint32_t> Pixels() { return video_test::ReadPixels(m_device, m_target); }

  video_test::AppWithSettings m_app;
  TestEngine* m_engine = nullptr;
  CComPtr<IDirect3DSurface9> m_target;
};

// One resizer per test: each builds its own shaders, which is most of the
// work.
class RenderingEngineResizerTest : public RenderingEngineTest, public ::testing::WithParamInterface<int> {};

TEST_P(RenderingEngineResizerTest, DrawsItsFilter) {
  // Sizes where no pixel centre falls on a texel edge, so the point filter
  // has one answer.
  constexpr int srcW = 6, srcH = 5, dstW = 20, dstH = 13;
  const int resizer = GetParam();
  Prepare(dstW, dstH);
  // The texture is passed as a temporary; the reference the engine's slot takes keeps it alive for
  // the render.
  m_engine->SetVideo(VideoTexture(srcW, srcH), SIZE{srcW, srcH});
  ASSERT_TRUE(m_engine->D3DXAvailable());
  m_app.Settings().DX9Resizer = resizer;
  ASSERT_EQ(m_engine->RenderVideo(m_target, CRect(0, 0, srcW, srcH), CRect(0, 0, dstW, dstH)), S_OK);
  const std::vector<uint32_t> pixels = Pixels();
  ASSERT_EQ(pixels.size(), static_cast<size_t>(dstW * dstH));
  // Keeps the largest error and its place, so a failure reports one telling pixel instead of
  // hundreds.
  int worst = 0, worstX = 0, worstY = 0;
  for (int y = 0; y < dstH; ++y)
    for (int x = 0; x < dstW; ++x)
      for (int shift : {0, 8, 16}) {
        const int diff = std::abs(Channel(pixels[y * dstW + x], shift) -
                                  Expected(resizer, srcW, srcH, dstW, dstH, x, y, shift));
        if (diff > worst) {
          worst = diff;
          worstX = x;
          worstY = y;
        }
      }
  // Texture filtering works at 8 bits of fraction; the shaders in floats.
  EXPECT_LE(worst, resizer == 1 ? 3 : 2) << "at " << worstX << "," << worstY;
  // The same picture is not what the neighbouring filter gives.
  const int other = resizer == 0 ? 1 : resizer <= 2 ? 0 : resizer == 5 ? 3 : resizer + 1;
  // Keeps the tolerance from hiding a wrong filter. Resizer 0 is held against 1, resizers 1 and 2
  // against 0 because their own pictures are equal, 3 against 4, 4 against 5 and 5 against 3. Only
  // green is compared, and only differences above 3, the loosest tolerance used before, are
  // counted.
  int differing = 0;
  for (int y = 0; y < dstH; ++y)
    for (int x = 0; x < dstW; ++x)
      differing += std::abs(Channel(pixels[y * dstW + x], 8) - Expected(other, srcW, srcH, dstW, dstH, x, y, 8)) > 3;
  EXPECT_GT(differing, 0);
}

// 0 is the point filter, 1 and 2 are bilinear, and 3 to 5 are bicubic.
INSTANTIATE_TEST_SUITE_P(DX9Resizer, RenderingEngineResizerTest, ::testing::Values(0, 1, 2, 3, 4, 5));

TEST_F(RenderingEngineTest, EqualSizesAreCopiedWithThePointFilterWhereverThePictureGoes) {
  Prepare(16, 12);
  m_engine->SetVideo(VideoTexture(8, 6), SIZE{8, 6});
  // A bicubic resizer is chosen on purpose: source and destination are both 8 x 6, so the setting
  // must have no effect and the texels must arrive unchanged.
  m_app.Settings().DX9Resizer = 4;
  ASSERT_EQ(m_engine->RenderVideo(m_target, CRect(0, 0, 8, 6), CRect(5, 3, 13, 9)), S_OK);
  const std::vector<uint32_t> pixels = Pixels();
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 16; ++x) {
      // The picture covers columns 5 to 12 and rows 3 to 8, as right and bottom edges are
      // exclusive. Everything around it must be black, so a picture off by one pixel fails on both
      // sides.
      const bool inside = x >= 5 && x < 13 && y >= 3 && y < 9;
      const uint32_t expected = inside ? SourcePixel(x - 5, y - 3) : 0xFF000000u;
      // The top byte of an X8R8G8B8 pixel carries no meaning, so it is forced to 0xFF before
      // comparing.
      ASSERT_EQ(pixels[y * 16 + x] | 0xFF000000u, expected) << x << "," << y;
    }
}

constexpr char kEngineInvert[] =
    "sampler s0 : register(s0);\n"
    "float4 main(float2 tex : TEXCOORD0) : COLOR { float4 c = tex2D(s0, tex); return float4(1 - c.rgb, 1); }\n";
constexpr char kSwapRedBlue[] =
    "sampler s0 : register(s0);\n"
    "float4 main(float2 tex : TEXCOORD0) : COLOR { return float4(tex2D(s0, tex).bgr, 1); }\n";
// Writes the chain's constants: c0.x and c0.y (the texture size) as red and
// green, 1/c1.x as blue.
constexpr char kConstants[] =
    "float4 c0 : register(c0);\n"
    "float4 c1 : register(c1);\n"
    "float4 main(float2 tex : TEXCOORD0) : COLOR { return float4(c0.x / 255, c0.y / 255, 1 / (c1.x * 255), 1); }\n";

// Processor twins of the two shaders, with alpha forced to opaque as the shaders do. Swapping
// 0xFF35BF30 gives 0xFF30BF35.
uint32_t Invert(uint32_t p) { return 0xFF000000u | (~p & 0xFFFFFF); }
uint32_t Swap(uint32_t p) {
  return 0xFF000000u | ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
}

TEST_F(RenderingEngineTest, ShaderChainsRunBeforeAndAfterTheResize) {
  Prepare(8, 6);
  m_engine->SetVideo(VideoTexture(8, 6), SIZE{8, 6});
  // Inverting twice cancels out, even with a swap in between, so the last two cases must both end
  // as a plain swap. A stage that is skipped or run twice leaves the colours inverted.
  const struct {
    std::vector<const char*> pre, post;
    uint32_t (*expected)(uint32_t);
  } cases[] = {
      {{kEngineInvert}, {}, [](uint32_t p) { return Invert(p); }},
      {{}, {kSwapRedBlue}, [](uint32_t p) { return Swap(p); }},
      // Three in a chain go back and forth between the two textures.
      {{kEngineInvert, kSwapRedBlue, kEngineInvert}, {}, [](uint32_t p) { return Swap(p); }},
      {{kEngineInvert}, {kSwapRedBlue, kEngineInvert}, [](uint32_t p) { return Swap(p); }},
  };
  for (const auto& c : cases) {
    // The lists add up across calls, so both are emptied first; a null source with a null profile
    // clears one list. Without this, each case would also run the shaders of the case before it.
    ASSERT_EQ(m_engine->SetCustomPixelShader(nullptr, nullptr, false), S_OK);
    ASSERT_EQ(m_engine->SetCustomPixelShader(nullptr, nullptr, true), S_OK);
    // The two lists are fed different profiles, so both ps_2_0 and ps_3_0 shaders are compiled and
    // run in a chain.
    for (const char* source : c.pre) ASSERT_EQ(m_engine->SetCustomPixelShader(source, "ps_2_0", false), S_OK);
    for (const char* source : c.post) ASSERT_EQ(m_engine->SetCustomPixelShader(source, "ps_3_0", true), S_OK);
    // Wipes the picture of the case before, which could otherwise pass for the result if nothing
    // were drawn.
    m_device->ColorFill(m_target, nullptr, 0);
    ASSERT_EQ(m_engine->RenderVideo(m_target, CRect(0, 0, 8, 6), CRect(0, 0, 8, 6)), S_OK);
    const std::vector<uint32_t> pixels = Pixels();
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(pixels[y * 8 + x] | 0xFF000000u, c.expected(SourcePixel(x, y)))
            << c.pre.size() << " before, " << c.post.size() << " after, at " << x << "," << y;
  }
}

TEST_F(RenderingEngineTest, ChainsSeeTheSizeOfWhatTheyDraw) {
  // Video 8 x 6 into a 20 x 10 back buffer: the pre-resize chain works at
  // video size, the post-resize one on a texture of max(back buffer, video).
  Prepare(20, 10);
  m_engine->SetVideo(VideoTexture(8, 6), SIZE{8, 6});
  ASSERT_EQ(m_engine->SetCustomPixelShader(kConstants, "ps_3_0", false), S_OK);
  m_app.Settings().DX9Resizer = 0;
  ASSERT_EQ(m_engine->RenderVideo(m_target, CRect(0, 0, 8, 6), CRect(0, 0, 20, 10)), S_OK);
  // The shader paints one flat colour, so any pixel inside the picture would do; this one is
  // column 10, row 5. For blue, c1.x is 1/8 and 1 / (255/8) is 8/255, which reads back as 8.
  uint32_t pixel = Pixels()[5 * 20 + 10];
  EXPECT_EQ(Channel(pixel, 16), 8);
  EXPECT_EQ(Channel(pixel, 8), 6);
  EXPECT_EQ(Channel(pixel, 0), 8);

  // Empties the first list so that the numbers below come from the post-resize stage alone. Its
  // texture is max(20, 8) by max(10, 6), hence 20 and 10.
  ASSERT_EQ(m_engine->SetCustomPixelShader(nullptr, nullptr, false), S_OK);
  ASSERT_EQ(m_engine->SetCustomPixelShader(kConstants, "ps_3_0", true), S_OK);
  ASSERT_EQ(m_engine->RenderVideo(m_target, CRect(0, 0, 8, 6), CRect(0, 0, 20, 10)), S_OK);
  pixel = Pixels()[5 * 20 + 10];
  EXPECT_EQ(Channel(pixel, 16), 20);
  EXPECT_EQ(Channel(pixel, 8), 10);
  EXPECT_EQ(Channel(pixel, 0), 20);
}

TEST_F(RenderingEngineTest, TheShaderListsRefuseWhatCannotRunHere) {
  Prepare(8, 6);
  m_engine->SetVideo(VideoTexture(8, 6), SIZE{8, 6});
  const std::string newer = std::string("// $MinimumShaderProfile: ps_4_0\n") + kEngineInvert;
  const std::string newer5 = std::string("/* $MinimumShaderProfile: ps_5_0 */\n") + kEngineInvert;
  const std::string atStart = std::string("$MinimumShaderProfile: ps_4_0") + kEngineInvert;  // only after the first character
  // E_INVALIDARG shows that the profile note itself was refused. The shader below the note is
  // valid, so without that check it would compile and be added.
  EXPECT_EQ(m_engine->SetCustomPixelShader(newer.c_str(), "ps_3_0", false), E_INVALIDARG);
  EXPECT_EQ(m_engine->SetCustomPixelShader(newer5.c_str(), "ps_3_0", true), E_INVALIDARG);
  EXPECT_TRUE(FAILED(m_engine->SetCustomPixelShader(atStart.c_str(), "ps_3_0", false)));  // not HLSL: no compile
  EXPECT_EQ(m_engine->PreResizeCount(), 0u);
  EXPECT_EQ(m_engine->PostResizeCount(), 0u);
  EXPECT_EQ(m_engine->paints, 0);

  // A broken shader: the compiler's failure, nothing added, nothing painted.
  EXPECT_TRUE(FAILED(m_engine->SetCustomPixelShader("float4 main( : COLOR {", "ps_3_0", false)));
  EXPECT_EQ(m_engine->PreResizeCount(), 0u);

  // A good shader after the refusals: the list grows by one and exactly one repaint is asked for,
  // so the failures before left nothing behind.
  ASSERT_EQ(m_engine->SetCustomPixelShader(kEngineInvert, "ps_3_0", false), S_OK);
  EXPECT_EQ(m_engine->PreResizeCount(), 1u);
  EXPECT_EQ(m_engine->paints, 1);
  // Clearing takes no profile.
  EXPECT_EQ(m_engine->SetCustomPixelShader(nullptr, "ps_3_0", false), E_INVALIDARG);
  // A refused clearing call must leave the list as it was.
  EXPECT_EQ(m_engine->PreResizeCount(), 1u);
  EXPECT_EQ(m_engine->SetCustomPixelShader(nullptr, nullptr, false), S_OK);
  EXPECT_EQ(m_engine->PreResizeCount(), 0u);
}

TEST_F(RenderingEngineTest, TheFinalPassDithersFloatPicturesToEightBits) {
  // The test after this one turns only the first of these flags off and loses the final pass, so
  // here it has to be on.
  SetDeviceCapabilityFlags({true, true, false, false});
  // Larger than 32 in both directions, so the dither matrix has to repeat for the right and bottom
  // parts to match.
  Prepare(40, 36, D3DFMT_A32B32G32R32F);
  m_engine->UseFloatProcessing();
  // Every channel 100.3 / 255: 101 where the matrix holds at least 0.7.
  CComPtr<IDirect3DTexture9> texture;
  ASSERT_EQ(m_device->CreateTexture(40, 36, 1, 0, D3DFMT_A32B32G32R32F, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (int y = 0; y < 36; ++y) {
    auto* row = reinterpret_cast<float*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
    // Four floats a pixel, alpha included, so the whole row is 40 * 4 values.
    for (int i = 0; i < 40 * 4; ++i) row[i] = 100.3f / 255.0f;
  }
  texture->UnlockRect(0);
  m_engine->SetVideo(texture, SIZE{40, 36});
  ASSERT_EQ(m_engine->RenderVideo(m_target, CRect(0, 0, 40, 36), CRect(0, 0, 40, 36)), S_OK);
  ASSERT_TRUE(m_engine->FinalPassActive());
  const std::vector<uint32_t> pixels = Pixels();
  const float* matrix = DitherMatrix();
  int high = 0;
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 40; ++x) {
      // The matrix wraps every 32 pixels: the pixel at (35, 33) uses entry 1 * 32 + 3 = 35. The
      // sum is cut to a whole number, so 100.3 + 0.7 just reaches 101 and anything smaller stays
      // at 100.
      const int expected = matrix[(y % 32) * 32 + (x % 32)] >= 0.7f ? 101 : 100;
      for (int shift : {0, 8, 16}) ASSERT_EQ(Channel(pixels[y * 40 + x], shift), expected) << x << "," << y;
      high += expected == 101;
    }
  // Shows that some pixels really were raised; plain rounding would have given 100 everywhere.
  EXPECT_GT(high, 0);
}

TEST_F(RenderingEngineTest, WithoutHalfFloatTexturesThereIsNoFinalPass) {
  // The same float picture and processing mode as in the dither test, with only the first flag
  // changed.
  SetDeviceCapabilityFlags({false, true, false, false});
  Prepare(8, 6, D3DFMT_A32B32G32R32F);
  m_engine->UseFloatProcessing();
  CComPtr<IDirect3DTexture9> texture;
  ASSERT_EQ(m_device->CreateTexture(8, 6, 1, 0, D3DFMT_A32B32G32R32F, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (int y = 0; y < 6; ++y) {
    auto* row = reinterpret_cast<float*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch);
    for (int i = 0; i < 8 * 4; ++i) row[i] = 100.3f / 255.0f;
  }
  texture->UnlockRect(0);
  m_engine->SetVideo(texture, SIZE{8, 6});
  ASSERT_EQ(m_engine->RenderVideo(m_target, CRect(0, 0, 8, 6), CRect(0, 0, 8, 6)), S_OK);
  // Asking for float processing is not enough: without half-float textures the engine must still
  // draw the picture, only undithered.
  EXPECT_FALSE(m_engine->FinalPassActive());
  // Plain rounding: 100.3 is 100 everywhere.
  for (uint32_t pixel : Pixels()) ASSERT_EQ(Channel(pixel, 8), 100);
}

TEST_F(RenderingEngineTest, TheDitherMatrixHoldsEveryStepOnce) {
  const float* matrix = DitherMatrix();
  std::vector<int> seen(1024, 0);
  for (int i = 0; i < 1024; ++i) {
    // Entries are whole steps of 1/1024, so scaling gives back the step number. The range is
    // checked before it is used as an index into seen.
    const int k = static_cast<int>(std::lround(matrix[i] * 1024));
    ASSERT_GE(k, 0);
    ASSERT_LT(k, 1024);
    ++seen[k];
  }
  // 1024 entries over 1024 slots, each hit exactly once, make a permutation: every threshold from
  // 0 to 1023/1024 appears, and the dither adds no bias towards any of them.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 1024);
  // The first and last entries of the top row pin the layout, which the count above would accept
  // in any order.
  EXPECT_FLOAT_EQ(matrix[0], 73 / 1024.0f);
  EXPECT_FLOAT_EQ(matrix[31], 341 / 1024.0f);
}

double HlgToSdr(double e) {
  // Undoes the HLG curve. Both branches give 1/12 at e = 0.5, so they meet without a step.
  const double scene = e <= 0.5 ? e * e / 3 : (std::exp((e - 0.55991073) / 0.17883277) + 0.28466892) / 12;
  // Raises scene light to the power 1.2 in total. The floor only guards the factor; black stays 0
  // because it is multiplied by scene.
  const double display = scene * std::pow(std::max(scene, 1e-6), 0.2);
  // Scales so that a scene value of 0.2640 lands on 0.57, just under the knee below.
  double sdr = display * 0.57 / std::pow(0.2640, 1.2);
  // Grey stays grey through the primaries (rows sum to about 1).
  sdr = std::max(sdr * (1.6605 - 0.5876 - 0.0728), 0.0);
  if (sdr > 0.6) {
    // Above 0.6 the values bend towards 1 without reaching it. Full signal arrives at about 2.82,
    // so t is 2.22 and the result is 0.6 + 0.4 * 2.22 / 2.62, about 0.94.
    const double t = sdr - 0.6, room = 0.4;
    sdr = 0.6 + room * t / (t + room);
  }
  // The square root encodes for the display. Through the whole function, level 64 becomes about 42
  // and level 255 about 247.
  return std::pow(std::clamp(sdr, 0.0, 1.0), 0.5) * 255;
}

TEST_F(RenderingEngineTest, HlgVideoIsConvertedForAnSdrDisplayUnlessSwitchedOff) {
  Prepare(3, 1);
  m_engine->hlg = true;
  // One level for each path of the formula: 64 takes the square branch, 191 the exponential one
  // below the knee, and 255 the exponential one above it.
  const int levels[3] = {64, 191, 255};
  CComPtr<IDirect3DTexture9> texture;
  ASSERT_EQ(m_device->CreateTexture(3, 1, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (int x = 0; x < 3; ++x)
    static_cast<uint32_t*>(locked.pBits)[x] = 0xFF000000u | (levels[x] * 0x010101u);
  texture->UnlockRect(0);
  m_engine->SetVideo(texture, SIZE{3, 1});
  ASSERT_EQ(m_engine->RenderVideo(m_target, CRect(0, 0, 3, 1), CRect(0, 0, 3, 1)), S_OK);
  std::vector<uint32_t> pixels = Pixels();
  for (int x = 0; x < 3; ++x) {
    const double expected = HlgToSdr(levels[x] / 255.0);
    for (int shift : {0, 8, 16}) EXPECT_NEAR(Channel(pixels[x], shift), expected, 2.0) << levels[x];
  }
  // The same engine and texture are drawn again with only the setting changed, so the engine has
  // to look at it on each render; the levels must now come back exactly.
  m_app.Settings().m_rendererSettings.ConvertHLGToSDR = false;
  ASSERT_EQ(m_engine->RenderVideo(m_target, CRect(0, 0, 3, 1), CRect(0, 0, 3, 1)), S_OK);
  pixels = Pixels();
  for (int x = 0; x < 3; ++x) EXPECT_EQ(Channel(pixels[x], 8), levels[x]);
}

// The main player looks at the input only once a flush or a stop is over;
// QMV-ZUreda decides at once.
TEST_F(RenderingEngineTest, TheHlgTestWaitsOutAFlushOnlyInTheMainPlayer) {
  Prepare(1, 1);
  m_engine->hlg = true;
  m_engine->flushing = true;
  const int level = 191;
  m_engine->SetVideo(VideoTexture(1, 1, false, 0xFF000000u | (level * 0x010101u)), SIZE{1, 1});
  ASSERT_EQ(m_engine->RenderVideo(m_target, CRect(0, 0, 1, 1), CRect(0, 0, 1, 1)), S_OK);
  EXPECT_EQ(Channel(Pixels()[0], 8), level) << "undecided while flushing: not converted";
  {
    // Switches the edition for one render. The destructor puts the main edition back even when the
    // assertion inside returns early, so the tests that follow are not run in the wrong one.
    struct EditionScope {
      EditionScope() { SelectEdition(SecondEdition()); }
      ~EditionScope() { SelectEdition(MainEdition()); }
    } second;
    ASSERT_EQ(m_engine->RenderVideo(m_target, CRect(0, 0, 1, 1), CRect(0, 0, 1, 1)), S_OK);
  }
  EXPECT_NEAR(Channel(Pixels()[0], 8), HlgToSdr(level / 255.0), 2.0) << "decided at once in the second edition";
}

// With colour management the picture reaches the window in the display's
// colours: through its ICC profile (here gamma 1.8), sRGB without one; a
// choice Little CMS cannot serve leaves the final pass off and the picture
// as it was.
TEST_F(RenderingEngineTest, ColourManagementConvertsThePictureForTheDisplay) {
  SetDeviceCapabilityFlags({true, true, false, false});
  const std::string profile = (qmv::testing::MakeTestDir("display") / "gamma-1.8.icc").string();
  ASSERT_TRUE(video_test::WriteDisplayProfile(profile, 1.8));
  // The width equals the number of levels, and each channel is shifted by two places. Every
  // channel meets every level, and the three channels of a pixel differ: pixel 0 is 0, 96, 200, or
  // 0x0060C8.
  const int levels[6] = {0, 40, 96, 128, 200, 255};
  Prepare(6, 2);
  CComPtr<IDirect3DTexture9> texture;
  ASSERT_EQ(m_device->CreateTexture(6, 2, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x)
      reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
          0xFF000000u | (levels[x] << 16) | (levels[(x + 2) % 6] << 8) | levels[(x + 4) % 6];
  texture->UnlockRect(0);
  m_engine->SetVideo(texture, SIZE{6, 2});

  // The encode function is called only when converted is true, so the last case can leave it
  // empty.
  struct Case {
    const char* what;
    bool profile;
    int ambient;
    bool converted;
    std::function<double(double)> encode;
  } cases[] = {
      {"the display's profile", true, 0, true, [](double v) { return std::pow(v, 1 / 1.8); }},
      {"sRGB without a profile", false, 0, true, [](double v) { return video_test::SrgbEncode(v); }},
      {"ambient light out of range", false, 3, false, nullptr},
  };
  // A reference into the live settings, so each assignment below is seen by the next render.
  VideoRendererSettings& renderer = m_app.Settings().m_rendererSettings;
  renderer.VMRColorManagementEnable = true;
  renderer.VMRColorManagementInput = 1;
  renderer.VMRColorManagementIntent = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.profile)
      setenv("QMV_DISPLAY_ICC_PROFILE", profile.c_str(), 1);
    else
      unsetenv("QMV_DISPLAY_ICC_PROFILE");
    renderer.VMRColorManagementAmbientLight = c.ambient;
    // A change of light is a change of the settings: the table is made again.
    renderer.VMRColorManagementEnable = false;
    // The first two cases differ only in the environment variable, so a render with management off
    // stands between them. Its picture is not looked at and is overwritten by the next one.
    ASSERT_EQ(m_engine->RenderVideo(m_target, CRect(0, 0, 6, 2), CRect(0, 0, 6, 2)), S_OK);
    renderer.VMRColorManagementEnable = true;
    ASSERT_EQ(m_engine->RenderVideo(m_target, CRect(0, 0, 6, 2), CRect(0, 0, 6, 2)), S_OK);
    EXPECT_EQ(m_engine->FinalPassActive(), c.converted);
    const std::vector<uint32_t> pixels = Pixels();
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 6; ++x)
        for (int channel = 0; channel < 3; ++channel) {
          // Channel 0 is blue, written from x + 4; channel 1 is green, from x + 2; channel 2 is
          // red, from x. This finds the level that went in.
          const int level = levels[(x + 2 * (2 - channel)) % 6];
          // The input is decoded with gamma 2.2 and encoded for the display. With the 1.8 profile,
          // level 128 becomes 255 * (128 / 255) ^ (2.2 / 1.8), about 110. Unconverted levels must
          // match exactly.
          const double expected = c.converted ? 255 * c.encode(std::pow(level / 255.0, 2.2)) : level;
          EXPECT_NEAR(Channel(pixels[y * 6 + x], channel * 8), expected, c.converted ? 2.0 : 0.0)
              << x << "," << y << " channel " << channel << " level " << level;
        }
  }
  // The variable belongs to the whole process, so it is removed before other tests render.
  unsetenv("QMV_DISPLAY_ICC_PROFILE");
}

}  // namespace
