/*
 * Exposes a DSM file as output pins and feeds them from a worker thread. BuildOutputPins creates
 * the parser, which reads the headers at once, and makes the pins from the streams it found.
 * SeekDemux then places the parser's read position and RunDemux reads on from there, passing
 * samples to the pin registered under their stream id. The source variant differs by its class id
 * and by having no input pin.
 */
#include "filters/internal/dsm/DSMSplitter.h"

#include <algorithm>
#include <cstring>

#include "common/LanguageCodes.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"

namespace {
// A read error that persists is retried this many times, a little apart,
// before the stream is given up.
constexpr int kReadRetries = 5;
constexpr DWORD kReadRetryPauseMs = 100;

bool IsFontMime(const CStringW& mime) {
  return mime == L"application/x-truetype-font" || mime == L"application/x-font-ttf" ||
         mime == L"application/vnd.ms-opentype";
}
}  // namespace

CDSMSplitterFilter::CDSMSplitterFilter(LPUNKNOWN pUnk, HRESULT* phr, const CLSID& clsid)
    : CBaseSplitterFilter(L"CDSMSplitterFilter", pUnk, phr, clsid) {}

CDSMSplitterFilter::~CDSMSplitterFilter() {
  // The demultiplexing thread uses the parser: it ends first.
  {
    // The worker is told to exit and is waited for before the parser is destroyed below.
    CAutoLock lock(this);
    if (ThreadExists()) {
      CallWorker(CMD_EXIT);
      Close();
    }
  }
  m_pFile.reset();
}

STDMETHODIMP CDSMSplitterFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
  CheckPointer(pInfo, E_POINTER);
  std::memset(pInfo, 0, sizeof(*pInfo));
  const wchar_t* name = L"QMV-KX DSM Source";
  // The filter's own name is reported only if it begins with "QMV"; otherwise the fixed name is.
  if (m_pName && std::wcsncmp(m_pName, L"QMV", 3) == 0) name = m_pName;
  std::wcsncpy(pInfo->achName, name, 127);
  // The copy adds no terminator when it fills all 127 characters, so the last one is set here.
  pInfo->achName[127] = 0;
  pInfo->pGraph = m_pGraph;
  // The caller receives a counted graph pointer and must release it.
  if (m_pGraph) m_pGraph->AddRef();
  return S_OK;
}

HRESULT CDSMSplitterFilter::BuildOutputPins(IAsyncReader* pReader) {
  CheckPointer(pReader, E_POINTER);
  m_pFile.reset();
  HRESULT hr = E_FAIL;
  // The filter is passed twice, as the resource bag and as the chapter bag, and the parser fills
  // both while it is constructed.
  m_pFile = std::make_unique<CDSMSplitterFile>(pReader, hr, *this, *this);
  if (FAILED(hr)) {
    m_pFile.reset();
    return hr;
  }

  m_rtNewStart = m_rtCurrent = 0;
  m_rtNewStop = m_rtStop = m_rtDuration = m_pFile->m_rtDuration;

  for (const auto& [id, mt] : m_pFile->m_mts) {
    CStringW name, lang;
    auto props = m_pFile->m_sim.find(id);
    if (props != m_pFile->m_sim.end()) {
      for (const auto& [key, value] : props->second) {
        if (key == "NAME") name = value;
        if (key == "LANG") {
          lang = LanguageNameFromIso6392(CStringA(value));
          // A code without a known language name is shown as it stands.
          if (lang.IsEmpty()) lang = value;
        }
      }
    }
    // The name "Commentary" with the language "English" gives "Commentary (English)". With
    // neither, stream 3 becomes "Output 03".
    CStringW pinName;
    if (!name.IsEmpty() && !lang.IsEmpty())
      pinName = name + L" (" + lang + L")";
    else if (!lang.IsEmpty())
      pinName = lang;
    else if (!name.IsEmpty())
      pinName = name;
    else
      pinName.Format(L"Output %02u", static_cast<unsigned>(id));

    HRESULT pinHr = S_OK;
    auto pin = std::make_unique<CBaseSplitterOutputPin>(std::vector<CMediaType>{mt}, pinName, this, this, &pinHr);
    if (props != m_pFile->m_sim.end()) {
      for (const auto& [key, value] : props->second) pin->SetPropertyText(CStringW(key), value);
    }
    RegisterOutputPin(id, std::move(pin));
  }

  for (const auto& [key, value] : m_pFile->m_fim) SetPropertyText(CStringW(key), value);

  // The parser has put the file's attachments into this list by now; those with a font type are
  // installed from memory.
  for (const CDSMResource& r : m_resources) {
    if (IsFontMime(r.mime)) m_fontinst.InstallFontMemory(r.data.data(), static_cast<UINT>(r.data.size()));
  }
  return m_pOutputs.empty() ? E_FAIL : S_OK;
}

