// The main window's DVD commands: the disc's menus (title, root,
// subpicture, audio, angle, chapter), moving between a menu's buttons and
// pressing them, back and resume, the chapter jumps of Previous and Next and
// the mouse over a menu's buttons.
#include <algorithm>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "mainwindow/MainFrm.h"
#include "platform/user/winuser.h"
#include "routing/ArtView.h"

namespace {

// REFERENCE_TIME counts in units of 100 nanoseconds, so ten million of them make one second.
constexpr REFERENCE_TIME kDvdSecond = 10000000;
// Flush what plays and return once the navigator has done it.
constexpr DWORD kDvdFlushAndBlock = DVD_CMD_FLAG_Flush | DVD_CMD_FLAG_Block;

// First play, title and stop domains all count as no menu here.
bool IsDvdMenuDomain(DVD_DOMAIN domain) {
  return domain == DVD_DOMAIN_VideoManagerMenu || domain == DVD_DOMAIN_VideoTitleSetMenu;
}

// "mm:ss", or "hh:mm:ss" when the time has hours (or `withHours` asks).
CStringW DvdClockText(ULONG seconds, bool withHours) {
  CStringW text;
  // 3599 seconds gives "59:59" and 3600 gives "01:00:00"; withHours lets a short time match the
  // width of a longer one shown beside it.
  if (withHours || seconds >= 3600)
    text.Format(L"%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
  else
    text.Format(L"%02u:%02u", seconds / 60 % 60, seconds % 60);
  return text;
}

// The frame count is dropped, so 1:02:03 and 12 frames gives 3723. The byte fields are widened
// before they are multiplied.
ULONG HmsfSeconds(const DVD_HMSF_TIMECODE& time) {
  return static_cast<ULONG>(time.bHours) * 3600 + static_cast<ULONG>(time.bMinutes) * 60 + time.bSeconds;
}

}  // namespace

// True also means that both DVD interfaces are present, so the methods below use m_pDVDC and
// m_pDVDI without a null check of their own once this has passed.
bool CMainFrame::IsDvdLoaded() const {
  return GetLoadState() == MediaLoadState::Loaded && m_playbackMode == PlaybackMode::Dvd && m_pDVDC && m_pDVDI;
}

// SendMessage returns only after the play command has been handled, so a caller can send the
// navigator its next command straight afterwards.
void CMainFrame::PlayDvdAtNormalSpeed() {
  m_playbackRate = 1.0;
  if (GetMediaState() != State_Running) SendMessage(WM_COMMAND, ID_PLAY_PLAY);
}

// ------------------------------------------------------------ chapter jumps

bool CMainFrame::GoToDvdChapter(int index, bool relative) {
  if (!IsDvdLoaded()) return false;
  ULONG volumes = 0, volume = 0, titles = 0;
  DVD_DISC_SIDE side{};
  // The title count is needed by both ways of jumping: it bounds a step into the next title, and
  // it separates titles from chapters in an absolute index.
  if (FAILED(m_pDVDI->GetDVDVolumeInfo(&volumes, &volume, &side, &titles))) return false;
  ULONG title = 0, chapter = 0;
  DVD_PLAYBACK_LOCATION2 location{};
  if (relative) {
    ULONG chapters = 0;
    if (FAILED(m_pDVDI->GetCurrentLocation(&location)) ||
        FAILED(m_pDVDI->GetNumberOfChapters(location.TitleNum, &chapters)))
      return false;
    title = location.TitleNum;
    chapter = location.ChapterNum;
    if (index < 0) {
      // More than two seconds into a chapter, back starts it again.
      const bool replay = m_dvdChapterStartSeconds >= 0 &&
                          static_cast<long>(HmsfSeconds(location.TimeCode)) > m_dvdChapterStartSeconds + 2;
      // With a chapter that began at second 100, back at second 103 keeps the chapter number and
      // so restarts it, while at 102 it goes to the one before. A negative start time means it
      // isn't known, and back then always leaves the chapter.
      if (!replay) {
        if (chapter > 1) {
          --chapter;
        } else if (title > 1) {
          // Back from a title's first chapter lands on the last chapter of the title before: from
          // title 3, chapter 1, with 12 chapters in title 2, it goes to title 2, chapter 12.
          ULONG previous = 0;
          if (FAILED(m_pDVDI->GetNumberOfChapters(title - 1, &previous))) return false;
          --title;
          chapter = previous;
        } else {
          // Nothing comes before the first chapter of the first title; the zero makes the check
          // below return false without a jump.
          chapter = 0;
        }
      }
    } else {
      // The last chapter of a title leads to chapter 1 of the next. In the last chapter of the
      // last title neither branch applies, and that same chapter is played again.
      if (chapter >= chapters && title < titles) {
        ++title;
        chapter = 1;
      } else if (chapter < chapters) {
        ++chapter;
      }
    }
  } else {
    if (index < 1) return false;
    // Absolute indexes count from 1, titles first and then the current title's chapters, in the
    // order FillDvdNavigationMenus lists them. With 5 titles, 3 means title 3, chapter 1, and 7
    // means chapter 2 of the current title.
    if (static_cast<ULONG>(index) <= titles) {
      title = static_cast<ULONG>(index);
      chapter = 1;
    } else {
      if (FAILED(m_pDVDI->GetCurrentLocation(&location))) return false;
      title = location.TitleNum;
      chapter = static_cast<ULONG>(index) - titles;
    }
  }
  if (title == 0 || chapter == 0) return false;
  if (FAILED(m_pDVDC->PlayChapterInTitle(title, chapter, kDvdFlushAndBlock, nullptr))) return false;

  ULONG chapters = 0;
  // The jump has already succeeded by now, so a failed query costs only the on-screen message and
  // the result stays true.
  if (FAILED(m_pDVDI->GetCurrentLocation(&location)) ||
      FAILED(m_pDVDI->GetNumberOfChapters(location.TitleNum, &chapters)))
    return true;
  CStringW titleText;
  titleText.Format(L"Title: %02d/%02d", static_cast<int>(location.TitleNum), static_cast<int>(titles));
  CStringW text;
  const REFERENCE_TIME end = m_timeDisplay.duration;
  if (end < 1) {
    text.Format(L"%s, %s%02u/%02lu", titleText.GetString(), L"Chapter: ", location.ChapterNum,
                static_cast<unsigned long>(chapters));
  } else {
    const CAppSettings* settings = AfxGetAppSettings();
    const bool remaining = settings && settings->RemainingTime;
    // Half a second is added so that the division rounds to the nearest second: 59.6 seconds
    // becomes 60.
    const ULONG duration = static_cast<ULONG>((end + kDvdSecond / 2) / kDvdSecond);
    ULONG time = HmsfSeconds(location.TimeCode);
    if (remaining) {
      const REFERENCE_TIME left = end - static_cast<REFERENCE_TIME>(time) * kDvdSecond + kDvdSecond / 2;
      // The result is unsigned, so a position past the end must be held at zero instead of
      // wrapping to a huge time.
      time = left > 0 ? static_cast<ULONG>(left / kDvdSecond) : 0;
    }
    // The position shows hours whenever the duration has them, as in "00:05:00/01:30:00".
    text.Format(L"%s%s/%s %s, %s%02u/%02lu", remaining ? L"- " : L"", DvdClockText(time, duration >= 3600).GetString(),
                DvdClockText(duration, false).GetString(), titleText.GetString(), L"Chapter: ", location.ChapterNum,
                static_cast<unsigned long>(chapters));
  }
  ShowOsdMessage(text, 3000);
  return true;
}

// ------------------------------------------------------------ navigation popups

bool CMainFrame::FillDvdNavigationMenus(HMENU titlesMenu, HMENU chaptersMenu) {
  if (!IsDvdLoaded()) return false;
  DVD_PLAYBACK_LOCATION2 location{};
  ULONG prohibited = 0, chapters = 0, volumes = 0, volume = 0, titles = 0;
  DVD_DISC_SIDE side{};
  // Everything is queried before the first item is added, so a failure leaves both menus as they
  // were.
  if (FAILED(m_pDVDI->GetCurrentLocation(&location)) || FAILED(m_pDVDI->GetCurrentUOPS(&prohibited)) ||
      FAILED(m_pDVDI->GetNumberOfChapters(location.TitleNum, &chapters)) ||
      FAILED(m_pDVDI->GetDVDVolumeInfo(&volumes, &volume, &side, &titles)))
    return false;
  // Each list gets its own items and its own radio mark.
  const auto fill = [](HMENU menu, const wchar_t* format, ULONG count, UINT firstId, ULONG current, bool greyed) {
    for (ULONG n = 1; n <= count; ++n) {
      CStringW label;
      label.Format(format, static_cast<unsigned>(n));
      ::AppendMenuW(menu, MF_STRING | (greyed ? MF_GRAYED : MF_ENABLED), firstId + n - 1, label.GetString());
    }
    // An empty list or a current number outside it gets no mark.
    if (current >= 1 && current <= count)
      ::CheckMenuRadioItem(menu, firstId, firstId + count - 1, firstId + current - 1, MF_BYCOMMAND);
  };
  fill(titlesMenu, L"Title %u", titles, ID_NAVIGATE_SUBITEM_START, location.TitleNum,
       (prohibited & UOP_FLAG_Play_Title) != 0);
  // Chapter items take the command numbers right after the titles: with 5 titles, chapter 1 is
  // ID_NAVIGATE_SUBITEM_START + 5. OnUpdateNavigateSubItem splits the range at the same place, so
  // the two must change together.
  fill(chaptersMenu, L"Chapter %u", chapters, ID_NAVIGATE_SUBITEM_START + titles, location.ChapterNum,
       (prohibited & UOP_FLAG_Play_Chapter) != 0);
  return true;
}

void CMainFrame::OnUpdateNavigateSubItem(CCmdUI* pCmdUI) {
  // Outside DVD playback these commands have no disc restrictions to obey.
  if (m_playbackMode != PlaybackMode::Dvd) {
    pCmdUI->Enable(TRUE);
    return;
  }
  ULONG prohibited = 0, volumes = 0, volume = 0, titles = 0;
  DVD_DISC_SIDE side{};
  if (!IsDvdLoaded() || FAILED(m_pDVDI->GetCurrentUOPS(&prohibited)) ||
      FAILED(m_pDVDI->GetDVDVolumeInfo(&volumes, &volume, &side, &titles))) {
    pCmdUI->Enable(FALSE);
    return;
  }
  const bool title = pCmdUI->m_nID < ID_NAVIGATE_SUBITEM_START + titles;
  // A set bit in the disc's user operation flags means that the operation is forbidden at the
  // moment.
  pCmdUI->Enable(!(prohibited & (title ? UOP_FLAG_Play_Title : UOP_FLAG_Play_Chapter)));
}

// ------------------------------------------------------------ the disc's menus

void CMainFrame::OnNavigateDvdMenu(UINT nID) {
  if (!IsDvdLoaded()) return;
  PlayDvdAtNormalSpeed();
  // The command number less 921 is used directly as the DVD_MENU_ID, so the commands must stay
  // consecutive and in that enumeration's order: 923 gives 2, DVD_MENU_Title.
  m_pDVDC->ShowMenu(static_cast<DVD_MENU_ID>(nID - 921), kDvdFlushAndBlock, nullptr);
}

void CMainFrame::OnUpdateNavigateDvdMenu(CCmdUI* pCmdUI) {
  ULONG prohibited = 0;
  // The ShowMenu flags are neighbouring bits in the order of the menus, so the command one after
  // ID_NAVIGATE_TITLEMENU tests the root menu's bit. The flags are read only once the query has
  // succeeded.
  pCmdUI->Enable(IsDvdLoaded() && SUCCEEDED(m_pDVDI->GetCurrentUOPS(&prohibited)) &&
                 !(prohibited & (UOP_FLAG_ShowMenu_Title << (pCmdUI->m_nID - ID_NAVIGATE_TITLEMENU))));
}

void CMainFrame::OnNavigateMenuButton(UINT nID) {
  const bool dvd = IsDvdLoaded();
  // Only Activate depends on the domain; the other keys reach the navigator on any loaded disc.
  // Activate is passed on during a title too, since buttons can appear there as well as in menus.
  if (!dvd ||
      (nID == ID_NAVIGATE_MENU_ACTIVATE && m_iDVDDomain != DVD_DOMAIN_Title && !IsDvdMenuDomain(m_iDVDDomain))) {
    // Outside a disc (and on a disc between its domains) the keys play.
    if (dvd || (GetLoadState() == MediaLoadState::Loaded && m_playbackMode == PlaybackMode::File)) OnPlayPlay();
    return;
  }
  switch (nID) {
    case ID_NAVIGATE_MENU_LEFT:
      m_pDVDC->SelectRelativeButton(DVD_Relative_Left);
      break;
    case ID_NAVIGATE_MENU_RIGHT:
      m_pDVDC->SelectRelativeButton(DVD_Relative_Right);
      break;
    case ID_NAVIGATE_MENU_UP:
      m_pDVDC->SelectRelativeButton(DVD_Relative_Upper);
      break;
    case ID_NAVIGATE_MENU_DOWN:
      m_pDVDC->SelectRelativeButton(DVD_Relative_Lower);
      break;
    case ID_NAVIGATE_MENU_ACTIVATE:
      m_pDVDC->ActivateButton();
      break;
    case ID_NAVIGATE_MENU_BACK:
      m_pDVDC->ReturnFromSubmenu(kDvdFlushAndBlock, nullptr);
      break;
    case ID_NAVIGATE_MENU_LEAVE:
      m_pDVDC->Resume(kDvdFlushAndBlock, nullptr);
      break;
    default:
      break;
  }
}

void CMainFrame::OnUpdateNavigateMenuButton(CCmdUI* pCmdUI) {
  // Files are included because OnNavigateMenuButton turns these keys into play for them.
  pCmdUI->Enable(GetLoadState() == MediaLoadState::Loaded &&
                 (m_playbackMode == PlaybackMode::File || m_playbackMode == PlaybackMode::Dvd));
}

// ------------------------------------------------------------ the mouse over a menu

bool CMainFrame::DvdButtonAtVideoPoint(CPoint client, ULONG* button, ULONG* current) {
  if (!IsDvdLoaded() || !m_pVideoView) return false;
  ULONG buttons = 0, selected = 0;
  // No buttons are on the screen when the count is zero, so there is nothing to hit.
  if (FAILED(m_pDVDI->GetCurrentButton(&buttons, &selected)) || buttons == 0) return false;
  // The buttons lie on the disc's own picture: the point is taken from
  // where the picture is shown, at the size it is shown, to the picture's
  // pixels.
  const CRect shown = m_pVideoView->VideoRect();
  CPoint point = client - shown.TopLeft();
  DVD_VideoAttributes video{};
  // The empty check keeps the divisions below from dividing by zero. If the picture's size can't
  // be had, the point is used unscaled.
  if (!shown.IsRectEmpty() && SUCCEEDED(m_pDVDI->GetCurrentVideoAttributes(&video)) && video.ulSourceResolutionX &&
      video.ulSourceResolutionY) {
    // The product is taken in 64 bits so that it can't overflow. A 720 pixel wide picture shown
    // 1440 wide turns x = 400 into 200.
    point.x = static_cast<LONG>(static_cast<long long>(point.x) * video.ulSourceResolutionX / shown.Width());
    point.y = static_cast<LONG>(static_cast<long long>(point.y) * video.ulSourceResolutionY / shown.Height());
  }
  ULONG at = 0;
  // Button numbers start at 1, so zero is a miss; the caller's outputs are written only on a hit.
  if (FAILED(m_pDVDI->GetButtonAtPosition(point, &at)) || at == 0) return false;
  *button = at;
  if (current) *current = selected;
  return true;
}

bool CMainFrame::ActivateDvdButtonAt(CPoint client) {
  ULONG button = 0;
  // The lookup must come first, as it fills in the button that is then activated.
  return DvdButtonAtVideoPoint(client, &button, nullptr) && SUCCEEDED(m_pDVDC->SelectAndActivateButton(button));
}

bool CMainFrame::SelectDvdButtonAt(CPoint client) {
  ULONG button = 0, current = 0;
  if (!DvdButtonAtVideoPoint(client, &button, &current)) return false;
  // A button that is already selected isn't selected again, which spares the navigator a command
  // for each mouse move within it. The result tells that the point is on a button, whether or not
  // the selection changed.
  if (button != current) m_pDVDC->SelectButton(button);
  return true;
}
