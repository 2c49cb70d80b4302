/*
 * Holds the playlist behind a lock and connects it to the panel, translating between list
 * positions and row numbers and telling the host what to redraw, select, show or save. The two row
 * maps are a snapshot taken by Refresh. Some methods that add entries leave that call to the
 * caller, and until it is made new entries have no row. Public methods call each other with the
 * lock held, so Lock must allow the same thread to take it again. Saving is requested after a
 * method's own guard has been released.
 */
#include "panels/playlist/PlaylistCore.h"

#include <algorithm>

namespace {

bool IsInvalid(const CPlaylist& playlist, POSITION pos) { return pos && playlist.GetAt(pos).invalid; }

}  // namespace

// Only the flag is set, as there is nothing to order yet. The shuffle order is drawn when a
// play-order method first finds the counts different.
CPlaylistCore::CPlaylistCore(IPlaylistCoreHost& host, bool shuffle) : host(host) { playlist.shuffle = shuffle; }

CPlaylistCore::~CPlaylistCore() {
  auto guard = Lock();
  playlist.RemoveAll();
}

// Hands out a copy, so the caller can go on using it after the lock is released. Without a current
// entry the argument is left untouched.
bool CPlaylistCore::CopyCurrentEntry(CPlaylistItem& entry) const {
  auto guard = Lock();
  if (!playlist.current) return false;
  entry = playlist.GetAt(playlist.current);
  return true;
}

// Returns the row to redraw, or -1 when there is no current entry or it has no row yet.
int CPlaylistCore::SetCurrentInvalid(bool invalid) {
  auto guard = Lock();
  if (!playlist.current) return -1;
  playlist.GetAt(playlist.current).invalid = invalid;
  return FindItemIndex(playlist.current);
}

int CPlaylistCore::SetCurrentDuration(int64_t duration) {
  auto guard = Lock();
  if (!playlist.current) return -1;
  playlist.GetAt(playlist.current).duration = duration;
  return FindItemIndex(playlist.current);
}

// Adds the entry without calling Refresh, so a caller can add many files and rebuild the rows
// once.
void CPlaylistCore::AddFileItem(const CString& fileName, bool insert) {
  if (fileName.IsEmpty()) return;
  CPlaylistItem item;
  item.fileNames.push_back(fileName);
  host.FindCompanionFiles(item);
  // The lookup may open the file: it runs before the lock is taken.
  const int64_t duration = host.ReadMediaDuration(item);
  if (duration > 0) item.duration = duration;
  auto guard = Lock();
  // The insertion point moves on to the new entry, so files inserted one after another keep their
  // order: A then B after X gives X, A, B. With no insertion point set, the entry goes to the
  // tail.
  if (insert && insertAfter)
    insertAfter = playlist.InsertAfter(insertAfter, item);
  else
    playlist.AddTail(item);
}

void CPlaylistCore::AddItem(const std::vector<CString>& names, const std::vector<CString>* subtitles,
                            const CString& label, const CString& pageUrl, const CString& userAgent,
                            const CString& cuePath, const std::vector<StreamSubtitleTrack>* tracks) {
  CPlaylistItem item;
  for (CString name : names) {
    name.Trim();
    if (!name.IsEmpty()) item.fileNames.push_back(name);
  }
  // Names that are blank after trimming were dropped; if none is left, no entry is added.
  if (item.fileNames.empty()) return;
  if (subtitles) {
    for (CString name : *subtitles) {
      name.Trim();
      if (!name.IsEmpty()) item.subtitleFiles.push_back(name);
    }
  }
  host.FindCompanionFiles(item);
  // Set after the companion lookup, so the caller's label is the one that stays.
  item.label = label;
  // The user agent is kept only together with a page address.
  if (!pageUrl.IsEmpty()) {
    item.ydlSourceURL = pageUrl;
    item.streamUserAgent = userAgent;
    item.isPageEntry = true;
  }
  if (!cuePath.IsEmpty()) {
    item.hasCue = true;
    item.cue_filename = cuePath;
  }
  if (tracks) item.streamSubtitles.insert(item.streamSubtitles.end(), tracks->begin(), tracks->end());
  // An entry alone in the playlist gets its duration when it plays.
  if (GetCount() >= 1) {
    const int64_t duration = host.ReadMediaDuration(item);
    if (duration > 0) item.duration = duration;
  }
  auto guard = Lock();
  playlist.AddTail(item);
}

