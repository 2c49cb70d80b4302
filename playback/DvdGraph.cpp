// DVDs in the main window: the DVD branch of the graph-thread open (the
// DVD Navigator's graph, its interfaces, options and language defaults),
// what the window does with the disc's events, and the chapters of the
// title that plays, read from the disc's own title-set files.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/AppSettings.h"
#include "app/MediaHistory.h"
#include "app/VendrakeApp.h"
#include "common/VobFile.h"
#include "graph/DvdSubpictureSink.h"
#include "mainwindow/MainFrm.h"
#include "panels/OSD.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/fs/pathmap.h"
#include "platform/shell/shellapi.h"
#include "platform/text/nls.h"
#include "playback/DvdFolder.h"
#include "playback/GraphWalk.h"
#include "playback/OpenFailure.h"
#include "subtitles/subpic/SubPicAllocatorPresenterImpl.h"

namespace {

// The open's failure for the navigator graph's rendering result, in the
// order the checks are made; empty when the disc can play.
CStringW RenderFailureText(HRESULT hr, bool haveInterfaces) {
  // The particular codes have to be tested before the general FAILED check, which would otherwise
  // swallow them and lose the reason.
  if (hr == E_INVALIDARG) return L"Cannot find DVD directory";
  if (hr == VFW_E_CANNOT_RENDER) return L"Failed to render all pins of the DVD Navigator filter";
  // Some pins left unconnected is a success to the graph, not to a disc
  // that would play without its sound or its menus' buttons.
  if (hr == VFW_S_PARTIAL_RENDER) return L"Failed to render some of the pins of the DVD Navigator filter";
  // One missing interface is enough to end here, even when the rendering itself succeeded.
  if (hr == E_NOINTERFACE || !haveInterfaces) return L"Failed to query the needed interfaces for DVD playback";
  if (hr == VFW_E_CANNOT_LOAD_SOURCE_FILTER) return L"Can't create the DVD Navigator filter";
  if (FAILED(hr)) return L"Failed";
  return CStringW();
}

// Runs `change` on the media history's entry of the open disc (the entry the
// open added) when the history is kept and, with `resume`, positions are
// remembered; false when there is none.
template <class Change>
bool WithDvdHistoryEntry(bool resume, Change change) {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings || !settings->KeepHistory || (resume && !settings->RememberDVDPos)) return false;
  CMediaHistoryList& history = settings->m_mediaHistory;
  // The lock is held from the lookup of the index until `change` returns, so the entry passed by
  // reference stays the one that was found. Whoever needs to do slow work should copy the entry
  // out and do it afterwards.
  std::lock_guard lock(history.Lock());
  size_t index = 0;
  // A disc id of 0 marks an entry that belongs to no disc, so the entry of an ordinary file is
  // left alone.
  if (!history.GetCurrentIndex(index) || history.entries[index].dvdPosition.discId == 0) return false;
  change(history, history.entries[index]);
  return true;
}

}  // namespace

namespace playback {

// Compares the folder's entries with `name` regardless of case and returns the spelling found on
// disk, which a case-sensitive file system needs: asking for VIDEO_TS.IFO where video_ts.ifo lies
// gives a path ending in video_ts.ifo.
CStringW DiscFileIn(const CStringW& folder, const CStringW& name) {
  // A folder copied from a disc keeps the disc's upper case; one written by
  // other tools may be in lower case.
  const std::filesystem::path posix(qmv::platform::WindowsPathToPosix(folder.GetString()));
  // With the error code, a folder that cannot be opened gives an empty iteration instead of an
  // exception, and the plain joined path is returned.
  std::error_code error;
  for (const auto& item : std::filesystem::directory_iterator(posix, error)) {
    const std::wstring found = item.path().filename().wstring();
    if (CStringW(found.c_str()).CompareNoCase(name) == 0) return folder + L"\\" + found.c_str();
  }
  return folder + L"\\" + name;
}

// Tries `folder` as a disc's root first and as the video folder second. A root whose VIDEO_TS
// lacks the IFO still goes on to the second check.
CStringW DvdVideoTsIfo(const CStringW& folder) {
  CStringW base(folder);
  // A path made up of separators alone becomes empty here and is answered with no disc.
  base.TrimRight(L"\\/");
  if (base.IsEmpty()) return CStringW();
  // The overloads with an error code report a missing or unreadable path as false, so a wrong
  // guess about the folder does not throw.
  auto isFolder = [](const CStringW& path) {
    std::error_code error;
    return std::filesystem::is_directory(qmv::platform::WindowsPathToPosix(path.GetString()), error);
  };
  auto isFile = [](const CStringW& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(qmv::platform::WindowsPathToPosix(path.GetString()), error);
  };
  if (!isFolder(base)) return CStringW();
  // The root of a disc.
  if (const CStringW videoTs = DiscFileIn(base, L"VIDEO_TS"); isFolder(videoTs)) {
    const CStringW ifo = DiscFileIn(videoTs, L"VIDEO_TS.IFO");
    if (isFile(ifo)) return ifo;
  }
  // The video folder itself.
  const CStringW ifo = DiscFileIn(base, L"VIDEO_TS.IFO");
  return isFile(ifo) ? ifo : CStringW();
}

}  // namespace playback

