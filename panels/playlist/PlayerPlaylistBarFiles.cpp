// The playlist panel's files: what the user opens, drops and adds goes
// through the list readers; the automatic playlist is written after changes
// and read back at start-up; the list file the entries came from is
// remembered while they stay unchanged; Save As writes the list in the
// player's own format or an export format.
#include <algorithm>

#include "app/Edition.h"
#include "common/PathUtils.h"
#include "common/TextUtils.h"
#include "panels/playlist/PlayerPlaylistBar.h"
#include "panels/playlist/PlaylistFiles.h"
#include "panels/playlist/PlaylistLoader.h"
#include "platform/fs/fileapi.h"
#include "platform/mfc/afxdlgs.h"
#include "platform/shell/shellapi.h"
#include "platform/threads/sysinfoapi.h"
#include "platform/user/shellapi.h"
#include "subtitles/text/TextFile.h"
#include "theme/DialogTheming.h"
#include "theme/ThemeUtil.h"

namespace {

// The list readers' questions, answered by the panel's owner, and the list
// file they read remembered by the panel.
class CPanelLoaderHost : public IPlaylistLoaderHost {
 public:
  // Holds plain references, so it must not outlive the owner or the panel; the panel creates it on
  // the stack for the length of one read.
  CPanelLoaderHost(IPlaylistBarOwner& owner, CPlayerPlaylistBar& panel) : m_owner(owner), m_panel(panel) {}

  CString DetectPlaylistContent(const CString& name, std::vector<CString>& redirects) override {
    return m_owner.DetectPlaylistContent(name, redirects);
  }
  bool IsStreamingSiteUrl(const CString& url) override { return m_owner.IsStreamingSiteUrl(url); }
  std::vector<CString> CollectMediaFiles(const CString& pattern, bool recursive) override {
    return m_owner.CollectMediaFiles(pattern, recursive);
  }
  // For lists read by the panel, cover art is not looked up and BDMV playlists are declined; the
  // fixed answers below say so to the loader.
  CString FindCoverArtForMedia(const CString&) override { return CString(); }
  CString FindCoverArtFile(const CString&) override { return CString(); }
  // The loader can report a list file in the middle of a read, which is why Open has to call
  // Clear, and so forget the old path, before it appends.
  void RememberPlaylistPath(const CString& path) override { m_panel.RememberPlaylistPath(path); }
  bool ReadsBdmvPlaylists() override { return false; }
  bool ParseBdmvPlaylist(const CString&) override { return false; }

