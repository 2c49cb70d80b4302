// Device monikers (CLSID_CDeviceMoniker), their property bags and the moniker
// enumerators that the device enumerator and the filter mapper hand out.
#pragma once

#include <vector>

#include "platform/com/atlbase.h"
#include "platform/dshow/mapper/DeviceStore.h"
#include "platform/dshow/mapper/monikers.h"

namespace qmv::platform::dshow {

HRESULT CreateDeviceMoniker(const DeviceName& name, IMoniker** ppMoniker);

// The device behind a moniker of ours; false for any other moniker.
bool GetDeviceName(IMoniker* moniker, DeviceName& name);

// A property bag over one instance key. Read gives VT_BSTR for strings and
// VT_I4 for numbers; binary values ("FilterData") need SAFEARRAY, which the
// layer does not have yet, and are E_NOTIMPL.
HRESULT CreateDevicePropertyBag(const DeviceName& name, IPropertyBag** ppBag);

// An enumerator over a fixed list of monikers.
HRESULT CreateMonikerEnumerator(std::vector<ATL::CComPtr<IMoniker>> monikers, IEnumMoniker** ppEnum);

}  // namespace qmv::platform::dshow