// Renders the disc, collects the navigator's interfaces, then fills in the title, the history and
// the options. A failure throws before the history is touched, and the playback mode changes only
// at the very end.
void CMainFrame::BuildDvdGraph(OpenDVDData& request) {
  CAppSettings* settings = AfxGetAppSettings();
  const HRESULT hr = m_pGB->RenderFile(request.path, nullptr);

  // The search runs even after a failed rendering, because the check below weighs the result and
  // the interfaces together. The first filter that offers an interface supplies it, and the two
  // may come from different filters.
  for (const auto& filter : playback::GraphFilters(m_pGB)) {
    if (!m_pDVDC) m_pDVDC = ATL::CComQIPtr<IDvdControl2>(filter);
    if (!m_pDVDI) m_pDVDI = ATL::CComQIPtr<IDvdInfo2>(filter);
  }
  if (const CStringW failure = RenderFailureText(hr, m_pDVDC && m_pDVDI); !failure.IsEmpty())
    throw OpenFailure{failure};

  WCHAR directory[MAX_PATH] = {};
  ULONG length = 0;
  // If the query fails, the request keeps the title it came with.
  if (SUCCEEDED(m_pDVDI->GetDVDDirectory(directory, MAX_PATH, &length))) {
    CStringW title(directory);
    title.TrimRight(L'\\');
    request.title = title;
  }

  if (settings && settings->KeepHistory) {
    ULONGLONG discId = 0;
    // A null path asks for the id of the disc that is open now. The id leads to the disc's history
    // entry, so without one no entry is added.
    if (SUCCEEDED(m_pDVDI->GetDiscID(nullptr, &discId))) {
      CMediaHistoryList& history = settings->m_mediaHistory;
      MediaHistoryEntry entry;
      history.GetEntryForDvd(discId, CString(request.title), entry);
      history.Add(entry, true);
    }
    if (!settings->IsExcludedFromHistory(CString(request.title)))
      ::SHAddToRecentDocs(SHARD_PATHW, request.title.GetString());
  }

  // The disc keeps its place through a stop, and tells its time as it plays.
  m_pDVDC->SetOption(DVD_ResetOnStop, FALSE);
  // This option makes the navigator send EC_DVD_CURRENT_HMSF_TIME, the event from which OnDvdEvent
  // takes the time kept in the history.
  m_pDVDC->SetOption(DVD_HMSF_TimeCodeEvents, TRUE);
  if (settings) {
    // A language of 0 leaves the navigator's own default.
    if (settings->MenuLang) m_pDVDC->SelectDefaultMenuLanguage(static_cast<LCID>(settings->MenuLang));
    if (settings->AudioLang)
      m_pDVDC->SelectDefaultAudioLanguage(static_cast<LCID>(settings->AudioLang), DVD_AUD_EXT_NotSpecified);
    if (settings->SubtitlesLang)
      m_pDVDC->SelectDefaultSubpictureLanguage(static_cast<LCID>(settings->SubtitlesLang), DVD_SP_EXT_NotSpecified);
  }
  // The saved state is only set aside here. OnDvdEvent applies it when the disc enters its
  // first-play domain, unless a command-line title takes its place. The request gives up its own
  // reference.
  m_pendingDvdState = request.savedState;
  request.savedState.Release();
  // Stop stands until the first domain event arrives. OnDvdEvent ignores events while the mode is
  // not Dvd.
  m_iDVDDomain = DVD_DOMAIN_Stop;
  m_playbackMode = PlaybackMode::Dvd;
}

