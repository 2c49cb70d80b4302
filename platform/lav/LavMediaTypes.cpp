/*
 * Translates between libavcodec's stream parameters and DirectShow media types, in both
 * directions. Going out, a stream is sorted by kind and a format block is built for it, with the
 * codec's private data placed behind the fixed structure; a codec with no usual subtype is sent by
 * its libavcodec name instead. Coming in, the subtype and format block are read back into codec
 * id, dimensions or sound format, and extradata. The two directions share the tables and the
 * private layout, so a change to one side usually needs its counterpart on the other.
 */
#include "platform/lav/LavMediaTypes.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "platform/base/utf.h"
#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/ksmedia.h"
#include "platform/dshow/uuids.h"
#include "platform/lav/lavfilters.h"
#include "platform/lav/lavguids.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace qmv::lav {
namespace {

// Subtypes made from a FOURCC or a WAVE format tag share the tail of the PCM GUID and differ in
// Data1 alone. Putting this GUID's Data1 into the PCM one and comparing therefore tests the tail.
bool IsFourccSubtype(const GUID& g) {
  GUID base = MEDIASUBTYPE_PCM;
  base.Data1 = g.Data1;
  return IsEqualGUID(base, g);
}

// Audio codecs named by a GUID subtype of their own (both directions).
struct AudioGuid {
  AVCodecID codec;
  const GUID* subtype;
  // The wFormatTag written along with the subtype; 0 where the subtype alone names the codec.
  WORD tag;
};
const AudioGuid kAudioGuids[] = {
    {AV_CODEC_ID_AC3, &MEDIASUBTYPE_DOLBY_AC3, 0x2000},
    {AV_CODEC_ID_EAC3, &MEDIASUBTYPE_DOLBY_DDPLUS, 0},
    {AV_CODEC_ID_TRUEHD, &MEDIASUBTYPE_DOLBY_TRUEHD, 0},
    {AV_CODEC_ID_MLP, &MEDIASUBTYPE_MLP, 0},
    {AV_CODEC_ID_DTS, &MEDIASUBTYPE_DTS, 0x2001},
    {AV_CODEC_ID_FLAC, &MEDIASUBTYPE_FLAC_FRAMED, WAVE_FORMAT_FLAC},
    {AV_CODEC_ID_VORBIS, &MEDIASUBTYPE_Vorbis2, 0},
    {AV_CODEC_ID_OPUS, &MEDIASUBTYPE_OPUS, 0x704F},
    {AV_CODEC_ID_AAC, &MEDIASUBTYPE_RAW_AAC1, WAVE_FORMAT_RAW_AAC1},
    {AV_CODEC_ID_MP3, &MEDIASUBTYPE_MP3, WAVE_FORMAT_MPEGLAYER3},
    {AV_CODEC_ID_MP2, &MEDIASUBTYPE_MPEG1AudioPayload, WAVE_FORMAT_MPEG},
    {AV_CODEC_ID_MP1, &MEDIASUBTYPE_MPEG1AudioPayload, WAVE_FORMAT_MPEG},
};
// AAC in LATM, as broadcast streams carry it.
const GUID kLatmAacSubtype = {0x000001FF, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// Further subtypes other splitters use, decoder side only.
const AudioGuid kAudioGuidsIn[] = {
    {AV_CODEC_ID_AC3, &MEDIASUBTYPE_DOLBY_AC3_WAVE, 0}, {AV_CODEC_ID_DTS, &MEDIASUBTYPE_DTS_WAVE, 0},
    {AV_CODEC_ID_DTS, &MEDIASUBTYPE_DTS_HD, 0},         {AV_CODEC_ID_MP2, &MEDIASUBTYPE_MPEG2_AUDIO, 0},
    {AV_CODEC_ID_MP2, &MEDIASUBTYPE_MPEG1Payload, 0},   {AV_CODEC_ID_MP2, &MEDIASUBTYPE_MPEG1Packet, 0},
    {AV_CODEC_ID_MP2, &MEDIASUBTYPE_MPEG1Audio, 0},     {AV_CODEC_ID_AAC, &MEDIASUBTYPE_MPEG_ADTS_AAC, 0},
    {AV_CODEC_ID_AAC, &MEDIASUBTYPE_MPEG_HEAAC, 0},     {AV_CODEC_ID_AAC_LATM, &kLatmAacSubtype, 0},
};

// Video FOURCCs the splitter prefers over libav's first RIFF tag.
struct VideoFourcc {
  AVCodecID codec;
  DWORD fourcc;
};
const VideoFourcc kVideoFourccs[] = {
    {AV_CODEC_ID_H264, Fourcc("H264")},   {AV_CODEC_ID_HEVC, Fourcc("HVC1")},   {AV_CODEC_ID_VP8, Fourcc("VP80")},
    {AV_CODEC_ID_VP9, Fourcc("VP90")},    {AV_CODEC_ID_AV1, Fourcc("AV01")},    {AV_CODEC_ID_MPEG4, Fourcc("FMP4")},
    {AV_CODEC_ID_MJPEG, Fourcc("MJPG")},  {AV_CODEC_ID_THEORA, Fourcc("THEO")}, {AV_CODEC_ID_VC1, Fourcc("WVC1")},
    {AV_CODEC_ID_PRORES, Fourcc("apch")}, {AV_CODEC_ID_PNG, Fourcc("png ")},    {AV_CODEC_ID_FFV1, Fourcc("FFV1")},
};

// A copy of the codec's private data, empty when there is none, so that callers need not test the
// pointer and size themselves.
std::vector<std::uint8_t> Extra(const AVCodecParameters* par) {
  if (!par->extradata || par->extradata_size <= 0) return {};
  return {par->extradata, par->extradata + par->extradata_size};
}

// Replaces the extradata, freeing the old block, which must come from libav's allocator. No data
// is a success that leaves none. The size limit keeps the cast to int in range, and the zeroed
// padding is there because libav's bit readers may read beyond the end of the data.
bool SetExtra(AVCodecParameters* par, const std::uint8_t* data, std::size_t size) {
  av_freep(&par->extradata);
  par->extradata_size = 0;
  if (!data || size == 0) return true;
  if (size > (1u << 28)) return false;
  par->extradata = static_cast<std::uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!par->extradata) return false;
  std::memcpy(par->extradata, data, size);
  par->extradata_size = static_cast<int>(size);
  return true;
}

// MPEG2VIDEOINFO's sequence header of an avcC record: each parameter set
// with a 2-byte big-endian length.
bool AvcCToSequenceHeader(const std::vector<std::uint8_t>& avcc, std::vector<std::uint8_t>& seq, DWORD& nalSize,
                          DWORD& profile, DWORD& level) {
  // An avcC record starts with version 1; Annex B data starts with 0 and fails here. Seven bytes
  // are the least that hold the fixed fields and both counts.
  if (avcc.size() < 7 || avcc[0] != 1) return false;
  profile = avcc[1];
  level = avcc[3];
  // The low two bits hold the length size less one: 0xFF gives 3 + 1 = 4 bytes.
  nalSize = (avcc[4] & 3u) + 1;
  std::size_t pos = 5;
  for (int kind = 0; kind < 2; ++kind) {
    if (pos >= avcc.size()) return false;
    // The count of sequence parameter sets shares its byte with three reserved bits, hence the
    // mask (0xE1 is one set). The count of picture parameter sets has a byte to itself.
    unsigned count = kind == 0 ? (avcc[pos] & 0x1Fu) : avcc[pos];
    ++pos;
    for (unsigned i = 0; i < count; ++i) {
      if (pos + 2 > avcc.size()) return false;
      std::size_t len = static_cast<std::size_t>(avcc[pos]) << 8 | avcc[pos + 1];
      if (pos + 2 + len > avcc.size()) return false;
      // The length prefix is copied with the set, since the sequence header keeps it: a set of 4
      // bytes adds 6. AvcCFromSequenceHeader relies on these prefixes to split the sets again.
      seq.insert(seq.end(), avcc.begin() + static_cast<std::ptrdiff_t>(pos),
                 avcc.begin() + static_cast<std::ptrdiff_t>(pos + 2 + len));
      pos += 2 + len;
    }
  }
  return true;
}

// The time of one frame in 100-ns units, rounded to the nearest: 24000/1001 gives 10000000 * 1001
// / 24000 = 417083. An unknown rate gives 0.
REFERENCE_TIME FrameDuration(AVRational rate) {
  if (rate.num <= 0 || rate.den <= 0) return 0;
  return av_rescale(10000000, rate.den, rate.num);
}

// Fills the fields it knows and leaves the others alone, so the caller must hand in a zeroed
// structure. Interlace flags, for instance, are not written for a progressive picture.
void FillVideoHeader2(VIDEOINFOHEADER2& vih, const AVCodecParameters* par, AVRational frameRate, DWORD compression,
                      WORD bitCount) {
  const LONG w = par->width, h = par->height;
  vih.rcSource = {0, 0, w, h};
  vih.rcTarget = vih.rcSource;
  vih.dwBitRate = static_cast<DWORD>(std::min<std::int64_t>(par->bit_rate, 0xFFFFFFFF));
  vih.AvgTimePerFrame = FrameDuration(frameRate);
  AVRational sar = par->sample_aspect_ratio;
  // An unset sample aspect ratio is taken as square.
  if (sar.num <= 0 || sar.den <= 0) sar = {1, 1};
  // The picture's shape is its size times the shape of a sample, reduced to lowest terms: 720x576
  // with samples of 16:15 gives 11520:8640, which is 4:3. The products are made in 64 bits because
  // large pictures with large ratios pass 32.
  std::int64_t ax = static_cast<std::int64_t>(w) * sar.num, ay = static_cast<std::int64_t>(h) * sar.den;
  if (ax > 0 && ay > 0) {
    const std::int64_t g = std::gcd(ax, ay);
    vih.dwPictAspectRatioX = static_cast<DWORD>(ax / g);
    vih.dwPictAspectRatioY = static_cast<DWORD>(ay / g);
  }
  if (par->field_order == AV_FIELD_TT || par->field_order == AV_FIELD_TB)
    vih.dwInterlaceFlags = AMINTERLACE_IsInterlaced | AMINTERLACE_Field1First;
  else if (par->field_order == AV_FIELD_BB || par->field_order == AV_FIELD_BT)
    vih.dwInterlaceFlags = AMINTERLACE_IsInterlaced;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = w;
  vih.bmiHeader.biHeight = h;
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = bitCount;
  vih.bmiHeader.biCompression = compression;
  // Counts at least 12 bits a pixel, so a smaller depth does not give too small a size. 1920x1080
  // at 24 bits gives 6220800 bytes.
  vih.bmiHeader.biSizeImage = static_cast<DWORD>(w * h * std::max<int>(bitCount, 12) / 8);
}

// Appends at most one type. H.264, HEVC and MPEG-2 go out with MPEG2VIDEOINFO, MPEG-1 with
// MPEG1VIDEOINFO, and the rest with VIDEOINFOHEADER2 under a FOURCC. Nothing is appended when no
// FOURCC is found, the avcC record is malformed or the format buffer cannot be had.
void VideoTypes(const AVCodecParameters* par, AVRational frameRate, std::vector<CMediaType>& out) {
  const auto extra = Extra(par);
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetTemporalCompression(TRUE);
  mt.SetVariableSize();
  const AVCodecID id = par->codec_id;
  // Extradata that opens with a start code, 00 00 01 or 00 00 00 01, is a raw byte stream and not
  // an avcC record.
  const bool annexB = extra.size() >= 3 && extra[0] == 0 && extra[1] == 0 && (extra[2] == 1 || extra[2] == 0);

  if (id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC || id == AV_CODEC_ID_MPEG2VIDEO) {
    std::vector<std::uint8_t> seq;
    DWORD nalSize = 0, profile = static_cast<DWORD>(std::max(par->profile, 0)),
          level = static_cast<DWORD>(std::max(par->level, 0));
    GUID subtype = id == AV_CODEC_ID_MPEG2VIDEO ? MEDIASUBTYPE_MPEG2_VIDEO
                   : id == AV_CODEC_ID_HEVC     ? MEDIASUBTYPE_HVC1
                                                : MEDIASUBTYPE_H264;
    DWORD fourcc = id == AV_CODEC_ID_HEVC ? Fourcc("HVC1") : id == AV_CODEC_ID_H264 ? Fourcc("H264") : 0;
    // H.264 with an avcC record has length-prefixed units, which AVC1 announces. With start codes,
    // or with no extradata at all, it stays H264 and the extradata passes unchanged, as it does
    // for HEVC and MPEG-2.
    if (id == AV_CODEC_ID_H264 && !extra.empty() && !annexB) {
      if (!AvcCToSequenceHeader(extra, seq, nalSize, profile, level)) return;
      subtype = MEDIASUBTYPE_AVC1;
      fourcc = Fourcc("AVC1");
    } else {
      seq = extra;
    }
    const ULONG size = static_cast<ULONG>(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + seq.size());
    // The structure ends in a one-element array that the sequence header overwrites and runs past.
    // The buffer holds at least the whole structure, even for a shorter header, so that clearing
    // and filling it stay within bounds; cbFormat is then set to the bytes really used.
    auto* mvi = reinterpret_cast<MPEG2VIDEOINFO*>(mt.AllocFormatBuffer(std::max<ULONG>(size, sizeof(MPEG2VIDEOINFO))));
    if (!mvi) return;
    std::memset(mvi, 0, std::max<ULONG>(size, sizeof(MPEG2VIDEOINFO)));
    FillVideoHeader2(mvi->hdr, par, frameRate, fourcc, 24);
    mvi->cbSequenceHeader = static_cast<DWORD>(seq.size());
    mvi->dwProfile = profile;
    mvi->dwLevel = level;
    // For AVC1 this is the size of the length prefix, 1 to 4; otherwise it stays 0.
    // VideoCodecFromType reads it to decide whether the sequence header can be turned back into an
    // avcC record.
    mvi->dwFlags = nalSize;
    if (!seq.empty()) std::memcpy(mvi->dwSequenceHeader, seq.data(), seq.size());
    mt.cbFormat = size;
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_MPEG2Video);
    out.push_back(mt);
    return;
  }
  if (id == AV_CODEC_ID_MPEG1VIDEO) {
    const ULONG size = static_cast<ULONG>(offsetof(MPEG1VIDEOINFO, bSequenceHeader) + extra.size());
    auto* mvi = reinterpret_cast<MPEG1VIDEOINFO*>(mt.AllocFormatBuffer(std::max<ULONG>(size, sizeof(MPEG1VIDEOINFO))));
    if (!mvi) return;
    std::memset(mvi, 0, std::max<ULONG>(size, sizeof(MPEG1VIDEOINFO)));
    // MPEG1VIDEOINFO holds the older VIDEOINFOHEADER, which has no aspect ratio or interlace
    // fields. The common helper therefore fills a temporary, and the shared members are copied
    // from it.
    VIDEOINFOHEADER2 tmp{};
    FillVideoHeader2(tmp, par, frameRate, 0, 24);
    mvi->hdr.rcSource = tmp.rcSource;
    mvi->hdr.rcTarget = tmp.rcTarget;
    mvi->hdr.AvgTimePerFrame = tmp.AvgTimePerFrame;
    mvi->hdr.bmiHeader = tmp.bmiHeader;
    mvi->cbSequenceHeader = static_cast<DWORD>(extra.size());
    if (!extra.empty()) std::memcpy(mvi->bSequenceHeader, extra.data(), extra.size());
    mt.cbFormat = size;
    mt.SetSubtype(&MEDIASUBTYPE_MPEG1Payload);
    mt.SetFormatType(&FORMAT_MPEGVideo);
    out.push_back(mt);
    return;
  }

