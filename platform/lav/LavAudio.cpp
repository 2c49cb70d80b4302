/*
 * Decodes compressed audio to PCM, or packs it undecoded into IEC 61937 bursts, inside a
 * DirectShow transform filter. OpenDecoder builds the codec, parser, packer and first output
 * format from the input type, so it must succeed before data arrives. Receive passes a sample to
 * Decode, by way of ParseAndDecode when a parser is open. From there data goes through the packer
 * and DeliverBurst, or through libavcodec and DeliverFrame, and both ways end in DeliverPcm.
 * m_next carries the expected time of the next sound between packets; flushes and new segments
 * clear it.
 */
#include "platform/lav/LavAudio.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/com/atlbase.h"
#include "platform/dshow/ksmedia.h"
#include "platform/dshow/sidedata.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/lav/LavIec61937.h"
#include "platform/lav/LavMediaTypes.h"
#include "platform/lav/LavPageIds.h"
#include "platform/lav/LavSwitches.h"
#include "platform/lav/lavguids.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace qmv::lav {
namespace {

constexpr REFERENCE_TIME kUnits = 10000000;
// How far a packet's own time may stray from the time the sound decoded so
// far reaches before the automatic A/V sync follows the packet: past any
// codec frame and any container's rounding, so that only a real gap or
// overlap in the stream (a recording that lost packets) moves the sound.
constexpr REFERENCE_TIME kResyncAfter = 1000000;  // 100 ms

// Pairs a libavcodec id with the user's switch for it. Several ids may share one switch, as both
// AAC framings do.
struct CodecOfSetting {
  AVCodecID id;
  LAVAudioCodec codec;
};
const CodecOfSetting kCodecs[] = {
    {AV_CODEC_ID_AAC, Codec_AAC},
    {AV_CODEC_ID_AAC_LATM, Codec_AAC},
    {AV_CODEC_ID_AC3, Codec_AC3},
    {AV_CODEC_ID_EAC3, Codec_EAC3},
    {AV_CODEC_ID_DTS, Codec_DTS},
    {AV_CODEC_ID_MP2, Codec_MP2},
    {AV_CODEC_ID_MP1, Codec_MP2},
    {AV_CODEC_ID_MP3, Codec_MP3},
    {AV_CODEC_ID_TRUEHD, Codec_TRUEHD},
    {AV_CODEC_ID_MLP, Codec_TRUEHD},
    {AV_CODEC_ID_FLAC, Codec_FLAC},
    {AV_CODEC_ID_VORBIS, Codec_VORBIS},
    {AV_CODEC_ID_PCM_DVD, Codec_LPCM},
    {AV_CODEC_ID_PCM_BLURAY, Codec_LPCM},
    {AV_CODEC_ID_WAVPACK, Codec_WAVPACK},
    {AV_CODEC_ID_TTA, Codec_TTA},
    {AV_CODEC_ID_WMAV1, Codec_WMA2},
    {AV_CODEC_ID_WMAV2, Codec_WMA2},
    {AV_CODEC_ID_WMAPRO, Codec_WMAPRO},
    {AV_CODEC_ID_COOK, Codec_Cook},
    {AV_CODEC_ID_RA_144, Codec_RealAudio},
    {AV_CODEC_ID_RA_288, Codec_RealAudio},
    {AV_CODEC_ID_WMALOSSLESS, Codec_WMALL},
    {AV_CODEC_ID_ALAC, Codec_ALAC},
    {AV_CODEC_ID_OPUS, Codec_Opus},
    {AV_CODEC_ID_AMR_NB, Codec_AMR},
    {AV_CODEC_ID_AMR_WB, Codec_AMR},
    {AV_CODEC_ID_NELLYMOSER, Codec_Nellymoser},
    {AV_CODEC_ID_TRUESPEECH, Codec_Truespeech},
    {AV_CODEC_ID_TAK, Codec_TAK},
    {AV_CODEC_ID_ATRAC3, Codec_ATRAC},
    {AV_CODEC_ID_ATRAC3P, Codec_ATRAC},
};

// PCM and the other codecs without an entry of their own count as PCM.
LAVAudioCodec SettingOf(AVCodecID id) {
  // The table goes first because DVD and Blu-ray PCM also have names that begin with "pcm_"; the
  // name test alone would put them under Codec_PCM instead of Codec_LPCM.
  for (const auto& c : kCodecs)
    if (c.id == id) return c.codec;
  const AVCodecDescriptor* d = avcodec_descriptor_get(id);
  if (d && std::strncmp(d->name, "pcm_", 4) == 0) return Codec_PCM;
  // Reached by an id with neither a table entry nor a "pcm_" name, such as the ADPCM family, so
  // the Codec_MSPCM switch governs those codecs.
  return Codec_MSPCM;
}

// DVD and MPEG-2 sources announce their audio under the pack and PES major types, so testing for
// MEDIATYPE_Audio alone would refuse them.
bool IsAudioMajor(const GUID& g) {
  return IsEqualGUID(g, MEDIATYPE_Audio) || IsEqualGUID(g, MEDIATYPE_MPEG2_PACK) ||
         IsEqualGUID(g, MEDIATYPE_MPEG2_PES) || IsEqualGUID(g, MEDIATYPE_DVD_ENCRYPTED_PACK);
}

// Names the interleaved format the resampler must produce. There is no 24-bit one in libavutil, so
// DeliverFrame shortens the 32-bit samples afterwards.
AVSampleFormat PackedOf(LAVAudioSampleFormat f) {
  switch (f) {
    case SampleFormat_U8:
      return AV_SAMPLE_FMT_U8;
    case SampleFormat_16:
      return AV_SAMPLE_FMT_S16;
    case SampleFormat_FP32:
      return AV_SAMPLE_FMT_FLT;
    default:
      return AV_SAMPLE_FMT_S32;  // 24-bit is packed from 32
  }
}

// Layouts the decoder sends out as they are when asked for standard ones.
const std::uint64_t kStandardLayouts[] = {AV_CH_LAYOUT_MONO,    AV_CH_LAYOUT_STEREO,       AV_CH_LAYOUT_QUAD,
                                          AV_CH_LAYOUT_5POINT1, AV_CH_LAYOUT_5POINT1_BACK, AV_CH_LAYOUT_7POINT1};

}  // namespace

int PcmFormat::BytesPerSample() const {
  switch (format) {
    case SampleFormat_U8:
      return 1;
    case SampleFormat_16:
      return 2;
    case SampleFormat_24:
      return 3;
    default:
      return 4;
  }
}

// The mask is compared as well as the layout because the legacy 5.1 setting changes just the mask;
// without it, toggling that setting would go unnoticed.
bool PcmFormat::operator==(const PcmFormat& o) const {
  return format == o.format && rate == o.rate && mask == o.mask && av_channel_layout_compare(&layout, &o.layout) == 0;
}

