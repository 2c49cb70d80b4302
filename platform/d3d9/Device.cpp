// The Direct3D 9Ex device: surfaces, textures, fills, copies and stretches
// on the Vulkan device; states, shaders and primitives drawn from memory
// (Drawing.cpp); and Present drawing the back buffer into the window's
// surface through GDI, so that a headless window holds the frame and the
// SDL2 display shows it.
#include "platform/d3d9/Device.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "platform/d3d9/Buffers.h"
#include "platform/d3d9/DisplayModes.h"
#include "platform/d3d9/Drawing.h"
#include "platform/d3d9/Query.h"
#include "platform/d3d9/Shader.h"
#include "platform/d3d9/Surface.h"
#include "platform/d3d9/SwapChain.h"
#include "platform/d3d9/Texture.h"
#include "platform/d3d9/VideoConversion.h"
#include "platform/d3d9/Volume.h"
#include "platform/d3d9/VulkanDevice.h"
#include "platform/d3d9/d3d9video.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/winuser.h"

namespace qmv::platform::d3d9 {
namespace {

// These limits size the state arrays of CDevice and are the bounds its setters and getters check.
// For stage and sampler states the value is one past the highest type accepted, so the type
// indexes its array directly.
constexpr DWORD kRenderTargets = 4;
constexpr DWORD kRenderStates = 256;
constexpr DWORD kTextureStages = 8;
constexpr DWORD kStageStates = 33;
constexpr DWORD kSamplerStates = 14;
constexpr DWORD kDisplacementSampler = 256;
constexpr UINT kStreams = 16;  // then the four vertex samplers

// Right and bottom are exclusive, so a rectangle may end exactly at the width and height. Empty
// and reversed rectangles are refused as well, which lets callers take the extents as positive.
bool InsideSurface(const RECT& rect, const CSurface& surface) {
  return rect.left >= 0 && rect.top >= 0 && rect.right <= static_cast<LONG>(surface.Width()) &&
         rect.bottom <= static_cast<LONG>(surface.Height()) && rect.left < rect.right && rect.top < rect.bottom;
}

RECT Whole(const CSurface& surface) {
  return {0, 0, static_cast<LONG>(surface.Width()), static_cast<LONG>(surface.Height())};
}

// State calls store plain values under m_lock; a draw gathers them into one DrawRequest, while
// copies, blits and whole clears record Vulkan commands at once. An object starts with a count of
// one and has to pass through Configure before it is used, because later methods take m_chain and
// m_targets[0] to be set. The class is also the ISwapChainHost of its chains, which lets them ask
// whether they may present and say when they go.
class CDevice final : public IDirect3DDevice9Ex, public ISwapChainHost {
 public:
  CDevice(IDirect3D9Ex* parent, std::shared_ptr<CVulkanDevice> gpu, bool ex, UINT adapter, HWND focus, DWORD flags)
      : m_parent(parent), m_gpu(std::move(gpu)), m_ex(ex), m_adapter(adapter), m_focus(focus), m_flags(flags) {
    m_parent->AddRef();
  }

  // Fills what the parameters leave to the device and makes the back buffer.
  // A full-screen device puts its mode on the screen (that of `given`, for an
  // Ex device), and gives the screen its own back once windowed or gone.
  HRESULT Configure(D3DPRESENT_PARAMETERS* parameters, const D3DDISPLAYMODEEX* given) {
    user::DisplayMode fullscreen;
    if (!parameters->Windowed) {
      // The mode is chosen from a copy and before the chain, the targets or the states are
      // touched. A mode that cannot be had therefore fails here and leaves the device as it was.
      D3DPRESENT_PARAMETERS completed = *parameters;
      HRESULT hr = CompleteParameters(&completed, m_focus);
      if (SUCCEEDED(hr)) hr = ChooseFullscreenMode(m_adapter, completed, given, &fullscreen);
      if (FAILED(hr)) return hr;
    }
    HRESULT hr = D3D_OK;
    if (!m_chain) {
      // The first run makes the chain; later runs, from Reset or ResetEx, reconfigure the same
      // object, so the device keeps one chain of its own throughout its life. The two leading
      // arguments are the same object in its two roles, device and ISwapChainHost.
      hr = CSwapChain::Create(this, this, m_gpu, m_parent, m_adapter, m_focus, true, parameters, &m_chain);
    } else {
      hr = m_chain->Configure(parameters);
    }
    if (FAILED(hr)) return hr;
    if (!parameters->Windowed) {
      bool changed = false;
      hr = TakeDisplayMode(m_adapter, fullscreen, &changed);
      if (FAILED(hr)) return hr;
      // Once set, the flag stays until the device goes windowed or is destroyed. A later reset
      // that changes nothing on the screen must not clear it, or the screen's own mode would not
      // be given back.
      m_tookMode = m_tookMode || changed;
    } else if (m_tookMode) {
      GiveBackDisplayMode(m_adapter);
      m_tookMode = false;
    }
    D3DDISPLAYMODE mode{};
    // Read after any switch of mode above, so m_mode holds the mode this device works in. Read
    // earlier, it would differ from the current mode and State() would take the device's own
    // switch for a change from outside.
    m_parent->GetAdapterDisplayMode(m_adapter, &mode);
    std::lock_guard guard(m_lock);
    // The order matters from here on. The old targets are released, slot 0 gets the chain's back
    // buffer with a count of its own, and m_parameters is stored; then ResetStates can read
    // EnableAutoDepthStencil and fit the viewport to the new target. Targets 1 to 3 stay empty
    // after a reset.
    ReleaseTargets();
    m_targets[0] = m_chain->Back();
    m_targets[0]->AddRef();
    m_parameters = *parameters;
    m_mode = mode;
    // The one place that ends the lost state which State() sets on a device that is not Ex.
    m_lost = false;
    ResetStates();
    return D3D_OK;
  }

  // The driver lost the Vulkan device.
  void MarkRemoved() { m_gpu->MarkLost(); }

