// The statistics bar (View > Statistics): the renderer's frame rate, frames
// drawn and dropped, sync offset and jitter, the splitter's output buffers
// and the bit rates its pins measure, read once a second from the graph of
// the media that plays; without the renderer's figures, the playback rate.
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "filters/internal/splitter/SplitterInterfaces.h"
#include "mainwindow/MainFrm.h"
#include "panels/PlayerInfoBar.h"
#include "platform/dshow/amvideo.h"

namespace {

// What the graph offers for the statistics: the first renderer quality
// figures, the first buffer report, and every pin that measures its bit rate.
struct StatisticsSources {
  // Both pointers hold counted references, so they stay usable for as long as the struct lives,
  // whatever happens to the graph pointer it was filled from.
  ATL::CComPtr<IQualProp> quality;
  ATL::CComPtr<IBufferInfo> buffers;
  std::vector<ATL::CComPtr<IBitRateInfo>> bitRates;
};

// Asks every filter for the two filter-wide interfaces and each of its pins for a bit rate. A null
// graph or a failed enumeration gives an empty struct, so callers test the members and not an
// error code. The interfaces are looked up again on each call, so no caller keeps pointers from an
// earlier graph.
StatisticsSources FindStatisticsSources(IGraphBuilder* graph) {
  StatisticsSources found;
  ATL::CComPtr<IEnumFilters> filters;
  if (!graph || FAILED(graph->EnumFilters(&filters)) || !filters) return found;
  // The release in the loop step drops the reference before Next writes into the same pointer;
  // without it each filter's reference would leak.
  for (ATL::CComPtr<IBaseFilter> filter; filters->Next(1, &filter, nullptr) == S_OK; filter.Release()) {
    if (!found.quality) filter->QueryInterface(__uuidof(IQualProp), reinterpret_cast<void**>(&found.quality));
    if (!found.buffers) filter->QueryInterface(__uuidof(IBufferInfo), reinterpret_cast<void**>(&found.buffers));
    ATL::CComPtr<IEnumPins> pins;
    // A filter whose pins cannot be listed is passed over here, after it has been asked for the
    // filter-wide interfaces.
    if (FAILED(filter->EnumPins(&pins)) || !pins) continue;
    for (ATL::CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
      ATL::CComPtr<IBitRateInfo> rate;
      if (SUCCEEDED(pin->QueryInterface(__uuidof(IBitRateInfo), reinterpret_cast<void**>(&rate))) && rate)
        found.bitRates.push_back(rate);
    }
  }
  return found;
}

// The renderers whose figures have no sync offset or jitter worth showing.
bool ShowsSyncFigures(int renderer) { return renderer != 10 && renderer != 12 && renderer != 13; }

// Three decimals: a rate of 1.5 becomes "1.500x".
CStringW RateText(double rate) {
  CStringW text;
  text.Format(L"%.3fx", rate);
  return text;
}

}  // namespace

// Empties the bar and, for loaded media, lays out one "-" line for each figure the graph can give.
// UpdateStatisticsLines calls it when m_statisticsShown and the load state disagree; for media
// that is not loaded it leaves the bar empty and the flag false.
void CMainFrame::SetupStatisticsSources() {
  CPlayerInfoBar* bar = GetStatisticsBar();
  if (!bar || !bar->GetSafeHwnd()) return;
  // Removing lines changes the layout too, so lines that were there ask for a relayout even if
  // none is added below.
  bool relayout = bar->LineCount() > 0;
  bar->RemoveAllLines();
  m_statisticsShown = false;
  if (GetLoadState() == MediaLoadState::Loaded) {
    ATL::CComPtr<IGraphBuilder> graph;
    {
      // The lock covers only the copying of the pointer. The copy holds its own reference, so the
      // walk over the filters can run without the lock.
      std::lock_guard lock(m_graphLock);
      graph = m_pGB;
    }
    const StatisticsSources sources = FindStatisticsSources(graph);
    const CAppSettings* settings = AfxGetAppSettings();
    std::vector<const wchar_t*> labels;
    // UpdateStatisticsLines writes to lines by these same label strings and under the same
    // conditions, so a change here has to be made there as well.
    if (!sources.quality) {
      labels.push_back(L"Playback rate");
    } else {
      labels.push_back(L"Frame rate");
      labels.push_back(L"Frames");
      if (!settings || ShowsSyncFigures(settings->DSVidRen)) {
        labels.push_back(L"Sync Offset");
        labels.push_back(L"Jitter");
      }
    }
    if (sources.buffers) labels.push_back(L"Buffers");
    if (!sources.bitRates.empty()) labels.push_back(L"Bitrate");
    for (const wchar_t* label : labels) relayout |= bar->SetLine(label, L"-");
    m_statisticsShown = true;
  }
  bar->Invalidate();
  if (relayout && bar->IsWindowVisible()) RecalcLayout();
}

