// The control interface of an outside subtitle filter that reads and draws
// subtitles itself in the graph: the player hands it a subtitle file,
// chooses the stream it shows and switches its drawing off and on (which
// makes it draw the new file at once).
#pragma once

#include "platform/base/types.h"
#include "platform/com/unknwn.h"

DECLARE_INTERFACE_IID_(ISubtitleFilterControl, IUnknown, "EBE1FB08-3957-47CA-AF13-5827E5442E56") {
  // Takes the subtitle file; a failure when the filter cannot use it.
  STDMETHOD(SetFileName)(THIS_ LPCWSTR fileName) PURE;
  // Shows the stream at `index` of what the filter holds, 0 the first.
  STDMETHOD(SelectLanguage)(THIS_ int index) PURE;
  STDMETHOD(SetHideSubtitles)(THIS_ bool hide) PURE;

 protected:
  ~ISubtitleFilterControl() = default;
};