  // ISwapChainHost
  HRESULT PresentState() override {
    // A frame cannot be presented between BeginScene and EndScene. Otherwise the answer is that of
    // State(), which for an Ex device may be S_PRESENT_MODE_CHANGED, a success code.
    if (m_inScene) return D3DERR_INVALIDCALL;
    return State();
  }
  void Forget(CSwapChain* chain) override {
    std::lock_guard guard(m_lock);
    // Removes the bare pointer kept by CreateAdditionalSwapChain. Chains behind it move down one
    // index, and a chain that is not in the list changes nothing.
    m_additional.erase(std::remove(m_additional.begin(), m_additional.end(), chain), m_additional.end());
  }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // The Ex interface is offered only when the device was made as an Ex one, though the object
    // implements it in both cases. The pointer handed out is the same for all three identifiers.
    if (riid == IID_IUnknown || riid == __uuidof(IDirect3DDevice9) || (m_ex && riid == __uuidof(IDirect3DDevice9Ex))) {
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
  // A Direct3DCreate9Ex device answers through CheckDeviceState and
  // PresentEx; this one says D3D_OK for it, as Windows does.
  STDMETHODIMP TestCooperativeLevel() override {
    if (m_ex) return D3D_OK;
    if (m_gpu->Lost()) return D3DERR_DEVICELOST;  // never to be reset
    // State() reports a changed display mode as D3DERR_DEVICELOST, and a Reset can cure that, so
    // it is passed on as D3DERR_DEVICENOTRESET. The lost Vulkan device was sorted out just before.
    return State() == D3D_OK ? D3D_OK : D3DERR_DEVICENOTRESET;
  }
  // A fixed figure of 512 MiB, 536870912 bytes, which does not fall as resources are made.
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
    // The chain index is only checked for being in range: the chains share the one adapter, so the
    // mode is the same for each.
    if (iSwapChain >= GetNumberOfSwapChains()) return D3DERR_INVALIDCALL;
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
  STDMETHODIMP CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters,
                                         IDirect3DSwapChain9** pSwapChain) override {
    if (!pSwapChain) return D3DERR_INVALIDCALL;
    *pSwapChain = nullptr;
    // The device's own chain is the only one that may take the screen.
    if (!pPresentationParameters || !pPresentationParameters->Windowed) return D3DERR_INVALIDCALL;
    CSwapChain* chain = nullptr;
    const HRESULT hr =
        CSwapChain::Create(this, this, m_gpu, m_parent, m_adapter, m_focus, false, pPresentationParameters, &chain);
    if (FAILED(hr)) return hr;
    std::lock_guard guard(m_lock);
    // Kept without a count, so the list does not keep the chain alive; Forget takes the pointer
    // out. The place in the list fixes the index: the first additional chain answers to index 1,
    // since 0 is the device's own.
    m_additional.push_back(chain);
    *pSwapChain = chain;
    return D3D_OK;
  }
  STDMETHODIMP GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain) override {
    if (!pSwapChain) return D3DERR_INVALIDCALL;
    *pSwapChain = Chain(iSwapChain);
    return *pSwapChain ? D3D_OK : D3DERR_INVALIDCALL;
  }
  STDMETHODIMP_(UINT) GetNumberOfSwapChains() override {
    std::lock_guard guard(m_lock);
    return 1 + static_cast<UINT>(m_additional.size());
  }
  STDMETHODIMP Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override {
    if (!pPresentationParameters) return D3DERR_INVALIDCALL;
    // A lost Vulkan device is not made anew by a reset, so the call fails with the code that fits
    // the kind of device. A loss through a changed display mode passes this test and is cured by
    // Configure.
    if (m_gpu->Lost()) return m_ex ? D3DERR_DEVICEREMOVED : D3DERR_DEVICELOST;
    return Configure(pPresentationParameters, nullptr);
  }
  STDMETHODIMP Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                       const _RGNDATA*) override {
    return PresentEx(pSourceRect, pDestRect, hDestWindowOverride, nullptr, 0);
  }
  STDMETHODIMP GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                             IDirect3DSurface9** ppBackBuffer) override {
    if (!ppBackBuffer) return D3DERR_INVALIDCALL;
    *ppBackBuffer = nullptr;
    IDirect3DSwapChain9* chain = Chain(iSwapChain);
    if (!chain) return D3DERR_INVALIDCALL;
    const HRESULT hr = chain->GetBackBuffer(iBackBuffer, Type, ppBackBuffer);
    // Gives back the count from Chain(). That count kept the chain alive during the call, which
    // runs without m_lock.
    chain->Release();
    return hr;
  }
  STDMETHODIMP GetRasterStatus(UINT iSwapChain, D3DRASTER_STATUS* pRasterStatus) override {
    if (!pRasterStatus) return D3DERR_INVALIDCALL;
    IDirect3DSwapChain9* chain = Chain(iSwapChain);
    if (!chain) return D3DERR_INVALIDCALL;
    const HRESULT hr = chain->GetRasterStatus(pRasterStatus);
    chain->Release();
    return hr;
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
  STDMETHODIMP CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                             IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override {
    if (!ppTexture) return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    // Sharing between processes or devices is not offered. As with the other resources, the
    // caller's pointer is set to null before this test, so a refused call leaves null in it.
    if (pSharedHandle) return D3DERR_NOTAVAILABLE;
    // Create fills a pointer of the concrete type, which is then converted to the interface. It
    // starts as null, so a failure that makes no texture passes null on.
    CTexture* texture = nullptr;
    const HRESULT hr = CTexture::Create(this, m_gpu, Width, Height, Levels, Usage, Format, Pool, &texture);
    *ppTexture = texture;
    return hr;
  }
  STDMETHODIMP CreateVolumeTexture(UINT Width, UINT Height, UINT Depth, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                   D3DPOOL Pool, IDirect3DVolumeTexture9** ppVolumeTexture,
                                   HANDLE* pSharedHandle) override {
    if (!ppVolumeTexture) return D3DERR_INVALIDCALL;
    *ppVolumeTexture = nullptr;
    if (pSharedHandle) return D3DERR_NOTAVAILABLE;
    CVolumeTexture* texture = nullptr;
    const HRESULT hr = CVolumeTexture::Create(this, m_gpu, Width, Height, Depth, Levels, Usage, Format, Pool, &texture);
    *ppVolumeTexture = texture;
    return hr;
  }
  STDMETHODIMP CreateCubeTexture(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DCubeTexture9** ppCubeTexture,
                                 HANDLE*) override {
    if (ppCubeTexture) *ppCubeTexture = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                  IDirect3DVertexBuffer9** ppVertexBuffer, HANDLE* pSharedHandle) override {
    if (!ppVertexBuffer) return D3DERR_INVALIDCALL;
    *ppVertexBuffer = nullptr;
    if (pSharedHandle) return D3DERR_NOTAVAILABLE;
    return CVertexBuffer::Create(this, Length, Usage, FVF, Pool, ppVertexBuffer);
  }
  STDMETHODIMP CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                 IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) override {
    if (!ppIndexBuffer) return D3DERR_INVALIDCALL;
    *ppIndexBuffer = nullptr;
    if (pSharedHandle) return D3DERR_NOTAVAILABLE;
    return CIndexBuffer::Create(this, Length, Usage, Format, Pool, ppIndexBuffer);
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
    // Uploads go one way, from system memory to the default pool, and nothing is converted, so the
    // formats have to match. A locked surface is refused at either end, because its memory is in
    // the caller's hands.
    if (!source || !target || source->Pool() != D3DPOOL_SYSTEMMEM || target->Pool() != D3DPOOL_DEFAULT ||
        source->Format() != target->Format() || source->Locked() || target->Locked())
      return D3DERR_INVALIDCALL;
    const RECT from = pSourceRect ? *pSourceRect : Whole(*source);
    const POINT at = pDestPoint ? *pDestPoint : POINT{0, 0};
    // The destination takes its size from the source, since this call does not scale. A source of
    // (10, 20) to (74, 52) put at (5, 5) covers (5, 5) to (69, 37), and that rectangle is then
    // checked against the target.
    const RECT to{at.x, at.y, at.x + (from.right - from.left), at.y + (from.bottom - from.top)};
    if (!InsideSurface(from, *source) || !InsideSurface(to, *target)) return D3DERR_INVALIDCALL;
    if (source->Info().chroma != VK_FORMAT_UNDEFINED &&
        (from.left != 0 || from.top != 0 || to.left != 0 || to.top != 0 ||
         from.right != static_cast<LONG>(source->Width()) || from.bottom != static_cast<LONG>(source->Height())))
      return D3DERR_INVALIDCALL;  // planar frames are copied whole
    // A planar image holds its chroma in rows below the picture, so the copy must go on past the
    // height. If a frame of height 480 has 720 rows, extra is 240 and the region copied is 720
    // rows high.
    const int extra =
        source->Info().chroma != VK_FORMAT_UNDEFINED ? static_cast<int>(source->Rows() - source->Height()) : 0;
    return Copy(source, from, target, to, extra) ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
  }
  STDMETHODIMP UpdateTexture(IDirect3DBaseTexture9*, IDirect3DBaseTexture9*) override { return E_NOTIMPL; }
  STDMETHODIMP GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) override {
    CSurface* source = Mine(pRenderTarget);
    CSurface* target = Mine(pDestSurface);
    // Reads a render target back into system memory. The call takes no rectangles, so sizes and
    // formats must be equal and the whole surface is copied at once.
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
    // Both surfaces have to lie in the default pool, and a surface is not stretched onto itself,
    // where the areas read and written could overlap.
    if (!source || !target || source == target || source->Pool() != D3DPOOL_DEFAULT ||
        target->Pool() != D3DPOOL_DEFAULT || source->Locked() || target->Locked())
      return D3DERR_INVALIDCALL;
    if (Filter != D3DTEXF_NONE && Filter != D3DTEXF_POINT && Filter != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
    // Missing rectangles mean the whole surface. The two may differ in size, which is what makes
    // this a stretch, but each must lie inside its own surface and have an area.
    const RECT from = pSourceRect ? *pSourceRect : Whole(*source);
    const RECT to = pDestRect ? *pDestRect : Whole(*target);
    if (!InsideSurface(from, *source) || !InsideSurface(to, *target)) return D3DERR_INVALIDCALL;
    // Video frames are converted to RGB by a drawing pass.
    if (source->Info().kind == FormatKind::Video && target->Info().kind == FormatKind::Color)
      return ConvertVideo(source, from, target, to, Filter);
    if (source->Info().kind != FormatKind::Color || target->Info().kind != FormatKind::Color) return D3DERR_INVALIDCALL;
    // A blit converts by the Vulkan formats' channel names, which a reordered
    // format does not keep.
    if ((source->Info().reordered || target->Info().reordered) && source->Format() != target->Format())
      return D3DERR_INVALIDCALL;
    // Vulkan allows a blit only for formats whose features say so, and separately for reading and
    // writing, so source and target are asked about their own bit.
    const VkFormatFeatureFlags sourceFeatures = m_gpu->Instance().OptimalFeatures(source->Info().vulkan);
    const VkFormatFeatureFlags targetFeatures = m_gpu->Instance().OptimalFeatures(target->Info().vulkan);
    if (!(sourceFeatures & VK_FORMAT_FEATURE_BLIT_SRC_BIT) || !(targetFeatures & VK_FORMAT_FEATURE_BLIT_DST_BIT))
      return D3DERR_INVALIDCALL;
    // Linear filtering needs a feature bit of the source format as well. Without it the stretch
    // still takes place with the nearest sample, rather than failing.
    const VkFilter filter =
        Filter == D3DTEXF_LINEAR && (sourceFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT)
            ? VK_FILTER_LINEAR
            : VK_FILTER_NEAREST;
    const VkImage from_image = source->Image(), to_image = target->Image();
    const bool ran = m_gpu->Record([&](VkCommandBuffer commands) {
      VkImageBlit blit{};
      blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      // Offsets are half open, as the rectangles are, so left, top, right and bottom go in
      // unchanged. A flat image spans depth 0 to 1.
      blit.srcOffsets[0] = {from.left, from.top, 0};
      blit.srcOffsets[1] = {from.right, from.bottom, 1};
      blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      blit.dstOffsets[0] = {to.left, to.top, 0};
      blit.dstOffsets[1] = {to.right, to.bottom, 1};
      // Copies, blits and clears in this class name the GENERAL layout for their images and record
      // no layout change. They rely on surfaces being kept in that layout between commands.
      vkCmdBlitImage(commands, from_image, VK_IMAGE_LAYOUT_GENERAL, to_image, VK_IMAGE_LAYOUT_GENERAL, 1, &blit,
                     filter);
    });
    return ran ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
  }
  STDMETHODIMP ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) override {
    CSurface* surface = Mine(pSurface);
    if (!surface || surface->Pool() != D3DPOOL_DEFAULT || surface->Locked()) return D3DERR_INVALIDCALL;
    const RECT rect = pRect ? *pRect : Whole(*surface);
    // Unlike Clear, which cuts its rectangles to the target, this call refuses one that reaches
    // outside.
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
      // A surface has to have been made for drawing to be a target. CreateOffscreenPlainSurface
      // does not pass that usage on, CreateRenderTarget always adds it.
      if (!surface || !(surface->Usage() & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    } else if (RenderTargetIndex == 0) {
      return D3DERR_INVALIDCALL;  // the first target is never unset
    }
    std::lock_guard guard(m_lock);
    // The new surface gets its count before the old one is released. When the same surface is set
    // again, the other order could drop its last count and store a pointer to a deleted object.
    if (surface) surface->AddRef();
    if (m_targets[RenderTargetIndex]) m_targets[RenderTargetIndex]->Release();
    m_targets[RenderTargetIndex] = surface;
    // A new first target brings a viewport and a scissor rectangle of its size.
    if (RenderTargetIndex == 0) FitToTarget();
    return D3D_OK;
  }
  STDMETHODIMP GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override {
    if (!ppRenderTarget) return D3DERR_INVALIDCALL;
    *ppRenderTarget = nullptr;
    if (RenderTargetIndex >= kRenderTargets) return D3DERR_INVALIDCALL;
    std::lock_guard guard(m_lock);
    // Slots 1 to 3 may be empty and answer D3DERR_NOTFOUND. Slot 0 is filled by Configure and
    // SetRenderTarget does not empty it.
    if (!m_targets[RenderTargetIndex]) return D3DERR_NOTFOUND;
    *ppRenderTarget = m_targets[RenderTargetIndex];
    m_targets[RenderTargetIndex]->AddRef();
    return D3D_OK;
  }
  STDMETHODIMP SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override {
    // No depth surface can be made on this device, so null, which asks for none, is the one value
    // that succeeds. GetDepthStencilSurface matches this by reporting that none is set.
    return pNewZStencil ? E_NOTIMPL : D3D_OK;
  }
  STDMETHODIMP GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override {
    if (!ppZStencilSurface) return D3DERR_INVALIDCALL;
    *ppZStencilSurface = nullptr;
    return D3DERR_NOTFOUND;
  }
  STDMETHODIMP BeginScene() override {
    // The exchange tests and sets in one step, so of two threads that begin a scene together one
    // is refused. A refused call leaves the scene open, as it was. EndScene does the same the
    // other way round.
    if (m_inScene.exchange(true)) return D3DERR_INVALIDCALL;
    return D3D_OK;
  }
  STDMETHODIMP EndScene() override {
    if (!m_inScene.exchange(false)) return D3DERR_INVALIDCALL;
    return D3D_OK;
  }
  STDMETHODIMP Clear(DWORD Count, const D3DRECT* pRects, DWORD Flags, D3DCOLOR Color, float, DWORD) override {
    // With no depth or stencil surface on the device, a request to clear either is refused as a
    // whole, even when the color target is asked for in the same call.
    if ((Count > 0 && !pRects) || (Flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) return D3DERR_INVALIDCALL;
    if (!(Flags & D3DCLEAR_TARGET)) return D3D_OK;
    CSurface* target = nullptr;
    {
      std::lock_guard guard(m_lock);
      target = m_targets[0];
      // The count keeps the target alive while it is filled without m_lock, even if another thread
      // sets a new target meanwhile. It is released before the return.
      target->AddRef();
    }
    HRESULT hr = D3D_OK;
    const RECT whole = Whole(*target);
    if (Count == 0 || !pRects) {
      hr = Fill(target, whole, Color);
    } else {
      // Rectangles are clipped to the target; those left empty clear nothing.
      for (DWORD i = 0; i < Count && SUCCEEDED(hr); ++i) {
        // For a target of 640 by 480, the rectangle (-10, -10) to (50, 50) becomes (0, 0) to (50,
        // 50), and one that starts at x = 700 ends up with left beyond right and is skipped by the
        // test below. The loop stops at the first fill that fails.
        const RECT rect{std::max(pRects[i].x1, whole.left), std::max(pRects[i].y1, whole.top),
                        std::min(pRects[i].x2, whole.right), std::min(pRects[i].y2, whole.bottom)};
        if (rect.left < rect.right && rect.top < rect.bottom) hr = Fill(target, rect, Color);
      }
    }
    target->Release();
    return hr;
  }

  // Lights and materials are not drawn with: vertices come transformed or
  // through a vertex shader.
  // Transforms are kept for programs that set and read them; vertices are
  // drawn already transformed or through a vertex shader.
  STDMETHODIMP SetTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override {
    if (!pMatrix) return D3DERR_INVALIDCALL;
    std::lock_guard guard(m_lock);
    m_transforms[static_cast<DWORD>(State)] = *pMatrix;
    return D3D_OK;
  }
  STDMETHODIMP GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override {
    if (!pMatrix) return D3DERR_INVALIDCALL;
    std::lock_guard guard(m_lock);
    // A transform that was not set since the last reset reads as the identity matrix. The map
    // therefore holds only what a program has set, and ResetStates just empties it.
    const auto found = m_transforms.find(static_cast<DWORD>(State));
    *pMatrix = found != m_transforms.end() ? found->second : Identity();
    return D3D_OK;
  }
  STDMETHODIMP MultiplyTransform(D3DTRANSFORMSTATETYPE State, const D3DMATRIX* pMatrix) override {
    if (!pMatrix) return D3DERR_INVALIDCALL;
    D3DMATRIX current{};
    // GetTransform takes the same lock again a line later, which is one reason m_lock is a
    // recursive mutex. The lock spans reading, multiplying and storing, so no other change can
    // slip in between.
    std::lock_guard guard(m_lock);
    GetTransform(State, &current);
    D3DMATRIX product{};
    // The given matrix stands on the left, so with row vectors it acts before the current one. If
    // the current matrix scales by 2 and the given one moves by 5 along x, product.m[3][0] is 5 *
    // 2 = 10.
    for (int row = 0; row < 4; ++row)
      for (int column = 0; column < 4; ++column)
        for (int k = 0; k < 4; ++k) product.m[row][column] += pMatrix->m[row][k] * current.m[k][column];
    m_transforms[static_cast<DWORD>(State)] = product;
    return D3D_OK;
  }
  STDMETHODIMP SetViewport(const D3DVIEWPORT9* pViewport) override {
    if (!pViewport) return D3DERR_INVALIDCALL;
    std::lock_guard guard(m_lock);
    // The viewport lies within the render target.
    const CSurface* target = m_targets[0];
    // The sums are made in 64 bits, because X = 0xFFFFFFFF with a width of 2 would wrap to 1 in 32
    // bits and seem to fit. The depth test is written as a negated condition so that a NaN, for
    // which each comparison is false, is refused too.
    if (pViewport->Width == 0 || pViewport->Height == 0 ||
        static_cast<std::uint64_t>(pViewport->X) + pViewport->Width > target->Width() ||
        static_cast<std::uint64_t>(pViewport->Y) + pViewport->Height > target->Height() ||
        !(pViewport->MinZ >= 0.0f && pViewport->MaxZ <= 1.0f && pViewport->MinZ <= pViewport->MaxZ))
      return D3DERR_INVALIDCALL;
    m_viewport = *pViewport;
    return D3D_OK;
  }
  STDMETHODIMP GetViewport(D3DVIEWPORT9* pViewport) override {
    if (!pViewport) return D3DERR_INVALIDCALL;
    std::lock_guard guard(m_lock);
    *pViewport = m_viewport;
    return D3D_OK;
  }
  STDMETHODIMP SetMaterial(const _D3DMATERIAL9*) override { return E_NOTIMPL; }
  STDMETHODIMP GetMaterial(_D3DMATERIAL9*) override { return E_NOTIMPL; }
  STDMETHODIMP SetLight(DWORD, const _D3DLIGHT9*) override { return E_NOTIMPL; }
  STDMETHODIMP GetLight(DWORD, _D3DLIGHT9*) override { return E_NOTIMPL; }
  STDMETHODIMP LightEnable(DWORD, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetLightEnable(DWORD, BOOL*) override { return E_NOTIMPL; }
  STDMETHODIMP SetClipPlane(DWORD, const float*) override { return E_NOTIMPL; }
  STDMETHODIMP GetClipPlane(DWORD, float*) override { return E_NOTIMPL; }
  STDMETHODIMP SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override {
    const DWORD index = static_cast<DWORD>(State);
    if (index >= kRenderStates) return D3DERR_INVALIDCALL;
    std::lock_guard guard(m_lock);
    // Values are stored without a check of their meaning, and they take effect when the next Draw
    // reads the array.
    m_renderStates[index] = Value;
    return D3D_OK;
  }
  STDMETHODIMP GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override {
    const DWORD index = static_cast<DWORD>(State);
    if (!pValue || index >= kRenderStates) return D3DERR_INVALIDCALL;
    std::lock_guard guard(m_lock);
    *pValue = m_renderStates[index];
    return D3D_OK;
  }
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
  STDMETHODIMP GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override {
    if (!ppTexture) return D3DERR_INVALIDCALL;
    *ppTexture = nullptr;
    // SamplerSlot maps the sampler numbers, which have a gap, to places in m_textures. The sampler
    // states use the same mapping, so a texture and its states share one slot.
    const int slot = SamplerSlot(Stage);
    if (slot < 0) return D3DERR_INVALIDCALL;
    std::lock_guard guard(m_lock);
    *ppTexture = m_textures[slot];
    if (*ppTexture) (*ppTexture)->AddRef();
    return D3D_OK;
  }
  STDMETHODIMP SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override {
    const int slot = SamplerSlot(Stage);
    if (slot < 0) return D3DERR_INVALIDCALL;
    if (pTexture) {
      // Only this device's textures (cube textures are not made).
      CTexture* flat = dynamic_cast<CTexture*>(pTexture);
      CVolumeTexture* volume = dynamic_cast<CVolumeTexture*>(pTexture);
      // The casts tell the two texture classes apart, and the owner test refuses a texture of
      // another device. Draw relies on what is stored here being one of these two classes.
      if (!(flat && flat->IsOwnedBy(this)) && !(volume && volume->IsOwnedBy(this))) return D3DERR_INVALIDCALL;
      // Counted before the old texture is released below, so that setting the same texture again
      // does not delete it. Null skips this and empties the slot.
      pTexture->AddRef();
    }
    std::lock_guard guard(m_lock);
    if (m_textures[slot]) m_textures[slot]->Release();
    m_textures[slot] = pTexture;
    return D3D_OK;
  }
  STDMETHODIMP GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override {
    const DWORD type = static_cast<DWORD>(Type);
    // Stage and type are bounded by the two dimensions of m_stageStates. Stages 0 to 7 can be set
    // and read, while Draw takes its stage values from stage 0.
    if (!pValue || Stage >= kTextureStages || type >= kStageStates) return D3DERR_INVALIDCALL;
    std::lock_guard guard(m_lock);
    *pValue = m_stageStates[Stage][type];
    return D3D_OK;
  }
  STDMETHODIMP SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override {
    const DWORD type = static_cast<DWORD>(Type);
    if (Stage >= kTextureStages || type >= kStageStates) return D3DERR_INVALIDCALL;
    std::lock_guard guard(m_lock);
    m_stageStates[Stage][type] = Value;
    return D3D_OK;
  }
  STDMETHODIMP GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override {
    const int slot = SamplerSlot(Sampler);
    const DWORD type = static_cast<DWORD>(Type);
    // The slot, rather than the caller's sampler number, indexes the array: sampler 257 could not
    // be used as an index itself.
    if (!pValue || slot < 0 || type >= kSamplerStates) return D3DERR_INVALIDCALL;
    std::lock_guard guard(m_lock);
    *pValue = m_samplerStates[slot][type];
    return D3D_OK;
  }
  STDMETHODIMP SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override {
    const int slot = SamplerSlot(Sampler);
    const DWORD type = static_cast<DWORD>(Type);
    if (slot < 0 || type >= kSamplerStates) return D3DERR_INVALIDCALL;
    std::lock_guard guard(m_lock);
    m_samplerStates[slot][type] = Value;
    return D3D_OK;
  }
  STDMETHODIMP ValidateDevice(DWORD* pNumPasses) override {
    if (!pNumPasses) return D3DERR_INVALIDCALL;
    *pNumPasses = 1;
    return D3D_OK;
  }
  STDMETHODIMP SetPaletteEntries(UINT, const tagPALETTEENTRY*) override { return E_NOTIMPL; }
  STDMETHODIMP GetPaletteEntries(UINT, tagPALETTEENTRY*) override { return E_NOTIMPL; }
  STDMETHODIMP SetCurrentTexturePalette(UINT) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentTexturePalette(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP SetScissorRect(const RECT* pRect) override {
    if (!pRect) return D3DERR_INVALIDCALL;
    std::lock_guard guard(m_lock);
    // Stored as given, without a check against the target. It matters to a draw when
    // D3DRS_SCISSORTESTENABLE is on, and setting a new first target replaces it.
    m_scissor = *pRect;
    return D3D_OK;
  }
  STDMETHODIMP GetScissorRect(RECT* pRect) override {
    if (!pRect) return D3DERR_INVALIDCALL;
    std::lock_guard guard(m_lock);
    *pRect = m_scissor;
    return D3D_OK;
  }
  STDMETHODIMP SetSoftwareVertexProcessing(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP_(BOOL) GetSoftwareVertexProcessing() override { return FALSE; }
  STDMETHODIMP SetNPatchMode(float) override { return E_NOTIMPL; }
  STDMETHODIMP_(float) GetNPatchMode() override { return 0.0f; }
  STDMETHODIMP DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex, UINT PrimitiveCount) override {
    VkPrimitiveTopology topology{};
    UINT vertices = 0;
    if (!Primitives(PrimitiveType, PrimitiveCount, &topology, &vertices)) return D3DERR_INVALIDCALL;
    // No primitives is a success that draws nothing. Primitives() has refused unknown types by
    // now, so a bad type is reported even with a count of 0.
    if (vertices == 0) return D3D_OK;
    std::vector<UINT> order(vertices);
    // An unindexed draw is turned into a list of vertex numbers, so that it shares the path of the
    // indexed ones. Two triangles of a list from vertex 10 give the numbers 10 to 15.
    for (UINT i = 0; i < vertices; ++i) order[i] = StartVertex + i;
    return DrawFromStreams(topology, order, nullptr, 0);
  }
  STDMETHODIMP DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex, UINT, UINT, UINT startIndex,
                                    UINT primCount) override {
    VkPrimitiveTopology topology{};
    UINT vertices = 0;
    if (!Primitives(PrimitiveType, primCount, &topology, &vertices)) return D3DERR_INVALIDCALL;
    if (vertices == 0) return D3D_OK;
    CIndexBuffer* indices = nullptr;
    {
      std::lock_guard guard(m_lock);
      indices = static_cast<CIndexBuffer*>(m_indices);
      // The count keeps the index buffer alive while its bytes are read outside the lock, even if
      // SetIndices replaces it meanwhile. It is dropped as soon as the indices are copied into
      // `order`.
      if (indices) indices->AddRef();
    }
    if (!indices) return D3DERR_INVALIDCALL;
    D3DINDEXBUFFER_DESC desc{};
    indices->GetDesc(&desc);
    std::vector<UINT> order;
    // Makes full vertex numbers of the indices, base included. The caller's vertex range has no
    // name in the parameter list because it is not used: DrawFromStreams checks each vertex
    // against the bytes of its stream.
    const bool read = ReadIndices(indices->Bytes().data(), indices->Bytes().size(), desc.Format, startIndex, vertices,
                                  BaseVertexIndex, &order);
    indices->Release();
    return read ? DrawFromStreams(topology, order, nullptr, 0) : D3DERR_INVALIDCALL;
  }
  STDMETHODIMP DrawPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT PrimitiveCount, const void* pVertexStreamZeroData,
                               UINT VertexStreamZeroStride) override {
    if (!pVertexStreamZeroData || VertexStreamZeroStride == 0) return D3DERR_INVALIDCALL;
    VkPrimitiveTopology topology{};
    UINT vertices = 0;
    // Type and count are checked before stream 0 is unset, so a call with a bad type leaves the
    // bound vertex buffer in place. From the next step on, stream 0 is empty whether or not the
    // draw succeeds.
    if (!Primitives(PrimitiveType, PrimitiveCount, &topology, &vertices)) return D3DERR_INVALIDCALL;
    // Drawing from memory leaves stream 0 unset, as Windows does.
    SetStreamSource(0, nullptr, 0, 0);
    if (vertices == 0) return D3D_OK;
    // Multiplied in 64 bits and held to 1 GiB, so the byte count of the vertices stays within 32
    // bits in what follows.
    if (static_cast<std::uint64_t>(vertices) * VertexStreamZeroStride > (1ull << 30)) return D3DERR_INVALIDCALL;
    VertexFormat format;
    if (!CurrentFormat(&format)) return D3DERR_INVALIDCALL;
    // The vertices are already in drawing order in one block of memory, so they go to Draw with
    // the caller's stride and are not joined first.
    return Draw(topology, format, vertices, static_cast<const std::uint8_t*>(pVertexStreamZeroData),
                VertexStreamZeroStride);
  }
  STDMETHODIMP DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE PrimitiveType, UINT MinVertexIndex, UINT NumVertices,
                                      UINT PrimitiveCount, const void* pIndexData, D3DFORMAT IndexDataFormat,
                                      const void* pVertexStreamZeroData, UINT VertexStreamZeroStride) override {
    if (!pIndexData || !pVertexStreamZeroData || VertexStreamZeroStride == 0) return D3DERR_INVALIDCALL;
    if (IndexDataFormat != D3DFMT_INDEX16 && IndexDataFormat != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
    VkPrimitiveTopology topology{};
    UINT vertices = 0;
    if (!Primitives(PrimitiveType, PrimitiveCount, &topology, &vertices)) return D3DERR_INVALIDCALL;
    // An indexed draw from memory unsets the index buffer as well as stream 0, and does so before
    // the indices are looked at, so both are empty even if an index is refused further down.
    SetStreamSource(0, nullptr, 0, 0);
    SetIndices(nullptr);
    if (vertices == 0) return D3D_OK;
    // The caller gives no size for its indices, so it follows from the primitives: 12 triangles of
    // a list take 36 indices, which are 72 bytes at 16 bits each.
    const std::size_t indexBytes = static_cast<std::size_t>(vertices) * (IndexDataFormat == D3DFMT_INDEX16 ? 2 : 4);
    std::vector<UINT> order;
    if (!ReadIndices(static_cast<const std::uint8_t*>(pIndexData), indexBytes, IndexDataFormat, 0, vertices, 0, &order))
      return D3DERR_INVALIDCALL;
    // The vertices lie within the range the caller gives, which is all of
    // its memory this may read.
    const std::uint64_t end = static_cast<std::uint64_t>(MinVertexIndex) + NumVertices;
    for (UINT index : order)
      if (index < MinVertexIndex || index >= end) return D3DERR_INVALIDCALL;
    if (end * VertexStreamZeroStride > (1ull << 30)) return D3DERR_INVALIDCALL;
    // Indices count from the start of the memory and not from MinVertexIndex, so the size passed
    // on covers vertices 0 to end - 1. An end of 12 at a stride of 20 makes 240 bytes.
    return DrawFromStreams(topology, order, static_cast<const std::uint8_t*>(pVertexStreamZeroData),
                           static_cast<std::size_t>(end * VertexStreamZeroStride), VertexStreamZeroStride);
  }
  STDMETHODIMP ProcessVertices(UINT, UINT, UINT, IDirect3DVertexBuffer9*, IDirect3DVertexDeclaration9*,
                               DWORD) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                       IDirect3DVertexDeclaration9** ppDecl) override {
    if (!ppDecl) return D3DERR_INVALIDCALL;
    return CVertexDeclaration::Create(this, pVertexElements, ppDecl);
  }
  STDMETHODIMP SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override {
    if (pDecl) {
      auto* ours = dynamic_cast<CVertexDeclaration*>(pDecl);
      // Another implementation's declaration or another device's is refused. CurrentFormat relies
      // on this when it casts the stored pointer to CVertexDeclaration without a test.
      if (!ours || !ours->IsOwnedBy(this)) return D3DERR_INVALIDCALL;
      pDecl->AddRef();
    }
    std::lock_guard guard(m_lock);
    // The new declaration was counted above, so setting the one already bound is harmless here.
    // Setting null drops the declaration and leaves m_fvf as it is.
    if (m_declaration) m_declaration->Release();
    m_declaration = pDecl;
    // A declaration replaces the flexible format.
    if (pDecl) m_fvf = 0;
    return D3D_OK;
  }
  STDMETHODIMP GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override {
    if (!ppDecl) return D3DERR_INVALIDCALL;
    std::lock_guard guard(m_lock);
    *ppDecl = m_declaration;
    if (m_declaration) m_declaration->AddRef();
    return D3D_OK;
  }
  STDMETHODIMP SetFVF(DWORD FVF) override {
    std::lock_guard guard(m_lock);
    // The code is not parsed here, so one that cannot be drawn is still accepted and makes the
    // draw fail instead. A code of 0 leaves a declaration in place.
    m_fvf = FVF;
    // A flexible format replaces the declaration.
    if (FVF != 0 && m_declaration) {
      m_declaration->Release();
      m_declaration = nullptr;
    }
    return D3D_OK;
  }
  STDMETHODIMP GetFVF(DWORD* pFVF) override {
    if (!pFVF) return D3DERR_INVALIDCALL;
    std::lock_guard guard(m_lock);
    *pFVF = m_fvf;
    return D3D_OK;
  }
  STDMETHODIMP CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader) override {
    return MakeShader<CVertexShader>(pFunction, shader::Stage::Vertex, ppShader);
  }
  STDMETHODIMP SetVertexShader(IDirect3DVertexShader9* pShader) override { return Bind(pShader, &m_vertexShader); }
  STDMETHODIMP GetVertexShader(IDirect3DVertexShader9** ppShader) override { return Bound(m_vertexShader, ppShader); }
  STDMETHODIMP SetVertexShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) override {
    // Registers are counted in vectors of four, the store in single values. StartRegister 10 with
    // 2 vectors writes the elements 40 to 47 of m_vertexFloats.
    return SetConstants(m_vertexFloats, StartRegister, pConstantData, Vector4fCount * 4, 4);
  }
  STDMETHODIMP GetVertexShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override {
    return GetConstants(m_vertexFloats, StartRegister, pConstantData, Vector4fCount * 4, 4);
  }
  STDMETHODIMP SetVertexShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount) override {
    return SetConstants(m_vertexInts, StartRegister, pConstantData, Vector4iCount * 4, 4);
  }
  STDMETHODIMP GetVertexShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount) override {
    return GetConstants(m_vertexInts, StartRegister, pConstantData, Vector4iCount * 4, 4);
  }
  STDMETHODIMP SetVertexShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) override {
    // A boolean register is one value wide, so count and start go in without a factor of 4.
    return SetConstants(m_vertexBools, StartRegister, pConstantData, BoolCount, 1);
  }
  STDMETHODIMP GetVertexShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override {
    return GetConstants(m_vertexBools, StartRegister, pConstantData, BoolCount, 1);
  }
  STDMETHODIMP SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                               UINT Stride) override {
    if (StreamNumber >= kStreams) return D3DERR_INVALIDCALL;
    if (pStreamData) {
      auto* ours = dynamic_cast<CVertexBuffer*>(pStreamData);
      // The test for this device's own class lets DrawFromStreams cast the pointer back to
      // CVertexBuffer and read its bytes directly.
      if (!ours || !ours->IsOwnedBy(this)) return D3DERR_INVALIDCALL;
      pStreamData->AddRef();
    }
    std::lock_guard guard(m_lock);
    Stream& stream = m_streams[StreamNumber];
    if (stream.buffer) stream.buffer->Release();
    // Offset and stride are stored unchecked, since the vertex format may still change before the
    // draw. A stride of 0 is refused there if the format reads the stream, and an offset past the
    // end leaves no bytes to read.
    stream = {pStreamData, OffsetInBytes, Stride};
    return D3D_OK;
  }
  STDMETHODIMP GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* pOffsetInBytes,
                               UINT* pStride) override {
    if (!ppStreamData || !pOffsetInBytes || !pStride || StreamNumber >= kStreams) return D3DERR_INVALIDCALL;
    std::lock_guard guard(m_lock);
    const Stream& stream = m_streams[StreamNumber];
    *ppStreamData = stream.buffer;
    if (stream.buffer) stream.buffer->AddRef();
    *pOffsetInBytes = stream.offset;
    *pStride = stream.stride;
    return D3D_OK;
  }
  // Every stream is read once per vertex: instancing is not drawn.
  STDMETHODIMP SetStreamSourceFreq(UINT StreamNumber, UINT Setting) override {
    if (StreamNumber >= kStreams) return D3DERR_INVALIDCALL;
    // A setting of 1 is the plain case and changes nothing, so it is accepted without being
    // stored. GetStreamSourceFreq answers 1 for the same reason.
    return Setting == 1 ? D3D_OK : D3DERR_NOTAVAILABLE;
  }
  STDMETHODIMP GetStreamSourceFreq(UINT StreamNumber, UINT* pSetting) override {
    if (!pSetting || StreamNumber >= kStreams) return D3DERR_INVALIDCALL;
    *pSetting = 1;
    return D3D_OK;
  }
  STDMETHODIMP SetIndices(IDirect3DIndexBuffer9* pIndexData) override {
    if (pIndexData) {
      auto* ours = dynamic_cast<CIndexBuffer*>(pIndexData);
      // DrawIndexedPrimitive casts the stored pointer to CIndexBuffer on the strength of this
      // test.
      if (!ours || !ours->IsOwnedBy(this)) return D3DERR_INVALIDCALL;
      pIndexData->AddRef();
    }
    std::lock_guard guard(m_lock);
    if (m_indices) m_indices->Release();
    m_indices = pIndexData;
    return D3D_OK;
  }
  STDMETHODIMP GetIndices(IDirect3DIndexBuffer9** ppIndexData) override {
    if (!ppIndexData) return D3DERR_INVALIDCALL;
    std::lock_guard guard(m_lock);
    *ppIndexData = m_indices;
    if (m_indices) m_indices->AddRef();
    return D3D_OK;
  }
  STDMETHODIMP CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader) override {
    return MakeShader<CPixelShader>(pFunction, shader::Stage::Pixel, ppShader);
  }
  STDMETHODIMP SetPixelShader(IDirect3DPixelShader9* pShader) override { return Bind(pShader, &m_pixelShader); }
  STDMETHODIMP GetPixelShader(IDirect3DPixelShader9** ppShader) override { return Bound(m_pixelShader, ppShader); }
  STDMETHODIMP SetPixelShaderConstantF(UINT StartRegister, const float* pConstantData, UINT Vector4fCount) override {
    return SetConstants(m_pixelFloats, StartRegister, pConstantData, Vector4fCount * 4, 4);
  }
  STDMETHODIMP GetPixelShaderConstantF(UINT StartRegister, float* pConstantData, UINT Vector4fCount) override {
    return GetConstants(m_pixelFloats, StartRegister, pConstantData, Vector4fCount * 4, 4);
  }
  STDMETHODIMP SetPixelShaderConstantI(UINT StartRegister, const int* pConstantData, UINT Vector4iCount) override {
    return SetConstants(m_pixelInts, StartRegister, pConstantData, Vector4iCount * 4, 4);
  }
  STDMETHODIMP GetPixelShaderConstantI(UINT StartRegister, int* pConstantData, UINT Vector4iCount) override {
    return GetConstants(m_pixelInts, StartRegister, pConstantData, Vector4iCount * 4, 4);
  }
  STDMETHODIMP SetPixelShaderConstantB(UINT StartRegister, const BOOL* pConstantData, UINT BoolCount) override {
    return SetConstants(m_pixelBools, StartRegister, pConstantData, BoolCount, 1);
  }
  STDMETHODIMP GetPixelShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override {
    return GetConstants(m_pixelBools, StartRegister, pConstantData, BoolCount, 1);
  }
  STDMETHODIMP DrawRectPatch(UINT, const float*, const _D3DRECTPATCH_INFO*) override { return E_NOTIMPL; }
  STDMETHODIMP DrawTriPatch(UINT, const float*, const _D3DTRIPATCH_INFO*) override { return E_NOTIMPL; }
  STDMETHODIMP DeletePatch(UINT) override { return E_NOTIMPL; }
  STDMETHODIMP CreateQuery(D3DQUERYTYPE Type, IDirect3DQuery9** ppQuery) override {
    if (ppQuery) *ppQuery = nullptr;
    // Event queries are the one type offered. The type is tested before the pointer, so a program
    // that asks with a null pointer learns whether the type is there.
    if (Type != D3DQUERYTYPE_EVENT) return D3DERR_NOTAVAILABLE;
    if (!ppQuery) return D3D_OK;  // asks only whether the type is there
    *ppQuery = new (std::nothrow) CEventQuery(this, m_gpu);
    return *ppQuery ? D3D_OK : E_OUTOFMEMORY;
  }

  // IDirect3DDevice9Ex
  STDMETHODIMP SetConvolutionMonoKernel(UINT, UINT, float*, float*) override { return E_NOTIMPL; }
  STDMETHODIMP ComposeRects(IDirect3DSurface9*, IDirect3DSurface9*, IDirect3DVertexBuffer9*, UINT,
                            IDirect3DVertexBuffer9*, D3DCOMPOSERECTSOP, int, int) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP PresentEx(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                         const _RGNDATA* pDirtyRegion, DWORD dwFlags) override {
    // Present comes here too, with no flags and no dirty region, so both go the same way through
    // the device's own chain. Additional chains are presented through their own interface.
    return m_chain->Present(pSourceRect, pDestRect, hDestWindowOverride, pDirtyRegion, dwFlags);
  }
  STDMETHODIMP GetGPUThreadPriority(INT* pPriority) override {
    if (!pPriority) return D3DERR_INVALIDCALL;
    *pPriority = m_priority;
    return D3D_OK;
  }
  STDMETHODIMP SetGPUThreadPriority(INT Priority) override {
    if (Priority < -7 || Priority > 7) return D3DERR_INVALIDCALL;
    // The number is kept so that it can be read back; recording commands does not look at it.
    m_priority = Priority;
    return D3D_OK;
  }
  STDMETHODIMP WaitForVBlank(UINT iSwapChain) override {
    // Does not wait: the call returns at once and only checks that the chain exists.
    return iSwapChain < GetNumberOfSwapChains() ? D3D_OK : D3DERR_INVALIDCALL;
  }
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
  STDMETHODIMP CheckDeviceState(HWND hDestinationWindow) override {
    // A null window is allowed and asks about the device alone. A window that exists does not
    // change the answer, which comes from State().
    if (hDestinationWindow && !IsWindow(hDestinationWindow)) return D3DERR_INVALIDCALL;
    return State();
  }
  STDMETHODIMP CreateRenderTargetEx(UINT Width, UINT Height, D3DFORMAT Format, D3DMULTISAMPLE_TYPE MultiSample, DWORD,
                                    BOOL Lockable, IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle,
                                    DWORD Usage) override {
    if (!ppSurface) return D3DERR_INVALIDCALL;
    *ppSurface = nullptr;
    // Targets have one sample per pixel, so other sample types are refused. The quality level has
    // no meaning without them and is ignored.
    if (pSharedHandle || MultiSample != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
    // Only color formats can be targets here; video and other kinds are turned away before a
    // surface is made.
    if (DescribeFormat(Format).kind != FormatKind::Color) return D3DERR_NOTAVAILABLE;
    CSurface* surface = nullptr;
    // The render target usage is always added and the depth usage always taken off, whatever the
    // caller passes. SetRenderTarget and GetRenderTargetData test for that added bit.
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
    // Of the caller's usage only D3DUSAGE_DYNAMIC is let through. The surface is always made
    // lockable, as the call has no parameter to say otherwise.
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
  STDMETHODIMP ResetEx(D3DPRESENT_PARAMETERS* pPresentationParameters,
                       D3DDISPLAYMODEEX* pFullscreenDisplayMode) override {
    if (!pPresentationParameters) return D3DERR_INVALIDCALL;
    // A full-screen device names its mode; a windowed one must not.
    if (pPresentationParameters->Windowed ? pFullscreenDisplayMode != nullptr : pFullscreenDisplayMode == nullptr)
      return D3DERR_INVALIDCALL;
    // Tested after the arguments, so a wrong pairing of window mode and display mode is reported
    // as such even on a lost device.
    if (m_gpu->Lost()) return D3DERR_DEVICEREMOVED;
    return Configure(pPresentationParameters, pFullscreenDisplayMode);
  }
  STDMETHODIMP GetDisplayModeEx(UINT iSwapChain, D3DDISPLAYMODEEX* pMode, D3DDISPLAYROTATION* pRotation) override {
    if (iSwapChain >= GetNumberOfSwapChains()) return D3DERR_INVALIDCALL;
    return m_parent->GetAdapterDisplayModeEx(m_adapter, pMode, pRotation);
  }

 private:
  // Private, so that a device goes only through Release. It also runs after a Configure that
  // failed half way, which is why the chain and the display mode are tested before they are
  // undone.
  ~CDevice() {
    // The device's counts on its surfaces go first, the back buffer of the chain among them, and
    // then those on bound objects. Only then is the chain destroyed.
    ReleaseTargets();
    ReleaseBindings();
    if (m_chain) CSwapChain::Destroy(m_chain);
    if (m_tookMode) GiveBackDisplayMode(m_adapter);
    // The drawing object goes before the flush, so that what it leaves to be let go of is dealt
    // with by that last run.
    m_drawing.reset();
    // What is left to run (and to let go of after it) runs now: it holds the
    // Vulkan device.
    m_gpu->Flush();
    // Released last, because giving up the chain and the display mode comes before it. The Vulkan
    // device itself is let go of after this body, when m_gpu is destroyed.
    m_parent->Release();
  }

  static D3DMATRIX Identity() {
    D3DMATRIX identity{};
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
    return identity;
  }

  // Samplers 0 to 15 of the pixel stage, and the displacement-map and
  // vertex samplers, which are kept but not drawn with; -1 for others.
  static int SamplerSlot(DWORD sampler) {
    if (sampler < kSamplerCount) return static_cast<int>(sampler);
    // Numbers 256 to 260 take the five slots after the pixel samplers: 256 goes to kSamplerCount
    // and 260 to kSamplerCount + 4, the last place in m_textures and m_samplerStates.
    if (sampler >= kDisplacementSampler && sampler <= kDisplacementSampler + 4)
      return static_cast<int>(kSamplerCount + sampler - kDisplacementSampler);
    return -1;
  }

  // A chain of the device with a count, or null.
  IDirect3DSwapChain9* Chain(UINT index) {
    std::lock_guard guard(m_lock);
    IDirect3DSwapChain9* chain = nullptr;
    if (index == 0) {
      chain = m_chain;
    } else if (index - 1 < m_additional.size()) {
      chain = m_additional[index - 1];
    }
    // The count is added while m_lock is still held, so Forget cannot take the chain out of the
    // list between the lookup and the count.
    if (chain) chain->AddRef();
    return chain;
  }

  // Whether the device can present now: the Vulkan device lost is a removed
  // device; a display mode other than the one the device was made or reset
  // in loses a Direct3DCreate9 device until it is reset, and is reported to
  // a Direct3DCreate9Ex one, which goes on.
  HRESULT State() {
    // Asked first, because a lost Vulkan device cannot be made good by a change of mode or a
    // reset.
    if (m_gpu->Lost()) return m_ex ? D3DERR_DEVICEREMOVED : D3DERR_DEVICELOST;
    // A loss sticks: if the display goes back to the old mode by itself, a device that is not Ex
    // still has to be reset before it can present.
    if (m_lost) return D3DERR_DEVICELOST;
    D3DDISPLAYMODE now{};
    if (FAILED(m_parent->GetAdapterDisplayMode(m_adapter, &now))) return D3D_OK;  // the adapter's monitor went
    D3DDISPLAYMODE then{};
    {
      std::lock_guard guard(m_lock);
      // Copied under the lock, because Configure writes m_mode on another thread's reset. The
      // comparison then works on two locals.
      then = m_mode;
    }
    if (now.Width == then.Width && now.Height == then.Height && now.RefreshRate == then.RefreshRate &&
        now.Format == then.Format)
      return D3D_OK;
    // Nothing is stored for an Ex device, so it reports the change on each call for as long as the
    // modes differ and stops by itself when they match again.
    if (m_ex) return S_PRESENT_MODE_CHANGED;
    m_lost = true;
    return D3DERR_DEVICELOST;
  }

  // Needs m_lock held and a first target set, since it reads m_targets[0] without a test. For a
  // target of 800 by 600 both rectangles become (0, 0) to (800, 600), with depth 0 to 1.
  void FitToTarget() {
    const CSurface* target = m_targets[0];
    m_viewport = {0, 0, target->Width(), target->Height(), 0.0f, 1.0f};
    m_scissor = Whole(*target);
  }

  // Drops the counts on textures, shaders, streams, indices and declaration, and clears each
  // pointer. The clearing matters for ResetStates, after which the device goes on and would
  // otherwise release them a second time. Targets are left to ReleaseTargets.
  void ReleaseBindings() {
    for (IDirect3DBaseTexture9*& texture : m_textures) {
      if (texture) texture->Release();
      texture = nullptr;
    }
    if (m_vertexShader) m_vertexShader->Release();
    if (m_pixelShader) m_pixelShader->Release();
    m_vertexShader = nullptr;
    m_pixelShader = nullptr;
    for (Stream& stream : m_streams) {
      if (stream.buffer) stream.buffer->Release();
      stream = {};
    }
    if (m_indices) m_indices->Release();
    m_indices = nullptr;
    if (m_declaration) m_declaration->Release();
    m_declaration = nullptr;
  }

  // The states a new or reset device starts with.
  void ResetStates() {
    ReleaseBindings();
    // The array is cleared before the table is applied, so nothing set before a reset survives in
    // a state that the table does not name.
    std::fill(std::begin(m_renderStates), std::end(m_renderStates), 0u);
    const std::pair<D3DRENDERSTATETYPE, DWORD> renderDefaults[] = {
        {D3DRS_ZENABLE, m_parameters.EnableAutoDepthStencil ? 1u : 0u},
        {D3DRS_FILLMODE, 3},   // solid
        {D3DRS_SHADEMODE, 2},  // Gouraud
        {D3DRS_ZWRITEENABLE, TRUE},
        {D3DRS_LASTPIXEL, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO},
        {D3DRS_CULLMODE, D3DCULL_CCW},
        {D3DRS_ZFUNC, 4},      // less or equal
        {D3DRS_ALPHAFUNC, 8},  // always
        {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
        {D3DRS_CLIPPING, TRUE},
        {D3DRS_LIGHTING, TRUE},
        {D3DRS_COLORVERTEX, TRUE},
        {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
        {D3DRS_COLORWRITEENABLE, 0xF},
        {D3DRS_BLENDOP, D3DBLENDOP_ADD},
        {D3DRS_COLORWRITEENABLE1, 0xF},
        {D3DRS_COLORWRITEENABLE2, 0xF},
        {D3DRS_COLORWRITEENABLE3, 0xF},
        {D3DRS_BLENDFACTOR, 0xFFFFFFFF},
        {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
        {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
        {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD},
    };
    for (const auto& [state, value] : renderDefaults) m_renderStates[state] = value;
    for (DWORD stage = 0; stage < kTextureStages; ++stage) {
      DWORD* states = m_stageStates[stage];
      std::fill(states, states + kStageStates, 0u);
      // Stage 0 multiplies the texture with the current color and takes alpha from the texture;
      // the later stages are off. The current color at stage 0 is the diffuse one, so a plain
      // textured draw comes out tinted by its vertices.
      states[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
      states[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
      states[D3DTSS_COLORARG1] = states[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
      states[D3DTSS_COLORARG2] = states[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
      states[D3DTSS_COLORARG0] = states[D3DTSS_ALPHAARG0] = states[D3DTSS_RESULTARG] = D3DTA_CURRENT;
      // Each stage reads the texture coordinate set of its own number.
      states[D3DTSS_TEXCOORDINDEX] = stage;
    }
    // Covers the displacement and vertex slots too. Wrapping and point sampling, with no mipmaps,
    // are the start values, and the anisotropy is 1 because 0 is not a valid level.
    for (DWORD* states : m_samplerStates) {
      std::fill(states, states + kSamplerStates, 0u);
      states[D3DSAMP_ADDRESSU] = states[D3DSAMP_ADDRESSV] = states[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
      states[D3DSAMP_MAGFILTER] = states[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
      states[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
      states[D3DSAMP_MAXANISOTROPY] = 1;
    }
    m_transforms.clear();
    m_fvf = 0;
    std::fill(std::begin(m_vertexFloats), std::end(m_vertexFloats), 0.0f);
    std::fill(std::begin(m_pixelFloats), std::end(m_pixelFloats), 0.0f);
    std::fill(std::begin(m_vertexInts), std::end(m_vertexInts), 0);
    std::fill(std::begin(m_pixelInts), std::end(m_pixelInts), 0);
    std::fill(std::begin(m_vertexBools), std::end(m_vertexBools), FALSE);
    std::fill(std::begin(m_pixelBools), std::end(m_pixelBools), FALSE);
    FitToTarget();
  }

  template <class T, std::size_t N>
  HRESULT SetConstants(T (&store)[N], UINT start, const T* data, UINT count, UINT width) {
    if (!data && count > 0) return D3DERR_INVALIDCALL;
    // The start is widened to 64 bits before it is multiplied, so a large register number cannot
    // wrap back into the array. A range that passes the end is refused as a whole and nothing is
    // written.
    if (static_cast<std::uint64_t>(start) * width + count > N) return D3DERR_INVALIDCALL;
    std::lock_guard guard(m_lock);
    std::copy(data, data + count, store + static_cast<std::size_t>(start) * width);
    return D3D_OK;
  }
  template <class T, std::size_t N>
  HRESULT GetConstants(const T (&store)[N], UINT start, T* data, UINT count, UINT width) {
    if (!data && count > 0) return D3DERR_INVALIDCALL;
    // The same bounds as in SetConstants, so whatever range can be written can be read back.
    if (static_cast<std::uint64_t>(start) * width + count > N) return D3DERR_INVALIDCALL;
    std::lock_guard guard(m_lock);
    std::copy(store + static_cast<std::size_t>(start) * width, store + static_cast<std::size_t>(start) * width + count,
              data);
    return D3D_OK;
  }

  template <class Object, class Interface>
  HRESULT MakeShader(const DWORD* function, shader::Stage stage, Interface** shader) {
    if (!shader) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    if (!function) return D3DERR_INVALIDCALL;
    // The blob carries its own length, as Direct3D 9 byte code does.
    const std::size_t size = shader::MeasureShaderBinary(function, std::size_t{1} << 24);
    if (size == 0) return D3DERR_INVALIDCALL;
    std::shared_ptr<CShaderCode> code = CShaderCode::Create(m_gpu, function, size, stage);
    if (!code) return D3DERR_INVALIDCALL;
    // The shader object takes over the compiled code, which it holds through a shared pointer, and
    // starts with the one count that goes to the caller.
    Object* made = new (std::nothrow) Object(this, std::move(code));
    if (!made) return E_OUTOFMEMORY;
    *shader = made;
    return D3D_OK;
  }

  template <class Interface>
  HRESULT Bind(Interface* shader, Interface** slot) {
    if (shader) {
      auto* ours = dynamic_cast<CShaderObject<Interface>*>(shader);
      if (!ours || !ours->IsOwnedBy(this)) return D3DERR_INVALIDCALL;
      // The new shader is counted before the old one is released, so binding the bound shader
      // again does not delete it.
      shader->AddRef();
    }
    std::lock_guard guard(m_lock);
    if (*slot) (*slot)->Release();
    *slot = shader;
    return D3D_OK;
  }
  template <class Interface>
  HRESULT Bound(Interface* shader, Interface** out) {
    if (!out) return D3DERR_INVALIDCALL;
    std::lock_guard guard(m_lock);
    *out = shader;
    if (shader) shader->AddRef();
    return D3D_OK;
  }

  static const CShaderCode* CodeOf(IDirect3DVertexShader9* shader) {
    // The cast is sound because Bind lets only shaders made by this class into the slots. The
    // result is a bare pointer without a count; Draw uses it with m_lock held, so the shader
    // cannot be unbound meanwhile. Null stands for no shader.
    return shader ? static_cast<CVertexShader*>(shader)->Code().get() : nullptr;
  }
  static const CShaderCode* CodeOf(IDirect3DPixelShader9* shader) {
    return shader ? static_cast<CPixelShader*>(shader)->Code().get() : nullptr;
  }

  bool EnsureDrawing() {
    std::lock_guard guard(m_lock);
    // Made at the first draw, so a device that only copies and fills does not pay for it. If it
    // cannot be made the pointer stays null and the next draw tries again.
    if (!m_drawing) m_drawing = CDrawing::Create(m_gpu);
    return m_drawing != nullptr;
  }

  // A video frame's rectangle to RGB: converted into the target when the
  // sizes match, else into a scratch target of the frame's size and then
  // stretched with the filter asked for.
  HRESULT ConvertVideo(CSurface* source, const RECT& from, CSurface* target, const RECT& to,
                       D3DTEXTUREFILTERTYPE filter) {
    const int layout = VideoLayout(source->Format());
    const VkImageView sampled = source->SampleView();
    if (layout < 0 || !sampled) return D3DERR_INVALIDCALL;
    if (!EnsureDrawing()) return D3DERR_DRIVERINTERNALERROR;
    const UINT width = static_cast<UINT>(from.right - from.left), height = static_cast<UINT>(from.bottom - from.top);
    // Drawing straight into the target needs equal sizes and a target that can be rendered to. A
    // 1920 by 1080 picture going to a 1280 by 720 area is drawn at 1920 by 1080 into a scratch
    // surface first.
    const bool direct = static_cast<UINT>(to.right - to.left) == width &&
                        static_cast<UINT>(to.bottom - to.top) == height && target->TargetView();
    CSurface* drawn = target;
    RECT into = to;
    CSurface* scratch = nullptr;
    if (!direct) {
      const HRESULT made = CSurface::Create(this, m_gpu, width, height, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                            D3DUSAGE_RENDERTARGET, false, &scratch, false);
      if (FAILED(made)) return made;
      drawn = scratch;
      // The scratch surface is as large as the source rectangle and not as the frame, so the
      // picture starts at (0, 0) in it.
      into = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    }
    DWORD extended = 0, size = sizeof extended;
    // The extended format counts only when the surface carries exactly four bytes of it. With
    // none, or with another size, 0 is used.
    if (source->GetPrivateData(QMV_D3D9_VIDEO_EXTENDED_FORMAT, &extended, &size) != D3D_OK || size != sizeof extended)
      extended = 0;
    std::vector<float> constants(kPixelConstantRegisters * 4, 0.0f);
    const float columns = static_cast<float>(source->Width()), rows = static_cast<float>(source->Rows());
    // The constants are laid out in registers of four floats. Register 0 has the size of the
    // texture and its reciprocals, and register 1 the layout number and the picture's height.
    // Rows() is used for the texture size because the image also holds the chroma rows.
    const float head[2][4] = {{columns, rows, 1.0f / columns, 1.0f / rows},
                              {static_cast<float>(layout), static_cast<float>(source->Height()), 0, 0}};
    std::memcpy(constants.data(), head, sizeof head);
    float matrix[3][4] = {};
    VideoMatrix(extended, source->Height(), matrix);
    // Element 8 is the start of register 2, so the three rows of the color matrix fill registers 2
    // to 4 and the sample scale at element 20 is the first value of register 5.
    std::memcpy(constants.data() + 8, matrix, sizeof matrix);
    // Samples to the 8-bit scale: P010 keeps its 10 bits at the top of 16.
    constants[20] = source->Info().vulkan == VK_FORMAT_R16_UNORM ? 65535.0f / 256.0f : 255.0f;
    struct Vertex {
      float x, y, z, rhw, u, v;
    };
    // Direct3D 9 puts pixel centers at whole numbers, so the quad moves by half a pixel to cover
    // its pixels exactly: a left edge of 0 becomes -0.5.
    const float left = static_cast<float>(into.left) - 0.5f, top = static_cast<float>(into.top) - 0.5f;
    const float right = static_cast<float>(into.right) - 0.5f, bottom = static_cast<float>(into.bottom) - 0.5f;
    // Texture coordinates are given in pixels of the frame and not from 0 to 1.
    const float u0 = static_cast<float>(from.left), v0 = static_cast<float>(from.top);
    const float u1 = static_cast<float>(from.right), v1 = static_cast<float>(from.bottom);
    const Vertex quad[4] = {{left, top, 0.5f, 1, u0, v0},
                            {right, top, 0.5f, 1, u1, v0},
                            {right, bottom, 0.5f, 1, u1, v1},
                            {left, bottom, 0.5f, 1, u0, v1}};
    DrawRequest request;
    request.target = {drawn->TargetView(), drawn->Info().vulkan, drawn->Width(), drawn->Height()};
    request.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN;
    request.vertexCount = 4;
    // The vertices and the constants are locals of this method, so the request is good only until
    // it returns.
    request.vertices = reinterpret_cast<const std::uint8_t*>(quad);
    request.stride = sizeof(Vertex);
    FormatFromFvf(D3DFVF_XYZRHW | D3DFVF_TEX1, &request.format);
    request.pixelShader = m_drawing->VideoShader();
    request.pixelConstants = constants.data();
    // The view takes the full rows of the image, chroma included, to match the size in register 0.
    // Clamping keeps samples at the border from wrapping round to the opposite edge.
    request.textures[0] = {sampled, source->Info().vulkan, source->Width(), source->Rows()};
    request.samplers[0].addressU = request.samplers[0].addressV = D3DTADDRESS_CLAMP;
    request.cull = D3DCULL_NONE;
    request.viewport = {static_cast<DWORD>(into.left), static_cast<DWORD>(into.top), width, height, 0.0f, 1.0f};
    HRESULT hr = request.target.view ? m_drawing->Draw(request) : D3DERR_INVALIDCALL;
    // The scratch surface is already RGB, so this call takes the blit path of StretchRect and does
    // not come back here. It checks the target and the filter as for any other stretch.
    if (SUCCEEDED(hr) && scratch) hr = StretchRect(scratch, nullptr, target, &to, filter);
    if (scratch) scratch->Release();
    return hr;
  }

  // The vertex format set now: the declaration's, else the flexible one's.
  bool CurrentFormat(VertexFormat* format) {
    std::lock_guard guard(m_lock);
    if (m_declaration) {
      *format = static_cast<CVertexDeclaration*>(m_declaration)->Format();
      return true;
    }
    return FormatFromFvf(m_fvf, format);
  }

  // The topology of a primitive type and the vertices `count` of them take.
  static bool Primitives(D3DPRIMITIVETYPE type, UINT count, VkPrimitiveTopology* topology, UINT* vertices) {
    struct Kind {
      D3DPRIMITIVETYPE type;
      VkPrimitiveTopology topology;
      // The vertices needed are each * count + more. Five lines of a strip take 1 * 5 + 1 = 6
      // vertices, and four triangles of a list take 3 * 4 = 12.
      std::uint64_t each, more;
    };
    static constexpr Kind kKinds[] = {
        {D3DPT_POINTLIST, VK_PRIMITIVE_TOPOLOGY_POINT_LIST, 1, 0},
        {D3DPT_LINELIST, VK_PRIMITIVE_TOPOLOGY_LINE_LIST, 2, 0},
        {D3DPT_LINESTRIP, VK_PRIMITIVE_TOPOLOGY_LINE_STRIP, 1, 1},
        {D3DPT_TRIANGLELIST, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, 3, 0},
        {D3DPT_TRIANGLESTRIP, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, 1, 2},
        {D3DPT_TRIANGLEFAN, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN, 1, 2},
    };
    for (const Kind& kind : kKinds) {
      if (kind.type != type) continue;
      // Worked out in 64 bits, so a huge count cannot wrap to a small number and slip under the
      // limit of 16777216 vertices.
      const std::uint64_t n = kind.each * count + kind.more;
      if (n > (1u << 24)) return false;
      *topology = kind.topology;
      *vertices = count == 0 ? 0 : static_cast<UINT>(n);
      return true;
    }
    return false;
  }

  // `count` indices from `start` on, each added to `base`; false when they
  // reach past the bytes or below vertex 0.
  static bool ReadIndices(const std::uint8_t* bytes, std::size_t size, D3DFORMAT format, UINT start, UINT count,
                          INT base, std::vector<UINT>* order) {
    const std::size_t width = format == D3DFMT_INDEX16 ? 2 : 4;
    // Start and count are added in 64 bits. With 16-bit indices, three from start 6 need (6 + 3) *
    // 2 = 18 bytes.
    if ((static_cast<std::uint64_t>(start) + count) * width > size) return false;
    order->resize(count);
    for (UINT i = 0; i < count; ++i) {
      std::uint32_t index = 0;
      if (width == 2) {
        std::uint16_t narrow = 0;
        // Copied byte by byte, because the caller's memory need not be aligned for the index type.
        std::memcpy(&narrow, bytes + (static_cast<std::size_t>(start) + i) * 2, 2);
        index = narrow;
      } else {
        std::memcpy(&index, bytes + (static_cast<std::size_t>(start) + i) * 4, 4);
      }
      // Signed and 64 bits wide, since the base may be negative: index 3 with base -5 gives -2 and
      // is refused rather than wrapping to a huge vertex number.
      const std::int64_t vertex = static_cast<std::int64_t>(index) + base;
      if (vertex < 0 || vertex > 0xFFFFFFFFll) return false;
      (*order)[i] = static_cast<UINT>(vertex);
    }
    return true;
  }

  // The vertices numbered in `order`, each joined from the streams its
  // fields lie in (stream 0 from `memory` when given), then drawn. A vertex
  // reaching past its stream's bytes refuses the draw.
  HRESULT DrawFromStreams(VkPrimitiveTopology topology, const std::vector<UINT>& order, const std::uint8_t* memory,
                          std::size_t memorySize, UINT memoryStride = 0) {
    VertexFormat format;
    if (!CurrentFormat(&format)) return D3DERR_INVALIDCALL;
    struct Source {
      const std::uint8_t* bytes = nullptr;
      std::size_t size = 0;
      UINT stride = 0;
      UINT need = 0;  // bytes of a vertex the fields read
      UINT base = 0;  // where its fields go in the joined vertex
      bool used = false;
    };
    Source sources[kStreams];
    std::vector<IDirect3DVertexBuffer9*> held;
    {
      std::lock_guard guard(m_lock);
      for (const VertexElement& element : format.elements) {
        Source& source = sources[element.stream];
        // Raised for each field, before the test for a stream already seen, because later fields
        // of the same stream may reach further. The stream number is below kStreams, as
        // FormatFromDeclaration refuses others and flexible formats use stream 0.
        source.need = std::max(source.need, element.offset + VertexFormatBytes(element.format));
        if (source.used) continue;
        source.used = true;
        if (element.stream == 0 && memory) {
          // The memory takes the place of stream 0, so a buffer bound there is not looked at. The
          // need found so far is carried over and may still grow with later fields.
          source = {memory, memorySize, memoryStride, source.need, 0, true};
          continue;
        }
        const Stream& stream = m_streams[element.stream];
        auto* buffer = static_cast<CVertexBuffer*>(stream.buffer);
        if (!buffer) continue;  // refused below
        buffer->AddRef();
        // The counts keep the buffers' bytes alive once the lock is released, until the vertices
        // are copied. They are dropped below on success and on failure.
        held.push_back(buffer);
        const std::size_t size = buffer->Bytes().size();
        // The offset is cut to the buffer's size, so the pointer stays within its bytes. An offset
        // of 5000 in a buffer of 4096 leaves a size of 0, and the draw is then refused.
        source.bytes = buffer->Bytes().data() + std::min<std::size_t>(stream.offset, size);
        source.size = size - std::min<std::size_t>(stream.offset, size);
        source.stride = stream.stride;
      }
    }
    HRESULT hr = D3D_OK;
    UINT stride = 0;
    for (Source& source : sources) {
      if (!source.used) continue;
      // A stream that the format reads but that has no buffer or no stride refuses the draw. The
      // loop runs on, and the joining below is skipped.
      if (!source.bytes || source.stride == 0) hr = D3DERR_INVALIDCALL;
      source.base = stride;
      // Each stream's part is rounded up to four bytes. With 18 bytes from stream 0 and 8 from
      // stream 1, the bases are 0 and 20 and the joined stride is 28.
      stride += (source.need + 3) & ~3u;
    }
    std::vector<std::uint8_t> joined;
    if (SUCCEEDED(hr) && stride > 0) {
      joined.assign(static_cast<std::size_t>(order.size()) * stride, 0);
      for (std::size_t i = 0; i < order.size() && SUCCEEDED(hr); ++i) {
        for (const Source& source : sources) {
          if (!source.used) continue;
          // Only the bytes that the fields read must be there, not a full stride. Vertex 3 at a
          // stride of 20 starts at 60, and with 16 bytes needed it fits in a stream of 76 bytes.
          const std::uint64_t at = static_cast<std::uint64_t>(order[i]) * source.stride;
          if (at + source.need > source.size) {
            hr = D3DERR_INVALIDCALL;
            break;
          }
          std::memcpy(joined.data() + i * stride + source.base, source.bytes + at, source.need);
        }
      }
    }
    for (IDirect3DVertexBuffer9* buffer : held) buffer->Release();
    if (FAILED(hr)) return hr;
    if (stride == 0) return D3DERR_INVALIDCALL;  // a vertex of no fields
    for (VertexElement& element : format.elements) {
      // The fields move from their place in the stream to their place in the joined vertex. In the
      // example of 18 and 8 bytes, a field at offset 0 of stream 1 ends up at offset 20.
      element.offset += sources[element.stream].base;
      element.stream = 0;
    }
    format.size = stride;
    return Draw(topology, format, static_cast<UINT>(order.size()), joined.data(), stride);
  }

  // One draw with the states set now.
  HRESULT Draw(VkPrimitiveTopology topology, const VertexFormat& format, UINT vertexCount, const std::uint8_t* vertices,
               UINT stride) {
    // Comes before the request is built, since m_drawing may not exist yet. Everything after it
    // runs under m_lock up to the end of the draw, so the objects and constants the request points
    // to cannot change or go.
    if (!EnsureDrawing()) return D3DERR_DRIVERINTERNALERROR;
    std::lock_guard guard(m_lock);
    CSurface* target = m_targets[0];
    DrawRequest request;
    request.target = {target->TargetView(), target->Info().vulkan, target->Width(), target->Height()};
    // A surface without a view for drawing cannot be a target, so the call is refused before the
    // states are gathered.
    if (!request.target.view) return D3DERR_INVALIDCALL;
    request.topology = topology;
    request.vertexCount = vertexCount;
    request.vertices = vertices;
    request.stride = stride;
    request.format = format;
    request.vertexShader = CodeOf(m_vertexShader);
    request.pixelShader = CodeOf(m_pixelShader);
    request.vertexConstants = m_vertexFloats;
    request.pixelConstants = m_pixelFloats;
    // Just the pixel samplers are passed on. An empty slot fails both casts and keeps the
    // request's default texture, though its sampler states are still copied.
    for (DWORD i = 0; i < kSamplerCount; ++i) {
      if (CTexture* flat = dynamic_cast<CTexture*>(m_textures[i])) {
        // Only the topmost level of a texture is handed over, for flat and volume textures alike.
        CSurface* level = flat->LevelAt(0);
        request.textures[i] = {level->SampleView(), level->Info().vulkan, level->Width(), level->Height()};
      } else if (CVolumeTexture* volume = dynamic_cast<CVolumeTexture*>(m_textures[i])) {
        CVolume* level = volume->LevelAt(0);
        request.textures[i] = {level->SampleView(), level->VulkanFormat(), level->Width(), level->Height(), true};
      }
      const DWORD* states = m_samplerStates[i];
      request.samplers[i] = {states[D3DSAMP_ADDRESSU],    states[D3DSAMP_ADDRESSV],  states[D3DSAMP_ADDRESSW],
                             states[D3DSAMP_BORDERCOLOR], states[D3DSAMP_MAGFILTER], states[D3DSAMP_MINFILTER],
                             states[D3DSAMP_MIPFILTER]};
    }
    // The first stage is the only one drawn with, so settings of the later stages have no effect
    // on the picture.
    const DWORD* stage = m_stageStates[0];
    request.stage = {stage[D3DTSS_COLOROP], stage[D3DTSS_COLORARG1], stage[D3DTSS_COLORARG2],
                     stage[D3DTSS_ALPHAOP], stage[D3DTSS_ALPHAARG1], stage[D3DTSS_ALPHAARG2]};
    request.textureFactor = m_renderStates[D3DRS_TEXTUREFACTOR];
    BlendState& blend = request.blend;
    // The switch states are stored as whole numbers, and any value other than 0 turns them on.
    blend.enable = m_renderStates[D3DRS_ALPHABLENDENABLE] != 0;
    blend.source = m_renderStates[D3DRS_SRCBLEND];
    blend.dest = m_renderStates[D3DRS_DESTBLEND];
    blend.op = m_renderStates[D3DRS_BLENDOP];
    blend.separateAlpha = m_renderStates[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
    blend.sourceAlpha = m_renderStates[D3DRS_SRCBLENDALPHA];
    blend.destAlpha = m_renderStates[D3DRS_DESTBLENDALPHA];
    blend.opAlpha = m_renderStates[D3DRS_BLENDOPALPHA];
    // This is the mask of target 0, the one target a draw writes to.
    blend.writeMask = m_renderStates[D3DRS_COLORWRITEENABLE];
    blend.factor = m_renderStates[D3DRS_BLENDFACTOR];
    request.alphaTest = {m_renderStates[D3DRS_ALPHATESTENABLE] != 0, m_renderStates[D3DRS_ALPHAFUNC],
                         m_renderStates[D3DRS_ALPHAREF]};
    request.cull = m_renderStates[D3DRS_CULLMODE];
    request.viewport = m_viewport;
    request.scissorTest = m_renderStates[D3DRS_SCISSORTESTENABLE] != 0;
    request.scissor = m_scissor;
    return m_drawing->Draw(request);
  }

  void ReleaseTargets() {
    for (CSurface*& target : m_targets) {
      if (target) target->Release();
      target = nullptr;
    }
  }

  // A surface of this device, or null.
  CSurface* Mine(IDirect3DSurface9* surface) {
    if (!surface) return nullptr;
    CSurface* ours = static_cast<CSurface*>(surface);
    return ours->IsOwnedBy(this) ? ours : nullptr;
  }

  bool Copy(CSurface* source, const RECT& from, CSurface* target, const RECT& to, int extraRows) {
    const VkImage from_image = source->Image(), to_image = target->Image();
    return m_gpu->Record([&](VkCommandBuffer commands) {
      VkImageCopy region{};
      region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      region.srcOffset = {from.left, from.top, 0};
      region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      region.dstOffset = {to.left, to.top, 0};
      // The extent comes from the source rectangle alone, so `to` serves only for its corner. The
      // callers have checked that both lie inside their surfaces; extraRows adds the chroma rows
      // of a planar frame.
      region.extent = {static_cast<std::uint32_t>(from.right - from.left),
                       static_cast<std::uint32_t>(from.bottom - from.top + extraRows), 1};
      vkCmdCopyImage(commands, from_image, VK_IMAGE_LAYOUT_GENERAL, to_image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
    });
  }

  // Takes one of two ways: a clear recorded on the device for a whole surface of a few formats, or
  // pixels packed here and written into the rectangle. The rectangle must have been checked, as
  // its size is used without a test.
  HRESULT Fill(CSurface* surface, const RECT& rect, D3DCOLOR color) {
    // A whole surface of a format whose clear gives the bytes the packing
    // below gives is cleared on the device.
    const VkFormat format = surface->Info().vulkan;
    const bool clears = format == VK_FORMAT_B8G8R8A8_UNORM || format == VK_FORMAT_R8G8B8A8_UNORM ||
                        format == VK_FORMAT_R16G16B16A16_SFLOAT || format == VK_FORMAT_R32G32B32A32_SFLOAT;
    if (clears && !surface->Info().reordered && rect.left == 0 && rect.top == 0 &&
        rect.right == static_cast<LONG>(surface->Width()) && rect.bottom == static_cast<LONG>(surface->Height())) {
      VkClearColorValue value{};
      // The clear value is given by channel name, red first, and Vulkan puts it in the format's
      // own order. The color 0xFF336699 gives 51, 102 and 153 out of 255, or 0.2, 0.4 and 0.6,
      // with an alpha of 1.
      value.float32[0] = static_cast<float>((color >> 16) & 0xFF) / 255.0f;
      value.float32[1] = static_cast<float>((color >> 8) & 0xFF) / 255.0f;
      value.float32[2] = static_cast<float>(color & 0xFF) / 255.0f;
      value.float32[3] = static_cast<float>(color >> 24) / 255.0f;
      const VkImage image = surface->Image();
      const bool ran = m_gpu->Record([&](VkCommandBuffer commands) {
        const VkImageSubresourceRange whole{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdClearColorImage(commands, image, VK_IMAGE_LAYOUT_GENERAL, &value, 1, &whole);
      });
      return ran ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
    }
    // Sixteen bytes hold one pixel of the widest format, four 32-bit floats. A format that
    // PackColor cannot pack refuses the fill before any memory is taken.
    std::uint8_t sample[16];
    if (!PackColor(surface->Info().vulkan, color, sample)) return D3DERR_INVALIDCALL;
    const UINT bytes = surface->BytesPerSample();
    const std::size_t count = static_cast<std::size_t>(rect.right - rect.left) * (rect.bottom - rect.top);
    // The block is tightly packed, with no padding between rows: 64 by 32 pixels of 4 bytes each
    // make 8192 bytes.
    std::vector<std::uint8_t> pixels(count * bytes);
    for (std::size_t i = 0; i < count; ++i) std::memcpy(pixels.data() + i * bytes, sample, bytes);
    return surface->Write(rect, pixels.data()) ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
  }

  IDirect3D9Ex* m_parent;
  std::shared_ptr<CVulkanDevice> m_gpu;
  bool m_ex;
  UINT m_adapter;
  HWND m_focus;
  DWORD m_flags;
  // As last accepted by Configure, which stores them only once the chain and the display mode are
  // settled.
  D3DPRESENT_PARAMETERS m_parameters{};
  D3DDISPLAYMODE m_mode{};  // when made or reset
  bool m_tookMode = false;  // the screen has this device's full-screen mode
  // Set by State() when the display mode has changed under a device that is not Ex, and cleared by
  // Configure. Atomic because State() reads and writes it outside m_lock.
  std::atomic<bool> m_lost{false};
  // Guards the targets, bindings, states, constants, transforms and the list of additional chains.
  // It has to be recursive, as MultiplyTransform calls GetTransform with it held.
  std::recursive_mutex m_lock;
  CSwapChain* m_chain = nullptr;          // the device's own
  std::vector<CSwapChain*> m_additional;  // without counts: each tells when it goes
  // Each one set holds a count. From the first successful Configure until the destructor the first
  // is not null, and SetViewport, Clear and Draw use it without a test.
  CSurface* m_targets[kRenderTargets] = {};
  std::unique_ptr<CDrawing> m_drawing;
  DWORD m_renderStates[kRenderStates] = {};
  DWORD m_stageStates[kTextureStages][kStageStates] = {};
  // The five slots after the pixel samplers are for the numbers 256 to 260; see SamplerSlot.
  DWORD m_samplerStates[kSamplerCount + 5][kSamplerStates] = {};
  IDirect3DBaseTexture9* m_textures[kSamplerCount + 5] = {};
  IDirect3DVertexShader9* m_vertexShader = nullptr;
  IDirect3DPixelShader9* m_pixelShader = nullptr;
  // Four floats for each register, flat, so that Draw can pass the array on as it is.
  float m_vertexFloats[kVertexConstantRegisters * 4] = {};
  float m_pixelFloats[kPixelConstantRegisters * 4] = {};
  int m_vertexInts[16 * 4] = {};
  int m_pixelInts[16 * 4] = {};
  BOOL m_vertexBools[16] = {};
  BOOL m_pixelBools[16] = {};
  std::map<DWORD, D3DMATRIX> m_transforms;
  DWORD m_fvf = 0;
  struct Stream {
    // Holds a count while set; DrawFromStreams adds another for the time of a draw.
    IDirect3DVertexBuffer9* buffer = nullptr;
    UINT offset = 0, stride = 0;
  };
  Stream m_streams[kStreams];
  IDirect3DIndexBuffer9* m_indices = nullptr;
  IDirect3DVertexDeclaration9* m_declaration = nullptr;
  D3DVIEWPORT9 m_viewport{};
  RECT m_scissor{};
  // Set by BeginScene and cleared by EndScene. While it is set, PresentState refuses.
  std::atomic<bool> m_inScene{false};
  std::atomic<INT> m_priority{0};
  std::atomic<UINT> m_latency{0};
  bool m_dialogs = false;
  // Starts at 1 for the creator, which CreateDevice passes on to its caller or releases if
  // Configure fails.
  std::atomic<ULONG> m_refs{1};
};

}  // namespace

HRESULT CreateDevice(IDirect3D9Ex* parent, std::shared_ptr<CVulkanInstance> vulkan, bool ex, UINT adapter,
                     HWND focusWindow, DWORD behaviorFlags, D3DPRESENT_PARAMETERS* parameters,
                     const D3DDISPLAYMODEEX* fullscreenMode, IDirect3DDevice9Ex** device) {
  *device = nullptr;
  // The Vulkan device is made before the object that will own it, so the constructor can rely on
  // having one and has no failure of its own to report.
  std::shared_ptr<CVulkanDevice> gpu = CVulkanDevice::Create(std::move(vulkan));
  if (!gpu) return D3DERR_NOTAVAILABLE;
  CDevice* result = new (std::nothrow) CDevice(parent, std::move(gpu), ex, adapter, focusWindow, behaviorFlags);
  if (!result) return E_OUTOFMEMORY;
  const HRESULT hr = result->Configure(parameters, fullscreenMode);
  if (FAILED(hr)) {
    // Drops the only count, so the destructor runs and undoes what Configure had done up to its
    // failure, a switch of the display mode included. The caller's pointer stays null.
    result->Release();
    return hr;
  }
  *device = result;
  return D3D_OK;
}

bool ReportDeviceLoss(IDirect3DDevice9* device) {
  // The cast gives null for a null pointer and for devices of another implementation, and both are
  // answered with false.
  auto* ours = dynamic_cast<CDevice*>(device);
  if (!ours) return false;
  // From now on State() reports the loss, and a reset cannot undo it: Reset and ResetEx fail as
  // long as the Vulkan device is marked lost.
  ours->MarkRemoved();
  return true;
}

}  // namespace qmv::platform::d3d9
