#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <ass/ass.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "platform/testing/MediaTimes.h"
#include "subtitles/text/StyleString.h"
#include "subtitles/text/TextFile.h"
#include "subtitles/text/tests/ReaderTestSupport.h"

namespace {

using qmv::testing::kMs;

class Writer : public SubtitleFileTest {
 protected:
  std::string Bytes(const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A document of three entries: two lines, italics, accents, past an hour.
  static void Fill(CSimpleTextSubtitle& sts) {
    sts.subtitleType = TYPE_ASS;
    auto* style = new STSStyle;
    style->italic = 1;
    style->alignment = 8;
    style->colors[3] = 0;
    style->alpha[3] = 0x80;
    sts.AddStyle(L"Default", style);
    sts.playRes = CSize(1920, 1080);
    sts.Add(L"{\\i1}one{\\i0}\n\u00E9t\u00E9", true, 1000 * kMs, 2500 * kMs);
    sts.Add(L"two", true, 500 * kMs, 1500 * kMs);
    sts.Add(L"three \u4E00", true, 3723456 * kMs, 3725000 * kMs);
  }
};

struct WrittenCue {
  long long startMs, endMs;
  std::wstring text;
  bool operator==(const WrittenCue&) const = default;
};

std::vector<WrittenCue> Reread(const CString& path) {
  CSimpleTextSubtitle sts;
  std::vector<WrittenCue> cues;
  if (!sts.Open(path, L"")) return cues;
  sts.ConvertToTimeBased(25.0);
  for (size_t i = 0; i < sts.GetCount(); ++i)
    cues.push_back({sts[i].start / kMs, sts[i].end / kMs, sts.GetEntryText(static_cast<int>(i)).GetString()});
  return cues;
}

int LibavPackets(const std::string& path) {
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return -1;
  AVPacket* packet = av_packet_alloc();
  int count = 0;
  while (av_read_frame(format, packet) >= 0) {
    ++count;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  return count;
}

TEST_F(Writer, EveryFormatAndEncodingReadsBack) {
  CSimpleTextSubtitle sts;
  Fill(sts);
  struct Case {
    int type;
    const char* ext;
    bool libav;
  };
  const Case types[] = {{TYPE_SRT, "srt", true},  {TYPE_SUB, "sub", true}, {TYPE_SMI, "smi", false},
                        {TYPE_PSB, "psb", false}, {TYPE_SSA, "ssa", true}, {TYPE_ASS, "ass", true}};
  for (const Case& c : types) {
    for (int encoding : {CTextFile::UTF8, CTextFile::LE16, CTextFile::BE16}) {
      const CString name = Path("out");
      ASSERT_TRUE(sts.SaveAs(name, c.type, 25.0, 0, encoding, false)) << c.ext;
      const CString saved = name + L"." + CString(c.ext);
      EXPECT_EQ(saved, sts.path);
      const std::vector<WrittenCue> cues = Reread(saved);
      ASSERT_EQ(3u, cues.size()) << c.ext << " " << encoding;
      // Whole seconds in PowerDivX, frames in MicroDVD, hundredths in SSA.
      const long long grain = c.type == TYPE_PSB ? 1000 : c.type == TYPE_SUB ? 40 : c.type >= TYPE_SSA ? 10 : 1;
      EXPECT_EQ(1000 / grain * grain, cues[0].startMs) << c.ext;
      EXPECT_EQ(2500 / grain * grain, cues[0].endMs) << c.ext;
      EXPECT_EQ(3723456 / grain * grain, cues[2].startMs) << c.ext;
      EXPECT_EQ(std::wstring(L"<i>one\n\u00E9t\u00E9"), cues[0].text) << c.ext;
      EXPECT_EQ(std::wstring(L"three \u4E00"), cues[2].text) << c.ext;
      if (c.libav && encoding == CTextFile::UTF8) {
        EXPECT_EQ(3, LibavPackets((dir / ("out." + std::string(c.ext))).string())) << c.ext;
      }
    }
  }
  // libass reads the saved script's style as we wrote it.
  ASSERT_TRUE(sts.SaveAs(Path("lib.ass"), TYPE_ASS, 25.0, 0, CTextFile::UTF8, false));
  ASS_Library* library = ass_library_init();
  ASS_Track* track =
      ass_read_file(library, const_cast<char*>((dir / "lib.ass").string().c_str()), const_cast<char*>("UTF-8"));
  ASSERT_NE(nullptr, track);
  EXPECT_EQ(3, track->n_events);
  EXPECT_EQ(1920, track->PlayResX);
  // libass puts a "Default" of its own first; the file's comes after it.
  const ASS_Style* ours = nullptr;
  for (int i = 0; i < track->n_styles; ++i) {
    if (std::string(track->styles[i].Name) == "Default") ours = &track->styles[i];
  }
  ASSERT_NE(nullptr, ours);
  EXPECT_EQ(6, ours->Alignment);  // libass keeps top (4) and centre (2) as bits
  EXPECT_NE(0, ours->Italic);
  EXPECT_EQ(0x00000080u, ours->BackColour);  // RGBA: black, alpha 0x80
  ass_free_track(track);
  ass_library_done(library);
}

TEST_F(Writer, ExactLinesNamesDelayAndRefusals) {
  CSimpleTextSubtitle sts;
  Fill(sts);
  ASSERT_TRUE(sts.SaveAs(Path("a.txt"), TYPE_SRT, 25.0, -1000, CTextFile::ASCII, false));
  EXPECT_EQ(Bytes("a.txt.srt"),
            // Byte-coded in the default character set, whose code page is UTF-8 here.
            "1\r\n00:00:00,000 --> 00:00:01,500\r\n<i>one\r\n\xC3\xA9t\xC3\xA9\r\n\r\n"
            "2\r\n01:02:02,456 --> 01:02:04,000\r\nthree \xE4\xB8\x80\r\n\r\n");
  ASSERT_TRUE(sts.SaveAs(Path("b.SRT"), TYPE_SRT, 25.0, 0, CTextFile::ASCII, false));
  EXPECT_TRUE(std::filesystem::exists(dir / "b.SRT"));

  ASSERT_TRUE(sts.SaveAs(Path("c"), TYPE_ASS, 25.0, 0, CTextFile::ASCII, false));
  const std::string ass = Bytes("c.ass");
  EXPECT_NE(std::string::npos,
            ass.find("Style: Default,Calibri,18,&H00ffffff,&H0000ffff,&H00000000,&H80000000,-1,-1,0,0,100.00,"
                     "100.00,0.00,0.00,1,2.00,3.00,8,20,20,20,1\r\n"));
  EXPECT_NE(std::string::npos,
            ass.find("Dialogue: 0,1:02:03.45,1:02:05.00,Default,,0000,0000,0000,,three \xE4\xB8\x80\r\n"));
  ASSERT_TRUE(sts.SaveAs(Path("d"), TYPE_SSA, 25.0, 0, CTextFile::ASCII, false));
  EXPECT_NE(std::string::npos, Bytes("d.ssa").find(",-1,-1,1,2.00,3.00,6,20,20,20,0,1\r\n"));

  ASSERT_TRUE(sts.SaveAs(Path("e"), TYPE_SUB, 25.0, 0, CTextFile::ASCII, true));
  EXPECT_EQ(0u, Bytes("e.sub").find("{25}{62}<i>one|\xC3\xA9t\xC3\xA9\r\n{12}{37}two\r\n"));
  EXPECT_TRUE(std::filesystem::exists(dir / "e.sub.style"));
  CSimpleTextSubtitle styled;
  ASSERT_TRUE(styled.Open(Path("e.sub"), L""));
  EXPECT_EQ(8, styled.styles.Lookup(CString(L"Default"))->m_value->alignment);

  CSimpleTextSubtitle empty;
  empty.playRes = CSize(640, 480);
  ASSERT_TRUE(empty.SaveAs(Path("f"), TYPE_ASS, 25.0, 0, CTextFile::UTF8, false));
  EXPECT_EQ(std::string::npos, Bytes("f.ass").find("[Events]"));

  for (int type : {int{TYPE_IDX}, int{TYPE_USF}, int{TYPE_VTT}, -1, 99}) {
    EXPECT_FALSE(sts.SaveAs(Path("g"), type, 25.0, 0, CTextFile::UTF8, false)) << type;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "g.idx"));
  EXPECT_FALSE(std::filesystem::exists(dir / "g.usf"));
}

TEST(StyleString, RoundTripAndFallbacks) {
  STSStyle style;
  style.fontName = L"DejaVu Sans";
  style.alpha[2] = 0x40;
  style.colors[1] = 0x123456;
  style.relativeTo = 1;
  style.gaussianBlur = 1.5;
  const CString text = StyleToString(style);
  STSStyle read;
  read.fontSize = 99;
  EXPECT_EQ(style, StyleFromString(read, text));
  STSStyle defaults;
  EXPECT_NE(std::string::npos, std::wstring(StyleToString(defaults).GetString()).find(L";0x00ffff;"));

  // Only the first 20 fields, a name with ";", an empty or foreign value: the defaults.
  int semicolons = 0, cut = 0;
  for (; cut < text.GetLength() && semicolons < 20; ++cut) semicolons += text[cut] == L';';
  for (const CString& bad : {text.Left(cut - 1), CString(text).Left(0), CString(L"no separators")}) {
    STSStyle s;
    s.fontSize = 5;
    EXPECT_EQ(defaults, StyleFromString(s, bad));
  }
  CString semicolonName = text;
  semicolonName.Replace(L"DejaVu Sans", L"Dejavu;Sans");
  STSStyle s;
  EXPECT_EQ(defaults, StyleFromString(s, semicolonName));
  CString hex = text;
  hex.Replace(L"0x123456", L"&HFF");
  EXPECT_EQ(255u, StyleFromString(s, hex).colors[1]);
  CString spaced = text;
  spaced.Replace(L";DejaVu Sans;", L"; DejaVu Sans;");
  EXPECT_EQ(CString(L"DejaVu Sans"), StyleFromString(s, spaced).fontName);
}

}  // namespace