bool CDSMSplitterFilter::PrepareDemux() {
  ::SetThreadName(static_cast<DWORD>(-1), "CDSMSplitterFilter");
  return true;
}

// Finding the offset moves the read position about, so the seek to the result has to come last.
void CDSMSplitterFilter::SeekDemux(REFERENCE_TIME rt) { m_pFile->SeekTo(m_pFile->LocateSeekPosition(rt)); }

bool CDSMSplitterFilter::RunDemux() {
  HRESULT hr = S_OK;
  int retries = 0;
  LONGLONG syncpos = 0;
  DsmPacketType type{};
  UINT64 len = 0;
  while (!CommandPending() && m_pFile->Remaining() >= 3) {
    LONGLONG before = m_pFile->Position();
    UINT errorsBefore = m_pFile->ReadErrorCount();
    if (!m_pFile->FindNextPacket(DSM_SYNC_BUDGET, syncpos, type, len)) {
      // Without a new read error, or with some progress made, there was just no packet within the
      // budget, and the search goes on from where it stopped.
      if (m_pFile->ReadErrorCount() == errorsBefore || m_pFile->Position() != before) continue;
      // The source no longer reads here (a vanished or failing file): try
      // again a few times, then give the stream up.
      if (++retries > kReadRetries) {
        NotifyEvent(EC_ERRORABORT, static_cast<LONG_PTR>(m_pFile->LastReadError()), 0);
        return true;
      }
      // Waiting on the request handle lets a command cut the pause short.
      WaitForSingleObject(GetRequestHandle(), kReadRetryPauseMs);
      continue;
    }
    retries = 0;
    // The packet's end is fixed before its payload is read, so the next search starts there
    // however much was used.
    LONGLONG next = m_pFile->Position() + static_cast<LONGLONG>(len);
    if (type == DSMP_SAMPLE) {
      auto p = std::make_unique<Packet>();
      if (m_pFile->ReadSamplePacket(len, p.get())) {
        // Times are sent relative to the first sample. A sample without a time is left alone,
        // since shifting would turn the marker into an ordinary time.
        if (p->start != InvalidTime) {
          p->start -= m_pFile->m_rtFirst;
          p->stop -= m_pFile->m_rtFirst;
        }
        hr = RoutePacket(std::move(p));
      }
    }
    m_pFile->SeekTo(next);
    if (FAILED(hr)) break;
  }
  return true;
}

STDMETHODIMP CDSMSplitterFilter::GetKeyFrameCount(UINT& nKFs) {
  if (!m_pFile) return E_UNEXPECTED;
  nKFs = static_cast<UINT>(m_pFile->m_sps.size());
  return S_OK;
}

STDMETHODIMP CDSMSplitterFilter::GetKeyFrames(const GUID* pFormat, REFERENCE_TIME* pKFs, UINT& nKFs) {
  CheckPointer(pFormat, E_POINTER);
  CheckPointer(pKFs, E_POINTER);
  if (!m_pFile) return E_UNEXPECTED;
  if (*pFormat != TIME_FORMAT_MEDIA_TIME) return E_INVALIDARG;
  // The caller's buffer holds nKFs times: the first ones that fit, and how many.
  UINT n = 0;
  for (const DsmSyncPoint& sp : m_pFile->m_sps) {
    // With 20 entries and room for 8, the first 8 are copied and nKFs stays 8.
    if (n >= nKFs) break;
    pKFs[n++] = sp.rt;
  }
  nKFs = n;
  return S_OK;
}

CDSMSourceFilter::CDSMSourceFilter(LPUNKNOWN pUnk, HRESULT* phr) : CDSMSplitterFilter(pUnk, phr, CLSID_DSMSource) {
  RemoveInputPin();
}
