// M3U and M3U8 lists arrive from the network and from downloads: the input is
// read as a list file, nested lists and all.
#include <cstdlib>
#include <string>

#include "fuzz/Fuzz.h"
#include "fuzz/FuzzSupport.h"
#include "panels/playlist/PlaylistLoader.h"

namespace {

class Host : public IPlaylistCoreHost, public IPlaylistLoaderHost {
 public:
  void FindCompanionFiles(CPlaylistItem&) override {}
  int64_t ReadMediaDuration(const CPlaylistItem&) override { return 0; }
  CString FriendlyDeviceName(const CString& name) override { return name; }
  void RowsChanged(int) override {}
  void RedrawRow(int) override {}
  void ShowRow(int) override {}
  int SelectionMarkRow() override { return -1; }
  int FirstSelectedRow() override { return -1; }
  void SelectOnlyRow(int) override {}
  void SaveAutoPlaylist(bool) override {}
  bool IsMediaLoadingOrLoaded() override { return false; }
  void PostCloseMedia() override {}
  // Local names only, by extension, as the content detection answers them.
  CString DetectPlaylistContent(const CString& name, std::vector<CString>&) override {
    if (name.Right(4) == L".m3u" || name.Right(5) == L".m3u8") return L"audio/x-mpegurl";
    return L"";
  }
  bool IsStreamingSiteUrl(const CString&) override { return false; }
  std::vector<CString> CollectMediaFiles(const CString&, bool) override { return {}; }
  CString FindCoverArtForMedia(const CString&) override { return CString(); }
  CString FindCoverArtFile(const CString&) override { return CString(); }
  void RememberPlaylistPath(const CString&) override {}
  bool ReadsBdmvPlaylists() override { return false; }
  bool ParseBdmvPlaylist(const CString&) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = qmv::fuzz::WriteInputFile("in.m3u", data, size);
  Host host;
  CPlaylistCore core(host);
  CPlaylistLoader loader(core, host);
  bool stream = false;
  const bool taken = loader.ParseM3uPlaylist(CString(qmv::fuzz::WidePath(path).c_str()), stream);
  // An HLS tag ends the reading with false; what came before it stays.
  if (!stream && taken != (core.GetCount() > 0)) abort();
  for (POSITION pos = core.Playlist().GetHeadPosition(); pos;)
    if (core.Playlist().GetNext(pos).fileNames.size() != 1) abort();
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {"#EXTM3U\r\n#EXTINF:215,Artist - Song\r\na.mp3\r\n#EXTINF:1, x\r\nhttp://h/b.mp3?x=1\r\nin.m3u\r\n",
          "\xEF\xBB\xBF" "first.flac\n#EXTINF:1,t\nD:\\x.mp3\n\\\\srv\\s\\y.mp3\nsub/in.m3u8\n",
          "#EXTM3U\n#EXT-X-TARGETDURATION:10\nseg.ts\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlow.m3u8\n",
          // An HLS list as ffmpeg writes it (-f hls -hls_list_size 0).
          "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:2.020133,\nseg0.ts\n"
          "#EXTINF:1.996922,\nseg1.ts\n#EXTINF:0.023222,\nseg2.ts\n#EXT-X-ENDLIST\n"};
}
