/*
 * Wraps coded audio frames for S/PDIF by running libavformat's muxer into memory. Open picks the
 * carriage and writes the muxer's header, which Pack requires; Pack then points m_sink at the
 * caller's vector while one frame goes through, and the write callback appends what the muxer
 * emits.
 */
#include "platform/lav/LavIec61937.h"

#include <cstring>

#include "platform/dshow/ksmedia.h"
#include "platform/dshow/uuids.h"

namespace qmv::lav {

// The trailer comes first because it still needs the context and its I/O. m_sink is null by then,
// so anything it writes is dropped. Freeing the context leaves the custom I/O and its buffer,
// which are released here.
Iec61937Packer::~Iec61937Packer() {
  if (m_ctx) {
    if (m_headerWritten) av_write_trailer(m_ctx);
    avformat_free_context(m_ctx);
  }
  if (m_io) {
    av_freep(&m_io->buffer);
    avio_context_free(&m_io);
  }
}

int Iec61937Packer::Write(void* opaque, std::uint8_t* buf, int size) {
  auto* self = static_cast<Iec61937Packer*>(opaque);
  if (self->m_sink && size > 0) self->m_sink->insert(self->m_sink->end(), buf, buf + size);
  return size;
}

bool Iec61937Packer::Open(const AVCodecParameters* par, bool dtsHdFraming) {
  const AVOutputFormat* spdif = av_guess_format("spdif", nullptr, nullptr);
  if (!spdif || avformat_alloc_output_context2(&m_ctx, spdif, nullptr, nullptr) < 0) return false;
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(4096));
  if (!buffer) return false;
  m_io = avio_alloc_context(buffer, 4096, 1, this, nullptr, &Iec61937Packer::Write, nullptr);
  if (!m_io) {
    av_free(buffer);
    return false;
  }
  m_io->direct = 1;
  m_ctx->pb = m_io;
  AVStream* st = avformat_new_stream(m_ctx, nullptr);
  if (!st || avcodec_parameters_copy(st->codecpar, par) < 0) return false;
  st->time_base = {1, par->sample_rate > 0 ? par->sample_rate : 48000};
  AVDictionary* options = nullptr;
  m_rate = par->sample_rate;
  m_channels = 2;
  m_subtype = &MEDIASUBTYPE_DOLBY_AC3_SPDIF;
  switch (par->codec_id) {
    case AV_CODEC_ID_AC3:
      break;
    case AV_CODEC_ID_EAC3:
      // E-AC-3 bursts travel at four times the audio rate: 48000 Hz gives 192000.
      m_rate = par->sample_rate * 4;
      m_subtype = &KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_DIGITAL_PLUS;
      break;
    case AV_CODEC_ID_TRUEHD:
    case AV_CODEC_ID_MLP:
      m_rate = 192000;
      m_channels = 8;
      m_subtype = &KSDATAFORMAT_SUBTYPE_IEC61937_DOLBY_MLP;
      break;
    case AV_CODEC_ID_DTS:
      if (dtsHdFraming) {
        // 768000 two-channel frames a second carry as much as 192000 frames of 8 channels.
        av_dict_set(&options, "dtshd_rate", "768000", 0);
        m_rate = 192000;
        m_channels = 8;
        m_subtype = &KSDATAFORMAT_SUBTYPE_IEC61937_DTS_HD;
      }
      break;
    default:
      return false;
  }
  const int err = avformat_write_header(m_ctx, &options);
  av_dict_free(&options);
  m_headerWritten = err >= 0;
  return m_headerWritten;
}

bool Iec61937Packer::Pack(const std::uint8_t* data, int size, std::vector<std::uint8_t>& out) {
  if (!m_headerWritten || !data || size <= 0) return false;
  AVPacket* pkt = av_packet_alloc();
  if (!pkt) return false;
  bool ok = av_new_packet(pkt, size) >= 0;
  if (ok) {
    std::memcpy(pkt->data, data, static_cast<std::size_t>(size));
    pkt->stream_index = 0;
    m_sink = &out;
    ok = av_write_frame(m_ctx, pkt) >= 0;
    // Flushed while m_sink is still set, so that no bytes of this frame wait for a later call.
    avio_flush(m_io);
    m_sink = nullptr;
  }
  av_packet_free(&pkt);
  return ok;
}

}  // namespace qmv::lav
