/*
 * Joins the DVD subpicture packets that arrive at one input pin into whole units and hands them to
 * a CVobSubStream, which a presenter reaches through GetSubPicProvider. Samples travel from
 * Receive to AddPacket, while palette, highlight and visibility arrive through Set on the same pin
 * and go to the same stream. Both routes change the shared state under m_subtitleLock, the lock
 * the stream is also given. A flush, a new segment or hiding empties both the half-gathered unit
 * and the stream.
 */
#include "graph/DvdSubpictureSink.h"

#include <algorithm>

#include "platform/dshow/evcode.h"
#include "platform/dshow/ksmedia.h"
#include "platform/dshow/uuids.h"
#include "platform/dshow/vfwmsgs.h"
#include "subtitles/bitmap/VobSubStream.h"

namespace {

// The size is stored high byte first: 0x01 0x2C gives 300. The unit must already hold two bytes.
unsigned UnitSize(const std::vector<BYTE>& unit) { return static_cast<unsigned>(unit[0]) << 8 | unit[1]; }

// A unit without a stop command shows until the next one replaces it (a
// day, within what the presenter's queue reckons with).
constexpr REFERENCE_TIME kUntilReplaced = 24LL * 3600 * 10000000;

}  // namespace

CDvdSubpictureSink::CInputPin::CInputPin(CDvdSubpictureSink* filter, HRESULT* phr)
    : CBaseInputPin(L"DVD subpicture sink input", filter, filter, phr, L"In"), m_sink(filter) {}

STDMETHODIMP CDvdSubpictureSink::CInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IKsPropertySet)) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
  return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CDvdSubpictureSink::CInputPin::CheckMediaType(const CMediaType* mt) {
  return mt && IsEqualGUID(mt->subtype, MEDIASUBTYPE_DVD_SUBPICTURE) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

STDMETHODIMP CDvdSubpictureSink::CInputPin::Receive(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  // A flushing pin answers S_FALSE here; that and errors go back unchanged, and the sample is not
  // gathered.
  if (hr != S_OK) return hr;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || !data) return S_OK;
  REFERENCE_TIME start = 0, stop = 0;
  // Success codes other than S_OK count too, since a sample may carry a start without a stop. Only
  // the start is used.
  const bool hasTime = SUCCEEDED(sample->GetTime(&start, &stop));
  // A negative length would become a huge size_t, so it is raised to 0, which AddPacket ignores.
  m_sink->AddPacket(data, static_cast<size_t>(std::max<LONG>(sample->GetActualDataLength(), 0)), hasTime, start);
  return S_OK;
}

STDMETHODIMP CDvdSubpictureSink::CInputPin::BeginFlush() {
  m_sink->Flush();
  return CBaseInputPin::BeginFlush();
}

STDMETHODIMP CDvdSubpictureSink::CInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  // Times count anew in each segment, so units of the old one would show at wrong moments.
  m_sink->Flush();
  return CBaseInputPin::NewSegment(start, stop, rate);
}

STDMETHODIMP CDvdSubpictureSink::CInputPin::EndOfStream() {
  // Nothing ends while stopped or flushing: that end belongs to no run.
  HRESULT hr = S_OK;
  {
    CAutoLock lock(m_pLock);
    hr = CheckStreaming();
  }
  if (hr != S_OK) return hr;
  return m_pFilter->NotifyEvent(EC_COMPLETE, S_OK, 0);
}

// Each block is checked against its structure's size before the cast; a longer block is accepted
// and its tail ignored.
STDMETHODIMP CDvdSubpictureSink::CInputPin::Set(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size) {
  if (!IsEqualGUID(set, AM_KSPROPSETID_DvdSubPic)) return E_PROP_SET_UNSUPPORTED;
  if (!data) return E_POINTER;
  switch (id) {
    case AM_PROPERTY_DVDSUBPIC_PALETTE:
      if (size < sizeof(AM_PROPERTY_SPPAL)) return E_INVALIDARG;
      m_sink->SetPalette(*static_cast<const AM_PROPERTY_SPPAL*>(data));
      return S_OK;
    case AM_PROPERTY_DVDSUBPIC_HLI:
      if (size < sizeof(AM_PROPERTY_SPHLI)) return E_INVALIDARG;
      m_sink->SetHighlight(*static_cast<const AM_PROPERTY_SPHLI*>(data));
      return S_OK;
    case AM_PROPERTY_DVDSUBPIC_COMPOSIT_ON:
      if (size < sizeof(AM_PROPERTY_COMPOSIT_ON)) return E_INVALIDARG;
      m_sink->SetShown(*static_cast<const AM_PROPERTY_COMPOSIT_ON*>(data) != FALSE);
      return S_OK;
    default:
      return E_PROP_ID_UNSUPPORTED;
  }
}

STDMETHODIMP CDvdSubpictureSink::CInputPin::Get(REFGUID set, DWORD, LPVOID, DWORD, LPVOID, DWORD, DWORD*) {
  return IsEqualGUID(set, AM_KSPROPSETID_DvdSubPic) ? E_PROP_ID_UNSUPPORTED : E_PROP_SET_UNSUPPORTED;
}