 private:
  IPlaylistBarOwner& m_owner;
  CPlayerPlaylistBar& m_panel;
};

bool IsExistingFolder(const CString& path) {
  const DWORD attributes = ::GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The dot counts only after the last slash, so C:\music.old\track has no extension. With neither
// dot nor slash both searches give -1, and the result is empty as well. The dot is part of the
// result: Mix.PLS gives .pls.
CString LowerExtension(const CString& path) {
  const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
  const int dot = path.ReverseFind(L'.');
  if (dot <= slash) return CString();
  CString extension = path.Mid(dot);
  extension.MakeLower();
  return extension;
}

}  // namespace

// The dialog reports just the one-based position of the chosen filter, so the order of the formats
// must be the same in both strings and must not change on its own.
LPCWSTR PlaylistSaveFilter() {
  // QMV-ZUreda names its own format by the player core.
  return IsSecondEdition()
             ? L"QMV-KX playlist (*.qmvpl)|*.qmvpl|Playlist (*.pls)|*.pls|Winamp playlist (*.m3u)|*.m3u|"
               L"Windows Media playlist (*.asx)|*.asx||"
             : L"QMV-SENQ playlist (*.qmvpl)|*.qmvpl|Playlist (*.pls)|*.pls|Winamp playlist (*.m3u)|*.m3u|"
               L"Windows Media playlist (*.asx)|*.asx||";
}

// Milliseconds since the system started, so setting the clock does not upset the throttling in
// SaveAutoPlaylist.
uint64_t IPlaylistBarOwner::PlaylistTicks() { return ::GetTickCount64(); }

// On cancel the three results are left as they were. The dialog is given no default extension;
// SavePlaylistAs adds one to a name that lacks it.
bool IPlaylistBarOwner::AskPlaylistSavePath(CString& path, int& filter, int& encoding) {
  CFileDialog dialog(FALSE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST,
                     PlaylistSaveFilter(), PlaylistMainWindow());
  INT_PTR answer;
  // QMV-ZUreda themes the dialog once it shows (the themer outlives it).
  CQMVThemeUtil themer;
  {
    CQueuedDialogTheming queued(themer);
    answer = dialog.DoModal();
  }
  if (answer != IDOK) return false;
  path = dialog.GetPathName();
  filter = static_cast<int>(dialog.m_ofn.nFilterIndex);
  encoding = 0;
  return !path.IsEmpty();
}

bool IPlaylistBarOwner::RecycleFile(const CString& path) {
  // The list the operation takes ends with two nulls.
  std::wstring from(path.GetString(), static_cast<size_t>(path.GetLength()));
  from.push_back(L'\0');
  from.push_back(L'\0');
  SHFILEOPSTRUCTW op{};
  CWnd* main = PlaylistMainWindow();
  op.hwnd = main ? main->GetSafeHwnd() : nullptr;
  // FOF_ALLOWUNDO is what turns the delete into a move to the recycle bin. The shell's own
  // question is turned off because RecycleEntryFile has asked already, if the setting wants it.
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_FILESONLY | FOF_ALLOWUNDO | FOF_SILENT | FOF_NOCONFIRMATION;
  // The call can return 0 although the operation was aborted, so both are checked before the file
  // counts as gone.
  return ::SHFileOperationW(&op) == 0 && !op.fAnyOperationsAborted;
}

// Removes the entry first, then closes its media, then recycles the file, and undoes the removal
// if that last step fails. A URL or an entry without files is just taken off the list. False means
// that the user declined, the entry was not found or the file could not be moved.
bool CPlayerPlaylistBar::RecycleEntryFile(POSITION pos) {
  CString file;
  uint32_t id = 0;
  {
    auto guard = m_core.Lock();
    if (!pos) return false;
    const CPlaylistItem& entry = m_core.Playlist().GetAt(pos);
    // The id and the name are copied under the lock, because the question below is asked without
    // it. By the time the user answers, pos may no longer be valid, so the removal goes by id.
    id = entry.id;
    if (!entry.fileNames.empty()) file = entry.fileNames.front();
  }
  const bool willDelete = !file.IsEmpty() && !IsUrl(file);
  if (willDelete && m_owner.ConfirmFileDeleteSetting()) {
    CString question;
    question.Format(L"Move file to recycle bin?\n\n%s", file.GetString());
    if (AfxMessageBox(question, MB_ICONQUESTION | MB_YESNO) != IDYES) return false;
  }
  // Worked out while the entry is still in the list, where a count of 1 means that it is the last
  // one.
  const bool closeAfter = willDelete && m_core.GetCount() == 1 && m_owner.PlaysNextFileOfFolder();
  const CPlaylistCore::RemovedEntry removed = m_core.RemoveEntryById(id, closeAfter);
  if (!removed.found) return false;
  if (removed.row >= 0) SaveAutoPlaylist(false);
  // Comes before RecycleFile because a file that is still open for playback may refuse to be
  // moved.
  if (removed.wasCurrent && m_owner.IsMediaLoadingOrLoaded())
    m_owner.CloseMediaForDelete(removed.hasSuccessor && !closeAfter);
  if (willDelete && !m_owner.RecycleFile(file)) {
    // The file is still there: so is its entry, and the user knows why.
    m_core.RestoreEntry(removed);
    SaveAutoPlaylist(false);
    CString message;
    message.Format(L"The file could not be moved to the recycle bin:\n\n%s", file.GetString());
    AfxMessageBox(message, MB_ICONERROR | MB_OK);
    return false;
  }
  CWnd* main = m_owner.PlaylistMainWindow();
  if (removed.wasCurrent) {
    // The next entry is opened by a posted message, so that this call has finished before the
    // opening starts.
    if (closeAfter)
      m_owner.RunAfterPlaybackActions();
    else if (removed.hasSuccessor && main && main->GetSafeHwnd())
      main->PostMessage(kOpenCurrentMessage);
  }
  return true;
}

// ---------------------------------------------------------------- adding

void CPlayerPlaylistBar::Append(const std::vector<CString>& names, bool multi, const std::vector<CString>* subtitles) {
  // With multi, each name is read as a location of its own. Otherwise all names go to the reader
  // in one call, together with the subtitles. Capturing by reference is fine because AppendRead
  // runs the function before it returns.
  AppendRead([&](CPlaylistLoader& loader) {
    if (multi) {
      for (const CString& name : names) loader.ParseLocation(name, nullptr, 0);
    } else {
      loader.ParsePlaylist(names, subtitles, 0);
    }
  });
}

void CPlayerPlaylistBar::Append(const std::vector<CString>& names, const std::vector<CString>* subtitles,
                                const CString& label, const CString& pageUrl, const CString& userAgent,
                                const CString& cuePath, const std::vector<StreamSubtitleTrack>* tracks) {
  AppendRead([&](CPlaylistLoader& loader) {
    loader.ParsePlaylist(names, subtitles, 0, label, pageUrl, userAgent, cuePath, tracks);
  });
}

// Shared by both forms of Append: the read adds to m_core directly, and the count taken before it
// tells where the new rows begin.
void CPlayerPlaylistBar::AppendRead(const std::function<void(CPlaylistLoader&)>& read) {
  const int before = m_core.GetCount();
  CPanelLoaderHost host(m_owner, *this);
  CPlaylistLoader loader(m_core, host);
  read(loader);
  Refresh();
  // The first rows of an empty list are written at once; additions to a list that had rows may be
  // held back, so a series of them does not write the file each time.
  SaveAutoPlaylist(before > 0);
  const int count = m_core.GetCount();
  if (count <= before) return;
  // As much of the new block as fits is shown; added to a list that had
  // rows, the first new row is selected.
  ShowRow(count - 1);
  // The order of the two calls matters. When 50 rows join 10, row 59 is shown first and row 10
  // after it, so the view ends at the start of the new block.
  ShowRow(before);
  if (before > 0) SelectOnlyRow(before);
}

void CPlayerPlaylistBar::Open(const std::vector<CString>& names, bool multi, const std::vector<CString>* subtitles) {
  Clear();
  Append(names, multi, subtitles);
  // Set after the append and only for a single read whose first name is in the player's own
  // format, so Mix.QMVPL is kept while an .m3u leaves the path empty.
  m_playlistFilePath.Empty();
  if (!multi && !names.empty() && LowerExtension(names.front()) == L".qmvpl") m_playlistFilePath = names.front();
}

bool CPlayerPlaylistBar::Clear() {
  const bool hadCurrent = m_core.Clear();
  // Clearing only marks the save as pending. In Open the append that follows finds an empty list
  // and saves without throttling, so the file is written once and not twice.
  m_autoSavePending = true;
  ForgetPlaylistPath();
  return hadCurrent;
}

void CPlayerPlaylistBar::OnDropFiles(HDROP drop) {
  std::vector<CString> names;
  // This index asks for the number of dropped files instead of a name.
  const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // The length comes without the closing null, hence the one added for the buffer and the call.
    const UINT length = ::DragQueryFileW(drop, i, nullptr, 0);
    CString name;
    ::DragQueryFileW(drop, i, name.GetBuffer(static_cast<int>(length) + 1), length + 1);
    name.ReleaseBuffer(static_cast<int>(length));
    if (!name.IsEmpty()) names.push_back(name);
  }
  ::DragFinish(drop);
  // Reached after DragFinish has released the drop handle, so only the copied names are used from
  // here on.
  OnDropAccepted(names);
}

