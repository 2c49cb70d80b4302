// The MJPEG compressor of the video compressor category: YUY2, I420 or
// RGB24 pictures become Motion JPEG frames (libavcodec's encoder, full-range
// 4:2:0, a fixed quantiser), each a key frame with its picture's times. Its
// output pin answers IAMStreamConfig with the one format it makes, at the
// input's size.
#include "platform/capture/MjpegCompressor.h"

#include <cstring>
#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "platform/capture/CaptureSource.h"
#include "platform/capture/CodedBuffers.h"
#include "platform/capture/LibavCoder.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/baseclasses/transfrm.h"
#include "platform/dshow/captureif.h"
#include "platform/dshow/mapper/devenum.h"
#include "platform/dshow/uuids.h"

namespace qmv::platform::capture {

namespace {

// Codes each raw picture as one JPEG frame. ShapeOf reduces an input type to a pixel format and
// size, and the type checks, the offered output type, the buffer size and the codec set-up are
// built on that result. The output pin reads the input pin's type through the filter, so its
// stream configuration has an answer to give only once the input is connected. StartStreaming
// prepares the encoder, one reusable frame and a scaler; Transform then takes a picture through
// scaler and encoder and copies the packet out. StopStreaming frees all of it.
struct PictureShape {
  AVPixelFormat format = AV_PIX_FMT_NONE;
  int width = 0;
  int height = 0;
};

// Fills `shape` and returns true only for a picture the encoder can be set up for. On false
// `shape` may be partly filled, so callers must not use it then.
bool ShapeOf(const CMediaType& mt, PictureShape& shape) {
  if (mt.majortype != MEDIATYPE_Video || mt.formattype != FORMAT_VideoInfo || !mt.pbFormat ||
      mt.cbFormat < sizeof(VIDEOINFOHEADER))
    return false;
  // The casts made later on the same type, as in MakeOutputType, rely on the size check above.
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
  shape.width = vih->bmiHeader.biWidth;
  shape.height = vih->bmiHeader.biHeight;
  if (mt.subtype == MEDIASUBTYPE_YUY2)
    shape.format = AV_PIX_FMT_YUYV422;
  else if (mt.subtype == MEDIASUBTYPE_I420 || mt.subtype == MEDIASUBTYPE_IYUV)
    shape.format = AV_PIX_FMT_YUV420P;
  else if (mt.subtype == MEDIASUBTYPE_RGB24 && vih->bmiHeader.biBitCount == 24)
    shape.format = AV_PIX_FMT_BGR24;
  else
    return false;
  // Bottom-up RGB only (a negative height is top-down); YUV with a positive height.
  return shape.width >= 16 && shape.height >= 16 && shape.width % 2 == 0 && shape.height % 2 == 0 &&
         shape.width <= 8192 && shape.height <= 8192;
}

// The bound serves both as the advertised image size and as the output buffer size. For 640 x 480
// it is 640 * 480 * 3 + 4096 = 925696 bytes. The 8192 limit in ShapeOf keeps the largest result at
// 201330688, which fits a 32-bit long.
long MaxFrameBytes(int width, int height) {
  // A JPEG at a sane quantiser stays well below the raw 4:4:4 picture.
  return static_cast<long>(width) * height * 3 + 4096;
}

HRESULT MakeOutputType(const CMediaType& in, CMediaType& out) {
  PictureShape shape;
  if (!ShapeOf(in, shape)) return VFW_E_TYPE_NOT_ACCEPTED;
  const auto* inVih = reinterpret_cast<const VIDEOINFOHEADER*>(in.pbFormat);
  out = CMediaType();
  out.SetType(&MEDIATYPE_Video);
  out.SetSubtype(&MEDIASUBTYPE_MJPG);
  out.SetFormatType(&FORMAT_VideoInfo);
  out.SetTemporalCompression(FALSE);
  // JPEG frames differ in length, so no fixed sample size is given; biSizeImage carries the upper
  // bound instead.
  out.SetVariableSize();
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(out.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  if (!vih) return E_OUTOFMEMORY;
  std::memset(vih, 0, sizeof(VIDEOINFOHEADER));
  // The encoder does not change the frame rate, so the input's frame time is carried over.
  vih->AvgTimePerFrame = inVih->AvgTimePerFrame;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = shape.width;
  vih->bmiHeader.biHeight = shape.height;
  vih->bmiHeader.biPlanes = 1;
  vih->bmiHeader.biBitCount = 24;
  vih->bmiHeader.biCompression = MEDIASUBTYPE_MJPG.Data1;
  vih->bmiHeader.biSizeImage = static_cast<DWORD>(MaxFrameBytes(shape.width, shape.height));
  return S_OK;
}

class CMjpegCompressor;

// A transform output pin that can also be asked for its format before it is connected. It stores
// no format of its own: each answer is worked out from the input pin's current type.
class CMjpegOutputPin final : public CTransformOutputPin, public IAMStreamConfig {
 public:
  CMjpegOutputPin(CTransformFilter* filter, HRESULT* phr)
      : CTransformOutputPin(L"MJPEG output", filter, phr, L"XForm Out") {}

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    CheckPointer(ppv, E_POINTER);
    // The added interface is answered here and the rest goes to the base class; without this line
    // callers could not find IAMStreamConfig on the pin.
    if (riid == __uuidof(IAMStreamConfig)) return GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
    return CTransformOutputPin::NonDelegatingQueryInterface(riid, ppv);
  }

  // The one format is MJPEG at the input's size; nothing before the input connects.
  bool InputType(CMediaType& mt) {
    // Pin 0 is the input. Going through GetPin rather than the member also works if the pins have
    // not been made yet.
    CBasePin* input = m_pTransformFilter->GetPin(0);
    if (!input || !input->IsConnected()) return false;
    mt = input->CurrentMediaType();
    return true;
  }
  // Accepts or refuses without storing anything. Only the major type, subtype and format type are
  // compared, so a size or frame rate in `pmt` has no effect on what the pin offers later.
  STDMETHODIMP SetFormat(AM_MEDIA_TYPE* pmt) override {
    CheckPointer(pmt, E_POINTER);
    CMediaType in, offered;
    if (!InputType(in) || FAILED(MakeOutputType(in, offered))) return VFW_E_NOT_CONNECTED;
    CMediaType wanted(*pmt);
    return wanted.majortype == offered.majortype && wanted.subtype == offered.subtype &&
                   wanted.formattype == offered.formattype
               ? S_OK
               : VFW_E_INVALIDMEDIATYPE;
  }
  // A connected pin reports the agreed type, an unconnected one the type it would offer. The
  // result is a fresh allocation that the caller releases with DeleteMediaType.
  STDMETHODIMP GetFormat(AM_MEDIA_TYPE** ppmt) override {
    CheckPointer(ppmt, E_POINTER);
    *ppmt = nullptr;
    CMediaType mt;
    if (IsConnected()) {
      mt = m_mt;
    } else {
      CMediaType in;
      if (!InputType(in) || FAILED(MakeOutputType(in, mt))) return VFW_E_NOT_CONNECTED;
    }
    *ppmt = CreateMediaType(&mt);
    return *ppmt ? S_OK : E_OUTOFMEMORY;
  }
  // The count is 0 until the input connects, then 1. The size tells the caller how large a buffer
  // GetStreamCaps will fill.
  STDMETHODIMP GetNumberOfCapabilities(int* piCount, int* piSize) override {
    CheckPointer(piCount, E_POINTER);
    CheckPointer(piSize, E_POINTER);
    CMediaType in;
    *piCount = InputType(in) ? 1 : 0;
    *piSize = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
  }
  STDMETHODIMP GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override {
    CheckPointer(ppmt, E_POINTER);
    CheckPointer(pSCC, E_POINTER);
    *ppmt = nullptr;
    CMediaType in, out;
    if (iIndex < 0) return E_INVALIDARG;
    // S_FALSE means the index lies past the end. Without a connected input that already holds for
    // index 0, in step with the count of 0 above.
    if (!InputType(in) || iIndex > 0) return S_FALSE;
    HRESULT hr = MakeOutputType(in, out);
    if (FAILED(hr)) return hr;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(out.pbFormat);
    VIDEO_STREAM_CONFIG_CAPS caps{};
    caps.guid = FORMAT_VideoInfo;
    // Smallest, largest and input size are all equal, because the pin neither scales nor crops.
    caps.InputSize = caps.MinOutputSize = caps.MaxOutputSize = caps.MinCroppingSize =
        caps.MaxCroppingSize = {vih->bmiHeader.biWidth, vih->bmiHeader.biHeight};
    caps.MinFrameInterval = caps.MaxFrameInterval = vih->AvgTimePerFrame;
    // `pSCC` must have room for a whole VIDEO_STREAM_CONFIG_CAPS, the size GetNumberOfCapabilities
    // reports.
    std::memcpy(pSCC, &caps, sizeof(caps));
    *ppmt = CreateMediaType(&out);
    return *ppmt ? S_OK : E_OUTOFMEMORY;
  }
};

class CMjpegCompressor final : public CTransformFilter {
 public:
  CMjpegCompressor(LPUNKNOWN outer, HRESULT* phr)
      : CTransformFilter(L"MJPEG Compressor", outer, CLSID_QmvMjpegCompressor) {
    (void)phr;
  }

