// The Direct3D 9Ex device: surfaces, fills, copies and stretches between
// them on the Vulkan device, and Present drawing the back buffer into the
// window's surface through GDI, so that a headless window holds the frame
// and the SDL2 display shows it. Drawing (shaders, states, primitives) is
// not here yet and answers E_NOTIMPL.
#include "platform/d3d9/Device.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/d3d9/Surface.h"
#include "platform/d3d9/VulkanDevice.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/winuser.h"

namespace qmv::platform::d3d9 {
namespace {

constexpr DWORD kRenderTargets = 4;

bool InsideSurface(const RECT& rect, const CSurface& surface) {
  return rect.left >= 0 && rect.top >= 0 && rect.right <= static_cast<LONG>(surface.Width()) &&
         rect.bottom <= static_cast<LONG>(surface.Height()) && rect.left < rect.right && rect.top < rect.bottom;
}

RECT Whole(const CSurface& surface) {
  return {0, 0, static_cast<LONG>(surface.Width()), static_cast<LONG>(surface.Height())};
}

class CDevice final : public IDirect3DDevice9Ex {
 public:
  CDevice(IDirect3D9Ex* parent, std::shared_ptr<CVulkanDevice> gpu, UINT adapter, HWND focus, DWORD flags)
      : m_parent(parent), m_gpu(std::move(gpu)), m_adapter(adapter), m_focus(focus), m_flags(flags) {
    m_parent->AddRef();
  }

