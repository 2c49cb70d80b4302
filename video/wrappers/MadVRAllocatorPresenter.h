// The outside renderers madVR and DXR made to look like the player's
// presenters: each is created by its class, aggregated inside the wrapper
// (the graph holds the wrapper as its renderer filter), and asks the
// wrapper for the subtitles of every frame it presents.
#pragma once

#include "video/wrappers/OutsideRendererPresenter.h"

namespace DSObjects {

// Declares two wrappers that let an outside video renderer stand in as a presenter, both built on
// COutsideRendererPresenter. CreateRenderer makes the renderer; after that, size and image
// requests are answered through the renderer's own DirectShow interfaces by the base class. The
// renderer hands its Direct3D 9 device to SetDevice and then asks for subtitles frame by frame,
// and the base class funnels the older callback forms into RenderEx3. The first wrapper also
// overrides shaders, rotation and render type, which the second leaves to its base.
inline constexpr GUID kMadVRClsid = {0xE1A8B82A, 0x32CE, 0x4B0D, {0xBE, 0x0D, 0xAA, 0x68, 0xC7, 0x72, 0xE4, 0x23}};
inline constexpr GUID kDXRClsid = {0x760A8F35, 0x97E7, 0x479D, {0xAA, 0xF5, 0xDA, 0x9E, 0xFF, 0x95, 0xD7, 0x51}};

class CmadVRAllocatorPresenter : public COutsideRendererPresenter {
 public:
  CmadVRAllocatorPresenter(HWND hWnd, HRESULT& hr, CString& error) : COutsideRendererPresenter(hWnd, hr, error) {}

  // The presenter base and ISubRenderCallback4 both bring in IUnknown; this macro gives one set of
  // its methods that passes to the owner, so a reference taken through either is counted on the
  // same object.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP CreateRenderer(IUnknown** renderer) override;
  STDMETHODIMP_(SIZE) GetVideoSize(bool correctAspect) const override { return RendererVideoSize(correctAspect); }
  STDMETHODIMP_(void) SetPosition(RECT window, RECT video) override;
  STDMETHODIMP_(bool) Paint(bool all) override;
  STDMETHODIMP GetDIB(BYTE* dib, DWORD* size) override { return RendererImage(dib, size); }
  STDMETHODIMP SetPixelShader(LPCSTR source, LPCSTR profile) override {
    return SetPixelShader2(source, profile, false);
  }
  STDMETHODIMP SetPixelShader2(LPCSTR source, LPCSTR profile, bool screenSpace) override;
  STDMETHODIMP_(bool) IsRendering() override;
  STDMETHODIMP SetRotation(int degrees) override;
  STDMETHODIMP_(int) GetRotation() override;
  // Fixed, since SetDevice takes a Direct3D 9 device and no other kind.
  STDMETHODIMP_(int) GetRenderType() override { return 9; }
  STDMETHODIMP ClearPixelShaders(int target) override;
  STDMETHODIMP AddPixelShader(int target, LPCWSTR name, LPCSTR profile, LPCSTR source) override;

  STDMETHODIMP SetDevice(IDirect3DDevice9* device) override;
  STDMETHODIMP RenderEx3(REFERENCE_TIME start, REFERENCE_TIME stop, REFERENCE_TIME frameDuration, RECT croppedVideo,
                         RECT originalVideo, RECT viewport, double videoStretchFactor, int xOffsetInPixels,
                         DWORD flags) override;
};

class CDXRAllocatorPresenter : public COutsideRendererPresenter {
 public:
  CDXRAllocatorPresenter(HWND hWnd, HRESULT& hr, CString& error) : COutsideRendererPresenter(hWnd, hr, error) {}
  ~CDXRAllocatorPresenter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP CreateRenderer(IUnknown** renderer) override;
  STDMETHODIMP_(SIZE) GetVideoSize(bool correctAspect) const override { return RendererVideoSize(correctAspect); }
  STDMETHODIMP_(void) SetPosition(RECT window, RECT video) override;
  // The argument is ignored, and false tells the caller that no repaint was made here.
  STDMETHODIMP_(bool) Paint(bool) override { return false; }
  STDMETHODIMP GetDIB(BYTE* dib, DWORD* size) override { return RendererImage(dib, size); }

  // What the renderer's callback object passes on while this wrapper lives.
  STDMETHODIMP SetDevice(IDirect3DDevice9* device) override;
  STDMETHODIMP RenderEx3(REFERENCE_TIME start, REFERENCE_TIME stop, REFERENCE_TIME frameDuration, RECT croppedVideo,
                         RECT originalVideo, RECT viewport, double videoStretchFactor, int xOffsetInPixels,
                         DWORD flags) override;

 private:
  class CSubRenderCallback;
  CComPtr<ISubRenderCallback> m_pCallback;
  // Holds no reference, unlike m_pCallback above, so it may be used only while something else
  // keeps the object alive.
  CSubRenderCallback* m_callback = nullptr;
};

}  // namespace DSObjects
