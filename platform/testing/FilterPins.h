// Finding a filter's pins, for tests and benchmarks that wire graphs by hand.
#pragma once

#include "platform/com/atlbase.h"
#include "platform/dshow/strmif.h"

namespace qmv::testing {

// The first pin of a filter in a direction, or null.
inline CComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION wanted) {
  CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins))) return nullptr;
  CComPtr<IPin> pin;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION direction;
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted) return pin;
    pin.Release();
  }
  return nullptr;
}

}  // namespace qmv::testing