  DWORD fourcc = 0;
  for (const auto& v : kVideoFourccs)
    if (v.codec == id) fourcc = v.fourcc;
  // The container's own tag is kept if libav's RIFF table maps it back to this same codec.
  // Otherwise a tag of another container's scheme could go out as a FOURCC that means something
  // else or nothing.
  if (!fourcc && par->codec_tag) {
    const AVCodecTag* const riff[] = {avformat_get_riff_video_tags(), nullptr};
    if (av_codec_get_id(riff, par->codec_tag) == id) fourcc = par->codec_tag;
  }
  // Last resort: libav's first tag for the codec, from the RIFF table and then the QuickTime one.
  if (!fourcc) {
    const AVCodecTag* const riff[] = {avformat_get_riff_video_tags(), avformat_get_mov_video_tags(), nullptr};
    fourcc = av_codec_get_tag(riff, id);
  }
  WORD bits = 24;
  if (id == AV_CODEC_ID_RAWVIDEO) {
    // For raw video the pixel format decides both code and depth, replacing whatever the searches
    // above found. A pixel format with no code cannot be described, so the stream gets no type.
    fourcc = avcodec_pix_fmt_to_codec_tag(static_cast<AVPixelFormat>(par->format));
    bits = static_cast<WORD>(av_get_bits_per_pixel(av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format))));
    if (!fourcc) return;
  }
  if (fourcc) {
    const ULONG size = static_cast<ULONG>(sizeof(VIDEOINFOHEADER2) + extra.size());
    auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(mt.AllocFormatBuffer(size));
    if (!vih) return;
    std::memset(vih, 0, size);
    FillVideoHeader2(*vih, par, frameRate, fourcc, bits);
    // biSize counts the private data behind the bitmap header as well: 40 bytes of header and 10
    // of extradata give 50.
    vih->bmiHeader.biSize = static_cast<DWORD>(sizeof(BITMAPINFOHEADER) + extra.size());
    if (!extra.empty())
      std::memcpy(reinterpret_cast<BYTE*>(vih) + sizeof(VIDEOINFOHEADER2), extra.data(), extra.size());
    const GUID subtype = FourccSubtype(fourcc);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_VideoInfo2);
    out.push_back(mt);
  }
}

