// libavformat demuxing for the splitter: a file read through the platform's
// file API (Windows paths and drive mapping), a stream pulled from an
// upstream IAsyncReader, or a URL that libavformat opens itself (HTTP and
// HTTPS with the user agent and referrer given). Knows nothing of pins; the
// splitter asks it for streams, packets and seeks.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dshow/strmif.h"
#include "platform/lav/LavFormats.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace qmv::lav {

struct DemuxStream {
  int index = -1;  // libav stream index
  AVMediaType kind = AVMEDIA_TYPE_UNKNOWN;
  std::string language;  // ISO 639-2 as tagged, or empty
  std::wstring title;
  bool isDefault = false, forced = false, hearingImpaired = false, visualImpaired = false;
  const AVCodecParameters* par = nullptr;
  AVRational frameRate{0, 1};
};

struct Chapter {
  REFERENCE_TIME start = 0;
  std::wstring title;
};

struct Packet {
  int stream = -1;
  std::vector<std::uint8_t> data;
  REFERENCE_TIME start = INT64_MIN, stop = INT64_MIN;  // 100-ns, file time from 0
  bool keyFrame = false;
  // Sound samples the decoder drops from this packet's start (priming,
  // pre-skip) and end (padding); both 0 for most packets.
  std::uint32_t skipStart = 0, skipEnd = 0;
};

class Demuxer {
 public:
  Demuxer();
  ~Demuxer();
  Demuxer(const Demuxer&) = delete;
  Demuxer& operator=(const Demuxer&) = delete;

  // Each refuses a container format the FormatSet has switched off with
  // VFW_E_UNSUPPORTED_STREAM; other failures: the file or URL could not be
  // opened (HRESULT_FROM_WIN32 of the file error, or VFW_E_UNKNOWN_FILE_TYPE /
  // VFW_E_INVALID_FILE_FORMAT).
  HRESULT OpenFile(const wchar_t* path, const FormatSet& formats);
  HRESULT OpenReader(IAsyncReader* reader, const FormatSet& formats);
  HRESULT OpenUrl(const wchar_t* url, const wchar_t* userAgent, const wchar_t* referrer, DWORD analyzeMs,
                  const FormatSet& formats);

  const std::vector<DemuxStream>& Streams() const { return m_streams; }
  const std::vector<Chapter>& Chapters() const { return m_chapters; }
  REFERENCE_TIME Duration() const { return m_duration; }
  // Our name of the container format ("matroska", "mp4", ...).
  const std::string& FormatName() const { return m_format; }
  // A metadata text of the file (title, artist, copyright, comment, ...).
  std::wstring Metadata(const char* key) const;
  const char* TagOf(int stream, const char* key) const;

  // S_OK with a packet, S_FALSE at the end, or a failure.
  HRESULT Read(Packet& packet);
  // To the key frame at or before `position` (100-ns from the file's start).
  HRESULT Seek(REFERENCE_TIME position);
  // Breaks a blocking network read (a stop while opening or reading).
  void Abort() { m_abort.store(true); }
  void ClearAbort() { m_abort.store(false); }

  // Key frames of a stream known from the file's index (100-ns, from 0).
  std::vector<REFERENCE_TIME> KeyFrames(int stream) const;
  // Clockwise rotation in degrees a video stream asks for (0, 90, 180, 270).
  int Rotation(int stream) const;

  static bool IsUrl(const wchar_t* name);

  class Input;

 private:
  HRESULT Finish(const FormatSet& formats, AVDictionary** options, const char* url);
  static int InterruptCallback(void* opaque);
  void ReadIndexAside();
  std::vector<REFERENCE_TIME> KeyFramesOf(AVStream* st) const;

  AVFormatContext* m_ctx = nullptr;
  AVIOContext* m_io = nullptr;
  std::unique_ptr<Input> m_input;
  std::vector<DemuxStream> m_streams;
  std::vector<Chapter> m_chapters;
  // The packet read at opening to know the file is not empty, given first.
  Packet m_first;
  bool m_hasFirst = false;
  std::vector<std::vector<REFERENCE_TIME>> m_indexedKeyFrames;  // per libav stream, read at the open
  REFERENCE_TIME m_duration = 0;
  std::int64_t m_startTime = 0;  // AV_TIME_BASE units
  std::string m_format;
  std::atomic<bool> m_abort{false};
  AVPacket* m_pkt = nullptr;
};

}  // namespace qmv::lav
