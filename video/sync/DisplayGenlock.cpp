/*
 * Keeps frames at a chosen offset from the display's v-blank by changing either the display's
 * timing or the reference clock's rate. ControlDisplay and ControlClock each take a sample,
 * refresh the allowed band, update the averages and let Decide choose a state: 1, 0 or -1. The
 * display then shows a mode with fewer or more lines and columns, while the clock gets a slightly
 * different rate. GetTiming has to succeed before the display can be steered, and ResetTiming,
 * also run on destruction, returns to the nominal mode.
 */
#include "video/sync/DisplayGenlock.h"

#include <cwchar>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "platform/user/winuser.h"

namespace PelkSync {

namespace {

// Lies outside the states -1, 0 and 1 that Decide can also return.
constexpr int kNoChange = 2;

// Only the second and sixth fields move, so the column and line totals change by exactly the given
// deltas.
std::wstring FormatTiming(const unsigned (&t)[10], int column, int line) {
  wchar_t text[100];
  std::swprintf(text, 100, L"%u,%u,%u,%u,%u,%u,%u,%u,%u,%u", t[0], t[1] + column, t[2], t[3], t[4], t[5] + line, t[6],
                t[7], t[8], t[9]);
  return text;
}

// The outside utility's hidden window; none here.
HWND FindTimingUtility() { return ::FindWindowW(L"TPShidden", nullptr); }

}  // namespace

// Keeps a running sum instead of adding up the window: with 1, 2, 3 stored and the 1 next to be
// replaced, adding 7 gives 7 + 6 - 1 = 12 and an average of 4.
double MovingAverage::Add(double value) {
  m_sum = value + m_sum - m_values[m_position];
  m_values[m_position] = value;
  if (++m_position == m_values.size()) m_position = 0;
  return m_sum / static_cast<double>(m_values.size());
}

DisplayTimings ParseDisplayTiming(const std::wstring& text, int lineDelta, int columnDelta) {
  DisplayTimings result;
  size_t at = 0;
  for (unsigned& value : result.timing) {
    const size_t comma = text.find(L',', at);
    const std::wstring piece = text.substr(at, comma == std::wstring::npos ? std::wstring::npos : comma - at);
    value = static_cast<unsigned>(std::wcstoul(piece.c_str(), nullptr, 10));
    if (comma == std::wstring::npos) {
      // Further searches start at the end and find empty pieces, so missing fields become 0.
      at = text.size();
    } else {
      at = comma + 1;
    }
  }
  const unsigned(&t)[10] = result.timing;
  result.faster = FormatTiming(t, -columnDelta, -lineDelta);
  result.nominal = FormatTiming(t, 0, 0);
  result.slower = FormatTiming(t, columnDelta, lineDelta);
  result.totalColumns = t[0] + t[1] + t[2] + t[3];
  result.totalLines = t[4] + t[5] + t[6] + t[7];
  result.pixelClock = t[8] * 1000;
  // The rate is the pixel clock over the pixels of a whole frame: 2200 columns, 1125 lines and a
  // ninth field of 148500 give 148500000 / 2475000 = 60. One line fewer gives about 60.05. A zero
  // product gives 0 instead of a division by zero.
  const auto rate = [&](unsigned columns, unsigned lines) {
    const unsigned product = columns * lines;
    return product ? static_cast<double>(result.pixelClock) / product : 0.0;
  };
  result.refreshRate = rate(result.totalColumns, result.totalLines);
  result.lowRefreshRate = rate(result.totalColumns + columnDelta, result.totalLines + lineDelta);
  result.highRefreshRate = rate(result.totalColumns - columnDelta, result.totalLines - lineDelta);
  return result;
}

CDisplayGenlock::CDisplayGenlock(double target, double limit, int lines, int columns, double cycle)
    : lineDelta(lines),
      columnDelta(columns),
      cycleDelta(cycle),
      controlLimit(limit),
      lowSyncOffset(target - limit),
      targetSyncOffset(target),
      highSyncOffset(target + limit) {}

CDisplayGenlock::~CDisplayGenlock() { ResetTiming(); }

HRESULT CDisplayGenlock::GetTiming() {
  CAutoLock lock(&m_lock);
  // Reading the utility's timing needs its global atoms, which are not
  // here; the X server's modes stand in when there is one.
  if (FindTimingUtility()) return E_NOTIMPL;
  // Opened once and kept; later calls read the nominal mode from the same object.
  if (!m_xTiming) m_xTiming = XRandrTiming::Open(m_xDisplayName.empty() ? nullptr : m_xDisplayName.c_str(), monitor);
  if (!m_xTiming) return E_FAIL;
  const ModeTiming& t = m_xTiming->Nominal();
  const auto rate = [&](long columns, long lines) {
    const double product = static_cast<double>(columns) * static_cast<double>(lines);
    return product > 0 ? static_cast<double>(t.pixelClock) / product : 0.0;
  };
  refreshRate = t.refreshRate;
  // Larger totals at the same pixel clock take longer per frame, hence the lower rate.
  lowRefreshRate = rate(static_cast<long>(t.totalColumns) + columnDelta, static_cast<long>(t.totalLines) + lineDelta);
  highRefreshRate = rate(static_cast<long>(t.totalColumns) - columnDelta, static_cast<long>(t.totalLines) - lineDelta);
  currentRefreshRate = refreshRate;
  adjustState = 0;
  timingRead = true;
  return S_OK;
}

HRESULT CDisplayGenlock::ResetTiming() {
  CAutoLock lock(&m_lock);
  if (m_xTiming) {
    // The nominal mode back whenever another is shown, also after the
    // statistics' reset has cleared the count of adjustments.
    if (displayAdjustments > 0 || adjustState != 0) ShowXTiming(0);
    adjustState = 0;
    return S_OK;
  }
  if (!FindTimingUtility()) return E_FAIL;
  adjustState = 0;
  return S_OK;  // no timing was ever changed (displayAdjustments is 0)
}

bool CDisplayGenlock::CanSteerDisplay() {
  CAutoLock lock(&m_lock);
  return FindTimingUtility() || (m_xTiming && timingRead);
}

// Needs m_xTiming to be set. The callers hold m_lock and record adjustState themselves; on failure
// currentRefreshRate keeps its value.
HRESULT CDisplayGenlock::ShowXTiming(int state) {
  // Faster: fewer lines and columns a frame at the same pixel clock.
  const int sign = state == 1 ? -1 : state == -1 ? 1 : 0;
  if (!m_xTiming->Show(sign * columnDelta, sign * lineDelta)) return E_FAIL;
  currentRefreshRate = state == 1 ? highRefreshRate : state == -1 ? lowRefreshRate : refreshRate;
  return S_OK;
}

// Runs before each decision, so changed settings apply from the next sample. Without settings the
// present target and controlLimit are used.
void CDisplayGenlock::RefreshBand() {
  double target = targetSyncOffset, limit = controlLimit;
  if (const CAppSettings* settings = AfxGetAppSettings()) {
    target = settings->m_rendererSettings.TargetSyncOffset;
    limit = settings->m_rendererSettings.ControlLimit;
  }
  targetSyncOffset = target;
  lowSyncOffset = target - limit;
  highSyncOffset = target + limit;
}

void CDisplayGenlock::UpdateStats(double syncOffset, double frameCycle) {
  syncOffsetAvg = m_syncOffsetAverage.Add(syncOffset);
  if (syncOffset < minSyncOffset) minSyncOffset = syncOffset;
  if (syncOffset > maxSyncOffset) maxSyncOffset = syncOffset;
  frameCycleAvg = m_frameCycleAverage.Add(frameCycle);
  if (frameCycle < minFrameCycle) minFrameCycle = frameCycle;
  if (frameCycle > maxFrameCycle) maxFrameCycle = frameCycle;
}

// The moving averages and adjustState are kept, so steering goes on from where it was.
void CDisplayGenlock::ResetStats() {
  CAutoLock lock(&m_lock);
  minSyncOffset = minFrameCycle = DBL_MAX;
  maxSyncOffset = maxFrameCycle = DBL_MIN;
  displayAdjustments = 0;
}

// Correction starts at the band's edge but ends at the target, which prevents switching back and
// forth at the edge. With target 12 and limit 1, an average of 13.2 gives 1, which holds until the
// average drops below 12 and gives 0; a drop straight below 11 gives -1.
int CDisplayGenlock::Decide() const {
  if (syncOffsetAvg > highSyncOffset && adjustState != 1) return 1;
  if (syncOffsetAvg < lowSyncOffset && adjustState != -1) return -1;
  if ((syncOffsetAvg < targetSyncOffset && adjustState == 1) || (syncOffsetAvg > targetSyncOffset && adjustState == -1))
    return 0;
  return kNoChange;
}

HRESULT CDisplayGenlock::ControlDisplay(double syncOffset, double frameCycle) {
  RefreshBand();
  UpdateStats(syncOffset, frameCycle);
  {
    CAutoLock lock(&m_lock);
    if (m_xTiming && timingRead) {
      const int next = Decide();
      if (next == kNoChange) return S_OK;
      const HRESULT hr = ShowXTiming(next);
      if (FAILED(hr)) return hr;
      // Recorded after the mode is shown, so after a failure the next sample can decide on the
      // same change again.
      adjustState = next;
      ++displayAdjustments;
      return S_OK;
    }
  }
  if (!FindTimingUtility() || !timingRead) return E_FAIL;
  return Decide() == kNoChange ? S_OK : E_NOTIMPL;  // no timing can be sent without the utility's atoms
}

// Statistics are updated even when there is no clock to steer. The state is the same adjustState
// that ControlDisplay uses.
HRESULT CDisplayGenlock::ControlClock(double syncOffset, double frameCycle) {
  RefreshBand();
  UpdateStats(syncOffset, frameCycle);
  if (!syncClock) return E_FAIL;
  const int next = Decide();
  if (next == kNoChange) return S_OK;
  adjustState = next;
  // Presented too long before the v-blank: the clock runs slower, so that
  // frames come later in the display's cycle; too close: faster.
  const double rate = next == 1 ? 1.0 - cycleDelta : next == -1 ? 1.0 + cycleDelta : 1.0;
  syncClock->AdjustClock(rate);
  ++clockAdjustments;
  return S_OK;
}

}  // namespace PelkSync
