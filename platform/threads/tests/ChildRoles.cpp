// The roles a ChildProcess can play. They run from a static initialiser, before
// the test main, when the test binary was started with a role in its
// environment; the process then ends without running any test.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "platform/base/utf.h"
#include "platform/threads/synchapi.h"

namespace {

void Answer(const std::string& line) {
  std::string text = line + "\n";
  ssize_t written = write(1, text.data(), text.size());
  (void)written;
}

// Drives a named mutex from commands: "create 0|1", "open", "wait <ms>",
// "release", "close", "exit" (ends at once, abandoning what it owns).
[[noreturn]] void MutexRole(const std::string& name) {
  std::wstring wide = qmv::platform::Utf8ToWide(name);
  HANDLE mutex = nullptr;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "create") {
      int owner = 0;
      words >> owner;
      mutex = CreateMutexW(nullptr, owner, wide.c_str());
      Answer((mutex ? "ok " : "fail ") + std::to_string(GetLastError()));
    } else if (command == "open") {
      mutex = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, wide.c_str());
      Answer((mutex ? "ok " : "fail ") + std::to_string(GetLastError()));
    } else if (command == "wait") {
      DWORD milliseconds = 0;
      words >> milliseconds;
      Answer(std::to_string(WaitForSingleObject(mutex, milliseconds)));
    } else if (command == "release") {
      BOOL released = ReleaseMutex(mutex);
      Answer(std::to_string(released) + " " + std::to_string(released ? 0 : GetLastError()));
    } else if (command == "close") {
      Answer(std::to_string(CloseHandle(mutex)));
      mutex = nullptr;
    } else if (command == "exit") {
      _exit(0);
    }
  }
  _exit(0);
}

const bool g_childRole = [] {
  const char* role = std::getenv("QMV_THREADS_CHILD_ROLE");
  if (!role) return false;
  const char* argument = std::getenv("QMV_THREADS_CHILD_ARG");
  std::string value = argument ? argument : "";
  if (std::string(role) == "mutex") MutexRole(value);
  _exit(3);
}();

}  // namespace