// Uses the nothrow form of new so that running out of memory becomes an HRESULT and no exception
// crosses the COM boundary.
CUnknown* WINAPI CLAVAudio::CreateInstance(LPUNKNOWN unk, HRESULT* phr) {
  auto* filter = new (std::nothrow) CLAVAudio(unk, phr);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

CLAVAudio::CLAVAudio(LPUNKNOWN unk, HRESULT* phr) : CTransformFilter(L"LAV Audio Decoder", unk, CLSID_LAVAudio) {
  m_pkt = av_packet_alloc();
  m_frame = av_frame_alloc();
  // A constructor can report failure only through phr. The half-built object can still be
  // destroyed, since the FFmpeg free functions accept null.
  if ((!m_pkt || !m_frame) && phr) *phr = E_OUTOFMEMORY;
}

CLAVAudio::~CLAVAudio() {
  CloseDecoder();
  av_packet_free(&m_pkt);
  av_frame_free(&m_frame);
  av_channel_layout_uninit(&m_out.layout);
  av_channel_layout_uninit(&m_fallback.layout);
}

STDMETHODIMP CLAVAudio::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(ILAVAudioSettings)) return GetInterface(static_cast<ILAVAudioSettings*>(this), ppv);
  if (riid == __uuidof(ILAVAudioHostCallback)) return GetInterface(static_cast<ILAVAudioHostCallback*>(this), ppv);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CLAVAudio::GetPages(CAUUID* pPages) { return SettingsPageList(CLSID_LAVAudioSettingsPage, pPages); }

