// A per-thread detour of CoCreateInstance. The player's registration capture
// hands an outside library its own filter mapper when that library asks COM
// for the system's during its registration; only the capturing thread's
// calls go through the detour, so objects other threads create are the
// normal ones. The detour reaches normal activation through
// CoCreateInstanceUndetoured.
#pragma once

#include "platform/com/objbase.h"

struct CoCreateInstanceDetour {
  HRESULT (*create)(void* context, REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                    LPVOID* ppv) = nullptr;
  void* context = nullptr;
};

// Installs `detour` for the calling thread (a null `create` removes it) and
// returns the one it replaces, so that a caller can restore it.
CoCreateInstanceDetour CoSetThreadCreateInstanceDetour(CoCreateInstanceDetour detour);

// CoCreateInstance as it is without a detour.
HRESULT CoCreateInstanceUndetoured(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
