// Interposition on a video renderer's input pin. The Video Mixing Renderer 9
// and the Enhanced Video Renderer let another component see the calls that
// reach their input pins before the pin acts on them, so that an
// application can record segments, turn away a connection or watch samples
// without touching the pin's interface tables.
//
// The input pin answers IRendererPinInterposition; each registered
// IRendererPinInterposer is asked in the order of registration. A
// connection or sample that one interposer refuses goes no further, and the
// refusal is the pin's answer. Interposers are called on the threads that
// call the pin (the graph's for connections, the streaming thread for
// segments and samples) and must not call back into the pin.
#pragma once

#include "platform/dshow/strmif.h"

DECLARE_INTERFACE_IID_(IRendererPinInterposer, IUnknown, "3C1D3E6A-8B52-4F0E-9A7D-1E5B2C6F4A90") {
  // Before a connection is accepted. S_OK lets it go on; a failure code
  // refuses it with that code.
  STDMETHOD(OnReceiveConnection)(IPin * pin, IPin * connector, const AM_MEDIA_TYPE* pmt) PURE;
  // Before a new segment reaches the renderer; the answer is not used.
  STDMETHOD(OnNewSegment)(IPin * pin, REFERENCE_TIME start, REFERENCE_TIME stop, double rate) PURE;
  // Before a sample reaches the renderer. S_OK lets it go on; a failure code
  // refuses it with that code.
  STDMETHOD(OnReceive)(IPin * pin, IMediaSample * sample) PURE;

 protected:
  ~IRendererPinInterposer() = default;
};

DECLARE_INTERFACE_IID_(IRendererPinInterposition, IUnknown, "7A0F5B21-64C3-4D8E-B1A9-5C2E8D3F0B17") {
  // Registers an interposer (the pin holds a reference until it is
  // removed); E_POINTER for a null one or a null cookie.
  STDMETHOD(AddInterposer)(IRendererPinInterposer * interposer, DWORD * cookie) PURE;
  // E_INVALIDARG for a cookie that names no registered interposer.
  STDMETHOD(RemoveInterposer)(DWORD cookie) PURE;

 protected:
  ~IRendererPinInterposition() = default;
};