// Accepts a type only if it translates into codec parameters, libavcodec has a decoder for it and
// the user has that codec switched on. It opens nothing, so a type accepted here can still fail in
// OpenDecoder.
HRESULT CLAVAudio::CheckInputType(const CMediaType* mt) {
  if (!IsAudioMajor(*mt->Type())) return VFW_E_TYPE_NOT_ACCEPTED;
  AVCodecParameters* par = avcodec_parameters_alloc();
  if (!par) return E_OUTOFMEMORY;
  // The order matters: codec_id means something only after the translation has succeeded, and &&
  // stops before it is used otherwise.
  bool ok = CodecParametersFromMediaType(*mt, par) && avcodec_find_decoder(par->codec_id) &&
            m_settings.codecs[SettingOf(par->codec_id)];
  avcodec_parameters_free(&par);
  return ok ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Reads the codec from the open context, so the answer is false until OpenDecoder has created one.
// It reports what the settings ask for; whether packing really happens depends on m_packer.
bool CLAVAudio::Bitstreaming() const {
  if (!m_ctx) return false;
  switch (m_ctx->codec_id) {
    case AV_CODEC_ID_AC3:
      return m_settings.bitstream[Bitstream_AC3];
    case AV_CODEC_ID_EAC3:
      return m_settings.bitstream[Bitstream_EAC3];
    case AV_CODEC_ID_TRUEHD:
    case AV_CODEC_ID_MLP:
      return m_settings.bitstream[Bitstream_TRUEHD];
    case AV_CODEC_ID_DTS:
      // Either DTS switch starts bitstreaming; OpenDecoder then decides whether the DTS-HD framing
      // is used.
      return m_settings.bitstream[Bitstream_DTS] || m_settings.bitstream[Bitstream_DTSHD];
    default:
      return false;
  }
}

// Can be called with nothing open, which OpenDecoder uses to start from a clean state and to undo
// a partial start.
void CLAVAudio::CloseDecoder() {
  if (m_parser) av_parser_close(m_parser);
  m_parser = nullptr;
  avcodec_free_context(&m_ctx);
  swr_free(&m_swr);
  // No sample format has the value -1, so EnsureResampler cannot mistake the next stream for the
  // old one.
  m_swrInFormat = -1;
  m_packer.reset();
}

// Replaces whatever was open. Once past the first allocation, a failure leaves no decoder behind,
// and Receive then refuses data. On success m_out holds the expected output format, and m_fallback
// the decoded one if bitstreaming may be turned down.
HRESULT CLAVAudio::OpenDecoder(const CMediaType& mt) {
  CloseDecoder();
  AVCodecParameters* par = avcodec_parameters_alloc();
  if (!par) return E_OUTOFMEMORY;
  if (!CodecParametersFromMediaType(mt, par)) {
    avcodec_parameters_free(&par);
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  m_ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (!m_ctx || avcodec_parameters_to_context(m_ctx, par) < 0) {
    avcodec_parameters_free(&par);
    CloseDecoder();
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // One tick is 100 ns, the unit of DirectShow times, so stamps go in and out of libavcodec
  // unscaled. The decoder also needs this to move a frame's time when it trims samples.
  m_ctx->pkt_timebase = {1, static_cast<int>(kUnits)};
  AVDictionary* options = nullptr;
  if (par->codec_id == AV_CODEC_ID_AC3 || par->codec_id == AV_CODEC_ID_EAC3) {
    // A level of 50 becomes 0.5; with compression off the scale is 0. It is read only here, so a
    // change takes effect the next time the decoder is opened.
    const double scale = m_settings.drcEnabled ? std::clamp(m_settings.drcLevel, 0, 100) / 100.0 : 0.0;
    av_dict_set(&options, "drc_scale", std::to_string(scale).c_str(), 0);
  }
  // The call leaves unrecognised options in the dictionary, so it is freed whether opening worked
  // or not.
  const int err = avcodec_open2(m_ctx, codec, &options);
  av_dict_free(&options);
  if (err < 0) {
    avcodec_parameters_free(&par);
    CloseDecoder();
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Packs and PES data are cut without regard to audio frames, so a parser must find the frames.
  // Plain audio samples go to the decoder as they come.
  if (IsEqualGUID(mt.majortype, MEDIATYPE_DVD_ENCRYPTED_PACK) || IsEqualGUID(mt.majortype, MEDIATYPE_MPEG2_PES) ||
      IsEqualGUID(mt.majortype, MEDIATYPE_MPEG2_PACK))
    m_parser = av_parser_init(codec->id);
  // Must follow the creation of m_ctx, as Bitstreaming looks at its codec id.
  if (Bitstreaming()) {
    m_packer = std::make_unique<Iec61937Packer>();
    // A DTS-HD receiver takes a stream with extensions whole; a core-only
    // stream goes to it in the DTS-HD framing only when the settings ask.
    const bool hdStream = IsEqualGUID(mt.subtype, MEDIASUBTYPE_DTS_HD);
    const bool hdFraming = m_settings.bitstream[Bitstream_DTSHD] && (hdStream || m_settings.dtsHdFraming);
    // If the packer cannot take the stream, dropping it makes everything below decode as usual.
    if (!m_packer->Open(par, hdFraming)) m_packer.reset();
  }
  avcodec_parameters_free(&par);

  // The first guess at the output; the first decoded frame confirms it.
  AVFrame probe{};
  // OutputFor expects a frame, so a temporary one carries just the three fields it reads. Only its
  // channel layout may own memory, and that is released below.
  probe.format = m_ctx->sample_fmt;
  probe.sample_rate = m_ctx->sample_rate;
  av_channel_layout_copy(&probe.ch_layout, &m_ctx->ch_layout);
  PcmFormat out = OutputFor(&probe);
  av_channel_layout_uninit(&m_out.layout);
  // The layout's ownership moves into m_out with this plain copy, so out must not be released as
  // well.
  m_out = out;
  // Some streams do not tell their rate or channels until a frame has been decoded. GetMediaType
  // then offers no types yet.
  m_outKnown = out.rate > 0 && out.Channels() > 0;
  // A renderer that takes no bitstream may still take the decoded sound.
  av_channel_layout_uninit(&m_fallback.layout);
  m_fallback = m_packer && m_settings.bitstreamingFallback ? OutputFor(&probe, true) : PcmFormat{};
  av_channel_layout_uninit(&probe.ch_layout);
  m_typeChanged = false;
  return S_OK;
}

// Chooses rate, sample format and channel layout for a frame from the current settings. With
// decoded set it ignores the packer and describes the PCM instead, which is how the fallback type
// is made. The caller owns the layout in the result.
PcmFormat CLAVAudio::OutputFor(const AVFrame* frame, bool decoded) const {
  PcmFormat out;
  out.rate = frame->sample_rate;
  if (m_packer && !decoded) {
    out.format = SampleFormat_Bitstream;
    // The rate and channel count are those of the carrier the bursts travel on, which can differ
    // from those of the sound inside.
    out.rate = m_packer->Rate();
    av_channel_layout_default(&out.layout, m_packer->Channels());
    out.mask = ChannelMaskOf(out.layout);
    return out;
  }
  // Sample format: the decoder's own when allowed, else the nearest allowed.
  const auto fmt = static_cast<AVSampleFormat>(frame->format);
  const int raw = m_ctx ? m_ctx->bits_per_raw_sample : 0;
  // The preference list starts with the decoder's own format, goes on to those that lose least and
  // ends with the ones that lose most.
  std::vector<LAVAudioSampleFormat> order;
  switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_U8:
      order = {SampleFormat_U8, SampleFormat_16, SampleFormat_24, SampleFormat_32, SampleFormat_FP32};
      break;
    case AV_SAMPLE_FMT_S16:
      order = {SampleFormat_16, SampleFormat_24, SampleFormat_32, SampleFormat_FP32, SampleFormat_U8};
      break;
    case AV_SAMPLE_FMT_S32:
      // A 24-bit stream is decoded into 32-bit samples with the low byte unused, so 24-bit output
      // comes first: it loses nothing and takes less room.
      if (raw > 0 && raw <= 24)
        order = {SampleFormat_24, SampleFormat_32, SampleFormat_FP32, SampleFormat_16, SampleFormat_U8};
      else
        order = {SampleFormat_32, SampleFormat_24, SampleFormat_FP32, SampleFormat_16, SampleFormat_U8};
      break;
    default:
      // Float and double both land here, with float output first.
      order = {SampleFormat_FP32, SampleFormat_32, SampleFormat_24, SampleFormat_16, SampleFormat_U8};
      break;
  }
  // Stays in force if the user has turned every format off, so there is always one to send.
  out.format = SampleFormat_16;
  for (auto f : order)
    if (m_settings.sampleFormat[f]) {
      out.format = f;
      break;
    }

  // Layout: the stream's, unless mixing or the layout settings change it.
  AVChannelLayout in{};
  if (frame->ch_layout.nb_channels > 0)
    av_channel_layout_copy(&in, &frame->ch_layout);
  else
    av_channel_layout_default(&in, 2);
  // Layouts without a plain channel mask are replaced by the usual one for their channel count.
  // The count is saved first because the uninit call clears the structure.
  if (in.order != AV_CHANNEL_ORDER_NATIVE) {
    const int n = in.nb_channels;
    av_channel_layout_uninit(&in);
    av_channel_layout_default(&in, n);
  }
  std::uint64_t mask = in.order == AV_CHANNEL_ORDER_NATIVE ? in.u.mask : 0;
  // A chosen mixing layout overrides the stream's, and the expansion settings below are then not
  // consulted.
  if (m_settings.mixing && m_settings.mixingLayout) {
    mask = m_settings.mixingLayout;
  } else {
    if (m_settings.expandMono && mask == AV_CH_LAYOUT_MONO) mask = AV_CH_LAYOUT_STEREO;
    // The resampler later fills the added channel; here only the target layout changes.
    if (m_settings.expand61 && (mask == AV_CH_LAYOUT_6POINT1 || mask == AV_CH_LAYOUT_6POINT1_BACK))
      mask = AV_CH_LAYOUT_7POINT1;
    if (m_settings.outputStandardLayout && mask &&
        std::find(std::begin(kStandardLayouts), std::end(kStandardLayouts), mask) == std::end(kStandardLayouts)) {
      // The list runs from few channels to many, so the first layout that contains all of the
      // stream's channels is the smallest fitting one. Left, right and LFE, for example, skip
      // quad, which has no LFE, and become 5.1. If none fits, the mask stays as it is.
      for (std::uint64_t standard : kStandardLayouts)
        if ((standard & mask) == mask) {
          mask = standard;
          break;
        }
    }
  }
  av_channel_layout_uninit(&in);
  // A mask of 0 means that no speaker positions are known, so the default for the channel count is
  // used, with at least one channel.
  if (mask)
    av_channel_layout_from_mask(&out.layout, mask);
  else
    av_channel_layout_default(&out.layout, std::max(frame->ch_layout.nb_channels, 1));
  out.mask = ChannelMaskOf(out.layout);
  // The older 5.1 names its surrounds "back" rather than "side".
  if (m_settings.output51Legacy && out.mask == AV_CH_LAYOUT_5POINT1) out.mask = AV_CH_LAYOUT_5POINT1_BACK;
  return out;
}

// Builds the complete media type for a format. SetMediaType and CheckTransform compare its result
// with the peer's type, so equal formats must give equal bytes.
void CLAVAudio::FillOutputType(const PcmFormat& f, CMediaType* mt) const {
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Audio);
  mt->SetFormatType(&FORMAT_WaveFormatEx);
  const bool bitstream = f.format == SampleFormat_Bitstream;
  const bool isFloat = f.format == SampleFormat_FP32;
  // Bursts travel as 16-bit words, whatever they contain.
  const WORD bits = bitstream ? 16 : static_cast<WORD>(f.BytesPerSample() * 8);
  const bool plainAc3 = bitstream && m_packer && IsEqualGUID(m_packer->Subtype(), MEDIASUBTYPE_DOLBY_AC3_SPDIF);
  // The short WAVEFORMATEX can express neither speaker positions nor, by convention, more than two
  // channels or 16 bits. Plain AC-3 keeps it because it has a format tag of its own.
  const bool extensible = !plainAc3 && (f.Channels() > 2 || bits > 16 || isFloat || bitstream);
  const ULONG size = extensible ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX);
  auto* wfe = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(mt->AllocFormatBuffer(size));
  if (!wfe) return;
  // Unset fields must be zero, or two types built from the same format could compare as different.
  std::memset(wfe, 0, size);
  WAVEFORMATEX& wf = wfe->Format;
  wf.wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE : (plainAc3 ? WAVE_FORMAT_DOLBY_AC3_SPDIF : WAVE_FORMAT_PCM);
  wf.nChannels = static_cast<WORD>(f.Channels());
  wf.nSamplesPerSec = static_cast<DWORD>(f.rate);
  wf.wBitsPerSample = bits;
  // Bytes for one sample of every channel: stereo at 24 bits gives 2 * 24 / 8 = 6, and at 48 kHz
  // the next line gives 288,000 bytes a second.
  wf.nBlockAlign = static_cast<WORD>(f.Channels() * bits / 8);
  wf.nAvgBytesPerSec = wf.nBlockAlign * wf.nSamplesPerSec;
  const GUID* subtype = &MEDIASUBTYPE_PCM;
  if (extensible) {
    // The bytes that WAVEFORMATEXTENSIBLE adds behind WAVEFORMATEX: 40 - 18.
    wf.cbSize = 22;
    wfe->Samples.wValidBitsPerSample = bits;
    wfe->dwChannelMask = f.mask;
    wfe->SubFormat = bitstream ? m_packer->Subtype()
                     : isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
                               : KSDATAFORMAT_SUBTYPE_PCM;
    if (isFloat) subtype = &MEDIASUBTYPE_IEEE_FLOAT;
    if (bitstream) subtype = &wfe->SubFormat;
  } else if (plainAc3) {
    subtype = &MEDIASUBTYPE_DOLBY_AC3_SPDIF;
  }
  mt->SetSubtype(subtype);
  mt->SetSampleSize(wf.nBlockAlign);
}

// The input side opens the decoder. The output side settles whether to bitstream or decode, since
// only now is it known which of the two offered types the renderer took.
HRESULT CLAVAudio::SetMediaType(PIN_DIRECTION dir, const CMediaType* mt) {
  if (dir == PINDIR_INPUT) return OpenDecoder(*mt);
  if (m_packer && HasFallback()) {
    CMediaType decoded;
    FillOutputType(m_fallback, &decoded);
    if (decoded == *mt) {
      // Connected with the decoded sound: decode instead of bitstreaming.
      m_packer.reset();
      av_channel_layout_uninit(&m_out.layout);
      // Takes over the fallback's layout; clearing m_fallback on the next line leaves a single
      // owner and makes HasFallback false.
      m_out = m_fallback;
      m_fallback = PcmFormat{};
    }
  }
  return S_OK;
}

bool CLAVAudio::HasFallback() const { return m_fallback.rate > 0 && m_fallback.Channels() > 0; }

// Only a lost input closes the decoder. When just the output is disconnected it stays open, so the
// filter can still offer its types to another renderer.
HRESULT CLAVAudio::BreakConnect(PIN_DIRECTION dir) {
  if (dir == PINDIR_INPUT) CloseDecoder();
  return S_OK;
}

// Position 0 is the preferred output, position 1 the decoded sound when bitstreaming has a
// fallback. The order matters because a connection tries them in turn.
HRESULT CLAVAudio::GetMediaType(int position, CMediaType* mt) {
  if (!m_pInput || !m_pInput->IsConnected()) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  if (!m_outKnown) return VFW_S_NO_MORE_ITEMS;
  if (position == 0) {
    FillOutputType(m_out, mt);
    return S_OK;
  }
  // Bitstreaming with the fallback on: the decoded sound comes second.
  if (position == 1 && m_packer && HasFallback()) {
    FillOutputType(m_fallback, mt);
    return S_OK;
  }
  return VFW_S_NO_MORE_ITEMS;
}

// Accepts exactly the types GetMediaType offers, by rebuilding and comparing them. A renderer
// cannot ask for another rate or layout here.
HRESULT CLAVAudio::CheckTransform(const CMediaType* in, const CMediaType* out) {
  if (!IsEqualGUID(*out->Type(), MEDIATYPE_Audio) || !m_outKnown) return VFW_E_TYPE_NOT_ACCEPTED;
  CMediaType ours;
  FillOutputType(m_out, &ours);
  if (ours == *out) return S_OK;
  if (m_packer && HasFallback()) {
    CMediaType decoded;
    FillOutputType(m_fallback, &decoded);
    if (decoded == *out) return S_OK;
  }
  return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CLAVAudio::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
  // A quarter of a second at four bytes a sample, the widest output: 48,000 * 2 * 4 / 4 is 96,000
  // bytes for stereo at 48 kHz. The lower limits keep the sum useful while the format is still
  // unknown.
  const long quarter = static_cast<long>(std::max(m_out.rate, 8000)) * std::max(m_out.Channels(), 1) * 4 / 4;
  props->cBuffers = std::max<long>(props->cBuffers, 8);
  // The largest of the peer's wish, the quarter second and 64 KB. DeliverPcm splits what does not
  // fit, so this affects efficiency and not correctness.
  props->cbBuffer = static_cast<LONG>(std::max<long>({props->cbBuffer, quarter, 65536}));
  if (props->cbAlign <= 0) props->cbAlign = 1;
  return SetAllocatorPropertiesChecked(alloc, props);
}

HRESULT CLAVAudio::StartStreaming() {
  // INT64_MIN stands for "no time known yet"; the first stamped packet then sets it.
  m_next = INT64_MIN;
  m_discontinuity = true;
  // Kept apart from m_discontinuity: that flag makes the next frame take its own time, this one
  // marks the next outgoing sample.
  m_discontinuityOut = true;
  return S_OK;
}

HRESULT CLAVAudio::StopStreaming() {
  // Drops the frames the decoder still holds, so that sound from before the stop does not come out
  // after the next start.
  if (m_ctx) avcodec_flush_buffers(m_ctx);
  return S_OK;
}

// A parser has no flush call, so it is closed and created again. Otherwise the half frame it holds
// would be joined to data from another place in the file.
void CLAVAudio::ResetParser() {
  if (!m_parser || !m_ctx) return;
  const AVCodecID id = m_ctx->codec_id;
  av_parser_close(m_parser);
  m_parser = av_parser_init(id);
}

HRESULT CLAVAudio::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  {
    // Receive runs on the streaming thread under this lock, so the decoder and parser cannot be
    // reset in the middle of a packet.
    CAutoLock lock(&m_csReceive);
    ResetParser();
    // Sample times count from the segment's start, so the stop is stored relative to it: 10 s to
    // 15 s gives 5 s. A stop not after the start means no limit.
    m_segmentStop = stop > start ? stop - start : INT64_MAX;
    m_next = INT64_MIN;
    m_discontinuity = true;
    m_discontinuityOut = true;
    if (m_ctx) avcodec_flush_buffers(m_ctx);
  }
  return CTransformFilter::NewSegment(start, stop, rate);
}

