// The audio compressors of the audio compressor category. A compressor
// codes frames of the codec's own length (a twentieth of a second for the
// sample-by-sample laws), so one input buffer gives any number of output
// buffers; each is timed from the first buffer of the run plus the samples
// coded before it. The format blocks are those Windows' codecs write:
// MPEGLAYER3WAVEFORMAT, IMA ADPCM and GSM 6.10 with their samples per block.
#include "platform/capture/AudioCompressors.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include "platform/capture/CaptureSource.h"
#include "platform/capture/CodedBuffers.h"
#include "platform/capture/LibavCoder.h"
#include "platform/com/atlbase.h"
#include "platform/com/comclasses.h"
#include "platform/dshow/baseclasses/transfrm.h"
#include "platform/dshow/captureif.h"
#include "platform/dshow/mapper/devenum.h"
#include "platform/dshow/uuids.h"

namespace qmv::platform::capture {

namespace {

enum class Kind { Mp3, ImaAdpcm, MsAdpcm, ALaw, MuLaw, Gsm };

// One row drives everything about a codec: tag becomes both wFormatTag and the first field of the
// output subtype, and id is used to find an encoder only where encoder is null.
struct Codec {
  const GUID* clsid;
  LPCWSTR name;
  Kind kind;
  WORD tag;
  AVCodecID id;
  const char* encoder;  // a named encoder, or the codec id's default
};

// Row order matters: kCreators is built from the row indexes, and each creator builds its filter
// from kCodecs[Index]. Filters keep a reference to their row, so the table must outlive them.
const Codec kCodecs[] = {
    {&CLSID_QmvMp3Compressor, L"MPEG Layer-3", Kind::Mp3, WAVE_FORMAT_MPEGLAYER3, AV_CODEC_ID_MP3, "libmp3lame"},
    {&CLSID_QmvImaAdpcmCompressor, L"IMA ADPCM", Kind::ImaAdpcm, WAVE_FORMAT_IMA_ADPCM, AV_CODEC_ID_ADPCM_IMA_WAV,
     nullptr},
    {&CLSID_QmvMsAdpcmCompressor, L"Microsoft ADPCM", Kind::MsAdpcm, WAVE_FORMAT_ADPCM, AV_CODEC_ID_ADPCM_MS, nullptr},
    {&CLSID_QmvALawCompressor, L"CCITT A-Law", Kind::ALaw, WAVE_FORMAT_ALAW, AV_CODEC_ID_PCM_ALAW, nullptr},
    {&CLSID_QmvMuLawCompressor, L"CCITT u-Law", Kind::MuLaw, WAVE_FORMAT_MULAW, AV_CODEC_ID_PCM_MULAW, nullptr},
    {&CLSID_QmvGsmCompressor, L"GSM 6.10", Kind::Gsm, WAVE_FORMAT_GSM610, AV_CODEC_ID_GSM_MS, "libgsm_ms"},
};

const Codec* FindCodec(REFCLSID clsid) {
  for (const Codec& c : kCodecs)
    if (*c.clsid == clsid) return &c;
  return nullptr;
}

// One offered format: rate, channels and, for MPEG Layer-3, the bit rate.
struct Choice {
  DWORD rate;
  WORD channels;
  DWORD kbps;
};

// The order here is visible outside: GetStreamCaps indexes into this list and OutputType falls
// back to its first entry. MPEG Layer-3 yields 69 choices (three rates of 7 + 5 and three of 6 +
// 5), the ADPCM and law codecs 8 each, GSM one.
std::vector<Choice> Choices(const Codec& codec) {
  std::vector<Choice> out;
  const DWORD lawRates[] = {8000, 11025, 22050, 44100};
  switch (codec.kind) {
    case Kind::Mp3:
      for (DWORD rate : {48000u, 44100u, 32000u, 24000u, 22050u, 16000u}) {
        // MPEG-1 below 32 kHz is MPEG-2's half rates with their lower bit rates.
        const bool mpeg1 = rate >= 32000;
        for (WORD channels : {WORD{2}, WORD{1}}) {
          const std::vector<DWORD> rates = mpeg1 ? (channels == 2 ? std::vector<DWORD>{320, 256, 192, 160, 128, 96, 64}
                                                                  : std::vector<DWORD>{128, 96, 64, 48, 32})
                                                 : (channels == 2 ? std::vector<DWORD>{160, 128, 96, 64, 48, 32}
                                                                  : std::vector<DWORD>{64, 48, 32, 24, 16});
          for (DWORD kbps : rates) out.push_back({rate, channels, kbps});
        }
      }
      break;
    case Kind::ImaAdpcm:
    case Kind::MsAdpcm:
    case Kind::ALaw:
    case Kind::MuLaw:
      for (DWORD rate : lawRates)
        for (WORD channels : {WORD{1}, WORD{2}}) out.push_back({rate, channels, 0});
      break;
    case Kind::Gsm:
      // libgsm codes the telephone rate alone.
      out.push_back({8000, 1, 0});
      break;
  }
  return out;
}

// Bytes of one ADPCM block (IMA and Microsoft): 256 per channel, doubled for each doubling of
// the rate above 11025 Hz, as Windows' codec sizes them.
WORD ImaBlockAlign(const Choice& c) { return static_cast<WORD>(256 * c.channels * std::max<DWORD>(1, c.rate / 11025)); }

// At 8000 Hz mono a block is 256 bytes: (256 - 4) * 8 / 4 + 1 = 505 samples. At 44100 Hz stereo it
// is 2048 bytes: (2048 - 8) * 8 / 8 + 1 = 2041 samples per channel.
WORD ImaSamplesPerBlock(WORD blockAlign, WORD channels) {
  // A block holds a header of 4 bytes per channel (its first sample) and 4-bit codes.
  return static_cast<WORD>((blockAlign - 4 * channels) * 8 / (4 * channels) + 1);
}

// With the same 256-byte mono block this gives (256 - 7) * 8 / 4 + 2 = 500 samples, fewer than IMA
// because of the longer header.
WORD MsAdpcmSamplesPerBlock(WORD blockAlign, WORD channels) {
  // A header of 7 bytes per channel holds its first two samples.
  return static_cast<WORD>((blockAlign - 7 * channels) * 8 / (4 * channels) + 2);
}

// The predictor pairs every Microsoft ADPCM stream names in its format.
constexpr short kMsAdpcmCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                              {240, 0}, {460, -208}, {392, -232}};

// A frame holds 1152 samples from 32 kHz up and 576 below, hence 144 or 72 (samples / 8). The
// division rounds down: 128 kbit/s at 44100 Hz gives 417, though the exact mean is about 417.96,
// so real frames can be a byte longer.
DWORD Mp3FrameBytes(const Choice& c) { return (c.rate >= 32000 ? 144 : 72) * c.kbps * 1000 / c.rate; }

// Builds a WAVEFORMATEX followed by cbSize codec bytes. The result is both what the pins offer and
// what MatchChoice compares byte for byte, so changing any field here also changes which formats
// SetFormat and CheckTransform accept.
std::vector<BYTE> FormatBlock(const Codec& codec, const Choice& c) {
  WAVEFORMATEX wfx{};
  wfx.wFormatTag = codec.tag;
  wfx.nChannels = c.channels;
  wfx.nSamplesPerSec = c.rate;
  std::vector<BYTE> extra;
  auto putWord = [&extra](WORD w) {
    extra.push_back(static_cast<BYTE>(w & 0xFF));
    extra.push_back(static_cast<BYTE>(w >> 8));
  };
  switch (codec.kind) {
    case Kind::Mp3: {
      wfx.nAvgBytesPerSec = c.kbps * 1000 / 8;
      wfx.nBlockAlign = 1;
      wfx.wBitsPerSample = 0;
      MPEGLAYER3WAVEFORMAT mp3{};
      mp3.wID = MPEGLAYER3_ID_MPEG;
      mp3.fdwFlags = MPEGLAYER3_FLAG_PADDING_ISO;
      mp3.nBlockSize = static_cast<WORD>(Mp3FrameBytes(c));
      mp3.nFramesPerBlock = 1;
      mp3.nCodecDelay = 0;
      // Only the bytes behind the embedded WAVEFORMATEX are taken. The header inside mp3 stays
      // zero and is never copied; wfx supplies it below.
      const BYTE* tail = reinterpret_cast<const BYTE*>(&mp3) + sizeof(WAVEFORMATEX);
      extra.assign(tail, tail + MPEGLAYER3_WFX_EXTRA_BYTES);
      break;
    }
    case Kind::ImaAdpcm:
    case Kind::MsAdpcm: {
      const bool ima = codec.kind == Kind::ImaAdpcm;
      wfx.nBlockAlign = ImaBlockAlign(c);
      wfx.wBitsPerSample = 4;
      const WORD perBlock =
          ima ? ImaSamplesPerBlock(wfx.nBlockAlign, c.channels) : MsAdpcmSamplesPerBlock(wfx.nBlockAlign, c.channels);
      // A block's bytes spread over the time its samples last: for IMA at 8000 Hz mono, 8000 * 256
      // / 505 = 4055 bytes a second, rounded down.
      wfx.nAvgBytesPerSec = static_cast<DWORD>(static_cast<ULONGLONG>(c.rate) * wfx.nBlockAlign / perBlock);
      putWord(perBlock);
      // IMA's extra part is the samples per block alone, 2 bytes. Microsoft ADPCM goes on with the
      // pair count and seven pairs, 32 bytes in all.
      if (ima) break;
      putWord(static_cast<WORD>(std::size(kMsAdpcmCoefficients)));
      for (const auto& pair : kMsAdpcmCoefficients) {
        putWord(static_cast<WORD>(pair[0]));
        putWord(static_cast<WORD>(pair[1]));
      }
      break;
    }
    case Kind::ALaw:
    case Kind::MuLaw:
      wfx.nBlockAlign = c.channels;
      wfx.wBitsPerSample = 8;
      wfx.nAvgBytesPerSec = c.rate * c.channels;
      break;
    case Kind::Gsm:
      // 320 samples in two 260-bit frames: 65 bytes.
      wfx.nBlockAlign = 65;
      wfx.wBitsPerSample = 0;
      wfx.nAvgBytesPerSec = c.rate * 65 / 320;
      putWord(320);
      break;
  }
  wfx.cbSize = static_cast<WORD>(extra.size());
  std::vector<BYTE> block(sizeof(WAVEFORMATEX) + extra.size());
  std::memcpy(block.data(), &wfx, sizeof(wfx));
  std::copy(extra.begin(), extra.end(), block.begin() + sizeof(WAVEFORMATEX));
  return block;
}

// Wave subtypes share one GUID pattern in which only Data1 changes, holding the format tag, so the
// PCM subtype serves as the template.
GUID SubtypeOf(WORD tag) {
  GUID g = MEDIASUBTYPE_PCM;
  g.Data1 = tag;
  return g;
}

// If the media type can't be built, mt keeps its previous value. The temporary owns its own format
// block and is freed once mt has been assigned from it.
void SetWaveType(CMediaType& mt, const std::vector<BYTE>& block) {
  AM_MEDIA_TYPE made{};
  if (FAILED(CreateAudioMediaType(reinterpret_cast<const WAVEFORMATEX*>(block.data()), &made, TRUE))) return;
  mt = CMediaType(made);
  FreeMediaType(made);
}

// The 16-bit PCM an input offers: rate and channels, or false.
bool PcmInput(const CMediaType& mt, DWORD& rate, WORD& channels) {
  if (mt.majortype != MEDIATYPE_Audio || mt.subtype != MEDIASUBTYPE_PCM || mt.formattype != FORMAT_WaveFormatEx ||
      !mt.pbFormat || mt.cbFormat < sizeof(WAVEFORMATEX))
    return false;
  const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
  // The block align test guarantees tightly interleaved 16-bit samples, the layout CodeFrame and
  // the byte counts in Receive depend on. A WAVE_FORMAT_EXTENSIBLE header is refused even when it
  // describes 16-bit PCM.
  if (wfx->wFormatTag != WAVE_FORMAT_PCM || wfx->wBitsPerSample != 16 || wfx->nChannels < 1 ||
      wfx->nBlockAlign != wfx->nChannels * 2)
    return false;
  rate = wfx->nSamplesPerSec;
  channels = wfx->nChannels;
  return true;
}

// The offered choice a media type stands for (its block equal to the
// offered one), or none.
const Choice* MatchChoice(const Codec& codec, const std::vector<Choice>& choices, const AM_MEDIA_TYPE& mt) {
  if (mt.majortype != MEDIATYPE_Audio || mt.subtype != SubtypeOf(codec.tag) || mt.formattype != FORMAT_WaveFormatEx ||
      !mt.pbFormat)
    return nullptr;
  for (const Choice& c : choices) {
    const std::vector<BYTE> block = FormatBlock(codec, c);
    // The size is compared first so that memcmp never reads past the caller's block. The result
    // points into choices, so that vector must stay alive and unchanged while the pointer is in
    // use.
    if (mt.cbFormat == block.size() && std::memcmp(mt.pbFormat, block.data(), block.size()) == 0) return &c;
  }
  return nullptr;
}

class CAudioCompressor;

// Adds IAMStreamConfig to the standard transform output pin. The pin keeps no list of formats
// itself: it asks the owning filter, which it reaches through a plain pointer without taking a
// reference.
class CAudioCompressorOutputPin final : public CTransformOutputPin, public IAMStreamConfig {
 public:
  CAudioCompressorOutputPin(CTransformFilter* filter, HRESULT* phr, CAudioCompressor* owner)
      : CTransformOutputPin(L"Audio compressor output", filter, phr, L"XForm Out"), m_owner(owner) {}

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    CheckPointer(ppv, E_POINTER);
    if (riid == __uuidof(IAMStreamConfig)) return GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
    return CTransformOutputPin::NonDelegatingQueryInterface(riid, ppv);
  }