void CPlayerPlaylistBar::OnDropAccepted(const std::vector<CString>& names) {
  if (names.empty()) return;
  ::SetForegroundWindow(m_hWnd);
  if (m_list.GetSafeHwnd()) m_list.SetFocus();
  // A page of a streaming site cannot be played as it is.
  if (names.size() == 1 && m_owner.IsStreamingSiteUrl(names.front())) return;
  std::vector<CString> expanded;
  for (const CString& name : names) {
    CString target = name;
    if (IsShortcutFile(target)) {
      // A shortcut that cannot be resolved stays in the list under its own path.
      const CString resolved = ResolveShortcut(target);
      if (!resolved.IsEmpty()) target = resolved;
    }
    if (!IsUrl(target) && IsExistingFolder(target)) {
      CString folder = target;
      folder.TrimRight(L"\\/");
      for (const CString& file : m_owner.CollectMediaFiles(folder + L"\\*.*", false)) expanded.push_back(file);
      continue;
    }
    expanded.push_back(target);
  }
  Append(expanded, true);
}

bool CPlayerPlaylistBar::AddFolderAfter(const CString& folder, uint32_t afterId) {
  if (!IsExistingFolder(folder)) return false;
  // The insert position belongs to the core and outlasts this call, so it is taken back right
  // after the read, before the result is looked at. Otherwise later additions would land in the
  // same place. An afterId of 0 sets no position.
  m_core.SetInsertAfter(afterId ? FindEntryById(afterId) : nullptr);
  CPanelLoaderHost host(m_owner, *this);
  CPlaylistLoader loader(m_core, host);
  const bool added = loader.AddFolder(folder, afterId != 0);
  m_core.SetInsertAfter(nullptr);
  if (!added) return false;
  Refresh();
  if (m_list.GetSafeHwnd()) m_list.Invalidate();
  SaveAutoPlaylist(false);
  return true;
}

