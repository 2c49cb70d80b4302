// The audio decoder: libavcodec decoding of whatever the input type names,
// to the PCM sample formats the settings allow (16, 24 or 32-bit integer,
// 8-bit, float), with the channel layout as a WAVEFORMATEXTENSIBLE mask,
// optional mixing to a chosen layout, dynamic range compression, a delay,
// and IEC 61937 bitstreaming of AC-3, E-AC-3, DTS(-HD) and TrueHD when asked.
//
// Output times follow the input's: samples before the segment's start (an
// exact seek, or a codec's priming) and after its stop are cut.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dshow/baseclasses/transfrm.h"
#include "platform/lav/LavTrayIcon.h"
#include "platform/lav/lavfilters.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace qmv::lav {

class Iec61937Packer;

struct AudioSettings {
  BOOL trayIcon = FALSE;
  BOOL drcEnabled = FALSE;
  int drcLevel = 100;
  BOOL dtsHdFraming = FALSE, bitstreamingFallback = FALSE, autoAvSync = TRUE, expandMono = FALSE, expand61 = FALSE,
       outputStandardLayout = TRUE, output51Legacy = FALSE, mixing = FALSE;
  DWORD mixingLayout = 0x3, mixingFlags = LAV_MIXING_FLAG_CLIP_PROTECTION;
  LAVAudioMixingMode mixingMode = MatrixEncoding_None;
  DWORD centerLevel = 7071, surroundLevel = 7071, lfeLevel = 0;
  BOOL delayEnabled = FALSE;
  int delayMs = 0;
  BOOL bitstream[Bitstream_NB] = {};
  BOOL sampleFormat[SampleFormat_NB] = {TRUE, TRUE, TRUE, TRUE, TRUE, TRUE};
  BOOL dither = TRUE;
  BOOL codecs[Codec_AudioNB];
  AudioSettings() {
    for (BOOL& c : codecs) c = TRUE;
  }
};

// The PCM the decoder delivers: one of the settings' sample formats.
struct PcmFormat {
  LAVAudioSampleFormat format = SampleFormat_16;
  int rate = 0;
  AVChannelLayout layout{};
  DWORD mask = 0;
  int Channels() const { return layout.nb_channels; }
  int BytesPerSample() const;
  bool operator==(const PcmFormat& o) const;
};

