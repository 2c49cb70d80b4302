/*
 * Runs the dialog that scans for channels and saves what it finds. The tuning values start from
 * the settings, go to the host as a request when a scan starts and are written back to the
 * settings at that moment. The scan answers with window messages: progress and signal figures move
 * the bars, and a done message ends the scanning state. A found channel arrives as a line of text
 * that is parsed for the visible columns and also kept whole in its row. Saving parses those kept
 * lines again and merges them into the stored channels.
 */
#include "capture/TunerScanDlg.h"

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "platform/base/winbase.h"
#include "platform/comctl/commctrl.h"
#include "theme/Dpi.h"
#include "theme/ThemeColors.h"
#include "theme/ThemeSettings.h"

namespace {

CString LoadScanText(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

// A nonzero major number selects the two-part form, so major 7 with minor 1 gives "7.1"; otherwise
// originNumber is shown alone.
CString NumberText(const DigitalChannel& c) {
  CString text;
  if (c.atscMajor != 0)
    text.Format(L"%d.%d", c.atscMajor, c.atscMinor);
  else
    text.Format(L"%d", c.originNumber);
  return text;
}

// The two known types are tested first. Every other type counts as MPEG-2 as long as there is a
// video PID, and a channel without one gets a dash.
CString FormatText(const DigitalChannel& c) {
  if (c.videoType == 1) return L"H.264";
  if (c.videoType == 5) return L"HEVC";
  return c.videoPid ? L"MPEG-2" : L"-";
}

// Codes count from 1, so code 3 reads kRates[2], "25.000". Zero and anything above 8 give the
// padded dash instead of reading outside the table.
CString FrameRateText(int code) {
  static const wchar_t* const kRates[] = {L"23.976", L"24.000", L"25.000", L"29.970",
                                          L"30.000", L"50.000", L"59.940", L"60.000"};
  return code >= 1 && code <= 8 ? kRates[code - 1] : L"     -";
}

// Codes count from 1 here too: code 3 gives "16/9", and a code outside 1 to 4 gives "0/0".
CString AspectText(int code) {
  static const int kRatios[][2] = {{1, 1}, {4, 3}, {16, 9}, {221, 100}};
  CString text;
  if (code >= 1 && code <= 4)
    text.Format(L"%d/%d", kRatios[code - 1][0], kRatios[code - 1][1]);
  else
    text = L"0/0";
  return text;
}

// Read afresh at each call. OnClickedStart stores its values before it starts the scan, so lines
// found by that scan are parsed with the values it was started with.
DigitalChannel::OlderLineSettings LineSettings() {
  DigitalChannel::OlderLineSettings older;
  if (const CAppSettings* s = AfxGetAppSettings()) {
    older.bandwidthMHz = s->BDABandWidth;
    older.symbolRate = s->BDASymbolRate;
  }
  return older;
}

}  // namespace

BEGIN_MESSAGE_MAP(CTunerScanDlg, CQMVThemeDialog)
ON_BN_CLICKED(IDC_SCAN_START, &CTunerScanDlg::OnClickedStart)
ON_BN_CLICKED(IDC_SCAN_SAVE, &CTunerScanDlg::OnClickedSave)
ON_BN_CLICKED(IDCANCEL, &CTunerScanDlg::OnClickedCancel)
ON_BN_CLICKED(IDC_SCAN_USE_OFFSET, &CTunerScanDlg::OnClickedUseOffset)
ON_MESSAGE(WM_APP_SCAN_PROGRESS, &CTunerScanDlg::OnScanProgress)
ON_MESSAGE(WM_APP_SCAN_DONE, &CTunerScanDlg::OnScanDone)
ON_MESSAGE(WM_APP_SIGNAL_STATS, &CTunerScanDlg::OnSignalStats)
ON_MESSAGE(WM_APP_CHANNEL_FOUND, &CTunerScanDlg::OnChannelFound)
END_MESSAGE_MAP()

CTunerScanDlg::CTunerScanDlg(ITunerScanHost* host, CWnd* parent)
    : CQMVThemeDialog(IDD_TUNER_SCAN, parent), m_host(host) {
  if (const CAppSettings* s = AfxGetAppSettings()) {
    m_ulFrequencyStart = static_cast<UINT>(s->BDAScanFreqStart);
    m_ulFrequencyEnd = static_cast<UINT>(s->BDAScanFreqEnd);
    // The field's unit is a thousandth of the setting's: a stored 8 is shown as 8000, and
    // OnClickedStart divides by 1000 before storing it again.
    m_ulBandwidth = static_cast<UINT>(s->BDABandWidth) * 1000;
    m_ulSymbolRate = static_cast<UINT>(s->BDASymbolRate);
    m_bUseOffset = s->BDAUseOffset;
    m_lOffset = s->BDAOffset;
    m_bIgnoreEncryptedChannels = s->BDAIgnoreEncryptedChannels;
  }
}

void CTunerScanDlg::DoDataExchange(CDataExchange* dx) {
  CQMVThemeDialog::DoDataExchange(dx);
  DDX_Text(dx, IDC_SCAN_FREQ_START, m_ulFrequencyStart);
  DDX_Text(dx, IDC_SCAN_FREQ_END, m_ulFrequencyEnd);
  DDX_Text(dx, IDC_SCAN_BANDWIDTH, m_ulBandwidth);
  DDX_Text(dx, IDC_SCAN_SYMBOL_RATE, m_ulSymbolRate);
  DDX_Text(dx, IDC_SCAN_OFFSET, m_lOffset);
  DDX_Check(dx, IDC_SCAN_USE_OFFSET, m_bUseOffset);
  DDX_Check(dx, IDC_SCAN_IGNORE_ENCRYPTED, m_bIgnoreEncryptedChannels);
  DDX_Control(dx, IDC_SCAN_CHANNELS, m_ChannelList);
}

BOOL CTunerScanDlg::OnInitDialog() {
  // Has to come first: the data exchange attaches m_ChannelList to its control, and the columns
  // below can't be inserted before that.
  CQMVThemeDialog::OnInitDialog();
  EnableDarkFrame(this);
  GetDlgItem(IDC_SCAN_OFFSET)->EnableWindow(m_bUseOffset);
  struct Column {
    UINT title;
    int width;
    int format;
  };
  const Column columns[] = {{41109, 35, LVCFMT_LEFT},   {41110, 190, LVCFMT_LEFT},  {41111, 65, LVCFMT_LEFT},
                            {41112, 55, LVCFMT_CENTER}, {41119, 55, LVCFMT_CENTER}, {41120, 50, LVCFMT_CENTER},
                            {41121, 70, LVCFMT_CENTER}, {41122, 50, LVCFMT_CENTER}};
  // The widths are those of 96 DPI, scaled to the dialog's.
  const int dpi = GetWindowDpi(m_hWnd);
  int n = 0;
  // At 144 DPI the name column becomes 190 * 144 / 96 = 285 pixels. A DPI that can't be read
  // counts as 96, which leaves the widths as they are.
  for (const Column& c : columns)
    m_ChannelList.InsertColumn(n++, LoadScanText(c.title), c.format, MulDiv(c.width, dpi > 0 ? dpi : 96, 96));
  // Column 8 has no width, so the user doesn't see it. OnChannelFound puts the channel's full text
  // line there, and OnClickedSave reads it back.
  m_ChannelList.InsertColumn(n, L"Channel", LVCFMT_LEFT, 0);
  for (UINT bar : {IDC_SCAN_PROGRESS, IDC_SCAN_STRENGTH, IDC_SCAN_QUALITY}) {
    HWND window = ::GetDlgItem(m_hWnd, static_cast<int>(bar));
    ::SendMessageW(window, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    if (IsThemedDrawingOn()) {
      ::SendMessageW(window, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(ThemeColors.ProgressFill));
      ::SendMessageW(window, PBM_SETBKCOLOR, 0, static_cast<LPARAM>(ThemeColors.ProgressBackground));
    }
  }
  // Nothing can be saved until a scan has ended and SetScanState(false) enables the button.
  GetDlgItem(IDC_SCAN_SAVE)->EnableWindow(FALSE);
  return TRUE;
}

// The same button starts and stops. During a scan a click only asks the host to stop; the dialog
// stays in its scanning state until the done message arrives.
void CTunerScanDlg::OnClickedStart() {
  if (m_bInProgress) {
    if (m_host) m_host->RequestScanStop();
    return;
  }
  UpdateData(TRUE);
  auto request = std::make_unique<TunerScanRequest>();
  request->start = m_ulFrequencyStart;
  request->end = m_ulFrequencyEnd;
  request->bandwidth = m_ulBandwidth;
  request->symbolRate = m_ulSymbolRate;
  // With the box unchecked the scan gets 0, while the typed offset is still stored below for the
  // next time.
  request->offset = m_bUseOffset ? m_lOffset : 0;
  request->window = m_hWnd;
  if (CAppSettings* s = AfxGetAppSettings()) {
    s->BDAScanFreqStart = static_cast<int>(m_ulFrequencyStart);
    s->BDAScanFreqEnd = static_cast<int>(m_ulFrequencyEnd);
    s->BDABandWidth = static_cast<int>(m_ulBandwidth / 1000);
    s->BDASymbolRate = static_cast<int>(m_ulSymbolRate);
    s->BDAUseOffset = m_bUseOffset != FALSE;
    s->BDAOffset = m_lOffset;
    s->BDAIgnoreEncryptedChannels = m_bIgnoreEncryptedChannels != FALSE;
  }
  // Emptied before the scan starts, because a scan that runs inside StartTunerScan adds its rows
  // before that call returns.
  m_ChannelList.DeleteAllItems();
  // The scan state is set first: a scan without a graph thread runs here
  // and ends before the host returns.
  SetScanState(true);
  if (m_host) m_host->StartTunerScan(std::move(request));
}

// Keeps the button text, the Save button and m_bInProgress in step. The progress bar returns to 0
// only at the end of a scan, and Save is enabled then even if no channel was found.
void CTunerScanDlg::SetScanState(bool scanning) {
  SetDlgItemTextW(IDC_SCAN_START, LoadScanText(scanning ? 41116 : 41115));
  if (!scanning) ::SendMessageW(::GetDlgItem(m_hWnd, IDC_SCAN_PROGRESS), PBM_SETPOS, 0, 0);
  GetDlgItem(IDC_SCAN_SAVE)->EnableWindow(!scanning);
  m_bInProgress = scanning;
}

LRESULT CTunerScanDlg::OnScanProgress(WPARAM wParam, LPARAM) {
  ::SendMessageW(::GetDlgItem(m_hWnd, IDC_SCAN_PROGRESS), PBM_SETPOS, wParam, 0);
  return TRUE;
}

LRESULT CTunerScanDlg::OnScanDone(WPARAM, LPARAM) {
  SetScanState(false);
  return TRUE;
}

// Strength travels in wParam and quality in lParam; both are bar positions from 0 to 100.
LRESULT CTunerScanDlg::OnSignalStats(WPARAM wParam, LPARAM lParam) {
  ::SendMessageW(::GetDlgItem(m_hWnd, IDC_SCAN_STRENGTH), PBM_SETPOS, wParam, 0);
  ::SendMessageW(::GetDlgItem(m_hWnd, IDC_SCAN_QUALITY), PBM_SETPOS, static_cast<WPARAM>(lParam), 0);
  return TRUE;
}

// Returns FALSE for a null or unreadable line. A channel left out because it is encrypted still
// returns TRUE, since its line was understood.
LRESULT CTunerScanDlg::OnChannelFound(WPARAM, LPARAM lParam) {
  const auto* line = reinterpret_cast<LPCWSTR>(lParam);
  DigitalChannel channel;
  if (!line || !channel.FromString(line, LineSettings())) return FALSE;
  // The member holds the box's state as of the last data exchange, which happens at Start and on a
  // click on the offset box.
  if (m_bIgnoreEncryptedChannels && channel.encrypted) return TRUE;
  int row = m_ChannelList.GetItemCount();
  // Keeps rows ascending by originNumber with unnumbered channels (0) last. With rows 1, 3, 0 a
  // new 2 goes to row 1, and a second 3 goes to row 2, behind its equal. ATSC channels are ordered
  // by originNumber too, although their first column shows major and minor.
  if (channel.originNumber != 0) {
    for (int i = 0; i < m_ChannelList.GetItemCount(); ++i) {
      const auto number = static_cast<int>(m_ChannelList.GetItemData(i));
      if (number > channel.originNumber || number == 0) {
        row = i;
        break;
      }
    }
  }
  row = m_ChannelList.InsertItem(row, NumberText(channel));
  m_ChannelList.SetItemText(row, 1, channel.name);
  CString frequency;
  frequency.Format(L"%lu", channel.frequency);
  m_ChannelList.SetItemText(row, 2, frequency);
  m_ChannelList.SetItemText(row, 3, LoadScanText(channel.encrypted ? 41113 : 41114));
  m_ChannelList.SetItemText(row, 4, FormatText(channel));
  m_ChannelList.SetItemText(row, 5, FrameRateText(channel.frameRateCode));
  CString resolution = L"-";
  if (channel.width || channel.height) resolution.Format(L"%lux%lu", channel.width, channel.height);
  m_ChannelList.SetItemText(row, 6, resolution);
  m_ChannelList.SetItemText(row, 7, AspectText(channel.aspectCode));
  m_ChannelList.SetItemText(row, 8, line);
  // The search above compares this value when later channels arrive, so each row must carry it.
  m_ChannelList.SetItemData(row, static_cast<DWORD_PTR>(channel.originNumber));
  return TRUE;
}

void CTunerScanDlg::OnClickedSave() {
  CAppSettings* s = AfxGetAppSettings();
  if (!s) return;
  auto& stored = s->m_DVBChannels;
  for (int i = 0; i < m_ChannelList.GetItemCount(); ++i) {
    DigitalChannel channel;
    if (!channel.FromString(m_ChannelList.GetItemText(i, 8), LineSettings())) continue;
    // Frequency and PMT PID together identify a channel; a changed name or number updates the
    // stored entry instead of adding another.
    auto same = std::find_if(stored.begin(), stored.end(), [&](const DigitalChannel& c) {
      return c.frequency == channel.frequency && c.pmtPid == channel.pmtPid;
    });
    if (same != stored.end()) {
      // The new data takes over the old index, so references to the channel by index still reach
      // it.
      channel.index = same->index;
      *same = channel;
      continue;
    }
    // The limit stops only additions. The loop goes on, as later rows may still update stored
    // channels.
    if (stored.size() >= DigitalChannel::kMaxChannels) {
      CString text;
      text.Format(
          L"Unable to add new channel \"%s\" to the list. Channels list is full. Please notify developers "
          L"about the problem.",
          channel.name.GetString());
      AfxMessageBox(text, MB_OK | MB_ICONERROR);
      continue;
    }
    // A new channel's index is its position at the end of the list: with 12 stored it gets 12.
    channel.index = static_cast<int>(stored.size());
    stored.push_back(channel);
  }
  if (m_host) m_host->SetChannel(0);
  EndDialog(IDOK);
}

// Stops a running scan before asking the host for the last channel again, and closes without
// waiting for the done message.
void CTunerScanDlg::OnClickedCancel() {
  if (m_bInProgress && m_host) m_host->RequestScanStop();
  if (m_host)
    if (const CAppSettings* s = AfxGetAppSettings()) m_host->SetChannel(s->LastChannel);
  EndDialog(IDCANCEL);
}

void CTunerScanDlg::OnClickedUseOffset() {
  // Brings the new state of the box into m_bUseOffset, which the next line reads.
  UpdateData(TRUE);
  GetDlgItem(IDC_SCAN_OFFSET)->EnableWindow(m_bUseOffset);
}