// ---------------------------------------------------------------- across runs

void CPlayerPlaylistBar::SetAutoPlaylistPath(const CString& path) {
  m_autoPlaylistPath = path;
  // Zero stands for "not saved yet", so the first save to the new path is not held back.
  m_lastAutoSave = 0;
}

void CPlayerPlaylistBar::SaveAutoPlaylist(bool throttle) {
  if (m_autoPlaylistPath.IsEmpty()) return;
  // With the setting off, a save removes the file, so no old list is left to be read at the next
  // start.
  if (!m_owner.RememberPlaylistItemsSetting()) {
    if (::GetFileAttributesW(m_autoPlaylistPath) != INVALID_FILE_ATTRIBUTES) ::DeleteFileW(m_autoPlaylistPath);
    return;
  }
  const uint64_t now = m_owner.PlaylistTicks();
  // With the last save at 5000 and now at 5400, 400 is compared with kThrottleMs. A save held back
  // is not lost from view: it leaves m_autoSavePending set.
  if (throttle && m_lastAutoSave != 0 && now - m_lastAutoSave < CAutoPlaylist::kThrottleMs) {
    m_autoSavePending = true;
    return;
  }
  // Taken before the write, so a failed attempt also counts for the throttling.
  m_lastAutoSave = now;
  m_autoSavePending = false;
  const CString folder = GetParentFolder(m_autoPlaylistPath);
  // Creates just the last folder of the path; its parent must exist.
  if (!folder.IsEmpty() && ::GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES) ::CreateDirectoryW(folder, nullptr);
  // Held through the write, so the list cannot change halfway through the file.
  auto guard = m_core.Lock();
  // A write that fails leaves the previous file whole; the next save tries again.
  if (!SaveQmvplPlaylist(m_core.Playlist(), m_autoPlaylistPath, CTextFile::UTF8)) m_autoSavePending = true;
}

