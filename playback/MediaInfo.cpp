// What the frame tells about the open media: the window title, the info
// panel's lines, the current audio track with its format and language, and
// the video format name. The texts are written on the graph thread at the
// end of an open and on the window thread afterwards, under the media lock.
#include <algorithm>

#include "app/AppSettings.h"
#include "app/Edition.h"
#include "app/VendrakeApp.h"
#include "common/MediaTypeNames.h"
#include "common/TextUtils.h"
#include "filters/audio/switcher/AudioSwitcher.h"
#include "mainwindow/MainFrm.h"
#include "panels/PlayerStatusBar.h"
#include "platform/com/oleauto.h"
#include "platform/dshow/baseclasses/mtype.h"
#include "platform/dshow/control.h"
#include "platform/dshow/mmreg.h"
#include "platform/dshow/qnetwork.h"
#include "platform/dshow/uuids.h"
#include "platform/lav/lavfilters.h"
#include "platform/text/nls.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/user/winuser.h"
#include "playback/FramePlaylist.h"
#include "playback/GraphWalk.h"
#include "routing/AudioCdStore.h"
#include "routing/MatrixCommands.h"

namespace {

// Longer descriptions are cut; one that begins with '{' is a data block,
// not a text for people.
constexpr int kDescriptionLimit = 512;

// The file name part of a path or URL, without trailing separators.
CStringW FileNameOf(CStringW path) {
  path.Replace(L'\\', L'/');
  while (path.GetLength() > 1 && path[path.GetLength() - 1] == L'/') path.Delete(path.GetLength() - 1);
  const int slash = path.ReverseFind(L'/');
  return slash >= 0 ? path.Mid(slash + 1) : path;
}

WORD FormatTagOf(const AM_MEDIA_TYPE* type) {
  if (!type || type->formattype != FORMAT_WaveFormatEx || !type->pbFormat || type->cbFormat < sizeof(WAVEFORMATEX))
    return 0;
  return reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat)->wFormatTag;
}

int ChannelsOf(const AM_MEDIA_TYPE* type) {
  if (!type || type->formattype != FORMAT_WaveFormatEx || !type->pbFormat || type->cbFormat < sizeof(WAVEFORMATEX))
    return 0;
  return reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat)->nChannels;
}

// The name of a WAVE format tag, empty for tags without a common name.
CStringW FormatTagName(WORD tag) {
  switch (tag) {
    case WAVE_FORMAT_PCM:
      return L"PCM";
    case 0x0003:
      return L"IEEE Float";
    case 0x0050:
      return L"MPEG";
    case 0x0055:
      return L"MP3";
    case 0x0092:
      return L"Dolby AC3 S/PDIF";
    case 0x00FF:
      return L"AAC";
    case 0x1610:
      return L"HE-AAC";
    case 0x2000:
      return L"AC3";
    case 0x2001:
      return L"DTS";
    case 0xF1AC:
      return L"FLAC";
    case 0xFFFE:
      return L"Extensible";
    default:
      return CStringW();
  }
}

// Codec short name and format-tag name, space separated; a tag name that
// only repeats the codec name is left out.
CStringW AudioFormatText(const AM_MEDIA_TYPE* type) {
  if (!type) return CStringW();
  CStringW text = GetAudioCodecShortName(type);
  const CStringW tag = FormatTagName(FormatTagOf(type));
  if (!tag.IsEmpty() && tag.CompareNoCase(text) != 0) AppendSpaced(text, tag);
  return text;
}

CStringW LanguageOfLocale(LCID lcid) {
  if (lcid == 0) return CStringW();
  wchar_t name[16] = {};
  if (::GetLocaleInfoW(lcid, LOCALE_SISO639LANGNAME2, name, 16) <= 0) return CStringW();
  return name;
}

bool OnWindowThread(const CWnd& window) {
  return window.GetSafeHwnd() && ::GetWindowThreadProcessId(window.GetSafeHwnd(), nullptr) == ::GetCurrentThreadId();
}

}  // namespace

// ------------------------------------------------------------ window title

