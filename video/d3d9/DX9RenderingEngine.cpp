/*
 * Draws a video frame through a chain of Direct3D 9 passes and adds translucent overlays.
 * RenderVideo runs shaders at the video's own size, scales the result into the turned destination
 * quad, then runs the screen-space shaders and a final dithering and colour pass.
 * InitScreenSpacePipeline must come before the first BeginScreenSpacePass, which swaps two
 * temporary textures and sends the last pass to the caller's target. Shaders and textures are made
 * on demand and kept between frames; CleanupRenderingEngine drops them but keeps the shader
 * sources for recompiling. Pixel shader constants and texture stages are shared device state, so
 * each pass sets its own just before drawing.
 */
#include "video/d3d9/DX9RenderingEngine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "app/Edition.h"
#include "dialogs/MonitorProfile.h"
#include "platform/modules/libloaderapi.h"
#include "video/d3d9/ColorManagement.h"
#include "video/d3d9/D3DX9Module.h"
#include "video/d3d9/PresenterSettings.h"

namespace DSObjects {

namespace {

// The clocks and frame counters the user's shaders see (constant c0.z and
// c0.w): one pair per chain, shared by every presenter of the process.
struct ShaderChainClock {
  std::mutex lock;
  bool started = false;
  std::chrono::steady_clock::time_point start;
  int counter = 0;
  // The frame's counter and seconds since the start; the start moves every
  // ten minutes so the seconds keep their precision as floats.
  void Next(float& counterOut, float& seconds) {
    // Reading the time, moving the start and counting form one step under the lock, so two
    // presenters never get the same counter value.
    std::lock_guard<std::mutex> guard(lock);
    const auto now = std::chrono::steady_clock::now();
    if (!started) {
      start = now;
      started = true;
    }
    const long long elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
    // The call that crosses the limit still returns the old span: at 600,020 ms it reports 600.02
    // seconds, and the next call starts again near zero. The counter is not reset here.
    if (elapsed >= 600000) start = now;
    counterOut = static_cast<float>(counter++);
    seconds = static_cast<float>(elapsed) / 1000.0f;
  }
};
// Two separate clocks keep each chain's counter rising by one per use. With a single one, a frame
// running both chains would advance it twice.
ShaderChainClock g_preResizeClock;
ShaderChainClock g_postResizeClock;

void ReplaceAll(CStringA& text, const char* marker, const CStringA& value) { text.Replace(marker, value); }

}  // namespace

// Resizers 3 to 5 map to the cubic's A parameter. Any other value gives 0, which PrepareResizers
// takes to mean that the bilinear shader alone is enough.
float BicubicAForResizer(int resizer) {
  switch (resizer) {
    case 3:
      return -0.6f;
    case 4:
      return -0.751f;  // not -0.75: the shader's taps then differ from the plain cubic's
    case 5:
      return -1.0f;
    default:
      return 0.0f;
  }
}

// Takes the corners as top left, top right, bottom left, bottom right, and draws with whatever
// pixel shader and stage 0 texture the caller has bound. It sets every render state it depends on,
// since DrawShadeRect leaves alpha blending switched on.
HRESULT DrawQuad(IDirect3DDevice9* device, MyD3DVertex vertices[4], D3DTEXTUREFILTERTYPE filter) {
  if (!device) return E_POINTER;
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
  device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  HRESULT hr = device->SetFVF(kTexturedQuadFvf);
  // Strip order to fan order.
  MyD3DVertex fan[4] = {vertices[0], vertices[1], vertices[3], vertices[2]};
  if (SUCCEEDED(hr)) hr = device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, fan, sizeof(MyD3DVertex));
  // Unbinds the source so that the same texture can become the render target of a later pass
  // without still being bound for reading.
  device->SetTexture(0, nullptr);
  return hr;
}

// Direct3D 9 puts pixel centres at whole coordinates, so a quad has to move by half a pixel for
// its texels to land on them. du and dv are the size of one texel in the units of u and v; passing
// 0 moves the position only.
void OffsetQuadHalfTexel(MyD3DVertex vertices[4], float du, float dv) {
  for (int i = 0; i < 4; ++i) {
    vertices[i].x -= 0.5f;
    vertices[i].y -= 0.5f;
    vertices[i].u -= du / 2;
    vertices[i].v -= dv / 2;
  }
}

// --- CExternalPixelShader ---

HRESULT CDX9RenderingEngine::CExternalPixelShader::Compile(ShaderCompiler* compiler) {
  if (!compiler) return E_FAIL;
  // The old shader goes first, so after a failed compile the pointer is null and not a stale
  // shader. RenderVideo takes null as the sign to compile again.
  m_pPixelShader.Release();
  return compiler->CompileShader(m_SourceData, "main", m_SourceTarget, 0, &m_pPixelShader);
}

// --- CDX9RenderingEngine ---

CDX9RenderingEngine::CDX9RenderingEngine(HWND hWnd, HRESULT& hr, CString* _pError)
    : CSubPicAllocatorPresenterImpl(hWnd, hr, _pError) {
  // Without the D3DX module m_bD3DX stays false, and RenderVideo then makes a single pass with no
  // custom shaders, no final pass and only point or linear scaling.
  m_hD3DX9Dll = GetD3DX9Module();
  m_bD3DX = m_hD3DX9Dll != nullptr;
  if (m_hD3DX9Dll)
    m_pD3DXFloat32To16Array =
        reinterpret_cast<D3DXFloat32To16ArrayPtr>(GetProcAddress(m_hD3DX9Dll, "D3DXFloat32To16Array"));
}

CDX9RenderingEngine::~CDX9RenderingEngine() { CleanupRenderingEngine(); }