  STDMETHODIMP SetFormat(AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP GetFormat(AM_MEDIA_TYPE** ppmt) override;
  STDMETHODIMP GetNumberOfCapabilities(int* piCount, int* piSize) override;
  STDMETHODIMP GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override;

 private:
  CAudioCompressor* m_owner;
};

// While streaming, Receive appends PCM to m_pending, CodeWholeFrames cuts it into frames,
// CodeFrame hands each to the encoder, and DeliverPackets passes on whatever comes out.
// StartStreaming must have run first, since it fixes m_choice, the frame length and the sample
// layout from the connected output type.
class CAudioCompressor final : public CTransformFilter {
 public:
  CAudioCompressor(const Codec& codec, LPUNKNOWN outer)
      : CTransformFilter(codec.name, outer, *codec.clsid), m_codec(codec) {}

  // Overridden so that the output is the pin with IAMStreamConfig. Both pins are made together on
  // the first call, under a mutex so that two callers can't each make a pair; methods that may run
  // before then call GetPin(0) first.
  CBasePin* GetPin(int n) override {
    std::lock_guard<std::mutex> made(m_pinsMade);
    if (!m_pInput) {
      HRESULT hr = S_OK;
      m_pInput = new CTransformInputPin(L"Audio compressor input", this, &hr, L"XForm In");
      m_pOutput = new CAudioCompressorOutputPin(this, &hr, this);
    }
    return n == 0 ? static_cast<CBasePin*>(m_pInput) : n == 1 ? static_cast<CBasePin*>(m_pOutput) : nullptr;
  }

