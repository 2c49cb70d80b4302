// The view under the video area: the cover art of the playing file (or the
// logo) on a dark background when no video is shown, and below the art or the
// video a pane with the file's lyrics, the current line highlighted.
#pragma once

#include <vector>

#include "mainwindow/MainFrm.h"
#include "panels/PngImage.h"
#include "platform/mfc/afxwin.h"
#include "platform/mfc/atlimage.h"
#include "routing/ArtViewLayout.h"

class CAppSettings;

// What the view asks of the main window.
class IArtViewOwner {
 public:
  virtual ~IArtViewOwner() = default;
  virtual MediaLoadState ArtViewLoadState() const = 0;
  virtual bool ArtViewAudioOnly() const = 0;
  virtual bool ArtViewFullscreenOpen() const = 0;
  // A file plays (not a disc, a device or a channel): only a file has lyrics.
  virtual bool ArtViewPlaysFile() const { return true; }
  // Moves the video into or out of the art rectangle.
  virtual void ArtViewLayoutVideo() {}
};

// The resource id of the built-in logo ("PNG"), shown without a cover unless
// the settings name a logo file of the user's.
constexpr UINT kBuiltInLogoResource = 209;
// QMV-ZUreda's logo for the themed look.
constexpr UINT kThemedLogoResource = 24050;

class CMouseWndWithArtView : public CWnd {
  DECLARE_DYNAMIC(CMouseWndWithArtView)
 public:
  explicit CMouseWndWithArtView(IArtViewOwner* owner);
  ~CMouseWndWithArtView() override;

  void LoadArtFromFile(const CStringW& path);
  void SetArtFromData(std::vector<BYTE> bytes);
  // Takes the bitmap over; null shows the logo: the settings' logo file when
  // they ask for it and it loads, else the built-in one.
  void SetArtBitmap(HBITMAP bitmap);
  bool HasArt() const { return m_hasArt; }
  // The cover's own size; empty while the logo is shown.
  CSize ArtSize() const { return m_hasArt && !m_art.IsNull() ? CSize(m_art.GetWidth(), m_art.GetHeight()) : CSize(); }

  void LookUpLyrics(const CStringW& mediaPath, IFilterGraph* graph);
  // A document the user chose ("Load lyrics..."): replaces the lyrics and
  // shows the pane.
  void SetLyrics(const LyricsDocument& lyrics, const CStringW& source);
  const LyricsDocument& Lyrics() const { return m_lyrics; }
  const CStringW& LyricsSource() const { return m_lyricsSource; }
  void SetLyricsVisible();
  bool IsLyricsVisible() const { return m_showLyrics; }
  // The main window's timer: the playback position (100 ns units).
  void SetPlaybackPosition(REFERENCE_TIME position);
  void SetVideoRect(const CRect& rect) { m_videoRect = rect; }
  // Where the video is shown in the client area.
  const CRect& VideoRect() const { return m_videoRect; }
  int ScrollOffset() const { return m_scrollOffset; }

  BOOL DrawArtAndLyrics(CDC* dc);
  void DrawLyricsPane(CDC* dc, const CRect& rect);
  // The pane's rectangle in the client area, empty when it is not shown.
  CRect LyricsPaneRect() const;
  // Where a picture goes in the client area: the whole of it, or, with the
  // lyrics pane under the picture, the 16:9 box above the pane.
  CRect VideoArea() const;

 protected:
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg BOOL OnMouseWheel(UINT flags, short delta, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  bool IsLyricsPaneShown() const;
  void LoadBuiltInLogo(CAppSettings* settings);
  void Repaint(bool erase);

  IArtViewOwner* m_owner;
  CQMVPngImage m_art;
  CImage m_scaledArt;
  bool m_hasArt = false;
  CRect m_videoRect;
  LyricsDocument m_lyrics;
  CStringW m_lyricsSource;
  LONGLONG m_positionMs = 0;
  int m_scrollOffset = 0;
  bool m_showLyrics = true;
};