// Rewrites the current entry in place, so its position, id and place in both orders stay the same.
// Without a current entry the data is appended as a new one, which does not become current.
void CPlaylistCore::ReplaceCurrentItem(const std::vector<CString>& names, const std::vector<CString>* subtitles,
                                       const CString& label, const CString& pageUrl, const CString& userAgent,
                                       const CString& cuePath, const std::vector<StreamSubtitleTrack>* tracks) {
  {
    auto guard = Lock();
    if (!playlist.IsEmpty() && playlist.current) {
      CPlaylistItem& item = playlist.GetAt(playlist.current);
      item.fileNames = names;
      item.subtitleFiles.clear();
      if (subtitles) item.subtitleFiles = *subtitles;
      item.label = label;
      item.ydlSourceURL = pageUrl;
      item.streamUserAgent = userAgent;
      item.cue_filename = cuePath;
      item.isPageEntry = !pageUrl.IsEmpty();
      item.hasCue = !cuePath.IsEmpty();
      // Cleared first because a null `tracks` means none; otherwise the previous stream's tracks
      // would remain.
      item.streamSubtitles.clear();
      if (tracks) item.streamSubtitles = *tracks;
    } else {
      AddItem(names, subtitles, label, pageUrl, userAgent, cuePath, tracks);
    }
    Refresh();
  }
  host.SaveAutoPlaylist(false);
}

// Compares in lower case against every file name of each entry, not just the first one.
bool CPlaylistCore::AddFileIfNew(const CString& fileName, bool insert) {
  CString wanted = fileName;
  wanted.MakeLower();
  {
    // The guard ends with this block, before AddFileItem runs, because that call may open the file
    // to read its duration.
    auto guard = Lock();
    for (POSITION pos = playlist.GetHeadPosition(); pos;) {
      for (CString name : playlist.GetNext(pos).fileNames) {
        if (name.MakeLower() == wanted) return false;
      }
    }
  }
  AddFileItem(fileName, insert);
  return true;
}

void CPlaylistCore::AddDevice(const CString& videoName, const CString& audioName, int vinput, int vchannel,
                              int ainput) {
  CPlaylistItem item;
  item.type = CPlaylistItem::kDevice;
  // The order is fixed: video first, audio second. Either name may be empty, and then it adds
  // nothing to the label.
  item.fileNames = {videoName, audioName};
  item.vinput = vinput;
  item.vchannel = vchannel;
  item.ainput = ainput;
  CString label;
  for (const CString& name : item.fileNames) {
    const CString friendly = name.IsEmpty() ? CString() : host.FriendlyDeviceName(name);
    if (friendly.IsEmpty()) continue;
    if (!label.IsEmpty()) label += L"|";
    label += friendly;
  }
  // Turns the joining bar into the visible separator: "Cam" and "Mic" become "Cam|Mic" and then
  // "Cam - Mic".
  label.Replace(L"|", L" - ");
  item.label = label;
  int last = -1;
  {
    auto guard = Lock();
    playlist.AddTail(item);
    Refresh();
    // The entry was added at the tail, so its row is the last one. It is read under the lock and
    // used after the release.
    last = GetCount() - 1;
  }
  host.ShowRow(last);
  host.SelectOnlyRow(last);
  host.SaveAutoPlaylist(true);
}

// The copies keep the ids they came with, and entries without file names are skipped. The caller
// has to call Refresh afterwards.
void CPlaylistCore::AppendEntries(const std::vector<CPlaylistItem>& entries) {
  auto guard = Lock();
  for (const CPlaylistItem& entry : entries)
    if (!entry.fileNames.empty()) playlist.AddTail(entry);
}

void CPlaylistCore::SetInsertAfter(POSITION pos) {
  auto guard = Lock();
  insertAfter = pos;
}

// The insertion point and both maps hold positions of the removed entries, so they are emptied
// under the same lock. The result tells the caller whether an entry was current, and so whether
// media may need closing.
bool CPlaylistCore::Clear() {
  bool hadCurrent = false;
  {
    auto guard = Lock();
    hadCurrent = playlist.current != nullptr;
    playlist.RemoveAll();
    insertAfter = nullptr;
    rowOfEntry.clear();
    entryOfRow.clear();
  }
  host.RowsChanged(0);
  return hadCurrent;
}

