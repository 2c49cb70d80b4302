/*
 * Gives tests an independent view of media files: the ffmpeg program makes them, and libavformat
 * lists their streams and packets or shows where a seek lands. Each call opens and closes what it
 * uses, so calls share no state. Failures are not thrown but show in the returned value, such as
 * an info whose opened flag is not set.
 */
#include "filters/internal/testing/AvTestMedia.h"

#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace qmvtest {

std::string RunProgram(const std::string& commandLine, int* exitCode) {
  std::string out;
  FILE* pipe = popen(commandLine.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof(buffer), pipe)) > 0;) out.append(buffer, n);
  // pclose returns a wait status, not an exit code; a program ended by a signal is reported as -1.
  int status = pclose(pipe);
  if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

bool MakeWithFfmpeg(const std::string& arguments, const std::filesystem::path& output) {
  // Stays -1 if the pipe cannot be opened, since RunProgram then leaves it untouched.
  int code = -1;
  RunProgram("ffmpeg -hide_banner -loglevel error -nostdin -y " + arguments + " '" + output.string() + "' 2>&1",
             &code);
  return code == 0 && std::filesystem::exists(output);
}

AvFileInfo ReadWithAvformat(const std::filesystem::path& path, const char* format) {
  AvFileInfo info;
  AVFormatContext* ctx = nullptr;
  const AVInputFormat* forced = format ? av_find_input_format(format) : nullptr;
  // On failure avformat_open_input frees the context itself, so there is nothing to close here.
  if (avformat_open_input(&ctx, path.string().c_str(), forced, nullptr) < 0) return info;
  if (avformat_find_stream_info(ctx, nullptr) < 0) {
    avformat_close_input(&ctx);
    return info;
  }
  info.opened = true;
  info.format = ctx->iformat->name;
  info.duration = ctx->duration;
  for (unsigned i = 0; i < ctx->nb_streams; ++i) {
    const AVStream* st = ctx->streams[i];
    const AVCodecParameters* par = st->codecpar;
    AvStreamInfo s;
    s.codec = avcodec_get_name(par->codec_id);
    s.mediaType = par->codec_type;
    s.timeBaseNum = st->time_base.num;
    s.timeBaseDen = st->time_base.den;
    s.width = par->width;
    s.height = par->height;
    s.sampleRate = par->sample_rate;
    s.channels = par->ch_layout.nb_channels;
    s.bitsPerSample = par->bits_per_coded_sample;
    // Copied, because closing the input frees the codec parameters.
    if (par->extradata) s.extradata.assign(par->extradata, par->extradata + par->extradata_size);
    s.startTime = st->start_time;
    info.streams.push_back(s);
  }
  AVPacket* pkt = av_packet_alloc();
  // The end of the file and a read error both end the loop, so a damaged file yields the packets
  // before the damage.
  while (av_read_frame(ctx, pkt) >= 0) {
    AvPacketInfo p;
    p.stream = pkt->stream_index;
    p.pts = pkt->pts;
    p.dts = pkt->dts;
    p.duration = pkt->duration;
    p.key = pkt->flags & AV_PKT_FLAG_KEY;
    p.data.assign(pkt->data, pkt->data + pkt->size);
    info.packets.push_back(std::move(p));
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&ctx);
  return info;
}

// Seeks to a key frame at or before the timestamp, given in the stream's own time base, and
// reports the first packet of that stream read afterwards.
AvSeekResult SeekAndRead(const std::filesystem::path& path, int stream, int64_t timestamp) {
  AvSeekResult result;
  AVFormatContext* ctx = nullptr;
  if (avformat_open_input(&ctx, path.string().c_str(), nullptr, nullptr) < 0) return result;
  if (avformat_find_stream_info(ctx, nullptr) >= 0 &&
      av_seek_frame(ctx, stream, timestamp, AVSEEK_FLAG_BACKWARD) >= 0) {
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(ctx, pkt) >= 0) {
      // Kept in a variable because av_packet_unref resets the packet before the loop decides
      // whether to stop.
      bool mine = pkt->stream_index == stream;
      if (mine) {
        result.found = true;
        result.pts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        result.key = pkt->flags & AV_PKT_FLAG_KEY;
      }
      av_packet_unref(pkt);
      if (mine) break;
    }
    av_packet_free(&pkt);
  }
  avformat_close_input(&ctx);
  return result;
}

}  // namespace qmvtest
