// Vector drawings parsed into path points: the commands, the failures, the
// bounding box, and coordinates far too large for path units.
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "subtitles/render/PolygonPath.h"

namespace {

using Points = std::vector<std::pair<int32_t, int32_t>>;

TEST(PolygonPathTest, Commands) {
  struct Case {
    const wchar_t* drawing;
    double scale;
    bool parses;
    std::vector<uint8_t> types;
    Points points;
  } cases[] = {
      {L"m 0 0 l 10 0 10 10 0 10", 1.0, true, {6, 2, 2, 2}, {{0, 0}, {640, 0}, {640, 640}, {0, 640}}},
      {L"l 0 0 m 0 0 l 5 5", 1.0, true, {6, 2}, {{0, 0}, {320, 320}}},
      {L"n 1 1 m 0 0", 1.0, false, {}, {}},
      {L"l 1 1", 1.0, false, {}, {}},
      {L"m 0 0 b 1 1 2 2 3 3 4 4", 1.0, true, {6, 4, 4, 4}, {{0, 0}, {64, 64}, {128, 128}, {192, 192}}},
      {L"m 0 0 s 1 1 2 2", 1.0, true, {6}, {{0, 0}}},
      {L"m 0 0 c", 1.0, true, {6}, {{0, 0}}},
      {L"m 0 0 s 1 1 2 2 3 3 4 4 c",
       1.0,
       true,
       {6, 0xFC, 0xFC, 0xFC, 0xFA, 0xFA, 0xFA, 0xFA},
       {{0, 0}, {64, 64}, {128, 128}, {192, 192}, {256, 256}, {0, 0}, {64, 64}, {128, 128}}},
      {L"mlm 0 0 l 2.4 2.6", 2.0, true, {6, 2}, {{0, 0}, {320, 320}}},
      {L"m 0 0 m 4 4 l 1", 1.0, true, {6, 6}, {{0, 0}, {256, 256}}},
  };
  for (const auto& c : cases) {
    const auto path = ParsePolygonPath(c.drawing, c.scale, c.scale);
    ASSERT_EQ(c.parses, path != nullptr) << c.drawing;
    if (!path) continue;
    EXPECT_EQ(c.types, path->types) << c.drawing;
    EXPECT_EQ(c.points, path->points) << c.drawing;
  }
}

TEST(PolygonPathTest, BoundingBox) {
  const auto path = ParsePolygonPath(L"m -5 2 l 10 0 10 10", 1.0, 2.0);
  ASSERT_TRUE(path);
  EXPECT_EQ(15 * 64, path->width);
  EXPECT_EQ(20 * 64, path->height);
}

TEST(PolygonPathTest, HugeCoordinatesStayInRange) {
  // Without clamping, 1e12 x 64 wraps into a small or negative number.
  const auto path = ParsePolygonPath(L"m 0 0 l 1e12 -1e12 1e300 5", 1.0, 1.0);
  ASSERT_TRUE(path);
  ASSERT_EQ(3u, path->points.size());
  EXPECT_EQ(INT32_MAX / 64 * 64, path->points[1].first);
  EXPECT_EQ(-(INT32_MAX / 64) * 64, path->points[1].second);
  EXPECT_EQ(INT32_MAX / 64 * 64, path->points[2].first);
  EXPECT_EQ(INT32_MAX / 64 * 64, path->width);
  EXPECT_GT(path->height, 0);
  // A number that is not finite ends the points.
  const auto infinite = ParsePolygonPath(L"m 0 0 l inf 5 7 7", 1.0, 1.0);
  ASSERT_TRUE(infinite);
  EXPECT_EQ(1u, infinite->points.size());
  // Random text never fails to come back (the sanitizer builds watch reads).
  std::mt19937 random(5);
  const wchar_t alphabet[] = L"mnlbspc 0123456789.-e";
  for (int round = 0; round < 500; ++round) {
    std::wstring text;
    for (int i = 0; i < 60; ++i) text += alphabet[random() % (sizeof alphabet / sizeof *alphabet - 1)];
    const auto any = ParsePolygonPath(text.c_str(), 3.0, 0.5);
    if (any) {
      EXPECT_EQ(any->types.size(), any->points.size());
    }
  }
}

}  // namespace