  // The choices for what the input gives (all of them before it connects).
  std::vector<Choice> Offered() {
    std::vector<Choice> all = Choices(m_codec);
    DWORD rate = 0;
    WORD channels = 0;
    GetPin(0);
    // Once connected, the input's rate and channels decide the list, since nothing here resamples
    // or mixes. A 44100 Hz stereo input leaves MPEG Layer-3 its seven stereo bit rates.
    if (!m_pInput->IsConnected() || !PcmInput(m_pInput->CurrentMediaType(), rate, channels)) return all;
    std::vector<Choice> fit;
    for (const Choice& c : all)
      if (c.rate == rate && c.channels == channels) fit.push_back(c);
    return fit;
  }
  bool InputConnected() {
    GetPin(0);
    return m_pInput->IsConnected();
  }
  const Codec& codec() const { return m_codec; }

  // The format the output offers first: the chosen one, else one that fits
  // the input (128 kbit/s stereo, or its mono and half-rate counterparts, for
  // MPEG Layer-3). Before the input connects, CD-rate stereo stands for the
  // input, the sound capture devices give first.
  bool OutputType(CMediaType& mt) {
    std::vector<Choice> offered = Offered();
    if (!InputConnected()) {
      std::vector<Choice> cd;
      for (const Choice& c : offered)
        if (c.rate == 44100 && c.channels == 2) cd.push_back(c);
      // GSM has no 44100 Hz stereo choice, so its own list stays in place.
      if (!cd.empty()) offered = cd;
    }
    if (offered.empty()) return false;
    // The chosen format counts only while it is among those offered. If 44100 Hz stereo was chosen
    // and the input is then connected at 22050 Hz mono, the default is used, but m_chosen is kept.
    const Choice* chosen = m_chosen ? MatchChoice(m_codec, offered, *m_chosen) : nullptr;
    Choice pick = chosen ? *chosen : offered.front();
    if (!chosen && m_codec.kind == Kind::Mp3) {
      // Without this step the first entry would win, which is 320 kbit/s for 44100 Hz stereo. The
      // bit rates tested all occur in the lists of Choices: 128 and 64 from 32 kHz up, 64 and 32
      // below.
      for (const Choice& c : offered)
        if (c.kbps == (c.rate >= 32000 ? (c.channels == 2 ? 128u : 64u) : (c.channels == 2 ? 64u : 32u))) pick = c;
    }
    SetWaveType(mt, FormatBlock(m_codec, pick));
    return true;
  }

