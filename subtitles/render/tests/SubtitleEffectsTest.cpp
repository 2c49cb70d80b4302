// Entry effect strings: banners and scrolls with their numbers scaled to the
// target.
#include <gtest/gtest.h>

#include "subtitles/render/SubtitleEffects.h"

namespace {

TEST(SubtitleEffectsTest, EffectStrings) {
  struct Case {
    const wchar_t* effect;
    // Set for a known effect name even when too few numbers follow: "Banner;" and "Scroll up;1;2"
    // fill no slot yet count as animated.
    bool animated;
    int slot;  // -1: no effect
    std::vector<int> params;
    int wrapStyle;
  } cases[] = {
      {L"Banner;20", true, EF_BANNER, {10, 0, 0}, 2},
      {L" banner;20;1;10 ", true, EF_BANNER, {10, 1, 20}, 2},
      {L"Banner;", true, -1, {}, 0},
      {L"Banner;1", true, EF_BANNER, {1, 0, 0}, 2},
      {L"Scroll up;300;100;10", true, EF_SCROLL, {100 * 3 * 8, 300 * 3 * 8, 3, 0, 0}, 0},
      {L"scroll down;100;300;9;4", true, EF_SCROLL, {100 * 3 * 8, 300 * 3 * 8, 3, 1, 12}, 0},
      {L"Scroll up;1;2", true, -1, {}, 0},
      {L"Karaoke;1;2;3", false, -1, {}, 0},
      {L"", false, -1, {}, 0},
  };
  for (const auto& c : cases) {
    SubtitleEffects subtitle;
    // Unequal scales show which axis each number uses: a banner's 20 becomes 20 / 2 = 10, a
    // scroll's 10 becomes 10 / 3 = 3, and a banner's 1 stays at 1 instead of dropping to 0.
    subtitle.totalScaleX = 2.0;
    subtitle.totalScaleY = 3.0;
    ParseEffect(subtitle, c.effect);
    EXPECT_EQ(c.animated, subtitle.isAnimated) << c.effect;
    EXPECT_EQ(c.wrapStyle, subtitle.wrapStyle) << c.effect;
    for (int slot = 0; slot < EF_COUNT; ++slot) {
      if (slot != c.slot) {
        EXPECT_EQ(nullptr, subtitle.effects[slot]) << c.effect;
        continue;
      }
      ASSERT_NE(nullptr, subtitle.effects[slot]) << c.effect;
      EXPECT_EQ(slot == EF_BANNER ? 3 : 4, subtitle.effects[slot]->kind);
      // Just the listed parameters are compared: three for a banner, five for a scroll.
      for (size_t i = 0; i < c.params.size(); ++i)
        EXPECT_EQ(c.params[i], subtitle.effects[slot]->params[i]) << c.effect;
    }
  }
}

}  // namespace
