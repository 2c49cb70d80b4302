// CMainFrameControls: which of the main window's tool bars show. The user's
// selection is a mask with one bit per tool bar (1 seek bar, 2 controls, 4
// information, 8 statistics, 16 status); applying it in a normal window keeps
// the video area's size, the window growing or shrinking by the bars.
#pragma once

#include <map>

#include "platform/mfc/afxwin.h"

class CMainFrameControls {
 public:
  enum Toolbar : int { kSeekBar = 0, kControls = 1, kInformation = 2, kStatistics = 3, kStatus = 4 };

  explicit CMainFrameControls(CFrameWnd* frame) : m_frame(frame) {}

  // The tool bars by index, made by the main window.
  std::map<int, CControlBar*> m_toolbars;

  // Shows exactly the tool bars of the mask; false when it already did.
  bool ShowToolbars(int mask);
  // The height the existing tool bars of the mask take.
  int GetToolbarsHeight(int mask) const;
  // Applies a selection. Unless the bars lie over the video or the window is
  // maximised, the window's height changes by the change of the bars'
  // height, so that the video area keeps its size. True when something
  // changed.
  bool ApplyVisibleControls(int mask, bool barsOverlayVideo);

  int ShownMask() const { return m_shownMask; }
  int SelectedMask() const { return m_selectedMask; }
  bool IsShown(int index) const { return (m_shownMask & (1 << index)) != 0; }

 private:
  CFrameWnd* m_frame;
  int m_shownMask = 0;
  int m_selectedMask = -1;
};
