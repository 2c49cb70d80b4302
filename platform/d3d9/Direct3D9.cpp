// The Direct3D object: adapters (one per monitor, all drawing with the
// chosen Vulkan device), their modes, the formats they take and their caps.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/d3d9/Device.h"
#include "platform/d3d9/Formats.h"
#include "platform/d3d9/VulkanInstance.h"
#include "platform/d3d9/d3d9.h"
#include "platform/modules/libloaderapi.h"
#include "platform/user/Monitors.h"

namespace {

using namespace qmv::platform::d3d9;
namespace user = qmv::platform::user;

// Reduces a monitor mode to one of two formats: 16 bits per pixel is R5G6B5, and any other depth
// counts as X8R8G8B8. The mode queries below compare against this result, so asking them for some
// other format finds no mode.
D3DFORMAT ModeFormat(const user::DisplayMode& mode) { return mode.bpp == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8; }

// A monitor that lists no modes gets a one-entry list with its current mode, so the callers that
// count and number modes have at least one to work with.
std::vector<user::DisplayMode> ModesOf(const user::MonitorDesc& monitor) {
  return monitor.modes.empty() ? std::vector<user::DisplayMode>{monitor.mode} : monitor.modes;
}

// One reference-counted object behind both interfaces: IDirect3D9Ex derives from IDirect3D9, so
// the Ex methods can build on the plain ones. Answers about formats and caps come from the shared
// Vulkan instance, while monitors are asked for again on each call and not cached. After
// construction only the reference count changes.
class CDirect3D9 final : public IDirect3D9Ex {
 public:
  // `ex`: made by Direct3DCreate9Ex; its devices keep working through display
  // changes instead of being lost.
  CDirect3D9(std::shared_ptr<CVulkanInstance> vulkan, bool ex) : m_vulkan(std::move(vulkan)), m_ex(ex) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // The class implements the Ex interface in either case, but an object of Direct3DCreate9
    // refuses to hand it out. A program that probes for IDirect3D9Ex therefore sees which kind it
    // holds.
    if (riid == IID_IUnknown || riid == __uuidof(IDirect3D9) || (m_ex && riid == __uuidof(IDirect3D9Ex))) {
      *ppv = static_cast<IDirect3D9Ex*>(this);
      // The caller owns the pointer it gets and must release it, as COM asks.
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    // The new count goes into a local because `delete this` ends the life of m_refs; reading the
    // member for the return value would touch freed memory.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  STDMETHODIMP RegisterSoftwareDevice(void*) override { return D3DERR_NOTAVAILABLE; }
  STDMETHODIMP_(UINT) GetAdapterCount() override { return static_cast<UINT>(user::MonitorCount()); }

  // The adapters share one Vulkan device, so they report the same names, version and ids. Only
  // DeviceName depends on Adapter: adapter 0 is \\.\DISPLAY1.
  STDMETHODIMP GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER9* pIdentifier) override {
    if (!pIdentifier || Adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    const VulkanDeviceInfo& info = m_vulkan->Info();
    // Clearing first leaves the driver version at zero when the caller passes
    // D3DENUM_NO_DRIVERVERSION and the block below is skipped.
    std::memset(pIdentifier, 0, sizeof *pIdentifier);
    // snprintf cuts a name that is too long for the fixed array and still ends it with a zero,
    // which strncpy would not do.
    std::snprintf(pIdentifier->Driver, sizeof pIdentifier->Driver, "%s",
                  info.driverName.empty() ? "vulkan" : info.driverName.c_str());
    std::snprintf(pIdentifier->Description, sizeof pIdentifier->Description, "%s", info.name.c_str());
    std::snprintf(pIdentifier->DeviceName, sizeof pIdentifier->DeviceName, "\\\\.\\DISPLAY%u", Adapter + 1);
    if (!(Flags & D3DENUM_NO_DRIVERVERSION)) {
      // Packs the version as Windows does, two 16-bit halves to a part: a driver version of 1.2.3
      // gives HighPart 0x00010002 and LowPart 3.
      pIdentifier->DriverVersion.HighPart =
          static_cast<LONG>(VK_API_VERSION_MAJOR(info.driverVersion) << 16 | VK_API_VERSION_MINOR(info.driverVersion));
      pIdentifier->DriverVersion.LowPart = VK_API_VERSION_PATCH(info.driverVersion);
    }
    pIdentifier->VendorId = info.vendorId;
    pIdentifier->DeviceId = info.deviceId;
    // Copies the 16 bytes of a GUID, so the uuid of the Vulkan device has to hold at least that
    // many.
    std::memcpy(&pIdentifier->DeviceIdentifier, info.uuid, sizeof pIdentifier->DeviceIdentifier);
    pIdentifier->WHQLLevel = (Flags & D3DENUM_WHQL_LEVEL) ? 1 : 0;
    return D3D_OK;
  }

  // Counts with the same ModeFormat test that EnumAdapterModes numbers by. The two must stay in
  // step, since programs take the count as the end of their enumeration loop.
  STDMETHODIMP_(UINT) GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) override {
    // One snapshot serves both the range check and the indexing, so a monitor that goes away in
    // between cannot make the index stale.
    const std::vector<user::MonitorDesc> monitors = user::Monitors();
    if (Adapter >= monitors.size()) return 0;
    UINT count = 0;
    for (const user::DisplayMode& mode : ModesOf(monitors[Adapter]))
      if (ModeFormat(mode) == Format) ++count;
    return count;
  }

