// Drawing on a Direct3D 9Ex device: textures, the fixed-function stage,
// pixel shaders compiled by D3DCompile with their constants, blending,
// scissor and viewport, checked by the pixels read back from the target.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/tests/DeviceFixture.h"
#include "platform/d3dcompiler/d3dcompiler.h"

namespace {

// Draws small shapes on a Direct3D 9Ex device and compares the pixels read back with values worked
// out from the inputs. DrawingTest carries the common path: Target makes, fills and binds a render
// target, Texture and PixelShader make what is drawn with, DrawFan draws, and Pixels reads back
// through Bytes. BufferDrawingTest adds vertex and index buffers to it, and VolumeTextureTest adds
// three-dimensional tables. Because Target binds what it makes, a draw lands in the latest one.
// States, textures and shaders stay on the device until changed, so the order of the calls within
// a test matters.
struct TexturedVertex {  // D3DFVF_XYZRHW | D3DFVF_TEX1
  float x, y, z, rhw, u, v;
};
// The fields follow the order the flexible vertex format lays down, position and then colour, 20
// bytes with no gap; the buffer tests use that size as stride and as offset.
struct ColoredVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE
  float x, y, z, rhw;
  D3DCOLOR color;
};
// DrawFan takes the stride from the vertex type and the layout from these values, so a change to
// either struct has to be made here too.
constexpr DWORD kTexturedFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;
constexpr DWORD kColoredFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// A quad over the pixel rectangle, as a fan; pixel centres are on whole
// coordinates, so the edges are half a pixel out.
std::vector<TexturedVertex> Quad(float left, float top, float right, float bottom, float u0 = 0, float v0 = 0,
                                 float u1 = 1, float v1 = 1) {
  // For Quad(0, 0, 8, 8) the corners lie at -0.5 and 7.5, so the centres 0 to 7 are inside and
  // pixel x samples u = (x + 0.5) / 8. The corners run clockwise on the screen, which is the
  // winding the default culling keeps, and an rhw of 1 means no perspective.
  return {{left - 0.5f, top - 0.5f, 0.5f, 1.0f, u0, v0},
          {right - 0.5f, top - 0.5f, 0.5f, 1.0f, u1, v0},
          {right - 0.5f, bottom - 0.5f, 0.5f, 1.0f, u1, v1},
          {left - 0.5f, bottom - 0.5f, 0.5f, 1.0f, u0, v1}};
}

std::vector<ColoredVertex> ColorQuad(float left, float top, float right, float bottom, D3DCOLOR color) {
  // Same corners and winding as Quad, with one colour at all four, so interpolation gives that
  // colour across the whole rectangle.
  return {{left - 0.5f, top - 0.5f, 0.5f, 1.0f, color},
          {right - 0.5f, top - 0.5f, 0.5f, 1.0f, color},
          {right - 0.5f, bottom - 0.5f, 0.5f, 1.0f, color},
          {left - 0.5f, bottom - 0.5f, 0.5f, 1.0f, color}};
}

// Decodes a 16-bit float: one sign bit, five exponent bits with a bias of 15, ten mantissa bits.
// 0x4100 has exponent 16 and mantissa 256, so it is 1.25 * 2 = 2.5. The highest exponent, kept for
// infinity and NaN, gets no case of its own: the function is for finite values.
float FromHalf(uint16_t half) {
  const int exponent = (half >> 10) & 0x1F, mantissa = half & 0x3FF;
  const float sign = (half & 0x8000) ? -1.0f : 1.0f;
  // With a zero exponent there is no implied leading one, and the mantissa counts steps of 2^-24;
  // zero comes out of this branch as well.
  if (exponent == 0) return sign * std::ldexp(static_cast<float>(mantissa), -24);
  return sign * std::ldexp(1.0f + mantissa / 1024.0f, exponent - 15);
}

// For A8R8G8B8 pixels the shift is 24 for alpha, 16 for red, 8 for green and 0 for blue.
int Channel(uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xFF); }

// The helpers that return a value check with EXPECT, since the ASSERT macros can stand only in
// functions returning void. A failure is therefore recorded and handed on as null or as an empty
// vector, and the test has to assert on it before use.
class DrawingTest : public D3D9DeviceFixture {
 protected:
  // A render target of the size, filled with `color`, made the device's target.
  IDirect3DSurface9* Target(UINT width, UINT height, D3DFORMAT format = D3DFMT_A8R8G8B8, D3DCOLOR color = 0) {
    IDirect3DSurface9* target = nullptr;
    // Created as not lockable, which is why Bytes goes through a second surface to read it.
    EXPECT_EQ(m_device->CreateRenderTarget(width, height, format, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr),
              D3D_OK);
    if (!target) return nullptr;
    // The fill gives pixels that a draw misses a known value, so tests can tell untouched from
    // drawn.
    EXPECT_EQ(m_device->ColorFill(target, nullptr, color), D3D_OK);
    // Binding also resets the viewport to the size of the new target, so a draw after Target
    // covers it without further setup.
    EXPECT_EQ(m_device->SetRenderTarget(0, target), D3D_OK);
    return target;
  }

  // A managed A8R8G8B8 texture holding `pixels`, row after row.
  IDirect3DTexture9* Texture(UINT width, UINT height, const std::vector<uint32_t>& pixels) {
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(m_device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
              D3D_OK);
    if (!texture) return nullptr;
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Copied row by row because the pitch is the device's choice and may be larger than width * 4.
    for (UINT y = 0; y < height; ++y)
      std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, pixels.data() + y * width, width * 4);
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    return texture;
  }

  // The bytes of the target, row after row, through a system-memory copy.
  std::vector<uint8_t> Bytes(IDirect3DSurface9* target, UINT bytesPerPixel) {
    // bytesPerPixel is not derived from the format: the caller has to pass the right one, 4 for
    // the 8-bit formats, 8 for half floats and 16 for floats.
    D3DSURFACE_DESC desc{};
    target->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    // GetRenderTargetData copies between surfaces of the same size and format, so the copy takes
    // both from the target.
    EXPECT_EQ(
        m_device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr),
        D3D_OK);
    std::vector<uint8_t> bytes;
    if (!copy) return bytes;
    // This is where draws still waiting must have run: the copy has to hold their result.
    EXPECT_EQ(m_device->GetRenderTargetData(target, copy), D3D_OK);
    D3DLOCKED_RECT locked{};
    if (copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
      for (UINT y = 0; y < desc.Height; ++y) {
        // Steps by pitch but keeps just the pixels, so the result is packed and pixel (x, y)
        // starts at (y * width + x) * bytesPerPixel. If the lock fails the vector stays empty,
        // which the size checks in the tests catch.
        const uint8_t* row = static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch;
        bytes.insert(bytes.end(), row, row + desc.Width * bytesPerPixel);
      }
      copy->UnlockRect();
    }
    copy->Release();
    return bytes;
  }
  // For formats of four bytes a pixel. On a little-endian machine the copied bytes read as
  // 0xAARRGGBB, the form of the colour constants in the tests.
  std::vector<uint32_t> Pixels(IDirect3DSurface9* target) {
    const std::vector<uint8_t> bytes = Bytes(target, 4);
    std::vector<uint32_t> pixels(bytes.size() / 4);
    std::memcpy(pixels.data(), bytes.data(), pixels.size() * 4);
    return pixels;
  }

  // A pixel shader compiled from HLSL, made on the device.
  IDirect3DPixelShader9* PixelShader(const std::string& source, const char* profile) {
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT hr =
        D3DCompile(source.data(), source.size(), "test.hlsl", nullptr, nullptr, "main", profile, 0, 0, &code, &errors);
    // The compiler's message is printed with the failure. The error blob may be null, hence the
    // choice, and is released whatever the result was.
    EXPECT_EQ(hr, S_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    if (errors) errors->Release();
    if (!code) return nullptr;
    IDirect3DPixelShader9* shader = nullptr;
    EXPECT_EQ(m_device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader), D3D_OK);
    if (shader) {
      // A null buffer asks for the size alone; it must equal the compiled size, so the device has
      // kept the program whole.
      UINT size = 0;
      EXPECT_EQ(shader->GetFunction(nullptr, &size), D3D_OK);
      EXPECT_EQ(size, code->GetBufferSize());
    }
    // Released while the shader lives on, so the shader can't depend on the blob's memory.
    code->Release();
    return shader;
  }

  // Draws two triangles as a fan, so the vector must hold at least four vertices. Only the draw's
  // own result is returned, and the scene is ended first, so a test can expect a refusal and still
  // go on drawing.
  template <class Vertex>
  HRESULT DrawFan(const std::vector<Vertex>& vertices, DWORD fvf) {
    EXPECT_EQ(m_device->SetFVF(fvf), D3D_OK);
    EXPECT_EQ(m_device->BeginScene(), D3D_OK);
    const HRESULT hr = m_device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, vertices.data(), sizeof(Vertex));
    EXPECT_EQ(m_device->EndScene(), D3D_OK);
    return hr;
  }
};

// Red and green in the first row, blue and white in the second. The white has alpha 0x80 so that a
// lost or forced alpha shows.
const std::vector<uint32_t> kFourColours = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF};

TEST_F(DrawingTest, ATexturedQuadMagnifiedWithThePointFilterRepeatsEachTexel) {
  IDirect3DSurface9* target = Target(8, 8);
  IDirect3DTexture9* texture = Texture(2, 2, kFourColours);
  ASSERT_EQ(m_device->SetTexture(0, texture), D3D_OK);
  // Texture colour and alpha as they are.
  m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  ASSERT_EQ(DrawFan(Quad(0, 0, 8, 8), kTexturedFvf), D3D_OK);
  // Each of the 2x2 texels covers a 4x4 block. Pixel (5, 2) gives index (2 / 4) * 2 + 5 / 4 = 1,
  // the green one.
  const std::vector<uint32_t> pixels = Pixels(target);
  ASSERT_EQ(pixels.size(), 64u);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(pixels[y * 8 + x], kFourColours[(y / 4) * 2 + x / 4]) << x << "," << y;
  // Unset before the release, so the device doesn't go on holding the texture after the test has
  // let it go.
  m_device->SetTexture(0, nullptr);
  texture->Release();
  target->Release();
}