// The fallback for codecs with no usual subtype: the codec travels by its libavcodec name in a
// private format block, followed by the extradata. CodecTagFromType looks the name up again. It
// serves sound and subtitles, and `major` says which.
void CodecTagType(const AVCodecParameters* par, const GUID& major, std::vector<CMediaType>& out) {
  const char* name = avcodec_get_name(par->codec_id);
  if (!name || par->codec_id == AV_CODEC_ID_NONE) return;
  const auto extra = Extra(par);
  CMediaType mt(&major);
  mt.SetSubtype(&MEDIASUBTYPE_LAV_CODEC);
  mt.SetFormatType(&FORMAT_LAVCodecTag);
  mt.SetVariableSize();
  const ULONG size = static_cast<ULONG>(sizeof(LAVCodecTagFormat) + extra.size());
  auto* f = reinterpret_cast<LAVCodecTagFormat*>(mt.AllocFormatBuffer(size));
  if (!f) return;
  std::memset(f, 0, size);
  // One byte less than the field, and the block is zeroed, so the name ends in a zero even when it
  // is cut.
  std::strncpy(f->codecName, name, sizeof(f->codecName) - 1);
  f->sampleRate = static_cast<DWORD>(std::max(par->sample_rate, 0));
  f->channels = static_cast<DWORD>(std::max(par->ch_layout.nb_channels, 0));
  f->width = static_cast<DWORD>(std::max(par->width, 0));
  f->height = static_cast<DWORD>(std::max(par->height, 0));
  f->extraSize = static_cast<DWORD>(extra.size());
  if (!extra.empty()) std::memcpy(reinterpret_cast<BYTE*>(f) + sizeof(LAVCodecTagFormat), extra.data(), extra.size());
  out.push_back(mt);
}

