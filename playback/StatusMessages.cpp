// The main window's status line: the text pane's update handler and the
// temporary messages other parts of the player post.
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "dialogs/LcdDisplay.h"
#include "mainwindow/MainFrm.h"
#include "panels/WindowTimers.h"

void CMainFrame::ShowStatusMessage(const CStringW& text, UINT ms, bool reveal, bool hold) {
  if (m_pTimerPool) m_pTimerPool->Unsubscribe(kStatusMessageExpiry);
  const CAppSettings* settings = AfxGetAppSettings();
  // Bit 0x10 of the control state keeps hidden controls hidden.
  const bool revealAllowed = !settings || (settings->ControlState & 0x10) == 0;
  m_statusMessages.Show(std::wstring(text.GetString()), reveal, hold, revealAllowed);
  if (m_pTimerPool) {
    m_pTimerPool->Subscribe(
        kStatusMessageExpiry, [this, reveal] { m_statusMessages.Expire(reveal); }, ms);
  }
  // The keyboard display shows every message for as long.
  if (qmv::dialogs::LcdDisplayManager* lcd = Lcd())
    lcd->SetStatusMessage(std::wstring(text.GetString()), static_cast<int>(ms));
}

CStringW CMainFrame::GetStatusLineText() const {
  playback::StatusLineInputs in = m_statusInputs;
  const CAppSettings* settings = AfxGetAppSettings();
  if (settings) {
    in.showLang = settings->ShowLangInStatusbar;
    in.showFps = settings->ShowFPSInStatusbar;
    in.showABMarks = settings->ShowABMarksInStatusbar;
    in.showVideoInfo = settings->ShowVideoInfoInStatusbar;
    in.showAudioFormat = settings->ShowAudioFormatInStatusbar;
  }
  in.loadState = GetLoadState();
  in.errorText = std::wstring(GetLastErrorText().GetString());
  if (in.loadState == MediaLoadState::Loaded) in.graphState = m_cachedState >= 0 ? m_cachedState : GetMediaState();
  in.frameStepping = m_fFrameSteppingActive;
  in.positionA = m_abRepeat.positionA;
  in.positionB = m_abRepeat.positionB;
  in.duration = m_timeDisplay.duration;
  const auto* file = dynamic_cast<const OpenFileData*>(m_pLastOpenRequest.get());
  in.recovery = file && file->recovery;
  return CStringW(playback::StatusLineText(in, m_statusMessages.Current()).c_str());
}

void CMainFrame::OnUpdateStatusLine(CCmdUI* pCmdUI) { pCmdUI->SetText(GetStatusLineText()); }
