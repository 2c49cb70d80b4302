// Subpictures for Direct3D 11: pixels in memory drawn over a render target
// of a real device with the caller's shaders (pixels read back), buffers
// shared between dynamic subpictures, copies of the dirty part, and the
// blend that follows the alpha convention.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/d3d11/d3d11.h"
#include "platform/d3dcompiler/d3dcompiler.h"
#include "subtitles/subpic/DX11SubPic.h"
#include "subtitles/subpic/SubPicQueueImpl.h"
#include "subtitles/subpic/tests/SubtitleOverVideo.h"

namespace {

// The position goes through unchanged with w = 1, so the vertices given to this shader must
// already be in clip coordinates, from -1 to 1.
const char kVertex[] = R"(
struct Input { float3 position : POSITION; float2 uv : TEXCOORD0; };
struct Output { float4 position : SV_Position; float2 uv : TEXCOORD0; };
Output main(Input input) {
  Output output;
  output.position = float4(input.position, 1.0);
  output.uv = input.uv;
  return output;
})";
// The test binds no texture and no sampler itself. A correct picture therefore also shows that
// AlphaBlt put its texture in slot t0 and a sampler in slot s0.
const char kPixel[] = R"(
Texture2D picture : register(t0);
SamplerState chosen : register(s0);
float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
  return picture.Sample(chosen, uv);
})";

// A failed compilation is recorded here and leaves `code` null, which BindTarget checks before it
// uses the bytecode. ASSERT cannot be used in a function that returns a value.
CComPtr<ID3DBlob> Compile(const char* source, const char* profile) {
  CComPtr<ID3DBlob> code, errors;
  EXPECT_EQ(S_OK, D3DCompile(source, std::strlen(source), "quad.hlsl", nullptr, nullptr, "main", profile, 0, 0, &code,
                             &errors));
  return code;
}

constexpr DWORD kTransparent = 0xFF000000;  // alpha 255: the video stays
constexpr DWORD kRed = 0x00FF0000;          // alpha 0: the subtitle alone
// The colour is premultiplied and black adds nothing: over blue 255 the blend gives 255 * 128 /
// 255 + 0 = 128.
constexpr DWORD kHalfBlack = 0x80000000;    // half the video shows through

