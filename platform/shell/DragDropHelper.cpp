// CLSID_DragDropHelper: the drop targets' drag-image helper. The desktop draws
// the image of the drags that reach this system, so the helper only follows
// each drag a target reports, keeping its data no longer than the drag lasts.
#include <new>

#include "platform/com/ComObject.h"
#include "platform/com/comclasses.h"
#include "platform/shell/shobjidl.h"
#include "platform/user/winuser.h"

namespace qmv::platform {
namespace {

class DropTargetHelper final : public ComObject<IDropTargetHelper> {
 public:
  ~DropTargetHelper() override { EndDrag(); }

  STDMETHODIMP DragEnter(HWND target, IDataObject* data, POINT* point, DWORD) override {
    if (!target || !IsWindow(target) || !data || !point) return E_INVALIDARG;
    EndDrag();
    data->AddRef();
    m_data = data;
    return S_OK;
  }
  STDMETHODIMP DragOver(POINT* point, DWORD) override {
    if (!point) return E_INVALIDARG;
    return m_data ? S_OK : E_UNEXPECTED;
  }
  STDMETHODIMP DragLeave() override {
    if (!m_data) return E_UNEXPECTED;
    EndDrag();
    return S_OK;
  }
  STDMETHODIMP Drop(IDataObject* data, POINT* point, DWORD) override {
    if (!data || !point) return E_INVALIDARG;
    if (!m_data) return E_UNEXPECTED;
    EndDrag();
    return S_OK;
  }
  // There is no image of its own to show or hide.
  STDMETHODIMP Show(BOOL) override { return S_OK; }

 private:
  void EndDrag() {
    if (m_data) m_data->Release();
    m_data = nullptr;
  }

  IDataObject* m_data = nullptr;
};

[[maybe_unused]] const bool g_dragDropHelperRegistered = [] {
  RegisterBuiltinClass(CLSID_DragDropHelper, [](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* helper = new (std::nothrow) DropTargetHelper();
    if (!helper) return E_OUTOFMEMORY;
    const HRESULT hr = helper->QueryInterface(riid, ppv);
    helper->Release();
    return hr;
  });
  return true;
}();

}  // namespace
}  // namespace qmv::platform
