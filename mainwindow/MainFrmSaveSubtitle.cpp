// Save Subtitles: the subtitle shown, when it is a file's text or VobSub
// subtitle rather than a stream the film delivers, written from the save
// dialog in the format, encoding and delay chosen there; and the automatic
// save of a downloaded subtitle beside the media when it closes.
#include <vector>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/LanguageCodes.h"
#include "common/PathUtils.h"
#include "common/TextUtils.h"
#include "dialogs/SaveFileDialogs.h"
#include "mainwindow/MainFrm.h"
#include "mainwindow/resource_menus.h"
#include "platform/fs/knownfolders.h"
#include "subtitles/bitmap/TextPassThruFilter.h"
#include "subtitles/bitmap/VobSubFile.h"
#include "subtitles/render/RTS.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"

namespace {

// The order of the six formats matters: the dialog reports the chosen one by its place, counted
// from 1, and SaveSubtitle looks that place up in its list of types. A format added here needs its
// type at the same place there.
constexpr wchar_t kTextSubtitleFilter[] =
    L"SubRip (*.srt)|*.srt|MicroDVD (*.sub)|*.sub|SAMI (*.smi)|*.smi|PowerDivX (*.psb)|*.psb|"
    L"SubStation Alpha (*.ssa)|*.ssa|Advanced SubStation Alpha (*.ass)|*.ass||";
constexpr wchar_t kVobSubFilter[] = L"VobSub (*.idx, *.sub)|*.idx;*.sub||";

enum class SavedKind { None, Text, VobSub };

// Tells the kind by the stream's class id. The callers cast the stream to its concrete class on
// this answer alone, so a null stream or a failed query has to give None.
SavedKind KindOf(ISubStream* stream) {
  CLSID id{};
  if (!stream || FAILED(stream->GetClassID(&id))) return SavedKind::None;
  if (id == CLSID_RenderedTextSubtitle) return SavedKind::Text;
  if (id == CLSID_VobSubFile) return SavedKind::VobSub;
  return SavedKind::None;
}

// A leading slash of either kind or a colon in second place counts as absolute: "\\server\subs"
// and "D:\subs" do, "subs" does not and is taken relative to the media's folder.
bool IsAbsoluteFolder(const CStringW& folder) {
  return !folder.IsEmpty() &&
         (folder[0] == L'\\' || folder[0] == L'/' || (folder.GetLength() > 1 && folder[1] == L':'));
}

}  // namespace

// Fills `base` with the target path without an extension; false means the save must not go on. For
// D:\Films\a.mkv an empty folder gives D:\Films\a, and the folder "Subs" gives D:\Films\Subs\a.
bool CMainFrame::SubtitleSaveBase(const CStringW& folder, bool automatic, CStringW& base) {
  const CStringW media = GetCurrentFileName();
  // A film played from an address has no folder of its own to save beside.
  if (media.IsEmpty() || IsUrl(media)) {
    if (automatic) return false;
    base = L"subtitle";
    return true;
  }
  base = RemoveFileExtension(media);
  if (folder.IsEmpty()) return true;
  const CStringW bare = GetLastPathComponent(base);
  const CStringW mediaFolder = GetParentFolder(base);
  CString target = folder;
  if (!IsAbsoluteFolder(folder)) {
    target = mediaFolder;
    AppendToPath(target, folder);
  }
  // Creates missing parent folders as well; a folder that is already there is as good as a new
  // one.
  const int made = ::SHCreateDirectoryExW(nullptr, target, nullptr);
  if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS) {
    AfxMessageBox(CStringW(L"Cannot create directory: ") + target, MB_ICONWARNING);
    // Asked for by the user, the save goes on beside the media.
    return !automatic;
  }
  // Set only once the folder exists. Until here `base` still names the place beside the media,
  // which is what a failed creation leaves to the user's own save.
  base = target;
  AppendToPath(base, bare);
  return true;
}

// Adds to the name, not to the extension: "film" can become "film.en" and, for the hearing
// impaired, "film.en.hi". A language id of 0 or -1 counts as unknown and leaves the name alone,
// without the ".hi" too.
void CMainFrame::AddSubtitleLanguageToName(const CRenderedTextSubtitle& text, CStringW& base) {
  const CAppSettings* settings = AfxGetAppSettings();
  if (!settings || !settings->AddLanguageCodeWhenSaveSubtitles || text.lcid == 0 || text.lcid == static_cast<LCID>(-1))
    return;
  const CStringA code = Iso6392ToIso6391(Iso6392FromLcid(text.lcid));
  // A language without a two-letter code adds nothing, but the mark below is still added.
  if (!code.IsEmpty()) base += L"." + CStringW(code);
  if (text.hearingImpaired == 1) base += L".hi";
}

