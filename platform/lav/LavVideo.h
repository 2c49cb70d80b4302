// The video decoder: libavcodec software decoding (frame threads as the
// settings say), pictures in the output pixel formats the settings enable
// (NV12, YV12, P010, P016, YUY2, RGB32, ...), with aspect ratio, interlace
// and colour information in VIDEOINFOHEADER2, deinterlaced in software when
// the settings choose a deinterlacer. Hardware acceleration is
// answered as not available.
//
// Pictures before the segment's start are not delivered, so a seek to a
// time between key frames shows the picture at that time first.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dshow/baseclasses/transfrm.h"
#include "platform/lav/LavDeinterlacer.h"
#include "platform/lav/LavDither.h"
#include "platform/lav/LavTrayIcon.h"
#include "platform/lav/lavfilters.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

namespace qmv::lav {

struct VideoSettings {
  BOOL trayIcon = FALSE;
  DWORD streamAR = 2, numThreads = 0;
  LAVDeintFieldOrder deintFieldOrder = DeintFieldOrder_Auto;
  LAVDeintMode deintMode = DeintMode_Auto;
  DWORD rgbRange = 2;
  LAVSWDeintModes swDeintMode = SWDeintMode_None;
  LAVDeintOutput swDeintOutput = DeintOutput_FramePerField;
  LAVDitherMode ditherMode = LAVDither_Random;
  BOOL pixFmt[LAVOutPixFmt_NB];
  LAVHWAccel hwAccel = HWAccel_None;
  BOOL hwCodec[HWCodec_NB];
  DWORD hwResFlags = LAVHWResFlag_SD | LAVHWResFlag_HD | LAVHWResFlag_UHD;
  LAVDeintMode hwDeintMode = DeintMode_Auto;
  LAVDeintOutput hwDeintOutput = DeintOutput_FramePerField;
  BOOL hwDeintHQ = TRUE;
  DWORD hwDevice[HWAccel_NB], hwDeviceId[HWAccel_NB];
  DWORD gpuDevice = 0xFFFFFFFF;
  BOOL codecs[Codec_VideoNB];
  VideoSettings() {
    for (BOOL& f : pixFmt) f = TRUE;
    for (BOOL& c : hwCodec) c = TRUE;
    for (DWORD& d : hwDevice) d = 0xFFFFFFFF;
    for (DWORD& d : hwDeviceId) d = 0;
    for (BOOL& c : codecs) c = TRUE;
  }
};

// The decoder's output pin: the decoder grows its buffers when a new picture
// size needs more than they hold.
class CLAVVideoOutputPin : public CTransformOutputPin {
 public:
  using CTransformOutputPin::CTransformOutputPin;
  // Makes every buffer at least `size` bytes, once the samples downstream
  // still holds have come back.
  HRESULT GrowBuffers(long size);
};

class CLAVVideo : public CTransformFilter,
                  public ILAVVideoSettings,
                  public ILAVVideoStatus,
                  public ILAVVideoHostCallback,
                  public ISpecifyPropertyPages {
 public:
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN unk, HRESULT* phr);
  CLAVVideo(LPUNKNOWN unk, HRESULT* phr);
  ~CLAVVideo() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  // In a graph, with the settings asking for it, the filter shows its tray icon.
  STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  // The settings page.
  STDMETHODIMP GetPages(CAUUID* pPages) override;

  CBasePin* GetPin(int n) override;
  HRESULT CheckInputType(const CMediaType* mt) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT SetMediaType(PIN_DIRECTION dir, const CMediaType* mt) override;
  HRESULT BreakConnect(PIN_DIRECTION dir) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT StopStreaming() override;