// Takes the subpicture provider of the first filter that has a sink. The old provider is released
// before the search, so a graph without a sink leaves none behind from the disc before.
void CMainFrame::AttachDvdSubpictures() {
  m_pDvdSubpictures.Release();
  ATL::CComPtr<IDvdSubpictureSink> sink;
  for (const auto& filter : playback::GraphFilters(m_pGB))
    if (ATL::CComQIPtr<IDvdSubpictureSink> found = filter) {
      sink = found;
      break;
    }
  ATL::CComPtr<ISubPicProvider> provider;
  if (!sink || FAILED(sink->GetSubPicProvider(&provider))) return;
  m_pDvdSubpictures = provider;
  // The disc's own subpictures are drawn as subtitles are: a menu's
  // buttons need them whatever the subtitle settings say.
  if (ATL::CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter()) presenter->SetSubPicProvider(provider);
}

// Puts the DVD state back to its starting values. With the two interfaces released, OnDvdEvent and
// UpdateDvdInfoLines return at once, and SetupDVDChapters produces an empty list.
void CMainFrame::ForgetDvd() {
  m_pDvdSubpictures.Release();
  m_pDVDC.Release();
  m_pDVDI.Release();
  m_pendingDvdState.Release();
  m_iDVDDomain = DVD_DOMAIN_Stop;
  m_iDVDTitle = 0;
  m_bDVDStillOn = false;
  m_bDvdStarted = false;
  m_dvdChapterStartSeconds = -1;
  m_dvdTimerTitle = m_dvdTimerChapter = 0;
}

// The title number comes from m_iDVDTitle, so the text has to be built again after a title change
// as well as after a domain change. A value outside the known domains gives a dash.
CStringW CMainFrame::DvdDomainText() const {
  switch (m_iDVDDomain) {
    case DVD_DOMAIN_FirstPlay:
      return L"First Play";
    case DVD_DOMAIN_VideoManagerMenu:
      return L"Video Manager Menu";
    case DVD_DOMAIN_VideoTitleSetMenu:
      return L"Video Title Set Menu";
    case DVD_DOMAIN_Title: {
      CStringW text;
      text.Format(L"Title %u", static_cast<unsigned>(m_iDVDTitle));
      return text;
    }
    case DVD_DOMAIN_Stop:
      return L"Stop";
  }
  return L"-";
}

// Starts the disc where the command line asked. A chapter above 1 decides the place alone and the
// time is not used; chapter 0 or 1 means the place is given by the time.
void CMainFrame::PlayDvdCommandLinePosition(CAppSettings& settings) {
  const ULONG title = settings.commandLineDvdTitle, chapter = settings.commandLineDvdChapter;
  DVD_HMSF_TIMECODE time{settings.commandLineDvdTime.hours, settings.commandLineDvdTime.minutes,
                         settings.commandLineDvdTime.seconds, settings.commandLineDvdTime.frames};
  // With /debug each step is told on the OSD.
  auto debug = [&](const wchar_t* format, auto... values) {
    // Without /debug nothing is formatted, and the disc commands run the same way.
    if (!settings.commandLineDebug) return;
    CStringW text;
    text.Format(format, values...);
    if (COSD* osd = GetOsd()) osd->DebugMessage(CString(text));
  };
  // Block makes a command return only when it has completed, so the result tested in the next step
  // is that of the finished command. Flush drops what is still queued for display.
  constexpr DWORD kFlags = DVD_CMD_FLAG_Flush | DVD_CMD_FLAG_Block;
  debug(L"DVD Title: %lu", static_cast<unsigned long>(title));
  HRESULT hr = m_pDVDC->PlayTitle(title, kFlags, nullptr);
  debug(L"PlayTitle: 0x%08X", static_cast<unsigned>(hr));
  if (chapter <= 1) {
    hr = m_pDVDC->Resume(kFlags, nullptr);
    debug(L"Resume: 0x%08X", static_cast<unsigned>(hr));
    debug(L"Timecode requested: %02d:%02d:%02d.%03d", time.bHours, time.bMinutes, time.bSeconds, time.bFrames);
    if (SUCCEEDED(hr)) {
      hr = m_pDVDC->PlayAtTime(&time, kFlags, nullptr);
      debug(L"PlayAtTime: 0x%08X", static_cast<unsigned>(hr));
    } else {
      // PlayAtTime works within the current title, so after a failed Resume the title is first
      // started at chapter 1. If the time is still refused, the title is named explicitly.
      hr = m_pDVDC->PlayChapterInTitle(title, 1, kFlags, nullptr);
      debug(L"PlayChapterInTitle: 0x%08X", static_cast<unsigned>(hr));
      hr = m_pDVDC->PlayAtTime(&time, kFlags, nullptr);
      debug(L"PlayAtTime: 0x%08X", static_cast<unsigned>(hr));
      if (FAILED(hr)) {
        hr = m_pDVDC->PlayAtTimeInTitle(title, &time, kFlags, nullptr);
        debug(L"PlayAtTimeInTitle: 0x%08X", static_cast<unsigned>(hr));
      }
    }
    hr = m_pDVDC->PlayAtTime(&time, kFlags, nullptr);
    debug(L"PlayAtTime: %d", static_cast<int>(hr));
  } else {
    debug(L"DVD Chapter: %lu", static_cast<unsigned long>(chapter));
    hr = m_pDVDC->PlayChapterInTitle(title, chapter, kFlags, nullptr);
    debug(L"PlayChapterInTitle: 0x%08X", static_cast<unsigned>(hr));
  }
  m_iDVDTitle = title;
  // Clearing the request makes it count once: a later first-play event goes on to the saved state
  // or the history instead.
  settings.commandLineDvdTitle = settings.commandLineDvdChapter = 0;
}

