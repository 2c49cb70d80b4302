/*
 * Drives the automatic playlist file, the remembered list path and the list writer against real
 * files in a temporary folder. CAutoPlaylist saves the shared `core` under a clock that only the
 * test moves, and the result is judged by reading the file back. CRememberedPlaylist is asked for
 * its path after changes to the same core, also from a second thread. The last test runs the
 * separate writer program and kills it, since a torn write can only be provoked from outside the
 * process.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "panels/playlist/AutoPlaylist.h"
#include "panels/playlist/PlaylistFiles.h"
#include "platform/base/utf.h"

namespace {

namespace fs = std::filesystem;

// Lets the core run without a window: no row is selected, no media is loaded and durations read as
// 0.
class NullHost : public IPlaylistCoreHost {
 public:
  void FindCompanionFiles(CPlaylistItem&) override {}
  int64_t ReadMediaDuration(const CPlaylistItem&) override { return 0; }
  CString FriendlyDeviceName(const CString& name) override { return name; }
  void RowsChanged(int) override {}
  void RedrawRow(int) override {}
  void ShowRow(int) override {}
  int SelectionMarkRow() override { return -1; }
  int FirstSelectedRow() override { return -1; }
  void SelectOnlyRow(int) override {}
  void SaveAutoPlaylist(bool) override {}
  bool IsMediaLoadingOrLoaded() override { return false; }
  void PostCloseMedia() override {}
};

class AutoPlaylistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folder.
    dir = fs::temp_directory_path() / ("auto_playlist_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  CString Path(const std::string& name) const {
    return CString(qmv::platform::Utf8ToWide((dir / name).string()).c_str());
  }
  // Ignores the reader's result, so a caller sees only how many entries could be read.
  int Entries(const CString& path) {
    CPlaylist read;
    ReadQmvplPlaylist(read, path);
    return static_cast<int>(read.GetCount());
  }

  fs::path dir;
  NullHost host;
  // Declared after `host`, which the core refers to, so the host is built first and destroyed
  // last.
  CPlaylistCore core{host};
  // Milliseconds, captured by reference in the clock lambda, so raising it moves time for the
  // autosave.
  uint64_t now = 100000;
};

TEST_F(AutoPlaylistTest, ThrottledSavesWaitForTheNextWrite) {
  const CString file = Path("settings/qmv-senq.qmvpl");
  CAutoPlaylist autoList(core, file, [&] { return now; });
  core.AddFileItem(L"a.mkv", false);
  EXPECT_TRUE(autoList.Save(true, true)) << "the first save is never throttled; the folder is made";
  EXPECT_EQ(Entries(file), 1);
  core.AddFileItem(L"b.mkv", false);
  // The first write was at 100000, so 101999 is still held back and 102000 is the first moment
  // that writes.
  now += 1999;
  EXPECT_FALSE(autoList.Save(true, true));
  EXPECT_TRUE(autoList.IsPending());
  EXPECT_EQ(Entries(file), 1);
  now += 1;
  EXPECT_TRUE(autoList.Save(true, true)) << "2000 ms after the last write";
  EXPECT_FALSE(autoList.IsPending());
  EXPECT_EQ(Entries(file), 2);
  // The write at 102000 started a new waiting time and the clock has not moved since, so this
  // throttled save is held back too.
  core.AddFileItem(L"c.mkv", false);
  EXPECT_FALSE(autoList.Save(true, true));
  EXPECT_TRUE(autoList.Save(false, true)) << "an unthrottled save always writes";
  EXPECT_EQ(Entries(file), 3);

  EXPECT_FALSE(autoList.Save(false, false));
  EXPECT_FALSE(fs::exists(dir / "settings/qmv-senq.qmvpl")) << "without remembered items the file goes";
}

TEST_F(AutoPlaylistTest, TheRememberedListIsForgottenAtTheFirstChange) {
  for (const wchar_t* name : {L"a", L"b", L"c"}) core.AddFileItem(name, false);
  core.RebuildItemIndex();
  CRememberedPlaylist remembered(core);
  CString path;
  EXPECT_FALSE(remembered.GetUnchangedPath(path));
  remembered.Remember(L"C:\\lists\\mix.qmvpl");
  EXPECT_TRUE(remembered.GetUnchangedPath(path));
  EXPECT_EQ(path, L"C:\\lists\\mix.qmvpl");
  core.MoveRows({2}, 0);
  EXPECT_FALSE(remembered.GetUnchangedPath(path));
  // Brings the rows back to a, b, c: the same order as remembered must not revive the path.
  core.MoveRows({0}, 3);
  EXPECT_FALSE(remembered.GetUnchangedPath(path)) << "forgotten for good";
  EXPECT_TRUE(remembered.Path().IsEmpty());

  remembered.Remember(L"C:\\lists\\mix.qmvpl");
  core.AddFileItem(L"d", false);
  EXPECT_FALSE(remembered.GetUnchangedPath(path));
  remembered.Remember(L"http://example.org/list.qmvpl");
  EXPECT_TRUE(remembered.Path().IsEmpty()) << "a URL list is never remembered";
}

TEST_F(AutoPlaylistTest, TheGraphThreadAsksWhileTheListChanges) {
  for (int i = 0; i < 20; ++i) core.AddFileItem(L"x", false);
  core.RebuildItemIndex();
  CRememberedPlaylist remembered(core);
  remembered.Remember(L"C:\\l.qmvpl");
  std::thread graph([&] {
    CString path;
    for (int i = 0; i < 2000; ++i) remembered.GetUnchangedPath(path);
  });
  for (int i = 0; i < 200; ++i) {
    core.AddFileItem(L"y", false);
    core.RebuildItemIndex();
    core.RemoveEntryAt(0);
  }
  graph.join();
  CString path;
  // 200 additions and 200 removals leave 20 entries again, so the count alone cannot reveal the
  // change.
  EXPECT_FALSE(remembered.GetUnchangedPath(path));
  EXPECT_EQ(core.GetCount(), 20);
}

}  // namespace

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; it hands the child this process's environment.
extern char** environ;

namespace {

// A writer killed at any moment leaves the list it had or the one it was
// writing, never a part of one.
TEST_F(AutoPlaylistTest, AWriterKilledMidWriteLeavesAWholeList) {
  const std::string file = (dir / "qmv-senq.qmvpl").string();
  // The writer alternates 1000 and 3000 entries, so a kill after one save falls into a write of
  // the long list, and after two into one of the short list.
  for (int saves = 1; saves <= 4; ++saves) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string writer = QMV_AUTOSAVE_WRITER;
    char* args[] = {const_cast<char*>(writer.c_str()), const_cast<char*>(file.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, writer.c_str(), &actions, nullptr, args, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, read() returns 0 if the writer exits, instead of
    // blocking forever.
    close(out[1]);
    // Wait for `saves` whole writes; the kill then lands somewhere in the next.
    int seen = 0;
    char c;
    while (seen < saves && read(out[0], &c, 1) == 1)
      if (c == '\n') ++seen;
    ASSERT_EQ(seen, saves) << "the writer stopped by itself";
    kill(pid, SIGKILL);
    int status = 0;
    // Reaps the child, so that it has certainly ended before its file is read.
    waitpid(pid, &status, 0);
    close(out[0]);
    const int entries = Entries(CString(qmv::platform::Utf8ToWide(file).c_str()));
    // Either count is right: after one save the file holds 1000 entries, or 3000 if the second
    // write finished before the kill arrived.
    EXPECT_TRUE(entries == 1000 || entries == 3000) << entries << " entries after " << saves << " saves";
  }
}

}  // namespace
