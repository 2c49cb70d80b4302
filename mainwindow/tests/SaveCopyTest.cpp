/*
 * Checks what saving a copy depends on: the name and extension proposed for a source, and whether
 * two paths lead to one file. The naming cases work on text alone, with paths that need not exist.
 * The identity cases need real files, so a test folder first gets a song, links to it and an
 * unrelated file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "mainwindow/SaveCopy.h"
#include "platform/fs/pathmap.h"
#include "platform/testing/TestEnvironment.h"

namespace {

using namespace mainwindow;
namespace fs = std::filesystem;

TEST(SaveCopy, SuggestedNames) {
  struct Case {
    const wchar_t* source;
    bool streamPage;
    const wchar_t* name;
    const wchar_t* ext;
  } cases[] = {
      {L"D:\\Track01.cda", false, L"Track01.wav", L".wav"},
      {L"/dvd/VIDEO_TS/VTS_01_0.IFO", false, L"VTS_01_0.vob", L".vob"},
      {L"/music/song.FLAC", false, L"song.FLAC", L".flac"},
      {L"/music/noext", false, L"noext", L""},
      {L"https://example.org/live.ts", false, L"choose_a_filename", L""},
      {L"https://example.org/watch", true, L"%(title)s.%(ext)s", L""},
  };
  // The extension follows what is saved, so Track01.cda gives Track01.wav; song.FLAC keeps its
  // case in the name, while its default extension is lower-cased.
  for (const Case& c : cases) {
    const SaveCopyName n = SaveCopyDefaultName(c.source, c.streamPage);
    EXPECT_EQ(c.name, n.name) << c.source;
    EXPECT_EQ(c.ext, n.defaultExtension) << c.source;
  }
  EXPECT_EQ(L"/x/copy.flac", WithDefaultExtension(L"/x/copy", L".flac"));
  // An extension already present wins over the default.
  EXPECT_EQ(L"/x/copy.mka", WithDefaultExtension(L"/x/copy.mka", L".flac"));
  EXPECT_EQ(L"/x.d/copy", WithDefaultExtension(L"/x.d/copy", L""));
}

TEST(SaveCopy, TheSameFileUnderAnyName) {
  const fs::path dir = qmv::testing::MakeTestDir("savecopy");
  fs::create_directories(dir / "sub");
  { std::ofstream(dir / "song.flac") << "fLaC"; }
  { std::ofstream(dir / "other.flac") << "fLaC"; }
  // A hard link can only be made to an existing file, so the song is written first.
  fs::create_hard_link(dir / "song.flac", dir / "hard.flac");
  fs::create_symlink(dir / "song.flac", dir / "soft.flac");
  const std::wstring song = (dir / "song.flac").wstring();
  EXPECT_TRUE(IsSameFile(song, song));
  // On a case-sensitive file system no SONG.FLAC exists here, so the match must come from
  // comparing names.
  EXPECT_TRUE(IsSameFile(song, (dir / "SONG.FLAC").wstring()));  // letter case alone
  EXPECT_TRUE(IsSameFile(song, (dir / "hard.flac").wstring()));
  EXPECT_TRUE(IsSameFile(song, (dir / "soft.flac").wstring()));
  EXPECT_TRUE(IsSameFile(song, (dir / "sub" / ".." / "song.flac").wstring()));
  // The save dialog's form of the same names.
  const auto windowsForm = [](const fs::path& path) { return qmv::platform::PosixPathToWindows(path.string()); };
  EXPECT_TRUE(IsSameFile(song, windowsForm(dir / "song.flac")));
  EXPECT_TRUE(IsSameFile(windowsForm(dir / "hard.flac"), song));
  EXPECT_FALSE(IsSameFile(song, windowsForm(dir / "other.flac")));
  // Both files hold the same four bytes, so equal contents do not make them one file.
  EXPECT_FALSE(IsSameFile(song, (dir / "other.flac").wstring()));
  EXPECT_FALSE(IsSameFile(song, (dir / "new.flac").wstring()));  // not there yet
  // The comparisons must leave the song's contents as they were written.
  std::ifstream check(dir / "song.flac");
  std::string text;
  check >> text;
  EXPECT_EQ("fLaC", text);
}

}  // namespace