// Reads the figures afresh and writes them into the lines. A figure the renderer fails to give
// shows "-" in place of an old value.
void CMainFrame::UpdateStatisticsLines() {
  CPlayerInfoBar* bar = GetStatisticsBar();
  if (!bar || !bar->GetSafeHwnd()) return;
  if (GetLoadState() != MediaLoadState::Loaded) {
    // What was shown belongs to media that is gone.
    if (m_statisticsShown) SetupStatisticsSources();
    return;
  }
  // This comes before the visibility test, so a hidden bar still has its lines; only the reading
  // of the figures is skipped for it.
  if (!m_statisticsShown) SetupStatisticsSources();
  if (!bar->IsWindowVisible()) return;
  ATL::CComPtr<IGraphBuilder> graph;
  {
    std::lock_guard lock(m_graphLock);
    graph = m_pGB;
  }
  const StatisticsSources sources = FindStatisticsSources(graph);
  const CAppSettings* settings = AfxGetAppSettings();
  bool relayout = false;
  CStringW text;
  if (IQualProp* quality = sources.quality) {
    int value = 0, second = 0;
    text = L"-";
    // The renderer counts in hundredths of a frame per second: 2997 gives "29.97", and the padding
    // keeps 2405 as "24.05" and not "24.5".
    if (SUCCEEDED(quality->get_AvgFrameRate(&value)))
      text.Format(L"%d.%02d (%s)", value / 100, value % 100, RateText(m_playbackRate).GetString());
    relayout |= bar->SetLine(L"Frame rate", text);
    text = L"-";
    if (SUCCEEDED(quality->get_FramesDrawn(&value)) && SUCCEEDED(quality->get_FramesDroppedInRenderer(&second)))
      text.Format(L"drawn: %d, dropped: %d", value, second);
    relayout |= bar->SetLine(L"Frames", text);
    if (!settings || ShowsSyncFigures(settings->DSVidRen)) {
      text = L"-";
      if (SUCCEEDED(quality->get_AvgSyncOffset(&value)) && SUCCEEDED(quality->get_DevSyncOffset(&second)))
        text.Format(L"avg: %d ms, dev: %d ms", value, second);
      relayout |= bar->SetLine(L"Sync Offset", text);
      text = L"-";
      if (SUCCEEDED(quality->get_Jitter(&value))) text.Format(L"%d ms", value);
      relayout |= bar->SetLine(L"Jitter", text);
    }
  } else {
    relayout |= bar->SetLine(L"Playback rate", RateText(m_playbackRate));
  }
  // A queue of 12 samples and 3145728 bytes on output 0 reads "[P0] 012 samples / 3072 KB". When
  // no output qualifies, the line is not written in this pass.
  if (IBufferInfo* buffers = sources.buffers) {
    text.Empty();
    const int count = buffers->PinCount();
    for (int i = 0; i < count; ++i) {
      int samples = 0, size = 0;
      // The first two outputs always count; the others only while they hold data.
      if (SUCCEEDED(buffers->PinQueueStatus(i, samples, size)) && (i < 2 || size > 0)) {
        CStringW pin;
        pin.Format(L"[P%d] %03d samples / %d KB   ", i, samples, size / 1024);
        text += pin;
      }
    }
    if (!text.IsEmpty()) relayout |= bar->SetLine(L"Buffers", text);
  }
  text.Empty();
  // Counts every pin, also those left out below, so a pin keeps its number while others fall
  // silent. With averages of 500 and 4200000 only the second is shown, as "[P1] 4200/...".
  unsigned number = 0;
  for (const ATL::CComPtr<IBitRateInfo>& rate : sources.bitRates) {
    const DWORD average = rate->AverageBitRate();
    // Anything lower would print as 0 kb/s after the division.
    if (average > 999) {
      CStringW pin;
      pin.Format(L"[P%u] %lu/%lu kb/s   ", number, static_cast<unsigned long>(average / 1000),
                 static_cast<unsigned long>(rate->CurrentBitRate() / 1000));
      text += pin;
    }
    ++number;
  }
  if (!text.IsEmpty()) relayout |= bar->SetLine(L"Bitrate", text + L" (avg/cur)");
  // SetupStatisticsSources has no placeholder for this line; it is first written here.
  if (m_playbackMode == PlaybackMode::DigitalTv) relayout |= bar->SetLine(DvbSignalLabel(), GetDvbSignalText());
  if (relayout) RecalcLayout();
}