STDMETHODIMP CDvdSubpictureSink::CInputPin::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
  if (!IsEqualGUID(set, AM_KSPROPSETID_DvdSubPic)) return E_PROP_SET_UNSUPPORTED;
  // Relies on COMPOSIT_ON being the highest id that Set handles; a higher one added there must
  // raise this bound.
  if (id > AM_PROPERTY_DVDSUBPIC_COMPOSIT_ON) return E_PROP_ID_UNSUPPORTED;
  if (support) *support = KSPROPERTY_SUPPORT_SET;
  return S_OK;
}

CDvdSubpictureSink::CDvdSubpictureSink(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(L"DVD subpicture sink", pUnk, this, CLSID_DvdSubpictureSink) {
  HRESULT hr = S_OK;
  m_pInput = std::make_unique<CInputPin>(this, &hr);
  // The reference in m_provider keeps the stream alive; m_stream only points to it and must not be
  // deleted.
  m_stream = new CVobSubStream(&m_subtitleLock);
  m_provider = static_cast<ISubPicProvider*>(m_stream);
  m_stream->Open(L"DVD", nullptr, 0);
  if (phr && FAILED(hr)) *phr = hr;
}

CDvdSubpictureSink::~CDvdSubpictureSink() = default;

STDMETHODIMP CDvdSubpictureSink::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  CheckPointer(ppv, E_POINTER);
  if (riid == __uuidof(IDvdSubpictureSink)) return GetInterface(static_cast<IDvdSubpictureSink*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CDvdSubpictureSink::GetSubPicProvider(ISubPicProvider** ppProvider) {
  CheckPointer(ppProvider, E_POINTER);
  *ppProvider = m_provider;
  (*ppProvider)->AddRef();
  return S_OK;
}

CBasePin* CDvdSubpictureSink::GetPin(int n) { return n == 0 ? m_pInput.get() : nullptr; }

// Gathers until the size in the unit's first two bytes is reached. A unit of 3000 bytes sent as
// 2000 and 1000 is stored by the first call and passed on by the second, with the first packet's
// time.
void CDvdSubpictureSink::AddPacket(const BYTE* data, size_t size, bool hasTime, REFERENCE_TIME start) {
  CAutoLock lock(&m_subtitleLock);
  if (size == 0) return;
  if (m_unit.empty()) {
    // A unit starts with its packet that has a time; a piece of one whose
    // start was lost is no unit.
    if (!hasTime) return;
    m_unitStart = start;
  }
  m_unit.insert(m_unit.end(), data, data + size);
  // The size field itself may be split between packets.
  if (m_unit.size() < 2) return;
  const unsigned unitSize = UnitSize(m_unit);
  // A size of 0 would otherwise count as complete at once. After the drop, gathering resumes at
  // the next packet with a time.
  if (unitSize < 4) {
    m_unit.clear();
    return;
  }
  if (m_unit.size() < unitSize) return;
  // While hidden, units are still gathered but dropped when complete, so gathering stays in step.
  // Bytes beyond unitSize are discarded with the unit.
  if (m_shown) m_stream->Add(m_unitStart, m_unitStart + kUntilReplaced, m_unit.data(), unitSize);
  m_unit.clear();
}

void CDvdSubpictureSink::Flush() {
  CAutoLock lock(&m_subtitleLock);
  m_unit.clear();
  m_stream->RemoveAll();
}

void CDvdSubpictureSink::SetPalette(const AM_PROPERTY_SPPAL& palette) {
  uint32_t colors[16];
  // V is Cr and U is Cb, hence V comes first.
  for (int i = 0; i < 16; ++i) colors[i] = DvdYCrCbToRgb(palette.sppal[i].Y, palette.sppal[i].V, palette.sppal[i].U);
  CAutoLock lock(&m_subtitleLock);
  m_stream->SetDvdPalette(colors);
}

void CDvdSubpictureSink::SetHighlight(const AM_PROPERTY_SPHLI& hli) {
  CAutoLock lock(&m_subtitleLock);
  if (!hli.HLISS) {
    m_stream->SetHighlight(nullptr);
    return;
  }
  VobSubHighlight highlight;
  // The stop coordinates are inclusive and CRect's right and bottom are not: 100 to 199 becomes
  // 100 to 200, 100 pixels wide.
  highlight.rect = CRect(hli.StartX, hli.StartY, hli.StopX + 1, hli.StopY + 1);
  // Each slot packs the colour in the low four bits and the contrast in the high four: colour 3
  // with contrast 15 gives 0xF3.
  const AM_COLCON& c = hli.ColCon;
  // By pixel kind: background, pattern, emphasis 1, emphasis 2.
  highlight.colorSlots[0] = static_cast<BYTE>(c.backcol | c.backcon << 4);
  highlight.colorSlots[1] = static_cast<BYTE>(c.patcol | c.patcon << 4);
  highlight.colorSlots[2] = static_cast<BYTE>(c.emph1col | c.emph1con << 4);
  highlight.colorSlots[3] = static_cast<BYTE>(c.emph2col | c.emph2con << 4);
  m_stream->SetHighlight(&highlight);
}

// Hiding also removes units already in the stream; showing again does not bring them back, so the
// picture returns with the next completed unit.
void CDvdSubpictureSink::SetShown(bool shown) {
  CAutoLock lock(&m_subtitleLock);
  m_shown = shown;
  if (!shown) {
    m_unit.clear();
    m_stream->RemoveAll();
  }
}
