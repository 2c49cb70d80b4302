// The command handler and the pages that show the player's state.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <thread>

#include "platform/fs/pathmap.h"
#include "webserver/WebServer.h"
#include "webserver/WebStateText.h"
#include "webserver/WebText.h"

// The player's own text is used only for states 0 to 2; when it is empty a fixed English word
// takes its place. Any other state gives N/A, even if a text is set.
std::string WebStateText(const WebPlayerState& state) {
  if (!state.stateText.empty() && state.mediaState >= 0 && state.mediaState <= 2) return ToUtf8(state.stateText);
  switch (state.mediaState) {
    case 0: return "Stopped";
    case 1: return "Paused";
    case 2: return "Playing";
    default: return "N/A";
  }
}

bool IsUrlText(const std::wstring& path) {
  const size_t colon = path.find(L"://");
  if (colon == std::wstring::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i)
    if (!std::iswalpha(path[i])) return false;
  return true;
}

// Both kinds of slash count. "C:\a\b.mkv" gives "C:\a" and "C:\b.mkv" gives "C:\"; a URL, an empty
// path or a bare file name gives an empty text.
std::wstring ParentFolderText(const std::wstring& path) {
  if (path.empty() || IsUrlText(path)) return {};
  const size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return {};
  // A drive's root keeps its backslash.
  if (slash == 2 && path[1] == L':') return path.substr(0, 3);
  return path.substr(0, slash);
}

// A value for an HTML page: its markup escaped, and a bracket written as an
// entity so that no value turns into a placeholder filled after it.
std::string PageText(std::wstring_view value) {
  // Escaping has to come first, otherwise the ampersand of the bracket's entity would itself be
  // escaped.
  std::string text = HtmlEscape(value);
  ReplaceAll(text, "[", "&#91;");
  return text;
}

// The length reported by the source wins. Only when it is zero or less is the file on disk asked,
// and then only for a regular file; a URL or a failed lookup is shown as size 0.
std::wstring CWebClientSocket::GetSize(const WebPlayerState& state) const {
  int64_t size = state.sourceLength > 0 ? state.sourceLength : 0;
  if (size == 0 && !state.currentFile.empty() && !IsUrlText(state.currentFile)) {
    const std::string posix = qmv::platform::WindowsPathToPosix(state.currentFile);
    struct stat info {};
    if (!posix.empty() && ::stat(posix.c_str(), &info) == 0 && S_ISREG(info.st_mode)) size = info.st_size;
  }
  return ByteSizeText(size);
}

namespace {

// Text without a leading number gives 0, and anything after the digits is ignored, so "816x" gives
// 816.
long ParseLeadingInteger(const std::wstring& text) {
  const wchar_t* p = text.c_str();
  while (std::iswspace(*p)) ++p;
  return std::wcstol(p, nullptr, 10);
}

}  // namespace