  // Mode numbers only the modes of the given format, not the monitor's whole list. With modes of
  // 32, 16 and 32 bits, Mode 1 of X8R8G8B8 is the third entry: the first match raises index to 1,
  // the 16-bit one is skipped, and the next match equals Mode.
  STDMETHODIMP EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) override {
    const std::vector<user::MonitorDesc> monitors = user::Monitors();
    if (!pMode || Adapter >= monitors.size()) return D3DERR_INVALIDCALL;
    if (!IsDisplayFormat(Format)) return D3DERR_NOTAVAILABLE;
    UINT index = 0;
    for (const user::DisplayMode& mode : ModesOf(monitors[Adapter])) {
      if (ModeFormat(mode) != Format) continue;
      if (index++ == Mode) {
        *pMode = {mode.width, mode.height, mode.refresh, Format};
        return D3D_OK;
      }
    }
    // Tells two failures apart: the adapter has no mode of this format, or it has some and Mode is
    // past the last of them.
    return index == 0 ? D3DERR_NOTAVAILABLE : D3DERR_INVALIDCALL;
  }

  STDMETHODIMP GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override {
    const std::vector<user::MonitorDesc> monitors = user::Monitors();
    if (!pMode || Adapter >= monitors.size()) return D3DERR_INVALIDCALL;
    // The format is derived from the bit depth by ModeFormat, so the current mode is reported in
    // the same terms as the enumerated ones.
    const user::DisplayMode& mode = monitors[Adapter].mode;
    *pMode = {mode.width, mode.height, mode.refresh, ModeFormat(mode)};
    return D3D_OK;
  }

