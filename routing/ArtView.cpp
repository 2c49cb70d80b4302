/*
 * Paints the background of the player's view: cover art or a logo while no video shows, black
 * around a playing video, and a lyrics pane below either. The setters for art, lyrics and playback
 * position only change the stored state and ask for a repaint; the drawing itself happens when the
 * background is erased. Whether the pane shows is decided in one place, and layout, painting and
 * the mouse wheel all go by that answer. The art is kept twice, as loaded and scaled to its box,
 * and the scaled copy is made again when it no longer fits.
 */
#include "routing/ArtView.h"

#include <cstring>

#include "app/AppProfile.h"
#include "app/AppSettings.h"
#include "app/Edition.h"
#include "app/VendrakeApp.h"
#include "panels/MonitorColorProfile.h"
#include "routing/LyricsLoader.h"
#include "theme/Dpi.h"
#include "theme/ThemeSettings.h"

namespace {

constexpr wchar_t kProfileSection[] = L"QMV-SENQ";

// Measures the font selected in the device context, so the lyrics font has to be selected first.
// At 96 DPI a font 15 pixels high gives 15 + 8 = 23, while the lower limit of 20 holds for smaller
// ones.
int LineHeight(CDC* dc, int dpi) {
  TEXTMETRICW metrics{};
  dc->GetTextMetrics(&metrics);
  return std::max(MulDiv(20, dpi, 96), int(metrics.tmHeight) + MulDiv(8, dpi, 96));
}

}  // namespace

IMPLEMENT_DYNAMIC(CMouseWndWithArtView, CWnd)

BEGIN_MESSAGE_MAP(CMouseWndWithArtView, CWnd)
ON_WM_ERASEBKGND()
ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

CMouseWndWithArtView::CMouseWndWithArtView(IArtViewOwner* owner) : m_owner(owner) {
  m_showLyrics = AppGetProfileInt(kProfileSection, L"ShowLyrics", 1) != 0;
  // Loads the logo at once, so there is a picture before any art arrives. No window exists yet, so
  // nothing is repainted.
  SetArtBitmap(nullptr);
}

CMouseWndWithArtView::~CMouseWndWithArtView() = default;

// An empty path or a file that does not load both lead to the logo. Detach gives up the bitmap,
// which SetArtBitmap then owns.
void CMouseWndWithArtView::LoadArtFromFile(const CStringW& path) {
  CQMVPngImage image;
  SetArtBitmap(!path.IsEmpty() && image.LoadFromFile(path) ? image.Detach() : nullptr);
}

void CMouseWndWithArtView::SetArtFromData(std::vector<BYTE> bytes) {
  CQMVPngImage image;
  SetArtBitmap(image.LoadFromBuffer(bytes.data(), bytes.size()) ? image.Detach() : nullptr);
}

// Takes ownership of the bitmap; null means no art and selects the logo. The scaled copy has to go
// too: drawing checks only its size and depth, so a new picture of equal size would otherwise show
// the old one.
void CMouseWndWithArtView::SetArtBitmap(HBITMAP bitmap) {
  if (!m_art.IsNull()) m_art.Destroy();
  if (!m_scaledArt.IsNull()) m_scaledArt.Destroy();
  m_hasArt = bitmap != nullptr;
  if (bitmap) {
    m_art.Attach(bitmap);
  } else {
    CAppSettings* settings = AfxGetAppSettings();
    if (!settings || !settings->LogoExt || !m_art.LoadFromFile(CStringW(settings->LogoFile))) {
      // A custom logo that cannot be loaded is switched off and its path cleared, so later calls
      // go straight to the built-in one.
      if (settings) {
        settings->LogoExt = false;
        settings->LogoFile.Empty();
      }
      LoadBuiltInLogo(settings);
    }
  }
  if (GetSafeHwnd()) Repaint(true);
}

