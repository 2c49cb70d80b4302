// The main window's taskbar button: five thumbnail buttons (previous, stop,
// play/pause, next, full screen) under the taskbar's preview, an overlay icon
// for playing, paused and stopped, the progress state, and the preview cut to
// the video area.
#include <algorithm>
#include <array>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "mainwindow/MainFrm.h"
#include "panels/PlayerSeekBar.h"
#include "panels/PngImage.h"
#include "playback/FramePlaylist.h"
#include "platform/comctl/commctrl.h"
#include "platform/gdi/wingdi.h"
#include "platform/shell/taskbar.h"
#include "platform/user/winuser.h"
#include "routing/ArtView.h"

namespace {

// The image strip: six square pictures, previous, stop, pause, play, next
// and full screen; the overlay icons of the three states.
constexpr UINT kThumbImageStrip = 20012;
constexpr UINT kOverlayPlaying = 41001, kOverlayPaused = 41002, kOverlayStopped = 41003;

// A row's position matters beyond the table: kImages and the named references in
// UpdateThumbarButton use the same indices, so a row moved here has to move there as well.
struct ThumbButtonDef {
  UINT id;
  UINT tip;  // string resource
};
// In the taskbar's order (left to right): the ids the window procedure
// turns into commands.
constexpr std::array<ThumbButtonDef, 5> kThumbButtonDefs = {{
    {40003, 32909},  // Previous
    {40001, 32891},  // Stop
    {40002, 32889},  // Play/Pause
    {40004, 32908},  // Next
    {40005, 32915},  // Fullscreen
}};

// A missing string gives an empty tip instead of a failure. The cut at 259 characters leaves room
// for the terminating null in the 260-character szTip of THUMBBUTTON.
CStringW ThumbTip(UINT id) {
  CStringW text;
  if (!text.LoadString(id)) text.Empty();
  return text.Left(259);
}

}  // namespace

// Registering the same string gives the same message number in every process, which is how the
// shell's announcement reaches this window. The thumbnail buttons can be added only after it has
// arrived.
const UINT CMainFrame::s_taskbarButtonCreatedMessage = ::RegisterWindowMessageW(L"TaskbarButtonCreated");

// An image list is not a GDI object, so DeleteObject would not free it.
void CMainFrame::ThumbImagesDeleter::operator()(_IMAGELIST* images) const { ImageList_Destroy(images); }

// Explorer sends this again after it restarts, so the toolbar can be built more than once in a
// run.
LRESULT CMainFrame::OnTaskbarButtonCreated(WPARAM, LPARAM) {
  CreateThumbnailToolbar();
  return 0;
}

