// The Enhanced Video Renderer's mixer: a transform (IMFTransform) with one
// input stream, the renderer's pin, and one output stream, the presenter's
// Direct3D 9 surfaces. It offers one output type, 32-bit RGB of the input's
// frame size, and draws each picture into the surface of the sample the
// presenter hands to ProcessOutput, converting YUV to RGB on the surface's
// device. An interlaced input (VIDEOINFOHEADER2 flags it) is shown by bob:
// each field becomes a picture of its own, its lines doubled, at the
// frame's time and half a frame later, in the order the type gives.
//
// The application's bitmap (IMFVideoMixerBitmap) is blended over every
// picture; the colour adjustment (IMFVideoProcessor's ProcAmp: brightness,
// contrast, hue, saturation over their documented ranges) is applied to YUV
// pictures before they are converted, and the background colour fills a
// surface larger than the picture.
//
// The input holds one picture at a time: the renderer's pin waits (Deliver)
// until the presenter has taken the last one, which is how the presenter's
// pace reaches the decoder. ProcessInput from outside answers
// MF_E_NOTACCEPTING meanwhile.
//
// Substreams (streams 1 to 15, made with AddInputStreams or by the
// renderer's SetNumberOfStreams) are mixed over the reference stream 0:
// each reference picture shows every substream's latest picture, in
// z-order (IMFVideoMixerControl; the reference is always at 0, a substream
// starts at its own number), each in its output rectangle (normalized to
// the composition, the whole picture by default; the reference's own may
// be set too, with the background around it). An ARGB32 substream is
// blended by its pixels' alpha, any other covers its rectangle. A
// substream holds one picture waiting besides the one shown: the waiting
// one is shown from the first reference picture at or after its time (at
// once when untimed), and its pin waits meanwhile, so that a substream
// keeps pace with the reference.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/d3d9/d3d9.h"
#include "platform/dshow/filters/AlphaBitmap.h"
#include "platform/dshow/filters/VideoFrames.h"
#include "platform/dshow/strmif.h"
#include "platform/mf/evr.h"
#include "platform/mf/evr9.h"
#include "platform/mf/mftransform.h"

