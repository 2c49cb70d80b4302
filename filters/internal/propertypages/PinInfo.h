// What the "Pin Info" property page shows, without its window: the entries
// of its pin list and the text report on one pin (its filter, its connection,
// the connection type and every type it offers), and the scaling of the
// page's 96-DPI layout. The page object and its window (CInternalPropertyPage,
// CPinInfoWnd) stand on the framework's windows and use these.
#pragma once

#include <vector>

#include "platform/base/types.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/strmif.h"
#include "platform/text/atlstr.h"

struct PinListEntry {
  CStringW text;  // "[IN] name", "[OUT] name" or "[?] name"
  CComPtr<IPin> pin;
};

// One entry per pin of the filter in EnumPins order; pins whose
// QueryPinInfo fails are left out. A name that starts with U+0019 followed
// by "Apple" loses the first character.
std::vector<PinListEntry> BuildPinList(IBaseFilter* filter);

// The report on a pin, with "\r\n" line ends. Empty for a null pin.
CStringW BuildPinReport(IPin* pin);

// Scales a rectangle given in 96-DPI units to the DPI pair, in place.
void ScaleSizeForDpi(int dpiX, int dpiY, RECT& rect);
