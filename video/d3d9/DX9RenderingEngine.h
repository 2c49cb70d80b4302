// The drawing half of the Direct3D 9 presenters: the video texture goes
// through the pre-resize shaders at video size, the resize into the
// destination (texture filtering or the resizer shaders), the user's
// post-resize shaders at target size and a final pass that dithers to the
// display's depth. Also the primitives Paint and the statistics draw with.
#pragma once

#include <memory>
#include <vector>

#include "platform/atl/atltypes.h"
#include "platform/com/atlbase.h"
#include "platform/d3d9/d3d9.h"
#include "platform/text/atlstr.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"
#include "video/shaders/ShaderCompiler.h"

namespace DSObjects {

// One vertex of a textured quad (D3DFVF_XYZRHW | D3DFVF_TEX1).
struct MyD3DVertex {
  float x, y, z, rhw;
  float u, v;
};
constexpr DWORD kTexturedQuadFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;

// The quad given in strip order (top-left, top-right, bottom-left,
// bottom-right) drawn as a fan with texture filtering `filter`.
HRESULT DrawQuad(IDirect3DDevice9* device, MyD3DVertex vertices[4], D3DTEXTUREFILTERTYPE filter);
// Pixel centres sit on whole coordinates: positions move half a pixel up and
// left, texture coordinates half of (du, dv).
void OffsetQuadHalfTexel(MyD3DVertex vertices[4], float du, float dv);

// The resizer choices of "DX9Resizer" and the A of the bicubic ones.
float BicubicAForResizer(int resizer);

// The HLSL of the resizers and the final pass, and the built-in HLG
// conversion.
extern const char kResizerShaderSource[];
extern const char kFinalPassShaderSource[];
extern const char kHlgToSdrShaderSource[];
// The 32 x 32 dither matrix: every k / 1024 once, row after row.
const float* DitherMatrix();

// Returns `out`.
typedef void*(WINAPI* D3DXFloat32To16ArrayPtr)(void* out, const float* in, UINT count);

class CDX9RenderingEngine : public CSubPicAllocatorPresenterImpl {
 public:
  CDX9RenderingEngine(HWND hWnd, HRESULT& hr, CString* _pError);
  ~CDX9RenderingEngine() override;

  virtual bool IsVideoHLG() { return false; }
  virtual bool IsFlushing() { return false; }

  HRESULT RenderVideo(IDirect3DSurface9* renderTarget, const CRect& srcRect, const CRect& destRect);
  // Whether the picture is drawn turned or flipped (a quad other than the
  // destination rectangle itself).
  bool IsTurnedOrFlipped() const;
  // A plain video surface, which stretching onto the back buffer cannot
  // turn, drawn turned or flipped: copied into a texture of its size, then
  // drawn as the turned quad with `filter`.
  HRESULT RenderTurnedSurface(IDirect3DSurface9* surface, IDirect3DSurface9* renderTarget, const CRect& srcRect,
                              const CRect& destRect, D3DTEXTUREFILTERTYPE filter);
  HRESULT SetCustomPixelShader(LPCSTR pSrcData, LPCSTR pTarget, bool bScreenSpace);
  void CleanupRenderingEngine();

  HRESULT DrawTextureCopy(IDirect3DTexture9* texture);
  HRESULT DrawTextureResized(IDirect3DTexture9* texture, MyD3DVertex vertices[4], D3DTEXTUREFILTERTYPE filter,
                             const CRect& srcRect);
  HRESULT DrawTextureBilinearPS(IDirect3DTexture9* texture, MyD3DVertex vertices[4], const CRect& srcRect);
  HRESULT DrawTextureBicubicPS(IDirect3DTexture9* texture, MyD3DVertex vertices[4], const CRect& srcRect);
  HRESULT DrawFinalPass(IDirect3DTexture9* texture);
  HRESULT DrawShadeRect(const RECT& rect);
  HRESULT DrawAlphaTexture(const CRect* srcRect, const CRect* destRect, IDirect3DTexture9* texture);

  // Shader list element: compiled on first use with entry point "main".
  struct CExternalPixelShader {
    CComPtr<IDirect3DPixelShader9> m_pPixelShader;
    CStringA m_SourceData;
    CStringA m_SourceTarget;
    HRESULT Compile(ShaderCompiler* compiler);
  };

