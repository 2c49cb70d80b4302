/*
 * Builds the DirectShow graph for capture. Smart Tees split the device's pins into a capture and a
 * preview branch; a pin can then be led through an optional buffer and encoder into a multiplexer,
 * and from there to a file writer. The two chain builders also put a string id into
 * CaptureChainError, which Message() turns into text. Nothing is kept here between calls: the
 * graph holds the state, and the pin helpers read it afresh. A failed build can leave filters
 * behind in the graph, and RemoveUnusedCaptureFilters takes out unconnected ones.
 */
#include "capture/CaptureChain.h"

#include <vector>

#include "platform/dshow/baseclasses/mtype.h"
#include "platform/dshow/captureif.h"

namespace {

using ATL::CComPtr;

// {2DFCB782-EC20-4A7C-B530-4577ADB33F21}
constexpr GUID kSubtitleConsumer = {0x2DFCB782, 0xEC20, 0x4A7C, {0xB5, 0x30, 0x45, 0x77, 0xAD, 0xB3, 0x3F, 0x21}};

struct ChainText {
  UINT id;
  const wchar_t* text;
};

// The string table's texts, for a module that does not carry them.
constexpr ChainText kTexts[] = {
    {41283, L"Can't add the %s buffer filter to the graph."},
    {41284, L"Can't connect the %s buffer filter to the graph."},
    {41285, L"Can't add the %s encoder filter to the graph."},
    {41286, L"Can't connect the %s encoder filter to the graph."},
    {41287, L"Can't set the compression format on the %s encoder filter."},
    {41288, L"Can't connect the %s stream to the multiplexer filter."},
    {41289, L"No video capture pin was found."},
    {41290, L"No audio capture pin was found."},
};

CString LoadText(UINT id, const wchar_t* fallback) {
  CString text;
  if (!text.LoadString(id)) text = fallback;
  return text;
}

// Returns a snapshot of counted pins, empty for a null filter, so callers can connect pins while
// walking the list without upsetting an enumerator.
std::vector<CComPtr<IPin>> FilterPins(IBaseFilter* filter) {
  std::vector<CComPtr<IPin>> pins;
  CComPtr<IEnumPins> e;
  if (!filter || FAILED(filter->EnumPins(&e)) || !e) return pins;
  // Release empties the pointer each round; Next would otherwise overwrite a reference that is
  // still owned.
  for (CComPtr<IPin> pin; e->Next(1, &pin, nullptr) == S_OK; pin.Release()) pins.push_back(pin);
  return pins;
}

bool IsConnected(IPin* pin) {
  CComPtr<IPin> peer;
  return pin->ConnectedTo(&peer) == S_OK;
}

CComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION wanted, bool freeOnly) {
  for (auto& pin : FilterPins(filter)) {
    PIN_DIRECTION d;
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == wanted && (!freeOnly || !IsConnected(pin))) return pin;
  }
  return nullptr;
}

// Tells only that the filter is in some graph, not which one. QueryFilterInfo adds a reference to
// the graph it returns, so that has to be released.
bool InAGraph(IBaseFilter* filter) {
  FILTER_INFO info{};
  if (FAILED(filter->QueryFilterInfo(&info))) return false;
  const bool in = info.pGraph != nullptr;
  if (info.pGraph) info.pGraph->Release();
  return in;
}

// Connects the output pin to a free input of the filter, with intelligent
// connection (a converter may come between).
HRESULT ConnectToFilter(IGraphBuilder* graph, IPin* out, IBaseFilter* filter) {
  for (auto& in : FilterPins(filter)) {
    PIN_DIRECTION d;
    if (FAILED(in->QueryDirection(&d)) || d != PINDIR_INPUT || IsConnected(in)) continue;
    // A refused pin isn't final: the next free input is tried before giving up.
    if (SUCCEEDED(graph->Connect(out, in))) return S_OK;
  }
  return VFW_E_CANNOT_CONNECT;
}

