// A file opened goes into the media history, and so into Recent Files, with
// what its playlist entry knows of it; where the settings ask, it opens
// where it was left, with its A-B points and tracks, and its place is
// written back when it closes (0 once it was played to its end). The A-B
// repeat marks are set here too, and kept in the same history entry.
#include <algorithm>
#include <mutex>

#include "app/AppSettings.h"
#include "app/MediaHistory.h"
#include "app/VendrakeApp.h"
#include "common/PathUtils.h"
#include "common/TimeFormat.h"
#include "common/TextUtils.h"
#include "graph/OpenMediaData.h"
#include "mainwindow/MainFrm.h"
#include "panels/PlayerSeekBar.h"
#include "platform/dshow/control.h"
#include "platform/dshow/qnetwork.h"
#include "platform/shell/shellapi.h"
#include "playback/FramePlaylist.h"
#include "playback/GraphWalk.h"

namespace {

constexpr REFERENCE_TIME kHistoryMinute = 600000000;
// A place this close to the end starts the file from its beginning.
constexpr REFERENCE_TIME kPlaceNearTheEnd = 50000000;
// B at least this far after A.
constexpr REFERENCE_TIME kShortestAbRepeat = 5000000;

// The history's entry of the media open now; null without one. The caller
// holds the history's lock.
MediaHistoryEntry* CurrentHistoryEntry(CMediaHistoryList& history) {
  size_t index = 0;
  return history.GetCurrentIndex(index) && index < history.entries.size() ? &history.entries[index] : nullptr;
}

}  // namespace

struct CMainFrame::OpenedFileHistory {
  MediaHistoryEntry entry;
  std::vector<CString> dubs;
  bool listed = false;    // the entry goes into the history
  bool excluded = false;  // the history's exclusions name it: it keeps no place
};

void CMainFrame::AddOpenedFileToHistory(const OpenFileData& request) {
  m_openedFileHistory.reset();
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings || !settings->KeepHistory || !request.addToRecentFiles || request.fileNames.empty()) return;
  const auto piped = [](const CString& name) { return name.Left(5).CompareNoCase(L"pipe:") == 0; };
  FramePlaylistEntry current;
  const bool listed = Playlist().GetCurrent(&current) && !current.fileNames.empty();
  const bool extracted = listed && !current.pageUrl.IsEmpty();

  auto opened = std::make_shared<OpenedFileHistory>();
  OpenedFileHistory& pending = *opened;
  // The files played with the first (a dub, a second sound track) are
  // offered again by the Open dialog's list of recent dubs; a page's
  // streams are the page's, not files the user chose.
  if (!extracted)
    for (size_t i = 1; i < request.fileNames.size(); ++i)
      if (!piped(CString(request.fileNames[i]))) pending.dubs.emplace_back(request.fileNames[i]);

  const CString first(request.fileNames.front());
  if (piped(first)) {
    m_openedFileHistory = std::move(opened);
    return;
  }

  CMediaHistoryList& history = settings->m_mediaHistory;
  std::lock_guard guard(history.Lock());
  MediaHistoryEntry entry;
  // A stream found on a web page is kept under the page's address.
  history.GetEntryForFile(extracted ? CString(current.pageUrl) : first, entry);
  if (listed && !extracted) {
    if (current.fileNames.size() > entry.fileNames.size())
      entry.fileNames.assign(current.fileNames.begin(), current.fileNames.end());
    if (!settings->IsExcludedFromHistory(first)) ::SHAddToRecentDocs(SHARD_PATHW, first.GetString());
  }
  if (listed) {
    if (!current.cueSheet.IsEmpty()) entry.cue = CString(current.cueSheet);
    if (current.subtitleFileNames.size() > entry.subtitles.size())
      entry.subtitles.assign(current.subtitleFileNames.begin(), current.subtitleFileNames.end());
  }
  // A title unlike the file's name names it; a page's stream keeps the label
  // it was listed by.
  const CString fileName = FileNameFromPathOrUrl(first);
  if (listed && !current.label.IsEmpty()) {
    CString label(current.label);
    if (extracted && current.fileNames.front() != current.pageUrl) {
      const int cut = label.ReverseFind(L'(');
      if (cut > 1 && label[cut - 1] == L' ') label = label.Left(cut - 1);
    }
    if (extracted || !FileNamesLookRelated(fileName, label)) entry.title = label;
  } else {
    CString media;
    {
      std::lock_guard lock(m_graphLock);
      for (const auto& filter : playback::GraphFilters(m_pGB)) {
        ATL::CComQIPtr<IAMMediaContent> content(filter);
        BSTR text = nullptr;
        if (content && SUCCEEDED(content->get_Title(&text))) media = CString(playback::TakeBstr(text).Trim());
        if (!media.IsEmpty()) break;
      }
    }
    if (media.GetLength() >= 10 && !FileNamesLookRelated(fileName, media)) entry.title = media;
  }
  pending.excluded = std::any_of(entry.fileNames.begin(), entry.fileNames.end(),
                                 [&](const CString& name) { return settings->IsExcludedFromHistory(name); });
  pending.entry = std::move(entry);
  pending.listed = true;
  m_openedFileHistory = std::move(opened);
}