HRESULT CLAVAudio::BeginFlush() { return CTransformFilter::BeginFlush(); }

HRESULT CLAVAudio::EndFlush() {
  {
    CAutoLock lock(&m_csReceive);
    ResetParser();
    if (m_ctx) avcodec_flush_buffers(m_ctx);
    // Time starts afresh after a flush; the old expectation would belong to the position before
    // the seek.
    m_next = INT64_MIN;
    m_discontinuity = true;
  }
  return CTransformFilter::EndFlush();
}

HRESULT CLAVAudio::EndOfStream() {
  // Whatever the parser and the decoder still hold goes out before the end.
  if (m_ctx && m_parser) ParseAndDecode(nullptr, 0, 0, false);
  // A null packet puts the decoder into draining mode, in which it gives out its remaining frames.
  // While bitstreaming it holds none, so this is skipped.
  if (m_ctx && !m_packer && avcodec_send_packet(m_ctx, nullptr) >= 0) {
    while (avcodec_receive_frame(m_ctx, m_frame) >= 0) {
      DeliverFrame(m_frame);
      av_frame_unref(m_frame);
    }
    // Leaves draining mode again. Without this the decoder would refuse packets after a later
    // seek.
    avcodec_flush_buffers(m_ctx);
  }
  return CTransformFilter::EndOfStream();
}