TEST_F(DrawingTest, TheLinearFilterBlendsNeighbouringTexelsAndThePointFilterDoesNot) {
  struct Case {
    DWORD filter;
    bool blended;
  };
  for (const Case& c : {Case{D3DTEXF_POINT, false}, Case{D3DTEXF_LINEAR, true}}) {
    IDirect3DSurface9* target = Target(8, 1);
    // Black on the left, white on the right: a blue channel strictly between 0 and 255 can come
    // only from filtering.
    IDirect3DTexture9* texture = Texture(2, 1, {0xFF000000, 0xFFFFFFFF});
    m_device->SetTexture(0, texture);
    m_device->SetSamplerState(0, D3DSAMP_MAGFILTER, c.filter);
    m_device->SetSamplerState(0, D3DSAMP_MINFILTER, c.filter);
    // Wrapping would mix the white texel into the left end: pixel 0 lies 0.375 of a texel before
    // the first centre and would read about 96 in the linear case. Clamping keeps both ends pure.
    m_device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    ASSERT_EQ(DrawFan(Quad(0, 0, 8, 1), kTexturedFvf), D3D_OK);
    const std::vector<uint32_t> pixels = Pixels(target);
    ASSERT_EQ(pixels.size(), 8u);
    EXPECT_EQ(Channel(pixels[0], 0), 0);
    EXPECT_EQ(Channel(pixels[7], 0), 255);
    // Pixel 3 lies at u = 0.4375, a quarter texel left of the middle.
    const int middle = Channel(pixels[3], 0);
    if (c.blended) {
      // u = 0.4375 is 0.875 texels in, 0.375 past the first centre, so white has the weight 0.375
      // and 0.375 * 255 is about 96. The tolerance allows for coarse filter weights.
      EXPECT_NEAR(middle, 96, 3);
    } else {
      EXPECT_EQ(middle, 0);
    }
    m_device->SetTexture(0, nullptr);
    texture->Release();
    target->Release();
  }
}

TEST_F(DrawingTest, TheFirstTextureStageCombinesTextureDiffuseAndFactor) {
  // One setting of the stage's colour operation and its two arguments. The flag decides whether
  // the texture is bound or the stage is left empty.
  struct Case {
    const char* name;
    DWORD colorOp, colorArg1, colorArg2;
    bool textured;
    uint32_t expected;  // with a texel 0xFF804020 and a diffuse colour 0xFF808080
  };
  // Modulate multiplies as fractions: 0x80 * 0x80 / 255 is 0x40. Add saturates: 0x80 + 0x80 stays
  // at 0xFF, while 0x40 + 0x80 is 0xC0. Without a texture, modulate leaves its other argument as
  // it is, diffuse or factor, and selecting the texture gives the diffuse colour even when the
  // second argument is the factor.
  const Case cases[] = {
      {"modulate", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, true, 0xFF402010},
      {"texture", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, true, 0xFF804020},
      {"diffuse", D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, true, 0xFF808080},
      {"factor", D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE, true, 0xFF102030},
      {"add", D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_DIFFUSE, true, 0xFFFFC0A0},
      {"no texture: modulate gives the diffuse colour", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, false,
       0xFF808080},
      {"no texture: the texture alone gives the diffuse colour", D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_TFACTOR, false,
       0xFF808080},
      {"no texture: the factor stays", D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TFACTOR, false, 0xFF102030},
  };
  // The vertex format fixes the order position, diffuse, texture coordinates, whatever the order
  // of its flags, so the colour stands between the two.
  struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IDirect3DSurface9* target = Target(4, 4);
    IDirect3DTexture9* texture = Texture(1, 1, {0xFF804020});
    m_device->SetTexture(0, c.textured ? texture : nullptr);
    // Red, green and blue differ from one another, so swapped channels would show.
    m_device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF102030);
    m_device->SetTextureStageState(0, D3DTSS_COLOROP, c.colorOp);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG1, c.colorArg1);
    m_device->SetTextureStageState(0, D3DTSS_COLORARG2, c.colorArg2);
    const std::vector<Vertex> quad = {{-0.5f, -0.5f, 0.5f, 1, 0xFF808080, 0, 0},
                                      {3.5f, -0.5f, 0.5f, 1, 0xFF808080, 1, 0},
                                      {3.5f, 3.5f, 0.5f, 1, 0xFF808080, 1, 1},
                                      {-0.5f, 3.5f, 0.5f, 1, 0xFF808080, 0, 1}};
    ASSERT_EQ(DrawFan(quad, D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1), D3D_OK);
    // Index 5 is pixel (1, 1) of the 4x4 target, away from the edges. One step of tolerance covers
    // the rounding of the products.
    const uint32_t pixel = Pixels(target)[5];
    for (int shift : {0, 8, 16, 24}) EXPECT_NEAR(Channel(pixel, shift), Channel(c.expected, shift), 1) << shift;
    m_device->SetTexture(0, nullptr);
    texture->Release();
    target->Release();
  }
}

TEST_F(DrawingTest, APixelShaderCompiledForPs20InvertsTheTexture) {
  IDirect3DSurface9* target = Target(4, 4);
  IDirect3DTexture9* texture = Texture(2, 2, kFourColours);
  IDirect3DPixelShader9* shader = PixelShader(
      "sampler s0 : register(s0);\n"
      "float4 main(float2 tex : TEXCOORD0) : COLOR {\n"
      "  float4 c = tex2D(s0, tex);\n"
      "  return float4(1 - c.rgb, c.a);\n"
      "}\n",
      "ps_2_0");
  ASSERT_NE(shader, nullptr);
  m_device->SetTexture(0, texture);
  ASSERT_EQ(m_device->SetPixelShader(shader), D3D_OK);
  ASSERT_EQ(DrawFan(Quad(0, 0, 4, 4), kTexturedFvf), D3D_OK);
  const std::vector<uint32_t> pixels = Pixels(target);
  ASSERT_EQ(pixels.size(), 16u);
  // The four indices are the corners of the 4x4 target, one in each texel. Red turns to cyan,
  // green to magenta and blue to yellow; white turns to black and keeps its alpha of 0x80, since
  // the shader inverts the colour alone.
  EXPECT_EQ(pixels[0], 0xFF00FFFFu);
  EXPECT_EQ(pixels[3], 0xFFFF00FFu);
  EXPECT_EQ(pixels[12], 0xFFFFFF00u);
  EXPECT_EQ(pixels[15], 0x80000000u);
  // The getter adds a reference of its own, so the pointer is released here as well as through
  // shader below.
  IDirect3DPixelShader9* bound = nullptr;
  ASSERT_EQ(m_device->GetPixelShader(&bound), D3D_OK);
  EXPECT_EQ(bound, shader);
  bound->Release();
  m_device->SetPixelShader(nullptr);
  m_device->SetTexture(0, nullptr);
  shader->Release();
  texture->Release();
  target->Release();
}

TEST_F(DrawingTest, ASharpeningShaderReadsItsNeighboursThroughConstants) {
  // A 3x3 sharpen: 5 times the centre less its four neighbours, with the
  // texel size in c1 as the presenters pass it; clamped at the edges.
  const int width = 6, height = 4;
  std::vector<uint32_t> image(width * height);
  for (int i = 0; i < width * height; ++i) {
    // Greys from 20 to 219 that jump from pixel to pixel, so neighbours differ and the sharpened
    // result reaches the clamping at black. Pixel 0 is 20, its right neighbour 57 and the one
    // below it 42.
    const uint32_t grey = static_cast<uint32_t>((i * 37) % 200 + 20);
    image[i] = 0xFF000000u | grey << 16 | grey << 8 | grey;
  }
  IDirect3DSurface9* target = Target(width, height);
  IDirect3DTexture9* texture = Texture(width, height, image);
  IDirect3DPixelShader9* shader = PixelShader(
      "sampler s0 : register(s0);\n"
      "float4 p1 : register(c1);\n"
      "float4 main(float2 tex : TEXCOORD0) : COLOR {\n"
      "  float4 c = tex2D(s0, tex) * 5;\n"
      "  c -= tex2D(s0, tex + float2(p1.x, 0));\n"
      "  c -= tex2D(s0, tex - float2(p1.x, 0));\n"
      "  c -= tex2D(s0, tex + float2(0, p1.y));\n"
      "  c -= tex2D(s0, tex - float2(0, p1.y));\n"
      "  return float4(c.rgb, 1);\n"
      "}\n",
      "ps_2_0");
  ASSERT_NE(shader, nullptr);
  // One texel measured in texture coordinates: adding it to tex moves the sample to the centre of
  // the next texel.
  const float texel[4] = {1.0f / width, 1.0f / height, 0, 0};
  // Register 1, and a count of 1: constants are counted in vectors of four floats.
  ASSERT_EQ(m_device->SetPixelShaderConstantF(1, texel, 1), D3D_OK);
  float back[4] = {};
  ASSERT_EQ(m_device->GetPixelShaderConstantF(1, back, 1), D3D_OK);
  EXPECT_EQ(back[1], texel[1]);
  m_device->SetTexture(0, texture);
  // The expected values repeat the edge pixel beyond the border, and clamping makes the sampler do
  // the same; wrapping would bring in the opposite edge.
  m_device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  m_device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  m_device->SetPixelShader(shader);
  ASSERT_EQ(DrawFan(Quad(0, 0, width, height), kTexturedFvf), D3D_OK);
  const std::vector<uint32_t> pixels = Pixels(target);
  ASSERT_EQ(pixels.size(), image.size());
  // Reads the source image with the coordinates held inside it, so grey(-1, 0) is grey(0, 0).
  const auto grey = [&](int x, int y) {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return static_cast<int>(image[y * width + x] & 0xFF);
  };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // At (0, 0) this is 5 * 20 - 57 - 20 - 42 - 20 = -39, clamped to 0 as the 8-bit target
      // clamps what the shader returns.
      const int expected =
          std::clamp(5 * grey(x, y) - grey(x + 1, y) - grey(x - 1, y) - grey(x, y + 1) - grey(x, y - 1), 0, 255);
      // Green stands for all three channels, which hold the same grey. The tolerance of two covers
      // rounding in the shader's arithmetic.
      EXPECT_NEAR(Channel(pixels[y * width + x], 8), expected, 2) << x << "," << y;
    }
  m_device->SetPixelShader(nullptr);
  m_device->SetTexture(0, nullptr);
  shader->Release();
  texture->Release();
  target->Release();
}

