// The main window's favourites: adding what plays (with or without "Add
// Favorite"), the organise dialog, the Favorites menu and playing a file or
// DVD favourite chosen from it.
#include <memory>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/PathUtils.h"
#include "common/TextUtils.h"
#include "dialogs/FavoriteDlg.h"
#include "dialogs/FavoriteRecord.h"
#include "dialogs/ResourceText.h"
#include "mainwindow/DvdStateStream.h"
#include "mainwindow/MainFrm.h"
#include "mainwindow/resource_menus.h"
#include "platform/dshow/dvdif.h"
#include "platform/dshow/dvdnav/dvdnav.h"
#include "platform/shell/shlwapi.h"
#include "playback/DvdFolder.h"
#include "playback/FramePlaylist.h"
#include "playback/GraphWalk.h"

namespace {

// These limits bound only the menu; favourites past them stay in the settings. Menu ids are a
// start id plus an index, so the file entries use offsets 0 to 999 and each other group 0 to 99.
constexpr int kFileFavoritesMax = 1000;
constexpr int kDvdFavoritesMax = 100;

// A favourite's menu label: at most 256 characters, never empty.
CStringW FavoriteMenuLabel(const CStringW& text) {
  const CStringW label = MakeMenuLabel(text, 256);
  return label.IsEmpty() ? CStringW(L" ") : label;
}

}  // namespace

// As with any window object, the window goes first and the C++ object after it; a null dialog
// passes through harmlessly.
void CMainFrame::FavoriteOrganizerDelete::operator()(CFavoriteOrganizeDlg* dialog) const {
  if (dialog && dialog->GetSafeHwnd()) dialog->DestroyWindow();
  delete dialog;
}

// The dialog is created at first use and then kept. When Create fails the member stays null, so
// the next call tries again.
CFavoriteOrganizeDlg* CMainFrame::FavoriteOrganizer() {
  if (!m_favoriteOrganizeDlg) {
    auto dialog = std::make_unique<CFavoriteOrganizeDlg>(this);
    if (!dialog->Create(IDD_FAVORGANIZE, this)) return nullptr;
    // Kind 0 is a file record and 1 a DVD record, the same numbers StoreFavorite and ReadFavorites
    // use; other kinds do nothing here.
    dialog->playFavorite = [this](int kind, const CString& record) {
      if (kind == 0) PlayFavoriteFile(record);
      if (kind == 1) PlayFavoriteDvd(record);
    };
    // Ownership moves to the member as a raw pointer, because the member destroys the window
    // through FavoriteOrganizerDelete.
    m_favoriteOrganizeDlg.reset(dialog.release());
  }
  return m_favoriteOrganizeDlg.get();
}

// A record goes to one place only: to the organizer while it is on screen, since its list was
// loaded when it opened, otherwise straight to the settings.
void CMainFrame::StoreFavorite(int kind, const CStringW& record) {
  if (m_favoriteOrganizeDlg && m_favoriteOrganizeDlg->GetSafeHwnd() && m_favoriteOrganizeDlg->IsWindowVisible()) {
    m_favoriteOrganizeDlg->AddPendingFavorite(kind, record);
    return;
  }
  if (CAppSettings* settings = AfxGetAppSettings()) settings->AddFavorite(kind, record);
}

