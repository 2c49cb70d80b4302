// The display's reports of a window's place told apart: echoes of what the
// program asked, however late, against the desktop's own moves.
#include "platform/user/PlacementEchoes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qmv::platform::user::PlacementEchoes;

namespace {

// 'a' asks for a place, 'r' is a report of one; the expected answer of each
// report: 'e' an echo, 'n' the desktop's news.
struct Step {
  char kind;
  int x, y;
  char expected = ' ';
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

}  // namespace

TEST(PlacementEchoes, EchoesInTheDisplaysOrderAreNotNewsAndTheDesktopsMovesAre) {
  const Case cases[] = {
      // Two places asked quickly: the first one's echo comes after the
      // second was asked (the window must not go back to it), then the second.
      {"late echo of an overtaken place", {{'a', 10, 10}, {'a', 20, 20}, {'r', 10, 10, 'e'}, {'r', 20, 20, 'e'}}},
      // The echo of the later place settles the earlier one: its late echo
      // after that is news (the display has put the window there again).
      {"an echo settles the places asked before it",
       {{'a', 10, 10}, {'a', 20, 20}, {'r', 20, 20, 'e'}, {'r', 10, 10, 'n'}}},
      // The desktop moved the window: what was asked before is settled, and
      // a report of it afterwards is where the window really is.
      {"the desktop's move settles every place asked",
       {{'a', 10, 10}, {'a', 20, 20}, {'r', 300, 40, 'n'}, {'r', 20, 20, 'n'}}},
      {"a drag through places never asked", {{'r', 1, 2, 'n'}, {'r', 3, 4, 'n'}, {'a', 5, 6}, {'r', 5, 6, 'e'}}},
      // The same place asked twice is answered twice.
      {"a place asked twice", {{'a', 7, 7}, {'a', 8, 8}, {'a', 7, 7}, {'r', 7, 7, 'e'}, {'r', 8, 8, 'e'}, {'r', 7, 7, 'e'}}},
      {"nothing asked", {{'r', 0, 0, 'n'}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlacementEchoes echoes;
    int step = 0;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(step++);
      if (s.kind == 'a') {
        echoes.Asked(s.x, s.y);
      } else {
        EXPECT_EQ(echoes.IsEcho(s.x, s.y) ? 'e' : 'n', s.expected);
      }
    }
  }
}

TEST(PlacementEchoes, AProgramMovingItsWindowWithoutPauseKeepsTheLatestPlacesAsked) {
  PlacementEchoes latest, oldest;
  for (int i = 0; i < 1000; ++i) {
    latest.Asked(i, -i);
    oldest.Asked(i, -i);
  }
  // The latest are still echoes; the oldest are forgotten, overtaken long ago.
  EXPECT_TRUE(latest.IsEcho(990, -990));
  EXPECT_TRUE(latest.IsEcho(999, -999));
  EXPECT_FALSE(oldest.IsEcho(1, -1));
}