TEST_F(DrawingTest, FloatTargetsKeepValuesAboveOne) {
  // The size goes with the format: four channels of two bytes or four of four. Bytes needs it, and
  // the decoding below branches on it.
  struct Case {
    D3DFORMAT format;
    UINT bytes;
  };
  IDirect3DPixelShader9* shader = PixelShader(
      "float4 colour : register(c0);\n"
      "float4 main() : COLOR { return colour; }\n",
      "ps_3_0");
  ASSERT_NE(shader, nullptr);
  // Above one, below zero and a fraction, so clamping to 0 and 1 would change three of the four.
  // All are sums of few powers of two that a half holds exactly, so both formats can be compared
  // without a tolerance.
  const float colour[4] = {2.5f, -0.75f, 0.125f, 16.0f};
  ASSERT_EQ(m_device->SetPixelShaderConstantF(0, colour, 1), D3D_OK);
  for (const Case& c : {Case{D3DFMT_A16B16G16R16F, 8}, Case{D3DFMT_A32B32G32R32F, 16}}) {
    IDirect3DSurface9* target = Target(2, 2, c.format);
    ASSERT_NE(target, nullptr);
    m_device->SetPixelShader(shader);
    // The vertex colour is 0 and the shader doesn't read it, so the values read back come from the
    // constant.
    ASSERT_EQ(DrawFan(ColorQuad(0, 0, 2, 2, 0), kColoredFvf), D3D_OK);
    const std::vector<uint8_t> bytes = Bytes(target, c.bytes);
    ASSERT_EQ(bytes.size(), 4u * c.bytes);
    for (int channel = 0; channel < 4; ++channel) {
      float value = 0;
      // Reads the last of the four pixels, at 3 * bytes. In both float formats red comes first in
      // memory, then green, blue and alpha, the order of the constant's components.
      if (c.bytes == 8) {
        uint16_t half = 0;
        std::memcpy(&half, bytes.data() + 3 * c.bytes + 2 * channel, 2);
        value = FromHalf(half);
      } else {
        std::memcpy(&value, bytes.data() + 3 * c.bytes + 4 * channel, 4);
      }
      EXPECT_FLOAT_EQ(value, colour[channel]) << c.format << " channel " << channel;
    }
    target->Release();
  }
  m_device->SetPixelShader(nullptr);
  shader->Release();
}

TEST_F(DrawingTest, AlphaBlendingMixesWithWhatTheTargetHolds) {
  struct Case {
    const char* name;
    DWORD source, dest;
    uint32_t expected;  // 0x80 red over blue
  };
  // The source is red with alpha 0x80 over opaque blue. The first case gives red 255 * 128 / 255 =
  // 0x80 and blue 255 * 127 / 255 = 0x7F. The second keeps red whole and scales blue by the
  // source's alpha, not its inverse, to 0x80. The third adds both in full.
  const Case cases[] = {
      {"source alpha", D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0xFF80007F},
      {"one, source alpha", D3DBLEND_ONE, D3DBLEND_SRCALPHA, 0xFFFF0080},
      {"additive", D3DBLEND_ONE, D3DBLEND_ONE, 0xFFFF00FF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IDirect3DSurface9* target = Target(4, 4, D3DFMT_A8R8G8B8, 0xFF0000FF);
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_device->SetRenderState(D3DRS_SRCBLEND, c.source);
    m_device->SetRenderState(D3DRS_DESTBLEND, c.dest);
    // The alpha written is the target's own: only colour is blended.
    m_device->SetRenderState(D3DRS_COLORWRITEENABLE,
                             D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE);
    ASSERT_EQ(DrawFan(ColorQuad(0, 0, 4, 4, 0x80FF0000), kColoredFvf), D3D_OK);
    const uint32_t pixel = Pixels(target)[5];
    for (int shift : {0, 8, 16, 24}) EXPECT_NEAR(Channel(pixel, shift), Channel(c.expected, shift), 1) << shift;
    // Undone inside the loop, so blending off and all four channels writable is what the device is
    // left with after the last case.
    m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    target->Release();
  }
}

TEST_F(DrawingTest, TheScissorRectangleAndTheViewportBoundWhatIsDrawn) {
  IDirect3DSurface9* target = Target(8, 8);
  // The right and bottom edges are outside: columns 2 to 4 and rows 1 to 2, six pixels in all.
  const RECT scissor{2, 1, 5, 3};
  ASSERT_EQ(m_device->SetScissorRect(&scissor), D3D_OK);
  // Set but not switched on, the rectangle bounds nothing.
  ASSERT_EQ(DrawFan(ColorQuad(0, 0, 8, 8, 0xFF00FF00), kColoredFvf), D3D_OK);
  EXPECT_EQ(Pixels(target)[0], 0xFF00FF00u);
  // Clears the green of the first draw, which would otherwise pass for pixels drawn outside the
  // rectangle. The fill itself must cover the whole surface.
  ASSERT_EQ(m_device->ColorFill(target, nullptr, 0), D3D_OK);
  m_device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  ASSERT_EQ(DrawFan(ColorQuad(0, 0, 8, 8, 0xFF00FF00), kColoredFvf), D3D_OK);
  std::vector<uint32_t> pixels = Pixels(target);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
      EXPECT_EQ(pixels[y * 8 + x], inside ? 0xFF00FF00u : 0u) << x << "," << y;
    }
  // Off again, so that what follows is bounded by the viewport alone.
  m_device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);

  // A viewport confines drawing too; one beyond the target is refused.
  ASSERT_EQ(m_device->ColorFill(target, nullptr, 0), D3D_OK);
  // Columns and rows 4 to 7. The quad below still covers the whole target, because transformed
  // vertices are given in target pixels: the viewport cuts them off and doesn't move them.
  D3DVIEWPORT9 viewport{4, 4, 4, 4, 0.0f, 1.0f};
  ASSERT_EQ(m_device->SetViewport(&viewport), D3D_OK);
  ASSERT_EQ(DrawFan(ColorQuad(0, 0, 8, 8, 0xFFFF0000), kColoredFvf), D3D_OK);
  pixels = Pixels(target);
  // (3, 3) and (4, 4) lie on the two sides of the viewport's top left corner.
  EXPECT_EQ(pixels[3 * 8 + 3], 0u);
  EXPECT_EQ(pixels[4 * 8 + 4], 0xFFFF0000u);
  EXPECT_EQ(pixels[7 * 8 + 7], 0xFFFF0000u);
  // Columns 6 to 9 of a target eight wide.
  D3DVIEWPORT9 outside{6, 0, 4, 4, 0.0f, 1.0f};
  EXPECT_EQ(m_device->SetViewport(&outside), D3DERR_INVALIDCALL);
  // A new target brings a viewport of its size.
  IDirect3DSurface9* other = Target(16, 2);
  // The viewport set above began at (4, 4), so an X of 0 shows that binding the other target
  // replaced it whole, not just its size.
  D3DVIEWPORT9 now{};
  ASSERT_EQ(m_device->GetViewport(&now), D3D_OK);
  EXPECT_EQ(now.Width, 16u);
  EXPECT_EQ(now.Height, 2u);
  EXPECT_EQ(now.X, 0u);
  other->Release();
  target->Release();
}

TEST_F(DrawingTest, CountersClockwiseTrianglesAreCulledByDefault) {
  IDirect3DSurface9* target = Target(4, 4);
  // Clockwise on the screen: top left, top right, bottom left.
  const std::vector<ColoredVertex> clockwise = {
      {-0.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF}, {3.5f, -0.5f, 0.5f, 1, 0xFFFFFFFF}, {-0.5f, 3.5f, 0.5f, 1, 0xFFFFFFFF}};
  // Exchanging the last two corners reverses the winding and leaves the same area covered.
  const std::vector<ColoredVertex> counter = {clockwise[0], clockwise[2], clockwise[1]};
  m_device->SetFVF(kColoredFvf);
  // A culled triangle is no error: the draw succeeds and leaves the target as it was.
  ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, counter.data(), sizeof(ColoredVertex)), D3D_OK);
  EXPECT_EQ(Pixels(target)[0], 0u);
  ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, clockwise.data(), sizeof(ColoredVertex)), D3D_OK);
  EXPECT_EQ(Pixels(target)[0], 0xFFFFFFFFu);
  // Emptied first, so that the white below must come from the counterclockwise triangle once
  // culling is off.
  ASSERT_EQ(m_device->ColorFill(target, nullptr, 0), D3D_OK);
  m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, counter.data(), sizeof(ColoredVertex)), D3D_OK);
  EXPECT_EQ(Pixels(target)[0], 0xFFFFFFFFu);
  target->Release();
}

