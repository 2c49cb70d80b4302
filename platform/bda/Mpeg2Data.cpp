// The MPEG-2 sections and tables service: a caller asks for a section or a
// whole table of one PID; the service maps the PID on the demultiplexer pin it
// is connected to, waits for sections that arrive after the request and match
// it, and hands them back in a section list.
#include "platform/dshow/mpeg2data.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/bda/Mpeg2Filters.h"
#include "platform/bda/bda.h"
#include "platform/com/atlbase.h"
#include "platform/dshow/baseclasses/streams.h"

namespace qmv::platform::bda {

namespace {

// The MPEG-2 CRC-32: highest bit first, all ones at the start, no final inversion. Run over a
// whole section with its own CRC at the end, it gives 0 when the section is intact, which is how
// Arrived uses it.
uint32_t SectionCrc(const BYTE* data, size_t size) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= uint32_t(data[i]) << 24;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000) ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
  }
  return crc;
}

using SectionBytes = std::vector<BYTE>;

// The answer to one request: a fixed set of section copies that the list owns, independent of the
// service and of the samples the sections came in.
class SectionList : public CUnknown, public ISectionList {
 public:
  SectionList(PID pid, TID tid, std::vector<SectionBytes> sections)
      : CUnknown(L"Section list", nullptr), m_pid(pid), m_tid(tid), m_sections(std::move(sections)) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(ISectionList)) return GetInterface(static_cast<ISectionList*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
  }
  // The service fills its lists itself; these belong to its own use on Windows.
  STDMETHODIMP Initialize(DWORD, IUnknown*, PMPEG2_FILTER, DWORD, HANDLE) override { return E_NOTIMPL; }
  STDMETHODIMP InitializeWithRawSections(void*) override { return E_NOTIMPL; }
  STDMETHODIMP CancelPendingRequest() override { return S_OK; }  // a list is complete when handed out
  STDMETHODIMP GetNumberOfSections(WORD* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<WORD>(m_sections.size());
    return S_OK;
  }
  // Hands out a pointer into the list's own memory, not a copy, so it is valid while the caller
  // holds the list. `number` is the position in the list, from 0 in ascending order of section
  // number.
  STDMETHODIMP GetSectionData(WORD number, DWORD* length, PSECTION* section) override {
    if (!length || !section) return E_POINTER;
    if (number >= m_sections.size()) return E_INVALIDARG;
    *length = static_cast<DWORD>(m_sections[number].size());
    *section = reinterpret_cast<PSECTION>(m_sections[number].data());
    return S_OK;
  }
  STDMETHODIMP GetProgramIdentifier(PID* pid) override {
    if (!pid) return E_POINTER;
    *pid = m_pid;
    return S_OK;
  }
  STDMETHODIMP GetTableIdentifier(TID* tid) override {
    if (!tid) return E_POINTER;
    *tid = m_tid;
    return S_OK;
  }

 private:
  PID m_pid;
  TID m_tid;
  std::vector<SectionBytes> m_sections;
};

// One waiting GetSection or GetTable.
struct SectionRequest {
  PID pid = 0;
  TID tid = 0;
  MPEG2_FILTER filter{};
  // Without a filter the table id alone decides.
  bool hasFilter = false;
  bool wholeTable = false;
  std::map<int, SectionBytes> got;  // by section number
  int last = -1;                    // last section number of the table
  // -1 equals no 5-bit version, so the first matching section of a table sets it.
  int version = -1;
  // Set by Arrived and awaited by Request, both under the service's mutex. A finished request
  // takes no more sections.
  bool done = false;
};

// Expects at least the three header bytes, which Arrived ensures. Each condition the filter
// specifies must hold; those it does not specify are ignored.
bool Matches(const SectionRequest& r, const SectionBytes& s) {
  if (s[0] != r.tid) return false;
  if (!r.hasFilter) return true;
  const MPEG2_FILTER& f = r.filter;
  // The top bit of the second byte tells whether the long header follows. Extension, version,
  // current/next flag and section number exist just there, so a short section fails a filter that
  // asks for one of them.
  const bool longForm = s[1] & 0x80;
  if (f.fSpecifyTableIdExtension || f.fSpecifyVersion || f.fSpecifySectionNumber || f.fSpecifyCurrentNext) {
    if (!longForm || s.size() < 8) return false;
    if (f.fSpecifyTableIdExtension && ((WORD(s[3]) << 8) | s[4]) != f.TableIdExtension) return false;
    // The version sits in bits 1 to 5: a byte of 0xC3 means version 1 with the current flag set.
    if (f.fSpecifyVersion && ((s[5] >> 1) & 0x1F) != f.Version) return false;
    if (f.fSpecifySectionNumber && s[6] != f.SectionNumber) return false;
    // The stream's bit is 1 for a current table while fNext asks for the next one, so equal values
    // mean a mismatch.
    if (f.fSpecifyCurrentNext && bool(s[5] & 1) == bool(f.fNext)) return false;
  }
  if (f.fUseRawFilteringBits) {
    // The raw bits are compared with the section from its fourth byte on.
    const size_t n = std::min<size_t>(f.wFilterSize, sizeof(f.Filter));
    for (size_t i = 0; i < n; ++i) {
      // A section that ends before the filter does is rejected, even where the mask bits are zero.
      if (3 + i >= s.size()) return false;
      // Bits that are zero in the mask are not compared.
      if ((s[3 + i] & f.Mask[i]) != (f.Filter[i] & f.Mask[i])) return false;
    }
  }
  return true;
}