// The fixture plays the part of the program that owns the device. BindTarget sets up the pipeline
// that AlphaBlt draws into, and Pixels reads the result back from the same target.
class DX11SubPicTest : public ::testing::Test {
 protected:
  // Needs a hardware device of feature level 11_0. Without one the fatal failure here keeps the
  // test bodies from running. BGRA support is asked for because the targets use that channel
  // order.
  void SetUp() override {
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0};
    ASSERT_EQ(S_OK, D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                                      levels, 1, D3D11_SDK_VERSION, &m_device, nullptr, &m_context));
  }

  // The caller's side: its shaders, input layout and a target (8 x 8 unless
  // told) cleared to `clear` (blue unless told).
  void BindTarget(UINT width = 8, UINT height = 8, const FLOAT (&clear)[4] = kBlue) {
    // Bound again, the objects of the last target go first.
    m_target.Release();
    // CComPtr expects to be empty when its address is taken for an output parameter. Without these
    // releases a second BindTarget in one test would trip that check or leak the earlier objects.
    m_output.Release();
    m_vertexShader.Release();
    m_pixelShader.Release();
    m_layout.Release();
    m_width = width;
    m_height = height;
    // One mip level, one layer, no multisampling. In B8G8R8A8 a pixel read as a little-endian
    // 32-bit number is 0xAARRGGBB, the same layout as the DWORD constants above.
    D3D11_TEXTURE2D_DESC desc{
        width, height, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0};
    ASSERT_EQ(S_OK, m_device->CreateTexture2D(&desc, nullptr, &m_target));
    ASSERT_EQ(S_OK, m_device->CreateRenderTargetView(m_target, nullptr, &m_output));
    m_context->ClearRenderTargetView(m_output, clear);
    CComPtr<ID3DBlob> vertexCode = Compile(kVertex, "vs_4_0"), pixelCode = Compile(kPixel, "ps_4_0");
    ASSERT_TRUE(vertexCode && pixelCode);
    ASSERT_EQ(S_OK, m_device->CreateVertexShader(vertexCode->GetBufferPointer(), vertexCode->GetBufferSize(), nullptr,
                                                 &m_vertexShader));
    ASSERT_EQ(S_OK, m_device->CreatePixelShader(pixelCode->GetBufferPointer(), pixelCode->GetBufferSize(), nullptr,
                                                &m_pixelShader));
    // The position takes bytes 0 to 11 and uv follows at byte 12, both from vertex slot 0. The
    // vertices that AlphaBlt supplies have to match this layout, or the picture would land in the
    // wrong place.
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    ASSERT_EQ(S_OK, m_device->CreateInputLayout(elements, 2, vertexCode->GetBufferPointer(),
                                                vertexCode->GetBufferSize(), &m_layout));
    m_context->IASetInputLayout(m_layout);
    m_context->VSSetShader(m_vertexShader, nullptr, 0);
    m_context->PSSetShader(m_pixelShader, nullptr, 0);
    ID3D11RenderTargetView* outputs[] = {m_output};
    // The target stays bound for the draws that follow. Viewport and topology are not set by the
    // fixture, so the draw depends on AlphaBlt for them.
    m_context->OMSetRenderTargets(1, outputs, nullptr);
  }

  // Floats in the order red, green, blue, alpha; read back as a pixel this is 0xFF0000FF.
  static constexpr FLOAT kBlue[4] = {0.0f, 0.0f, 1.0f, 1.0f};

  // Returns the target row after row without padding, so pixel (x, y) is at y * m_width + x. On
  // failure the result is empty, which is why the tests check the size before indexing.
  std::vector<uint32_t> Pixels() {
    D3D11_TEXTURE2D_DESC desc{
        m_width, m_height, 1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0};
    CComPtr<ID3D11Texture2D> staging;
    std::vector<uint32_t> pixels;
    if (FAILED(m_device->CreateTexture2D(&desc, nullptr, &staging))) return pixels;
    // A render target of default usage cannot be mapped, so its content goes through a staging
    // texture. CopyResource needs both textures to have the same size and a compatible format.
    m_context->CopyResource(staging, m_target);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Without the do-not-wait flag Map blocks until the GPU has finished the draws and the copy,
    // so no separate flush or wait is needed.
    if (FAILED(m_context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) return pixels;
    for (UINT y = 0; y < m_height; ++y) {
      // RowPitch may be larger than m_width * 4, so every row is located by the pitch and copied
      // on its own.
      const auto* row = reinterpret_cast<const uint32_t*>(static_cast<BYTE*>(mapped.pData) + y * mapped.RowPitch);
      pixels.insert(pixels.end(), row, row + m_width);
    }
    m_context->Unmap(staging, 0);
    return pixels;
  }

  CComPtr<ID3D11Device> m_device;
  CComPtr<ID3D11DeviceContext> m_context;
  CComPtr<ID3D11Texture2D> m_target;
  CComPtr<ID3D11RenderTargetView> m_output;
  CComPtr<ID3D11VertexShader> m_vertexShader;
  CComPtr<ID3D11PixelShader> m_pixelShader;
  CComPtr<ID3D11InputLayout> m_layout;
  // Written by BindTarget and read by Pixels; they must describe m_target, or the copy to the
  // staging texture would not match.
  UINT m_width = 8, m_height = 8;
};

