// The main window's Recent Files: the popup listing the media history,
// rebuilt when the history changed, an entry of it opened again, and the
// list cleared after the user agrees.
#include <algorithm>

#include "app/AppSettings.h"
#include "app/MediaHistory.h"
#include "app/VendrakeApp.h"
#include "common/TextUtils.h"
#include "dialogs/HistoryDlg.h"
#include "mainwindow/MainFrm.h"
#include "platform/user/winuser.h"
#include "playback/FramePlaylist.h"
#include "theme/MessageBoxDialog.h"

namespace {

// A head, "~~~" and a tail that together keep `length` characters.
CString Abridged(const CString& text, int head, int tail) { return text.Left(head) + L"~~~" + text.Right(tail); }

// ReverseFind gives -1 when a separator is absent, so the later of the two separators wins, and a
// path with neither starts at -1 + 1 = 0 and comes back whole.
CString LastComponent(const CString& path) {
  return path.Mid(std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/')) + 1);
}

}  // namespace

// The menu text is kept near 150 characters. An entry without a cue sheet must have at least one
// file name, since front() is taken unchecked; SetupRecentFilesSubMenu skips the entries that have
// none.
CString CMainFrame::RecentFileLabel(const MediaHistoryEntry& entry, bool useTitle) {
  const CString path = entry.cue.IsEmpty() ? entry.fileNames.front() : entry.cue;
  CString label;
  if (useTitle && !entry.title.IsEmpty()) {
    CString title = entry.title;
    // 40 + 3 + 57 makes exactly 100, so a title never takes more than that.
    if (title.GetLength() > 100) title = Abridged(title, 40, 57);
    // With the title at 100 characters at most, at least 50 are left for the name; a title of 30
    // leaves 120.
    const int room = std::max(150 - title.GetLength(), 0);
    if (!IsUrl(path)) {
      CString name = LastComponent(path);
      // A name too long beside the title keeps its start and its end.
      if (name.GetLength() > room) {
        // Two fifths of what is kept come from the start and the rest from the end, where the
        // extension is. A room of 50 keeps 47: 18 from the head, 29 from the tail, and with the
        // three tildes 50 again.
        const int keep = std::max(room - 3, 2);
        name = Abridged(name, keep * 2 / 5, keep - keep * 2 / 5);
      }
      label.Format(L"%s (%s)", title.GetString(), name.GetString());
    } else if (title.Right(1) == L")") {
      // A title that already ends in a bracket stands alone, without the address in a second pair.
      label = title;
    } else {
      label.Format(L"%s (%s)", title.GetString(),
                   UnescapeUrlText(ShortenUrlForDisplay(path, room, true), false).GetString());
    }
  } else {
    label = IsUrl(path) ? ShortenUrlForDisplay(path, 150, true) : path;
    // 60 + 3 + 87 brings a long path back to 150 characters.
    if (label.GetLength() > 150) label = Abridged(label, 60, 87);
  }
  label = MakeMenuLabel(label, 0);
  return label.IsEmpty() ? CString(L" ") : label;
}

// Holds the history's lock from the read to the last item, so the labels and the indexes put into
// the command ids come from one state of the list.
void CMainFrame::SetupRecentFilesSubMenu() {
  CAppSettings* settings = AfxGetAppSettings();
  HMENU popup = m_dynamicMenus[kMenuRecentFiles].GetSafeHmenu();
  if (!settings || !popup) return;
  CMediaHistoryList& history = settings->m_mediaHistory;
  std::lock_guard lock(history.Lock());
  // The read comes before the counter is compared, so that a change it counts is seen by the check
  // below.
  history.ReadMediaHistory();
  // Rebuilt only when the history changed since it was last built.
  if (m_historyChangeCount == history.changeCounter && m_recentFilesBuilt) return;
  m_historyChangeCount = history.changeCounter;
  m_recentFilesBuilt = true;
  // Removing the first item moves the others up, so position 0 is asked for until the call fails
  // on an empty menu.
  while (m_dynamicMenus[kMenuRecentFiles].RemoveMenu(0, MF_BYPOSITION)) {
  }
  if (!settings->KeepHistory) return;
  ::AppendMenuW(popup, MF_STRING | MF_ENABLED, ID_RECENT_FILES_SHOW, L"&Show history...");
  if (history.entries.empty()) return;
  ::AppendMenuW(popup, MF_STRING | MF_ENABLED, ID_RECENT_FILES_CLEAR, L"&Clear list");
  ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
  // The command id carries the entry's index in the history, which OnRecentFile subtracts back
  // out. Entries whose id would pass ID_RECENT_FILE_END are left off the menu.
  for (size_t k = 0; k < history.entries.size() && ID_RECENT_FILE_START + k <= ID_RECENT_FILE_END; ++k) {
    const MediaHistoryEntry& entry = history.entries[k];
    // A skipped entry still uses up its index: if entry 1 has no files, the items get START + 0
    // and START + 2, and each id still leads to its own entry.
    if (entry.fileNames.empty()) continue;
    const CString label = RecentFileLabel(entry, settings->UseTitleInRecentFileList);
    ::AppendMenuW(popup, MF_STRING | MF_ENABLED, ID_RECENT_FILE_START + k, label.GetString());
  }
}

void CMainFrame::OnRecentFile(UINT nID) {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return;
  MediaHistoryEntry entry;
  {
    CMediaHistoryList& history = settings->m_mediaHistory;
    std::lock_guard lock(history.Lock());
    const size_t index = nID - ID_RECENT_FILE_START;
    // The list may have become shorter since the menu was built; an index past its end opens
    // nothing.
    if (index >= history.entries.size()) return;
    // Copied under the lock and opened after it is released, so that opening neither holds up
    // other users of the history nor depends on the entry staying in the list.
    entry = history.entries[index];
  }
  OpenHistoryEntry(entry);
}

// Both the menu and the history dialog open entries through here. The file is not opened directly:
// the playlist is set to the right entry and a posted message does the rest.
void CMainFrame::OpenHistoryEntry(const MediaHistoryEntry& entry) {
  // The deferred action captures its own copy of the entry, because the caller's reference may be
  // gone when it runs. It comes back through this same check.
  if (m_nestingDepth > 0) {
    // Runs once the menu it was chosen from has closed.
    DeferAction(DeferredKind::Open, [this, entry] { OpenHistoryEntry(entry); });
    return;
  }
  if (entry.fileNames.empty()) return;
  FramePlaylistEntry item;
  item.fileNames.assign(entry.fileNames.begin(), entry.fileNames.end());
  item.subtitleFileNames.assign(entry.subtitles.begin(), entry.subtitles.end());
  item.cueSheet = entry.cue;
  IFramePlaylist& playlist = Playlist();
  // An entry of the playlist that holds the file becomes current again.
  int found = -1;
  {
    // The search moves the playlist's current index, as GetCurrent reads only the current entry,
    // so the index from before is remembered here.
    const int current = playlist.CurrentIndex();
    for (size_t i = 0; i < playlist.GetCount() && found < 0; ++i) {
      playlist.SetCurrentIndex(i);
      FramePlaylistEntry existing;
      // Only the first file names are compared, without regard to case. On a match the loop ends
      // with that entry left current.
      if (playlist.GetCurrent(&existing) && !existing.fileNames.empty() &&
          existing.fileNames.front().CompareNoCase(entry.fileNames.front()) == 0)
        found = static_cast<int>(i);
    }
    if (found < 0 && current >= 0) playlist.SetCurrentIndex(static_cast<size_t>(current));
  }
  if (found < 0) {
    // With no match the whole playlist gives way to this single item.
    playlist.Clear();
    playlist.Append(item);
    playlist.SelectFirst();
    // The path is kept only when the file opened is itself a playlist; otherwise it is emptied, so
    // that it does not go on naming the previous one.
    m_playlistFilePath = IsPlaylistFileName(entry.fileNames.front()) ? CStringW(entry.fileNames.front()) : CStringW();
  }
  // Posted rather than sent, so the reopening starts after this handler has returned, whether the
  // entry was found or newly added.
  PostMessage(WM_REOPEN, 0);
}

void CMainFrame::OnRecentFilesClear() {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return;
  if (ThemedMessageBox(this, L"Are you sure that you want to delete recent files list?", nullptr,
                       MB_ICONQUESTION | MB_YESNO) != IDYES)
    return;
  settings->ClearRecentFiles();
}

// The window goes first, while the object is still a full CHistoryDlg: in the base class
// destructor its own overrides would no longer be reached.
void CMainFrame::HistoryDialogDelete::operator()(CHistoryDlg* dialog) const {
  if (dialog && dialog->GetSafeHwnd()) dialog->DestroyWindow();
  delete dialog;
}

void CMainFrame::OnShowHistory() {
  if (!m_historyDlg) {
    auto dialog = std::make_unique<CHistoryDlg>(this);
    // If the window can't be made, the local pointer frees the dialog and m_historyDlg stays
    // empty, so the next call tries again from the start.
    if (!dialog->Create(IDD_HISTORY, this)) return;
    dialog->openEntry = [this](const MediaHistoryEntry& entry) { OpenHistoryEntry(entry); };
    // Ownership passes to the member, whose deleter also destroys the window. The dialog is then
    // kept and shown again on later calls.
    m_historyDlg.reset(dialog.release());
  }
  if (m_historyDlg->IsWindowVisible())
    m_historyDlg->SetActiveWindow();
  else
    m_historyDlg->ShowWindow(SW_SHOW);
}
