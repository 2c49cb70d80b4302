// CLSID_TaskbarList: what windows ask of their taskbar buttons, recorded per
// window, and clicks on thumbnail buttons sent back as THBN_CLICKED.
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <new>

#include "platform/com/comclasses.h"
#include "platform/gdi/userdraw.h"
#include "platform/shell/taskbar.h"

namespace qmv::platform::shell {
namespace {

// A taskbar shows seven thumbnail buttons at the most.
constexpr UINT kMaxThumbButtons = 7;

// Guards the map from Buttons() and the records in it. It is allocated once and never deleted, so
// it still exists for code that runs while statics are being destroyed.
std::mutex& ButtonsLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
// Hold ButtonsLock() for as long as the map, or a reference into it, is in use.
std::map<HWND, TaskbarButtonRecord>& Buttons() {
  static auto* buttons = new std::map<HWND, TaskbarButtonRecord>;
  return *buttons;
}

// The window's record, made on first use; null for a window that is not there.
TaskbarButtonRecord* RecordLocked(HWND hwnd) {
  // The caller must already hold ButtonsLock(). The pointer stays good when other windows are
  // added, because std::map does not move its elements.
  if (!IsWindow(hwnd)) return nullptr;
  auto& buttons = Buttons();
  auto it = buttons.find(hwnd);
  if (it == buttons.end()) {
    it = buttons.emplace(hwnd, TaskbarButtonRecord{}).first;
    it->second.hwnd = hwnd;
  }
  return &it->second;
}

// Copies only the fields that dwMask names and leaves the others as they were, so an update can
// change the tooltip alone and keep the icon and flags.
void ApplyButton(ThumbButtonRecord& button, const THUMBBUTTON& in) {
  if (in.dwMask & THB_BITMAP) button.bitmap = in.iBitmap;
  if (in.dwMask & THB_ICON) button.icon = in.hIcon;
  if (in.dwMask & THB_TOOLTIP) {
    // The scan ends at the null or after 260 characters, so a tip that fills the array with no
    // terminator is still read within bounds.
    size_t length = 0;
    while (length < 260 && in.szTip[length]) ++length;
    button.tip.assign(in.szTip, length);
  }
  if (in.dwMask & THB_FLAGS) button.flags = static_cast<DWORD>(in.dwFlags);
}

class TaskbarList final : public ITaskbarList3 {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // The interfaces form one inheritance chain, so the same ITaskbarList3 pointer answers for all
    // four ids. The reference added here belongs to the caller.
    if (riid == __uuidof(IUnknown) || riid == __uuidof(ITaskbarList) || riid == __uuidof(ITaskbarList2) ||
        riid == __uuidof(ITaskbarList3)) {
      *ppv = static_cast<ITaskbarList3*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local because the object, and m_refs with it, may be gone by the time
    // of the return.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

  STDMETHODIMP HrInit() override { return S_OK; }
  // The tab calls only check the handle: they neither take the lock nor create a record.
  STDMETHODIMP AddTab(HWND hwnd) override { return IsWindow(hwnd) ? S_OK : E_INVALIDARG; }
  STDMETHODIMP DeleteTab(HWND hwnd) override { return IsWindow(hwnd) ? S_OK : E_INVALIDARG; }
  STDMETHODIMP ActivateTab(HWND hwnd) override { return IsWindow(hwnd) ? S_OK : E_INVALIDARG; }
  STDMETHODIMP SetActiveAlt(HWND hwnd) override { return IsWindow(hwnd) ? S_OK : E_INVALIDARG; }
  STDMETHODIMP MarkFullscreenWindow(HWND hwnd, BOOL fullscreen) override {
    return Change(hwnd, [&](TaskbarButtonRecord& r) {
      r.fullscreen = fullscreen != FALSE;
      return S_OK;
    });
  }

  STDMETHODIMP SetProgressValue(HWND hwnd, ULONGLONG completed, ULONGLONG total) override {
    // Progress is capped at the total: 150 of 100 is stored as 100 of 100. An error or paused
    // state outlasts a new value; only the two states without a measured bar turn normal.
    return Change(hwnd, [&](TaskbarButtonRecord& r) {
      r.total = total;
      r.completed = std::min(completed, total);
      // A value shows a bar: it ends the "no progress" and "indeterminate" states.
      if (r.progressState == TBPF_NOPROGRESS || r.progressState == TBPF_INDETERMINATE) r.progressState = TBPF_NORMAL;
      return S_OK;
    });
  }
  STDMETHODIMP SetProgressState(HWND hwnd, TBPFLAG state) override {
    // Exactly one state is accepted. A combination of flags equals none of these values and is
    // refused before a record is made for the window.
    if (state != TBPF_NOPROGRESS && state != TBPF_INDETERMINATE && state != TBPF_NORMAL && state != TBPF_ERROR &&
        state != TBPF_PAUSED)
      return E_INVALIDARG;
    return Change(hwnd, [&](TaskbarButtonRecord& r) {
      r.progressState = state;
      return S_OK;
    });
  }

  // Tabs of a window's own documents are not offered.
  STDMETHODIMP RegisterTab(HWND, HWND) override { return E_NOTIMPL; }
  STDMETHODIMP UnregisterTab(HWND) override { return E_NOTIMPL; }
  STDMETHODIMP SetTabOrder(HWND, HWND) override { return E_NOTIMPL; }
  STDMETHODIMP SetTabActive(HWND, HWND, DWORD) override { return E_NOTIMPL; }

  STDMETHODIMP ThumbBarAddButtons(HWND hwnd, UINT count, LPTHUMBBUTTON buttons) override {
    if (!buttons || count == 0 || count > kMaxThumbButtons) return E_INVALIDARG;
    return Change(hwnd, [&](TaskbarButtonRecord& r) {
      // The toolbar is made once; later calls only update it.
      if (r.buttonsAdded) return E_INVALIDARG;
      r.buttonsAdded = true;
      for (UINT i = 0; i < count; ++i) {
        // The id is taken whatever dwMask says, since updates and clicks find the button by it.
        // Fields the mask leaves out keep the defaults of a new record.
        ThumbButtonRecord button;
        button.id = buttons[i].iId;
        ApplyButton(button, buttons[i]);
        r.buttons.push_back(button);
      }
      return S_OK;
    });
  }
  STDMETHODIMP ThumbBarUpdateButtons(HWND hwnd, UINT count, LPTHUMBBUTTON buttons) override {
    if (!buttons || count == 0 || count > kMaxThumbButtons) return E_INVALIDARG;
    return Change(hwnd, [&](TaskbarButtonRecord& r) {
      // All ids are checked before anything is applied, so one unknown id fails the call and
      // leaves every button unchanged. Before ThumbBarAddButtons the list is empty, and any update
      // fails here.
      for (UINT i = 0; i < count; ++i) {
        auto it = std::find_if(r.buttons.begin(), r.buttons.end(),
                               [&](const ThumbButtonRecord& b) { return b.id == buttons[i].iId; });
        if (it == r.buttons.end()) return E_INVALIDARG;
      }
      for (UINT i = 0; i < count; ++i)
        for (auto& b : r.buttons)
          if (b.id == buttons[i].iId) ApplyButton(b, buttons[i]);
      return S_OK;
    });
  }
  STDMETHODIMP ThumbBarSetImageList(HWND hwnd, HIMAGELIST images) override {
    return Change(hwnd, [&](TaskbarButtonRecord& r) {
      r.images = images;
      return S_OK;
    });
  }
  STDMETHODIMP SetOverlayIcon(HWND hwnd, HICON icon, LPCWSTR description) override {
    return Change(hwnd, [&](TaskbarButtonRecord& r) {
      // The taskbar keeps its own copy: the caller may destroy its icon at once.
      if (r.overlay) DestroyIcon(r.overlay);
      // The record owns this copy, which is destroyed when the next call replaces or clears it. A
      // null icon removes the overlay and its description together.
      r.overlay = icon ? CopyIcon(icon) : nullptr;
      r.overlayDescription = icon && description ? description : L"";
      return S_OK;
    });
  }
  STDMETHODIMP SetThumbnailTooltip(HWND hwnd, LPCWSTR tip) override {
    return Change(hwnd, [&](TaskbarButtonRecord& r) {
      r.tooltip = tip ? tip : L"";
      return S_OK;
    });
  }
  STDMETHODIMP SetThumbnailClip(HWND hwnd, RECT* clip) override {
    return Change(hwnd, [&](TaskbarButtonRecord& r) {
      // A null rectangle ends the clipping; the flag tells that apart from a clip that happens to
      // be empty.
      r.clipped = clip != nullptr;
      r.clip = clip ? *clip : RECT{};
      return S_OK;
    });
  }

 private:
  template <class F>
  static HRESULT Change(HWND hwnd, F&& change) {
    // The change runs with the lock held, so it must not call TaskbarButton, ClickThumbButton or
    // another method that goes through Change: std::mutex is not recursive. The window's record is
    // created even when the change itself then returns an error.
    std::lock_guard guard(ButtonsLock());
    TaskbarButtonRecord* record = RecordLocked(hwnd);
    return record ? change(*record) : E_INVALIDARG;
  }

  // Starts at one for the creator, which gives up that reference after its QueryInterface.
  std::atomic<ULONG> m_refs{1};
};

// The initializer is run for its side effect, registering the class during static initialization;
// the value itself is not read.
[[maybe_unused]] const bool g_registered = [] {
  RegisterBuiltinClass(CLSID_TaskbarList, [](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* list = new (std::nothrow) TaskbarList();
    if (!list) return E_OUTOFMEMORY;
    const HRESULT hr = list->QueryInterface(riid, ppv);
    // After a successful query the count goes from 2 to 1 and the caller holds the object. After a
    // failed one it goes from 1 to 0 and the object is deleted here.
    list->Release();
    return hr;
  });
  return true;
}();

}  // namespace

// Copies the record out under the lock, so the caller can read it without locking. Unlike the
// interface's methods it creates nothing: a window with no record gives false, as does one that no
// longer exists.
bool TaskbarButton(HWND hwnd, TaskbarButtonRecord* out) {
  std::lock_guard guard(ButtonsLock());
  auto it = Buttons().find(hwnd);
  if (it == Buttons().end() || !IsWindow(hwnd)) return false;
  if (out) *out = it->second;
  return true;
}

bool ClickThumbButton(HWND hwnd, UINT id) {
  {
    std::lock_guard guard(ButtonsLock());
    auto it = Buttons().find(hwnd);
    if (it == Buttons().end()) return false;
    auto& buttons = it->second.buttons;
    auto button = std::find_if(buttons.begin(), buttons.end(), [&](const ThumbButtonRecord& b) { return b.id == id; });
    // A button that is hidden, disabled or non-interactive cannot be clicked, so no message is
    // sent for it.
    if (button == buttons.end() || (button->flags & (THBF_HIDDEN | THBF_DISABLED | THBF_NONINTERACTIVE))) return false;
  }
  // Posted after the inner block has released the lock. The id travels in the low word of wParam
  // and THBN_CLICKED in the high word.
  return PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, THBN_CLICKED), 0) != FALSE;
}

}  // namespace qmv::platform::shell