void CMainFrame::SetupWindowTitle() {
  CAppSettings* settings = AfxGetAppSettings();
  // With nothing open (or a failed open) the window carries the program's
  // own name, which is the edition's.
  CStringW title = CurrentEdition().programName;
  const int style = settings ? settings->TitleBarTextStyle : 1;
  if (m_playbackMode == PlaybackMode::File) {
    const CStringW current = GetCurrentFileName();
    if (style == 1) {
      CStringW media;
      if (settings && settings->TitleBarTextTitle) {
        std::lock_guard lock(m_graphLock);
        for (const auto& filter : playback::GraphFilters(m_pGB)) {
          ATL::CComQIPtr<IAMMediaContent> content(filter);
          BSTR text = nullptr;
          if (content && SUCCEEDED(content->get_Title(&text))) media = playback::TakeBstr(text).Trim();
          if (!media.IsEmpty()) break;
        }
      }
      if (media.IsEmpty()) {
        media = FileNameOf(current);
      } else if (settings && !FileNamesLookRelated(CString(FileNameOf(current)), CString(media))) {
        // A title that is not the file's own name names the file in the
        // media history (and so in Recent Files).
        CMediaHistoryList& history = settings->m_mediaHistory;
        std::lock_guard lock(history.Lock());
        size_t index = 0;
        if (history.GetCurrentIndex(index) && history.entries[index].title != CString(media)) {
          history.entries[index].title = CString(media);
          history.WriteEntry(history.entries[index], false);
        }
      }
      title = media;
    } else if (!current.IsEmpty()) {
      title = current;
    }
  }
  if (GetSafeHwnd()) ::SetWindowTextW(GetSafeHwnd(), title);
}

// ------------------------------------------------------------ info panel

void CMainFrame::SetInfoLine(const CStringW& label, const CStringW& value, bool* changed) {
  std::lock_guard lock(m_mediaInfoLock);
  for (MediaInfoLine& line : m_infoLines) {
    if (line.label != label) continue;
    if (line.value != value) {
      line.value = value;
      *changed = true;
    }
    return;
  }
  m_infoLines.push_back({label, value});
  *changed = true;
}

std::vector<CMainFrame::MediaInfoLine> CMainFrame::GetMediaInfoLines() const {
  std::lock_guard lock(m_mediaInfoLock);
  return m_infoLines;
}

void CMainFrame::UpdateMediaInfoBar(bool clear) {
  bool changed = false;
  if (clear) {
    std::lock_guard lock(m_mediaInfoLock);
    changed = !m_infoLines.empty();
    m_infoLines.clear();
  }
  if (m_playbackMode == PlaybackMode::File) {
    CStringW title, author, copyright, rating, description;
    std::vector<ATL::CComPtr<IBaseFilter>> filters;
    {
      std::lock_guard lock(m_graphLock);
      filters = playback::GraphFilters(m_pGB);
    }
    // The first two filters that describe the media; the later one's
    // answers win where it has any.
    int sources = 0;
    for (const auto& filter : filters) {
      ATL::CComQIPtr<IAMMediaContent> content(filter);
      if (!content) continue;
      auto read = [&](HRESULT (STDMETHODCALLTYPE IAMMediaContent::*get)(BSTR*), CStringW* into) {
        BSTR text = nullptr;
        if (SUCCEEDED((content.p->*get)(&text))) {
          const CStringW value = playback::TakeBstr(text);
          if (!value.IsEmpty()) *into = value;
        }
      };
      read(&IAMMediaContent::get_Title, &title);
      read(&IAMMediaContent::get_AuthorName, &author);
      read(&IAMMediaContent::get_Copyright, &copyright);
      read(&IAMMediaContent::get_Rating, &rating);
      read(&IAMMediaContent::get_Description, &description);
      if (++sources == 2) break;
    }
    title.Trim();
    if (description.GetLength() >= kDescriptionLimit)
      description = description[0] == L'{' ? CStringW() : description.Left(kDescriptionLimit - 1);
    else if (!description.IsEmpty() && description[0] == L'{')
      description.Empty();
    SetInfoLine(L"Title", title, &changed);
    changed |= UpdateChapterInfoLine(false);
    SetInfoLine(L"Author", author, &changed);
    SetInfoLine(L"Copyright", copyright, &changed);
    SetInfoLine(L"Rating", rating, &changed);
    SetInfoLine(L"Description", description, &changed);
  } else if (m_playbackMode == PlaybackMode::Dvd) {
    for (const wchar_t* label : {L"Domain", L"Location", L"Video", L"Audio", L"Subtitles"})
      SetInfoLine(label, L"-", &changed);
  }
  if (changed && OnWindowThread(*this)) RecalcLayout();
}

