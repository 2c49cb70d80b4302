// The video decoder's software deinterlacing: decoded pictures through one
// of libavfilter's deinterlacers (YADIF, BWDIF, W3FDIF simple or complex),
// as the decoder's settings choose it, with the field order taken from the
// pictures or forced, and one picture out per field or per frame.
//
// Times are in 100-ns units on both sides. A picture per field doubles the
// rate: the second field's picture starts half a frame after the first.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/lav/lavfilters.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/frame.h>
}

namespace qmv::lav {

struct DeinterlaceChoice {
  LAVSWDeintModes filter = SWDeintMode_None;
  LAVDeintMode mode = DeintMode_Auto;
  LAVDeintFieldOrder order = DeintFieldOrder_Auto;
  LAVDeintOutput output = DeintOutput_FramePerField;

  // Nothing to do: no software deinterlacer chosen, or deinterlacing off.
  bool Off() const { return filter == SWDeintMode_None || mode == DeintMode_Disable; }
  bool operator==(const DeinterlaceChoice&) const = default;
};

// libavfilter's description of the chosen deinterlacer, e.g.
// "bwdif=mode=send_field:parity=auto:deint=interlaced"; empty when off.
// `streamInterlaced` is whether the stream says it is interlaced: the
// aggressive mode then takes every picture as interlaced.
std::string DeinterlaceFilterOf(const DeinterlaceChoice& choice, bool streamInterlaced);

// A picture out of the deinterlacer and how long it shows.
struct DeinterlacedPicture {
  AVFrame* frame = nullptr;  // pts in 100-ns units; the caller frees it
  std::int64_t duration = 0;
};

class Deinterlacer {
 public:
  Deinterlacer() = default;
  ~Deinterlacer();
  Deinterlacer(const Deinterlacer&) = delete;
  Deinterlacer& operator=(const Deinterlacer&) = delete;

  // Takes one decoded picture (its pts in 100-ns units) and adds the
  // pictures that are ready to `out`; `frameDuration` is the stream's frame
  // length. A null picture drains what is held. False when the filter cannot
  // be set up for the picture (then nothing is added).
  bool Push(const AVFrame* picture, const DeinterlaceChoice& choice, bool streamInterlaced, std::int64_t frameDuration,
            std::vector<DeinterlacedPicture>& out);
  // Drops what is held, after a seek or flush; the next picture starts anew.
  void Reset();

 private:
  bool Configure(const AVFrame* picture, const std::string& description);
  void Pull(std::vector<DeinterlacedPicture>& out);

  AVFilterGraph* m_graph = nullptr;
  AVFilterContext* m_source = nullptr;
  AVFilterContext* m_sink = nullptr;
  std::string m_description;
  int m_width = 0, m_height = 0, m_format = -1;
  bool m_perField = false, m_all = false;
  // How long each picture still to come out shows, in the order they come:
  // a picture split into its fields gives two of half a frame.
  std::deque<std::int64_t> m_durations;
};

}  // namespace qmv::lav
