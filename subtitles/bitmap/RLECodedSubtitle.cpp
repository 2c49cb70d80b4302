/*
 * Holds the display list that the bitmap decoders fill, with the time queries, the cleanup and the
 * stream information around it. List positions go out to the caller, while the items stay owned by
 * the list. The time queries take m_csCritSec themselves; the list helpers take no lock, so a
 * decoder that shares the list with another thread must hold it when calling them. Times are in
 * 100 ns units, and an item shows from its start up to but not including its stop.
 */
#include "subtitles/bitmap/RLECodedSubtitle.h"

#include <cstring>

#include "platform/com/objbase.h"
#include "subtitles/subpic/SubtitleColorConversion.h"

CRLECodedSubtitle::CRLECodedSubtitle(CCritSec* pLock, const std::wstring& name, LCID lcid)
    : CSubPicProviderImpl(pLock), m_name(name), m_lcid(lcid) {}

CRLECodedSubtitle::~CRLECodedSubtitle() { ClearDisplayList(); }

STDMETHODIMP CRLECodedSubtitle::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IPersist) || riid == __uuidof(ISubStream))
    return GetInterface(static_cast<ISubStream*>(this), ppv);
  return CSubPicProviderImpl::NonDelegatingQueryInterface(riid, ppv);
}

void CRLECodedSubtitle::ClearDisplayList() {
  while (!m_displayList.IsEmpty()) delete m_displayList.RemoveHead();
}

STDMETHODIMP_(POSITION) CRLECodedSubtitle::GetStartPosition(REFERENCE_TIME rt, double) {
  CAutoLock lock(&m_csCritSec);
  for (POSITION pos = m_displayList.GetHeadPosition(); pos; m_displayList.GetNext(pos)) {
    // An item that starts after rt counts too, so during a gap the next one is found.
    if (m_displayList.GetAt(pos)->stop > rt) return pos;
  }
  return nullptr;
}

void CRLECodedSubtitle::DropItemsEndedBefore(REFERENCE_TIME rt) {
  constexpr uint64_t kKeepAfterStop = 1200000000;  // 120 s
  while (!m_displayList.IsEmpty()) {
    const REFERENCE_TIME stop = m_displayList.GetHead()->stop;
    // The difference is taken unsigned so that a far negative stop cannot overflow it. With rt at
    // 300 s a stop at 170 s is 130 s old and goes, one at 190 s stays. The first item kept ends
    // the search.
    if (stop == kOpenStop || stop >= rt || static_cast<uint64_t>(rt) - static_cast<uint64_t>(stop) <= kKeepAfterStop)
      break;
    delete m_displayList.RemoveHead();
  }
}

RLEDisplayItem* CRLECodedSubtitle::FindItemAt(REFERENCE_TIME rt) const {
  for (POSITION pos = m_displayList.GetHeadPosition(); pos;) {
    RLEDisplayItem* item = m_displayList.GetNext(pos);
    if (item->start <= rt && rt < item->stop) return item;
  }
  return nullptr;
}

STDMETHODIMP_(POSITION) CRLECodedSubtitle::GetNext(POSITION pos) {
  if (!pos) return nullptr;
  CAutoLock lock(&m_csCritSec);
  // The list moves pos itself; past the last item it becomes null.
  m_displayList.GetNext(pos);
  return pos;
}

STDMETHODIMP_(REFERENCE_TIME) CRLECodedSubtitle::GetStart(POSITION pos, double) {
  CAutoLock lock(&m_csCritSec);
  const RLEDisplayItem* item = ItemAt(pos);
  return item ? item->start : kInvalidTime;
}

STDMETHODIMP_(REFERENCE_TIME) CRLECodedSubtitle::GetStop(POSITION pos, double) {
  CAutoLock lock(&m_csCritSec);
  const RLEDisplayItem* item = ItemAt(pos);
  return item ? item->stop : kInvalidTime;
}

STDMETHODIMP CRLECodedSubtitle::GetClassID(CLSID* pClassID) {
  CheckPointer(pClassID, E_POINTER);
  *pClassID = CLSID_RLECodedSubtitle;
  return S_OK;
}

STDMETHODIMP CRLECodedSubtitle::GetStreamInfo(int i, WCHAR** ppName, LCID* pLCID) {
  if (i != 0) return E_INVALIDARG;
  if (ppName) {
    // The copy includes the terminator and belongs to the caller, who frees it with CoTaskMemFree.
    const size_t bytes = (m_name.size() + 1) * sizeof(WCHAR);
    *ppName = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
    if (!*ppName) return E_OUTOFMEMORY;
    std::memcpy(*ppName, m_name.c_str(), bytes);
  }
  if (pLCID) *pLCID = m_lcid;
  return S_OK;
}

STDMETHODIMP CRLECodedSubtitle::SetSourceTargetInfo(LPCWSTR yuvMatrix, int, int targetWhiteLevel) {
  const std::wstring text = yuvMatrix ? yuvMatrix : L"";
  const size_t dot = text.find(L'.');
  // "TV.709" gives range TV and matrix 2; without a dot the whole text is the range and the matrix
  // stays 0, automatic.
  const std::wstring range = text.substr(0, dot);
  const std::wstring matrix = dot == std::wstring::npos ? std::wstring() : text.substr(dot + 1);
  m_sourceMatrix = (matrix == L"709" || matrix == L"240M") ? 2 : matrix == L"601" ? 1 : matrix == L"2020" ? 3 : 0;
  SubtitleColorConversion* state = GetSubtitleColorConversion();
  state->matrix = m_sourceMatrix;
  state->range = range == L"PC" ? 2 : 1;
  state->tvLevelsOut = targetWhiteLevel < 245;
  state->convertMatrix = false;
  return S_OK;
}
