// The main window's open commands: Quick Open through the system's file
// dialog, Open File/URL through the player's open dialog, Reopen, and the enable rule they share. Each one
// only fills the playlist and asks for the open; the open itself runs in the
// media pipeline.
#include <algorithm>
#include <optional>
#include <vector>

#include "app/AppSettings.h"
#include "app/Edition.h"
#include "app/VendrakeApp.h"
#include "dialogs/OpenDlg.h"
#include "mainwindow/MainFrm.h"
#include "platform/comdlg/commdlg.h"
#include "platform/mfc/afxdlgs.h"
#include "platform/user/winuser.h"
#include "playback/FramePlaylist.h"
#include "theme/ThemeUtil.h"

namespace {

bool CanStartOpen(const CMainFrame& frame) {
  const MediaLoadState state = frame.GetLoadState();
  return state == MediaLoadState::Closed || state == MediaLoadState::Loaded;
}

// A chosen name that stands for several files: a folder or a wildcard.
bool NamesSeveral(const CStringW& path) {
  if (path.IsEmpty()) return false;
  const wchar_t last = path[path.GetLength() - 1];
  return last == L'\\' || last == L'/' || last == L'*';
}

// The folder part of a path, with its separator.
CStringW FolderOf(const CStringW& path) {
  const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
  return slash < 0 ? CStringW() : path.Left(slash + 1);
}

}  // namespace

bool CMainFrame::IsPlaylistFileName(const CStringW& path) {
  const int dot = path.ReverseFind(L'.');
  if (dot < 0) return false;
  CStringW extension = path.Mid(dot);
  extension.MakeLower();
  return extension == L".qmvpl";
}

void CMainFrame::ReplacePlaylist(const std::vector<CStringW>& names, bool multi) {
  IFramePlaylist& playlist = Playlist();
  playlist.Clear();
  AppendToPlaylist(names, multi);
  // A playlist file chosen alone is what the list came from; anything else is not.
  m_playlistFilePath = !multi && !names.empty() && IsPlaylistFileName(names.front()) ? names.front() : CStringW();
}

void CMainFrame::AppendToPlaylist(const std::vector<CStringW>& names, bool multi) {
  IFramePlaylist& playlist = Playlist();
  if (multi) {
    // Each name is an entry of its own.
    for (const CStringW& name : names) {
      FramePlaylistEntry entry;
      entry.fileNames.push_back(name);
      playlist.Append(entry);
    }
  } else if (!names.empty()) {
    // One entry: the media and its dub file.
    FramePlaylistEntry entry;
    entry.fileNames = names;
    playlist.Append(entry);
  }
}

void CMainFrame::BringToFront() {
  if (IsIconic()) ShowWindow(SW_RESTORE);
  SetForegroundWindow();
}

INT_PTR CMainFrame::RunOpenFileDialog(CFileDialog& dialog, CStringW& folder) {
  const CStringW initial = folder;
  if (!initial.IsEmpty()) dialog.m_ofn.lpstrInitialDir = initial.GetString();
  INT_PTR result;
  // QMV-ZUreda themes the dialog once it shows (the themer outlives it).
  CQMVThemeUtil themer;
  {
    std::optional<CQueuedDialogTheming> queued;
    if (IsSecondEdition()) queued.emplace(themer);
    // Requests that arrive while the dialog is up wait until it is gone.
    Scope modal(*this);
    result = dialog.DoModal();
  }
  if (result == IDOK) folder = FolderOf(dialog.GetPathName());
  return result;
}