// Keeps the window in step with the navigator. The meaning of param1 depends on the code: a
// domain, a title number, a packed time or an error. SetInfoLine reports through `changed`, so the
// layout is recalculated at most once, after the switch.
void CMainFrame::OnDvdEvent(long code, LONG_PTR param1, LONG_PTR) {
  if (m_playbackMode != PlaybackMode::Dvd || !m_pDVDC) return;
  bool changed = false;
  switch (code) {
    case EC_DVD_DOMAIN_CHANGE:
      m_iDVDDomain = static_cast<DVD_DOMAIN>(param1);
      if (m_iDVDDomain == DVD_DOMAIN_FirstPlay) {
        ULONGLONG discId = 0;
        // A disc that can be identified at first play counts as started, which keeps the title
        // branch below from opening the title menu.
        if (m_pDVDI && SUCCEEDED(m_pDVDI->GetDiscID(nullptr, &discId))) m_bDvdStarted = true;
        // The command line's title (/dvdpos) is where the disc starts; else
        // a favourite's place; else the place the disc was left at, when
        // positions are remembered.
        if (CAppSettings* settings = AfxGetAppSettings(); settings && settings->commandLineDvdTitle != 0) {
          PlayDvdCommandLinePosition(*settings);
          // The state is dropped although it was not used, or a later first-play event would jump
          // to it.
          m_pendingDvdState.Release();
        } else if (m_pendingDvdState) {
          m_pDVDC->SetState(m_pendingDvdState, DVD_CMD_FLAG_Block, nullptr);
          m_pendingDvdState.Release();
        } else {
          MediaHistoryEntry entry;
          // The entry is copied out under the history's lock, so the blocking disc commands below
          // run after the lock is released. If there is no entry, the copy keeps its defaults.
          WithDvdHistoryEntry(true, [&](CMediaHistoryList&, MediaHistoryEntry& current) { entry = current; });
          if (const ULONG title = entry.dvdPosition.title; title != 0) {
            DVD_HMSF_TIMECODE time{};
            // The history keeps the time as the raw bytes of the structure, the same bytes that
            // the time event stores further down.
            std::memcpy(&time, entry.dvdPosition.timeCode, sizeof time);
            const DWORD flags = DVD_CMD_FLAG_Flush | DVD_CMD_FLAG_Block;
            // A time of zero means that only the title is known, so it plays from its beginning.
            if (time.bHours || time.bMinutes || time.bSeconds || time.bFrames)
              m_pDVDC->PlayAtTimeInTitle(title, &time, flags, nullptr);
            else
              m_pDVDC->PlayTitle(title, flags, nullptr);
            // The repeat points are times within one title, so they are restored only when they
            // were set in the title being resumed.
            if (entry.abRepeat.dvdTitle == title)
              m_abRepeat = {entry.abRepeat.positionA, entry.abRepeat.positionB, static_cast<LONG>(title)};
          }
        }
      } else if (m_iDVDDomain == DVD_DOMAIN_Title) {
        // The title goes into the history before the menu call below can take the disc out of it.
        RememberDvdTitle();
        if (!m_bDvdStarted) {
          // A disc that went straight into a title shows its title menu once.
          m_bDvdStarted = true;
          m_pDVDC->ShowMenu(DVD_MENU_Title, DVD_CMD_FLAG_Block | DVD_CMD_FLAG_Flush, nullptr);
        }
      }
      SetInfoLine(L"Domain", DvdDomainText(), &changed);
      // The chapter list belongs to one title, so it is rebuilt after a domain change and again
      // after a title change.
      SetupDVDChapters();
      MoveVideoWindow();
      break;
    case EC_DVD_TITLE_CHANGE:
      m_iDVDTitle = static_cast<ULONG>(param1);
      // Outside the title domain the number is only stored, since the texts of the other domains
      // do not show it.
      if (m_iDVDDomain == DVD_DOMAIN_Title) {
        SetInfoLine(L"Domain", DvdDomainText(), &changed);
        // A title that follows another keeps the history's title and time
        // together.
        RememberDvdTitle();
      }
      SetupDVDChapters();
      break;
    case EC_DVD_CURRENT_HMSF_TIME: {
      // Kept in memory; the close writes it.
      const ULONG packed = static_cast<ULONG>(param1);
      WithDvdHistoryEntry(false, [&](CMediaHistoryList&, MediaHistoryEntry& entry) {
        std::memcpy(entry.dvdPosition.timeCode, &packed, sizeof entry.dvdPosition.timeCode);
      });
      break;
    }
    case EC_DVD_BUTTON_CHANGE:
      // A menu waiting in its still picture shows the new highlight only
      // when its picture is drawn again.
      if (ATL::CComPtr<ISubPicAllocatorPresenter3> presenter = GetPresenter()) {
        // Invalidate comes first so that the paint does not reuse the picture with the old
        // highlight.
        presenter->Invalidate();
        presenter->Paint(false);
      }
      break;
    case EC_DVD_STILL_ON:
      m_bDVDStillOn = true;
      break;
    case EC_DVD_STILL_OFF:
      m_bDVDStillOn = false;
      break;
    case EC_DVD_ERROR: {
      // The table is indexed by distance from DVD_ERROR_CopyProtectFail, so its order must follow
      // the error codes and its length the range tested below.
      static const wchar_t* const kErrors[] = {L"DVD: Copy-Protect Fail",
                                               L"DVD: Invalid DVD 1.x Disc",
                                               L"DVD: Invalid Disc Region",
                                               L"DVD: Low Parental Level",
                                               L"DVD: Macrovision Fail",
                                               L"DVD: Incompatible System And Decoder Regions",
                                               L"DVD: Incompatible Disc And Decoder Regions"};
      const bool known = param1 >= DVD_ERROR_CopyProtectFail && param1 <= DVD_ERROR_IncompatibleDiscAndDecoderRegions;
      SetLastErrorText(known ? kErrors[param1 - DVD_ERROR_CopyProtectFail] : L"DVD: Unexpected error");
      // The close is posted, not called, so it runs from the message queue after this handler has
      // finished with the navigator.
      PostMessage(WM_COMMAND, ID_FILE_CLOSEMEDIA);
      break;
    }
    default:
      break;
  }
  if (changed && GetSafeHwnd()) RecalcLayout();
}