  // Makes both pins on the first call, so that the output is a CMjpegOutputPin instead of the base
  // class's plain pin. The mutex keeps two threads from each finding m_pInput null and making a
  // second pair. Testing m_pInput alone is enough, as the two are made together.
  CBasePin* GetPin(int n) override {
    std::lock_guard<std::mutex> made(m_pinsMade);
    if (!m_pInput) {
      HRESULT hr = S_OK;
      m_pInput = new CTransformInputPin(L"MJPEG input", this, &hr, L"XForm In");
      m_pOutput = new CMjpegOutputPin(this, &hr);
    }
    return n == 0 ? static_cast<CBasePin*>(m_pInput) : n == 1 ? static_cast<CBasePin*>(m_pOutput) : nullptr;
  }

  HRESULT CheckInputType(const CMediaType* mtIn) override {
    PictureShape shape;
    return ShapeOf(*mtIn, shape) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override {
    PictureShape in;
    if (!ShapeOf(*mtIn, in) || mtOut->majortype != MEDIATYPE_Video || mtOut->subtype != MEDIASUBTYPE_MJPG ||
        mtOut->formattype != FORMAT_VideoInfo || !mtOut->pbFormat || mtOut->cbFormat < sizeof(VIDEOINFOHEADER))
      return VFW_E_TYPE_NOT_ACCEPTED;
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mtOut->pbFormat);
    // The encoder works at the input's size, so an output type of another size is refused.
    return vih->bmiHeader.biWidth == in.width && vih->bmiHeader.biHeight == in.height ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override {
    if (!m_pInput->IsConnected()) return VFW_E_NOT_CONNECTED;
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    return MakeOutputType(m_pInput->CurrentMediaType(), *pMediaType);
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    PictureShape in;
    if (!ShapeOf(m_pInput->CurrentMediaType(), in)) return E_UNEXPECTED;
    // This bound matters in Transform, where a packet larger than the output buffer fails the
    // call.
    return SetCodedBuffers(alloc, props, 4, MaxFrameBytes(in.width, in.height));
  }

  HRESULT StartStreaming() override {
    // Done first, so that a start refused by ShapeOf leaves no old context behind for Transform to
    // use.
    m_coder.Free();
    if (!ShapeOf(m_pInput->CurrentMediaType(), m_shape)) return E_UNEXPECTED;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    if (!codec) return VFW_E_NO_TRANSPORT;
    if (!m_coder.Allocate(codec)) return E_OUTOFMEMORY;
    // The settings from here on must be in place before avcodec_open2, which reads them once to
    // set up the encoder.
    m_coder.context->width = m_shape.width;
    m_coder.context->height = m_shape.height;
    m_coder.context->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is 100 ns, the unit of REFERENCE_TIME, so Transform can use a sample's start time
    // as pts without converting it.
    m_coder.context->time_base = AVRational{1, 10000000};
    // Selects a constant quantiser in place of a target bit rate. FF_QP2LAMBDA turns quantiser 3
    // into the units global_quality is counted in.
    m_coder.context->flags |= AV_CODEC_FLAG_QSCALE;
    m_coder.context->global_quality = FF_QP2LAMBDA * 3;
    // One frame in, its packet out: frame threads would hold frames back.
    m_coder.context->thread_count = 1;
    m_coder.context->color_range = AVCOL_RANGE_JPEG;
    if (avcodec_open2(m_coder.context, codec, nullptr) < 0) return E_FAIL;
    // av_frame_get_buffer sizes its planes from these fields, so they come before it. The frame is
    // filled anew for each picture.
    m_coder.frame->format = AV_PIX_FMT_YUV420P;
    m_coder.frame->width = m_shape.width;
    m_coder.frame->height = m_shape.height;
    // With the fixed quantiser the encoder takes the quality from each frame, so it is set here as
    // well as in the context.
    m_coder.frame->quality = m_coder.context->global_quality;
    if (av_frame_get_buffer(m_coder.frame, 0) < 0) return E_OUTOFMEMORY;
    m_coder.scaler = sws_getContext(m_shape.width, m_shape.height, m_shape.format, m_shape.width, m_shape.height,
                                    AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_coder.scaler) return E_FAIL;
    // Studio-range input to the full range JPEG uses.
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
    // RGB is declared full range and YUV studio range, with full range as the target for both.
    // Studio luma 16 thus becomes 0 and 235 becomes 255; without this, blacks would look grey and
    // whites dull. The last three values are neutral: brightness 0, and contrast and saturation
    // 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(m_coder.scaler, coefficients, m_shape.format == AV_PIX_FMT_BGR24 ? 1 : 0, coefficients, 1,
                             0, 1 << 16, 1 << 16);
    return S_OK;
  }
  HRESULT StopStreaming() override {
    m_coder.Free();
    return S_OK;
  }

  HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    if (!m_coder.context || FAILED(in->GetPointer(&src)) || FAILED(out->GetPointer(&dst))) return E_UNEXPECTED;
    const uint8_t* planes[4] = {};
    int strides[4] = {};
    const long needed = av_image_get_buffer_size(m_shape.format, m_shape.width, m_shape.height, 1);
    if (needed <= 0 || in->GetActualDataLength() < needed) return VFW_E_BUFFER_UNDERFLOW;
    // Nothing is copied: the planes point into the sample. For 640 x 480 I420, Y starts at byte 0,
    // U at 307200 and V at 384000.
    av_image_fill_arrays(const_cast<uint8_t**>(planes), strides, src, m_shape.format, m_shape.width, m_shape.height, 1);
    if (m_shape.format == AV_PIX_FMT_BGR24) {
      // DIB rows are padded to four bytes and stored bottom-up.
      const int stride = (m_shape.width * 3 + 3) & ~3;
      // A row 18 pixels wide has 54 bytes and is padded to 56. Starting at the last stored row
      // with a negative stride hands the scaler the picture top row first.
      planes[0] = src + static_cast<std::ptrdiff_t>(stride) * (m_shape.height - 1);
      strides[0] = -stride;
    }
    // The encoder may still hold a reference to the last picture's buffer; this gives the frame
    // its own buffer again before the scaler writes to it.
    if (av_frame_make_writable(m_coder.frame) < 0) return E_OUTOFMEMORY;
    sws_scale(m_coder.scaler, planes, strides, 0, m_shape.height, m_coder.frame->data, m_coder.frame->linesize);
    REFERENCE_TIME start = 0, stop = 0;
    // A sample without a time takes one tick more than the pts the reused frame still holds.
    m_coder.frame->pts = SUCCEEDED(in->GetTime(&start, &stop)) ? start : m_coder.frame->pts + 1;
    if (avcodec_send_frame(m_coder.context, m_coder.frame) < 0) return E_FAIL;
    if (avcodec_receive_packet(m_coder.context, m_coder.packet) < 0) return E_FAIL;
    const bool fits = m_coder.packet->size <= out->GetSize();
    if (fits) std::memcpy(dst, m_coder.packet->data, static_cast<std::size_t>(m_coder.packet->size));
    // Read before the unref, which resets the packet's size to zero.
    const long size = m_coder.packet->size;
    av_packet_unref(m_coder.packet);
    // Checked only after the unref, so the packet is released on this path too.
    if (!fits) return E_FAIL;
    out->SetActualDataLength(size);
    out->SetSyncPoint(TRUE);
    return S_OK;
  }

 private:
  PictureShape m_shape;
  LibavCoder m_coder;
};

}  // namespace

HRESULT CreateMjpegCompressor(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateFilterObject<CMjpegCompressor>(outer, riid, ppv);
}

// These types only describe the filter to whoever searches the category; CheckInputType still
// judges the full type on connection. The counts 3 and 1 passed below must follow the lengths of
// the arrays.
void RegisterMjpegCompressorEntry() {
  const REGPINTYPES inTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2},
                                 {&MEDIATYPE_Video, &MEDIASUBTYPE_I420},
                                 {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24}};
  const REGPINTYPES outTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_MJPG}};
  RegisterCompressorEntry(CLSID_QmvMjpegCompressor, L"MJPEG Compressor", CLSID_VideoCompressorCategory, inTypes, 3,
                          outTypes, 1);
}

}  // namespace qmv::platform::capture