TEST_F(DrawingTest, TexturesHaveTheirLevelsAndTheLevelsBelongToThem) {
  IDirect3DTexture9* texture = nullptr;
  // Zero levels asks for the whole chain. Each side halves but doesn't fall below one, so 8x4 goes
  // to 4x2, 2x1 and 1x1.
  ASSERT_EQ(m_device->CreateTexture(8, 4, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  ASSERT_EQ(texture->GetLevelCount(), 4u);
  const UINT sizes[4][2] = {{8, 4}, {4, 2}, {2, 1}, {1, 1}};
  for (UINT level = 0; level < 4; ++level) {
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, sizes[level][0]);
    EXPECT_EQ(desc.Height, sizes[level][1]);
  }
  D3DSURFACE_DESC none{};
  EXPECT_EQ(texture->GetLevelDesc(4, &none), D3DERR_INVALIDCALL);
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(1, &level), D3D_OK);
  IDirect3DTexture9* container = nullptr;
  // The container comes with a reference of its own, released two lines on; without that the count
  // checked next would be one too high.
  ASSERT_EQ(level->GetContainer(__uuidof(IDirect3DTexture9), reinterpret_cast<void**>(&container)), D3D_OK);
  EXPECT_EQ(container, texture);
  container->Release();
  // The level keeps the texture alive.
  EXPECT_EQ(texture->Release(), 1u);
  D3DLOCKED_RECT locked{};
  // The test's own reference to the texture is gone, yet the level's memory must still be there.
  ASSERT_EQ(level->LockRect(&locked, nullptr, 0), D3D_OK);
  // Level 1 is four texels wide, and four bytes each make 16.
  EXPECT_EQ(locked.Pitch, 16);
  EXPECT_EQ(level->UnlockRect(), D3D_OK);
  // Texture and level share their life: letting go of the level brings the count to zero.
  EXPECT_EQ(level->Release(), 0u);

  // Default-pool textures lock only when dynamic; render-target textures
  // are drawn into through their first level.
  IDirect3DTexture9* fixed = nullptr;
  ASSERT_EQ(m_device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &fixed, nullptr),
            D3D_OK);
  // Refused for two reasons a caller might run into: the default pool, and no dynamic usage.
  EXPECT_EQ(fixed->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
  IDirect3DSurface9* top = nullptr;
  ASSERT_EQ(fixed->GetSurfaceLevel(0, &top), D3D_OK);
  // Set directly and not through Target, because the surface here is a level of a texture.
  EXPECT_EQ(m_device->SetRenderTarget(0, top), D3D_OK);
  ASSERT_EQ(DrawFan(ColorQuad(0, 0, 4, 4, 0xFF123456), kColoredFvf), D3D_OK);
  EXPECT_EQ(Pixels(top)[5], 0xFF123456u);
  // The back buffer is bound again before the releases, so the device no longer draws into the
  // texture's level.
  IDirect3DSurface9* back = nullptr;
  ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  m_device->SetRenderTarget(0, back);
  back->Release();
  top->Release();
  fixed->Release();
  IDirect3DTexture9* bad = nullptr;
  // A 4x4 texture has three levels, 4, 2 and 1, so four are too many.
  EXPECT_EQ(m_device->CreateTexture(4, 4, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &bad, nullptr), D3DERR_INVALIDCALL);
  // A render target has to live in the default pool. After both refusals the output is still null.
  EXPECT_EQ(m_device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &bad, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(bad, nullptr);
}

// The device submits its work when a result is read: each of many draws
// waiting together keeps its own vertices, constants and texture, also past
// the point where a long batch is submitted on its own, and a texture
// released before the draws have run is still drawn from.
TEST_F(DrawingTest, DrawsWaitingTogetherKeepTheirOwnVerticesConstantsAndTextures) {
  // One draw for each pixel, 320 in all, so that many wait together.
  constexpr UINT kWidth = 20, kHeight = 16;
  IDirect3DSurface9* target = Target(kWidth, kHeight);
  IDirect3DPixelShader9* shader = PixelShader(
      "float4 colour : register(c0);\n"
      "float4 main(float2 tex : TEXCOORD0) : COLOR { return colour; }\n",
      "ps_2_0");
  ASSERT_NE(shader, nullptr);
  // Mixes the index into the three channels with different factors, so a draw that used another's
  // constants would show. Index 7 gives 7 * 37 % 256 = 3, 77 and 7, that is 0xFF034D07.
  const auto colourOf = [](UINT i) { return 0xFF000000u | (i * 37 % 256) << 16 | (i * 11 % 256) << 8 | i % 256; };
  EXPECT_EQ(m_device->BeginScene(), D3D_OK);
  m_device->SetFVF(kTexturedFvf);
  for (UINT i = 0; i < kWidth * kHeight; ++i) {
    // Draw i covers the single pixel at column i % 20 and row i / 20, which is pixel i of the
    // packed read-back.
    const float x = static_cast<float>(i % kWidth), y = static_cast<float>(i / kWidth);
    const std::vector<TexturedVertex> quad = Quad(x, y, x + 1, y + 1);
    // Indices 7, 57 and so on to 307: seven textured draws spread among those that use the shader,
    // so the kind of draw changes in the middle of the batch.
    if (i % 50 == 7) {
      // A texture of the pixel's colour, let go of at once.
      IDirect3DTexture9* texture = Texture(1, 1, {colourOf(i)});
      ASSERT_NE(texture, nullptr);
      // Without a program the fixed-function stage draws, which is what reads the texture here.
      m_device->SetPixelShader(nullptr);
      m_device->SetTexture(0, texture);
      ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad.data(), sizeof(TexturedVertex)), D3D_OK);
      // From here neither the device's stage nor the test holds the texture, so a draw still
      // waiting must itself keep what it needs.
      m_device->SetTexture(0, nullptr);
      texture->Release();
      continue;
    }
    const D3DCOLOR colour = colourOf(i);
    // k / 255 written to an 8-bit channel comes back as k, which allows the exact comparison at
    // the end.
    const float value[4] = {static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                            static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                            static_cast<float>(colour & 0xFF) / 255.0f, 1.0f};
    m_device->SetPixelShader(shader);
    // The same register is overwritten for the next draw, so each draw has to take its constants
    // when it is issued and not when it runs.
    ASSERT_EQ(m_device->SetPixelShaderConstantF(0, value, 1), D3D_OK);
    ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad.data(), sizeof(TexturedVertex)), D3D_OK);
  }
  EXPECT_EQ(m_device->EndScene(), D3D_OK);
  m_device->SetPixelShader(nullptr);
  // The first read of the target, and so the latest moment at which the waiting draws have to run.
  const std::vector<uint32_t> pixels = Pixels(target);
  ASSERT_EQ(pixels.size(), kWidth * kHeight);
  for (UINT i = 0; i < kWidth * kHeight; ++i) EXPECT_EQ(pixels[i], colourOf(i)) << i;
  shader->Release();
  target->Release();
}

TEST_F(DrawingTest, WhatCannotBeDrawnIsRefused) {
  IDirect3DSurface9* target = Target(4, 4);
  // CreatePixelShader is given the compiler's blob in the other tests; a bare array of words that
  // is not such a blob is refused, and the output stays null.
  const DWORD notABlob[8] = {0xFFFF0200, 0x0000FFFF};
  IDirect3DPixelShader9* shader = nullptr;
  EXPECT_EQ(m_device->CreatePixelShader(notABlob, &shader), D3DERR_INVALIDCALL);
  EXPECT_EQ(shader, nullptr);
  EXPECT_EQ(m_device->CreatePixelShader(nullptr, &shader), D3DERR_INVALIDCALL);
  // Untransformed vertices need a vertex shader.
  const float untransformed[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  m_device->SetFVF(D3DFVF_XYZ);
  // Positions without rhw still have to be transformed, and no vertex shader is set. The stride of
  // 12 is three floats.
  EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, untransformed, 12), D3DERR_INVALIDCALL);
  // A primitive type outside the enumeration, then a null vertex pointer: the draw is refused by
  // its arguments.
  EXPECT_EQ(m_device->DrawPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(9), 1, untransformed, 12), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, 12), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(300), 0), D3DERR_INVALIDCALL);
  // 16 is the first index past samplers 0 to 15.
  EXPECT_EQ(m_device->SetSamplerState(16, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR), D3DERR_INVALIDCALL);
  // The target still holds its fill, so the refused draws changed nothing.
  EXPECT_EQ(Pixels(target)[0], 0u);
  target->Release();
}

}  // namespace