CComPtr<IPin> PinByName(IBaseFilter* filter, LPCWSTR name) {
  CComPtr<IPin> pin;
  filter->FindPin(name, &pin);
  if (pin) return pin;
  // Pins are found by id; the Smart Tee's ids are their names.
  for (auto& p : FilterPins(filter)) {
    PIN_INFO info{};
    if (FAILED(p->QueryPinInfo(&info))) continue;
    // QueryPinInfo hands out a counted filter pointer; only the name is needed, so it is released
    // at once.
    if (info.pFilter) info.pFilter->Release();
    if (wcscmp(info.achName, name) == 0) return p;
  }
  return nullptr;
}

// A Smart Tee named `name` behind `pin`; its pins out.
bool AddTee(IGraphBuilder* graph, IPin* pin, LPCWSTR name, CComPtr<IPin>& capture, CComPtr<IPin>& preview) {
  CComPtr<IBaseFilter> tee;
  if (FAILED(tee.CoCreateInstance(CLSID_SmartTee, nullptr, CLSCTX_INPROC_SERVER))) return false;
  if (FAILED(graph->AddFilter(tee, name))) return false;
  CComPtr<IPin> in = FirstPin(tee, PINDIR_INPUT, true);
  // ConnectDirect allows no converter in between. If it fails the tee is taken out again, so no
  // stray filter stays in the graph.
  if (!in || FAILED(graph->ConnectDirect(pin, in, nullptr))) {
    graph->RemoveFilter(tee);
    return false;
  }
  capture = PinByName(tee, L"Capture");
  preview = PinByName(tee, L"Preview");
  return capture && preview;
}

// A camcorder's interleaved pin through a new "DV Splitter": its video goes
// on through a new "DV Video Decoder", whose output is the video stream; the
// splitter's first audio pin (when the tape has sound) is the audio stream.
bool SplitDv(IGraphBuilder* graph, ICaptureGraphBuilder2* builder, IPin* interleaved, CComPtr<IPin>& video,
             CComPtr<IPin>& audio) {
  CComPtr<IBaseFilter> splitter, decoder;
  if (FAILED(splitter.CoCreateInstance(CLSID_DVSplitter, nullptr, CLSCTX_INPROC_SERVER)) ||
      FAILED(graph->AddFilter(splitter, L"DV Splitter")) ||
      FAILED(builder->RenderStream(nullptr, nullptr, interleaved, nullptr, splitter)))
    return false;
  CComPtr<IPin> frames = PinByName(splitter, L"DVVidOut0");
  CComPtr<IPin> in;
  if (!frames || FAILED(decoder.CoCreateInstance(CLSID_DVVideoCodec, nullptr, CLSCTX_INPROC_SERVER)) ||
      FAILED(graph->AddFilter(decoder, L"DV Video Decoder")) || !(in = FirstPin(decoder, PINDIR_INPUT, true)) ||
      FAILED(graph->ConnectDirect(frames, in, nullptr)))
    return false;
  video = FirstPin(decoder, PINDIR_OUTPUT, true);
  // May stay null for a tape without sound; only a missing video pin makes the split fail.
  audio = PinByName(splitter, L"AudOut00");
  return video != nullptr;
}

}  // namespace

CString CaptureChainError::Message() const {
  for (const ChainText& t : kTexts) {
    if (t.id != textId) continue;
    CString format = LoadText(t.id, t.text);
    // A text without %s is final, as for 41289. Otherwise the stream's kind is filled in: with the
    // fallback texts, 41283 and audio set give "Can't add the audio buffer filter to the graph."
    // An id outside kTexts gives an empty string.
    if (format.Find(L"%s") < 0) return format;
    const CString kind = audio ? LoadText(41282, L"audio") : LoadText(41281, L"video");
    CString text;
    text.Format(format, static_cast<LPCWSTR>(kind));
    return text;
  }
  return CString();
}