// Releases what belongs to the device. Textures in D3DPOOL_DEFAULT must be gone before a device
// can be reset, so a new texture member in that pool needs a line here or in CleanupFinalPass.
void CDX9RenderingEngine::CleanupRenderingEngine() {
  m_pShaderCompiler.reset();
  for (auto& shader : m_pResizerPixelShaders) shader.Release();
  CleanupFinalPass();
  // The sources stay: they are compiled again on the next device.
  for (auto& shader : m_pCustomPixelShaders) shader.m_pPixelShader.Release();
  for (auto& shader : m_pCustomScreenSpacePixelShaders) shader.m_pPixelShader.Release();
  m_hlgToSdrShader.m_pPixelShader.Release();
  for (auto& texture : m_pTemporaryVideoTextures) texture.Release();
  for (auto& texture : m_pTemporaryScreenSpaceTextures) texture.Release();
  m_pTurnTexture.Release();
}

// Fills positions only. The zero u and v are placeholders that the DrawTexture methods overwrite
// from the source rectangle.
void CDX9RenderingEngine::TurnedQuad(const CRect& destRect, MyD3DVertex quad[4]) {
  float vertices[4][3];
  // The transform is fitted to the video size before TransformQuad uses it.
  FitTransformToVideoSize();
  TransformQuad(destRect, vertices);
  for (int i = 0; i < 4; ++i) {
    quad[i].x = vertices[i][0];
    quad[i].y = vertices[i][1];
    quad[i].z = vertices[i][2];
    // The reciprocal of z lets the rasteriser interpolate the texture coordinates in perspective
    // when the corners have different depths.
    quad[i].rhw = 1.0f / vertices[i][2];
    quad[i].u = quad[i].v = 0;
  }
}

// Sends a 64 by 64 box through the transform and checks whether each corner comes back to its
// place. Corners are compared one by one because a half turn or a flip can leave the outline
// unchanged: a horizontal flip moves the top left corner from x 0 to x 64. The 0.01 tolerance
// absorbs rounding.
bool CDX9RenderingEngine::IsTurnedOrFlipped() const {
  const RECT box{0, 0, 64, 64};
  float vertices[4][3];
  TransformQuad(box, vertices);
  const float corners[4][2] = {{0, 0}, {64, 0}, {0, 64}, {64, 64}};
  for (int i = 0; i < 4; ++i)
    if (std::fabs(vertices[i][0] - corners[i][0]) > 0.01f || std::fabs(vertices[i][1] - corners[i][1]) > 0.01f)
      return true;
  return false;
}

HRESULT CDX9RenderingEngine::RenderTurnedSurface(IDirect3DSurface9* surface, IDirect3DSurface9* renderTarget,
                                                 const CRect& srcRect, const CRect& destRect,
                                                 D3DTEXTUREFILTERTYPE filter) {
  // A plain surface cannot be sampled as a texture, so the picture is first copied into
  // m_pTurnTexture and then drawn from there as a transformed quad.
  if (!surface || !renderTarget) return E_POINTER;
  D3DSURFACE_DESC desc{};
  HRESULT hr = surface->GetDesc(&desc);
  if (FAILED(hr)) return hr;
  // The copy is kept between calls and made anew only when the size or format differs. The match
  // lets StretchRect copy pixel for pixel, with no scaling or conversion.
  if (m_pTurnTexture) {
    D3DSURFACE_DESC kept{};
    if (FAILED(m_pTurnTexture->GetLevelDesc(0, &kept)) || kept.Width != desc.Width || kept.Height != desc.Height ||
        kept.Format != desc.Format)
      m_pTurnTexture.Release();
  }
  if (!m_pTurnTexture) {
    hr = m_pD3DDev->CreateTexture(desc.Width, desc.Height, 1, D3DUSAGE_RENDERTARGET, desc.Format, D3DPOOL_DEFAULT,
                                  &m_pTurnTexture, nullptr);
    if (FAILED(hr)) return hr;
  }
  CComPtr<IDirect3DSurface9> copy;
  hr = m_pTurnTexture->GetSurfaceLevel(0, &copy);
  if (SUCCEEDED(hr)) hr = m_pD3DDev->StretchRect(surface, nullptr, copy, nullptr, D3DTEXF_NONE);
  if (FAILED(hr)) return hr;
  hr = m_pD3DDev->SetRenderTarget(0, renderTarget);
  if (FAILED(hr)) return hr;
  MyD3DVertex quad[4];
  TurnedQuad(destRect, quad);
  return DrawTextureResized(m_pTurnTexture, quad, filter, srcRect);
}

