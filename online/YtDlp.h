// Stream extraction through the outside yt-dlp program (Debian's package):
// the program found by absolute path, run with an argument vector and "--"
// before the page address, its JSON description of the page read into
// playable items, and the choice of the video and audio formats of each.
#pragma once

#include <rapidjson/document.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/base/types.h"

namespace qmv::online {

// The player's values (section "Settings"), and where the log goes.
struct YtDlpSettings {
  std::wstring exePath;               // YDLExePath: empty for Debian's /usr/bin/yt-dlp
  int maxHeight = 1440;               // YDLMaxHeight (0 or less: no limit)
  int videoFormat = 0;                // YDLVideoFormat
  int audioFormat = 0;                // YDLAudioFormat
  bool audioOnly = false;             // YDLAudioOnly
  std::wstring subsPreference;        // YDLSubsPreference
  bool useAutomaticCaptions = false;  // UseAutomaticCaptions
};

// What the extraction asks of the main window.
class IYtDlpHost {
 public:
  virtual ~IYtDlpHost() = default;
  virtual void ShowError(const std::wstring& text) = 0;
};

struct YtDlpSubtitleInfo {
  std::string language, ext, url, data;
  bool automatic = false;
};

struct YtDlpStreamInfo {
  std::string videoUrl, audioUrl, title, season, series;
  int seasonNumber = -1;
  std::string seasonId, episode;
  int episodeNumber = -1;
  std::string episodeId, webpageUrl;
  std::vector<YtDlpSubtitleInfo> subtitles;
};

struct YtDlpPlaylistInfo {
  std::string id, title, uploader, uploaderId, uploaderUrl;
};

struct YtDlpFormat {
  std::string protocol, url, vcodec, acodec, formatText, label, language, userAgent;
  int width = 0, height = 0, videoBitrate = 0, audioBitrate = 0, fps = 0, languagePreference = 0;
  int videoPriority = 0, audioPriority = 0;
  bool hasVideo = false, hasAudio = false;

  bool ReadFromJson(const rapidjson::Value& format, bool requireVideo, bool requireAudioOnly,
                    const YtDlpSettings& settings);
  void ComputeVideoPriority(const YtDlpSettings& settings);
  void ComputeAudioPriority(const YtDlpSettings& settings);
  bool IsOutrankedBy(const YtDlpFormat& candidate, int sizeLimit, bool preferSeparateAudio) const;
};

bool SelectBestVideoFormat(const rapidjson::Value& formats, YtDlpFormat& best, int sizeLimit, bool preferSeparateAudio,
                           const YtDlpSettings& settings);
bool SelectBestAudioFormat(const rapidjson::Value& formats, YtDlpFormat& best, const YtDlpSettings& settings);

// The program to run, an absolute path; `isYtDlp` false for youtube-dl's
// older arguments. Empty when the setting names no absolute path or nothing
// is installed.
std::wstring LocateYoutubeDlProgram(const YtDlpSettings& settings, bool& isYtDlp);

// The program's arguments, the program first; the address comes last, after "--".
std::vector<std::wstring> BuildYtDlpArguments(const std::wstring& program, bool isYtDlp, const std::string& url,
                                              const YtDlpSettings& settings, const std::wstring& temporaryFolder);

// A command line that Windows' argument rules split back into exactly `arguments`.
std::wstring JoinCommandLine(const std::vector<std::wstring>& arguments);

// The box shown when the program could not be started with `error`: the
// advice to check the YDLExePath setting when it is set, else a hint for an
// address of the video service, else none (empty).
std::wstring YtDlpStartFailureText(unsigned long error, const YtDlpSettings& settings, const std::string& url);

class YtDlpProcess {
 public:
  // Runs the program for one page address and reads its answer; false when
  // there is no usable description (the user has been told what there was).
  bool Run(const std::string& url, const YtDlpSettings& settings, IYtDlpHost* host);
  // Reads an answer: exit code and the two outputs, as Run does after the run.
  bool Accept(DWORD exitCode, const std::string& output, const std::string& errors, IYtDlpHost* host,
              bool pathConfigured, const std::string& url);

  // From another thread: stops the program of a run in progress, and any
  // run after this; such a run returns false and tells the user nothing.
  void Cancel();
  bool Cancelled();

  rapidjson::Document document;
  bool isPlaylist = false;

 private:
  std::mutex m_lock;
  HANDLE m_running = nullptr;  // the program's process while it runs
  bool m_cancelled = false;
};

// The items of an accepted answer, the playlist's facts and the User-Agent
// the chosen format wants; true when any item was found.
bool YtDlpParseResult(const YtDlpProcess& process, std::vector<YtDlpStreamInfo>& streams, YtDlpPlaylistInfo& playlist,
                      std::string& userAgent, const YtDlpSettings& settings);

// The subtitle languages YDLSubsPreference asks for: split at commas when it
// has one, else at blanks, empty pieces dropped; one empty piece (every
// language) when none remains.
std::vector<std::string> SubtitleLanguagePieces(const std::wstring& subsPreference);

// The largest output read from the program.
constexpr size_t kLargestYtDlpOutput = 64u << 20;

}  // namespace qmv::online