namespace {

// Adds buffers filled from memory. The returned reference is the test's, and tests release a
// buffer while it is still set on the device, which must then keep it for the draw.
class BufferDrawingTest : public DrawingTest {
 protected:
  // fvf may be 0 for a buffer whose layout comes from elsewhere, the device's current format or a
  // declaration; with a format given, the buffer must hold at least one vertex of it.
  IDirect3DVertexBuffer9* VertexBuffer(const void* data, UINT size, DWORD fvf) {
    IDirect3DVertexBuffer9* buffer = nullptr;
    EXPECT_EQ(m_device->CreateVertexBuffer(size, D3DUSAGE_WRITEONLY, fvf, D3DPOOL_DEFAULT, &buffer, nullptr), D3D_OK);
    if (!buffer) return nullptr;
    void* bytes = nullptr;
    // Offset and size of zero lock the whole buffer.
    EXPECT_EQ(buffer->Lock(0, 0, &bytes, 0), D3D_OK);
    std::memcpy(bytes, data, size);
    EXPECT_EQ(buffer->Unlock(), D3D_OK);
    return buffer;
  }
  // size is in bytes, not indices, and format tells whether they are 16 or 32 bits wide. The
  // managed pool and an explicit lock size make this a second path beside the one VertexBuffer
  // takes.
  IDirect3DIndexBuffer9* IndexBuffer(const void* data, UINT size, D3DFORMAT format) {
    IDirect3DIndexBuffer9* buffer = nullptr;
    EXPECT_EQ(m_device->CreateIndexBuffer(size, 0, format, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
    if (!buffer) return nullptr;
    void* bytes = nullptr;
    EXPECT_EQ(buffer->Lock(0, size, &bytes, 0), D3D_OK);
    std::memcpy(bytes, data, size);
    EXPECT_EQ(buffer->Unlock(), D3D_OK);
    return buffer;
  }
  // The corners of a quad, in the order top left, top right, bottom right, bottom left.
  static std::vector<ColoredVertex> Corners(float left, float top, float right, float bottom, D3DCOLOR color) {
    return ColorQuad(left, top, right, bottom, color);
  }
};

// Every way of drawing from buffers and indices gives the quad drawing from
// memory gives: each draws its own 4x4 square of a 16x4 target.
TEST_F(BufferDrawingTest, BuffersIndicesAndDeclarationsDrawTheQuadsTheyDescribe) {
  // Five squares of four columns each: square n covers columns 4n to 4n + 3, so a draw that went
  // astray shows up in another's square.
  IDirect3DSurface9* target = Target(20, 4, D3DFMT_A8R8G8B8, 0xFF000000);
  ASSERT_NE(target, nullptr);
  // With culling off a square is judged by where its vertices lie and not by their winding.
  EXPECT_EQ(m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);

  // 1: a triangle list from a vertex buffer, after two vertices not drawn.
  {
    std::vector<ColoredVertex> c = Corners(0, 0, 4, 4, 0xFFFF0000);
    // Vertices 0 and 1 are fillers. The two triangles start at entry 2: corners 0, 1, 2 and then
    // 0, 2, 3.
    std::vector<ColoredVertex> list = {c[0], c[0], c[0], c[1], c[2], c[0], c[2], c[3]};
    IDirect3DVertexBuffer9* vertices =
        VertexBuffer(list.data(), static_cast<UINT>(list.size() * sizeof(ColoredVertex)), kColoredFvf);
    ASSERT_NE(vertices, nullptr);
    EXPECT_EQ(m_device->SetFVF(kColoredFvf), D3D_OK);
    // The stream's offset skips one vertex, 20 bytes, and the start vertex of 1 in the draw skips
    // the other, so both have to be added to reach entry 2.
    EXPECT_EQ(m_device->SetStreamSource(0, vertices, sizeof(ColoredVertex), sizeof(ColoredVertex)), D3D_OK);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 2), D3D_OK);
    vertices->Release();
  }
  // 2 and 3: indexed, 16- and 32-bit, from a base vertex.
  for (const D3DFORMAT format : {D3DFMT_INDEX16, D3DFMT_INDEX32}) {
    const float left = format == D3DFMT_INDEX16 ? 4.0f : 8.0f;
    const D3DCOLOR color = format == D3DFMT_INDEX16 ? 0xFF00FF00 : 0xFF0000FF;
    std::vector<ColoredVertex> quad = Corners(0, 0, 0, 0, 0);  // two unused vertices first
    // Corners returns four vertices; cutting them to two puts the real corners at 2 to 5, reached
    // through the base vertex of 2.
    quad.resize(2);
    for (const ColoredVertex& v : Corners(left, 0, left + 4, 4, color)) quad.push_back(v);
    IDirect3DVertexBuffer9* vertices =
        VertexBuffer(quad.data(), static_cast<UINT>(quad.size() * sizeof(ColoredVertex)), 0);
    // Both arrays hold the same indices, so the two rounds differ in index width alone. With the
    // base added, index 7 would be vertex 9 of a buffer of six, so reading it would get the draw
    // refused.
    const uint32_t wide[] = {7, 0, 1, 2, 0, 2, 3};  // the first is skipped by the start index
    const uint16_t narrow[] = {7, 0, 1, 2, 0, 2, 3};
    IDirect3DIndexBuffer9* indices =
        format == D3DFMT_INDEX16 ? IndexBuffer(narrow, sizeof narrow, format) : IndexBuffer(wide, sizeof wide, format);
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(m_device->SetStreamSource(0, vertices, 0, sizeof(ColoredVertex)), D3D_OK);
    EXPECT_EQ(m_device->SetIndices(indices), D3D_OK);
    // Base vertex 2, indices between 0 and 3, start at index 1, two triangles. The base is added
    // to each index, so index 0 fetches vertex 2.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 2, 0, 4, 1, 2), D3D_OK);
    vertices->Release();
    indices->Release();
  }
  // 4: indexed from memory, as a strip.
  {
    const std::vector<ColoredVertex> c = Corners(12, 0, 16, 4, 0xFFFFFF00);
    // In a strip each further vertex makes a triangle with the two before it: 0, 1, 3 and then 1,
    // 3, 2, which fill the square. In the order 0, 1, 2, 3 they would not.
    const uint16_t strip[] = {0, 1, 3, 2};
    EXPECT_EQ(m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLESTRIP, 0, 4, 2, strip, D3DFMT_INDEX16, c.data(),
                                               sizeof(ColoredVertex)),
              D3D_OK);
    // A pointer that is not null, so the null below must have been written by the getter.
    IDirect3DIndexBuffer9* none = reinterpret_cast<IDirect3DIndexBuffer9*>(1);
    EXPECT_EQ(m_device->GetIndices(&none), D3D_OK);
    EXPECT_EQ(none, nullptr);  // drawing from memory unsets the indices
  }
  // 5: a declaration reading positions from stream 0 and colours from stream 1.
  {
    // The colour sits at byte 4 of stream 1, not at its start, so an offset taken as zero would
    // read the filler before it and draw nothing of the expected magenta.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
                                          {1, 4, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(m_device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    const std::vector<ColoredVertex> c = Corners(16, 0, 20, 4, 0);
    float positions[4][4];
    // Position and rhw alone, 16 bytes a vertex, which is the stride given for stream 0.
    for (int i = 0; i < 4; ++i)
      positions[i][0] = c[i].x, positions[i][1] = c[i].y, positions[i][2] = 0.5f, positions[i][3] = 1.0f;
    // Eight bytes a vertex: a zero filler, then the colour the declaration points at.
    const D3DCOLOR colors[4][2] = {{0, 0xFFFF00FF}, {0, 0xFFFF00FF}, {0, 0xFFFF00FF}, {0, 0xFFFF00FF}};
    IDirect3DVertexBuffer9* first = VertexBuffer(positions, sizeof positions, 0);
    IDirect3DVertexBuffer9* second = VertexBuffer(colors, sizeof colors, 0);
    EXPECT_EQ(m_device->SetVertexDeclaration(declaration), D3D_OK);
    // Starts as 1 so that the zero expected next must have been written.
    DWORD fvf = 1;
    EXPECT_EQ(m_device->GetFVF(&fvf), D3D_OK);
    EXPECT_EQ(fvf, 0u);  // the declaration replaced it
    EXPECT_EQ(m_device->SetStreamSource(0, first, 0, 16), D3D_OK);
    EXPECT_EQ(m_device->SetStreamSource(1, second, 0, 8), D3D_OK);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
    UINT count = 0;
    // A null array asks for the count, which includes the end marker: two elements and the marker
    // make 3.
    EXPECT_EQ(declaration->GetDeclaration(nullptr, &count), D3D_OK);
    EXPECT_EQ(count, 3u);
    D3DVERTEXELEMENT9 back[3] = {};
    EXPECT_EQ(declaration->GetDeclaration(back, &count), D3D_OK);
    EXPECT_EQ(back[1].Offset, 4);
    // Stream 0xFF is what marks the end of a declaration, so the marker is handed back along with
    // the elements.
    EXPECT_EQ(back[2].Stream, 0xFF);
    EXPECT_EQ(m_device->SetFVF(kColoredFvf), D3D_OK);
    // Starts as the declaration, so that null has to come from the call.
    IDirect3DVertexDeclaration9* current = declaration;
    EXPECT_EQ(m_device->GetVertexDeclaration(&current), D3D_OK);
    EXPECT_EQ(current, nullptr);  // the flexible format replaced it
    // Stream 1 was needed by the declaration alone and is taken off before its buffer is released.
    EXPECT_EQ(m_device->SetStreamSource(1, nullptr, 0, 0), D3D_OK);
    first->Release();
    second->Release();
    declaration->Release();
  }
  ASSERT_EQ(m_device->EndScene(), D3D_OK);

  const std::vector<uint32_t> pixels = Pixels(target);
  const uint32_t expected[5] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFFFF00FF};
  for (int square = 0; square < 5; ++square)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(pixels[y * 20 + square * 4 + x], expected[square]) << "square " << square << " at " << x << "," << y;
  // Stream 0 is still the position buffer of the last square, although the test has released it:
  // the device holds it. The getter adds a reference, released below.
  IDirect3DVertexBuffer9* stream = reinterpret_cast<IDirect3DVertexBuffer9*>(1);
  UINT offset = 0, stride = 0;
  EXPECT_EQ(m_device->GetStreamSource(0, &stream, &offset, &stride), D3D_OK);
  EXPECT_NE(stream, nullptr);
  if (stream) stream->Release();
  EXPECT_EQ(m_device->SetStreamSource(0, nullptr, 0, 0), D3D_OK);
  EXPECT_EQ(m_device->SetIndices(nullptr), D3D_OK);
  target->Release();
}

TEST_F(BufferDrawingTest, NothingIsReadBeyondABufferOrAnIndexRange) {
  IDirect3DSurface9* target = Target(4, 4, D3DFMT_A8R8G8B8, 0xFF000000);
  ASSERT_NE(target, nullptr);
  // White on a black target: any refused draw that got through would be seen at the end.
  const std::vector<ColoredVertex> quad = ColorQuad(0, 0, 4, 4, 0xFFFFFFFF);
  IDirect3DVertexBuffer9* vertices = VertexBuffer(quad.data(), 4 * sizeof(ColoredVertex), kColoredFvf);
  ASSERT_NE(vertices, nullptr);
  D3DVERTEXBUFFER_DESC desc{};
  ASSERT_EQ(vertices->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Size, 4 * sizeof(ColoredVertex));
  EXPECT_EQ(desc.FVF, kColoredFvf);
  EXPECT_EQ(desc.Type, D3DRTYPE_VERTEXBUFFER);
  void* bytes = nullptr;
  // An offset equal to the size leaves no byte to lock. The failed lock also must not count as
  // one, as the unlock after it shows.
  EXPECT_EQ(vertices->Lock(desc.Size, 1, &bytes, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(vertices->Unlock(), D3DERR_INVALIDCALL);  // not locked

  EXPECT_EQ(m_device->SetFVF(kColoredFvf), D3D_OK);
  EXPECT_EQ(m_device->SetStreamSource(0, vertices, 0, sizeof(ColoredVertex)), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLEFAN, 1, 2), D3DERR_INVALIDCALL);  // vertices 1 to 4 of 4
  EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLEFAN, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);  // no indices
  // The fourth index is one past the last of the four vertices, 0 to 3, so the draws below have to
  // look at the index values and not just at the counts they are given.
  const uint16_t indices[] = {0, 1, 2, 4};
  IDirect3DIndexBuffer9* index = IndexBuffer(indices, sizeof indices, D3DFMT_INDEX16);
  EXPECT_EQ(m_device->SetIndices(index), D3D_OK);
  EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLEFAN, 0, 0, 4, 0, 2), D3DERR_INVALIDCALL);   // vertex 4
  EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLEFAN, -1, 0, 4, 0, 2), D3DERR_INVALIDCALL);  // vertex -1
  EXPECT_EQ(m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 2, 1), D3DERR_INVALIDCALL);  // 3 of 2 left
  EXPECT_EQ(m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLEFAN, 0, 4, 2, indices, D3DFMT_INDEX16, quad.data(),
                                             sizeof(ColoredVertex)),
            D3DERR_INVALIDCALL);  // index 4 is outside the 4 vertices given
  // The same draw with a depth format in place of an index format.
  EXPECT_EQ(m_device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLEFAN, 0, 4, 2, indices, D3DFMT_D16, quad.data(),
                                             sizeof(ColoredVertex)),
            D3DERR_INVALIDCALL);
  // Stepping a stream at a rate other than once a vertex isn't offered.
  EXPECT_EQ(m_device->SetStreamSourceFreq(0, 2), D3DERR_NOTAVAILABLE);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  // Read after all the refusals: the target still holds its fill in every pixel.
  for (uint32_t pixel : Pixels(target)) EXPECT_EQ(pixel, 0xFF000000u);

  // Two positions in one declaration, one transformed and one not; at most one of them can place
  // the vertex.
  const D3DVERTEXELEMENT9 twice[] = {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITIONT, 0},
                                     {0, 16, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                     D3DDECL_END()};
  // The element is a good one but for its method, which is not the default.
  const D3DVERTEXELEMENT9 tessellated[] = {{0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_UV, D3DDECLUSAGE_POSITIONT, 0},
                                           D3DDECL_END()};
  IDirect3DVertexDeclaration9* declaration = nullptr;
  EXPECT_EQ(m_device->CreateVertexDeclaration(twice, &declaration), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->CreateVertexDeclaration(tessellated, &declaration), D3DERR_INVALIDCALL);
  IDirect3DVertexBuffer9* none = nullptr;
  // A buffer of no bytes; the next one has 8 bytes where a coloured vertex takes 20.
  EXPECT_EQ(m_device->CreateVertexBuffer(0, 0, 0, D3DPOOL_DEFAULT, &none, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->CreateVertexBuffer(8, 0, kColoredFvf, D3DPOOL_DEFAULT, &none, nullptr),
            D3DERR_INVALIDCALL);  // less than a vertex
  IDirect3DIndexBuffer9* noIndex = nullptr;
  // A colour format is no index width.
  EXPECT_EQ(m_device->CreateIndexBuffer(8, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &noIndex, nullptr), D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->SetStreamSource(0, nullptr, 0, 0), D3D_OK);
  EXPECT_EQ(m_device->SetIndices(nullptr), D3D_OK);
  index->Release();
  vertices->Release();
  target->Release();
}

