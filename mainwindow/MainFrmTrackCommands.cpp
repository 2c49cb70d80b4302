// The keyboard's track commands: the next or previous audio or subtitle track
// without opening a menu, subtitles on and off, the secondary subtitle chosen
// or loaded from a file, the automatic copy of subtitle text, and the boss
// key that hides the player at once.
#include <algorithm>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/PathTextHelpers.h"
#include "dialogs/OpenFileDlg.h"
#include "mainwindow/MainFrm.h"
#include "panels/OSD.h"
#include "panels/PlayerToolBar.h"
#include "platform/fs/fileapi.h"
#include "platform/mfc/afxdlgs.h"
#include "platform/user/winuser.h"
#include "playback/FramePlaylist.h"
#include "playback/GraphWalk.h"
#include "subtitles/bitmap/TextPassThruFilter.h"
#include "subtitles/subpic/SubtitleFilterControl.h"
#include "theme/MessageBoxDialog.h"

namespace {

// Track commands first look for the source that can serve them: a stream switcher in the graph or
// the player's own subtitle inputs, with CycleStream as the fallback for files. Subtitle files
// take a similar fork, going either to a filter outside the player or into its inputs, where the
// first one loaded is selected. Both file dialogs share SubtitleDialogFolder for their starting
// place. Commands that choose a subtitle also switch the EnableSubtitles setting on, so that the
// choice is not left hidden.
bool IsUrlPath(const CStringW& path) { return path.Find(L"://") > 0; }

// Takes whichever slash comes last, so mixed separators work: "D:\film\a.srt" gives "D:\film". No
// slash, or one only at the very start, gives an empty string.
CStringW FolderOfFile(const CStringW& path) {
  const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
  return slash > 0 ? path.Left(slash) : CStringW();
}

}  // namespace

// Any id other than ID_STREAM_AUDIO_NEXT counts as previous.
void CMainFrame::OnNextAudioTrack(UINT nID) {
  if (!IsLoaded(*this)) return;
  const bool next = nID == ID_STREAM_AUDIO_NEXT;
  ATL::CComQIPtr<IAMStreamSelect> switcher;
  {
    // The lock covers only the search of the graph. The smart pointer holds its own reference, so
    // the switcher stays valid after the lock is released.
    std::lock_guard lock(m_graphLock);
    if (m_pGB) switcher = playback::FindStreamSelectors(m_pGB).audioSwitcher;
  }
  DWORD count = 0;
  if (switcher && SUCCEEDED(switcher->Count(&count)) && count >= 2) {
    // Stays at 0 when no stream reports itself as enabled, so next then picks stream 1.
    DWORD current = 0;
    for (DWORD i = 0; i < count; ++i) {
      DWORD flags = 0;
      if (SUCCEEDED(
              switcher->Info(static_cast<long>(i), nullptr, &flags, nullptr, nullptr, nullptr, nullptr, nullptr)) &&
          (flags & (AMSTREAMSELECTINFO_ENABLED | AMSTREAMSELECTINFO_EXCLUSIVE))) {
        current = i;
        break;
      }
    }
    // Wraps at both ends: with three streams, next from 2 gives 0 and previous from 0 gives (0 + 3
    // - 1) % 3 = 2. Adding count first keeps the unsigned value from dropping below zero.
    const DWORD chosen = next ? (current + 1) % count : (current + count - 1) % count;
    if (FAILED(switcher->Enable(static_cast<long>(chosen), AMSTREAMSELECTENABLE_ENABLE))) return;
    LCID lcid = 0;
    WCHAR* name = nullptr;
    if (SUCCEEDED(
            switcher->Info(static_cast<long>(chosen), nullptr, nullptr, &lcid, nullptr, &name, nullptr, nullptr))) {
      const CStringW text = FormatStreamSwitchMessage(name ? CStringW(name) : CStringW(), lcid, 1);
      // Info allocates the name for its caller, so it is freed here once the text has been built
      // from it.
      if (name) ::CoTaskMemFree(name);
      if (COSD* osd = GetOsd()) osd->DisplayMessage(COSD::kTopLeft, text, 5000);
    }
    // The ordinal, the format and language texts and the history follow.
    UpdateAudioTrackInfo();
  } else if (m_playbackMode == PlaybackMode::File) {
    // Stream group 1 is audio; the subtitle command passes 2.
    CycleStream(1, next);
  }
  // A stream switch may come up at the decoder's volume: the slider's wins.
  if (CPlayerToolBar* tools = GetToolBar(); tools && tools->m_volume.GetSafeHwnd()) {
    std::lock_guard lock(m_graphLock);
    if (ATL::CComQIPtr<IBasicAudio> audio = m_pGB) audio->put_Volume(tools->GetVolume());
  }
}