// The PCM codecs that go out as plain WAVE PCM.
bool PlainPcm(AVCodecID id, WORD& bits, bool& isFloat) {
  // Set before the switch so that it is valid on every path; `bits` is written only when the
  // function returns true.
  isFloat = false;
  switch (id) {
    case AV_CODEC_ID_PCM_U8:
      bits = 8;
      return true;
    case AV_CODEC_ID_PCM_S16LE:
      bits = 16;
      return true;
    case AV_CODEC_ID_PCM_S24LE:
      bits = 24;
      return true;
    case AV_CODEC_ID_PCM_S32LE:
      bits = 32;
      return true;
    case AV_CODEC_ID_PCM_F32LE:
      bits = 32;
      isFloat = true;
      return true;
    case AV_CODEC_ID_PCM_F64LE:
      bits = 64;
      isFloat = true;
      return true;
    default:
      return false;
  }
}

// Appends at most one type. Plain PCM gets a complete WAVE description; a coded stream takes its
// subtype from the first step that finds one: the GUID table with its DTS and AAC exceptions, RIFF
// tags, QuickTime codes. When none does, the codec's name is sent.
void AudioTypes(const AVCodecParameters* par, std::vector<CMediaType>& out) {
  const auto extra = Extra(par);
  const int channels = par->ch_layout.nb_channels;
  // A WAVE header without channels or rate would describe nothing playable, so such a stream is
  // sent by codec name, where zeros are allowed.
  if (channels <= 0 || par->sample_rate <= 0) {
    CodecTagType(par, MEDIATYPE_Audio, out);
    return;
  }
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  WORD bits = 0;
  bool isFloat = false;
  if (PlainPcm(par->codec_id, bits, isFloat)) {
    // The plain header cannot say which speakers more than two channels belong to, nor how many
    // bits of a wide sample are used. Stereo at 16 bits keeps the plain one, while stereo at 24
    // bits is extensible.
    const bool extensible = channels > 2 || bits > 16;
    const ULONG size = extensible ? sizeof(WAVEFORMATEXTENSIBLE) : sizeof(WAVEFORMATEX);
    auto* wfe = reinterpret_cast<WAVEFORMATEXTENSIBLE*>(mt.AllocFormatBuffer(size));
    if (!wfe) return;
    std::memset(wfe, 0, size);
    WAVEFORMATEX& wf = wfe->Format;
    wf.wFormatTag = extensible ? WAVE_FORMAT_EXTENSIBLE : (isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM);
    wf.nChannels = static_cast<WORD>(channels);
    wf.nSamplesPerSec = static_cast<DWORD>(par->sample_rate);
    wf.wBitsPerSample = bits;
    // Bytes of one sample across the channels: 6 channels at 24 bits give 18, and at 48000 Hz
    // 864000 bytes a second.
    wf.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    wf.nAvgBytesPerSec = wf.nBlockAlign * wf.nSamplesPerSec;
    if (extensible) {
      // WAVEFORMATEXTENSIBLE is 22 bytes longer than WAVEFORMATEX. AudioCodecFromType subtracts
      // the same 22 to find private data behind it.
      wf.cbSize = 22;
      // Twenty-bit sound stored in 24-bit samples reports 20 here, while wBitsPerSample stays 24.
      // An unknown or larger figure falls back to the full width.
      wfe->Samples.wValidBitsPerSample = par->bits_per_raw_sample > 0 && par->bits_per_raw_sample < bits
                                             ? static_cast<WORD>(par->bits_per_raw_sample)
                                             : bits;
      wfe->dwChannelMask = ChannelMaskOf(par->ch_layout);
      wfe->SubFormat = isFloat ? KSDATAFORMAT_SUBTYPE_IEEE_FLOAT : KSDATAFORMAT_SUBTYPE_PCM;
    }
    mt.SetSubtype(isFloat ? &MEDIASUBTYPE_IEEE_FLOAT : &MEDIASUBTYPE_PCM);
    mt.SetSampleSize(wf.nBlockAlign);
    out.push_back(mt);
    return;
  }

  GUID subtype = GUID_NULL;
  WORD tag = 0;
  for (const auto& a : kAudioGuids)
    if (a.codec == par->codec_id) {
      subtype = *a.subtype;
      tag = a.tag;
      break;
    }
  // A stream with DTS-HD extensions says so, for a decoder that passes it on whole.
  if (par->codec_id == AV_CODEC_ID_DTS && (par->profile == FF_PROFILE_DTS_HD_HRA || par->profile == FF_PROFILE_DTS_HD_MA ||
                                           par->profile == FF_PROFILE_DTS_EXPRESS))
    subtype = MEDIASUBTYPE_DTS_HD;
  // Raw AAC cannot be decoded without the configuration in its extradata. With none, the frames
  // are taken to carry ADTS headers that describe them, and both subtype and tag change to say so.
  if (par->codec_id == AV_CODEC_ID_AAC && extra.empty()) {
    subtype = MEDIASUBTYPE_MPEG_ADTS_AAC;
    tag = WAVE_FORMAT_MPEG_ADTS_AAC;
  }
  if (IsEqualGUID(subtype, GUID_NULL)) {
    const AVCodecTag* const riff[] = {avformat_get_riff_audio_tags(), nullptr};
    tag = static_cast<WORD>(av_codec_get_tag(riff, par->codec_id));
    if (tag) subtype = FourccSubtype(tag);
  }
  if (IsEqualGUID(subtype, GUID_NULL)) {
    // What RIFF has no tag for (ALAC, QuickTime's PCM, QDM2, AMR) goes out
    // under its QuickTime code, the name players and decoders know it by.
    const AVCodecTag* const mov[] = {avformat_get_mov_audio_tags(), nullptr};
    const unsigned fourcc = av_codec_get_tag(mov, par->codec_id);
    // A value above 0xFFFF is a real four-character code; 0 means not found, and small values
    // would be mistaken for WAVE format tags. The tag field has 16 bits and cannot hold the code,
    // so the subtype alone names the codec.
    if (fourcc > 0xFFFF) {
      subtype = FourccSubtype(fourcc);
      tag = WAVE_FORMAT_UNKNOWN;
    }
  }
  if (IsEqualGUID(subtype, GUID_NULL)) {
    CodecTagType(par, MEDIATYPE_Audio, out);
    return;
  }
  const ULONG size = static_cast<ULONG>(sizeof(WAVEFORMATEX) + extra.size());
  auto* wf = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(size));
  if (!wf) return;
  std::memset(wf, 0, size);
  wf->wFormatTag = tag;
  wf->nChannels = static_cast<WORD>(channels);
  wf->nSamplesPerSec = static_cast<DWORD>(par->sample_rate);
  wf->nAvgBytesPerSec = static_cast<DWORD>(std::max<std::int64_t>(par->bit_rate / 8, 0));
  // Block alignment must not be 0, since readers may divide by it; 1 stands for unknown.
  wf->nBlockAlign = static_cast<WORD>(par->block_align > 0 ? par->block_align : 1);
  wf->wBitsPerSample = static_cast<WORD>(par->bits_per_coded_sample);
  wf->cbSize = static_cast<WORD>(extra.size());
  if (!extra.empty()) std::memcpy(reinterpret_cast<BYTE*>(wf) + sizeof(WAVEFORMATEX), extra.data(), extra.size());
  mt.SetSubtype(&subtype);
  mt.SetVariableSize();
  out.push_back(mt);
}

