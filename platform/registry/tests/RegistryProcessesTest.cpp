// Several writers on one registry (processes and threads), crashes in the
// middle of a write, volatile keys across a restart, and damaged files on disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "platform/registry/KeyName.h"
#include "platform/registry/KeyStore.h"
#include "platform/registry/tests/RegistryTestSupport.h"
#include "platform/testing/AllocationMeter.h"

using namespace qmv::registry_test;
using qmv::platform::registry::EncodeKeyFileName;

namespace {

// Runs `body` in a child process and returns its exit status (0 = passed).
pid_t Spawn(const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces a file the way the registry does: a new file under the old name.
void ReplaceFile(const std::string& path, const std::string& bytes) {
  std::filesystem::remove(path);
  std::ofstream(path, std::ios::binary) << bytes;
}

class RegistryProcessesTest : public RegistryTest {
 protected:
  std::string KeyDir(const wchar_t* name) const {
    return dir() + "/HKEY_CURRENT_USER/" + EncodeKeyFileName(name);
  }

  // Keys <prefix>0 ... <prefix>(count - 1), each with one value, written by
  // another process, so that this one has never read them.
  void WriteKeysElsewhere(const std::wstring& prefix, std::size_t count) {
    const pid_t writer = Spawn([&prefix, count] {
      for (std::size_t i = 0; i < count; ++i) {
        HKEY k = nullptr;
        const std::wstring name = prefix + std::to_wstring(i);
        if (RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) !=
                ERROR_SUCCESS ||
            SetString(k, L"v", L"data") != ERROR_SUCCESS)
          return 1;
      }
      return 0;
    });
    ASSERT_EQ(0, Wait(writer));
  }
};

TEST_F(RegistryProcessesTest, ASecondProcessSeesChangesAtItsNextCall) {
  HKEY key = Create(HKEY_CURRENT_USER, L"Shared");
  ASSERT_EQ(ERROR_SUCCESS, SetString(key, L"State", L"before"));
  ASSERT_EQ(L"before", QueryString(key, L"State"));  // now known to this process

  const pid_t child = Spawn([] {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Shared", 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return 1;
    if (SetString(k, L"State", L"after") != ERROR_SUCCESS) return 2;
    HKEY sub = nullptr;
    if (RegCreateKeyExW(k, L"FromChild", 0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr) != ERROR_SUCCESS) return 3;
    return 0;
  });
  ASSERT_EQ(0, Wait(child));
  EXPECT_EQ(L"after", QueryString(key, L"State"));
  EXPECT_EQ(std::vector<std::wstring>{L"FromChild"}, SubkeyNames(key));
}

TEST_F(RegistryProcessesTest, WritesOfTwoProcessesAreNotLost) {
  HKEY key = Create(HKEY_CURRENT_USER, L"Busy");
  constexpr int kEach = 60;
  auto writer = [](const wchar_t* prefix) {
    return [prefix] {
      HKEY k = nullptr;
      if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Busy", 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS) return 1;
      for (int i = 0; i < kEach; ++i) {
        const std::wstring name = prefix + std::to_wstring(i);
        if (SetDword(k, name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS) return 2;
      }
      return 0;
    };
  };
  const pid_t first = Spawn(writer(L"first"));
  const pid_t second = Spawn(writer(L"second"));
  ASSERT_EQ(0, writer(L"parent")());
  ASSERT_EQ(0, Wait(first));
  ASSERT_EQ(0, Wait(second));
  const auto names = ValueNames(key);
  EXPECT_EQ(3u * kEach, names.size());
  for (const wchar_t* prefix : {L"first", L"second", L"parent"}) {
    for (int i = 0; i < kEach; ++i) {
      const std::wstring name = prefix + std::to_wstring(i);
      const auto r = Query(key, name.c_str());
      ASSERT_EQ(ERROR_SUCCESS, r.status) << "lost " << std::string(name.begin(), name.end());
      EXPECT_EQ(static_cast<DWORD>(i), *reinterpret_cast<const DWORD*>(r.data.data()));
    }
  }
}

TEST_F(RegistryProcessesTest, WritesOfTwoThreadsAreNotLost) {
  HKEY key = Create(HKEY_CURRENT_USER, L"Threads");
  constexpr int kEach = 40;
  LONG failures[2] = {};
  auto writer = [&](int t) {
    for (int i = 0; i < kEach; ++i) {
      const std::wstring name = L"t" + std::to_wstring(t) + L"-" + std::to_wstring(i);
      if (SetDword(key, name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS) ++failures[t];
    }
  };
  std::thread first(writer, 0), second(writer, 1);
  first.join();
  second.join();
  EXPECT_EQ(0, failures[0] + failures[1]);
  EXPECT_EQ(2u * kEach, ValueNames(key).size());
}

TEST_F(RegistryProcessesTest, VolatileKeysDoNotOutliveARestart) {
  // The child makes the key, so this process holds no cached copy of it.
  const pid_t maker = Spawn([] {
    HKEY k = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Session", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &k,
                        nullptr) != ERROR_SUCCESS)
      return 1;
    return SetDword(k, L"Pid", 1) == ERROR_SUCCESS ? 0 : 2;
  });
  ASSERT_EQ(0, Wait(maker));
  HKEY key = nullptr;

  // Pretend the key was made in an earlier boot: another boot id (bytes
  // 40-55 of the record) and the checksum that goes with it.
  const std::string file = KeyDir(L"Session") + "/.key";
  std::string bytes = ReadFile(file);
  ASSERT_GT(bytes.size(), 60u);
  for (int i = 40; i < 56; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
  std::uint32_t hash = 2166136261u;
  for (std::size_t i = 0; i + 4 < bytes.size(); ++i) {
    hash ^= static_cast<unsigned char>(bytes[i]);
    hash *= 16777619u;
  }
  std::memcpy(bytes.data() + bytes.size() - 4, &hash, 4);
  ReplaceFile(file, bytes);

  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_CURRENT_USER, L"Session", 0, KEY_READ, &key));
  EXPECT_TRUE(SubkeyNames(Open(HKEY_CURRENT_USER, nullptr, KEY_READ)).empty());
  DWORD disposition = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Session", 0, nullptr, REG_OPTION_VOLATILE,
                                           KEY_ALL_ACCESS, nullptr, &key, &disposition));
  EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Query(key, L"Pid").status);
  RegCloseKey(key);
}