HRESULT CDX9RenderingEngine::RenderVideo(IDirect3DSurface9* renderTarget, const CRect& srcRect,
                                         const CRect& destRect) {
  // Having no current picture is not an error: the target is left untouched and the call succeeds.
  if (m_nCurSurface < 0 || m_nCurSurface >= kMaxSurfaces || !m_pVideoTexture[m_nCurSurface]) return S_OK;
  const PresenterSettings settings = ReadPresenterSettings();
  const int resizer = settings.DX9Resizer;

  bool finalPass = false, resizersReady = false, postResize = false, preResize = false;
  int preResizeCount = 0;
  int passCount = 1;
  if (m_bD3DX) {
    // InitFinalPass also succeeds when no final pass is needed, so both its result and
    // m_bFinalPass have to be checked.
    finalPass = SUCCEEDED(InitFinalPass()) && m_bFinalPass;
    resizersReady = SUCCEEDED(PrepareResizers(BicubicAForResizer(resizer)));
    postResize = !m_pCustomScreenSpacePixelShaders.empty();
    preResizeCount = static_cast<int>(m_pCustomPixelShaders.size()) + (NeedsHlgToSdr() ? 1 : 0);
    preResize = preResizeCount > 0;
    // One pass for the scaling, one for each screen-space shader and one for the final pass. Two
    // shaders with a final pass make 2 + 1 + 1 = 4.
    passCount = static_cast<int>(m_pCustomScreenSpacePixelShaders.size()) + 1 + (finalPass ? 1 : 0);

    // A single shader needs one texture to write to. Longer chains alternate between two, so two
    // are enough for any length.
    const int needed = std::min(preResizeCount, 2);
    for (int i = 0; i < 2; ++i) {
      if (i >= needed) {
        m_pTemporaryVideoTextures[i].Release();
      } else if (!m_pTemporaryVideoTextures[i]) {
        if (FAILED(m_pD3DDev->CreateTexture(m_nativeVideoSize.cx, m_nativeVideoSize.cy, 1, D3DUSAGE_RENDERTARGET,
                                            m_SurfaceType, D3DPOOL_DEFAULT, &m_pTemporaryVideoTextures[i],
                                            nullptr))) {
          // Without its textures the chain is skipped as a whole and the unprocessed video goes
          // straight to scaling.
          m_pTemporaryVideoTextures[0].Release();
          m_pTemporaryVideoTextures[1].Release();
          preResize = false;
          break;
        }
      }
    }
  }

  // Called even for a single pass, because it also records the render target that
  // BeginScreenSpacePass uses. When it fails it has reduced the count to one pass, so the extra
  // stages must be turned off here to match.
  if (FAILED(InitScreenSpacePipeline(passCount, renderTarget))) {
    postResize = false;
    finalPass = false;
  }

  CComPtr<IDirect3DTexture9> videoTexture = m_pVideoTexture[m_nCurSurface];

  if (preResize) {
    D3DSURFACE_DESC desc{};
    videoTexture->GetLevelDesc(0, &desc);
    float counter = 0, seconds = 0;
    // c0 holds width, height, counter and seconds, and c1 the size of one texel. They are set once
    // for the whole chain, as DrawTextureCopy leaves the constants alone.
    g_preResizeClock.Next(counter, seconds);
    const float constants[2][4] = {
        {static_cast<float>(desc.Width), static_cast<float>(desc.Height), counter, seconds},
        {1.0f / static_cast<float>(desc.Width), 1.0f / static_cast<float>(desc.Height), 0, 0}};
    m_pD3DDev->SetPixelShaderConstantF(0, &constants[0][0], 2);

    std::vector<CExternalPixelShader*> chain;
    // The HLG conversion runs first, so the user's shaders receive the converted picture.
    if (NeedsHlgToSdr()) chain.push_back(&m_hlgToSdrShader);
    for (auto& shader : m_pCustomPixelShaders) chain.push_back(&shader);

    // Each shader reads the previous one's output. With three shaders the path is video to texture
    // 0, 0 to 1, then 1 to 0, and texture 0 goes on to be scaled.
    int dest = 0;
    CComPtr<IDirect3DTexture9> source = videoTexture;
    for (CExternalPixelShader* shader : chain) {
      CComPtr<IDirect3DSurface9> target;
      // Stopping here keeps the output of the last finished shader as the source for scaling.
      if (FAILED(m_pTemporaryVideoTextures[dest]->GetSurfaceLevel(0, &target))) break;
      m_pD3DDev->SetRenderTarget(0, target);
      if (!shader->m_pPixelShader) shader->Compile(m_pShaderCompiler.get());
      // A shader that did not compile draws the picture unchanged.
      m_pD3DDev->SetPixelShader(shader->m_pPixelShader);
      DrawTextureCopy(source);
      source = m_pTemporaryVideoTextures[dest];
      dest = 1 - dest;
    }
    videoTexture = source;
  }

  MyD3DVertex quad[4];
  TurnedQuad(destRect, quad);

  BeginScreenSpacePass();
  // A count still above zero means that the scaling pass draws into a temporary texture. The quad
  // covers just the destination rectangle, so pixels of an earlier frame would remain around it
  // without this clear.
  if (m_ScreenSpacePassCount > 0) m_pD3DDev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);

  // With equal sizes there is nothing to interpolate, so point sampling is used whichever resizer
  // is chosen.
  if (srcRect.Width() == destRect.Width() && srcRect.Height() == destRect.Height()) {
    DrawTextureResized(videoTexture, quad, D3DTEXF_POINT, srcRect);
  } else if (resizer == 0) {
    DrawTextureResized(videoTexture, quad, D3DTEXF_POINT, srcRect);
  } else if (resizer == 1 || !resizersReady) {
    DrawTextureResized(videoTexture, quad, D3DTEXF_LINEAR, srcRect);
  } else if (resizer == 2) {
    DrawTextureBilinearPS(videoTexture, quad, srcRect);
  } else {
    DrawTextureBicubicPS(videoTexture, quad, srcRect);
  }

  if (postResize) {
    float counter = 0, seconds = 0;
    // These constants have to be set after scaling, because the shader resizers write c0 to c3 for
    // their own use. For a 1920 by 1080 texture c0 starts with 1920 and 1080, and c1 with 1/1920
    // and 1/1080.
    g_postResizeClock.Next(counter, seconds);
    const float w = static_cast<float>(m_TemporaryScreenSpaceTextureSize.cx);
    const float h = static_cast<float>(m_TemporaryScreenSpaceTextureSize.cy);
    const float constants[2][4] = {{w, h, counter, seconds}, {1.0f / w, 1.0f / h, 0, 0}};
    m_pD3DDev->SetPixelShaderConstantF(0, &constants[0][0], 2);
    for (auto& shader : m_pCustomScreenSpacePixelShaders) {
      // Begin each pass before naming its source: the call swaps the indices, and
      // m_ScreenSpacePassSrc then points at the texture just written.
      BeginScreenSpacePass();
      if (!shader.m_pPixelShader) shader.Compile(m_pShaderCompiler.get());
      m_pD3DDev->SetPixelShader(shader.m_pPixelShader);
      DrawTextureCopy(m_pTemporaryScreenSpaceTextures[m_ScreenSpacePassSrc]);
    }
  }

  if (finalPass) {
    BeginScreenSpacePass();
    DrawFinalPass(m_pTemporaryScreenSpaceTextures[m_ScreenSpacePassSrc]);
  }

  // The target is valid for this call only, so it is not held past the end of the frame.
  m_pRenderTarget = nullptr;
  // Takes the last custom or final shader off the device so that later drawing does not run
  // through it. The result is that of this call alone, not of the passes before it.
  return m_pD3DDev->SetPixelShader(nullptr);
}

