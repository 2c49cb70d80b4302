// The icon library's two exports. The library runs nothing when it loads; the
// shell draws its icons straight from the resources.
#include "qmviconlib/IconTable.h"

#define QMV_ICON_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

wchar_t FoldAscii(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c; }

bool SameExtension(const wchar_t* asked, const wchar_t* known) {
  for (; *asked && *known; ++asked, ++known) {
    if (FoldAscii(*asked) != *known) return false;
  }
  return *asked == *known;
}

}  // namespace

QMV_ICON_EXPORT int GetIconIndex(const wchar_t* extension) {
  if (!extension) return -1;
  for (std::size_t i = 0; i < qmv::icons::kExtensionIconCount; ++i) {
    if (SameExtension(extension, qmv::icons::kExtensionIcons[i].extension)) return qmv::icons::kExtensionIcons[i].index;
  }
  return -1;
}

QMV_ICON_EXPORT int GetIconLibVersion() { return qmv::icons::kIconLibVersion; }
