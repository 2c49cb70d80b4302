// The main window's online subtitles: the provider list it owns with the
// providers' icons, the "Download subtitles" window made hidden with it, the
// searches it starts after an open and ends at a close, the downloaded files
// it takes as subtitles of the playing file, and their save at the close.
//
// The workers run on threads of their own and ask the window for what it
// knows through the host below: what they read (the file source, the file
// name, the settings) is copied here on the window's thread when a request
// starts, so no worker reads the frame's fields while they change.
#include <mutex>
#include <set>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/LanguageCodes.h"
#include "mainwindow/MainFrm.h"
#include "online/SubtitleDlDlg.h"
#include "online/SubtitlesLog.h"
#include "online/SubtitlesProvider.h"
#include "online/SubtitlesTasks.h"
#include "online/SubtitlesWindowHost.h"
#include "options/OptionsHost.h"
#include "platform/base/utf.h"
#include "platform/comctl/commctrl.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/knownfolders.h"
#include "platform/net/wininet.h"
#include "platform/text/nls.h"
#include "playback/GraphWalk.h"
#include "subtitles/bitmap/TextPassThruFilter.h"
#include "subtitles/render/RTS.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"

using qmv::online::CSubtitleDlDlg;
using qmv::online::DownloadedSubtitle;
using qmv::online::ServiceConfig;
using qmv::online::SubtitleProviderList;
using qmv::online::SubtitlesInfo;
using qmv::online::SubtitlesSettings;

namespace {

CAppSettings* OnlineSettings() { return AfxGetAppSettings(); }

// The strings are copied into separate std::wstring objects, so a worker does not share buffers
// with the live settings. Null settings give a default-constructed result.
SubtitlesSettings CopySubtitlesSettings(const CAppSettings* s) {
  SubtitlesSettings out;
  if (!s) return out;
  out.languageOrder = s->SubtitlesLanguageOrder.GetString();
  out.excludePatterns = s->AutoDownloadSubtitlesExclude.GetString();
  out.scoreMovies = s->AutoDownloadScoreMovies;
  out.scoreSeries = s->AutoDownloadScoreSeries;
  out.preferHearingImpaired = s->PreferHearingImpairedSubtitles ? 1 : 0;
  return out;
}

// What the workers and the results window ask of the main window.
class CFrameSubtitlesHost : public qmv::online::CWindowSubtitlesHost, public qmv::online::ISubtitleDlHost {
 public:
  explicit CFrameSubtitlesHost(CMainFrame& frame) : m_frame(frame) {}

  // Copies, on the window's thread, what a request's workers will read.
  void TakePlayingFile() {
    // The source stays null unless a file is loaded, and it is looked up before m_lock is taken
    // because FindFileSource takes the graph lock. The file name and settings are copied in either
    // case.
    CComPtr<IFileSourceFilter> source;
    if (m_frame.GetLoadState() == MediaLoadState::Loaded && m_frame.m_playbackMode == PlaybackMode::File)
      source = m_frame.FindFileSource();
    std::lock_guard lock(m_lock);
    m_source = source;
    m_fileName = m_frame.GetCurrentFileName().GetString();
    m_settings = CopySubtitlesSettings(OnlineSettings());
  }
  void ForgetPlayingFile() {
    std::lock_guard lock(m_lock);
    // Drops the host's reference, so that it does not keep the file's source filter alive after
    // the close. The settings copy stays until the next request replaces it.
    m_source.Release();
    m_fileName.clear();
  }
  // The list is borrowed, and m_lock does not guard this pointer although IsConnected reads it.
  // Code that drops the list calls AbortAll first and then passes null here, before the list is
  // destroyed.
  void SetList(SubtitleProviderList* list) { m_list = list; }
  void SetImages(HIMAGELIST images) { m_images = images; }

  // ISubtitlesHost (worker threads).
  CComPtr<IFileSourceFilter> FileSource() override {
    // The caller gets a counted reference of its own, which stays valid even if ForgetPlayingFile
    // runs while it is in use.
    std::lock_guard lock(m_lock);
    return m_source;
  }
  std::wstring CurrentFileName() override {
    std::lock_guard lock(m_lock);
    return m_fileName;
  }
  SubtitlesSettings Settings() override {
    std::lock_guard lock(m_lock);
    return m_settings;
  }
  void ShowError(const std::wstring& text) override { AfxMessageBox(text.c_str(), MB_ICONERROR); }
  // A service on this computer needs no connection; any other asks the system.
  bool IsConnected() override {
    if (m_list && qmv::online::IsLoopbackServiceHost(m_list->Config().host)) return true;
    DWORD flags = 0;
    return InternetGetConnectedState(&flags, 0) != FALSE;
  }
  bool IsClosing() override {
    const CVendrakeApp* app = AfxGetVendrakeApp();
    // With no application object this answers false, so work goes on as usual.
    return app && app->m_bClosing;
  }

