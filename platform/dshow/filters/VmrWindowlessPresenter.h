// The Video Mixing Renderer 9's own allocator-presenter for windowless mode:
// a Direct3D 9 device on the application's clipping window, onto whose back
// buffer each picture is drawn (converted to RGB and scaled by the device)
// into the destination rectangle, with the border colour around it and the
// mixer's alpha bitmap over it, then presented into the window.
//
// The renderer owns it and outlives it: the notification interface it makes
// its surfaces through is not counted.
#pragma once

#include <mutex>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/dshow/filters/AlphaBitmap.h"
#include "platform/dshow/vmr9.h"

namespace qmv::platform::dshow {

class CVmrWindowlessPresenter final : public qmv::platform::ComObject<IVMRSurfaceAllocator9, IVMRImagePresenter9> {
 public:
  // D3DERR_NOTAVAILABLE without Direct3D; E_INVALIDARG for a window that is not one.
  static HRESULT Create(HWND window, IVMRSurfaceAllocatorNotify9* notify, CVmrWindowlessPresenter** out);
  ~CVmrWindowlessPresenter() override;

  IDirect3DDevice9* Device() const { return m_device; }
  HWND Window() const { return m_window; }

  // IVMRSurfaceAllocator9
  STDMETHODIMP InitializeDevice(DWORD_PTR userId, VMR9AllocationInfo* info, DWORD* count) override;
  STDMETHODIMP TerminateDevice(DWORD_PTR userId) override;
  STDMETHODIMP GetSurface(DWORD_PTR userId, DWORD index, DWORD flags, IDirect3DSurface9** surface) override;
  STDMETHODIMP AdviseNotify(IVMRSurfaceAllocatorNotify9* notify) override;
  // IVMRImagePresenter9
  STDMETHODIMP StartPresenting(DWORD_PTR) override { return S_OK; }
  STDMETHODIMP StopPresenting(DWORD_PTR) override { return S_OK; }
  STDMETHODIMP PresentImage(DWORD_PTR userId, VMR9PresentationInfo* info) override;

  // What IVMRWindowlessControl9 asks of it.
  HRESULT GetNativeVideoSize(LONG* width, LONG* height, LONG* arWidth, LONG* arHeight);
  HRESULT SetVideoPosition(const RECT* source, const RECT* destination);
  HRESULT GetVideoPosition(RECT* source, RECT* destination);
  HRESULT SetAspectRatioMode(DWORD mode);
  DWORD AspectRatioMode();
  void SetBorderColor(COLORREF color);
  COLORREF BorderColor();
  HRESULT Repaint();
  HRESULT GetCurrentImage(BYTE** dib);

  // What IVMRMixerBitmap9 asks of it.
  HRESULT SetAlphaBitmap(const VMR9AlphaBitmap* bitmap);
  HRESULT UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* bitmap);
  HRESULT GetAlphaBitmapParameters(VMR9AlphaBitmap* bitmap);

 private:
  CVmrWindowlessPresenter() = default;
  void FreeSurfaces();
  // Draws the last picture into the window; the caller holds the lock.
  HRESULT Draw();
  HRESULT DrawBitmap(const RECT& composition);

  std::mutex m_lock;
  HWND m_window = nullptr;
  IVMRSurfaceAllocatorNotify9* m_notify = nullptr;  // the renderer: not counted
  IDirect3D9Ex* m_d3d = nullptr;
  IDirect3DDevice9Ex* m_device = nullptr;
  UINT m_backWidth = 0, m_backHeight = 0;
  std::vector<IDirect3DSurface9*> m_surfaces;
  IDirect3DSurface9* m_last = nullptr;
  SIZE m_native{}, m_aspect{};
  RECT m_source{}, m_destination{};
  bool m_sourceSet = false, m_destinationSet = false;
  DWORD m_aspectMode = VMR9ARMode_None;
  COLORREF m_border = 0;

  // The alpha bitmap: its record and its image.
  VMR9AlphaBitmap m_bitmap{};
  bool m_bitmapShown = false;
  CAlphaBitmapImage m_image;
};

}  // namespace qmv::platform::dshow