HRESULT CDX9RenderingEngine::InitScreenSpacePipeline(int passCount, IDirect3DSurface9* renderTarget) {
  m_pRenderTarget = renderTarget;
  m_ScreenSpacePassCount = passCount;
  // The indices start reversed because BeginScreenSpacePass swaps before it draws, so the first
  // intermediate pass writes texture 0.
  m_ScreenSpacePassSrc = 0;
  m_ScreenSpacePassDest = 1;
  // The last pass goes to the real target and needs no texture: one pass needs none, two need one,
  // and three or more alternate between two.
  const int needed = std::min(passCount - 1, 2);
  // Large enough for both the back buffer and the video, within the device's limits. A 1920 by
  // 1080 buffer with 3840 by 2160 video gives 3840 by 2160; later copies are drawn at one texel
  // per pixel, so the part beyond a smaller target is clipped.
  const CSize size(
      std::min<LONG>(static_cast<LONG>(m_Caps.MaxTextureWidth), std::max(m_BackBufferSize.cx, m_nativeVideoSize.cx)),
      std::min<LONG>(static_cast<LONG>(m_Caps.MaxTextureHeight),
                     std::max(m_BackBufferSize.cy, m_nativeVideoSize.cy)));
  for (int i = 0; i < 2; ++i) {
    if (i >= needed) {
      m_pTemporaryScreenSpaceTextures[i].Release();
      continue;
    }
    if (m_pTemporaryScreenSpaceTextures[i] && m_TemporaryScreenSpaceTextureSize != size)
      m_pTemporaryScreenSpaceTextures[i].Release();
    if (!m_pTemporaryScreenSpaceTextures[i]) {
      const HRESULT hr = m_pD3DDev->CreateTexture(size.cx, size.cy, 1, D3DUSAGE_RENDERTARGET, m_SurfaceType,
                                                  D3DPOOL_DEFAULT, &m_pTemporaryScreenSpaceTextures[i], nullptr);
      if (FAILED(hr)) {
        // Both textures are dropped and the count becomes one, so the next BeginScreenSpacePass
        // selects the real target.
        m_pTemporaryScreenSpaceTextures[0].Release();
        m_pTemporaryScreenSpaceTextures[1].Release();
        m_ScreenSpacePassCount = 1;
        return hr;
      }
    }
  }
  // Recorded only after success. Until then the old size stays, which is what the comparison above
  // needs to notice textures of another size.
  m_TemporaryScreenSpaceTextureSize = size;
  return S_OK;
}

// With three passes the count goes 2, 1, 0: the first writes texture 0, the second reads 0 and
// writes 1, and the third reads 1 and writes the caller's target. It must be called exactly once
// per pass, or both the count and the indices go out of step.
HRESULT CDX9RenderingEngine::BeginScreenSpacePass() {
  std::swap(m_ScreenSpacePassSrc, m_ScreenSpacePassDest);
  --m_ScreenSpacePassCount;
  if (m_ScreenSpacePassCount > 0) {
    CComPtr<IDirect3DSurface9> target;
    HRESULT hr = m_pTemporaryScreenSpaceTextures[m_ScreenSpacePassDest]->GetSurfaceLevel(0, &target);
    if (SUCCEEDED(hr)) hr = m_pD3DDev->SetRenderTarget(0, target);
    return hr;
  }
  return m_pD3DDev->SetRenderTarget(0, m_pRenderTarget);
}

