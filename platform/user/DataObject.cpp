// Data objects of global-memory formats (what the desktop's drag sources
// offer), their format enumerator, and ReleaseStgMedium (for the media this
// system hands out: global memory, GDI objects and streams).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <vector>

#include "platform/base/utf.h"
#include "platform/gdi/wingdi.h"
#include "platform/process/globalmem.h"
#include "platform/user/DragSession.h"
#include "platform/user/shellapi.h"

namespace qmv::platform::user {
namespace {

// Builds COM data objects that hold one global-memory block per clipboard format, and frees the
// media that carry such blocks. The three Create functions make a GlobalDataObject and hand over
// its first reference; the file and text ones fill it through Add, which takes ownership of the
// block. Readers get copies: GetData and GetDataHere look an entry up with FindLocked under the
// object's mutex and copy its bytes out, so the stored block stays private. SetData copies in the
// other direction. ReleaseStgMedium is the counterpart a receiver calls on what GetData returned.
HGLOBAL CopyGlobal(HGLOBAL from) {
  SIZE_T size = GlobalSize(from);
  const void* source = GlobalLock(from);
  if (!source) return nullptr;
  // A moveable block is a handle, not an address, so it has to be locked before its bytes can be
  // written.
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, size);
  if (copy) {
    std::memcpy(GlobalLock(copy), source, size);
    GlobalUnlock(copy);
  }
  GlobalUnlock(from);
  return copy;
}

HGLOBAL GlobalFromBytes(const void* bytes, size_t size) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (block) {
    std::memcpy(GlobalLock(block), bytes, size);
    GlobalUnlock(block);
  }
  return block;
}

// Walks a private snapshot of the format list, so later changes to the data object do not disturb
// an enumeration under way. m_at is the next index to hand out and never passes the size of the
// list.
class FormatEnumerator final : public IEnumFORMATETC {
 public:
  explicit FormatEnumerator(std::vector<FORMATETC> formats, ULONG at = 0) : m_formats(std::move(formats)), m_at(at) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IEnumFORMATETC) {
      *ppv = static_cast<IEnumFORMATETC*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG left = --m_refs;
    // The count is kept in a local because the members are gone after the delete.
    if (left == 0) delete this;
    return left;
  }
  STDMETHODIMP Next(ULONG count, FORMATETC* out, ULONG* fetched) override {
    // The caller may leave out the fetched count only when asking for at most one element, where
    // the return code already tells whether it came.
    if (!out || (count > 1 && !fetched)) return E_INVALIDARG;
    ULONG n = 0;
    while (n < count && m_at < m_formats.size()) out[n++] = m_formats[m_at++];
    if (fetched) *fetched = n;
    // S_FALSE means the list ran out first: with three formats and m_at at 2, asking for two
    // yields one and S_FALSE.
    return n == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override {
    ULONG left = static_cast<ULONG>(m_formats.size()) - m_at;
    // Clamping to what is left keeps m_at within the list, which the unsigned subtraction above
    // relies on.
    m_at += std::min(count, left);
    return count <= left ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    m_at = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumFORMATETC** out) override {
    if (!out) return E_POINTER;
    *out = new FormatEnumerator(m_formats, m_at);
    return S_OK;
  }

 private:
  // Starts at one: the creator's reference, which passes to the caller.
  std::atomic<ULONG> m_refs{1};
  std::vector<FORMATETC> m_formats;
  ULONG m_at;
};

class GlobalDataObject final : public IDataObject {
 public:
  ~GlobalDataObject() {
    for (auto& entry : m_entries) GlobalFree(entry.data);
  }

