// Writes the automatic playlist again and again, alternately with 1000 and
// 3000 entries, and says "saved" after each write: the autosave test kills it
// in the middle of a write.
#include <cstdio>

#include "panels/playlist/PlaylistFiles.h"
#include "platform/base/utf.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const CString path(qmv::platform::Utf8ToWide(argv[1]).c_str());
  CPlaylist lists[2];
  for (int n = 0; n < 2; ++n) {
    for (int i = 0; i < (n == 0 ? 1000 : 3000); ++i) {
      CPlaylistItem item;
      CString name;
      name.Format(L"C:\\Music\\Album %d\\%04d some rather long file name of a track.flac", n, i);
      item.fileNames.push_back(name);
      item.label = L"A label that makes every entry a few lines long";
      item.duration = 1234567890;
      lists[n].AddTail(item);
    }
  }
  for (unsigned round = 0;; ++round) {
    if (!SaveQmvplPlaylist(lists[round % 2], path, 1)) return 1;
    std::printf("saved\n");
    std::fflush(stdout);
  }
}
