// The container formats the splitter knows by name, with the user's choice of
// which it opens. Names are the splitter's own short names ("matroska",
// "mp4", "mpegts", ...); a libavformat demuxer maps to one of them.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qmv::lav {

struct FormatInfo {
  const char* name;
  const char* description;
  bool enabledByDefault;
};

// Every format, in the order GetFormats lists them.
const std::vector<FormatInfo>& KnownFormats();

// Our name for a libavformat demuxer name ("mov,mp4,m4a,3gp,3g2,mj2" ->
// "mp4"); the first of its names when the table has none.
std::string FormatNameOfDemuxer(const char* demuxerName);

class FormatSet {
 public:
  FormatSet();
  bool IsKnown(const std::string& name) const { return m_enabled.count(name) != 0; }
  // Unknown names count as enabled: the splitter opens what libavformat
  // opens unless the user switched it off.
  bool IsEnabled(const std::string& name) const;
  bool SetEnabled(const std::string& name, bool enabled);
  const std::map<std::string, bool>& All() const { return m_enabled; }

 private:
  std::map<std::string, bool> m_enabled;
};

}  // namespace qmv::lav
