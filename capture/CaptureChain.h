// The graph behind a capture device's filters: Smart Tees that split each
// stream into preview and capture, and the record branch of each stream
// (buffer filter, encoder, multiplexer) with its file writer. The main
// window rebuilds these whenever a preview or record choice changes; the
// functions here build the parts over the graph and report what failed, the
// window shows the messages.
#pragma once

#include "platform/com/atlbase.h"
#include "platform/dshow/captureif.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/strmif.h"
#include "platform/text/atlstr.h"

// The pins the preview chain found or made.
struct CapturePreviewPins {
  ATL::CComPtr<IPin> videoCapture, videoPreview, audioCapture, audioPreview;
};

// What failed, as the string table says it: the text id (41283-41290) and,
// for the branch texts, the kind ("video", "audio"); 0 when nothing failed.
struct CaptureChainError {
  UINT textId = 0;
  bool audio = false;
  // The message as shown: the text with the kind put in.
  CString Message() const;
};

// Adds "Smart Tee (video)" behind the video capture filter's unconnected
// capture pin and "Smart Tee (audio)" behind the audio one's, and gives
// their "Capture" and "Preview" pins. A video filter without a video capture
// pin: 41289 "No video capture pin was found." (41290 for audio), false. A
// camcorder's interleaved DV stream (a video filter with such a capture pin
// and no audio filter) goes through "DV Splitter" and "DV Video Decoder"
// first, the splitter's sound to "Smart Tee (audio)".
bool BuildCapturePreviewChain(IGraphBuilder* graph, ICaptureGraphBuilder2* builder, IBaseFilter* videoFilter,
                              IBaseFilter* audioFilter, CapturePreviewPins& pins, CaptureChainError& error);

// Connects `pin` through the buffer filter and the encoder (each when given,
// named "Video Buffer"/"Video Encoder" or "Audio ..."), setting the
// encoder's output to `compression` when it offers IAMStreamConfig and the
// type is of `major`, to the multiplexer (added as "Multiplexer" when in no
// graph). E_FAIL without a pin or a multiplexer; otherwise the failing call's
// result, with the text in `error`.
HRESULT BuildCaptureEncoderChain(IGraphBuilder* graph, IPin* pin, IBaseFilter* buffer, IBaseFilter* encoder,
                                 IBaseFilter* mux, REFGUID major, const AM_MEDIA_TYPE* compression,
                                 CaptureChainError& error);

// Suggests buffers of `bytes` (or -1: the device's own) on every pin of the
// filter that negotiates buffers.
void SuggestCaptureBuffers(IBaseFilter* filter, long bytes);

// The audio capture buffer: half a second of sound when it is recorded into
// a file the audio output switch allows, otherwise 60 ms (for a live preview).
long CaptureAudioBufferBytes(const WAVEFORMATEX& format, bool recordingAudio);

// Adds the file writer as `name` ("File Writer V/A", "File Writer A") when the
// multiplexer is not the writer itself, and connects the multiplexer's first
// output pin to it.
HRESULT ConnectCaptureFileWriter(IGraphBuilder* graph, IBaseFilter* mux, IBaseFilter* writer, LPCWSTR name);

// Removes every filter of the graph that has pins and none of them connected,
// but for sources (AM_FILTER_MISC_FLAGS_IS_SOURCE), filters with
// IFileSourceFilter and the `keep` ones (the capture devices).
void RemoveUnusedCaptureFilters(IGraphBuilder* graph, IBaseFilter* keep1, IBaseFilter* keep2);
