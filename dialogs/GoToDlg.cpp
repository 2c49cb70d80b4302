/*
 * Turns typed text into a position in 100-ns units. OnInitDialog fills both edits from m_time; a
 * Go button or Enter runs OnGoTime or OnGoFrame, which read the edits back, parse them, store the
 * result in m_time and finish in OnOK, where it is compared with the duration. Text that does not
 * parse brings a warning and leaves m_time and the dialog as they were. Each attempt also records
 * in the profile which edit was used, and that edit gets the focus next time.
 */
#include "dialogs/GoToDlg.h"

#include <cmath>
#include <cwchar>

IMPLEMENT_DYNAMIC(CGoToDlg, CQMVThemeDialog)

namespace {

constexpr LPCWSTR kSettings = L"Settings";
constexpr LPCWSTR kLastUsed = L"GoToLastUsed";
constexpr LPCWSTR kFps = L"GoToFPS";
constexpr REFERENCE_TIME kOneHour = 36'000'000'000LL;
// The frame part of the template starts below this, in dialog units.
constexpr int kTemplateHeight = 120;
constexpr int kTimePartHeight = 63;

void Warn(UINT message) { AfxMessageBox(message, MB_ICONWARNING | MB_OK, 0); }

}  // namespace

CGoToDlg::CGoToDlg(REFERENCE_TIME time, REFERENCE_TIME duration, double fps, bool noFrames, CWnd* parent)
    : CQMVThemeDialog(IDD_GOTO_DLG, parent), m_time(time), m_duration(duration), m_fps(fps), m_noFrames(noFrames) {
  // A stored text that is no number leaves m_fps at 0; the frame edit then starts empty and a
  // frame needs a typed rate.
  if (m_fps == 0 && !m_noFrames) {
    const CString stored = AfxGetApp()->GetProfileString(kSettings, kFps, L"0");
    float fromProfile = 0;
    if (swscanf(stored.GetString(), L"%f", &fromProfile) == 1) m_fps = fromProfile;
  }
}

BEGIN_MESSAGE_MAP(CGoToDlg, CQMVThemeDialog)
ON_BN_CLICKED(IDC_GOTO_TIME_GO, &CGoToDlg::OnGoTime)
ON_BN_CLICKED(IDC_GOTO_FRAME_GO, &CGoToDlg::OnGoFrame)
END_MESSAGE_MAP()

void CGoToDlg::DoDataExchange(CDataExchange* dx) {
  CQMVThemeDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_GOTO_TIME, m_timeEdit);
  DDX_Text(dx, IDC_GOTO_TIME, m_timeText);
  DDX_Text(dx, IDC_GOTO_FRAME, m_frameText);
}

BOOL CGoToDlg::OnInitDialog() {
  CQMVThemeDialog::OnInitDialog();
  ThemeChildControls(this);

  // The separators are fixed; only digits go between them.
  if (m_duration < kOneHour) {
    m_timeEdit.EnableMask(L"DD DD DDD", L"__:__.___", L'0', L"0123456789");
  } else {
    m_timeEdit.EnableMask(L"DD DD DD DDD", L"__:__:__.___", L'0', L"0123456789");
  }
  // The text has to come back with its colons and point, because OnGoTime splits on them.
  m_timeEdit.EnableGetMaskedCharsOnly(FALSE);

  if (m_noFrames) {
    GetDlgItem(IDC_GOTO_FRAME)->EnableWindow(FALSE);
    GetDlgItem(IDC_GOTO_FRAME_GO)->EnableWindow(FALSE);
    // The frame part is 120 - 63 = 57 dialog units high; MapDialogRect turns that into pixels.
    CRect cut(0, 0, 0, kTemplateHeight - kTimePartHeight);
    MapDialogRect(&cut);
    CRect window;
    GetWindowRect(&window);
    SetWindowPos(nullptr, 0, 0, window.Width(), window.Height() - cut.Height(), SWP_NOMOVE | SWP_NOZORDER);
  }

  const int ms = static_cast<int>(m_time / 10000);
  // The division truncates toward zero, so the default time of -1 gives 0 ms and is shown as zero.
  if (ms < 0) return TRUE;
  const int seconds = ms / 1000, minutes = seconds / 60, hours = minutes / 60;
  if (m_duration < kOneHour) {
    m_timeText.Format(L"%02d:%02d.%03d", minutes % 60, seconds % 60, ms % 1000);
  } else {
    // Two digits for the hours: a position of 61 hours shows 01.
    m_timeText.Format(L"%02d:%02d:%02d.%03d", hours % 60, minutes % 60, seconds % 60, ms % 1000);
  }
  if (m_fps > 0 && !m_noFrames) {
    // Frames count from 1.
    const int frame = static_cast<int>(static_cast<double>(m_time) * m_fps / 10'000'000.0 + 1.5);
    // At 25 fps a position of 1 s gives 25 + 1.5 = 26.5, so frame 26, and OnGoFrame turns 26 back
    // into 1 s.
    m_frameText.Format(L"%d, %.3f", frame, m_fps);
  }
  UpdateData(FALSE);

  if (!m_noFrames && AfxGetApp()->GetProfileInt(kSettings, kLastUsed, 0) == 1) {
    CWnd* frameEdit = GetDlgItem(IDC_GOTO_FRAME);
    frameEdit->SetFocus();
    const int comma = m_frameText.Find(L',');
    // Selects the number before the comma, so typing replaces the frame and keeps the rate.
    frameEdit->SendMessage(EM_SETSEL, 0, comma >= 0 ? comma : -1);
    frameEdit->SendMessage(EM_SCROLLCARET);
  } else {
    m_timeEdit.SetFocus();
    m_timeEdit.SetSel(0, 0);
    m_timeEdit.SendMessage(EM_SCROLLCARET);
  }
  return FALSE;
}

