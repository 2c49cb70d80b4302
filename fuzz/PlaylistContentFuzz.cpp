// Playlist-like texts from files and web answers (PLS, ASX, RAM) and the
// addresses they name: every entry shape searched, each entry and the whole
// text split as an address, and the bytes read back as a playlist file.
#include <string>
#include <vector>

#include "app/PlaylistContent.h"
#include "fuzz/Fuzz.h"
#include "fuzz/FuzzSupport.h"
#include "platform/base/utf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::wstring text = qmv::platform::Utf8ToWide(bytes);
  for (EntryPattern pattern : {EntryPattern::kAnyUrl, EntryPattern::kRefUrl, EntryPattern::kFileEntry,
                               EntryPattern::kRtspUrl, EntryPattern::kHttpUrl}) {
    for (const CString& entry : FindEntries(text, pattern)) {
      // What every shape promises: something, and never more than one line.
      if (entry.IsEmpty() || entry.Find(L'\n') >= 0) abort();
      if ((pattern == EntryPattern::kAnyUrl || pattern == EntryPattern::kRefUrl) && entry.Find(L"://") < 0) abort();
      SplitUrl(entry);
    }
  }
  const UrlParts parts = SplitUrl(CString(text.c_str()));
  if (parts.path.GetLength() > static_cast<int>(text.size())) abort();
  std::vector<CString> redirects;
  ExtractRedirectsFromBody(parts, CString(text.c_str()), redirects, {EntryPattern::kAnyUrl, EntryPattern::kRefUrl});
  // The same bytes as a file on disk, the layer's drive Z: being the root.
  std::string path = "Z:" + qmv::fuzz::WriteInputFile("list.pls", data, size);
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  redirects.clear();
  DetectPlaylistContent(CString(qmv::platform::Utf8ToWide(path).c_str()), &redirects);
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {"[playlist]\r\nNumberOfEntries=2\r\nFile1=http://radio.example/live\r\nTitle1=Live\r\nFile2=song.mp3\r\n",
          "<asx version=\"3.0\">\n<entry><ref href=\"http://a.example/one.wmv\"/></entry>\n"
          "Ref1=http://b.example/two.wmv\n</asx>\n",
          "rtsp://media.example/stream.rm\nhttp://media.example/fallback.rm\n",
          "\xEF\xBB\xBF[playlist]\nFile1=\n  \"C:\\music\\x.mp3\"\nfile22 = mms://c.example/s\n",
          "http://user:pw@[::1]:8080/a/b.asx?x=1#frag\nftp://x\n://none\n"};
}