  // Takes the block.
  void Add(CLIPFORMAT format, HGLOBAL data) {
    // Takes the mutex itself, and std::mutex is not recursive, so callers must not already hold
    // it.
    std::lock_guard<std::mutex> guard(m_lock);
    for (auto& entry : m_entries) {
      if (entry.format == format) {
        // A format appears once in the list: setting it again frees the old block and keeps the
        // entry's place.
        GlobalFree(entry.data);
        entry.data = data;
        return;
      }
    }
    m_entries.push_back(Entry{format, data});
  }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDataObject) {
      *ppv = static_cast<IDataObject*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (!medium) return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_lock);
    const Entry* entry = nullptr;
    if (HRESULT hr = FindLocked(format, &entry); FAILED(hr)) return hr;
    HGLOBAL copy = CopyGlobal(entry->data);
    if (!copy) return E_OUTOFMEMORY;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = copy;
    // With no releasing owner the copy belongs to the receiver, and ReleaseStgMedium frees it with
    // GlobalFree.
    medium->pUnkForRelease = nullptr;
    return S_OK;
  }

  STDMETHODIMP GetDataHere(FORMATETC* format, STGMEDIUM* medium) override {
    if (!medium) return E_INVALIDARG;
    if (medium->tymed != TYMED_HGLOBAL || !medium->hGlobal) return DV_E_TYMED;
    std::lock_guard<std::mutex> guard(m_lock);
    const Entry* entry = nullptr;
    if (HRESULT hr = FindLocked(format, &entry); FAILED(hr)) return hr;
    SIZE_T size = GlobalSize(entry->data);
    // The caller supplies the block here, so it must already be large enough; it is not grown.
    if (GlobalSize(medium->hGlobal) < size) return STG_E_MEDIUMFULL;
    void* to = GlobalLock(medium->hGlobal);
    const void* from = GlobalLock(entry->data);
    if (to && from) std::memcpy(to, from, size);
    GlobalUnlock(entry->data);
    GlobalUnlock(medium->hGlobal);
    return to && from ? S_OK : E_UNEXPECTED;
  }

  STDMETHODIMP QueryGetData(FORMATETC* format) override {
    std::lock_guard<std::mutex> guard(m_lock);
    const Entry* entry = nullptr;
    return FindLocked(format, &entry);
  }

  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override {
    if (!in || !out) return E_INVALIDARG;
    *out = *in;
    out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
  }

  STDMETHODIMP SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override {
    if (!format || !medium) return E_INVALIDARG;
    if (format->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (format->lindex != -1) return DV_E_LINDEX;
    if (format->tymed != TYMED_HGLOBAL || medium->tymed != TYMED_HGLOBAL || !medium->hGlobal) return DV_E_TYMED;
    // The object keeps its own block either way; a medium handed over is
    // freed as its owner would free it.
    HGLOBAL copy = CopyGlobal(medium->hGlobal);
    if (!copy) return E_OUTOFMEMORY;
    // Add locks m_lock, so this method does not. Every failure returns before this point, leaving
    // the medium with the caller even when release is set.
    Add(format->cfFormat, copy);
    if (release) ReleaseStgMedium(medium);
    return S_OK;
  }

  STDMETHODIMP EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (direction != DATADIR_GET) return E_NOTIMPL;
    std::vector<FORMATETC> formats;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      for (const auto& entry : m_entries) {
        // Entries are listed in the order they were first added.
        formats.push_back(FORMATETC{entry.format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL});
      }
    }
    *out = new FormatEnumerator(std::move(formats));
    return S_OK;
  }

  STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  struct Entry {
    CLIPFORMAT format;
    HGLOBAL data;
  };

  // Expects m_lock to be held, and the entry found is valid only while it stays held. An unknown
  // format is reported before a wrong aspect, index or medium, and found is written only on
  // success.
  HRESULT FindLocked(const FORMATETC* format, const Entry** found) const {
    if (!format) return E_INVALIDARG;
    const Entry* entry = nullptr;
    for (const auto& e : m_entries) {
      if (e.format == format->cfFormat) entry = &e;
    }
    if (!entry) return DV_E_FORMATETC;
    if (format->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
    if (format->lindex != -1) return DV_E_LINDEX;
    // tymed is a set of bits: a request for TYMED_HGLOBAL | TYMED_ISTREAM (1 | 4 = 5) is accepted,
    // since it includes global memory.
    if (!(format->tymed & TYMED_HGLOBAL)) return DV_E_TYMED;
    *found = entry;
    return S_OK;
  }

  std::atomic<ULONG> m_refs{1};
  std::mutex m_lock;
  std::vector<Entry> m_entries;
};

