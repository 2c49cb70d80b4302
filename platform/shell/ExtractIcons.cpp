/*
 * Builds icon handles from the icon groups in a module's resources or, for one of the calls, from
 * a plain icon file. Each call opens the file as an IconModule, which lists the groups once on
 * construction; a position or a negated id then picks a group, and the group's directory picks the
 * image to build from. The resource bytes belong to the module, so icons are made before it goes
 * out of scope. The handles handed back belong to the caller.
 */
#include <string>
#include <vector>

#include "platform/gdi/userdraw.h"
#include "platform/modules/libloaderapi.h"
#include "platform/resources/resourceapi.h"
#include "platform/shell/shellapi.h"
#include "platform/user/winuser.h"

namespace {

// One group: its name as FindResourceW takes it (an ordinal or the text).
struct GroupName {
  bool isName = false;
  WORD ordinal = 0;
  std::wstring text;
  LPCWSTR Argument() const { return isName ? text.c_str() : MAKEINTRESOURCEW(ordinal); }
};

// Text names are copied, since the pointer is only good during the callback; returning TRUE keeps
// the enumeration going.
BOOL CALLBACK CollectGroup(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
  auto* groups = reinterpret_cast<std::vector<GroupName>*>(param);
  GroupName group;
  if (IS_INTRESOURCE(name)) {
    group.ordinal = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
  } else {
    group.isName = true;
    group.text = name;
  }
  groups->push_back(std::move(group));
  return TRUE;
}

// A module opened for its resources only, and its icon groups in directory order.
class IconModule {
 public:
  // Loading as data maps the resources without running the module's code. A null or unloadable
  // file leaves Opened() false and Count() 0.
  explicit IconModule(LPCWSTR file) {
    if (!file) return;
    m_module = LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (m_module) EnumResourceNamesW(m_module, RT_GROUP_ICON, CollectGroup, reinterpret_cast<LONG_PTR>(&m_groups));
  }
  ~IconModule() {
    if (m_module) FreeLibrary(m_module);
  }
  // A copy would free the same module handle twice.
  IconModule(const IconModule&) = delete;
  IconModule& operator=(const IconModule&) = delete;

  bool Opened() const { return m_module != nullptr; }
  UINT Count() const { return static_cast<UINT>(m_groups.size()); }

  // The group at a position, or with the resource id -index for a negative index.
  const GroupName* Group(int index) const {
    if (index >= 0) return static_cast<std::size_t>(index) < m_groups.size() ? &m_groups[index] : nullptr;
    for (const GroupName& g : m_groups) {
      // Index -5 finds the group with ordinal 5; groups named by text never match a negative
      // index.
      if (!g.isName && g.ordinal == static_cast<WORD>(-index)) return &g;
    }
    return nullptr;
  }

  // The group's image nearest to cx × cy, as an icon of that size.
  HICON Icon(const GroupName& group, int cx, int cy, UINT* id) const {
    // Two lookups are needed: the group directory yields the id of the best-fitting image, and
    // that id names the RT_ICON resource holding the bits.
    BYTE* directory = Load(group.Argument(), RT_GROUP_ICON, nullptr);
    if (!directory) return nullptr;
    const int image = LookupIconIdFromDirectoryEx(directory, TRUE, cx, cy, LR_DEFAULTCOLOR);
    if (!image) return nullptr;
    DWORD size = 0;
    BYTE* bits = Load(MAKEINTRESOURCEW(image), RT_ICON, &size);
    if (!bits) return nullptr;
    if (id) *id = static_cast<UINT>(image);
    return CreateIconFromResourceEx(bits, size, TRUE, 0x00030000, cx, cy, LR_DEFAULTCOLOR);
  }

 private:
  BYTE* Load(LPCWSTR name, LPCWSTR type, DWORD* size) const {
    HRSRC found = FindResourceW(m_module, name, type);
    if (!found) return nullptr;
    HGLOBAL data = LoadResource(m_module, found);
    if (size) *size = SizeofResource(m_module, found);
    // The bytes lie inside the loaded module and need no freeing, but they become invalid once the
    // destructor frees it.
    return data ? static_cast<BYTE*>(LockResource(data)) : nullptr;
  }

  HMODULE m_module = nullptr;
  std::vector<GroupName> m_groups;
};

}  // namespace

