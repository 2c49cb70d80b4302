// The playlist's entries and their ordered list. Entries are reached through
// positions that stay valid until the entry itself is removed: sorting moves
// list nodes instead of copying entries, so the panel's row index and the
// graph thread's view of the current entry survive a reorder.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/atl/atlcoll.h"
#include "platform/text/atlstr.h"

// One subtitle track the stream extractor reported for a page.
struct StreamSubtitleTrack {
  CString lang;
  CString ext;
  CString url;
  CString data;  // inline subtitle text; tracks with it are not stored in files
  bool isAutomaticCaptions = false;
  bool operator==(const StreamSubtitleTrack&) const = default;
};

class CPlaylistItem {
 public:
  enum Type { kFile = 0, kDevice = 1 };

  // Draws the next id of the run unless `withoutId` (copies only).
  explicit CPlaylistItem(bool withoutId = false);
  CPlaylistItem(const CPlaylistItem& other);
  CPlaylistItem& operator=(const CPlaylistItem& other);
  virtual ~CPlaylistItem();

  // The text of one list column: 0 the label or file name, 1 the time.
  CString GetLabel(int column) const;

  POSITION shuffleNext = nullptr;
  POSITION shufflePrev = nullptr;
  uint32_t id = 0;
  CString label;
  std::vector<CString> fileNames;
  std::vector<CString> subtitleFiles;
  int32_t type = kFile;
  int64_t duration = 0;       // 100-ns units, 0 when unknown
  uint64_t creationTime = 0;  // 0 not looked up, 1 unavailable, else a file time
  int32_t labelWidth = 0;
  int32_t vinput = -1;
  int32_t vchannel = -1;
  int32_t ainput = -1;
  int32_t country = 0;
  bool hasCue = false;
  CString cue_filename;
  int32_t cue_index = 0;
  CString cover;
  bool isPageEntry = false;
  CString ydlSourceURL;
  CString streamUserAgent;
  std::vector<StreamSubtitleTrack> streamSubtitles;
  bool invalid = false;

 private:
  void CopyFrom(const CPlaylistItem& other);
};

// The id the next entry of the run will get minus one (ids start at 1).
uint32_t PlaylistEntryCounterValue();

// The time column's text for a duration in 100-ns units: hours, minutes and
// seconds rounded to the nearest second, hours not limited to two digits.
CString FormatPlaylistDuration(int64_t duration);

class CPlaylist : public CAtlList<CPlaylistItem> {
 public:
  CPlaylist();
  virtual ~CPlaylist();

  // Removes the entry; true when it was the current one (then none is).
  bool RemoveAt(POSITION pos);
  void RemoveAll();

  void SortById();
  void SortByName();
  // Entries from `firstIndex` on, by their whole first file name.
  void SortByPath(int firstIndex);
  void SortByDate(bool ascending);
  void Randomize();

  void SetShuffle(bool on);
  bool IsShuffle() const { return shuffle; }
  POSITION NextInPlayOrder(POSITION pos);
  POSITION PrevInPlayOrder(POSITION pos);
  std::vector<uint32_t> GetIdList() const;

  POSITION current = nullptr;
  bool shuffle = false;
  POSITION shuffleHead = nullptr;
  POSITION shuffleTail = nullptr;
  size_t shuffleCount = 0;

 private:
  // Rebuilds the shuffle order when entries were added since it was drawn.
  void EnsureShuffleOrder();
  // Moves the listed entries to the tail in the given order.
  void MoveToTailInOrder(const std::vector<POSITION>& order);
};
