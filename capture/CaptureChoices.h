// What the capture settings choose for the main window's capture graph: what
// is previewed and recorded, the formats the device pins and the encoders are
// to deliver, and the filters of the record branches. The capture dialog
// keeps these; the main window rebuilds the graph behind the devices from
// them whenever one changes.
#pragma once

#include "platform/com/atlbase.h"
#include "platform/dshow/baseclasses/mtype.h"
#include "platform/dshow/strmif.h"

struct CaptureChoices {
  // Record switches: what goes into the file when recording.
  int recordVideo = 1;
  int recordAudio = 1;
  // 0 no preview, 1 the tee's preview pin, 2 as 1 but from the capture pin
  // while that stream is not recorded.
  int videoPreview = 0;
  int audioPreview = 0;
  // What the device pins are to deliver; a null major type leaves the pin's own.
  CMediaType videoFormat, audioFormat;
  // What the encoders are to put out; a null major type leaves theirs.
  CMediaType videoEncoderFormat, audioEncoderFormat;
  // The encoders (none: uncompressed), the multiplexer and its file sink (the
  // multiplexer itself when it writes the file), the separate audio file's
  // multiplexer and sink, and the buffer filters in front of the encoders.
  ATL::CComPtr<IBaseFilter> videoEncoder, audioEncoder;
  ATL::CComPtr<IBaseFilter> mux, sink;
  ATL::CComPtr<IBaseFilter> audioMux, audioSink;
  ATL::CComPtr<IBaseFilter> videoBuffer, audioBuffer;
};