// Large values are written by replacing the key's record, small ones by
// appending to its journal; a kill may land anywhere in either.
TEST_F(RegistryProcessesTest, AKilledWriterNeverLeavesAPartialValue) {
  const std::size_t sizes[] = {64 * 1024, 40};
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::wstring name = L"Crash" + std::to_wstring(size);
    HKEY key = Create(HKEY_CURRENT_USER, name.c_str());
    int done[2];
    ASSERT_EQ(0, pipe(done));
    const pid_t child = Spawn([&] {
      close(done[0]);
      HKEY k = nullptr;
      if (RegOpenKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS) return 1;
      std::vector<BYTE> blob(size);
      for (DWORD round = 0;; ++round) {
        std::memcpy(blob.data(), &round, 4);
        std::memset(blob.data() + 4, static_cast<int>(round * 7 % 251), size - 4);
        if (RegSetValueExW(k, L"Blob", 0, REG_BINARY, blob.data(), static_cast<DWORD>(size)) != ERROR_SUCCESS)
          return 2;
        const char tick = 1;
        if (write(done[1], &tick, 1) != 1) return 3;
      }
    });
    close(done[1]);
    // Let it finish a few writes, then kill it wherever it is.
    char ticks[5];
    std::size_t got = 0;
    while (got < sizeof ticks) {
      const ssize_t n = read(done[0], ticks + got, sizeof ticks - got);
      ASSERT_GT(n, 0);
      got += static_cast<std::size_t>(n);
    }
    kill(child, SIGKILL);
    Wait(child);
    close(done[0]);

    const auto r = Query(key, L"Blob");
    ASSERT_EQ(ERROR_SUCCESS, r.status);
    ASSERT_EQ(size, r.data.size());
    DWORD round = 0;
    std::memcpy(&round, r.data.data(), 4);
    EXPECT_GE(round, 4u);  // at least the last write it reported
    const BYTE fill = static_cast<BYTE>(round * 7 % 251);
    for (std::size_t i = 4; i < size; ++i) ASSERT_EQ(fill, r.data[i]) << "torn at " << i;
    // The key stays writable, and what the killed writer left is cleared away
    // when the key's folder next changes (a subkey coming and going, here).
    EXPECT_EQ(ERROR_SUCCESS, SetDword(key, L"after", 1));
    Create(key, L"Child");
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(key, L"Child"));
    for (const auto& e : std::filesystem::directory_iterator(KeyDir(name.c_str()))) {
      const std::string file = e.path().filename().string();
      EXPECT_TRUE(file == ".key" || file == ".log") << file;
    }
    EXPECT_EQ(1u, *reinterpret_cast<const DWORD*>(Query(key, L"after").data.data()));
  }
}

