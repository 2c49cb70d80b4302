// The online subtitle service's answers arrive from the network: the input is
// read as a search answer (each result's file name then deduced from, as the
// workers do), a login answer and a download answer; and as downloaded bytes
// to unpack.
#include <cstdlib>
#include <string>

#include "fuzz/Fuzz.h"
#include "online/OpenSubtitles.h"
#include "online/SubtitlesDownload.h"

namespace {

class Results : public qmv::online::ISubtitlesResults {
 public:
  void AddResult(qmv::online::SubtitlesInfo result) override {
    if (result.fileId.empty()) abort();
    const std::string name = result.fileName;
    if (result.GetFileInfo(name.empty() ? "x" : name) != S_OK) abort();
    ++count;
  }
  int count = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(reinterpret_cast<const char*>(data), size);
  Results results;
  int found = -1;
  const int code = qmv::online::ParseSearchReply(body, results, found);
  if (found != results.count || (code != 1 && code != 2) || (code == 2 && found != 0)) abort();
  std::string text;
  qmv::online::ParseLoginToken(body, text);
  qmv::online::ParseReplyMessage(body, text);
  qmv::online::ParseDownloadLink(body, text);
  for (const auto& [name, contents] : qmv::online::ExtractDownloadedSubtitles(body, "download.srt")) {
    if (name.empty() || name.find_first_of("/\\") != std::string::npos) abort();
    if (contents.size() > qmv::online::kLargestUnpacked) abort();
  }
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {R"({"data":[{"attributes":{"language":"en","download_count":3,"hearing_impaired":true,"fps":23.976,)"
          R"("feature_details":{"movie_name":"T","year":2019,"season_number":1,"episode_number":2,"imdb_id":7},)"
          R"("files":[{"file_id":1,"file_name":"Show.S01E02.720p.HDTV.x264-GRP","cd_number":1}]}}]})",
          R"({"data":[{"attributes":{"files":[{"file_id":"x"}]}},{"attributes":{}}]})",
          R"({"token":"abc","message":"m","link":"https://x/y","file_name":"a.srt"})",
          std::string(200, '[') + std::string(200, ']'),
          std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\x2b\x2e\x2a\x01\x00", 15),
          std::string("PK\x03\x04\x14\x00\x00\x00\x00\x00", 10)};
}