  // ILAVVideoSettings
  STDMETHODIMP SetRuntimeConfig(BOOL runtime) override;
  STDMETHODIMP_(BOOL) GetTrayIcon() override;
  STDMETHODIMP SetTrayIcon(BOOL enabled) override;
  STDMETHODIMP_(DWORD) GetStreamAR() override;
  STDMETHODIMP SetStreamAR(DWORD streamAR) override;
  STDMETHODIMP_(DWORD) GetNumThreads() override;
  STDMETHODIMP SetNumThreads(DWORD threads) override;
  STDMETHODIMP_(LAVDeintFieldOrder) GetDeintFieldOrder() override;
  STDMETHODIMP SetDeintFieldOrder(LAVDeintFieldOrder order) override;
  STDMETHODIMP_(LAVDeintMode) GetDeinterlacingMode() override;
  STDMETHODIMP SetDeinterlacingMode(LAVDeintMode mode) override;
  STDMETHODIMP_(DWORD) GetRGBOutputRange() override;
  STDMETHODIMP SetRGBOutputRange(DWORD range) override;
  STDMETHODIMP_(LAVSWDeintModes) GetSWDeintMode() override;
  STDMETHODIMP SetSWDeintMode(LAVSWDeintModes mode) override;
  STDMETHODIMP_(LAVDeintOutput) GetSWDeintOutput() override;
  STDMETHODIMP SetSWDeintOutput(LAVDeintOutput output) override;
  STDMETHODIMP_(LAVDitherMode) GetDitherMode() override;
  STDMETHODIMP SetDitherMode(LAVDitherMode mode) override;
  STDMETHODIMP_(BOOL) GetPixelFormat(LAVOutPixFmts format) override;
  STDMETHODIMP SetPixelFormat(LAVOutPixFmts format, BOOL enabled) override;
  STDMETHODIMP_(LAVHWAccel) GetHWAccel() override;
  STDMETHODIMP SetHWAccel(LAVHWAccel accel) override;
  STDMETHODIMP_(BOOL) GetHWAccelCodec(LAVHWCodec codec) override;
  STDMETHODIMP SetHWAccelCodec(LAVHWCodec codec, BOOL enabled) override;
  STDMETHODIMP_(DWORD) GetHWAccelResolutionFlags() override;
  STDMETHODIMP SetHWAccelResolutionFlags(DWORD flags) override;
  STDMETHODIMP_(LAVDeintMode) GetHWAccelDeintMode() override;
  STDMETHODIMP SetHWAccelDeintMode(LAVDeintMode mode) override;
  STDMETHODIMP_(LAVDeintOutput) GetHWAccelDeintOutput() override;
  STDMETHODIMP SetHWAccelDeintOutput(LAVDeintOutput output) override;
  STDMETHODIMP_(BOOL) GetHWAccelDeintHQ() override;
  STDMETHODIMP SetHWAccelDeintHQ(BOOL hq) override;
  STDMETHODIMP_(DWORD) GetHWAccelDeviceIndex(LAVHWAccel accel, DWORD* identifier) override;
  STDMETHODIMP SetHWAccelDeviceIndex(LAVHWAccel accel, DWORD index, DWORD identifier) override;
  STDMETHODIMP_(BOOL) GetFormatConfiguration(LAVVideoCodec codec) override;
  STDMETHODIMP SetFormatConfiguration(LAVVideoCodec codec, BOOL enabled) override;
  STDMETHODIMP_(DWORD) CheckHWAccelSupport(LAVHWAccel accel) override;
  STDMETHODIMP_(DWORD) GetHWAccelNumDevices(LAVHWAccel accel) override;
  STDMETHODIMP SetGPUDeviceIndex(DWORD device) override;
  // ILAVVideoStatus
  STDMETHODIMP_(LPCWSTR) GetActiveDecoderName() override;
  // ILAVVideoHostCallback
  STDMETHODIMP SetPropertyPageCallback(LAVPropertyPageCallback callback) override;

 private:
  HRESULT OpenDecoder(const CMediaType& mt);
  void CloseDecoder();
  // The output formats the decoded pixel format may go out in, best first.
  std::vector<LAVOutPixFmts> Candidates() const;
  bool FillOutputType(LAVOutPixFmts fmt, bool header2, CMediaType* mt) const;
  HRESULT Decode(AVPacket* pkt);
  // Sends the bytes through the parser, decoding each whole picture.
  HRESULT ParseAndDecode(const BYTE* data, int size, int64_t pts, bool key);
  void ResetParser();
  HRESULT DeliverFrame(AVFrame* frame);
  // The decoded pictures changed size, aspect or format: offers downstream
  // a type that fits them, to go out with the next sample. Downstream that
  // takes none keeps the old type, and the pictures are scaled to it.
  void FollowDecodedFormat();
  HRESULT DeliverDeinterlaced(std::vector<DeinterlacedPicture>& pictures);
  HRESULT DeliverPicture(AVFrame* frame, REFERENCE_TIME start, REFERENCE_TIME stop);
  DeinterlaceChoice Deinterlacing() const;
  // The conversion's input and output levels and matrix: the picture's
  // own, the output type's for YUV, the settings' for RGB.
  void SetConversionRanges(const AVFrame* frame, bool rgbOut);
  // bytesPerPixel 6: three 16-bit colours (RGB48).
  void CompressToTvLevels(std::uint8_t* rows, int stride, int height, int bytesPerPixel) const;
  bool StreamInterlaced() const;

  VideoSettings m_settings;
  LavTrayIconHolder m_trayIcon;
  BOOL m_runtimeConfig = FALSE;
  LAVPropertyPageCallback m_pageCallback = nullptr;

  AVCodecContext* m_ctx = nullptr;
  // Input cut from a program stream or a disc comes in pieces that do not
  // follow the pictures: a parser joins them into whole pictures.
  AVCodecParserContext* m_parser = nullptr;
  AVPacket* m_pkt = nullptr;
  AVFrame* m_frame = nullptr;
  SwsContext* m_sws = nullptr;
  AVFrame* m_planar = nullptr;  // what libswscale writes for a format packed after it
  RandomDither m_dither;        // deep pictures for an 8-bit output, in the random mode
  int m_width = 0, m_height = 0;
  AVPixelFormat m_decodedFormat = AV_PIX_FMT_NONE;
  AVRational m_aspect{0, 1};  // the input type's, for the size it announces
  AVRational m_sar{0, 1};     // the decoded pictures' own
  REFERENCE_TIME m_frameDuration = 0;
  DWORD m_colorFlags = 0, m_interlaceFlags = 0;

  // The output agreed downstream.
  LAVOutPixFmts m_outFormat = LAVOutPixFmt_NV12;
  LONG m_outStride = 0;                  // pixels per row of the connected type
  LONG m_outWidth = 0, m_outHeight = 0;  // its picture
  // A new output type agreed downstream, carried by the next sample.
  CMediaType m_pendingType;
  bool m_typePending = false;

  REFERENCE_TIME m_next = INT64_MIN;
  bool m_discontinuity = true;
  Deinterlacer m_deinterlacer;
  bool m_rgbTvLevels = false;  // RGB out at 16-235
  REFERENCE_TIME m_lastDeinterlacedStop = 0;
};

}  // namespace qmv::lav
