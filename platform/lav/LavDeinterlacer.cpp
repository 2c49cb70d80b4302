/*
 * Runs decoded pictures through a libavfilter graph made of a buffer source, the chosen
 * deinterlacer and a buffer sink. The settings become a filter description, and Push rebuilds the
 * graph when that text or the picture's size or format differs from what the graph was built for.
 * For a picture sent in, Push queues the durations expected to come out, and Pull pairs them in
 * order with the finished pictures, since a filter may hold pictures back. A null picture drains
 * the graph and ends it, while Reset throws away held pictures and their durations together.
 */
#include "platform/lav/LavDeinterlacer.h"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/mathematics.h>
}

namespace qmv::lav {
namespace {

constexpr AVRational kReferenceTimeBase{1, 10000000};

}  // namespace

// The text is also the key by which Push notices changed settings. YADIF, forced, top field first,
// one picture per frame gives "yadif=mode=send_frame:parity=tff:deint=all".
std::string DeinterlaceFilterOf(const DeinterlaceChoice& choice, bool streamInterlaced) {
  if (choice.Off()) return {};
  // Auto takes the pictures' own flags; aggressive takes every picture of a
  // stream that says it is interlaced; forced takes every picture.
  const bool all = choice.mode == DeintMode_Force || (choice.mode == DeintMode_Aggressive && streamInterlaced);
  const char* deint = all ? "all" : "interlaced";
  const char* parity = choice.order == DeintFieldOrder_TopFieldFirst      ? "tff"
                       : choice.order == DeintFieldOrder_BottomFieldFirst ? "bff"
                                                                          : "auto";
  const bool perField = choice.output == DeintOutput_FramePerField;
  switch (choice.filter) {
    case SWDeintMode_YADIF:
    case SWDeintMode_BWDIF:
      return std::string(choice.filter == SWDeintMode_YADIF ? "yadif" : "bwdif") +
             "=mode=" + (perField ? "send_field" : "send_frame") + ":parity=" + parity + ":deint=" + deint;
    case SWDeintMode_W3FDIF_Simple:
    case SWDeintMode_W3FDIF_Complex: {
      // W3FDIF always gives a picture per field: one picture per frame keeps
      // every other.
      std::string d = std::string("w3fdif=filter=") +
                      (choice.filter == SWDeintMode_W3FDIF_Simple ? "simple" : "complex") + ":deint=" + deint;
      if (!perField) d += ",framestep=2";
      return d;
    }
    default:
      return {};
  }
}

Deinterlacer::~Deinterlacer() { Reset(); }

void Deinterlacer::Reset() {
  // Freeing the graph frees the filters in it, so the source and sink pointers are only cleared,
  // not freed.
  avfilter_graph_free(&m_graph);
  m_source = m_sink = nullptr;
  m_description.clear();
  m_format = -1;
  m_durations.clear();
}

bool Deinterlacer::Configure(const AVFrame* picture, const std::string& description) {
  Reset();
  m_graph = avfilter_graph_alloc();
  if (!m_graph) return false;
  // One thread: the decoder's own threads are busy, and the filter's result
  // does not depend on it.
  m_graph->nb_threads = 1;
  // An unknown aspect comes as a zero numerator; the source is then told square pixels.
  const AVRational aspect = picture->sample_aspect_ratio.num > 0 ? picture->sample_aspect_ratio : AVRational{1, 1};
  const std::string args = "video_size=" + std::to_string(picture->width) + "x" + std::to_string(picture->height) +
                           ":pix_fmt=" + std::to_string(picture->format) + ":time_base=1/10000000" +
                           ":pixel_aspect=" + std::to_string(aspect.num) + "/" + std::to_string(aspect.den);
  AVFilterInOut* outputs = avfilter_inout_alloc();
  AVFilterInOut* inputs = avfilter_inout_alloc();
  bool ok =
      outputs && inputs &&
      avfilter_graph_create_filter(&m_source, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr, m_graph) >=
          0 &&
      avfilter_graph_create_filter(&m_sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, m_graph) >= 0;
  // The names look swapped but are seen from the description's side: its open input is fed by the
  // source's output, labelled "in", and its open output goes to the sink, labelled "out".
  if (ok) {
    outputs->name = av_strdup("in");
    outputs->filter_ctx = m_source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = m_sink;
    ok = avfilter_graph_parse_ptr(m_graph, description.c_str(), &inputs, &outputs, nullptr) >= 0 &&
         avfilter_graph_config(m_graph, nullptr) >= 0;
  }
  avfilter_inout_free(&inputs);
  avfilter_inout_free(&outputs);
  if (!ok) {
    Reset();
    return false;
  }
  m_description = description;
  m_width = picture->width;
  m_height = picture->height;
  m_format = picture->format;
  return true;
}

bool Deinterlacer::Push(const AVFrame* picture, const DeinterlaceChoice& choice, bool streamInterlaced,
                        std::int64_t frameDuration, std::vector<DeinterlacedPicture>& out) {
  if (!picture) {
    if (!m_graph) return true;
    // A null frame marks the end of the stream, so the filter lets go of what it holds. A source
    // that has seen the end accepts no more pictures, hence the Reset after the last Pull.
    av_buffersrc_add_frame_flags(m_source, nullptr, 0);
    Pull(out);
    Reset();
    return true;
  }
  const std::string description = DeinterlaceFilterOf(choice, streamInterlaced);
  if (description.empty()) return false;
  if (!m_graph || description != m_description || picture->width != m_width || picture->height != m_height ||
      picture->format != m_format) {
    // A new size or format mid-stream, or other settings: what the old
    // filter holds goes out first.
    if (m_graph) {
      av_buffersrc_add_frame_flags(m_source, nullptr, 0);
      Pull(out);
    }
    if (!Configure(picture, description)) return false;
    m_perField = choice.output == DeintOutput_FramePerField;
    // Both filter families spell the option the same way, so one search serves them all.
    m_all = description.find("deint=all") != std::string::npos;
  }
  const bool split = m_all || picture->interlaced_frame;
  if (split && m_perField) {
    // The second half takes the remainder, so an odd length loses nothing: 333667 becomes 166833
    // and 166834.
    m_durations.push_back(frameDuration / 2);
    m_durations.push_back(frameDuration - frameDuration / 2);
  } else {
    m_durations.push_back(frameDuration);
  }
  // The clone shares the picture's buffers instead of copying pixels, and leaves the caller's
  // frame as it was.
  AVFrame* copy = av_frame_clone(picture);
  if (!copy) return false;
  // The source takes the copy's reference.
  if (av_buffersrc_add_frame_flags(m_source, copy, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) {
    av_frame_free(&copy);
    return false;
  }
  // With KEEP_REF the source makes its own reference, so the clone is still owned here and is
  // released on success as well as on failure.
  av_frame_free(&copy);
  Pull(out);
  return true;
}

void Deinterlacer::Pull(std::vector<DeinterlacedPicture>& out) {
  const AVRational base = av_buffersink_get_time_base(m_sink);
  for (;;) {
    AVFrame* frame = av_frame_alloc();
    if (!frame) return;
    // A negative result covers both "needs more input" and the end of the stream; either way
    // nothing more is ready.
    if (av_buffersink_get_frame(m_sink, frame) < 0) {
      av_frame_free(&frame);
      return;
    }
    // The filter may count in a finer unit than its input: 400000 in units of 1/20000000 s becomes
    // 200000 here.
    if (frame->pts != AV_NOPTS_VALUE) frame->pts = av_rescale_q(frame->pts, base, kReferenceTimeBase);
    std::int64_t duration = 0;
    if (!m_durations.empty()) {
      duration = m_durations.front();
      m_durations.pop_front();
    }
    out.push_back(DeinterlacedPicture{frame, duration});
  }
}

}  // namespace qmv::lav
