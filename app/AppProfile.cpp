/*
 * Sends profile reads and writes to one of two stores chosen by section name. AppStoreForSection
 * makes the choice and the value operations go through it, some of them adding rules for null
 * names, empty data and byte counts. The two store pointers share one lock, which is held while a
 * pointer is read or set but not during the store's own work, so a store must stay alive until the
 * calls using it have ended.
 */
#include "app/AppProfile.h"

#include <cstring>
#include <memory>
#include <mutex>

namespace {

std::mutex g_lock;
ProfileStore* g_store = nullptr;
ProfileStore* g_historyStore = nullptr;

// After the store is set back to null, the next call returns to the same fallback object, since
// the static is built once.
ProfileStore& MainStore() {
  std::lock_guard lock(g_lock);
  if (!g_store) {
    static ProfileStore* fallback = new ProfileStore();  // lives as long as the process
    g_store = fallback;
  }
  return *g_store;
}

// Compares 12 characters with ASCII case folding and then needs the end or a backslash:
// mediahistory\0001 belongs to the history, MediaHistoryOld does not.
bool IsHistorySection(LPCWSTR section) {
  static const wchar_t kHistory[] = L"MediaHistory";
  const size_t length = 12;
  if (wcslen(section) < length) return false;
  for (size_t i = 0; i < length; ++i) {
    wchar_t c = section[i];
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    wchar_t k = kHistory[i];
    if (k >= L'A' && k <= L'Z') k = static_cast<wchar_t>(k - L'A' + L'a');
    if (c != k) return false;
  }
  return section[length] == L'\0' || section[length] == L'\\';
}

}  // namespace

void SetAppProfileStore(ProfileStore* store) {
  std::lock_guard lock(g_lock);
  g_store = store;
}

void SetAppHistoryStore(ProfileStore* store) {
  std::lock_guard lock(g_lock);
  g_historyStore = store;
}

ProfileStore* AppHistoryStore() {
  std::lock_guard lock(g_lock);
  return g_historyStore;
}

ProfileStore& AppStoreForSection(LPCWSTR section) {
  // AppHistoryStore has released the lock by the time MainStore takes it. The mutex is not
  // recursive, so nesting the two would hang.
  ProfileStore* history = AppHistoryStore();
  if (history && section && IsHistorySection(section)) return *history;
  return MainStore();
}

void AppFlushProfiles(bool force) {
  MainStore().Flush(force);
  if (ProfileStore* history = AppHistoryStore()) history->Flush(force);
}

int AppGetProfileInt(LPCWSTR section, LPCWSTR key, int defaultValue) {
  int value = 0;
  return AppStoreForSection(section).GetInt(section, key, &value) ? value : defaultValue;
}

CString AppGetProfileString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue) {
  CString value;
  return AppStoreForSection(section).GetString(section, key, &value) ? value
                                                                       : CString(defaultValue ? defaultValue : L"");
}

BOOL AppWriteProfileInt(LPCWSTR section, LPCWSTR key, int value) {
  return AppStoreForSection(section).WriteInt(section, key, value);
}

BOOL AppWriteProfileString(LPCWSTR section, LPCWSTR key, LPCWSTR value) {
  if (!section) return FALSE;
  ProfileStore& store = AppStoreForSection(section);
  if (!key) {
    store.DeleteSection(section);
  } else if (!value) {
    store.DeleteValue(section, key);
  } else {
    store.WriteString(section, key, value);
  }
  return TRUE;
}

BOOL AppGetProfileBinary(LPCWSTR section, LPCWSTR key, BYTE** data, UINT* bytes) {
  if (!section || !key || !data || !bytes) return FALSE;
  *data = nullptr;
  *bytes = 0;
  if (!AppStoreForSection(section).GetBinary(section, key, data, bytes)) return FALSE;
  // A value that is present but empty counts as missing, and its buffer is freed here because
  // callers may take a failure to mean there is nothing to free.
  if (*bytes == 0) {
    delete[] *data;
    *data = nullptr;
    return FALSE;
  }
  return TRUE;
}

BOOL AppWriteProfileBinary(LPCWSTR section, LPCWSTR key, const BYTE* data, UINT bytes) {
  if (!section || !key || !data || bytes == 0) return FALSE;
  return AppStoreForSection(section).WriteBinary(section, key, data, bytes);
}

bool AppProfileValueExists(LPCWSTR section, LPCWSTR key) {
  return section && key && AppStoreForSection(section).ValueExists(section, key);
}

std::vector<CString> AppGetProfileSubsections(LPCWSTR section) {
  std::vector<CString> names;
  if (!section || !*section) return names;
  AppStoreForSection(section).EnumSubsections(section, &names);
  return names;
}

DWORD AppDeleteProfileSubsection(LPCWSTR section, LPCWSTR subsection) {
  if (!section || !*section || !subsection || !*subsection) return 1;
  CString path(section);
  path += L"\\";
  path += subsection;
  AppStoreForSection(section).DeleteSection(path);
  return 0;
}

std::vector<int> ReadProfileVector(LPCWSTR section, LPCWSTR name) {
  std::vector<int> values;
  if (!section || !name) return values;
  CString sizeName(name);
  sizeName += L"Size";
  const UINT expected = static_cast<UINT>(AppGetProfileInt(section, sizeName, 0));
  BYTE* data = nullptr;
  UINT bytes = 0;
  if (!AppGetProfileBinary(section, name, &data, &bytes)) bytes = 0;
  // The counts are compared before use, so data left over from another write yields an empty
  // vector. For {7, 9} both counts are 8 and two integers are copied; a failed read counts as 0
  // bytes.
  if (expected == bytes) {
    values.resize(bytes / 4);
    if (!values.empty()) std::memcpy(values.data(), data, values.size() * 4);
  }
  delete[] data;
  return values;
}

void WriteProfileVector(LPCWSTR section, LPCWSTR name, const std::vector<int>& values) {
  if (!section || !name) return;
  const UINT bytes = static_cast<UINT>(values.size() * 4) & ~3u;
  // An empty vector leaves the old data in place and writes only a size of 0, which no longer
  // matches that data and so reads back as empty.
  if (!values.empty() && bytes > 3)
    AppWriteProfileBinary(section, name, reinterpret_cast<const BYTE*>(values.data()), bytes);
  CString sizeName(name);
  sizeName += L"Size";
  AppWriteProfileInt(section, sizeName, static_cast<int>(bytes));
}