bool CMainFrame::UpdateChapterInfoLine(bool relayout) {
  CStringW text;
  const REFERENCE_TIME position = m_pMS ? GetPlaybackPosition() : 0;
  {
    std::lock_guard lock(m_mediaInfoLock);
    if (!m_chapters.empty() && m_pMS) text = playback::ChapterLineText(m_chapters, position).c_str();
  }
  bool changed = false;
  SetInfoLine(L"Chapter", text, &changed);
  if (changed && relayout && OnWindowThread(*this)) RecalcLayout();
  return changed;
}

// ------------------------------------------------------------ audio track

int CMainFrame::GetCurrentAudioTrack() const {
  std::lock_guard lock(m_mediaInfoLock);
  return m_nCurrentAudioTrack;
}

void CMainFrame::UpdateAudioTrackInfo() {
  playback::StreamSelectors selectors;
  std::vector<ATL::CComPtr<IBaseFilter>> filters;
  {
    std::lock_guard lock(m_graphLock);
    selectors = playback::FindStreamSelectors(m_pGB);
    filters = playback::GraphFilters(m_pGB);
  }
  int current = -1;
  CStringW format, language;
  WORD tag = 0;
  int channels = 0;
  bool found = false;
  for (IAMStreamSelect* selector : {selectors.audioSwitcher.p, selectors.splitter.p, selectors.secondSplitter.p}) {
    if (!selector) continue;
    int ordinal = 0;
    for (const playback::SelectorEntry& entry : playback::SelectorEntries(selector, true)) {
      if (entry.group != 1) continue;
      found = true;
      if (entry.Enabled()) {
        current = ordinal;
        format = AudioFormatText(entry.type);
        language = LanguageOfLocale(entry.lcid);
        tag = FormatTagOf(entry.type);
        channels = ChannelsOf(entry.type);
      }
      ++ordinal;
    }
    if (found) break;
  }
  if (!found && !selectors.audioSwitcher) {
    // No selector names the audio: the graph's audio connections do, the
    // decoder's input (not the renderer's) winning.
    for (const auto& filter : filters) {
      const bool renderer = ATL::CComQIPtr<IBasicAudio>(filter) != nullptr;
      bool stop = false;
      for (const auto& pin : playback::FilterPins(filter)) {
        PIN_DIRECTION direction;
        if (FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_INPUT) continue;
        AM_MEDIA_TYPE type{};
        if (FAILED(pin->ConnectionMediaType(&type))) continue;
        if (type.majortype == MEDIATYPE_Audio || type.majortype == MEDIATYPE_Midi) {
          format = AudioFormatText(&type);
          language.Empty();
          tag = FormatTagOf(&type);
          channels = ChannelsOf(&type);
          if (tag > 0 && (type.majortype == MEDIATYPE_Midi || !renderer)) stop = true;
        }
        FreeMediaType(type);
        if (stop) break;
      }
      if (stop) break;
    }
  }
  {
    std::lock_guard lock(m_mediaInfoLock);
    m_nCurrentAudioTrack = current;
  }
  // The status line, the history and the status bar belong to the window's
  // thread; the open's own call on the graph thread is followed by one there.
  if (!OnWindowThread(*this)) return;
  m_statusInputs.audioCodec = format.GetString();
  m_statusInputs.audioLanguage = language.GetString();
  UpdateAudioRouteInfo();
  if (current >= 0) {
    if (CAppSettings* settings = AfxGetAppSettings()) settings->m_mediaHistory.SetCurrentAudioTrack(current);
  }
  // The second player's picture follows the channels at every update, also
  // when a track of the same format has another number of them.
  if (IsSecondEdition())
    if (CPlayerStatusBar* bar = GetStatusBar(); bar && bar->GetSafeHwnd()) bar->SetAudioChannels(channels);
  if (tag != m_statusBarFormatTag) {
    m_statusBarFormatTag = tag;
    if (CPlayerStatusBar* bar = GetStatusBar(); bar && bar->GetSafeHwnd()) {
      bar->SetAudioChannels(channels);
      bar->Invalidate();
      bar->Relayout();
    }
  }
}

// ------------------------------------------------------------ video format

CStringW CMainFrame::GetVideoFormatText() const {
  std::lock_guard lock(m_mediaInfoLock);
  return m_videoFormatText;
}

