/*
 * Decides by text matching alone whether a URL goes to the stream extractor, turns the extractor's
 * results into file lists, labels and history titles, and builds the arguments of a download. The
 * URL tests run from the strongest rule to the weakest, and the first one that applies settles the
 * answer. Nothing here starts a process or opens a connection: callers get strings and vectors to
 * act on. The only lasting data are two constant lists, built on first use.
 */
#include "mainwindow/StreamExtraction.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>

#include "common/TextUtils.h"

namespace mainwindow {

const std::vector<std::wstring>& StreamingSiteHosts() {
  static const std::vector<std::wstring> hosts{
      L"youtube.com/",    L"youtu.be/",   L"vimeo.com/",    L"dailymotion.com/", L"twitch.tv/",   L"bilibili.com/",
      L"soundcloud.com/", L"tiktok.com/", L"facebook.com/", L"instagram.com/",   L"twitter.com/", L"x.com/",
      L"reddit.com/",     L"rumble.com/", L"odysee.com/",   L"pornhub.com/",
  };
  return hosts;
}

const std::vector<std::wstring>& ExtractionExclusions() {
  static const std::vector<std::wstring> exclusions{
      L"googlevideo.com/videoplayback",
      L"googlevideo.com/api/manifest",
      L"@127.0.0.1:",
      L"saunalahti.fi/",
  };
  return exclusions;
}

bool IsStreamingSiteUrl(const std::wstring& url) {
  const auto& hosts = StreamingSiteHosts();
  return std::any_of(hosts.begin(), hosts.end(),
                     [&](const std::wstring& host) { return url.find(host) != std::wstring::npos; });
}

namespace {

// "http://" or "https://", then a dotted IPv4 address: three groups of one
// to three digits each followed by a dot, then a digit. Matched by hand: a
// regular expression ending in ".*" recurses once per character and a long
// URL would exhaust the stack.
bool HasDottedIpv4Host(const std::wstring& url) {
  size_t at;
  if (url.compare(0, 7, L"http://") == 0) {
    at = 7;
  } else if (url.compare(0, 8, L"https://") == 0) {
    at = 8;
  } else {
    return false;
  }
  // Checks the bound first, so a URL that ends inside the address gives false instead of a read
  // past its end.
  const auto digit = [&](size_t i) { return i < url.size() && url[i] >= L'0' && url[i] <= L'9'; };
  for (int group = 0; group < 3; ++group) {
    size_t digits = 0;
    while (digits < 3 && digit(at)) {
      ++at;
      ++digits;
    }
    if (digits == 0 || at >= url.size() || url[at] != L'.') return false;
    ++at;
  }
  return digit(at);
}

}  // namespace

// The order of the tests decides: a numeric host is refused even if a site's name appears later in
// the URL, and a streaming site is accepted before the exclusions and the extension are looked at.
// With useYdl off nothing is extracted.
bool IsStreamExtractionUrl(const std::wstring& url, bool useYdl,
                           const std::function<bool(const std::wstring&)>& isMediaExtension) {
  if (url.compare(0, 4, L"http") != 0 || url.size() < 4) return false;
  if (!useYdl) return false;
  if (HasDottedIpv4Host(url)) return false;
  if (IsStreamingSiteUrl(url)) return true;
  if (url.size() > 6) {
    for (const std::wstring& excluded : ExtractionExclusions()) {
      const size_t at = url.find(excluded, 7);
      if (at != std::wstring::npos) return false;
    }
  }
  std::wstring path = url;
  const size_t query = path.find(L'?');
  if (query != std::wstring::npos && query > 0) path.resize(query);
  const size_t dot = path.rfind(L'.');
  if (dot == std::wstring::npos || dot == 0 || path.size() - dot > 6) return true;
  const std::wstring ext = path.substr(dot);
  // Manifests and direct links to media files play without the extractor.
  if (ext == L".m3u8" || ext == L".mpd") return false;
  if (isMediaExtension && isMediaExtension(ext)) return false;
  return true;
}

bool IsSafeExtractorUrl(const std::wstring& url) {
  if (url.compare(0, 7, L"http://") != 0 && url.compare(0, 8, L"https://") != 0) return false;
  return std::none_of(url.begin(), url.end(), [](wchar_t c) {
    return c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == L'"' || c == L'\'' || c == L' ';
  });
}

std::vector<std::wstring> ExtractedStreamUrls(const ExtractedStream& s, bool audioOnly) {
  std::vector<std::wstring> urls;
  // The video is dropped only when a separate audio URL can replace it; with audioOnly and no
  // audio URL the entry still gets its video.
  if (!s.videoUrl.empty() && !(audioOnly && !s.audioUrl.empty())) urls.push_back(s.videoUrl);
  if (!s.audioUrl.empty()) urls.push_back(s.audioUrl);
  return urls;
}

namespace {

std::wstring Format(const wchar_t* format, int value) {
  wchar_t text[32];
  std::swprintf(text, 32, format, value);
  return text;
}

// A season name that only repeats "Season N" is left out when the number is known.
bool ShowSeasonName(const ExtractedStream& s) {
  if (s.seasonName.empty()) return false;
  // A name shorter than six characters gives a shorter head, which cannot equal "season", so the
  // name is shown.
  std::wstring head = s.seasonName.substr(0, 6);
  std::transform(head.begin(), head.end(), head.begin(), [](wchar_t c) { return std::towlower(c); });
  return head != L"season" || s.seasonNumber == -1;
}

}  // namespace

// The number -1 means unknown and leaves its part out, while 0 is shown as 00. Season 2, episode 5
// of "Show" with season name "Extras" and title "Pilot" gives "S02E05. Show Extras - Pilot";
// without a season number the prefix is "E05. ".
std::wstring ExtractedStreamLabel(const ExtractedStream& s) {
  std::wstring prefix;
  const std::wstring season = s.seasonNumber != -1 ? Format(L"S%02d", s.seasonNumber) : L"";
  const std::wstring episode = s.episodeNumber != -1 ? Format(L"E%02d", s.episodeNumber) : L"";
  if (!season.empty() || !episode.empty()) prefix = season + episode + L". ";
  std::wstring series;
  if (!s.seriesName.empty()) {
    series = s.seriesName;
    if (ShowSeasonName(s)) series += L" " + s.seasonName;
    series += L" - ";
  } else if (ShowSeasonName(s)) {
    series = s.seasonName + L" - ";
  }
  return prefix + series + s.title;
}

std::wstring ExtractedEntryLabel(const std::wstring& label, const std::wstring& page) {
  // Label and page share about 150 characters, but the page keeps at least 50: a label of 30
  // leaves 120, one of 100 or more leaves 50.
  const int room = label.size() <= 100 ? 150 - static_cast<int>(label.size()) : 50;
  const CString shortened = ShortenUrlForDisplay(CString(page.c_str()), room, true);
  return label + L" (" + std::wstring(static_cast<const wchar_t*>(shortened)) + L")";
}

std::wstring ExtensionOfUrl(const std::wstring& url) {
  // Cutting first keeps a dot in the query from being taken: s.vtt?v=1.2 gives "vtt".
  const std::wstring path = url.substr(0, url.find_first_of(L"?#"));
  const size_t dot = path.rfind(L'.');
  return dot == std::wstring::npos ? std::wstring() : path.substr(dot + 1);
}

std::wstring ExtractedHistoryTitle(const std::vector<ExtractedStream>& streams, const ExtractedPlaylist& playlist,
                                   const std::wstring& resultName) {
  // A single stream keeps the result's own name. Past this point there are at least two streams,
  // so front() is valid, and the first one speaks for the whole set.
  if (streams.size() <= 1) return resultName;
  const ExtractedStream& first = streams.front();
  if (!first.seriesName.empty()) {
    return first.seasonName.empty() ? first.seriesName : first.seriesName + L" - " + first.seasonName;
  }
  if (!first.seasonName.empty()) return first.seasonName;
  if (!playlist.title.empty()) {
    return playlist.uploader.empty() ? playlist.title : playlist.uploader + L" - " + playlist.title;
  }
  return resultName;
}

std::vector<std::wstring> SplitCommandLineWords(const std::wstring& text) {
  std::vector<std::wstring> words;
  std::wstring word;
  bool inWord = false;
  bool quoted = false;
  for (wchar_t c : text) {
    if (c == L'"') {
      quoted = !quoted;
      // A quote starts a word even if nothing follows, so "" yields an empty word. Quotes are
      // removed and may open inside a word: a"b c"d becomes ab cd. An unclosed quote runs to the
      // end of the text.
      inWord = true;
    } else if (!quoted && (c == L' ' || c == L'\t')) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

std::optional<std::vector<std::wstring>> DownloadArguments(const std::wstring& program, const std::wstring& pageUrl,
                                                           const std::wstring& destination,
                                                           const std::wstring& ydlCommandLine, bool audioOnly) {
  if (!IsSafeExtractorUrl(pageUrl)) return std::nullopt;
  std::vector<std::wstring> args{program, L"--console-title"};
  for (std::wstring& word : SplitCommandLineWords(ydlCommandLine)) args.push_back(std::move(word));
  // The user's own -f or -o wins. Both are looked for in the raw text with a blank after them, and
  // the defaults are added only when that is not found.
  if (audioOnly && ydlCommandLine.find(L"-f ") == std::wstring::npos) {
    args.push_back(L"-f");
    args.push_back(L"bestaudio");
  }
  if (ydlCommandLine.find(L"-o ") == std::wstring::npos) {
    args.push_back(L"-o");
    args.push_back(destination);
  }
  args.push_back(L"--");
  args.push_back(pageUrl);
  return args;
}

}  // namespace mainwindow