void CPlaylistCore::RemoveEntryAt(int row) {
  bool closeMedia = false;
  bool changed = false;
  int select = -1;
  {
    auto guard = Lock();
    // With at most one entry the list is simply emptied, and `row` is not consulted.
    if (playlist.GetCount() < 2) {
      closeMedia = Clear();
      changed = true;
    } else if (POSITION pos = EntryOfRow(row)) {
      // Dropped before the removal, as a later insert would otherwise use a position that no
      // longer exists.
      if (pos == insertAfter) insertAfter = nullptr;
      closeMedia = playlist.RemoveAt(pos);
      Refresh();
      changed = true;
      const int count = GetCount();
      // Selects the entry that moved up into the row, or the new last one. Removing row 2 of 3
      // leaves 2 entries, so min(2, 1) selects row 1.
      if (count > 0) select = std::min(row, count - 1);
    }
  }
  if (!changed) return;
  if (closeMedia && host.IsMediaLoadingOrLoaded()) host.PostCloseMedia();
  if (select >= 0) host.SelectOnlyRow(select);
  host.SaveAutoPlaylist(true);
}

// Records the entry, its row and whether it was current before removing it, which is what
// RestoreEntry needs to put it back.
CPlaylistCore::RemovedEntry CPlaylistCore::RemoveEntryById(uint32_t id, bool closeAfter) {
  RemovedEntry removed;
  auto guard = Lock();
  POSITION pos = playlist.GetHeadPosition();
  while (pos && playlist.GetAt(pos).id != id) playlist.GetNext(pos);
  if (!pos) return removed;
  removed.found = true;
  removed.wasCurrent = pos == playlist.current;
  removed.row = FindItemIndex(pos);
  removed.entry = playlist.GetAt(pos);
  // The successor follows list order even when shuffle is on, and wraps from the last entry to the
  // first. It is looked up before the removal because `pos` cannot be advanced afterwards. A lone
  // entry has none.
  POSITION successor = pos;
  playlist.GetNext(successor);
  if (!successor && playlist.GetCount() >= 2) successor = playlist.GetHeadPosition();
  removed.hasSuccessor = successor != nullptr;
  if (pos == insertAfter) insertAfter = nullptr;
  playlist.RemoveAt(pos);
  // A row of -1 means the maps never contained this position, so they hold nothing stale.
  if (removed.row >= 0) Refresh();
  // Has to follow RemoveAt, which sets the current entry to null when it is the one removed.
  if (removed.wasCurrent && !closeAfter && successor) playlist.current = successor;
  return removed;
}

void CPlaylistCore::RestoreEntry(const RemovedEntry& removed) {
  if (!removed.found) return;
  auto guard = Lock();
  // The old row now belongs to the entry that used to follow, so inserting before it restores the
  // place. If the last row was removed, the lookup gives null and the entry goes to the tail.
  POSITION before = removed.row >= 0 ? EntryOfRow(removed.row) : nullptr;
  const POSITION pos = before ? playlist.InsertBefore(before, removed.entry) : playlist.AddTail(removed.entry);
  // The restored entry is a new node with a new position, so the old position cannot be reused.
  if (removed.wasCurrent) playlist.current = pos;
  Refresh();
}

// Takes no lock itself; its callers already hold it. It may redraw the shuffle order before
// answering.
POSITION CPlaylistCore::FirstInPlayOrder() {
  if (playlist.shuffle) {
    if (playlist.shuffleCount != playlist.GetCount()) playlist.SetShuffle(true);
    return playlist.shuffleHead;
  }
  return playlist.GetHeadPosition();
}

POSITION CPlaylistCore::LastInPlayOrder() {
  if (playlist.shuffle) {
    if (playlist.shuffleCount != playlist.GetCount()) playlist.SetShuffle(true);
    return playlist.shuffleTail;
  }
  return playlist.GetTailPosition();
}

// Expects the lock to be held. Either position may be null, which has row -1 and is skipped; a
// null `to` leaves the playlist without a current entry.
void CPlaylistCore::MakeCurrent(POSITION from, POSITION to, bool redrawBoth) {
  const int oldRow = FindItemIndex(from);
  const int newRow = FindItemIndex(to);
  if (oldRow >= 0) host.RedrawRow(oldRow);
  if (redrawBoth && newRow >= 0 && newRow != oldRow) host.RedrawRow(newRow);
  playlist.current = to;
  if (newRow >= 0) host.ShowRow(newRow);
}

// Walks in play order past invalid entries and stops at the latest on coming back to the start. If
// no other entry is playable, the current one stays and the result is false.
bool CPlaylistCore::Step(bool forward) {
  auto guard = Lock();
  POSITION start = playlist.current;
  if (!start) return false;
  POSITION pos = start;
  do {
    pos = forward ? playlist.NextInPlayOrder(pos) : playlist.PrevInPlayOrder(pos);
  } while (pos && pos != start && playlist.GetAt(pos).invalid);
  if (!pos) return false;
  const bool moved = pos != start;
  // Read before the change, because the selection follows only if its mark was on the entry being
  // left. A mark the user put elsewhere is not disturbed.
  const POSITION marked = EntryOfRow(host.SelectionMarkRow());
  MakeCurrent(start, pos, moved);
  if (moved && marked == start) host.SelectOnlyRow(FindItemIndex(pos));
  return moved;
}