// The player's own subtitle inputs come first, moving one step forward or back. Only without them
// does a file's splitter or switcher get asked, through CycleStream.
void CMainFrame::OnNextSubtitleTrack(UINT nID) {
  if (!IsLoaded(*this)) return;
  const bool next = nID == ID_STREAM_SUB_NEXT;
  if (HasSubtitleInputs()) {
    if (CAppSettings* settings = AfxGetAppSettings()) settings->EnableSubtitles = true;
    SetSubtitleTrackIndex(next ? 1 : -1, true, true);
    SetFocus();
    return;
  }
  if (m_playbackMode == PlaybackMode::File) CycleStream(2, next);
}

void CMainFrame::OnToggleSubtitles() {
  if (!IsLoaded(*this) || !HasSubtitlePresenter() || !HasSubtitleInputs()) return;
  ToggleSubtitles(true);
  SetFocus();
}

void CMainFrame::OnSubtitleAutoCopy() {
  m_subtitleAutoCopy = !m_subtitleAutoCopy;
  // Both values are reset on each toggle, so nothing remembered from an earlier spell of copying
  // carries over.
  m_lastCopiedSubtitleSegment = -1;
  m_nextSubtitleCopyCheck = 0;
  if (COSD* osd = GetOsd())
    osd->DisplayMessage(
        COSD::kTopLeft,
        m_subtitleAutoCopy ? L"Auto-Copy Subtitle to Clipboard: On" : L"Auto-Copy Subtitle to Clipboard: Off", 5000);
}

void CMainFrame::OnBossKey() {
  // Minimising without its animation: the player is gone at once.
  ANIMATIONINFO animation{};
  // Windows checks the size field, and the call fails if it is not set.
  animation.cbSize = sizeof(animation);
  const bool haveAnimation = ::SystemParametersInfoW(SPI_GETANIMATION, sizeof(animation), &animation, 0) != FALSE;
  if (haveAnimation && animation.iMinAnimate) {
    // The change is made on a copy, because the untouched original is what gets written back at
    // the end.
    ANIMATIONINFO off = animation;
    off.iMinAnimate = 0;
    ::SystemParametersInfoW(SPI_SETANIMATION, sizeof(off), &off, 0);
  }
  // SendMessage returns only when the command has been handled, so the steps run strictly in turn:
  // play/pause, leaving full screen, minimising. Posted messages would let the animation setting
  // be restored before the window had gone.
  SendMessage(WM_COMMAND, ID_PLAY_PAUSE);
  if (m_fFullScreen || (m_pFullscreenWnd && m_pFullscreenWnd->GetSafeHwnd()))
    SendMessage(WM_COMMAND, ID_VIEW_FULLSCREEN);
  SendMessage(WM_SYSCOMMAND, SC_MINIMIZE);
  if (haveAnimation && animation.iMinAnimate)
    ::SystemParametersInfoW(SPI_SETANIMATION, sizeof(animation), &animation, 0);
}

// ------------------------------------------------------------ secondary subtitle

void CMainFrame::OnSelectSecondarySubtitle(UINT nID) {
  if (!IsLoaded(*this)) return;
  if (nID == ID_SECONDARY_SUBTITLE_OFF) {
    // An empty input stands for no secondary subtitle.
    SwitchSubtitle(SubtitleInput{});
    return;
  }
  const std::vector<SubtitleInput> candidates = GetSecondarySubtitleCandidates();
  // The ids follow directly after the "off" id: off + 1 is candidate 0, off + 3 is candidate 2. An
  // id below "off" wraps to a huge number and fails the range check, as does one from a menu built
  // when there were more candidates.
  const size_t index = nID - ID_SECONDARY_SUBTITLE_OFF - 1;
  if (index >= candidates.size()) return;
  if (CAppSettings* settings = AfxGetAppSettings()) settings->EnableSubtitles = true;
  SwitchSubtitle(candidates[index]);
}

// The folder a subtitle dialog starts in: the media's own, when it is a file
// on disk in a folder that exists.
CStringW CMainFrame::SubtitleDialogFolder() {
  const CStringW current = GetCurrentFileName();
  if (current.IsEmpty() || IsUrlPath(current)) return CStringW();
  // PrepareLongPath changes its argument, so it works on a copy.
  CString prepared = current;
  PrepareLongPath(prepared);
  const CStringW candidate = FolderOfFile(CStringW(prepared));
  if (candidate.IsEmpty()) return CStringW();
  // An existing path is not enough: it must also be a folder, otherwise the result is empty.
  const DWORD attributes = ::GetFileAttributesW(candidate.GetString());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return CStringW();
  return candidate;
}

