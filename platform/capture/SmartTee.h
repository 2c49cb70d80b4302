// The class functions of the capture graph's system filters: the Smart Tee
// (CLSID_SmartTee) and the capture graph builder (CLSID_CaptureGraphBuilder2).
#pragma once

#include "platform/dshow/strmif.h"

namespace qmv::platform::capture {

HRESULT CreateSmartTee(IUnknown* outer, REFIID riid, void** ppv);
HRESULT CreateCaptureGraphBuilder(IUnknown* outer, REFIID riid, void** ppv);

}  // namespace qmv::platform::capture
