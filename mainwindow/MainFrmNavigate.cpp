// The main window's Navigate commands: Previous and Next by chapter or file,
// the previous file, the navigation popups inserted after "&Go To..." (the
// file's chapters and the playlist's entries) and their items, the repeat
// modes and the one-shot after-playback choices.
#include <algorithm>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "common/TextUtils.h"
#include "common/TimeFormat.h"
#include "mainwindow/MainFrm.h"
#include "panels/OSD.h"
#include "platform/user/winuser.h"
#include "playback/FramePlaylist.h"

namespace {

// REFERENCE_TIME counts units of 100 nanoseconds, so ten million of them make a second.
constexpr REFERENCE_TIME kSecond = 10000000;

// "[hh:mm:ss]" of a time rounded to the nearest second.
CStringW BracketedTime(REFERENCE_TIME time) {
  // Adding half a second before the integer division rounds to the nearest second: 15,000,000
  // units become 25,000,000 / 10,000,000, which is cut to 2.
  const long long seconds = (time + kSecond / 2) / kSecond;
  CStringW text;
  // Minutes wrap at 60 but hours do not. 3725 seconds give [01:02:05], and a time past 99 hours
  // simply gets wider.
  text.Format(L"[%02d:%02d:%02d]", static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
              static_cast<int>(seconds % 60));
  return text;
}

// One-shot after-playback choices: the command and its bit of the command
// line's switch word, with the text shown when it is chosen.
struct AfterPlaybackChoice {
  UINT id;
  ULONGLONG bit;
  const wchar_t* text;
};
// FindChoice searches this table for both the command handler and the menu update. "Do nothing"
// has a bit of its own, which keeps it distinct from having no one-shot choice at all.
constexpr AfterPlaybackChoice kAfterPlaybackChoices[] = {
    {ID_AFTERPLAYBACK_EXIT, CLF_CLOSE, L"After Playback: Exit"},
    {ID_AFTERPLAYBACK_STANDBY, CLF_STANDBY, L"After Playback: Stand By"},
    {ID_AFTERPLAYBACK_HIBERNATE, CLF_HIBERNATE, L"After Playback: Hibernate"},
    {ID_AFTERPLAYBACK_SHUTDOWN, CLF_SHUTDOWN, L"After Playback: Shutdown"},
    {ID_AFTERPLAYBACK_LOGOFF, CLF_LOGOFF, L"After Playback: Log Off"},
    {ID_AFTERPLAYBACK_LOCK, CLF_LOCK, L"After Playback: Lock"},
    {ID_AFTERPLAYBACK_MONITOROFF, CLF_MONITOROFF, L"After Playback: Turn off the monitor"},
    {ID_AFTERPLAYBACK_PLAYNEXT, CLF_PLAYNEXT, L"After Playback: Play next file in the folder"},
    {ID_AFTERPLAYBACK_DONOTHING, 0x400, L"After Playback: Do nothing"},
};
// Covers bits 2 to 10 of the switch word. The bit of a choice added to the table has to lie inside
// this mask, or OnAfterPlayback would leave it set beside the next choice.
constexpr ULONGLONG kOneShotMask = 0x7FC;

// Returns a pointer into the constant table, so there is nothing to free. An id outside the table
// gives null, which both callers check for.
const AfterPlaybackChoice* FindChoice(UINT id) {
  for (const AfterPlaybackChoice& choice : kAfterPlaybackChoices)
    if (choice.id == id) return &choice;
  return nullptr;
}

// The text of the persistent AfterPlayback choice.
const wchar_t* PersistentChoiceText(int afterPlayback) {
  // OnAfterPlayback shows this text when a one-shot choice is taken back and the stored setting
  // applies again. Zero and values not listed read as "Do nothing".
  switch (afterPlayback) {
    case 1: return L"After Playback: Play next file in the folder";
    case 2: return L"After Playback: Rewind current file";
    case 3: return L"After Playback: Turn off the monitor";
    case 4: return L"After Playback: Close";
    case 5: return L"After Playback: Exit";
    default: return L"After Playback: Do nothing";
  }
}

}  // namespace