bool BuildCapturePreviewChain(IGraphBuilder* graph, ICaptureGraphBuilder2* builder, IBaseFilter* videoFilter,
                              IBaseFilter* audioFilter, CapturePreviewPins& pins, CaptureChainError& error) {
  // Both results are cleared first, so an early return leaves no pins or error from a previous
  // build.
  pins = CapturePreviewPins();
  error = CaptureChainError();
  if (!graph || !builder) return false;
  CComPtr<IPin> dvAudio;
  if (videoFilter) {
    CComPtr<IPin> video, interleaved;
    // One device for both: a camcorder's DV stream is split.
    const bool dv = !audioFilter && SUCCEEDED(builder->FindPin(videoFilter, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE,
                                                               &MEDIATYPE_Interleaved, TRUE, 0, &interleaved));
    const bool found = dv ? SplitDv(graph, builder, interleaved, video, dvAudio)
                          : SUCCEEDED(builder->FindPin(videoFilter, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE,
                                                       &MEDIATYPE_Video, TRUE, 0, &video));
    if (!found || !AddTee(graph, video, L"Smart Tee (video)", pins.videoCapture, pins.videoPreview)) {
      error.textId = 41289;
      return false;
    }
  }
  // Runs for a separate audio device or for the sound split from a DV stream. With neither, the
  // audio pins stay empty and the build still succeeds. The DV pin is already known, so the search
  // below is skipped for it.
  if (audioFilter || dvAudio) {
    CComPtr<IPin> audio = dvAudio;
    if ((!audio && FAILED(builder->FindPin(audioFilter, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, TRUE, 0,
                                           &audio))) ||
        !AddTee(graph, audio, L"Smart Tee (audio)", pins.audioCapture, pins.audioPreview)) {
      error.textId = 41290;
      error.audio = true;
      return false;
    }
  }
  return true;
}

HRESULT BuildCaptureEncoderChain(IGraphBuilder* graph, IPin* pin, IBaseFilter* buffer, IBaseFilter* encoder,
                                 IBaseFilter* mux, REFGUID major, const AM_MEDIA_TYPE* compression,
                                 CaptureChainError& error) {
  error = CaptureChainError();
  // Set before any step can fail, because it picks both the filter names and the word in the error
  // text.
  error.audio = major == MEDIATYPE_Audio;
  if (!graph || !pin || !mux) return E_FAIL;
  HRESULT hr = S_OK;
  // Video and audio calls can share one multiplexer: the second finds it in a graph already and
  // doesn't add it again.
  if (!InAGraph(mux) && FAILED(hr = graph->AddFilter(mux, L"Multiplexer"))) return hr;
  const CString prefix = error.audio ? L"Audio " : L"Video ";
  CComPtr<IPin> from(pin);
  if (buffer) {
    if (FAILED(hr = graph->AddFilter(buffer, prefix + L"Buffer"))) {
      error.textId = 41283;
      return hr;
    }
    if (FAILED(hr = ConnectToFilter(graph, from, buffer))) {
      error.textId = 41284;
      return hr;
    }
    from = FirstPin(buffer, PINDIR_OUTPUT, false);
  }
  if (encoder) {
    if (FAILED(hr = graph->AddFilter(encoder, prefix + L"Encoder"))) {
      error.textId = 41285;
      return hr;
    }
    if (FAILED(hr = ConnectToFilter(graph, from, encoder))) {
      error.textId = 41286;
      return hr;
    }
    from = FirstPin(encoder, PINDIR_OUTPUT, false);
    CComPtr<IAMStreamConfig> config;
    // The format is set after the encoder's input is connected, since encoders commonly need to
    // know their input before they accept an output format. A compression type of another major
    // type, or a pin without IAMStreamConfig, leaves the encoder's own format in place.
    if (from && compression && compression->majortype == major && SUCCEEDED(from->QueryInterface(&config))) {
      // SetFormat takes a non-const pointer, hence the copy. It is shallow and shares the caller's
      // format block, so it must not be freed here.
      AM_MEDIA_TYPE copy = *compression;
      if (FAILED(hr = config->SetFormat(&copy))) {
        error.textId = 41287;
        return hr;
      }
    }
  }
  // A missing output pin leaves hr at its earlier success value, which is why E_FAIL is returned
  // in that case.
  if (!from || FAILED(hr = ConnectToFilter(graph, from, mux))) {
    error.textId = 41288;
    return FAILED(hr) ? hr : E_FAIL;
  }
  return S_OK;
}