 protected:
  // The destination rectangle through the rotation, as the quad's vertices.
  void TurnedQuad(const CRect& destRect, MyD3DVertex quad[4]);
  HRESULT InitScreenSpacePipeline(int passCount, IDirect3DSurface9* renderTarget);
  HRESULT BeginScreenSpacePass();
  HRESULT PrepareResizers(float bicubicA);
  HRESULT InitFinalPass();
  void CleanupFinalPass();
  // The final pass's 3D LUT for the settings in use and the display the
  // window is on; E_FAIL leaves colour management to the caller to drop.
  HRESULT InitColorManagementLut();
  // size^3 RGB triples of the colour the display shows for each video colour.
  HRESULT CreateIccProfileLut(const wchar_t* profilePath, float* table);
  bool NeedsHlgToSdr();
  // The pixel-shader version of the device, comparable with D3DPS_VERSION.
  DWORD PixelShaderVersion() const { return m_Caps.PixelShaderVersion; }

  CComPtr<IDirect3D9> m_pD3D;
  CComPtr<IDirect3D9Ex> m_pD3DEx;
  CComPtr<IDirect3DDevice9> m_pD3DDev;
  CComPtr<IDirect3DDevice9Ex> m_pD3DDevEx;
  UINT m_CurrentAdapter = 0xFFFFFFFF;
  D3DCAPS9 m_Caps{};
  D3DFORMAT m_BackbufferType = D3DFMT_UNKNOWN;
  D3DFORMAT m_DisplayType = D3DFMT_UNKNOWN;
  CSize m_ScreenSize;
  CSize m_BackBufferSize;
  int m_nNbDXSurface = 1;
  int m_nCurSurface = 0;
  bool m_bHighColorResolution = false;
  bool m_bForceInputHighColorResolution = false;
  bool m_bD3DX = false;
  int m_RenderingPath = 1;  // 0: the surface is stretched onto the back buffer; 1: the texture goes through here
  D3DFORMAT m_SurfaceType = D3DFMT_X8R8G8B8;
  static constexpr int kMaxSurfaces = 60;
  CComPtr<IDirect3DTexture9> m_pVideoTexture[kMaxSurfaces];
  CComPtr<IDirect3DSurface9> m_pVideoSurface[kMaxSurfaces];
  bool m_bFullFloatingPointProcessing = false;
  bool m_bHalfFloatingPointProcessing = false;
  bool m_bColorManagement = false;
  std::unique_ptr<ShaderCompiler> m_pShaderCompiler;
  int m_InputVideoSystem = 0;
  int m_AmbientLight = 0;
  int m_RenderingIntent = 0;
  std::vector<CExternalPixelShader> m_pCustomPixelShaders;
  CExternalPixelShader m_hlgToSdrShader;
  bool m_bHlgInput = false;
  bool m_bHlgUndecided = true;
  CComPtr<IDirect3DTexture9> m_pTemporaryVideoTextures[2];
  CComPtr<IDirect3DTexture9> m_pTurnTexture;  // a plain surface's copy, drawn turned
  int m_ScreenSpacePassCount = 1;
  int m_ScreenSpacePassSrc = 0;
  int m_ScreenSpacePassDest = 1;
  CSize m_TemporaryScreenSpaceTextureSize;
  CComPtr<IDirect3DTexture9> m_pTemporaryScreenSpaceTextures[2];
  IDirect3DSurface9* m_pRenderTarget = nullptr;  // the final target while a frame is drawn
  float m_BicubicA = 0;
  CComPtr<IDirect3DPixelShader9> m_pResizerPixelShaders[4];
  bool m_bFinalPass = false;
  int m_Lut3DSize = 64;
  int m_Lut3DEntryCount = 64 * 64 * 64;
  CComPtr<IDirect3DBaseTexture9> m_pLut3DTexture;  // the 3D LUT (a volume texture)
  CComPtr<IDirect3DTexture9> m_pDitherTexture;
  CComPtr<IDirect3DPixelShader9> m_pFinalPixelShader;
  std::vector<CExternalPixelShader> m_pCustomScreenSpacePixelShaders;
  D3DTEXTUREFILTERTYPE m_StretchRectFilter = D3DTEXF_NONE;
  D3DXFloat32To16ArrayPtr m_pD3DXFloat32To16Array = nullptr;
  HMODULE m_hD3DX9Dll = nullptr;

 private:
  HRESULT DrawTextureShaderResized(IDirect3DTexture9* texture, MyD3DVertex vertices[4], const CRect& srcRect,
                                   IDirect3DPixelShader9* shader);
};

}  // namespace DSObjects