// Known text and picture subtitles share SUBTITLEINFO, with the language, the track name and the
// codec's header behind it. Other codecs leave through the default case with the name-based type,
// which carries no labels.
void SubtitleTypes(const AVCodecParameters* par, const StreamLabels& labels, std::vector<CMediaType>& out) {
  const GUID* subtype = nullptr;
  switch (par->codec_id) {
    case AV_CODEC_ID_SUBRIP:
    case AV_CODEC_ID_TEXT:
      subtype = &MEDIASUBTYPE_UTF8;
      break;
    case AV_CODEC_ID_ASS:
      subtype = &MEDIASUBTYPE_ASS;
      break;
    case AV_CODEC_ID_SSA:
      subtype = &MEDIASUBTYPE_SSA;
      break;
    case AV_CODEC_ID_WEBVTT:
      subtype = &MEDIASUBTYPE_WEBVTT;
      break;
    case AV_CODEC_ID_DVD_SUBTITLE:
      subtype = &MEDIASUBTYPE_VOBSUB;
      break;
    case AV_CODEC_ID_HDMV_PGS_SUBTITLE:
      subtype = &MEDIASUBTYPE_HDMVSUB;
      break;
    case AV_CODEC_ID_DVB_SUBTITLE:
      subtype = &MEDIASUBTYPE_DVB_SUBTITLES;
      break;
    default:
      CodecTagType(par, MEDIATYPE_Subtitle, out);
      return;
  }
  auto extra = Extra(par);
  // libav hands SSA/ASS headers without the script's trailing line break.
  CMediaType mt(&MEDIATYPE_Subtitle);
  mt.SetSubtype(subtype);
  mt.SetFormatType(&FORMAT_SubtitleInfo);
  mt.SetVariableSize();
  const ULONG size = static_cast<ULONG>(sizeof(SUBTITLEINFO) + extra.size());
  auto* si = reinterpret_cast<SUBTITLEINFO*>(mt.AllocFormatBuffer(size));
  if (!si) return;
  std::memset(si, 0, size);
  // Tells the reader where the subtitle header starts, counted from the beginning of the format
  // block.
  si->dwOffset = sizeof(SUBTITLEINFO);
  // Copies at most three letters, so the fourth byte of the field keeps the zero from the memset
  // as terminator.
  std::strncpy(si->IsoLang, labels.language.c_str(), 3);
  CopyUtf16(labels.title, si->TrackName, 256);
  if (!extra.empty()) std::memcpy(reinterpret_cast<BYTE*>(si) + sizeof(SUBTITLEINFO), extra.data(), extra.size());
  out.push_back(mt);
}

// The private data after a format block's fixed part.
bool FormatExtra(const AM_MEDIA_TYPE& mt, std::size_t fixed, const BYTE*& data, std::size_t& size) {
  data = nullptr;
  size = 0;
  if (!mt.pbFormat || mt.cbFormat < fixed) return false;
  data = mt.pbFormat + fixed;
  size = mt.cbFormat - fixed;
  return true;
}

void SetVideoSize(AVCodecParameters* par, const BITMAPINFOHEADER& bih) {
  par->width = bih.biWidth;
  // A negative height marks a bitmap stored top row first; libav wants the plain size.
  par->height = bih.biHeight < 0 ? -bih.biHeight : bih.biHeight;
  par->codec_tag = bih.biCompression;
}

