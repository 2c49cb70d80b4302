// The VMR-9 allocator-presenter: the system's Video Mixing Renderer 9 runs
// in renderless mode inside an outer object of ours, asks this presenter for
// its surfaces and hands it each picture at its time; the presenter takes the
// picture into the Direct3D 9 presenter's video surface and paints it at
// once, with subtitles and the mixer bitmap. No threads or scheduling of its
// own: the renderer's streaming thread paints.
#pragma once

#include <vector>

// Before Direct3D's headers, which take its FOURCC macro as it is.
#include "platform/dshow/uuids.h"
#include "platform/dshow/control.h"
#include "graph/FGFilterVideoRenderer.h"
#include "platform/dshow/vmr9.h"
#include "video/d3d9/DX9AllocatorPresenter.h"

namespace DSObjects {

class CVMR9AllocatorPresenter;

// Stands in the graph for the VMR-9, which it aggregates: window sizing and
// snapshots ask it as they would ask a plain renderer, and the mixer bitmap
// goes to the presenter.
class COuterVMR9 : public CUnknown, public IVideoWindow, public IBasicVideo2, public IVMRMixerBitmap9 {
 public:
  COuterVMR9(LPUNKNOWN outer, CVMR9AllocatorPresenter* presenter);
  ~COuterVMR9() override;