  // ISubtitleDlHost (the results window, on the window's thread).
  void StartSearch() override {
    if (!m_list) return;
    // The copy must come before the start, because the workers ask the host for the file and
    // settings as soon as they run. The text search and the download below keep the same order.
    TakePlayingFile();
    m_list->StartSearch(false);
  }
  void StartTextSearch(const std::wstring& text) override {
    if (!m_list) return;
    TakePlayingFile();
    m_list->StartTextSearch(text);
  }
  void StartDownload(const SubtitlesInfo& result, int activate) override {
    if (!m_list) return;
    TakePlayingFile();
    m_list->StartDownload(result, activate);
  }
  void AbortAll() override {
    if (m_list) m_list->AbortAll();
  }
  void OpenOptions(UINT page) override { m_frame.ShowOptionsSheet(page); }
  void ShowStatusMessage(const std::wstring& text) override { m_frame.ShowStatusMessage(text.c_str(), 5000); }
  void RemoveLoadedSubtitles() override { m_frame.RemoveLoadedSubtitles(); }
  bool CanSearchOnShow() override {
    const CAppSettings* s = OnlineSettings();
    // A file that is loaded, has video and plays with subtitles enabled is required before the
    // results window searches by itself.
    return m_frame.GetLoadState() == MediaLoadState::Loaded && !m_frame.m_fAudioOnly && s && s->EnableSubtitles;
  }
  HIMAGELIST ProviderImages() override { return m_images; }

 private:
  CMainFrame& m_frame;
  SubtitleProviderList* m_list = nullptr;
  HIMAGELIST m_images = nullptr;
  // Guards the source, file name and settings below, which the workers read. The list and image
  // handles above are not covered by it.
  std::mutex m_lock;
  CComPtr<IFileSourceFilter> m_source;
  std::wstring m_fileName;
  SubtitlesSettings m_settings;
};

// The first ";"-separated folder of SubtitlePaths, empty for the media's own
// folder (".", or a list starting with it).
CStringW FirstSubtitleFolder(const CStringW& paths) {
  // Only a dot standing alone as the first entry means the media's folder. A list such as
  // "..\subs;other" does not match and gives "..\subs".
  if (paths == L"." || paths.Left(2) == L".;") return CStringW();
  const int end = paths.Find(L';');
  CStringW first = end < 0 ? paths : paths.Left(end);
  // Trimmed after the cut, so "subs ;other" gives "subs" without the blank.
  first.Trim();
  return first;
}

}  // namespace

// What the frame keeps for online subtitles. The host is declared before the dialog and the list,
// which both refer to it; members are destroyed in reverse order, so it outlives them.
struct FrameOnline {
  explicit FrameOnline(CMainFrame& frame) : host(frame) {}
  CFrameSubtitlesHost host;
  std::unique_ptr<CSubtitleDlDlg> dialog;
  std::unique_ptr<SubtitleProviderList> list;
  // A plain handle that this struct does not free by itself: CreateSubtitleProviders destroys it
  // before making a new one, and DestroyOnlineSubtitles does so at the end.
  HIMAGELIST images = nullptr;
  // The downloaded subtitles among the inputs, and those already saved.
  std::set<ISubStream*> downloaded;
  // Both sets hold bare addresses used for comparison only, with no reference taken.
  // EndSubtitleSearches empties them at a close, so an address used again by a later stream is not
  // mistaken for an old one.
  std::set<ISubStream*> saved;
};

// The deletion is placed here because it needs the complete type, which is defined just above.
void FrameOnlineDelete::operator()(FrameOnline* online) const { delete online; }

CComPtr<IFileSourceFilter> CMainFrame::FindFileSource() const {
  // The graph must not change while its filters are walked. The first filter offering the
  // interface wins, and the returned pointer holds its own reference, so it remains usable after
  // the lock is released.
  std::lock_guard lock(m_graphLock);
  for (const auto& filter : playback::GraphFilters(m_pGB))
    if (ATL::CComQIPtr<IFileSourceFilter> source = filter) return CComPtr<IFileSourceFilter>(source);
  return nullptr;
}