// A quad of vertex alpha 0x80 over black: drawn where the comparison with
// the reference passes.
TEST_F(BufferDrawingTest, TheAlphaTestKeepsOnlyThePixelsThatPassIt) {
  struct Case {
    BOOL enable;
    D3DCMPFUNC func;
    DWORD reference;
    bool drawn;
  };
  // The vertex alpha stands on the left of the comparison and the reference on the right: 0x80 >
  // 0x7F passes and 0x80 > 0x80 does not. References one step apart on either side catch a
  // comparison that is off by one or turned round. In the last row the test is off, so even NEVER
  // stops nothing.
  const Case cases[] = {
      {TRUE, D3DCMP_GREATER, 0x7F, true},      {TRUE, D3DCMP_GREATER, 0x80, false},
      {TRUE, D3DCMP_GREATEREQUAL, 0x80, true}, {TRUE, D3DCMP_LESS, 0x80, false},
      {TRUE, D3DCMP_LESS, 0x81, true},         {TRUE, D3DCMP_EQUAL, 0x80, true},
      {TRUE, D3DCMP_NOTEQUAL, 0x80, false},    {TRUE, D3DCMP_NEVER, 0, false},
      {TRUE, D3DCMP_ALWAYS, 0xFF, true},       {FALSE, D3DCMP_NEVER, 0, true},
  };
  IDirect3DSurface9* target = Target(4, 4, D3DFMT_A8R8G8B8, 0xFF000000);
  ASSERT_NE(target, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "func " << c.func << " reference " << c.reference);
    // Filled anew for each case, since a quad kept by one case would look drawn in the next.
    ASSERT_EQ(m_device->ColorFill(target, nullptr, 0xFF000000), D3D_OK);
    EXPECT_EQ(m_device->SetRenderState(D3DRS_ALPHATESTENABLE, c.enable), D3D_OK);
    EXPECT_EQ(m_device->SetRenderState(D3DRS_ALPHAFUNC, c.func), D3D_OK);
    EXPECT_EQ(m_device->SetRenderState(D3DRS_ALPHAREF, c.reference), D3D_OK);
    ASSERT_EQ(DrawFan(ColorQuad(0, 0, 4, 4, 0x8000FF00), kColoredFvf), D3D_OK);
    // Blending is off, so a pixel that passes takes the quad's colour and alpha unchanged, and one
    // that fails keeps the black.
    EXPECT_EQ(Pixels(target)[5], c.drawn ? 0x8000FF00u : 0xFF000000u);
  }
  // Program pixel shaders are drawn without the test: refused while it is on.
  IDirect3DPixelShader9* shader = PixelShader("float4 main() : COLOR { return float4(0, 1, 0, 0.5); }", "ps_2_0");
  ASSERT_NE(shader, nullptr);
  EXPECT_EQ(m_device->SetPixelShader(shader), D3D_OK);
  // The last case left the test off; it has to be on for the refusal below.
  EXPECT_EQ(m_device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE), D3D_OK);
  EXPECT_EQ(m_device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER), D3D_OK);
  EXPECT_EQ(DrawFan(ColorQuad(0, 0, 4, 4, 0), kColoredFvf), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(m_device->SetPixelShader(nullptr), D3D_OK);
  shader->Release();
  target->Release();
}

}  // namespace

namespace {

// 16-bit A4R4G4B4 texels (the subpicture allocator's) sampled with their
// alpha: blended over grey they give the mix their four bits say.
TEST_F(DrawingTest, A4R4G4B4TexturesAreSampledWithTheirOwnChannels) {
  IDirect3DSurface9* target = Target(2, 1, D3DFMT_A8R8G8B8, 0xFF808080);
  ASSERT_NE(target, nullptr);
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(m_device->CreateTexture(2, 1, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
  // Four bits each for alpha, red, green and blue from the top: 0xF00F has full alpha and full
  // blue, 0x00F0 has no alpha and full green.
  const uint16_t texels[2] = {0xF00F, 0x00F0};  // opaque blue; transparent green
  // A single row, so the pitch plays no part.
  std::memcpy(locked.pBits, texels, sizeof texels);
  ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
  EXPECT_EQ(m_device->SetTexture(0, texture), D3D_OK);
  EXPECT_EQ(m_device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE), D3D_OK);
  EXPECT_EQ(m_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA), D3D_OK);
  EXPECT_EQ(m_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA), D3D_OK);
  ASSERT_EQ(DrawFan(Quad(0, 0, 2, 1), kTexturedFvf), D3D_OK);
  const std::vector<uint32_t> pixels = Pixels(target);
  // The opaque texel replaces the grey and the transparent one leaves it, so its green must not
  // show. Alpha is masked out of the comparison because it goes through the blend as well.
  EXPECT_EQ(pixels[0] & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(pixels[1] & 0xFFFFFF, 0x808080u);
  EXPECT_EQ(m_device->SetTexture(0, nullptr), D3D_OK);
  texture->Release();

  // Filled as Direct3D lays the bits out; never a target.
  IDirect3DSurface9* plain = nullptr;
  ASSERT_EQ(m_device->CreateOffscreenPlainSurface(1, 1, D3DFMT_A4R4G4B4, D3DPOOL_DEFAULT, &plain, nullptr), D3D_OK);
  ASSERT_EQ(m_device->ColorFill(plain, nullptr, 0x80FF8040), D3D_OK);
  ASSERT_EQ(plain->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  uint16_t filled = 0;
  std::memcpy(&filled, locked.pBits, 2);
  // The fill colour is given with eight bits a channel and stored with four: 0x80, 0xFF, 0x80 and
  // 0x40 become 8, F, 8 and 4, alpha on top.
  EXPECT_EQ(filled, 0x8F84);
  plain->UnlockRect();
  // A surface of this format can't be the source of a stretch either.
  EXPECT_EQ(m_device->StretchRect(plain, nullptr, target, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
  plain->Release();
  IDirect3DSurface9* none = nullptr;
  EXPECT_EQ(m_device->CreateRenderTarget(4, 4, D3DFMT_A4R4G4B4, D3DMULTISAMPLE_NONE, 0, FALSE, &none, nullptr),
            D3DERR_NOTAVAILABLE);
  // The object's answers have to agree with what the device just did: a texture, yes; a render
  // target, no.
  EXPECT_EQ(m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4), D3D_OK);
  EXPECT_EQ(m_d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                     D3DFMT_A4R4G4B4),
            D3DERR_NOTAVAILABLE);
  target->Release();
}

}  // namespace

namespace {

// A program's vertex stage gives clip space with y up: a quad over the upper
// half of clip space covers the target's upper rows.
TEST_F(DrawingTest, AVertexShaderPutsPositiveYAtTheTop) {
  IDirect3DSurface9* target = Target(4, 4, D3DFMT_A8R8G8B8, 0xFF000000);
  ASSERT_NE(target, nullptr);
  // Passes the position through with w = 1, so the coordinates of the vertices are clip space as
  // they stand.
  const std::string source = "float4 main(float3 p : POSITION) : POSITION { return float4(p, 1); }";
  ID3DBlob* code = nullptr;
  ASSERT_EQ(
      D3DCompile(source.data(), source.size(), "vs.hlsl", nullptr, nullptr, "main", "vs_3_0", 0, 0, &code, nullptr),
      S_OK);
  IDirect3DVertexShader9* vertex = nullptr;
  ASSERT_EQ(m_device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &vertex), D3D_OK);
  code->Release();
  IDirect3DPixelShader9* pixel = PixelShader("float4 main() : COLOR { return float4(1, 1, 0, 1); }", "ps_2_0");
  ASSERT_NE(pixel, nullptr);
  EXPECT_EQ(m_device->SetVertexShader(vertex), D3D_OK);
  EXPECT_EQ(m_device->SetPixelShader(pixel), D3D_OK);
  EXPECT_EQ(m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
  // y from 1 down to 0 is the upper half of clip space, rows 0 and 1 of the four. Turned upside
  // down, the quad would cover rows 2 and 3 instead.
  const float upper[4][3] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {1, 0, 0.5f}, {-1, 0, 0.5f}};
  // Positions without rhw, refused in WhatCannotBeDrawnIsRefused, are accepted here because a
  // vertex shader is set.
  EXPECT_EQ(m_device->SetFVF(D3DFVF_XYZ), D3D_OK);
  ASSERT_EQ(m_device->BeginScene(), D3D_OK);
  EXPECT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, upper, sizeof upper[0]), D3D_OK);
  ASSERT_EQ(m_device->EndScene(), D3D_OK);
  const std::vector<uint32_t> pixels = Pixels(target);
  // One pixel in each row, in two different columns: the first two rows yellow, the last two still
  // the fill.
  EXPECT_EQ(pixels[0 * 4 + 1], 0xFFFFFF00u);
  EXPECT_EQ(pixels[1 * 4 + 2], 0xFFFFFF00u);
  EXPECT_EQ(pixels[2 * 4 + 1], 0xFF000000u);
  EXPECT_EQ(pixels[3 * 4 + 2], 0xFF000000u);
  // Both programs are unset before their release, so the device is left without either.
  EXPECT_EQ(m_device->SetVertexShader(nullptr), D3D_OK);
  EXPECT_EQ(m_device->SetPixelShader(nullptr), D3D_OK);
  vertex->Release();
  pixel->Release();
  target->Release();
}

}  // namespace