TEST_F(RegistryProcessesTest, LeftoversOfAnInterruptedWriteAreIgnored) {
  HKEY key = Create(HKEY_CURRENT_USER, L"Leftovers");
  ASSERT_EQ(ERROR_SUCCESS, SetString(key, L"Keep", L"old value"));
  const std::string keyDir = KeyDir(L"Leftovers");
  {
    std::ofstream(keyDir + "/.tmp-1-dead") << "half a record";
    std::filesystem::create_directory(keyDir + "/.new-1-dead");
    std::ofstream(keyDir + "/.new-1-dead/.key") << "QMVK";
  }
  EXPECT_EQ(L"old value", QueryString(key, L"Keep"));
  EXPECT_TRUE(SubkeyNames(key).empty());
  ASSERT_EQ(ERROR_SUCCESS, SetString(key, L"Keep", L"new value"));
  EXPECT_EQ(L"new value", QueryString(key, L"Keep"));
  // The next change of the folder clears them away.
  Create(key, L"Child");
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyW(key, L"Child"));
  std::vector<std::string> entries;
  for (const auto& e : std::filesystem::directory_iterator(keyDir)) entries.push_back(e.path().filename().string());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ((std::vector<std::string>{".key", ".log"}), entries);
  EXPECT_EQ(L"new value", QueryString(key, L"Keep"));
}

TEST_F(RegistryProcessesTest, DamagedRecordsAreReportedNotTrusted) {
  struct Case {
    const char* label;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"truncated", [](std::string& s) { s.resize(s.size() / 2); }},
      {"empty", [](std::string& s) { s.clear(); }},
      {"flipped byte", [](std::string& s) { s[s.size() / 2] ^= 0x40; }},
      {"huge count", [](std::string& s) { std::memset(s.data() + 56, 0xFF, 4); }},
  };
  WriteKeysElsewhere(L"Damaged", std::size(cases));
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::wstring name = L"Damaged" + std::to_wstring(n++);
    const std::string file = KeyDir(name.c_str()) + "/.key";
    std::string bytes = ReadFile(file);
    ASSERT_GT(bytes.size(), 60u);
    c.damage(bytes);
    ReplaceFile(file, bytes);
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_REGISTRY_CORRUPT, RegOpenKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, KEY_READ, &key));
    EXPECT_EQ(ERROR_REGISTRY_CORRUPT, RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, 0, KEY_READ,
                                                      nullptr, &key, nullptr));
    // Deleting it is the way out.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_CURRENT_USER, name.c_str()));
    EXPECT_FALSE(std::filesystem::exists(KeyDir(name.c_str())));
  }
}

