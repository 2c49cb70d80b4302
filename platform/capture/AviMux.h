// The AVI Mux (CLSID_AviDest), the multiplexer SetOutputFileName makes for
// MEDIASUBTYPE_Avi.
#pragma once

#include "platform/dshow/strmif.h"

namespace qmv::platform::capture {

HRESULT CreateAviMux(IUnknown* outer, REFIID riid, void** ppv);

}  // namespace qmv::platform::capture
