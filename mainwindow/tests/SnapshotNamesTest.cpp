/*
 * Checks the names given to snapshots and thumbnail sheets. Movie() builds a baseline, a two-hour
 * local film stopped at 01:02:03.456, and each table row changes a copy of it and states the name
 * that must result. The local time is an input as well, so expected names do not depend on the
 * clock. The second test calls the helpers for characters, extensions and position text directly.
 */
#include <gtest/gtest.h>

#include "mainwindow/SnapshotNames.h"
#include "platform/testing/MediaTimes.h"

namespace {

using namespace mainwindow;

using qmv::testing::kSecond;

SnapshotNameInputs Movie() {
  SnapshotNameInputs in;
  in.displayName = L"Movie.mkv";
  in.entryFile = L"/films/Movie.mkv";
  in.entryHasFiles = true;
  in.position = (3600 + 2 * 60 + 3) * kSecond + 4560000;
  in.duration = 7200 * kSecond;
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 4 appear as 2024.05.
  in.localTime.tm_year = 124;
  in.localTime.tm_mon = 4;
  in.localTime.tm_mday = 1;
  in.localTime.tm_hour = 13;
  in.localTime.tm_min = 45;
  in.localTime.tm_sec = 10;
  return in;
}

TEST(SnapshotNames, NamesForEachKindOfMedia) {
  struct Case {
    const char* what;
    void (*change)(SnapshotNameInputs&);
    // True asks for the thumbnail sheet's name, which leaves out position and time even with the
    // time switched on.
    bool thumbnails;
    const wchar_t* expected;
  } cases[] = {
      {"hours", [](SnapshotNameInputs&) {}, false, L"Movie_snapshot_01.02.03.456.jpg"},
      {"short file",
       [](SnapshotNameInputs& in) {
         in.position = (2 * 60 + 3) * kSecond + 4560000;
         // Under an hour the hours field goes. The length decides, not the position: the next row,
         // at 5 s of two hours, keeps 00.00.05.000.
         in.duration = 50 * 60 * kSecond;
       },
       false, L"Movie_snapshot_02.03.456.jpg"},
      {"long file, early position", [](SnapshotNameInputs& in) { in.position = 5 * kSecond; }, false,
       L"Movie_snapshot_00.00.05.000.jpg"},
      {"with time", [](SnapshotNameInputs& in) { in.saveImageCurrentTime = true; }, false,
       L"Movie_snapshot_01.02.03.456_[2024.05.01_13.45.10].jpg"},
      {"keep extension", [](SnapshotNameInputs& in) { in.keepVideoExtension = true; }, false,
       L"Movie.mkv_snapshot_01.02.03.456.jpg"},
      {"no position", [](SnapshotNameInputs& in) { in.saveImagePosition = false; }, false, L"Movie_snapshot.jpg"},
      {"live stream",
       [](SnapshotNameInputs& in) {
         // Without a seek bar the local time replaces the position, though saveImageCurrentTime is
         // not set here.
         in.seekBarEnabled = false;
         in.snapshotExt = L".png";
       },
       false, L"Movie_snapshot_[2024.05.01_13.45.10].png"},
      {"url with title",
       [](SnapshotNameInputs& in) {
         in.displayName = L"watch?v=1";
         in.entryFile = L"https://example.org/watch?v=1";
         in.mediaTitle = L"Talk: what? why";
       },
       false, L"Talk_ what_ why_snapshot_01.02.03.456.jpg"},
      {"playlist entry label",
       [](SnapshotNameInputs& in) {
         in.displayName = L"list.M3U";
         // The label replaces the playlist's name, and its ".live" is not cut off as a file
         // extension would be.
         in.entryLabel = L"Track 1.live";
       },
       false, L"Track 1.live_snapshot_01.02.03.456.jpg"},
      {"thumbnails", [](SnapshotNameInputs& in) { in.saveImageCurrentTime = true; }, true, L"Movie_thumbs.jpg"},
      {"dvd", [](SnapshotNameInputs& in) { in.playbackMode = kPlaybackDvd; }, false, L"dvd_snapshot_01.02.03.456.jpg"},
      {"tv",
       [](SnapshotNameInputs& in) {
         in.playbackMode = kPlaybackDigitalTv;
         in.channelName = L"News/24";
       },
       false, L"News_24_snapshot.jpg"},
      {"capture", [](SnapshotNameInputs& in) { in.playbackMode = 3; }, false, L"snapshot.jpg"},
  };
  for (const Case& c : cases) {
    SnapshotNameInputs in = Movie();
    c.change(in);
    EXPECT_EQ(c.expected, MakeSnapshotFileName(in, c.thumbnails)) << c.what;
  }
}

TEST(SnapshotNames, SanitisingAndDialogExtensions) {
  EXPECT_EQ(L"a_b_c_d_e_f_g_h_i_j_k_l_", SanitizeFileName(L"a\tb\nc\rd\"e*f/g:h<i>j?k\\l|"));
  // An unrelated extension is kept in lower case with the format's added, a matching one stays as
  // typed, and another image format's is replaced. The dot in the folder x.d does not count as an
  // extension.
  EXPECT_EQ(L"/x/shot.mkv.png", SnapshotPathForFormat(L"/x/shot.MKV", L".png"));
  EXPECT_EQ(L"/x/shot.JPG", SnapshotPathForFormat(L"/x/shot.JPG", L".jpg"));
  EXPECT_EQ(L"/x/shot.png", SnapshotPathForFormat(L"/x/shot.bmp", L".png"));
  EXPECT_EQ(L"/x.d/shot.bmp", SnapshotPathForFormat(L"/x.d/shot", L".bmp"));
  EXPECT_EQ(L"", SnapshotPositionText(kPlaybackDigitalTv, kSecond, kSecond));
}

}  // namespace