// Whatever stands in a key's folder under the record's name is checked before
// it is read: a FIFO would block the open, a device or a huge file would be
// read whole only to be refused.
TEST_F(RegistryProcessesTest, OnlyRegularRecordsOfPlausibleSizeAreRead) {
  struct Case {
    const char* label;
    std::function<void(const std::string&)> replace;
  };
  const Case cases[] = {
      {"fifo", [](const std::string& file) { ASSERT_EQ(0, mkfifo(file.c_str(), 0600)); }},
      {"device", [](const std::string& file) { std::filesystem::create_symlink("/dev/zero", file); }},
      {"oversized",
       [](const std::string& file) {
         // Sparse: a valid head, then nothing written up to just past 64 MB.
         std::ofstream(file, std::ios::binary) << "QMVK";
         std::filesystem::resize_file(file, (64u << 20) + 1);
       }},
  };
  const std::size_t n = std::size(cases);
  WriteKeysElsewhere(L"Odd", n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string file = KeyDir((L"Odd" + std::to_wstring(i)).c_str()) + "/.key";
    std::filesystem::remove(file);
    cases[i].replace(file);
  }
  // Opened by a child that an alarm ends should an open hang.
  const pid_t reader = Spawn([n] {
    alarm(60);
    for (std::size_t i = 0; i < n; ++i) {
      const std::wstring name = L"Odd" + std::to_wstring(i);
      qmv::testing::AllocationMeter meter;
      HKEY key = nullptr;
      if (RegOpenKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, KEY_READ, &key) != ERROR_REGISTRY_CORRUPT)
        return static_cast<int>(10 + i);
      if (meter.PeakBytes() > (1u << 20)) return static_cast<int>(20 + i);
    }
    return 0;
  });
  const int status = Wait(reader);
  EXPECT_EQ(0, status) << "-1: an open hung; 1x: case x was not refused; 2x: case x was read";
  for (std::size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(cases[i].label);
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_CURRENT_USER, (L"Odd" + std::to_wstring(i)).c_str()));
  }
}

}  // namespace

// Values set one by one go to the key's journal, which is folded into the
// record as it grows; neither may lose a value, reorder them, or keep one
// that was deleted, for this process or another.
TEST_F(RegistryProcessesTest, ManySmallChangesReadBackInOrderEverywhere) {
  HKEY key = Create(HKEY_CURRENT_USER, L"Journal");
  constexpr int kValues = 1500;
  for (int i = 0; i < kValues; ++i) {
    const std::wstring name = L"v" + std::to_wstring(i);
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, name.c_str(), static_cast<DWORD>(i)));
  }
  for (int i = 0; i < kValues; i += 3) {
    const std::wstring name = L"V" + std::to_wstring(i);  // another case, the same value
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueW(key, name.c_str()));
  }
  for (int i = 1; i < kValues; i += 3) {
    const std::wstring name = L"v" + std::to_wstring(i);
    ASSERT_EQ(ERROR_SUCCESS, SetString(key, name.c_str(), L"text " + std::to_wstring(i)));
  }
  std::vector<std::wstring> expected;
  for (int i = 0; i < kValues; ++i)
    if (i % 3 != 0) expected.push_back(L"v" + std::to_wstring(i));
  auto check = [&](HKEY k) {
    if (ValueNames(k) != expected) return 1;
    for (int i = 1; i < kValues; ++i) {
      const std::wstring name = L"v" + std::to_wstring(i);
      const auto r = Query(k, name.c_str());
      if (i % 3 == 0) {
        if (r.status != ERROR_FILE_NOT_FOUND) return 2;
      } else if (i % 3 == 1) {
        if (r.status != ERROR_SUCCESS || r.type != REG_SZ || r.data != StringBytes(L"text " + std::to_wstring(i)))
          return 3;
      } else if (r.status != ERROR_SUCCESS || r.type != REG_DWORD ||
                 *reinterpret_cast<const DWORD*>(r.data.data()) != static_cast<DWORD>(i)) {
        return 4;
      }
    }
    return 0;
  };
  EXPECT_EQ(0, check(key));
  const pid_t reader = Spawn([&] {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Journal", 0, KEY_READ, &k) != ERROR_SUCCESS) return 10;
    return check(k);
  });
  EXPECT_EQ(0, Wait(reader));
}

