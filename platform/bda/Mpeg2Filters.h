// Makers of the filters of this folder, for the class registration.
#pragma once

#include "platform/dshow/baseclasses/combase.h"

namespace qmv::platform::bda {

CUnknown* CreateMpeg2Demultiplexer(LPUNKNOWN outer, HRESULT* phr);
// The section service; `clsid` tells the sections-and-tables filter from the
// transport information filter, which serves sections as well.
CUnknown* CreateSectionService(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid);
CUnknown* CreateNetworkProvider(LPUNKNOWN outer, HRESULT* phr);
CUnknown* CreateBdaTuner(LPUNKNOWN outer, HRESULT* phr);
CUnknown* CreateBdaCapture(LPUNKNOWN outer, HRESULT* phr);

}  // namespace qmv::platform::bda
