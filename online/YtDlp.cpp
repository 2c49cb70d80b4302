#include "online/YtDlp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>

#include "app/Edition.h"
#include "online/JsonFields.h"
#include "online/OnlineText.h"
#include "online/SubtitlesLog.h"
#include "platform/base/utf.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/namedpipeapi.h"
#include "platform/fs/pathmap.h"
#include "platform/process/processenv.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"
#include "platform/user/winuser_defs.h"

namespace qmv::online {

namespace {

using qmv::platform::Utf8ToWide;
using qmv::platform::WideToUtf8;

const rapidjson::Value* Member(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return nullptr;
  auto it = object.FindMember(name);
  return it != object.MemberEnd() && !it->value.IsNull() ? &it->value : nullptr;
}

std::string Text(const rapidjson::Value& object, const char* name) {
  const rapidjson::Value* v = Member(object, name);
  return v && v->IsString() ? std::string(v->GetString(), v->GetStringLength()) : std::string();
}

// Only a number written with a fraction or exponent, within a float's range,
// truncated through a float.
int FloatingInt(const rapidjson::Value& object, const char* name) {
  const rapidjson::Value* v = Member(object, name);
  if (!v || !v->IsDouble() || v->IsInt64() || v->IsUint64()) return 0;
  const double d = v->GetDouble();
  if (!(std::fabs(d) <= std::numeric_limits<float>::max())) return 0;
  const float f = static_cast<float>(d);
  if (!(std::fabs(f) < 2147483520.0f)) return 0;
  return static_cast<int>(f);
}

bool Contains(const std::string& text, const char* part) {
  const size_t at = text.find(part);
  return at != std::string::npos && at > 0;
}

bool Begins(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

bool YtDlpFormat::ReadFromJson(const rapidjson::Value& format, bool requireVideo, bool requireAudioOnly,
                               const YtDlpSettings& settings) {
  *this = YtDlpFormat{};
  ReadJsonText(format, "/url", url);
  if (url.empty()) return false;
  if (const rapidjson::Value* drm = Member(format, "has_drm"); drm && drm->IsBool() && drm->GetBool()) return false;
  protocol = LowerAscii(Text(format, "protocol"));
  if (protocol == "mhtml") return false;
  ReadJsonInt(format, "/width", width);
  ReadJsonInt(format, "/height", height);
  vcodec = LowerAscii(Text(format, "vcodec"));
  acodec = LowerAscii(Text(format, "acodec"));
  formatText = LowerAscii(Text(format, "format"));
  label = LowerAscii(Text(format, "format_id"));
  if (const rapidjson::Value* note = Member(format, "format_note"); note && note->IsString())
    label = LowerAscii(std::string(note->GetString(), note->GetStringLength()));
  language = LowerAscii(Text(format, "language"));
  ReadJsonInt(format, "/language_preference", languagePreference);
  if (const rapidjson::Value* headers = Member(format, "http_headers"))
    ReadJsonText(*headers, "/User-Agent", userAgent);

  hasAudio = !acodec.empty() && acodec != "none";
  if (!vcodec.empty() && vcodec != "none")
    hasVideo = true;
  else if (width > 0 || height > 0)
    hasVideo = true;
  else if (protocol == "http_dash_segments")
    hasVideo = Contains(url, "_hd_clear");
  if (!hasAudio && protocol == "http_dash_segments") hasAudio = Contains(url, "_audio_clear");
  if (!hasVideo && !hasAudio) {
    if (vcodec.empty()) {
      vcodec = "unknown";
      hasVideo = true;
    }
    if (acodec.empty()) {
      acodec = "unknown";
      hasAudio = true;
    }
  }
  if (requireVideo && !hasVideo) return false;
  if (requireAudioOnly && (!hasAudio || hasVideo)) return false;
  if (hasVideo) {
    videoBitrate = FloatingInt(format, "vbr");
    if (!videoBitrate) videoBitrate = FloatingInt(format, "tbr");
  }
  if (hasAudio) {
    audioBitrate = FloatingInt(format, "abr");
    if (!audioBitrate) audioBitrate = FloatingInt(format, "tbr");
  }
  fps = FloatingInt(format, "fps");
  if (hasVideo && fps == 0 && Contains(label, "p60")) fps = 60;
  if (hasVideo) ComputeVideoPriority(settings);
  if (hasAudio) ComputeAudioPriority(settings);
  WriteYtDlpLog(
      L"protocol=%S vcodec=%S width=%d height=%d fps=%d vbr=%d acodec=%S abr=%d formatid=%S lang=%S(p%d) url=%S",
      protocol.c_str(), vcodec.c_str(), width, height, fps, videoBitrate, acodec.c_str(), audioBitrate, label.c_str(),
      language.c_str(), languagePreference, url.c_str());
  return true;
}

void YtDlpFormat::ComputeVideoPriority(const YtDlpSettings& settings) {
  videoPriority = Begins(vcodec, "unknown") ? 1 : 2;
  const int side = width > 0 && height > width ? width : height;
  if (settings.maxHeight > 0 && settings.maxHeight >= side) videoPriority += 64;
  const bool low = fps < 31;
  switch (settings.videoFormat) {
    case 1:
    case 2:
      if (Begins(vcodec, "avc1")) videoPriority += 32;
      break;
    case 3:
    case 4:
    case 5:
    case 6:
      // Profile 2's choices rank as the plain ones: the codec text does not
      // tell the profiles apart reliably enough to rank by them.
      if (Begins(vcodec, "vp09") || vcodec == "vp9")
        videoPriority += 32;
      else if (Begins(vcodec, "vp9."))
        videoPriority += 16;
      break;
    case 7:
    case 8:
      if (Begins(vcodec, "av01")) videoPriority += 32;
      break;
    default:
      return;
  }
  const bool wantsLow = settings.videoFormat % 2 == 1;
  if (wantsLow == low) videoPriority += 8;
}

void YtDlpFormat::ComputeAudioPriority(const YtDlpSettings& settings) {
  if (settings.audioFormat <= 0)
    audioPriority = 1;
  else if (settings.audioFormat == 1)
    audioPriority = Begins(acodec, "mp4a") ? 65 : 1;
  else
    audioPriority = Begins(acodec, "opus") ? 65 : 1;
  if (languagePreference > 9)
    audioPriority += 256;
  else if (languagePreference >= 1)
    audioPriority += 128;
  if (protocol == "https") audioPriority += 32;
  if (!hasVideo && !formatText.empty()) {
    const size_t cut = formatText.find_first_of("- ");
    const std::string id = cut != std::string::npos && cut > 0 ? formatText.substr(0, cut) : formatText;
    static const struct {
      const char* id;
      int bonus;
    } bonuses[] = {{"258", 13}, {"141", 12}, {"327", 11}, {"338", 10}, {"256", 9}, {"140", 8},
                   {"774", 8},  {"234", 8},  {"251", 7},  {"380", 7},  {"328", 7}, {"250", 6},
                   {"139", 5},  {"233", 5},  {"249", 4},  {"599", 1},  {"600", 1}, {"325", 1}};
    for (const auto& b : bonuses)
      if (id == b.id) audioPriority += b.bonus;
  }
}

bool YtDlpFormat::IsOutrankedBy(const YtDlpFormat& c, int sizeLimit, bool preferSeparateAudio) const {
  const int widest = sizeLimit * 16 / 9;
  if (hasVideo) {
    if (preferSeparateAudio && hasAudio && !c.hasAudio) return true;
    if (!c.hasVideo) return false;
    if (c.videoPriority != videoPriority) return c.videoPriority > videoPriority;
    if (height > width) {
      if (c.width != width) return c.width > width && (sizeLimit <= 0 || c.height <= widest);
      if (c.height != height) return c.height > height;
    } else {
      if (c.height != height) return c.height > height && (sizeLimit <= 0 || c.width <= widest);
      if (c.width != width) return c.width > width;
    }
  } else if (hasAudio) {
    if (!c.hasAudio) return false;
    if (c.audioPriority != audioPriority) return c.audioPriority > audioPriority;
  } else {
    if (c.hasVideo || c.hasAudio) return true;
    if (formatText != "none") return false;
    if (c.formatText != "none") return true;
  }
  const bool dash = protocol == "http_dash_segments", otherDash = c.protocol == "http_dash_segments";
  if (dash != otherDash) return dash;
  const bool https = protocol == "https", otherHttps = c.protocol == "https";
  if (https != otherHttps) return otherHttps;
  if (hasVideo && c.hasVideo && hasAudio != c.hasAudio) return c.hasAudio;
  return hasVideo ? c.videoBitrate > videoBitrate : c.audioBitrate > audioBitrate;
}

namespace {

bool SelectBest(const rapidjson::Value& formats, YtDlpFormat& best, bool requireVideo, bool requireAudioOnly,
                int sizeLimit, bool preferSeparateAudio, const YtDlpSettings& settings) {
  if (!formats.IsArray()) return false;
  bool found = false;
  for (const rapidjson::Value& element : formats.GetArray()) {
    YtDlpFormat format;
    if (!format.ReadFromJson(element, requireVideo, requireAudioOnly, settings)) continue;
    if (found && !best.IsOutrankedBy(format, sizeLimit, preferSeparateAudio)) continue;
    best = format;
    found = true;
    // A DASH video whose address an audio format shares carries that audio.
    if (!best.hasAudio && best.protocol == "http_dash_segments") {
      for (const rapidjson::Value& other : formats.GetArray()) {
        const std::string acodec = LowerAscii(Text(other, "acodec"));
        if (Text(other, "url") == best.url && !acodec.empty() && acodec != "none") {
          best.hasAudio = true;
          best.acodec = acodec;
          break;
        }
      }
    }
  }
  return found;
}

}  // namespace

bool SelectBestVideoFormat(const rapidjson::Value& formats, YtDlpFormat& best, int sizeLimit, bool preferSeparateAudio,
                           const YtDlpSettings& settings) {
  return SelectBest(formats, best, true, false, sizeLimit, preferSeparateAudio, settings);
}

bool SelectBestAudioFormat(const rapidjson::Value& formats, YtDlpFormat& best, const YtDlpSettings& settings) {
  return SelectBest(formats, best, false, true, 0, true, settings);
}

std::wstring LocateYoutubeDlProgram(const YtDlpSettings& settings, bool& isYtDlp) {
  isYtDlp = true;
  std::wstring path = settings.exePath;
  if (!path.empty()) {
    if (path.find(L'%') != std::wstring::npos) {
      wchar_t expanded[260];
      const DWORD length = ExpandEnvironmentStringsW(path.c_str(), expanded, 260);
      if (length > 0 && length <= 259) path = expanded;
    }
    std::wstring lower = path;
    for (wchar_t& c : lower) c = static_cast<wchar_t>(std::towlower(c));
    if (lower.find(L"youtube-dl") != std::wstring::npos) isYtDlp = false;
    // Only a program named by its whole path: a bare name would be looked up
    // in the search path, where anything may answer to it.
    const bool absolute = path[0] == L'/' || path[0] == L'\\' ||
                          (path.size() > 2 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/'));
    return absolute ? path : std::wstring();
  }
  if (GetFileAttributesW(L"/usr/bin/yt-dlp") != INVALID_FILE_ATTRIBUTES) return L"/usr/bin/yt-dlp";
  if (GetFileAttributesW(L"/usr/bin/youtube-dl") != INVALID_FILE_ATTRIBUTES) {
    isYtDlp = false;
    return L"/usr/bin/youtube-dl";
  }
  return {};
}

std::vector<std::wstring> BuildYtDlpArguments(const std::wstring& program, bool isYtDlp, const std::string& url,
                                              const YtDlpSettings& settings, const std::wstring& temporaryFolder) {
  std::vector<std::wstring> arguments = {program, L"-J", L"--no-warnings"};
  if (!settings.subsPreference.empty()) {
    arguments.insert(arguments.end(), {L"--all-subs", L"--write-sub"});
    if (settings.useAutomaticCaptions) arguments.push_back(L"--write-auto-sub");
  }
  if (Contains(url, "list=")) arguments.insert(arguments.end(), {L"--ignore-errors", L"--no-playlist"});
  if (isYtDlp && !temporaryFolder.empty()) arguments.insert(arguments.end(), {L"-P", L"temp:" + temporaryFolder});
  // Nothing in the address can be read as an option.
  arguments.push_back(L"--");
  arguments.push_back(Utf8ToWide(url));
  return arguments;
}

std::wstring JoinCommandLine(const std::vector<std::wstring>& arguments) {
  std::wstring line;
  for (const std::wstring& argument : arguments) {
    if (!line.empty()) line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
      line += argument;
      continue;
    }
    // Backslashes double only before a quote (and before the closing one).
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : argument) {
      if (c == L'\\') {
        ++backslashes;
        continue;
      }
      if (c == L'"') {
        line.append(backslashes * 2 + 1, L'\\');
      } else {
        line.append(backslashes, L'\\');
      }
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
  }
  return line;
}

namespace {

struct PipeHandle {
  HANDLE h = nullptr;
  ~PipeHandle() { Close(); }
  void Close() {
    if (h) CloseHandle(h);
    h = nullptr;
  }
};

// Reads a pipe to its end; beyond the cap the rest is drained and dropped.
void Drain(HANDLE pipe, std::string& out, bool& overflow) {
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    if (out.size() + got > kLargestYtDlpOutput)
      overflow = true;
    else
      out.append(buffer, got);
  }
}

std::wstring ErrorOutputText(const std::string& errors) {
  std::wstring text = Utf8ToWide(errors);
  if (text.size() > 1000) text = text.substr(0, 1000) + L" <...>";
  return text;
}

}  // namespace

std::wstring YtDlpStartFailureText(unsigned long error, const YtDlpSettings& settings, const std::string& url) {
  wchar_t text[128];
  swprintf(text, 128, L"Failed to create process for yt-dlp/youtube-dl, error %lu", error);
  if (!settings.exePath.empty())
    return std::wstring(text) + L"\n\nYour YDLExepath value in advanced settings might be incorrect.";
  if (!Contains(url, "youtube.com") && !Contains(url, "youtu.be")) return {};
  // QMV-ZUreda names the player core, twice.
  if (IsSecondEdition())
    return std::wstring(text) +
           L"\n\nTo watch Youtube videos with QMV-KX you need to put \"yt-dlp.exe\" in the QMV-KX installation "
           L"folder.\n\nhttps://github.com/yt-dlp/yt-dlp/releases";
  return std::wstring(text) +
         L"\n\nTo watch Youtube videos with QMV-SENQ you need yt-dlp: install Debian's yt-dlp package.";
}

void YtDlpProcess::Cancel() {
  std::lock_guard lock(m_lock);
  m_cancelled = true;
  if (m_running) TerminateProcess(m_running, 1);
}

bool YtDlpProcess::Cancelled() {
  std::lock_guard lock(m_lock);
  return m_cancelled;
}

bool YtDlpProcess::Run(const std::string& url, const YtDlpSettings& settings, IYtDlpHost* host) {
  if (Cancelled()) return false;
  WriteYtDlpLog(L"%S", url.c_str());
  bool isYtDlp = true;
  const std::wstring program = LocateYoutubeDlProgram(settings, isYtDlp);
  wchar_t temporary[260] = {};
  std::string posixTemporary;
  if (GetTempPathW(260, temporary)) qmv::platform::WindowsPathToPosix(temporary, posixTemporary);

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  PipeHandle outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&outRead.h, &outWrite.h, &inherit, 2000) || !CreatePipe(&errRead.h, &errWrite.h, &inherit, 2000))
    return false;
  PROCESS_INFORMATION process{};
  DWORD error = ERROR_FILE_NOT_FOUND;
  bool started = false;
  if (!program.empty()) {
    std::wstring line =
        JoinCommandLine(BuildYtDlpArguments(program, isYtDlp, url, settings, Utf8ToWide(posixTemporary)));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdOutput = outWrite.h;
    startup.hStdError = errWrite.h;
    started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                             &process) != FALSE;
    if (!started) error = GetLastError();
  }
  if (!started) {
    wchar_t text[128];
    swprintf(text, 128, L"Failed to create process for yt-dlp/youtube-dl, error %lu",
             static_cast<unsigned long>(error));
    WriteYtDlpLog(L"%s", text);
    if (const std::wstring box = YtDlpStartFailureText(error, settings, url); host && !box.empty())
      host->ShowError(box);
    return false;
  }
  outWrite.Close();
  errWrite.Close();
  {
    std::lock_guard lock(m_lock);
    m_running = process.hProcess;
    // Cancelled while it started: it goes at once.
    if (m_cancelled) TerminateProcess(process.hProcess, 1);
  }
  std::string output, errors;
  bool outputOverflow = false, errorOverflow = false;
  std::thread errorReader([&] { Drain(errRead.h, errors, errorOverflow); });
  Drain(outRead.h, output, outputOverflow);
  errorReader.join();
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD exitCode = 0;
  GetExitCodeProcess(process.hProcess, &exitCode);
  bool cancelled;
  {
    std::lock_guard lock(m_lock);
    m_running = nullptr;
    cancelled = m_cancelled;
  }
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  if (cancelled) {
    WriteYtDlpLog(L"Cancelled");
    return false;
  }
  if (outputOverflow) {
    output.clear();
    errors = "The description yt-dlp gave is larger than the player reads.\n" + errors;
    if (exitCode == 0) exitCode = 1;
  }
  return Accept(exitCode, output, errors, host, !settings.exePath.empty(), url);
}