// Asks the navigator for the title instead of relying on m_iDVDTitle, because a domain change can
// be handled before the title event has arrived. Title 0 means that there is nothing to record.
void CMainFrame::RememberDvdTitle() {
  DVD_PLAYBACK_LOCATION2 location{};
  if (!m_pDVDI || FAILED(m_pDVDI->GetCurrentLocation(&location)) || location.TitleNum == 0) return;
  WithDvdHistoryEntry(true, [&](CMediaHistoryList& history, MediaHistoryEntry& entry) {
    // Coming back from a menu to the same title keeps the time recorded for it.
    if (entry.dvdPosition.title == location.TitleNum) return;
    entry.dvdPosition.title = location.TitleNum;
    // The old time belongs to the title before: going from title 2 at 0:10:00 to title 3 must not
    // leave title 3 paired with ten minutes. Zeros stand until the next time event.
    std::memset(entry.dvdPosition.timeCode, 0, sizeof entry.dvdPosition.timeCode);
    history.WriteEntry(entry, false);
  });
}

// Writes out the entry whose time OnDvdEvent has so far updated only in memory.
void CMainFrame::WriteDvdHistoryEntry() {
  WithDvdHistoryEntry(false,
                      [](CMediaHistoryList& history, MediaHistoryEntry& entry) { history.WriteEntry(entry, false); });
}

