// The playlist panel's Album Tracks tab: the tracks of the album that plays,
// from the CUE sheet of the current entry or, for a single audio file alone
// in the playlist, from its chapters; the track under the playing position is
// marked, and a double click or Enter plays a track.
#include <algorithm>
#include <map>

#include "common/DsmBags.h"
#include "common/TextUtils.h"
#include "panels/playlist/CueSheet.h"
#include "panels/playlist/PlayerPlaylistBar.h"
#include "platform/base/debugapi.h"
#include "platform/comctl/commctrl.h"
#include "platform/fs/fileapi.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"

namespace {

// Takes the start in units of 100 nanoseconds and drops the fraction of a second. 7'540'000'000
// gives 754 seconds, shown as 00:12:34.
CString FormatAlbumStart(int64_t start) {
  const long long seconds = start / 10'000'000;
  CString text;
  text.Format(L"%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

// The suffix is added to the whole sheet name, so disc.cue is paired with disc.cue.ini and not
// with disc.ini. A folder of that name does not count.
bool CompanionIniExists(const CString& sheet) {
  const CString path = sheet + L".ini";
  const DWORD attributes = ::GetFileAttributesW(path.GetString());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// Raising the generation makes every kPlayAlbumTrackMessage still in the queue stale, since its
// row number meant the old rows. m_albumSource and m_albumTabChosen are left alone on purpose:
// LoadAlbumTracks compares the one and falls back on the other when the same album is loaded
// again.
void CPlayerPlaylistBar::ClearAlbumTracks() {
  ++m_albumGeneration;
  m_albumRows.clear();
  m_currentAlbumRow = -1;
  m_albumPositionSeen = false;
  m_pendingBoundaryRow = -1;
  if (!m_tabs.GetSafeHwnd()) return;
  if (m_albumList.GetSafeHwnd()) {
    m_albumList.DeleteAllItems();
    // This line has no counterpart in m_albumRows; the range check in PlaySelectedAlbumTrack is
    // what keeps it from being played.
    m_albumList.InsertItem(0, L"No album tracks available");
  }
  m_tabs.SetCurSel(0);
  ShowSelectedTab();
}

// The sheet is tried first; chapters are used only when it gave no rows, which includes an entry
// without a sheet and a sheet at a URL. Every way out that lists nothing after the window check
// empties m_albumSource, so the next album counts as a new one.
void CPlayerPlaylistBar::LoadAlbumTracks(IDSMChapterBag* chapters, bool audioOnly) {
  ClearAlbumTracks();
  if (!m_tabs.GetSafeHwnd()) return;
  CPlaylistItem current;
  int count = 0;
  {
    // The current entry is copied so that the sheet can be read from disk below without holding
    // the lock.
    auto guard = m_core.Lock();
    count = m_core.GetCount();
    if (!audioOnly || count == 0 || !m_core.CopyCurrentEntry(current) || current.fileNames.empty()) {
      m_albumSource.Empty();
      return;
    }
  }
  CString source;
  if (current.hasCue) {
    source = current.cue_filename;
  } else if (count == 1) {
    source = current.fileNames.front();
  } else {
    // Two files that are not one album: nothing to list.
    m_albumSource.Empty();
    return;
  }

  std::vector<AlbumTrackRow> rows;
  if (current.hasCue && !IsUrl(current.cue_filename)) {
    const std::vector<CueAlbumTrack> tracks = ReadCueAlbumTracks(ReadCueSheetText(current.cue_filename));
    // Each FILE of the sheet is the playlist entry read from it.
    std::map<int, uint32_t> entryOfFile;
    {
      auto guard = m_core.Lock();
      const CPlaylist& playlist = m_core.Playlist();
      for (POSITION pos = playlist.GetHeadPosition(); pos; playlist.GetNext(pos)) {
        const CPlaylistItem& entry = playlist.GetAt(pos);
        if (entry.hasCue && entry.cue_filename.CompareNoCase(current.cue_filename) == 0)
          entryOfFile.emplace(entry.cue_index, entry.id);
      }
    }
    // emplace above keeps the first entry found for a file. If the same sheet is in the playlist
    // twice, as entries 4 and 9, and 9 is current, file 0 would map to 4; this line makes the rows
    // of the playing file belong to 9.
    entryOfFile[current.cue_index] = current.id;
    for (const CueAlbumTrack& track : tracks) {
      const auto found = entryOfFile.find(track.fileIndex);
      // A file of the sheet with no entry in the playlist has nothing to play it, so its tracks
      // are left out.
      if (found == entryOfFile.end()) continue;
      CString label;
      // The label must begin with the number: ParseLeadingTrackNumber reads it back when a track
      // boundary is crossed or a track is played.
      label.Format(L"%02d. %s", track.trackNumber, track.label.GetString());
      rows.push_back({found->second, track.start, label});
    }
  }
  if (rows.empty() && chapters) {
    const DWORD chapterCount = std::min<DWORD>(chapters->GetChapterCount(), 10000);
    for (DWORD i = 1; i <= chapterCount; ++i) {
      REFERENCE_TIME start = 0;
      BSTR name = nullptr;
      // Chapters are asked for from 0 but labelled from 1. A chapter that fails or starts below
      // zero is skipped without renumbering, so a bad second chapter leaves 01 followed by 03.
      if (SUCCEEDED(chapters->GetChapter(i - 1, &start, &name)) && start >= 0) {
        CString label;
        if (name && *name)
          label.Format(L"%02u. %s", static_cast<unsigned>(i), name);
        else
          label.Format(L"%02u. Track %u", static_cast<unsigned>(i), static_cast<unsigned>(i));
        rows.push_back({current.id, start, label});
      }
      // Freed outside the success branch, so a name is released even when its chapter was skipped.
      if (name) ::SysFreeString(name);
    }
  }
  if (rows.size() <= 1) {
    // A single track is no album.
    m_albumSource.Empty();
    ClearAlbumTracks();
    return;
  }
  // A new album brings its tab to the front. The same source loaded again, as after reopening at a
  // track boundary, keeps the tab the user last chose.
  if (source.CompareNoCase(m_albumSource) != 0) m_albumTabChosen = true;
  m_albumSource = source;
  m_albumRows = std::move(rows);
  ApplyAlbumListTheme();
  if (m_albumList.GetSafeHwnd()) {
    m_albumList.DeleteAllItems();
    for (size_t i = 0; i < m_albumRows.size(); ++i) {
      // List items and m_albumRows share one index; the marking, the colours and the playing of a
      // row all rely on that, so the list must not be sorted on its own.
      const int item = m_albumList.InsertItem(static_cast<int>(i), m_albumRows[i].label);
      m_albumList.SetItemText(item, 1, FormatAlbumStart(m_albumRows[i].start));
    }
  }
  m_tabs.SetCurSel(m_albumTabChosen ? 1 : 0);
  ShowSelectedTab();
  // Marks the row at the start of the file, then takes back the "seen" flag this call sets.
  // Without the reset, playback resumed in track 4 would look like a crossing from track 1 and
  // could reopen the graph.
  UpdateAlbumTrackPosition(0);
  m_albumPositionSeen = false;
}

void CPlayerPlaylistBar::ApplyAlbumListTheme() {
  if (m_tabs.GetSafeHwnd()) m_tabs.Invalidate();
  if (!m_albumList.GetSafeHwnd()) return;
  const bool themed = ThemeApp().modernTheme != 0;
  const COLORREF background = themed ? ThemeColors.ContentBackground : ::GetSysColor(COLOR_WINDOW);
  m_albumList.SendMessage(LVM_SETBKCOLOR, 0, static_cast<LPARAM>(background));
  m_albumList.SendMessage(LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(background));
  m_albumList.SendMessage(LVM_SETTEXTCOLOR, 0,
                          static_cast<LPARAM>(themed ? ThemeColors.Text : ::GetSysColor(COLOR_WINDOWTEXT)));
  // In the dark look the themed list paints the selection across the row
  // itself; elsewhere the list draws it, double-buffered.
  const bool dark = themed && IsThemeModeDark();
  // The set of styles is chosen anew each time, so leaving the dark look brings double buffering
  // back.
  m_albumList.SetExtendedStyle(LVS_EX_FULLROWSELECT | (dark ? 0 : LVS_EX_DOUBLEBUFFER));
  m_albumList.m_fullRowHighlight = dark;
  m_albumList.Invalidate();
}

void CPlayerPlaylistBar::GetCustomTextColors(int item, int, COLORREF& text, COLORREF& background,
                                             bool& backgroundForSelection) {
  background = ThemeColors.ContentBackground;
  backgroundForSelection = false;
  // The test for item >= 0 matters because m_currentAlbumRow is -1 while no track is marked.
  if (item >= 0 && item == m_currentAlbumRow) {
    const bool selected = m_albumList.GetSafeHwnd() && (m_albumList.GetItemState(item, LVIS_SELECTED) & LVIS_SELECTED);
    text = selected ? ThemeColors.PlaylistCurrentTextSelected : ThemeColors.PlaylistCurrentText;
  } else {
    text = ThemeColors.Text;
  }
}

void CPlayerPlaylistBar::ShowSelectedTab() {
  const bool album = m_tabs.GetSafeHwnd() && m_tabs.GetCurSel() == 1;
  if (m_list.GetSafeHwnd()) m_list.ShowWindow(album ? SW_HIDE : SW_SHOW);
  if (m_albumList.GetSafeHwnd()) m_albumList.ShowWindow(album ? SW_SHOW : SW_HIDE);
  LayoutControls();
}

// A tab set by SetCurSel sends no such notice, so the return to the first tab in ClearAlbumTracks
// does not overwrite the user's choice.
void CPlayerPlaylistBar::OnTabSelChange(NMHDR*, LRESULT* result) {
  m_albumTabChosen = m_tabs.GetCurSel() == 1;
  ShowSelectedTab();
  *result = 0;
}

// Picks the latest start that is not after the position, among rows of this entry only, and needs
// no sorted rows. With starts at 0, 180 and 400 seconds, 250 gives the second row. A position
// before the first start gives -1.
int CPlayerPlaylistBar::AlbumRowAt(uint32_t entryId, int64_t position) const {
  int row = -1;
  int64_t best = 0;
  for (size_t i = 0; i < m_albumRows.size(); ++i) {
    const AlbumTrackRow& r = m_albumRows[i];
    // On equal starts the later row wins.
    if (r.entryId == entryId && r.start <= position && (row < 0 || r.start >= best)) {
      row = static_cast<int>(i);
      best = r.start;
    }
  }
  return row;
}

void CPlayerPlaylistBar::UpdateAlbumTrackPosition(int64_t position) {
  if (m_albumRows.empty()) return;
  CPlaylistItem current;
  {
    auto guard = m_core.Lock();
    if (!m_core.CopyCurrentEntry(current)) return;
  }
  const int row = AlbumRowAt(current.id, position);
  const bool seen = m_albumPositionSeen;
  m_albumPositionSeen = true;
  if (row == m_currentAlbumRow) return;
  // Crossing into a track of the same file that wants another audio route
  // opens the graph again where the crossing happened. Never on the first
  // update after a load, which may already be past several tracks.
  const int from = m_currentAlbumRow;
  // While a boundary is pending no second one is posted. The look at the disk comes last, so it is
  // made only when all the cheaper tests hold.
  if (seen && from >= 0 && row >= 0 && current.hasCue && m_pendingBoundaryRow < 0 &&
      m_albumRows[static_cast<size_t>(from)].entryId == m_albumRows[static_cast<size_t>(row)].entryId &&
      !current.cue_filename.IsEmpty() && !current.fileNames.empty() && CompanionIniExists(current.cue_filename)) {
    const int oldTrack = ParseLeadingTrackNumber(m_albumRows[static_cast<size_t>(from)].label);
    const int newTrack = ParseLeadingTrackNumber(m_albumRows[static_cast<size_t>(row)].label);
    // OnPlayAlbumTrack notes the track it has just opened. Without this test the position update
    // that follows would see the same track as a new crossing and reopen it again. The sheet is
    // compared too, since track numbers repeat from one album to the next.
    const bool justSwitched =
        newTrack == m_lastSwitchedTrack && current.cue_filename.CompareNoCase(m_lastSwitchedSheet) == 0;
    if (oldTrack != 0 && newTrack != 0 && oldTrack != newTrack && !justSwitched &&
        m_owner.AlbumTrackNeedsNewRoute(current.cue_filename, current.fileNames.front(), oldTrack, newTrack)) {
      // The position is kept because the crossing is noticed a little late: for a track starting
      // at 180 seconds and noticed at 180.4, OnPlayAlbumTrack resumes at 180.4 and repeats
      // nothing.
      m_pendingBoundaryRow = row;
      m_pendingBoundaryPosition = position;
      PostMessage(kPlayAlbumTrackMessage, static_cast<WPARAM>(m_albumGeneration), row);
      ::OutputDebugStringW(L"QMV-SENQ Quor-Matrix Stage6: CUE policy boundary, reopening graph\n");
    }
  }
  if (m_albumList.GetSafeHwnd() && m_currentAlbumRow >= 0)
    m_albumList.SetItemState(m_currentAlbumRow, 0, LVIS_DROPHILITED);
  m_currentAlbumRow = row;
  if (row >= 0 && m_albumList.GetSafeHwnd()) {
    // The drop highlight serves as the playing mark because it is separate from the selection,
    // which stays the user's.
    m_albumList.SetItemState(row, LVIS_DROPHILITED, LVIS_DROPHILITED);
    if (m_albumList.IsWindowVisible()) m_albumList.EnsureVisible(row, FALSE);
  }
}

void CPlayerPlaylistBar::PlaySelectedAlbumTrack() {
  if (!m_albumList.GetSafeHwnd()) return;
  const int row = m_albumList.GetNextItem(-1, LVNI_SELECTED);
  if (row < 0 || row >= static_cast<int>(m_albumRows.size())) return;
  // A track picked by the user starts at its beginning; a boundary left pending for the same row
  // would move the start to the crossing position.
  m_pendingBoundaryRow = -1;
  PostMessage(kPlayAlbumTrackMessage, static_cast<WPARAM>(m_albumGeneration), row);
}

void CPlayerPlaylistBar::OnAlbumListDblClk(NMHDR* header, LRESULT* result) {
  *result = 0;
  // The item is -1 for a double click on empty space, which must not play whatever row is
  // selected.
  if (reinterpret_cast<NMITEMACTIVATE*>(header)->iItem >= 0) PlaySelectedAlbumTrack();
}

void CPlayerPlaylistBar::OnAlbumListKeyDown(NMHDR* header, LRESULT* result) {
  *result = 0;
  if (reinterpret_cast<NMLVKEYDOWN*>(header)->wVKey == VK_RETURN) PlaySelectedAlbumTrack();
}

// Both the user's choice and a crossed boundary end here.
LRESULT CPlayerPlaylistBar::OnPlayAlbumTrack(WPARAM generation, LPARAM lparam) {
  const int row = static_cast<int>(lparam);
  // Rows made again since the message was posted: it meant other rows.
  if (generation != static_cast<WPARAM>(m_albumGeneration) || row < 0 || row >= static_cast<int>(m_albumRows.size()))
    return 0;
  const int loadState = m_owner.MediaLoadStateNow();
  // In any other load state the request is dropped, not kept for later.
  if (loadState != 0 && loadState != 2) return 0;
  const AlbumTrackRow track = m_albumRows[static_cast<size_t>(row)];
  int64_t start = track.start;
  if (row == m_pendingBoundaryRow) start = std::max(start, m_pendingBoundaryPosition);
  m_pendingBoundaryRow = -1;
  bool entryChanged = false;
  CPlaylistItem current;
  {
    auto guard = m_core.Lock();
    // The entry may have been removed from the playlist since the rows were made.
    const POSITION pos = FindEntryById(track.entryId);
    if (!pos) return 0;
    entryChanged = m_core.Playlist().current != pos;
    if (entryChanged) m_core.SetCurrentIndex(m_core.FindItemIndex(pos));
    // Copied after the current entry is set, so that the test for a companion file looks at the
    // sheet of the track to be played.
    m_core.CopyCurrentEntry(current);
  }
  // A sheet whose tracks choose their own audio route is reopened at every
  // track, so that the route is decided again.
  const bool companion = current.hasCue && !current.cue_filename.IsEmpty() && CompanionIniExists(current.cue_filename);
  // Noted before the open, so that position updates coming after it already find this track
  // recorded.
  if (companion) {
    m_lastSwitchedSheet = current.cue_filename;
    m_lastSwitchedTrack = ParseLeadingTrackNumber(track.label);
  }
  if (entryChanged) m_list.Invalidate();
  // A plain seek is enough only within the entry already current, in load state 2 and without a
  // companion file. A track in another file of the sheet is always an open.
  if (entryChanged || loadState != 2 || companion)
    m_owner.OpenCurrentEntryAt(start);
  else
    m_owner.SeekAlbumTrack(start);
  return 0;
}
