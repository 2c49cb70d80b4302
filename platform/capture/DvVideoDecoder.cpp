// The DV Video Decoder: each input sample is one DV frame of 525 or 625
// lines (120000 or 144000 bytes, audio blocks included, which it passes
// over); libavcodec decodes its video and libswscale gives the picture in
// the output's format. Times and sync points pass through.
#include "platform/capture/DvVideoDecoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "platform/capture/CaptureSource.h"
#include "platform/capture/CodedBuffers.h"
#include "platform/capture/LibavCoder.h"
#include "platform/dshow/amvideo.h"
#include "platform/dshow/baseclasses/transfrm.h"
#include "platform/dshow/uuids.h"

namespace qmv::platform::capture {

namespace {

// Turns each coded DV frame into one YUY2 or RGB32 picture. DvHeight and KindOf judge the input
// and output types, and the type checks, the offered types, the buffer size and the start of
// streaming rest on them. StartStreaming fixes the height, the output kind and the codec context
// that Transform works with, so it has to succeed before samples arrive; StopStreaming frees the
// codec state. In Transform a sample goes through a padded copy, the decoder and the scaler into
// the output buffer.
constexpr int kDvWidth = 720;

// The picture height of a DV video type: 480 (525 lines) or 576 (625 lines).
int DvHeight(const CMediaType& mt) {
  // Zero means a type this filter does not take, and callers test it as false. The format block is
  // checked for presence and size before the cast, since a media type may carry none or a shorter
  // one.
  if (mt.majortype != MEDIATYPE_Video || mt.subtype != MEDIASUBTYPE_dvsd || mt.formattype != FORMAT_VideoInfo ||
      !mt.pbFormat || mt.cbFormat < sizeof(VIDEOINFOHEADER))
    return 0;
  const auto& bmi = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
  // A negative height marks a top-down picture, so -480 counts as 480.
  const int height = bmi.biHeight < 0 ? -bmi.biHeight : bmi.biHeight;
  return bmi.biWidth == kDvWidth && (height == 480 || height == 576) ? height : 0;
}

struct OutputKind {
  const GUID* subtype;
  WORD bits;
  AVPixelFormat format;
};
// In the order they are offered.
constexpr OutputKind kOutputs[] = {{&MEDIASUBTYPE_YUY2, 16, AV_PIX_FMT_YUYV422},
                                   {&MEDIASUBTYPE_RGB32, 32, AV_PIX_FMT_BGRA}};

// A non-null result also promises that the format block holds a VIDEOINFOHEADER, which callers
// rely on when they cast it. The pointer leads into the constant table, so m_kind can keep it for
// a whole run.
const OutputKind* KindOf(const CMediaType& mt) {
  if (mt.majortype != MEDIATYPE_Video || mt.formattype != FORMAT_VideoInfo || !mt.pbFormat ||
      mt.cbFormat < sizeof(VIDEOINFOHEADER))
    return nullptr;
  for (const OutputKind& kind : kOutputs)
    if (mt.subtype == *kind.subtype) return &kind;
  return nullptr;
}

HRESULT MakeOutputType(const CMediaType& in, const OutputKind& kind, CMediaType& out) {
  const int height = DvHeight(in);
  if (!height) return VFW_E_TYPE_NOT_ACCEPTED;
  out = CMediaType();
  out.SetType(&MEDIATYPE_Video);
  out.SetSubtype(kind.subtype);
  out.SetFormatType(&FORMAT_VideoInfo);
  out.SetTemporalCompression(FALSE);
  // For example, 720 x 480 in YUY2 is 720 * 480 * 16 / 8 = 691200 bytes, and 720 x 576 in RGB32 is
  // 1658880.
  const long bytes = static_cast<long>(kDvWidth) * height * kind.bits / 8;
  out.SetSampleSize(bytes);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(out.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  if (!vih) return E_OUTOFMEMORY;
  std::memset(vih, 0, sizeof(VIDEOINFOHEADER));
  vih->AvgTimePerFrame = reinterpret_cast<const VIDEOINFOHEADER*>(in.pbFormat)->AvgTimePerFrame;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = kDvWidth;
  vih->bmiHeader.biHeight = height;  // YUY2 top-down, RGB bottom-up, as DIBs are
  vih->bmiHeader.biPlanes = 1;
  vih->bmiHeader.biBitCount = kind.bits;
  // The GUID of a YUV subtype begins with its FOURCC, so Data1 is the compression code.
  vih->bmiHeader.biCompression = kind.format == AV_PIX_FMT_YUYV422 ? MEDIASUBTYPE_YUY2.Data1 : BI_RGB;
  vih->bmiHeader.biSizeImage = static_cast<DWORD>(bytes);
  return S_OK;
}

class CDvVideoDecoder final : public CTransformFilter {
 public:
  CDvVideoDecoder(LPUNKNOWN outer, HRESULT* phr) : CTransformFilter(L"DV Video Decoder", outer, CLSID_DVVideoCodec) {
    (void)phr;
  }

  HRESULT CheckInputType(const CMediaType* mtIn) override { return DvHeight(*mtIn) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED; }
  // The output height must equal the positive input height, so a top-down RGB32 type of -480 is
  // refused. Transform depends on this, as it writes RGB bottom-up without looking at the sign
  // again.
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override {
    const int height = DvHeight(*mtIn);
    const OutputKind* kind = KindOf(*mtOut);
    if (!height || !kind) return VFW_E_TYPE_NOT_ACCEPTED;
    const auto& bmi = reinterpret_cast<const VIDEOINFOHEADER*>(mtOut->pbFormat)->bmiHeader;
    return bmi.biWidth == kDvWidth && bmi.biHeight == height && bmi.biBitCount == kind->bits ? S_OK
                                                                                             : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override {
    if (!m_pInput->IsConnected()) return VFW_E_NOT_CONNECTED;
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition >= static_cast<int>(std::size(kOutputs))) return VFW_S_NO_MORE_ITEMS;
    return MakeOutputType(m_pInput->CurrentMediaType(), kOutputs[iPosition], *pMediaType);
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    const CMediaType& out = m_pOutput->CurrentMediaType();
    const OutputKind* kind = KindOf(out);
    if (!kind) return E_UNEXPECTED;
    const auto& bmi = reinterpret_cast<const VIDEOINFOHEADER*>(out.pbFormat)->bmiHeader;
    // The size equals stride times height, which is what Transform writes.
    return SetCodedBuffers(alloc, props, 2, static_cast<LONG>(bmi.biWidth) * bmi.biHeight * kind->bits / 8);
  }

  HRESULT StartStreaming() override {
    // Freed before the checks, so that a start which fails them leaves no context from an earlier
    // run and Transform answers E_UNEXPECTED.
    m_coder.Free();
    m_height = DvHeight(m_pInput->CurrentMediaType());
    m_kind = KindOf(m_pOutput->CurrentMediaType());
    if (!m_height || !m_kind) return E_UNEXPECTED;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
    if (!codec) return VFW_E_NO_TRANSPORT;
    if (!m_coder.Allocate(codec)) return E_OUTOFMEMORY;
    // One frame in, its picture out.
    m_coder.context->thread_count = 1;
    return avcodec_open2(m_coder.context, codec, nullptr) < 0 ? E_FAIL : S_OK;
  }
  HRESULT StopStreaming() override {
    m_coder.Free();
    return S_OK;
  }

  HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    if (!m_coder.context || FAILED(in->GetPointer(&src)) || FAILED(out->GetPointer(&dst))) return E_UNEXPECTED;
    const long length = in->GetActualDataLength();
    // S_FALSE makes the base class deliver nothing for this sample and carry on with the next.
    if (length <= 0) return S_FALSE;
    // The decoder reads a little past the end of its input.
    m_input.assign(src, src + length);
    m_input.resize(static_cast<size_t>(length) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    // The packet only borrows m_input's memory. It has no buffer reference of its own, so the
    // unref below clears its fields and leaves the vector alone.
    m_coder.packet->data = m_input.data();
    m_coder.packet->size = static_cast<int>(length);
    const int sent = avcodec_send_packet(m_coder.context, m_coder.packet);
    av_packet_unref(m_coder.packet);
    if (sent < 0 || avcodec_receive_frame(m_coder.context, m_coder.frame) < 0)
      return S_FALSE;  // a damaged frame is dropped
    // The output buffer and its type were settled for m_height, so a frame of the other system,
    // say 576 lines on a 480-line connection, is dropped rather than scaled.
    if (m_coder.frame->width != kDvWidth || m_coder.frame->height != m_height) return S_FALSE;
    // The pixel format is taken from the decoded frame, which is why the scaler is made here and
    // not in StartStreaming. The cached call keeps the same scaler while the parameters stay
    // equal.
    m_coder.scaler = sws_getCachedContext(m_coder.scaler, m_coder.frame->width, m_coder.frame->height,
                                          static_cast<AVPixelFormat>(m_coder.frame->format), kDvWidth, m_height,
                                          m_kind->format, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!m_coder.scaler) return E_FAIL;
    const int stride = kDvWidth * m_kind->bits / 8;
    uint8_t* planes[4] = {dst, nullptr, nullptr, nullptr};
    int strides[4] = {stride, 0, 0, 0};
    if (m_kind->format == AV_PIX_FMT_BGRA) {
      // RGB DIBs are stored bottom-up.
      planes[0] = dst + static_cast<std::ptrdiff_t>(stride) * (m_height - 1);
      // With 480 lines of RGB32 the stride is 2880, so the first row lands at byte 2880 * 479 =
      // 1379520 and each further row one stride earlier, down to byte 0.
      strides[0] = -stride;
    }
    sws_scale(m_coder.scaler, m_coder.frame->data, m_coder.frame->linesize, 0, m_height, planes, strides);
    av_frame_unref(m_coder.frame);
    out->SetActualDataLength(stride * m_height);
    // A DV frame is coded without reference to others, so each picture can stand as a sync point.
    out->SetSyncPoint(TRUE);
    return S_OK;
  }

 private:
  int m_height = 0;
  const OutputKind* m_kind = nullptr;
  // A member rather than a local, so that its memory is reused from frame to frame.
  std::vector<uint8_t> m_input;
  LibavCoder m_coder;
};

}  // namespace

HRESULT CreateDvVideoDecoder(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateFilterObject<CDvVideoDecoder>(outer, riid, ppv);
}

}  // namespace qmv::platform::capture
