// What the shared test main sets up for every test.
#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace qmv::testing {

// The running test's private folder; QMV_REGISTRY_DIR, HOME, the XDG folders
// and TMPDIR all point below it. A process running several tests makes one per
// test; the desktop (QMV_DESKTOP_DIR) stays the process's.
const std::filesystem::path& TestRoot();

// A fresh (created if needed) folder below TestRoot()/work.
std::filesystem::path MakeTestDir(const std::string& name);

// For a test that needs a process no other test has used: one that reads
// state a process sets up once (the display, the monitor description). True
// where the test is to run: a process that runs this test alone (as CTest
// runs each test when it is not running a whole suite per process, and for
// the programs and suites that opt out of that). In a process running several
// tests, the test is run in
// a child process of its own, started with this process's first environment,
// its outcome is reported here (with the child's output when it failed), and
// false is returned: the test returns at once (QMV_TEST_IN_OWN_PROCESS).
bool InOwnProcess();

// Runs a shell command and returns what it wrote (standard output; add
// "2>&1" for both); `status` gets pclose's answer.
inline std::string RunAndCapture(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, n);
  *status = pclose(pipe);
  return output;
}

// The whole content of a file; empty when it cannot be read.
inline std::string ReadFileBytes(const std::filesystem::path& path) {
  std::string bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof(buffer), file)) bytes.append(buffer, n);
  std::fclose(file);
  return bytes;
}

// True when a library whose file name contains `name` ("/libcrypto.so") is
// mapped into this process.
inline bool IsLibraryMapped(const std::string& name) {
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (!maps) return false;
  char line[4096];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, maps)) found = std::strstr(line, name.c_str()) != nullptr;
  std::fclose(maps);
  return found;
}

}  // namespace qmv::testing

// The first statement of a test (and of its fixture's SetUp) that needs a
// process of its own.
#define QMV_TEST_IN_OWN_PROCESS()                \
  do {                                           \
    if (!::qmv::testing::InOwnProcess()) return; \
  } while (0)