// Reads the block by its format type first, because that decides where the size and the private
// data lie, and then finds the codec from the subtype. A format type not handled here, or a codec
// that stays unknown, gives false.
bool VideoCodecFromType(const AM_MEDIA_TYPE& mt, AVCodecParameters* par) {
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  const GUID& st = mt.subtype;
  const BYTE* extra = nullptr;
  std::size_t extraSize = 0;
  DWORD fourcc = IsFourccSubtype(st) ? st.Data1 : 0;
  if (IsEqualGUID(mt.formattype, FORMAT_MPEG2Video) && mt.cbFormat >= offsetof(MPEG2VIDEOINFO, dwSequenceHeader)) {
    const auto* mvi = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat);
    SetVideoSize(par, mvi->hdr.bmiHeader);
    const std::size_t avail = mt.cbFormat - offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
    // The block states its own header length, which may exceed what it holds; the smaller of the
    // two keeps the read inside the buffer.
    const std::size_t seqSize = std::min<std::size_t>(mvi->cbSequenceHeader, avail);
    const auto* seq = reinterpret_cast<const std::uint8_t*>(mt.pbFormat + offsetof(MPEG2VIDEOINFO, dwSequenceHeader));
    if (IsEqualGUID(st, MEDIASUBTYPE_MPEG2_VIDEO)) {
      par->codec_id = AV_CODEC_ID_MPEG2VIDEO;
    } else if (fourcc == Fourcc("AVC1") || fourcc == Fourcc("avc1") || fourcc == Fourcc("CCV1")) {
      par->codec_id = AV_CODEC_ID_H264;
      // With a length size of 1 to 4 and parameter sets present, the avcC record is rebuilt, which
      // tells libav's decoder that units are length-prefixed. Otherwise the bytes are passed on as
      // they are by the common return below.
      if (mvi->dwFlags >= 1 && mvi->dwFlags <= 4 && seqSize) {
        auto avcc = AvcCFromSequenceHeader(seq, seqSize, mvi->dwFlags, mvi->dwProfile, mvi->dwLevel);
        return SetExtra(par, avcc.data(), avcc.size());
      }
    } else if (fourcc) {
      const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), avformat_get_mov_video_tags(), nullptr};
      par->codec_id = av_codec_get_id(tags, fourcc);
      // HEVC goes by several codes, so these are set by hand after the table search, whatever it
      // found.
      if (fourcc == Fourcc("HVC1") || fourcc == Fourcc("hvc1") || fourcc == Fourcc("HEVC") ||
          fourcc == Fourcc("HM10") || fourcc == Fourcc("H265"))
        par->codec_id = AV_CODEC_ID_HEVC;
    }
    return par->codec_id != AV_CODEC_ID_NONE && SetExtra(par, seq, seqSize);
  }
  if (IsEqualGUID(mt.formattype, FORMAT_MPEGVideo) && mt.cbFormat >= offsetof(MPEG1VIDEOINFO, bSequenceHeader)) {
    const auto* mvi = reinterpret_cast<const MPEG1VIDEOINFO*>(mt.pbFormat);
    SetVideoSize(par, mvi->hdr.bmiHeader);
    // The format type alone settles the codec here, so the bitmap header's compression code is not
    // kept as a tag.
    par->codec_tag = 0;
    par->codec_id = AV_CODEC_ID_MPEG1VIDEO;
    const std::size_t avail = mt.cbFormat - offsetof(MPEG1VIDEOINFO, bSequenceHeader);
    return SetExtra(par, mvi->bSequenceHeader, std::min<std::size_t>(mvi->cbSequenceHeader, avail));
  }
  if (IsEqualGUID(mt.formattype, FORMAT_VideoInfo2) && FormatExtra(mt, sizeof(VIDEOINFOHEADER2), extra, extraSize)) {
    SetVideoSize(par, reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader);
  } else if (IsEqualGUID(mt.formattype, FORMAT_VideoInfo) &&
             FormatExtra(mt, sizeof(VIDEOINFOHEADER), extra, extraSize)) {
    SetVideoSize(par, reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader);
  } else {
    return false;
  }
  // MPEG-2 video named by its subtype alone (a transport stream's
  // demultiplexer): the sequence header comes with the stream.
  if (IsEqualGUID(st, MEDIASUBTYPE_MPEG2_VIDEO)) {
    par->codec_tag = 0;
    par->codec_id = AV_CODEC_ID_MPEG2VIDEO;
    return SetExtra(par, extra, extraSize);
  }
  // A subtype that is not built on a FOURCC leaves the bitmap header's code, which SetVideoSize
  // has just stored in codec_tag.
  if (!fourcc) fourcc = par->codec_tag;
  const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), avformat_get_mov_video_tags(), nullptr};
  par->codec_id = av_codec_get_id(tags, fourcc);
  if (par->codec_id == AV_CODEC_ID_NONE) {
    const AVCodecTag* const upper[] = {avformat_get_riff_video_tags(), nullptr};
    // Clearing bit 0x20 of each byte turns lower-case letters into capitals ('d' 0x64 becomes
    // 0x44), so "divx" is searched for as "DIVX".
    par->codec_id = av_codec_get_id(upper, fourcc & 0xDFDFDFDFu);
  }
  if (fourcc == Fourcc("HVC1") || fourcc == Fourcc("HEVC")) par->codec_id = AV_CODEC_ID_HEVC;
  return par->codec_id != AV_CODEC_ID_NONE && SetExtra(par, extra, extraSize);
}