bool YtDlpProcess::Accept(DWORD exitCode, const std::string& output, const std::string& errors, IYtDlpHost* host, bool,
                          const std::string&) {
  isPlaylist = false;
  if ((exitCode == 0 || exitCode == 1) && !output.empty()) {
    document.Parse<rapidjson::kParseIterativeFlag>(output.data(), output.size());
    if (!document.HasParseError() && document.IsObject() && document.HasMember("extractor")) {
      isPlaylist = document.HasMember("entries");
      return true;
    }
  }
  document.SetNull();
  if (exitCode == 0) return false;
  std::wstring message;
  if (errors.find("ERROR: Unsupported URL") != std::string::npos) return false;
  if (errors.find("HTTP Error 429") != std::string::npos)
    message = L"yt-dlp/youtube-dl error message:\n\nHTTP Error 429: Too Many Requests";
  else if (errors.find("HTTP Error 403") != std::string::npos)
    message = L"yt-dlp/youtube-dl error message:\n\nHTTP Error 403: Access Denied";
  else if (!errors.empty())
    message = L"yt-dlp/youtube-dl error message:\n\n" + ErrorOutputText(errors);
  else {
    wchar_t text[96];
    swprintf(text, 96, L"An error occurred while running yt-dlp/youtube-dl\n\nprocess exitcode = 0x%08x",
             static_cast<unsigned>(exitCode));
    message = text;
  }
  if (host) host->ShowError(message);
  return false;
}