void CMainFrame::CreateOnlineSubtitles() {
  // Has to come first, since CreateSubtitleProviders returns at once while m_pOnline is empty.
  m_pOnline.reset(new FrameOnline(*this));
  // The logs the settings switch on: the stream extractor's (bit 4) and
  // the subtitle search's (bit 8), in the settings folder.
  const CAppSettings* settings = OnlineSettings();
  CString folder;
  CVendrakeApp* app = AfxGetVendrakeApp();
  const bool haveFolder = settings && app && app->GetSettingsFolder(folder);
  qmv::online::SetYtDlpLogFolder(haveFolder && (settings->DebugLogMask & 4) ? folder.GetString() : L"");
  qmv::online::SetSubtitlesLogFolder(haveFolder && (settings->DebugLogMask & 8) ? folder.GetString() : L"");
  CreateSubtitleProviders();
  m_pOnline->dialog = std::make_unique<CSubtitleDlDlg>(m_pOnline->host, this);
  m_pOnline->dialog->Create();
  // The dialog has a window handle only after Create, so the host learns both windows here and not
  // in its constructor.
  m_pOnline->host.SetWindows(m_pOnline->dialog->GetSafeHwnd(), GetSafeHwnd());
  // The hook fetches the list at each call, so it still gives the right one after
  // CreateSubtitleProviders has replaced it. It captures the frame, and DestroyOnlineSubtitles
  // must therefore clear it.
  GetOptionsFrameHooks().subtitleProviders = [this] { return GetSubtitleProviders(); };
}

// Also used to replace a list that exists, for example with another endpoint. Without `endpoint` a
// default configuration is used.
void CMainFrame::CreateSubtitleProviders(const ServiceConfig* endpoint) {
  if (!m_pOnline) return;
  FrameOnline& online = *m_pOnline;
  if (online.list) {
    // The order matters: the workers are ended while the list is still whole, then the host lets
    // go of it, and only then is it destroyed.
    online.list->AbortAll();
    online.host.SetList(nullptr);
    online.list.reset();
  }
  const CAppSettings* settings = OnlineSettings();
  ServiceConfig config = endpoint ? *endpoint : ServiceConfig{};
  // A key that came with the endpoint wins; the one from the settings only fills an empty place.
  if (config.apiKey.empty())
    config.apiKey = qmv::online::ServiceKeyFromSetting(settings ? settings->OpenSubtitlesApiKey.GetString() : L"");
  online.list = std::make_unique<SubtitleProviderList>(&online.host, config);
  online.list->CreateProviders();
  // The stored settings are applied to providers that exist, so this has to follow
  // CreateProviders.
  if (settings) online.list->LoadSettings(settings->SubtitlesProviders.GetString());
  // The host still holds the old handle at this point. It is given the new one right after the
  // images have been made from the new list.
  if (online.images) ImageList_Destroy(online.images);
  online.images = qmv::online::CreateProviderImages(*online.list, AfxGetResourceHandle());
  online.host.SetImages(online.images);
  // Done last, so that the host's search and download calls do nothing until the list is complete.
  online.host.SetList(online.list.get());
}

void CMainFrame::DestroyOnlineSubtitles() {
  // A page still with the extractor: its program is stopped, its thread joined.
  CancelStreamExtraction();
  // The extraction above is cancelled even when the online part was never created.
  if (!m_pOnline) return;
  // Cleared before the list goes, so the options can no longer ask this frame for it.
  GetOptionsFrameHooks().subtitleProviders = nullptr;
  FrameOnline& online = *m_pOnline;
  // The list joins its workers, taking what they send meanwhile.
  if (online.list) online.list->AbortAll();
  // Follows the abort because the workers may look at the list through the host until they have
  // ended.
  online.host.SetList(nullptr);
  online.list.reset();
  // The host forgets the window handles before the dialog's window is destroyed.
  online.host.SetWindows(nullptr, nullptr);
  if (online.dialog && online.dialog->GetSafeHwnd()) online.dialog->DestroyWindow();
  online.dialog.reset();
  if (online.images) ImageList_Destroy(online.images);
  m_pOnline.reset();
}

// Null before CreateOnlineSubtitles and after DestroyOnlineSubtitles, so callers have to check.
// The list still belongs to the frame.
SubtitleProviderList* CMainFrame::GetSubtitleProviders() const { return m_pOnline ? m_pOnline->list.get() : nullptr; }

