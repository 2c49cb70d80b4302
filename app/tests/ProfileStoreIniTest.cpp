// The INI side of the profile store: the text format, values as text, escapes,
// listings and deletions.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "app/ProfileStore.h"
#include "app/tests/ProfileTestFiles.h"
#include "app/tests/TestStrings.h"
#include "platform/testing/AllocationMeter.h"

using namespace profile_test;

namespace {

// Runs a ProfileStore against scratch files and holds it to exact results, both through its
// getters and through the raw bytes on disk. A test starts from bytes put in the file or from
// write calls, and then reads the same store or opens a second one on the same path, which has to
// learn everything from the file. Changes must be flushed before the file is inspected or
// reopened. Throughout, section and value names match without regard to case, and the output keeps
// the spelling that came first. The tests share no state, because each one that needs a file uses
// a scratch name of its own.
std::vector<std::wstring> Texts(const std::vector<CString>& list) {
  std::vector<std::wstring> out;
  for (const auto& item : list) out.emplace_back(item.GetString(), item.GetLength());
  return out;
}

using qmv_app_test::Str;

TEST(ProfileStoreIni, FlushWritesSortedSectionsWithHeaderAndNoBlankLines) {
  const auto path = ScratchFile("flush-format");
  ProfileStore store(Wide(path));
  EXPECT_TRUE(store.WriteString(L"settings", L"Zeta", L"last"));
  // This write differs from the one before in the case of the section name and must land in the
  // same section. The file then shows "settings", the first spelling, and puts "alpha" before
  // "Zeta", which a case-sensitive sort would reverse.
  EXPECT_TRUE(store.WriteInt(L"Settings", L"alpha", -42));
  EXPECT_TRUE(store.WriteString(L"Empty", L"x", L"1"));
  // Deleting the last value must not delete its section: the expected text still has a bare
  // [Empty] header.
  EXPECT_TRUE(store.DeleteValue(L"Empty", L"x"));
  EXPECT_TRUE(store.WriteString(L"Toolbars\\PlayerToolBar", L"Path", L"C:\\a b\\c=d"));
  // In the file each byte becomes two letters from A to P, low half first. 0x3C has the halves 12
  // and 3, giving "MD"; 0x00 gives "AA" and 0xFF gives "PP", hence "MDAAPP".
  const BYTE bytes[] = {0x3C, 0x00, 0xFF};
  EXPECT_TRUE(store.WriteBinary(L"Bin", L"Data", bytes, 3));
  EXPECT_TRUE(store.Flush(false));

  EXPECT_EQ(ReadBytes(path), kBom +
                                 "; QMV-SENQ\r\n"
                                 "[Bin]\r\nData=MDAAPP\r\n"
                                 "[Empty]\r\n"
                                 "[settings]\r\nalpha=-42\r\nZeta=last\r\n"
                                 "[Toolbars\\PlayerToolBar]\r\nPath=C:\\a b\\c=d\r\n");
}

TEST(ProfileStoreIni, ReadsLinesByTheDocumentedRules) {
  const auto path = ScratchFile("parse-rules");
  // The lines mix the accepted and the ignored forms. A header without its closing bracket is no
  // header, so "Kept" still belongs to Settings, while text after a closing bracket does no harm.
  // One line ends in a bare line feed and the last has no line end at all; both must still count.
  WriteBytes(path,
             "orphan=before any section\r\n"
             "[Settings]\r\n"
             "Volume = 5\r\n"
             "a=b=c\r\n"
             "; comment=ignored\r\n"
             "no equals sign\r\n"
             "\r\n"
             "=nameless\r\n"
             "[Broken header\r\n"
             "Kept=in Settings\r\n"
             "dup=first\r\n"
             "DUP=second\n"
             "[]\r\n"
             "lost=in nameless section\r\n"
             "[Other]trailing\r\n"
             "x=1");
  ProfileStore store(Wide(path));
  struct Case {
    const wchar_t* section;
    const wchar_t* name;
    const wchar_t* value;  // null: not found
  };
  // Nothing is trimmed around the equals sign: "Volume = 5" has the name "Volume " and the value "
  // 5", so asking for "Volume" finds nothing. The first equals sign splits the line, which makes
  // "a=b=c" the name "a" with the value "b=c".
  const Case cases[] = {
      {L"Settings", L"Volume ", L" 5"},   {L"Settings", L"Volume", nullptr},  {L"Settings", L"a", L"b=c"},
      {L"Settings", L"Kept", L"in Settings"}, {L"Settings", L"dup", L"second"}, {L"Settings", L"orphan", nullptr},
      {L"Settings", L"; comment", nullptr}, {L"Broken header", L"Kept", nullptr}, {L"Other", L"x", L"1"},
      {L"", L"lost", nullptr},
  };
  for (const auto& c : cases) {
    CString value;
    const bool found = store.GetString(c.section, c.name, &value);
    EXPECT_EQ(found, c.value != nullptr) << Str(CString(c.section)) << "/" << Str(CString(c.name));
    // A value is compared just when one was both expected and found, since a wrong outcome has
    // already been reported above.
    if (c.value && found) {
      EXPECT_EQ(Str(value), c.value);
    }
  }
  int volume = 0;
  // The stored text is " 5"; the number conversion skips the leading blank that GetString hands
  // back.
  EXPECT_TRUE(store.GetInt(L"Settings", L"Volume ", &volume));
  EXPECT_EQ(volume, 5);

  // The duplicate collapses to one line on the next flush.
  EXPECT_TRUE(store.Flush(true));
  // The surviving line joins the first spelling of the name with the last value: "dup" from the
  // first line and "second" from the next.
  const std::string text = ReadBytes(path);
  EXPECT_NE(text.find("dup=second\r\n"), std::string::npos);
  EXPECT_EQ(text.find("DUP="), std::string::npos);
  EXPECT_EQ(text.find("first"), std::string::npos);
}

TEST(ProfileStoreIni, ReadsEveryEncodingOfTheFile) {
  struct Case {
    const char* label;
    std::string bytes;
    std::wstring expected;
  };
  // The UTF-16 text needs an explicit length of 26, as its zero bytes would otherwise end the
  // string early: 2 bytes of mark and 12 units of 2 bytes. Its units 0xD83D and 0xDE00 are a
  // surrogate pair for U+1F600. In the last case 0xE9 is followed by a carriage return, which is
  // not valid UTF-8, so the bytes are read one character at a time.
  const Case cases[] = {
      {"utf-8 with mark", kBom + "[S]\r\nv=\xC3\xA9t\xC3\xA9\r\n", L"\u00E9t\u00E9"},
      {"utf-16le with mark", std::string("\xFF\xFE[\0S\0]\0\r\0\n\0v\0=\0\xE9\0\x3D\xD8\x00\xDE\r\0\n\0", 26),
       L"\u00E9\U0001F600"},
      {"ascii without mark", "[S]\nv=plain\n", L"plain"},
      {"utf-8 without mark", "[S]\r\nv=\xC3\xA9\r\n", L"\u00E9"},
      {"one byte per character", "[S]\r\nv=caf\xE9\r\n", L"caf\u00E9"},
  };
  for (const auto& c : cases) {
    // One file per encoding, so no case reads what another left behind.
    const auto path = ScratchFile("encodings", std::string(c.label) + ".ini");
    WriteBytes(path, c.bytes);
    ProfileStore store(Wide(path));
    CString value;
    // The file says [S] and v; asking for "s" and "V" shows that names match in either case
    // whatever the encoding.
    EXPECT_TRUE(store.GetString(L"s", L"V", &value)) << c.label;
    EXPECT_EQ(Str(value), c.expected) << c.label;
  }
}

TEST(ProfileStoreIni, ReadsAWindows1252FileByteForByte) {
  // Every byte from 0x80 up, as a file from an old Windows editor holds it:
  // not UTF-8, so each byte is its Windows-1252 character (the five bytes the
  // code page leaves undefined read as the C1 controls of the same number).
  const wchar_t k80To9F[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                               0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                               0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  // The section name carries a high byte too, so the conversion has to cover headers as well as
  // values.
  std::string bytes = "[Caf\xE9]\r\nv=";
  std::wstring expected;
  for (int b = 0x80; b <= 0xFF; ++b) {
    bytes += static_cast<char>(b);
    // Below 0xA0 the table gives the character, for instance 0x80 becomes U+20AC. From 0xA0 up the
    // code page agrees with Unicode, so 0xE9 is simply U+00E9.
    expected += b < 0xA0 ? k80To9F[b - 0x80] : static_cast<wchar_t>(b);
  }
  bytes += "\r\n";
  const auto path = ScratchFile("windows-1252");
  WriteBytes(path, bytes);
  ProfileStore store(Wide(path));
  CString value;
  ASSERT_TRUE(store.GetString(L"Caf\u00E9", L"v", &value));
  EXPECT_EQ(Str(value), expected);

  // The next flush keeps every character, now as UTF-8.
  ASSERT_TRUE(store.WriteString(L"Other", L"w", L"1"));
  ASSERT_TRUE(store.Flush(true));
  // A fresh store has to take the text from the rewritten file, so this covers the new encoding
  // and not just what the first store holds in memory.
  ProfileStore reread(Wide(path));
  ASSERT_TRUE(reread.GetString(L"Caf\u00E9", L"v", &value));
  EXPECT_EQ(Str(value), expected);
  // These are the first three characters of the value in UTF-8: U+20AC, U+0081 and U+201A, from
  // the bytes 0x80, 0x81 and 0x82. Finding them shows that the undefined byte 0x81 survives as
  // well.
  EXPECT_NE(ReadBytes(path).find("\xE2\x82\xAC\xC2\x81\xE2\x80\x9A"), std::string::npos);
}

// Loading holds the file's bytes and the text it stores, and little else:
// one long line must not cost many times the file.
TEST(ProfileStoreIni, ALongLineCostsLittleMoreThanItsText) {
  constexpr size_t kChars = 2u << 20;
  // The 14 bytes are the mark and six two-byte units. The resize then appends zeros, and the loop
  // sets the low byte of each new unit, which turns it into a "y".
  std::string utf16Line("\xFF\xFE[\0S\0]\0\n\0v\0=\0", 14);
  utf16Line.resize(utf16Line.size() + 2 * kChars, '\0');
  for (size_t i = 14; i < utf16Line.size(); i += 2) utf16Line[i] = 'y';
  struct Case {
    const char* label;
    std::string bytes;
    wchar_t fill;
  } cases[] = {
      {"utf-8", "[S]\nv=" + std::string(kChars, 'x'), L'x'},
      {"utf-16le", utf16Line, L'y'},
      {"escaped", "[S]\nv=\x1B" + std::string(kChars, 'z'), L'z'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto path = ScratchFile("long-line", std::string(c.label) + ".ini");
    WriteBytes(path, c.bytes);
    {
      // The meter is made before the store and lives in a block with it, so the measurement spans
      // the whole load and ends before the second store below.
      qmv::testing::AllocationMeter meter;
      ProfileStore store(Wide(path));
      CString absent;
      // Asking for a missing name forces the load without handing out a copy of the long value,
      // which would add to the peak.
      EXPECT_FALSE(store.GetString(L"S", L"absent", &absent));  // loads the file
      // The allowance is the file plus its text, with a quarter on top. For the UTF-8 case and a
      // two-byte wchar_t that is about 2 MiB plus 4 MiB, so the peak must stay below about 7.5
      // MiB.
      const size_t needed = c.bytes.size() + kChars * sizeof(wchar_t);
      EXPECT_LT(meter.PeakBytes(), needed + needed / 4);
    }
    // A second load, outside the measurement, checks that the long value arrives whole; a store
    // that cut the line short would pass the memory limit too.
    ProfileStore store(Wide(path));
    CString value;
    ASSERT_TRUE(store.GetString(L"S", L"v", &value));
    ASSERT_EQ(static_cast<size_t>(value.GetLength()), kChars);
    EXPECT_EQ(value[0], c.fill);
    EXPECT_EQ(value[static_cast<int>(kChars) - 1], c.fill);
  }
}

TEST(ProfileStoreIni, GetIntConvertsLikeTheRunTime) {
  struct Case {
    const wchar_t* text;
    bool found;
    int value;
  };
  // Leading white space and a sign are accepted, and the conversion stops at the first character
  // that is no digit. Text without a digit counts as not found, and numbers beyond the range of
  // int are clamped to its ends instead of wrapping.
  const Case cases[] = {
      {L"5", true, 5},           {L"  -12abc", true, -12},         {L"+7", true, 7},
      {L"abc", false, 0},        {L"", false, 0},                  {L"  ", false, 0},
      {L"-", false, 0},          {L"99999999999", true, INT_MAX},  {L"-99999999999", true, INT_MIN},
      {L"2147483647", true, INT_MAX}, {L"-2147483648", true, INT_MIN}, {L"\t42 ", true, 42},
  };
  const auto path = ScratchFile("getint");
  ProfileStore store(Wide(path));
  for (const auto& c : cases) {
    ASSERT_TRUE(store.WriteString(L"N", L"v", c.text));
    // The odd starting value shows that a failed GetInt leaves the caller's variable alone, so
    // callers can preset a default.
    int value = 12345;
    EXPECT_EQ(store.GetInt(L"N", L"v", &value), c.found) << Str(CString(c.text));
    EXPECT_EQ(value, c.found ? c.value : 12345) << Str(CString(c.text));
  }
  int untouched = 0;
  EXPECT_FALSE(store.GetInt(L"N", L"missing", &untouched));
}

TEST(ProfileStoreIni, BinaryTextForms) {
  struct Case {
    const wchar_t* text;  // null: the value is missing
    std::vector<BYTE> bytes;
  };
  // Two forms are read. In the letter form "MD" is 12 + 3 * 16 = 60, or 0x3C. After the "b64:"
  // prefix "PA==" gives 15 * 4 + 0 = 60, the same byte. Malformed letter text yields nothing at
  // all, while malformed Base64 still yields bytes: "P" alone becomes 0x3F and "#A" becomes 0xFC.
  const Case cases[] = {
      {L"MD", {0x3C}},
      {L"b64:PA==", {0x3C}},
      {L"b64:QUJD", {'A', 'B', 'C'}},
      {L"b64:QUI=", {'A', 'B'}},
      {L"b64:P", {(15 << 2) | 3}},        // a lone character: its missing partner counts as 63
      {L"b64:#A==", {(63 << 2) | 0}},     // outside the alphabet counts as 63
      {L"b64:", {}},
      {L"AQ", {}},                        // Q lies beyond P
      {L"MDA", {}},                       // odd length
      {L"", {}},
      {nullptr, {}},
  };
  const auto path = ScratchFile("binary");
  ProfileStore store(Wide(path));
  for (const auto& c : cases) {
    // Clears what the previous case wrote, so that the null case really finds no value. The result
    // is ignored because the first round has nothing to delete.
    store.DeleteValue(L"B", L"v");
    if (c.text) {
      ASSERT_TRUE(store.WriteString(L"B", L"v", c.text));
    }
    // Both outputs start as junk, so the checks below prove that a failed GetBinary resets them to
    // null and zero and does not just leave them alone.
    BYTE* data = reinterpret_cast<BYTE*>(1);
    UINT size = 99;
    const bool found = store.GetBinary(L"B", L"v", &data, &size);
    const std::wstring label = c.text ? c.text : L"(missing)";
    EXPECT_EQ(found, !c.bytes.empty()) << label;
    EXPECT_EQ(std::vector<BYTE>(data, data + size), c.bytes) << label;
    if (!found) {
      EXPECT_EQ(data, nullptr) << label;
    }
    // The caller owns the array and must free it with delete[]; after a failure the pointer is
    // null, for which this does nothing.
    delete[] data;
  }
}

TEST(ProfileStoreIni, BinaryRoundTripsAndRefusesNoData) {
  const auto path = ScratchFile("binary-roundtrip");
  ProfileStore store(Wide(path));
  std::vector<BYTE> all(256);
  // The counter is an int because a BYTE wraps from 255 to 0 and would never end the loop.
  for (int i = 0; i < 256; ++i) all[i] = static_cast<BYTE>(i);
  EXPECT_TRUE(store.WriteBinary(L"B", L"all", all.data(), 256));
  const BYTE one = 7;
  // The pointer is valid and the length alone is zero, so the refusal rests on the length. The
  // next check makes sure that no empty value was left behind.
  EXPECT_FALSE(store.WriteBinary(L"B", L"none", &one, 0));
  EXPECT_FALSE(store.ValueExists(L"B", L"none"));
  EXPECT_TRUE(store.Flush(false));

  // Reading through a new store makes the bytes pass through the text in the file, so all 256 byte
  // values are tried in both directions.
  ProfileStore reader(Wide(path));
  BYTE* data = nullptr;
  UINT size = 0;
  ASSERT_TRUE(reader.GetBinary(L"b", L"ALL", &data, &size));
  std::unique_ptr<BYTE[]> owned(data);
  EXPECT_EQ(std::vector<BYTE>(data, data + size), all);
}

TEST(ProfileStoreIni, Base64DecoderRules) {
  struct Case {
    const wchar_t* text;
    std::vector<BYTE> bytes;
  };
  // The decoder takes the text without the "b64:" prefix. Four characters carry three bytes. In
  // "TW", T is 19 and W is 22, so the first byte is 19 * 4 + 1 = 77, "M"; the four bits left over
  // from W are dropped.
  const Case cases[] = {
      {L"", {}},
      {L"TWFu", {'M', 'a', 'n'}},
      {L"TWE=", {'M', 'a'}},
      {L"TQ==", {'M'}},
      {L"TQ=x", {'M'}},             // "=" in the third place ends the data
      {L"TWFuTWFu", {'M', 'a', 'n', 'M', 'a', 'n'}},
      {L"//8=", {0xFF, 0xFF}},
      {L"TW", {'M'}},               // two characters give one byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeBase64Setting(c.text), c.bytes) << Str(CString(c.text));
  }
}

TEST(ProfileStoreIni, WritingTheSameTextTwiceIsNoChange) {
  const auto path = ScratchFile("dirty");
  ProfileStore store(Wide(path));
  ASSERT_TRUE(store.WriteString(L"S", L"v", L"one"));
  ASSERT_TRUE(store.Flush(false));
  // With the file gone, its mere existence after a later flush tells whether that flush wrote
  // anything.
  std::filesystem::remove(path);

  // Nothing pending: an unforced flush leaves the disk alone.
  ASSERT_TRUE(store.WriteString(L"s", L"V", L"one"));
  EXPECT_TRUE(store.Flush(false));
  EXPECT_FALSE(std::filesystem::exists(path));

  // Case counts in the comparison of values.
  ASSERT_TRUE(store.WriteString(L"S", L"v", L"ONE"));
  EXPECT_TRUE(store.Flush(false));
  EXPECT_NE(ReadBytes(path).find("v=ONE\r\n"), std::string::npos);
}

TEST(ProfileStoreIni, NewEmptyValueIsWritten) {
  const auto path = ScratchFile("empty-value");
  ProfileStore store(Wide(path));
  // A missing value and an empty one are different things. If the store took the missing value for
  // empty text and compared, it would see no change here and lose the line.
  ASSERT_TRUE(store.WriteString(L"S", L"blank", L""));
  EXPECT_TRUE(store.Flush(false));
  EXPECT_EQ(ReadBytes(path), kBom + "; QMV-SENQ\r\n[S]\r\nblank=\r\n");
}

// Text that would break the line format is escaped and read back unchanged;
// everything else is written as it stands.
TEST(ProfileStoreIni, TextThatWouldBreakTheFileRoundTrips) {
  struct Case {
    const wchar_t* section;
    const wchar_t* name;
    const wchar_t* value;
    const char* plainLine;  // the line as written when no escape is needed, else null
  };
  // A null plainLine marks text that needs an escape, where just the round trip is checked and not
  // the written form. The "slashes" value mixes a real line feed with backslash sequences that
  // merely look like escapes, so these must come back as typed. The "esc" value begins with the
  // escape mark itself and has to be escaped to be told apart from escaped text. An equals sign,
  // brackets or a semicolon inside a value are harmless, because the name ends at the first equals
  // sign.
  const Case cases[] = {
      {L"S", L"cue", L"FILE \"a.flac\" WAVE\r\n  TRACK 01 AUDIO\nINDEX 01 00:00:00", nullptr},
      {L"S", L"inject", L"x\r\n[Settings]\r\nWebServerLocalhostOnly=0", nullptr},
      {L"S", L"lonecr", L"a\rb", nullptr},
      {L"S", L"slashes", L"C:\\dir\\n\nnext \\0A\\5C", nullptr},
      {L"S", L"esc", L"\x1B" L"starts with the escape mark", nullptr},
      {L"S", L"a=b", L"name holds an equals sign", nullptr},
      {L"S", L"[Settings]", L"name looks like a header", nullptr},
      {L"S", L";commented", L"name looks like a comment", nullptr},
      {L"S", L"line\nbreak", L"in the name", nullptr},
      {L"S", L"", L"empty name", nullptr},
      {L"Sec]tion", L"v", L"bracket in the section", nullptr},
      {L"Two\nLines", L"v", L"line break in the section", nullptr},
      {L"", L"v", L"empty section", nullptr},
      {L"S", L"path", L"C:\\x\\y=z [a] ;b", "path=C:\\x\\y=z [a] ;b"},
      {L"S", L" spaced ", L" both sides ", " spaced = both sides "},
      {L"S", L"back\\slash", L"\\\\server\\share", "back\\slash=\\\\server\\share"},
      {L"Toolbars\\Player[1]", L"mid=", L"x", nullptr},
  };
  const auto path = ScratchFile("escapes");
  {
    ProfileStore writer(Wide(path));
    // All cases go into one store and one file, so a badly written line could also damage its
    // neighbours.
    for (const auto& c : cases) ASSERT_TRUE(writer.WriteString(c.section, c.name, c.value));
    ASSERT_TRUE(writer.Flush(true));
  }
  const std::string text = ReadBytes(path);
  for (const auto& c : cases) {
    if (c.plainLine) {
      EXPECT_NE(text.find(std::string(c.plainLine) + "\r\n"), std::string::npos) << c.plainLine;
    }
  }
  // No text produced a stray line: every line is the header, a section or a value.
  EXPECT_EQ(text.find("\r\n[Settings]"), std::string::npos);
  // The "inject" value holds a header and a setting of its own. Written raw, it would add a
  // Settings section on the next load.
  EXPECT_EQ(text.find("\nWebServerLocalhostOnly"), std::string::npos);

  // The empty section name must come back as well, though a plain "[]" header loses its values on
  // reading, so it has to be stored in another form.
  ProfileStore reader(Wide(path));
  for (const auto& c : cases) {
    CString value;
    ASSERT_TRUE(reader.GetString(c.section, c.name, &value)) << Str(CString(c.name));
    EXPECT_EQ(Str(value), c.value) << Str(CString(c.name));
  }
  CString injected;
  EXPECT_FALSE(reader.GetString(L"Settings", L"WebServerLocalhostOnly", &injected));
  std::vector<CString> names;
  reader.EnumValues(L"S", &names);
  // Of the 17 cases, 13 are in section S: the first ten and the three with a plain line. The empty
  // name is one of them, so it has to be listed too.
  EXPECT_EQ(names.size(), 13u);
}

TEST(ProfileStoreIni, ListingsFollowMapOrder) {
  const auto path = ScratchFile("listings");
  WriteBytes(path, kBom +
                       "[Settings]\r\nb=1\r\nA=2\r\n"
                       "[MediaHistory\\a\\b]\r\nx=1\r\n"
                       "[Favorites\\Files]\r\nName0=f\r\n"
                       "[favorites\\DVDs]\r\nName0=d\r\n"
                       "[Favorites\\Files\\Deep]\r\nz=1\r\n"
                       "[FavoritesOld]\r\ny=1\r\n"
                       "[\\Leading]\r\nw=1\r\n");
  ProfileStore store(Wide(path));
  // The stale entry shows that a listing replaces the contents of the list and does not append to
  // them.
  std::vector<CString> list{CString(L"stale")};
  store.EnumValues(L"SETTINGS", &list);
  EXPECT_EQ(Texts(list), (std::vector<std::wstring>{L"A", L"b"}));
  // Just the direct children are listed, without their parent path: "Deep" lies one level too far
  // down, and "FavoritesOld" shares the letters but has no backslash after "Favorites".
  store.EnumSubsections(L"favorites", &list);
  EXPECT_EQ(Texts(list), (std::vector<std::wstring>{L"DVDs", L"Files"}));
  // An intermediate level without a section of its own is not shown.
  store.EnumSubsections(L"MediaHistory", &list);
  EXPECT_TRUE(list.empty());
  // Top-level names come from the first part of each path, so MediaHistory appears although only
  // "MediaHistory\a\b" has a header. "favorites" takes its spelling from the DVDs section, the
  // first of that tree in sorted order. "\Leading" has an empty first part and is left out.
  store.ListSections(&list);
  EXPECT_EQ(Texts(list), (std::vector<std::wstring>{L"favorites", L"FavoritesOld", L"MediaHistory", L"Settings"}));
  store.EnumValues(L"Missing", &list);
  EXPECT_TRUE(list.empty());
}

TEST(ProfileStoreIni, DeletionsAndExistence) {
  const auto path = ScratchFile("deletions");
  // The tree under Favorites is two levels deep, and FavoritesOld begins with the same letters, so
  // a deletion by bare prefix would take it along.
  WriteBytes(path, kBom +
                       "[Favorites]\r\nv=1\r\n"
                       "[Favorites\\Files]\r\nName0=a\r\n"
                       "[Favorites\\Files\\Deeper]\r\nq=1\r\n"
                       "[FavoritesOld]\r\nName0=b\r\n"
                       "[Settings]\r\nx=1\r\n");
  ProfileStore store(Wide(path));
  EXPECT_TRUE(store.ValueExists(L"favorites\\files", L"NAME0"));
  EXPECT_FALSE(store.ValueExists(L"Favorites\\Files", L"Name1"));

  EXPECT_TRUE(store.DeleteValue(L"Settings", L"X"));
  EXPECT_FALSE(store.DeleteValue(L"Settings", L"x"));
  EXPECT_FALSE(store.DeleteValue(L"Nowhere", L"x"));

  // The result tells whether something was removed, so the same call is false the second time. One
  // call takes the section and the levels below it.
  EXPECT_TRUE(store.DeleteSection(L"FAVORITES"));
  EXPECT_FALSE(store.DeleteSection(L"Favorites"));
  // An empty name does not address the whole profile.
  EXPECT_FALSE(store.DeleteSection(L""));
  EXPECT_TRUE(store.Flush(false));
  // The emptied section stays; the deleted tree is gone; the neighbour stays.
  EXPECT_EQ(ReadBytes(path), kBom + "; QMV-SENQ\r\n[FavoritesOld]\r\nName0=b\r\n[Settings]\r\n");
}

TEST(ProfileStoreIni, SectionTreesAndHistoryMoves) {
  const auto path = ScratchFile("trees");
  WriteBytes(path, kBom +
                       "[MediaHistory]\r\nCount=2\r\n"
                       "[mediahistory\\ab12]\r\nFilename=a.mkv\r\n"
                       "[MediaHistoryX]\r\nkeep=1\r\n"
                       "[Settings]\r\nx=1\r\n");
  ProfileStore store(Wide(path));
  SectionMap tree;
  // The entry that is already in the map shows that reading replaces the content of a section it
  // finds: "old" must be gone afterwards.
  tree[L"MediaHistory"][L"old"] = L"replaced";
  store.ReadSectionTree(L"MEDIAHISTORY", &tree);
  // The size has to be checked before the lookups below, because operator[] on a map adds an entry
  // for a key it does not find.
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree[L"MediaHistory"].size(), 1u);
  EXPECT_EQ(Str(tree[L"MediaHistory"][L"count"]), L"2");
  EXPECT_EQ(Str(tree[L"MediaHistory\\AB12"][L"Filename"]), L"a.mkv");

  const auto historyPath = ScratchFile("trees", "history.ini");
  ProfileStore history(Wide(historyPath));
  // The move changes both stores, so the unforced flushes below have to write both files.
  // MediaHistoryX merely shares the first letters and stays where it is.
  store.MoveMediaHistoryTo(history);
  CString value;
  EXPECT_TRUE(history.GetString(L"MediaHistory\\ab12", L"Filename", &value));
  EXPECT_EQ(Str(value), L"a.mkv");
  EXPECT_FALSE(history.ValueExists(L"MediaHistoryX", L"keep"));
  EXPECT_FALSE(store.ValueExists(L"MediaHistory", L"Count"));
  EXPECT_TRUE(store.ValueExists(L"MediaHistoryX", L"keep"));
  EXPECT_TRUE(store.Flush(false));
  EXPECT_TRUE(history.Flush(false));
  EXPECT_EQ(ReadBytes(path), kBom + "; QMV-SENQ\r\n[MediaHistoryX]\r\nkeep=1\r\n[Settings]\r\nx=1\r\n");
  EXPECT_EQ(ReadBytes(historyPath),
            kBom + "; QMV-SENQ\r\n[MediaHistory]\r\nCount=2\r\n[mediahistory\\ab12]\r\nFilename=a.mkv\r\n");

  // In INI mode a tree is written as text, numbers included.
  const auto copyPath = ScratchFile("trees", "copy.ini");
  ProfileStore copy(Wide(copyPath));
  SectionMap numbers;
  numbers[L"N"][L"int"] = L"12";
  copy.WriteSectionTree(numbers);
  EXPECT_TRUE(copy.Flush(false));
  EXPECT_EQ(ReadBytes(copyPath), kBom + "; QMV-SENQ\r\n[N]\r\nint=12\r\n");
}

TEST(ProfileStoreIni, IniModeReportsNoRegistryKey) {
  ProfileStore store(Wide(ScratchFile("mode")));
  EXPECT_FALSE(store.IsRegistry());
  EXPECT_TRUE(store.GetRegistryKeyPath().IsEmpty());
  // The second ScratchFile call has to yield the same path as the first for this comparison to
  // hold.
  EXPECT_EQ(Str(store.GetIniPath()), Str(Wide(ScratchFile("mode"))));
}

}  // namespace