std::vector<std::string> SubtitleLanguagePieces(const std::wstring& subsPreference) {
  const std::string preference = WideToUtf8(subsPreference);
  const char separator = preference.find(',') != std::string::npos ? ',' : ' ';
  std::vector<std::string> pieces;
  std::string current;
  for (char c : preference + separator) {
    if (c == separator) {
      if (!current.empty()) pieces.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (pieces.empty()) pieces.emplace_back();
  return pieces;
}

namespace {

void ReadSubtitles(const rapidjson::Value& object, bool automatic, const YtDlpSettings& settings,
                   std::vector<YtDlpSubtitleInfo>& out) {
  if (!object.IsObject()) return;
  const std::vector<std::string> pieces = SubtitleLanguagePieces(settings.subsPreference);
  for (const auto& member : object.GetObject()) {
    const std::string key(member.name.GetString(), member.name.GetStringLength());
    if (std::none_of(pieces.begin(), pieces.end(), [&](const std::string& p) { return Begins(key, p.c_str()); }))
      continue;
    if (!member.value.IsArray()) continue;
    for (const rapidjson::Value& track : member.value.GetArray()) {
      YtDlpSubtitleInfo sub;
      sub.language = key;
      sub.automatic = automatic;
      ReadJsonText(track, "/ext", sub.ext);
      ReadJsonText(track, "/url", sub.url);
      ReadJsonText(track, "/data", sub.data);
      const bool known = sub.ext.empty() || sub.ext == "vtt" || sub.ext == "ass" || sub.ext == "srt";
      if ((!sub.url.empty() || !sub.data.empty()) && known) out.push_back(std::move(sub));
    }
  }
}

void ReadSeries(const rapidjson::Value& item, YtDlpStreamInfo& info) {
  ReadJsonFields(item, {{"/series", &info.series},
                        {"/season", &info.season},
                        {"/season_number", &info.seasonNumber},
                        {"/season_id", &info.seasonId},
                        {"/episode", &info.episode},
                        {"/episode_number", &info.episodeNumber},
                        {"/episode_id", &info.episodeId},
                        {"/webpage_url", &info.webpageUrl}});
}

void ReadAllSubtitles(const rapidjson::Value& item, const YtDlpSettings& settings, YtDlpStreamInfo& info) {
  if (settings.subsPreference.empty()) return;
  info.subtitles.clear();
  if (const rapidjson::Value* subs = Member(item, "subtitles")) ReadSubtitles(*subs, false, settings, info.subtitles);
  if (settings.useAutomaticCaptions)
    if (const rapidjson::Value* captions = Member(item, "automatic_captions"))
      ReadSubtitles(*captions, true, settings, info.subtitles);
}

// The formats chosen for one item with formats; false when none is usable.
bool ChooseFormats(const rapidjson::Value& formats, const YtDlpSettings& settings, YtDlpStreamInfo& info,
                   std::string& userAgent) {
  YtDlpFormat video, audio;
  if (SelectBestVideoFormat(formats, video, settings.maxHeight, settings.audioOnly, settings)) {
    info.videoUrl = video.url;
    userAgent = video.userAgent;
    if (video.hasVideo && !video.hasAudio && SelectBestAudioFormat(formats, audio, settings) &&
        audio.url != info.videoUrl) {
      info.audioUrl = audio.url;
      userAgent = audio.userAgent;
    }
    return true;
  }
  if (SelectBestAudioFormat(formats, audio, settings)) {
    info.audioUrl = audio.url;
    userAgent = audio.userAgent;
    return true;
  }
  return false;
}

}  // namespace

bool YtDlpParseResult(const YtDlpProcess& process, std::vector<YtDlpStreamInfo>& streams, YtDlpPlaylistInfo& playlist,
                      std::string& userAgent, const YtDlpSettings& settings) {
  const rapidjson::Value& root = process.document;
  if (!root.IsObject()) return false;
  if (!process.isPlaylist) {
    YtDlpStreamInfo info;
    ReadJsonText(root, "/title", info.title);
    const rapidjson::Value* formats = Member(root, "formats");
    if (!formats) {
      ReadJsonText(root, "/url", info.videoUrl);
      if (info.videoUrl.empty()) return false;
      streams.push_back(std::move(info));
      return true;
    }
    ReadSeries(root, info);
    ReadAllSubtitles(root, settings, info);
    if (!ChooseFormats(*formats, settings, info, userAgent)) return false;
    streams.push_back(std::move(info));
    return true;
  }
  ReadJsonFields(root, {{"/id", &playlist.id},
                        {"/title", &playlist.title},
                        {"/uploader", &playlist.uploader},
                        {"/uploader_id", &playlist.uploaderId},
                        {"/uploader_url", &playlist.uploaderUrl}});
  const rapidjson::Value* entries = Member(root, "entries");
  bool any = false;
  if (entries && entries->IsArray()) {
    WriteYtDlpLog(L"Parsing playlist");
    int index = 0;
    for (const rapidjson::Value& entry : entries->GetArray()) {
      WriteYtDlpLog(L"Playlist entry %d", index);
      // Each entry is read afresh: one entry's facts never pass to the next.
      YtDlpStreamInfo info;
      std::string agent;
      const rapidjson::Value* formats = Member(entry, "formats");
      if (!formats) {
        ReadJsonText(entry, "/url", info.videoUrl);
      } else {
        ReadJsonText(entry, "/title", info.title);
        ReadSeries(entry, info);
        ReadAllSubtitles(entry, settings, info);
        ChooseFormats(*formats, settings, info, agent);
      }
      if (index == 0) userAgent = agent;
      if (!info.videoUrl.empty() || !info.audioUrl.empty()) {
        streams.push_back(std::move(info));
        any = true;
      }
      ++index;
    }
  }
  return any;
}

}  // namespace qmv::online