// Entry point for each input sample: handles a format change, reads the time and side data, then
// passes the bytes on to be parsed or decoded directly.
HRESULT CLAVAudio::Receive(IMediaSample* sample) {
  AM_MEDIA_TYPE* mt = nullptr;
  // S_OK comes back only when the sample carries a new type, which the caller must then free.
  if (sample->GetMediaType(&mt) == S_OK && mt) {
    // The stream changed format (a switched track): start a new decoder.
    CMediaType type(*mt);
    DeleteMediaType(mt);
    HRESULT hr = OpenDecoder(type);
    if (FAILED(hr)) return hr;
    m_pInput->SetMediaType(&type);
  }
  if (!m_ctx) return VFW_E_NOT_CONNECTED;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data))) return E_POINTER;
  const long size = sample->GetActualDataLength();
  REFERENCE_TIME start = 0, stop = 0;
  const HRESULT times = sample->GetTime(&start, &stop);
  // A sample with a start but no stop still counts as timed, because only the start is used.
  const bool timed = times == S_OK || times == VFW_S_NO_STOP_TIME;
  if (sample->IsDiscontinuity() == S_OK) m_discontinuity = true;
  // Cleared for each sample so that one packet's trim cannot be applied to the next.
  m_hasSkipSamples = false;
  if (CComQIPtr<IMediaSampleSideData> side(sample); side) {
    const BYTE* skip = nullptr;
    DWORD skipSize = 0;
    // The size is checked before the copy, so a shorter block is ignored and not read past its
    // end.
    if (side->GetSideData(SIDEDATA_SkipSamples, &skip, &skipSize) == S_OK && skipSize >= sizeof m_skipSamples) {
      std::memcpy(m_skipSamples, skip, sizeof m_skipSamples);
      m_hasSkipSamples = true;
    }
  }
  if (m_parser) return ParseAndDecode(data, static_cast<int>(size), start, timed);
  return Decode(data, static_cast<int>(size), start, timed);
}

// Splits a run of bytes into whole codec frames and decodes each. A frame may begin in one sample
// and end in the next; the parser keeps the part in between. A size of 0 asks it for what it still
// holds.
HRESULT CLAVAudio::ParseAndDecode(const std::uint8_t* data, int size, REFERENCE_TIME start, bool timed) {
  HRESULT result = S_OK;
  const bool flushing = size == 0;
  int64_t pts = timed ? start : AV_NOPTS_VALUE;
  do {
    uint8_t* out = nullptr;
    int outSize = 0;
    const int used = av_parser_parse2(m_parser, m_ctx, &out, &outSize, data, size, pts, AV_NOPTS_VALUE, 0);
    if (used < 0) return result;
    data += used;
    size -= used;
    // A time stamp belongs to the frame that starts in its piece.
    pts = AV_NOPTS_VALUE;
    if (outSize > 0) {
      // The parser tracks which stamp belongs to the frame it has just finished, which may have
      // come with an earlier call.
      const int64_t framePts = m_parser->pts;
      HRESULT hr = Decode(out, outSize, framePts == AV_NOPTS_VALUE ? 0 : framePts, framePts != AV_NOPTS_VALUE);
      // A failure is remembered but does not stop the loop, so the other frames in this sample
      // still get their turn.
      if (FAILED(hr)) result = hr;
    }
    if (flushing) break;
  } while (size > 0);
  return result;
}

// Takes one frame or packet and sends on what results, which may be nothing or several frames.
// Returns a delivery failure if there was one; data that cannot be decoded is not an error.
HRESULT CLAVAudio::Decode(const std::uint8_t* data, int size, REFERENCE_TIME start, bool timed) {
  if (size <= 0) return S_OK;
  if (m_packer) {
    std::vector<std::uint8_t> bursts;
    // The packer may need several packets before a burst is full, so getting none is normal.
    if (!m_packer->Pack(data, size, bursts) || bursts.empty()) return S_OK;
    // The packet's time is taken at the start, after a gap or when it has strayed too far;
    // otherwise the bursts follow on from each other without a seam.
    if (timed && (m_next == INT64_MIN || m_discontinuity || OutOfSync(start))) m_next = start;
    if (m_next == INT64_MIN) m_next = 0;
    // A burst's length comes from its size, as 16-bit samples on the carrier: 6,144 bytes in
    // stereo are 1,536 sample pairs, which at 48 kHz last 320,000 units or 32 ms.
    const REFERENCE_TIME duration =
        av_rescale(static_cast<std::int64_t>(bursts.size() / (2 * m_packer->Channels())), kUnits, m_packer->Rate());
    HRESULT hr = DeliverBurst(bursts.data(), bursts.size(), m_next, m_next + duration);
    m_next += duration;
    return hr;
  }
  // libavcodec reads a little past the end of its input and needs padding there, which this
  // allocation adds and the sample's own buffer may lack.
  if (av_new_packet(m_pkt, size) < 0) return E_OUTOFMEMORY;
  std::memcpy(m_pkt->data, data, static_cast<std::size_t>(size));
  m_pkt->pts = timed ? start : AV_NOPTS_VALUE;
  if (m_hasSkipSamples) {
    // libavcodec cuts them from the decoded sound and moves the frame's time
    // past what it cut, as it does for a packet straight from libavformat.
    if (std::uint8_t* side = av_packet_new_side_data(m_pkt, AV_PKT_DATA_SKIP_SAMPLES, 10)) {
      std::memcpy(side, m_skipSamples, sizeof m_skipSamples);
      side[8] = side[9] = 0;  // no reasons given
    }
    // The trim is used once. A sample may hold several parsed frames, and the later ones must not
    // be cut too.
    m_hasSkipSamples = false;
  }
  HRESULT result = S_OK;
  // Empties the decoder. It goes on after a failed delivery, since frames left inside would make
  // the decoder refuse the next packet.
  auto drain = [&] {
    while (avcodec_receive_frame(m_ctx, m_frame) >= 0) {
      HRESULT hr = DeliverFrame(m_frame);
      av_frame_unref(m_frame);
      if (FAILED(hr)) result = hr;
    }
  };
  int err = avcodec_send_packet(m_ctx, m_pkt);
  // A decoder with frames still to give takes the packet once they are out.
  for (int tries = 0; err == AVERROR(EAGAIN) && tries < 64; ++tries) {
    // The 64 tries put an upper bound on the loop in case a decoder keeps asking without accepting
    // the packet.
    drain();
    err = avcodec_send_packet(m_ctx, m_pkt);
  }
  av_packet_unref(m_pkt);
  // A damaged packet is skipped; decoding carries on with the next.
  if (err < 0) m_discontinuity = true;
  drain();
  return result;
}

