// The main window's opening of web pages through the outside stream
// extractor (yt-dlp): which addresses go to it, the run on a thread of its
// own, and the streams it found put into the playlist and played.
//
// The extractor can take long or never answer (a slow site, a hung
// program): it runs off the window's thread, which stays free; a new page,
// or the window going, stops the run in progress and its program.
#include <memory>
#include <thread>

#include "app/AppSettings.h"
#include "app/MediaHistory.h"
#include "app/VendrakeApp.h"
#include "mainwindow/MainFrm.h"
#include "mainwindow/StreamExtraction.h"
#include "online/YtDlp.h"
#include "platform/base/utf.h"
#include "platform/user/winuser.h"
#include "playback/FramePlaylist.h"
#include "theme/MessageBoxDialog.h"

using qmv::online::YtDlpStreamInfo;

namespace {

// One run of the extractor for a page, shared by the thread that runs it
// and the window that takes its result.
struct ExtractionRun : qmv::online::IYtDlpHost {
  CStringW page;
  bool append = false;
  bool replaceCurrent = false;
  REFERENCE_TIME start = 0;
  qmv::online::YtDlpSettings settings;
  qmv::online::YtDlpProcess process;
  std::vector<YtDlpStreamInfo> streams;
  qmv::online::YtDlpPlaylistInfo playlist;
  std::string userAgent;
  bool found = false;
  // What the run would tell the user; told on the window's thread.
  std::vector<std::wstring> errors;
  void ShowError(const std::wstring& text) override { errors.push_back(text); }
};

qmv::online::YtDlpSettings ExtractorSettings(const CAppSettings& s) {
  qmv::online::YtDlpSettings out;
  out.exePath = s.YDLExePath.GetString();
  out.maxHeight = s.YDLMaxHeight;
  out.videoFormat = s.YDLVideoFormat;
  out.audioFormat = s.YDLAudioFormat;
  out.audioOnly = s.YDLAudioOnly;
  out.subsPreference = s.YDLSubsPreference.GetString();
  out.useAutomaticCaptions = s.UseAutomaticCaptions;
  return out;
}

mainwindow::ExtractedStream WideStream(const YtDlpStreamInfo& s) {
  using qmv::platform::Utf8ToWide;
  mainwindow::ExtractedStream out;
  out.videoUrl = Utf8ToWide(s.videoUrl);
  out.audioUrl = Utf8ToWide(s.audioUrl);
  out.title = Utf8ToWide(s.title);
  out.seasonName = Utf8ToWide(s.season);
  out.seriesName = Utf8ToWide(s.series);
  out.seasonNumber = s.seasonNumber;
  out.episodeNumber = s.episodeNumber;
  out.pageUrl = Utf8ToWide(s.webpageUrl);
  return out;
}

std::vector<FrameStreamSubtitle> WideSubtitles(const YtDlpStreamInfo& s) {
  using qmv::platform::Utf8ToWide;
  std::vector<FrameStreamSubtitle> out;
  for (const qmv::online::YtDlpSubtitleInfo& sub : s.subtitles)
    out.push_back({Utf8ToWide(sub.language).c_str(), Utf8ToWide(sub.ext).c_str(), Utf8ToWide(sub.url).c_str(),
                   Utf8ToWide(sub.data).c_str(), sub.automatic});
  return out;
}

// The playlist entries of an answer, in the order the extractor gave them;
// `firstPage` and `resultName` get the first stream's page and label.
std::vector<FramePlaylistEntry> ExtractedEntries(const ExtractionRun& run, bool audioOnly, CStringW& firstPage,
                                                 std::wstring& resultName,
                                                 std::vector<mainwindow::ExtractedStream>& streams) {
  std::vector<FramePlaylistEntry> entries;
  for (const YtDlpStreamInfo& info : run.streams) {
    mainwindow::ExtractedStream stream = WideStream(info);
    streams.push_back(stream);
    FramePlaylistEntry entry;
    for (const std::wstring& url : mainwindow::ExtractedStreamUrls(stream, audioOnly))
      entry.fileNames.emplace_back(url.c_str());
    if (entry.fileNames.empty()) continue;
    const std::wstring page = stream.pageUrl.empty() ? std::wstring(run.page.GetString()) : stream.pageUrl;
    const std::wstring label = mainwindow::ExtractedStreamLabel(stream);
    entry.label = mainwindow::ExtractedEntryLabel(label, page).c_str();
    // A stream that is its own page needs nothing extracted again.
    if (CStringW(page.c_str()) != entry.fileNames.front()) entry.pageUrl = page.c_str();
    entry.streamSubtitles = WideSubtitles(info);
    if (entries.empty()) {
      firstPage = page.c_str();
      resultName = label;
      // The header the chosen format wants is the first item's.
      entry.userAgent = qmv::platform::Utf8ToWide(run.userAgent).c_str();
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// The page in the media history, under the title the answer gives it.
void RecordExtractedPage(const CStringW& page, const std::wstring& title) {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings || !settings->KeepHistory || page.IsEmpty()) return;
  CMediaHistoryList& history = settings->m_mediaHistory;
  std::lock_guard lock(history.Lock());
  MediaHistoryEntry entry;
  history.GetEntryForFile(CString(page), entry);
  entry.title = CString(title.c_str());
  history.Add(entry, false);
}

}  // namespace

struct FrameExtraction {
  std::shared_ptr<ExtractionRun> run;
  std::thread thread;
};

void FrameExtractionDelete::operator()(FrameExtraction* extraction) const { delete extraction; }

bool CMainFrame::IsStreamExtractionUrl(const CStringW& url) const {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return false;
  return mainwindow::IsStreamExtractionUrl(url.GetString(), settings->UseYDL, [settings](const std::wstring& ext) {
    return settings->m_Formats.FindCategoryByExt(CString(ext.c_str())) != nullptr;
  });
}

bool CMainFrame::OpenExtractedStreams(const CStringW& pageUrl, bool append, bool replaceCurrent, REFERENCE_TIME start) {
  const CAppSettings* settings = AfxGetAppSettings();
  if (!settings || !GetSafeHwnd() || m_bFrameClosing) return false;
  CancelStreamExtraction();
  m_lastExtractedPage = pageUrl;
  auto run = std::make_shared<ExtractionRun>();
  run->page = pageUrl;
  run->append = append;
  run->replaceCurrent = replaceCurrent;
  run->start = start;
  run->settings = ExtractorSettings(*settings);
  m_pExtraction.reset(new FrameExtraction);
  m_pExtraction->run = run;
  ShowStatusMessage(L"Calling yt-dlp/youtube-dl...", 5000);
  const HWND window = GetSafeHwnd();
  m_pExtraction->thread = std::thread([run, window] {
    const std::string url = qmv::platform::WideToUtf8(run->page.GetString());
    if (run->process.Run(url, run->settings, run.get()))
      run->found =
          qmv::online::YtDlpParseResult(run->process, run->streams, run->playlist, run->userAgent, run->settings);
    auto* result = new std::shared_ptr<ExtractionRun>(run);
    if (!::PostMessageW(window, WM_STREAMS_EXTRACTED, 0, reinterpret_cast<LPARAM>(result))) delete result;
  });
  return true;
}

bool CMainFrame::DownloadWithStreamExtractor(const CStringW& pageUrl, const CStringW& destination) {
  const CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return false;
  bool isYtDlp = true;
  const std::wstring program = qmv::online::LocateYoutubeDlProgram(ExtractorSettings(*settings), isYtDlp);
  // The page goes last, after "--": an address that could pass for an option
  // or break out of its argument is never handed over.
  const auto arguments = mainwindow::DownloadArguments(program, pageUrl.GetString(), destination.GetString(),
                                                       settings->YDLCommandLine.GetString(), settings->YDLAudioOnly);
  bool started = false;
  if (!program.empty() && arguments) {
    std::wstring line = qmv::online::JoinCommandLine(*arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    started = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                               nullptr, &startup, &process) != FALSE;
    if (started) {
      // It downloads on its own, in its own console: nothing waits for it.
      ::CloseHandle(process.hThread);
      ::CloseHandle(process.hProcess);
    }
  }
  if (!started)
    ThemedMessageBox(this, L"An error occurred while attempting to run yt-dlp/youtube-dl", nullptr,
                     MB_ICONERROR | MB_OK);
  return started;
}

bool CMainFrame::IsExtractingStreams() const { return m_pExtraction && m_pExtraction->thread.joinable(); }

void CMainFrame::CancelStreamExtraction() {
  if (!m_pExtraction) return;
  if (m_pExtraction->run) m_pExtraction->run->process.Cancel();
  if (m_pExtraction->thread.joinable()) m_pExtraction->thread.join();
  m_pExtraction.reset();
  // A result the thread posted and nobody took holds the run: the window that
  // would take it may be going, and its queue goes with it.
  MSG posted;
  while (::PeekMessageW(&posted, GetSafeHwnd(), WM_STREAMS_EXTRACTED, WM_STREAMS_EXTRACTED, PM_REMOVE))
    delete reinterpret_cast<std::shared_ptr<ExtractionRun>*>(posted.lParam);
}

LRESULT CMainFrame::OnStreamsExtracted(WPARAM, LPARAM lParam) {
  std::unique_ptr<std::shared_ptr<ExtractionRun>> result(reinterpret_cast<std::shared_ptr<ExtractionRun>*>(lParam));
  if (!result || !m_pExtraction || m_pExtraction->run != *result) return 0;  // a run that was stopped
  const std::shared_ptr<ExtractionRun> run = *result;
  if (m_pExtraction->thread.joinable()) m_pExtraction->thread.join();
  m_pExtraction.reset();
  if (run->process.Cancelled() || m_bFrameClosing) return 0;
  for (const std::wstring& text : run->errors) AfxMessageBox(text.c_str(), MB_ICONERROR);

  const CAppSettings* settings = AfxGetAppSettings();
  const bool audioOnly = settings && settings->YDLAudioOnly;
  CStringW firstPage;
  std::wstring resultName;
  std::vector<mainwindow::ExtractedStream> streams;
  std::vector<FramePlaylistEntry> entries;
  if (run->found) entries = ExtractedEntries(*run, audioOnly, firstPage, resultName, streams);
  IFramePlaylist& playlist = Playlist();
  if (entries.empty()) {
    // The entry that was to be refreshed opens as it was.
    if (run->replaceCurrent) {
      OpenCurrentEntry(run->start);
      return 1;
    }
    // A site only the extractor can play: nothing else is tried.
    if (mainwindow::IsStreamingSiteUrl(run->page.GetString())) {
      SetLastErrorText(L"Failed to extract stream URL with yt-dlp/youtube-dl");
      ShowStatusMessage(L"Failed to extract stream URL with yt-dlp/youtube-dl", 3000);
      return 1;
    }
    // Nothing to play from the page: the address is opened as it is.
    FramePlaylistEntry entry;
    entry.fileNames.push_back(run->page);
    entries.push_back(std::move(entry));
  } else {
    m_lastExtractedPage = firstPage;
    const mainwindow::ExtractedPlaylist list{qmv::platform::Utf8ToWide(run->playlist.title),
                                             qmv::platform::Utf8ToWide(run->playlist.uploader)};
    RecordExtractedPage(m_lastExtractedPage, mainwindow::ExtractedHistoryTitle(streams, list, resultName));
  }
  if (run->replaceCurrent) {
    // The entry's page describes one item: its first stream takes the
    // entry's place.
    const bool hadCurrent = playlist.CurrentIndex() >= 0;
    playlist.ReplaceCurrent(entries.front());
    if (!hadCurrent) playlist.SelectLast();
    OpenCurrentEntry(run->start);
    return 1;
  }
  if (run->append && playlist.GetCount() > 0) {
    for (const FramePlaylistEntry& entry : entries) playlist.Append(entry);
    return 1;
  }
  if (!CloseMediaBeforeOpen()) return 1;
  playlist.Clear();
  for (const FramePlaylistEntry& entry : entries) playlist.Append(entry);
  playlist.SelectFirst();
  OpenCurrentEntry();
  return 1;
}

bool CMainFrame::ResolvePageEntry(const FramePlaylistEntry& entry, REFERENCE_TIME start, bool force) {
  if (entry.pageUrl.IsEmpty() || entry.device) return false;
  if (!force &&
      (entry.fileNames.empty() || entry.fileNames.front() != entry.pageUrl || entry.pageUrl == m_lastExtractedPage))
    return false;
  if (m_nestingDepth > 0) {
    DeferAction(DeferredKind::Open, [this, start] { OpenCurrentEntry(start); });
    return true;
  }
  if (!CloseMediaBeforeOpen()) return true;
  return OpenExtractedStreams(entry.pageUrl, false, true, start);
}