// Returns true once a record has been handed to StoreFavorite. A cancelled dialog, a file without
// any name, a DVD without a directory and the other playback modes give false.
bool CMainFrame::AddFavorite(bool showMessage, bool showDialog) {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return false;
  if (m_playbackMode == PlaybackMode::File) {
    FramePlaylistEntry entry;
    const bool haveEntry = Playlist().GetCurrent(&entry);
    CStringW fullName;
    if (haveEntry)
      fullName = !entry.label.IsEmpty() ? entry.label : entry.fileNames.empty() ? CStringW() : entry.fileNames.front();
    CStringW sourceFile;
    // When the playlist gives no name, the first source filter in the graph that reports a file
    // does. The lock covers only this walk and is released before the dialog opens.
    if (fullName.IsEmpty()) {
      std::lock_guard lock(m_graphLock);
      for (const auto& filter : playback::GraphFilters(m_pGB)) {
        ATL::CComQIPtr<IFileSourceFilter> source(filter);
        LPOLESTR current = nullptr;
        if (source && SUCCEEDED(source->GetCurFile(&current, nullptr)) && current) {
          // GetCurFile hands over memory the caller must free, so the text is copied first.
          sourceFile = current;
          ::CoTaskMemFree(current);
          break;
        }
      }
      fullName = sourceFile;
    }
    if (fullName.IsEmpty()) return false;
    const CStringW shortName = GetCurrentFileDisplayName();
    const REFERENCE_TIME position = GetLoadState() == MediaLoadState::Loaded ? GetPlaybackPosition() : 0;
    // Zero means a mark is not set; one mark other than zero is enough for both to be stored.
    const REFERENCE_TIME markA = m_abRepeat.positionA, markB = m_abRepeat.positionB;
    CStringW name = shortName;
    if (showDialog) {
      CFavoriteAddDlg dialog(shortName, fullName, markA != 0 || markB != 0, this);
      Scope modal(*this);
      if (dialog.DoModal() != IDOK) return false;
      name = dialog.m_name;
    }
    // The record is name, position field, relative-drive flag and then the files. With the
    // position at 60 s, no mark A and mark B at 90 s, the position field is 600000000:0:900000000,
    // in units of 100 ns. With RememberPosition off it begins with 0 instead, and the marks may
    // still follow.
    std::vector<CString> elements{name};
    CStringW field = L"0";
    if (settings->RememberPosition) field.Format(L"%I64d", position);
    if (settings->RememberABMarks && (markA != 0 || markB != 0)) {
      CStringW marks;
      marks.Format(L":%I64d:%I64d", markA, markB);
      field += marks;
    }
    elements.push_back(field);
    elements.push_back(settings->RelativeDrive ? L"1" : L"0");
    // sourceFile is set only when the playlist had no name to give. Otherwise every file of the
    // entry is kept, not just the first.
    if (!sourceFile.IsEmpty())
      elements.push_back(sourceFile);
    else if (haveEntry)
      for (const CStringW& file : entry.fileNames) elements.push_back(file);
    StoreFavorite(0, JoinBySemicolon(elements));
    if (showMessage) {
      ShowStatusMessage(LoadText(IDS_FAVORITES_FILE_ADDED), 3000);
      ShowOsdMessage(LoadText(IDS_FAVORITES_FILE_ADDED), 3000);
    }
    return true;
  }
  if (m_playbackMode == PlaybackMode::Dvd) {
    ATL::CComPtr<IDvdInfo2> dvd;
    {
      std::lock_guard lock(m_graphLock);
      for (const auto& filter : playback::GraphFilters(m_pGB))
        if (ATL::CComQIPtr<IDvdInfo2> found = filter) {
          dvd = found;
          break;
        }
    }
    WCHAR directory[MAX_PATH] = {};
    ULONG length = 0;
    if (!dvd || FAILED(dvd->GetDVDDirectory(directory, MAX_PATH, &length))) return false;
    CStringW folder = directory;
    while (!folder.IsEmpty() && (folder.Right(1) == L"\\" || folder.Right(1) == L"/"))
      folder.Truncate(folder.GetLength() - 1);
    CStringW description = folder;
    DVD_PLAYBACK_LOCATION2 location{};
    // Title 1, chapter 5 at 12 min 30 s reads "E:\VIDEO_TS - T01 C05 - 00:12:30". Without a
    // location the description stays the plain folder.
    if (SUCCEEDED(dvd->GetCurrentLocation(&location)))
      description.Format(L"%s - T%02u C%02u - %02u:%02u:%02u", folder.GetString(), location.TitleNum,
                         location.ChapterNum, location.TimeCode.bHours, location.TimeCode.bMinutes,
                         location.TimeCode.bSeconds);
    CStringW state;
    ATL::CComPtr<IDvdState> dvdState;
    if (SUCCEEDED(dvd->GetState(&dvdState)) && dvdState) {
      ATL::CComQIPtr<IPersistStream> persist(dvdState);
      const std::wstring text = mainwindow::SaveDvdStateText(persist);
      // The text "0" stands for no state, and PlayFavoriteDvd reads it the same way.
      if (text != L"0") state = text.c_str();
    }
    CStringW name = settings->RememberPosition ? description : folder;
    if (showDialog) {
      CFavoriteAddDlg dialog(folder, description, false, this);
      Scope modal(*this);
      if (dialog.DoModal() != IDOK) return false;
      name = dialog.m_name;
    }
    const CStringW stateField = settings->RememberPosition && !state.IsEmpty() ? state : CStringW(L"0");
    // The folder must come last, because PlayFavoriteDvd takes everything after the second field
    // as the folder.
    StoreFavorite(1, JoinBySemicolon({name, stateField, folder}));
    if (showMessage) {
      ShowStatusMessage(LoadText(IDS_FAVORITES_DVD_ADDED), 3000);
      ShowOsdMessage(LoadText(IDS_FAVORITES_DVD_ADDED), 3000);
    }
    return true;
  }
  return false;
}