// Makes sure that m_swr converts from this frame's format to the given one. The old converter is
// kept while nothing has changed, because it can hold samples and rebuilding it would lose them.
bool CLAVAudio::EnsureResampler(const AVFrame* frame, const PcmFormat& out) {
  const bool same = m_swr && m_swrInFormat == frame->format && m_swrIn.rate == frame->sample_rate &&
                    av_channel_layout_compare(&m_swrIn.layout, &frame->ch_layout) == 0 && m_swrOut == out;
  if (same) return true;
  swr_free(&m_swr);
  AVChannelLayout inLayout{};
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE)
    av_channel_layout_copy(&inLayout, &frame->ch_layout);
  else
    av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
  AVChannelLayout outLayout{};
  av_channel_layout_copy(&outLayout, &out.layout);
  // Only allocates and sets the basic formats. The options below must be set before swr_init,
  // which computes the mixing matrix from them.
  int err = swr_alloc_set_opts2(&m_swr, &outLayout, PackedOf(out.format), out.rate, &inLayout,
                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
  if (err >= 0 && m_settings.mixing) {
    // The settings count in ten-thousandths, so 7,071 stands for a factor of 0.7071. They are read
    // only while a converter is being built.
    av_opt_set_double(m_swr, "center_mix_level", m_settings.centerLevel / 10000.0, 0);
    av_opt_set_double(m_swr, "surround_mix_level", m_settings.surroundLevel / 10000.0, 0);
    av_opt_set_double(m_swr, "lfe_mix_level", m_settings.lfeLevel / 10000.0, 0);
    av_opt_set_int(m_swr, "matrix_encoding",
                   m_settings.mixingMode == MatrixEncoding_Dolby   ? AV_MATRIX_ENCODING_DOLBY
                   : m_settings.mixingMode == MatrixEncoding_DPLII ? AV_MATRIX_ENCODING_DPLII
                                                                   : AV_MATRIX_ENCODING_NONE,
                   0);
    // Limits the sum of the mixing factors to 1.0, so that several loud channels mixed into one
    // cannot exceed full scale.
    if (m_settings.mixingFlags & LAV_MIXING_FLAG_CLIP_PROTECTION) av_opt_set_double(m_swr, "rematrix_maxval", 1.0, 0);
  }
  // Dither helps only where precision is lost: output of at most 16 bits from samples wider than
  // that.
  if (err >= 0 && m_settings.dither && out.BytesPerSample() <= 2 &&
      av_get_bytes_per_sample(static_cast<AVSampleFormat>(frame->format)) > 2)
    av_opt_set_int(m_swr, "dither_method", SWR_DITHER_TRIANGULAR, 0);
  if (err >= 0) err = swr_init(m_swr);
  av_channel_layout_uninit(&inLayout);
  av_channel_layout_uninit(&outLayout);
  if (err < 0) {
    swr_free(&m_swr);
    return false;
  }
  m_swrInFormat = frame->format;
  m_swrIn.rate = frame->sample_rate;
  av_channel_layout_uninit(&m_swrIn.layout);
  // Stores the frame's own layout, not the default that may have replaced it above; the next
  // comparison is made with a frame, so it would otherwise never match.
  av_channel_layout_copy(&m_swrIn.layout, &frame->ch_layout);
  av_channel_layout_uninit(&m_swrOut.layout);
  m_swrOut = out;
  // The plain copy above left both structures pointing at the same layout data. Clearing it first
  // keeps the copy below from freeing what still belongs to out.
  m_swrOut.layout = {};
  av_channel_layout_copy(&m_swrOut.layout, &out.layout);
  return true;
}

// Tells whether a packet's time is too far from the expected one to be put down to rounding. A
// packet 90 ms off keeps the running count, one 150 ms off is followed. With the setting off, or
// without both times, the answer is no.
bool CLAVAudio::OutOfSync(REFERENCE_TIME own) const {
  if (!m_settings.autoAvSync || own == AV_NOPTS_VALUE || m_next == INT64_MIN) return false;
  const REFERENCE_TIME off = own > m_next ? own - m_next : m_next - own;
  return off > kResyncAfter;
}

// A run is a stretch of sound whose times are all counted from one start at one sample rate.
void CLAVAudio::StartRun(REFERENCE_TIME start, int rate) {
  m_runStart = start;
  m_runSamples = 0;
  m_runRate = rate;
}

// Turns one decoded frame into output: settles the format, works out its time, converts it, and
// trims it to the segment. The order matters, as the conversion needs m_out and the trimming needs
// the time.
HRESULT CLAVAudio::DeliverFrame(AVFrame* frame) {
  if (frame->nb_samples <= 0 || frame->sample_rate <= 0) return S_OK;
  PcmFormat out = OutputFor(frame);
  // Settings are read again for every frame, so a change by the user or in the stream shows up
  // here and becomes a type change.
  if (!m_outKnown || !(out == m_out)) {
    av_channel_layout_uninit(&m_out.layout);
    m_out = out;
    m_out.layout = {};
    av_channel_layout_copy(&m_out.layout, &out.layout);
    // Read before the next line sets it: a type change is flagged only if an earlier format was
    // already known.
    m_typeChanged = m_outKnown;
    m_outKnown = true;
  }
  av_channel_layout_uninit(&out.layout);
  if (!EnsureResampler(frame, m_out)) return E_FAIL;

  REFERENCE_TIME start = frame->best_effort_timestamp;
  const int rate = m_out.rate;
  // A frame keeps to the running count unless it has a time of its own and comes first, follows a
  // gap or is out of sync. This hides the small rounding errors in container times.
  if (start == AV_NOPTS_VALUE || (!m_discontinuity && m_next != INT64_MIN && !OutOfSync(start))) {
    start = m_next == INT64_MIN ? 0 : m_next;
    // Samples counted at the old rate cannot be added to those at a new one, so a new run begins
    // where the last one ended.
    if (m_next == INT64_MIN || rate != m_runRate) StartRun(start, rate);
  } else {
    StartRun(start, rate);
  }
  m_discontinuity = false;
  // Times are counted in samples from the run's start: a frame's length in
  // 100-ns units is rarely whole (512 samples at 48 kHz are 106,666.7), and
  // adding rounded lengths would drift the sound's times by milliseconds an
  // hour and cut a stream's last sample at its stop.
  m_runSamples += frame->nb_samples;
  // Rounding happens once, on the total. Three frames of 512 samples at 48 kHz end at exactly
  // 320,000, whereas adding 106,667 three times gives 320,001.
  const REFERENCE_TIME stop = m_runStart + av_rescale(m_runSamples, kUnits, rate);
  m_next = stop;

  // An upper bound that includes samples the converter still holds. The buffer is cut to the real
  // number, got, further down.
  const int capacity = swr_get_out_samples(m_swr, frame->nb_samples);
  const int sampleBytes = av_get_bytes_per_sample(PackedOf(m_out.format));
  m_pcm.resize(static_cast<std::size_t>(std::max(capacity, 0)) * m_out.Channels() * sampleBytes);
  std::uint8_t* outPlanes[1] = {m_pcm.data()};
  const int got = swr_convert(m_swr, outPlanes, capacity, const_cast<const std::uint8_t**>(frame->extended_data),
                              frame->nb_samples);
  // Zero samples means the converter is still holding them back, which is no error.
  if (got <= 0) return got < 0 ? E_FAIL : S_OK;
  std::size_t frames = static_cast<std::size_t>(got);
  const std::uint8_t* pcm = m_pcm.data();
  if (m_out.format == SampleFormat_24) {
    // Keep the top three bytes of each 32-bit sample.
    std::uint8_t* dst = m_pcm.data();
    const std::size_t count = frames * static_cast<std::size_t>(m_out.Channels());
    // Samples are little-endian, so skipping the first byte drops the lowest eight bits. The
    // target never runs ahead of the source, so working in place is possible, but the two overlap
    // and need memmove.
    for (std::size_t i = 0; i < count; ++i) std::memmove(dst + i * 3, m_pcm.data() + i * 4 + 1, 3);
  }
  const std::size_t frameBytes = static_cast<std::size_t>(m_out.Channels() * m_out.BytesPerSample());

  // Cut what lies before the segment's start and after its stop.
  REFERENCE_TIME first = start;
  // Milliseconds to 100-ns units. The delay shifts only the outgoing stamp; m_next stays
  // undelayed, so the sync test is not affected by it.
  if (m_settings.delayEnabled) first += static_cast<REFERENCE_TIME>(m_settings.delayMs) * 10000;
  std::size_t skip = 0;
  if (first < 0) {
    // Sound before time 0 is cut to the sample: a start of -50,000 units (5 ms) at 48 kHz drops
    // 240 samples per channel. If that is the whole frame, nothing is sent.
    skip = static_cast<std::size_t>(std::llround(static_cast<double>(-first) * rate / kUnits));
    if (skip >= frames) return S_OK;
    first = 0;
  }
  std::size_t keep = frames - skip;
  if (m_segmentStop != INT64_MAX) {
    // Time left until the segment ends, measured from the first sample kept. Rounding to the
    // nearest sample avoids losing the last one to the coarse time unit.
    const REFERENCE_TIME room = m_segmentStop - first;
    if (room <= 0) return S_OK;
    keep =
        std::min<std::size_t>(keep, static_cast<std::size_t>(std::llround(static_cast<double>(room) * rate / kUnits)));
  }
  if (keep == 0) return S_OK;
  return DeliverPcm(pcm + skip * frameBytes, keep * frameBytes, m_out, first);
}

