/*
 * Checks that a text subtitle document keeps its entries, the segments cut from them and its
 * styles in step. Entries go in through Add, which updates the segments as it goes, and the tests
 * compare the resulting time ranges and entry indices with lists written by hand or with a rebuild
 * by CreateSegments. Two helpers turn the document's arrays into values that can be compared and
 * printed. Later tests cover style replacement, default styles, charset conversion of entry text,
 * copying and emptying. Each test builds its own documents, so no state passes between them.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/testing/MediaTimes.h"
#include "subtitles/text/STS.h"

namespace {

using qmv::testing::kSecond;

// Equality compares the order of `subs` too, so a segment that lists the right entries in the
// wrong order fails.
struct Seg {
  STSTime start, end;
  std::vector<int> subs;
  bool operator==(const Seg&) const = default;
};

std::vector<Seg> Segments(const CSimpleTextSubtitle& sts) {
  std::vector<Seg> out;
  for (size_t i = 0; i < sts.segments.GetCount(); ++i) {
    const STSSegment& s = sts.segments[i];
    Seg seg{s.start, s.end, {}};
    for (size_t k = 0; k < s.subs.GetCount(); ++k) seg.subs.push_back(s.subs[k]);
    out.push_back(seg);
  }
  return out;
}

std::string Describe(const std::vector<Seg>& segs) {
  std::string s;
  for (const Seg& seg : segs) {
    s += "[" + std::to_string(seg.start) + "," + std::to_string(seg.end) + "){";
    for (int i : seg.subs) s += std::to_string(i) + " ";
    s += "} ";
  }
  return s;
}

TEST(Document, AddTrimsTextJoinsLinesAndMakesOneSegment) {
  CSimpleTextSubtitle sts;
  sts.Add(L"  Hello\r\nWorld  ", true, kSecond, 2 * kSecond);
  ASSERT_EQ(sts.GetCount(), 1u);
  EXPECT_EQ(CString(L"Hello\\NWorld"), sts[0].text);
  EXPECT_EQ(CString(L"Default"), sts[0].style);
  EXPECT_EQ(0, sts[0].readOrder);
  EXPECT_EQ((std::vector<Seg>{{kSecond, 2 * kSecond, {0}}}), Segments(sts));

  // Add drops all three of these silently; the counts below stay at 1.
  sts.Add(L"x", true, 5, 5);     // zero length
  sts.Add(L"x", true, 9, 3);     // backwards
  sts.Add(L" \t ", true, 3, 9);  // only blanks
  EXPECT_EQ(sts.GetCount(), 1u);
  EXPECT_EQ(sts.segments.GetCount(), 1u);

  // Leading asterisks are stripped from a style name. The entry lands at index 1 because the three
  // rejected ones took no place.
  sts.Add(L"y", true, 0, 1, L"**Main");
  EXPECT_EQ(CString(L"Main"), sts[1].style);
}

TEST(Document, OverlappingEntriesSplitSegmentsAndFollowReadOrder) {
  CSimpleTextSubtitle sts;
  sts.Add(L"A", true, 0, 10);
  sts.Add(L"B", true, 5, 15);
  // Ranges include their start but not their end. Every start and end is a cut: 0-10 and 5-15 are
  // cut at 5 and 10, and only the middle piece shows both entries.
  EXPECT_EQ((std::vector<Seg>{{0, 5, {0}}, {5, 10, {0, 1}}, {10, 15, {1}}}), Segments(sts));

  CSimpleTextSubtitle same;
  same.Add(L"first", true, 0, 10, L"", L"", L"", CRect(0, 0, 0, 0), 0, 5);
  same.Add(L"second", true, 0, 10, L"", L"", L"", CRect(0, 0, 0, 0), 0, 2);
  // With equal times the lower read order comes first: entry 1 has 2 and entry 0 has 5, hence {1,
  // 0}.
  EXPECT_EQ((std::vector<Seg>{{0, 10, {1, 0}}}), Segments(same));
}

TEST(Document, SearchSegmentFindsGapsAndEnds) {
  CSimpleTextSubtitle sts;
  sts.Add(L"A", true, 0, 10);
  sts.Add(L"B", true, 20, 30);
  struct Case {
    STSTime t;
    bool found;
    int index;
  };
  // In a gap the index names the segment before it, so 15 gives 0. Before the first segment it is
  // -1, and past the last it equals the segment count, here 2.
  const Case cases[] = {{5, true, 0}, {15, false, 0}, {20, true, 1}, {29, true, 1}, {35, false, 2}, {-1, false, -1}};
  for (const Case& c : cases) {
    // 99 is no valid result, so an index that is never written shows up as a failure.
    int index = 99, count = 0;
    const STSSegment* s = sts.SearchSegment(c.t, 25.0, &index, &count);
    EXPECT_EQ(c.found, s != nullptr) << c.t;
    EXPECT_EQ(c.index, index) << c.t;
    EXPECT_EQ(2, count);
  }
}

TEST(Document, FrameBasedTimesTranslateForSearchAndConversion) {
  CSimpleTextSubtitle sts;
  // In this mode the times given to Add are frame numbers: at 25 frames a second, frame 25 is one
  // second and frame 50 is two.
  sts.timingMode = 1;
  sts.Add(L"A", true, 25, 50);
  sts.Add(L"B", true, 100, 125);
  int index = -5;
  EXPECT_NE(nullptr, sts.SearchSegment(kSecond, 25.0, &index));
  EXPECT_EQ(0, index);
  EXPECT_EQ(nullptr, sts.SearchSegment(kSecond - 1, 25.0, &index));
  sts.ConvertToTimeBased(25.0);
  EXPECT_EQ(0, sts.timingMode);
  EXPECT_EQ(kSecond, sts[0].start);
  EXPECT_EQ(2 * kSecond, sts[0].end);
  EXPECT_EQ((std::vector<Seg>{{kSecond, 2 * kSecond, {0}}, {4 * kSecond, 5 * kSecond, {1}}}), Segments(sts));
  // 1 frame at 23.976: 417083.33 rounds to 417083.
  CSimpleTextSubtitle ntsc;
  ntsc.timingMode = 1;
  ntsc.Add(L"A", true, 1, 3);
  ntsc.ConvertToTimeBased(24000.0 / 1001.0);
  EXPECT_EQ(417083, ntsc[0].start);
  // Frame 3 is 3 * 1001 / 24000 s, which is exactly 1251250 units, so no rounding is involved
  // here.
  EXPECT_EQ(1251250, ntsc[0].end);
}

TEST(Document, CreateSegmentsListsEqualEntriesAndSkipsBackwardOnes) {
  CSimpleTextSubtitle sts;
  sts.Add(L"A", true, 0, 10);
  sts.Add(L"B", true, 0, 10);
  sts.Add(L"C", true, 20, 30);
  // Entries edited in place: one with no length, one that ends before it
  // starts. Neither may hide the others.
  sts.Add(L"D", true, 40, 50);
  sts.Add(L"E", true, 60, 70);
  sts[3].end = 40;
  // Entry E now runs from 25 back to 5. Its start falls inside C's 20-30, which must still come
  // out as one uncut segment.
  sts[4].start = 25;
  sts[4].end = 5;
  // Editing entries directly bypasses the segment update in Add, so the rebuild has to be asked
  // for.
  sts.CreateSegments();
  EXPECT_EQ((std::vector<Seg>{{0, 10, {0, 1}}, {20, 30, {2}}}), Segments(sts));
}

// Starts of 0-59 and lengths of 0-19 make overlaps, shared edges and empty entries common. The
// fixed seed makes a failing round repeatable.
TEST(Document, AddingOneByOneEqualsRebuildingOnRandomSets) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 200; ++round) {
    CSimpleTextSubtitle added;
    const int entries = 1 + static_cast<int>(rng() % 30);
    for (int k = 0; k < entries; ++k) {
      const STSTime start = static_cast<STSTime>(rng() % 60);
      const STSTime length = static_cast<STSTime>(rng() % 20);
      added.Add(L"t", true, start, start + length);
    }
    // Taken as a copy first, since CreateSegments replaces the list.
    const auto incremental = Segments(added);
    added.CreateSegments();
    const auto rebuilt = Segments(added);
    ASSERT_EQ(rebuilt, incremental) << "round " << round << "\nrebuilt: " << Describe(rebuilt)
                                    << "\nadded:   " << Describe(incremental);
  }
}

TEST(Document, AddStyleKeepsEqualStylesAndRenamesDifferentOnes) {
  CSimpleTextSubtitle sts;
  auto* top = new STSStyle;
  sts.AddStyle(L"Top", top);
  sts.Add(L"a", true, 0, 10, L"Top");
  sts.AddStyle(L"Top", new STSStyle);  // equal: dropped
  EXPECT_EQ(top, sts.styles.Lookup(CString(L"Top"))->m_value);
  EXPECT_EQ(CString(L"Top"), sts[0].style);

  auto* other = new STSStyle;
  other->fontSize = 30;
  // A different style takes over the name. The old one moves to the first free numbered name, and
  // the entries that used it follow, so their look does not change.
  sts.AddStyle(L"Top", other);
  EXPECT_EQ(other, sts.styles.Lookup(CString(L"Top"))->m_value);
  ASSERT_NE(nullptr, sts.styles.Lookup(CString(L"Top2")));
  EXPECT_EQ(top, sts.styles.Lookup(CString(L"Top2"))->m_value);
  EXPECT_EQ(CString(L"Top2"), sts[0].style);

  // Numbered names count on from their number, past taken ones.
  sts.AddStyle(L"Style5", new STSStyle);
  sts.AddStyle(L"Style7", new STSStyle);
  sts.AddStyle(L"Style6", new STSStyle);
  auto* five = new STSStyle;
  five->alignment = 8;
  // Fetched before the next AddStyle, after which the name leads to the new style.
  STSStyle* old5 = sts.styles.Lookup(CString(L"Style5"))->m_value;
  // Counting starts after 5, and 6 and 7 are taken, so the old style becomes Style8.
  sts.AddStyle(L"Style5", five);
  EXPECT_EQ(old5, sts.styles.Lookup(CString(L"Style8"))->m_value);
  EXPECT_EQ(five, sts.styles.Lookup(CString(L"Style5"))->m_value);
}

TEST(Document, DefaultStyleAndRelativePlacement) {
  CSimpleTextSubtitle sts;
  sts.rendererSettings.defaultStyle.fontName = L"DejaVu Sans";
  STSStyle* made = sts.CreateDefaultStyle(128);
  EXPECT_TRUE(sts.defaultStyleGenerated);
  EXPECT_EQ(CString(L"DejaVu Sans"), made->fontName);
  EXPECT_EQ(128, made->charSet);
  // A second call returns the existing style and leaves its charset at 128.
  EXPECT_EQ(made, sts.CreateDefaultStyle(1));
  sts.AddStyle(L"Default", new STSStyle);  // read from the file: replaces the generated one
  EXPECT_FALSE(sts.defaultStyleGenerated);

  // No style has this name, so the lookups below fall back to the default style.
  sts.Add(L"a", true, 0, 10, L"Missing");
  STSStyle copy;
  struct Case {
    int type;
    int expected;
  };
  // The script formats are placed relative to the video (1), the plain cue formats relative to the
  // window (0).
  for (const Case& c : {Case{TYPE_ASS, 1}, Case{TYPE_SSA, 1}, Case{TYPE_SRT, 0}, Case{TYPE_VTT, 0}}) {
    sts.subtitleType = c.type;
    ASSERT_TRUE(sts.GetEntryStyleCopy(0, copy));
    EXPECT_EQ(c.expected, copy.relativeTo) << c.type;
  }
  sts.ResetMissingStylesToDefault();
  EXPECT_EQ(CString(L"Default"), sts[0].style);

  STSStyle user;
  user.fontSize = 40;
  // The new default must reach both the document's style map and the renderer settings.
  EXPECT_TRUE(sts.SetDefaultStyle(user));
  EXPECT_EQ(40.0, sts.styles.Lookup(CString(L"Default"))->m_value->fontSize);
  EXPECT_EQ(40.0, sts.rendererSettings.defaultStyle.fontSize);
  EXPECT_THROW(sts.GetEntryStyle(1), CAtlException);
}

TEST(Document, EntryTextInItsStyleCharset) {
  CSimpleTextSubtitle sts;
  auto* japanese = new STSStyle;
  japanese->charSet = 128;
  sts.AddStyle(L"JP", japanese);
  // "ボ{\i1}マ" as Shift-JIS bytes: both trail bytes are braces.
  const wchar_t bytes[] = {0x83, 0x7B, L'{', L'\\', L'i', L'1', L'}', 0x83, 0x7D, 0};
  // With the flag false each wchar_t carries one byte of the style's code page. Decoding must come
  // before the search for tags, or the trail bytes 0x7B and 0x7D would be taken for braces.
  sts.Add(bytes, false, 0, 10, L"JP");
  EXPECT_EQ(CString(L"\u30DC{\\i1}\u30DE"), sts.GetEntryText(0, true));
  EXPECT_EQ(CString(L"\u30DC<i>\u30DE"), sts.GetEntryText(0, false));
  sts.SetEntryUnicode(0, true);
  EXPECT_TRUE(sts[0].isUnicode);
  EXPECT_EQ(CString(L"\u30DC{\\i1}\u30DE"), sts[0].text);
  EXPECT_EQ(CString(bytes), sts.GetEntryTextBytes(0, true));
  sts.SetEntryUnicode(0, false);
  // The entry is in byte form again, so the new text is encoded to Shift-JIS and its line break
  // stored as \N.
  sts.SetEntryText(0, L"\u30DE\n\u30DC");
  const wchar_t edited[] = {0x83, 0x7D, L'\\', L'N', 0x83, 0x7B, 0};
  EXPECT_EQ(CString(edited), sts[0].text);

  // The override charset stands in for ANSI and default styles only.
  sts.Add(L"\xE9", false, 20, 30);  // é in Windows-1252, 'Ã©'-free
  sts.overrideCharset = 204;        // Cyrillic: 0xE9 is "й"
  EXPECT_EQ(CString(L"\u0439"), sts.GetEntryText(1));
  // Style JP names its own charset, 128, so the override leaves this entry alone.
  EXPECT_EQ(CString(L"\u30DE\n\u30DC"), sts.GetEntryText(0));
  EXPECT_THROW(sts.GetEntryText(2), CAtlException);
}

TEST(Document, CopyAndEmpty) {
  CSimpleTextSubtitle sts;
  sts.name = L"English";
  sts.playRes = CSize(640, 480);
  sts.subtitleType = TYPE_ASS;
  sts.lcid = 0x409;
  sts.AddStyle(L"Top", new STSStyle);
  sts.Add(L"A", true, 0, 10, L"Top");
  sts.Add(L"B", true, 5, 15);
  // Copying a document onto itself must not empty it first.
  sts.Copy(sts);
  EXPECT_EQ(2u, sts.GetCount());

  CSimpleTextSubtitle copy;
  copy.Copy(sts);
  EXPECT_EQ(CString(L"English"), copy.name);
  EXPECT_EQ(0u, copy.lcid);
  EXPECT_EQ(640, copy.playRes.cx);
  EXPECT_EQ(TYPE_ASS, copy.subtitleType);
  ASSERT_EQ(2u, copy.GetCount());
  EXPECT_EQ(CString(L"B"), copy[1].text);
  EXPECT_EQ(Segments(sts), Segments(copy));
  ASSERT_NE(nullptr, copy.styles.Lookup(CString(L"Top")));
  // The styles are duplicated, not shared: each document has its own pointer.
  EXPECT_NE(sts.styles.Lookup(CString(L"Top"))->m_value, copy.styles.Lookup(CString(L"Top"))->m_value);

  copy.Empty();
  // Empty keeps the name but drops the sizes, styles, entries and segments.
  EXPECT_EQ(CString(L"English"), copy.name);
  EXPECT_EQ(CString(L"Local"), copy.provider);
  EXPECT_EQ(0, copy.playRes.cx);
  EXPECT_EQ(0u, copy.styles.GetCount());
  EXPECT_EQ(0u, copy.GetCount());
  EXPECT_EQ(0u, copy.segments.GetCount());
}

}  // namespace
