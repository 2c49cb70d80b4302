/*
 * Holds the one hook set, created empty at first call.
 */
#include "options/OptionsHost.h"

OptionsFrameHooks& GetOptionsFrameHooks() {
  static OptionsFrameHooks hooks;
  return hooks;
}