// What a crash can leave of the journal: a last entry cut short, or a whole
// journal that a rewrite of the record already took in but did not get to
// remove. Neither may show; the key reads as it was and stays writable.
TEST_F(RegistryProcessesTest, JournalLeftoversOfACrashAreIgnored) {
  struct Case {
    const char* label;
    bool liveJournal;  // the last value set is still in the journal
    // Damages the key folder `dir`; `oldJournal` is the journal as it was
    // after the first value was set.
    std::function<void(const std::string& dir, const std::string& oldJournal)> damage;
  };
  const Case cases[] = {
      {"entry cut short", true,
       [](const std::string& dir, const std::string&) {
         std::ofstream(dir + "/.log", std::ios::binary | std::ios::app) << std::string("\x40\0\0\0\x01\0", 6);
       }},
      {"entry with a wrong checksum", true,
       [](const std::string& dir, const std::string&) {
         std::string bytes = ReadFile(dir + "/.log");
         bytes += bytes.substr(32);  // the last entry again...
         // ...with a character of its text changed and the checksum left.
         bytes[bytes.size() - 12] = static_cast<char>(bytes[bytes.size() - 12] ^ 1);
         ReplaceFile(dir + "/.log", bytes);
       }},
      {"journal of an earlier record", false, [](const std::string& dir, const std::string& oldJournal) {
         // The record holds everything, as after a rewrite that crashed
         // before removing the journal it took in.
         ReplaceFile(dir + "/.log", oldJournal);
       }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::wstring name = L"Torn" + std::to_wstring(n++);
    HKEY key = Create(HKEY_CURRENT_USER, name.c_str());
    const std::string dir = KeyDir(name.c_str());
    ASSERT_EQ(ERROR_SUCCESS, SetString(key, L"First", L"one"));
    const std::string oldJournal = ReadFile(dir + "/.log");
    ASSERT_GT(oldJournal.size(), 32u);
    ASSERT_EQ(ERROR_SUCCESS, SetString(key, L"First", L"two"));
    if (!c.liveJournal) {
      ASSERT_EQ(ERROR_SUCCESS, SetString(key, L"Second", L"three"));
    }
    // Enough changes for the journal to be folded into the record at least once.
    for (int i = 0; std::filesystem::exists(dir + "/.log") && i < 10000; ++i)
      ASSERT_EQ(ERROR_SUCCESS, SetDword(key, L"Counter", static_cast<DWORD>(i)));
    ASSERT_FALSE(std::filesystem::exists(dir + "/.log"));
    if (c.liveJournal) {
      ASSERT_EQ(ERROR_SUCCESS, SetString(key, L"Second", L"three"));
    }
    const auto counter = Query(key, L"Counter").data;
    const std::vector<std::wstring> names = c.liveJournal
                                                ? std::vector<std::wstring>{L"First", L"Counter", L"Second"}
                                                : std::vector<std::wstring>{L"First", L"Second", L"Counter"};
    c.damage(dir, oldJournal);
    auto check = [&](HKEY k) {
      return QueryString(k, L"First") == L"two" && QueryString(k, L"Second") == L"three" &&
             Query(k, L"Counter").data == counter && ValueNames(k) == names;
    };
    EXPECT_TRUE(check(key));
    const pid_t reader = Spawn([&] {
      HKEY k = nullptr;
      if (RegOpenKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return 1;
      if (!check(k)) return 2;
      // The next writer in another process goes on from the whole entries.
      return SetString(k, L"Third", L"four") == ERROR_SUCCESS ? 0 : 3;
    });
    EXPECT_EQ(0, Wait(reader));
    EXPECT_EQ(L"four", QueryString(key, L"Third"));
    EXPECT_EQ(L"two", QueryString(key, L"First"));
  }
}

namespace {

// Opens a key by its whole path and reads its default value as text: what a
// reader that opens, reads and closes sees now. "<error N>" when the open fails.
std::wstring ReadThrough(HKEY root, const wchar_t* path) {
  HKEY key = nullptr;
  if (LONG status = RegOpenKeyExW(root, path, 0, KEY_READ, &key); status != ERROR_SUCCESS)
    return L"<error " + std::to_wstring(status) + L">";
  std::wstring text = QueryString(key, nullptr);
  RegCloseKey(key);
  return text;
}

// Sets the default value of a key, creating the path; 0 when it worked.
int WriteAt(HKEY root, const wchar_t* path, const wchar_t* text) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) return 1;
  const LONG status = SetString(key, nullptr, text);
  RegCloseKey(key);
  return status == ERROR_SUCCESS ? 0 : 2;
}

// Keys several levels deep, and class keys seen through HKEY_CLASSES_ROOT, are
// found by one look-up of their folder. Each step has another process change
// the registry after this one has read the same keys, and this process's next
// open and read must show the change.
TEST_F(RegistryProcessesTest, DeepKeysAndClassKeysFollowOtherProcessesAtTheNextOpen) {
  const wchar_t* const deep = L"Deep\\A\\B\\C";
  const wchar_t* const machineClass = L"Software\\Classes\\CLSID\\{0D1E2F30-0000-4000-8000-000000000001}\\InprocServer32";
  const wchar_t* const merged = L"CLSID\\{0D1E2F30-0000-4000-8000-000000000001}\\InprocServer32";
  ASSERT_EQ(0, WriteAt(HKEY_CURRENT_USER, deep, L"first"));
  ASSERT_EQ(0, WriteAt(HKEY_LOCAL_MACHINE, machineClass, L"machine.dll"));
  // Handles held across the changes: the deep key itself, and its parent's parent.
  HKEY deepHandle = Open(HKEY_CURRENT_USER, deep, KEY_READ);
  HKEY middleHandle = Open(HKEY_CURRENT_USER, L"Deep\\A", KEY_READ);
  HKEY classHandle = Open(HKEY_CLASSES_ROOT, merged, KEY_READ);

  struct Step {
    const char* what;
    std::function<int()> elsewhere;
    std::wstring deepRead;   // opening the deep path afresh
    std::wstring classRead;  // opening the class key afresh through the merged view
    LONG oldDeepHandle;      // a query through the handle opened at the start
    LONG belowOldMiddle;     // opening "B\\C" below the handle of "Deep\\A"
  };
  const Step steps[] = {
      {"nothing changed yet", [] { return 0; }, L"first", L"machine.dll", ERROR_SUCCESS, ERROR_SUCCESS},
      {"a value of the deep key changes", [] { return WriteAt(HKEY_CURRENT_USER, L"Deep\\A\\B\\C", L"second"); },
       L"second", L"machine.dll", ERROR_SUCCESS, ERROR_SUCCESS},
      {"the deep key is deleted",
       [] { return RegDeleteKeyW(HKEY_CURRENT_USER, L"Deep\\A\\B\\C") == ERROR_SUCCESS ? 0 : 1; },
       L"<error 2>", L"machine.dll", ERROR_KEY_DELETED, ERROR_FILE_NOT_FOUND},
      {"the key above it goes and the path is made anew",
       [] {
         if (RegDeleteTreeW(HKEY_CURRENT_USER, L"Deep\\A") != ERROR_SUCCESS) return 1;
         return WriteAt(HKEY_CURRENT_USER, L"Deep\\A\\B\\C", L"third");
       },
       L"third", L"machine.dll", ERROR_KEY_DELETED, ERROR_KEY_DELETED},
      {"a per-user class key appears over the machine's",
       [] {
         return WriteAt(HKEY_CURRENT_USER,
                        L"Software\\Classes\\CLSID\\{0D1E2F30-0000-4000-8000-000000000001}\\InprocServer32",
                        L"user.dll");
       },
       L"third", L"user.dll", ERROR_KEY_DELETED, ERROR_KEY_DELETED},
      {"the per-user class key goes again",
       [] {
         return RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\CLSID") == ERROR_SUCCESS ? 0 : 1;
       },
       L"third", L"machine.dll", ERROR_KEY_DELETED, ERROR_KEY_DELETED},
      {"the machine's class key goes too",
       [] {
         return RegDeleteKeyW(HKEY_LOCAL_MACHINE,
                              L"Software\\Classes\\CLSID\\{0D1E2F30-0000-4000-8000-000000000001}\\InprocServer32") ==
                        ERROR_SUCCESS
                    ? 0
                    : 1;
       },
       L"third", L"<error 2>", ERROR_KEY_DELETED, ERROR_KEY_DELETED},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_EQ(0, Wait(Spawn(step.elsewhere)));
    EXPECT_EQ(step.deepRead, ReadThrough(HKEY_CURRENT_USER, deep));
    EXPECT_EQ(step.classRead, ReadThrough(HKEY_CLASSES_ROOT, merged));
    // The handle held on the merged view follows whichever half is there now.
    EXPECT_EQ(step.classRead == L"<error 2>" ? L"<error 1018>" : step.classRead, QueryString(classHandle, nullptr));
    EXPECT_EQ(step.oldDeepHandle, Query(deepHandle, nullptr).status);
    HKEY below = nullptr;
    EXPECT_EQ(step.belowOldMiddle, RegOpenKeyExW(middleHandle, L"B\\C", 0, KEY_READ, &below));
    if (below) RegCloseKey(below);
    // Read twice: a second look must not bring back what the first saw before the change.
    EXPECT_EQ(step.deepRead, ReadThrough(HKEY_CURRENT_USER, deep));
  }
}

// The values of a key as a fresh process reads them: "name=text" each, in
// order; "<error N>" when the key cannot be opened.
std::vector<std::wstring> ValuesSeenElsewhere(const wchar_t* path) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {L"<no pipe>"};
  const std::wstring keyPath = path;
  const pid_t reader = fork();
  if (reader == 0) {
    close(pipeFds[0]);
    std::wstring out;
    HKEY key = nullptr;
    if (LONG status = RegOpenKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, &key); status != ERROR_SUCCESS) {
      out = L"<error " + std::to_wstring(status) + L">\n";
    } else {
      for (const std::wstring& name : ValueNames(key)) out += name + L"=" + QueryString(key, name.c_str()) + L"\n";
    }
    const auto* bytes = reinterpret_cast<const char*>(out.data());
    std::size_t left = out.size() * sizeof(wchar_t);
    while (left > 0) {
      const ssize_t n = write(pipeFds[1], bytes, left);
      if (n <= 0) _exit(1);
      bytes += n;
      left -= static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(pipeFds[1]);
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  if (Wait(reader) != 0) return {L"<reader failed>"};
  std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
  std::vector<std::wstring> lines;
  for (std::size_t start = 0, end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// A process that changed a key appends its next change without reading the
// key's files again when nothing at all was locked meanwhile. Each case has
// something happen elsewhere between two changes by this process, and a
// fresh process must then read exactly what both did.
TEST_F(RegistryProcessesTest, AWritersNextChangeFollowsWhatHappenedElsewhereMeanwhile) {
  struct Case {
    const char* what;
    std::function<int()> elsewhere;  // runs in a child process; 0 when it worked
    LONG secondWrite;                // this process's second change, through its handle
    bool reopen;                     // the second change goes through a handle opened after the first
    std::vector<std::wstring> seen;  // the key as a fresh process then reads it
  };
  const Case cases[] = {
      {"nothing happens", [] { return 0; }, ERROR_SUCCESS, false, {L"mine=1", L"again=2"}},
      {"another process sets a value of the key", [] { return WriteAt(HKEY_CURRENT_USER, L"Stamped", L"theirs"); },
       ERROR_SUCCESS, false, {L"mine=1", L"=theirs", L"again=2"}},
      {"another process changes another key only", [] { return WriteAt(HKEY_CURRENT_USER, L"Elsewhere", L"x"); },
       ERROR_SUCCESS, false, {L"mine=1", L"again=2"}},
      {"another process empties the key",
       [] {
         HKEY k = nullptr;
         if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Stamped", 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) return 1;
         return RegDeleteTreeW(k, nullptr) == ERROR_SUCCESS ? 0 : 2;
       },
       ERROR_SUCCESS, false,
       {L"again=2"}},
      {"another process deletes the key and makes it again",
       [] {
         if (RegDeleteKeyW(HKEY_CURRENT_USER, L"Stamped") != ERROR_SUCCESS) return 1;
         return WriteAt(HKEY_CURRENT_USER, L"Stamped", L"new key");
       },
       ERROR_KEY_DELETED, false, {L"=new key"}},
      {"the registry folder is removed and another process makes the key anew",
       [] {
         std::error_code ignored;
         std::filesystem::remove_all(qmv::platform::registry::RegistryRoot(), ignored);
         return WriteAt(HKEY_CURRENT_USER, L"Stamped", L"new registry");
       },
       ERROR_SUCCESS, true, {L"=new registry", L"again=2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExW(HKEY_CURRENT_USER, L"Stamped", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, SetString(key, L"mine", L"0"));
    ASSERT_EQ(ERROR_SUCCESS, SetString(key, L"mine", L"1"));
    ASSERT_EQ(0, Wait(Spawn(c.elsewhere)));
    if (c.reopen) {
      RegCloseKey(key);
      ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CURRENT_USER, L"Stamped", 0, KEY_ALL_ACCESS, &key));
    }
    EXPECT_EQ(c.secondWrite, SetString(key, L"again", L"2"));
    EXPECT_EQ(c.seen, ValuesSeenElsewhere(L"Stamped"));
    RegCloseKey(key);
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CURRENT_USER, L"Stamped"));
  }
}

size_t OpenFileCount() {
  return static_cast<size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

// This process holds some keys' files open to check them cheaply; with more
// keys than it holds, every key still follows the other process's changes,
// and the number of files it holds stays bounded.
TEST_F(RegistryProcessesTest, MoreKeysThanTheCacheHoldsStillFollowOtherProcesses) {
  constexpr int kKeys = 300;
  const size_t filesBefore = OpenFileCount();
  std::vector<HKEY> keys;
  for (int i = 0; i < kKeys; ++i) {
    keys.push_back(Create(HKEY_CURRENT_USER, (L"Many\\K" + std::to_wstring(i)).c_str()));
    ASSERT_EQ(ERROR_SUCCESS, SetString(keys.back(), L"v", L"mine"));
    ASSERT_EQ(L"mine", QueryString(keys.back(), L"v"));
  }
  // A record and a journal held for every key would be 2 * kKeys files.
  // Signed: files made old by earlier tests may have been closed meanwhile.
  EXPECT_LT(static_cast<long>(OpenFileCount()) - static_cast<long>(filesBefore), long{kKeys});

  const pid_t child = Spawn([] {
    for (int i = 0; i < kKeys; ++i) {
      HKEY k = nullptr;
      if (RegOpenKeyExW(HKEY_CURRENT_USER, (L"Many\\K" + std::to_wstring(i)).c_str(), 0, KEY_ALL_ACCESS, &k) !=
          ERROR_SUCCESS)
        return 1;
      if (QueryString(k, L"v") != L"mine") return 2;
      if (SetString(k, L"v", L"child" + std::to_wstring(i)) != ERROR_SUCCESS) return 3;
      RegCloseKey(k);
    }
    return 0;
  });
  ASSERT_EQ(0, Wait(child));
  for (int i = 0; i < kKeys; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(L"child" + std::to_wstring(i), QueryString(keys[static_cast<size_t>(i)], L"v"));
    ASSERT_EQ(ERROR_SUCCESS, SetString(keys[static_cast<size_t>(i)], L"w", L"again"));
  }
  const pid_t reader = Spawn([] {
    for (int i = 0; i < kKeys; ++i) {
      HKEY k = nullptr;
      if (RegOpenKeyExW(HKEY_CURRENT_USER, (L"Many\\K" + std::to_wstring(i)).c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
        return 1;
      if (QueryString(k, L"w") != L"again") return 2;
      RegCloseKey(k);
    }
    return 0;
  });
  EXPECT_EQ(0, Wait(reader));
  for (HKEY k : keys) RegCloseKey(k);
}

}  // namespace
