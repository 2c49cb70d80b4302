// CPlayerSeekBar: the seek bar along the bottom of the main window. It shows
// the position, the chapter starts and the A-B marks; a click or a drag asks
// the main window for a seek with a posted WM_HSCROLL (wParam 0, lParam this
// bar), snapping to key frames on long files; the time text may sit at one
// end under the modern theme.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "common/EventRouter.h"
#include "panels/BarOwner.h"
#include "platform/comctl/commctrl.h"
#include "platform/mfc/afxext.h"

class CPlayerSeekBar : public CDialogBar {
  DECLARE_DYNAMIC(CPlayerSeekBar)
 public:
  static constexpr UINT kTemplateId = 10022;

  explicit CPlayerSeekBar(IBarOwner* owner);
  ~CPlayerSeekBar() override;

  BOOL Create(CWnd* parent);
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;

  void SetEnabled(bool enabled);
  void SetRange(REFERENCE_TIME start, REFERENCE_TIME stop);
  // Where a seek goes and where the thumb is drawn (the main window passes
  // the same time twice).
  void SetPosition(REFERENCE_TIME position, REFERENCE_TIME drawnPosition);
  void SetPosition(REFERENCE_TIME position) { SetPosition(position, position); }
  REFERENCE_TIME GetPos() const { return m_position; }
  REFERENCE_TIME GetDrawnPos() const { return m_drawnPosition; }
  void GetRange(REFERENCE_TIME& start, REFERENCE_TIME& stop) const {
    start = m_start;
    stop = m_stop;
  }
  bool HasDuration() const { return m_hasDuration; }
  bool IsDraggingThumb() const { return m_draggingThumb; }
  // Chapter starts drawn as ticks; guarded, the main window may set them
  // from its own calls while the bar paints.
  void SetChapters(std::vector<REFERENCE_TIME> chapters);
  void RemoveChapters();
  std::vector<REFERENCE_TIME> GetChapters() const;
  // Takes the status bar's time text when the time shows on the bar.
  void UpdateTimeText();
  CString GetTimeText() const { return m_timeText; }

  // The channel, the thumb and the seekable area in client coordinates.
  CRect GetChannelRect() const;
  CRect GetChannelWithTime() const;
  CRect GetThumbRect() const;
  CRect GetSeekableArea() const;

  // The clock the seek throttle reads (milliseconds); tests give their own.
  std::function<ULONGLONG()> m_tickSource;

  // The tool tip with the time under the mouse: hidden, triggered (shown
  // when timer 1 fires 100 ms after a move), visible (hidden again by timer 1
  // 3000 ms after the last move, by leaving the bar or losing the duration).
  enum TipState : int { kTipHidden = 0, kTipTriggered = 1, kTipVisible = 2 };
  static constexpr UINT_PTR kTipTimer = 1;
  int GetTipState() const { return m_tipState; }
  CString GetTipText() const { return m_tipText; }
  HWND GetTipWindow() const { return m_tip; }
  // The tool tip's text for a time: hours only when there are some, the
  // frame number for frame-counted media, empty for other formats.
  static CString TipTextFor(REFERENCE_TIME time, bars::TimeFormatKind format);

 protected:
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnCaptureChanged(CWnd* window);
  afx_msg BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
  afx_msg void OnXButtonDown(UINT flags, UINT button, CPoint point);
  afx_msg void OnXButtonDblClk(UINT flags, UINT button, CPoint point);
  afx_msg void OnXButtonUp(UINT flags, UINT button, CPoint point);
  afx_msg LRESULT OnThemeChanged();
  afx_msg void OnTimer(UINT_PTR id);
  afx_msg void OnMouseLeave();
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  BarOptions Options() const { return m_owner->BarSettings(); }
  int DpiX() const { return m_owner->BarDpiX(); }
  int DpiY() const { return m_owner->BarDpiY(); }
  bool TimeShown() const;
  void MoveThumb(CPoint point);
  void RequestSeek(REFERENCE_TIME minDistance, ULONGLONG minIntervalMs);
  void InvalidateThumb();
  void EndDrag(bool keepCapture);
  void DrawModern(CDC& dc, const CRect& client);
  void DrawClassic(CDC& dc, const CRect& client);
  void DrawMarks(CDC& dc, const CRect& channel, int top, int bottom, COLORREF chapterColor);
  void DrawTimeText(CDC& dc);
  void MakeTimeFont();
  // At another DPI the time font and the widths measured with it are made again.
  void OnDpiChanged();
  TOOLINFOW TipTool() const;
  void CreateTip();
  void HideTip();
  void SetTipText(CPoint point);
  void PlaceTip();

  IBarOwner* m_owner;
  REFERENCE_TIME m_start = 0, m_stop = 0;
  REFERENCE_TIME m_position = 0;
  REFERENCE_TIME m_drawnPosition = 0;
  bool m_enabled = false;
  bool m_hasDuration = false;
  REFERENCE_TIME m_lastSentPosition = 0;
  HCURSOR m_handCursor = nullptr;
  bool m_draggingThumb = false;
  ULONGLONG m_lastSeekTick = 0;
  bool m_pauseWanted = false;
  bool m_pausedByDrag = false;
  mutable std::mutex m_chapterLock;
  std::vector<REFERENCE_TIME> m_chapters;
  CRect m_lastThumbRect;
  CString m_timeText;
  CFont m_timeFont;
  int m_timeFontHeight = 0;
  int m_templateWidth = 0;
  int m_textWidth = 0;
  CString m_timeTemplate;
  HWND m_tip = nullptr;
  int m_tipState = kTipHidden;
  CPoint m_tipPoint;
  bool m_ignoreLastTipPoint = true;
  CString m_tipText;
  CPoint m_lastMove;
  EventSubscriber m_events;
};
