// Swap chains: a back buffer and the window it is presented into. The
// device's own (implicit) chain shares the device's counts, as its back
// buffer does; additional chains hold their device.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/d3d9/Surface.h"
#include "platform/d3d9/d3d9.h"

namespace qmv::platform::d3d9 {

class CSwapChain;

// What a chain asks of its device.
class ISwapChainHost {
 public:
  // D3D_OK, S_PRESENT_MODE_CHANGED (present, and say so), or the error a
  // present answers now (the device lost or removed, a scene open).
  virtual HRESULT PresentState() = 0;
  // An additional chain is going away.
  virtual void Forget(CSwapChain* chain) = 0;

 protected:
  ~ISwapChainHost() = default;
};

// Checks the parameters and fills what they leave to the device: a windowed
// chain takes the window's client size and X8R8G8B8.
HRESULT CompleteParameters(D3DPRESENT_PARAMETERS* parameters, HWND focusWindow);

// The beam's place for a display of `rows` rows at `refresh` Hz, now.
D3DRASTER_STATUS RasterStatusNow(UINT refresh, UINT rows);

class CSwapChain final : public IDirect3DSwapChain9Ex {
 public:
  // `implicitChain`: the device's own, counted with the device.
  static HRESULT Create(IDirect3DDevice9Ex* device, ISwapChainHost* host, std::shared_ptr<CVulkanDevice> gpu,
                        IDirect3D9Ex* parent, UINT adapter, HWND focusWindow, bool implicitChain,
                        D3DPRESENT_PARAMETERS* parameters, CSwapChain** chain);
  // Deletes the device's own chain (its counts are the device's).
  static void Destroy(CSwapChain* chain) { delete chain; }

  // A new back buffer for new parameters (Reset); the old one lives on while
  // a caller holds it.
  HRESULT Configure(D3DPRESENT_PARAMETERS* parameters);

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                       const _RGNDATA* pDirtyRegion, DWORD dwFlags) override;
  STDMETHODIMP GetFrontBufferData(IDirect3DSurface9* pDestSurface) override;
  STDMETHODIMP GetBackBuffer(UINT iBackBuffer, D3DBACKBUFFER_TYPE Type, IDirect3DSurface9** ppBackBuffer) override;
  STDMETHODIMP GetRasterStatus(D3DRASTER_STATUS* pRasterStatus) override;
  STDMETHODIMP GetDisplayMode(D3DDISPLAYMODE* pMode) override;
  STDMETHODIMP GetDevice(IDirect3DDevice9** ppDevice) override;
  STDMETHODIMP GetPresentParameters(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
  STDMETHODIMP GetLastPresentCount(UINT* pLastPresentCount) override;
  STDMETHODIMP GetPresentStats(D3DPRESENTSTATS* pPresentationStatistics) override;
  STDMETHODIMP GetDisplayModeEx(D3DDISPLAYMODEEX* pMode, D3DDISPLAYROTATION* pRotation) override;

  // The back buffer, without a count.
  CSurface* Back();
  HWND Window();

 private:
  CSwapChain() = default;
  ~CSwapChain();

  IDirect3DDevice9Ex* m_device = nullptr;
  ISwapChainHost* m_host = nullptr;
  std::shared_ptr<CVulkanDevice> m_gpu;
  IDirect3D9Ex* m_parent = nullptr;
  UINT m_adapter = 0;
  HWND m_focus = nullptr;
  bool m_implicit = false;
  std::mutex m_lock;
  CSurface* m_back = nullptr;
  D3DPRESENT_PARAMETERS m_parameters{};
  HWND m_window = nullptr;
  D3DPRESENTSTATS m_stats{};
  std::atomic<ULONG> m_refs{1};
};

}  // namespace qmv::platform::d3d9