HRESULT CDX9RenderingEngine::PrepareResizers(float bicubicA) {
  // An A of 0 means no cubic is wanted, so the bilinear shader will do whatever A it was compiled
  // with.
  if (bicubicA == 0 && m_pResizerPixelShaders[0]) return S_OK;
  // Comparing floats exactly works here because RenderVideo passes fixed constants from
  // BicubicAForResizer, so an unchanged resizer gives an identical value.
  if (bicubicA == m_BicubicA && m_pResizerPixelShaders[0] && m_pResizerPixelShaders[1] &&
      m_pResizerPixelShaders[2] && m_pResizerPixelShaders[3])
    return S_OK;
  m_BicubicA = bicubicA;
  for (auto& shader : m_pResizerPixelShaders) shader.Release();
  // Failure here makes RenderVideo use the fixed linear filter for every resizer above 1, unless
  // the sizes are equal.
  if (PixelShaderVersion() < D3DPS_VERSION(2, 0)) return E_FAIL;
  if (!m_pShaderCompiler) return E_FAIL;
  const char* profile = PixelShaderVersion() < D3DPS_VERSION(3, 0) ? "ps_2_0" : "ps_3_0";
  CStringA source = kResizerShaderSource;
  CStringA value;
  // A is written into the source text, so another A needs a recompile. The brackets keep the minus
  // sign apart from any operator in front of it: -0.6 becomes (-0.600000).
  value.Format("(%f)", bicubicA);
  ReplaceAll(source, "_The_Value_Of_A_Is_Set_Here_", value);
  static const char* const entries[4] = {"main_bilinear", "main_bicubic1pass", "main_bicubic2pass_pass1",
                                         "main_bicubic2pass_pass2"};
  for (int i = 0; i < 4; ++i) {
    const HRESULT hr = m_pShaderCompiler->CompileShader(source, entries[i], profile, 0, &m_pResizerPixelShaders[i]);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

bool CDX9RenderingEngine::NeedsHlgToSdr() {
  // The main player waits out a flush or a stop before it looks at the
  // input; QMV-ZUreda decides at once, whatever the presenter is doing.
  if (m_bHlgUndecided && (IsSecondEdition() || !IsFlushing())) {
    m_bHlgUndecided = false;
    m_bHlgInput = IsVideoHLG();
  }
  if (!m_bHlgInput || !ReadPresenterSettings().renderer.ConvertHLGToSDR ||
      PixelShaderVersion() < D3DPS_VERSION(3, 0))
    return false;
  // The source is filled in on first use and only marks the shader as available. RenderVideo
  // compiles it when its pointer is null.
  if (m_hlgToSdrShader.m_SourceData.IsEmpty()) {
    m_hlgToSdrShader.m_SourceData = kHlgToSdrShaderSource;
    m_hlgToSdrShader.m_SourceTarget = "ps_3_0";
  }
  return true;
}

// Runs on every frame, so the usual path is the early return. S_OK with m_bFinalPass false means
// that the pass is not needed or not possible on this device, while a failure also leaves the flag
// false, so the next frame tries again.
HRESULT CDX9RenderingEngine::InitFinalPass() {
  const VideoRendererSettings renderer = ReadPresenterSettings().renderer;
  const bool enable = renderer.VMRColorManagementEnable;
  const int input = renderer.VMRColorManagementInput, ambient = renderer.VMRColorManagementAmbientLight,
            intent = renderer.VMRColorManagementIntent;
  // Input, intent and ambient light feed only the colour table, so changing them matters only
  // while colour management is on.
  const bool changed = enable != m_bColorManagement ||
                       (enable && m_bColorManagement &&
                        (input != m_InputVideoSystem || intent != m_RenderingIntent || ambient != m_AmbientLight));
  if (m_bFinalPass && !changed) return S_OK;

  // The dither texture and the colour table both use a 16-bit float format, so a device without it
  // gets no final pass.
  m_bFinalPass = GetDeviceCapabilityFlags().float16Textures;
  if (!m_bFinalPass) return S_OK;

  m_bColorManagement = enable;
  m_InputVideoSystem = input;
  m_AmbientLight = ambient;
  m_RenderingIntent = intent;
  // The pass is needed for colour management, for floating-point processing, or when high colour
  // resolution meets a display format other than A2R10G10B10.
  const bool needed = m_bColorManagement || m_bFullFloatingPointProcessing || m_bHalfFloatingPointProcessing ||
                      ((m_bForceInputHighColorResolution || m_bHighColorResolution) &&
                       m_DisplayType != D3DFMT_A2R10G10B10);
  if (!needed) {
    m_bFinalPass = false;
    return S_OK;
  }

  // The table and the shader depend on the settings and are rebuilt. The dither pattern does not,
  // so an existing texture is kept.
  m_pLut3DTexture.Release();
  m_pFinalPixelShader.Release();

  if (!m_pDitherTexture) {
    // InitColorManagementLut calls this converter without a check of its own. It can do so because
    // a dither texture exists by then, and making one requires the converter.
    if (!m_pD3DXFloat32To16Array) {
      CleanupFinalPass();
      return E_FAIL;
    }
    HRESULT hr = m_pD3DDev->CreateTexture(32, 32, 1, D3DUSAGE_DYNAMIC, D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT,
                                          &m_pDitherTexture, nullptr);
    if (FAILED(hr)) {
      CleanupFinalPass();
      return hr;
    }
    D3DLOCKED_RECT locked{};
    hr = m_pDitherTexture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD);
    if (FAILED(hr)) {
      CleanupFinalPass();
      return hr;
    }
    const float* matrix = DitherMatrix();
    // Every texel repeats one matrix value in all four channels. Rows are placed by Pitch because
    // the driver may pad them beyond the 32 * 8 = 256 bytes that are written.
    for (int y = 0; y < 32; ++y) {
      float row[32 * 4];
      for (int x = 0; x < 32; ++x)
        for (int c = 0; c < 4; ++c) row[x * 4 + c] = matrix[y * 32 + x];
      m_pD3DXFloat32To16Array(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, row, 32 * 4);
    }
    m_pDitherTexture->UnlockRect(0);
  }

  if (m_bColorManagement) {
    const HRESULT hr = InitColorManagementLut();
    if (FAILED(hr)) {
      CleanupFinalPass();
      return hr;
    }
  }

  CStringA source = kFinalPassShaderSource;
  CStringA value;
  // The trailing point turns the number into a floating-point literal in the shader: 1023. for a
  // 10-bit display format, 255. for the others.
  value.Format("%d.", m_DisplayType == D3DFMT_A2R10G10B10 ? 1023 : 255);
  ReplaceAll(source, "_QUANTIZATION_VALUE_", value);
  value.Format("%d", m_bColorManagement ? 1 : 0);
  ReplaceAll(source, "_LUT3D_ENABLED_VALUE_", value);
  if (m_bColorManagement) {
    value.Format("%d.", m_Lut3DSize);
    ReplaceAll(source, "_LUT3D_SIZE_VALUE_", value);
  }
  const char* profile = PixelShaderVersion() < D3DPS_VERSION(3, 0) ? "ps_2_0" : "ps_3_0";
  const HRESULT hr = m_pShaderCompiler
                         ? m_pShaderCompiler->CompileShader(source, "main", profile, 0, &m_pFinalPixelShader)
                         : E_FAIL;
  if (FAILED(hr)) {
    CleanupFinalPass();
    return hr;
  }
  return S_OK;
}

HRESULT CDX9RenderingEngine::CreateIccProfileLut(const wchar_t* profilePath, float* table) {
  ColorManagementChoice choice;
  choice.inputType = m_InputVideoSystem;
  choice.ambientLight = m_AmbientLight;
  choice.intent = m_RenderingIntent;
  choice.videoSize = m_nativeVideoSize;
  // The namespace qualifier is required: inside the class the bare name finds this member and not
  // the free function.
  return DSObjects::CreateIccProfileLut(choice, profilePath, m_Lut3DSize, table);
}

// Builds a 64-step cube that maps each input colour to its display colour. The member is assigned
// only once the volume is filled, so a failure on the way leaves m_pLut3DTexture empty.
HRESULT CDX9RenderingEngine::InitColorManagementLut() {
  // The display's profile where it says one, sRGB otherwise.
  const CStringW profile = GetMonitorIcmProfilePath(m_hWnd);
  m_Lut3DSize = 64;
  m_Lut3DEntryCount = 64 * 64 * 64;
  CComPtr<IDirect3DVolumeTexture9> volume;
  HRESULT hr = m_pD3DDev->CreateVolumeTexture(m_Lut3DSize, m_Lut3DSize, m_Lut3DSize, 1, D3DUSAGE_DYNAMIC,
                                              D3DFMT_A16B16G16R16F, D3DPOOL_DEFAULT, &volume, nullptr);
  if (FAILED(hr)) return hr;
  std::vector<float> table, texels;
  std::vector<uint16_t> halves;
  try {
    // 64 cubed is 262,144 entries, so the table takes 786,432 floats and the padded copy
    // 1,048,576. Running out of memory is turned into an error code here, so the exception does
    // not leave the method.
    table.resize(static_cast<size_t>(m_Lut3DEntryCount) * 3);
    texels.resize(static_cast<size_t>(m_Lut3DEntryCount) * 4);
    halves.resize(texels.size());
  } catch (const std::bad_alloc&) {
    m_bColorManagement = false;
    return E_FAIL;
  }
  hr = CreateIccProfileLut(profile.IsEmpty() ? nullptr : profile.GetString(), table.data());
  if (FAILED(hr)) return hr;
  // The texture format has four channels and the table three, so each entry is widened with a
  // constant alpha.
  for (int n = 0; n < m_Lut3DEntryCount; ++n) {
    texels[n * 4 + 0] = table[n * 3 + 0];
    texels[n * 4 + 1] = table[n * 3 + 1];
    texels[n * 4 + 2] = table[n * 3 + 2];
    texels[n * 4 + 3] = 1.0f;
  }
  m_pD3DXFloat32To16Array(halves.data(), texels.data(), static_cast<UINT>(texels.size()));
  D3DLOCKED_BOX locked{};
  hr = volume->LockBox(0, &locked, nullptr, D3DLOCK_DISCARD);
  if (FAILED(hr)) return hr;
  // Red along x, green along y, blue along the slices; four halves a texel.
  const size_t row = static_cast<size_t>(m_Lut3DSize) * 4 * sizeof(uint16_t);
  // In the table red changes fastest, then green, then blue. For b 1 and g 2 the source starts at
  // (1 * 64 + 2) * 64 * 4 = 16,896 halves. Each row is 512 bytes and is copied separately, since
  // the locked pitches may be larger.
  for (int b = 0; b < m_Lut3DSize; ++b)
    for (int g = 0; g < m_Lut3DSize; ++g)
      std::memcpy(static_cast<uint8_t*>(locked.pBits) + b * locked.SlicePitch + g * locked.RowPitch,
                  halves.data() + (static_cast<size_t>(b) * m_Lut3DSize + g) * m_Lut3DSize * 4, row);
  volume->UnlockBox(0);
  m_pLut3DTexture = volume;
  return S_OK;
}

// Clearing m_bFinalPass also defeats the early return in InitFinalPass, so the next frame builds
// everything again.
void CDX9RenderingEngine::CleanupFinalPass() {
  m_bFinalPass = false;
  m_pDitherTexture.Release();
  m_pLut3DTexture.Release();
  m_pFinalPixelShader.Release();
}

// Adds one shader to the end of the chosen chain, which runs in the order of the calls. A null
// source with a null target empties that chain; a null source with a target is rejected.
HRESULT CDX9RenderingEngine::SetCustomPixelShader(LPCSTR pSrcData, LPCSTR pTarget, bool bScreenSpace) {
  std::vector<CExternalPixelShader>& list = bScreenSpace ? m_pCustomScreenSpacePixelShaders : m_pCustomPixelShaders;
  if (!pSrcData) {
    if (pTarget) return E_INVALIDARG;
    list.clear();
    if (m_pD3DDev) m_pD3DDev->SetPixelShader(nullptr);
    return S_OK;
  }
  // Shaders for the newer renderers say so; they cannot run here.
  const CStringA source = pSrcData;
  if (source.GetLength() > 1) {
    // The search starts at the second character, so a marker is found behind a comment sign but
    // not at the very beginning of the text.
    const CStringA rest = source.Mid(1);
    if (rest.Find("$MinimumShaderProfile: ps_4_0") >= 0 || rest.Find("$MinimumShaderProfile: ps_5_0") >= 0)
      return E_INVALIDARG;
  }
  CExternalPixelShader shader;
  shader.m_SourceData = source;
  shader.m_SourceTarget = pTarget ? pTarget : "";
  // Compiled before it is added, so a shader that fails never enters the chain and the caller gets
  // the error.
  const HRESULT hr = shader.Compile(m_pShaderCompiler.get());
  if (FAILED(hr)) return hr;
  list.push_back(shader);
  Paint(false);
  return S_OK;
}

// Draws the whole texture at one texel per pixel with the pixel shader already bound, so the
// caller must set that first. The size comes from the texture, not from the target.
HRESULT CDX9RenderingEngine::DrawTextureCopy(IDirect3DTexture9* texture) {
  if (!texture) return E_FAIL;
  D3DSURFACE_DESC desc{};
  if (FAILED(texture->GetLevelDesc(0, &desc))) return E_FAIL;
  const float w = static_cast<float>(desc.Width), h = static_cast<float>(desc.Height);
  // The corners are already moved by half a pixel: at x 0 the interpolated u is 0.5 / w, the
  // centre of the first texel. The rhw of 2 is the reciprocal of the z of 0.5.
  MyD3DVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 2.0f, 0, 0},
                         {w - 0.5f, -0.5f, 0.5f, 2.0f, 1, 0},
                         {-0.5f, h - 0.5f, 0.5f, 2.0f, 0, 1},
                         {w - 0.5f, h - 0.5f, 0.5f, 2.0f, 1, 1}};
  m_pD3DDev->SetTexture(0, texture);
  return DrawQuad(m_pD3DDev, quad, D3DTEXF_POINT);
}