namespace {

// Volume textures as the presenters' colour management uses them: a 3D
// table written through LockBox and read by tex3D in a pixel shader.
class VolumeTextureTest : public DrawingTest {
 protected:
  // The inverse of FromHalf for the values a colour table holds; zero and below give 0.
  static uint16_t ToHalf(float value) {
    // Values in [0, 1] only, rounded to nearest.
    if (value <= 0.0f) return 0;
    int exponent = 0;
    // frexp gives a mantissa in [0.5, 1), half of what a half float stores, hence the doubling
    // below and the one taken off the exponent. 0.75 has exponent 0, so the biased exponent is 14
    // and the bits are (1.5 - 1) * 1024 = 512, together 0x3A00.
    const float mantissa = std::frexp(value, &exponent);
    int biased = exponent - 1 + 15;
    // Too small for a normal half: stored as a count of 2^-24 steps with a zero exponent.
    if (biased <= 0) return static_cast<uint16_t>(std::lround(std::ldexp(value, 24)));
    int bits = static_cast<int>(std::lround((mantissa * 2.0f - 1.0f) * 1024.0f));
    // Rounding can carry past ten bits: 0.99999 gives 1024, which becomes mantissa 0 with the next
    // exponent, 0x3C00, exactly 1.
    if (bits == 1024) {
      bits = 0;
      ++biased;
    }
    return static_cast<uint16_t>(biased << 10 | bits);
  }

  // Writes the texel (r, g, b in [0, 1], alpha 1) in the format at `at`.
  static void PutTexel(D3DFORMAT format, uint8_t* at, float r, float g, float b) {
    if (format == D3DFMT_A8R8G8B8) {
      const uint32_t texel = 0xFF000000u | static_cast<uint32_t>(std::lround(r * 255)) << 16 |
                             static_cast<uint32_t>(std::lround(g * 255)) << 8 |
                             static_cast<uint32_t>(std::lround(b * 255));
      std::memcpy(at, &texel, 4);
    } else if (format == D3DFMT_A2R10G10B10) {
      // Alpha has two bits here, and 3 is both set; the colours scale to 1023 instead of 255.
      const uint32_t texel = 3u << 30 | static_cast<uint32_t>(std::lround(r * 1023)) << 20 |
                             static_cast<uint32_t>(std::lround(g * 1023)) << 10 |
                             static_cast<uint32_t>(std::lround(b * 1023));
      std::memcpy(at, &texel, 4);
    } else {
      // The formats other than the two above end here and get eight bytes, with red lowest.
      // Callers have to keep to the three formats TexelBytes measures.
      const uint16_t texel[4] = {ToHalf(r), ToHalf(g), ToHalf(b), ToHalf(1.0f)};
      std::memcpy(at, texel, 8);
    }
  }

  // Must match what PutTexel writes, since Volume steps by it from texel to texel.
  static UINT TexelBytes(D3DFORMAT format) { return format == D3DFMT_A16B16G16R16F ? 8 : 4; }

  // A dynamic volume of size^3 whose texel (x, y, z) is colour(x, y, z).
  template <class Colour>
  IDirect3DVolumeTexture9* Volume(UINT size, D3DFORMAT format, Colour colour) {
    IDirect3DVolumeTexture9* volume = nullptr;
    // Dynamic, because a default-pool volume without that usage can't be locked.
    EXPECT_EQ(
        m_device->CreateVolumeTexture(size, size, size, 1, D3DUSAGE_DYNAMIC, format, D3DPOOL_DEFAULT, &volume, nullptr),
        D3D_OK);
    if (!volume) return nullptr;
    D3DLOCKED_BOX locked{};
    EXPECT_EQ(volume->LockBox(0, &locked, nullptr, D3DLOCK_DISCARD), D3D_OK);
    // Rows and slices are expected to be packed: for a size of 4 in half floats a row is 32 bytes
    // and a slice 128.
    EXPECT_EQ(locked.RowPitch, static_cast<INT>(size * TexelBytes(format)));
    EXPECT_EQ(locked.SlicePitch, static_cast<INT>(size) * locked.RowPitch);
    for (UINT z = 0; z < size; ++z)
      for (UINT y = 0; y < size; ++y)
        for (UINT x = 0; x < size; ++x) {
          float r = 0, g = 0, b = 0;
          colour(x, y, z, &r, &g, &b);
          // The address is slice, then row, then texel. The pitches come from the lock and not
          // from the size, as any caller of LockBox should take them.
          PutTexel(format,
                   static_cast<uint8_t*>(locked.pBits) + z * locked.SlicePitch + y * locked.RowPitch +
                       x * TexelBytes(format),
                   r, g, b);
        }
    EXPECT_EQ(volume->UnlockBox(0), D3D_OK);
    return volume;
  }
};

// Each pixel (x, y) of a 4x4 target samples texel (x, y, slice) of a 4x4x4
// volume at its centre with the point filter: the pixels are the stored
// texels, in each of the formats the colour management uses.
TEST_F(VolumeTextureTest, TexelsSampledAtTheirCentresAreTheStoredColours) {
  IDirect3DPixelShader9* shader = PixelShader(
      "sampler3D table : register(s2);\n"
      "float slice : register(c0);\n"
      "float4 main(float2 tex : TEXCOORD0) : COLOR {\n"
      "  return tex3D(table, float3(tex, slice));\n"
      "}\n",
      "ps_2_0");
  ASSERT_NE(shader, nullptr);
  // Red numbers the pairs of x and z from 0 to 15, green grows with y and blue falls with z, so
  // swapped axes or a wrong slice change the colour. Texel (1, 2, 3) is (7/15, 2/3, 0), read back
  // as 119, 170 and 0.
  const auto colour = [](UINT x, UINT y, UINT z, float* r, float* g, float* b) {
    *r = static_cast<float>(x * 4 + z) / 15.0f;
    *g = static_cast<float>(y) / 3.0f;
    *b = static_cast<float>(3 - z) / 3.0f;
  };
  IDirect3DSurface9* target = Target(4, 4);
  for (const D3DFORMAT format : {D3DFMT_A8R8G8B8, D3DFMT_A2R10G10B10, D3DFMT_A16B16G16R16F}) {
    SCOPED_TRACE(static_cast<int>(format));
    IDirect3DVolumeTexture9* volume = Volume(4, format, colour);
    ASSERT_NE(volume, nullptr);
    // Stage 2, matching register s2 in the shader.
    ASSERT_EQ(m_device->SetTexture(2, volume), D3D_OK);
    ASSERT_EQ(m_device->SetPixelShader(shader), D3D_OK);
    for (UINT z = 0; z < 4; ++z) {
      // The centre of slice z: for z = 2 it is 2.5 / 4 = 0.625. The quad's coordinates already
      // fall on the centres in x and y, so the point filter has no tie to decide.
      const float slice[4] = {(static_cast<float>(z) + 0.5f) / 4.0f, 0, 0, 0};
      ASSERT_EQ(m_device->SetPixelShaderConstantF(0, slice, 1), D3D_OK);
      ASSERT_EQ(DrawFan(Quad(0, 0, 4, 4), kTexturedFvf), D3D_OK);
      const std::vector<uint32_t> pixels = Pixels(target);
      ASSERT_EQ(pixels.size(), 16u);
      for (UINT y = 0; y < 4; ++y)
        for (UINT x = 0; x < 4; ++x) {
          float r = 0, g = 0, b = 0;
          colour(x, y, z, &r, &g, &b);
          const uint32_t pixel = pixels[y * 4 + x];
          // One step of tolerance, because the table's own precision and the target's rounding
          // both play a part.
          EXPECT_NEAR(Channel(pixel, 16), std::lround(r * 255), 1) << x << "," << y << "," << z;
          EXPECT_NEAR(Channel(pixel, 8), std::lround(g * 255), 1) << x << "," << y << "," << z;
          EXPECT_NEAR(Channel(pixel, 0), std::lround(b * 255), 1) << x << "," << y << "," << z;
          EXPECT_EQ(Channel(pixel, 24), 255);
        }
    }
    m_device->SetTexture(2, nullptr);
    // With the stage cleared and the draws read back, nothing else may still hold the volume.
    EXPECT_EQ(volume->Release(), 0u);
  }
  m_device->SetPixelShader(nullptr);
  shader->Release();
  target->Release();
}

// The final pass's lookup: the image's colour scaled and offset so that
// linear filtering between texel centres reads the table as a continuous
// function. A table of (1 - r, g, b) turns each colour into that.
TEST_F(VolumeTextureTest, ALinearlyFilteredTableMapsColoursThroughIt) {
  IDirect3DSurface9* target = Target(4, 1);
  IDirect3DTexture9* image = Texture(4, 1, {0xFF000000, 0xFFFF8040, 0xFF33CC99, 0xFFFFFFFF});
  // Has to equal SIZE in the shader below, which scales by it.
  constexpr UINT kSize = 8;
  IDirect3DVolumeTexture9* table =
      Volume(kSize, D3DFMT_A16B16G16R16F, [](UINT x, UINT y, UINT z, float* r, float* g, float* b) {
        *r = 1.0f - static_cast<float>(x) / (kSize - 1);
        *g = static_cast<float>(y) / (kSize - 1);
        *b = static_cast<float>(z) / (kSize - 1);
      });
  ASSERT_NE(table, nullptr);
  // The scale is 7/8 and the offset 1/16: colour 0 reads at 1/16, the centre of the first texel,
  // and colour 1 at 15/16, the centre of the last. Without them the ends would fall on the borders
  // of the table and the values between would be shifted.
  IDirect3DPixelShader9* shader = PixelShader(
      "sampler image : register(s0);\n"
      "sampler3D table : register(s2);\n"
      "#define SIZE 8.\n"
      "float4 main(float2 tex : TEXCOORD0) : COLOR {\n"
      "  float4 pixel = tex2D(image, tex);\n"
      "  return tex3D(table, pixel.rgb * ((SIZE - 1) / SIZE) + 1 / (2 * SIZE));\n"
      "}\n",
      "ps_2_0");
  ASSERT_NE(shader, nullptr);
  m_device->SetTexture(0, image);
  m_device->SetTexture(2, table);
  // The stage's own sampler: the image on stage 0 keeps its filter, and its pixels reach the
  // lookup unmixed.
  for (DWORD state : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER})
    m_device->SetSamplerState(2, static_cast<D3DSAMPLERSTATETYPE>(state), D3DTEXF_LINEAR);
  for (DWORD state : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW})
    m_device->SetSamplerState(2, static_cast<D3DSAMPLERSTATETYPE>(state), D3DTADDRESS_CLAMP);
  ASSERT_EQ(m_device->SetPixelShader(shader), D3D_OK);
  ASSERT_EQ(DrawFan(Quad(0, 0, 4, 1), kTexturedFvf), D3D_OK);
  const std::vector<uint32_t> pixels = Pixels(target);
  ASSERT_EQ(pixels.size(), 4u);
  // Red is inverted, green and blue pass through: 0xFF8040 becomes 0x008040, and 0x33 becomes
  // 0xCC.
  const uint32_t expected[4] = {0xFFFF0000, 0xFF008040, 0xFFCCCC99, 0xFF00FFFF};
  for (int i = 0; i < 4; ++i) {
    // Two steps of tolerance for the filter's weights; alpha is left out of the comparison.
    for (int shift : {16, 8, 0}) EXPECT_NEAR(Channel(pixels[i], shift), Channel(expected[i], shift), 2) << i;
  }
  m_device->SetPixelShader(nullptr);
  m_device->SetTexture(0, nullptr);
  m_device->SetTexture(2, nullptr);
  shader->Release();
  table->Release();
  image->Release();
  target->Release();
}