// Returns true only when the subtitle was written; a cancelled dialog gives false like a failure.
// The automatic save takes name, format and delay from what is known, the other asks for them.
bool CMainFrame::SaveSubtitle(const CStringW& folder, bool automatic) {
  if (GetLoadState() != MediaLoadState::Loaded ||
      (m_playbackMode != PlaybackMode::File && m_playbackMode != PlaybackMode::Dvd))
    return false;
  CAppSettings* settings = AfxGetAppSettings();
  // `current` keeps its hold on the subtitle until the method returns, so the plain pointer below
  // stays valid while a dialog is open.
  const SubtitleInput current = CurrentSubtitleInput();
  ISubStream* stream = current.provider;
  if (!settings || !stream) return false;
  const SavedKind kind = KindOf(stream);
  if (kind == SavedKind::None) {
    AfxMessageBox(L"This operation is not supported.\r\nThe current subtitle can not be saved.", MB_ICONWARNING);
    return false;
  }
  CStringW base;
  if (!SubtitleSaveBase(folder, automatic, base)) return false;
  ATL::CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter();
  // Without a presenter the delay is 0 and the frame rate -1, and the save still goes on.
  const int delay = presenter ? presenter->GetSubtitleDelay() : 0;
  const double fps = presenter ? presenter->GetFPS() : -1;

  bool saved = false;
  if (kind == SavedKind::VobSub) {
    auto* vobsub = static_cast<CVobSubFile*>(stream);
    if (automatic) {
      // Held while the subtitle is written, so that it can't be changed by others who take the
      // same lock.
      CAutoLock guard(SubtitleProviderLock());
      saved = vobsub->Save(base + L".idx", delay);
    } else {
      CSaveSubtitlesFileDialog dialog(delay, L"idx", base, kVobSubFilter, GetModalParent());
      INT_PTR result;
      {
        // The scope covers the dialog alone and ends before the lock is taken and the file
        // written.
        Scope modal(*this);
        result = dialog.DoModal();
      }
      if (result != IDOK) return false;
      // Taken only after the dialog has closed; taken earlier, it would block its other users for
      // as long as the user is choosing.
      CAutoLock guard(SubtitleProviderLock());
      saved = vobsub->Save(dialog.GetPathName(), dialog.m_delay);
    }
  } else {
    auto* text = static_cast<CRenderedTextSubtitle*>(stream);
    AddSubtitleLanguageToName(*text, base);
    const int own = text->subtitleType;
    if (automatic) {
      // SSA, ASS and WebVTT subtitles are written as ASS, all other types as SubRip.
      const int type = own == TYPE_SSA || own == TYPE_ASS || own == TYPE_VTT ? TYPE_ASS : TYPE_SRT;
      CAutoLock guard(SubtitleProviderLock());
      saved = text->SaveAs(base, type, fps, delay, text->encoding, settings->SubSaveExternalStyleFile);
    } else {
      // One type for each entry of kTextSubtitleFilter, in the same order.
      const std::vector<int> types{0, 1, 2, 3, 4, 5};
      CSaveSubtitlesFileDialog dialog(text->encoding, delay, settings->SubSaveExternalStyleFile, L"srt", base,
                                      kTextSubtitleFilter, types, GetModalParent());
      // Entries count from 1, so 6 preselects Advanced SubStation Alpha, for SSA subtitles as
      // well.
      if (own == TYPE_SSA || own == TYPE_ASS) dialog.m_ofn.nFilterIndex = 6;
      INT_PTR result;
      {
        Scope modal(*this);
        result = dialog.DoModal();
      }
      if (result != IDOK) return false;
      const DWORD entry = dialog.m_ofn.nFilterIndex;
      // The third entry, SAMI, gives types[2]. An index of 0 or past the list falls back to SubRip
      // instead of reading outside it.
      const int type = entry >= 1 && entry <= types.size() ? types[entry - 1] : TYPE_SRT;
      CAutoLock guard(SubtitleProviderLock());
      // Remembered only after OK; later automatic saves use this choice too.
      settings->SubSaveExternalStyleFile = dialog.m_saveCustomStyle != FALSE;
      saved = text->SaveAs(dialog.GetPathName(), type, fps, dialog.m_delay, dialog.m_encoding,
                           dialog.m_saveCustomStyle != FALSE);
    }
  }
  if (saved && settings->KeepHistory) {
    // The history gets the path the subtitle itself reports after the save; one without a path is
    // not recorded.
    const CStringW path = stream->GetPath();
    if (!path.IsEmpty()) settings->m_mediaHistory.AddSubtitleToCurrent(path);
  }
  return saved;
}

void CMainFrame::OnFileSaveSubtitle() { SaveSubtitle(CStringW(), false); }

// Greys the item unless there is something to write: text needs at least one line, while a VobSub
// subtitle is offered without a count.
void CMainFrame::OnUpdateFileSaveSubtitle(CCmdUI* pCmdUI) {
  const SubtitleInput current = CurrentSubtitleInput();
  bool savable = false;
  // A stream the film delivers is the film's: only a subtitle of its own can be written.
  if (current.provider && !current.sourceFilter) {
    switch (KindOf(current.provider)) {
      case SavedKind::Text:
        savable = static_cast<CRenderedTextSubtitle*>(current.provider.p)->GetCount() > 0;
        break;
      case SavedKind::VobSub:
        savable = true;
        break;
      case SavedKind::None:
        break;
    }
  }
  pCmdUI->Enable(savable);
}
