// COSD: short messages over the video. While no video renderer draws them
// into the picture, the OSD shows them in a window of its own placed over the
// video view, a box in the view's top left or top right corner that goes away
// when its time is up. Over a renderer that blends a bitmap of the
// application's over every picture (the EVR's mixer bitmap), the OSD draws
// its messages, the debug lines and a seek bar into that bitmap instead.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/com/atlbase.h"
#include "platform/dshow/reftime.h"
#include "platform/dshow/vmr9.h"
#include "platform/mf/evr9.h"
#include "platform/mfc/afxwin.h"
#include "platform/text/atlstr.h"

// The settings the OSD reads each time it needs them.
struct OsdSettings {
  int fontSize = 18;         // OSDSize, points
  CString fontName;          // OSDFont
  int transparency = 64;     // OSDTransparency, 0 opaque .. 255
  int border = 1;            // OSDBorder, pixels
  bool fastSeek = true;      // FastSeek
  bool showChapters = true;  // ShowChapters: chapter ticks on the seek bar
};

// What the OSD asks of the main window.
class IOsdOwner {
 public:
  virtual ~IOsdOwner() = default;
  virtual OsdSettings OsdSettingsNow() const = 0;
  // The main window; before Windows 8 nothing shows while it is minimised
  // or hidden.
  virtual HWND OsdMainWindow() const = 0;
  virtual void RepaintVideo(bool force) { (void)force; }
  virtual REFERENCE_TIME NearestKeyFrame(REFERENCE_TIME time) { return time; }
  virtual void SeekToPositionThrottled(REFERENCE_TIME time, bool throttle) {
    (void)time;
    (void)throttle;
  }
};

// The slider's arithmetic: the time under a client x of a slider whose thumb
// is `thumbWidth` wide, clamped to 0..end. -1 when the slider leaves the thumb
// no room to move (no seek).
REFERENCE_TIME OsdTimeAtX(int x, int sliderLeft, int sliderWidth, int thumbWidth, REFERENCE_TIME end);

// Lines of a message: cut at each line feed unless a backslash stands before
// it (the backslash goes), each trimmed of white space at both ends.
std::vector<CString> SplitOsdLines(const CString& text);

class COSD : public CWnd {
  DECLARE_DYNAMIC(COSD)
 public:
  enum Mode : int { kNone = 0, kMixerBitmap = 1, kRendererOsd = 2, kWindow = 3 };
  enum Position : int { kNoMessage = 0, kTopLeft = 1, kTopRight = 2, kDebug = 3 };
  static constexpr UINT kHideMessage = WM_APP + 14;
  static constexpr UINT kRedrawMessage = WM_APP + 15;
  static constexpr size_t kMaxDebugLines = 20;
  static constexpr COLORREF kColorKey = RGB(255, 0, 255);

  explicit COSD(IOsdOwner& owner);
  ~COSD() override;

  // The OSD window over the view: layered, clicks go through to the view.
  bool CreateOverView(CWnd* view);
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL PreTranslateMessage(MSG* msg) override;

  void StartAsWindow(CWnd* view);
  // Draws into the renderer's bitmap over `videoWindow`; only the EVR's
  // interface makes anything show (the VMR-9's is given the bitmap too).
  void StartWithMixerBitmap(CWnd* videoWindow, IVMRMixerBitmap9* vmr, IMFVideoMixerBitmap* evr, bool showSeekBar);
  void Stop();

  // Duration -1 keeps the message until it is replaced or cleared; font size
  // 0 is the OSDSize setting, others are kept within 8..40 points; an empty
  // font name is the OSDFont setting. A low-priority message gives way to a
  // normal one still on show.
  void DisplayMessage(int position, const CString& text, int durationMs = 3000, int fontSize = 0,
                      const CString& fontName = CString(), bool lowPriority = false);
  void DebugMessage(const CString& text);
  void ClearMessage(bool hideOnly = false, bool repaint = true);
  // After the renderer made its device again (the main window hid the OSD
  // with ClearMessage(true) first): what was shown shows again.
  void ShowAgainAfterReset();
  void EnableShowMessage(bool enabled = true) { m_showMessages = enabled; }

  // Chapter starts, drawn as ticks on the seek bar over the renderer's
  // picture; guarded apart, as the main window sets them from its own calls.
  void SetChapters(std::vector<REFERENCE_TIME> chapters);
  void SetSeekRange(REFERENCE_TIME end);
  void SetSeekPosition(REFERENCE_TIME position);
  REFERENCE_TIME SeekPosition() const { return m_seekPosition; }
  REFERENCE_TIME SeekRangeEnd() const { return m_seekEnd; }
  // The slider's place in client coordinates (the renderer's drawing modes
  // lay it out).
  void SetSlider(const CRect& slider) { m_slider = slider; }
  // Seeks to the time under the slider's client x.
  void SeekToX(int x);

  void UpdateColors();
  void OnVideoResize();
  // Shows the current message in the OSD window, placed over the view.
  void DrawWindow();
  // Composes the renderer's bitmap again and hands it over.
  void RedrawBitmap();

  // The seek bar in the renderer's bitmap, driven by the video area's mouse
  // handling with client points of the video window. Each returns whether
  // the OSD took the mouse.
  bool HandleMouseMove(CPoint point);
  void HandleMouseLeave();
  bool HandleLButtonDown(CPoint point);
  bool HandleLButtonUp(CPoint point);
  CRect SeekBarRect() const { return m_seekBarRect; }
  CRect SliderRect() const { return m_slider; }
  bool IsSeekBarVisible() const { return m_seekBarVisible; }

