// One received digital TV or radio service: how to tune it, where it sits in
// the transport stream and what it carries. The stored list keeps each channel
// as one text line ("DVBConfiguration2" values "0", "1", ...), a format lines
// of earlier versions must still be read in; the web server and the
// command-line scan use the JSON forms.
#pragma once

#include <array>
#include <vector>

#include "platform/base/types.h"
#include "platform/text/atlstr.h"

struct DigitalChannelStream {
  ULONG pid = 0;
  int type = 255;  // a stream type code; subtitle streams carry 254
  int pesType = 0;
  CString language;  // ISO 639

  // The language's locale identifier; 0 when the code is unknown or empty.
  LCID GetLCID() const;
};

class DigitalChannel {
 public:
  static constexpr int kMaxStreams = 10;
  static constexpr int kLineVersion = 7;
  // The stored list holds at most this many channels.
  static constexpr size_t kMaxChannels = 600;

  // What a line older than the fields it lacks takes from the settings.
  struct OlderLineSettings {
    int bandwidthMHz = 8;  // BDABandWidth
    int symbolRate = 0;    // BDASymbolRate
  };

  // Reads a stored line into a record with the defaults. False for a version
  // above 7 or a line with fewer fields than its version asks for; the caller
  // drops that one line.
  bool FromString(LPCWSTR line, const OlderLineSettings& settings);
  // The stored line, always in the newest version.
  CString ToString() const;

  static const char* StreamTypeName(int code);
  CStringA StreamToJson(const DigitalChannelStream& stream, bool isDefault) const;
  CStringA ToJson() const;

  CString name;
  ULONG frequency = 0;  // kHz
  ULONG bandwidth = 0;  // kHz
  ULONG symbolRate = 0;
  int index = 0;
  int originNumber = 0;
  int atscMajor = 0;
  int atscMinor = 0;
  bool encrypted = false;
  bool nowNextFlag = false;
  ULONG onid = 0;
  ULONG tsid = 0;
  ULONG sid = 0;
  ULONG pmtPid = 0;
  ULONG pcrPid = 0;
  ULONG videoPid = 0;
  int videoType = 0;
  int frameRateCode = 3;
  int chromaCode = 1;
  ULONG width = 0;
  ULONG height = 0;
  int aspectCode = 0;
  int audioCount = 0;
  int defaultAudio = 0;
  int subtitleCount = 0;
  int defaultSubtitle = -1;
  std::array<DigitalChannelStream, kMaxStreams> audio{};
  std::array<DigitalChannelStream, kMaxStreams> subtitles{};
};

CStringA DigitalChannelListToJson(const std::vector<DigitalChannel>& channels);