HRESULT CDX9RenderingEngine::DrawTextureResized(IDirect3DTexture9* texture, MyD3DVertex vertices[4],
                                                D3DTEXTUREFILTERTYPE filter, const CRect& srcRect) {
  if (!texture) return E_FAIL;
  D3DSURFACE_DESC desc{};
  if (FAILED(texture->GetLevelDesc(0, &desc))) return E_FAIL;
  const float w = static_cast<float>(desc.Width), h = static_cast<float>(desc.Height);
  const float u[2] = {static_cast<float>(srcRect.left) / w, static_cast<float>(srcRect.right) / w};
  const float v[2] = {static_cast<float>(srcRect.top) / h, static_cast<float>(srcRect.bottom) / h};
  MyD3DVertex quad[4];
  for (int i = 0; i < 4; ++i) {
    quad[i] = vertices[i];
    // Bit 0 of the index picks left or right and bit 1 top or bottom, which matches the corner
    // order of TurnedQuad: corner 2 gets left and bottom.
    quad[i].u = u[i & 1];
    quad[i].v = v[i >> 1];
  }
  OffsetQuadHalfTexel(quad, 0, 0);
  m_pD3DDev->SetTexture(0, texture);
  // Scaling is left to the sampler's filter, so a shader remaining from the earlier chain must be
  // removed first.
  m_pD3DDev->SetPixelShader(nullptr);
  return DrawQuad(m_pD3DDev, quad, filter);
}

