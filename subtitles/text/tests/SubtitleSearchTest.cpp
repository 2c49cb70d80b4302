/*
 * Checks how subtitle files are found for a media file and how a track's name and language are
 * guessed from its file name. The search tests create small files in the test's folder and compare
 * the Windows paths found, including their order. The name tests need no files, as they work on
 * path strings alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/LanguageCodes.h"
#include "platform/fs/pathmap.h"
#include "platform/text/nls.h"
#include "subtitles/text/SubtitleSearch.h"
#include "subtitles/text/tests/ReaderTestSupport.h"

namespace {

class SubtitleSearch : public SubtitleFileTest {
 protected:
  // The search takes and returns Windows paths, so both its input and the expected results go
  // through the same conversion.
  CString Win(const std::string& relative) {
    return CString(qmv::platform::PosixPathToWindows((dir / relative).string()).c_str());
  }
  void Touch(const std::string& relative) {
    // A stream does not create missing folders, so nested names such as "subs/Movie.fr.srt" need
    // this first.
    std::filesystem::create_directories((dir / relative).parent_path());
    std::ofstream(dir / relative) << "x";
  }
};

TEST_F(SubtitleSearch, FilesBesideTheMediaAndInSearchFolders) {
  // Matching ignores case, and a dot or underscore may follow the media name, but not a digit or a
  // space. "Movie.Part2.srt" is left out here, with "Movie.Part2.mkv" beside it as the closer
  // match.
  for (const char* name : {"Movie.mkv", "Movie.srt", "movie.en.srt", "Movie_eng.ass", "Movie2.srt", "Movie fr.srt",
                           "Movie.Part2.mkv", "Movie.Part2.srt", "Movie.txt.bak", "subs/Movie.fr.srt"})
    Touch(name);
  std::vector<CString> found;
  FindSubtitleFiles(Win("Movie.mkv"), {L"", L".\\subs"}, found);
  // The order is part of the result: files beside the media first, by name, then those of the next
  // search folder.
  const std::vector<CString> expected = {Win("movie.en.srt"), Win("Movie.srt"), Win("Movie_eng.ass"),
                                         Win("subs/Movie.fr.srt")};
  EXPECT_EQ(expected, found);

  // The vector still holds the four earlier paths, so the empty result shows that the search
  // clears it, even for a web address.
  FindSubtitleFiles(L"https://example.com/Movie.mkv", {L""}, found);
  EXPECT_TRUE(found.empty());
}

TEST_F(SubtitleSearch, TheSubsFolderIsTheFallback) {
  for (const char* name : {"Film.mkv", "Subs/Film/English.srt", "Subs/Film/German.SRT", "Subs/Film/x.webvtt"})
    Touch(name);
  std::vector<CString> found;
  FindSubtitleFiles(Win("Film.mkv"), {L""}, found);
  // Nothing lies beside the film, so the folder named after it under Subs is used. "German.SRT" is
  // missing because the extension test is case-sensitive.
  EXPECT_EQ((std::vector<CString>{Win("Subs/Film/English.srt"), Win("Subs/Film/x.webvtt")}), found);
}

TEST(SubtitleNames, ExtensionsAndTrackNames) {
  EXPECT_TRUE(HasSubtitleExtension(L"C:\\a\\movie.srt"));
  EXPECT_TRUE(HasSubtitleExtension(L"movie..vtt"));
  EXPECT_FALSE(HasSubtitleExtension(L"movie.SRT"));
  // The only dot is in the folder name, which does not count as an extension.
  EXPECT_FALSE(HasSubtitleExtension(L"C:\\a.srt\\movie"));

  struct Case {
    const wchar_t* subtitle;
    const wchar_t* media;
    const wchar_t* language;
    LCID lcid;
    int hearingImpaired;
  };
  const LCID english = LcidFromIso6391("en");
  // A short code gives the language's full name, while a region tag or a written-out English name
  // is kept as it stands in the file name. "Deutsch" is not recognised and gives an empty language
  // with locale 0.
  const Case cases[] = {
      {L"D:\\v\\Movie.en.srt", L"D:\\v\\Movie.mkv", L"English", english, -1},
      {L"D:\\v\\Movie.mkv.en.srt", L"D:\\v\\Movie.mkv", L"English", english, -1},
      {L"D:\\v\\Movie.pt-BR.srt", L"D:\\v\\Movie.mkv", L"pt-BR", LocaleNameToLCID(L"pt-BR", 0), -1},
      {L"D:\\v\\Movie.english.srt", L"D:\\v\\Movie.mkv", L"english", english, -1},
      {L"D:\\v\\Movie.Deutsch.srt", L"D:\\v\\Movie.mkv", L"", 0, -1},
      {L"D:\\v\\Movie.en.hi.srt", L"D:\\v\\Movie.mkv", L"English", english, -1},
      {L"D:\\v\\Other.fre.srt", L"D:\\v\\Movie.mkv", L"French", LcidFromIso6392("fre"), -1},
      // The last two words: the first of them is the language word.
      {L"D:\\v\\Other.Name.fre.srt", L"D:\\v\\Movie.mkv", L"", 0, -1},
      {L"D:\\v\\Movie.srt", L"", L"", 0, -1},
  };
  for (const Case& c : cases) {
    // The outputs are reset for each case, so a value left from the previous one cannot pass for a
    // result.
    LCID lcid = 0;
    CString language;
    int hi = -1;
    const CString name = GuessSubtitleTrackName(c.subtitle, c.media, lcid, language, hi);
    // Mid(5) removes the five characters of "D:\v\", leaving the file name.
    EXPECT_EQ(CString(c.subtitle).Mid(5), name);
    EXPECT_EQ(CString(c.language), language) << CStringA(c.subtitle).GetString();
    EXPECT_EQ(c.lcid, lcid) << CStringA(c.subtitle).GetString();
    EXPECT_EQ(c.hearingImpaired, hi) << CStringA(c.subtitle).GetString();
  }

  // The file name has 122 characters. The result keeps the 48 leading letters, three dots and the
  // last 50 characters (8 + 2 + 36 + 4), or 101 in all; the separators "._" at the cut are
  // dropped.
  const CString longName =
      CString(L"C:\\") + CString(L'a', 48) + L"._" + CString(L'b', 30) + L"_-" + CString(L'c', 36) + L".srt";
  LCID lcid = 0;
  CString language;
  int hi = -1;
  EXPECT_EQ(CString(L'a', 48) + L"..." + CString(L'b', 8) + L"_-" + CString(L'c', 36) + L".srt",
            GuessSubtitleTrackName(longName, L"", lcid, language, hi));
}

}  // namespace
