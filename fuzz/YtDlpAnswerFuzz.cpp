// yt-dlp describes pages of the network: the input is read as its JSON
// answer, then into playable items with their formats and subtitles, once
// with every preference that changes the reading.
#include <cstdlib>
#include <string>

#include "fuzz/Fuzz.h"
#include "online/YtDlp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string answer(reinterpret_cast<const char*>(data), size);
  qmv::online::YtDlpProcess process;
  // The first argument follows the input's length, so both values get tried: 14 bytes pass 0, 15
  // bytes pass 1. An answer that is not accepted leaves nothing to read, and the run ends.
  if (!process.Accept(size % 2, answer, "", nullptr, false, "")) return 0;
  // The same accepted answer is read twice, under opposite preferences. Streams, playlist and
  // agent are declared inside the loop, so the checks below judge one reading and not what an
  // earlier one left behind.
  for (int variant = 0; variant < 2; ++variant) {
    qmv::online::YtDlpSettings settings;
    settings.subsPreference = variant ? L"en, de" : L"en";
    settings.useAutomaticCaptions = variant == 1;
    settings.audioOnly = variant == 1;
    settings.maxHeight = variant ? 0 : 1080;
    settings.videoFormat = variant ? 4 : 1;
    settings.audioFormat = variant ? 2 : 1;
    std::vector<qmv::online::YtDlpStreamInfo> streams;
    qmv::online::YtDlpPlaylistInfo playlist;
    std::string agent;
    const bool found = qmv::online::YtDlpParseResult(process, streams, playlist, agent, settings);
    // The return value must agree with the list: true exactly when at least one stream came out.
    // Each stream must also carry a video or an audio address, or there would be nothing to open.
    if (found != !streams.empty()) abort();
    for (const auto& s : streams)
      if (s.videoUrl.empty() && s.audioUrl.empty()) abort();
  }
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  // The last seed is 300 braces that never close, which drives the JSON reader into deep nesting.
  return {R"({"extractor":"html5","title":"T","formats":[{"url":"https://m/v","vcodec":"avc1","acodec":"none",)"
          R"("width":1920,"height":1080,"fps":29.97,"protocol":"https","http_headers":{"User-Agent":"U"}},)"
          R"({"url":"https://m/a","vcodec":"none","acodec":"opus","format":"251 - audio","language_preference":10}],)"
          R"("subtitles":{"en":[{"ext":"vtt","url":"https://s"}]},"automatic_captions":{"de":[{"data":"x"}]}})",
          R"({"extractor":"x","entries":[{"url":"https://m/1"},{"formats":[{"url":"https://m/d",)"
          R"("protocol":"http_dash_segments","acodec":"none"}]},{"formats":{}}],"id":"p"})",
          R"({"extractor":"x","url":"https://m/only"})", std::string(300, '{')};
}