// One URL and nothing else, as a browser's dragged link is.
bool IsSingleUrl(const std::wstring& text) {
  size_t colon = text.find(L"://");
  if (colon == std::wstring::npos || colon == 0 || colon + 3 >= text.size()) return false;
  if (!iswalpha(text[0])) return false;
  for (size_t i = 1; i < colon; ++i) {
    wchar_t c = text[i];
    if (!iswalnum(c) && c != L'+' && c != L'-' && c != L'.') return false;
  }
  for (wchar_t c : text) {
    if (iswspace(c)) return false;
  }
  return true;
}

}  // namespace

HRESULT CreateDataObject(IDataObject** out) {
  if (!out) return E_POINTER;
  *out = new GlobalDataObject;
  return S_OK;
}

HRESULT CreateFileDataObject(const std::vector<std::wstring>& files, IDataObject** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::vector<BYTE> block(sizeof(DROPFILES));
  auto* drop = reinterpret_cast<DROPFILES*>(block.data());
  // The names start right after the header. The header is filled in before the loop because
  // inserting may move the buffer and leave drop dangling.
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  for (const auto& file : files) {
    const auto* chars = reinterpret_cast<const BYTE*>(file.c_str());
    // The extra character copies each name's terminator. With two-byte characters, a
    // four-character name takes (4 + 1) * 2 = 10 bytes.
    block.insert(block.end(), chars, chars + (file.size() + 1) * sizeof(wchar_t));
  }
  block.resize(block.size() + sizeof(wchar_t));  // the empty name that ends the list
  HGLOBAL data = GlobalFromBytes(block.data(), block.size());
  if (!data) return E_OUTOFMEMORY;
  auto* object = new GlobalDataObject;
  object->Add(CF_HDROP, data);
  *out = object;
  return S_OK;
}

HRESULT CreateTextDataObject(const std::wstring& text, IDataObject** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::string narrow = WideToUtf8(text);
  auto* object = new GlobalDataObject;
  auto add = [&](CLIPFORMAT format, const void* bytes, size_t size) {
    if (HGLOBAL data = GlobalFromBytes(bytes, size)) object->Add(format, data);
  };
  // The URL formats are added first, so they are enumerated ahead of the plain text.
  if (IsSingleUrl(text)) {
    add(static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"UniformResourceLocatorW")), text.c_str(),
        (text.size() + 1) * sizeof(wchar_t));
    add(static_cast<CLIPFORMAT>(RegisterClipboardFormatW(L"UniformResourceLocator")), narrow.c_str(),
        narrow.size() + 1);
  }
  add(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  add(CF_TEXT, narrow.c_str(), narrow.size() + 1);
  *out = object;
  return S_OK;
}

}  // namespace qmv::platform::user

void ReleaseStgMedium(LPSTGMEDIUM medium) {
  if (!medium) return;
  IUnknown* owner = medium->pUnkForRelease;
  switch (medium->tymed) {
    case TYMED_HGLOBAL:
      // With an owner set, the storage is the owner's, and its Release below takes care of it.
      if (!owner && medium->hGlobal) GlobalFree(medium->hGlobal);
      break;
    case TYMED_GDI:
      if (!owner && medium->hBitmap) DeleteObject(medium->hBitmap);
      break;
    case TYMED_ISTREAM:
      // The stream reference is dropped whether or not there is an owner.
      if (medium->pstm) medium->pstm->Release();
      break;
    default:
      break;
  }
  if (owner) owner->Release();
  // Clearing the fields makes a second call harmless: TYMED_NULL matches no case and there is no
  // owner left to release.
  medium->tymed = TYMED_NULL;
  medium->hGlobal = nullptr;
  medium->pUnkForRelease = nullptr;
}