// The settings may be null, which counts as no choice. A LogoID2 of -1 also stands for no choice.
void CMouseWndWithArtView::LoadBuiltInLogo(CAppSettings* settings) {
  if (!IsSecondEdition()) {
    if (!m_art.LoadFromResource(kBuiltInLogoResource) && settings) settings->LogoID2 = -1;
    return;
  }
  // QMV-ZUreda shows the logo the user chose, else the one of its look; one
  // it does not have falls back to the classic logo for good.
  const int chosen = settings ? settings->LogoID2 : -1;
  const UINT logo = chosen != -1          ? static_cast<UINT>(chosen)
                    : IsThemedDrawingOn() ? kThemedLogoResource
                                          : kBuiltInLogoResource;
  if (m_art.LoadFromResource(logo)) return;
  if (settings) settings->LogoID2 = -1;
  m_art.LoadFromResource(kBuiltInLogoResource);
}

void CMouseWndWithArtView::LookUpLyrics(const CStringW& mediaPath, IFilterGraph* graph) {
  m_lyrics = LyricsDocument{};
  m_lyricsSource.Empty();
  try {
    LoadLyricsForMedia(mediaPath, graph, m_lyrics, m_lyricsSource);
  } catch (...) {
    // Drops whatever was read before the exception, so a failed lookup looks the same as finding
    // no lyrics.
    m_lyrics = LyricsDocument{};
    m_lyricsSource.Empty();
  }
  m_positionMs = 0;
  m_scrollOffset = 0;
  if (GetSafeHwnd()) Repaint(false);
}

// Leaves the playback position alone, so lyrics loaded in the middle of a song are highlighted at
// the right line from the start.
void CMouseWndWithArtView::SetLyrics(const LyricsDocument& lyrics, const CStringW& source) {
  m_lyrics = lyrics;
  m_lyricsSource = source;
  m_scrollOffset = 0;
  if (GetSafeHwnd()) Repaint(false);
  // The call flips the state, so it may be made only while the lyrics are off; otherwise it would
  // hide the text just loaded.
  if (!m_showLyrics) SetLyricsVisible();
}

// Toggles, whatever the name suggests, and stores the new state in the profile. A loaded video is
// laid out again by the owner because the pane takes room from it; for audio a repaint is enough.
void CMouseWndWithArtView::SetLyricsVisible() {
  m_showLyrics = !m_showLyrics;
  AppWriteProfileInt(kProfileSection, L"ShowLyrics", m_showLyrics ? 1 : 0);
  if (!m_scaledArt.IsNull()) m_scaledArt.Destroy();
  if (m_owner && m_owner->ArtViewLoadState() == MediaLoadState::Loaded && !m_owner->ArtViewAudioOnly())
    m_owner->ArtViewLayoutVideo();
  if (GetSafeHwnd()) Repaint(true);
}

void CMouseWndWithArtView::SetPlaybackPosition(REFERENCE_TIME position) {
  // REFERENCE_TIME counts units of 100 ns, 10000 to the millisecond: 25000000 becomes 2500. Zero
  // and negative positions count as the start.
  const LONGLONG ms = position < 1 ? 0 : position / 10000;
  // Compares the line at the old position with the one at the new, so the new position may be
  // stored only afterwards. Only a change of line repaints the pane, and it also undoes the
  // reader's scrolling.
  if (FindLyricLine(m_lyrics, m_positionMs) != FindLyricLine(m_lyrics, ms)) {
    m_scrollOffset = 0;
    if (IsLyricsPaneShown() && GetSafeHwnd()) Repaint(false);
  }
  m_positionMs = ms;
}

bool CMouseWndWithArtView::IsLyricsPaneShown() const {
  // QMV-ZUreda's view has no lyrics pane: the picture takes the whole view.
  if (IsSecondEdition()) return false;
  // The owner is tested before it is used. The callers rely on this: once the answer is true they
  // use m_owner without a test of their own.
  return m_showLyrics && m_owner && !m_owner->ArtViewFullscreenOpen() &&
         m_owner->ArtViewLoadState() == MediaLoadState::Loaded && m_owner->ArtViewPlaysFile();
}