  HRESULT Choose(const AM_MEDIA_TYPE& mt) {
    CAutoLock lock(&m_csFilter);
    const std::vector<Choice> offered = Offered();
    if (!MatchChoice(m_codec, offered, mt)) return VFW_E_INVALIDMEDIATYPE;
    if (m_pOutput && m_pOutput->IsConnected()) {
      CMediaType wanted(mt);
      // A connected output isn't renegotiated from here: setting the format already in use
      // succeeds, any other is refused and the earlier choice stays.
      if (wanted != m_pOutput->CurrentMediaType()) return VFW_E_ALREADY_CONNECTED;
    }
    m_chosen = std::make_unique<CMediaType>(mt);
    return S_OK;
  }

  HRESULT CheckInputType(const CMediaType* mtIn) override {
    DWORD rate = 0;
    WORD channels = 0;
    if (!PcmInput(*mtIn, rate, channels)) return VFW_E_TYPE_NOT_ACCEPTED;
    // Rates outside the codec's list, such as 12000 Hz, are refused at connection; GSM takes 8000
    // Hz mono alone.
    for (const Choice& c : Choices(m_codec))
      if (c.rate == rate && c.channels == channels) return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override {
    DWORD rate = 0;
    WORD channels = 0;
    if (!PcmInput(*mtIn, rate, channels)) return VFW_E_TYPE_NOT_ACCEPTED;
    // The whole list is used rather than the chosen format, so a downstream pin may settle on
    // another bit rate, provided rate and channels equal the input's.
    const std::vector<Choice> choices = Choices(m_codec);
    const Choice* c = MatchChoice(m_codec, choices, *mtOut);
    return c && c->rate == rate && c->channels == channels ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override {
    if (!m_pInput->IsConnected()) return VFW_E_NOT_CONNECTED;
    if (iPosition < 0) return E_INVALIDARG;
    // Enumeration offers a single type, the one OutputType picks. The full list is reached through
    // GetStreamCaps.
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    return OutputType(*pMediaType) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    // The size comes from the output's connected type; zero means the output isn't connected or
    // its type matches no choice.
    const long bytes = MaxPacketBytes();
    if (bytes <= 0) return E_UNEXPECTED;
    return SetCodedBuffers(alloc, props, 16, bytes);
  }

  // Rebuilds the encoder and all run state from the connected output type. EndFlush calls it too,
  // so it has to work on a filter that has already been coding. m_coded and m_timed are reset
  // together because m_base is worked out from the samples coded.
  HRESULT StartStreaming() override {
    m_coder.Free();
    m_pending.clear();
    m_timed = false;
    m_firstOut = true;
    m_coded = 0;
    const Choice* c = OutputChoice();
    if (!c) return E_UNEXPECTED;
    m_choice = *c;
    const AVCodec* codec =
        m_codec.encoder ? avcodec_find_encoder_by_name(m_codec.encoder) : avcodec_find_encoder(m_codec.id);
    if (!codec) return VFW_E_NO_TRANSPORT;
    if (!m_coder.Allocate(codec)) return E_OUTOFMEMORY;
    AVCodecContext* ctx = m_coder.context;
    ctx->sample_rate = static_cast<int>(c->rate);
    av_channel_layout_default(&ctx->ch_layout, c->channels);
    // Planar 16-bit is assumed until the encoder lists the interleaved form, which is preferred
    // because CodeFrame can then copy a frame in one piece.
    m_planar = true;
    ctx->sample_fmt = AV_SAMPLE_FMT_S16P;
    for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
      if (*f == AV_SAMPLE_FMT_S16) {
        ctx->sample_fmt = AV_SAMPLE_FMT_S16;
        m_planar = false;
      }
    // One tick is one sample, which lets CodeFrame use m_coded as the timestamp and DeliverPacket
    // read packet times as sample counts.
    ctx->time_base = AVRational{1, static_cast<int>(c->rate)};
    ctx->thread_count = 1;
    AVDictionary* options = nullptr;
    if (m_codec.kind == Kind::Mp3) {
      ctx->bit_rate = static_cast<int64_t>(c->kbps) * 1000;
      // Constant-rate frames: the file's block size and byte rate hold.
      av_dict_set(&options, "reservoir", "0", 0);
    }
    // The encoder's block must equal the nBlockAlign written in the format, or a reader would
    // split the stream at the wrong places. ImaBlockAlign serves both ADPCM kinds.
    if (m_codec.kind == Kind::ImaAdpcm || m_codec.kind == Kind::MsAdpcm)
      av_dict_set_int(&options, "block_size", ImaBlockAlign(*c), 0);
    const int opened = avcodec_open2(ctx, codec, &options);
    // avcodec_open2 leaves the options it didn't use in the dictionary, so it is freed before the
    // result is checked.
    av_dict_free(&options);
    if (opened < 0) return E_FAIL;
    // The law encoders report no frame size, so a twentieth of a second is used: 2205 samples at
    // 44100 Hz, 551 at 11025 Hz. MaxPacketBytes repeats this division, and the two must agree or
    // packets won't fit their buffers.
    m_frameSamples = ctx->frame_size > 0 ? ctx->frame_size : static_cast<int>(c->rate / 20);
    m_coder.frame->format = ctx->sample_fmt;
    m_coder.frame->nb_samples = m_frameSamples;
    m_coder.frame->sample_rate = ctx->sample_rate;
    // av_frame_get_buffer sizes the planes from the format, sample count and layout, so all three
    // must be set before it. The buffer then holds one full frame, the most CodeFrame writes.
    if (av_channel_layout_copy(&m_coder.frame->ch_layout, &ctx->ch_layout) < 0 ||
        av_frame_get_buffer(m_coder.frame, 0) < 0)
      return E_OUTOFMEMORY;
    return S_OK;
  }
  HRESULT StopStreaming() override {
    m_coder.Free();
    m_pending.clear();
    return S_OK;
  }

  HRESULT Receive(IMediaSample* in) override {
    AM_SAMPLE2_PROPERTIES* const props = m_pInput->SampleProps();
    // Data of other streams isn't audio to code and goes downstream untouched.
    if (props->dwStreamId != AM_STREAM_MEDIA) return m_pOutput->Deliver(in);
    if (!m_coder.context) return E_UNEXPECTED;
    BYTE* data = nullptr;
    if (FAILED(in->GetPointer(&data))) return E_UNEXPECTED;
    REFERENCE_TIME start = 0, stop = 0;
    // The run's times start at its first timed buffer (again after a break in the stream).
    if ((!m_timed || in->IsDiscontinuity() == S_OK) && SUCCEEDED(in->GetTime(&start, &stop))) {
      const LONGLONG queued = static_cast<LONGLONG>(m_pending.size() / (2 * m_choice.channels));
      // Finds the time of sample 0 by stepping back over everything already taken in, so it must
      // run before this buffer is queued. With 44100 samples coded, 441 queued and a start of 5 s
      // at 44100 Hz, the base is 5 - 1.01 = 3.99 s, in 100 ns units.
      m_base = start - (m_coded + queued) * 10000000LL / m_choice.rate;
      m_timed = true;
    }
    const long length = in->GetActualDataLength();
    m_pending.insert(m_pending.end(), data, data + std::max<long>(length, 0));
    return CodeWholeFrames(false);
  }

  HRESULT EndOfStream() override {
    // The tail is coded and delivered before the end is passed on, so downstream gets the last
    // packets first. The end is passed on even if coding the tail fails.
    CodeWholeFrames(true);
    return CTransformFilter::EndOfStream();
  }
  HRESULT EndFlush() override {
    // What was queued belongs to the stream before the flush.
    CAutoLock lock(&m_csReceive);
    m_pending.clear();
    m_timed = false;
    // A new encoder drops the samples the old one still held, and the sample count starts again at
    // zero. Without a context the filter isn't streaming and there is nothing to rebuild.
    if (m_coder.context) StartStreaming();
    return CTransformFilter::EndFlush();
  }

 private:
  const Choice* OutputChoice() {
    if (!m_pOutput || !m_pOutput->IsConnected()) return nullptr;
    // Kept in a member because the returned pointer points into it; the pointer is good only until
    // the next call, so StartStreaming copies the choice for use while streaming.
    m_outputChoices = Choices(m_codec);
    return MatchChoice(m_codec, m_outputChoices, m_pOutput->CurrentMediaType());
  }

  long MaxPacketBytes() {
    const Choice* c = OutputChoice();
    if (!c) return 0;
    switch (m_codec.kind) {
      case Kind::Mp3:
        // Leaves room for twice the mean frame plus 64 bytes, 898 for 128 kbit/s at 44100 Hz. The
        // other kinds have packets of known size, so their bounds are exact.
        return static_cast<long>(Mp3FrameBytes(*c)) * 2 + 64;
      case Kind::ImaAdpcm:
      case Kind::MsAdpcm:
        return ImaBlockAlign(*c);
      case Kind::ALaw:
      case Kind::MuLaw:
        return static_cast<long>(c->rate / 20) * c->channels;
      case Kind::Gsm:
        return 65;
    }
    return 0;
  }

  // Codes every whole frame queued; at the end also the rest (padded with
  // silence for a codec that takes whole frames only) and what the codec
  // still holds.
  HRESULT CodeWholeFrames(bool end) {
    // The end of the stream can arrive while no encoder is open; there is then nothing to code,
    // which isn't an error.
    if (!m_coder.context) return S_OK;
    const std::size_t frameBytes = static_cast<std::size_t>(m_frameSamples) * 2 * m_choice.channels;
    std::size_t used = 0;
    HRESULT hr = S_OK;
    // The queue is read through an offset and trimmed once at the end, which avoids moving the
    // remaining bytes for every frame. A frame whose coding fails still counts as used.
    while (SUCCEEDED(hr) && m_pending.size() - used >= frameBytes) {
      hr = CodeFrame(m_pending.data() + used, m_frameSamples);
      used += frameBytes;
    }
    if (SUCCEEDED(hr) && end && m_pending.size() > used) {
      std::vector<BYTE> last(m_pending.begin() + static_cast<std::ptrdiff_t>(used), m_pending.end());
      // Bytes short of a whole sample for all channels don't count: 1001 bytes of stereo give 250
      // samples.
      int samples = static_cast<int>(last.size() / (2 * m_choice.channels));
      if (m_coder.context->frame_size > 0 && !(m_coder.context->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
        last.resize(frameBytes, 0);
        samples = m_frameSamples;
      }
      if (samples > 0) hr = CodeFrame(last.data(), samples);
      used = m_pending.size();
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(used));
    if (SUCCEEDED(hr) && end && (m_coder.context->codec->capabilities & AV_CODEC_CAP_DELAY)) {
      // A null frame tells the encoder to give up what it holds. After that it takes no more input
      // until it is reset or reopened, so this belongs to the end of the stream only.
      if (avcodec_send_frame(m_coder.context, nullptr) >= 0) hr = DeliverPackets();
    }
    return hr;
  }

  HRESULT CodeFrame(const BYTE* pcm, int samples) {
    AVFrame* frame = m_coder.frame;
    // The encoder may still hold a reference to the buffer sent last time; writing into it would
    // change samples it has yet to read.
    if (av_frame_make_writable(frame) < 0) return E_OUTOFMEMORY;
    frame->nb_samples = samples;
    const int channels = m_choice.channels;
    const auto* src = reinterpret_cast<const int16_t*>(pcm);
    if (m_planar) {
      for (int ch = 0; ch < channels; ++ch) {
        auto* plane = reinterpret_cast<int16_t*>(frame->data[ch]);
        // Picks one channel out of the interleaved samples: for stereo, sample 1 of channel 1 is
        // src[3]. Copying by bytes puts no alignment demand on the queue's data.
        for (int i = 0; i < samples; ++i) std::memcpy(&plane[i], &src[i * channels + ch], sizeof(int16_t));
      }
    } else {
      std::memcpy(frame->data[0], pcm, static_cast<std::size_t>(samples) * 2 * channels);
    }
    frame->pts = m_coded;
    m_coded += samples;
    if (avcodec_send_frame(m_coder.context, frame) < 0) return E_FAIL;
    return DeliverPackets();
  }

  HRESULT DeliverPackets() {
    for (;;) {
      const int got = avcodec_receive_packet(m_coder.context, m_coder.packet);
      // Neither result is a failure: the encoder wants more input, or it has been drained. One
      // frame sent may give no packet, one or several.
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return S_OK;
      if (got < 0) return E_FAIL;
      HRESULT hr = DeliverPacket(*m_coder.packet);
      av_packet_unref(m_coder.packet);
      // Stops on S_FALSE as well, which is how a downstream pin says that it wants no more data.
      if (hr != S_OK) return hr;
    }
  }

  HRESULT DeliverPacket(const AVPacket& packet) {
    IMediaSample* out = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* dst = nullptr;
    // The packet must fit the size agreed in DecideBufferSize; a larger one is refused rather than
    // cut, and the buffer goes back to its allocator.
    if (FAILED(out->GetPointer(&dst)) || packet.size > out->GetSize()) {
      out->Release();
      return E_FAIL;
    }
    std::memcpy(dst, packet.data, static_cast<std::size_t>(packet.size));
    out->SetActualDataLength(packet.size);
    out->SetSyncPoint(TRUE);
    if (m_timed) {
      // The codec's priming samples come first in the coded stream: packets
      // are timed by their place in it, so they follow each other from the
      // run's start as a file without times (AVI) plays them.
      const LONGLONG first = std::max<LONGLONG>(packet.pts + m_coder.context->initial_padding, 0);
      const LONGLONG duration = packet.duration > 0 ? packet.duration : m_frameSamples;
      REFERENCE_TIME start = m_base + first * 10000000LL / m_choice.rate;
      // Both ends are worked out from sample counts, so rounding doesn't add up over the run and
      // one packet's stop equals the next one's start. At 44100 Hz, sample 1152 falls 261224 units
      // after the base.
      REFERENCE_TIME stop = m_base + (first + duration) * 10000000LL / m_choice.rate;
      out->SetTime(&start, &stop);
    }
    // Marks the first packet after a start or a flush, where the coded stream doesn't continue
    // what went before.
    if (m_firstOut) out->SetDiscontinuity(TRUE);
    m_firstOut = false;
    hr = m_pOutput->Deliver(out);
    out->Release();
    return hr;
  }

  const Codec& m_codec;
  std::unique_ptr<CMediaType> m_chosen;
  std::vector<Choice> m_outputChoices;
  Choice m_choice{};
  LibavCoder m_coder;
  bool m_planar = false;
  int m_frameSamples = 0;
  // Interleaved 16-bit PCM not yet coded; after a successful Receive it holds less than one frame.
  std::vector<BYTE> m_pending;
  bool m_timed = false;
  bool m_firstOut = true;
  // Stream time of sample 0 of the run, in 100 ns units; meaningful only while m_timed is set.
  REFERENCE_TIME m_base = 0;
  // Samples per channel handed to the encoder since StartStreaming, and so the timestamp of the
  // next frame.
  LONGLONG m_coded = 0;
};

STDMETHODIMP CAudioCompressorOutputPin::SetFormat(AM_MEDIA_TYPE* pmt) {
  CheckPointer(pmt, E_POINTER);
  return m_owner->Choose(*pmt);
}

STDMETHODIMP CAudioCompressorOutputPin::GetFormat(AM_MEDIA_TYPE** ppmt) {
  CheckPointer(ppmt, E_POINTER);
  *ppmt = nullptr;
  CMediaType mt;
  // A connected pin reports the type agreed with its peer, which can differ from the one set
  // through SetFormat. The caller owns the returned type.
  if (IsConnected())
    mt = m_mt;
  else if (!m_owner->OutputType(mt))
    return VFW_E_NOT_CONNECTED;
  *ppmt = CreateMediaType(&mt);
  return *ppmt ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CAudioCompressorOutputPin::GetNumberOfCapabilities(int* piCount, int* piSize) {
  CheckPointer(piCount, E_POINTER);
  CheckPointer(piSize, E_POINTER);
  *piCount = static_cast<int>(m_owner->Offered().size());
  *piSize = sizeof(AUDIO_STREAM_CONFIG_CAPS);
  return S_OK;
}

STDMETHODIMP CAudioCompressorOutputPin::GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) {
  CheckPointer(ppmt, E_POINTER);
  CheckPointer(pSCC, E_POINTER);
  *ppmt = nullptr;
  if (iIndex < 0) return E_INVALIDARG;
  const std::vector<Choice> offered = m_owner->Offered();
  // S_FALSE marks an index past the end. The list follows the input's connection, so an index
  // obtained before connecting may name another format afterwards, or none.
  if (static_cast<std::size_t>(iIndex) >= offered.size()) return S_FALSE;
  const Choice& c = offered[static_cast<std::size_t>(iIndex)];
  CMediaType mt;
  const std::vector<BYTE> block = FormatBlock(m_owner->codec(), c);
  SetWaveType(mt, block);
  AUDIO_STREAM_CONFIG_CAPS caps{};
  caps.guid = MEDIATYPE_Audio;
  // Each entry describes one fixed format, so minimum and maximum are equal throughout; another
  // rate or channel count is another index.
  caps.MinimumChannels = caps.MaximumChannels = c.channels;
  caps.ChannelsGranularity = 1;
  caps.MinimumBitsPerSample = caps.MaximumBitsPerSample =
      reinterpret_cast<const WAVEFORMATEX*>(block.data())->wBitsPerSample;
  caps.BitsPerSampleGranularity = 1;
  caps.MinimumSampleFrequency = caps.MaximumSampleFrequency = c.rate;
  caps.SampleFrequencyGranularity = 1;
  std::memcpy(pSCC, &caps, sizeof(caps));
  *ppmt = CreateMediaType(&mt);
  return *ppmt ? S_OK : E_OUTOFMEMORY;
}

// The codec is a template argument because a creator is a plain function pointer and has no
// parameter to carry it; each table row gets its own instance.
template <std::size_t Index>
HRESULT CreateCompressorObject(IUnknown* outer, REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  *ppv = nullptr;
  if (outer && riid != IID_IUnknown) return E_NOINTERFACE;
  auto* filter = new (std::nothrow) CAudioCompressor(kCodecs[Index], outer);
  if (!filter) return E_OUTOFMEMORY;
  // The reference held across the query makes the final release destroy the filter if the
  // interface is missing; otherwise the caller's reference keeps it alive. The non-delegating
  // calls act on the filter itself, not on an outer object.
  filter->NonDelegatingAddRef();
  const HRESULT hr = filter->NonDelegatingQueryInterface(riid, ppv);
  filter->NonDelegatingRelease();
  return hr;
}

using Creator = HRESULT (*)(IUnknown*, REFIID, void**);

template <std::size_t... I>
constexpr std::array<Creator, sizeof...(I)> MakeCreators(std::index_sequence<I...>) {
  return {&CreateCompressorObject<I>...};
}

// One creator per codec, in the table's order.
constexpr auto kCreators = MakeCreators(std::make_index_sequence<std::size(kCodecs)>());

}  // namespace

// Builds the filter straight from the table, without needing the class registered first. On
// success the caller owns the reference in filter.
HRESULT CreateAudioCompressor(REFCLSID clsid, IBaseFilter** filter) {
  CheckPointer(filter, E_POINTER);
  *filter = nullptr;
  for (std::size_t i = 0; i < std::size(kCodecs); ++i)
    if (*kCodecs[i].clsid == clsid) return kCreators[i](nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
  return REGDB_E_CLASSNOTREG;
}

void RegisterAudioCompressorClasses() {
  for (std::size_t i = 0; i < std::size(kCodecs); ++i)
    qmv::platform::RegisterBuiltinClass(*kCodecs[i].clsid, kCreators[i]);
}

void RegisterAudioCompressorEntries() {
  for (const Codec& codec : kCodecs) {
    // outTypes holds the address of this local, so it must exist until the registration call
    // returns.
    const GUID subtype = SubtypeOf(codec.tag);
    const REGPINTYPES inTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
    const REGPINTYPES outTypes[] = {{&MEDIATYPE_Audio, &subtype}};
    RegisterCompressorEntry(*codec.clsid, codec.name, CLSID_AudioCompressorCategory, inTypes, 1, outTypes, 1);
  }
}

// Zero for rate or channels matches any value. The blocks come from FormatBlock in the order of
// Choices, so they equal what the filter's output pin accepts. An unknown class or an unoffered
// rate gives an empty list, while MPEG Layer-3 at 22050 Hz mono gives five blocks.
std::vector<std::vector<BYTE>> AudioCompressorFormats(REFCLSID clsid, DWORD rate, WORD channels) {
  std::vector<std::vector<BYTE>> out;
  const Codec* codec = FindCodec(clsid);
  if (!codec) return out;
  for (const Choice& c : Choices(*codec))
    if ((rate == 0 || c.rate == rate) && (channels == 0 || c.channels == channels))
      out.push_back(FormatBlock(*codec, c));
  return out;
}

}  // namespace qmv::platform::capture
