// CLSID_ApplicationDocumentLists and CLSID_ApplicationDestinations over the
// recent documents the program gave SHAddToRecentDocs.
#include <new>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/com/comclasses.h"
#include "platform/com/objbase.h"
#include "platform/comdlg/CommonDialogs.h"
#include "platform/comdlg/jumplists.h"
#include "platform/shell/NotifyIconArea.h"
#include "platform/shell/shellapi.h"

namespace qmv::platform {
namespace {

// Hands out the recent documents as COM objects. GetList copies the paths into an array object,
// whose GetAt makes the shell item for a path when asked; RemoveDestination goes the other way,
// reading the path back from an item to take it off the list. The array is a snapshot, so a later
// removal leaves its count and indexes as they were. SetAppID checks its argument but stores
// nothing, so the ID does not affect which documents are listed or removed.
class ItemArray final : public ComObject<IObjectArray> {
 public:
  explicit ItemArray(std::vector<std::wstring> paths) : m_paths(std::move(paths)) {}
  STDMETHODIMP GetCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<UINT>(m_paths.size());
    return S_OK;
  }
  STDMETHODIMP GetAt(UINT index, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (index >= m_paths.size()) return E_INVALIDARG;
    return comdlg::MakeShellItem(m_paths[index], riid, ppv);
  }

 private:
  std::vector<std::wstring> m_paths;
};

class DocumentLists final : public ComObject<IApplicationDocumentLists> {
 public:
  STDMETHODIMP SetAppID(LPCWSTR id) override { return id && *id ? S_OK : E_INVALIDARG; }
  STDMETHODIMP GetList(APPDOCLISTTYPE type, UINT wanted, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (type != ADLT_RECENT && type != ADLT_FREQUENT) return E_INVALIDARG;
    // Use is not counted here: the frequent list is the recent one.
    std::vector<std::wstring> paths = shell::RecentDocuments();
    // Zero means no limit: with five paths, a wanted count of 3 keeps the first three, while 0 or
    // 9 keeps all five.
    if (wanted && paths.size() > wanted) paths.resize(wanted);
    auto* items = new (std::nothrow) ItemArray(std::move(paths));
    return items ? HandOut(items, riid, ppv) : E_OUTOFMEMORY;
  }
};

class Destinations final : public ComObject<IApplicationDestinations> {
 public:
  STDMETHODIMP SetAppID(LPCWSTR id) override { return id && *id ? S_OK : E_INVALIDARG; }
  // `item` is a shell item of the list; a document not on it is E_INVALIDARG.
  STDMETHODIMP RemoveDestination(IUnknown* item) override {
    if (!item) return E_INVALIDARG;
    IShellItem* shellItem = nullptr;
    if (FAILED(item->QueryInterface(__uuidof(IShellItem), reinterpret_cast<void**>(&shellItem)))) return E_INVALIDARG;
    LPWSTR path = nullptr;
    HRESULT hr = shellItem->GetDisplayName(SIGDN_FILESYSPATH, &path);
    // Released before hr is tested, so that both ways out drop the reference QueryInterface added.
    // The path is a string of its own and outlives the item.
    shellItem->Release();
    if (FAILED(hr)) return E_INVALIDARG;
    bool removed = shell::RemoveRecentDocument(path);
    CoTaskMemFree(path);
    return removed ? S_OK : E_INVALIDARG;
  }
  STDMETHODIMP RemoveAllDestinations() override {
    // A null item asks SHAddToRecentDocs to clear the whole list.
    SHAddToRecentDocs(SHARD_PATHW, nullptr);
    return S_OK;
  }
};

template <class T>
HRESULT Make(IUnknown* outer, REFIID riid, void** ppv) {
  if (outer) return CLASS_E_NOAGGREGATION;
  auto* object = new (std::nothrow) T();
  return object ? HandOut(object, riid, ppv) : E_OUTOFMEMORY;
}

// The initialiser runs for its side effect while statics are set up; nothing reads the flag
// itself.
[[maybe_unused]] const bool g_registered = [] {
  RegisterBuiltinClass(CLSID_ApplicationDocumentLists, &Make<DocumentLists>);
  RegisterBuiltinClass(CLSID_ApplicationDestinations, &Make<Destinations>);
  return true;
}();

}  // namespace
}  // namespace qmv::platform
