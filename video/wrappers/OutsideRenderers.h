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