void CMainFrame::PlayFavoriteFile(const CStringW& record) {
  if (m_nestingDepth > 0) {
    // Runs once the menu or dialog it was chosen from is done.
    DeferAction(DeferredKind::Open, [this, record] { PlayFavoriteFile(record); });
    return;
  }
  FileFavorite favorite;
  std::vector<CString> files;
  FileFavorite::Parse(record, favorite, files);
  if (files.empty()) return;
  if (favorite.relativeDrive) ApplyRelativeDrive(files, GetExecutablePath(true));
  // Starting from the current repeat state changes the two marks and keeps whatever else it holds.
  ABRepeat ab = m_abRepeat;
  ab.positionA = favorite.markA;
  ab.positionB = favorite.markB;
  // Playback does not begin before mark A: a stored start of 0 with mark A at 300000000 starts at
  // 30 s.
  const REFERENCE_TIME start = std::max(favorite.start, favorite.markA);
  IFramePlaylist& playlist = Playlist();
  // A favourite already in the playlist, matched by its first file without regard to case, is only
  // made current and the other entries stay. Otherwise the playlist is replaced by this one entry.
  int found = -1;
  for (size_t i = 0; i < playlist.GetCount() && found < 0; ++i) {
    FramePlaylistEntry existing;
    if (playlist.GetEntry(i, &existing) && !existing.fileNames.empty() &&
        existing.fileNames.front().CompareNoCase(files.front()) == 0)
      found = static_cast<int>(i);
  }
  if (found >= 0) {
    playlist.SetCurrentIndex(static_cast<size_t>(found));
  } else {
    FramePlaylistEntry item;
    item.fileNames.assign(files.begin(), files.end());
    playlist.Clear();
    playlist.Append(item);
    playlist.SelectFirst();
    const CStringW extension = CStringW(::PathFindExtensionW(files.front())).MakeLower();
    // The path is remembered only when the favourite is itself a .qmvpl playlist, and emptied for
    // other files.
    m_playlistFilePath = extension == L".qmvpl" ? CStringW(files.front()) : CStringW();
  }
  // Set before the check below, because the branch that only seeks returns without reaching the
  // later assignment.
  m_abRepeat = ab;
  // The favourite of what is open already only moves to its start.
  const auto* last = dynamic_cast<const OpenFileData*>(GetLastOpenRequest());
  if (GetLoadState() == MediaLoadState::Loaded && m_playbackMode == PlaybackMode::File && last &&
      !last->fileNames.empty() && last->fileNames.front() == files.front()) {
    SeekToPosition(start, true);
    return;
  }
  if (!CloseMediaBeforeOpen()) return;
  // Assigned again so that the open starts with the favourite's marks whatever closing did to
  // m_abRepeat.
  m_abRepeat = ab;
  OpenCurrentEntry(start, ab);
}

void CMainFrame::PlayFavoriteDvd(const CStringW& record) {
  // The lambda holds its own copy of the record, as the caller's text may be gone when it runs.
  if (m_nestingDepth > 0) {
    DeferAction(DeferredKind::Open, [this, record] { PlayFavoriteDvd(record); });
    return;
  }
  if (!CloseMediaBeforeOpen()) return;
  // Name, state, and the folder taking the rest of the text.
  const std::vector<std::wstring> fields = mainwindow::SplitFavoriteFields(std::wstring(record.GetString()));
  if (fields.size() < 3) return;
  std::wstring folder = fields[2];
  // A folder with semicolons in its name was split too: D:\a;b arrives as D:\a and b and is joined
  // again here.
  for (size_t i = 3; i < fields.size(); ++i) folder += L";" + fields[i];
  auto request = std::make_unique<OpenDVDData>();
  request->path = folder.c_str();
  // Attach takes over the reference received here without adding another. If the text is "0" or
  // cannot be loaded, the disc opens without a saved state.
  IDvdState* state = nullptr;
  if (fields[1] != L"0" &&
      SUCCEEDED(mainwindow::LoadDvdStateText(fields[1], qmv::platform::dshow::CLSID_QmvDvdState, __uuidof(IDvdState),
                                             reinterpret_cast<void**>(&state))))
    request->savedState.Attach(state);
  FramePlaylistEntry entry;
  // The path is read here, before the request is moved into OpenMediaOrPostpone at the end.
  const CStringW ifo = playback::DvdVideoTsIfo(request->path);
  entry.fileNames.push_back(ifo.IsEmpty() ? request->path : ifo);
  IFramePlaylist& playlist = Playlist();
  playlist.Clear();
  playlist.Append(entry);
  playlist.SelectFirst();
  OpenMediaOrPostpone(std::move(request));
}