CSubtitleDlDlg* CMainFrame::GetSubtitleDownloadDialog() const { return m_pOnline ? m_pOnline->dialog.get() : nullptr; }

void CMainFrame::SearchSubtitlesAfterOpen() {
  if (!m_pOnline || !m_pOnline->list || m_playbackMode != PlaybackMode::File) return;
  const CAppSettings* settings = OnlineSettings();
  if (!settings || m_fAudioOnly) return;
  FrameOnline& online = *m_pOnline;
  online.host.TakePlayingFile();
  // The automatic search is only for files that have no subtitles yet. If the file has some, an
  // open results window still gets an ordinary search for the new file.
  if (settings->AutoDownloadSubtitles && !HasSubtitleInputs()) {
    online.list->StartSearch(true);
  } else if (online.dialog && online.dialog->GetSafeHwnd() && online.dialog->IsWindowVisible()) {
    online.list->StartSearch(false);
  }
}

// Has to run while the closing file's subtitle inputs still exist, because it asks for the current
// one in order to save it.
void CMainFrame::EndSubtitleSearches(bool save) {
  if (!m_pOnline) return;
  FrameOnline& online = *m_pOnline;
  // Ends the workers first, so that no result of the old file reaches the window after it has been
  // cleared.
  if (online.list) online.list->AbortAll();
  if (online.dialog && online.dialog->GetSafeHwnd()) {
    online.dialog->SendMessage(qmv::online::WM_SUBDL_CLEAR);
    online.dialog->ShowWindow(SW_HIDE);
  }
  online.host.ForgetPlayingFile();
  const CAppSettings* settings = OnlineSettings();
  const SubtitleInput current = CurrentSubtitleInput();
  // Only the subtitle being shown can be saved. Others that were downloaded for the file but are
  // not selected are dropped with it.
  ISubStream* shown = current.provider;
  // A subtitle that was not downloaded, such as one from the disk, is not in the set and is left
  // alone.
  if (save && settings && settings->AutoSaveDownloadedSubtitles && shown && online.downloaded.count(shown) &&
      !online.saved.count(shown)) {
    if (SaveDownloadedSubtitle(shown, FirstSubtitleFolder(settings->SubtitlePaths))) online.saved.insert(shown);
  }
  online.downloaded.clear();
  online.saved.clear();
}

bool CMainFrame::SaveDownloadedSubtitle(ISubStream* stream, const CStringW& folder) {
  const CAppSettings* settings = OnlineSettings();
  CStringW base;
  if (!settings || !SubtitleSaveBase(folder, true, base)) return false;
  // The cast is not checked, so the stream must be a rendered text subtitle. Streams from the
  // `downloaded` set are, as OnLoadDownloadedSubtitle creates each of them as that class.
  auto* text = static_cast<CRenderedTextSubtitle*>(stream);
  // Held from here to the end of the save, so that the text is not changed by others under the
  // same lock while it is written.
  CAutoLock guard(SubtitleProviderLock());
  AddSubtitleLanguageToName(*text, base);
  const int own = text->subtitleType;
  // SSA, ASS and VTT are saved as ASS and everything else as SRT.
  const int type = own == TYPE_SSA || own == TYPE_ASS || own == TYPE_VTT ? TYPE_ASS : TYPE_SRT;
  return text->SaveAs(base, type, -1, 0, text->encoding, settings->SubSaveExternalStyleFile);
}