TEST_F(DX11SubPicTest, ASubtitleIsDrawnOverTheTargetWithItsAlpha) {
  BindTarget();
  CComPtr<CDX11SubPicAllocator> allocator(new CDX11SubPicAllocator(m_device, SIZE{8, 8}));
  CComPtr<ISubPic> subPic;
  ASSERT_EQ(S_OK, allocator->AllocDynamic(&subPic));
  subPic->SetSize(SIZE{8, 8}, RECT{0, 0, 8, 8});
  SubPicDesc spd;
  ASSERT_EQ(S_OK, subPic->Lock(spd));
  EXPECT_EQ(32, spd.bpp);
  // Eight pixels of four bytes each.
  EXPECT_EQ(32, spd.pitch);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      DWORD& p = reinterpret_cast<DWORD*>(spd.bits + y * spd.pitch)[x];
      // Three areas for the three cases: the top half transparent, the lower left opaque red, the
      // lower right half-transparent black.
      p = y < 4 ? kTransparent : x < 4 ? kRed : kHalfBlack;
    }
  RECT dirty{0, 0, 8, 8};
  ASSERT_EQ(S_OK, subPic->Unlock(&dirty));
  RECT source{0, 0, 8, 8}, dest{0, 0, 8, 8};
  EXPECT_EQ(E_POINTER, subPic->AlphaBlt(nullptr, &dest, nullptr));
  ASSERT_EQ(S_OK, subPic->AlphaBlt(&source, &dest, nullptr));
  std::vector<uint32_t> pixels = Pixels();
  ASSERT_EQ(64u, pixels.size());
  // Pixel (3, 1) lies in the transparent half. The alpha byte is forced to FF on the read value,
  // so only the colour is compared.
  EXPECT_EQ(0xFF0000FFu, pixels[1 * 8 + 3] | 0xFF000000u) << "transparent: the blue stays";
  EXPECT_EQ(0x00FF0000u, pixels[5 * 8 + 1] & 0x00FFFFFFu) << "the red subtitle alone";
  // Pixel (6, 6) lies in the half-black area. The shift binds before the mask, so the next check
  // takes green and red together, while the low byte holds the blue, with 2 levels allowed for
  // rounding.
  const uint32_t half = pixels[6 * 8 + 6];
  EXPECT_EQ(0u, half >> 8 & 0xFFFF) << std::hex << half;
  EXPECT_NEAR(0x80, static_cast<int>(half & 0xFF), 2) << "half the blue";

  // With the inverted convention the blend keeps the target where alpha is 0.
  allocator->SetInverseAlpha(true);
  const FLOAT blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  // The first draw is wiped so that its red cannot pass for the result of the second. The
  // subpicture's pixels stay as they were; only the allocator's convention has changed.
  m_context->ClearRenderTargetView(m_output, blue);
  ASSERT_EQ(S_OK, subPic->AlphaBlt(&source, &dest, nullptr));
  CComPtr<ID3D11BlendState> bound;
  FLOAT factor[4];
  UINT mask = 0;
  // The check relies on AlphaBlt leaving its blend state bound. OMGetBlendState adds a reference,
  // which `bound` releases.
  m_context->OMGetBlendState(&bound, factor, &mask);
  ASSERT_TRUE(bound);
  D3D11_BLEND_DESC blend{};
  bound->GetDesc(&blend);
  EXPECT_EQ(D3D11_BLEND_INV_SRC_ALPHA, blend.RenderTarget[0].DestBlend);
  EXPECT_EQ(D3D11_BLEND_ONE, blend.RenderTarget[0].SrcBlend);
  pixels = Pixels();
  // The red pixel has alpha 0, so the target is multiplied by 1 - 0 = 1 and the source is added
  // whole: FF0000 + 0000FF = FF00FF.
  EXPECT_EQ(0x00FF00FFu, pixels[5 * 8 + 1] & 0x00FFFFFFu) << "red over the kept blue";
}