UINT PrivateExtractIconsW(LPCWSTR file, int index, int cx, int cy, HICON* icons, UINT* ids, UINT count, UINT flags) {
  IconModule module(file);
  if (!module.Opened()) return static_cast<UINT>(-1);
  if (!icons) return module.Count();
  // A second size in the high words asks for two icons of each group.
  const bool pair = HIWORD(cx) != 0 || HIWORD(cy) != 0;
  // With cx = 0x00100020, LOWORD gives 32 and HIWORD gives 16, so each group fills two
  // neighbouring slots, the 32 wide icon first.
  const int sizes[2][2] = {{LOWORD(cx), LOWORD(cy)}, {HIWORD(cx), HIWORD(cy)}};
  UINT made = 0;
  for (UINT i = 0; made < count; ++i) {
    const GroupName* group = module.Group(index < 0 ? index : index + static_cast<int>(i));
    if (!group || (index < 0 && i > 0)) break;
    // The count limits icons, not groups: with a pair and a count of 3, the second group yields
    // only its first size.
    for (int s = 0; s < (pair ? 2 : 1) && made < count; ++s) {
      UINT id = 0;
      HICON icon = module.Icon(*group, sizes[s][0], sizes[s][1], &id);
      if (!icon) return made;
      icons[made] = icon;
      if (ids) ids[made] = id;
      ++made;
    }
  }
  (void)flags;
  return made;
}

HICON ExtractIconW(HINSTANCE, LPCWSTR file, UINT index) {
  IconModule module(file);
  if (!module.Opened()) return nullptr;
  // The group count travels in the handle value here, so this result must not be used or destroyed
  // as an icon.
  if (index == static_cast<UINT>(-1)) return reinterpret_cast<HICON>(static_cast<ULONG_PTR>(module.Count()));
  const GroupName* group = module.Group(static_cast<int>(index));
  if (!group) return nullptr;
  const int size = GetSystemMetrics(SM_CXICON);
  return module.Icon(*group, size, size, nullptr);
}

namespace {

// An icon file (.ico) is one group at position 0, as the shell sees it.
UINT ExtractFromIconFile(LPCWSTR file, int index, HICON* large, HICON* small, UINT count) {
  if (!file) return 0;
  const int largeSize = GetSystemMetrics(SM_CXICON);
  const int smallSize = GetSystemMetrics(SM_CXSMICON);
  HICON first = static_cast<HICON>(LoadImageW(nullptr, file, IMAGE_ICON, largeSize, largeSize, LR_LOADFROMFILE));
  if (!first) return 0;
  if (index == -1 && !large && !small) {
    DestroyIcon(first);
    return 1;
  }
  if (index != 0 || count == 0) {
    DestroyIcon(first);
    return 0;
  }
  // The large icon was loaded first to prove the file readable; it is handed over or, when
  // unwanted, destroyed.
  if (large) {
    large[0] = first;
  } else {
    DestroyIcon(first);
  }
  if (small)
    small[0] = static_cast<HICON>(LoadImageW(nullptr, file, IMAGE_ICON, smallSize, smallSize, LR_LOADFROMFILE));
  return 1;
}

}  // namespace

UINT ExtractIconExW(LPCWSTR file, int index, HICON* large, HICON* small, UINT count) {
  IconModule module(file);
  // A file read as a module whose resources hold no icon may be an icon file.
  if (!module.Opened() || module.Count() == 0) return ExtractFromIconFile(file, index, large, small, count);
  if (index == -1 && !large && !small) return module.Count();
  const int largeSize = GetSystemMetrics(SM_CXICON);
  const int smallSize = GetSystemMetrics(SM_CXSMICON);
  UINT done = 0;
  for (UINT i = 0; i < count; ++i) {
    const GroupName* group = module.Group(index < 0 ? index : index + static_cast<int>(i));
    if (!group || (index < 0 && i > 0)) break;
    // The result counts groups, not handles: a group giving both sizes adds one, and the first
    // failure ends the loop.
    if (large && !(large[i] = module.Icon(*group, largeSize, largeSize, nullptr))) break;
    if (small && !(small[i] = module.Icon(*group, smallSize, smallSize, nullptr))) break;
    ++done;
  }
  return done;
}
