// The player's own playlist files come from anywhere a user saves or
// downloads them. The input is read as a list; what was read is written back
// and must read again to the same entries.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/Fuzz.h"
#include "fuzz/FuzzSupport.h"
#include "panels/playlist/PlaylistFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = qmv::fuzz::WriteInputFile("in.qmvpl", data, size);
  CPlaylist playlist;
  ReadQmvplPlaylist(playlist, CString(qmv::fuzz::WidePath(path).c_str()));
  const CString out(qmv::fuzz::WidePath(qmv::fuzz::PrivateFolder() + "/out.qmvpl").c_str());
  if (!SaveQmvplPlaylist(playlist, out, 1)) abort();
  CPlaylist back;
  ReadQmvplPlaylist(back, out);
  // File entries come back whole; other kinds keep only what they store.
  auto files = [](const CPlaylist& list) {
    std::vector<size_t> counts;
    for (POSITION pos = list.GetHeadPosition(); pos;) {
      const CPlaylistItem& item = list.GetNext(pos);
      item.GetLabel(0);
      item.GetLabel(1);
      if (item.type == CPlaylistItem::kFile) counts.push_back(item.fileNames.size());
    }
    return counts;
  };
  if (files(back) != files(playlist)) abort();
  for (int filter : {kSavePls, kSaveM3u, kSaveAsx})
    ExportPlaylist(playlist, CString(qmv::fuzz::WidePath(qmv::fuzz::PrivateFolder() + "/out.txt").c_str()), filter,
                   ResolvePlaylistSaveEncoding(filter, 0));
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  return {"QMVPLAYLIST\r\n1,type,0\r\n1,label,Song, live\r\n1,filename,a.flac\r\n1,subtitle,sub\\a.srt\r\n"
          "1,duration,1500\r\n1,cue_filename,album.cue\r\n1,cue_index,2\r\n1,cover,C:\\c.jpg\r\n",
          "\xEF\xBB\xBFQMVPLAYLIST\n-7,type,1\n-7,video,Cam\n-7,audio,Mic\n-7,vinput,2\n-7,country,49\n"
          "2,type,0\n2,filename,https://h/v.mp4\n2,ydlSourceURL,https://h/w\n2,ydl_sub,en,vtt,https://h/e.vtt\n"
          "2,ydl_auto_sub,de,vtt,https://h/d.vtt\n2,duration,99999999999999999999\n",
          qmv::fuzz::LiteralBytes("QMVPLAYLIST\n3,type,0\n3,filename,\\\\srv\\share\\x.mkv\n3,label,a\0b\n"
                                  "x,type,0\nx,filename,D:\\z.mkv\n,,\n1,filename\n")};
}
