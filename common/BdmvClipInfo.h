// Blu-ray playlists and disc titles: which .mpls playlist of a disc is the main
// title, which clips it plays and for how long, which other playlists are long
// enough to offer, and what the disc calls itself. Clip information files are
// not read; clips are named from the playlist items.
#pragma once

#include <list>
#include <utility>
#include <vector>

#include "platform/base/types.h"
#include "platform/dshow/reftime.h"
#include "platform/text/atlstr.h"

struct BdmvStream {
  USHORT pid = 0;  // 0 when the entry names none
  BYTE codingType = 0;
  char language[4] = {};  // three ASCII letters, all zero when the entry has none
  LCID lcid = 0;
  BYTE videoFormat = 0;  // the code the picture height comes from
  BYTE frameRate = 0;
  BYTE audioPresentation = 0;
  BYTE sampleRate = 0;
};

struct BdmvPlaylistItem {
  CString file;  // a clip's stream file, or a playlist in the list of playlists
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  REFERENCE_TIME Duration() const { return stop - start; }
};

struct BdmvPlaylist {
  std::list<BdmvPlaylistItem> items;
  LONGLONG fileSize = 0;
  UINT maxVideoHeight = 0;  // only ever raised
};

// One reader per scan. Every playlist it reads adds its streams to one list,
// so a stream (by PID) seen in an earlier playlist does not count again.
class CBdmvClipInfo {
 public:
  CBdmvClipInfo() = default;
  ~CBdmvClipInfo();
  CBdmvClipInfo(const CBdmvClipInfo&) = delete;
  CBdmvClipInfo& operator=(const CBdmvClipInfo&) = delete;

  // S_OK; S_FALSE when the playlist plays one clip file twice (a looping menu);
  // 0x8007xxxx when the file cannot be opened; VFW_E_INVALID_FILE_FORMAT for a
  // wrong magic, version or clip codec identifier. `duration` is set to 0 first.
  HRESULT ReadPlaylist(const CString& path, REFERENCE_TIME& duration, BdmvPlaylist& playlist);

  // S_OK when a main playlist was chosen; E_FAIL when the disc has no playlist
  // that reads cleanly (the main path and items are then left alone).
  // `playlists` gets every distinct playlist of three minutes or more, longest
  // first, as (playlist path, 0, duration).
  HRESULT FindMainPlaylist(const CString& discFolder, CString& mainPath, BdmvPlaylist& mainItems,
                           std::list<BdmvPlaylistItem>& playlists);

  const std::vector<BdmvStream>& Streams() const { return streams_; }

 private:
  class Cursor;
  void ReadStreamTable(Cursor& in);
  bool ReadStreamEntry(Cursor& in);
  bool HasPid(USHORT pid) const;
  void CloseFile();

  HANDLE file_ = INVALID_HANDLE_VALUE;
  // Counts of the last stream-number table read: primary video, primary audio,
  // PG/text subtitles, IG, secondary audio, secondary video, picture-in-picture
  // subtitles.
  BYTE streamCounts_[7] = {};
  std::vector<BdmvStream> streams_;
};

// (language, title) pairs from the disc's BDMV\META\DL\bdmt_*.xml files; the
// list is emptied first. True when at least one title was found.
bool ReadBlurayDiscTitle(const CString& discFolder, std::list<std::pair<CString, CString>>& titles);