class CLAVAudio : public CTransformFilter,
                  public ILAVAudioSettings,
                  public ILAVAudioHostCallback,
                  public ISpecifyPropertyPages {
 public:
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN unk, HRESULT* phr);
  CLAVAudio(LPUNKNOWN unk, HRESULT* phr);
  ~CLAVAudio() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  // In a graph, with the settings asking for it, the filter shows its tray icon.
  STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  // The settings page.
  STDMETHODIMP GetPages(CAUUID* pPages) override;

  HRESULT CheckInputType(const CMediaType* mt) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override;
  HRESULT GetMediaType(int position, CMediaType* mt) override;
  HRESULT SetMediaType(PIN_DIRECTION dir, const CMediaType* mt) override;
  HRESULT BreakConnect(PIN_DIRECTION dir) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;

  // ILAVAudioSettings
  STDMETHODIMP SetRuntimeConfig(BOOL runtime) override;
  STDMETHODIMP_(BOOL) GetTrayIcon() override;
  STDMETHODIMP SetTrayIcon(BOOL enabled) override;
  STDMETHODIMP GetDRC(BOOL* enabled, int* level) override;
  STDMETHODIMP SetDRC(BOOL enabled, int level) override;
  STDMETHODIMP_(BOOL) GetDTSHDFraming() override;
  STDMETHODIMP SetDTSHDFraming(BOOL enabled) override;
  STDMETHODIMP_(BOOL) GetBitstreamingFallback() override;
  STDMETHODIMP SetBitstreamingFallback(BOOL enabled) override;
  STDMETHODIMP_(BOOL) GetAutoAVSync() override;
  STDMETHODIMP SetAutoAVSync(BOOL enabled) override;
  STDMETHODIMP_(BOOL) GetExpandMono() override;
  STDMETHODIMP SetExpandMono(BOOL enabled) override;
  STDMETHODIMP_(BOOL) GetExpand61() override;
  STDMETHODIMP SetExpand61(BOOL enabled) override;
  STDMETHODIMP_(BOOL) GetOutputStandardLayout() override;
  STDMETHODIMP SetOutputStandardLayout(BOOL enabled) override;
  STDMETHODIMP_(BOOL) GetOutput51LegacyLayout() override;
  STDMETHODIMP SetOutput51LegacyLayout(BOOL enabled) override;
  STDMETHODIMP_(BOOL) GetMixingEnabled() override;
  STDMETHODIMP SetMixingEnabled(BOOL enabled) override;
  STDMETHODIMP_(DWORD) GetMixingLayout() override;
  STDMETHODIMP SetMixingLayout(DWORD layout) override;
  STDMETHODIMP_(DWORD) GetMixingFlags() override;
  STDMETHODIMP SetMixingFlags(DWORD flags) override;
  STDMETHODIMP_(LAVAudioMixingMode) GetMixingMode() override;
  STDMETHODIMP SetMixingMode(LAVAudioMixingMode mode) override;
  STDMETHODIMP GetMixingLevels(DWORD* center, DWORD* surround, DWORD* lfe) override;
  STDMETHODIMP SetMixingLevels(DWORD center, DWORD surround, DWORD lfe) override;
  STDMETHODIMP GetAudioDelay(BOOL* enabled, int* delay) override;
  STDMETHODIMP SetAudioDelay(BOOL enabled, int delay) override;
  STDMETHODIMP_(BOOL) GetBitstreamConfig(LAVBitstreamCodec codec) override;
  STDMETHODIMP SetBitstreamConfig(LAVBitstreamCodec codec, BOOL enabled) override;
  STDMETHODIMP_(BOOL) GetSampleFormat(LAVAudioSampleFormat format) override;
  STDMETHODIMP SetSampleFormat(LAVAudioSampleFormat format, BOOL enabled) override;
  STDMETHODIMP_(BOOL) GetSampleConvertDithering() override;
  STDMETHODIMP SetSampleConvertDithering(BOOL enabled) override;
  STDMETHODIMP_(BOOL) GetFormatConfiguration(LAVAudioCodec codec) override;
  STDMETHODIMP SetFormatConfiguration(LAVAudioCodec codec, BOOL enabled) override;
  // ILAVAudioHostCallback
  STDMETHODIMP SetPropertyPageCallback(LAVPropertyPageCallback callback) override;

 private:
  HRESULT OpenDecoder(const CMediaType& mt);
  void CloseDecoder();
  bool Bitstreaming() const;
  // The PCM format a decoded frame goes out in, under the settings.
  // `decoded`: the PCM the frame decodes to, even while bitstreaming.
  PcmFormat OutputFor(const AVFrame* frame, bool decoded = false) const;
  bool HasFallback() const;
  HRESULT Decode(const std::uint8_t* data, int size, REFERENCE_TIME start, bool timed);
  // Sends the bytes through the parser, decoding each whole frame (none:
  // the parser gives what it holds).
  HRESULT ParseAndDecode(const std::uint8_t* data, int size, REFERENCE_TIME start, bool timed);
  void ResetParser();
  void StartRun(REFERENCE_TIME start, int rate);
  // With the automatic A/V sync on: whether a packet's own time has strayed
  // so far from the sound's that the sound follows the packet.
  bool OutOfSync(REFERENCE_TIME own) const;
  HRESULT DeliverFrame(AVFrame* frame);
  HRESULT DeliverPcm(const std::uint8_t* data, std::size_t bytes, const PcmFormat& format, REFERENCE_TIME start);
  HRESULT DeliverBurst(const std::uint8_t* data, std::size_t size, REFERENCE_TIME start, REFERENCE_TIME stop);
  void FillOutputType(const PcmFormat& format, CMediaType* mt) const;
  bool EnsureResampler(const AVFrame* frame, const PcmFormat& out);

  AudioSettings m_settings;
  LavTrayIconHolder m_trayIcon;
  BOOL m_runtimeConfig = FALSE;
  LAVPropertyPageCallback m_pageCallback = nullptr;

  AVCodecContext* m_ctx = nullptr;
  // Input cut from a program stream or a disc comes in pieces that do not
  // follow the frames: a parser joins them into whole frames.
  AVCodecParserContext* m_parser = nullptr;
  AVPacket* m_pkt = nullptr;
  AVFrame* m_frame = nullptr;
  SwrContext* m_swr = nullptr;
  PcmFormat m_swrIn, m_swrOut;
  int m_swrInFormat = -1;
  std::vector<std::uint8_t> m_pcm;

  // The format agreed downstream; a decoded frame in another one changes it.
  PcmFormat m_out;
  bool m_outKnown = false;
  bool m_typeChanged = false;

  std::unique_ptr<Iec61937Packer> m_packer;

  REFERENCE_TIME m_segmentStop = INT64_MAX;
  REFERENCE_TIME m_next = INT64_MIN;  // where the next output starts
  // While bitstreaming with the fallback on: the PCM offered beside it.
  PcmFormat m_fallback;
  // The decoded sound's unbroken run: its first time and the samples since.
  REFERENCE_TIME m_runStart = 0;
  std::int64_t m_runSamples = 0;
  int m_runRate = 0;
  bool m_discontinuity = true;  // the next input's time starts anew
  // The splitter's count of samples to drop at the start and end of the
  // packet being decoded, handed to libavcodec with the packet.
  std::uint8_t m_skipSamples[8] = {};
  bool m_hasSkipSamples = false;
  bool m_discontinuityOut = true;  // the next output sample says so
};

}  // namespace qmv::lav
