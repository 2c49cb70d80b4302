/*
 * Keeps one atomic opener pointer, loaded once per request so that test and call agree.
 */
#include "app/LavPageSets.h"

#include <atomic>

namespace {
std::atomic<LavPageSetOpener> g_opener{nullptr};
}  // namespace

void SetLavPageSetOpener(LavPageSetOpener opener) { g_opener.store(opener); }

void OpenLavPageSet(LavPageSet set, HWND parent) {
  if (LavPageSetOpener opener = g_opener.load()) opener(set, parent);
}
