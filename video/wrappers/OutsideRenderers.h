// What the player asks of outside video renderers that draw with their own
// device: the subtitle callback they call (handing over their device and
// asking for each frame's subtitles), the interfaces they take it through,
// and the named options of the QMV Video Renderer.
//
// The callback interfaces are laid out as those renderers publish them; the
// player gives the callback by pointer and never asks for it by identifier,
// so no identifiers of them are declared here.
#pragma once

#include "platform/com/unknwn.h"
#include "platform/d3d11/d3d11.h"
#include "platform/d3d9/d3d9.h"
#include "platform/dshow/strmif.h"

struct ISubRenderCallback : public IUnknown {
  // The renderer's device, or null when it lets its device go.
  STDMETHOD(SetDevice)(IDirect3DDevice9* device) PURE;
  STDMETHOD(Render)(REFERENCE_TIME start, int left, int top, int right, int bottom, int width, int height) PURE;
};

struct ISubRenderCallback2 : public ISubRenderCallback {
  STDMETHOD(RenderEx)
  (REFERENCE_TIME start, REFERENCE_TIME stop, REFERENCE_TIME frameDuration, int left, int top, int right, int bottom,
   int width, int height) PURE;
};

struct ISubRenderCallback3 : public ISubRenderCallback2 {
  STDMETHOD(RenderEx2)
  (REFERENCE_TIME start, REFERENCE_TIME stop, REFERENCE_TIME frameDuration, RECT croppedVideo, RECT originalVideo,
   RECT viewport, double videoStretchFactor) PURE;
};

struct ISubRenderCallback4 : public ISubRenderCallback3 {
  STDMETHOD(RenderEx3)
  (REFERENCE_TIME start, REFERENCE_TIME stop, REFERENCE_TIME frameDuration, RECT croppedVideo, RECT originalVideo,
   RECT viewport, double videoStretchFactor, int xOffsetInPixels, DWORD flags) PURE;
};

struct ISubRender11Callback : public IUnknown {
  STDMETHOD(SetDevice11)(ID3D11Device* device) PURE;
  STDMETHOD(Render11)
  (REFERENCE_TIME start, REFERENCE_TIME stop, REFERENCE_TIME frameDuration, RECT croppedVideo, RECT originalVideo,
   RECT viewport, double videoStretchFactor, int xOffsetInPixels, DWORD flags) PURE;
};

// Both renderers take the Direct3D 9 callback through this.
DECLARE_INTERFACE_IID_(IRendererSubtitleHost, IUnknown, "9CC7F9F7-3ED1-493C-AF65-527EA1D9947F") {
  STDMETHOD(SetCallback)(ISubRenderCallback * callback) PURE;

 protected:
  ~IRendererSubtitleHost() = default;
};

DECLARE_INTERFACE_IID_(IRendererSubtitleHost11, IUnknown, "524FA4AC-35CF-402B-9015-300FBC432563") {
  STDMETHOD(SetCallback11)(ISubRender11Callback * callback) PURE;

 protected:
  ~IRendererSubtitleHost11() = default;
};

// The QMV Video Renderer's named options. The entries the player does not
// call keep their places in the table.
DECLARE_INTERFACE_IID_(IRendererConfig, IUnknown, "37CBDF10-D65E-4E5A-8F37-40E0C8EA1695") {
  STDMETHOD(GetBool)(LPCSTR field, bool* value) PURE;
  STDMETHOD(GetInt)(LPCSTR field, int* value) PURE;
  STDMETHOD(GetInt64)(LPCSTR field, LONGLONG * value) PURE;
  STDMETHOD(Unused4)(LPCSTR field, void* value) PURE;
  STDMETHOD(Unused5)(LPCSTR field, void* value) PURE;
  STDMETHOD(GetBin)(LPCSTR field, LPVOID * value, int* size) PURE;
  STDMETHOD(SetBool)(LPCSTR field, bool value) PURE;
  STDMETHOD(SetInt)(LPCSTR field, int value) PURE;
  STDMETHOD(Unused9)(LPCSTR field, void* value) PURE;
  STDMETHOD(Unused10)(LPCSTR field, void* value) PURE;
  STDMETHOD(Unused11)(LPCSTR field, void* value) PURE;
  STDMETHOD(SetBin)(LPCSTR field, LPVOID value, int size) PURE;

 protected:
  ~IRendererConfig() = default;
};

// madVR's settings, commands and shader stages as far as the player uses
// them (the entries before and between keep their places). Names are
// 8-bit texts here.
DECLARE_INTERFACE_IID_(IMadVRSettings, IUnknown, "8FAB7F31-06EF-444C-A798-10314E185532") {
  STDMETHOD(Unused1)(LPCSTR name, void* value) PURE;
  STDMETHOD(GetInt)(LPCSTR name, int* value) PURE;

 protected:
  ~IMadVRSettings() = default;
};

DECLARE_INTERFACE_IID_(IMadVRCommand, IUnknown, "5E9599D1-C5DB-4A84-98A9-09BC5F8F1B79") {
  STDMETHOD(SendCommand)(LPCSTR command) PURE;
  STDMETHOD(Unused2)(LPCSTR command, void* value) PURE;
  STDMETHOD(SendCommandInt)(LPCSTR command, int value) PURE;

 protected:
  ~IMadVRCommand() = default;
};

DECLARE_INTERFACE_IID_(IMadVRExternalPixelShaders, IUnknown, "B6A6D5D4-9637-4C7D-AAAE-BC0B36F5E433") {
  // Stage 0 runs before scaling, 1 after.
  STDMETHOD(ClearPixelShaders)(int stage) PURE;
  STDMETHOD(AddPixelShader)(LPCSTR source, LPCSTR profile, int stage, LPVOID reserved) PURE;

 protected:
  ~IMadVRExternalPixelShaders() = default;
};

// An outside renderer's own exclusive full screen: whether it is on, and
// switching it. The player asks the video renderer filter for it after an
// open; the renderer full screen then runs in the player's separate window.
DECLARE_INTERFACE_IID_(IRendererFullscreenControl, IUnknown, "8F783507-5BF9-4770-9298-002360BE1C14") {
  STDMETHOD(GetFullscreen)(BOOL * on) PURE;
  STDMETHOD(SetFullscreen)(BOOL on) PURE;

 protected:
  ~IRendererFullscreenControl() = default;
};