  // The screen rectangle of the view the OSD window sits on.
  void SetHostRect(const CRect& rect) { m_hostRect = rect; }

  // What tests and the main window read back.
  int GetMode() const { return m_mode; }
  CString GetMessageText() const { return m_message; }
  int GetMessagePosition() const { return m_messagePosition; }
  bool IsHideTimerArmed() const { return m_hideTimerArmed.load(); }
  const std::deque<CString>& DebugLines() const { return m_debugLines; }
  int MessageFontSize() const { return m_fontSize; }
  COLORREF BackgroundColor() const { return m_colors.background; }
  COLORREF BorderColor() const { return m_colors.border; }
  COLORREF TextColor() const { return m_colors.text; }
  COLORREF DebugBackgroundColor() const { return m_colors.debugBackground; }
  COLORREF BarColor() const { return m_colors.bar; }
  COLORREF CursorColor() const { return m_colors.cursor; }

  static void CALLBACK HideTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);

 protected:
  afx_msg LRESULT OnHideMessage(WPARAM, LPARAM);
  afx_msg LRESULT OnRedrawMessage(WPARAM, LPARAM);
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  DECLARE_MESSAGE_MAP()

 private:
  struct Colors {
    COLORREF background = RGB(0x20, 0x28, 0x30);
    COLORREF border = RGB(0x30, 0x38, 0x3E);
    COLORREF text = RGB(0xE0, 0xE0, 0xE0);
    COLORREF bar = RGB(0x40, 0x48, 0x50);
    COLORREF cursor = RGB(0xC0, 0xC8, 0xD0);
    COLORREF debugBackground = RGB(0x80, 0x88, 0x90);
  };

  bool MainWindowShows() const;
  void CreateMessageFont();
  void StartHideTimer(int durationMs);
  void KillHideTimer();
  void ShowOsdWindow();
  void FillBackground(HDC dc, const CRect& rect);
  int TakeDpi(CWnd* window) const;
  void ResolveFont(int fontSize, const CString& fontName);
  // What every start shares: the mode's window and interfaces, its DPI and
  // font, and no message.
  void Begin(int mode, CWnd* window, IVMRMixerBitmap9* vmr, IMFVideoMixerBitmap* evr);
  void ResetMessageState();
  bool DrawsIntoBitmap() const { return m_mode == kMixerBitmap && m_evrBitmap; }
  void CalcDrawArea();
  void LayoutSeekBar();
  void UpdateBitmap();
  void DeleteBitmap();
  void DrawSeekBar();
  void DrawChapterTicks(HDC dc, HBRUSH brush);
  void DrawMessageBox();
  void DrawDebugLines();
  CRect ThumbRect() const;

  IOsdOwner& m_owner;
  CComPtr<IVMRMixerBitmap9> m_vmrBitmap;
  CComPtr<IMFVideoMixerBitmap> m_evrBitmap;
  CWnd* m_videoWindow = nullptr;
  int m_dpiX = 96;
  int m_dpiY = 96;
  mutable std::recursive_mutex m_lock;
  Colors m_colors;
  CString m_fontName;
  int m_fontSize = 0;
  CFont m_messageFont;
  bool m_showMessages = true;
  CRect m_hostRect;
  int m_mode = kNone;
  CString m_message;
  int m_messagePosition = kNoMessage;
  std::deque<CString> m_debugLines;
  UINT m_windowFlags = SWP_NOACTIVATE | SWP_NOREDRAW | SWP_ASYNCWINDOWPOS;
  // What the window shows now, so that an unchanged message is not redrawn.
  CRect m_drawnHostRect;
  CString m_drawnMessage;
  int m_drawnPosition = kNoMessage;
  CString m_drawnFontName;
  int m_drawnFontSize = 0;
  REFERENCE_TIME m_seekEnd = 0;
  REFERENCE_TIME m_seekPosition = 0;
  CRect m_slider;
  int m_thumbWidth = 8;
  // The renderer's bitmap: a top-down 32-bit DIB section the size of the
  // video rectangle, selected into a memory DC whose origin is the client
  // area's.
  HDC m_memoryDc = nullptr;
  HBITMAP m_dib = nullptr;
  HGDIOBJ m_oldDibBitmap = nullptr;
  BITMAP m_bitmapInfo{};
  VMR9AlphaBitmap m_vmrParams{};
  MFVideoAlphaBitmap m_evrParams{};
  COLORREF m_bitmapColorKey = 0;
  CRect m_clientRect;
  CRect m_videoRect;
  CRect m_seekBarRect;
  CRect m_timeRect;
  int m_timeFontHeight = 0;
  CFont m_timeFont;
  int m_thumbHeight = 20;
  int m_tickHeight = 10;
  int m_tickWidth = 4;
  bool m_showSeekBar = false;
  bool m_seekBarVisible = false;
  bool m_dragging = false;
  int m_lastDragX = -1;
  bool m_lowPriority = false;
  std::atomic<bool> m_hideTimerArmed{false};
  // Taken inside m_lock, never the other way round.
  mutable std::mutex m_chapterLock;
  std::vector<REFERENCE_TIME> m_chapters;
};