// Empty when there is no pane or no window. For audio the pane takes the lower two fifths, so in a
// view 500 high it starts at 300; the art area in DrawArtAndLyrics uses the same fraction and has
// to change with it.
CRect CMouseWndWithArtView::LyricsPaneRect() const {
  if (!IsLyricsPaneShown() || !GetSafeHwnd()) return CRect();
  CRect client;
  GetClientRect(&client);
  if (m_owner->ArtViewAudioOnly())
    return CRect(client.left, client.top + 3 * client.Height() / 5, client.right, client.bottom);
  const ArtViewLayout layout = ComputeArtViewLayout(client.Width(), client.Height(), true);
  CRect pane(layout.lyrics.x, layout.lyrics.y, layout.lyrics.x + layout.lyrics.width,
             layout.lyrics.y + layout.lyrics.height);
  pane.OffsetRect(client.TopLeft());
  return pane;
}

// Uses the same layout as the lyrics pane, so the two rectangles belong together. Without a pane,
// or with audio only, it is the whole client area.
CRect CMouseWndWithArtView::VideoArea() const {
  CRect client;
  if (!GetSafeHwnd()) return client;
  GetClientRect(&client);
  if (!IsLyricsPaneShown() || m_owner->ArtViewAudioOnly()) return client;
  const ArtViewLayout layout = ComputeArtViewLayout(client.Width(), client.Height(), true);
  CRect box(layout.art.x, layout.art.y, layout.art.x + layout.art.width, layout.art.y + layout.art.height);
  box.OffsetRect(client.TopLeft());
  return box;
}

