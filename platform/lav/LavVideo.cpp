/*
 * Decodes compressed video samples with libavcodec inside a DirectShow transform filter and hands
 * the pictures on in an uncompressed layout agreed with the pin downstream. An input type opens
 * the decoder through OpenDecoder; Candidates, FillOutputType and CheckTransform then settle the
 * output type, and SetMediaType records its layout. While streaming, Receive feeds Decode,
 * directly or through a parser that cuts the bytes into pictures; decoded frames pass through
 * DeliverFrame, optionally a deinterlacer, and DeliverPicture, which converts them into an output
 * sample. The size, format and aspect of the last picture are kept in members, so a change in the
 * stream is noticed there and a new output type is attached to the next sample. Seeks, flushes and
 * stops must clear the decoder, the deinterlacer and the running clock together, or old pictures
 * and times leak into the new position.
 */
#include "platform/lav/LavVideo.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <numeric>
#include <thread>

#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/lav/LavMediaTypes.h"
#include "platform/lav/LavPageIds.h"
#include "platform/lav/LavSwitches.h"
#include "platform/lav/lavguids.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace qmv::lav {
namespace {

// Ticks of 100 ns in a second. The decoder's packet time base is built from it, so time stamps
// pass through libavcodec without conversion.
constexpr REFERENCE_TIME kUnits = 10000000;

// How each output format is laid out. `av` names the libav pixel format the
// picture is converted to; formats libav cannot write are never offered.
struct OutFormat {
  LAVOutPixFmts id;
  const char* av;
  DWORD fourcc;  // 0: RGB (BI_RGB, bottom-up)
  // Average bits per pixel over all planes, written to biBitCount and used by ImageSize. NV12 has
  // 8 bits of luma and 4 of shared chroma, hence 12.
  WORD bits;
  bool swapUV;
};
// A new entry also needs its row size in RowBytes, its planes in Planes and a place in Candidates.
// RowBytes takes an unlisted FOURCC format for one byte per pixel, which suits just the 8-bit
// planar and semi-planar ones.
const OutFormat kOutFormats[] = {
    {LAVOutPixFmt_YV12, "yuv420p", Fourcc("YV12"), 12, true},
    {LAVOutPixFmt_NV12, "nv12", Fourcc("NV12"), 12, false},
    {LAVOutPixFmt_YUY2, "yuyv422", Fourcc("YUY2"), 16, false},
    {LAVOutPixFmt_UYVY, "uyvy422", Fourcc("UYVY"), 16, false},
    {LAVOutPixFmt_AYUV, "vuya", Fourcc("AYUV"), 32, false},
    {LAVOutPixFmt_P010, "p010le", Fourcc("P010"), 24, false},
    {LAVOutPixFmt_P210, "p210le", Fourcc("P210"), 32, false},
    {LAVOutPixFmt_P016, "p016le", Fourcc("P016"), 24, false},
    {LAVOutPixFmt_P216, "p216le", Fourcc("P216"), 32, false},
    {LAVOutPixFmt_RGB32, "bgr0", 0, 32, false},
    {LAVOutPixFmt_RGB24, "bgr24", 0, 24, false},
    {LAVOutPixFmt_YV16, "yuv422p", Fourcc("YV16"), 16, true},
    {LAVOutPixFmt_YV24, "yuv444p", Fourcc("YV24"), 24, true},
    // Packed formats libswscale does not write: it writes the planar
    // counterpart named here, which PackPicture then packs.
    {LAVOutPixFmt_Y410, "yuv444p10le", Fourcc("Y410"), 32, false},
    {LAVOutPixFmt_Y416, "yuv444p16le", Fourcc("Y416"), 64, false},
    {LAVOutPixFmt_v410, "yuv444p10le", Fourcc("v410"), 32, false},
    {LAVOutPixFmt_v210, "yuv422p10le", Fourcc("v210"), 20, false},
    // Red, green and blue in 16 bits each, top-down as the FOURCC formats.
    {LAVOutPixFmt_RGB48, "rgb48le", Fourcc("RGB0"), 48, false},
};

// Must name the same formats that PackPicture has a case for: DeliverPicture uses this test to
// choose between writing straight into the sample and going through m_planar.
bool PackedFromPlanar(LAVOutPixFmts id) {
  return id == LAVOutPixFmt_Y410 || id == LAVOutPixFmt_Y416 || id == LAVOutPixFmt_v410 || id == LAVOutPixFmt_v210;
}

// The result points into the static table, so it stays valid and must not be freed. It is null for
// an id the table does not hold.
const OutFormat* Describe(LAVOutPixFmts id) {
  for (const auto& f : kOutFormats)
    if (f.id == id) return &f;
  return nullptr;
}

// Gives AV_PIX_FMT_NONE when the linked libav does not know the name. Candidates relies on this to
// drop such a format.
AVPixelFormat AvFormat(const OutFormat& f) { return av_get_pix_fmt(f.av); }

// RGB48 carries a FOURCC but holds RGB samples, so the range handling must count it as RGB. Row
// order is a separate matter and is decided by fourcc == 0 alone.
bool IsRgb(const OutFormat& f) { return f.fourcc == 0 || f.id == LAVOutPixFmt_RGB48; }

// Bytes of one row of the luma (or packed) plane at a stride in pixels.
LONG RowBytes(const OutFormat& f, LONG stride) {
  // Rows of a BI_RGB bitmap are padded to whole 32-bit words: 101 pixels of RGB24 take 303 bytes
  // and become 304.
  if (f.fourcc == 0) return ((stride * f.bits / 8) + 3) & ~3;
  switch (f.id) {
    case LAVOutPixFmt_YUY2:
    case LAVOutPixFmt_UYVY:
      return stride * 2;
    case LAVOutPixFmt_AYUV:
      return stride * 4;
    case LAVOutPixFmt_P010:
    case LAVOutPixFmt_P016:
    case LAVOutPixFmt_P210:
    case LAVOutPixFmt_P216:
      return stride * 2;
    case LAVOutPixFmt_Y410:
    case LAVOutPixFmt_v410:
      return stride * 4;
    case LAVOutPixFmt_Y416:
      return stride * 8;
    case LAVOutPixFmt_RGB48:
      return stride * 6;
    case LAVOutPixFmt_v210:
      // Six pixels in four 32-bit words; each row a whole 128 bytes.
      return (stride + 47) / 48 * 128;
    default:
      return stride;
  }
}

DWORD ImageSize(const OutFormat& f, LONG stride, LONG height) {
  // These formats are one plane whose rows may be padded, so the size must come from the real row
  // length. For v210 at 1920 pixels the 20 bits per pixel would give 4800 bytes a row where 5120
  // are needed.
  if (IsRgb(f) || PackedFromPlanar(f.id)) return static_cast<DWORD>(RowBytes(f, stride) * height);
  // Luma and chroma together: NV12 at 1920x1080 takes 1920 * 1080 * 12 / 8 = 3110400 bytes. The
  // product is formed in 64 bits because the multiplication by the bits could overflow a LONG for
  // large pictures.
  return static_cast<DWORD>(static_cast<std::int64_t>(stride) * height * f.bits / 8);
}

// The planes of a picture in the output buffer: pointers and line sizes for
// sws_scale, in libav's plane order.
void Planes(const OutFormat& f, BYTE* buffer, LONG stride, LONG height, std::uint8_t* dst[4], int lines[4]) {
  // sws_scale is handed four pointers and four line sizes whatever the format, so the planes a
  // format lacks must be null and zero rather than left uninitialised.
  for (int i = 0; i < 4; ++i) {
    dst[i] = nullptr;
    lines[i] = 0;
  }
  const LONG row = RowBytes(f, stride);
  if (f.fourcc == 0) {
    // Bottom-up: the first row libav writes is the buffer's last.
    dst[0] = buffer + static_cast<std::ptrdiff_t>(row) * (height - 1);
    // With rows of 304 bytes and a height of 4, writing starts at offset 912 and steps back by 304
    // until it reaches 0.
    lines[0] = -row;
    return;
  }
  dst[0] = buffer;
  lines[0] = row;
  const std::size_t luma = static_cast<std::size_t>(row) * height;
  switch (f.id) {
    case LAVOutPixFmt_NV12:
    case LAVOutPixFmt_P010:
    case LAVOutPixFmt_P016:
    case LAVOutPixFmt_P210:
    case LAVOutPixFmt_P216:
      // Interleaved chroma has half as many pairs as there are luma samples, two values to a pair,
      // so its rows are as long as the luma rows. How many rows there are follows from the pixel
      // format, and sws_scale works that out itself.
      dst[1] = buffer + luma;
      lines[1] = row;
      return;
    case LAVOutPixFmt_YV12:
    case LAVOutPixFmt_YV16:
    case LAVOutPixFmt_YV24: {
      // At 1920x1080, YV12 has 2073600 bytes of luma and chroma planes of 960 * 540 = 518400
      // bytes. V then starts at 2073600 and U at 2592000.
      const LONG chromaRow = f.id == LAVOutPixFmt_YV24 ? stride : stride / 2;
      const LONG chromaHeight = f.id == LAVOutPixFmt_YV12 ? height / 2 : height;
      const std::size_t chroma = static_cast<std::size_t>(chromaRow) * chromaHeight;
      // Stored Y, V, U; libav writes Y, U, V.
      dst[2] = buffer + luma;
      dst[1] = buffer + luma + chroma;
      lines[1] = lines[2] = chromaRow;
      return;
    }
    default:
      return;
  }
}

// Writes the word low byte first, one byte at a time, so neither the alignment of the buffer nor
// the byte order of the machine matters. The caller's pointer is moved past the word.
void PutWord(std::uint8_t*& p, std::uint32_t w) {
  p[0] = static_cast<std::uint8_t>(w);
  p[1] = static_cast<std::uint8_t>(w >> 8);
  p[2] = static_cast<std::uint8_t>(w >> 16);
  p[3] = static_cast<std::uint8_t>(w >> 24);
  p += 4;
}

// v210 leaves the codes 0-3 and 1020-1023 to the interface's timing marks.
std::uint32_t V210Sample(std::uint16_t v) { return std::clamp<std::uint32_t>(v, 4, 1019); }

// Packs a planar picture (yuv444p10le, yuv444p16le or yuv422p10le) into
// the output buffer's rows.
void PackPicture(LAVOutPixFmts id, const AVFrame* planar, std::uint8_t* buffer, LONG row, int width, int height) {
  // Each output row is placed from its own start, so padding in the planar source and in the
  // target are independent. Line sizes are widened to ptrdiff_t before the multiplication to keep
  // large pictures from overflowing an int.
  for (int y = 0; y < height; ++y) {
    const auto* Y = reinterpret_cast<const std::uint16_t*>(planar->data[0] + std::ptrdiff_t{planar->linesize[0]} * y);
    const auto* U = reinterpret_cast<const std::uint16_t*>(planar->data[1] + std::ptrdiff_t{planar->linesize[1]} * y);
    const auto* V = reinterpret_cast<const std::uint16_t*>(planar->data[2] + std::ptrdiff_t{planar->linesize[2]} * y);
    std::uint8_t* start = buffer + std::ptrdiff_t{row} * y;
    std::uint8_t* p = start;
    switch (id) {
      case LAVOutPixFmt_Y410:  // U, Y, V in 10 bits each, then two bits of opaque alpha
        for (int x = 0; x < width; ++x)
          PutWord(p, std::uint32_t{U[x]} | std::uint32_t{Y[x]} << 10 | std::uint32_t{V[x]} << 20 | 3u << 30);
        break;
      case LAVOutPixFmt_v410:  // two unused bits, then U, Y, V in 10 bits each
        for (int x = 0; x < width; ++x)
          PutWord(p, std::uint32_t{U[x]} << 2 | std::uint32_t{Y[x]} << 12 | std::uint32_t{V[x]} << 22);
        break;
      case LAVOutPixFmt_Y416:  // U, Y, V, A in 16 bits each
        for (int x = 0; x < width; ++x) {
          PutWord(p, std::uint32_t{U[x]} | std::uint32_t{Y[x]} << 16);
          PutWord(p, std::uint32_t{V[x]} | 0xFFFFu << 16);
        }
        break;
      case LAVOutPixFmt_v210: {
        // Cb Y Cr, Y Cb Y, Cr Y Cb, Y Cr Y: six pixels in four words; a
        // last group that the width cuts short holds what there is.
        std::uint32_t samples[16];
        int x = 0;
        for (; x < width; x += 6) {
          // A row of 1280 pixels is 213 full groups and a last one of two pixels. That one yields
          // the four samples U, Y, V, Y, and (4 + 2) / 3 = 2 words.
          const int n = std::min(6, width - x);
          int k = 0;
          for (int i = 0; i < n; ++i) {
            // Chroma is shared by two pixels, so it is taken at the even ones: U before their luma
            // and V after it. Since x is a multiple of 6, the parity of i is the parity of the
            // column.
            if (i % 2 == 0) samples[k++] = V210Sample(U[(x + i) / 2]);
            samples[k++] = V210Sample(Y[x + i]);
            if (i % 2 == 0) samples[k++] = V210Sample(V[(x + i) / 2]);
          }
          // Three samples to a word, the first in the low bits.
          std::uint32_t word[4] = {};
          // Samples 0, 1 and 2 go to bits 0, 10 and 20 of word 0, sample 3 starts word 1, and so
          // on. The top two bits of each word stay zero. Twelve samples, the most a group can
          // have, fill exactly four words.
          for (int i = 0; i < k; ++i) word[i / 3] |= samples[i] << (10 * (i % 3));
          const int words = (k + 2) / 3;
          for (int w = 0; w < words; ++w) PutWord(p, word[w]);
        }
        break;
      }
      default:
        break;
    }
    // Clears what the picture leaves of the row, so no old buffer contents go downstream. In v210
    // a 1280-pixel row packs into 3416 bytes of 3456, leaving 40 to clear. The row must be at
    // least as long as the packed picture; the caller sees to it by keeping the stride no smaller
    // than the width.
    std::fill(p, start + row, std::uint8_t{0});
  }
}

struct CodecOfSetting {
  AVCodecID id;
  LAVVideoCodec codec;
};
// Several decoders may share one switch, as the three MSMPEG4 versions do, so the table is
// searched by codec id and cannot be turned round into a setting that names one codec.
const CodecOfSetting kCodecs[] = {
    {AV_CODEC_ID_H264, Codec_VideoH264},         {AV_CODEC_ID_VC1, Codec_VideoVC1},
    {AV_CODEC_ID_MPEG1VIDEO, Codec_VideoMPEG1},  {AV_CODEC_ID_MPEG2VIDEO, Codec_VideoMPEG2},
    {AV_CODEC_ID_MPEG4, Codec_VideoMPEG4},       {AV_CODEC_ID_MSMPEG4V3, Codec_VideoMSMPEG4},
    {AV_CODEC_ID_MSMPEG4V2, Codec_VideoMSMPEG4}, {AV_CODEC_ID_MSMPEG4V1, Codec_VideoMSMPEG4},
    {AV_CODEC_ID_VP8, Codec_VideoVP8},           {AV_CODEC_ID_WMV3, Codec_VideoWMV3},
    {AV_CODEC_ID_WMV1, Codec_VideoWMV12},        {AV_CODEC_ID_WMV2, Codec_VideoWMV12},
    {AV_CODEC_ID_MJPEG, Codec_VideoMJPEG},       {AV_CODEC_ID_THEORA, Codec_VideoTheora},
    {AV_CODEC_ID_FLV1, Codec_VideoFLV1},         {AV_CODEC_ID_VP6, Codec_VideoVP6},
    {AV_CODEC_ID_VP6F, Codec_VideoVP6},          {AV_CODEC_ID_SVQ3, Codec_VideoSVQ},
    {AV_CODEC_ID_SVQ1, Codec_VideoSVQ},          {AV_CODEC_ID_H261, Codec_VideoH261},
    {AV_CODEC_ID_H263, Codec_VideoH263},         {AV_CODEC_ID_INDEO3, Codec_VideoIndeo},
    {AV_CODEC_ID_INDEO5, Codec_VideoIndeo},      {AV_CODEC_ID_TSCC, Codec_VideoTSCC},
    {AV_CODEC_ID_FRAPS, Codec_VideoFraps},       {AV_CODEC_ID_HUFFYUV, Codec_VideoHuffYUV},
    {AV_CODEC_ID_QTRLE, Codec_VideoQTRle},       {AV_CODEC_ID_DVVIDEO, Codec_VideoDV},
    {AV_CODEC_ID_BINKVIDEO, Codec_VideoBink},    {AV_CODEC_ID_SMACKVIDEO, Codec_VideoSmacker},
    {AV_CODEC_ID_RV10, Codec_VideoRV12},         {AV_CODEC_ID_RV20, Codec_VideoRV12},
    {AV_CODEC_ID_RV30, Codec_VideoRV34},         {AV_CODEC_ID_RV40, Codec_VideoRV34},
    {AV_CODEC_ID_LAGARITH, Codec_VideoLagarith}, {AV_CODEC_ID_CINEPAK, Codec_VideoCinepak},
    {AV_CODEC_ID_CSCD, Codec_VideoCamstudio},    {AV_CODEC_ID_QPEG, Codec_VideoQPEG},
    {AV_CODEC_ID_ZLIB, Codec_VideoZLIB},         {AV_CODEC_ID_RPZA, Codec_VideoQTRpza},
    {AV_CODEC_ID_PNG, Codec_VideoPNG},           {AV_CODEC_ID_MSRLE, Codec_VideoMSRLE},
    {AV_CODEC_ID_PRORES, Codec_VideoProRes},     {AV_CODEC_ID_UTVIDEO, Codec_VideoUtVideo},
    {AV_CODEC_ID_DIRAC, Codec_VideoDirac},       {AV_CODEC_ID_DNXHD, Codec_VideoDNxHD},
    {AV_CODEC_ID_MSVIDEO1, Codec_VideoMSVideo1}, {AV_CODEC_ID_8BPS, Codec_Video8BPS},
    {AV_CODEC_ID_LOCO, Codec_VideoLOCO},         {AV_CODEC_ID_ZMBV, Codec_VideoZMBV},
    {AV_CODEC_ID_VCR1, Codec_VideoVCR1},         {AV_CODEC_ID_SNOW, Codec_VideoSnow},
    {AV_CODEC_ID_FFV1, Codec_VideoFFV1},         {AV_CODEC_ID_V210, Codec_VideoV210},
    {AV_CODEC_ID_HEVC, Codec_VideoHEVC},         {AV_CODEC_ID_VP9, Codec_VideoVP9},
    {AV_CODEC_ID_AV1, Codec_VideoAV1},           {AV_CODEC_ID_CFHD, Codec_VideoCFHD},
    {AV_CODEC_ID_WEBP, Codec_VideoWebP},         {AV_CODEC_ID_GIF, Codec_VideoGIF},
};

// The result indexes m_settings.codecs. A codec with no switch gives -1, which CheckInputType
// takes as not switched off, so such codecs are accepted whenever libavcodec can decode them.
int SettingOf(AVCodecID id) {
  for (const auto& c : kCodecs)
    if (c.id == id) return c.codec;
  return -1;
}

// Besides plain video this admits the pack and PES types, whose samples are cut without regard to
// picture borders. OpenDecoder gives those a parser.
bool IsVideoMajor(const GUID& g) {
  return IsEqualGUID(g, MEDIATYPE_Video) || IsEqualGUID(g, MEDIATYPE_MPEG2_PACK) ||
         IsEqualGUID(g, MEDIATYPE_MPEG2_PES) || IsEqualGUID(g, MEDIATYPE_DVD_ENCRYPTED_PACK);
}

// The colour description as DXVA's extended format in dwControlFlags.
DWORD ColorFlags(const AVCodecContext* ctx) {
  // Zero in a field means unknown, so a value with no case below is passed on as unspecified
  // instead of being replaced by a guess.
  DWORD chroma = 0, range = 0, matrix = 0, primaries = 0, transfer = 0;
  switch (ctx->chroma_sample_location) {
    case AVCHROMA_LOC_LEFT:
      chroma = 5;
      break;
    case AVCHROMA_LOC_CENTER:
      chroma = 1;
      break;
    case AVCHROMA_LOC_TOPLEFT:
      chroma = 7;
      break;
    default:
      break;
  }
  // SetConversionRanges reads these three bits back from m_colorFlags to choose the range of YUV
  // output. Value and shift must stay the same in both places.
  range = ctx->color_range == AVCOL_RANGE_JPEG ? 1 : ctx->color_range == AVCOL_RANGE_MPEG ? 2 : 0;
  switch (ctx->colorspace) {
    case AVCOL_SPC_BT709:
      matrix = 1;
      break;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
      matrix = 2;
      break;
    case AVCOL_SPC_SMPTE240M:
      matrix = 3;
      break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      matrix = 4;
      break;
    default:
      break;
  }
  switch (ctx->color_primaries) {
    case AVCOL_PRI_BT709:
      primaries = 2;
      break;
    case AVCOL_PRI_BT470M:
      primaries = 3;
      break;
    case AVCOL_PRI_BT470BG:
      primaries = 4;
      break;
    case AVCOL_PRI_SMPTE170M:
      primaries = 5;
      break;
    case AVCOL_PRI_SMPTE240M:
      primaries = 6;
      break;
    case AVCOL_PRI_BT2020:
      primaries = 9;
      break;
    default:
      break;
  }
  switch (ctx->color_trc) {
    case AVCOL_TRC_LINEAR:
      transfer = 1;
      break;
    case AVCOL_TRC_GAMMA22:
      transfer = 3;
      break;
    case AVCOL_TRC_GAMMA28:
      transfer = 4;
      break;
    case AVCOL_TRC_BT709:
    case AVCOL_TRC_SMPTE170M:
      transfer = 5;
      break;
    case AVCOL_TRC_SMPTE240M:
      transfer = 6;
      break;
    case AVCOL_TRC_IEC61966_2_1:
      transfer = 7;
      break;
    case AVCOL_TRC_SMPTE2084:
      transfer = 15;
      break;
    case AVCOL_TRC_ARIB_STD_B67:
      transfer = 16;
      break;
    default:
      break;
  }
  // BT.709 video with limited range and left-sited chroma gives 5 << 8, 2 << 12, 1 << 15, 2 << 22
  // and 5 << 27, together 0x2880A500 before the two AMCONTROL flags. The fields are unsigned, so
  // transfer value 16 may reach the top bit.
  return AMCONTROL_USED | AMCONTROL_COLORINFO_PRESENT | chroma << 8 | range << 12 | matrix << 15 | primaries << 22 |
         transfer << 27;
}

// What a renderer lays its pictures out by: the subtype, the picture's
// size (its source rectangle, or the whole bitmap) and its shape. The frame
// time and the field order are learnt from the first pictures of a disc or
// a broadcast and change nothing of that: a type is never sent for them.
struct PictureShape {
  GUID subtype{};
  LONG width = 0, height = 0;
  AVRational aspect{0, 1};  // reduced; 0/1 for a header that tells none
  // Aspects are compared as fractions. av_cmp_q does not call 0/0 equal to itself, which is why an
  // absent aspect is held as 0/1: two headers without one then compare equal.
  bool operator==(const PictureShape& o) const {
    return IsEqualGUID(subtype, o.subtype) && width == o.width && height == o.height && av_cmp_q(aspect, o.aspect) == 0;
  }
};

// A format block that is neither of the two known headers, or is too short for its header, gives a
// shape with the subtype alone and a size of 0x0. The older header has no aspect, so its shape
// keeps 0/1.
PictureShape ShapeOf(const CMediaType& mt) {
  PictureShape shape;
  shape.subtype = *mt.Subtype();
  const BITMAPINFOHEADER* bih = nullptr;
  const RECT* rect = nullptr;
  if (IsEqualGUID(*mt.FormatType(), FORMAT_VideoInfo2) && mt.FormatLength() >= sizeof(VIDEOINFOHEADER2)) {
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.Format());
    bih = &vih->bmiHeader;
    rect = &vih->rcSource;
    // Reduced so that 32:18 and 16:9 become the same fraction. A zero in either half means that
    // the header gives no aspect.
    if (vih->dwPictAspectRatioX && vih->dwPictAspectRatioY)
      av_reduce(&shape.aspect.num, &shape.aspect.den, vih->dwPictAspectRatioX, vih->dwPictAspectRatioY, 1 << 24);
  } else if (IsEqualGUID(*mt.FormatType(), FORMAT_VideoInfo) && mt.FormatLength() >= sizeof(VIDEOINFOHEADER)) {
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.Format());
    bih = &vih->bmiHeader;
    rect = &vih->rcSource;
  }
  if (!bih) return shape;
  // An empty source rectangle stands for the whole bitmap. The bitmap's height may be negative to
  // mark top-down rows, so its size is taken without the sign.
  const bool whole = rect->right <= rect->left || rect->bottom <= rect->top;
  shape.width = whole ? bih->biWidth : rect->right - rect->left;
  shape.height = whole ? std::abs(bih->biHeight) : rect->bottom - rect->top;
  return shape;
}

}  // namespace

