// The checks of the remote-control client's argument blocks: strict numbers,
// strict unit blocks, status texts, the text conversions both ways, and the
// on-screen message's record.
#include <gtest/gtest.h>

#include "playback/RemoteApiArguments.h"

namespace {

using namespace playback;

// UTF-16 little-endian bytes of the units, as a client writes them.
std::vector<uint8_t> Bytes(const std::u16string& units) {
  std::vector<uint8_t> bytes;
  for (const char16_t c : units) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

TEST(RemoteApiArguments, NumbersAreOneToThreeDigitsEndedByTheirOnlyNul) {
  const struct {
    std::u16string units;
    bool taken;
    unsigned long value;
  } cases[] = {
      {std::u16string(u"0\0", 2), true, 0},
      {std::u16string(u"40\0", 3), true, 40},
      {std::u16string(u"999\0", 4), true, 999},
      {std::u16string(u"007\0", 4), true, 7},
      {std::u16string(u"0037\0", 5), false, 0},  // four digits
      {std::u16string(u"37 \0", 4), false, 0},
      {std::u16string(u" 37\0", 4), false, 0},
      {std::u16string(u"3a\0", 3), false, 0},
      {std::u16string(u"-5\0", 3), false, 0},
      {std::u16string(u"+5\0", 3), false, 0},
      {std::u16string(u"\0", 1), false, 0},  // nothing before the NUL
      {std::u16string(u"37", 2), false, 0},  // no NUL
      {std::u16string(u"3\0"
                      u"7\0",
                      4),
       false, 0},                                  // a NUL inside
      {std::u16string(u"\xFF11\0", 2), false, 0},  // a full-width digit
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> bytes = Bytes(c.units);
    unsigned long value = 12345;
    EXPECT_EQ(StrictNumber(bytes.data(), bytes.size(), &value), c.taken) << bytes.size();
    EXPECT_EQ(value, c.taken ? c.value : 12345ul) << bytes.size();
  }
  // An odd byte count is no whole number of units; no block is nothing.
  const std::vector<uint8_t> odd = {'4', 0, '0', 0, 0, 0, 0};
  unsigned long value = 0;
  EXPECT_FALSE(StrictNumber(odd.data(), odd.size(), &value));
  EXPECT_FALSE(StrictNumber(nullptr, 6, &value));
}

TEST(RemoteApiArguments, StrictUnitsHoldTheWholeBlockWithinItsBounds) {
  std::vector<uint16_t> units;
  const std::vector<uint8_t> ab = Bytes(std::u16string(u"ab\0", 3));
  ASSERT_TRUE(StrictUnits(ab.data(), ab.size(), 4, 6, &units));
  EXPECT_EQ(units, (std::vector<uint16_t>{'a', 'b', 0}));
  EXPECT_FALSE(StrictUnits(ab.data(), ab.size(), 8, 20, &units)) << "below the least";
  EXPECT_FALSE(StrictUnits(ab.data(), ab.size(), 2, 4, &units)) << "above the most";
  EXPECT_FALSE(StrictUnits(ab.data(), 0, 0, 20, &units)) << "an empty block has no NUL";
  // Units are little-endian.
  const uint8_t high[] = {0x34, 0x12, 0, 0};
  ASSERT_TRUE(StrictUnits(high, sizeof high, 2, 4, &units));
  EXPECT_EQ(units[0], 0x1234);
}

TEST(RemoteApiArguments, StatusTextsArePrintableWithWholeSurrogatePairs) {
  const struct {
    std::u16string text;  // without its NUL
    bool taken;
  } cases[] = {
      {u"Playing \u00e9t\u00e9", true},
      {u"\U0001F3B5 tune", true},
      {u"\uE000 private \uFFFD", true},
      {u"", true},  // the length is StrictUnits' business
      {u"line\nbreak", false},
      {u"tab\there", false},
      {u"del\x7F", false},
      {u"c1\x85", false},
      {u"line\u2028sep", false},
      {u"para\u2029graph", false},
      {u"lone \xD83C surrogate", false},
      {u"ends high \xD83C", false},
      {u"lone low \xDFB5", false},
  };
  for (const auto& c : cases) {
    std::vector<uint16_t> units(c.text.begin(), c.text.end());
    units.push_back(0);
    EXPECT_EQ(AcceptableStatusText(units), c.taken) << units.size();
  }
  EXPECT_FALSE(AcceptableStatusText({}));
}

TEST(RemoteApiArguments, TextsGoToUtf32AndBackAsTheClientWroteThem) {
  const std::u16string written = u"a\u00e9\U0001F3B5z";
  std::vector<uint16_t> units(written.begin(), written.end());
  units.push_back(0);
  EXPECT_EQ(FromUtf16Units(units), L"a\u00e9\U0001F3B5z");
  std::u16string withNul = written;
  withNul.push_back(0);
  EXPECT_EQ(ToUtf16Bytes(FromUtf16Units(units)), Bytes(withNul));

  // A high surrogate without its low half keeps the unit after it.
  EXPECT_EQ(FromUtf16Units({0xD83C, 'x', 0}), std::wstring({wchar_t(0xD83C), L'x'}));
  EXPECT_EQ(FromUtf16Units({'x', 0xDFB5, 0}), std::wstring({L'x', wchar_t(0xDFB5)}));
  // A value beyond Unicode is no character.
  EXPECT_EQ(ToUtf16Bytes(std::wstring(1, static_cast<wchar_t>(0x110000))), (std::vector<uint8_t>{0xFD, 0xFF, 0, 0}));

  // The argument text stops at the first NUL and ignores an odd last byte.
  const std::vector<uint8_t> block = Bytes(std::u16string(u"open\0rest", 9));
  EXPECT_EQ(ApiArgumentText(block.data(), block.size()), L"open");
  // A file name with a character beyond the basic plane names that file.
  const std::vector<uint8_t> path = Bytes(std::u16string(u"/m/\U0001F3B5.mkv\0", 10));
  EXPECT_EQ(ApiArgumentText(path.data(), path.size()), L"/m/\U0001F3B5.mkv");
  const std::vector<uint8_t> odd = {'o', 0, 'k', 0, 'x'};
  EXPECT_EQ(ApiArgumentText(odd.data(), odd.size()), L"ok");
  EXPECT_EQ(ApiArgumentText(nullptr, 10), L"");
}

TEST(RemoteApiArguments, TheOnScreenMessageRecordIsReadWhole) {
  std::vector<uint8_t> record(kApiOsdMessageBytes, 0);
  const uint8_t head[] = {2, 0, 0, 0, 0xB8, 0x0B, 0, 0};  // position 2, 3000 ms
  std::copy(std::begin(head), std::end(head), record.begin());
  const std::vector<uint8_t> text = Bytes(u"Hello \U0001F3B5");
  std::copy(text.begin(), text.end(), record.begin() + 8);
  ApiOsdMessage message;
  ASSERT_TRUE(ParseApiOsdMessage(record.data(), record.size(), &message));
  EXPECT_EQ(message.position, 2);
  EXPECT_EQ(message.durationMs, 3000);
  EXPECT_EQ(message.text, L"Hello \U0001F3B5");

  // 128 units with no NUL: all of them, nothing beyond the record.
  std::fill(record.begin() + 8, record.end(), 'x');
  record.push_back('y');
  record.push_back(0);
  ASSERT_TRUE(ParseApiOsdMessage(record.data(), record.size(), &message));
  EXPECT_EQ(message.text.size(), 128u);
  EXPECT_EQ(message.text.find(L'y'), std::wstring::npos);

  EXPECT_FALSE(ParseApiOsdMessage(record.data(), kApiOsdMessageBytes - 1, &message));
}

}  // namespace
