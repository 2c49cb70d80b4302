// Banner and scroll fades on clip masks.
#include <gtest/gtest.h>

#include <vector>

#include "subtitles/render/MaskFade.h"

namespace {

TEST(MaskFadeTest, Scroll) {
  // A 1-wide mask of 20 rows fully shown; the band is rows 4 to 16 with a
  // fade of 4 rows.
  std::vector<uint8_t> mask(20, 64);
  ApplyScrollFade(mask.data(), 1, 20, 4 * 8, 16 * 8, 4);
  // Rows 4-7 rise from 0 by a quarter, rows 12-15 fall from full by a quarter.
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0, 0, 16, 32, 48, 64, 64, 64, 64, 64, 48, 32, 16, 0, 0, 0, 0}), mask);
}

TEST(MaskFadeTest, ScrollStartingAboveTheMask) {
  // The band starts 2 rows above the mask: the fade is entered 2 rows in.
  std::vector<uint8_t> mask(12, 64);
  ApplyScrollFade(mask.data(), 1, 12, -2 * 8, 10 * 8, 4);
  EXPECT_EQ((std::vector<uint8_t>{32, 48, 64, 64, 64, 64, 64, 48, 32, 16, 0, 0}), mask);
}

TEST(MaskFadeTest, Banner) {
  std::vector<uint8_t> mask(2 * 10, 64);
  ApplyBannerFade(mask.data(), 10, 2, 4);
  const std::vector<uint8_t> row = {0, 16, 32, 48, 64, 64, 64, 48, 32, 16};
  EXPECT_EQ(row, std::vector<uint8_t>(mask.begin(), mask.begin() + 10));
  EXPECT_EQ(row, std::vector<uint8_t>(mask.begin() + 10, mask.end()));
  // Without a fade width nothing changes.
  std::vector<uint8_t> untouched(10, 64);
  ApplyBannerFade(untouched.data(), 10, 1, 0);
  EXPECT_EQ(std::vector<uint8_t>(10, 64), untouched);
}

}  // namespace
