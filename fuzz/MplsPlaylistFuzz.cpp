// Blu-ray .mpls playlists: header, play items with their angles, and each
// item's stream-number table. The reader reads files: the input is the one
// playlist of a disc folder, read alone and then in the search for the
// disc's main title.
#include <sys/stat.h>

#include <cstdint>
#include <list>
#include <string>

#include "common/BdmvClipInfo.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool folders = [] {
    const std::string bdmv = qmv::fuzz::PrivateFolder() + "/BDMV";
    return mkdir(bdmv.c_str(), 0700) == 0 && mkdir((bdmv + "/PLAYLIST").c_str(), 0700) == 0;
  }();
  if (!folders) __builtin_trap();
  const std::string path = qmv::fuzz::WriteInputFile("BDMV/PLAYLIST/00000.mpls", data, size);
  {
    CBdmvClipInfo reader;
    BdmvPlaylist playlist;
    REFERENCE_TIME duration = 0;
    reader.ReadPlaylist(CString(qmv::fuzz::WidePath(path).c_str()), duration, playlist);
  }
  CBdmvClipInfo reader;
  CString mainPath;
  BdmvPlaylist mainItems;
  std::list<BdmvPlaylistItem> playlists;
  reader.FindMainPlaylist(CString(qmv::fuzz::WidePath(qmv::fuzz::PrivateFolder()).c_str()), mainPath, mainItems,
                          playlists);
  return 0;
}
