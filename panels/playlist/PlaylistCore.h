// The playlist panel's data side: the one playlist of the program, the row
// index between list rows and entries, the add, remove and navigation
// operations, and the lock the graph thread takes to copy the current entry.
// The panel window and the main window reach it through IPlaylistCoreHost.
//
// Every operation that changes the playlist takes the lock, so that the
// graph thread never copies an entry (or the shuffle links it carries) while
// the UI thread moves, adds or drops entries.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "panels/playlist/Playlist.h"
#include "platform/text/atlstr.h"

class IPlaylistCoreHost {
 public:
  virtual ~IPlaylistCoreHost() = default;
  // A new file entry's companion audio and subtitle files.
  virtual void FindCompanionFiles(CPlaylistItem& item) = 0;
  // The duration of a new entry's media, when it can be read (100-ns units, 0 none).
  virtual int64_t ReadMediaDuration(const CPlaylistItem& item) = 0;
  // A device's friendly name from its display name.
  virtual CString FriendlyDeviceName(const CString& displayName) = 0;
  // The rows changed: the list's count and contents are to be redrawn.
  virtual void RowsChanged(int count) = 0;
  virtual void RedrawRow(int row) = 0;
  // Scroll the row into view (or remember to, while the list is hidden).
  virtual void ShowRow(int row) = 0;
  // The row with the list's selection mark, -1 none.
  virtual int SelectionMarkRow() = 0;
  // The first selected row, -1 none.
  virtual int FirstSelectedRow() = 0;
  // Select and focus only this row and put the selection mark on it.
  virtual void SelectOnlyRow(int row) = 0;
  virtual void SaveAutoPlaylist(bool throttled) = 0;
  // The main window's media is loading or loaded.
  virtual bool IsMediaLoadingOrLoaded() = 0;
  // Ask the main window to close its media (posted, never under the lock).
  virtual void PostCloseMedia() = 0;
};

class CPlaylistCore {
 public:
  explicit CPlaylistCore(IPlaylistCoreHost& host, bool shuffle = false);
  ~CPlaylistCore();

  // ---- For the main window's open pipeline, on any thread ----
  // A snapshot of the current entry; false when there is none.
  bool CopyCurrentEntry(CPlaylistItem& entry) const;
  // These two answer the current entry's row (-1 none); they may run on the
  // graph thread, so the caller has the row redrawn on the UI thread.
  int SetCurrentInvalid(bool invalid);
  int SetCurrentDuration(int64_t duration);

  // ---- Adding ----
  void AddFileItem(const CString& fileName, bool insert);
  // One entry from the names, trimmed; nothing when no name remains.
  void AddItem(const std::vector<CString>& names, const std::vector<CString>* subtitles, const CString& label,
               const CString& pageUrl, const CString& userAgent, const CString& cuePath,
               const std::vector<StreamSubtitleTrack>* tracks);
  void ReplaceCurrentItem(const std::vector<CString>& names, const std::vector<CString>* subtitles,
                          const CString& label, const CString& pageUrl, const CString& userAgent,
                          const CString& cuePath, const std::vector<StreamSubtitleTrack>* tracks);
  // False when an entry already holds the file (whatever the case).
  bool AddFileIfNew(const CString& fileName, bool insert);
  void AddDevice(const CString& videoName, const CString& audioName, int vinput, int vchannel, int ainput);
  // Entries made elsewhere (list files), appended as they are.
  void AppendEntries(const std::vector<CPlaylistItem>& entries);
  void SetInsertAfter(POSITION pos);

  // ---- Removing ----
  // True when there was a current entry.
  bool Clear();
  void RemoveEntryAt(int row);
  // An entry taken out of the list to have its file recycled, and what it
  // was there, so that it can go back when the file cannot go.
  struct RemovedEntry {
    bool found = false;
    bool wasCurrent = false;
    bool hasSuccessor = false;
    int row = -1;
    CPlaylistItem entry;
  };
  // Removes the entry with the id. When it was current its successor (the
  // next entry, or the first when it was the last of two or more) becomes
  // current, unless the media is to close after it (`closeAfter`).
  RemovedEntry RemoveEntryById(uint32_t id, bool closeAfter);
  // Puts a removed entry back at its row, current again when it was.
  void RestoreEntry(const RemovedEntry& removed);

  // ---- Current entry and navigation ----
  void SetCurrentIndex(int row);
  bool SelectNextItem();
  bool SelectPreviousItem();
  void SetCurrentFromSelection();
  void SelectFirstItem();
  void SelectLastItem();
  bool SelectFile(const CString& path);
  bool IsAtEnd() const;
  CString GetCurrentFileName(bool preferPageUrl) const;
  CString GetCurrentDisplayName() const;
  void Randomize();
  void SetShuffle(bool on);
  bool IsShuffle() const;

  // ---- Rows ----
  void RebuildItemIndex();
  int FindItemIndex(POSITION pos) const;
  POSITION EntryOfRow(int row) const;
  int GetCount() const;
  int CurrentRow() const;
  // The text of one column of one row (empty outside the list).
  CString GetRowLabel(int row, int column) const;
  // Moves the rows (ascending) to stand before row `before` (count: at the end).
  void MoveRows(const std::vector<int>& rows, int before);

  // The playlist itself, for the list file readers and writers (UI thread).
  CPlaylist& Playlist() { return playlist; }
  const CPlaylist& Playlist() const { return playlist; }
  std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock<std::recursive_mutex>(lock); }

 private:
  POSITION FirstInPlayOrder();
  POSITION LastInPlayOrder();
  bool Step(bool forward);
  void MakeCurrent(POSITION from, POSITION to, bool redrawBoth);
  void Refresh();
  void LookUpDuration(POSITION pos);

  IPlaylistCoreHost& host;
  CPlaylist playlist;
  mutable std::recursive_mutex lock;
  std::unordered_map<POSITION, int> rowOfEntry;
  std::vector<POSITION> entryOfRow;
  POSITION insertAfter = nullptr;
};
