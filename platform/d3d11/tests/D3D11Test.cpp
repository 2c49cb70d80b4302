// A Direct3D 11 device drawing a textured quad the way the subpicture
// allocator does (a dynamic vertex buffer of a triangle strip, a point
// sampler, a premultiplied blend) with 4.0 shaders from D3DCompile, checked
// by the pixels read back through a staging texture.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/d3d11/d3d11.h"
#include "platform/d3dcompiler/d3dcompiler.h"
#include "platform/modules/libloaderapi.h"

namespace {

// The position arrives in clip space already and only gains a w of 1, so the quad's corners at -1
// and 1 land on the viewport's edges whatever its size. The semantics named in Input are what the
// input layout is matched against.
const char kVertex[] = R"(
struct Input { float3 position : POSITION; float2 uv : TEXCOORD0; };
struct Output { float4 position : SV_Position; float2 uv : TEXCOORD0; };
Output main(Input input) {
  Output output;
  output.position = float4(input.position, 1.0);
  output.uv = input.uv;
  return output;
})";
// The texture and sampler are pinned to slot 0 of their kinds, the slots the draw binds them to.
// The sampled colour goes out unchanged, so any mixing with the target comes from the blend state
// alone.
const char kPixel[] = R"(
Texture2D picture : register(t0);
SamplerState nearest : register(s0);
float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
  return picture.Sample(nearest, uv);
})";

// Returns a blob the caller must release, or null when compilation fails. The check here is an
// EXPECT because gtest's ASSERT macros return void and cannot stand in a function with a result,
// so the caller has to test the pointer itself.
ID3DBlob* Compile(const char* source, const char* profile) {
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  const HRESULT hr =
      D3DCompile(source, std::strlen(source), "quad.hlsl", nullptr, nullptr, "main", profile, 0, 0, &code, &errors);
  EXPECT_EQ(hr, S_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
  // The message blob may exist on success too, when it carries warnings, so its release doesn't
  // depend on hr.
  if (errors) errors->Release();
  return code;
}

class D3D11Test : public ::testing::Test {
 protected:
  // If the ASSERT here fails, gtest skips the test body but still runs TearDown, which is why the
  // pointers start as null and are tested there.
  void SetUp() override {
    // The levels are tried in the order given. 11_1 stands first, and the device is expected to
    // pass over it and settle on 11_0.
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_0};
    D3D_FEATURE_LEVEL level{};
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, levels, 3,
                                D3D11_SDK_VERSION, &m_device, &level, &m_context),
              S_OK);
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_0);
  }
  // The context goes first because it belongs to the device. The device's last Release must then
  // answer 0, so a test that leaves a device object unreleased fails here rather than in its own
  // body.
  void TearDown() override {
    if (m_context) m_context->Release();
    if (m_device) {
      EXPECT_EQ(m_device->Release(), 0u);
    }
  }

  // Makes a single-level, single-slice BGRA texture with no initial data; the tests fill it
  // afterwards by a map, a clear or a copy. Returns null after a recorded failure, and the caller
  // owns the reference.
  ID3D11Texture2D* Texture(UINT width, UINT height, D3D11_USAGE usage, UINT bind, UINT cpu) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = usage;
    desc.BindFlags = bind;
    desc.CPUAccessFlags = cpu;
    ID3D11Texture2D* texture = nullptr;
    EXPECT_EQ(m_device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
    return texture;
  }
  // The target's pixels, through a staging copy.
  std::vector<uint32_t> Pixels(ID3D11Texture2D* target) {
    D3D11_TEXTURE2D_DESC desc{};
    target->GetDesc(&desc);
    // A default-usage target can't be mapped by the processor, so its contents pass through a
    // staging texture. Size and format must match the target for CopyResource, and a staging
    // resource may have no bind flags.
    ID3D11Texture2D* staging = Texture(desc.Width, desc.Height, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
    std::vector<uint32_t> pixels;
    if (!staging) return pixels;
    m_context->CopyResource(staging, target);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // A read map on the immediate context waits until the queued draw and copy are done, so no
    // explicit flush is needed. If it fails, the vector stays empty and the caller's size check
    // catches it.
    EXPECT_EQ(m_context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    if (mapped.pData) {
      for (UINT y = 0; y < desc.Height; ++y) {
        // RowPitch may be larger than the width times four bytes, so each row is found by the
        // pitch. The result is packed without gaps: in an 8-wide target, pixel (6, 2) is at index
        // 2 * 8 + 6 = 22.
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<uint8_t*>(mapped.pData) + y * mapped.RowPitch);
        pixels.insert(pixels.end(), row, row + desc.Width);
      }
      m_context->Unmap(staging, 0);
    }
    staging->Release();
    return pixels;
  }

  // One reference to each is held from SetUp to TearDown. The context is the device's immediate
  // one.
  ID3D11Device* m_device = nullptr;
  ID3D11DeviceContext* m_context = nullptr;
};

