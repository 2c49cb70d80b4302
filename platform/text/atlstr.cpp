/*
 * Keeps the process's one string resource loader in an atomic pointer; a lookup copies it once,
 * then calls that copy or returns false.
 */
#include "platform/text/atlstr.h"

#include <atomic>

namespace qmv::platform {
namespace {

std::atomic<StringResourceLoader> g_loader{nullptr};

}  // namespace

void SetStringResourceLoader(StringResourceLoader loader) { g_loader.store(loader); }

bool LoadStringResource(HINSTANCE instance, UINT id, std::wstring& text) {
  StringResourceLoader loader = g_loader.load();
  return loader && loader(instance, id, text);
}

}  // namespace qmv::platform