namespace {

// A disc's language as the info panel names it.
CStringW DvdLanguageName(LCID language, ULONG stream) {
  CStringW name;
  WCHAR text[64] = {};
  // Language 0, or one the system cannot name, falls back to the stream's number counted from 1:
  // stream 0 becomes "Unknown 1".
  if (language != 0 && ::GetLocaleInfoW(language, LOCALE_SENGLANGUAGE, text, 64) > 0)
    name = text;
  else
    name.Format(L"Unknown %u", static_cast<unsigned>(stream + 1));
  return name;
}

}  // namespace

// The location, video and audio lines change only when their queries succeed; otherwise the
// earlier line stays. The subtitle line is written each time, so that switching subpictures off
// shows at once.
void CMainFrame::UpdateDvdInfoLines() {
  if (m_playbackMode != PlaybackMode::Dvd || !m_pDVDI) return;
  bool changed = false;
  CStringW text;

  ULONG volumes = 0, volume = 0, titles = 0, chapters = 0;
  DVD_DISC_SIDE side{};
  DVD_PLAYBACK_LOCATION2 location{};
  // The order matters: the number of chapters is asked for the title that GetCurrentLocation has
  // just filled in.
  if (SUCCEEDED(m_pDVDI->GetDVDVolumeInfo(&volumes, &volume, &side, &titles)) &&
      SUCCEEDED(m_pDVDI->GetCurrentLocation(&location)) &&
      SUCCEEDED(m_pDVDI->GetNumberOfChapters(location.TitleNum, &chapters))) {
    text.Format(L"Volume: %02lu/%02lu, Title: %02lu/%02lu, Chapter: %02lu/%02lu", volume, volumes, location.TitleNum,
                titles, location.ChapterNum, chapters);
    SetInfoLine(L"Location", text, &changed);
  }

  ULONG angles = 0, angle = 0;
  DVD_VideoAttributes video{};
  if (SUCCEEDED(m_pDVDI->GetCurrentAngle(&angles, &angle)) && SUCCEEDED(m_pDVDI->GetCurrentVideoAttributes(&video))) {
    text.Format(L"Angle: %02lu/%02lu, %lux%lu %lu Hz %lu:%lu", angle, angles, video.ulSourceResolutionX,
                video.ulSourceResolutionY, video.ulFrameRate, video.ulAspectX, video.ulAspectY);
    if (video.Compression == DVD_VideoCompression_MPEG1) text += L" MPG1";
    if (video.Compression == DVD_VideoCompression_MPEG2) text += L" MPG2";
    SetInfoLine(L"Video", text, &changed);
  }

  ULONG streams = 0, stream = 0;
  DVD_AudioAttributes audio{};
  if (SUCCEEDED(m_pDVDI->GetCurrentAudio(&streams, &stream)) &&
      SUCCEEDED(m_pDVDI->GetAudioAttributes(stream, &audio))) {
    // The table is indexed by the numeric audio format and must keep that order. The MPEG names
    // appear twice because each has a second value for the variant with dynamic range control.
    static const wchar_t* const kFormats[] = {L"AC3", L"MPEG1", L"MPEG1", L"MPEG2", L"MPEG2", L"LPCM", L"DTS", L"SDDS"};
    CStringW format =
        audio.AudioFormat >= 0 && audio.AudioFormat <= DVD_AudioFormat_SDDS ? kFormats[audio.AudioFormat] : L"Unknown";
    static const wchar_t* const kExtensions[] = {L"", L" (Captions)", L" (Visually Impaired)",
                                                 L" (Director Comments 1)", L" (Director Comments 2)"};
    // Extension 0 adds nothing, and 4 is the table's last index; higher values are left out of the
    // text.
    if (audio.LanguageExtension > 0 && audio.LanguageExtension <= 4) format += kExtensions[audio.LanguageExtension];
    text.Format(L"%s, %s %u Hz %d bits %d %s", DvdLanguageName(audio.Language, stream).GetString(), format.GetString(),
                static_cast<unsigned>(audio.dwFrequency), static_cast<int>(audio.bQuantization),
                static_cast<int>(audio.bNumberOfChannels), audio.bNumberOfChannels == 1 ? L"channel" : L"channels");
    SetInfoLine(L"Audio", text, &changed);
  }

  ULONG subpictures = 0, subpicture = 0;
  BOOL disabled = TRUE;
  // The dash stands when there is no stream, when subpictures are switched off or when their
  // attributes cannot be read. It also replaces the audio text left in the variable.
  text = L"-";
  DVD_SubpictureAttributes attributes{};
  if (SUCCEEDED(m_pDVDI->GetCurrentSubpicture(&subpictures, &subpicture, &disabled)) && subpictures > 0 && !disabled &&
      SUCCEEDED(m_pDVDI->GetSubpictureAttributes(subpicture, &attributes))) {
    text = DvdLanguageName(attributes.Language, subpicture);
    // The numbers are the DVD subpicture language extensions. Those without a case, such as 1 for
    // normal captions, leave the bare language name.
    switch (static_cast<int>(attributes.LanguageExtension)) {
      case 2:
        text += L" (Big)";
        break;
      case 3:
        text += L" (Children)";
        break;
      case 5:
        text += L" (CC)";
        break;
      case 6:
        text += L" (CC Big)";
        break;
      case 7:
        text += L" (CC Children)";
        break;
      case 9:
        text += L" (Forced)";
        break;
      case 13:
        text += L" (Director Comments)";
        break;
      case 14:
        text += L" (Director Comments, Big)";
        break;
      case 15:
        text += L" (Director Comments, Children)";
        break;
      default:
        break;
    }
  }
  SetInfoLine(L"Subtitles", text, &changed);
  if (changed && GetSafeHwnd()) RecalcLayout();
}

