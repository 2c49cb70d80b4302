/*
 * Looks up a class's server path in the registry and checks it on disk; a null CLSID, a failed
 * step or an empty path gives false.
 */
#include "routing/SuiteRegistration.h"

#include <cwchar>

#include "platform/com/objbase.h"
#include "platform/fs/fileapi.h"
#include "platform/registry/winreg.h"

bool HasInprocServerFile(const CLSID& clsid) {
  if (clsid == GUID_NULL) return false;
  LPOLESTR text = nullptr;
  if (FAILED(StringFromCLSID(clsid, &text)) || !text) return false;
  wchar_t key[160];
  std::swprintf(key, 160, L"CLSID\\%ls\\InprocServer32", text);
  // The caller owns this text, and `key` already holds a copy.
  CoTaskMemFree(text);

  wchar_t path[260];
  DWORD size = sizeof path;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key, nullptr, RRF_RT_REG_SZ, nullptr, path, &size) != ERROR_SUCCESS) return false;
  return path[0] != 0 && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}