void CMainFrame::SetupFavoritesSubMenu() {
  CQMVThemeMenu& popup = m_dynamicMenus[kMenuFavorites];
  // Removing the first item until the call fails empties the menu, so each call builds it afresh.
  while (popup.RemoveMenu(0, MF_BYPOSITION)) {
  }
  popup.AppendMenu(MF_STRING, ID_FAVORITES_ADD, L"&Add to Favorites...");
  popup.AppendMenu(MF_STRING, ID_FAVORITES_ORGANIZE, L"Organize Favorites...");
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return;
  std::vector<CString> files, dvds, devices;
  settings->ReadFavorites(0, files);
  settings->ReadFavorites(1, dvds);
  settings->ReadFavorites(2, devices);
  if (!files.empty()) popup.AppendMenu(MF_SEPARATOR);
  // The id carries the index in the stored list, which OnFavoritesFile uses to find the record
  // again: the third file gets ID_FAVORITES_FILE_START + 2.
  for (int i = 0; i < static_cast<int>(files.size()) && i < kFileFavoritesMax; ++i) {
    FileFavorite favorite;
    std::vector<CString> media;
    FileFavorite::Parse(files[i], favorite, media);
    CStringW label = FavoriteMenuLabel(favorite.name);
    const CStringW flags = favorite.ToDescription();
    // The tab sets the description in the menu's right-hand column, apart from the name.
    if (!flags.IsEmpty()) label += L"\t" + flags;
    popup.AppendMenu(MF_STRING, ID_FAVORITES_FILE_START + i, label);
  }
  auto group = [&](const std::vector<CString>& list, UINT first) {
    if (list.empty()) return;
    popup.AppendMenu(MF_SEPARATOR);
    for (int i = 0; i < static_cast<int>(list.size()) && i < kDvdFavoritesMax; ++i) {
      std::vector<CString> fields;
      const CStringW name = SplitBySemicolon(list[i], fields);
      // A nameless record is skipped but its index is not reused: if the second of three has no
      // name, the ids are first + 0 and first + 2, still matching the stored list.
      if (name.IsEmpty()) continue;
      popup.AppendMenu(MF_STRING, first + i, FavoriteMenuLabel(name));
    }
  };
  group(dvds, ID_FAVORITES_DVD_START);
  group(devices, ID_FAVORITES_DEVICE_START);
}

void CMainFrame::OnFavoritesAdd() { AddFavorite(false, true); }

// With no dialog to confirm the addition, the status bar and the OSD report it.
void CMainFrame::OnFavoritesQuickAdd() { AddFavorite(true, false); }

void CMainFrame::OnUpdateFavoritesAdd(CCmdUI* ui) {
  // These are the two modes AddFavorite can make a record for.
  ui->Enable(m_playbackMode == PlaybackMode::File || m_playbackMode == PlaybackMode::Dvd);
}

void CMainFrame::OnFavoritesOrganize() {
  CFavoriteOrganizeDlg* dialog = FavoriteOrganizer();
  if (!dialog) return;
  // The dialog object outlives its closing, so its list is read anew each time it is shown.
  dialog->LoadList();
  dialog->ShowWindow(SW_SHOW);
}

void CMainFrame::OnUpdateFavoritesOrganize(CCmdUI* ui) {
  CAppSettings* settings = AfxGetAppSettings();
  std::vector<CString> files, dvds;
  if (settings) {
    settings->ReadFavorites(0, files);
    settings->ReadFavorites(1, dvds);
  }
  // Only file and DVD favourites count here; device favourites alone leave the command disabled.
  ui->Enable(!files.empty() || !dvds.empty());
}

void CMainFrame::OnFavoritesFile(UINT id) {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return;
  std::vector<CString> files;
  settings->ReadFavorites(0, files);
  // An id below the range would wrap to a huge unsigned number, so the one comparison below
  // rejects both ends. It also covers a list that has become shorter since the menu was built.
  const size_t index = id - ID_FAVORITES_FILE_START;
  if (index < files.size()) PlayFavoriteFile(files[index]);
}

void CMainFrame::OnFavoritesDvd(UINT id) {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return;
  std::vector<CString> dvds;
  settings->ReadFavorites(1, dvds);
  const size_t index = id - ID_FAVORITES_DVD_START;
  // The list is read again at the click, so the index is checked against its present size.
  if (index < dvds.size()) PlayFavoriteDvd(dvds[index]);
}

// Sets nothing itself, so the items keep the state and text SetupFavoritesSubMenu gave them unless
// MFC greys one that has no command handler.
void CMainFrame::OnUpdateFavoritesRange(CCmdUI*) {}