TEST_F(D3D11Test, ATexturedStripIsDrawnAndBlendedOverTheTarget) {
  // The picture: red, green / blue, half-transparent grey (premultiplied).
  ID3D11Texture2D* picture = Texture(2, 2, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE, D3D11_CPU_ACCESS_WRITE);
  ASSERT_NE(picture, nullptr);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  ASSERT_EQ(m_context->Map(picture, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
  // Read as a little-endian integer, a BGRA texel is 0xAARRGGBB, so 0xFFFF0000 is opaque red. In
  // the last one the colour channels are already multiplied by the alpha of 0x80.
  const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80808080};
  // Each row is 8 bytes, two texels of four, and is copied on its own because the mapped rows may
  // lie further apart than that.
  for (int y = 0; y < 2; ++y) std::memcpy(static_cast<uint8_t*>(mapped.pData) + y * mapped.RowPitch, texels + 2 * y, 8);
  m_context->Unmap(picture, 0);
  ID3D11ShaderResourceView* view = nullptr;
  ASSERT_EQ(m_device->CreateShaderResourceView(picture, nullptr, &view), S_OK);

  ID3D11Texture2D* target = Texture(8, 8, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0);
  ASSERT_NE(target, nullptr);
  ID3D11RenderTargetView* output = nullptr;
  ASSERT_EQ(m_device->CreateRenderTargetView(target, nullptr, &output), S_OK);
  const FLOAT blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  // Opaque blue gives the half-transparent quarter a known background to blend with.
  m_context->ClearRenderTargetView(output, blue);

  // 80 bytes hold four vertices of 20 bytes: three floats of position and two of texture
  // coordinates.
  D3D11_BUFFER_DESC bufferDesc{80, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
  ID3D11Buffer* vertices = nullptr;
  ASSERT_EQ(m_device->CreateBuffer(&bufferDesc, nullptr, &vertices), S_OK);
  ASSERT_EQ(m_context->Map(vertices, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
  // Clip space has y pointing up while v runs down, so the corners at y = 1 take v = 0. The first
  // triangle runs bottom left, top left, bottom right, which is clockwise and so front-facing
  // under the default rasterizer state, which culls back faces.
  const float strip[4][5] = {{-1, -1, 0, 0, 1}, {-1, 1, 0, 0, 0}, {1, -1, 0, 1, 1}, {1, 1, 0, 1, 0}};
  std::memcpy(mapped.pData, strip, sizeof strip);
  m_context->Unmap(vertices, 0);

  ID3DBlob* vertexCode = Compile(kVertex, "vs_4_0");
  ID3DBlob* pixelCode = Compile(kPixel, "ps_4_0");
  ASSERT_NE(vertexCode, nullptr);
  ASSERT_NE(pixelCode, nullptr);
  ID3D11VertexShader* vertexShader = nullptr;
  ID3D11PixelShader* pixelShader = nullptr;
  ASSERT_EQ(
      m_device->CreateVertexShader(vertexCode->GetBufferPointer(), vertexCode->GetBufferSize(), nullptr, &vertexShader),
      S_OK);
  ASSERT_EQ(
      m_device->CreatePixelShader(pixelCode->GetBufferPointer(), pixelCode->GetBufferSize(), nullptr, &pixelShader),
      S_OK);
  // The layout is checked against the input signature inside the vertex shader's bytecode, so that
  // blob must still be alive here. The appended element falls at offset 12, right after the three
  // position floats.
  const D3D11_INPUT_ELEMENT_DESC elements[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0}};
  ID3D11InputLayout* layout = nullptr;
  ASSERT_EQ(
      m_device->CreateInputLayout(elements, 2, vertexCode->GetBufferPointer(), vertexCode->GetBufferSize(), &layout),
      S_OK);
  D3D11_SAMPLER_DESC samplerDesc{};
  // Point filtering makes each quarter of the quad one solid texel colour, so the opaque quarters
  // can be compared exactly.
  samplerDesc.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
  samplerDesc.AddressU = samplerDesc.AddressV = samplerDesc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  samplerDesc.ComparisonFunc = D3D11_COMPARISON_NEVER;
  samplerDesc.MaxLOD = D3D11_FLOAT32_MAX;
  ID3D11SamplerState* sampler = nullptr;
  ASSERT_EQ(m_device->CreateSamplerState(&samplerDesc, &sampler), S_OK);
  D3D11_BLEND_DESC blendDesc{};
  // Colour is source + target * (1 - source alpha), the form for premultiplied pictures, where the
  // source isn't multiplied by its alpha again. Alpha is simply replaced by the source's.
  blendDesc.RenderTarget[0] = {TRUE,
                               D3D11_BLEND_ONE,
                               D3D11_BLEND_INV_SRC_ALPHA,
                               D3D11_BLEND_OP_ADD,
                               D3D11_BLEND_ONE,
                               D3D11_BLEND_ZERO,
                               D3D11_BLEND_OP_ADD,
                               D3D11_COLOR_WRITE_ENABLE_ALL};
  ID3D11BlendState* blend = nullptr;
  ASSERT_EQ(m_device->CreateBlendState(&blendDesc, &blend), S_OK);

  const UINT stride = 20, offset = 0;
  m_context->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
  m_context->IASetInputLayout(layout);
  m_context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  m_context->VSSetShader(vertexShader, nullptr, 0);
  m_context->PSSetShader(pixelShader, nullptr, 0);
  m_context->PSSetSamplers(0, 1, &sampler);
  m_context->PSSetShaderResources(0, 1, &view);
  m_context->OMSetBlendState(blend, nullptr, 0xFFFFFFFF);
  m_context->OMSetRenderTargets(1, &output, nullptr);
  // The viewport covers the whole 8 by 8 target, so each texel of the picture fills a 4 by 4
  // block.
  const D3D11_VIEWPORT viewport{0, 0, 8, 8, 0, 1};
  m_context->RSSetViewports(1, &viewport);
  m_context->Draw(4, 0);

  const std::vector<uint32_t> pixels = Pixels(target);
  // Must be an ASSERT, since the indexing below would run past a short or empty vector.
  ASSERT_EQ(pixels.size(), 64u);
  // The centre of pixel (1, 1) has u = v = 1.5 / 8 = 0.1875, below one half, so it takes texel (0,
  // 0). Pixel (6, 2) has u = 0.8125 and takes the second texel of the same row.
  EXPECT_EQ(pixels[1 * 8 + 1], 0xFFFF0000u);  // top left
  EXPECT_EQ(pixels[2 * 8 + 6], 0xFF00FF00u);  // top right
  EXPECT_EQ(pixels[6 * 8 + 1], 0xFF0000FFu);  // bottom left
  // Bottom right: grey over blue at half its alpha.
  const uint32_t mixed = pixels[6 * 8 + 6];
  // Red and green are 0x80 + 0 * (1 - 128/255) = 0x80, with one step allowed for rounding. Blue is
  // 128 + 255 * 127/255 = 255, the full value checked last.
  EXPECT_NEAR(static_cast<int>(mixed >> 16 & 0xFF), 0x80, 1);
  EXPECT_NEAR(static_cast<int>(mixed >> 8 & 0xFF), 0x80, 1);
  EXPECT_EQ(mixed & 0xFF, 0xFFu);

  // A part of a default texture written by UpdateSubresource.
  const uint32_t white[2] = {0xFFFFFFFF, 0xFFFFFFFF};
  // The box is left, top, front, right, bottom, back with the far edges excluded, so it covers
  // only pixels (3, 4) and (4, 4). The source row of two texels is 8 bytes.
  const D3D11_BOX box{3, 4, 0, 5, 5, 1};
  m_context->UpdateSubresource(target, 0, &box, white, 8, 0);
  const std::vector<uint32_t> updated = Pixels(target);
  EXPECT_EQ(updated[4 * 8 + 3], 0xFFFFFFFFu);
  EXPECT_EQ(updated[4 * 8 + 4], 0xFFFFFFFFu);
  // The pixels just right of the box and just above it must keep what the draw left there.
  EXPECT_EQ(updated[4 * 8 + 5], pixels[4 * 8 + 5]);
  EXPECT_EQ(updated[3 * 8 + 3], pixels[3 * 8 + 3]);

  ID3D11BlendState* bound = nullptr;
  UINT mask = 0;
  m_context->OMGetBlendState(&bound, nullptr, &mask);
  EXPECT_EQ(bound, blend);
  EXPECT_EQ(mask, 0xFFFFFFFFu);
  // OMGetBlendState hands out a new reference, separate from the one held through blend.
  bound->Release();
  // The context holds what is bound to it until its state is cleared.
  m_context->ClearState();
  for (IUnknown* object : std::initializer_list<IUnknown*>{picture, view, target, output, vertices, vertexShader,
                                                           pixelShader, layout, sampler, blend, vertexCode, pixelCode})
    object->Release();
}

TEST_F(D3D11Test, TheDeviceAnswersItsAdapterAndRefusesWhatItCannotHold) {
  IDXGIDevice* dxgi = nullptr;
  ASSERT_EQ(m_device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgi)), S_OK);
  IDXGIAdapter* adapter = nullptr;
  ASSERT_EQ(dxgi->GetAdapter(&adapter), S_OK);
  DXGI_ADAPTER_DESC desc{};
  EXPECT_EQ(adapter->GetDesc(&desc), S_OK);
  adapter->Release();
  dxgi->Release();
  ID3D11DeviceContext* context = nullptr;
  m_device->GetImmediateContext(&context);
  // The getter returns the same context object that device creation gave, with a reference added,
  // so it is released below.
  EXPECT_EQ(context, m_context);
  ID3D11Device* owner = nullptr;
  context->GetDevice(&owner);
  EXPECT_EQ(owner, m_device);
  owner->Release();
  context->Release();

  // Four by four with two mip levels and one slice. The refusals below change one property at a
  // time, and the same description with one level and default usage is accepted, so each failure
  // is down to that property.
  D3D11_TEXTURE2D_DESC texture{
      4, 4, 2, 1, DXGI_FORMAT_B8G8R8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  ID3D11Texture2D* none = nullptr;
  EXPECT_EQ(m_device->CreateTexture2D(&texture, nullptr, &none), E_INVALIDARG);  // two levels
  texture.MipLevels = 1;
  texture.Usage = D3D11_USAGE_DYNAMIC;  // without processor access
  EXPECT_EQ(m_device->CreateTexture2D(&texture, nullptr, &none), E_INVALIDARG);
  texture.Usage = D3D11_USAGE_DEFAULT;
  ID3D11Texture2D* plain = nullptr;
  ASSERT_EQ(m_device->CreateTexture2D(&texture, nullptr, &plain), S_OK);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  // Default usage gives the processor no access, so the map must be refused.
  EXPECT_EQ(m_context->Map(plain, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), E_INVALIDARG);
  ID3D11RenderTargetView* output = nullptr;
  EXPECT_EQ(m_device->CreateRenderTargetView(plain, nullptr, &output), E_INVALIDARG);  // not bound as a target
  plain->Release();
  const char garbage[16] = "not a shader";
  ID3D11PixelShader* shader = nullptr;
  EXPECT_EQ(m_device->CreatePixelShader(garbage, sizeof garbage, nullptr, &shader), E_INVALIDARG);

  const D3D_FEATURE_LEVEL newer = D3D_FEATURE_LEVEL_11_1;
  ID3D11Device* device = nullptr;
  // Here 11_1 is the only level offered, so there's nothing to fall back on as there is in SetUp,
  // and creation fails.
  EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &newer, 1, D3D11_SDK_VERSION, &device,
                              nullptr, nullptr),
            E_INVALIDARG);
  EXPECT_EQ(device, nullptr);
  HMODULE module = LoadLibraryW(L"d3d11.dll");
  ASSERT_NE(module, nullptr);
  // Programs may look the entry point up at run time instead of linking to it, so the module must
  // export it by name.
  EXPECT_NE(GetProcAddress(module, "D3D11CreateDevice"), nullptr);
  FreeLibrary(module);
}