void CMainFrame::WriteOpenedFileHistory() {
  const std::shared_ptr<OpenedFileHistory> opened = std::move(m_openedFileHistory);
  m_openedFileHistory.reset();
  CAppSettings* settings = AfxGetAppSettings();
  if (!opened || !settings) return;
  if (!opened->dubs.empty()) {
    CRecentFileAndURLList& dubs = settings->MRUDub;
    dubs.ReadList();
    for (const CString& dub : opened->dubs) dubs.Add(dub);
    dubs.WriteList();
  }
  if (!opened->listed) return;
  {
    CMediaHistoryList& history = settings->m_mediaHistory;
    std::lock_guard guard(history.Lock());
    history.Add(opened->entry, true);
  }
  // A playlist file opened as it was written comes back at this entry.
  CStringW listFile;
  if (settings->RememberExternalPlaylistPos && Playlist().GetUnchangedPlaylistPath(&listFile) &&
      Playlist().CurrentIndex() >= 0)
    settings->WritePlaylistPosition(CString(listFile), Playlist().CurrentIndex());
}

CMainFrame::FileStart CMainFrame::ChooseFileStart(const OpenFileData& request, REFERENCE_TIME duration) {
  const CAppSettings* settings = AfxGetAppSettings();
  FileStart start;
  m_bRememberFilePos = settings && settings->KeepHistory && settings->RememberFilePos &&
                       duration > static_cast<REFERENCE_TIME>(settings->RememberPosForLongerThan) * kHistoryMinute &&
                       (settings->RememberPosForAudioFiles || !m_fAudioOnly);
  start.position = request.startPosition > 0 ? request.startPosition : 0;
  if (request.abRepeat.IsSet()) m_abRepeat = request.abRepeat;
  // The entry the open will write, as the history has it now.
  if (settings && settings->KeepHistory && !request.recovery && m_openedFileHistory && m_openedFileHistory->listed &&
      !m_openedFileHistory->excluded) {
    {
      const MediaHistoryEntry* entry = &m_openedFileHistory->entry;
      if (start.position == 0 && m_bRememberFilePos) {
        start.position = entry->filePosition;
        if (start.position >= duration || duration - start.position < kPlaceNearTheEnd) start.position = 0;
      }
      if (!m_abRepeat.IsSet() && settings->RememberFilePos)
        m_abRepeat = ABRepeat{entry->abRepeat.positionA, entry->abRepeat.positionB, -1};
      if (settings->RememberTrackSelection) {
        start.audioTrack = entry->audioTrackIndex;
        start.subtitleTrack = entry->subtitleTrackIndex;
      }
    }
  }
  // Points the file cannot hold are no repeat.
  if (m_abRepeat.positionB > 0 && (duration < m_abRepeat.positionB || m_abRepeat.positionA >= m_abRepeat.positionB))
    m_abRepeat = ABRepeat{};
  return start;
}

void CMainFrame::StoreFilePosition(bool atTheEnd) {
  CAppSettings* settings = AfxGetAppSettings();
  if (!m_bRememberFilePos || !settings || !settings->KeepHistory) return;
  REFERENCE_TIME position = 0;
  if (!atTheEnd && !m_bEndOfStream && m_pMS) {
    REFERENCE_TIME duration = 0;
    if (SUCCEEDED(m_pMS->GetCurrentPosition(&position)) && SUCCEEDED(m_pMS->GetDuration(&duration)) &&
        (position >= duration || duration - position < kPlaceNearTheEnd))
      position = 0;
  }
  CMediaHistoryList& history = settings->m_mediaHistory;
  std::lock_guard guard(history.Lock());
  MediaHistoryEntry* entry = CurrentHistoryEntry(history);
  if (!entry || (atTheEnd && entry->filePosition == 0)) return;
  entry->filePosition = std::max<REFERENCE_TIME>(0, position);
  history.WriteEntry(*entry, false);
}