// Sends a block in as many media samples as its size needs. Both PCM and bursts come through here,
// so type changes and discontinuities are announced in this one place.
HRESULT CLAVAudio::DeliverPcm(const std::uint8_t* data, std::size_t bytes, const PcmFormat& format,
                              REFERENCE_TIME start) {
  const std::size_t frameBytes = static_cast<std::size_t>(format.Channels() * format.BytesPerSample());
  std::size_t done = 0;
  while (done < bytes) {
    IMediaSample* out = nullptr;
    // Waits until the renderer returns a buffer, which is what holds decoding to playback speed.
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* buffer = nullptr;
    out->GetPointer(&buffer);
    std::size_t chunk = std::min<std::size_t>(bytes - done, static_cast<std::size_t>(out->GetSize()));
    // Rounds down to a whole number of frames, so that no sample is split between buffers and the
    // channels stay in order.
    chunk -= chunk % frameBytes;
    // A buffer too small for even one frame would make this loop run for ever.
    if (chunk == 0) {
      out->Release();
      return E_FAIL;
    }
    std::memcpy(buffer, data + done, chunk);
    out->SetActualDataLength(static_cast<long>(chunk));
    // Worked out from everything sent so far and not from the last piece, so the end of one piece
    // and the start of the next are the same number.
    REFERENCE_TIME s = start + av_rescale(static_cast<std::int64_t>(done / frameBytes), kUnits, format.rate);
    REFERENCE_TIME e = start + av_rescale(static_cast<std::int64_t>((done + chunk) / frameBytes), kUnits, format.rate);
    out->SetTime(&s, &e);
    out->SetSyncPoint(TRUE);
    out->SetDiscontinuity(done == 0 && m_discontinuityOut ? TRUE : FALSE);
    // The new type travels on the first sample in that format, so the renderer switches at the
    // right place. The filter's own pin is updated with it.
    if (m_typeChanged) {
      CMediaType type;
      FillOutputType(format, &type);
      out->SetMediaType(&type);
      m_pOutput->SetMediaType(&type);
      m_typeChanged = false;
    }
    hr = m_pOutput->Deliver(out);
    out->Release();
    m_discontinuityOut = false;
    // Anything but S_OK ends the delivery, S_FALSE included: with it the renderer says that it
    // wants no more data.
    if (hr != S_OK) return hr;
    done += chunk;
  }
  return S_OK;
}

HRESULT CLAVAudio::DeliverBurst(const std::uint8_t* data, std::size_t size, REFERENCE_TIME start, REFERENCE_TIME stop) {
  if (!m_outKnown) return E_UNEXPECTED;
  // A burst is one coded unit and cannot be cut like PCM, so one that starts before the segment is
  // dropped whole.
  if (start < 0) return S_OK;
  (void)stop;
  return DeliverPcm(data, size, m_out, start);
}

// ------------------------------------------------------------------ settings