TEST_F(DX11SubPicTest, BuffersAreRoundedToFourPixelsAndReusedByDynamicSubpictures) {
  CComPtr<CDX11SubPicAllocator> allocator(new CDX11SubPicAllocator(m_device, SIZE{1918, 1080}));
  CComPtr<ISubPic> first;
  ASSERT_EQ(S_OK, allocator->AllocDynamic(&first));
  auto* buffer = static_cast<DX11SubPicBuffer*>(first->GetObject());
  ASSERT_NE(nullptr, buffer);
  // 1918 is not a multiple of four and goes up to 1920. The height of 1080 is already a multiple
  // of four and stays.
  EXPECT_EQ(1920, buffer->width);
  EXPECT_EQ(1080, buffer->height);
  // The address of the pixels serves as the buffer's identity. It is taken before the subpicture
  // goes, because `buffer` may not be used afterwards.
  DWORD* pixels = buffer->pixels;
  first.Release();
  EXPECT_EQ(1u, allocator->FreeBufferCount());
  CComPtr<ISubPic> second;
  ASSERT_EQ(S_OK, allocator->AllocDynamic(&second));
  EXPECT_EQ(pixels, static_cast<DX11SubPicBuffer*>(second->GetObject())->pixels) << "the freed buffer again";
  EXPECT_EQ(0u, allocator->FreeBufferCount());

  // A static subpicture has no allocator to draw with.
  CComPtr<ISubPic> still;
  ASSERT_EQ(S_OK, allocator->GetStatic(&still));
  RECT r{0, 0, 4, 4};
  // The rectangles are valid, so E_FAIL comes from the subpicture itself and not from its
  // arguments.
  EXPECT_EQ(E_FAIL, still->AlphaBlt(&r, &r, nullptr));
  // A new maximum size lets the subpictures go: they can no longer draw.
  EXPECT_EQ(S_OK, allocator->SetMaxTextureSize(SIZE{640, 480}));
  // The test still holds `second`, but it was cut off from the allocator, so AlphaBlt fails in
  // place of drawing with a buffer of the old size.
  EXPECT_EQ(E_FAIL, second->AlphaBlt(&r, &r, nullptr));
  EXPECT_EQ(E_NOINTERFACE, allocator->ChangeDevice(nullptr));
}

TEST_F(DX11SubPicTest, ADirtyRectangleAtTheRightEdgeIsCopiedWithoutGrowingPastIt) {
  CComPtr<CDX11SubPicAllocator> allocator(new CDX11SubPicAllocator(m_device, SIZE{8, 4}));
  CComPtr<ISubPic> from, to;
  ASSERT_EQ(S_OK, allocator->AllocDynamic(&from));
  ASSERT_EQ(S_OK, allocator->AllocDynamic(&to));
  auto* source = static_cast<DX11SubPicBuffer*>(from->GetObject());
  auto* target = static_cast<DX11SubPicBuffer*>(to->GetObject());
  for (int i = 0; i < 32; ++i) {
    // Each source pixel holds 0x100 plus its index, which is never 0. A pixel found in the target
    // thus tells whether it was copied and from where. The width of 8 needs no rounding, so rows
    // follow each other without gaps.
    source->pixels[i] = 0x100u + static_cast<DWORD>(i);
    target->pixels[i] = 0;
  }
  from->SetSize(SIZE{8, 4}, RECT{0, 0, 8, 4});
  // Right and bottom are exclusive: this is columns 6 and 7 of row 1. Grown by one pixel on each
  // side it would be columns 5 to 8 and rows 0 to 2, and column 8 does not exist.
  RECT dirty{6, 1, 8, 2};
  // The pixels were written straight into the buffer, so Unlock serves here to hand over the dirty
  // rectangle.
  ASSERT_EQ(S_OK, from->Unlock(&dirty));
  ASSERT_EQ(S_OK, from->CopyTo(to));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool copied = x >= 5 && y <= 2;  // grown by one, but not past the right edge
      EXPECT_EQ(copied ? 0x100u + static_cast<DWORD>(y * 8 + x) : 0u, target->pixels[y * 8 + x]) << x << "," << y;
    }
  // Cleared: the dirty part becomes transparent and nothing is dirty after.
  ASSERT_EQ(S_OK, from->ClearDirtyRect());
  EXPECT_EQ(kTransparent, source->pixels[1 * 8 + 6]);
  // Column 5 was part of the grown copy but not of the dirty rectangle, so clearing leaves its
  // value of 0x10D.
  EXPECT_EQ(0x100u + 8 + 5, source->pixels[1 * 8 + 5]);
  EXPECT_EQ(S_FALSE, from->ClearDirtyRect());
  // With nothing dirty there is nothing to copy, and S_FALSE tells this apart from a failure.
  EXPECT_EQ(S_FALSE, from->CopyTo(to));
}