  STDMETHODIMP CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat, D3DFORMAT BackBufferFormat,
                               BOOL bWindowed) override {
    // CheckAdapter comes first in the Check methods, so a bad adapter or device type decides the
    // result before any format is looked at.
    if (const HRESULT hr = CheckAdapter(Adapter, DevType); FAILED(hr)) return hr;
    if (!IsDisplayFormat(AdapterFormat)) return D3DERR_NOTAVAILABLE;
    // A windowed device may take the display's format by leaving it unknown.
    if (BackBufferFormat == D3DFMT_UNKNOWN) return bWindowed ? D3D_OK : D3DERR_INVALIDCALL;
    if (!IsBackBufferFormat(BackBufferFormat)) return D3DERR_NOTAVAILABLE;
    // For a known back buffer format windowed and full-screen devices get the same answer: it
    // depends on whether Vulkan can draw into the format.
    return Supports(DescribeFormat(BackBufferFormat).vulkan, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT)
               ? D3D_OK
               : D3DERR_NOTAVAILABLE;
  }

  // Sorts the format by kind first. Depth and video formats have short rules of their own and
  // return early; a colour format goes on to collect the Vulkan features its usage bits need,
  // which are then tested together.
  STDMETHODIMP CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                                 D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override {
    if (const HRESULT hr = CheckAdapter(Adapter, DeviceType); FAILED(hr)) return hr;
    if (!IsDisplayFormat(AdapterFormat)) return D3DERR_NOTAVAILABLE;
    const FormatInfo format = DescribeFormat(CheckFormat);
    if (format.kind == FormatKind::Unknown) return D3DERR_NOTAVAILABLE;
    if (RType != D3DRTYPE_SURFACE && RType != D3DRTYPE_TEXTURE && RType != D3DRTYPE_VOLUMETEXTURE &&
        RType != D3DRTYPE_CUBETEXTURE)
      return D3DERR_NOTAVAILABLE;
    if (format.kind == FormatKind::Depth) {
      // A depth format is accepted only when depth-stencil usage is asked for, so a query for a
      // plain depth texture fails. The other usage bits play no part in this branch.
      if (!(Usage & D3DUSAGE_DEPTHSTENCIL) || RType == D3DRTYPE_VOLUMETEXTURE) return D3DERR_NOTAVAILABLE;
      return Supports(format.vulkan, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    // Depth formats have returned by now, so this turns away colour and video formats asked for as
    // depth buffers.
    if (Usage & D3DUSAGE_DEPTHSTENCIL) return D3DERR_NOTAVAILABLE;
    // Volumes are read, never drawn into, and their levels are the program's.
    if (RType == D3DRTYPE_VOLUMETEXTURE && (Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP)))
      return D3DERR_NOTAVAILABLE;
    if (format.kind == FormatKind::Video) {
      // Video frames are plain surfaces and decoder targets; they are read by
      // StretchRect, never sampled as textures.
      if (RType != D3DRTYPE_SURFACE || (Usage & ~static_cast<DWORD>(D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC)))
        return D3DERR_NOTAVAILABLE;
      // Frames are read through sampled images, so both planes must allow sampling. An undefined
      // chroma format means there is no second image to check.
      const bool planes =
          Supports(format.vulkan, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) &&
          (format.chroma == VK_FORMAT_UNDEFINED || Supports(format.chroma, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT));
      return planes ? D3D_OK : D3DERR_NOTAVAILABLE;
    }
    // Grows with the usage bits. A texture asked for with D3DUSAGE_RENDERTARGET and
    // D3DUSAGE_QUERY_FILTER ends up needing both transfer bits, sampling, colour attachment and
    // linear filtering, and a single missing one refuses it.
    VkFormatFeatureFlags needed = VK_FORMAT_FEATURE_TRANSFER_SRC_BIT | VK_FORMAT_FEATURE_TRANSFER_DST_BIT;
    // A plain surface is only copied, so a format that cannot be sampled can still pass for
    // D3DRTYPE_SURFACE.
    if (RType != D3DRTYPE_SURFACE) needed |= VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    if (Usage & D3DUSAGE_RENDERTARGET) {
      // A format marked `reordered` is refused as a render target whatever Vulkan says about its
      // colour attachment support.
      if (format.reordered) return D3DERR_NOTAVAILABLE;
      needed |= VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT;
    }
    if (Usage & D3DUSAGE_QUERY_FILTER) needed |= VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT;
    if (Usage & D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING) needed |= VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT;
    if (Usage & D3DUSAGE_QUERY_VERTEXTEXTURE) needed |= VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
    // sRGB reading and writing is offered for the two 8-bit four-channel formats alone; another
    // format fails even if its other features are there.
    if ((Usage & (D3DUSAGE_QUERY_SRGBREAD | D3DUSAGE_QUERY_SRGBWRITE)) && format.vulkan != VK_FORMAT_B8G8R8A8_UNORM &&
        format.vulkan != VK_FORMAT_R8G8B8A8_UNORM)
      return D3DERR_NOTAVAILABLE;
    if (Usage & D3DUSAGE_QUERY_LEGACYBUMPMAP) return D3DERR_NOTAVAILABLE;
    if (!Supports(format.vulkan, needed)) return D3DERR_NOTAVAILABLE;
    // Asked last because D3DOK_NOAUTOGEN is a success code: the texture can be made, but its mip
    // levels will not be generated. FAILED() is false for it, so a caller has to compare the
    // value. Making levels takes blits from and to the image with linear filtering.
    if ((Usage & D3DUSAGE_AUTOGENMIPMAP) &&
        !Supports(format.vulkan, VK_FORMAT_FEATURE_BLIT_SRC_BIT | VK_FORMAT_FEATURE_BLIT_DST_BIT |
                                     VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT))
      return D3DOK_NOAUTOGEN;
    return D3D_OK;
  }

  STDMETHODIMP CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, BOOL,
                                          D3DMULTISAMPLE_TYPE MultiSampleType, DWORD* pQualityLevels) override {
    if (const HRESULT hr = CheckAdapter(Adapter, DeviceType); FAILED(hr)) return hr;
    if (DescribeFormat(SurfaceFormat).kind == FormatKind::Unknown) return D3DERR_INVALIDCALL;
    // One sample per pixel is the only choice, and it has one quality level. The windowed flag has
    // no name because it does not affect the answer.
    if (MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_NOTAVAILABLE;
    if (pQualityLevels) *pQualityLevels = 1;
    return D3D_OK;
  }

  STDMETHODIMP CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                      D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) override {
    if (const HRESULT hr = CheckAdapter(Adapter, DeviceType); FAILED(hr)) return hr;
    // Compares kinds only: a colour format goes with any depth format. Whether the device supports
    // either of them is CheckDeviceFormat's to answer.
    if (!IsDisplayFormat(AdapterFormat) || DescribeFormat(RenderTargetFormat).kind != FormatKind::Color ||
        DescribeFormat(DepthStencilFormat).kind != FormatKind::Depth)
      return D3DERR_NOTAVAILABLE;
    return D3D_OK;
  }

  STDMETHODIMP CheckDeviceFormatConversion(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SourceFormat,
                                           D3DFORMAT TargetFormat) override {
    if (const HRESULT hr = CheckAdapter(Adapter, DeviceType); FAILED(hr)) return hr;
    const FormatInfo source = DescribeFormat(SourceFormat), target = DescribeFormat(TargetFormat);
    // The source may be a video format but the target may not, so the conversion goes from video
    // to colour and never back.
    if ((source.kind != FormatKind::Color && source.kind != FormatKind::Video) || target.kind != FormatKind::Color)
      return D3DERR_NOTAVAILABLE;
    // The conversion is drawn into the target, hence the colour attachment test; the source is not
    // asked about here.
    return Supports(target.vulkan, VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT) ? D3D_OK : D3DERR_NOTAVAILABLE;
  }

  STDMETHODIMP GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) override {
    if (!pCaps) return D3DERR_INVALIDCALL;
    if (const HRESULT hr = CheckAdapter(Adapter, DeviceType); FAILED(hr)) return hr;
    FillCaps(Adapter, pCaps);
    return D3D_OK;
  }

  STDMETHODIMP_(HMONITOR) GetAdapterMonitor(UINT Adapter) override { return user::MonitorHandle(Adapter); }

  STDMETHODIMP CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                            D3DPRESENT_PARAMETERS* pParameters, IDirect3DDevice9** ppDevice) override {
    // The result is cleared before the checks, so a caller that ignores the error code finds null
    // and not an old pointer.
    if (ppDevice) *ppDevice = nullptr;
    if (!ppDevice || !pParameters) return D3DERR_INVALIDCALL;
    if (const HRESULT hr = CheckAdapter(Adapter, DeviceType); FAILED(hr)) return hr;
    // A local of the Ex type is needed because a pointer to IDirect3DDevice9* cannot be passed
    // where one to IDirect3DDevice9Ex* is expected.
    IDirect3DDevice9Ex* device = nullptr;
    // The full qualification reaches the free function, which this method's name hides. Without a
    // mode argument a full-screen device takes its mode from the parameters, and m_ex makes a
    // device of an Ex object an Ex one even through this older method.
    const HRESULT hr = qmv::platform::d3d9::CreateDevice(this, m_vulkan, m_ex, Adapter, hFocusWindow, BehaviorFlags,
                                                         pParameters, nullptr, &device);
    *ppDevice = device;
    return hr;
  }

  STDMETHODIMP_(UINT) GetAdapterModeCountEx(UINT Adapter, const D3DDISPLAYMODEFILTER* pFilter) override {
    if (!pFilter || pFilter->Size != sizeof(D3DDISPLAYMODEFILTER)) return 0;
    // FillModeEx reports modes as progressive, so a filter for interlaced ones matches nothing.
    if (pFilter->ScanLineOrdering == D3DSCANLINEORDERING_INTERLACED) return 0;
    return GetAdapterModeCount(Adapter, pFilter->Format);
  }

  STDMETHODIMP EnumAdapterModesEx(UINT Adapter, const D3DDISPLAYMODEFILTER* pFilter, UINT Mode,
                                  D3DDISPLAYMODEEX* pMode) override {
    // The Size fields tell which layout the caller was built with, so they are checked before
    // anything else in the structures is read or written.
    if (!pFilter || pFilter->Size != sizeof(D3DDISPLAYMODEFILTER) || !pMode || pMode->Size != sizeof(D3DDISPLAYMODEEX))
      return D3DERR_INVALIDCALL;
    if (pFilter->ScanLineOrdering == D3DSCANLINEORDERING_INTERLACED) return D3DERR_NOTAVAILABLE;
    // The plain method fills a local, so pMode keeps its contents when the enumeration fails.
    D3DDISPLAYMODE mode{};
    const HRESULT hr = EnumAdapterModes(Adapter, pFilter->Format, Mode, &mode);
    if (FAILED(hr)) return hr;
    FillModeEx(mode, pMode);
    return D3D_OK;
  }

  STDMETHODIMP GetAdapterDisplayModeEx(UINT Adapter, D3DDISPLAYMODEEX* pMode, D3DDISPLAYROTATION* pRotation) override {
    if (!pMode || pMode->Size != sizeof(D3DDISPLAYMODEEX)) return D3DERR_INVALIDCALL;
    D3DDISPLAYMODE mode{};
    const HRESULT hr = GetAdapterDisplayMode(Adapter, &mode);
    if (FAILED(hr)) return hr;
    FillModeEx(mode, pMode);
    if (pRotation) *pRotation = D3DDISPLAYROTATION_IDENTITY;
    return D3D_OK;
  }

  STDMETHODIMP CreateDeviceEx(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                              D3DPRESENT_PARAMETERS* pParameters, D3DDISPLAYMODEEX* pFullscreenDisplayMode,
                              IDirect3DDevice9Ex** ppDevice) override {
    if (ppDevice) *ppDevice = nullptr;
    if (!ppDevice || !pParameters) return D3DERR_INVALIDCALL;
    if (const HRESULT hr = CheckAdapter(Adapter, DeviceType); FAILED(hr)) return hr;
    // A full-screen device names its mode; a windowed one must not.
    if (pParameters->Windowed ? pFullscreenDisplayMode != nullptr : pFullscreenDisplayMode == nullptr)
      return D3DERR_INVALIDCALL;
    return qmv::platform::d3d9::CreateDevice(this, m_vulkan, m_ex, Adapter, hFocusWindow, BehaviorFlags, pParameters,
                                             pFullscreenDisplayMode, ppDevice);
  }

  // The id comes from the Vulkan device and not from the monitor, so the adapters share it. With
  // uuid bytes 10 32 54 76 (hex) at the front, a little-endian machine reads 0x76543210 and
  // reports 0x76543211.
  STDMETHODIMP GetAdapterLUID(UINT Adapter, LUID* pLUID) override {
    if (!pLUID || Adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    const std::uint8_t* uuid = m_vulkan->Info().uuid;
    DWORD low = 0;
    std::memcpy(&low, uuid, sizeof low);
    pLUID->LowPart = low | 1;  // never zero: a zero LUID means none
    pLUID->HighPart = 0;
    return D3D_OK;
  }

 private:
  // The reference, software and null devices are real Direct3D types that do not exist here, so
  // they are "not available"; a number that is no device type is an invalid call.
  HRESULT CheckAdapter(UINT Adapter, D3DDEVTYPE DeviceType) {
    if (Adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    if (DeviceType == D3DDEVTYPE_REF || DeviceType == D3DDEVTYPE_SW || DeviceType == D3DDEVTYPE_NULLREF)
      return D3DERR_NOTAVAILABLE;
    if (DeviceType != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
    return D3D_OK;
  }

  // Every needed bit must be present: with needed 0x3 and features 0x1 the result is false. An
  // undefined format is rejected before Vulkan is asked about it.
  bool Supports(VkFormat format, VkFormatFeatureFlags needed) const {
    return format != VK_FORMAT_UNDEFINED && (m_vulkan->OptimalFeatures(format) & needed) == needed;
  }

  // Leaves out->Size alone; the callers have checked it already.
  static void FillModeEx(const D3DDISPLAYMODE& mode, D3DDISPLAYMODEEX* out) {
    out->Width = mode.Width;
    out->Height = mode.Height;
    out->RefreshRate = mode.RefreshRate;
    out->Format = mode.Format;
    out->ScanLineOrdering = D3DSCANLINEORDERING_PROGRESSIVE;
  }

  // What a shader model 3 device with hardware vertex processing reports.
  void FillCaps(UINT adapter, D3DCAPS9* caps) const {
    const VulkanDeviceInfo& info = m_vulkan->Info();
    // Fields not set below stay zero, which reads as "not supported" or "none", so a new cap has
    // to be added here to be seen.
    std::memset(caps, 0, sizeof *caps);
    caps->DeviceType = D3DDEVTYPE_HAL;
    caps->AdapterOrdinal = adapter;
    caps->Caps = D3DCAPS_READ_SCANLINE;
    caps->Caps2 = D3DCAPS2_DYNAMICTEXTURES | D3DCAPS2_CANAUTOGENMIPMAP | D3DCAPS2_FULLSCREENGAMMA;
    caps->Caps3 = D3DCAPS3_ALPHA_FULLSCREEN_FLIP_OR_DISCARD | D3DCAPS3_COPY_TO_VIDMEM | D3DCAPS3_COPY_TO_SYSTEMMEM;
    // Presenting at once or on each refresh; the intervals of two to four refreshes are not
    // offered.
    caps->PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    // Programs look at the D3DDEVCAPS_HWTRANSFORMANDLIGHT and D3DDEVCAPS_PUREDEVICE bits before
    // they ask for hardware vertex processing or a pure device.
    caps->DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_EXECUTEVIDEOMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                    D3DDEVCAPS_TLVERTEXVIDEOMEMORY | D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_TEXTUREVIDEOMEMORY |
                    D3DDEVCAPS_DRAWPRIMTLVERTEX | D3DDEVCAPS_CANRENDERAFTERFLIP | D3DDEVCAPS_DRAWPRIMITIVES2 |
                    D3DDEVCAPS_DRAWPRIMITIVES2EX | D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION |
                    D3DDEVCAPS_PUREDEVICE;
    caps->PrimitiveMiscCaps = D3DPMISCCAPS_MASKZ | D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                              D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_BLENDOP |
                              D3DPMISCCAPS_INDEPENDENTWRITEMASKS | D3DPMISCCAPS_SEPARATEALPHABLEND;
    caps->RasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_MIPMAPLODBIAS |
                       D3DPRASTERCAPS_ANISOTROPY | D3DPRASTERCAPS_SCISSORTEST | D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS |
                       D3DPRASTERCAPS_DEPTHBIAS;
    caps->ZCmpCaps = caps->AlphaCmpCaps = 0xFF;  // all eight comparisons
    caps->SrcBlendCaps = caps->DestBlendCaps =
        D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCCOLOR | D3DPBLENDCAPS_INVSRCCOLOR |
        D3DPBLENDCAPS_SRCALPHA | D3DPBLENDCAPS_INVSRCALPHA | D3DPBLENDCAPS_DESTALPHA | D3DPBLENDCAPS_INVDESTALPHA |
        D3DPBLENDCAPS_DESTCOLOR | D3DPBLENDCAPS_INVDESTCOLOR | D3DPBLENDCAPS_SRCALPHASAT | D3DPBLENDCAPS_BLENDFACTOR;
    caps->ShadeCaps = D3DPSHADECAPS_COLORGOURAUDRGB | D3DPSHADECAPS_SPECULARGOURAUDRGB |
                      D3DPSHADECAPS_ALPHAGOURAUDBLEND | D3DPSHADECAPS_FOGGOURAUD;
    caps->TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_PROJECTED |
                        D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_VOLUMEMAP | D3DPTEXTURECAPS_MIPMAP |
                        D3DPTEXTURECAPS_MIPVOLUMEMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
    const DWORD filters = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
                          D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                          D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    caps->TextureFilterCaps = caps->CubeTextureFilterCaps = caps->VolumeTextureFilterCaps = filters;
    // Textures read by vertex shaders are announced with point filtering only, unlike the three
    // sets above.
    caps->VertexTextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT;
    caps->StretchRectFilterCaps =
        D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR;
    caps->TextureAddressCaps = caps->VolumeTextureAddressCaps =
        D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_MIRROR | D3DPTADDRESSCAPS_CLAMP | D3DPTADDRESSCAPS_BORDER |
        D3DPTADDRESSCAPS_INDEPENDENTUV | D3DPTADDRESSCAPS_MIRRORONCE;
    caps->LineCaps = 0x1F;  // texture, z test, blend, alpha compare, fog
    // The Vulkan limit is capped: a device with 32768 reports 16384, one with 8192 reports 8192.
    // The same number serves as the aspect ratio limit, so a strip one texel high may have the
    // full width.
    const DWORD largest2D = info.maxImage2D < 16384 ? info.maxImage2D : 16384;
    caps->MaxTextureWidth = caps->MaxTextureHeight = largest2D;
    caps->MaxVolumeExtent = info.maxImage3D < 2048 ? info.maxImage3D : 2048;
    caps->MaxTextureRepeat = 8192;
    caps->MaxTextureAspectRatio = largest2D;
    caps->MaxAnisotropy = 16;
    caps->MaxVertexW = 1e10f;
    caps->GuardBandLeft = caps->GuardBandTop = -32768.0f;
    caps->GuardBandRight = caps->GuardBandBottom = 32768.0f;
    caps->StencilCaps = 0x1FF;
    caps->FVFCaps = 8;  // eight texture coordinate sets
    caps->TextureOpCaps = 0x03FEFFFF;
    caps->MaxTextureBlendStages = 8;
    caps->MaxSimultaneousTextures = 8;
    caps->VertexProcessingCaps = D3DVTXPCAPS_TEXGEN | D3DVTXPCAPS_DIRECTIONALLIGHTS | D3DVTXPCAPS_LOCALVIEWER;
    caps->MaxActiveLights = 8;
    caps->MaxUserClipPlanes = 6;
    caps->MaxVertexBlendMatrices = 4;
    caps->MaxPointSize = 256.0f;
    caps->MaxPrimitiveCount = 0x555555;
    caps->MaxVertexIndex = 0xFFFFFF;
    caps->MaxStreams = 16;
    caps->MaxStreamStride = 508;
    caps->VertexShaderVersion = D3DVS_VERSION(3, 0);
    caps->MaxVertexShaderConst = 256;
    caps->PixelShaderVersion = D3DPS_VERSION(3, 0);
    caps->PixelShader1xMaxValue = 65504.0f;
    caps->MasterAdapterOrdinal = 0;
    caps->AdapterOrdinalInGroup = 0;
    caps->NumberOfAdaptersInGroup = 1;
    // A vertex field type left out here, such as D3DDTCAPS_UDEC3 or D3DDTCAPS_DEC3N, is one that
    // programs must not declare.
    caps->DeclTypes = D3DDTCAPS_UBYTE4 | D3DDTCAPS_UBYTE4N | D3DDTCAPS_SHORT2N | D3DDTCAPS_SHORT4N |
                      D3DDTCAPS_FLOAT16_2 | D3DDTCAPS_FLOAT16_4;
    caps->NumSimultaneousRTs = 4;
    // The numbers are, in order, the depth of dynamic flow control, the temporary registers and
    // the depth of static flow control; PS20Caps adds the instruction slots after them.
    caps->VS20Caps = {D3DVS20CAPS_PREDICATION, 24, 32, 4};
    caps->PS20Caps = {D3DPS20CAPS_ARBITRARYSWIZZLE | D3DPS20CAPS_GRADIENTINSTRUCTIONS | D3DPS20CAPS_PREDICATION |
                          D3DPS20CAPS_NODEPENDENTREADLIMIT | D3DPS20CAPS_NOTEXINSTRUCTIONLIMIT,
                      24, 32, 4, D3DPS20_MAX_NUMINSTRUCTIONSLOTS};
    caps->MaxVShaderInstructionsExecuted = 0xFFFF;
    caps->MaxPShaderInstructionsExecuted = 0xFFFF;
    caps->MaxVertexShader30InstructionSlots = 32768;
    caps->MaxPixelShader30InstructionSlots = 32768;
  }

  // Shared with the devices: CreateDevice receives a copy of this pointer, so the instance is not
  // tied to the life of this object.
  std::shared_ptr<CVulkanInstance> m_vulkan;
  // Fixed at construction; decides which interfaces QueryInterface gives and which kind of device
  // is created.
  bool m_ex;
  // Starts at one for the caller of Open, which hands the new object out without an AddRef.
  std::atomic<ULONG> m_refs{1};
};

// Shared by both exported functions. `ppD3D` must not be null, because it is written before any
// check; each caller sees to that.
HRESULT Open(UINT SDKVersion, bool ex, IDirect3D9Ex** ppD3D) {
  *ppD3D = nullptr;
  // A program built for another SDK version is turned away before Vulkan is opened.
  if (SDKVersion != D3D_SDK_VERSION) return D3DERR_NOTAVAILABLE;
  std::shared_ptr<CVulkanInstance> vulkan = CVulkanInstance::Open();
  if (!vulkan) return D3DERR_NOTAVAILABLE;
  *ppD3D = new (std::nothrow) CDirect3D9(std::move(vulkan), ex);
  // The allocation does not throw: running out of memory gives a null pointer, which becomes an
  // error code, as an exception must not leave a COM entry point.
  return *ppD3D ? D3D_OK : E_OUTOFMEMORY;
}

}  // namespace

extern "C" HRESULT WINAPI Direct3DCreate9Ex(UINT SDKVersion, IDirect3D9Ex** ppD3D) {
  if (!ppD3D) return D3DERR_INVALIDCALL;
  return Open(SDKVersion, true, ppD3D);
}

// This older entry point has no error code to return, so a wrong SDK version, missing Vulkan
// support and lack of memory all come out as null.
extern "C" IDirect3D9* WINAPI Direct3DCreate9(UINT SDKVersion) {
  IDirect3D9Ex* d3d = nullptr;
  return SUCCEEDED(Open(SDKVersion, false, &d3d)) ? d3d : nullptr;
}

namespace {

// The table of exports holds one untyped function pointer type; whoever looks a function up must
// cast it back to its real signature before the call.
template <typename F>
FARPROC Export(F* function) {
  return reinterpret_cast<FARPROC>(function);
}

// The constant exists for its initialiser, which runs with the program's static initialisation and
// registers both functions under the module name, so a program that loads d3d9.dll at run time can
// find them by name.
const bool kRegistered = [] {
  qmv::platform::RegisterBuiltinModule(
      L"d3d9.dll", {{"Direct3DCreate9", Export(&Direct3DCreate9)}, {"Direct3DCreate9Ex", Export(&Direct3DCreate9Ex)}});
  return true;
}();

}  // namespace
