// libavcodec as an outside reference: its dst decoder, given the frames,
// turns them into the same float PCM as its dsd_msbf decoder given our
// decoder's DSD frame by frame. (Its dst decoder mishandles plain frames;
// those are checked against their bytes in DstDecoderTest.)
#include <gtest/gtest.h>

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "DstEncoder.h"
#include "renderers/dst/quor_dst.h"

using namespace dsttest;

namespace {

// Wraps one libavcodec decoder and owns its context, packet and frame. One instance is fed
// successive frames.
class AvDecoder {
 public:
  AvDecoder(AVCodecID id, int channels) {
    const AVCodec* codec = avcodec_find_decoder(id);
    // EXPECT and not ASSERT, which returns from the function and so cannot be used in a
    // constructor, nor in Decode, which returns a value.
    EXPECT_NE(codec, nullptr);
    m_context = avcodec_alloc_context3(codec);
    // Raw streams carry no header with these values, so they have to be set before avcodec_open2.
    av_channel_layout_default(&m_context->ch_layout, channels);
    m_context->sample_rate = 352800;  // DSD64 in bytes per second per channel
    EXPECT_EQ(avcodec_open2(m_context, codec, nullptr), 0);
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
  }
  ~AvDecoder() {
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_context);
  }
  // The float samples of one packet, interleaved.
  std::vector<float> Decode(const std::vector<uint8_t>& data) {
    std::vector<float> samples;
    // Copies into a packet of libavcodec's own making, because its decoders need padding after the
    // data that the vector does not have.
    EXPECT_EQ(av_new_packet(m_packet, static_cast<int>(data.size())), 0);
    std::memcpy(m_packet->data, data.data(), data.size());
    EXPECT_EQ(avcodec_send_packet(m_context, m_packet), 0);
    av_packet_unref(m_packet);
    // A packet may give no frame or several, so this reads until the decoder asks for more input.
    while (avcodec_receive_frame(m_context, m_frame) == 0) {
      const int channels = m_context->ch_layout.nb_channels;
      for (int i = 0; i < m_frame->nb_samples; ++i) {
        for (int c = 0; c < channels; ++c) {
          // Planar output has a plane for each channel, packed output has one for all. Both end up
          // interleaved, so the two decoders can be compared directly.
          const bool planar = av_sample_fmt_is_planar(static_cast<AVSampleFormat>(m_frame->format));
          const float* plane = reinterpret_cast<const float*>(m_frame->extended_data[planar ? c : 0]);
          samples.push_back(planar ? plane[i] : plane[i * channels + c]);
        }
      }
      av_frame_unref(m_frame);
    }
    return samples;
  }

 private:
  AVCodecContext* m_context = nullptr;
  AVPacket* m_packet = nullptr;
  AVFrame* m_frame = nullptr;
};

TEST(DstOracle, LibavcodecHearsTheSameStreams) {
  for (unsigned channels = 1; channels <= 6; ++channels) {
    SCOPED_TRACE(channels);
    AvDecoder dst(AV_CODEC_ID_DST, static_cast<int>(channels));
    AvDecoder dsd(AV_CODEC_ID_DSD_MSBF, static_cast<int>(channels));
    DstDecoderContext* ours = quor_dst_create(channels);
    const auto stream = SigmaDeltaDsd(channels, 3 * kChannelBytes, channels);
    const size_t frameBytes = static_cast<size_t>(channels) * kChannelBytes;
    for (int n = 0; n < 3; ++n) {
      SCOPED_TRACE(n);
      const uint8_t* dsdFrame = stream.data() + n * frameBytes;
      // Each frame shows other features: maps, codings, flags, orders.
      FrameSpec spec;
      if (n == 1) {
        // Pairs of channels share a filter while one probability table serves all: six channels
        // give 0,0,1,1,2,2 against six zeros. With one or two channels the maps are equal and only
        // one is written.
        for (unsigned ch = 0; ch < channels; ++ch) spec.filterMap.push_back(ch / 2);
        spec.probabilityMap.assign(channels, 0);
        spec.halfProbability.assign(channels, true);
      }
      // FitFrame keeps maps that are already set. 128 taps is the longest filter the 7-bit length
      // field can state.
      FitFrame(dsdFrame, channels, n == 2 ? 128 : 40, &spec);
      // Filters are plain in frame 0, then use method 0 and method 1; probability tables use
      // method 2 in frame 1 and are plain otherwise.
      spec.filterCoding = {n - 1, -1};
      spec.probabilityCoding = {n == 1 ? 2 : -1, -1};
      const auto frame = WriteFrame(dsdFrame, channels, spec);

      std::vector<uint8_t> decoded(frameBytes);
      char error[256];
      ASSERT_EQ(quor_dst_decode(ours, frame.data(), frame.size(), decoded.data(), decoded.size(), error, 256), 0)
          << error;
      // Our output is first checked against the input, so a later mismatch points at the reference
      // and not at these bytes.
      ASSERT_TRUE(std::equal(decoded.begin(), decoded.end(), dsdFrame));
      const auto reference = dst.Decode(frame);
      const auto fromOurs = dsd.Decode(decoded);
      // One float comes out for every DSD byte, 4704 per channel.
      ASSERT_EQ(reference.size(), static_cast<size_t>(channels) * kChannelBytes);
      ASSERT_EQ(fromOurs.size(), reference.size());
      EXPECT_EQ(std::memcmp(reference.data(), fromOurs.data(), reference.size() * sizeof(float)), 0) << "bit for bit";
    }
    quor_dst_destroy(ours);
  }
}

}  // namespace