void CMouseWndWithArtView::Repaint(bool erase) {
  RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL CMouseWndWithArtView::OnEraseBkgnd(CDC* dc) { return DrawArtAndLyrics(dc); }

BOOL CMouseWndWithArtView::DrawArtAndLyrics(CDC* dc) {
  if (!dc) return FALSE;
  CRect client;
  GetClientRect(&client);
  const bool paneShown = IsLyricsPaneShown();
  const MediaLoadState state = m_owner ? m_owner->ArtViewLoadState() : MediaLoadState::Closed;
  if (m_owner && state != MediaLoadState::Closed && !m_owner->ArtViewFullscreenOpen() && !m_owner->ArtViewAudioOnly()) {
    // Video plays: everything but the video black, and the lyrics under it.
    const int saved = dc->SaveDC();
    // Takes the video's rectangle out of the clip region, so the black fill cannot cover the
    // picture. RestoreDC gives the caller its clipping back.
    dc->ExcludeClipRect(&m_videoRect);
    dc->FillSolidRect(&client, RGB(0, 0, 0));
    if (paneShown) DrawLyricsPane(dc, LyricsPaneRect());
    dc->RestoreDC(saved);
    return TRUE;
  }

  dc->FillSolidRect(&client, RGB(16, 16, 18));
  CRect area = client;
  if (paneShown) {
    area.bottom = client.top + 3 * client.Height() / 5;
    DrawLyricsPane(dc, LyricsPaneRect());
  }
  if (m_art.IsNull()) return TRUE;
  const ArtViewRect box =
      CoverArtBox({area.left, area.top, area.Width(), area.Height()}, m_art.GetWidth(), m_art.GetHeight());
  if (box.width < 1 || box.height < 1) return TRUE;
  // At least 24 bits, because the blended colours of a smooth reduction may be missing from a
  // palette.
  const int bpp = std::max(24, m_art.GetBPP());
  // Scaling is done only when the box or the depth has changed; other repaints just copy the
  // finished bitmap.
  if (m_scaledArt.IsNull() || m_scaledArt.GetWidth() != box.width || m_scaledArt.GetHeight() != box.height ||
      m_scaledArt.GetBPP() != bpp) {
    if (!m_scaledArt.IsNull()) m_scaledArt.Destroy();
    if (m_scaledArt.Create(box.width, box.height, bpp)) {
      HDC target = m_scaledArt.GetDC();
      ::SetStretchBltMode(target, HALFTONE);
      m_art.StretchBlt(target, 0, 0, box.width, box.height, 0, 0, m_art.GetWidth(), m_art.GetHeight(), SRCCOPY);
      m_scaledArt.ReleaseDC();
      const CAppSettings* settings = AfxGetAppSettings();
      // Applied to the scaled copy and only when that is made, so m_art keeps its own colours and
      // no profile is applied twice.
      if (settings && settings->LogoColorProfile) ApplyMonitorIcmProfile(GetSafeHwnd(), m_scaledArt);
    }
  }
  if (!m_scaledArt.IsNull()) m_scaledArt.BitBlt(dc->GetSafeHdc(), box.x, box.y, SRCCOPY);
  return TRUE;
}

void CMouseWndWithArtView::DrawLyricsPane(CDC* dc, const CRect& rect) {
  // Sizes follow the view's own DPI: the device context may be a memory one,
  // or the screen's at the system's DPI, while the view sits on another monitor.
  int dpi = GetSafeHwnd() ? GetWindowDpi(GetSafeHwnd()) : 0;
  if (dpi <= 0) dpi = USER_DEFAULT_SCREEN_DPI;
  // A pane too small for a line of text is left undrawn. The limits grow with the DPI: at 192 it
  // needs more than 46 pixels of height and at least 80 of width.
  if (!dc || rect.Height() <= MulDiv(23, dpi, 96) || rect.Width() < MulDiv(40, dpi, 96)) return;
  dc->FillSolidRect(&rect, RGB(24, 24, 28));
  CRect inner = rect;
  inner.DeflateRect(MulDiv(16, dpi, 96), MulDiv(6, dpi, 96));
  const int oldMode = dc->SetBkMode(TRANSPARENT);
  LOGFONTW face{};
  // A negative height asks for the size of the characters without the internal leading. At 96 DPI,
  // 11 points give -15.
  face.lfHeight = -MulDiv(11, dpi, 72);  // 11 points
  face.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(face.lfFaceName, L"Segoe UI", LF_FACESIZE - 1);
  CFont font;
  font.CreateFontIndirect(&face);
  CFont* oldFont = dc->SelectObject(&font);
  const int lineHeight = LineHeight(dc, dpi);

  const bool timed = !m_lyrics.timedLines.empty();
  CRect heading(inner.left, inner.top, inner.right, inner.top + lineHeight);
  dc->SetTextColor(RGB(150, 150, 158));
  dc->DrawText(timed ? L"Synchronized lyrics" : L"Lyrics", &heading,
               DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);

  CRect list(inner.left, heading.bottom, inner.right, inner.bottom);
  const int count = LyricsLineCount(m_lyrics);
  const int current = FindLyricLine(m_lyrics, m_positionMs);
  // At least one row, even when the list is lower than a line. A list of 200 pixels with lines of
  // 23 shows 8 rows, and the partial ninth is left out.
  const int visible = std::max(1, list.Height() / lineHeight);
  const int first = FirstVisibleLyricLine(count, current, visible, m_scrollOffset);
  // DT_NOPREFIX keeps an ampersand in the lyrics from being taken as an underline mark.
  const UINT centred = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX;
  if (count == 0) {
    dc->SetTextColor(RGB(165, 165, 172));
    dc->DrawText(L"No local lyrics found. Load .lrc, .srt or .txt from File.", &list, centred);
  }
  for (int row = 0; row < visible && first + row < count; ++row) {
    const int index = first + row;
    CRect line(list.left, list.top + row * lineHeight, list.right, list.top + (row + 1) * lineHeight);
    // Only timed lyrics have a current line to highlight; plain text is drawn in one colour.
    dc->SetTextColor(timed && index == current ? RGB(245, 205, 100) : RGB(195, 195, 202));
    const CStringW& text = timed ? m_lyrics.timedLines[size_t(index)].text : m_lyrics.plainLines[size_t(index)];
    dc->DrawText(text, &line, centred);
  }
  // The old font goes back before the local CFont is destroyed, since a font must not be deleted
  // while it is selected.
  dc->SelectObject(oldFont);
  dc->SetBkMode(oldMode);
}

// The wheel message gives screen coordinates, so the point is converted before it is compared with
// the pane. Over the pane the lyrics scroll and the message ends here; elsewhere, or without a
// pane, the base class gets it.
BOOL CMouseWndWithArtView::OnMouseWheel(UINT flags, short delta, CPoint point) {
  ScreenToClient(&point);
  const CRect pane = LyricsPaneRect();
  if (!pane.IsRectEmpty() && pane.PtInRect(point)) {
    m_scrollOffset = ScrollLyricsByWheel(m_scrollOffset, delta, LyricsLineCount(m_lyrics));
    Repaint(false);
    return TRUE;
  }
  return CWnd::OnMouseWheel(flags, delta, point);
}