// ------------------------------------------------------------ A-B repeat

bool CMainFrame::RepeatMarkPosition(REFERENCE_TIME* position) {
  if (GetLoadState() != MediaLoadState::Loaded) return false;
  if (m_playbackMode == PlaybackMode::File) {
    REFERENCE_TIME duration = 0;
    return m_pMS && SUCCEEDED(m_pMS->GetCurrentPosition(position)) && SUCCEEDED(m_pMS->GetDuration(&duration)) &&
           duration >= *position;
  }
  if (m_playbackMode == PlaybackMode::Dvd && m_pDVDI) {
    DVD_PLAYBACK_LOCATION2 location{};
    if (FAILED(m_pDVDI->GetCurrentLocation(&location))) return false;
    *position = HmsfToReferenceTime(location.TimeCode, DvdTimeCodeRate(location.TimeCodeFlags));
    m_abRepeat.dvdTitle = static_cast<LONG>(location.TitleNum);
    return true;
  }
  return false;
}

void CMainFrame::OnABRepeat(UINT nID) {
  if (nID == kRepeatReset) {
    if (m_abRepeat.IsSet()) ClearRepeat();
    return;
  }
  if (m_playbackMode != PlaybackMode::File && m_playbackMode != PlaybackMode::Dvd) return;
  REFERENCE_TIME position = 0;
  const bool known = RepeatMarkPosition(&position);
  if (!known && !m_abRepeat.IsSet()) return;
  if (nID == kRepeatMarkA) {
    if (m_abRepeat.positionA != 0) {
      m_abRepeat.positionA = 0;
    } else if (known) {
      m_abRepeat.positionA = position;
      if (m_abRepeat.positionB != 0 &&
          (m_abRepeat.positionA >= m_abRepeat.positionB || m_abRepeat.positionB < m_abRepeat.positionA + kShortestAbRepeat))
        m_abRepeat.positionB = 0;
    }
  } else if (m_abRepeat.positionB != 0) {
    m_abRepeat.positionB = 0;
  } else if (known) {
    // B at least half a second after A, and playing goes back to A at once.
    if (position >= m_abRepeat.positionA + kShortestAbRepeat) {
      m_abRepeat.positionB = position;
      if (GetMediaState() == State_Running) JumpToRepeatStart();
    }
  }
  StoreRepeatInHistory();
}

void CMainFrame::OnUpdateABRepeat(CCmdUI* pCmdUI) {
  const bool mode = GetLoadState() == MediaLoadState::Loaded &&
                    (m_playbackMode == PlaybackMode::File || m_playbackMode == PlaybackMode::Dvd);
  switch (pCmdUI->m_nID) {
    case kRepeatReset:
      pCmdUI->Enable(mode && m_abRepeat.IsSet());
      break;
    case kRepeatMarkA:
      pCmdUI->Enable(mode);
      pCmdUI->SetCheck(m_abRepeat.positionA != 0);
      break;
    default:
      pCmdUI->Enable(mode);
      pCmdUI->SetCheck(m_abRepeat.positionB != 0);
      break;
  }
}

void CMainFrame::StoreRepeatInHistory() {
  if (CAppSettings* settings = AfxGetAppSettings(); settings && settings->KeepHistory) {
    CMediaHistoryList& history = settings->m_mediaHistory;
    std::lock_guard guard(history.Lock());
    if (MediaHistoryEntry* entry = CurrentHistoryEntry(history)) {
      entry->abRepeat.positionA = m_abRepeat.positionA;
      entry->abRepeat.positionB = m_abRepeat.positionB;
      entry->abRepeat.dvdTitle = static_cast<ULONG>(m_abRepeat.dvdTitle);
      history.WriteEntry(*entry, false);
    }
  }
  if (CPlayerSeekBar* bar = GetSeekBar(); bar && bar->GetSafeHwnd()) bar->Invalidate();
}
