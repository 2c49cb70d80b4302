// CPreView: the small pop-up over the seek bar that shows, while the mouse
// hovers it, the frame at the hovered time (drawn by the main window's
// second, paused graph into the view) and the time text below it.
#pragma once

#include "panels/PngImage.h"
#include "platform/mfc/afxwin.h"
#include "platform/text/atlstr.h"

// What the preview asks of the main window.
class IPreviewOwner {
 public:
  virtual ~IPreviewOwner() = default;
  // The video's size as shown (turned by 90 or 270 degrees: swapped); a
  // width of 0 when there is no picture.
  virtual SIZE PreviewVideoSize() const = 0;
  // The main window's vertical DPI.
  virtual int PreviewDpiY() const = 0;
  // Whether the modern theme's colours paint the window.
  virtual bool PreviewModernTheme() const = 0;
  // The window was shown: place it and fit the preview video into the view.
  virtual void LayOutPreview() = 0;
  // The view is to be painted: the preview's renderer draws its last
  // picture again, when it has one.
  virtual void RepaintPreview(HWND view, HDC dc) = 0;
};

// The child that holds the preview video. After each showing it paints the
// logo once, on black, until the preview's renderer draws over it.
class CPreviewView : public CWnd {
 public:
  IPreviewOwner* m_owner = nullptr;
  bool m_showLogo = false;
  CQMVPngImage m_logo;
  static constexpr UINT kLogoResource = 20067;

 protected:
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  DECLARE_MESSAGE_MAP()
};

class CPreView : public CWnd {
 public:
  explicit CPreView(IPreviewOwner& owner);
  ~CPreView() override;

  // The hidden pop-up, child of `parent`; false when it cannot be made.
  bool CreatePreview(CWnd* parent);
  // The caption's text; the caption is drawn again even when the text stays.
  virtual void SetTimeText(const CStringW& text);
  const CStringW& GetTimeText() const { return m_caption; }
  // Sizes the window for the video and the monitor (see the .cpp).
  void UpdateWindowSize();
  // The share of the monitor in percent the video area may take.
  void SetRelativeSize(int percent) { m_relativeSize = percent; }
  int GetRelativeSize() const { return m_relativeSize; }
  CPreviewView& View() { return m_view; }
  const CRect& VideoRect() const { return m_videoRect; }
  int CaptionHeight() const { return m_captionHeight; }
  CRect CaptionRect() const;

  static constexpr int kBorder = 1;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnPaint();
  afx_msg void OnShowWindow(BOOL show, UINT status);
  DECLARE_MESSAGE_MAP()

 private:
  IPreviewOwner& m_owner;
  CWnd* m_parent = nullptr;  // the main window it floats over
  int m_captionHeight = 20;
  int m_relativeSize = 15;
  CStringW m_caption;
  CPreviewView m_view;
  CRect m_videoRect;
  CFont m_font;
};