// Works with either of two targets, the player's own presenter or a subtitle filter outside it,
// and the outside filter wins when both are there.
void CMainFrame::OnFileLoadSubtitle() {
  const ATL::CComPtr<ISubtitleFilterControl> outside = OutsideSubtitleFilter();
  if (!HasSubtitlePresenter() && !outside) {
    ThemedMessageBox(this,
                     L"To load subtitles you have to change the video renderer type and reopen the file.\n"
                     L"- DirectShow: EVR (Custom Presenter), Sync, VMR-9 (renderless), madVR, QMV VR, or Orvane VR",
                     nullptr, MB_ICONINFORMATION | MB_OK);
    return;
  }
  CAppSettings* settings = AfxGetAppSettings();
  DWORD flags = OFN_NOCHANGEDIR | OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_ENABLESIZING;
  // With history switched off, the chosen file must not turn up in the recent documents of Windows
  // either.
  if (settings && !settings->KeepHistory) flags |= OFN_DONTADDTORECENT;
  const CString filter =
      L"Subtitle files|*.srt;*.sub;*.ssa;*.ass;*.smi;*.psb;*.txt;*.idx;*.usf;*.xss;*.rt;*.sup;*.webvtt;*.vtt|"
      L"All files (*.*)|*.*||";
  CFileDialog dialog(TRUE, nullptr, nullptr, flags, filter, GetModalParent());
  // Room for many chosen names in the older dialog's one buffer.
  std::vector<wchar_t> names(4177, L'\0');
  // The dialog writes into this vector without owning it, so it has to live until the result paths
  // have been read. The size is given in characters, not bytes.
  dialog.m_ofn.lpstrFile = names.data();
  dialog.m_ofn.nMaxFile = static_cast<DWORD>(names.size());
  CStringW folder = SubtitleDialogFolder();
  if (RunOpenFileDialog(dialog, folder) != IDOK) return;
  std::vector<CString> paths;
  GetFileDialogResultPaths(dialog, paths);
  if (outside) {
    // The filter draws one file: the first of the chosen it takes.
    for (const CString& path : paths)
      if (GiveSubtitleToOutsideFilter(outside, CStringW(path))) break;
    return;
  }
  // Guards the selection, not the loading: if the second and third of three files load, both join
  // the inputs and the second is shown.
  bool shown = false;
  for (const CString& path : paths) {
    SubtitleInput input;
    // Each file joins the inputs; the first that loads is the one shown.
    if (!LoadSubtitleFile(CStringW(path), &input) || shown) continue;
    shown = true;
    if (settings) settings->EnableSubtitles = true;
    SelectSubtitle(input);
  }
}

void CMainFrame::OnUpdateFileLoadSubtitle(CCmdUI* pCmdUI) {
  // Devices bring no file a subtitle could be timed against.
  pCmdUI->Enable(!m_fAudioOnly && (HasSubtitlePresenter() || OutsideSubtitleFilter()) && IsLoaded(*this) &&
                 m_playbackMode != PlaybackMode::Capture && m_playbackMode != PlaybackMode::DigitalTv);
}

// Takes a single file, and the filter leaves out styled and picture formats such as .ass and .sup.
// "All files" still lets them through, so the loaded input is tested again before it is used.
void CMainFrame::OnLoadSecondarySubtitle() {
  if (!HasSubtitlePresenter() || !IsLoaded(*this) || m_fAudioOnly) return;
  CAppSettings* settings = AfxGetAppSettings();
  DWORD flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_NOCHANGEDIR;
  if (settings && !settings->KeepHistory) flags |= OFN_DONTADDTORECENT;
  const CString filter = L"Subtitle files|*.srt;*.sub;*.smi;*.psb;*.txt;*.rt;*.webvtt;*.vtt|All files (*.*)|*.*||";
  CFileDialog dialog(TRUE, nullptr, nullptr, flags, filter, GetModalParent());
  CStringW folder = SubtitleDialogFolder();
  if (RunOpenFileDialog(dialog, folder) != IDOK) return;
  SubtitleInput input;
  if (LoadSubtitleFile(CStringW(dialog.GetPathName()), &input) && IsSecondSubtitleCandidate(input)) {
    if (settings) settings->EnableSubtitles = true;
    SwitchSubtitle(input);
    return;
  }
  ThemedMessageBox(this,
                   L"This subtitle format cannot be used as a secondary subtitle track. Only simple text formats "
                   L"such as SRT are supported.",
                   nullptr, MB_ICONINFORMATION | MB_OK);
}
