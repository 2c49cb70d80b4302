// The status interface of the suite's audio filters: a plain-text account of
// the current playback. The dedicated renderers offer it and ask it of the
// filter directly upstream, whose text then leads their own.
#pragma once

#include "platform/com/oleauto.h"
#include "platform/com/unknwn.h"

DECLARE_INTERFACE_IID_(QuorPlaybackStatus, IUnknown, "B9430981-297F-47C9-8A4B-8B5978AF3413") {
  // A new BSTR the caller frees; E_POINTER for a null argument.
  STDMETHOD(GetStatusText)(BSTR * text) PURE;

 protected:
  ~QuorPlaybackStatus() = default;
};
