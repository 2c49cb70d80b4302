// The feature's text helpers: splitting, pattern groups, Base64, percent-encoding, JSON bodies.
#include <gtest/gtest.h>

#include "online/OnlineText.h"

namespace qmv::online {
namespace {

// Fixes the exact results of the text helpers with literal inputs, in tests that share no state.
// Splitting drops empty pieces before it trims, so a piece of blanks survives as an empty string
// while a trailing separator adds nothing. The later tests cover matching, Base64 in both
// directions, and the escaping of values put into addresses and JSON.
TEST(OnlineText, SplitTrimsAndKeepsTokensThatAreOnlySpaces) {
  EXPECT_EQ(SplitAtAnyOf("en; DE,x", ",; "), (std::vector<std::string>{"en", "DE", "x"}));
  EXPECT_EQ(SplitAtAnyOf("private dir\\videos|work\\|  |", "|"),
            (std::vector<std::string>{"private dir\\videos", "work\\", ""}));
  EXPECT_TRUE(SplitAtAnyOf(",,,", ",").empty());
}

TEST(OnlineText, GroupsLeaveOutTheWholeMatchAndFindAllWalksOn) {
  std::vector<std::string> groups;
  // Matching ignores case, and a group that took no part still fills its place with an empty
  // string, so group numbers stay fixed.
  EXPECT_EQ(RegexSearchGroups(MakePattern("(a+)(b)?(c)"), "xxAAc", groups), 3u);
  EXPECT_EQ(groups, (std::vector<std::string>{"AA", "", "c"}));
  EXPECT_EQ(RegexSearchGroups(MakePattern("(abc)"), "abc", groups), 0u);
  EXPECT_EQ(RegexSearchGroups(MakePattern("z"), "abc", groups), 0u);
  std::vector<std::vector<std::string>> all;
  EXPECT_EQ(RegexFindAll(MakePattern("<([^|]*)[|]([^|]*)>"), "<a|b>junk<C|>", all), 2u);
  EXPECT_EQ(all[0], (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(all[1], (std::vector<std::string>{"C", ""}));
  // "$1" in the searched text is plain text and comes through unchanged.
  EXPECT_EQ(RegexReplaceAll(MakePattern("[.]+"), "a..b.c$1", " "), "a b c$1");
}

TEST(OnlineText, Base64RoundTripsAndRefusesWhatIsNotBase64) {
  const struct {
    std::string bytes, text;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {std::string("\0\xff\x10", 3), "AP8Q"}};
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeBase64(c.bytes), c.text);
    std::string back;
    EXPECT_TRUE(DecodeBase64(c.text, back));
    EXPECT_EQ(back, c.bytes);
  }
  // Starts filled, so that the check below proves a refusal clears it.
  std::string out = "x";
  for (const char* bad : {"Zg=", "Z===", "Zg==Zg==", "Z!8=", "=Zg="}) {
    EXPECT_FALSE(DecodeBase64(bad, out)) << bad;
    EXPECT_TRUE(out.empty());
  }
}

TEST(OnlineText, QueriesAndBodiesCannotBeReshapedByTheirValues) {
  // The accented letter is encoded as its two UTF-8 bytes.
  EXPECT_EQ(PercentEncode("The Title & co=1?#/é"), "The%20Title%20%26%20co%3D1%3F%23%2F%C3%A9");
  EXPECT_EQ(PercentEncode("a-b_c.d~"), "a-b_c.d~");
  EXPECT_EQ(JsonObjectWriter().String("username", "a\"b").String("password", "p\\\"}\n\x01").Integer("n", -5).Text(),
            "{\"username\":\"a\\\"b\",\"password\":\"p\\\\\\\"}\\n\\u0001\",\"n\":-5}");
}

}  // namespace
}  // namespace qmv::online