// Returns 1 when the subtitle was taken and 0 when it was refused. `lParam` remains the sender's;
// it is only read here.
LRESULT CMainFrame::OnLoadDownloadedSubtitle(WPARAM activate, LPARAM lParam) {
  auto* file = reinterpret_cast<DownloadedSubtitle*>(lParam);
  if (!file || !m_pOnline || GetLoadState() != MediaLoadState::Loaded) return 0;
  const SubtitlesInfo* info = file->info;
  auto* text = new CRenderedTextSubtitle(SubtitleProviderLock());
  // Held by a smart pointer from the start, so the early returns below release the object.
  CComPtr<ISubStream> stream(static_cast<ISubStream*>(text));
  // A file may come without a search result. It is then loaded without language, hearing-impaired
  // mark or provider name.
  if (info) {
    text->lcid = LcidFromIso6391(info->languageCode.c_str());
    text->hearingImpaired = info->hearingImpaired;
    if (info->provider) text->provider = qmv::platform::Utf8ToWide(info->provider->DisplayName()).c_str();
  }
  const CStringW name(qmv::platform::Utf8ToWide(file->fileName).c_str());
  // OpenFromMemory takes its length as an int, so larger contents are refused before the cast
  // could cut the size.
  if (file->fileContents.size() > static_cast<size_t>(INT_MAX)) return 0;
  // Contents that cannot be read, or that yield no stream, end here before the window is told or
  // an input is added.
  if (!text->OpenFromMemory(reinterpret_cast<const BYTE*>(file->fileContents.data()),
                            static_cast<int>(file->fileContents.size()), name) ||
      text->GetStreamCount() <= 0)
    return 0;
  if (m_pOnline->dialog && m_pOnline->dialog->GetSafeHwnd())
    m_pOnline->dialog->SendMessage(qmv::online::WM_SUBDL_DOWNLOADED, 0, reinterpret_cast<LPARAM>(info));
  // Stored under the address that EndSubtitleSearches later compares with the shown stream to
  // decide whether to save it.
  m_pOnline->downloaded.insert(stream.p);
  AddSubtitleStream(stream, activate != 0);
  return 1;
}

LRESULT CMainFrame::OnGetSubtitleForUpload(WPARAM, LPARAM lParam) {
  auto* record = reinterpret_cast<SubtitlesInfo*>(lParam);
  if (!record || !m_pOnline) return 0;
  const SubtitleInput input = CurrentSubtitleInput();
  CLSID clsid{};
  // Inputs can be of several classes, so the class id is compared before the cast to the text
  // class below.
  if (!input.provider || FAILED(input.provider->GetClassID(&clsid)) || clsid != CLSID_RenderedTextSubtitle) return 0;
  auto* text = static_cast<CRenderedTextSubtitle*>(static_cast<ISubStream*>(input.provider));
  // Text without a file path is not offered for upload.
  if (text->path.IsEmpty()) return 0;
  // The playing file's facts, read as a search reads them.
  m_pOnline->host.TakePlayingFile();
  record->GetFileInfo(std::string(), &m_pOnline->host);
  record->fileNames.push_back(qmv::platform::WideToUtf8(text->name.GetString()));
  // -1 stands for "not set". A value already in the record is kept, and the language below is
  // likewise filled in only when empty.
  if (record->hearingImpaired == -1) record->hearingImpaired = text->hearingImpaired;
  // Both 0 and -1 mean that the subtitle has no known language, so there is no locale to ask for a
  // code.
  if (record->languageCode.empty() && text->lcid != 0 && text->lcid != static_cast<LCID>(-1)) {
    wchar_t code[9] = {};
    if (::GetLocaleInfoW(text->lcid, LOCALE_SISO639LANGNAME, code, 9) > 0)
      record->languageCode = qmv::platform::WideToUtf8(code);
  }
  // Used with no presenter, where neither a frame rate nor a delay can be asked for.
  double fps = 25.0;
  int delay = 0;
  if (CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter()) {
    fps = presenter->GetFPS();
    delay = presenter->GetSubtitleDelay();
  }
  record->frameRate = fps;
  CString srt;
  {
    // The lock covers only the conversion to SRT text. The UTF-8 step afterwards works on the
    // local copy.
    CAutoLock guard(SubtitleProviderLock());
    srt = text->ToSrtText(fps, delay);
  }
  record->fileContents = qmv::platform::WideToUtf8(srt.GetString());
  return 1;
}

void CMainFrame::OnFileSubtitlesDownload() {
  if (!m_pOnline || !m_pOnline->dialog || !m_pOnline->dialog->GetSafeHwnd()) return;
  if (m_fAudioOnly) return;
  const CAppSettings* settings = OnlineSettings();
  // Zero is the internal renderer, the only one this feature works with. In other cases the user
  // gets the message below instead of the window.
  if (GetPresenter() && settings && settings->SubtitleRenderer == 0) {
    m_pOnline->dialog->ShowWindow(SW_SHOW);
    m_pOnline->dialog->SetForegroundWindow();
    return;
  }
  AfxMessageBox(L"Downloading subtitles only works when using the internal subtitle renderer.", MB_ICONINFORMATION);
}

void CMainFrame::OnUpdateFileSubtitlesDownload(CCmdUI* pCmdUI) {
  // The renderer is not considered here, so the item can be chosen with another one and the
  // command then explains why it does not work.
  pCmdUI->Enable(GetLoadState() == MediaLoadState::Loaded && !m_fAudioOnly && m_pOnline != nullptr);
}
