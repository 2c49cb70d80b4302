// The interfaces through which an outside subtitle filter hands finished
// subtitle bitmaps to the player instead of a subtitle source: the filter's
// provider and frames, the presenter's consumer, and the player's own
// request/delivery interface between the two.
#pragma once

#include "platform/base/types.h"
#include "platform/com/unknwn.h"
#include "platform/dshow/reftime.h"
#include "platform/gdi/wingdi.h"

// Named options of both sides; every name is compared exactly.
DECLARE_INTERFACE_IID_(ISubRenderOptions, IUnknown, "7CFD3728-235E-4430-9A2D-9F25F426BD70") {
  STDMETHOD(GetBool)(THIS_ LPCSTR field, bool* value) PURE;
  STDMETHOD(GetInt)(THIS_ LPCSTR field, int* value) PURE;
  STDMETHOD(GetSize)(THIS_ LPCSTR field, SIZE * value) PURE;
  STDMETHOD(GetRect)(THIS_ LPCSTR field, RECT * value) PURE;
  STDMETHOD(GetUlonglong)(THIS_ LPCSTR field, ULONGLONG * value) PURE;
  STDMETHOD(GetDouble)(THIS_ LPCSTR field, double* value) PURE;
  // The text comes from LocalAlloc; the caller frees it with LocalFree.
  STDMETHOD(GetString)(THIS_ LPCSTR field, LPWSTR * value, int* chars) PURE;
  STDMETHOD(GetBin)(THIS_ LPCSTR field, LPVOID * value, int* size) PURE;
  STDMETHOD(SetBool)(THIS_ LPCSTR field, bool value) PURE;
  STDMETHOD(SetInt)(THIS_ LPCSTR field, int value) PURE;
  STDMETHOD(SetSize)(THIS_ LPCSTR field, SIZE value) PURE;
  STDMETHOD(SetRect)(THIS_ LPCSTR field, RECT value) PURE;
  STDMETHOD(SetUlonglong)(THIS_ LPCSTR field, ULONGLONG value) PURE;
  STDMETHOD(SetDouble)(THIS_ LPCSTR field, double value) PURE;
  STDMETHOD(SetString)(THIS_ LPCSTR field, LPWSTR value, int chars) PURE;
  STDMETHOD(SetBin)(THIS_ LPCSTR field, LPVOID value, int size) PURE;

 protected:
  ~ISubRenderOptions() = default;
};

// One finished subtitle frame of the filter: where it goes and its bitmaps
// (32-bit pixels).
DECLARE_INTERFACE_(ISubRenderFrame, IUnknown) {
  STDMETHOD(GetOutputRect)(THIS_ RECT * outputRect) PURE;
  STDMETHOD(GetClipRect)(THIS_ RECT * clipRect) PURE;
  STDMETHOD(GetBitmapCount)(THIS_ int* count) PURE;
  STDMETHOD(GetBitmap)
  (THIS_ int index, ULONGLONG* id, POINT* position, SIZE* size, LPCVOID* pixels, int* pitch) PURE;

 protected:
  ~ISubRenderFrame() = default;
};

// The filter's side: asked for a frame, it answers later through the
// consumer's DeliverFrame.
DECLARE_INTERFACE_(ISubRenderProvider, ISubRenderOptions) {
  STDMETHOD(RequestFrame)(THIS_ REFERENCE_TIME start, REFERENCE_TIME stop, LPVOID context) PURE;
  STDMETHOD(Disconnect)(THIS) PURE;

 protected:
  ~ISubRenderProvider() = default;
};

// The presenter's side.
DECLARE_INTERFACE_IID_(ISubRenderConsumer, ISubRenderOptions, "9DF90966-FE9F-4F0E-881E-DAF8A572D900") {
  STDMETHOD(GetMerit)(THIS_ ULONG * merit) PURE;
  STDMETHOD(Connect)(THIS_ ISubRenderProvider * provider) PURE;
  STDMETHOD(Disconnect)(THIS) PURE;
  STDMETHOD(DeliverFrame)
  (THIS_ REFERENCE_TIME start, REFERENCE_TIME stop, LPVOID context, ISubRenderFrame * frame) PURE;

 protected:
  ~ISubRenderConsumer() = default;
};

DECLARE_INTERFACE_IID_(ISubRenderConsumer2, ISubRenderConsumer, "1A1737C8-2BF8-4BEA-97EA-3AB4FA8F7AC9") {
  STDMETHOD(Clear)(THIS_ REFERENCE_TIME clearNewerThan) PURE;

 protected:
  ~ISubRenderConsumer2() = default;
};

// Between the player's queue and the provider it wraps around the filter.
DECLARE_INTERFACE_IID_(IXyCompatProvider, IUnknown, "63679E0A-93AB-4656-AF40-589E4E985991") {
  STDMETHOD(RequestFrame)(THIS_ REFERENCE_TIME start, REFERENCE_TIME stop, int timeoutMs) PURE;
  STDMETHOD(DeliverFrame)
  (THIS_ REFERENCE_TIME start, REFERENCE_TIME stop, LPVOID context, ISubRenderFrame * frame) PURE;
  STDMETHOD(GetID)(THIS_ ULONGLONG * id) PURE;

 protected:
  ~IXyCompatProvider() = default;
};