class SectionService;

// Accepts section media types and passes their data to the service. Receive is defined further
// down because it needs the complete SectionService.
class SectionInputPin : public CBaseInputPin {
 public:
  SectionInputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
      : CBaseInputPin(L"Section input", filter, lock, phr, L"In") {}
  HRESULT CheckMediaType(const CMediaType* mt) override {
    if (mt->majortype != MEDIATYPE_MPEG2_SECTIONS) return VFW_E_TYPE_NOT_ACCEPTED;
    return mt->subtype == MEDIASUBTYPE_MPEG2DATA || mt->subtype == MEDIASUBTYPE_DVB_SI ||
                   mt->subtype == MEDIASUBTYPE_ATSC_SI || mt->subtype == MEDIASUBTYPE_None
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  }
  STDMETHODIMP Receive(IMediaSample* sample) override;
};

// A filter with one input pin on which two kinds of thread meet. Callers of GetSection and
// GetTable register a request and sleep in Request; the streaming thread runs Arrived, fills the
// requests and wakes them. m_mutex guards the requests and PID counts, while m_lock is the
// filter's own state lock and is not held by Request during the wait.
class SectionService : public CBaseFilter, public IMpeg2Data {
 public:
  SectionService(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid)
      : CBaseFilter(clsid == CLSID_BDA_TIF ? L"BDA MPEG2 Transport Information Filter" : L"MPEG-2 Sections and Tables",
                    outer, &m_lock, clsid),
        m_input(this, &m_lock, phr) {}

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == __uuidof(IMpeg2Data)) return GetInterface(static_cast<IMpeg2Data*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_input : nullptr; }

  STDMETHODIMP GetSection(PID pid, TID tid, PMPEG2_FILTER filter, DWORD timeout, ISectionList** out) override {
    return Request(pid, tid, filter, timeout, false, out);
  }
  STDMETHODIMP GetTable(PID pid, TID tid, PMPEG2_FILTER filter, DWORD timeout, ISectionList** out) override {
    return Request(pid, tid, filter, timeout, true, out);
  }
  STDMETHODIMP GetStreamOfSections(PID, TID, PMPEG2_FILTER, HANDLE, IUnknown** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }

  // Cuts a sample into sections and offers each to all waiting requests. Sections are not stored,
  // so one that comes before a request is registered is not found by it.
  void Arrived(DWORD pid, const BYTE* data, size_t size) {
    // A sample may hold several sections back to back.
    size_t at = 0;
    std::lock_guard lock(m_mutex);
    // A table id of 0xFF is stuffing, after which nothing follows in the sample.
    while (at + 3 <= size && data[at] != 0xFF) {
      // The 12-bit length counts the bytes after the first three: 0xB0 0x0D gives 3 + 13 = 16
      // bytes in all.
      const size_t length = 3 + (((size_t(data[at + 1]) & 0x0F) << 8) | data[at + 2]);
      if (at + length > size) break;
      SectionBytes section(data + at, data + at + length);
      at += length;
      // A section with the long header carries a CRC: a damaged one is dropped.
      if ((section[1] & 0x80) && (length < 12 || SectionCrc(section.data(), length) != 0)) continue;
      for (SectionRequest* r : m_requests) {
        if (r->done || r->pid != pid || !Matches(*r, section)) continue;
        // A single section is complete with its first match. A short section has no numbering, so
        // it also stands for a whole table.
        if (!r->wholeTable || !(section[1] & 0x80)) {
          r->got[0] = section;
          r->done = true;
          continue;
        }
        const int version = (section[5] >> 1) & 0x1F;
        if (r->version != version) {  // a new version starts the table again
          r->got.clear();
          r->version = version;
        }
        r->last = section[7];
        // Keyed by section number, so a repeated section replaces its copy and is not counted
        // twice. With a last number of 2 the table is complete once three different sections are
        // there.
        r->got[section[6]] = section;
        if (static_cast<int>(r->got.size()) == r->last + 1) r->done = true;
      }
    }
    m_changed.notify_all();
  }

 private:
  // Does the work for GetSection and GetTable: checks the arguments, registers the request, has
  // the PID delivered, waits, and undoes both before it returns.
  HRESULT Request(PID pid, TID tid, PMPEG2_FILTER filter, DWORD timeout, bool table, ISectionList** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // A PID has 13 bits.
    if (pid > 0x1FFF) return E_INVALIDARG;
    if (filter && filter->wFilterSize < MPEG2_FILTER_VERSION_1_SIZE) return E_INVALIDARG;
    // Lives on this stack frame while m_requests holds its address, so it must be taken off the
    // list on each way out after it was added.
    SectionRequest request;
    request.pid = pid;
    request.tid = tid;
    if (filter) {
      request.filter = *filter;
      request.hasFilter = true;
    }
    request.wholeTable = table;
    CComPtr<IMPEG2PIDMap> map;
    // Looked up before anything is registered, so a failure here leaves nothing to undo.
    if (!UpstreamMap(map)) return E_UNEXPECTED;  // not connected to a demultiplexer
    {
      std::lock_guard lock(m_mutex);
      m_requests.push_back(&request);
      // The first request for a PID maps it, and later ones share the mapping. Count and mapping
      // change under one lock; otherwise the last user's unmapping could slip in after a new
      // user's mapping and cut off its sections. Mpeg2Demux.cpp delivers samples after releasing
      // its map lock, so calling MapPID with m_mutex held does not deadlock with Arrived.
      if (m_pidUsers[pid]++ == 0) {
        ULONG p = pid;
        map->MapPID(1, &p, MEDIA_MPEG2_PSI);
      }
    }
    std::unique_lock lock(m_mutex);
    // The condition is tested before sleeping, so a section that arrived between the two locks is
    // not missed. The lock is released during the wait, which lets Arrived in.
    const bool done = m_changed.wait_for(lock, std::chrono::milliseconds(timeout), [&] { return request.done; });
    m_requests.erase(std::find(m_requests.begin(), m_requests.end(), &request));
    if (--m_pidUsers[pid] == 0) {
      // Nobody waits for the PID: its sections stop.
      ULONG p = pid;
      map->UnmapPID(1, &p);
      m_pidUsers.erase(pid);
    }
    // On a timeout the sections of an incomplete table are given up with the request.
    if (!done) return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
    std::vector<SectionBytes> sections;
    // The map is ordered by section number, and so is the list.
    for (auto& [number, bytes] : request.got) sections.push_back(std::move(bytes));
    auto* list = new SectionList(pid, tid, std::move(sections));
    // A new CUnknown starts with a count of zero; this query takes the first reference, which
    // belongs to the caller.
    return list->NonDelegatingQueryInterface(__uuidof(ISectionList), reinterpret_cast<void**>(out));
  }

  bool UpstreamMap(CComPtr<IMPEG2PIDMap>& map) {
    CComPtr<IPin> upstream;
    if (FAILED(m_input.ConnectedTo(&upstream)) || !upstream) return false;
    return SUCCEEDED(upstream->QueryInterface(IID_PPV_ARGS(&map)));
  }

  CCritSec m_lock;
  SectionInputPin m_input;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  // Addresses of requests on the stacks of waiting callers, guarded by m_mutex.
  std::vector<SectionRequest*> m_requests;
  std::map<PID, int> m_pidUsers;
};

STDMETHODIMP SectionInputPin::Receive(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  // S_FALSE, as during a flush, and errors go back to the sender without the data being looked at.
  if (hr != S_OK) return hr;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data))) return S_OK;
  // The demultiplexer says which PID the sections came from.
  const DWORD pid = SampleProps()->dwTypeSpecificFlags & kSectionPidMask;
  static_cast<SectionService*>(m_pFilter)->Arrived(pid, data, static_cast<size_t>(sample->GetActualDataLength()));
  return S_OK;
}

}  // namespace

// The caller must pass `*phr` holding a success code, as it is tested here without having been
// set.
CUnknown* CreateSectionService(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid) {
  auto* filter = new SectionService(outer, phr, clsid);
  if (FAILED(*phr)) {
    delete filter;
    return nullptr;
  }
  return filter;
}

}  // namespace qmv::platform::bda