STDMETHODIMP CLAVAudio::SetRuntimeConfig(BOOL runtime) {
  m_runtimeConfig = runtime;
  return S_OK;
}
STDMETHODIMP_(BOOL) CLAVAudio::GetTrayIcon() { return m_settings.trayIcon; }
STDMETHODIMP CLAVAudio::SetTrayIcon(BOOL enabled) {
  m_settings.trayIcon = enabled;
  // The icon is shown only while the filter is in a graph; outside one the setting is just
  // remembered for JoinFilterGraph.
  m_trayIcon.Update(enabled && m_pGraph, this, L"LAV Audio Decoder");
  return S_OK;
}
// Also called with a null graph when the filter leaves, which takes the icon away. The base class
// goes first, so no icon appears if joining failed.
STDMETHODIMP CLAVAudio::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  const HRESULT hr = CTransformFilter::JoinFilterGraph(graph, name);
  m_trayIcon.Update(SUCCEEDED(hr) && graph && m_settings.trayIcon, this, L"LAV Audio Decoder");
  return hr;
}
// Either pointer may be null if the caller wants just one value; the other getters with several
// results work the same way.
STDMETHODIMP CLAVAudio::GetDRC(BOOL* enabled, int* level) {
  if (enabled) *enabled = m_settings.drcEnabled;
  if (level) *level = m_settings.drcLevel;
  return S_OK;
}
// An invalid level changes nothing, not even the switch. OpenDecoder reads these values, so a
// running decoder keeps its old ones.
STDMETHODIMP CLAVAudio::SetDRC(BOOL enabled, int level) {
  if (level < 0 || level > 100) return E_INVALIDARG;
  m_settings.drcEnabled = enabled;
  m_settings.drcLevel = level;
  return S_OK;
}
STDMETHODIMP_(BOOL) CLAVAudio::GetDTSHDFraming() { return m_settings.dtsHdFraming; }
// Read when the packer is opened, so it does not affect a stream already being bitstreamed.
STDMETHODIMP CLAVAudio::SetDTSHDFraming(BOOL enabled) {
  m_settings.dtsHdFraming = enabled;
  return S_OK;
}
STDMETHODIMP_(BOOL) CLAVAudio::GetBitstreamingFallback() { return m_settings.bitstreamingFallback; }
STDMETHODIMP CLAVAudio::SetBitstreamingFallback(BOOL enabled) {
  m_settings.bitstreamingFallback = enabled;
  return S_OK;
}
STDMETHODIMP_(BOOL) CLAVAudio::GetAutoAVSync() { return m_settings.autoAvSync; }
// OutOfSync reads this for each check, so it takes effect at once.
STDMETHODIMP CLAVAudio::SetAutoAVSync(BOOL enabled) {
  m_settings.autoAvSync = enabled;
  return S_OK;
}
STDMETHODIMP_(BOOL) CLAVAudio::GetExpandMono() { return m_settings.expandMono; }
// OutputFor reads this and the layout settings below for each decoded frame, so changing one
// during playback can lead to a new output type.
STDMETHODIMP CLAVAudio::SetExpandMono(BOOL enabled) {
  m_settings.expandMono = enabled;
  return S_OK;
}
STDMETHODIMP_(BOOL) CLAVAudio::GetExpand61() { return m_settings.expand61; }
STDMETHODIMP CLAVAudio::SetExpand61(BOOL enabled) {
  m_settings.expand61 = enabled;
  return S_OK;
}
STDMETHODIMP_(BOOL) CLAVAudio::GetOutputStandardLayout() { return m_settings.outputStandardLayout; }
STDMETHODIMP CLAVAudio::SetOutputStandardLayout(BOOL enabled) {
  m_settings.outputStandardLayout = enabled;
  return S_OK;
}
STDMETHODIMP_(BOOL) CLAVAudio::GetOutput51LegacyLayout() { return m_settings.output51Legacy; }
STDMETHODIMP CLAVAudio::SetOutput51LegacyLayout(BOOL enabled) {
  m_settings.output51Legacy = enabled;
  return S_OK;
}
STDMETHODIMP_(BOOL) CLAVAudio::GetMixingEnabled() { return m_settings.mixing; }
STDMETHODIMP CLAVAudio::SetMixingEnabled(BOOL enabled) {
  m_settings.mixing = enabled;
  return S_OK;
}
STDMETHODIMP_(DWORD) CLAVAudio::GetMixingLayout() { return m_settings.mixingLayout; }
STDMETHODIMP CLAVAudio::SetMixingLayout(DWORD layout) {
  // At least one speaker must be set, and only the lowest 18 bits are speaker positions; 0x3FFFF
  // covers exactly those.
  if (layout == 0 || (layout & ~0x3FFFFu)) return E_INVALIDARG;
  m_settings.mixingLayout = layout;
  return S_OK;
}
STDMETHODIMP_(DWORD) CLAVAudio::GetMixingFlags() { return m_settings.mixingFlags; }
// Kept as given. The only flag looked at here is clip protection, and only when EnsureResampler
// builds a converter.
STDMETHODIMP CLAVAudio::SetMixingFlags(DWORD flags) {
  m_settings.mixingFlags = flags;
  return S_OK;
}
STDMETHODIMP_(LAVAudioMixingMode) CLAVAudio::GetMixingMode() { return m_settings.mixingMode; }
STDMETHODIMP CLAVAudio::SetMixingMode(LAVAudioMixingMode mode) {
  // MatrixEncoding_NB is the number of modes and not a mode, so it is refused as well.
  if (mode < MatrixEncoding_None || mode >= MatrixEncoding_NB) return E_INVALIDARG;
  m_settings.mixingMode = mode;
  return S_OK;
}
STDMETHODIMP CLAVAudio::GetMixingLevels(DWORD* center, DWORD* surround, DWORD* lfe) {
  if (center) *center = m_settings.centerLevel;
  if (surround) *surround = m_settings.surroundLevel;
  if (lfe) *lfe = m_settings.lfeLevel;
  return S_OK;
}
STDMETHODIMP CLAVAudio::SetMixingLevels(DWORD center, DWORD surround, DWORD lfe) {
  // 10,000 stands for a factor of 1.0, so centre and surround can only be lowered, while LFE may
  // be raised up to three times. If one value is out of range, none is stored.
  if (center > 10000 || surround > 10000 || lfe > 30000) return E_INVALIDARG;
  m_settings.centerLevel = center;
  m_settings.surroundLevel = surround;
  m_settings.lfeLevel = lfe;
  return S_OK;
}
STDMETHODIMP CLAVAudio::GetAudioDelay(BOOL* enabled, int* delay) {
  if (enabled) *enabled = m_settings.delayEnabled;
  if (delay) *delay = m_settings.delayMs;
  return S_OK;
}
// The delay is in milliseconds and may be negative: the sound then comes earlier, and DeliverFrame
// cuts what would fall before time 0.
STDMETHODIMP CLAVAudio::SetAudioDelay(BOOL enabled, int delay) {
  m_settings.delayEnabled = enabled;
  m_settings.delayMs = delay;
  return S_OK;
}
STDMETHODIMP_(BOOL) CLAVAudio::GetBitstreamConfig(LAVBitstreamCodec codec) {
  return SwitchOf(m_settings.bitstream, codec);
}
STDMETHODIMP CLAVAudio::SetBitstreamConfig(LAVBitstreamCodec codec, BOOL enabled) {
  return SetSwitch(m_settings.bitstream, codec, enabled);
}
STDMETHODIMP_(BOOL) CLAVAudio::GetSampleFormat(LAVAudioSampleFormat format) {
  return SwitchOf(m_settings.sampleFormat, format);
}
STDMETHODIMP CLAVAudio::SetSampleFormat(LAVAudioSampleFormat format, BOOL enabled) {
  // Takes effect with the next decoded frame. If no format is left on, OutputFor falls back to 16
  // bits.
  return SetSwitch(m_settings.sampleFormat, format, enabled);
}
STDMETHODIMP_(BOOL) CLAVAudio::GetSampleConvertDithering() { return m_settings.dither; }
STDMETHODIMP CLAVAudio::SetSampleConvertDithering(BOOL enabled) {
  m_settings.dither = enabled;
  return S_OK;
}
STDMETHODIMP_(BOOL) CLAVAudio::GetFormatConfiguration(LAVAudioCodec codec) {
  return SwitchOf(m_settings.codecs, codec);
}
STDMETHODIMP CLAVAudio::SetFormatConfiguration(LAVAudioCodec codec, BOOL enabled) {
  // CheckInputType looks at this switch, so turning a codec off prevents new connections but does
  // not stop a decoder already running.
  return SetSwitch(m_settings.codecs, codec, enabled);
}
STDMETHODIMP CLAVAudio::SetPropertyPageCallback(LAVPropertyPageCallback callback) {
  m_pageCallback = callback;
  return S_OK;
}

}  // namespace qmv::lav
