/*
 * Maps libavformat's demuxer names onto the splitter's own short format names and keeps an on/off
 * choice for them. The table of known formats seeds a FormatSet, whose map then answers lookups by
 * short name. A demuxer's name therefore goes through the renaming first, and its result is what a
 * FormatSet is asked about. The two lists are joined by spelling alone: a short name that differs
 * between them would count as unknown, and so as enabled.
 */
#include "platform/lav/LavFormats.h"

#include <cstring>

namespace qmv::lav {

const std::vector<FormatInfo>& KnownFormats() {
  // Built at the first call and kept until the program ends, so the returned reference and the
  // name pointers in it stay valid.
  static const std::vector<FormatInfo> formats = {
      {"matroska", "Matroska/WebM", true},
      {"mp4", "MPEG-4/QuickTime", true},
      {"avi", "Audio Video Interleave", true},
      {"mpegts", "MPEG-2 Transport Stream", true},
      {"mpeg", "MPEG-1/2 Program Stream", true},
      {"mpegraw", "MPEG-1/2 Elementary Video", true},
      {"ogg", "Ogg", true},
      {"flv", "Flash Video", true},
      {"live_flv", "Live Flash Video (RTMP)", true},
      {"asf", "Advanced Streaming Format", true},
      {"wtv", "Windows Recorded TV", true},
      {"rm", "RealMedia", true},
      {"flic", "FLIC animation", true},
      {"gif", "GIF animation", true},
      {"dv", "DV video", true},
      {"dhav", "DHAV video", true},
      {"y4m", "YUV4MPEG", true},
      {"h264", "H.264 elementary stream", true},
      {"hevc", "HEVC elementary stream", true},
      {"av1", "AV1 elementary stream", true},
      {"vc1", "VC-1 elementary stream", true},
      {"m4v", "MPEG-4 Visual elementary stream", true},
      {"apv", "APV elementary stream", true},
      {"rawvideo", "Raw video", true},
      {"flac", "FLAC", true},
      {"mp3", "MPEG audio", true},
      {"aac", "AAC (ADTS)", true},
      {"ac3", "AC-3", true},
      {"eac3", "E-AC-3", true},
      {"mlp", "MLP", true},
      {"truehd", "TrueHD", true},
      {"dts", "DTS", true},
      {"dtshd", "DTS-HD", true},
      {"wav", "WAVE", true},
      {"w64", "Sony Wave64", true},
      {"wv", "WavPack", true},
      {"ape", "Monkey's Audio", true},
      {"tta", "True Audio", true},
      {"tak", "TAK", true},
      {"aiff", "AIFF", true},
      {"caf", "Core Audio Format", true},
      {"amr", "AMR", true},
      {"mpc", "Musepack", true},
      {"mpc8", "Musepack SV8", true},
      {"http", "HTTP(S) streams", true},
      {"dash", "MPEG-DASH", true},
      {"hls", "HTTP Live Streaming", true},
      {"rtsp", "RTSP", true},
      {"rtp", "RTP", true},
      {"udp", "UDP", true},
      {"mms", "MMS", true},
      {"aqtitle", "AQTitle subtitles", true},
      {"ass", "SubStation Alpha", true},
      {"dvbsub", "DVB subtitles", true},
      {"dvbtxt", "DVB teletext", true},
      {"jacosub", "JACOsub subtitles", true},
      {"lrc", "LRC lyrics", true},
      {"microdvd", "MicroDVD subtitles", true},
      {"mpl2", "MPL2 subtitles", true},
      {"mpsub", "MPlayer subtitles", true},
      {"realtext", "RealText subtitles", true},
      {"sami", "SAMI subtitles", true},
      {"srt", "SubRip subtitles", true},
      {"stl", "Spruce subtitles", true},
      {"subviewer", "SubViewer subtitles", true},
      {"subviewer1", "SubViewer 1 subtitles", true},
      {"sup", "HDMV PGS subtitles", true},
      {"vobsub", "VobSub subtitles", true},
      {"vplayer", "VPlayer subtitles", true},
      {"webvtt", "WebVTT subtitles", true},
  };
  return formats;
}

// Cuts the name at its first comma, then looks for an exact match among the renames. "mov,mp4,m4a"
// becomes "mov" and then "mp4"; "matroska,webm" becomes "matroska", has no rename and is returned
// as it is. A null name gives an empty string.
std::string FormatNameOfDemuxer(const char* demuxerName) {
  if (!demuxerName) return {};
  std::string first(demuxerName);
  if (auto comma = first.find(','); comma != std::string::npos) first.resize(comma);
  static const struct {
    const char* demuxer;
    const char* ours;
  } kRenames[] = {
      {"mov", "mp4"},
      {"mpegvideo", "mpegraw"},
      {"webm_dash_manifest", "dash"},
      {"asf_o", "asf"},
      {"flv", "flv"},
      {"mpegtsraw", "mpegts"},
      {"subviewer", "subviewer"},
      {"applehttp", "hls"},
      {"ivf", "av1"},
      {"obu", "av1"},
      {"mpegps", "mpeg"},
      {"aiff", "aiff"},
  };
  for (const auto& r : kRenames)
    if (first == r.demuxer) return r.ours;
  return first;
}

FormatSet::FormatSet() {
  for (const auto& f : KnownFormats()) m_enabled[f.name] = f.enabledByDefault;
}

bool FormatSet::IsEnabled(const std::string& name) const {
  // Searches with find rather than operator[], which would add the missing name as switched off
  // and make IsKnown true for it.
  auto it = m_enabled.find(name);
  return it == m_enabled.end() || it->second;
}

// Changes a name from the table and returns true; an unknown name is refused and not added, so the
// set of keys stays that of KnownFormats.
bool FormatSet::SetEnabled(const std::string& name, bool enabled) {
  auto it = m_enabled.find(name);
  if (it == m_enabled.end()) return false;
  it->second = enabled;
  return true;
}

}  // namespace qmv::lav