void CMainFrame::DetectVideoFormatName() {
  if (m_fAudioOnly) {
    std::lock_guard lock(m_mediaInfoLock);
    m_videoFormatText.Empty();
    return;
  }
  std::vector<ATL::CComPtr<IBaseFilter>> filters;
  {
    std::lock_guard lock(m_graphLock);
    filters = playback::GraphFilters(m_pGB);
  }
  CStringW name;
  for (const auto& filter : filters) {
    const CLSID clsid = playback::FilterClass(filter);
    if (clsid == CLSID_AudioSwitcher || clsid == CLSID_LAVAudio || clsid == CLSID_LAVVideo) continue;
    bool splitter = clsid == CLSID_LAVSplitter || clsid == CLSID_LAVSplitterSource;
    bool hasInputs = false;
    const auto pins = playback::FilterPins(filter);
    for (const auto& pin : pins) {
      PIN_DIRECTION direction;
      if (FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_INPUT) continue;
      hasInputs = true;
      AM_MEDIA_TYPE type{};
      if (SUCCEEDED(pin->ConnectionMediaType(&type))) {
        if (type.majortype == MEDIATYPE_Stream) splitter = true;
        FreeMediaType(type);
      }
    }
    bool done = false;
    for (const auto& pin : pins) {
      PIN_DIRECTION direction;
      if (FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) continue;
      AM_MEDIA_TYPE type{};
      if (FAILED(pin->ConnectionMediaType(&type))) continue;
      if (type.majortype == MEDIATYPE_Video) {
        CString codec;
        GetVideoCodecShortName(type.subtype, codec);
        name = codec;
        if (splitter && !name.IsEmpty()) done = true;
      }
      FreeMediaType(type);
      if (done) break;
    }
    if (done || ((!hasInputs || splitter) && !name.IsEmpty())) break;
  }
  if (!name.IsEmpty()) {
    std::lock_guard lock(m_mediaInfoLock);
    m_videoFormatText = name;
  }
}

// The route the sound takes, for the status line: a matrix source names
// the matrix mode in place of the format (its sound leaves it decoded), and
// a CD track through the matrix transform its track's mode.
void CMainFrame::UpdateAudioRouteInfo() {
  std::vector<ATL::CComPtr<IBaseFilter>> filters;
  CStringW route;
  {
    std::lock_guard lock(m_graphLock);
    filters = playback::GraphFilters(m_pGB);
    route = MatrixModeDisplayName(m_pGB);
  }
  bool transform = false, ac3 = false;
  for (const auto& filter : filters) {
    FILTER_INFO info{};
    if (FAILED(filter->QueryFilterInfo(&info))) continue;
    if (info.pGraph) info.pGraph->Release();
    const CStringW name(info.achName);
    transform |= name.Find(L"Quor-Matrix PCM Transform") >= 0;
    ac3 |= name.Find(L"Quor-Matrix AC3 Renderer") >= 0 || name.Find(L"Quor-Matrix AC-3 Renderer") >= 0;
  }
  int cdMode = 0;
  FramePlaylistEntry current;
  if (transform && Playlist().GetCurrent(&current) && !current.fileNames.empty() &&
      current.fileNames.front().Right(4).CompareNoCase(L".cda") == 0) {
    const AudioCdTrackRoute track = ResolveAudioCdMatrixMode(current.fileNames.front());
    if (track.mode >= AudioCdStereo && track.mode <= AudioCdProLogic2) cdMode = track.mode;
  }
  m_statusInputs.matrixRouteLabel = route.GetString();
  m_statusInputs.audioCdMatrixMode = cdMode;
  m_statusInputs.ac3Renderer = ac3;
}

void CMainFrame::ForgetMediaInfo() {
  {
    std::lock_guard lock(m_mediaInfoLock);
    m_chapters.clear();
    m_infoLines.clear();
    m_nCurrentAudioTrack = -1;
    m_nAudioStreams = 0;
    m_videoFormatText.Empty();
  }
  m_statusInputs.audioCodec.clear();
  m_statusInputs.audioLanguage.clear();
  m_statusInputs.matrixRouteLabel.clear();
  m_statusInputs.audioCdMatrixMode = 0;
  m_statusInputs.ac3Renderer = false;
  m_statusBarFormatTag = 0;
  PublishChapters();
  SetupWindowTitle();
}
