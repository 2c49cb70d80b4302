// A saved place on a disc: IDvdState for the player, IPersistMemory to keep
// it as bytes. The bytes, little-endian: "QDVS", version 1, the disc id
// (8 bytes), the parental level, the domain, title, chapter, the time in
// the title (8 bytes, 90 kHz), the chosen sound and subpicture streams (-1
// the disc's own), whether subpictures show, the angle, and 8 bytes kept 0.
#include <cstring>

#include "platform/base/errors.h"
#include "platform/com/comclasses.h"
#include "platform/com/objidl.h"

#include "platform/dshow/dvdnav/DvdNavigatorImpl.h"

namespace qmv::platform::dshow {

namespace {

// The angle, the last field, ends at byte 56; the 8 zero bytes fill the rest.
constexpr ULONG kStateSize = 64;
constexpr char kMagic[4] = {'Q', 'D', 'V', 'S'};
constexpr ULONG kVersion = 1;

// Bytes are written by shifting, lowest first, so the layout does not depend on the machine:
// 0x0102 becomes 02 01 00 00.
void Put32(BYTE* p, ULONG v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
void Put64(BYTE* p, ULONGLONG v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
ULONG Get32(const BYTE* p) {
  ULONG v = 0;
  // Starts from the highest byte, so each step moves the earlier ones up; the exact reverse of
  // Put32.
  for (int i = 3; i >= 0; --i) v = v << 8 | p[i];
  return v;
}
ULONGLONG Get64(const BYTE* p) {
  ULONGLONG v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Holds one DvdPlace and turns it to and from a fixed block of 64 bytes. The memory forms of Load
// and Save do the conversion and the checks; the stream forms move the block and call them.
class CDvdState final : public IDvdState, public IPersistMemory, public IPersistStream {
 public:
  explicit CDvdState(const DvdPlace& place) : m_place(place) {}

  // Each cast picks the base whose method table the caller expects, as the three interfaces lie at
  // different addresses in the object. IUnknown must give the same pointer every time, so it goes
  // through IDvdState.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IDvdState)) {
      *ppv = static_cast<IDvdState*>(this);
    } else if (riid == __uuidof(IPersistMemory) || riid == __uuidof(IPersist)) {
      *ppv = static_cast<IPersistMemory*>(this);
    } else if (riid == __uuidof(IPersistStream)) {
      *ppv = static_cast<IPersistStream*>(this);
    } else if (riid == CLSID_QmvDvdState) {
      // Only this navigator asks for this: it reads the place directly.
      *ppv = this;
      // This pointer is counted like an interface, so whoever asked must release it.
      AddRef();
      return S_OK;
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is copied because m_refs is gone once the object deletes itself.
    ULONG n = --m_refs;
    if (n == 0) delete this;
    return n;
  }

  STDMETHODIMP GetDiscID(ULONGLONG* pullUniqueID) override {
    if (!pullUniqueID) return E_POINTER;
    *pullUniqueID = m_place.discId;
    return S_OK;
  }
  STDMETHODIMP GetParentalLevel(ULONG* pulParentalLevel) override {
    if (!pulParentalLevel) return E_POINTER;
    *pulParentalLevel = m_place.parentalLevel;
    return S_OK;
  }

  STDMETHODIMP GetClassID(CLSID* pClassID) override {
    if (!pClassID) return E_POINTER;
    *pClassID = CLSID_QmvDvdState;
    return S_OK;
  }
  // A state made from a place counts as unsaved until Save is told to clear the flag; Load and
  // InitNew clear it too.
  STDMETHODIMP IsDirty() override { return m_dirty ? S_OK : S_FALSE; }
  // The mark and the version are tested before the full size, so a block of another version is
  // reported as such even if it is shorter than 64 bytes.
  STDMETHODIMP Load(LPVOID pMem, ULONG cbSize) override {
    if (!pMem) return E_POINTER;
    const auto* p = static_cast<const BYTE*>(pMem);
    if (cbSize < 8 || std::memcmp(p, kMagic, 4) != 0) return VFW_E_DVD_STATE_CORRUPT;
    if (Get32(p + 4) != kVersion) return VFW_E_DVD_STATE_WRONG_VERSION;
    if (cbSize < kStateSize) return VFW_E_DVD_STATE_CORRUPT;
    // Filled apart from m_place, so a block that fails a later test leaves the state as it was.
    DvdPlace place;
    place.discId = Get64(p + 8);
    place.parentalLevel = Get32(p + 16);
    const ULONG domain = Get32(p + 20);
    // Checked as a plain number before the cast, so no value outside the range enters the enum.
    if (domain < DVD_DOMAIN_FirstPlay || domain > DVD_DOMAIN_Stop) return VFW_E_DVD_STATE_CORRUPT;
    place.domain = static_cast<DVD_DOMAIN>(domain);
    place.title = Get32(p + 24);
    place.chapter = Get32(p + 28);
    place.time90k = Get64(p + 32);
    // The cast brings back -1, which is stored as FF FF FF FF.
    place.audio = static_cast<LONG>(Get32(p + 40));
    place.subpicture = static_cast<LONG>(Get32(p + 44));
    place.subpictureOn = Get32(p + 48) ? TRUE : FALSE;
    place.angle = Get32(p + 52);
    // The title and chapter are checked only for a place inside a title; chapter 0 passes.
    if (place.domain == DVD_DOMAIN_Title && (place.title < 1 || place.title > 99 || place.chapter > 999))
      return VFW_E_DVD_STATE_CORRUPT;
    if (place.audio < -1 || place.audio > 7 || place.subpicture < -1 || place.subpicture > 31 || place.angle < 1 ||
        place.angle > 9)
      return VFW_E_DVD_STATE_CORRUPT;
    m_place = place;
    m_dirty = false;
    return S_OK;
  }
  // Writes exactly 64 bytes, even into a larger buffer.
  STDMETHODIMP Save(LPVOID pMem, BOOL fClearDirty, ULONG cbSize) override {
    if (!pMem) return E_POINTER;
    if (cbSize < kStateSize) return STG_E_MEDIUMFULL;
    auto* p = static_cast<BYTE*>(pMem);
    // Clears the whole block first, which also leaves the last 8 bytes 0.
    std::memset(p, 0, kStateSize);
    std::memcpy(p, kMagic, 4);
    Put32(p + 4, kVersion);
    Put64(p + 8, m_place.discId);
    Put32(p + 16, m_place.parentalLevel);
    Put32(p + 20, static_cast<ULONG>(m_place.domain));
    Put32(p + 24, m_place.title);
    Put32(p + 28, m_place.chapter);
    Put64(p + 32, m_place.time90k);
    Put32(p + 40, static_cast<ULONG>(m_place.audio));
    Put32(p + 44, static_cast<ULONG>(m_place.subpicture));
    Put32(p + 48, m_place.subpictureOn ? 1 : 0);
    Put32(p + 52, m_place.angle);
    if (fClearDirty) m_dirty = false;
    return S_OK;
  }
  STDMETHODIMP GetSizeMax(ULONG* pCbSize) override {
    if (!pCbSize) return E_POINTER;
    *pCbSize = kStateSize;
    return S_OK;
  }
  // The same bytes through a stream, as a player stores its favourites.
  STDMETHODIMP Load(IStream* pStm) override {
    if (!pStm) return E_POINTER;
    BYTE bytes[kStateSize] = {};
    ULONG read = 0;
    HRESULT hr = pStm->Read(bytes, kStateSize, &read);
    if (FAILED(hr)) return hr;
    // The count really read is passed on, so a stream that ends early, say after 40 bytes, is
    // refused as corrupt.
    return Load(bytes, read);
  }
  STDMETHODIMP Save(IStream* pStm, BOOL fClearDirty) override {
    if (!pStm) return E_POINTER;
    BYTE bytes[kStateSize] = {};
    Save(bytes, fClearDirty, kStateSize);
    ULONG written = 0;
    HRESULT hr = pStm->Write(bytes, kStateSize, &written);
    if (FAILED(hr)) return hr;
    // A stream can report success and still take fewer bytes, so the count is checked too.
    return written == kStateSize ? S_OK : STG_E_MEDIUMFULL;
  }
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* pcbSize) override {
    if (!pcbSize) return E_POINTER;
    pcbSize->QuadPart = kStateSize;
    return S_OK;
  }

  STDMETHODIMP InitNew() override {
    m_place = DvdPlace{};
    m_dirty = false;
    return S_OK;
  }

  const DvdPlace& Place() const { return m_place; }

 private:
  std::atomic<ULONG> m_refs{1};
  DvdPlace m_place;
  bool m_dirty = true;
};

}  // namespace

// The caller owns the single reference the object starts with. The result is null if memory runs
// out.
IDvdState* NewDvdState(const DvdPlace& place) { return new (std::nothrow) CDvdState(place); }

// Copies the place out of a state made here. A null state, or one that does not know the private
// id, gives false and leaves the output untouched.
bool PlaceOfDvdState(IDvdState* state, DvdPlace* place) {
  void* object = nullptr;
  if (!state || FAILED(state->QueryInterface(CLSID_QmvDvdState, &object)) || !object) return false;
  // This cast holds because QueryInterface stores the object's own address for this id, not that
  // of one of its interfaces.
  auto* ours = static_cast<CDvdState*>(object);
  *place = ours->Place();
  ours->Release();
  return true;
}

// A state object made empty, to be filled by IPersistMemory::Load or
// IPersistStream::Load: the player keeps states as bytes and makes them
// again this way, or by its class id (as loading an object from a stream
// does).
HRESULT CreateDVDState(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;
  auto* state = new (std::nothrow) CDvdState(DvdPlace{});
  if (!state) return E_OUTOFMEMORY;
  HRESULT hr = state->QueryInterface(riid, ppv);
  // Gives up the reference from creation. After success the caller's is the only one left; if the
  // interface was refused, this destroys the object.
  state->Release();
  return hr;
}

// GetClassID reports this same id, so a loader that has stored it can make an empty state and then
// fill it.
void RegisterDVDStateClass() { qmv::platform::RegisterBuiltinClass(CLSID_QmvDvdState, CreateDVDState); }

}  // namespace qmv::platform::dshow