// Builds in a fixed order: taskbar object, reading direction, image list, buttons, then their
// first real state through UpdateThumbarButton. Any failing step ends it with E_FAIL.
HRESULT CMainFrame::CreateThumbnailToolbar() {
  CAppSettings* settings = AfxGetAppSettings();
  if (!settings || !settings->UseWin7TaskBar || !GetSafeHwnd()) return E_FAIL;
  // A later call reuses the stored object. A new one is stored only after HrInit succeeds, so the
  // update methods never find one that was not initialised here.
  if (!m_taskbarList) {
    ATL::CComPtr<ITaskbarList3> list;
    if (FAILED(list.CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER)) || !list) return E_FAIL;
    if (FAILED(list->HrInit())) {
      // The taskbar cannot be used in this run.
      settings->UseWin7TaskBar = false;
      return E_FAIL;
    }
    m_taskbarList = list;
  }
  ATL::CComQIPtr<ITaskbarList3> list(m_taskbarList);
  if (!list) return E_FAIL;
  HWND thumbnails = ::FindWindowW(L"TaskListThumbnailWnd", nullptr);
  // The direction is kept in a member because UpdateThumbarButton must number and order the
  // buttons to match the strip made here. Without a thumbnail window it counts as left to right.
  m_taskbarRightToLeft = thumbnails && (::GetWindowLongW(thumbnails, GWL_EXSTYLE) & WS_EX_LAYOUTRTL);

  CQMVPngImage strip;
  if (!strip.LoadFromResource(kThumbImageStrip) || strip.GetHeight() < 1) return E_FAIL;
  // The height doubles as the side of one square picture, so w / h is the number of pictures: a
  // strip of 192 by 32 gives six.
  const int h = strip.GetHeight(), w = strip.GetWidth();
  HBITMAP pictures = strip;
  HBITMAP mirrored = nullptr;
  if (m_taskbarRightToLeft) {
    // The pictures read in reverse order along a right-to-left taskbar.
    HDC screen = ::GetDC(nullptr);
    // The negative width in the blit flips the whole strip, so picture 0 lands in place 5 and each
    // picture is itself mirrored.
    HDC from = ::CreateCompatibleDC(screen), to = ::CreateCompatibleDC(screen);
    mirrored = ::CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ oldFrom = ::SelectObject(from, pictures), oldTo = ::SelectObject(to, mirrored);
    ::StretchBlt(to, w - 1, 0, -w, h, from, 0, 0, w, h, SRCCOPY);
    ::SelectObject(from, oldFrom);
    ::SelectObject(to, oldTo);
    ::DeleteDC(from);
    ::DeleteDC(to);
    ::ReleaseDC(nullptr, screen);
    pictures = mirrored;
  }
  // Resetting the pointer also destroys the image list of an earlier call.
  m_thumbImages.reset(ImageList_Create(h, h, ILC_COLOR32, w / h, 0));
  const bool added = m_thumbImages && ImageList_Add(m_thumbImages.get(), pictures, nullptr) >= 0;
  // ImageList_Add has copied the pixels by now. Deleting the bitmap before the check below keeps
  // the failure path from leaking it.
  if (mirrored) ::DeleteObject(mirrored);
  if (!added || FAILED(list->ThumbBarSetImageList(GetSafeHwnd(), m_thumbImages.get()))) return E_FAIL;

  // The taskbar takes a window's buttons once; later calls can change or hide them but not add
  // more. So all five go in together, disabled until the update at the end.
  std::array<THUMBBUTTON, kThumbButtonDefs.size()> buttons{};
  for (size_t i = 0; i < buttons.size(); ++i) {
    buttons[i].dwMask = static_cast<THUMBBUTTONMASK>(THB_BITMAP | THB_TOOLTIP | THB_FLAGS);
    buttons[i].iId = kThumbButtonDefs[i].id;
    buttons[i].dwFlags = THBF_DISABLED;
  }
  if (FAILED(list->ThumbBarAddButtons(GetSafeHwnd(), static_cast<UINT>(buttons.size()), buttons.data())))
    return E_FAIL;
  return SUCCEEDED(UpdateThumbarButton()) ? S_OK : E_FAIL;
}

// Translates the player's state into the number the other overload expects: 0 playing, 1 paused, 2
// stopped. Without loaded media it is 2, whatever the graph says.
HRESULT CMainFrame::UpdateThumbarButton() {
  int state = 2;
  if (GetLoadState() == MediaLoadState::Loaded) {
    const int graph = GetMediaState();
    state = graph == State_Paused ? 1 : graph == State_Running ? 0 : 2;
  }
  return UpdateThumbarButton(state);
}