// Takes the sound format from the WAVE header, then finds the codec in order: the subtype tables,
// plain PCM by sample width, and at last libav's tag tables. A later step runs only while the
// codec is still unknown, so an explicit subtype wins over the format tag.
bool AudioCodecFromType(const AM_MEDIA_TYPE& mt, AVCodecParameters* par) {
  par->codec_type = AVMEDIA_TYPE_AUDIO;
  if (!IsEqualGUID(mt.formattype, FORMAT_WaveFormatEx) || mt.cbFormat < sizeof(WAVEFORMAT)) return false;
  const auto* wf = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
  // The older WAVEFORMAT ends before wBitsPerSample and cbSize. Such a block is accepted, but
  // those two fields are not read and there is no private data.
  const std::size_t fixed = mt.cbFormat >= sizeof(WAVEFORMATEX) ? sizeof(WAVEFORMATEX) : sizeof(WAVEFORMAT);
  std::size_t extraSize = 0;
  const BYTE* extra = nullptr;
  if (fixed == sizeof(WAVEFORMATEX)) {
    extraSize = std::min<std::size_t>(wf->cbSize, mt.cbFormat - sizeof(WAVEFORMATEX));
    extra = mt.pbFormat + sizeof(WAVEFORMATEX);
  }
  par->sample_rate = static_cast<int>(wf->nSamplesPerSec);
  par->block_align = wf->nBlockAlign;
  par->bit_rate = static_cast<std::int64_t>(wf->nAvgBytesPerSec) * 8;
  par->bits_per_coded_sample = fixed == sizeof(WAVEFORMATEX) ? wf->wBitsPerSample : 0;
  DWORD mask = 0;
  WORD tag = wf->wFormatTag;
  GUID sub = mt.subtype;
  if (tag == WAVE_FORMAT_EXTENSIBLE && mt.cbFormat >= sizeof(WAVEFORMATEXTENSIBLE)) {
    const auto* wfe = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(mt.pbFormat);
    mask = wfe->dwChannelMask;
    // Private data starts behind the longer structure, and cbSize includes that structure's 22
    // bytes: a cbSize of 34 leaves 12. The result is again limited to what the block holds.
    extra = mt.pbFormat + sizeof(WAVEFORMATEXTENSIBLE);
    extraSize =
        std::min<std::size_t>(wf->cbSize >= 22 ? wf->cbSize - 22u : 0, mt.cbFormat - sizeof(WAVEFORMATEXTENSIBLE));
    // The real format tag sits in the subformat; without this step the tag would stay at the
    // extensible marker, which names no codec.
    if (IsFourccSubtype(wfe->SubFormat)) tag = static_cast<WORD>(wfe->SubFormat.Data1);
  }
  av_channel_layout_uninit(&par->ch_layout);
  // The speaker mask is used only if it names as many speakers as there are channels: 0x3F has six
  // bits and fits six channels. A missing or different mask gives libav's default layout for the
  // count.
  if (mask && static_cast<int>(__builtin_popcount(mask)) == wf->nChannels)
    av_channel_layout_from_mask(&par->ch_layout, mask);
  else
    av_channel_layout_default(&par->ch_layout, wf->nChannels);

  par->codec_id = AV_CODEC_ID_NONE;
  for (const auto& a : kAudioGuids)
    if (IsEqualGUID(*a.subtype, sub)) par->codec_id = a.codec;
  for (const auto& a : kAudioGuidsIn)
    if (IsEqualGUID(*a.subtype, sub)) par->codec_id = a.codec;
  if (par->codec_id == AV_CODEC_ID_NONE &&
      (IsEqualGUID(sub, MEDIASUBTYPE_PCM) || IsEqualGUID(sub, MEDIASUBTYPE_IEEE_FLOAT) || tag == WAVE_FORMAT_PCM ||
       tag == WAVE_FORMAT_IEEE_FLOAT)) {
    const bool isFloat = tag == WAVE_FORMAT_IEEE_FLOAT || IsEqualGUID(sub, MEDIASUBTYPE_IEEE_FLOAT);
    switch (wf->wBitsPerSample) {
      case 8:
        par->codec_id = AV_CODEC_ID_PCM_U8;
        break;
      case 16:
        par->codec_id = AV_CODEC_ID_PCM_S16LE;
        break;
      case 24:
        par->codec_id = AV_CODEC_ID_PCM_S24LE;
        break;
      case 32:
        // Integer and float samples can both be 32 bits wide, so the width alone does not settle
        // the codec.
        par->codec_id = isFloat ? AV_CODEC_ID_PCM_F32LE : AV_CODEC_ID_PCM_S32LE;
        break;
      case 64:
        par->codec_id = isFloat ? AV_CODEC_ID_PCM_F64LE : AV_CODEC_ID_NONE;
        break;
      default:
        break;
    }
  }
  if (par->codec_id == AV_CODEC_ID_NONE) {
    // Mirrors AudioTypes: a code above 0xFFFF is a QuickTime one, anything smaller a WAVE tag, and
    // each has its own table. A subtype not built on a code leaves the format tag.
    const DWORD fourcc = IsFourccSubtype(sub) ? sub.Data1 : tag;
    if (fourcc > 0xFFFF) {
      const AVCodecTag* const mov[] = {avformat_get_mov_audio_tags(), nullptr};
      par->codec_id = av_codec_get_id(mov, fourcc);
    } else {
      const AVCodecTag* const riff[] = {avformat_get_riff_audio_tags(), nullptr};
      par->codec_id = av_codec_get_id(riff, fourcc);
    }
  }
  return par->codec_id != AV_CODEC_ID_NONE && SetExtra(par, extra, extraSize);
}

// Reads back what CodecTagType wrote. The name must match a codec descriptor, which also supplies
// the kind of stream, so this works whatever the major type is.
bool CodecTagFromType(const AM_MEDIA_TYPE& mt, AVCodecParameters* par) {
  if (mt.cbFormat < sizeof(LAVCodecTagFormat)) return false;
  const auto* f = reinterpret_cast<const LAVCodecTagFormat*>(mt.pbFormat);
  // One byte longer than the field and zeroed, so a name that fills the field is still terminated.
  char name[sizeof(f->codecName) + 1] = {};
  std::memcpy(name, f->codecName, sizeof(f->codecName));
  const AVCodecDescriptor* desc = avcodec_descriptor_get_by_name(name);
  if (!desc) return false;
  par->codec_id = desc->id;
  par->codec_type = desc->type;
  par->sample_rate = static_cast<int>(f->sampleRate);
  if (f->channels) {
    av_channel_layout_uninit(&par->ch_layout);
    av_channel_layout_default(&par->ch_layout, static_cast<int>(std::min<DWORD>(f->channels, 64)));
  }
  // Sizes are 32-bit unsigned in the block; the limit of 65536 keeps them positive and moderate as
  // int. The channel count above is limited to 64 likewise.
  par->width = static_cast<int>(std::min<DWORD>(f->width, 1 << 16));
  par->height = static_cast<int>(std::min<DWORD>(f->height, 1 << 16));
  const std::size_t extra = std::min<std::size_t>(f->extraSize, mt.cbFormat - sizeof(LAVCodecTagFormat));
  return SetExtra(par, mt.pbFormat + sizeof(LAVCodecTagFormat), extra);
}

}  // namespace