// A constructor that fails reports it through phr while the object is still returned, so a
// non-null result alone does not prove that the filter is usable.
CUnknown* WINAPI CLAVVideo::CreateInstance(LPUNKNOWN unk, HRESULT* phr) {
  auto* filter = new (std::nothrow) CLAVVideo(unk, phr);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

CLAVVideo::CLAVVideo(LPUNKNOWN unk, HRESULT* phr) : CTransformFilter(L"LAV Video Decoder", unk, CLSID_LAVVideo) {
  // One packet and one frame are reused for the whole life of the filter. Their contents are
  // released after each use, and CloseDecoder leaves the two holders alone.
  m_pkt = av_packet_alloc();
  m_frame = av_frame_alloc();
  if ((!m_pkt || !m_frame) && phr) *phr = E_OUTOFMEMORY;
}

CLAVVideo::~CLAVVideo() {
  CloseDecoder();
  av_packet_free(&m_pkt);
  av_frame_free(&m_frame);
}

STDMETHODIMP CLAVVideo::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  // The casts matter: each interface is a different base of the object with its own address, so a
  // plain this would hand out the wrong method table. What is not matched here is left to the base
  // class.
  if (riid == __uuidof(ILAVVideoSettings)) return GetInterface(static_cast<ILAVVideoSettings*>(this), ppv);
  if (riid == __uuidof(ILAVVideoStatus)) return GetInterface(static_cast<ILAVVideoStatus*>(this), ppv);
  if (riid == __uuidof(ILAVVideoHostCallback)) return GetInterface(static_cast<ILAVVideoHostCallback*>(this), ppv);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CLAVVideo::GetPages(CAUUID* pPages) { return SettingsPageList(CLSID_LAVVideoSettingsPage, pPages); }

// Makes both pins when one is first asked for. They have to exist before the base class runs,
// because it would otherwise make its own output pin, and FollowDecodedFormat casts m_pOutput to
// CLAVVideoOutputPin.
CBasePin* CLAVVideo::GetPin(int n) {
  {
    // Two threads asking for a pin at once would otherwise both find none and make two pairs.
    std::lock_guard<std::mutex> made(m_pinsMade);
    if (!m_pInput) {
      HRESULT hr = S_OK;
      m_pInput = new CTransformInputPin(L"Transform input pin", this, &hr, L"XForm In");
      m_pOutput = new CLAVVideoOutputPin(L"Transform output pin", this, &hr, L"XForm Out");
    }
  }
  return CTransformFilter::GetPin(n);
}

// Enlarges the buffers of a connected pin in mid-stream, without reconnecting. Buffers that are
// large enough already are left untouched, so a change to a smaller picture costs nothing.
HRESULT CLAVVideoOutputPin::GrowBuffers(long size) {
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  ALLOCATOR_PROPERTIES props{};
  HRESULT hr = m_pAllocator->GetProperties(&props);
  if (FAILED(hr)) return hr;
  if (props.cbBuffer >= size) return S_OK;
  // The buffers are made again only once every sample is back. Downstream
  // holds at most the picture it shows, given back as it shows the next or
  // as it flushes or stops, so the wait is short; one that lasts leaves the
  // old size in place.
  m_pAllocator->Decommit();
  // Only the size changes; the count and alignment come from the properties just read. An
  // allocator refuses new properties while it is committed, hence the Decommit first.
  props.cbBuffer = size;
  ALLOCATOR_PROPERTIES actual{};
  // Waits one millisecond or more between tries, so about two seconds at the least before giving
  // up. An error other than outstanding buffers ends the wait at once.
  for (int tries = 0; tries < 2000; ++tries) {
    hr = m_pAllocator->SetProperties(&props, &actual);
    if (hr != VFW_E_BUFFERS_OUTSTANDING) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Committed again even when the new size was refused. Left decommitted, the allocator would fail
  // every later request for a buffer, and the old type could not go on either.
  const HRESULT committed = m_pAllocator->Commit();
  if (FAILED(hr)) return hr;
  if (FAILED(committed)) return committed;
  // An allocator may report success and still grant less than was asked, so the granted size
  // decides.
  return actual.cbBuffer >= size ? S_OK : E_OUTOFMEMORY;
}

// Tries the type without opening anything: the major type must be video, the format block must
// translate to a codec libavcodec has, and the size must be known. The parameters are a temporary
// copy, freed on both outcomes.
HRESULT CLAVVideo::CheckInputType(const CMediaType* mt) {
  if (!IsVideoMajor(*mt->Type())) return VFW_E_TYPE_NOT_ACCEPTED;
  AVCodecParameters* par = avcodec_parameters_alloc();
  if (!par) return E_OUTOFMEMORY;
  bool ok = CodecParametersFromMediaType(*mt, par) && avcodec_find_decoder(par->codec_id) && par->width > 0 &&
            par->height > 0;
  const int setting = ok ? SettingOf(par->codec_id) : -1;
  // A setting of -1 means that the codec has no switch, and must not be used as an index.
  if (setting >= 0 && !m_settings.codecs[setting]) ok = false;
  avcodec_parameters_free(&par);
  return ok ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// May be called in any state and more than once, since each pointer is null afterwards. The libav
// calls that take the address clear it themselves; the parser and the scaler are cleared by hand.
void CLAVVideo::CloseDecoder() {
  if (m_parser) av_parser_close(m_parser);
  m_parser = nullptr;
  avcodec_free_context(&m_ctx);
  m_deinterlacer.Reset();
  av_frame_free(&m_planar);
  sws_freeContext(m_sws);
  m_sws = nullptr;
}

// Replaces whatever decoder is open. On failure m_ctx is left null, which the other methods read
// as no input. On success the picture size, format, timing and colour members are set again from
// the new type, so nothing of the previous stream remains in them.
HRESULT CLAVVideo::OpenDecoder(const CMediaType& mt) {
  CloseDecoder();
  AVCodecParameters* par = avcodec_parameters_alloc();
  if (!par) return E_OUTOFMEMORY;
  if (!CodecParametersFromMediaType(mt, par)) {
    avcodec_parameters_free(&par);
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  m_ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  const bool copied = m_ctx && avcodec_parameters_to_context(m_ctx, par) >= 0;
  avcodec_parameters_free(&par);
  if (!copied) {
    CloseDecoder();
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Has to be set before the decoder is opened. With it, the best-effort time stamps of decoded
  // frames come out in 100 ns units and DeliverFrame can use them directly.
  m_ctx->pkt_timebase = {1, static_cast<int>(kUnits)};
  const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
  // Zero in the settings means automatic: one thread per processor, but at most 16. On 24
  // processors that gives 16, while an explicit 24 is taken as it is. A new setting waits for the
  // next opening.
  m_ctx->thread_count = static_cast<int>(m_settings.numThreads ? m_settings.numThreads : std::min(cpus, 16u));
  m_ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  if (avcodec_open2(m_ctx, codec, nullptr) < 0) {
    CloseDecoder();
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Streams whose samples need not be whole pictures: cut from discs and
  // program streams, or MPEG-2 video whose sequence header is in the stream
  // (a transport stream's demultiplexer hands out its packets' payloads).
  const bool mpeg2InStream = IsEqualGUID(mt.subtype, MEDIASUBTYPE_MPEG2_VIDEO) &&
                             !IsEqualGUID(mt.formattype, FORMAT_MPEG2Video) && !m_ctx->extradata_size;
  if (IsEqualGUID(mt.majortype, MEDIATYPE_DVD_ENCRYPTED_PACK) || IsEqualGUID(mt.majortype, MEDIATYPE_MPEG2_PES) ||
      IsEqualGUID(mt.majortype, MEDIATYPE_MPEG2_PACK) || mpeg2InStream)
    m_parser = av_parser_init(codec->id);
  m_width = m_ctx->width;
  m_height = m_ctx->height;
  m_sar = m_ctx->sample_aspect_ratio;
  m_typePending = false;
  // The pixel format is often unknown until a picture is decoded, yet the output pin needs types
  // to offer. 8-bit 4:2:0 is assumed meanwhile, and DeliverPicture corrects it at the first
  // picture that differs.
  m_decodedFormat = m_ctx->pix_fmt != AV_PIX_FMT_NONE ? m_ctx->pix_fmt : AV_PIX_FMT_YUV420P;

  // Frame rate, aspect ratio and interlacing as the input type says them.
  m_frameDuration = 0;
  m_aspect = {0, 1};
  m_interlaceFlags = 0;
  const VIDEOINFOHEADER2* vih2 = nullptr;
  if (IsEqualGUID(mt.formattype, FORMAT_VideoInfo2) && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
    vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
  // MPEG2VIDEOINFO begins with a VIDEOINFOHEADER2, and nothing beyond that part is read here, so
  // checking for the size of the header is enough.
  if (IsEqualGUID(mt.formattype, FORMAT_MPEG2Video) && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
    vih2 = &reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat)->hdr;
  if (vih2) {
    m_frameDuration = vih2->AvgTimePerFrame;
    // Without this the aspect stays 0/1, and FillOutputType works it out from the picture size and
    // the sample aspect ratio.
    if (m_settings.streamAR && vih2->dwPictAspectRatioX && vih2->dwPictAspectRatioY)
      m_aspect = {static_cast<int>(vih2->dwPictAspectRatioX), static_cast<int>(vih2->dwPictAspectRatioY)};
    m_interlaceFlags = vih2->dwInterlaceFlags;
  } else if (IsEqualGUID(mt.formattype, FORMAT_VideoInfo) && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    m_frameDuration = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame;
  }
  // 400000 units are 40 ms, or 25 pictures a second. The duration must be positive: stop times are
  // built from it, and DeliverPicture drops a picture whose stop is not above zero.
  if (m_frameDuration <= 0) m_frameDuration = 400000;
  // Taken once for each opening, so the output type and the conversion in SetConversionRanges go
  // by the same colour description.
  m_colorFlags = ColorFlags(m_ctx);
  return S_OK;
}

// Lists the output formats for the current decoded format in order of preference. The list follows
// m_decodedFormat, so it may change in mid-stream; GetMediaType, CheckTransform and
// FollowDecodedFormat each ask for it anew.
std::vector<LAVOutPixFmts> CLAVVideo::Candidates() const {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(m_decodedFormat);
  const int depth = d ? d->comp[0].depth : 8;
  const bool rgb = d && (d->flags & AV_PIX_FMT_FLAG_RGB);
  // The pair tells the chroma layout: 1 and 1 is 4:2:0, 1 and 0 is 4:2:2, and 0 and 0 is full
  // chroma. A format libav cannot describe is treated as 8-bit 4:2:0.
  const int cw = d ? d->log2_chroma_w : 1, ch = d ? d->log2_chroma_h : 1;
  std::vector<LAVOutPixFmts> order;
  using F = LAVOutPixFmts;
  if (rgb)
    order = {F::LAVOutPixFmt_RGB32, F::LAVOutPixFmt_RGB24, F::LAVOutPixFmt_AYUV,
             F::LAVOutPixFmt_YV24,  F::LAVOutPixFmt_NV12,  F::LAVOutPixFmt_YV12};
  // Deep RGB keeps its depth in RGB48 where the renderer takes it.
  if (rgb && depth > 8) order.insert(order.begin(), F::LAVOutPixFmt_RGB48);
  else if (cw == 1 && ch == 1)
    order = depth > 8 ? std::vector<F>{F::LAVOutPixFmt_P010, F::LAVOutPixFmt_P016, F::LAVOutPixFmt_NV12,
                                       F::LAVOutPixFmt_YV12, F::LAVOutPixFmt_YUY2, F::LAVOutPixFmt_RGB32}
                      : std::vector<F>{F::LAVOutPixFmt_NV12, F::LAVOutPixFmt_YV12,  F::LAVOutPixFmt_YUY2,
                                       F::LAVOutPixFmt_UYVY, F::LAVOutPixFmt_RGB32, F::LAVOutPixFmt_RGB24};
  else if (cw == 1 && ch == 0)
    order = depth > 8
                ? std::vector<F>{F::LAVOutPixFmt_P210, F::LAVOutPixFmt_P216, F::LAVOutPixFmt_v210, F::LAVOutPixFmt_YUY2,
                                 F::LAVOutPixFmt_P010, F::LAVOutPixFmt_NV12, F::LAVOutPixFmt_RGB32}
                : std::vector<F>{F::LAVOutPixFmt_YUY2, F::LAVOutPixFmt_UYVY, F::LAVOutPixFmt_YV16,
                                 F::LAVOutPixFmt_NV12, F::LAVOutPixFmt_YV12, F::LAVOutPixFmt_RGB32};
  else if (depth > 8)
    order = {depth > 10 ? F::LAVOutPixFmt_Y416 : F::LAVOutPixFmt_Y410,
             depth > 10 ? F::LAVOutPixFmt_Y410 : F::LAVOutPixFmt_Y416,
             F::LAVOutPixFmt_v410,
             F::LAVOutPixFmt_AYUV,
             F::LAVOutPixFmt_YV24,
             F::LAVOutPixFmt_RGB32,
             F::LAVOutPixFmt_YUY2,
             F::LAVOutPixFmt_NV12};
  else
    order = {F::LAVOutPixFmt_AYUV, F::LAVOutPixFmt_YV24, F::LAVOutPixFmt_RGB32,
             F::LAVOutPixFmt_YUY2, F::LAVOutPixFmt_NV12, F::LAVOutPixFmt_YV12};
  // Deep YUV may go out as deep RGB, after every format of its own kind.
  if (!rgb && depth > 8) order.push_back(F::LAVOutPixFmt_RGB48);
  // The preference order is kept; a format drops out if its switch is off or libav lacks its pixel
  // format.
  std::vector<LAVOutPixFmts> out;
  for (auto f : order) {
    const OutFormat* of = Describe(f);
    if (of && m_settings.pixFmt[f] && AvFormat(*of) != AV_PIX_FMT_NONE) out.push_back(f);
  }
  // Nothing the settings allow fits: the first the decoder can write at all.
  if (out.empty()) {
    for (auto f : order)
      if (const OutFormat* of = Describe(f); of && m_settings.pixFmt[f]) {
        if (AvFormat(*of) != AV_PIX_FMT_NONE) out.push_back(f);
      }
    // Keeps the list from being empty, so the output pin has a type to offer even with every
    // format switched off.
    if (out.empty()) out.push_back(LAVOutPixFmt_NV12);
  }
  return out;
}

// Builds a complete output type from the current picture members and changes no state, which lets
// CheckTransform and SetMediaType use it just to learn a format's subtype. It fails for an id
// outside the table, before a size is known, or when the format block cannot be allocated.
bool CLAVVideo::FillOutputType(LAVOutPixFmts id, bool header2, CMediaType* mt) const {
  const OutFormat* f = Describe(id);
  if (!f || m_width <= 0 || m_height <= 0) return false;
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Video);
  // The two BI_RGB entries share a fourcc of 0, so the bit count tells them apart.
  const GUID subtype = f->fourcc ? FourccSubtype(f->fourcc) : f->bits == 32 ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_RGB24;
  mt->SetSubtype(&subtype);
  mt->SetTemporalCompression(FALSE);
  BITMAPINFOHEADER bih{};
  bih.biSize = sizeof(BITMAPINFOHEADER);
  bih.biWidth = m_width;
  // The positive height means bottom-up rows for BI_RGB, which is how Planes lays those out. The
  // two must change together.
  bih.biHeight = m_height;
  bih.biPlanes = 1;
  bih.biBitCount = f->bits;
  bih.biCompression = f->fourcc ? f->fourcc : BI_RGB;
  bih.biSizeImage = ImageSize(*f, m_width, m_height);
  mt->SetSampleSize(bih.biSizeImage);
  const RECT rect{0, 0, m_width, m_height};
  if (header2) {
    auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
    if (!vih) return false;
    // The allocated block holds arbitrary bytes, and several header fields are not set below, so
    // it is cleared first.
    std::memset(vih, 0, sizeof(*vih));
    vih->rcSource = vih->rcTarget = rect;
    vih->AvgTimePerFrame = m_frameDuration;
    // Deinterlaced pictures are whole frames; a picture per field doubles
    // the rate of an interlaced stream.
    const DeinterlaceChoice deint = Deinterlacing();
    vih->dwInterlaceFlags = deint.Off() ? m_interlaceFlags : 0;
    // At 25 frames a second this turns 400000 into 200000, matching the two pictures that come
    // from each interlaced frame. Progressive streams keep their full duration.
    if (!deint.Off() && deint.output == DeintOutput_FramePerField && StreamInterlaced())
      vih->AvgTimePerFrame = m_frameDuration / 2;
    // An aspect from the input type wins. Otherwise it is the picture size times the shape of a
    // sample: 720x576 with samples of 64:45 gives 46080:25920, reduced to 16:9. An unknown sample
    // shape counts as square.
    AVRational ar = m_aspect;
    if (ar.num <= 0 || ar.den <= 0) {
      const AVRational sar = m_sar.num > 0 && m_sar.den > 0 ? m_sar : AVRational{1, 1};
      av_reduce(&ar.num, &ar.den, static_cast<std::int64_t>(m_width) * sar.num,
                static_cast<std::int64_t>(m_height) * sar.den, 1 << 24);
    }
    vih->dwPictAspectRatioX = static_cast<DWORD>(ar.num);
    vih->dwPictAspectRatioY = static_cast<DWORD>(ar.den);
    vih->dwControlFlags = m_colorFlags;
    vih->bmiHeader = bih;
    mt->SetFormatType(&FORMAT_VideoInfo2);
  } else {
    // This older header has no fields for aspect, interlacing or colour, so they are lost when a
    // pin settles on it.
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (!vih) return false;
    std::memset(vih, 0, sizeof(*vih));
    vih->rcSource = vih->rcTarget = rect;
    vih->AvgTimePerFrame = m_frameDuration;
    vih->bmiHeader = bih;
    mt->SetFormatType(&FORMAT_VideoInfo);
  }
  return true;
}

HRESULT CLAVVideo::GetMediaType(int position, CMediaType* mt) {
  if (!m_pInput || !m_pInput->IsConnected() || !m_ctx) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  // Each format takes two positions, first with the newer header and then with the older.
  // Positions 0 and 1 are the first candidate, 2 and 3 the second, so six candidates answer
  // positions 0 to 11.
  const auto candidates = Candidates();
  const auto index = static_cast<std::size_t>(position / 2);
  if (index >= candidates.size()) return VFW_S_NO_MORE_ITEMS;
  return FillOutputType(candidates[index], position % 2 == 0, mt) ? S_OK : E_FAIL;
}

// Accepts a type by its header, size and subtype alone; frame time, aspect and colour flags are
// not compared. The input type is ignored because m_ctx and the picture members already describe
// the input.
HRESULT CLAVVideo::CheckTransform(const CMediaType*, const CMediaType* out) {
  if (!IsEqualGUID(*out->Type(), MEDIATYPE_Video) || !m_ctx) return VFW_E_TYPE_NOT_ACCEPTED;
  const BITMAPINFOHEADER* bih = nullptr;
  if (IsEqualGUID(*out->FormatType(), FORMAT_VideoInfo2) && out->FormatLength() >= sizeof(VIDEOINFOHEADER2))
    bih = &reinterpret_cast<const VIDEOINFOHEADER2*>(out->Format())->bmiHeader;
  else if (IsEqualGUID(*out->FormatType(), FORMAT_VideoInfo) && out->FormatLength() >= sizeof(VIDEOINFOHEADER))
    bih = &reinterpret_cast<const VIDEOINFOHEADER*>(out->Format())->bmiHeader;
  // A renderer may ask for a bitmap wider than the picture to suit its own row length, so a larger
  // width passes. The height must match, but its sign may differ.
  if (!bih || bih->biWidth < m_width || std::abs(bih->biHeight) != m_height) return VFW_E_TYPE_NOT_ACCEPTED;
  for (auto f : Candidates()) {
    CMediaType ours;
    if (FillOutputType(f, true, &ours) && IsEqualGUID(*ours.Subtype(), *out->Subtype())) return S_OK;
  }
  return VFW_E_TYPE_NOT_ACCEPTED;
}

// For the input this opens the decoder. For the output it records what DeliverPicture needs:
// format, stride and target size. Any output header other than VideoInfo2 is read as VideoInfo, so
// the type must have passed a check like that of CheckTransform first.
HRESULT CLAVVideo::SetMediaType(PIN_DIRECTION dir, const CMediaType* mt) {
  if (dir == PINDIR_INPUT) return OpenDecoder(*mt);
  // Looks through the whole table and not through Candidates, so the format is found even if the
  // current picture would not offer it.
  for (const auto& f : kOutFormats) {
    CMediaType ours;
    if (FillOutputType(f.id, true, &ours) && IsEqualGUID(*ours.Subtype(), *mt->Subtype())) m_outFormat = f.id;
  }
  const BITMAPINFOHEADER* bih = IsEqualGUID(*mt->FormatType(), FORMAT_VideoInfo2)
                                    ? &reinterpret_cast<const VIDEOINFOHEADER2*>(mt->Format())->bmiHeader
                                    : &reinterpret_cast<const VIDEOINFOHEADER*>(mt->Format())->bmiHeader;
  m_outStride = std::max<LONG>(bih->biWidth, m_width);
  // The picture of the type: its source rectangle, or the whole bitmap.
  const RECT& rect = IsEqualGUID(*mt->FormatType(), FORMAT_VideoInfo2)
                         ? reinterpret_cast<const VIDEOINFOHEADER2*>(mt->Format())->rcSource
                         : reinterpret_cast<const VIDEOINFOHEADER*>(mt->Format())->rcSource;
  const bool whole = rect.right <= rect.left || rect.bottom <= rect.top;
  // This is the size the scaler writes, and it may differ from the decoded size. A picture that
  // changes size under an old type is then scaled to fit it.
  m_outWidth = whole ? bih->biWidth : rect.right - rect.left;
  m_outHeight = whole ? std::abs(bih->biHeight) : rect.bottom - rect.top;
  // Never below the picture width, as the rows are written at full width. A bitmap 1984 wide with
  // a 1920-pixel source rectangle gives rows of 1984 pixels, the last 64 of them outside the
  // picture.
  m_outStride = std::max<LONG>(bih->biWidth, m_outWidth);
  // The scaler was built for the previous target. With the pointer null, DeliverPicture builds
  // another before the next picture.
  sws_freeContext(m_sws);
  m_sws = nullptr;
  return S_OK;
}

HRESULT CLAVVideo::BreakConnect(PIN_DIRECTION dir) {
  if (dir == PINDIR_INPUT) CloseDecoder();
  // A pending type was agreed with the pin now leaving, and must not be attached to samples for
  // another one.
  m_typePending = false;
  return S_OK;
}

HRESULT CLAVVideo::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
  const OutFormat* f = Describe(m_outFormat);
  if (!f) return E_UNEXPECTED;
  // Requests already made in props are only raised. The size is reckoned with the stride, because
  // rows can be longer than the picture is wide.
  props->cBuffers = std::max<LONG>(props->cBuffers, 4);
  props->cbBuffer = std::max<LONG>(props->cbBuffer, static_cast<LONG>(ImageSize(*f, m_outStride, m_outHeight)));
  if (props->cbAlign <= 0) props->cbAlign = 1;
  return SetAllocatorPropertiesChecked(alloc, props);
}

// Drops pictures held for reordering or by decoding threads, which belong to the run now ending.
HRESULT CLAVVideo::StopStreaming() {
  if (m_ctx) avcodec_flush_buffers(m_ctx);
  m_deinterlacer.Reset();
  // INT64_MIN marks that no picture has gone out yet. DeliverFrame then starts a stream without
  // time stamps at 0.
  m_next = INT64_MIN;
  m_discontinuity = true;
  return S_OK;
}

// A parser keeps the bytes of an unfinished picture, and libavcodec has no call to empty it, so it
// is closed and made again. Otherwise those bytes would be joined to data from after the seek.
void CLAVVideo::ResetParser() {
  if (!m_parser || !m_ctx) return;
  const AVCodecID id = m_ctx->codec_id;
  av_parser_close(m_parser);
  m_parser = av_parser_init(id);
}

HRESULT CLAVVideo::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  {
    // Holding the receive lock keeps Receive from using the decoder while it is emptied. The lock
    // is released before the base class passes the segment on.
    CAutoLock lock(&m_csReceive);
    ResetParser();
    if (m_ctx) avcodec_flush_buffers(m_ctx);
    m_deinterlacer.Reset();
    m_next = INT64_MIN;
    m_discontinuity = true;
  }
  return CTransformFilter::NewSegment(start, stop, rate);
}

HRESULT CLAVVideo::EndFlush() {
  {
    // The state is cleared before the base class tells downstream that the flush is over, so the
    // first picture after it cannot come from before it.
    CAutoLock lock(&m_csReceive);
    ResetParser();
    if (m_ctx) avcodec_flush_buffers(m_ctx);
    m_deinterlacer.Reset();
    m_next = INT64_MIN;
    m_discontinuity = true;
  }
  return CTransformFilter::EndFlush();
}

// Empties the stages in the order data runs through them: parser, decoder, deinterlacer. Each may
// release pictures into the next, and the end is passed on only after the last of them has gone
// out.
HRESULT CLAVVideo::EndOfStream() {
  // Pictures still held for reordering or in other threads go out first.
  if (m_ctx) {
    // The parser's last picture has no start code after it to end it.
    if (m_parser) ParseAndDecode(nullptr, 0, AV_NOPTS_VALUE, false);
    // A null packet tells the decoder that no more input comes, so it gives up the pictures it
    // holds back.
    Decode(nullptr);
    // A drained decoder refuses further packets until it is flushed. This makes it usable again if
    // data follows the end of the stream.
    avcodec_flush_buffers(m_ctx);
    // The deinterlacer holds a picture to see the next one's fields.
    std::vector<DeinterlacedPicture> pictures;
    m_deinterlacer.Push(nullptr, Deinterlacing(), StreamInterlaced(), m_frameDuration, pictures);
    DeliverDeinterlaced(pictures);
  }
  return CTransformFilter::EndOfStream();
}

// Takes one compressed sample and decodes it before returning, so the samples it produces are
// delivered on the calling thread. A media type attached to the sample marks a change of input and
// is handled before the sample's data.
HRESULT CLAVVideo::Receive(IMediaSample* sample) {
  AM_MEDIA_TYPE* mt = nullptr;
  if (sample->GetMediaType(&mt) == S_OK && mt) {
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
  // An empty sample is accepted and ignored. It must not reach ParseAndDecode, where a size of 0
  // means the end of the stream.
  if (size <= 0) return S_OK;
  REFERENCE_TIME start = 0, stop = 0;
  const HRESULT times = sample->GetTime(&start, &stop);
  // A sample with a start time but no stop time is still usable, since stop times are worked out
  // from the frame duration.
  const int64_t pts = times == S_OK || times == VFW_S_NO_STOP_TIME ? start : AV_NOPTS_VALUE;
  if (m_parser) return ParseAndDecode(data, static_cast<int>(size), pts, sample->IsSyncPoint() == S_OK);
  // The bytes are copied because libavcodec may read somewhat past the end of a packet.
  // av_new_packet adds the padding for that, which a sample's buffer does not promise.
  if (av_new_packet(m_pkt, static_cast<int>(size)) < 0) return E_OUTOFMEMORY;
  std::memcpy(m_pkt->data, data, static_cast<std::size_t>(size));
  m_pkt->pts = pts;
  if (sample->IsSyncPoint() == S_OK) m_pkt->flags |= AV_PKT_FLAG_KEY;
  HRESULT hr = Decode(m_pkt);
  av_packet_unref(m_pkt);
  return hr;
}

// Cuts a run of bytes into whole pictures and decodes each. One call may yield none, when a
// picture is still incomplete, or several. The unfinished rest stays in m_parser for the next
// call.
HRESULT CLAVVideo::ParseAndDecode(const BYTE* data, int size, int64_t pts, bool key) {
  HRESULT result = S_OK;
  // Called with size 0, the loop makes a single pass, which lets the parser give up the last
  // picture it holds.
  bool flushing = size == 0;
  do {
    uint8_t* out = nullptr;
    int outSize = 0;
    const int used = av_parser_parse2(m_parser, m_ctx, &out, &outSize, data, size, pts, AV_NOPTS_VALUE, 0);
    if (used < 0) return result;
    data += used;
    size -= used;
    // A time stamp belongs to the picture that starts in its piece.
    pts = AV_NOPTS_VALUE;
    if (outSize > 0) {
      if (av_new_packet(m_pkt, outSize) < 0) return E_OUTOFMEMORY;
      std::memcpy(m_pkt->data, out, static_cast<std::size_t>(outSize));
      // The parser reports the time of the piece in which this picture began, which may have come
      // with an earlier sample.
      m_pkt->pts = m_parser->pts;
      if (key || m_parser->key_frame == 1) m_pkt->flags |= AV_PKT_FLAG_KEY;
      HRESULT hr = Decode(m_pkt);
      av_packet_unref(m_pkt);
      // A failed picture does not stop the loop, as the remaining bytes still have to reach the
      // parser. The last failure is returned.
      if (FAILED(hr)) result = hr;
    }
    if (flushing) break;
  } while (size > 0);
  return result;
}

// Sends one packet and delivers the pictures that are ready, which are often those of earlier
// packets. A packet the decoder rejects is not returned as an error; the result reports failures
// of delivery.
HRESULT CLAVVideo::Decode(AVPacket* pkt) {
  HRESULT result = S_OK;
  auto drain = [&] {
    // Runs until the decoder has no picture ready. It goes on after a failed delivery, because
    // frames left inside would keep the decoder from taking the next packet.
    while (avcodec_receive_frame(m_ctx, m_frame) >= 0) {
      HRESULT hr = DeliverFrame(m_frame);
      av_frame_unref(m_frame);
      if (FAILED(hr)) result = hr;
    }
  };
  // A null packet starts draining. The bounded retries below keep a decoder that goes on refusing
  // from looping for ever.
  int err = avcodec_send_packet(m_ctx, pkt);
  // A decoder whose pictures are all in use takes the packet once they are out.
  for (int tries = 0; err == AVERROR(EAGAIN) && tries < 64; ++tries) {
    drain();
    err = avcodec_send_packet(m_ctx, pkt);
  }
  // A damaged picture is skipped; the decoder recovers at the next key frame.
  if (err < 0 && err != AVERROR_EOF) m_discontinuity = true;
  drain();
  return result;
}

// Reads the scaler's settings, changes ranges and matrix, and writes the rest back as they were.
// It must run after each sws_getContext, since a new scaler starts with defaults.
void CLAVVideo::SetConversionRanges(const AVFrame* frame, bool rgbOut) {
  int* inverse = nullptr;
  int* table = nullptr;
  int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
  if (sws_getColorspaceDetails(m_sws, &inverse, &srcRange, &table, &dstRange, &brightness, &contrast, &saturation) < 0)
    return;  // RGB to RGB: nothing to say
  const AVPixFmtDescriptor* in = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  if (in && !(in->flags & AV_PIX_FMT_FLAG_RGB)) {
    // A picture tagged full range is full range whatever its pixel format.
    if (frame->color_range == AVCOL_RANGE_JPEG) srcRange = 1;
    // With no matrix given, the scaler's default stays. The RGB colour space has no YUV
    // coefficients, so it is passed over too.
    if (frame->colorspace != AVCOL_SPC_UNSPECIFIED && frame->colorspace != AVCOL_SPC_RGB)
      inverse = const_cast<int*>(sws_getCoefficients(frame->colorspace));
  }
  // DeliverPicture applies this after scaling. With a setting of 0 a limited-range picture gets
  // video levels and a full-range one does not; 1 asks for them regardless.
  m_rgbTvLevels = false;
  if (rgbOut) {
    // libswscale writes RGB at full levels; the settings may ask for the
    // video levels (16-235), or for the picture's own.
    m_rgbTvLevels = m_settings.rgbRange == 1 || (m_settings.rgbRange == 0 && srcRange == 0);
  } else {
    // YUV keeps the range the output type announces.
    dstRange = ((m_colorFlags >> 12) & 0x7) == 1 ? 1 : 0;
  }
  sws_setColorspaceDetails(m_sws, inverse, srcRange, table, dstRange, brightness, contrast, saturation);
}

// Works in place on the picture's own rows. The stride may be negative, as it is for bottom-up
// bitmaps, where rows points at the picture's first line and the last one in memory.
void CLAVVideo::CompressToTvLevels(std::uint8_t* rows, int stride, int height, int bytesPerPixel) const {
  if (bytesPerPixel == 6) {
    // 16-235 in 16 bits: 4096-60160.
    for (int y = 0; y < height; ++y) {
      std::uint8_t* p = rows + static_cast<std::ptrdiff_t>(y) * stride;
      for (int i = 0; i < m_outWidth * 3; ++i, p += 2) {
        const std::uint32_t v = p[0] | std::uint32_t{p[1]} << 8;
        // Adding 32767 rounds to nearest. 65535 becomes 4096 + 56064 = 60160. The largest product,
        // 65535 * 56064, is about 3.67 thousand million and still fits 32 unsigned bits.
        const std::uint32_t tv = 4096 + (v * 56064 + 32767) / 65535;
        p[0] = static_cast<std::uint8_t>(tv);
        p[1] = static_cast<std::uint8_t>(tv >> 8);
      }
    }
    return;
  }
  std::uint8_t map[256];
  // Worked out once for each picture instead of for each sample: 0 becomes 16, 128 becomes 126 and
  // 255 becomes 235.
  for (int v = 0; v < 256; ++v) map[v] = static_cast<std::uint8_t>(16 + (v * 219 + 127) / 255);
  const int colours = std::min(bytesPerPixel, 3);  // the fourth byte of RGB32 is not a colour
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = rows + static_cast<std::ptrdiff_t>(y) * stride;
    // Walks the picture width and not the stride, so padding at the end of a row is left alone.
    for (int x = 0; x < m_outWidth; ++x, p += bytesPerPixel)
      for (int c = 0; c < colours; ++c) p[c] = map[p[c]];
  }
}

// Built anew for each picture, so a changed setting acts on the next one. The values are matched
// to the members by position, so their order here must follow the struct.
DeinterlaceChoice CLAVVideo::Deinterlacing() const {
  return DeinterlaceChoice{m_settings.swDeintMode, m_settings.deintMode, m_settings.deintFieldOrder,
                           m_settings.swDeintOutput};
}

// Either source is enough: the flags of the input type, or the field order the decoder has found.
// The answer can therefore change after the first pictures.
bool CLAVVideo::StreamInterlaced() const {
  return (m_interlaceFlags & AMINTERLACE_IsInterlaced) != 0 ||
         (m_ctx && m_ctx->field_order != AV_FIELD_UNKNOWN && m_ctx->field_order != AV_FIELD_PROGRESSIVE);
}

HRESULT CLAVVideo::DeliverFrame(AVFrame* frame) {
  REFERENCE_TIME start = frame->best_effort_timestamp;
  // A picture without a time follows on from the last one. At 40 ms a picture, one at 400000 sets
  // m_next to 800000, and that is where an untimed successor starts.
  if (start == AV_NOPTS_VALUE) start = m_next == INT64_MIN ? 0 : m_next;
  const DeinterlaceChoice choice = Deinterlacing();
  if (!choice.Off()) {
    // The deinterlacer takes its time from pts, so the time settled above is put there.
    frame->pts = start;
    std::vector<DeinterlacedPicture> pictures;
    if (m_deinterlacer.Push(frame, choice, StreamInterlaced(), m_frameDuration, pictures)) {
      // Counts one whole frame even if two pictures come out of it, because each of those covers a
      // single field.
      m_next = start + m_frameDuration;
      return DeliverDeinterlaced(pictures);
    }
    // A deinterlacer libavfilter cannot set up for this picture: the
    // picture goes out as it is rather than not at all.
  }
  const REFERENCE_TIME stop = start + m_frameDuration;
  m_next = stop;
  return DeliverPicture(frame, start, stop);
}

// Offers downstream a type that fits the picture members just changed. If no candidate is
// accepted, the old type stays and the scaler fits the new pictures into it.
void CLAVVideo::FollowDecodedFormat() {
  IPin* peer = m_pOutput ? m_pOutput->GetConnected() : nullptr;
  if (!peer) return;
  // The format going out now first, in the header it went out in.
  const bool header2 = IsEqualGUID(*m_pOutput->CurrentMediaType().FormatType(), FORMAT_VideoInfo2);
  std::vector<LAVOutPixFmts> order = Candidates();
  // The current format is tried first so that a change of depth alone does not disturb the
  // renderer. NV12 going out stays NV12 when the stream turns from 8 to 10 bits, as its shape is
  // the same.
  if (auto at = std::find(order.begin(), order.end(), m_outFormat); at != order.end()) order.erase(at);
  order.insert(order.begin(), m_outFormat);
  const PictureShape current = ShapeOf(m_pOutput->CurrentMediaType());
  for (LAVOutPixFmts f : order) {
    CMediaType mt;
    if (!FillOutputType(f, header2, &mt)) continue;
    // Nothing to say when the pictures still fit the type going out.
    if (f == m_outFormat && ShapeOf(mt) == current) return;
    // Downstream that cannot take the type mid-stream keeps the old one.
    if (peer->QueryAccept(&mt) != S_OK) continue;
    // The buffers grow before the type is recorded. Should that fail, the old type and the old
    // buffers still belong together.
    if (FAILED(static_cast<CLAVVideoOutputPin*>(m_pOutput)->GrowBuffers(static_cast<long>(mt.GetSampleSize())))) return;
    // Setting the type on the pin brings this filter's SetMediaType into play, which updates the
    // format, stride and size. Downstream learns of the change from the next sample, which carries
    // m_pendingType.
    m_pOutput->SetMediaType(&mt);
    m_pendingType = mt;
    m_typePending = true;
    return;
  }
}

// Takes ownership of the frames and frees them even when delivery has failed. After the first
// failure the rest are freed without being sent.
HRESULT CLAVVideo::DeliverDeinterlaced(std::vector<DeinterlacedPicture>& pictures) {
  HRESULT result = S_OK;
  for (DeinterlacedPicture& p : pictures) {
    // A picture without a time starts where the one before it stopped, so a pair made from one
    // frame stays in sequence.
    const REFERENCE_TIME start = p.frame->pts != AV_NOPTS_VALUE ? p.frame->pts : m_lastDeinterlacedStop;
    const REFERENCE_TIME stop = start + (p.duration > 0 ? p.duration : m_frameDuration);
    m_lastDeinterlacedStop = stop;
    if (SUCCEEDED(result)) result = DeliverPicture(p.frame, start, stop);
    av_frame_free(&p.frame);
  }
  return result;
}

// Converts one picture and sends it. Changes of size, format or shape are settled first, since
// they decide the scaler and the layout. The caller keeps the frame.
HRESULT CLAVVideo::DeliverPicture(AVFrame* frame, REFERENCE_TIME start, REFERENCE_TIME stop) {
  // Before the segment's start (an exact seek lands between key frames):
  // only the picture showing at the start is delivered.
  if (stop <= 0) return S_OK;

  const bool sizeChanged = frame->width != m_width || frame->height != m_height;
  const AVRational sar = frame->sample_aspect_ratio;
  // A sample shape with a zero in it is unknown and does not count as a change, so a picture
  // without one cannot wipe out the shape already known.
  const bool sarChanged = sar.num > 0 && sar.den > 0 && av_cmp_q(sar, m_sar) != 0;
  if (sizeChanged || frame->format != m_decodedFormat || sarChanged) {
    // A new picture size, shape or format: from the first picture on when
    // the input type announced another (a broadcast's demultiplexer does),
    // or mid-stream.
    m_width = frame->width;
    m_height = frame->height;
    m_decodedFormat = static_cast<AVPixelFormat>(frame->format);
    if (sar.num > 0 && sar.den > 0) m_sar = sar;
    // The aspect the input type gave was for the size it announced.
    if (sizeChanged) m_aspect = {0, 1};
    // The scaler is tied to the old source size and format. It is dropped here even if the output
    // type then stays as it is.
    sws_freeContext(m_sws);
    m_sws = nullptr;
    FollowDecodedFormat();
  }
  const OutFormat* f = Describe(m_outFormat);
  if (!f) return E_UNEXPECTED;
  if (!m_sws) {
    // Built on first use after a change. Source and target sizes are separate, so the same call
    // covers plain conversion and scaling.
    m_sws = sws_getContext(m_width, m_height, m_decodedFormat, m_outWidth, m_outHeight, AvFormat(*f), SWS_BICUBIC,
                           nullptr, nullptr, nullptr);
    if (!m_sws) return E_FAIL;
    SetConversionRanges(frame, IsRgb(*f));
  }
  IMediaSample* out = nullptr;
  // Waits for a free buffer and fails once the allocator is decommitted, as on a stop or flush.
  // That error goes back to the caller.
  HRESULT hr = m_pOutput->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  const DWORD needed = ImageSize(*f, m_outStride, m_outHeight);
  // Downstream may have provided buffers of its own choosing. Writing into one too small would run
  // past its end, so the picture is given up.
  if (static_cast<DWORD>(out->GetSize()) < needed) {
    out->Release();
    return E_FAIL;
  }
  // The type stays pending if the sample will not take it, and is tried again with the next
  // picture.
  const bool carriesType = m_typePending && SUCCEEDED(out->SetMediaType(&m_pendingType));
  BYTE* buffer = nullptr;
  out->GetPointer(&buffer);
  // libswscale dithers deep pictures to 8 bits in a fixed ordered pattern
  // of its own; the random mode rounds them first so that it has nothing
  // left to dither.
  const AVFrame* source = frame;
  if (m_settings.ditherMode == LAVDither_Random && CanRandomDither(m_decodedFormat, AvFormat(*f))) {
    // When no dithered copy can be made, the original picture is used.
    if (const AVFrame* dithered = m_dither.Apply(frame)) source = dithered;
  }
  if (PackedFromPlanar(f->id)) {
    const AVPixelFormat planar = AvFormat(*f);
    // The intermediate picture is kept between calls and made again only when its size or format
    // changes.
    if (!m_planar || m_planar->width != m_outWidth || m_planar->height != m_outHeight || m_planar->format != planar) {
      av_frame_free(&m_planar);
      m_planar = av_frame_alloc();
      if (m_planar) {
        m_planar->width = m_outWidth;
        m_planar->height = m_outHeight;
        m_planar->format = planar;
      }
      // On failure both the half-made frame and the output sample are released. A sample kept here
      // would stay missing from the allocator.
      if (!m_planar || av_frame_get_buffer(m_planar, 0) < 0) {
        av_frame_free(&m_planar);
        out->Release();
        return E_OUTOFMEMORY;
      }
    }
    sws_scale(m_sws, source->data, source->linesize, 0, m_height, m_planar->data, m_planar->linesize);
    PackPicture(f->id, m_planar, buffer, RowBytes(*f, m_outStride), m_outWidth, m_outHeight);
  } else {
    std::uint8_t* dst[4];
    int lines[4];
    Planes(*f, buffer, m_outStride, m_outHeight, dst, lines);
    sws_scale(m_sws, source->data, source->linesize, 0, m_height, dst, lines);
    // Must follow the scaling, because the scaler writes full levels. The flag is set only for RGB
    // output, which is one plane, so dst[0] covers it; bits / 8 gives 3, 4 or 6 bytes per pixel.
    if (m_rgbTvLevels) CompressToTvLevels(dst[0], lines[0], m_outHeight, f->bits / 8);
  }
  out->SetActualDataLength(static_cast<long>(needed));
  REFERENCE_TIME s = start, e = stop;
  out->SetTime(&s, &e);
  // An uncompressed picture depends on no other, so each one counts as a sync point whatever the
  // compressed picture was.
  out->SetSyncPoint(TRUE);
  out->SetDiscontinuity(m_discontinuity ? TRUE : FALSE);
  // The mark belongs to the first picture after a break, so it is cleared once it has been put on
  // a sample.
  m_discontinuity = false;
  hr = m_pOutput->Deliver(out);
  // Deliver leaves this method's own reference in place. Releasing it lets the buffer return to
  // the allocator when downstream is finished.
  out->Release();
  // A sample refused (downstream flushing) did not tell the new type: the
  // next one tells it again.
  if (carriesType && hr == S_OK) m_typePending = false;
  return hr;
}

// ------------------------------------------------------------------ settings

STDMETHODIMP CLAVVideo::SetRuntimeConfig(BOOL runtime) {
  m_runtimeConfig = runtime;
  return S_OK;
}
STDMETHODIMP_(BOOL) CLAVVideo::GetTrayIcon() { return m_settings.trayIcon; }
STDMETHODIMP CLAVVideo::SetTrayIcon(BOOL enabled) {
  m_settings.trayIcon = enabled;
  // The icon is shown only while the filter is in a graph; outside one the wish is stored and
  // JoinFilterGraph acts on it.
  m_trayIcon.Update(enabled && m_pGraph, this, L"LAV Video Decoder");
  return S_OK;
}
STDMETHODIMP CLAVVideo::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  const HRESULT hr = CTransformFilter::JoinFilterGraph(graph, name);
  // A null graph means the filter is being removed, which takes the icon away. A failed join does
  // the same.
  m_trayIcon.Update(SUCCEEDED(hr) && graph && m_settings.trayIcon, this, L"LAV Video Decoder");
  return hr;
}
STDMETHODIMP_(DWORD) CLAVVideo::GetStreamAR() { return m_settings.streamAR; }
// Read when the decoder is next opened. OpenDecoder tests only for nonzero, so 1 and 2 have the
// same effect there.
STDMETHODIMP CLAVVideo::SetStreamAR(DWORD streamAR) {
  if (streamAR > 2) return E_INVALIDARG;
  m_settings.streamAR = streamAR;
  return S_OK;
}
STDMETHODIMP_(DWORD) CLAVVideo::GetNumThreads() { return m_settings.numThreads; }
// Zero selects the automatic count. A decoder already open keeps its threads.
STDMETHODIMP CLAVVideo::SetNumThreads(DWORD threads) {
  if (threads > 256) return E_INVALIDARG;
  m_settings.numThreads = threads;
  return S_OK;
}
STDMETHODIMP_(LAVDeintFieldOrder) CLAVVideo::GetDeintFieldOrder() { return m_settings.deintFieldOrder; }
STDMETHODIMP CLAVVideo::SetDeintFieldOrder(LAVDeintFieldOrder order) {
  // The value comes through a COM interface, where a caller can pass any integer as the
  // enumeration, so both ends are checked.
  if (order < DeintFieldOrder_Auto || order > DeintFieldOrder_BottomFieldFirst) return E_INVALIDARG;
  m_settings.deintFieldOrder = order;
  return S_OK;
}
STDMETHODIMP_(LAVDeintMode) CLAVVideo::GetDeinterlacingMode() { return m_settings.deintMode; }
STDMETHODIMP CLAVVideo::SetDeinterlacingMode(LAVDeintMode mode) {
  if (mode < DeintMode_Auto || mode > DeintMode_Disable) return E_INVALIDARG;
  m_settings.deintMode = mode;
  return S_OK;
}
STDMETHODIMP_(DWORD) CLAVVideo::GetRGBOutputRange() { return m_settings.rgbRange; }
// Acts when the scaler is next built, because SetConversionRanges runs only then. A running stream
// keeps its levels until its picture or output type changes.
STDMETHODIMP CLAVVideo::SetRGBOutputRange(DWORD range) {
  if (range > 2) return E_INVALIDARG;
  m_settings.rgbRange = range;
  return S_OK;
}
STDMETHODIMP_(LAVSWDeintModes) CLAVVideo::GetSWDeintMode() { return m_settings.swDeintMode; }
STDMETHODIMP CLAVVideo::SetSWDeintMode(LAVSWDeintModes mode) {
  if (mode < SWDeintMode_None || mode > SWDeintMode_BWDIF) return E_INVALIDARG;
  m_settings.swDeintMode = mode;
  return S_OK;
}
STDMETHODIMP_(LAVDeintOutput) CLAVVideo::GetSWDeintOutput() { return m_settings.swDeintOutput; }
// The number of pictures changes with the next one decoded. The frame time in a type already
// agreed stays, as a type is not sent for that alone.
STDMETHODIMP CLAVVideo::SetSWDeintOutput(LAVDeintOutput output) {
  if (output < DeintOutput_FramePerField || output > DeintOutput_FramePer2Field) return E_INVALIDARG;
  m_settings.swDeintOutput = output;
  return S_OK;
}
STDMETHODIMP_(LAVDitherMode) CLAVVideo::GetDitherMode() { return m_settings.ditherMode; }
STDMETHODIMP CLAVVideo::SetDitherMode(LAVDitherMode mode) {
  if (mode < LAVDither_Ordered || mode > LAVDither_Random) return E_INVALIDARG;
  m_settings.ditherMode = mode;
  return S_OK;
}
STDMETHODIMP_(BOOL) CLAVVideo::GetPixelFormat(LAVOutPixFmts format) { return SwitchOf(m_settings.pixFmt, format); }
// Consulted by Candidates when types are offered or checked. A format already going out is not
// withdrawn by switching it off.
STDMETHODIMP CLAVVideo::SetPixelFormat(LAVOutPixFmts format, BOOL enabled) {
  return SetSwitch(m_settings.pixFmt, format, enabled);
}
STDMETHODIMP_(LAVHWAccel) CLAVVideo::GetHWAccel() { return m_settings.hwAccel; }
STDMETHODIMP CLAVVideo::SetHWAccel(LAVHWAccel accel) {
  // Kept and reported; decoding stays in software, as no device is there.
  if (accel < HWAccel_None || accel >= HWAccel_NB) return E_INVALIDARG;
  m_settings.hwAccel = accel;
  return S_OK;
}
STDMETHODIMP_(BOOL) CLAVVideo::GetHWAccelCodec(LAVHWCodec codec) { return SwitchOf(m_settings.hwCodec, codec); }
STDMETHODIMP CLAVVideo::SetHWAccelCodec(LAVHWCodec codec, BOOL enabled) {
  return SetSwitch(m_settings.hwCodec, codec, enabled);
}
STDMETHODIMP_(DWORD) CLAVVideo::GetHWAccelResolutionFlags() { return m_settings.hwResFlags; }
STDMETHODIMP CLAVVideo::SetHWAccelResolutionFlags(DWORD flags) {
  m_settings.hwResFlags = flags;
  return S_OK;
}
STDMETHODIMP_(LAVDeintMode) CLAVVideo::GetHWAccelDeintMode() { return m_settings.hwDeintMode; }
STDMETHODIMP CLAVVideo::SetHWAccelDeintMode(LAVDeintMode mode) {
  if (mode < DeintMode_Auto || mode > DeintMode_Disable) return E_INVALIDARG;
  m_settings.hwDeintMode = mode;
  return S_OK;
}
STDMETHODIMP_(LAVDeintOutput) CLAVVideo::GetHWAccelDeintOutput() { return m_settings.hwDeintOutput; }
STDMETHODIMP CLAVVideo::SetHWAccelDeintOutput(LAVDeintOutput output) {
  if (output < DeintOutput_FramePerField || output > DeintOutput_FramePer2Field) return E_INVALIDARG;
  m_settings.hwDeintOutput = output;
  return S_OK;
}
STDMETHODIMP_(BOOL) CLAVVideo::GetHWAccelDeintHQ() { return m_settings.hwDeintHQ; }
STDMETHODIMP CLAVVideo::SetHWAccelDeintHQ(BOOL hq) {
  m_settings.hwDeintHQ = hq;
  return S_OK;
}
STDMETHODIMP_(DWORD) CLAVVideo::GetHWAccelDeviceIndex(LAVHWAccel accel, DWORD* identifier) {
  if (accel < 0 || accel >= HWAccel_NB) {
    // The identifier is set even for an unknown method, so a caller that ignores the result does
    // not read an uninitialised value.
    if (identifier) *identifier = 0;
    return 0xFFFFFFFF;
  }
  if (identifier) *identifier = m_settings.hwDeviceId[accel];
  return m_settings.hwDevice[accel];
}
STDMETHODIMP CLAVVideo::SetHWAccelDeviceIndex(LAVHWAccel accel, DWORD index, DWORD identifier) {
  // accel is an index into both arrays below, so the range check has to come first.
  if (accel < 0 || accel >= HWAccel_NB) return E_INVALIDARG;
  m_settings.hwDevice[accel] = index;
  m_settings.hwDeviceId[accel] = identifier;
  return S_OK;
}
STDMETHODIMP_(BOOL) CLAVVideo::GetFormatConfiguration(LAVVideoCodec codec) {
  return SwitchOf(m_settings.codecs, codec);
}
// Read by CheckInputType, so it decides about new connections. A stream already connected goes on
// decoding.
STDMETHODIMP CLAVVideo::SetFormatConfiguration(LAVVideoCodec codec, BOOL enabled) {
  return SetSwitch(m_settings.codecs, codec, enabled);
}
// Zero reports no support for any method, in keeping with decoding that stays in software.
STDMETHODIMP_(DWORD) CLAVVideo::CheckHWAccelSupport(LAVHWAccel) { return 0; }
STDMETHODIMP_(DWORD) CLAVVideo::GetHWAccelNumDevices(LAVHWAccel) { return 0; }
STDMETHODIMP CLAVVideo::SetGPUDeviceIndex(DWORD device) {
  m_settings.gpuDevice = device;
  return S_OK;
}
STDMETHODIMP_(LPCWSTR) CLAVVideo::GetActiveDecoderName() { return L"avcodec"; }
STDMETHODIMP CLAVVideo::SetPropertyPageCallback(LAVPropertyPageCallback callback) {
  m_pageCallback = callback;
  return S_OK;
}

}  // namespace qmv::lav