void CPlayerPlaylistBar::LoadAutoPlaylist(const CString& lastPlayedFile) {
  if (m_autoPlaylistPath.IsEmpty()) return;
  // No return may be added between here and the end, or the list would stay without redrawing.
  if (m_list.GetSafeHwnd()) m_list.SetRedraw(FALSE);
  if (::GetFileAttributesW(m_autoPlaylistPath) != INVALID_FILE_ATTRIBUTES) {
    if (m_owner.RememberPlaylistItemsSetting()) {
      CPlaylist read;
      // Read into a list of its own and appended only on success, so a file that fails to read
      // adds nothing. Going straight to the core also avoids AppendRead, which would save the list
      // again.
      if (ReadQmvplPlaylist(read, m_autoPlaylistPath)) {
        std::vector<CPlaylistItem> entries;
        for (POSITION pos = read.GetHeadPosition(); pos;) entries.push_back(read.GetNext(pos));
        m_core.AppendEntries(entries);
      }
      Refresh();
      // The list file the entries came from, as the last run left it.
      const CString listFile = m_owner.ExternalPlaylistPathSetting();
      // When a list file is known its saved row decides, and the last played file is not consulted
      // even if that row does not fit. With 12 entries, rows 0 to 11 are accepted; for any other
      // the list file is not remembered either.
      if (m_owner.RemembersPlaylistPositions() && !listFile.IsEmpty()) {
        const int row = m_owner.ReadPlaylistPosition(listFile);
        if (row >= 0 && row < m_core.GetCount()) {
          RememberPlaylistPath(listFile);
          m_core.SetCurrentIndex(row);
          ShowRow(row);
        }
      } else if (!lastPlayedFile.IsEmpty()) {
        m_core.SelectFile(lastPlayedFile);
      }
    } else {
      ::DeleteFileW(m_autoPlaylistPath);
    }
  }
  if (m_list.GetSafeHwnd()) {
    m_list.SetRedraw(TRUE);
    // Turning redraw back on does not paint what changed meanwhile, so the whole list is
    // repainted.
    m_list.RedrawWindow(nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE);
  }
}

void CPlayerPlaylistBar::RememberPlaylistPath(const CString& path) { m_remembered->Remember(path); }

void CPlayerPlaylistBar::ForgetPlaylistPath() { m_remembered->Forget(); }

bool CPlayerPlaylistBar::GetUnchangedPlaylistPath(CString& path) { return m_remembered->GetUnchangedPath(path); }

CString CPlayerPlaylistBar::RememberedPlaylistPath() const { return m_remembered->Path(); }

// A panel hidden just for full screen still counts as visible when the option is on, so its state
// is not saved as closed by the user.
bool CPlayerPlaylistBar::SavesAsVisible(bool hidePlaylistFullScreen) const {
  return (GetSafeHwnd() && IsWindowVisible()) || (hidePlaylistFullScreen && m_hiddenForFullScreen);
}

// The path is taken by value because an extension may be added to it.
bool CPlayerPlaylistBar::SavePlaylistAs(CString path, int filter, int encoding) {
  if (path.IsEmpty()) return false;
  // A name that ends in one of the formats' extensions is written in that
  // format, whichever filter the dialog showed.
  const CString extension = LowerExtension(path);
  // Relies on the format numbers being consecutive. mix.m3u is written as a Winamp playlist even
  // if the dialog stood on another filter, while mix.txt matches none and keeps the filter's
  // format and its own name.
  for (int known = kSaveQmvpl; known <= kSaveAsx; ++known)
    if (extension == PlaylistSaveExtension(known)) filter = known;
  // Checked before the file is touched, so an unknown filter writes nothing.
  if (filter < kSaveQmvpl || filter > kSaveAsx) return false;
  if (extension.IsEmpty()) path += PlaylistSaveExtension(filter);
  // Has to follow the choice of format above, since the encoding is resolved for the final filter.
  encoding = ResolvePlaylistSaveEncoding(filter, encoding);
  bool written = false;
  {
    auto guard = m_core.Lock();
    written = filter == kSaveQmvpl ? SaveQmvplPlaylist(m_core.Playlist(), path, encoding)
                                   : ExportPlaylist(m_core.Playlist(), path, filter, encoding);
  }
  // An export does not become the list's own file; the path and the saved position follow only a
  // successful write in the player's format.
  if (written && filter == kSaveQmvpl) {
    m_playlistFilePath = path;
    if (m_owner.RemembersPlaylistPositions()) m_owner.WritePlaylistPosition(path, m_core.CurrentRow());
  }
  return written;
}