namespace qmv::platform::dshow {

class CEvrMixer final
    : public ComObject<IMFTransform, IMFVideoMixerBitmap, IMFVideoProcessor, IMFVideoMixerControl> {
 public:
  CEvrMixer();
  ~CEvrMixer() override;

  // The renderer's side.
  // The pin's type (null when the pin disconnects); a new frame size drops
  // the output type, which the presenter then negotiates again.
  HRESULT SetInputFromPin(const AM_MEDIA_TYPE* mt);
  // Hands a picture to the input, waiting while the last one is still
  // there: S_OK, S_FALSE when a flush or a stop ended the wait or refuses it.
  HRESULT Deliver(IMediaSample* sample);
  // Waits until the presenter has taken the input's picture; false when a
  // flush or a stop ended the wait.
  bool WaitUntilDrained();
  // Streaming starts (the input takes pictures) and stops (it drops them).
  void BeginStreaming();
  void EndStreaming();
  // A flush: the picture waiting is dropped and none is taken until EndFlush.
  void BeginFlush();
  void EndFlush();
  // The substreams' side: streams 1 to count - 1 (none is taken away).
  HRESULT SetStreamCount(DWORD count);
  HRESULT SetSubstreamFromPin(DWORD id, const AM_MEDIA_TYPE* mt);
  // Hands a substream's picture over, waiting while one is still waiting to
  // be shown: S_OK, S_FALSE when a flush or a stop ended the wait.
  HRESULT DeliverSubstream(DWORD id, IMediaSample* sample);
  void BeginSubstreamFlush(DWORD id);
  void EndSubstreamFlush(DWORD id);

  // IMFTransform
  STDMETHODIMP GetStreamLimits(DWORD* inputMinimum, DWORD* inputMaximum, DWORD* outputMinimum,
                               DWORD* outputMaximum) override;
  STDMETHODIMP GetStreamCount(DWORD* inputs, DWORD* outputs) override;
  STDMETHODIMP GetStreamIDs(DWORD, DWORD*, DWORD, DWORD*) override;
  STDMETHODIMP GetInputStreamInfo(DWORD id, MFT_INPUT_STREAM_INFO* info) override;
  STDMETHODIMP GetOutputStreamInfo(DWORD id, MFT_OUTPUT_STREAM_INFO* info) override;
  STDMETHODIMP GetAttributes(IMFAttributes** attributes) override;
  STDMETHODIMP GetInputStreamAttributes(DWORD id, IMFAttributes** attributes) override;
  STDMETHODIMP GetOutputStreamAttributes(DWORD id, IMFAttributes** attributes) override;
  STDMETHODIMP DeleteInputStream(DWORD id) override;
  STDMETHODIMP AddInputStreams(DWORD count, DWORD* ids) override;
  STDMETHODIMP GetInputAvailableType(DWORD id, DWORD index, IMFMediaType** type) override;
  STDMETHODIMP GetOutputAvailableType(DWORD id, DWORD index, IMFMediaType** type) override;
  STDMETHODIMP SetInputType(DWORD id, IMFMediaType* type, DWORD flags) override;
  STDMETHODIMP SetOutputType(DWORD id, IMFMediaType* type, DWORD flags) override;
  STDMETHODIMP GetInputCurrentType(DWORD id, IMFMediaType** type) override;
  STDMETHODIMP GetOutputCurrentType(DWORD id, IMFMediaType** type) override;
  STDMETHODIMP GetInputStatus(DWORD id, DWORD* flags) override;
  STDMETHODIMP GetOutputStatus(DWORD* flags) override;
  STDMETHODIMP SetOutputBounds(LONGLONG lower, LONGLONG upper) override;
  STDMETHODIMP ProcessEvent(DWORD id, IMFMediaEvent* event) override;
  STDMETHODIMP ProcessMessage(MFT_MESSAGE_TYPE message, ULONG_PTR param) override;
  STDMETHODIMP ProcessInput(DWORD id, IMFSample* sample, DWORD flags) override;
  STDMETHODIMP ProcessOutput(DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER* buffers, DWORD* status) override;

  // IMFVideoMixerBitmap
  STDMETHODIMP SetAlphaBitmap(const MFVideoAlphaBitmap* bitmap) override;
  STDMETHODIMP ClearAlphaBitmap() override;
  STDMETHODIMP UpdateAlphaBitmapParameters(const MFVideoAlphaBitmapParams* params) override;
  STDMETHODIMP GetAlphaBitmapParameters(MFVideoAlphaBitmapParams* params) override;

  // IMFVideoProcessor
  STDMETHODIMP GetAvailableVideoProcessorModes(UINT* count, GUID** modes) override;
  STDMETHODIMP GetVideoProcessorCaps(LPGUID mode, DXVA2_VideoProcessorCaps* caps) override;
  STDMETHODIMP GetVideoProcessorMode(LPGUID mode) override;
  STDMETHODIMP SetVideoProcessorMode(LPGUID mode) override;
  STDMETHODIMP GetProcAmpRange(DWORD property, DXVA2_ValueRange* range) override;
  STDMETHODIMP GetProcAmpValues(DWORD flags, DXVA2_ProcAmpValues* values) override;
  STDMETHODIMP SetProcAmpValues(DWORD flags, DXVA2_ProcAmpValues* values) override;
  STDMETHODIMP GetFilteringRange(DWORD property, DXVA2_ValueRange* range) override;
  STDMETHODIMP GetFilteringValue(DWORD property, DXVA2_Fixed32* value) override;
  STDMETHODIMP SetFilteringValue(DWORD property, DXVA2_Fixed32* value) override;
  STDMETHODIMP GetBackgroundColor(COLORREF* color) override;
  STDMETHODIMP SetBackgroundColor(COLORREF color) override;

  // IMFVideoMixerControl
  STDMETHODIMP SetStreamZOrder(DWORD id, DWORD z) override;
  STDMETHODIMP GetStreamZOrder(DWORD id, DWORD* z) override;
  STDMETHODIMP SetStreamOutputRect(DWORD id, const MFVideoNormalizedRect* rect) override;
  STDMETHODIMP GetStreamOutputRect(DWORD id, MFVideoNormalizedRect* rect) override;

 private:
  // The picture waiting at the input, from the pin or from ProcessInput.
  struct Picture {
    IMediaSample* sample = nullptr;
    IMFSample* mfSample = nullptr;
    bool timed = false;
    LONGLONG start = 0, duration = 0;
    int fieldsShown = 0;  // of an interlaced picture shown by bob
    unsigned serial = 0;  // tells a picture from the next one in the same slot
  };
  struct Substream {
    IMFMediaType* type = nullptr;
    VideoFrameFormat format{};
    bool alpha = false;  // ARGB32
    Picture waiting, shown;
    bool flushing = false;
    DWORD z = 0;
    MFVideoNormalizedRect rect{0.0f, 0.0f, 1.0f, 1.0f};
  };
  // A substream's picture as it is drawn over one reference picture.
  struct Layer {
    DWORD id = 0;
    DWORD z = 0;
    Picture picture;  // with its own references
    VideoFrameFormat format{};
    bool alpha = false;
    MFVideoNormalizedRect rect{};
  };
  // What a substream's pictures are drawn from.
  struct SubstreamImage {
    CAlphaBitmapImage image;
    CVideoFrameConverter converter;
    unsigned serial = 0;
  };

  HRESULT SetInput(IMFMediaType* type, const AM_MEDIA_TYPE* mt);
  HRESULT SetSubstream(DWORD id, IMFMediaType* type, const AM_MEDIA_TYPE* mt);
  void DropPicture();  // under m_lock
  static void Free(Picture* picture);
  void DropSubstreamPictures(Substream* stream);  // under m_lock
  // The substreams' pictures for a reference picture at `start`, in the
  // order they are drawn (under m_lock).
  std::vector<Layer> LayersFor(const Picture& reference);
  // Copies of the stored types for callers.
  static HRESULT CopyType(IMFMediaType* type, IMFMediaType** copy);
  HRESULT MakeOutputType(IMFMediaType** type);  // under m_lock
  HRESULT Draw(const Picture& picture, bool field, bool bottom, IDirect3DSurface9* target,
               const std::vector<Layer>& layers, const MFVideoNormalizedRect& referenceRect);
  HRESULT DrawLocked(const VideoFrameFormat& format, const BYTE* data, std::size_t size, bool field, bool bottom,
                     IDirect3DSurface9* target, const std::vector<Layer>& layers,
                     const MFVideoNormalizedRect& referenceRect);  // under m_drawLock
  HRESULT DrawLayer(IDirect3DDevice9* device, const RECT& composition, const Layer& layer);  // under m_drawLock

  std::mutex m_lock;
  std::condition_variable m_changed;
  IMFMediaType* m_inputType = nullptr;
  IMFMediaType* m_outputType = nullptr;
  VideoFrameFormat m_format{};
  bool m_interlaced = false, m_topFirst = true;
  Picture m_picture;
  bool m_holding = false;
  unsigned m_serial = 0;
  bool m_streaming = false, m_flushing = false;
  IUnknown* m_deviceManager = nullptr;
  std::map<DWORD, Substream> m_substreams;  // by stream id
  MFVideoNormalizedRect m_referenceRect{0.0f, 0.0f, 1.0f, 1.0f};

  // Drawing: the picture in its own format on the presenter's device, the
  // bitmap, the colour adjustment and the background, all under m_drawLock.
  std::mutex m_drawLock;
  IDirect3DSurface9* m_scratch = nullptr;
  std::vector<BYTE> m_fieldRows, m_adjusted;
  CAlphaBitmapImage m_image;
  bool m_bitmapSet = false;
  MFVideoAlphaBitmapParams m_bitmap{};  // every field given
  DXVA2_ProcAmpValues m_procAmp{};
  COLORREF m_background = 0;
  std::map<DWORD, std::unique_ptr<SubstreamImage>> m_substreamImages;
};

}  // namespace qmv::platform::dshow
