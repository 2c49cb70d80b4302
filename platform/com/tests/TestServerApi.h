// What the test server serves, shared by the server and its tests.
#pragma once

#include "platform/com/unknwn.h"

DECLARE_INTERFACE_IID_(ITestValue, IUnknown, "5B0C7E21-3A44-4D5E-9C61-7F2A8B9D0E13") {
  STDMETHOD(SetValue)(LONG value) PURE;
  STDMETHOD(GetValue)(LONG * value) PURE;
};

// A class the server serves, aggregatable.
DEFINE_GUID(CLSID_QmvTestValue, 0x5B0C7E22, 0x3A44, 0x4D5E, 0x9C, 0x61, 0x7F, 0x2A, 0x8B, 0x9D, 0x0E, 0x13);
// A class the server serves that refuses aggregation.
DEFINE_GUID(CLSID_QmvTestSolitary, 0x5B0C7E23, 0x3A44, 0x4D5E, 0x9C, 0x61, 0x7F, 0x2A, 0x8B, 0x9D, 0x0E, 0x13);
// A class registered to the server that the server does not serve.
DEFINE_GUID(CLSID_QmvTestUnserved, 0x5B0C7E24, 0x3A44, 0x4D5E, 0x9C, 0x61, 0x7F, 0x2A, 0x8B, 0x9D, 0x0E, 0x13);

// Exported by the server: objects alive plus server locks held.
using QmvTestServerUsageFn = LONG (*)();
