/*
 * Checks MulDiv against a table of exact, rounded and failing cases.
 */
#include <gtest/gtest.h>

#include <climits>

#include "platform/base/winbase.h"

TEST(MulDiv, RoundsHalvesAwayFromZeroAndFailsOnZeroOrOverflow) {
  struct Case {
    int a, b, c, expected;
  } cases[] = {
      {5, 1, 2, 3},
      {-5, 1, 2, -3},
      {5, -1, 2, -3},
      {-5, -1, -2, -3},
      {7, 3, 4, 5},
      {18, 96, 72, 24},
      {18, 120, 72, 30},
      {1000, 2000, 4000, 500},
      {INT_MAX, 2, 2, INT_MAX},
      {INT_MIN, 1, 1, INT_MIN},  // a 64-bit intermediate keeps these exact
      {1, 1, 0, -1},
      {INT_MAX, 4, 1, -1},
      {INT_MIN, 2, 1, -1},
  };
  // 5*1/2 is 2.5 and gives 3, while 7*3/4 is 5.25 and gives 5. A failure gives -1, which a valid
  // quotient can also be.
  for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}