  // Creates the VMR-9 inside this object.
  HRESULT CreateInner();
  IUnknown* Inner() const { return m_pVMR; }

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IDispatch (of both automation interfaces)
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // IVideoWindow: the size of the picture's destination; nothing else.
  STDMETHODIMP put_Caption(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP get_Caption(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP put_WindowStyle(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_WindowStyle(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_WindowStyleEx(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_WindowStyleEx(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_AutoShow(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_AutoShow(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_WindowState(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_WindowState(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_BackgroundPalette(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_BackgroundPalette(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Visible(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_Visible(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Left(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_Left(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Width(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_Width(LONG* width) override;
  STDMETHODIMP put_Top(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_Top(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_Height(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_Height(LONG* height) override;
  STDMETHODIMP put_Owner(OAHWND) override { return E_NOTIMPL; }
  STDMETHODIMP get_Owner(OAHWND*) override { return E_NOTIMPL; }
  STDMETHODIMP put_MessageDrain(OAHWND) override { return E_NOTIMPL; }
  STDMETHODIMP get_MessageDrain(OAHWND*) override { return E_NOTIMPL; }
  STDMETHODIMP get_BorderColor(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_BorderColor(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_FullScreenMode(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_FullScreenMode(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP SetWindowForeground(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP NotifyOwnerMessage(OAHWND, LONG, LONG_PTR, LONG_PTR) override { return E_NOTIMPL; }
  STDMETHODIMP SetWindowPosition(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP GetWindowPosition(LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetMinIdealImageSize(LONG*, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetMaxIdealImageSize(LONG*, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetRestorePosition(LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP HideCursor(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP IsCursorHidden(LONG*) override { return E_NOTIMPL; }

  // IBasicVideo2: sizes and positions read back; nothing set.
  STDMETHODIMP get_AvgTimePerFrame(REFTIME*) override { return E_NOTIMPL; }
  STDMETHODIMP get_BitRate(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP get_BitErrorRate(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP get_VideoWidth(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP get_VideoHeight(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_SourceLeft(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_SourceLeft(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_SourceWidth(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_SourceWidth(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_SourceTop(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_SourceTop(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_SourceHeight(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_SourceHeight(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_DestinationLeft(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_DestinationLeft(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_DestinationWidth(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_DestinationWidth(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_DestinationTop(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_DestinationTop(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP put_DestinationHeight(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP get_DestinationHeight(LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetSourcePosition(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP GetSourcePosition(LONG* left, LONG* top, LONG* width, LONG* height) override;
  STDMETHODIMP SetDefaultSourcePosition() override { return E_NOTIMPL; }
  STDMETHODIMP SetDestinationPosition(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP GetDestinationPosition(LONG* left, LONG* top, LONG* width, LONG* height) override;
  STDMETHODIMP SetDefaultDestinationPosition() override { return E_NOTIMPL; }
  STDMETHODIMP GetVideoSize(LONG* width, LONG* height) override;
  STDMETHODIMP GetVideoPaletteEntries(LONG, LONG, LONG*, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentImage(LONG*, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP IsUsingDefaultSource() override { return E_NOTIMPL; }
  STDMETHODIMP IsUsingDefaultDestination() override { return E_NOTIMPL; }
  STDMETHODIMP GetPreferredAspectRatio(LONG* x, LONG* y) override;

  // IVMRMixerBitmap9: the presenter draws the bitmap.
  STDMETHODIMP SetAlphaBitmap(const VMR9AlphaBitmap* bitmap) override;
  STDMETHODIMP UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* bitmap) override;
  STDMETHODIMP GetAlphaBitmapParameters(VMR9AlphaBitmap* bitmap) override;

 private:
  // The inner renderer's windowless control (in renderless mode, the
  // presenter's), with a reference; null when it has none.
  CComPtr<IVMRWindowlessControl9> Windowless();

  CComPtr<IUnknown> m_pVMR;
  // Neither holds a reference: the inner renderer keeps the presenter, and
  // the presenter lives until the inner renderer lets it go.
  CVMR9AllocatorPresenter* m_pPresenter;
};

class CVMR9AllocatorPresenter : public CDX9AllocatorPresenter,
                                public IVMRSurfaceAllocator9,
                                public IVMRImagePresenter9,
                                public IVMRWindowlessControl9,
                                public IVideoPresenterRendererMaker {
 public:
  static constexpr DWORD_PTR kUserId = 0x6ABE51;

  CVMR9AllocatorPresenter(HWND hWnd, bool bFullscreen, HRESULT& hr, CString& _Error);
  ~CVMR9AllocatorPresenter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // ISubPicAllocatorPresenter3 and the graph manager's renderer maker
  STDMETHODIMP CreateRenderer(IUnknown** ppRenderer) override;

  // CDX9AllocatorPresenter
  HRESULT CreateDevice(CString& _Error) override;
  void DeleteSurfaces() override;

  // IVMRSurfaceAllocator9
  STDMETHODIMP InitializeDevice(DWORD_PTR dwUserID, VMR9AllocationInfo* lpAllocInfo, DWORD* lpNumBuffers) override;
  STDMETHODIMP TerminateDevice(DWORD_PTR dwID) override;
  STDMETHODIMP GetSurface(DWORD_PTR dwUserID, DWORD SurfaceIndex, DWORD SurfaceFlags,
                          IDirect3DSurface9** lplpSurface) override;
  STDMETHODIMP AdviseNotify(IVMRSurfaceAllocatorNotify9* lpIVMRSurfAllocNotify) override;

  // IVMRImagePresenter9
  STDMETHODIMP StartPresenting(DWORD_PTR dwUserID) override;
  STDMETHODIMP StopPresenting(DWORD_PTR dwUserID) override;
  STDMETHODIMP PresentImage(DWORD_PTR dwUserID, VMR9PresentationInfo* lpPresInfo) override;

  // IVMRWindowlessControl9
  STDMETHODIMP GetNativeVideoSize(LONG* lpWidth, LONG* lpHeight, LONG* lpARWidth, LONG* lpARHeight) override;
  STDMETHODIMP GetMinIdealVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetMaxIdealVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetVideoPosition(const LPRECT, const LPRECT) override { return E_NOTIMPL; }
  STDMETHODIMP GetVideoPosition(LPRECT lpSRCRect, LPRECT lpDSTRect) override;
  STDMETHODIMP GetAspectRatioMode(DWORD* lpAspectRatioMode) override;
  STDMETHODIMP SetAspectRatioMode(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP SetVideoClippingWindow(HWND hwnd) override;
  STDMETHODIMP RepaintVideo(HWND, HDC) override { return E_NOTIMPL; }
  STDMETHODIMP DisplayModeChanged() override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentImage(BYTE**) override { return E_NOTIMPL; }
  STDMETHODIMP SetBorderColor(COLORREF) override { return E_NOTIMPL; }
  STDMETHODIMP GetBorderColor(COLORREF* lpClr) override;

  // The outer object going: the renderer it aggregates can no longer be
  // called back.
  void ForgetNotify();
  // The subtitle time of a frame [start, end) at frame time `frameTime`.
  static REFERENCE_TIME SubtitleTimeOfFrame(REFERENCE_TIME start, REFERENCE_TIME end, REFERENCE_TIME frameTime);

 private:
  // Reads the connection type of "VMR Input0": frame time, size and aspect.
  void CheckMediaType();
  CComPtr<IPin> RendererInputPin();

  // The renderer's notification interface. It is the outer object's own
  // (aggregation), so no reference is held: one would keep the renderer,
  // which holds this presenter, alive for ever.
  IVMRSurfaceAllocatorNotify9* m_pIVMRSurfAllocNotify = nullptr;
  std::vector<CComPtr<IDirect3DSurface9>> m_pSurfaces;
  bool m_fUseInternalTimer = false;
  bool m_bNeedCheckMediaType = false;
  bool m_bHookedNewSegment = false;
  bool m_bHookedReceive = false;
};

}  // namespace DSObjects