std::vector<CStringW> CMainFrame::ChooseFilesToOpen(const CStringW& title) {
  CAppSettings* settings = AfxGetAppSettings();
  CString filter;
  std::vector<CString> masks;
  if (settings) settings->m_Formats.BuildOpenFilter(filter, masks);
  DWORD flags = OFN_NOCHANGEDIR | OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_EXPLORER |
                OFN_ENABLEINCLUDENOTIFY | OFN_ENABLESIZING;
  if (!settings || !settings->KeepHistory) flags |= OFN_DONTADDTORECENT;
  CFileDialog dialog(TRUE, nullptr, nullptr, flags, filter.IsEmpty() ? nullptr : filter.GetString(), GetModalParent());
  if (!title.IsEmpty()) dialog.m_ofn.lpstrTitle = title.GetString();
  CStringW scratch;
  CStringW& folder = settings ? settings->LastQuickOpenPath : scratch;
  std::vector<CStringW> paths;
  if (RunOpenFileDialog(dialog, folder) != IDOK) return paths;
  POSITION position = dialog.GetStartPosition();
  while (position) paths.push_back(dialog.GetNextPathName(position));
  return paths;
}

// ------------------------------------------------------------ commands

void CMainFrame::OnFileOpenQuick() {
  if (!CanStartOpen(*this)) return;
  if (m_nestingDepth > 0) {
    DeferAction(DeferredKind::Open, [this] { OnFileOpenQuick(); });
    return;
  }
  const std::vector<CStringW> paths = ChooseFilesToOpen(CStringW());
  if (paths.empty()) return;
  const bool multi = paths.size() > 1 || NamesSeveral(paths.front());
  if (!CloseMediaBeforeOpen()) return;
  BringToFront();
  ReplacePlaylist(paths, multi);
  PostMessage(WM_REOPEN, 0);
}

void CMainFrame::OpenDialogDelete::operator()(COpenDlg* dialog) const { delete dialog; }

void CMainFrame::OnFileOpenMedia() {
  // Over the presenter's exclusive screen the dialog could not be seen.
  if (!CanStartOpen(*this) || IsD3DFullscreenActive()) return;
  if (m_nestingDepth > 0) {
    DeferAction(DeferredKind::Open, [this] { OnFileOpenMedia(); });
    return;
  }
  // One dialog for the whole run: it keeps what the user last left in it.
  if (!m_openDialog) m_openDialog.reset(new COpenDlg(this));
  if (m_openDialog->GetSafeHwnd() && m_openDialog->IsWindowVisible()) {
    m_openDialog->SetForegroundWindow();
    return;
  }
  INT_PTR result;
  {
    // Requests that arrive while the dialog is up wait until it is gone.
    Scope modal(*this);
    result = m_openDialog->DoModal();
  }
  if (result != IDOK) return;
  std::vector<CStringW> names;
  for (const CString& name : m_openDialog->GetFileNames()) names.push_back(name);
  if (names.empty()) return;
  const bool appendOnly = m_openDialog->GetAppendToPlaylist() != FALSE;
  const bool multi = m_openDialog->HasMultipleFiles();
  if (!appendOnly && !CloseMediaBeforeOpen()) return;
  BringToFront();
  // A web page: its streams are what plays, once the extractor has found them.
  if (names.size() == 1 && IsStreamExtractionUrl(names.front())) {
    OpenExtractedStreams(names.front(), appendOnly);
    return;
  }
  if (appendOnly) {
    // Added where the list ends; what plays goes on playing.
    AppendToPlaylist(names, multi);
    return;
  }
  ShowStatusMessage(L"Loading...", 500);
  ReplacePlaylist(names, multi);
  if (Playlist().GetCount() == 0) {
    SetLastErrorText(L"Failed to add to playlist. Contact developers.");
    return;
  }
  Playlist().SelectFirst();
  OpenCurrentEntry();
}

void CMainFrame::OnUpdateFileOpen(CCmdUI* pCmdUI) { pCmdUI->Enable(CanStartOpen(*this)); }

void CMainFrame::OnFileReopen() {
  if (GetLoadState() == MediaLoadState::Loaded) {
    const CAppSettings* settings = AfxGetAppSettings();
    const bool remembered = settings && settings->KeepHistory && settings->RememberFilePos;
    // The file opens again where it plays now, unless it has ended or a start is already asked for.
    if (remembered && !m_bEndOfStream && m_reopenStart == 0 && m_pMS)
      m_reopenStart = m_timeDisplay.hasDuration ? m_timeDisplay.position : 0;
    m_reopenAB = m_abRepeat;
  }
  PostMessage(WM_REOPEN, 1);
}