HRESULT CMainFrame::UpdateThumbarButton(int state) {
  ATL::CComQIPtr<ITaskbarList3> list(m_taskbarList);
  if (!list || !GetSafeHwnd()) return E_FAIL;
  const CAppSettings* settings = AfxGetAppSettings();
  std::array<THUMBBUTTON, kThumbButtonDefs.size()> buttons{};
  // Picture 2, pause, is left out because play/pause starts with play, picture 3, and changes to 2
  // only while playing.
  constexpr UINT kImages[] = {0, 1, 3, 4, 5};
  for (size_t i = 0; i < buttons.size(); ++i) {
    buttons[i].dwMask = static_cast<THUMBBUTTONMASK>(THB_BITMAP | THB_TOOLTIP | THB_FLAGS);
    buttons[i].iId = kThumbButtonDefs[i].id;
    buttons[i].iBitmap = kImages[i];
    const CStringW tip = ThumbTip(kThumbButtonDefs[i].tip);
    // The array starts zeroed and the copy stops one short of the end, so the tip stays
    // terminated.
    std::wcsncpy(buttons[i].szTip, tip.GetString(), std::size(buttons[i].szTip) - 1);
  }
  // These names refer to array places, so they hold only until the reversal at the end.
  THUMBBUTTON &previous = buttons[0], &stop = buttons[1], &playPause = buttons[2], &next = buttons[3],
              &fullscreen = buttons[4];
  HWND hwnd = GetSafeHwnd();
  // Added buttons cannot be taken away, so switching the setting off hides them and clears the
  // overlay and progress.
  if (!settings || !settings->UseWin7TaskBar) {
    list->SetOverlayIcon(hwnd, nullptr, L"");
    list->SetProgressState(hwnd, TBPF_NOPROGRESS);
    for (THUMBBUTTON& button : buttons) button.dwFlags = THBF_HIDDEN;
  } else if (GetLoadState() == MediaLoadState::Loaded) {
    // Previous and next also move through the file's folder, the playlist
    // or the chapters.
    const bool moves = settings->UseSearchInFolder || Playlist().GetCount() > 1 || GetChapters().size() > 1;
    previous.dwFlags = next.dwFlags = moves ? THBF_ENABLED : THBF_DISABLED;
    fullscreen.dwFlags = THBF_ENABLED;
    CPlayerSeekBar* seek = GetSeekBar();
    const bool ranged = seek && seek->HasDuration();
    UINT overlay = kOverlayStopped;
    TBPFLAG progress = TBPF_NOPROGRESS;
    if (state == 0) {
      stop.dwFlags = THBF_ENABLED;
      playPause.iBitmap = 2;
      overlay = kOverlayPlaying;
      progress = ranged ? TBPF_NORMAL : TBPF_NOPROGRESS;
    } else if (state == 1) {
      stop.dwFlags = THBF_ENABLED;
      playPause.iBitmap = 3;
      overlay = kOverlayPaused;
      progress = ranged ? TBPF_PAUSED : TBPF_NOPROGRESS;
    } else {
      stop.dwFlags = THBF_DISABLED;
      playPause.iBitmap = 3;
    }
    playPause.dwFlags = THBF_ENABLED;
    // In a disc's menus only full screen stays.
    if (m_playbackMode == PlaybackMode::Dvd && m_iDVDDomain != DVD_DOMAIN_Title)
      for (size_t i = 0; i < 4; ++i) buttons[i].dwFlags = THBF_DISABLED;
    list->SetProgressState(hwnd, progress);
    // The taskbar makes its own copy of the overlay icon, so this one is destroyed right after the
    // call.
    HICON icon = static_cast<HICON>(::LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(overlay), IMAGE_ICON, 0, 0,
                                                 LR_DEFAULTSIZE));
    list->SetOverlayIcon(hwnd, icon, L"");
    if (icon) ::DestroyIcon(icon);
    UpdateThumbnailClip();
  } else {
    for (THUMBBUTTON& button : buttons) button.dwFlags = THBF_DISABLED;
    list->SetOverlayIcon(hwnd, nullptr, L"");
    list->SetProgressState(hwnd, TBPF_NOPROGRESS);
    UpdateThumbnailClip();
  }
  if (m_taskbarRightToLeft) {
    // Matches the flipped strip: next has picture 4 and becomes 1, where its mirrored picture now
    // lies. Reversing the array moves each id along with its picture, so a button still sends its
    // own command.
    for (THUMBBUTTON& button : buttons) button.iBitmap = 5 - button.iBitmap;
    std::reverse(buttons.begin(), buttons.end());
  }
  return list->ThumbBarUpdateButtons(hwnd, static_cast<UINT>(buttons.size()), buttons.data());
}

// Passing null instead of a rectangle removes the clip and the preview shows the whole window
// again. That happens without loaded media, in full screen, with the setting off, or when the
// video area is empty.
HRESULT CMainFrame::UpdateThumbnailClip() {
  ATL::CComQIPtr<ITaskbarList3> list(m_taskbarList);
  CMouseWndWithArtView* view = GetVideoView();
  if (!list || !GetSafeHwnd() || !view || !view->GetSafeHwnd()) return E_FAIL;
  const CAppSettings* settings = AfxGetAppSettings();
  CRect clip;
  view->GetClientRect(&clip);
  if (settings && settings->HideCaptionMenu == 0) clip.OffsetRect(0, ::GetSystemMetrics(SM_CYMENU));
  const bool separateFullscreen = m_pFullscreenWnd && m_pFullscreenWnd->GetSafeHwnd();
  if (settings && settings->UseWin7TaskBar && GetLoadState() == MediaLoadState::Loaded && !m_fFullScreen &&
      !separateFullscreen && clip.Width() > 0 && clip.Height() > 0)
    return list->SetThumbnailClip(GetSafeHwnd(), &clip);
  return list->SetThumbnailClip(GetSafeHwnd(), nullptr);
}