void CGoToDlg::OnGoTime() {
  UpdateData(TRUE);
  AfxGetApp()->WriteProfileInt(kSettings, kLastUsed, 0);

  unsigned int h = 0, m = 0;
  float s = 0;
  wchar_t rest = 0;
  const wchar_t* text = m_timeText.GetString();
  // The trailing %lc raises the count when anything follows, so each form must match the whole
  // text: "90" is seconds, "1:30" minutes and seconds. Minutes are limited to 59 only when hours
  // are given.
  if (swscanf(text, L"%f%lc", &s, &rest) == 1) {
    h = m = 0;
  } else if (swscanf(text, L"%u:%f%lc", &m, &s, &rest) == 2 && s < 60) {
    h = 0;
  } else if (swscanf(text, L"%u:%u:%f%lc", &h, &m, &s, &rest) == 3 && m < 60 && s < 60) {
  } else {
    Warn(IDS_GOTO_ERROR_PARSING_TIME);
    return;
  }
  if (s < 0) {
    Warn(IDS_GOTO_ERROR_PARSING_TIME);
    return;
  }
  const float milliseconds = ((static_cast<float>(h) * 60 + static_cast<float>(m)) * 60 + s) * 1000 + 0.5f;
  m_time = static_cast<REFERENCE_TIME>(milliseconds) * 10000;
  OnOK();
}

void CGoToDlg::OnGoFrame() {
  UpdateData(TRUE);
  AfxGetApp()->WriteProfileInt(kSettings, kLastUsed, 1);

  int frame = 0;
  wchar_t separator = 0, rest = 0;
  float typedFps = 0;
  // One field is a bare frame number, three are frame, comma and rate; two lack the rate and four
  // have text after it.
  const int fields = swscanf(m_frameText.GetString(), L"%d%lc%f%lc", &frame, &separator, &typedFps, &rest);
  double fps = m_fps;
  if (fields <= 0) {
    Warn(IDS_GOTO_ERROR_PARSING_TEXT);
    return;
  }
  if (fields > 1) {
    if (separator != L',') {
      Warn(IDS_GOTO_ERROR_PARSING_TEXT);
      return;
    }
    if (fields != 3) {
      Warn(IDS_GOTO_ERROR_PARSING_FPS);
      return;
    }
    // Used for this jump only.
    fps = typedFps;
  }
  // Without a usable frame rate a frame number names no time.
  if (!(fps > 0) || !std::isfinite(fps)) {
    Warn(IDS_GOTO_ERROR_PARSING_FPS);
    return;
  }
  // Rounding up keeps the position from falling before the frame: frame 2 at 30 fps is 333,334.
  // Frame 1 and anything lower go to the start.
  m_time = frame < 2 ? 0 : static_cast<REFERENCE_TIME>(std::ceil((frame - 1) * 10'000'000.0 / fps));
  OnOK();
}

void CGoToDlg::OnOK() {
  if (m_duration < m_time) {
    Warn(IDS_GOTO_ERROR_INVALID_TIME);
    return;
  }
  CQMVThemeDialog::OnOK();
}

// Enter is taken before the dialog's default handling and acts on the edit with the focus;
// anywhere else it is swallowed.
BOOL CGoToDlg::PreTranslateMessage(MSG* message) {
  if (message->message == WM_KEYDOWN && message->wParam == VK_RETURN) {
    const HWND focus = ::GetFocus();
    if (focus == m_timeEdit.GetSafeHwnd()) {
      OnGoTime();
    } else if (focus == ::GetDlgItem(m_hWnd, IDC_GOTO_FRAME)) {
      OnGoFrame();
    }
    return TRUE;
  }
  return CQMVThemeDialog::PreTranslateMessage(message);
}