HRESULT CDX9RenderingEngine::DrawTextureShaderResized(IDirect3DTexture9* texture, MyD3DVertex vertices[4],
                                                      const CRect& srcRect, IDirect3DPixelShader9* shader) {
  if (!texture) return E_FAIL;
  D3DSURFACE_DESC desc{};
  if (FAILED(texture->GetLevelDesc(0, &desc))) return E_FAIL;
  const float w = static_cast<float>(desc.Width), h = static_cast<float>(desc.Height);
  MyD3DVertex quad[4];
  for (int i = 0; i < 4; ++i) {
    quad[i] = vertices[i];
    // Unlike DrawTextureResized, this passes u and v in texels and not as fractions. A 1920-wide
    // source runs from -0.5 to 1919.5 after the offset, so the whole part selects a texel and the
    // fraction can serve as a weight.
    quad[i].u = static_cast<float>((i & 1) ? srcRect.right : srcRect.left);
    quad[i].v = static_cast<float>((i >> 1) ? srcRect.bottom : srcRect.top);
  }
  OffsetQuadHalfTexel(quad, 1, 1);
  // The texel sizes let the shader turn texel positions back into texture coordinates: half a
  // texel, a whole one, then one step along x and one along y.
  const float constants[4][4] = {
      {0.5f / w, 0.5f / h, 0, 0}, {1.0f / w, 1.0f / h, 0, 0}, {1.0f / w, 0, 0, 0}, {0, 1.0f / h, 0, 0}};
  m_pD3DDev->SetPixelShaderConstantF(0, &constants[0][0], 4);
  m_pD3DDev->SetTexture(0, texture);
  m_pD3DDev->SetPixelShader(shader);
  // Point sampling hands the shader unblended texels, since the shader does the interpolation
  // itself.
  return DrawQuad(m_pD3DDev, quad, D3DTEXF_POINT);
}

HRESULT CDX9RenderingEngine::DrawTextureBilinearPS(IDirect3DTexture9* texture, MyD3DVertex vertices[4],
                                                   const CRect& srcRect) {
  return DrawTextureShaderResized(texture, vertices, srcRect, m_pResizerPixelShaders[0]);
}

HRESULT CDX9RenderingEngine::DrawTextureBicubicPS(IDirect3DTexture9* texture, MyD3DVertex vertices[4],
                                                  const CRect& srcRect) {
  return DrawTextureShaderResized(texture, vertices, srcRect, m_pResizerPixelShaders[1]);
}

