// The process's explicit application identity, kept for the taskbar.
#include <cwchar>
#include <mutex>
#include <optional>
#include <string>

#include "platform/com/objbase.h"
#include "platform/shell/shobjidl.h"

namespace {

// Guards g_appId, so a reader copies a whole identity even while another thread replaces it.
std::mutex g_lock;
std::optional<std::wstring> g_appId;

}  // namespace

HRESULT SetCurrentProcessExplicitAppUserModelID(PCWSTR appId) {
  // The limit leaves out the terminator: 128 characters pass, 129 fail. A refused id leaves the
  // earlier one in place.
  if (!appId || !*appId || std::wcslen(appId) > 128) return E_INVALIDARG;
  std::lock_guard guard(g_lock);
  g_appId = appId;
  return S_OK;
}

// On success the caller owns the copy and frees it with CoTaskMemFree; before any id is set the
// call gives E_FAIL.
HRESULT GetCurrentProcessExplicitAppUserModelID(PWSTR* appId) {
  if (!appId) return E_INVALIDARG;
  *appId = nullptr;
  std::lock_guard guard(g_lock);
  if (!g_appId) return E_FAIL;
  const size_t bytes = (g_appId->size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<PWSTR>(CoTaskMemAlloc(bytes));
  if (!copy) return E_OUTOFMEMORY;
  std::wmemcpy(copy, g_appId->c_str(), g_appId->size() + 1);
  *appId = copy;
  return S_OK;
}
