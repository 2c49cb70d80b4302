/*
 * Checks the text line and the JSON form in which a digital TV channel is kept and handed on. One
 * sample channel and its line serve as the reference: records are written with ToString, read back
 * with FromString and compared, and damaged or older lines are made by hand. FromString also takes
 * the settings that fill in what older lines lack. JSON is only written here, so its tests compare
 * text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/DigitalChannel.h"

namespace {

// A bandwidth in MHz and a symbol rate, used for lines too old to carry their own.
constexpr DigitalChannel::OlderLineSettings kSettings{8, 0};

DigitalChannel DasErste() {
  DigitalChannel c;
  c.name = L"Das Erste";
  c.frequency = 506000;
  c.bandwidth = 8000;
  c.index = 1;
  c.originNumber = 1;
  c.nowNextFlag = true;
  c.onid = 8468;
  c.tsid = 257;
  c.sid = 28106;
  c.pmtPid = 100;
  c.pcrPid = 101;
  c.videoPid = 101;
  c.width = 720;
  c.height = 576;
  c.aspectCode = 2;
  c.audioCount = 1;
  c.audio[0] = {102, 2, 3, L"deu"};
  return c;
}

// The version comes first, then name, frequency, bandwidth, symbol rate, index, origin number and
// the encrypted and now/next flags. The ids and pids follow, then the video type and the stream
// counts and defaults. Each stream is a group of four, here 102|2|3|deu for pid, type, PES type
// and language. Frame rate, chroma, width, height, aspect and the two ATSC numbers close the line.
constexpr const wchar_t* kDasErsteLine =
    L"7|Das Erste|506000|8000|0|1|1|0|1|8468|257|28106|100|101|101|0|1|0|0|-1|102|2|3|deu|3|1|720|576|2|0|0";

// The line carries only as many streams as the counts say, so equal lines are not enough. The loop
// compares all slots, including the unused ones, where a reader could leave old values behind.
void ExpectSameChannel(const DigitalChannel& a, const DigitalChannel& b) {
  EXPECT_EQ(a.ToString(), b.ToString());
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.audioCount, b.audioCount);
  EXPECT_EQ(a.subtitleCount, b.subtitleCount);
  for (std::size_t i = 0; i < a.audio.size(); ++i) {
    EXPECT_EQ(a.audio[i].pid, b.audio[i].pid) << i;
    EXPECT_EQ(a.audio[i].language, b.audio[i].language) << i;
    EXPECT_EQ(a.subtitles[i].pid, b.subtitles[i].pid) << i;
    EXPECT_EQ(a.subtitles[i].type, b.subtitles[i].type) << i;
  }
}

TEST(DigitalChannel, WritesTheNewestLineAndReadsItBack) {
  const DigitalChannel c = DasErste();
  EXPECT_EQ(CString(kDasErsteLine), c.ToString());
  DigitalChannel read;
  ASSERT_TRUE(read.FromString(kDasErsteLine, kSettings));
  ExpectSameChannel(c, read);
  EXPECT_TRUE(read.nowNextFlag);
  EXPECT_FALSE(read.encrypted);
  EXPECT_EQ(read.aspectCode, 2);
  EXPECT_EQ(read.defaultSubtitle, -1);
}

TEST(DigitalChannel, TenStreamsOfEachKindAndAwkwardTextsRoundTrip) {
  DigitalChannel c = DasErste();
  // The name contains the separator itself, a percent sign and a letter outside ASCII. It must
  // come back whole, or every field after it would move.
  c.name = L"100% Hits | Caf\u00e9";
  c.encrypted = true;
  c.audioCount = 10;
  c.subtitleCount = 10;
  c.defaultAudio = 9;
  c.defaultSubtitle = 4;
  c.atscMajor = 7;
  c.atscMinor = 2;
  for (int i = 0; i < 10; ++i) {
    c.audio[static_cast<std::size_t>(i)] = {static_cast<ULONG>(200 + i), 3, 6, i == 3 ? L"" : L"eng"};
    c.subtitles[static_cast<std::size_t>(i)] = {static_cast<ULONG>(300 + i), 254, 6, L"fra"};
  }
  DigitalChannel read;
  ASSERT_TRUE(read.FromString(c.ToString(), kSettings));
  EXPECT_EQ(read.name, c.name);
  EXPECT_TRUE(read.encrypted);
  EXPECT_EQ(read.atscMajor, 7);
  EXPECT_EQ(read.atscMinor, 2);
  EXPECT_EQ(read.defaultAudio, 9);
  EXPECT_EQ(read.defaultSubtitle, 4);
  EXPECT_EQ(read.subtitles[9].pid, 309u);
  EXPECT_EQ(read.subtitles[9].type, 254);
  // An empty language is stored as one space and reads back as one.
  EXPECT_NE(c.ToString().Find(L"|203|3|6| |"), -1) << c.ToString().GetString();
  EXPECT_EQ(read.audio[3].language, L" ");
}

TEST(DigitalChannel, OlderLinesTakeWhatTheyLackFromTheSettingsOrTheDefaults) {
  // Version 0: no bandwidth, symbol rate, flags, defaults, video or ATSC group.
  DigitalChannel old;
  // After the frequency this line goes straight on to index 5 and origin number 7. The settings
  // {7, 6900} supply the rest: 7 MHz becomes 7000 kHz, and 6900 is taken as it is. Frame rate 3
  // and chroma 1 are the record's own defaults.
  ASSERT_TRUE(old.FromString(L"0|Old|474000|5|7|1|2|3|4|5|6|1|1|0|200|3|0|eng", {7, 6900}));
  EXPECT_EQ(old.name, L"Old");
  EXPECT_EQ(old.bandwidth, 7000u);
  EXPECT_EQ(old.symbolRate, 6900u);
  EXPECT_EQ(old.index, 5);
  EXPECT_EQ(old.originNumber, 7);
  EXPECT_EQ(old.sid, 3u);
  EXPECT_EQ(old.videoPid, 6u);
  EXPECT_EQ(old.videoType, 1);
  EXPECT_FALSE(old.encrypted);
  EXPECT_FALSE(old.nowNextFlag);
  EXPECT_EQ(old.audioCount, 1);
  EXPECT_EQ(old.defaultAudio, 0);
  EXPECT_EQ(old.defaultSubtitle, -1);
  EXPECT_EQ(old.audio[0].pid, 200u);
  EXPECT_EQ(old.audio[0].language, L"eng");
  EXPECT_EQ(old.frameRateCode, 3);
  EXPECT_EQ(old.chromaCode, 1);
  EXPECT_EQ(old.atscMajor, 0);

  // Version 4 has the video group but no bandwidth: 8 MHz reads as 8000 kHz.
  DigitalChannel v4;
  ASSERT_TRUE(v4.FromString(L"4|Four|482000|1|0|1|0|9|9|9|9|9|9|1|0|0|0|-1|6|2|1920|1080|3", {8, 0}));
  EXPECT_EQ(v4.bandwidth, 8000u);
  EXPECT_EQ(v4.frameRateCode, 6);
  EXPECT_EQ(v4.height, 1080u);
  EXPECT_EQ(v4.aspectCode, 3);
}

TEST(DigitalChannel, BadLinesAreRefusedAndLeaveTheRecordAlone) {
  // The first line is complete and differs from an accepted one only in its version, 8, which is
  // newer than the reader knows.
  const std::vector<std::wstring> bad = {
      L"8|Future|506000|8000|0|1|1|0|1|8468|257|28106|100|101|101|0|0|0|0|-1|3|1|720|576|2|0|0",
      L"7|Short|506000",
      L"",
      // Two stream groups promised, one given.
      L"7|X|1|1|1|1|1|0|0|1|1|1|1|1|1|0|2|0|0|-1|102|2|3|deu",
  };
  for (const auto& line : bad) {
    DigitalChannel c = DasErste();
    EXPECT_FALSE(c.FromString(line.c_str(), kSettings)) << line;
    // The record was filled before the failed read and must still give its old line, so a refused
    // line may not leave some of its fields behind.
    EXPECT_EQ(c.ToString(), CString(kDasErsteLine)) << line;
  }
  // The line's end still counts as one empty field: the last ATSC number.
  DigitalChannel c;
  std::wstring cut = kDasErsteLine;
  cut.erase(cut.rfind(L'|'));
  ASSERT_TRUE(c.FromString(cut.c_str(), kSettings));
  EXPECT_EQ(c.atscMinor, 0);
}

TEST(DigitalChannel, EmptyFieldsKeepTheirPlaceAndCountsBeyondTenAreCut) {
  DigitalChannel empty = DasErste();
  // The line now begins with 7||506000. The two bars must count as an empty name; if they were
  // merged, the frequency would be read as the name.
  empty.name = L"";
  DigitalChannel read;
  ASSERT_TRUE(read.FromString(empty.ToString(), kSettings));
  EXPECT_EQ(read.name, L"");
  EXPECT_EQ(read.frequency, 506000u);
  EXPECT_EQ(read.audio[0].pid, 102u);

  // Twelve audio groups: the first ten are kept and the video group after the
  // last one still reads in its place.
  std::wstring line = L"7|Many|1|8000|0|1|0|0|0|1|1|1|1|1|1|0|12|0|0|-1";
  // The pids run from 400 to 411. Those of 410 and 411 have no slot, but their fields must still
  // be stepped over, or they would be read as frame rate and picture size.
  for (int i = 0; i < 12; ++i) line += L"|" + std::to_wstring(400 + i) + L"|3|6|eng";
  line += L"|4|1|1280|720|3|0|0";
  ASSERT_TRUE(read.FromString(line.c_str(), kSettings));
  EXPECT_EQ(read.audioCount, 10);
  EXPECT_EQ(read.audio[9].pid, 409u);
  EXPECT_EQ(read.frameRateCode, 4);
  EXPECT_EQ(read.width, 1280u);
  // Written again, the line promises ten groups and not twelve, so the count matches what follows
  // it.
  EXPECT_NE(read.ToString().Find(L"|10|0|0|-1|400|"), -1);
}

TEST(DigitalChannel, NumbersReadAsTheRuntimeReadsThem) {
  struct Case {
    const wchar_t* frequency;
    ULONG value;
  } cases[] = {
      {L" +12abc", 12u},
      {L"x", 0u},
      {L"99999999999", 2147483647u},
      {L"-1", 4294967295u},
      {L"-99999999999", 2147483648u},
  };
  // Leading blanks and a plus sign are skipped and reading ends at the first character that is no
  // digit, so no number at all gives 0. Values are held to the signed 32-bit range and then stored
  // unsigned: -1 becomes 4294967295, and -99999999999 stops at -2147483648, which is stored as
  // 2147483648.
  for (const auto& k : cases) {
    DigitalChannel c;
    const std::wstring line = std::wstring(L"7|N|") + k.frequency +
                              L"|8000|0|1|1|0|1|8468|257|28106|100|101|101|0|0|0|0|-1|3|1|720|576|2|0|0";
    ASSERT_TRUE(c.FromString(line.c_str(), kSettings)) << k.frequency;
    EXPECT_EQ(c.frequency, k.value) << k.frequency;
  }
}

TEST(DigitalChannel, JsonFormsOfAChannelAndAList) {
  EXPECT_STREQ(
      "{ \"index\" : 1, \"name\" : \"Das Erste\", \"originNumber\" : 1, \"atscMajor\" : 0, \"atscMinor\" : 0, "
      "\"frequency\" : 506000, \"bandwidth\" : 8000, \"symbolRate\" : 0, \"encrypted\" : false, \"onid\" : 8468, "
      "\"tsid\" : 257, \"sid\" : 28106, \"pmtPid\" : 100, \"pcrPid\" : 101, \"video\" : { \"pid\" : 101, \"type\" : "
      "\"MPEG-Video\", \"width\" : 720, \"height\" : 576, \"fps\" : \"25\", \"aspectRatio\" : \"4:3\", \"chroma\" : "
      "\"4:2:0\" }, \"audio\" : [ { \"pid\" : 102, \"type\" : \"MPEG-Audio\", \"pes\" : 3, \"language\" : \"deu\", "
      "\"default\" : true } ], \"subtitles\" : [] }",
      DasErste().ToJson().GetString());

  // Only some fields are set, so this record also shows the defaults, such as index 0 and an empty
  // audio list. Its frame rate and chroma codes have no text and must give empty strings, not a
  // missing key.
  DigitalChannel radio;
  radio.name = L"Caf\u00e9 \"FM\"";
  radio.frameRateCode = 9;
  radio.chromaCode = 0;
  radio.subtitleCount = 2;
  radio.defaultSubtitle = 1;
  radio.subtitles[0] = {500, 254, 6, L"swe"};
  radio.subtitles[1] = {501, 254, 6, L"fin"};
  const std::string json = radio.ToJson().GetString();
  // JSON text is UTF-8, so the accented letter takes two bytes, and the quotes inside the name are
  // escaped.
  EXPECT_NE(json.find("\"name\" : \"Caf\xC3\xA9 \\\"FM\\\"\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"fps\" : \"\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"chroma\" : \"\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"audio\" : [], \"subtitles\" : [ { \"pid\" : 500, \"type\" : \"DVB-Subtitle\", \"pes\" : 6, "
                      "\"language\" : \"swe\", \"default\" : false }, { \"pid\" : 501"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"default\" : true } ] }"), std::string::npos) << json;

  EXPECT_STREQ("{ \"channels\" : [] }", DigitalChannelListToJson({}).GetString());
  const std::string list = DigitalChannelListToJson({DasErste(), radio}).GetString();
  EXPECT_EQ(0u, list.find("{ \"channels\" : [{ \"index\" : 1,"));
  EXPECT_NE(list.find("\"subtitles\" : [] },{ \"index\" : 0,"), std::string::npos) << list;
  // The closing text is three characters long, so finding it last at size - 3 means that nothing
  // follows it.
  EXPECT_EQ(list.size() - 3, list.rfind("] }"));
}

TEST(DigitalChannel, StreamTypesAndLanguages) {
  // Codes without a name, whether between the known ones like 6 or at the top like 255, give
  // "unknown" and never a null pointer.
  const std::vector<std::pair<int, const char*>> names = {
      {0, "MPEG-Video"}, {1, "H264"},      {2, "MPEG-Audio"},     {3, "AC3"},       {4, "EAC3"},      {5, "HEVC"},
      {16, "AAC-ADTS"},  {17, "AAC-LATM"}, {254, "DVB-Subtitle"}, {128, "unknown"}, {255, "unknown"}, {6, "unknown"}};
  for (const auto& [code, name] : names) EXPECT_STREQ(name, DigitalChannel::StreamTypeName(code)) << code;
  auto lcid = [](LPCWSTR language) {
    DigitalChannelStream stream;
    stream.language = language;
    return stream.GetLCID();
  };
  // German gives its Windows language id. An empty or unknown code gives 0, which callers have to
  // treat as no language.
  EXPECT_EQ(lcid(L"deu"), 0x0407u);
  EXPECT_EQ(lcid(L""), 0u);
  EXPECT_EQ(lcid(L"zzq"), 0u);
}

}  // namespace