void SuggestCaptureBuffers(IBaseFilter* filter, long bytes) {
  for (auto& pin : FilterPins(filter)) {
    CComPtr<IAMBufferNegotiation> negotiation;
    if (FAILED(pin->QueryInterface(&negotiation))) continue;
    // Only the buffer size is suggested; -1 means no preference. The suggestion counts only if
    // made before the pin is connected.
    const ALLOCATOR_PROPERTIES props{-1, static_cast<LONG>(bytes), -1, -1};
    negotiation->SuggestAllocatorProperties(&props);
  }
}

long CaptureAudioBufferBytes(const WAVEFORMATEX& format, bool recordingAudio) {
  // 16-bit stereo at 44100 Hz has 176400 bytes a second: 500 ms gives 88200 bytes when recording,
  // 60 ms gives 10584 otherwise. The product is formed in 64 bits so that a high byte rate can't
  // overflow a 32-bit long.
  const long ms = recordingAudio ? 500 : 60;
  return static_cast<long>(static_cast<LONGLONG>(ms) * format.nAvgBytesPerSec / 1000);
}

HRESULT ConnectCaptureFileWriter(IGraphBuilder* graph, IBaseFilter* mux, IBaseFilter* writer, LPCWSTR name) {
  if (!graph || !mux || !writer) return E_POINTER;
  // One filter can be both multiplexer and writer; then there is nothing to connect.
  if (mux == writer) return S_OK;
  HRESULT hr = graph->AddFilter(writer, name);
  if (FAILED(hr)) return hr;
  CComPtr<IPin> out = FirstPin(mux, PINDIR_OUTPUT, false);
  CComPtr<IPin> in = FirstPin(writer, PINDIR_INPUT, true);
  if (!out || !in) return VFW_E_CANNOT_CONNECT;
  return graph->ConnectDirect(out, in, nullptr);
}

void RemoveUnusedCaptureFilters(IGraphBuilder* graph, IBaseFilter* keep1, IBaseFilter* keep2) {
  if (!graph) return;
  // Each pass removes at most one filter and the loop ends with a pass that removes none, so three
  // unused filters take four passes.
  for (bool removed = true; removed;) {
    removed = false;
    CComPtr<IEnumFilters> filters;
    if (FAILED(graph->EnumFilters(&filters)) || !filters) return;
    for (CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
      // Compared by pointer; a null keep argument matches no filter.
      if (filter == keep1 || filter == keep2) continue;
      CComPtr<IAMFilterMiscFlags> flags;
      if (SUCCEEDED(filter->QueryInterface(&flags)) && (flags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_SOURCE))
        continue;
      // The subtitle consumer outside the graph's streams stays.
      CLSID clsid{};
      if (SUCCEEDED(filter->GetClassID(&clsid)) && clsid == kSubtitleConsumer) continue;
      CComPtr<IFileSourceFilter> fileSource;
      if (SUCCEEDED(filter->QueryInterface(&fileSource))) continue;
      const auto pins = FilterPins(filter);
      // A filter without pins can't be judged by its connections, so it stays.
      if (pins.empty()) continue;
      bool any = false;
      for (auto& pin : pins) any = any || IsConnected(pin);
      if (any) continue;
      graph->RemoveFilter(filter);
      removed = true;  // the enumeration is stale: start again
      break;
    }
  }
}