void CMainFrame::ShowOsdMessage(const CStringW& text, int durationMs) {
  // Without an OSD the message is dropped, so callers need not check for one.
  if (COSD* osd = GetOsd()) osd->DisplayMessage(1, text, durationMs);
}

// ------------------------------------------------------------ chapters and files

bool CMainFrame::CanOpenNextInFolder() {
  const CAppSettings* settings = AfxGetAppSettings();
  // This concerns a window with nothing open, so a playback mode other than None ends it here. The
  // skip and file commands test the File mode separately.
  if (m_playbackMode != PlaybackMode::None || !settings || !settings->UseSearchInFolder) return false;
  IFramePlaylist& playlist = Playlist();
  // A single entry is the only playlist that qualifies besides an empty one. With two or more
  // entries the function falls through to false.
  if (playlist.GetCount() == 1) {
    FramePlaylistEntry entry;
    if (!playlist.GetCurrent(&entry)) {
      // The playlist may hold its one entry without having a current one. EnsureCurrent is tried
      // once, and a second failure means there is no file to start from.
      playlist.EnsureCurrent();
      if (!playlist.GetCurrent(&entry)) return false;
    }
    return !entry.fileNames.empty() && !IsUrl(entry.fileNames.front());
  }
  if (playlist.GetCount() == 0) {
    const OpenMediaData* last = GetLastOpenRequest();
    // The cast gives null both when there was no earlier request and when the last one was not for
    // files, so the test of `file` below covers both cases.
    const auto* file = dynamic_cast<const OpenFileData*>(last);
    return file && !file->fileNames.empty() && !file->fileNames.front().IsEmpty() && !IsUrl(file->fileNames.front());
  }
  return false;
}