bool CPlaylistCore::SelectNextItem() { return Step(true); }
bool CPlaylistCore::SelectPreviousItem() { return Step(false); }

void CPlaylistCore::SetCurrentIndex(int row) {
  auto guard = Lock();
  // A row out of range gives a null position, which clears the current entry.
  MakeCurrent(playlist.current, EntryOfRow(row), true);
}

void CPlaylistCore::SetCurrentFromSelection() {
  auto guard = Lock();
  if (playlist.IsEmpty()) return;
  POSITION chosen = EntryOfRow(host.FirstSelectedRow());
  if (!chosen) {
    // Starting from the last entry makes the first step wrap to the first one, so the search
    // covers the list once from the top. If every entry is invalid, it ends on the last.
    const POSITION start = LastInPlayOrder();
    chosen = start;
    do {
      chosen = playlist.NextInPlayOrder(chosen);
    } while (chosen != start && IsInvalid(playlist, chosen));
    host.SelectOnlyRow(FindItemIndex(chosen));
  }
  MakeCurrent(playlist.current, chosen, true);
}

void CPlaylistCore::SelectFirstItem() {
  auto guard = Lock();
  if (playlist.IsEmpty()) return;
  // Same wrap as in SetCurrentFromSelection: one step on from the last entry is the first.
  const POSITION start = LastInPlayOrder();
  POSITION pos = start;
  do {
    pos = playlist.NextInPlayOrder(pos);
  } while (pos != start && IsInvalid(playlist, pos));
  const int startRow = FindItemIndex(start);
  if (startRow >= 0) host.RedrawRow(startRow);
  MakeCurrent(playlist.current, pos, true);
}

void CPlaylistCore::SelectLastItem() {
  auto guard = Lock();
  if (playlist.IsEmpty()) return;
  // The mirror image: one step back from the first entry is the last, and the search goes on
  // backwards from there.
  const POSITION start = FirstInPlayOrder();
  POSITION pos = start;
  do {
    pos = playlist.PrevInPlayOrder(pos);
  } while (pos != start && IsInvalid(playlist, pos));
  const int startRow = FindItemIndex(start);
  if (startRow >= 0) host.RedrawRow(startRow);
  MakeCurrent(playlist.current, pos, true);
}

bool CPlaylistCore::SelectFile(const CString& path) {
  if (path.IsEmpty()) return false;
  auto guard = Lock();
  for (POSITION pos = playlist.GetHeadPosition(); pos; playlist.GetNext(pos)) {
    const CPlaylistItem& item = playlist.GetAt(pos);
    // Page entries are matched by their page address, all others by their first file name. The
    // first match in list order wins, whatever the shuffle order is.
    const CString& name =
        item.isPageEntry ? item.ydlSourceURL : item.fileNames.empty() ? CString() : item.fileNames.front();
    if (name.CompareNoCase(path) == 0) {
      playlist.current = pos;
      const int row = FindItemIndex(pos);
      if (row >= 0) host.ShowRow(row);
      return true;
    }
  }
  return false;
}

bool CPlaylistCore::IsAtEnd() const {
  auto guard = Lock();
  // Asking for the last or next entry may draw a missing shuffle order, which writes to the list,
  // so these calls need a non-const object.
  auto& self = const_cast<CPlaylistCore&>(*this);
  const POSITION current = playlist.current;
  if (!current) return false;
  const POSITION end = self.LastInPlayOrder();
  if (current == end) return true;
  POSITION pos = self.playlist.NextInPlayOrder(current);
  while (pos && pos != end && playlist.GetAt(pos).invalid) pos = self.playlist.NextInPlayOrder(pos);
  // The loop stops at the first playable entry or at the end, so an invalid one here means nothing
  // playable follows. With A current and B invalid in A B C, the answer depends on C alone.
  return IsInvalid(playlist, pos);
}

CString CPlaylistCore::GetCurrentFileName(bool preferPageUrl) const {
  auto guard = Lock();
  if (playlist.IsEmpty() || !playlist.current) return CString();
  const CPlaylistItem& item = playlist.GetAt(playlist.current);
  if (item.isPageEntry && preferPageUrl) return item.ydlSourceURL;
  return item.fileNames.empty() ? CString() : item.fileNames.front();
}

