/*
 * Finds a file type's icon and display name by reducing the path to a type string and following
 * that string through the program's own tables and the registry's classes. Both lookups start from
 * GetFileTypeOfPath and use the small registry readers above them, which report failure as false
 * or null so that the next source can be tried. Resource bytes are read separately, straight from
 * the resource module.
 */
#include "app/FileTypes.h"

#include <cstring>
#include <cwchar>
#include <set>

#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "platform/gdi/userdraw.h"
#include "platform/mfc/afxwin.h"
#include "platform/registry/winreg.h"
#include "platform/resources/resourceapi.h"
#include "platform/shell/shellapi.h"
#include "platform/user/winuser.h"

namespace {

// A registry string of at most 255 characters: REG_SZ or REG_EXPAND_SZ (not
// expanded), whole characters, its terminator inside the buffer.
bool ReadRegistryString(HKEY key, LPCWSTR name, CString& out) {
  WCHAR buffer[256] = {};
  DWORD size = sizeof(buffer);
  DWORD type = 0;
  // Size goes in and comes back in bytes. A value too long for the buffer makes the query fail, so
  // it is refused rather than cut short.
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
    return false;
  if ((type != REG_SZ && type != REG_EXPAND_SZ) || size % sizeof(WCHAR) != 0) return false;
  const DWORD chars = size / sizeof(WCHAR);
  // The registry does not guarantee a terminator, and copying without one could run past the data.
  // "abc" stored with its terminator is 8 bytes, giving 4 characters with the zero at index 3.
  if (chars == 0 || buffer[chars - 1] != L'\0') return false;
  out = buffer;
  return true;
}

bool ReadKeyString(HKEY root, const CString& path, LPCWSTR name, CString& out) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  const bool found = ReadRegistryString(key, name, out);
  RegCloseKey(key);
  return found;
}

