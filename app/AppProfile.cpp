#include "app/AppProfile.h"

#include <memory>
#include <mutex>

namespace {

std::mutex g_lock;
ProfileStore* g_store = nullptr;

ProfileStore& Store() {
  std::lock_guard lock(g_lock);
  if (!g_store) {
    static ProfileStore* fallback = new ProfileStore();  // lives as long as the process
    g_store = fallback;
  }
  return *g_store;
}

}  // namespace

void SetAppProfileStore(ProfileStore* store) {
  std::lock_guard lock(g_lock);
  g_store = store;
}

int AppGetProfileInt(LPCWSTR section, LPCWSTR key, int defaultValue) {
  int value = 0;
  return Store().GetInt(section, key, &value) ? value : defaultValue;
}

CString AppGetProfileString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue) {
  CString value;
  return Store().GetString(section, key, &value) ? value : CString(defaultValue ? defaultValue : L"");
}

BOOL AppWriteProfileInt(LPCWSTR section, LPCWSTR key, int value) { return Store().WriteInt(section, key, value); }

BOOL AppWriteProfileString(LPCWSTR section, LPCWSTR key, LPCWSTR value) {
  return Store().WriteString(section, key, value ? value : L"");
}