// With `relative`, only the sign of `index` counts and the step is one chapter; otherwise it is a
// chapter number counted from zero. False means that no seek was made, which OnNavigateSkip takes
// as the sign to change files.
bool CMainFrame::GoToFileChapter(int index, bool relative) {
  const std::vector<playback::Chapter> chapters = GetChapters();
  if (m_playbackMode != PlaybackMode::File || chapters.empty() || !m_pMS) return false;
  const REFERENCE_TIME end = m_timeDisplay.duration;
  if (relative) {
    REFERENCE_TIME position = 0;
    if (FAILED(m_pMS->GetCurrentPosition(&position))) return false;
    if (index < 0) {
      // Within two seconds of a chapter's start, back means the one before.
      position -= 2 * kSecond;
      // With chapters at 0 and 60 seconds, a press at 61 looks up 59 and lands on the first
      // chapter, while a press at 70 looks up 68 and restarts the second.
      index = playback::ChapterAt(chapters, position);
      if (index < 0) {
        // Reached when the first chapter starts later than the time looked up. If that chapter
        // starts at 30 seconds, a press at 10 looks up 8 and seeks to the beginning; a press at 1
        // gives a negative time and returns false, so the caller goes to the previous file.
        if (position < 0) return false;
        SeekToPosition(0, false);
        return true;
      }
    } else {
      // The search needs the chapters sorted by start. It finds the first one starting strictly
      // later than the position: with starts at 0, 60 and 120 and a position of exactly 60, that
      // is index 2. Past the last chapter it finds none, and the caller moves on to the next file.
      const auto next = std::upper_bound(chapters.begin(), chapters.end(), position,
                                         [](REFERENCE_TIME time, const playback::Chapter& c) { return time < c.start; });
      if (next == chapters.end()) return false;
      index = static_cast<int>(next - chapters.begin());
    }
  }
  if (index < 0 || index >= static_cast<int>(chapters.size())) return false;
  const playback::Chapter& chapter = chapters[static_cast<size_t>(index)];
  // A chapter that starts at or beyond the end of the file cannot be sought to. When the duration
  // is zero this test is skipped, and so is the OSD text further down.
  if (end > 0 && chapter.start >= end) return false;
  SeekToPosition(chapter.start, false);
  ShowStatusMessage(CStringW(L"Chapter: ") + chapter.name.c_str(), 3000);
  if (end > 0) {
    const CAppSettings* settings = AfxGetAppSettings();
    const bool remaining = settings && settings->RemainingTime;
    const REFERENCE_TIME shown = remaining ? end - chapter.start : chapter.start;
    // The duration alone picks the format, so the chapter time and the total are formatted by the
    // same rule.
    CStringW time, duration;
    if (end < 36005000000LL) {
      const auto minutesSeconds = [](REFERENCE_TIME t) {
        const long long seconds = (t + kSecond / 2) / kSecond;
        CStringW text;
        text.Format(L"%02d:%02d", static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
        return text;
      };
      time = minutesSeconds(shown);
      duration = minutesSeconds(end);
    } else {
      time = FormatReferenceTime(shown);
      duration = FormatReferenceTime(end);
    }
    CStringW text;
    // For the second of ten chapters, starting at 90 seconds in a 600 second file, the times read
    // 01:30 / 10:00 followed by (2/10). With remaining time chosen, the first becomes -08:30.
    text.Format(L"%s%s / %s  \"%s\" (%d/%u)", remaining ? L"-" : L"", time.GetString(), duration.GetString(),
                chapter.name.c_str(), index + 1, static_cast<unsigned>(chapters.size()));
    ShowOsdMessage(text, 3000);
  }
  return true;
}

void CMainFrame::OnNavigateSkip(UINT nID) {
  const bool back = nID == ID_NAVIGATE_SKIPBACK;
  // With nothing open, GoToFileChapter returns false because the mode is not File, so the command
  // goes straight on to the file step below.
  if (m_playbackMode == PlaybackMode::File || CanOpenNextInFolder()) {
    if (!GoToFileChapter(back ? -1 : 1, true)) {
      // The open it leads to is a step through the playlist (no full screen
      // at launch for it).
      m_lastSkipCommand = nID;
      // Posted, so the file step, which may close and open media, starts only after this handler
      // has returned.
      PostMessage(WM_COMMAND, back ? ID_NAVIGATE_SKIPBACKFILE : ID_NAVIGATE_SKIPFORWARDFILE);
    }
  } else if (IsDvdLoaded()) {
    PlayDvdAtNormalSpeed();
    GoToDvdChapter(back ? -1 : 1, true);
  } else if (m_playbackMode == PlaybackMode::DigitalTv) {
    StepDvbChannel(back ? -1 : 1);
  }
}

void CMainFrame::OnUpdateNavigateSkip(CCmdUI* pCmdUI) {
  const MediaLoadState state = GetLoadState();
  bool enable = false;
  if (state == MediaLoadState::Loaded) {
    const CAppSettings* settings = AfxGetAppSettings();
    // A file can be skipped in when any one of three holds: folder search is on, the playlist has
    // a second entry, or there is a second chapter. A disc can be skipped in except while it is in
    // one of its two menu domains.
    enable = (m_playbackMode == PlaybackMode::File &&
              ((settings && settings->UseSearchInFolder) || Playlist().GetCount() > 1 || GetChapters().size() > 1)) ||
             (m_playbackMode == PlaybackMode::Dvd && m_iDVDDomain != DVD_DOMAIN_VideoManagerMenu &&
              m_iDVDDomain != DVD_DOMAIN_VideoTitleSetMenu) ||
             CanSwitchDvbChannel();
  } else if (state == MediaLoadState::Closed) {
    enable = CanOpenNextInFolder();
  }
  pCmdUI->Enable(enable);
}

void CMainFrame::OnNavigatePreviousFile() {
  if (m_playbackMode != PlaybackMode::File && !CanOpenNextInFolder()) return;
  // The neighbouring file in the folder is tried first. Only when that reports false does the
  // playlist get its turn, and a playlist of exactly one entry is restarted instead of moved.
  if (NavigateFileInFolder(false)) return;
  if (Playlist().GetCount() != 1) {
    if (!Playlist().MovePrevious()) return;
    // The playlist has already moved at this point. The posted message leaves the opening of its
    // new current entry until this handler is done.
    PostMessage(WM_REOPEN, 0);
    return;
  }
  // The one entry starts over.
  SendMessage(WM_COMMAND, ID_PLAY_STOP);
  // Both commands are sent, not posted, so the stop has been handled before play begins.
  SendMessage(WM_COMMAND, ID_PLAY_PLAY);
}

void CMainFrame::OnUpdateNavigateFile(CCmdUI* pCmdUI) {
  const MediaLoadState state = GetLoadState();
  const CAppSettings* settings = AfxGetAppSettings();
  bool enable = false;
  if (state == MediaLoadState::Loaded) {
    // Chapters play no part here, unlike in the skip commands: a file with many chapters but one
    // playlist entry and no folder search leaves the item disabled.
    enable = m_playbackMode == PlaybackMode::File &&
             (Playlist().GetCount() > 1 || (settings && settings->UseSearchInFolder));
  } else if (state == MediaLoadState::Closed) {
    enable = CanOpenNextInFolder();
  }
  pCmdUI->Enable(enable);
}

// ------------------------------------------------------------ navigation popups

void CMainFrame::SetupNavigateSubMenus(HMENU target, int position) {
  // The popups are emptied on every call, before any test of what is loaded, so items of the
  // previous media cannot remain in them.
  for (int which : {kMenuChapters, kMenuTitles, kMenuPlaylist, kMenuBluray, kMenuChannels}) {
    CQMVThemeMenu& popup = m_dynamicMenus[which];
    // Items move up as the first is removed, so position 0 is removed again and again until the
    // call fails on the empty menu.
    while (popup.RemoveMenu(0, MF_BYPOSITION)) {
    }
  }
  // What the last call inserted goes first, without destroying the popups.
  // It is looked for by its popups rather than by position: the last call
  // may have put them into another menu (the menu bar, a context menu).
  if (target && position >= 0) {
    // Both the menu used last time and the new one are searched; when they are the same, the
    // second pass finds nothing. IsMenu skips a remembered menu that has been destroyed since.
    for (HMENU menu : {m_navigationTarget, target}) {
      if (!menu || !::IsMenu(menu)) continue;
      // Counting down keeps the positions still to be visited valid after a removal.
      for (int i = ::GetMenuItemCount(menu) - 1; i >= 0; --i) {
        HMENU sub = ::GetSubMenu(menu, i);
        for (int which : {kMenuChapters, kMenuTitles, kMenuPlaylist, kMenuBluray, kMenuChannels})
          if (sub && sub == m_dynamicMenus[which].GetSafeHmenu()) {
            // A themed menu has its item removed through its wrapper object, and a plain one
            // through Win32.
            if (CQMVThemeMenu* themed = CQMVThemeMenu::FromThemedHandle(menu))
              themed->RemoveMenu(static_cast<UINT>(i), MF_BYPOSITION);
            else
              ::RemoveMenu(menu, static_cast<UINT>(i), MF_BYPOSITION);
            break;
          }
      }
    }
    // The count goes back to zero with the popups gone, because `insert` adds it to `position` to
    // find the next place.
    m_navigationMenusInserted = 0;
    m_navigationTarget = target;
  }
  // With nothing loaded, the call ends with the popups empty and none inserted.
  if (!IsLoaded(*this)) return;
  // Puts the popups that have items (all of them with `always`) into the
  // target after the ones inserted before.
  const auto insert = [&](std::initializer_list<std::pair<int, const wchar_t*>> popups, bool always) {
    // A call without a target or position still fills the popups but leaves every menu as it is.
    if (!target || position < 0) return;
    for (const auto& [which, title] : popups) {
      HMENU popup = m_dynamicMenus[which].GetSafeHmenu();
      if (!popup || (!always && ::GetMenuItemCount(popup) <= 0)) continue;
      // With a position of 5, the first popup goes to 5 and the second to 6, so the order of the
      // list is the order in the menu. Popups that are left out take up no place.
      const UINT at = static_cast<UINT>(position + m_navigationMenusInserted);
      ::InsertMenuW(target, at, MF_BYPOSITION | MF_POPUP | MF_ENABLED, reinterpret_cast<UINT_PTR>(popup), title);
      if (CQMVThemeMenu* themed = CQMVThemeMenu::FromThemedHandle(target)) themed->ThemeMenuItem(at, false, false);
      ++m_navigationMenusInserted;
    }
  };
  if (m_playbackMode == PlaybackMode::Dvd) {
    // A disc's titles, and the chapters of the title it is in.
    if (FillDvdNavigationMenus(m_dynamicMenus[kMenuTitles].GetSafeHmenu(),
                               m_dynamicMenus[kMenuChapters].GetSafeHmenu()))
      insert({{kMenuTitles, L"&Titles"}, {kMenuChapters, L"&Chapters"}}, true);
    return;
  }
  if (m_playbackMode != PlaybackMode::File) return;

  // One id runs on through the chapters and then the playlist entries. With three chapters and
  // four entries, offsets 0 to 2 are chapters and 3 to 6 are entries. OnNavigateSubItem reverses
  // this, so the two must change together.
  UINT id = ID_NAVIGATE_SUBITEM_START;
  // The file's chapters, when it has more than one.
  const std::vector<playback::Chapter> chapters = GetChapters();
  // A single chapter is not listed and uses up no id. OnNavigateSubItem has to apply the same
  // test.
  if (chapters.size() > 1) {
    HMENU popup = m_dynamicMenus[kMenuChapters].GetSafeHmenu();
    const int current = playback::ChapterAt(chapters, m_timeDisplay.position);
    int first = -1, selected = -1;
    for (size_t i = 0; i < chapters.size() && id <= ID_NAVIGATE_SUBITEM_END; ++i, ++id) {
      CStringW label = MakeMenuLabel(chapters[i].name.c_str(), 256);
      // A name that leaves no label still gets an item with a blank, so the item count stays in
      // step with the ids.
      if (label.IsEmpty()) label = L" ";
      // Text after a tab is drawn in the menu's right-hand column, where shortcuts usually stand.
      label += L"\t" + BracketedTime(chapters[i].start);
      ::AppendMenuW(popup, MF_STRING | MF_ENABLED, id, label.GetString());
      if (first < 0) first = ::GetMenuItemCount(popup) - 1;
      if (static_cast<int>(i) == current) selected = ::GetMenuItemCount(popup) - 1;
    }
    // Stays negative when no listed chapter is the current one; then no item gets the radio mark.
    if (selected >= 0)
      ::CheckMenuRadioItem(popup, static_cast<UINT>(first), static_cast<UINT>(::GetMenuItemCount(popup) - 1),
                           static_cast<UINT>(selected), MF_BYPOSITION);
  }
  // The playlist's entries, as far as the range goes.
  IFramePlaylist& playlist = Playlist();
  if (playlist.GetCount() > 1) {
    HMENU popup = m_dynamicMenus[kMenuPlaylist].GetSafeHmenu();
    const int current = playlist.CurrentIndex();
    int selected = -1;
    // Entries that no longer fit in the id range are left out of the popup.
    for (size_t i = 0; i < playlist.GetCount() && id <= ID_NAVIGATE_PLAYLIST_LAST; ++i, ++id) {
      CStringW label = MakeMenuLabel(playlist.GetLabel(i), 256);
      if (label.IsEmpty()) label = L" ";
      ::AppendMenuW(popup, MF_STRING | MF_ENABLED, id, label.GetString());
      if (static_cast<int>(i) == current) selected = ::GetMenuItemCount(popup) - 1;
    }
    if (selected >= 0)
      ::CheckMenuRadioItem(popup, 0, static_cast<UINT>(::GetMenuItemCount(popup) - 1), static_cast<UINT>(selected),
                           MF_BYPOSITION);
  }
  // Passing false leaves out empty popups, so a file with one chapter and a playlist of one entry
  // adds nothing to the menu. For a disc, both popups go in once they have been filled.
  insert({{kMenuBluray, L"&Blu-Ray playlists"}, {kMenuChapters, L"&Chapters"}, {kMenuPlaylist, L"&Playlist"}}, false);
}

void CMainFrame::OnNavigateSubItem(UINT nID) {
  if (IsDvdLoaded()) {
    // DVD chapters count from one, so the first id of the range stands for chapter 1. Channels
    // below take the offset as it is, from zero.
    GoToDvdChapter(static_cast<int>(nID - ID_NAVIGATE_SUBITEM_START) + 1, false);
    return;
  }
  if (m_playbackMode == PlaybackMode::DigitalTv) {
    JumpToDvbChannel(static_cast<int>(nID - ID_NAVIGATE_SUBITEM_START));
    return;
  }
  if (!IsLoaded(*this) || m_playbackMode != PlaybackMode::File) return;
  int n = static_cast<int>(nID - ID_NAVIGATE_SUBITEM_START);
  const std::vector<playback::Chapter> chapters = GetChapters();
  if (chapters.size() > 1) {
    // If the seek is refused, the subtraction below makes `n` negative, so a chapter item can
    // never select a playlist entry by accident.
    if (n < static_cast<int>(chapters.size()) && GoToFileChapter(n, false)) return;
    // With three chapters, offset 4 becomes playlist index 1. This holds as long as GetChapters
    // still gives the number of chapters the popup was built with.
    n -= static_cast<int>(chapters.size());
  }
  IFramePlaylist& playlist = Playlist();
  // Choosing the entry that is already current does nothing; the file is not opened again.
  if (n >= 0 && static_cast<size_t>(n) < playlist.GetCount() && n != playlist.CurrentIndex()) {
    playlist.SetCurrentIndex(static_cast<size_t>(n));
    PostMessage(WM_REOPEN, 0);
  }
}

// ------------------------------------------------------------ repeat

void CMainFrame::OnPlayRepeat(UINT nID) {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return;
  CStringW text;
  if (nID == ID_PLAY_REPEAT_FOREVER) {
    // Repeating forever is a switch of its own, separate from what is repeated. Changing one
    // leaves the other as it was.
    settings->Loop = !settings->Loop;
    text = settings->Loop ? L"Repeat Forever: On" : L"Repeat Forever: Off";
  } else {
    settings->LoopMode = nID == ID_PLAY_REPEAT_ONEFILE ? 0 : 1;
    text = settings->LoopMode == 0 ? L"Repeat Mode: File" : L"Repeat Mode: Playlist";
  }
  // Any change to the repeat settings starts the count of loops again.
  m_nLoops = 0;
  ShowOsdMessage(text, 5000);
  ShowStatusMessage(text, 3000);
  ReportRepeatToTransportControls();
}

void CMainFrame::OnUpdatePlayRepeat(CCmdUI* pCmdUI) {
  const CAppSettings* settings = AfxGetAppSettings();
  if (!settings) return;
  if (pCmdUI->m_nID == ID_PLAY_REPEAT_FOREVER) {
    pCmdUI->SetCheck(settings->Loop);
  } else if (pCmdUI->m_pMenu) {
    // The radio mark works over a range of ids, so the two repeat commands must keep neighbouring
    // values. An update that does not come from a menu has no m_pMenu and is skipped.
    const UINT chosen = settings->LoopMode == 0 ? ID_PLAY_REPEAT_ONEFILE : ID_PLAY_REPEAT_WHOLEPLAYLIST;
    ::CheckMenuRadioItem(pCmdUI->m_pMenu->GetSafeHmenu(), ID_PLAY_REPEAT_ONEFILE, ID_PLAY_REPEAT_WHOLEPLAYLIST, chosen,
                         MF_BYCOMMAND);
  }
}

// ------------------------------------------------------------ after playback

void CMainFrame::OnAfterPlayback(UINT nID) {
  CAppSettings* settings = AfxGetAppSettings();
  const AfterPlaybackChoice* choice = FindChoice(nID);
  if (!settings || !choice) return;
  // At most one one-shot choice; pressing it again takes it back.
  const bool wasSet = (settings->commandLineFlags & choice->bit) != 0;
  // Clears all the one-shot bits, then sets the chosen one unless it was set before. With Exit
  // set, choosing Lock leaves only Lock; choosing Lock again leaves none. Bits outside the mask
  // stay as they are.
  settings->commandLineFlags = (settings->commandLineFlags & ~kOneShotMask) | (wasSet ? 0 : choice->bit);
  const CStringW text = wasSet ? PersistentChoiceText(settings->AfterPlayback) : choice->text;
  ShowOsdMessage(text, 5000);
  ShowStatusMessage(text, 3000);
}

void CMainFrame::OnUpdateAfterPlayback(CCmdUI* pCmdUI) {
  const CAppSettings* settings = AfxGetAppSettings();
  const AfterPlaybackChoice* choice = FindChoice(pCmdUI->m_nID);
  if (!settings || !choice || !pCmdUI->m_pMenu) return;
  // True for the item that the stored setting already stands for. That item is shown as chosen and
  // disabled, since picking it for one time would add nothing.
  bool persistent = false;
  switch (settings->AfterPlayback) {
    case 5: persistent = choice->id == ID_AFTERPLAYBACK_EXIT; break;
    case 3: persistent = choice->id == ID_AFTERPLAYBACK_MONITOROFF; break;
    case 0: persistent = choice->id == ID_AFTERPLAYBACK_DONOTHING; break;
    // With two or more playlist entries the item stays available even though the setting is the
    // same.
    case 1: persistent = choice->id == ID_AFTERPLAYBACK_PLAYNEXT && Playlist().GetCount() < 2; break;
    default: break;
  }
  // Said first, so that the framework's own enabling leaves the item alone.
  pCmdUI->Enable(!persistent);
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_FTYPE;
  HMENU menu = pCmdUI->m_pMenu->GetSafeHmenu();
  // The current type is read first so that the write below changes only the radio bit and keeps
  // the item's other type bits.
  if (!::GetMenuItemInfoW(menu, pCmdUI->m_nID, FALSE, &info)) return;
  info.fMask = MIIM_FTYPE | MIIM_STATE;
  // The same menu item is updated again and again, so the radio bit must also be taken off once
  // the setting no longer matches.
  info.fType = persistent ? (info.fType | MFT_RADIOCHECK) : (info.fType & ~static_cast<UINT>(MFT_RADIOCHECK));
  if (persistent) {
    info.fState = MFS_DISABLED | MFS_CHECKED;
  } else {
    // MFS_ENABLED is zero, so a checked item without the disabled bit can still be clicked, and
    // that click takes the choice back.
    info.fState = (settings->commandLineFlags & choice->bit) ? MFS_CHECKED : MFS_ENABLED;
  }
  ::SetMenuItemInfoW(menu, pCmdUI->m_nID, FALSE, &info);
}
