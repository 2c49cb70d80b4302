// The QMV Video Renderer, an outside DirectShow renderer that draws with its
// own device, made to look like one of the player's presenters: the wrapper
// aggregates the renderer (the graph holds the wrapper as its renderer
// filter), forwards position, size, rotation, flip, image grabbing,
// statistics and shaders to it, and draws the player's subtitles into the
// renderer's frames through the subtitle callback it gives the renderer.
#pragma once

#include "platform/text/atlstr.h"
#include "video/wrappers/OutsideRendererPresenter.h"

// The renderer's class identifier, when it is registered in the system.
inline constexpr GUID kQmvVideoRendererClsid = {
    0x71F080AA, 0x8661, 0x4093, {0xB1, 0x5E, 0x4F, 0x69, 0x03, 0xE7, 0x7D, 0x0A}};

// "QmvVideoRenderer.ax" in the folder "QMVVR" beside the program when that
// file exists, else "QmvVideoRenderer64.ax" there (existing or not);
// QMV-ZUreda always names "QmvVideoRenderer64.ax".
CString GetQmvVideoRendererPath();
// Whether the renderer's file is there and at least version 0.9.0.0.
bool GetQmvVideoRendererVersion();
// The renderer made from its file, without registration; E_FAIL without a
// usable file.
HRESULT CreateQmvVideoRenderer(IUnknown** renderer, IUnknown* outer);

namespace DSObjects {

class CQMVVRAllocatorPresenter : public COutsideRendererPresenter, public ISubRender11Callback {
 public:
  CQMVVRAllocatorPresenter(HWND hWnd, HRESULT& hr, CString& error) : COutsideRendererPresenter(hWnd, hr, error) {}

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // ISubPicAllocatorPresenter3
  STDMETHODIMP CreateRenderer(IUnknown** renderer) override;
  STDMETHODIMP_(SIZE) GetVideoSize(bool correctAspect) const override;
  STDMETHODIMP_(void) SetPosition(RECT window, RECT video) override;
  STDMETHODIMP_(bool) Paint(bool all) override;
  STDMETHODIMP GetDIB(BYTE* dib, DWORD* size) override;
  STDMETHODIMP GetDisplayedImage(LPVOID* image) override;
  STDMETHODIMP_(bool) DisplayChange() override;
  STDMETHODIMP_(bool) IsRendering() override;
  STDMETHODIMP SetRotation(int degrees) override;
  STDMETHODIMP_(int) GetRotation() override;
  STDMETHODIMP SetFlip(bool flip) override;
  STDMETHODIMP_(bool) GetFlip() override;
  STDMETHODIMP_(int) GetRenderType() override;
  STDMETHODIMP ClearPixelShaders(int target) override;
  STDMETHODIMP AddPixelShader(int target, LPCWSTR name, LPCSTR profile, LPCSTR source) override;
  STDMETHODIMP_(bool) ToggleStats() override;

  // ISubRenderCallback family
  STDMETHODIMP SetDevice(IDirect3DDevice9* device) override;
  STDMETHODIMP RenderEx3(REFERENCE_TIME start, REFERENCE_TIME stop, REFERENCE_TIME frameDuration, RECT croppedVideo,
                         RECT originalVideo, RECT viewport, double videoStretchFactor, int xOffsetInPixels,
                         DWORD flags) override;
  // ISubRender11Callback
  STDMETHODIMP SetDevice11(ID3D11Device* device) override;
  STDMETHODIMP Render11(REFERENCE_TIME start, REFERENCE_TIME stop, REFERENCE_TIME frameDuration, RECT croppedVideo,
                        RECT originalVideo, RECT viewport, double videoStretchFactor, int xOffsetInPixels,
                        DWORD flags) override;
};

}  // namespace DSObjects
