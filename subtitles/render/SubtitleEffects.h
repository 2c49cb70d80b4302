// The timed effects of one subtitle (move, origin, fade, banner, scroll),
// one slot each, and the entry effect strings that create the banner and
// the scroll ("Banner;20;1;10", "Scroll up;300;100;10").
#pragma once

#include <memory>

#include "platform/text/atlstr.h"

struct SubtitleEffect {
  int kind = 0;  // 3 banner, 4 scroll, else 0
  int params[9] = {};
  int times[4] = {};
};

enum SubtitleEffectSlot { EF_MOVE, EF_ORG, EF_FADE, EF_BANNER, EF_SCROLL, EF_COUNT };

struct SubtitleEffects {
  std::unique_ptr<SubtitleEffect> effects[EF_COUNT];
  bool isAnimated = false;
  int wrapStyle = 0;
  // Script pixels to target pixels.
  double totalScaleX = 1.0, totalScaleY = 1.0;
};

// Creates the banner or scroll effect an entry's effect string names; a
// recognised name marks the subtitle animated even without its numbers.
void ParseEffect(SubtitleEffects& subtitle, const CString& effect);