// Puts the code into the first field of the PCM subtype, whose tail all such GUIDs share. WAVE
// format tags work the same way: tag 1 gives the PCM subtype itself.
GUID FourccSubtype(DWORD fourcc) {
  GUID g = MEDIASUBTYPE_PCM;
  g.Data1 = fourcc;
  return g;
}

// Writes at most `units` units including the closing zero, so `units` must be at least 1. Text
// that does not fit is cut between characters, never inside a surrogate pair.
void CopyUtf16(const std::wstring& text, WORD* out, std::size_t units) {
  std::size_t n = 0;
  for (wchar_t ch : text) {
    auto c = static_cast<std::uint32_t>(ch);
    if (c >= 0x10000) {
      if (n + 2 >= units) break;
      // Characters beyond 16 bits become two units: U+1F600 less 0x10000 is 0xF600, whose upper
      // part gives 0xD83D and lower ten bits 0xDE00.
      c -= 0x10000;
      out[n++] = static_cast<WORD>(0xD800 + (c >> 10));
      out[n++] = static_cast<WORD>(0xDC00 + (c & 0x3FF));
    } else {
      if (n + 1 >= units) break;
      out[n++] = static_cast<WORD>(c);
    }
  }
  out[n] = 0;
}

DWORD ChannelMaskOf(const AVChannelLayout& layout) {
  // The low 18 bits are the speaker positions that WAVE masks and libav number alike; libav's
  // further channels have no place in the mask.
  if (layout.order == AV_CHANNEL_ORDER_NATIVE) return static_cast<DWORD>(layout.u.mask & 0x3FFFFu);
  // A layout that is not a plain mask is described by the default for its channel count, so two
  // channels give 3, front left and right. If there is no such default the mask is 0, which leaves
  // the speakers unnamed.
  AVChannelLayout def{};
  av_channel_layout_default(&def, layout.nb_channels);
  const DWORD mask = def.order == AV_CHANNEL_ORDER_NATIVE ? static_cast<DWORD>(def.u.mask & 0x3FFFFu) : 0;
  av_channel_layout_uninit(&def);
  return mask;
}

// The inverse of AvcCToSequenceHeader: sorts the length-prefixed parameter sets by kind and puts
// the avcC header in front. The sequence sets must come before the picture sets in the record,
// whatever their order in the input.
std::vector<std::uint8_t> AvcCFromSequenceHeader(const std::uint8_t* seq, std::size_t size, DWORD nalSize,
                                                 DWORD profile, DWORD level) {
  std::vector<std::vector<std::uint8_t>> sps, pps;
  for (std::size_t pos = 0; pos + 2 <= size;) {
    const std::size_t len = static_cast<std::size_t>(seq[pos]) << 8 | seq[pos + 1];
    // Stops at an empty set or one that runs past the end, and keeps those read before it.
    if (len == 0 || pos + 2 + len > size) break;
    // Copied with the two length bytes, so the unit's type is in the low five bits of the third
    // byte. Type 7 is a sequence parameter set; any other unit is filed with the picture sets.
    std::vector<std::uint8_t> unit(seq + pos, seq + pos + 2 + len);
    ((seq[pos + 2] & 0x1F) == 7 ? sps : pps).push_back(std::move(unit));
    pos += 2 + len;
  }
  // The third byte, the constraint flags, is not in the media type and comes from the first
  // sequence set: index 4 lies behind two length bytes, the unit header and the profile. The
  // reserved bits are ones, so a length size of 4 gives 0xFF and one sequence set gives 0xE1.
  std::vector<std::uint8_t> avcc = {1,
                                    static_cast<std::uint8_t>(profile),
                                    sps.empty() || sps[0].size() < 5 ? std::uint8_t{0} : sps[0][4],
                                    static_cast<std::uint8_t>(level),
                                    static_cast<std::uint8_t>(0xFC | ((nalSize - 1) & 3)),
                                    static_cast<std::uint8_t>(0xE0 | (sps.size() & 0x1F))};
  for (auto& u : sps) avcc.insert(avcc.end(), u.begin(), u.end());
  avcc.push_back(static_cast<std::uint8_t>(pps.size()));
  for (auto& u : pps) avcc.insert(avcc.end(), u.begin(), u.end());
  return avcc;
}

// Gives an empty list when the stream cannot be described, including video whose width or height
// is unknown. `frameRate` matters to video alone and `labels` to subtitles alone.
std::vector<CMediaType> MediaTypesForStream(const AVCodecParameters* par, AVRational frameRate,
                                            const StreamLabels& labels) {
  std::vector<CMediaType> out;
  switch (par->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
      if (par->width > 0 && par->height > 0) VideoTypes(par, frameRate, out);
      break;
    case AVMEDIA_TYPE_AUDIO:
      AudioTypes(par, out);
      break;
    case AVMEDIA_TYPE_SUBTITLE:
      SubtitleTypes(par, labels, out);
      break;
    default:
      break;
  }
  return out;
}

// Fills `par` from a media type. On false, `par` may already be partly changed (its codec type,
// size or tag), so its contents are not to be used.
bool CodecParametersFromMediaType(const AM_MEDIA_TYPE& mt, AVCodecParameters* par) {
  if (!par) return false;
  // Tested before the major type, because name-based types occur under more than one of them and
  // their block has a layout of its own.
  if (IsEqualGUID(mt.subtype, MEDIASUBTYPE_LAV_CODEC)) return CodecTagFromType(mt, par);
  if (IsEqualGUID(mt.majortype, MEDIATYPE_Video)) return VideoCodecFromType(mt, par);
  if (IsEqualGUID(mt.majortype, MEDIATYPE_Audio)) return AudioCodecFromType(mt, par);
  // Streams cut from a program stream or a disc (the DVD Navigator's pins)
  // name their codec by the subtype alone.
  if (IsEqualGUID(mt.majortype, MEDIATYPE_DVD_ENCRYPTED_PACK) || IsEqualGUID(mt.majortype, MEDIATYPE_MPEG2_PES) ||
      IsEqualGUID(mt.majortype, MEDIATYPE_MPEG2_PACK))
    return VideoCodecFromType(mt, par) || AudioCodecFromType(mt, par);
  return false;
}

}  // namespace qmv::lav