HRESULT CDX9RenderingEngine::DrawFinalPass(IDirect3DTexture9* texture) {
  if (!texture) return E_FAIL;
  D3DSURFACE_DESC desc{};
  if (FAILED(texture->GetLevelDesc(0, &desc))) return E_FAIL;
  const float w = static_cast<float>(desc.Width), h = static_cast<float>(desc.Height);
  MyD3DVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 2.0f, 0, 0},
                         {w - 0.5f, -0.5f, 0.5f, 2.0f, 1, 0},
                         {-0.5f, h - 0.5f, 0.5f, 2.0f, 0, 1},
                         {w - 0.5f, h - 0.5f, 0.5f, 2.0f, 1, 1}};
  m_pD3DDev->SetPixelShader(m_pFinalPixelShader);
  m_pD3DDev->SetTexture(0, texture);
  m_pD3DDev->SetTexture(1, m_pDitherTexture);
  // The dither pattern must reach the shader unblended, so it is point sampled, and it wraps to
  // repeat over the whole picture.
  m_pD3DDev->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  m_pD3DDev->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  m_pD3DDev->SetSamplerState(1, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  m_pD3DDev->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  m_pD3DDev->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  if (m_bColorManagement && m_pLut3DTexture) {
    m_pD3DDev->SetTexture(2, m_pLut3DTexture);
    // The table has just 64 steps per axis, so colours in between are interpolated. Clamping keeps
    // the brightest values from blending with the darkest at the opposite edge.
    m_pD3DDev->SetSamplerState(2, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    m_pD3DDev->SetSamplerState(2, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    m_pD3DDev->SetSamplerState(2, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    m_pD3DDev->SetSamplerState(2, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    m_pD3DDev->SetSamplerState(2, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    m_pD3DDev->SetSamplerState(2, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP);
  }
  // Tells the shader how often the 32-texel pattern repeats: 1920 by 1080 gives 60 and 33.75,
  // which is one pattern texel per pixel.
  const float scale[4] = {w / 32.0f, h / 32.0f, 0, 0};
  m_pD3DDev->SetPixelShaderConstantF(0, scale, 1);
  const HRESULT hr = DrawQuad(m_pD3DDev, quad, D3DTEXF_POINT);
  // DrawQuad unbinds stage 0 only, so the additional stages are cleared here.
  m_pD3DDev->SetTexture(1, nullptr);
  if (m_bColorManagement) m_pD3DDev->SetTexture(2, nullptr);
  return hr;
}

HRESULT CDX9RenderingEngine::DrawShadeRect(const RECT& rect) {
  if (!m_pD3DDev) return E_POINTER;
  struct ColoredVertex {
    float x, y, z, rhw;
    D3DCOLOR color;
  };
  // Black with alpha 0x50, which is 80 of 255. The picture keeps 175/255 of its brightness, so a
  // value of 200 becomes about 137.
  const D3DCOLOR shade = 0x50000000;
  const float l = static_cast<float>(rect.left) - 0.5f, t = static_cast<float>(rect.top) - 0.5f;
  const float r = static_cast<float>(rect.right) - 0.5f, b = static_cast<float>(rect.bottom) - 0.5f;
  // These corners go round the rectangle as a fan needs them, not in the strip order used by the
  // textured quads.
  ColoredVertex fan[4] = {{l, t, 0.5f, 2.0f, shade}, {r, t, 0.5f, 2.0f, shade}, {r, b, 0.5f, 2.0f, shade},
                          {l, b, 0.5f, 2.0f, shade}};
  m_pD3DDev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  m_pD3DDev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  m_pD3DDev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  m_pD3DDev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  m_pD3DDev->SetRenderState(D3DRS_LIGHTING, FALSE);
  m_pD3DDev->SetRenderState(D3DRS_ZENABLE, FALSE);
  m_pD3DDev->SetRenderState(D3DRS_STENCILENABLE, FALSE);
  m_pD3DDev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
  m_pD3DDev->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
  m_pD3DDev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  m_pD3DDev->SetPixelShader(nullptr);
  m_pD3DDev->SetTexture(0, nullptr);
  HRESULT hr = m_pD3DDev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
  if (SUCCEEDED(hr)) hr = m_pD3DDev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, fan, sizeof(ColoredVertex));
  return hr;
}

HRESULT CDX9RenderingEngine::DrawAlphaTexture(const CRect* srcRect, const CRect* destRect,
                                              IDirect3DTexture9* texture) {
  if (!srcRect || !destRect) return E_POINTER;
  if (!texture) return E_FAIL;
  D3DSURFACE_DESC desc{};
  if (FAILED(texture->GetLevelDesc(0, &desc))) return E_FAIL;
  // The defaults stand in when a state cannot be read, as on a pure device, so the restore at the
  // end still writes valid values.
  DWORD blend = FALSE, srcBlend = D3DBLEND_ONE, destBlend = D3DBLEND_ZERO;
  if (FAILED(m_pD3DDev->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend))) blend = FALSE;
  if (FAILED(m_pD3DDev->GetRenderState(D3DRS_SRCBLEND, &srcBlend))) srcBlend = D3DBLEND_ONE;
  if (FAILED(m_pD3DDev->GetRenderState(D3DRS_DESTBLEND, &destBlend))) destBlend = D3DBLEND_ZERO;

  const float w = static_cast<float>(desc.Width), h = static_cast<float>(desc.Height);
  const float u0 = static_cast<float>(srcRect->left) / w, u1 = static_cast<float>(srcRect->right) / w;
  const float v0 = static_cast<float>(srcRect->top) / h, v1 = static_cast<float>(srcRect->bottom) / h;
  const float l = static_cast<float>(destRect->left) - 0.5f, t = static_cast<float>(destRect->top) - 0.5f;
  const float r = static_cast<float>(destRect->right) - 0.5f, b = static_cast<float>(destRect->bottom) - 0.5f;
  MyD3DVertex strip[4] = {{l, t, 0.5f, 2.0f, u0, v0},
                          {r, t, 0.5f, 2.0f, u1, v0},
                          {l, b, 0.5f, 2.0f, u0, v1},
                          {r, b, 0.5f, 2.0f, u1, v1}};
  // Premultiplied pixels: the texture's alpha says how much of the picture
  // below stays.
  m_pD3DDev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  m_pD3DDev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  // The result is source + destination * source alpha, so alpha runs opposite to the usual sense:
  // 1 keeps the picture and 0 replaces it. A colour of 0.3 with alpha 0.25 over 0.8 gives 0.3 +
  // 0.2 = 0.5.
  m_pD3DDev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCALPHA);
  m_pD3DDev->SetTexture(0, texture);
  // With no pixel shader bound, these stages pass the texture's colour and alpha through
  // unchanged, without mixing in a vertex colour that this vertex format does not supply.
  m_pD3DDev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  m_pD3DDev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  m_pD3DDev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  m_pD3DDev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  m_pD3DDev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  m_pD3DDev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  m_pD3DDev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  m_pD3DDev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  m_pD3DDev->SetPixelShader(nullptr);
  HRESULT hr = m_pD3DDev->SetFVF(kTexturedQuadFvf);
  if (SUCCEEDED(hr)) hr = m_pD3DDev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(MyD3DVertex));
  m_pD3DDev->SetTexture(0, nullptr);
  // The blend states are put back even when the draw failed, so the caller's own blending carries
  // on as before.
  m_pD3DDev->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
  m_pD3DDev->SetRenderState(D3DRS_SRCBLEND, srcBlend);
  m_pD3DDev->SetRenderState(D3DRS_DESTBLEND, destBlend);
  return hr;
}

}  // namespace DSObjects