bool ClassKeyExists(const CString& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, name, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The "DefaultIcon" key of a class named by `className` (trimmed, not empty).
HKEY OpenDefaultIconOf(CString className) {
  className.Trim();
  if (className.IsEmpty()) return nullptr;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, className + L"\\DefaultIcon", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

int WantedIconWidth() { return GetSystemMetrics(SM_CXICON); }
int WantedIconHeight() { return GetSystemMetrics(SM_CYICON); }

HICON LoadIconScaled(UINT id) {
  HICON icon = nullptr;
  // This call prefers shrinking a larger image to enlarging a small one; LoadImageW is the
  // fallback. Neither icon is shared, so the caller must destroy it.
  if (SUCCEEDED(LoadIconWithScaleDown(AfxGetInstanceHandle(), MAKEINTRESOURCEW(id), WantedIconWidth(),
                                      WantedIconHeight(), &icon)))
    return icon;
  return static_cast<HICON>(LoadImageW(AfxGetInstanceHandle(), MAKEINTRESOURCEW(id), IMAGE_ICON, WantedIconWidth(),
                                       WantedIconHeight(), LR_DEFAULTCOLOR));
}

HICON IconFromDefaultIconKey(HKEY key) {
  CString value;
  if (!ReadRegistryString(key, nullptr, value)) return nullptr;
  value.Trim();
  // The last comma is the separator, since the file name may contain commas itself. The value
  // "C:\a,b.dll",-3 with its quotes gives the file C:\a,b.dll and index -3, which ExtractIconExW
  // takes as resource id 3.
  const int comma = value.ReverseFind(L',');
  if (comma < 0) return nullptr;
  int index = 0;
  if (std::swscanf(value.Mid(comma + 1).GetString(), L"%d", &index) != 1) return nullptr;
  CString file = value.Left(comma);
  file.Trim(L" \\\"");
  HICON large = nullptr;
  if (ExtractIconExW(file, index, &large, nullptr, 1) != 1 || !large) {
    if (large) DestroyIcon(large);
    return nullptr;
  }
  return large;
}

}  // namespace

CString GetFileTypeOfPath(const CString& path) {
  const int marker = path.Find(L"://");
  if (marker >= 0) {
    CString scheme = path.Left(marker);
    scheme.TrimRight(L':');
    if (!scheme.IsEmpty() && scheme.CompareNoCase(L"file") != 0) return scheme;
  }
  const int dot = path.ReverseFind(L'.');
  return L"." + (dot >= 0 ? path.Mid(dot + 1) : path);
}

HICON LoadFileTypeIcon(const CString& path) {
  if (path.IsEmpty()) return nullptr;
  const CString type = GetFileTypeOfPath(path);
  UINT own = 0;
  if (type.CompareNoCase(L".ifo") == 0) own = IDI_DVD_TYPE;
  if (type.CompareNoCase(L".cda") == 0) own = IDI_AUDIOCD_TYPE;
  if (type.CompareNoCase(L".unknown") == 0) own = IDI_UNKNOWN_TYPE;
  if (own) {
    // A failed load is not final: the registry is asked next.
    if (HICON icon = LoadIconScaled(own)) return icon;
  }

  HKEY iconKey = nullptr;
  CString className;
  // The user's own choice comes first, then the class named by the type's default value, then the
  // type's own key. The first DefaultIcon key that opens is the only one used; if it yields no
  // icon, the generic one is loaded.
  if (ReadKeyString(HKEY_CURRENT_USER,
                    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\" + type + L"\\UserChoice",
                    L"Progid", className))
    iconKey = OpenDefaultIconOf(className);
  if (!iconKey && ReadKeyString(HKEY_CLASSES_ROOT, type, nullptr, className)) iconKey = OpenDefaultIconOf(className);
  if (!iconKey) iconKey = OpenDefaultIconOf(type);
  if (iconKey) {
    HICON icon = IconFromDefaultIconKey(iconKey);
    RegCloseKey(iconKey);
    if (icon) return icon;
  }
  return LoadIconScaled(IDI_UNKNOWN_TYPE);
}

bool GetFileTypeDescription(const CString& path, CString& description) {
  if (path.IsEmpty()) return false;
  const CString type = GetFileTypeOfPath(path);
  if (CAppSettings* settings = AfxGetAppSettings()) {
    if (const CMediaFormatCategory* category = settings->m_Formats.FindCategoryByExt(type)) {
      description = category->description;
      return true;
    }
  }
  CString name;
  // The program's own class for the type is preferred to the system's, for example "vendrake.mkv"
  // before ".mkv".
  if (ClassKeyExists(L"vendrake" + type)) {
    name = L"vendrake" + type;
  } else if (ClassKeyExists(type)) {
    name = type;
  } else {
    return false;
  }
  // Registry key names ignore case, so names are folded before they are compared with those
  // already visited.
  auto fold = [](CString text) {
    text.MakeLower();
    return std::wstring(text.GetString());
  };
  // A class met before ends the chain where it stands: a loop in the registry
  // (A names B, B names A) must not hold the caller.
  std::set<std::wstring> visited{fold(name)};
  // Each class's default value names the next step, and the last name reached is the description.
  // If ".xyz" holds "XyzFile" and that holds "Xyz video", which is no class, the result is "Xyz
  // video". A class with an empty default value gives its own name.
  for (;;) {
    CString next;
    if (!ReadKeyString(HKEY_CLASSES_ROOT, name, nullptr, next)) break;
    next.Trim();
    if (next.IsEmpty() || next == name || !visited.insert(fold(next)).second) break;
    name = next;
    if (!ClassKeyExists(name)) break;
  }
  description = name;
  return true;
}

bool LoadResourceData(UINT id, std::string& data, LPCWSTR type) {
  data.clear();
  const HINSTANCE module = AfxGetResourceHandle();
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (!resource) return false;
  HGLOBAL loaded = LoadResource(module, resource);
  const DWORD size = SizeofResource(module, resource);
  const void* bytes = loaded ? LockResource(loaded) : nullptr;
  if (!bytes || size == 0) return false;
  // The locked bytes belong to the module and need no release; the copy keeps the data valid
  // independently of it. The explicit size preserves embedded zeros.
  data.assign(static_cast<const char*>(bytes), size);
  return true;
}
