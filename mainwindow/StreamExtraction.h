// Which URLs go to the outside stream extractor, the labels of the streams
// it reports, and the argument vector of a download. The frame runs the
// extractor and fills the playlist with what these decide.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mainwindow {

// Host strings of streaming sites: a URL holding one always goes to the
// extractor. Each is a host name followed by "/".
const std::vector<std::wstring>& StreamingSiteHosts();
// Strings that keep a URL from the extractor when found after its scheme:
// direct-media paths of a video CDN, the loopback address, and one host.
const std::vector<std::wstring>& ExtractionExclusions();

bool IsStreamingSiteUrl(const std::wstring& url);

// `isMediaExtension` answers whether the media-format table knows an
// extension (dot included, as found in the URL).
bool IsStreamExtractionUrl(const std::wstring& url, bool useYdl,
                           const std::function<bool(const std::wstring&)>& isMediaExtension);

// A URL handed to the extractor as an argument: http or https, and no quote,
// blank or control character that could split or close it.
bool IsSafeExtractorUrl(const std::wstring& url);

// One stream of an extractor result, the fields this side reads.
struct ExtractedStream {
  std::wstring videoUrl;
  std::wstring audioUrl;
  std::wstring title;
  std::wstring seasonName;
  std::wstring seriesName;
  int seasonNumber = -1;
  int episodeNumber = -1;
  std::wstring pageUrl;
};

// The files of a playlist entry: video, then audio (only the audio with
// YDLAudioOnly when the stream has one).
std::vector<std::wstring> ExtractedStreamUrls(const ExtractedStream& stream, bool audioOnly);
// "S02E05. Show - Pilot": number prefix, series part, title.
std::wstring ExtractedStreamLabel(const ExtractedStream& stream);
// The label shown in the playlist: the label, then the page shortened for
// display between " (" and ")".
std::wstring ExtractedEntryLabel(const std::wstring& label, const std::wstring& page);

// A subtitle address's extension: the text after the last "." of the address
// cut at its first "?" or "#"; empty without a dot.
std::wstring ExtensionOfUrl(const std::wstring& url);

// The title recorded in the media history for an extraction result.
struct ExtractedPlaylist {
  std::wstring title;
  std::wstring uploader;
};
std::wstring ExtractedHistoryTitle(const std::vector<ExtractedStream>& streams, const ExtractedPlaylist& playlist,
                                   const std::wstring& resultName);

// The user's extra extractor arguments (YDLCommandLine) as words: blanks
// separate, double quotes group.
std::vector<std::wstring> SplitCommandLineWords(const std::wstring& text);

// The argument vector of a download to `destination`: program, options, "--"
// and the page URL last, so that nothing in the URL can be read as an
// option. None when the URL is not safe to hand over.
std::optional<std::vector<std::wstring>> DownloadArguments(const std::wstring& program, const std::wstring& pageUrl,
                                                           const std::wstring& destination,
                                                           const std::wstring& ydlCommandLine, bool audioOnly);

}  // namespace mainwindow