// A positive wm_command is a player command; the texts -1, -2 and -3 seek, set the volume and play
// a playlist entry. An unknown or absent value changes nothing, but the redirect at the end is
// still tried.
bool CWebClientSocket::ServeCommand(std::string& header, std::string& body, std::string& mime) {
  // Changes come only as a form posted with the server's token, which only
  // this server's own pages carry: a link or a page of another site cannot
  // drive the player.
  if (!IsChangeAllowed()) {
    header = "HTTP/1.0 403 Forbidden\r\n";
    return true;
  }
  auto command = m_request.find("wm_command");
  if (command != m_request.end()) {
    const std::wstring& value = command->second;
    const long id = ParseLeadingInteger(value);
    if (id > 0) {
      // The one command that is queued instead of waited for, so this thread does not wait on the
      // window while it handles that command. Ids above 0xFFFF are dropped.
      if (id == 816) m_player->PostCommand(816);
      else if (id <= 0xFFFF) m_player->SendCommand(static_cast<UINT>(id));
    } else if (value == L"-1") {
      auto position = m_request.find("position");
      auto percent = m_request.find("percent");
      if (position != m_request.end() || percent != m_request.end()) {
        const WebPlayerState state = m_player->Snapshot();
        // With nothing loaded or no known duration there is nothing to seek in; this leaves early,
        // without the redirect below.
        if (!state.loaded || state.duration == 0) return false;
        if (position != m_request.end()) {
          int h = 0, m = 0, s = 0, ms = 0;
          wchar_t c1 = 0, c2 = 0, c3 = 0;
          // Each %lc takes whatever separator stands there. "1:02:03.500" yields 7 items and
          // "0:01:30" yields 5; fewer than 5 means the seconds are missing, and no seek is made.
          const int items = std::swscanf(position->second.c_str(), L"%d%lc%d%lc%d%lc%d", &h, &c1, &m, &c2, &s, &c3, &ms);
          if (items >= 5) {
            // For 1:02:03.500 this is 3723 seconds, so 3723500 ms, and the target becomes
            // 37235000000 units of 100 ns. The 64-bit cast keeps the hours from overflowing an
            // int.
            const int64_t millis = ((static_cast<int64_t>(h) * 60 + m) * 60 + s) * 1000 + (items >= 7 ? ms : 0);
            const int64_t target = millis * 10000;
            m_player->SeekTo(target);
            // The answer waits briefly for the seek to land, so the page that
            // reloads after it shows the new position.
            for (int i = 0; i < 20; ++i) {
              const int64_t difference = m_player->Snapshot().position - target;
              // Closer than 100 ms counts as arrived. Otherwise the loop gives up after 20 pauses
              // of 50 ms, about a second plus the time the snapshots take.
              if (std::llabs(difference / 10000) < 100) break;
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
          }
        } else {
          float pct = 0;
          // The scan can accept "nan" and "inf", which have no integer value to convert to, so
          // they are dropped. A percentage of 25 seeks to a quarter of the duration.
          if (std::swscanf(percent->second.c_str(), L"%f", &pct) == 1 && std::isfinite(pct))
            m_player->SeekTo(static_cast<int64_t>(pct / 100.0f * static_cast<float>(state.duration)));
        }
      }
    } else if (value == L"-2") {
      auto volume = m_request.find("volume");
      if (volume != m_request.end()) {
        long level = std::wcstol(volume->second.c_str(), nullptr, 10);
        // Values are clamped, not refused: 150 becomes 100 and -5 becomes 0.
        level = level < 0 ? 0 : level > 100 ? 100 : level;
        m_player->SetVolume(static_cast<int>(level));
      }
    } else if (value == L"-3") {
      auto index = m_request.find("index");
      if (index != m_request.end()) {
        const long i = ParseLeadingInteger(index->second);
        // The index counts from 0, as in ServePlaylistJson, and is checked against a fresh
        // snapshot because the playlist may have changed since the page was loaded.
        if (i >= 0 && i < static_cast<long>(m_player->Snapshot().playlist.size()))
          m_player->PlayPlaylistEntry(static_cast<int>(i));
      }
    }
  }
  // Back to the page the command came from, when it is a page of this server.
  auto referer = m_hdrlines.find("referer");
  auto host = m_hdrlines.find("host");
  if (referer != m_hdrlines.end() && host != m_hdrlines.end()) {
    const std::string origin = "http://" + TrimA(host->second);
    const std::string value = TrimA(referer->second);
    if (value.size() > origin.size() && value.compare(0, origin.size(), origin) == 0) {
      const std::string target = SafeRedirectTarget(value.substr(origin.size()));
      if (!target.empty()) header = "HTTP/1.0 302 Found\r\nLocation: " + target + "\r\n";
    }
  }
  return true;
}

// Each command becomes an option whose value is its id, ready to be posted as wm_command. The
// names pass through PageText, so markup in a name shows as plain text.
bool CWebClientSocket::ServeIndex(std::string& header, std::string& body, std::string& mime) {
  std::string options;
  for (const WebCommandName& command : m_player->Commands()) {
    options += "<option value=\"" + std::to_string(command.id) + "\">" + PageText(command.name) + "</option>\r\n";
  }
  m_server->LoadPage(501, body, ByteStringToWide(m_path));
  ReplaceAll(body, "[wmcoptions]", options);
  return true;
}

// The placeholders are filled one after another in the same text, so the player's texts go through
// PageText to keep a bracket in a title from being taken for a later placeholder.
bool CWebClientSocket::ServeInfo(std::string& header, std::string& body, std::string& mime) {
  const WebPlayerState state = m_player->Snapshot();
  m_server->LoadPage(500, body, ByteStringToWide(m_path));
  ReplaceAll(body, "[version]", PageText(state.version));
  ReplaceAll(body, "[file]", PageText(state.displayName));
  ReplaceAll(body, "[position]", FormatTimeText(state.loaded ? state.position : 0));
  ReplaceAll(body, "[duration]", FormatTimeText(state.loaded ? state.duration : 0));
  ReplaceAll(body, "[size]", PageText(GetSize(state)));
  return true;
}

// Shared by ServeControls (504) and ServeVariables (537); the variables page gets extra
// placeholders such as size, version and track names. All values come from one snapshot, with both
// times set to 0 when nothing is loaded.
void CWebClientSocket::FillFormPage(unsigned resourceId, std::string& body) {
  const WebPlayerState state = m_player->Snapshot();
  const int64_t position = state.loaded ? state.position : 0;
  const int64_t duration = state.loaded ? state.duration : 0;
  const std::wstring folder = ParentFolderText(state.currentFile);
  char rate[64];
  // %f writes six decimals, so a rate of 1.5 appears as 1.500000.
  std::snprintf(rate, sizeof rate, "%f", state.rate);
  m_server->LoadPage(resourceId, body, ByteStringToWide(m_path));
  if (resourceId == 537) ReplaceAll(body, "[file]", PageText(state.displayName));
  // The "arg" forms are percent-encoded UTF-8 for use inside a link, the plain forms are escaped
  // text for display. The closing bracket is part of each name, so "[filepath]" does not match
  // inside "[filepatharg]".
  ReplaceAll(body, "[filepatharg]", UrlEncode(ToUtf8(state.currentFile)));
  ReplaceAll(body, "[filepath]", PageText(state.currentFile));
  ReplaceAll(body, "[filedirarg]", UrlEncode(ToUtf8(folder)));
  ReplaceAll(body, "[filedir]", PageText(folder));
  ReplaceAll(body, "[state]", std::to_string(state.loaded ? state.mediaState : -1));
  ReplaceAll(body, "[statestring]", PageText(FromUtf8(WebStateText(state))));
  // Times appear twice: as a number of milliseconds and, in the "string" placeholder, as readable
  // text.
  ReplaceAll(body, "[position]", std::to_string(Milliseconds(position)));
  ReplaceAll(body, "[positionstring]", FormatTimeText(position));
  ReplaceAll(body, "[duration]", std::to_string(Milliseconds(duration)));
  ReplaceAll(body, "[durationstring]", FormatTimeText(duration));
  ReplaceAll(body, "[volumelevel]", std::to_string(state.volume));
  ReplaceAll(body, "[muted]", state.muted ? "1" : "0");
  ReplaceAll(body, "[playbackrate]", rate);
  if (resourceId == 537) ReplaceAll(body, "[size]", PageText(GetSize(state)));
  ReplaceAll(body, "[reloadtime]", "0");
  if (resourceId == 537) {
    ReplaceAll(body, "[version]", PageText(state.version));
    ReplaceAll(body, "[audiotrack]", PageText(state.audioTrackName));
    ReplaceAll(body, "[subtitletrack]", PageText(state.subtitleTrackName));
  }
}

bool CWebClientSocket::ServeControls(std::string& header, std::string& body, std::string& mime) {
  FillFormPage(504, body);
  return true;
}

bool CWebClientSocket::ServeVariables(std::string& header, std::string& body, std::string& mime) {
  FillFormPage(537, body);
  return true;
}

// The body is a single OnStatus call. Its arguments are matched by position, so their order must
// stay in step with the script that defines OnStatus: title, state, position and duration each as
// milliseconds and text, muted, volume, file.
bool CWebClientSocket::ServeStatus(std::string& header, std::string& body, std::string& mime) {
  const WebPlayerState state = m_player->Snapshot();
  const int64_t position = state.loaded ? state.position : 0;
  const int64_t duration = state.loaded ? state.duration : 0;
  // Every text is a complete script string literal, so a title with quotes,
  // backslashes, line breaks or markup stays one argument and runs nothing.
  body = "OnStatus(" + ScriptStringLiteral(state.title) + ", " + ScriptStringLiteral(FromUtf8(WebStateText(state))) +
         ", " + std::to_string(Milliseconds(position)) + ", \"" + FormatTimeText(position) + "\", " +
         std::to_string(Milliseconds(duration)) + ", \"" + FormatTimeText(duration) + "\", " +
         (state.muted ? "1" : "0") + ", " + std::to_string(state.volume) + ", " +
         ScriptStringLiteral(state.currentFile) + ")";
  return true;
}
