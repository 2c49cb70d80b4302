/*
 * Exercises the decisions taken for dropped files: what kind a path is, which effect a drag
 * reports, how a mixed drop splits into subtitles and media, and which folder is a Blu-ray disc.
 * Paths are plain strings and the directory check is a lambda over a fixed set, so the cases need
 * no disc or media file.
 */
#include <gtest/gtest.h>

#include <set>

#include "mainwindow/DropHandling.h"

namespace {

using namespace mainwindow;

TEST(DropHandling, FileKinds) {
  EXPECT_EQ(L".mkv", PathExtension(L"C:\\a.b\\film.mkv"));
  // The only dot lies before the last separator, so it belongs to a folder name and the file has
  // no extension. The next line holds the same for forward slashes.
  EXPECT_EQ(L"", PathExtension(L"C:\\a.b\\film"));
  EXPECT_EQ(L"", PathExtension(L"/home/x.y/film"));
  EXPECT_TRUE(IsImageFile(L"/p/Cover.JPG"));
  EXPECT_FALSE(IsImageFile(L""));
  EXPECT_FALSE(IsImageFile(L"/p/cover.jpg.mkv"));
  for (const wchar_t* path : {L"/p/list.m3u", L"/p/LIST.M3U", L"/p/a.Qmvpl", L"/p/disc.CUE", L"/p/x.m3u8"}) {
    EXPECT_TRUE(IsPlaylistFile(path)) << path;
  }
  EXPECT_FALSE(IsPlaylistFile(L"/p/m3u"));
  EXPECT_FALSE(IsPlaylistFile(L"/p/a.mp3"));
  EXPECT_TRUE(IsSubtitleExtension(L".srt"));
  EXPECT_FALSE(IsSubtitleExtension(L".SRT"));  // the drop lower-cases first
}

TEST(DropHandling, DragOverAnswers) {
  EXPECT_EQ(1u, DragOverEffect(true, false, 8));
  EXPECT_EQ(0u, DragOverEffect(false, false, 0));
  EXPECT_EQ(7u, DragOverEffect(false, true, 0));
  // With the second flag set the last argument changes the answer: 0 gives 7, 8 gives 17.
  EXPECT_EQ(17u, DragOverEffect(false, true, 8));
}

TEST(DropHandling, SubtitlesLoadOnlyWhileTheDropHeldNothingElse) {
  // Order counts for kInternal: a.srt before film.mkv is loaded, after it the subtitle is dropped.
  // kOutsideFilter takes just the last subtitle, b.ass of two, and nothing once a film is present.
  struct Case {
    std::vector<std::wstring> names;
    SubtitleTarget target;
    std::vector<std::wstring> loaded;
    std::vector<std::wstring> media;
    // Describes the names alone: it stays true for kNone, where nothing is loaded.
    bool subtitlesOnly;
  } cases[] = {
      {{L"/v/A.SRT"}, SubtitleTarget::kInternal, {L"/v/A.SRT"}, {}, true},
      {{L"/v/a.srt", L"/v/b.ass"}, SubtitleTarget::kOutsideFilter, {L"/v/b.ass"}, {}, true},
      {{L"/v/a.srt", L"/v/film.mkv"}, SubtitleTarget::kInternal, {L"/v/a.srt"}, {L"/v/film.mkv"}, false},
      {{L"/v/a.srt", L"/v/film.mkv"}, SubtitleTarget::kOutsideFilter, {}, {L"/v/film.mkv"}, false},
      {{L"/v/film.mkv", L"/v/a.srt"}, SubtitleTarget::kInternal, {}, {L"/v/film.mkv"}, false},
      {{L"/v/a.srt"}, SubtitleTarget::kNone, {}, {}, true},  // audio only, or appending
  };
  for (const Case& c : cases) {
    const DropPlan plan = PlanDrop(c.names, c.target);
    EXPECT_EQ(c.loaded, plan.subtitlesToLoad);
    EXPECT_EQ(c.media, plan.media);
    EXPECT_EQ(c.subtitlesOnly, plan.subtitlesOnly);
  }
  EXPECT_EQ(L"b.ass loaded successfully", SubtitleDropStatus(L"/v/b.ass", true));
  EXPECT_EQ(L"Failed to load subtitle file", SubtitleDropStatus(L"/v/b.ass", false));
}

TEST(DropHandling, BlurayFolderOfEachDroppedForm) {
  // Lookup is by exact text, so the same folder is listed with both separators before BDMV.
  const std::set<std::wstring> dirs{L"/m/Film",      L"/m/Film/BDMV",       L"/m/Film\\BDMV",
                                    L"/m/BDMV/Film", L"/m/BDMV/Film\\BDMV", L"/m/BDMV/Film/BDMV",
                                    L"/m/Plain"};
  const auto isDir = [&](const std::wstring& p) { return dirs.count(p) != 0; };
  struct Case {
    const wchar_t* path;
    // Ends in a separator, because BlurayEntry appends "BDMV\..." to it directly.
    const wchar_t* folder;  // null: no candidate
    bool bdmvFile;
  } cases[] = {
      {L"/m/Film", L"/m/Film\\", false},
      {L"/m/Film/BDMV", L"/m/Film/", false},
      {L"/m/Film/BDMV/", L"/m/Film/", false},
      {L"/m/Film/BDMV/index.bdmv", L"/m/Film/", true},
      {L"/m/Film/BDMV/INDEX.BDMV", L"/m/Film/", true},
      // a disc kept in a folder named BDMV keeps that folder
      {L"/m/BDMV/Film", L"/m/BDMV/Film\\", false},
      {L"/m/BDMV/Film/BDMV/index.bdmv", L"/m/BDMV/Film/", true},
      {L"/m/BDMVextra/x.mkv", nullptr, false},
      {L"/m/film.mkv", nullptr, false},
  };
  for (const Case& c : cases) {
    const auto disc = FindBlurayCandidate(c.path, isDir);
    if (!c.folder) {
      EXPECT_FALSE(disc.has_value()) << c.path;
      continue;
    }
    // Stops the test before an empty optional is dereferenced below.
    ASSERT_TRUE(disc.has_value()) << c.path;
    EXPECT_EQ(c.folder, disc->discFolder) << c.path;
    EXPECT_EQ(c.bdmvFile, disc->bdmvFile) << c.path;
  }
  const BlurayCandidate folder{L"/m/Film\\", false};
  EXPECT_EQ(L"/m/Film\\BDMV\\PLAYLIST\\00800.mpls", *BlurayEntry(folder, true, L"/m/Film\\BDMV\\PLAYLIST\\00800.mpls"));
  // Without a playlist the third argument is ignored and the index file is the entry.
  EXPECT_EQ(L"/m/Film\\BDMV\\index.bdmv", *BlurayEntry(folder, false, L"x"));
  EXPECT_FALSE(BlurayEntry(BlurayCandidate{L"/m/Film/", true}, false, L"x").has_value());
}

}  // namespace
