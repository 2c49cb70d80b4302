#include "panels/ControlsLayout.h"

bool CMainFrameControls::ShowToolbars(int mask) {
  if (mask == m_shownMask) return false;
  for (const auto& [index, bar] : m_toolbars) {
    if (!bar || !bar->GetSafeHwnd()) continue;
    m_frame->ShowControlBar(bar, (mask & (1 << index)) != 0, TRUE);
  }
  m_shownMask = mask;
  return true;
}

int CMainFrameControls::GetToolbarsHeight(int mask) const {
  int height = 0;
  for (const auto& [index, bar] : m_toolbars)
    if (bar && bar->GetSafeHwnd() && (mask & (1 << index))) height += bar->CalcFixedLayout(TRUE, TRUE).cy;
  return height;
}

bool CMainFrameControls::ApplyVisibleControls(int mask, bool barsOverlayVideo) {
  if (mask == m_selectedMask || barsOverlayVideo || m_frame->IsZoomed() || m_selectedMask < 0) {
    const bool changed = ShowToolbars(mask);
    m_selectedMask = mask;
    return changed;
  }
  // The video area keeps its size: the window gives up the old bars' height
  // and takes the new ones'.
  CRect window;
  m_frame->GetWindowRect(&window);
  window.bottom -= GetToolbarsHeight(m_selectedMask);
  const bool changed = ShowToolbars(mask);
  m_selectedMask = mask;
  window.bottom += GetToolbarsHeight(mask);
  m_frame->MoveWindow(&window, TRUE);
  return changed;
}
