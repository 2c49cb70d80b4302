// The dialogue-boost switch of the QMV-ZUreda-Source filter, which the second
// player sets after every open and whenever the user toggles it. Filters that
// do not answer it (Quor-Tessaroute) have no dialogue boost.
#pragma once

#include "platform/com/unknwn.h"

DECLARE_INTERFACE_IID_(IQmvZUredaDialogueBoost, IUnknown, "941FD607-50FC-49E7-8578-2E67B78EE308") {
  STDMETHOD(SetEnabled)(BOOL enabled) PURE;

 protected:
  ~IQmvZUredaDialogueBoost() = default;
};