// Goes from the disc's title number to its title set through VIDEO_TS.IFO, then reads the chapter
// starts from that set's own IFO. A failure on the way leaves the list empty, and the empty list
// is still stored, so the chapters of the title before do not linger.
void CMainFrame::SetupDVDChapters() {
  std::vector<playback::Chapter> chapters;
  WCHAR directory[MAX_PATH] = {};
  ULONG length = 0;
  DVD_PLAYBACK_LOCATION2 location{};
  ULONG count = 0;
  if (m_pDVDI && SUCCEEDED(m_pDVDI->GetDVDDirectory(directory, MAX_PATH, &length)) &&
      SUCCEEDED(m_pDVDI->GetCurrentLocation(&location)) &&
      SUCCEEDED(m_pDVDI->GetNumberOfChapters(location.TitleNum, &count))) {
    CStringW folder(directory);
    folder.TrimRight(L'\\');
    unsigned titleSet = 0, titleInSet = 0;
    if (ReadDvdTitleSetOfTitle(playback::DiscFileIn(folder, L"VIDEO_TS.IFO"), location.TitleNum, titleSet,
                               titleInSet)) {
      CStringW name;
      // The set number is padded to two digits, as DVD-Video names its files: set 3 gives
      // VTS_03_0.IFO. The title is then looked up by its number within the set, not by its number
      // on the disc.
      name.Format(L"VTS_%02u_0.IFO", titleSet);
      CVobFile vob;
      std::vector<CString> parts;
      vob.Open(CString(playback::DiscFileIn(folder, name)), parts, static_cast<int>(titleInSet));
      // The disc's files and the navigator must agree, or neither is trusted.
      if (vob.GetChaptersCount() > 0 && static_cast<ULONG>(vob.GetChaptersCount()) == count) {
        for (int i = 0; i < vob.GetChaptersCount(); ++i) {
          CStringW text;
          text.Format(L"Chapter %d", i + 1);
          chapters.push_back({vob.GetChapterStart(static_cast<BYTE>(i)), text.GetString()});
        }
      }
    }
  }
  // ChapterAt stops at the first start beyond the time, so the list must be ascending before it is
  // stored.
  std::stable_sort(chapters.begin(), chapters.end(),
                   [](const playback::Chapter& a, const playback::Chapter& b) { return a.start < b.start; });
  {
    // The lock covers only the exchange of the list. Reading the disc above and publishing below
    // both happen outside it, so other users of the lock do not wait for the drive.
    std::lock_guard lock(m_mediaInfoLock);
    m_chapters = std::move(chapters);
  }
  PublishChapters();
}