TEST_F(VolumeTextureTest, VolumesHaveTheirLevelsLocksAndRefusals) {
  IDirect3DVolumeTexture9* volume = nullptr;
  // The chain goes on until all three sides are one, so the longest, 8, sets the four levels, and
  // the shorter sides stay at one once they reach it.
  ASSERT_EQ(m_device->CreateVolumeTexture(8, 4, 2, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr), D3D_OK);
  ASSERT_EQ(volume->GetLevelCount(), 4u);
  EXPECT_EQ(volume->GetType(), D3DRTYPE_VOLUMETEXTURE);
  const UINT sizes[4][3] = {{8, 4, 2}, {4, 2, 1}, {2, 1, 1}, {1, 1, 1}};
  for (UINT level = 0; level < 4; ++level) {
    D3DVOLUME_DESC desc{};
    ASSERT_EQ(volume->GetLevelDesc(level, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, sizes[level][0]);
    EXPECT_EQ(desc.Height, sizes[level][1]);
    EXPECT_EQ(desc.Depth, sizes[level][2]);
    EXPECT_EQ(desc.Type, D3DRTYPE_VOLUME);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  }
  D3DVOLUME_DESC none{};
  EXPECT_EQ(volume->GetLevelDesc(4, &none), D3DERR_INVALIDCALL);

  // A box written alone leaves the rest of the volume as it was.
  D3DLOCKED_BOX locked{};
  ASSERT_EQ(volume->LockBox(0, &locked, nullptr, 0), D3D_OK);
  for (UINT z = 0; z < 2; ++z)
    for (UINT y = 0; y < 4; ++y)
      for (UINT x = 0; x < 8; ++x) {
        // Each texel holds its own number, from 0 to 32 + 24 + 7 = 63, under an opaque alpha, so a
        // texel changed or moved by the second lock can be told.
        const uint32_t texel = 0xFF000000u | (z * 32 + y * 8 + x);
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + z * locked.SlicePitch + y * locked.RowPitch + x * 4, &texel,
                    4);
      }
  EXPECT_EQ(volume->LockBox(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);  // locked already
  ASSERT_EQ(volume->UnlockBox(0), D3D_OK);
  // An unlock without a lock is refused as well, so locks and unlocks have to pair up.
  EXPECT_EQ(volume->UnlockBox(0), D3DERR_INVALIDCALL);
  // The order is left, top, right, bottom, front, back, and the far ends are outside: columns 2
  // and 3, rows 1 and 2, slice 1.
  const D3DBOX box{2, 1, 4, 3, 1, 2};
  ASSERT_EQ(volume->LockBox(0, &locked, &box, 0), D3D_OK);
  // The lock points at the first texel of the box, so the loops start at zero, but the pitch is
  // still that of the whole volume.
  for (UINT y = 0; y < 2; ++y)
    for (UINT x = 0; x < 2; ++x)
      std::memset(static_cast<uint8_t*>(locked.pBits) + y * locked.RowPitch + x * 4, 0xEE, 4);
  ASSERT_EQ(volume->UnlockBox(0), D3D_OK);
  IDirect3DVolume9* top = nullptr;
  // Reads back through the level's own interface, which must show the memory written through the
  // texture.
  ASSERT_EQ(volume->GetVolumeLevel(0, &top), D3D_OK);
  ASSERT_EQ(top->LockBox(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  for (UINT z = 0; z < 2; ++z)
    for (UINT y = 0; y < 4; ++y)
      for (UINT x = 0; x < 8; ++x) {
        uint32_t texel = 0;
        std::memcpy(&texel, static_cast<uint8_t*>(locked.pBits) + z * locked.SlicePitch + y * locked.RowPitch + x * 4,
                    4);
        // The box in volume coordinates: its four texels hold the new bytes and the other 60 their
        // number.
        const bool inside = x >= 2 && x < 4 && y >= 1 && y < 3 && z == 1;
        EXPECT_EQ(texel, inside ? 0xEEEEEEEEu : 0xFF000000u | (z * 32 + y * 8 + x)) << x << "," << y << "," << z;
      }
  EXPECT_EQ(top->UnlockBox(), D3D_OK);
  IDirect3DVolumeTexture9* container = nullptr;
  ASSERT_EQ(top->GetContainer(__uuidof(IDirect3DVolumeTexture9), reinterpret_cast<void**>(&container)), D3D_OK);
  EXPECT_EQ(container, volume);
  // Gives back the reference GetContainer added, so the count that follows is the level's alone.
  container->Release();
  // The level keeps its texture alive.
  EXPECT_EQ(volume->Release(), 1u);
  D3DVOLUME_DESC desc{};
  EXPECT_EQ(top->GetDesc(&desc), D3D_OK);
  EXPECT_EQ(desc.Width, 8u);
  // Zero again: the texture goes when its last level is let go.
  EXPECT_EQ(top->Release(), 0u);

  // Boxes outside the volume, empty boxes, and locks of a volume only the
  // device holds are refused.
  IDirect3DVolumeTexture9* fixed = nullptr;
  ASSERT_EQ(m_device->CreateVolumeTexture(4, 4, 4, 1, 0, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT, &fixed, nullptr),
            D3D_OK);
  EXPECT_EQ(fixed->LockBox(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
  // The earlier pointer is cleared by the refusal, so a caller who missed the error finds null and
  // not old memory.
  EXPECT_EQ(locked.pBits, nullptr);
  fixed->Release();
  // Dynamic and with one level, so the refusals below are due to the box or the level asked for
  // and not to the pool.
  ASSERT_EQ(
      m_device->CreateVolumeTexture(4, 4, 4, 1, D3DUSAGE_DYNAMIC, D3DFMT_A2R10G10B10, D3DPOOL_DEFAULT, &fixed, nullptr),
      D3D_OK);
  // The first box ends at slice 5 of a depth of 4; the second has left and right both 1 and holds
  // nothing.
  const D3DBOX outside{0, 0, 4, 4, 2, 5}, empty{1, 1, 1, 2, 0, 1};
  EXPECT_EQ(fixed->LockBox(0, &locked, &outside, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(fixed->LockBox(0, &locked, &empty, 0), D3DERR_INVALIDCALL);
  // The volume has a single level, 0.
  EXPECT_EQ(fixed->LockBox(1, &locked, nullptr, 0), D3DERR_INVALIDCALL);
  fixed->Release();
  IDirect3DVolumeTexture9* bad = nullptr;
  // Refused in turn: a volume as render target, a depth of zero, four levels where 4x4x4 has
  // three, and a video format.
  EXPECT_EQ(
      m_device->CreateVolumeTexture(4, 4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &bad, nullptr),
      D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->CreateVolumeTexture(4, 4, 0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &bad, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->CreateVolumeTexture(4, 4, 4, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &bad, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(m_device->CreateVolumeTexture(4, 4, 4, 1, 0, static_cast<D3DFORMAT>(MAKEFOURCC('N', 'V', '1', '2')),
                                          D3DPOOL_MANAGED, &bad, nullptr),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(bad, nullptr);
  // The object's answers agree with the creations above: half floats as a volume, yes; a volume as
  // render target, no.
  EXPECT_EQ(m_d3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_VOLUMETEXTURE,
                                     D3DFMT_A16B16G16R16F),
            D3D_OK);
  EXPECT_EQ(m_d3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET,
                                     D3DRTYPE_VOLUMETEXTURE, D3DFMT_A8R8G8B8),
            D3DERR_NOTAVAILABLE);
}

// A 3D sampler with no volume bound, or with a flat texture bound, reads
// opaque black; the device's own stage does not draw with a volume.
TEST_F(VolumeTextureTest, ASamplerOfAnotherShapeReadsBlack) {
  IDirect3DSurface9* target = Target(2, 2, D3DFMT_A8R8G8B8, 0xFF808080);
  IDirect3DTexture9* flat = Texture(2, 2, kFourColours);
  // The 0.25 added to blue, 0x40 in eight bits, tells a shader that ran and read black from a
  // target that was cleared to black, and the grey fill tells both from a draw that did nothing.
  IDirect3DPixelShader9* shader = PixelShader(
      "sampler3D table : register(s0);\n"
      "float4 main(float2 tex : TEXCOORD0) : COLOR { return tex3D(table, float3(tex, 0.5)) + float4(0, 0, 0.25, 0); "
      "}\n",
      "ps_3_0");
  ASSERT_NE(shader, nullptr);
  ASSERT_EQ(m_device->SetPixelShader(shader), D3D_OK);
  ASSERT_EQ(DrawFan(Quad(0, 0, 2, 2), kTexturedFvf), D3D_OK);
  EXPECT_EQ(Pixels(target)[0], 0xFF000040u);
  // Pixel 3 lies on the white texel with alpha 0x80, so the flat texture read by mistake would
  // change both colour and alpha.
  ASSERT_EQ(m_device->SetTexture(0, flat), D3D_OK);
  ASSERT_EQ(DrawFan(Quad(0, 0, 2, 2), kTexturedFvf), D3D_OK);
  EXPECT_EQ(Pixels(target)[3], 0xFF000040u);
  // Back to the fixed-function stage for the last draw.
  m_device->SetPixelShader(nullptr);
  IDirect3DVolumeTexture9* volume =
      Volume(2, D3DFMT_A8R8G8B8, [](UINT, UINT, UINT, float* r, float* g, float* b) { *r = *g = *b = 1.0f; });
  ASSERT_NE(volume, nullptr);
  ASSERT_EQ(m_device->SetTexture(0, volume), D3D_OK);
  // The draw is refused with an error instead of sampling black as a program does.
  EXPECT_EQ(DrawFan(Quad(0, 0, 2, 2), kTexturedFvf), D3DERR_NOTAVAILABLE);
  m_device->SetTexture(0, nullptr);
  volume->Release();
  shader->Release();
  flat->Release();
  target->Release();
}

}  // namespace
