// The profile store and its INI file on disk: reloads, other handles holding
// the file, safe replacement, clearing and the switch of location.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/ProfileStore.h"
#include "app/tests/ProfileTestFiles.h"
#include "app/tests/TestStrings.h"
#include "common/ProgramPath.h"
#include "platform/fs/fileapi.h"
#include "platform/registry/winreg.h"
#include "platform/threads/synchapi.h"

using namespace profile_test;

namespace {

using qmv_app_test::Str;

CString ReadValue(ProfileStore& store, LPCWSTR section, LPCWSTR name) {
  CString value;
  if (!store.GetString(section, name, &value)) return CString(L"(missing)");
  return value;
}

// Holds a file the way another instance of the player would while it writes.
HANDLE HoldExclusively(const std::filesystem::path& path) {
  return CreateFileW(Wide(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// Holds the file now and lets it go a little later, well within the time the
// store keeps trying.
std::thread HoldForAWhile(const std::filesystem::path& path) {
  HANDLE holder = HoldExclusively(path);
  EXPECT_NE(holder, INVALID_HANDLE_VALUE);
  return std::thread([holder] {
    Sleep(250);
    CloseHandle(holder);
  });
}

// The program's folder is named in the platform's own path form.
std::string ReadBytesThroughApi(LPCWSTR path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(cannot open)";
  std::string bytes(4096, '\0');
  DWORD got = 0;
  const BOOL ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  CloseHandle(file);
  bytes.resize(ok ? got : 0);
  return bytes;
}

// Longer than the 100 ms of quiet after which the store looks at the disk again.
void PauseForRefresh() { Sleep(150); }

TEST(ProfileStoreFile, SeesWhatAnotherInstanceSavedAfterAQuietPause) {
  const auto path = ScratchFile("reload");
  ProfileStore mine(Wide(path));
  ProfileStore other(Wide(path));
  ASSERT_TRUE(mine.WriteString(L"S", L"v", L"mine"));
  ASSERT_TRUE(mine.Flush(false));
  EXPECT_EQ(Str(ReadValue(other, L"S", L"v")), L"mine");

  ASSERT_TRUE(other.WriteString(L"S", L"v", L"other"));
  ASSERT_TRUE(other.Flush(false));
  PauseForRefresh();
  EXPECT_EQ(Str(ReadValue(mine, L"S", L"v")), L"other");

  // A file replaced by some other program is read as well.
  WriteBytes(path, "[S]\r\nv=edited\r\n");
  PauseForRefresh();
  EXPECT_EQ(Str(ReadValue(mine, L"S", L"v")), L"edited");
}

TEST(ProfileStoreFile, PendingChangesAreNeverReplacedByAReload) {
  const auto path = ScratchFile("pending");
  ProfileStore mine(Wide(path));
  ASSERT_TRUE(mine.WriteString(L"S", L"v", L"start"));
  ASSERT_TRUE(mine.Flush(false));
  ASSERT_TRUE(mine.WriteString(L"S", L"mine", L"pending"));
  WriteBytes(path, kBom + "[S]\r\nv=theirs\r\n");
  PauseForRefresh();
  EXPECT_EQ(Str(ReadValue(mine, L"S", L"mine")), L"pending");
  EXPECT_EQ(Str(ReadValue(mine, L"S", L"v")), L"start");
  // The last writer's complete file wins.
  ASSERT_TRUE(mine.Flush(false));
  EXPECT_EQ(ReadBytes(path), kBom + "; QMV-SENQ\r\n[S]\r\nmine=pending\r\nv=start\r\n");
}

TEST(ProfileStoreFile, MissingFileKeepsWhatIsInMemory) {
  const auto path = ScratchFile("vanished");
  ProfileStore store(Wide(path));
  ASSERT_TRUE(store.WriteInt(L"S", L"n", 3));
  ASSERT_TRUE(store.Flush(false));
  std::filesystem::remove(path);
  PauseForRefresh();
  int n = 0;
  EXPECT_TRUE(store.GetInt(L"S", L"n", &n));
  EXPECT_EQ(n, 3);
}

TEST(ProfileStoreFile, WaitsForAFileHeldForAWhile) {
  const auto path = ScratchFile("held-briefly");
  WriteBytes(path, kBom + "[S]\r\nv=on disk\r\n");
  std::thread release = HoldForAWhile(path);
  ProfileStore store(Wide(path));
  // The first read waits for the holder instead of failing.
  EXPECT_EQ(Str(ReadValue(store, L"S", L"v")), L"on disk");
  release.join();

  std::thread releaseAgain = HoldForAWhile(path);
  ASSERT_TRUE(store.WriteString(L"S", L"v", L"saved"));
  EXPECT_TRUE(store.Flush(false));
  releaseAgain.join();
  EXPECT_EQ(ReadBytes(path), kBom + "; QMV-SENQ\r\n[S]\r\nv=saved\r\n");
}

TEST(ProfileStoreFile, GivesUpOnAFileHeldTooLongAndTriesAgainLater) {
  const auto path = ScratchFile("held-long");
  const std::string original = kBom + "[S]\r\nv=on disk\r\n";
  WriteBytes(path, original);

  ProfileStore loaded(Wide(path));
  EXPECT_EQ(Str(ReadValue(loaded, L"S", L"v")), L"on disk");
  ASSERT_TRUE(loaded.WriteString(L"S", L"v", L"changed"));

  HANDLE holder = HoldExclusively(path);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  // Both give up after their 20 attempts; they wait side by side.
  bool flushed = true;
  std::thread flusher([&] { flushed = loaded.Flush(false); });
  ProfileStore unread(Wide(path));
  CString value;
  const bool readWhileHeld = unread.GetString(L"S", L"v", &value);
  flusher.join();
  CloseHandle(holder);

  EXPECT_FALSE(flushed);
  EXPECT_FALSE(readWhileHeld);
  EXPECT_EQ(ReadBytes(path), original);

  // The change is still pending and reaches the file once it is free.
  EXPECT_TRUE(loaded.Flush(false));
  EXPECT_EQ(ReadBytes(path), kBom + "; QMV-SENQ\r\n[S]\r\nv=changed\r\n");

  // A store whose first read failed never writes the file it could not read.
  ASSERT_TRUE(unread.WriteString(L"S", L"other", L"x"));
  EXPECT_FALSE(unread.Flush(true));
  unread.Clear();
  EXPECT_EQ(ReadBytes(path), kBom + "; QMV-SENQ\r\n[S]\r\nv=changed\r\n");
}

TEST(ProfileStoreFile, FailedWriteLeavesTheOldFileWhole) {
  const auto path = ScratchFile("atomic");
  ProfileStore store(Wide(path));
  ASSERT_TRUE(store.WriteString(L"S", L"v", L"first"));
  ASSERT_TRUE(store.Flush(false));
  const std::string saved = ReadBytes(path);

  // The new text cannot be prepared beside the file: the live file is not touched.
  const auto blocker = std::filesystem::path(path.string() + ".tmp");
  std::filesystem::create_directory(blocker);
  ASSERT_TRUE(store.WriteString(L"S", L"v", L"second"));
  EXPECT_FALSE(store.Flush(false));
  EXPECT_EQ(ReadBytes(path), saved);

  std::filesystem::remove(blocker);
  EXPECT_TRUE(store.Flush(false));
  EXPECT_EQ(ReadBytes(path), kBom + "; QMV-SENQ\r\n[S]\r\nv=second\r\n");
  // Nothing is left beside it.
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

TEST(ProfileStoreFile, ShorterTextReplacesLongerFileWhole) {
  const auto path = ScratchFile("shorter");
  WriteBytes(path, kBom + "[S]\r\nlong=" + std::string(4000, 'x') + "\r\n");
  ProfileStore store(Wide(path));
  ASSERT_TRUE(store.DeleteValue(L"S", L"long"));
  ASSERT_TRUE(store.Flush(false));
  EXPECT_EQ(ReadBytes(path), kBom + "; QMV-SENQ\r\n[S]\r\n");
}

TEST(ProfileStoreFile, ClearEmptiesTheFileAndKeepsIt) {
  const auto path = ScratchFile("clear");
  WriteBytes(path, kBom + "[S]\r\nv=1\r\n");
  ProfileStore store(Wide(path));
  ASSERT_TRUE(store.ValueExists(L"S", L"v"));
  ASSERT_TRUE(store.WriteString(L"S", L"w", L"pending"));
  store.Clear();
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  EXPECT_FALSE(store.ValueExists(L"S", L"w"));
  EXPECT_TRUE(store.Flush(false));  // nothing pending
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(ProfileStoreFile, SwitchToRegistryDeletesTheFileOnlyWhenItCan) {
  const auto path = ScratchFile("to-registry");
  WriteBytes(path, kBom + "[S]\r\nv=kept\r\n");
  ProfileStore store(Wide(path));

  // Held by another handle that does not share deletion: the switch fails.
  HANDLE reader = CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(store.ChangeLocation(false, false));
  CloseHandle(reader);
  EXPECT_FALSE(store.IsRegistry());
  EXPECT_EQ(Str(store.GetIniPath()), Str(Wide(path)));
  EXPECT_EQ(Str(ReadValue(store, L"S", L"v")), L"kept");

  EXPECT_TRUE(store.ChangeLocation(false, false));
  EXPECT_TRUE(store.IsRegistry());
  EXPECT_TRUE(store.GetIniPath().IsEmpty());
  EXPECT_EQ(Str(store.GetRegistryKeyPath()), L"Software\\QMV-SENQ");
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(store.ChangeLocation(false, false));  // already there
  store.Clear();
}

TEST(ProfileStoreFile, ThreadsShareOneStore) {
  const auto path = ScratchFile("threads");
  ProfileStore store(Wide(path));
  constexpr int kThreads = 4;
  constexpr int kValues = 50;
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&store, t] {
      CString section;
      section.Format(L"Thread%d", t);
      for (int i = 0; i < kValues; ++i) {
        CString name;
        name.Format(L"v%d", i);
        store.WriteInt(section, name, t * 1000 + i);
        if (i % 10 == 0) store.Flush(false);
      }
    });
  }
  for (auto& worker : workers) worker.join();
  ASSERT_TRUE(store.Flush(false));

  ProfileStore reader(Wide(path));
  for (int t = 0; t < kThreads; ++t) {
    CString section;
    section.Format(L"Thread%d", t);
    for (int i = 0; i < kValues; ++i) {
      CString name;
      name.Format(L"v%d", i);
      int value = -1;
      ASSERT_TRUE(reader.GetInt(section, name, &value)) << t << "/" << i;
      EXPECT_EQ(value, t * 1000 + i);
    }
  }
}

TEST(ProfileStoreFile, ProgramExtensionIsReplacedInTheFileNameOnly) {
  struct Case {
    const wchar_t* program;
    const wchar_t* extension;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {L"C:\\Program Files\\QMV\\qmv-senq.exe", L".ini", L"C:\\Program Files\\QMV\\qmv-senq.ini"},
      {L"C:\\x\\prog.tar.exe", L".history.ini", L"C:\\x\\prog.tar.history.ini"},
      {L"/opt/qmv.d/qmv-senq", L".ini", L"/opt/qmv.d/qmv-senq.ini"},
      {L"Z:\\a.b\\prog", L".ini", L"Z:\\a.b\\prog.ini"},
      {L"Z:\\a.b/prog", L".ini", L"Z:\\a.b/prog.ini"},
      {L"prog.", L".ini", L"prog.ini"},
      {L"", L".ini", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Str(ReplaceProgramExtension(c.program, c.extension)), c.expected) << c.program;
  }
}

// The program's own INI file decides the mode; only this test touches it, as
// it lies beside the test program rather than in a private folder.
TEST(ProfileStoreFile, ProgramIniFileDecidesTheModeAndTheSwitchToIt) {
  const CString iniPath = ProfileStore::IniFilePath();
  EXPECT_EQ(Str(iniPath), Str(ReplaceProgramExtension(QueryProgramFilePath(), L".ini")));
  ASSERT_FALSE(iniPath.IsEmpty());
  DeleteFileW(iniPath);

  {
    ProfileStore store;
    ASSERT_TRUE(store.IsRegistry());
    store.Clear();
    ASSERT_TRUE(store.WriteString(L"Settings", L"Kept", L"in the registry"));

    // The file cannot be created (a folder is in its place): the settings stay.
    ASSERT_TRUE(CreateDirectoryW(iniPath, nullptr));
    EXPECT_FALSE(store.ChangeLocation(true, false));
    RemoveDirectoryW(iniPath);
    EXPECT_TRUE(store.IsRegistry());
    EXPECT_EQ(Str(ReadValue(store, L"Settings", L"Kept")), L"in the registry");

    // Keeping a copy leaves the registry tree in place.
    ASSERT_TRUE(store.ChangeLocation(true, true));
    EXPECT_FALSE(store.IsRegistry());
    EXPECT_EQ(Str(store.GetIniPath()), Str(iniPath));
    EXPECT_EQ(ReadBytesThroughApi(iniPath), kBom + "; QMV-SENQ\r\n");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\QMV-SENQ\\Settings", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  {
    // An (empty) INI file beside the program selects INI mode.
    ProfileStore store;
    EXPECT_FALSE(store.IsRegistry());
    EXPECT_EQ(Str(store.GetIniPath()), Str(iniPath));
    ASSERT_TRUE(store.ChangeLocation(false, false));
    EXPECT_TRUE(store.IsRegistry());
    EXPECT_EQ(GetFileAttributesW(iniPath), INVALID_FILE_ATTRIBUTES);

    // Without a copy the registry tree goes once the file holds the settings.
    ASSERT_TRUE(store.ChangeLocation(true, false));
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\QMV-SENQ\\Settings", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\QMV-SENQ", 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  DeleteFileW(iniPath);
}

}  // namespace
