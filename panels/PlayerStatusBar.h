// CPlayerStatusBar: the bar along the bottom of the main window with the
// status text on the left and the playback time on the right, drawn white on
// black. A click on the time switches between elapsed and remaining time;
// elsewhere a press drags the main window by its bar. The main player draws
// the audio's channel count at the right end; the second player shows one of
// three pictures there instead (no audio, one channel, two or more).
#pragma once

#include <memory>

#include "common/EventRouter.h"
#include "panels/BarOwner.h"
#include "platform/mfc/afxext.h"
#include "theme/ThemeWidgets.h"

class CPlayerStatusBar : public CDialogBar {
  DECLARE_DYNAMIC(CPlayerStatusBar)
 public:
  static constexpr UINT kTemplateId = 10021;
  static constexpr UINT kTypeControlId = 11260;
  static constexpr UINT kStatusLabelId = 12026;
  static constexpr UINT kTimeLabelId = 12027;

  explicit CPlayerStatusBar(IBarOwner* owner);
  ~CPlayerStatusBar() override;

  BOOL Create(CWnd* parent);
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  CSize CalcFixedLayout(BOOL bStretch, BOOL bHorz) override;

  void SetStatusMessage(const CString& text);
  void SetTimeText(const CString& text);
  CString GetStatusMessage() const;
  CString GetTimeText() const;
  // Formats the position and the duration by the time format and shows them.
  void SetPlaybackTime(REFERENCE_TIME position, REFERENCE_TIME duration, bool highPrecision,
                       bars::TimeFormatKind format);
  REFERENCE_TIME GetLastPosition() const { return m_lastPosition; }
  REFERENCE_TIME GetLastDuration() const { return m_lastDuration; }
  // -1 no media, 0 no audio, else the number of audio channels.
  void SetAudioChannels(int channels);
  // The second player's picture at the right end: a bitmap resource of the
  // program (kNoAudioBitmap, kMonoBitmap, kChannelsBitmap), 0 for none.
  static constexpr UINT kNoAudioBitmap = 202;
  static constexpr UINT kMonoBitmap = 203;
  static constexpr UINT kChannelsBitmap = 204;
  void SetStatusBitmap(UINT id);
  UINT GetStatusBitmapId() const { return m_bitmapId; }
  // How often a picture was loaded (a repeated request loads nothing).
  int StatusBitmapLoads() const { return m_bitmapLoads; }
  int GetAudioChannels() const { return m_channels; }
  // Empties both texts and forgets the channels (media closed).
  void Clear();

  void Relayout();
  // Where the time label was put, in client coordinates (left -1 before the
  // first layout).
  CRect GetTimeRect() const { return m_timeRect; }
  CRect GetIconArea() const { return m_iconArea; }
  CStatusLabel& StatusLabel() { return *m_status; }
  CStatusLabel& TimeLabel() { return *m_time; }

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT lpcs);
  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnPaint();
  afx_msg BOOL OnEraseBkgnd(CDC* dc);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
  DECLARE_MESSAGE_MAP()

 private:
  int IconAreaWidth();
  // Both labels' fonts for the main window's new DPI, and the layout again.
  void OnDpiChanged();
  CString ChannelText() const;

  IBarOwner* m_owner;
  CStatic m_type;
  std::unique_ptr<CStatusLabel> m_status;
  std::unique_ptr<CStatusLabel> m_time;
  CRect m_iconArea;
  int m_channels = -1;
  REFERENCE_TIME m_lastPosition = 0;
  REFERENCE_TIME m_lastDuration = 0;
  CRect m_timeRect{-1, 0, -1, 0};
  int m_creationDpi = 0;
  UINT m_bitmapId = 0;
  HBITMAP m_bitmap = nullptr;
  SIZE m_bitmapSize{};
  int m_bitmapLoads = 0;
  EventSubscriber m_events;
};