  // Fills what the parameters leave to the device and makes the back buffer.
  HRESULT Configure(D3DPRESENT_PARAMETERS* parameters) {
    D3DPRESENT_PARAMETERS chosen = *parameters;
    HWND window = chosen.hDeviceWindow ? chosen.hDeviceWindow : m_focus;
    if (!window || !IsWindow(window)) return D3DERR_INVALIDCALL;
    if (chosen.MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
    if (chosen.SwapEffect < D3DSWAPEFFECT_DISCARD || chosen.SwapEffect > D3DSWAPEFFECT_FLIPEX)
      return D3DERR_INVALIDCALL;
    if (chosen.BackBufferCount > 30 || (chosen.SwapEffect == D3DSWAPEFFECT_COPY && chosen.BackBufferCount > 1))
      return D3DERR_INVALIDCALL;
    if (chosen.BackBufferCount == 0) chosen.BackBufferCount = 1;
    if (chosen.Windowed) {
      RECT client{};
      GetClientRect(window, &client);
      if (chosen.BackBufferWidth == 0) chosen.BackBufferWidth = static_cast<UINT>(std::max<LONG>(1, client.right));
      if (chosen.BackBufferHeight == 0) chosen.BackBufferHeight = static_cast<UINT>(std::max<LONG>(1, client.bottom));
      if (chosen.BackBufferFormat == D3DFMT_UNKNOWN) chosen.BackBufferFormat = D3DFMT_X8R8G8B8;
    } else if (chosen.BackBufferWidth == 0 || chosen.BackBufferHeight == 0 ||
               chosen.BackBufferFormat == D3DFMT_UNKNOWN) {
      return D3DERR_INVALIDCALL;
    }
    if (chosen.BackBufferFormat != D3DFMT_X8R8G8B8 && chosen.BackBufferFormat != D3DFMT_A8R8G8B8)
      return D3DERR_NOTAVAILABLE;
    if (chosen.EnableAutoDepthStencil) return D3DERR_NOTAVAILABLE;  // depth buffers come with drawing
    CSurface* back = nullptr;
    // The back buffer is the device's own: it holds no count on the device,
    // or the two would keep each other alive.
    const HRESULT hr = CSurface::Create(this, m_gpu, chosen.BackBufferWidth, chosen.BackBufferHeight,
                                        chosen.BackBufferFormat, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET,
                                        (chosen.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0, &back, false);
    if (FAILED(hr)) return hr;
    std::lock_guard guard(m_lock);
    ReleaseTargets();
    m_back = back;
    m_targets[0] = m_back;
    m_back->AddRef();
    m_parameters = chosen;
    m_window = window;
    *parameters = chosen;
    return D3D_OK;
  }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == __uuidof(IDirect3DDevice9) || riid == __uuidof(IDirect3DDevice9Ex)) {
      *ppv = static_cast<IDirect3DDevice9Ex*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  // Device state
  STDMETHODIMP TestCooperativeLevel() override { return D3D_OK; }
  STDMETHODIMP_(UINT) GetAvailableTextureMem() override { return 512u << 20; }
  STDMETHODIMP EvictManagedResources() override { return D3D_OK; }
  STDMETHODIMP GetDirect3D(IDirect3D9** ppD3D9) override {
    if (!ppD3D9) return D3DERR_INVALIDCALL;
    *ppD3D9 = m_parent;
    m_parent->AddRef();
    return D3D_OK;
  }
  STDMETHODIMP GetDeviceCaps(D3DCAPS9* pCaps) override {
    return m_parent->GetDeviceCaps(m_adapter, D3DDEVTYPE_HAL, pCaps);
  }
  STDMETHODIMP GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override {
    if (iSwapChain != 0) return D3DERR_INVALIDCALL;
    return m_parent->GetAdapterDisplayMode(m_adapter, pMode);
  }
  STDMETHODIMP GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override {
    if (!pParameters) return D3DERR_INVALIDCALL;
    *pParameters = {m_adapter, D3DDEVTYPE_HAL, m_focus, m_flags};
    return D3D_OK;
  }
  STDMETHODIMP SetCursorProperties(UINT, UINT, IDirect3DSurface9*) override { return E_NOTIMPL; }
  STDMETHODIMP_(void) SetCursorPosition(int, int, DWORD) override {}
  STDMETHODIMP_(BOOL) ShowCursor(BOOL) override { return FALSE; }
  STDMETHODIMP CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS*, IDirect3DSwapChain9** pSwapChain) override {
    if (pSwapChain) *pSwapChain = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetSwapChain(UINT, IDirect3DSwapChain9** pSwapChain) override {
    if (pSwapChain) *pSwapChain = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP_(UINT) GetNumberOfSwapChains() override { return 1; }
  STDMETHODIMP Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override {
    if (!pPresentationParameters) return D3DERR_INVALIDCALL;
    return Configure(pPresentationParameters);
  }
  STDMETHODIMP Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                       const _RGNDATA*) override {
    return PresentEx(pSourceRect, pDestRect, hDestWindowOverride, nullptr, 0);
  }
  STDMETHODIMP GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                             IDirect3DSurface9** ppBackBuffer) override {
    if (!ppBackBuffer) return D3DERR_INVALIDCALL;
    *ppBackBuffer = nullptr;
    if (iSwapChain != 0 || iBackBuffer != 0 || Type != D3DBACKBUFFER_TYPE_MONO) return D3DERR_INVALIDCALL;
    std::lock_guard guard(m_lock);
    *ppBackBuffer = m_back;
    m_back->AddRef();
    return D3D_OK;
  }
  STDMETHODIMP GetRasterStatus(UINT iSwapChain, D3DRASTER_STATUS* pRasterStatus) override {
    if (iSwapChain != 0 || !pRasterStatus) return D3DERR_INVALIDCALL;
    D3DDISPLAYMODE mode{};
    if (FAILED(GetDisplayMode(0, &mode)) || mode.RefreshRate == 0 || mode.Height == 0) return D3DERR_INVALIDCALL;
    // The beam's place within the refresh period now; the last 5% of a
    // period is taken as the vertical blank.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const double period = 1.0 / mode.RefreshRate;
    const double seconds = std::chrono::duration<double>(now).count();
    const double phase = (seconds - period * static_cast<double>(static_cast<long long>(seconds / period))) / period;
    pRasterStatus->InVBlank = phase >= 0.95 ? TRUE : FALSE;
    pRasterStatus->ScanLine = pRasterStatus->InVBlank ? 0 : static_cast<UINT>(phase / 0.95 * mode.Height);
    if (pRasterStatus->ScanLine >= mode.Height) pRasterStatus->ScanLine = mode.Height - 1;
    return D3D_OK;
  }
  STDMETHODIMP SetDialogBoxMode(BOOL bEnableDialogs) override {
    // Dialogs over a full-screen device need a back buffer the processor can read.
    if (bEnableDialogs && !m_parameters.Windowed && !(m_parameters.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER))
      return D3DERR_INVALIDCALL;
    m_dialogs = bEnableDialogs != FALSE;
    return D3D_OK;
  }
  STDMETHODIMP_(void) SetGammaRamp(UINT, DWORD, const _D3DGAMMARAMP*) override {}
  STDMETHODIMP_(void) GetGammaRamp(UINT, _D3DGAMMARAMP*) override {}

  // Resources
  STDMETHODIMP CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DTexture9** ppTexture,
                             HANDLE*) override {
    if (ppTexture) *ppTexture = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP CreateVolumeTexture(UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                   IDirect3DVolumeTexture9** ppVolumeTexture, HANDLE*) override {
    if (ppVolumeTexture) *ppVolumeTexture = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP CreateCubeTexture(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DCubeTexture9** ppCubeTexture,
                                 HANDLE*) override {
    if (ppCubeTexture) *ppCubeTexture = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer9** ppVertexBuffer,
                                  HANDLE*) override {
    if (ppVertexBuffer) *ppVertexBuffer = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP CreateIndexBuffer(UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DIndexBuffer9** ppIndexBuffer,
                                 HANDLE*) override {
    if (ppIndexBuffer) *ppIndexBuffer = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample,
                                  DWORD MultisampleQuality, BOOL Lockable, IDirect3DSurface9** ppSurface,
                                  HANDLE* pSharedHandle) override {
    return CreateRenderTargetEx(Width, Height, Format, MultiSample, MultisampleQuality, Lockable, ppSurface,
                                pSharedHandle, 0);
  }
  STDMETHODIMP CreateDepthStencilSurface(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                         IDirect3DSurface9** ppSurface, HANDLE*) override {
    if (ppSurface) *ppSurface = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP UpdateSurface(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect,
                             IDirect3DSurface9* pDestinationSurface, const POINT* pDestPoint) override {
    CSurface* source = Mine(pSourceSurface);
    CSurface* target = Mine(pDestinationSurface);
    if (!source || !target || source->Pool() != D3DPOOL_SYSTEMMEM || target->Pool() != D3DPOOL_DEFAULT ||
        source->Format() != target->Format() || source->Locked() || target->Locked())
      return D3DERR_INVALIDCALL;
    const RECT from = pSourceRect ? *pSourceRect : Whole(*source);
    const POINT at = pDestPoint ? *pDestPoint : POINT{0, 0};
    const RECT to{at.x, at.y, at.x + (from.right - from.left), at.y + (from.bottom - from.top)};
    if (!InsideSurface(from, *source) || !InsideSurface(to, *target)) return D3DERR_INVALIDCALL;
    if (source->Info().chroma != VK_FORMAT_UNDEFINED &&
        (from.left != 0 || from.top != 0 || to.left != 0 || to.top != 0 ||
         from.right != static_cast<LONG>(source->Width()) || from.bottom != static_cast<LONG>(source->Height())))
      return D3DERR_INVALIDCALL;  // planar frames are copied whole
    const int extra =
        source->Info().chroma != VK_FORMAT_UNDEFINED ? static_cast<int>(source->Rows() - source->Height()) : 0;
    return Copy(source, from, target, to, extra) ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
  }
  STDMETHODIMP UpdateTexture(IDirect3DBaseTexture9*, IDirect3DBaseTexture9*) override { return E_NOTIMPL; }
  STDMETHODIMP GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) override {
    CSurface* source = Mine(pRenderTarget);
    CSurface* target = Mine(pDestSurface);
    if (!source || !target || !(source->Usage() & D3DUSAGE_RENDERTARGET) || source->Pool() != D3DPOOL_DEFAULT ||
        target->Pool() != D3DPOOL_SYSTEMMEM || source->Format() != target->Format() ||
        source->Width() != target->Width() || source->Height() != target->Height() || target->Locked())
      return D3DERR_INVALIDCALL;
    return Copy(source, Whole(*source), target, Whole(*target), 0) ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
  }
  STDMETHODIMP GetFrontBufferData(UINT, IDirect3DSurface9*) override { return E_NOTIMPL; }
  STDMETHODIMP StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect, IDirect3DSurface9* pDestSurface,
                           const RECT* pDestRect, D3DTEXTUREFILTERTYPE Filter) override {
    CSurface* source = Mine(pSourceSurface);
    CSurface* target = Mine(pDestSurface);
    if (!source || !target || source == target || source->Pool() != D3DPOOL_DEFAULT ||
        target->Pool() != D3DPOOL_DEFAULT || source->Locked() || target->Locked())
      return D3DERR_INVALIDCALL;
    if (Filter != D3DTEXF_NONE && Filter != D3DTEXF_POINT && Filter != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
    const RECT from = pSourceRect ? *pSourceRect : Whole(*source);
    const RECT to = pDestRect ? *pDestRect : Whole(*target);
    if (!InsideSurface(from, *source) || !InsideSurface(to, *target)) return D3DERR_INVALIDCALL;
    // Video frames are converted to RGB by the drawing pipeline, which is not here yet.
    if (source->Info().kind != FormatKind::Color || target->Info().kind != FormatKind::Color) return E_NOTIMPL;
    const VkFormatFeatureFlags sourceFeatures = m_gpu->Instance().OptimalFeatures(source->Info().vulkan);
    const VkFormatFeatureFlags targetFeatures = m_gpu->Instance().OptimalFeatures(target->Info().vulkan);
    if (!(sourceFeatures & VK_FORMAT_FEATURE_BLIT_SRC_BIT) || !(targetFeatures & VK_FORMAT_FEATURE_BLIT_DST_BIT))
      return D3DERR_INVALIDCALL;
    const VkFilter filter =
        Filter == D3DTEXF_LINEAR && (sourceFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT)
            ? VK_FILTER_LINEAR
            : VK_FILTER_NEAREST;
    const VkImage from_image = source->Image(), to_image = target->Image();
    const bool ran = m_gpu->Run([&](VkCommandBuffer commands) {
      VkImageBlit blit{};
      blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      blit.srcOffsets[0] = {from.left, from.top, 0};
      blit.srcOffsets[1] = {from.right, from.bottom, 1};
      blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      blit.dstOffsets[0] = {to.left, to.top, 0};
      blit.dstOffsets[1] = {to.right, to.bottom, 1};
      vkCmdBlitImage(commands, from_image, VK_IMAGE_LAYOUT_GENERAL, to_image, VK_IMAGE_LAYOUT_GENERAL, 1, &blit,
                     filter);
    });
    return ran ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
  }
  STDMETHODIMP ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) override {
    CSurface* surface = Mine(pSurface);
    if (!surface || surface->Pool() != D3DPOOL_DEFAULT || surface->Locked()) return D3DERR_INVALIDCALL;
    const RECT rect = pRect ? *pRect : Whole(*surface);
    if (!InsideSurface(rect, *surface)) return D3DERR_INVALIDCALL;
    return Fill(surface, rect, color);
  }
  STDMETHODIMP CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                           IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override {
    return CreateOffscreenPlainSurfaceEx(Width, Height, Format, Pool, ppSurface, pSharedHandle, 0);
  }
  STDMETHODIMP SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override {
    if (RenderTargetIndex >= kRenderTargets) return D3DERR_INVALIDCALL;
    CSurface* surface = nullptr;
    if (pRenderTarget) {
      surface = Mine(pRenderTarget);
      if (!surface || !(surface->Usage() & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    } else if (RenderTargetIndex == 0) {
      return D3DERR_INVALIDCALL;  // the first target is never unset
    }
    std::lock_guard guard(m_lock);
    if (surface) surface->AddRef();
    if (m_targets[RenderTargetIndex]) m_targets[RenderTargetIndex]->Release();
    m_targets[RenderTargetIndex] = surface;
    return D3D_OK;
  }
  STDMETHODIMP GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override {
    if (!ppRenderTarget) return D3DERR_INVALIDCALL;
    *ppRenderTarget = nullptr;
    if (RenderTargetIndex >= kRenderTargets) return D3DERR_INVALIDCALL;
    std::lock_guard guard(m_lock);
    if (!m_targets[RenderTargetIndex]) return D3DERR_NOTFOUND;
    *ppRenderTarget = m_targets[RenderTargetIndex];
    m_targets[RenderTargetIndex]->AddRef();
    return D3D_OK;
  }
  STDMETHODIMP SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override {
    return pNewZStencil ? E_NOTIMPL : D3D_OK;
  }
  STDMETHODIMP GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override {
    if (!ppZStencilSurface) return D3DERR_INVALIDCALL;
    *ppZStencilSurface = nullptr;
    return D3DERR_NOTFOUND;
  }
  STDMETHODIMP BeginScene() override {
    if (m_inScene.exchange(true)) return D3DERR_INVALIDCALL;
    return D3D_OK;
  }
  STDMETHODIMP EndScene() override {
    if (!m_inScene.exchange(false)) return D3DERR_INVALIDCALL;
    return D3D_OK;
  }
  STDMETHODIMP Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float, DWORD) override {
    if ((Count > 0 && !pRects) || (Flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) return D3DERR_INVALIDCALL;
    if (!(Flags & D3DCLEAR_TARGET)) return D3D_OK;
    CSurface* target = nullptr;
    {
      std::lock_guard guard(m_lock);
      target = m_targets[0];
      target->AddRef();
    }
    HRESULT hr = D3D_OK;
    const RECT whole = Whole(*target);
    if (Count == 0 || !pRects) {
      hr = Fill(target, whole, Color);
    } else {
      // Rectangles are clipped to the target; those left empty clear nothing.
      for (DWORD i = 0; i < Count && SUCCEEDED(hr); ++i) {
        const RECT rect{std::max(pRects[i].x1, whole.left), std::max(pRects[i].y1, whole.top),
                        std::min(pRects[i].x2, whole.right), std::min(pRects[i].y2, whole.bottom)};
        if (rect.left < rect.right && rect.top < rect.bottom) hr = Fill(target, rect, Color);
      }
    }
    target->Release();
    return hr;
  }

  // Fixed-function and programmable drawing: not yet.
  STDMETHODIMP SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return E_NOTIMPL; }
  STDMETHODIMP MultiplyTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return E_NOTIMPL; }
  STDMETHODIMP SetViewport(const D3DVIEWPORT9*) override { return E_NOTIMPL; }
  STDMETHODIMP GetViewport(D3DVIEWPORT9*) override { return E_NOTIMPL; }
  STDMETHODIMP SetMaterial(const _D3DMATERIAL9*) override { return E_NOTIMPL; }
  STDMETHODIMP GetMaterial(_D3DMATERIAL9*) override { return E_NOTIMPL; }
  STDMETHODIMP SetLight(DWORD, const _D3DLIGHT9*) override { return E_NOTIMPL; }
  STDMETHODIMP GetLight(DWORD, _D3DLIGHT9*) override { return E_NOTIMPL; }
  STDMETHODIMP LightEnable(DWORD, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetLightEnable(DWORD, BOOL*) override { return E_NOTIMPL; }
  STDMETHODIMP SetClipPlane(DWORD, const float*) override { return E_NOTIMPL; }
  STDMETHODIMP GetClipPlane(DWORD, float*) override { return E_NOTIMPL; }
  STDMETHODIMP SetRenderState(D3DRENDERSTATETYPE, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetRenderState(D3DRENDERSTATETYPE, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP CreateStateBlock(D3DSTATEBLOCKTYPE, IDirect3DStateBlock9** ppSB) override {
    if (ppSB) *ppSB = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP BeginStateBlock() override { return E_NOTIMPL; }
  STDMETHODIMP EndStateBlock(IDirect3DStateBlock9** ppSB) override {
    if (ppSB) *ppSB = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP SetClipStatus(const _D3DCLIPSTATUS9*) override { return E_NOTIMPL; }
  STDMETHODIMP GetClipStatus(_D3DCLIPSTATUS9*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTexture(DWORD, IDirect3DBaseTexture9** ppTexture) override {
    if (ppTexture) *ppTexture = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP SetTexture(DWORD, IDirect3DBaseTexture9*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP SetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP SetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP ValidateDevice(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP SetPaletteEntries(UINT, const tagPALETTEENTRY*) override { return E_NOTIMPL; }
  STDMETHODIMP GetPaletteEntries(UINT, tagPALETTEENTRY*) override { return E_NOTIMPL; }
  STDMETHODIMP SetCurrentTexturePalette(UINT) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentTexturePalette(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP SetScissorRect(const RECT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetScissorRect(RECT*) override { return E_NOTIMPL; }
  STDMETHODIMP SetSoftwareVertexProcessing(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP_(BOOL) GetSoftwareVertexProcessing() override { return FALSE; }
  STDMETHODIMP SetNPatchMode(float) override { return E_NOTIMPL; }
  STDMETHODIMP_(float) GetNPatchMode() override { return 0.0f; }
  STDMETHODIMP DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override { return E_NOTIMPL; }
  STDMETHODIMP DrawIndexedPrimitive(D3DPRIMITIVETYPE, INT, UINT, UINT, UINT, UINT) override { return E_NOTIMPL; }
  STDMETHODIMP DrawPrimitiveUP(D3DPRIMITIVETYPE, UINT, const void*, UINT) override { return E_NOTIMPL; }
  STDMETHODIMP DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE, UINT, UINT, UINT, const void*, D3DFORMAT, const void*,
                                      UINT) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP ProcessVertices(UINT, UINT, UINT, IDirect3DVertexBuffer9*, IDirect3DVertexDeclaration9*,
                               DWORD) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP CreateVertexDeclaration(const _D3DVERTEXELEMENT9*, IDirect3DVertexDeclaration9** ppDecl) override {
    if (ppDecl) *ppDecl = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP SetVertexDeclaration(IDirect3DVertexDeclaration9*) override { return E_NOTIMPL; }
  STDMETHODIMP GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override {
    if (ppDecl) *ppDecl = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP SetFVF(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetFVF(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP CreateVertexShader(const DWORD*, IDirect3DVertexShader9** ppShader) override {
    if (ppShader) *ppShader = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP SetVertexShader(IDirect3DVertexShader9*) override { return E_NOTIMPL; }
  STDMETHODIMP GetVertexShader(IDirect3DVertexShader9** ppShader) override {
    if (ppShader) *ppShader = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP SetVertexShaderConstantF(UINT, const float*, UINT) override { return E_NOTIMPL; }
  STDMETHODIMP GetVertexShaderConstantF(UINT, float*, UINT) override { return E_NOTIMPL; }
  STDMETHODIMP SetVertexShaderConstantI(UINT, const int*, UINT) override { return E_NOTIMPL; }
  STDMETHODIMP GetVertexShaderConstantI(UINT, int*, UINT) override { return E_NOTIMPL; }
  STDMETHODIMP SetVertexShaderConstantB(UINT, const BOOL*, UINT) override { return E_NOTIMPL; }
  STDMETHODIMP GetVertexShaderConstantB(UINT, BOOL*, UINT) override { return E_NOTIMPL; }
  STDMETHODIMP SetStreamSource(UINT, IDirect3DVertexBuffer9*, UINT, UINT) override { return E_NOTIMPL; }
  STDMETHODIMP GetStreamSource(UINT, IDirect3DVertexBuffer9** ppStreamData, UINT*, UINT*) override {
    if (ppStreamData) *ppStreamData = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP SetStreamSourceFreq(UINT, UINT) override { return E_NOTIMPL; }
  STDMETHODIMP GetStreamSourceFreq(UINT, UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP SetIndices(IDirect3DIndexBuffer9*) override { return E_NOTIMPL; }
  STDMETHODIMP GetIndices(IDirect3DIndexBuffer9** ppIndexData) override {
    if (ppIndexData) *ppIndexData = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP CreatePixelShader(const DWORD*, IDirect3DPixelShader9** ppShader) override {
    if (ppShader) *ppShader = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP SetPixelShader(IDirect3DPixelShader9*) override { return E_NOTIMPL; }
  STDMETHODIMP GetPixelShader(IDirect3DPixelShader9** ppShader) override {
    if (ppShader) *ppShader = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP SetPixelShaderConstantF(UINT, const float*, UINT) override { return E_NOTIMPL; }
  STDMETHODIMP GetPixelShaderConstantF(UINT, float*, UINT) override { return E_NOTIMPL; }
  STDMETHODIMP SetPixelShaderConstantI(UINT, const int*, UINT) override { return E_NOTIMPL; }
  STDMETHODIMP GetPixelShaderConstantI(UINT, int*, UINT) override { return E_NOTIMPL; }
  STDMETHODIMP SetPixelShaderConstantB(UINT, const BOOL*, UINT) override { return E_NOTIMPL; }
  STDMETHODIMP GetPixelShaderConstantB(UINT, BOOL*, UINT) override { return E_NOTIMPL; }
  STDMETHODIMP DrawRectPatch(UINT, const float*, const _D3DRECTPATCH_INFO*) override { return E_NOTIMPL; }
  STDMETHODIMP DrawTriPatch(UINT, const float*, const _D3DTRIPATCH_INFO*) override { return E_NOTIMPL; }
  STDMETHODIMP DeletePatch(UINT) override { return E_NOTIMPL; }
  STDMETHODIMP CreateQuery(D3DQUERYTYPE, IDirect3DQuery9** ppQuery) override {
    if (ppQuery) *ppQuery = nullptr;
    return E_NOTIMPL;
  }

  // IDirect3DDevice9Ex
  STDMETHODIMP SetConvolutionMonoKernel(UINT, UINT, float*, float*) override { return E_NOTIMPL; }
  STDMETHODIMP ComposeRects(IDirect3DSurface9*, IDirect3DSurface9*, IDirect3DVertexBuffer9*, UINT,
                            IDirect3DVertexBuffer9*, D3DCOMPOSERECTSOP, int, int) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP PresentEx(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride, const _RGNDATA*,
                         DWORD) override {
    if (m_inScene) return D3DERR_INVALIDCALL;
    CSurface* back = nullptr;
    HWND window = hDestWindowOverride;
    {
      std::lock_guard guard(m_lock);
      back = m_back;
      back->AddRef();
      if (!window) window = m_window;
    }
    const HRESULT hr = Show(back, pSourceRect, pDestRect, window);
    back->Release();
    return hr;
  }
  STDMETHODIMP GetGPUThreadPriority(INT* pPriority) override {
    if (!pPriority) return D3DERR_INVALIDCALL;
    *pPriority = m_priority;
    return D3D_OK;
  }
  STDMETHODIMP SetGPUThreadPriority(INT Priority) override {
    if (Priority < -7 || Priority > 7) return D3DERR_INVALIDCALL;
    m_priority = Priority;
    return D3D_OK;
  }
  STDMETHODIMP WaitForVBlank(UINT iSwapChain) override { return iSwapChain == 0 ? D3D_OK : D3DERR_INVALIDCALL; }
  STDMETHODIMP CheckResourceResidency(IDirect3DResource9**, UINT32) override { return D3D_OK; }
  STDMETHODIMP SetMaximumFrameLatency(UINT MaxLatency) override {
    if (MaxLatency > 16) return D3DERR_INVALIDCALL;
    m_latency = MaxLatency;
    return D3D_OK;
  }
  STDMETHODIMP GetMaximumFrameLatency(UINT* pMaxLatency) override {
    if (!pMaxLatency) return D3DERR_INVALIDCALL;
    *pMaxLatency = m_latency;
    return D3D_OK;
  }
  STDMETHODIMP CheckDeviceState(HWND) override { return D3D_OK; }
  STDMETHODIMP CreateRenderTargetEx(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, DWORD,
                                    BOOL Lockable, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle,
                                    DWORD Usage) override {
    if (!ppSurface) return D3DERR_INVALIDCALL;
    *ppSurface = nullptr;
    if (pSharedHandle || MultiSample != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
    if (DescribeFormat(Format).kind != FormatKind::Color) return D3DERR_NOTAVAILABLE;
    CSurface* surface = nullptr;
    const HRESULT hr = CSurface::Create(this, m_gpu, Width, Height, Format, D3DPOOL_DEFAULT,
                                        (Usage & ~static_cast<DWORD>(D3DUSAGE_DEPTHSTENCIL)) | D3DUSAGE_RENDERTARGET,
                                        Lockable != FALSE, &surface);
    *ppSurface = surface;
    return hr;
  }
  STDMETHODIMP CreateOffscreenPlainSurfaceEx(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                             IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle,
                                             DWORD Usage) override {
    if (!ppSurface) return D3DERR_INVALIDCALL;
    *ppSurface = nullptr;
    if (Pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;  // not for plain surfaces
    if (pSharedHandle) return D3DERR_NOTAVAILABLE;
    CSurface* surface = nullptr;
    const HRESULT hr =
        CSurface::Create(this, m_gpu, Width, Height, Format, Pool, Usage & D3DUSAGE_DYNAMIC, true, &surface);
    *ppSurface = surface;
    return hr;
  }
  STDMETHODIMP CreateDepthStencilSurfaceEx(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                           IDirect3DSurface9** ppSurface, HANDLE*, DWORD) override {
    if (ppSurface) *ppSurface = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP ResetEx(D3DPRESENT_PARAMETERS* pPresentationParameters, D3DDISPLAYMODEEX*) override {
    return Reset(pPresentationParameters);
  }
  STDMETHODIMP GetDisplayModeEx(UINT iSwapChain, D3DDISPLAYMODEEX* pMode, D3DDISPLAYROTATION* pRotation) override {
    if (iSwapChain != 0) return D3DERR_INVALIDCALL;
    return m_parent->GetAdapterDisplayModeEx(m_adapter, pMode, pRotation);
  }

 private:
  ~CDevice() {
    ReleaseTargets();
    m_parent->Release();
  }

  void ReleaseTargets() {
    for (CSurface*& target : m_targets) {
      if (target) target->Release();
      target = nullptr;
    }
    if (m_back) m_back->Release();
    m_back = nullptr;
  }

  // A surface of this device, or null.
  CSurface* Mine(IDirect3DSurface9* surface) {
    if (!surface) return nullptr;
    CSurface* ours = static_cast<CSurface*>(surface);
    return ours->IsOwnedBy(this) ? ours : nullptr;
  }

  bool Copy(CSurface* source, const RECT& from, CSurface* target, const RECT& to, int extraRows) {
    const VkImage from_image = source->Image(), to_image = target->Image();
    return m_gpu->Run([&](VkCommandBuffer commands) {
      VkImageCopy region{};
      region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      region.srcOffset = {from.left, from.top, 0};
      region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      region.dstOffset = {to.left, to.top, 0};
      region.extent = {static_cast<std::uint32_t>(from.right - from.left),
                       static_cast<std::uint32_t>(from.bottom - from.top + extraRows), 1};
      vkCmdCopyImage(commands, from_image, VK_IMAGE_LAYOUT_GENERAL, to_image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
    });
  }

  HRESULT Fill(CSurface* surface, const RECT& rect, D3DCOLOR color) {
    std::uint8_t sample[16];
    if (!PackColor(surface->Info().vulkan, color, sample)) return D3DERR_INVALIDCALL;
    const UINT bytes = surface->BytesPerSample();
    const std::size_t count = static_cast<std::size_t>(rect.right - rect.left) * (rect.bottom - rect.top);
    std::vector<std::uint8_t> pixels(count * bytes);
    for (std::size_t i = 0; i < count; ++i) std::memcpy(pixels.data() + i * bytes, sample, bytes);
    return surface->Write(rect, pixels.data()) ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
  }

  // The back buffer (or its source rectangle) drawn into the window's client
  // area (or its destination rectangle), stretched as GDI stretches.
  HRESULT Show(CSurface* back, const RECT* pSourceRect, const RECT* pDestRect, HWND window) {
    if (!window || !IsWindow(window)) return D3DERR_INVALIDCALL;
    const RECT from = pSourceRect ? *pSourceRect : Whole(*back);
    if (!InsideSurface(from, *back)) return D3DERR_INVALIDCALL;
    RECT to{};
    if (pDestRect) {
      to = *pDestRect;
    } else {
      GetClientRect(window, &to);
    }
    if (to.right <= to.left || to.bottom <= to.top) return D3D_OK;  // nothing of the window to draw in
    std::vector<std::uint8_t> pixels;
    if (!back->Read(&pixels)) return D3DERR_DRIVERINTERNALERROR;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = static_cast<LONG>(back->Width());
    info.bmiHeader.biHeight = -static_cast<LONG>(back->Height());
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC dc = ::GetDC(window);
    if (!dc) return D3DERR_INVALIDCALL;
    const int drawn =
        StretchDIBits(dc, to.left, to.top, to.right - to.left, to.bottom - to.top, from.left, from.top,
                      from.right - from.left, from.bottom - from.top, pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
    ::ReleaseDC(window, dc);
    return drawn > 0 ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
  }

  IDirect3D9Ex* m_parent;
  std::shared_ptr<CVulkanDevice> m_gpu;
  UINT m_adapter;
  HWND m_focus;
  DWORD m_flags;
  HWND m_window = nullptr;
  D3DPRESENT_PARAMETERS m_parameters{};
  std::recursive_mutex m_lock;
  CSurface* m_back = nullptr;
  CSurface* m_targets[kRenderTargets] = {};
  std::atomic<bool> m_inScene{false};
  std::atomic<INT> m_priority{0};
  std::atomic<UINT> m_latency{0};
  bool m_dialogs = false;
  std::atomic<ULONG> m_refs{1};
};

}  // namespace

HRESULT CreateDevice(IDirect3D9Ex* parent, std::shared_ptr<CVulkanInstance> vulkan, UINT adapter, HWND focusWindow,
                     DWORD behaviorFlags, D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9Ex** device) {
  *device = nullptr;
  std::shared_ptr<CVulkanDevice> gpu = CVulkanDevice::Create(std::move(vulkan));
  if (!gpu) return D3DERR_NOTAVAILABLE;
  CDevice* result = new (std::nothrow) CDevice(parent, std::move(gpu), adapter, focusWindow, behaviorFlags);
  if (!result) return E_OUTOFMEMORY;
  const HRESULT hr = result->Configure(parameters);
  if (FAILED(hr)) {
    result->Release();
    return hr;
  }
  *device = result;
  return D3D_OK;
}

}  // namespace qmv::platform::d3d9