// An ASS file drawn through the subpicture queue and this allocator over a
// target of the video's colour, at 320 x 180 and at twice that: the target
// shows what the memory subpicture path gives, the half-transparent line
// blended half way, and the text at twice its place at twice the size.
TEST_F(DX11SubPicTest, AnAssFileIsDrawnAsTheMemoryPathDrawsItAtOneAndTwiceTheSize) {
  using namespace subtitle_over_video;
  ScriptFile script;
  ASSERT_TRUE(script.Open(::testing::TempDir(), "dx11-over-video.ass"));
  ISubPicProvider* provider = script.provider;
  // The clear colour reads back as 0x304050 once the alpha is masked off.
  const FLOAT video[4] = {0x30 / 255.0f, 0x40 / 255.0f, 0x50 / 255.0f, 1.0f};
  CRect boxes[2];
  for (int scale = 1; scale <= 2; ++scale) {
    const int width = 320 * scale, height = 180 * scale;
    BindTarget(static_cast<UINT>(width), static_cast<UINT>(height), video);
    CComPtr<CDX11SubPicAllocator> allocator(new CDX11SubPicAllocator(m_device, SIZE{width, height}));
    const CRect whole(0, 0, width, height);
    // The size and video rectangle are set before the queue gets its provider, so the lookup finds
    // them in place.
    allocator->SetCurSize(whole.Size());
    allocator->SetCurVidRect(whole);
    // Starts as a failure, so S_OK below can only have been written by the queue's constructor.
    HRESULT hr = E_FAIL;
    CComPtr<ISubPicQueue> queue = new CSubPicQueueNoThread(SubPicQueueSettings{}, allocator, &hr);
    ASSERT_EQ(S_OK, hr);
    queue->SetSubPicProvider(provider);
    CComPtr<ISubPic> subPic;
    ASSERT_TRUE(queue->LookupSubPic(kShownAt, true, &subPic));
    ASSERT_TRUE(subPic);
    CRect source, dest;
    ASSERT_EQ(S_OK, subPic->GetSourceAndDest(whole, whole, &source, &dest, 1.0, 0, 0));
    ASSERT_EQ(S_OK, subPic->AlphaBlt(&source, &dest, nullptr));
    Picture shown{width, height, Pixels()};
    ASSERT_EQ(shown.pixels.size(), static_cast<size_t>(width) * height);
    // The alpha byte is dropped, leaving just the colours to be compared with the memory path.
    for (uint32_t& p : shown.pixels) p &= 0xFFFFFF;
    EXPECT_GE(Psnr(shown, MemoryPath(provider, width, height)), 40) << "at " << scale * 100 << "%";
    boxes[scale - 1] = InkBox(shown);
    // The count grows with the area: more than 20 pixels at the single size, more than 80 at the
    // double one.
    EXPECT_GT(HalfYellowPixels(shown, scale), 20 * scale * scale)
        << "the half-transparent line at " << scale * 100 << "%";
  }
  // Each size is rendered anew, not enlarged from the other, so the edges may differ from exact
  // doubling by a few pixels.
  EXPECT_NEAR(boxes[1].left, 2 * boxes[0].left, 3);
  EXPECT_NEAR(boxes[1].top, 2 * boxes[0].top, 3);
  EXPECT_NEAR(boxes[1].right, 2 * boxes[0].right, 4);
  EXPECT_NEAR(boxes[1].bottom, 2 * boxes[0].bottom, 4);
  EXPECT_GT(boxes[0].Height(), 30) << "two lines of text";
}

}  // namespace
