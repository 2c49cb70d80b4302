// The media history: per opened file, URL or DVD, where playback stopped and
// what the user chose, newest first, mirrored at once in the profile below
// "MediaHistory" so that running instances share it; and the small store of
// playlist positions below "PlaylistHistory".
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "platform/base/types.h"
#include "platform/text/atlstr.h"

class CAppSettings;

struct DvdResumePoint {
  ULONGLONG discId = 0;  // 0: the entry is no DVD
  ULONG title = 0;
  BYTE timeCode[4] = {};  // hours, minutes, seconds, frames
  bool operator==(const DvdResumePoint&) const = default;
};
static_assert(sizeof(DvdResumePoint) == 16);

struct AbRepeatPoints {
  LONGLONG positionA = 0;  // 100-ns units, 0 = not set
  LONGLONG positionB = 0;
  ULONG dvdTitle = static_cast<ULONG>(-1);
  ULONGLONG lastJumpTick = 0;  // never stored
};

struct MediaHistoryEntry {
  CString key;
  CString title;
  CString lastOpened;  // ISO-8601 UTC text
  std::vector<CString> fileNames;
  CString cue;
  std::vector<CString> subtitles;  // newest first
  LONGLONG filePosition = 0;       // 100-ns units
  DvdResumePoint dvdPosition;
  AbRepeatPoints abRepeat;
  int audioTrackIndex = -1;
  int subtitleTrackIndex = -1;

  void CopyFrom(const MediaHistoryEntry& other) { *this = other; }
  void Assign(const MediaHistoryEntry& other) { *this = other; }
};

// Keys of the history: the first 12 Base64 characters of the SHA-1 of the
// path lower-cased (A-Z only) as UTF-16LE, or "DVD<id>".
CString GetHistoryKeyForPath(const CString& path);
CString GetHistoryKeyForDvd(ULONGLONG discId);
CString GetHistoryKeyForEntry(const MediaHistoryEntry& entry);

// "2024-05-01T12:34:56.789Z" from milliseconds since 1970, and the same with
// microseconds and six fractional digits.
CString FormatIsoTimestamp(LONGLONG milliseconds);
CString FormatIsoTimestampMicro(LONGLONG microseconds);
LONGLONG NowMilliseconds();

class CMediaHistoryList {
 public:
  explicit CMediaHistoryList(CAppSettings* settings) : m_settings(settings) {}

  void ReadMediaHistory();
  void Add(MediaHistoryEntry entry, bool beingOpened);
  void WriteEntry(MediaHistoryEntry& entry, bool renewLastOpened);
  bool ReadEntry(const CString& key, MediaHistoryEntry& entry);
  bool GetEntryForFile(const CString& path, MediaHistoryEntry& entry);
  bool GetEntryForDvd(ULONGLONG discId, const CString& path, MediaHistoryEntry& entry);
  bool GetCurrentIndex(size_t& index);
  void SetCurrentAudioTrack(int track);
  void SetCurrentSubtitleTrack(int track);
  void AddSubtitleToCurrent(const CString& path);
  void WriteAudioTrackIndex(MediaHistoryEntry& entry);
  void WriteSubtitleTrackIndex(MediaHistoryEntry& entry);
  void RemoveEntries(const std::vector<CString>& keys);
  void SaveMediaHistory();

  // The older recent-file layout, converted once into entries.
  void ImportLegacyRecentFiles(std::map<CString, size_t>& indexByName);
  void ImportLegacyFilePositions(const std::map<CString, size_t>& indexByName);

  // The list is reached from the UI thread and from the graph thread's open
  // path; every operation holds this lock, and a caller that walks `entries`
  // itself holds it too.
  std::recursive_mutex& Lock() { return m_lock; }

  std::vector<MediaHistoryEntry> entries;  // newest first
  size_t maxSize = 100;
  static constexpr LPCWSTR section = L"MediaHistory";
  LONGLONG persistedPosition = 0;
  CString currentKey;
  int lastAddedSeen = 0;
  int changeCounter = 0;

 private:
  void WriteTrackIndex(MediaHistoryEntry& entry, LPCWSTR name, int track);

  CAppSettings* m_settings;
  std::recursive_mutex m_lock;
};
