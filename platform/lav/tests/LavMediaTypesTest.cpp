// The stream <-> media type mapping: what the splitter writes, the decoders
// read back into the same codec and private data.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/dshow/dvdmedia.h"
#include "platform/dshow/uuids.h"
#include "platform/lav/LavMediaTypes.h"
#include "platform/lav/lavfilters.h"
#include "platform/lav/lavguids.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace qmv::lav {
namespace {

// Owns one AVCodecParameters from construction to destruction, and with it the extradata that
// avcodec_parameters_free releases. Keep an instance where it is made: a copy would hold the same
// pointer, and both destructors would free it.
struct Params {
  AVCodecParameters* p = avcodec_parameters_alloc();
  ~Params() { avcodec_parameters_free(&p); }
  // The buffer comes from av_mallocz because avcodec_parameters_free releases it with the matching
  // FFmpeg call. The zeroed padding behind the data is what FFmpeg's parsers may read past the
  // end, and it is not counted in extradata_size. Call it once per object, since an earlier buffer
  // is not freed here.
  void Extra(std::vector<std::uint8_t> bytes) {
    p->extradata = static_cast<std::uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(p->extradata, bytes.data(), bytes.size());
    p->extradata_size = static_cast<int>(bytes.size());
  }
  // Copies the bytes so that two sets of private data compare by value. Without extradata the
  // range is empty and so is the result.
  std::vector<std::uint8_t> ExtraBytes() const { return {p->extradata, p->extradata + p->extradata_size}; }
};

TEST(LavMediaTypes, AvcCGoesOutAsParameterSetsAndComesBackWhole) {
  const std::vector<std::uint8_t> avcc = {1,    0x64, 0x00, 0x1F, 0xFF, 0xE1, 0x00, 0x05, 0x67, 0x64,
                                          0x00, 0x1F, 0xAC, 0x01, 0x00, 0x03, 0x68, 0xEE, 0x3C};
  Params in;
  in.p->codec_type = AVMEDIA_TYPE_VIDEO;
  in.p->codec_id = AV_CODEC_ID_H264;
  in.p->width = 1920;
  in.p->height = 1080;
  in.p->sample_aspect_ratio = {1, 1};
  in.Extra(avcc);
  auto types = MediaTypesForStream(in.p, {24000, 1001}, {});
  ASSERT_EQ(1u, types.size());
  EXPECT_TRUE(IsEqualGUID(types[0].subtype, MEDIASUBTYPE_AVC1));
  const auto* mvi = reinterpret_cast<const MPEG2VIDEOINFO*>(types[0].pbFormat);
  // The number of bytes in the length before each NAL unit: the low two bits of the record's fifth
  // byte, 0xFF, plus one, so 3 + 1 = 4.
  EXPECT_EQ(4u, mvi->dwFlags);
  EXPECT_EQ(0x64u, mvi->dwProfile);
  EXPECT_EQ(0x1Fu, mvi->dwLevel);
  // With square pixels the picture aspect is 1920:1080 reduced by 120, which gives 16:9.
  EXPECT_EQ(16u, mvi->hdr.dwPictAspectRatioX);
  EXPECT_EQ(9u, mvi->hdr.dwPictAspectRatioY);
  // One frame in 100-ns units, rounded down: 10000000 * 1001 / 24000 = 417083.33.
  EXPECT_EQ(417083, mvi->hdr.AvgTimePerFrame);
  // Each parameter set goes out behind a two-byte length: 2 + 5 for the first and 2 + 3 for the
  // second make 12.
  ASSERT_EQ(12u, mvi->cbSequenceHeader);

  Params out;
  ASSERT_TRUE(CodecParametersFromMediaType(types[0], out.p));
  EXPECT_EQ(AV_CODEC_ID_H264, out.p->codec_id);
  EXPECT_EQ(1920, out.p->width);
  // The media type holds the record in pieces (profile, level, length size, parameter sets), so
  // equality here means it was put together again byte for byte.
  EXPECT_EQ(avcc, out.ExtraBytes());
}

TEST(LavMediaTypes, AudioCodecsRoundTripWithTheirPrivateData) {
  // One codec to send through both directions. A subtype of GUID_NULL leaves the subtype
  // unchecked, and the way back must still give the codec.
  struct Case {
    AVCodecID codec;
    GUID subtype;
    int profile = FF_PROFILE_UNKNOWN;
  };
  // A DTS stream with DTS-HD extensions says so by its subtype, for a
  // decoder that passes such a stream on whole.
  const Case cases[] = {{AV_CODEC_ID_AAC, MEDIASUBTYPE_RAW_AAC1},
                        {AV_CODEC_ID_DTS, MEDIASUBTYPE_DTS_HD, FF_PROFILE_DTS_HD_MA},
                        {AV_CODEC_ID_DTS, MEDIASUBTYPE_DTS_HD, FF_PROFILE_DTS_HD_HRA},
                        {AV_CODEC_ID_DTS, MEDIASUBTYPE_DTS, FF_PROFILE_DTS_96_24},
                        {AV_CODEC_ID_AC3, MEDIASUBTYPE_DOLBY_AC3},
                        {AV_CODEC_ID_EAC3, MEDIASUBTYPE_DOLBY_DDPLUS},
                        {AV_CODEC_ID_TRUEHD, MEDIASUBTYPE_DOLBY_TRUEHD},
                        {AV_CODEC_ID_DTS, MEDIASUBTYPE_DTS},
                        {AV_CODEC_ID_FLAC, MEDIASUBTYPE_FLAC_FRAMED},
                        {AV_CODEC_ID_VORBIS, MEDIASUBTYPE_Vorbis2},
                        {AV_CODEC_ID_OPUS, MEDIASUBTYPE_OPUS},
                        {AV_CODEC_ID_MP3, MEDIASUBTYPE_MP3},
                        {AV_CODEC_ID_WMAV2, GUID_NULL},
                        {AV_CODEC_ID_ALAC, FourccSubtype(MKTAG('a', 'l', 'a', 'c'))},
                        {AV_CODEC_ID_PCM_S16BE, FourccSubtype(MKTAG('t', 'w', 'o', 's'))},
                        {AV_CODEC_ID_QDM2, FourccSubtype(MKTAG('Q', 'D', 'M', '2'))}};
  for (const auto& c : cases) {
    Params in;
    in.p->codec_type = AVMEDIA_TYPE_AUDIO;
    in.p->codec_id = c.codec;
    in.p->profile = c.profile;
    in.p->sample_rate = 48000;
    av_channel_layout_from_mask(&in.p->ch_layout, AV_CH_LAYOUT_5POINT1);
    // The same five bytes serve every codec: the mapping has to carry them as they are, whatever
    // the format block around them looks like.
    in.Extra({0x12, 0x10, 0x56, 0xE5, 0x00});
    auto types = MediaTypesForStream(in.p, {0, 1}, {});
    ASSERT_EQ(1u, types.size()) << avcodec_get_name(c.codec);
    if (!IsEqualGUID(c.subtype, GUID_NULL)) {
      EXPECT_TRUE(IsEqualGUID(c.subtype, types[0].subtype)) << avcodec_get_name(c.codec);
    }
    Params out;
    ASSERT_TRUE(CodecParametersFromMediaType(types[0], out.p)) << avcodec_get_name(c.codec);
    EXPECT_EQ(c.codec, out.p->codec_id);
    EXPECT_EQ(48000, out.p->sample_rate);
    EXPECT_EQ(6, out.p->ch_layout.nb_channels);
    EXPECT_EQ(in.ExtraBytes(), out.ExtraBytes()) << avcodec_get_name(c.codec);
  }
}

TEST(LavMediaTypes, PcmBeyondStereoIsExtensibleWithTheSpeakerMask) {
  Params in;
  in.p->codec_type = AVMEDIA_TYPE_AUDIO;
  in.p->codec_id = AV_CODEC_ID_PCM_S24LE;
  in.p->sample_rate = 96000;
  av_channel_layout_from_mask(&in.p->ch_layout, AV_CH_LAYOUT_7POINT1);
  auto types = MediaTypesForStream(in.p, {0, 1}, {});
  ASSERT_EQ(1u, types.size());
  // Checked before the cast below, which reads the fields behind the plain WAVEFORMATEX part.
  ASSERT_EQ(sizeof(WAVEFORMATEXTENSIBLE), types[0].cbFormat);
  const auto* wfe = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(types[0].pbFormat);
  EXPECT_EQ(WAVE_FORMAT_EXTENSIBLE, wfe->Format.wFormatTag);
  // Front left, front right, centre and LFE are 0x00F, the back pair 0x030 and the side pair
  // 0x600, together 0x63F.
  EXPECT_EQ(0x63Fu, wfe->dwChannelMask);
  // Bytes per sample frame: 8 channels of 3 bytes. That it equals the 24 bits checked next is a
  // coincidence.
  EXPECT_EQ(24, wfe->Format.nBlockAlign);
  EXPECT_EQ(24, wfe->Format.wBitsPerSample);
}

// TAK stands for codecs outside the table above. Just the codec identifier is checked after the
// round trip, not the subtype that carried it.
TEST(LavMediaTypes, UnknownCodecsTravelByName) {
  Params in;
  in.p->codec_type = AVMEDIA_TYPE_AUDIO;
  in.p->codec_id = AV_CODEC_ID_TAK;
  in.p->sample_rate = 44100;
  av_channel_layout_default(&in.p->ch_layout, 2);
  auto types = MediaTypesForStream(in.p, {0, 1}, {});
  ASSERT_EQ(1u, types.size());
  Params out;
  ASSERT_TRUE(CodecParametersFromMediaType(types[0], out.p));
  EXPECT_EQ(AV_CODEC_ID_TAK, out.p->codec_id);
}

}  // namespace
}  // namespace qmv::lav
