/*
 * Table-driven tests pin down the text helpers: splitting, menu labels, locale formatting,
 * file-name matching, URLs, JSON escaping and character-set decoding. Most tests run a list of
 * inputs through one function and convert the CString result with W or A, so that it compares and
 * prints as a standard string. The expected values are the contract, including what happens on
 * empty, malformed or overlong input. Tests that depend on the locale hold a ScopedUserLocale
 * while they call the helper, because the setting belongs to the whole process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/TextUtils.h"
#include "platform/testing/TestText.h"
#include "platform/text/nls.h"

namespace {

// The explicit length keeps a NUL inside an item, where building from the pointer alone would stop
// at it.
std::vector<std::wstring> AsStrings(const std::vector<CString>& list) {
  std::vector<std::wstring> out;
  for (const CString& item : list) {
    out.emplace_back(item.GetString(), static_cast<std::size_t>(item.GetLength()));
  }
  return out;
}

using qmv::testing::A;
using qmv::testing::W;

// --- SplitToList ---

struct SplitCase {
  const wchar_t* text;
  char separator;
  // Zero means no limit. Otherwise it caps the number of parts, and the last part keeps the
  // remaining text with its separators: "x,y,z" with limit 2 gives "x" and "y,z".
  unsigned limit;
  std::vector<std::wstring> parts;
};

TEST(SplitToListTest, SplitsTrimsAndHonoursTheLimit) {
  // Each separator ends a part even when nothing follows it, so "a;" gives two parts and ";;"
  // gives three empty ones. Empty text still gives one empty part, which is why taking the front
  // of the expected list below is valid.
  const SplitCase cases[] = {
      {L" a , b ,c ", ',', 0, {L"a", L"b", L"c"}},
      {L"x,y,z", ',', 2, {L"x", L"y,z"}},
      {L"x,y,z", ',', 1, {L"x,y,z"}},
      {L"x,y,z", ',', 3, {L"x", L"y", L"z"}},
      {L"", ',', 0, {L""}},
      {L"a;", ';', 0, {L"a", L""}},
      {L";;", ';', 0, {L"", L"", L""}},
      {L"\ta b\n|c", '|', 0, {L"a b", L"c"}},
      {L"no separator", ',', 0, {L"no separator"}},
  };
  for (const SplitCase& c : cases) {
    // The list starts with old items to show that the split replaces the content instead of
    // appending to it. The function also returns the first part.
    std::vector<CString> list{CString(L"stale"), CString(L"items")};
    const CString first = SplitToList(CString(c.text), list, c.separator, c.limit);
    EXPECT_EQ(AsStrings(list), c.parts) << c.text;
    EXPECT_EQ(W(first), c.parts.front()) << c.text;
  }
}

TEST(SplitToListTest, HighSeparatorByteIsWidenedWithoutSign) {
  std::vector<CString> list;
  // Where char is signed, 0xA7 is -89. Widening that directly would give a large value that never
  // equals U+00A7, and the text would stay in one piece.
  SplitToList(CString(L"a\u00A7b"), list, static_cast<char>(0xA7));
  EXPECT_EQ(AsStrings(list), (std::vector<std::wstring>{L"a", L"b"}));
}

// --- AppendSpaced, StartsWithNoCase, byte order marks ---

TEST(AppendSpacedTest, AddsOneSpaceOnlyBetweenNonEmptyTexts) {
  // The space depends only on both texts being non-empty, not on what they end with: "a " plus "b"
  // therefore holds two spaces.
  const struct {
    const wchar_t* text;
    const wchar_t* addition;
    const wchar_t* expected;
  } cases[] = {
      {L"", L"b", L"b"}, {L"a", L"", L"a"}, {L"a", L"b", L"a b"}, {L"", L"", L""}, {L"a ", L"b", L"a  b"},
  };
  for (const auto& c : cases) {
    CString text(c.text);
    AppendSpaced(text, CString(c.addition));
    EXPECT_EQ(W(text), c.expected) << c.text << "+" << c.addition;
  }
}

TEST(StartsWithNoCaseTest, ComparesThePrefixIgnoringCase) {
  // An empty prefix matches any text, and a text shorter than the prefix does not match even if it
  // agrees as far as it goes.
  const struct {
    const wchar_t* text;
    const wchar_t* prefix;
    bool expected;
  } cases[] = {
      {L"Settings\\Player", L"settings\\", true},
      {L"SETTINGS", L"settings", true},
      {L"set", L"settings", false},
      {L"anything", L"", true},
      {L"Settings", L"Setup", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StartsWithNoCase(CString(c.text), CString(c.prefix)), c.expected) << c.text << " / " << c.prefix;
  }
}

TEST(TrimLeadingByteOrderMarksTest, RemovesAtMostTwoLeadingMarks) {
  // A text that is just one mark stays as it is, while a mark followed by more text is removed.
  // U+FFEF counts as a mark too. With three marks in front, two go and the third remains.
  const struct {
    const wchar_t* text;
    const wchar_t* expected;
  } cases[] = {
      {L"\uFEFF", L"\uFEFF"},
      {L"\uFEFF\uFEFF", L""},
      {L"\uFEFFabc", L"abc"},
      {L"\uFFEF\uFEFFabc", L"abc"},
      {L"\uFEFF\uFEFF\uFEFFabc", L"\uFEFFabc"},
      {L"a\uFEFF", L"a\uFEFF"},
      {L"ab", L"ab"},
  };
  for (const auto& c : cases) {
    CString text(c.text);
    CString& result = TrimLeadingByteOrderMarks(text);
    // The function edits its argument in place and returns a reference to that same object, so
    // calls can be chained.
    EXPECT_EQ(&result, &text);
    EXPECT_EQ(W(text), c.expected);
  }
}

// --- Menu labels ---

TEST(MakeMenuLabelTest, CleansCutsAndEscapes) {
  // The ellipsis counts towards the limit: with 5, four characters and the ellipsis remain. A
  // blank left in front of it is trimmed, so "abc defghij" gives "abc" and the ellipsis.
  // Ampersands are doubled after the cut: "&&&&&" with 3 keeps two, which become four. Zero and
  // negative limits mean no cut. A tab, CR or LF becomes one blank each, so CR LF leaves two.
  const struct {
    const wchar_t* text;
    int maxLength;
    const wchar_t* expected;
  } cases[] = {
      {L"X&Y", 0, L"X&&Y"},
      {L"abcdefghij", 5, L"abcd\u2026"},
      {L"abc defghij", 5, L"abc\u2026"},
      {L"abcdefghij", 10, L"abcdefghij"},
      {L"abcdefghij", -1, L"abcdefghij"},
      {L"abcdefghij", 1, L"\u2026"},
      {L"\x01\x02\x1f\x7f", 0, L""},
      {L"  a\tb\r\nc  ", 0, L"a b  c"},
      {L"&&&&&", 3, L"&&&&\u2026"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(W(MakeMenuLabel(CString(c.text), c.maxLength)), c.expected) << c.text << " max " << c.maxLength;
  }
}

TEST(MakeMenuLabelTest, CharacterOutsideTheBasicPlaneIsNeverCut) {
  // One wide character holds the whole code point, so cutting after it keeps it
  // intact.
  const CString label = MakeMenuLabel(CString(L"ab\U0001F600cdef"), 4);
  // With a limit of 4, three characters and the ellipsis remain: a, b and the emoji, which counts
  // as one.
  EXPECT_EQ(W(label), L"ab\U0001F600\u2026");
}

TEST(MakeMenuLabelWithAccelTest, KeepsTheAcceleratorPartAndIsNeverEmpty) {
  // With an accelerator part, the first tab divides the text and later tabs become blanks. The
  // limit applies to the label alone, so "A&B" is escaped and trimmed but not shortened. Without
  // that part, the first tab is a blank as well. A result that would be empty becomes a single
  // blank.
  const struct {
    const wchar_t* text;
    int maxLength;
    bool hasAccelPart;
    const wchar_t* expected;
  } cases[] = {
      {L"Open File...\tCtrl+O", 0, true, L"Open File...\tCtrl+O"},
      {L"Very long title\t A&B ", 5, true, L"Very\u2026\tA&&B"},
      {L"Open\tCtrl+O", 0, false, L"Open Ctrl+O"},
      {L"\x01\x02", 0, false, L" "},
      {L"", 0, true, L" "},
      {L"\tF1", 0, true, L"\tF1"},
      {L"A\tB\tC", 0, true, L"A\tB C"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(W(MakeMenuLabelWithAccel(CString(c.text), c.maxLength, c.hasAccelPart)), c.expected) << c.text;
  }
}

// --- Locale numbers and texts ---

// Sets the user's locale for one test and puts the previous setting back.
class ScopedUserLocale {
 public:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // no longer be valid afterwards. LC_ALL is used since it overrides the other locale variables.
  explicit ScopedUserLocale(const char* posixLocale) {
    if (const char* previous = std::getenv("LC_ALL")) {
      m_previous = previous;
    }
    setenv("LC_ALL", posixLocale, 1);
  }
  ~ScopedUserLocale() {
    if (m_previous) {
      setenv("LC_ALL", m_previous->c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
  }

 private:
  // Empty when LC_ALL was not set at all. The destructor then removes the variable, since setting
  // it to an empty text would not be the same state.
  std::optional<std::string> m_previous;
};

TEST(FormatNumberForLocaleTest, GroupsDigitsAndDropsTheDecimals) {
  const struct {
    const char* locale;
    const wchar_t* number;
    const wchar_t* expected;
  } cases[] = {
      {"en_US.UTF-8", L"1234567", L"1,234,567"},
      {"en_US.UTF-8", L"999", L"999"},
      {"en_US.UTF-8", L"0", L"0"},
      {"en_US.UTF-8", L"-1234", L"-1,234"},
      {"de_DE.UTF-8", L"1234567", L"1.234.567"},
      // Not a number: the formatter refuses it and the text stays as it was.
      {"en_US.UTF-8", L"12a", L"12a"},
  };
  for (const auto& c : cases) {
    // Built before the call and destroyed at the end of each round, so every case starts again
    // from the original setting.
    ScopedUserLocale locale(c.locale);
    EXPECT_EQ(W(FormatNumberForLocale(CString(c.number))), c.expected) << c.locale << " " << c.number;
  }
}

TEST(GetLocaleInfoTextTest, FillsTheTextOrEmptiesIt) {
  CString text(L"previous");
  // The language identifiers are passed directly, 0x0409 for US English and 0x0407 for German, so
  // this test needs no ScopedUserLocale. The returned pointer is the buffer of the text itself and
  // must not be used after that text changes or goes away.
  LPCWSTR result = GetLocaleInfoText(0x0409, LOCALE_SISO639LANGNAME, text);
  EXPECT_EQ(W(text), L"en");
  EXPECT_EQ(result, text.GetString());

  GetLocaleInfoText(0x0407, LOCALE_SENGLISHLANGUAGENAME, text);
  EXPECT_EQ(W(text), L"German");

  // A query that yields nothing empties the text, so "German" from the call before does not
  // survive as a false answer.
  result = GetLocaleInfoText(0x0409, 0x7FFF, text);
  EXPECT_EQ(W(text), L"");
  EXPECT_EQ(result, text.GetString());
}

// --- File-name matching ---

TEST(StripFileNameNoiseTest, DropsBlanksControlsAndPunctuation) {
  // Dots, blanks, hyphens, underscores, quotes, control characters and the characters Windows
  // forbids in file names are dropped. Parentheses, exclamation marks and letters beyond ASCII
  // stay.
  EXPECT_EQ(W(StripFileNameNoise(CString(L"The.Movie - (2010)_x264 'HD'/\\:*?\"<>|\t\x01"))), L"TheMovie(2010)x264HD");
  EXPECT_EQ(W(StripFileNameNoise(CString(L"Fünf Freunde!"))), L"FünfFreunde!");
  EXPECT_EQ(W(StripFileNameNoise(CString(L" ._- "))), L"");
}

TEST(FileNamesLookRelatedTest, AppliesTheThreeRulesInOrder) {
  // In the first case the leading 25 characters are "The.Grand.Adventure.2010.", final dot
  // included, and b contains them. An empty or short a is looked up whole, so the empty name
  // matches anything. For rule 3, "Some-Film_Name" becomes "SomeFilmName", 12 characters, which is
  // found in "SomeFilmName(eng)srt". Swapping a and b can change the answer.
  const struct {
    const wchar_t* a;
    const wchar_t* b;
    bool expected;
  } cases[] = {
      // Rule 1: the first 25 characters of a appear in b.
      {L"The.Grand.Adventure.2010.1080p.x264.mkv", L"The.Grand.Adventure.2010.English.srt", true},
      {L"", L"anything.srt", true},
      {L"short", L"a short one.srt", true},
      // Rule 2: b without its extension is part of a, and a is not much longer.
      {L"Holiday Film 2004 DVD.avi", L"Holiday Film.srt", true},
      {L"Holiday Film with a title much much longer than that.avi", L"Holiday Film.srt", false},
      {L"Holiday.avi", L"Holiday.srt", false},  // base shorter than 10
      // Rule 3: without punctuation and blanks.
      {L"Some-Film_Name", L"Some Film Name (eng).srt", true},
      {L"a.b.c.mkv", L"abcmkv.srt", false},  // stripped a shorter than 10
      // Case matters everywhere.
      {L"The.Grand.Adventure.2010.1080p.mkv", L"the.grand.adventure.2010.srt", false},
      {L"Completely different name.mkv", L"Other words entirely.srt", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileNamesLookRelated(CString(c.a), CString(c.b)), c.expected) << c.a << " / " << c.b;
  }
}

// --- URLs ---

TEST(IsUrlTest, NeedsASchemeOfTwoCharactersAndIsFalseForFileUrls) {
  const struct {
    const wchar_t* text;
    bool expected;
  } cases[] = {
      {L"http://example.com/a", true},
      {L"rtsp://host/stream", true},
      {L"ab://x", true},
      {L"a://x", false},
      {L"file:///home/u/a.mkv", false},
      {L"FILE:///home/u/a.mkv", true},
      {L"C:\\Videos\\a.mkv", false},
      {L"/home/u/a.mkv", false},
      {L"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsUrl(CString(c.text)), c.expected) << c.text;
  }
}

TEST(UrlEncodeTest, EscapesAllButTheUnreservedBytes) {
  // Escaping works byte by byte with lower-case hex digits. A blank becomes %20 and not a plus
  // sign, and the percent sign is escaped too, so that decoding can restore the input.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"a b?c", "a%20b%3fc"},   {"~/:!'()*-._", "~/:!'()*-._"}, {"AZaz09", "AZaz09"},
      {"100%", "100%25"},       {"\xE9\x01\x7F", "%e9%01%7f"},  {"", ""},
      {"&=#+", "%26%3d%23%2b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(A(UrlEncode(CStringA(c.text))), c.expected) << c.text;
  }
}

TEST(UrlEscapeTextTest, CountsTheNeededLengthAndStopsBeforeAnItemThatDoesNotFit) {
  // The needed length is the same for every buffer size: a, b, three characters for %20, c and the
  // terminator make 7. An escape is written whole or not at all, and the text is terminated in
  // every case here.
  const struct {
    std::size_t bufferSize;
    bool fits;
    const char* written;
  } cases[] = {
      {8, true, "ab%20c"},  // needs 6 + terminator = 7
      {7, true, "ab%20c"},
      {6, false, "ab%20"},  // "c" would leave no room for
                            // the terminator
      {5, false, "ab"},     // "%20" does not fit and nothing after it is written
      {3, false, "ab"},
      {2, false, "a"},
      {1, false, ""},
  };
  for (const auto& c : cases) {
    char buffer[16];
    // The filler makes a write beyond the stated size visible. The array is larger than the
    // largest size in the table, so checking the byte just past that size stays inside it.
    std::memset(buffer, 'X', sizeof buffer);
    std::size_t needed = 0;
    EXPECT_EQ(UrlEscapeText("ab c", buffer, needed, c.bufferSize), c.fits) << c.bufferSize;
    EXPECT_EQ(needed, 7u);
    EXPECT_STREQ(buffer, c.written) << c.bufferSize;
    EXPECT_EQ(buffer[c.bufferSize], 'X') << "wrote past the buffer of " << c.bufferSize;
  }
  std::size_t needed = 0;
  // A null buffer of size 0 asks for the length alone: the call reports false but still sets the
  // needed size, so a caller can allocate and call again.
  EXPECT_FALSE(UrlEscapeText("ab c", nullptr, needed, 0));
  EXPECT_EQ(needed, 7u);
}

TEST(UrlDecodeTest, DecodesPairsAndRejectsMalformedInput) {
  // A percent sign without two hex digits, or an escape for NUL, empties the whole result instead
  // of giving a partial one. Decoding runs once: "%25%32%35" becomes "%25" and is not decoded
  // further. A plus sign stays a plus sign.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"x%2Fy", "x/y"}, {"x%2fy", "x/y"},     {"%e9t%C3%A9", "\xE9t\xC3\xA9"},
      {"a+b", "a+b"},   {"plain", "plain"},   {"abc%", ""},
      {"abc%4", ""},    {"a%zzb", ""},        {"a%4gb", ""},
      {"a%00b", ""},    {"%25%32%35", "%25"}, {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(A(UrlDecode(CStringA(c.text))), c.expected) << c.text;
  }
}

TEST(UrlEncodeTest, DecodeRestoresEveryByte) {
  std::string all;
  // Zero is left out because the text is passed as a C string, which ends there, and because the
  // decoder refuses %00.
  for (int b = 1; b < 256; ++b) {
    all.push_back(static_cast<char>(b));
  }
  EXPECT_EQ(A(UrlDecode(UrlEncode(CStringA(all.c_str())))), all);
}

TEST(UnescapeUrlTextTest, DecodesUtf8AndProtectsReservedEscapesOnRequest) {
  // A plus sign becomes a blank in both modes. With keepReserved, escapes of reserved characters,
  // of the blank and of the percent sign stay, with upper-case hex digits, while ordinary ones
  // such as %41 are still decoded. Other escapes are joined as bytes and then read as UTF-8, so
  // %E2%82%AC gives the single character U+20AC.
  const struct {
    const wchar_t* url;
    bool keepReserved;
    const wchar_t* expected;
  } cases[] = {
      {L"x%3Ay+z", true, L"x%3Ay z"},
      {L"x%3Ay+z", false, L"x:y z"},
      {L"%3a", true, L"%3A"},
      {L"%3a", false, L":"},
      {L"a%25b", true, L"a%25b"},
      {L"a%25b", false, L"a%b"},
      {L"caf%C3%A9", true, L"caf\u00E9"},
      {L"%E2%82%AC%20%2F", true, L"\u20AC%20%2F"},
      {L"%5b%5D%40%21%24%26%27%28%29%2a%2B%2c%3B%3d%3f%23", true, L"%5B%5D%40%21%24%26%27%28%29%2A%2B%2C%3B%3D%3F%23"},
      {L"%41%42", true, L"AB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(W(UnescapeUrlText(CString(c.url), c.keepReserved)), c.expected) << c.url;
  }
}

TEST(UnescapeUrlTextTest, HandlesResultsLongerThanTheFirstBuffer) {
  std::wstring longText(400, L'a');
  // The two-byte character comes last, so a result cut short would lose it. It also makes the byte
  // count, 402, differ from the character count, 401.
  longText += L"%C3%A9";
  EXPECT_EQ(W(UnescapeUrlText(CString(longText.c_str()), false)), std::wstring(400, L'a') + L"\u00E9");
}

TEST(GetUrlHostForDisplayTest, DropsSchemeWwwAndPath) {
  const struct {
    const wchar_t* url;
    const wchar_t* expected;
  } cases[] = {
      {L"https://www.example.com/path/file.mp4", L"example.com"},
      {L"http://example.com", L"example.com"},
      {L"www.", L"www."},
      {L"http://www.", L"www."},
      {L"rtsp://user%40mail@host:554/x", L"user@mail@host:554"},
      {L"http://a/x", L"a/x"},  // a '/' at index 1 is not a path start
      {L"http://caf%C3%A9.example/x", L"caf\u00E9.example"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(W(GetUrlHostForDisplay(CString(c.url))), c.expected) << c.url;
  }
}

TEST(ShortenUrlForDisplayTest, CutsFragmentsArgumentsAndQueryThenFallsBackToTheHost) {
  // Arguments go from the end until the text fits. The full text without scheme and www has 33
  // characters; dropping one argument leaves 25, dropping two leaves 18, and dropping the query
  // leaves 14, which explains the limits 25, 20 and 15. If the path alone is still too long, the
  // host is shown, or without the fallback the path remains longer than the limit.
  const struct {
    const wchar_t* url;
    int maxLength;
    bool hostFallback;
    const wchar_t* expected;
  } cases[] = {
      {L"http://www.site.com/watch?v=1&list=2&index=3", 100, true, L"site.com/watch?v=1&list=2&index=3"},
      {L"http://www.site.com/watch?v=1&list=2&index=3", 25, true, L"site.com/watch?v=1&list=2"},
      {L"http://www.site.com/watch?v=1&list=2&index=3", 20, true, L"site.com/watch?v=1"},
      {L"http://www.site.com/watch?v=1&list=2&index=3", 15, true, L"site.com/watch"},
      {L"http://site.com/v?a=1#frag&x", 18, true, L"site.com/v?a=1"},
      {L"http://site.com/a/very/long/path/without/query.mp4", 20, true, L"site.com"},
      {L"http://site.com/a/very/long/path/without/query.mp4", 20, false,
       L"site.com/a/very/long/path/without/query.mp4"},
      {L"http://site.com/my%20video.mp4?t=1", 22, false, L"site.com/my video.mp4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(W(ShortenUrlForDisplay(CString(c.url), c.maxLength, c.hostFallback)), c.expected)
        << c.url << " max " << c.maxLength;
  }
}

// --- JSON ---

TEST(EscapeJsonStringATest, EscapesEachSpecialByteOnce) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"x\"\\", "x\\\"\\\\"},
      {"a/b", "a\\/b"},
      {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
      {std::string("\x01\x1f\x0b", 3), "\\u0001\\u001f\\u000b"},
      {"\x7f\xc3\xa9", "\x7f\xc3\xa9"},
      {"plain text", "plain text"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(A(EscapeJsonStringA(CStringA(c.text.c_str()))), c.expected) << c.text;
  }
}

TEST(EscapeJsonStringATest, OutputHoldsNoRawControlByte) {
  std::string all;
  for (int b = 1; b < 0x20; ++b) {
    all.push_back(static_cast<char>(b));
  }
  const std::string escaped = A(EscapeJsonStringA(CStringA(all.c_str())));
  for (char c : escaped) {
    // JSON does not allow raw bytes below 0x20 inside a string, so a single one left here would
    // make the document invalid.
    EXPECT_GE(static_cast<unsigned char>(c), 0x20u);
  }
}

// --- Character sets ---

constexpr int kAnsiCharset = 0;
constexpr int kDefaultCharset = 1;
constexpr int kSymbolCharset = 2;
constexpr int kShiftJisCharset = 128;
constexpr int kGb2312Charset = 134;
constexpr int kGreekCharset = 161;
constexpr int kRussianCharset = 204;
constexpr int kEastEuropeCharset = 238;
constexpr int kOemCharset = 255;

TEST(CodePageFromCharsetTest, MapsCharsetsAndPassesUtfCodePages) {
  // The argument is either a charset number or one of the code pages 65000 and 65001, which are
  // returned unchanged. Another code page such as 1252 is not accepted in place of a charset. Zero
  // means that no particular code page belongs to the value, as for the default and OEM charsets.
  const struct {
    UINT value;
    UINT codePage;
  } cases[] = {
      {65000, 65000},
      {65001, 65001},
      {kAnsiCharset, 1252},
      {kSymbolCharset, 42},
      {kShiftJisCharset, 932},
      {kGb2312Charset, 936},
      {kGreekCharset, 1253},
      {kRussianCharset, 1251},
      {kEastEuropeCharset, 1250},
      {kDefaultCharset, 0},
      {kOemCharset, 0},
      {77, 0},
      {1252, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CodePageFromCharset(c.value), c.codePage) << c.value;
  }
}

// Stores each byte in one wide character, as the readers of subtitle files do.
CString BytesAsCharacters(const std::string& bytes) {
  CString text;
  // Reading the bytes as unsigned keeps 0xE9 as U+00E9, where a signed char would widen to a
  // negative value.
  for (unsigned char b : bytes) {
    text.AppendChar(static_cast<wchar_t>(b));
  }
  return text;
}

TEST(DecodeCharsetBytesTest, DecodesSingleAndDoubleByteCodePages) {
  // The character count can shrink: in the Shift-JIS case the characters 0x82 and 0xA0 join into
  // one, while the single-byte letters around them stay. Byte 0x80 becomes the euro sign in code
  // page 1252, so the result is not just the input values repeated.
  const struct {
    std::string bytes;
    int charset;
    std::wstring expected;
  } cases[] = {
      {"Caf\xE9 \x80", kAnsiCharset, L"Caf\u00E9 \u20AC"},
      {"\xCF\xF0\xE8\xE2\xE5\xF2", kRussianCharset, L"\u041F\u0440\u0438\u0432\u0435\u0442"},
      {"a\x82\xA0z", kShiftJisCharset, L"a\u3042z"},  // hiragana A, two bytes
      {"\xC4\xE3", kGb2312Charset, L"\u4F60"},
      {"plain", kDefaultCharset, L"plain"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(W(DecodeCharsetBytes(BytesAsCharacters(c.bytes), c.charset)), c.expected) << c.charset;
  }
}

TEST(DecodeCharsetBytesTest, KeepsCharactersThatDoNotConvert) {
  // A lead byte at the very end has no partner and stays as it was read.
  EXPECT_EQ(W(DecodeCharsetBytes(BytesAsCharacters("a\x82"), kShiftJisCharset)), L"a\u0082");
  // Without a code page of its own the text goes through the ANSI code page;
  // a byte that is no character there keeps its value instead of becoming
  // U+FFFD.
  EXPECT_EQ(W(DecodeCharsetBytes(BytesAsCharacters("\xE9t\xE9"), kDefaultCharset)), L"\u00E9t\u00E9");
  // Only the low byte of each character counts.
  CString wide;
  // U+0141 has the low byte 0x41, which is the letter A.
  wide.AppendChar(L'\x0141');
  EXPECT_EQ(W(DecodeCharsetBytes(wide, kAnsiCharset)), L"A");
}

}  // namespace