CString CPlaylistCore::GetCurrentDisplayName() const {
  auto guard = Lock();
  if (!playlist.current) return CString();
  const CPlaylistItem& item = playlist.GetAt(playlist.current);
  // A page entry is shown by its label even when that is empty; there is no fallback to the file
  // name.
  if (item.isPageEntry) return item.label;
  return item.fileNames.empty() ? CString() : item.fileNames.front();
}

void CPlaylistCore::Randomize() {
  {
    auto guard = Lock();
    // Remembered as a position because row numbers change with the new order. Without a mark, the
    // current entry is selected and shown instead.
    POSITION marked = EntryOfRow(host.SelectionMarkRow());
    playlist.Randomize();
    Refresh();
    if (!marked) marked = playlist.current;
    const int row = FindItemIndex(marked);
    if (row >= 0) {
      host.SelectOnlyRow(row);
      host.ShowRow(row);
    }
  }
  host.SaveAutoPlaylist(false);
}

void CPlaylistCore::SetShuffle(bool on) {
  auto guard = Lock();
  playlist.SetShuffle(on);
}

bool CPlaylistCore::IsShuffle() const {
  auto guard = Lock();
  return playlist.shuffle;
}

void CPlaylistCore::Refresh() {
  // The maps are rebuilt before the host hears of the new count, so labels it asks for by row
  // already match the new order.
  RebuildItemIndex();
  host.RowsChanged(GetCount());
}

// Fills both maps in one pass so that they stay exact inverses of each other; positions in one can
// be looked up in the other without a check.
void CPlaylistCore::RebuildItemIndex() {
  auto guard = Lock();
  rowOfEntry.clear();
  entryOfRow.clear();
  rowOfEntry.reserve(playlist.GetCount());
  entryOfRow.reserve(playlist.GetCount());
  int row = 0;
  for (POSITION pos = playlist.GetHeadPosition(); pos; playlist.GetNext(pos)) {
    rowOfEntry.emplace(pos, row++);
    entryOfRow.push_back(pos);
  }
}

// Gives -1 for null and for entries added since the last Refresh.
int CPlaylistCore::FindItemIndex(POSITION pos) const {
  auto guard = Lock();
  auto found = rowOfEntry.find(pos);
  return found == rowOfEntry.end() ? -1 : found->second;
}

POSITION CPlaylistCore::EntryOfRow(int row) const {
  auto guard = Lock();
  return row >= 0 && static_cast<size_t>(row) < entryOfRow.size() ? entryOfRow[static_cast<size_t>(row)] : nullptr;
}

int CPlaylistCore::GetCount() const {
  auto guard = Lock();
  return static_cast<int>(playlist.GetCount());
}

int CPlaylistCore::CurrentRow() const { return FindItemIndex(playlist.current); }

CString CPlaylistCore::GetRowLabel(int row, int column) const {
  auto guard = Lock();
  POSITION pos = EntryOfRow(row);
  return pos ? playlist.GetAt(pos).GetLabel(column) : CString();
}

// Moves the given rows as one block in front of row `before`, counted in the numbering before the
// move. The rows may come in any order; duplicates and rows out of range are ignored, and the
// block keeps its order from the list.
void CPlaylistCore::MoveRows(const std::vector<int>& rows, int before) {
  {
    auto guard = Lock();
    std::vector<bool> moving(entryOfRow.size(), false);
    std::vector<POSITION> moved;
    for (int row : rows) {
      if (row < 0 || static_cast<size_t>(row) >= entryOfRow.size() || moving[static_cast<size_t>(row)]) continue;
      moving[static_cast<size_t>(row)] = true;
      moved.push_back(entryOfRow[static_cast<size_t>(row)]);
    }
    if (moved.empty()) return;
    std::sort(moved.begin(), moved.end(),
              [&](POSITION a, POSITION b) { return rowOfEntry.at(a) < rowOfEntry.at(b); });
    before = std::clamp(before, 0, static_cast<int>(entryOfRow.size()));
    std::vector<POSITION> order;
    order.reserve(entryOfRow.size());
    // Runs one step past the last row so that `before` can equal the row count, meaning the end.
    // For A B C D E with rows 3 and 1 and `before` 4, it collects A, C, then B, D, then E.
    for (int row = 0; row <= static_cast<int>(entryOfRow.size()); ++row) {
      if (row == before) order.insert(order.end(), moved.begin(), moved.end());
      if (row < static_cast<int>(entryOfRow.size()) && !moving[static_cast<size_t>(row)])
        order.push_back(entryOfRow[static_cast<size_t>(row)]);
    }
    for (POSITION pos : order) playlist.MoveToTail(pos);
    Refresh();
  }
  host.SaveAutoPlaylist(true);
}
