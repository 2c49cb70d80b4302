// What a name holds before the playlist parses it: classified by URL scheme,
// by extension, and for http(s) by what the server answers; playlist-like
// answers also give the addresses they point to.
#pragma once

#include <string>
#include <vector>

#include "platform/text/atlstr.h"

// Whether the main window hands an http(s) URL to the outside stream
// extractor; until it installs its answer, no URL is.
using StreamExtractionTest = bool (*)(const CString& url);
void SetStreamExtractionTest(StreamExtractionTest test);

// The content type of `name` ("" when nothing is known). With `redirects`,
// ASX, PLS and RAM answers (files or server bodies) add the addresses they
// name. May block on the network (5 s to connect, 10 s to receive).
CString DetectPlaylistContent(CString name, std::vector<CString>* redirects = nullptr);

// The scheme, host and path of a URL.
struct UrlParts {
  CString scheme;
  CString host;
  CString path;
};
UrlParts SplitUrl(const CString& url);

// The shapes of entry a playlist-like text is searched for (letters are
// matched without regard to case):
//   kAnyUrl        letters "://" and what follows up to a line end, '"' or '>'
//   kRefUrl        "Ref" digits, '=', optional quotes, then such an address
//                  up to a line end or '"' (the address is the entry)
//   kFileEntry     "File" digits, '=', optional quotes, then up to a line end
//                  or '"' (what follows is the entry)
//   kRtspUrl, kHttpUrl  "rtsp://" or "http://" and the rest of the line
// Matched by hand, in time linear in the text and without recursion: a
// hostile answer or file of any length cannot exhaust the stack.
enum class EntryPattern { kAnyUrl, kRefUrl, kFileEntry, kRtspUrl, kHttpUrl };

// The entries of `text` in order, each trimmed, for one pattern.
std::vector<CString> FindEntries(const std::wstring& text, EntryPattern pattern);

// Adds the addresses the patterns find in a body downloaded from `source`;
// true when the list is not empty afterwards.
bool ExtractRedirectsFromBody(const UrlParts& source, const CString& body, std::vector<CString>& redirects,
                              const std::vector<EntryPattern>& patterns);
// The same over a playlist file, relative entries joined with its folder.
bool ExtractRedirectsFromFile(const CString& fileName, std::vector<CString>& redirects,
                              const std::vector<EntryPattern>& patterns);