// What the program lets go of while it is still bound stays bound, and is
// handed back by the context, but keeps neither itself nor the device once
// the program lets go of the device too (the teardown's last Release
// answers 0: the device and all it bound are gone).
TEST_F(D3D11Test, ObjectsLetGoWhileBoundKeepTheirBindingButNotTheDevice) {
  ID3D11Texture2D* target = Texture(4, 4, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0);
  ID3D11Texture2D* picture = Texture(4, 4, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0);
  ASSERT_TRUE(target && picture);
  ID3D11RenderTargetView* output = nullptr;
  ASSERT_EQ(m_device->CreateRenderTargetView(target, nullptr, &output), S_OK);
  ID3D11ShaderResourceView* view = nullptr;
  ASSERT_EQ(m_device->CreateShaderResourceView(picture, nullptr, &view), S_OK);
  D3D11_BLEND_DESC blendDesc{};
  blendDesc.RenderTarget[0].BlendEnable = TRUE;
  blendDesc.RenderTarget[0].SrcBlend = D3D11_BLEND_ONE;
  blendDesc.RenderTarget[0].DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
  blendDesc.RenderTarget[0].BlendOp = D3D11_BLEND_OP_ADD;
  blendDesc.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
  blendDesc.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ZERO;
  blendDesc.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
  // The write mask is zero in a cleared description, which would turn off all colour writes.
  blendDesc.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
  ID3D11BlendState* blend = nullptr;
  ASSERT_EQ(m_device->CreateBlendState(&blendDesc, &blend), S_OK);
  D3D11_SAMPLER_DESC samplerDesc{};
  samplerDesc.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
  samplerDesc.AddressU = samplerDesc.AddressV = samplerDesc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  ID3D11SamplerState* sampler = nullptr;
  ASSERT_EQ(m_device->CreateSamplerState(&samplerDesc, &sampler), S_OK);
  D3D11_BUFFER_DESC bufferDesc{64, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
  ID3D11Buffer* buffer = nullptr;
  ASSERT_EQ(m_device->CreateBuffer(&bufferDesc, nullptr, &buffer), S_OK);

  m_context->OMSetRenderTargets(1, &output, nullptr);
  m_context->OMSetBlendState(blend, nullptr, 0xFFFFFFFF);
  m_context->PSSetShaderResources(0, 1, &view);
  m_context->PSSetSamplers(0, 1, &sampler);
  const UINT stride = 16, offset = 0;
  m_context->IASetVertexBuffers(0, 1, &buffer, &stride, &offset);
  // This drops the test's own references while the context still has the objects bound. Unlike the
  // drawing test, no ClearState follows, so the teardown's count shows whether the bindings alone
  // keep the device alive.
  for (IUnknown* object : std::initializer_list<IUnknown*>{output, view, blend, sampler, buffer, picture, target})
    object->Release();

  ID3D11BlendState* bound = nullptr;
  m_context->OMGetBlendState(&bound, nullptr, nullptr);
  // The very same object must come back, not an equal copy.
  ASSERT_EQ(bound, blend);
  D3D11_BLEND_DESC read{};
  bound->GetDesc(&read);
  // INV_SRC_ALPHA differs from the default state's ZERO, so this shows that the object still
  // carries its own description after the release.
  EXPECT_EQ(read.RenderTarget[0].DestBlend, D3D11_BLEND_INV_SRC_ALPHA);
  ID3D11Device* owner = nullptr;
  bound->GetDevice(&owner);
  EXPECT_EQ(owner, m_device);
  owner->Release();
  // Gives back the reference from OMGetBlendState, leaving the state held by its binding alone
  // again before TearDown.
  bound->Release();
}

}  // namespace
