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
#include "platform/threads/memoryapi.h"
#include "platform/threads/processthreadsapi.h"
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

// Drives a named section from commands: "create <bytes>", "open", "map",
// "read <offset> <count>" (answers the bytes in hex), "write <offset> <hex>",
// "unmap", "close".
[[noreturn]] void SectionRole(const std::string& name) {
  std::wstring wide = qmv::platform::Utf8ToWide(name);
  HANDLE section = nullptr;
  BYTE* view = nullptr;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "create" || command == "open") {
      DWORD bytes = 0;
      words >> bytes;
      section = command == "create"
                    ? CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, bytes, wide.c_str())
                    : OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, wide.c_str());
      Answer((section ? "ok " : "fail ") + std::to_string(GetLastError()));
    } else if (command == "map") {
      view = static_cast<BYTE*>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0));
      Answer(view ? "ok" : "fail " + std::to_string(GetLastError()));
    } else if (command == "read") {
      size_t offset = 0, count = 0;
      words >> offset >> count;
      std::string hex;
      char digits[3];
      for (size_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", view[offset + i]);
        hex += digits;
      }
      Answer(hex);
    } else if (command == "write") {
      size_t offset = 0;
      std::string hex;
      words >> offset >> hex;
      for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        view[offset + i / 2] = static_cast<BYTE>(std::stoul(hex.substr(i, 2), nullptr, 16));
      }
      Answer("ok");
    } else if (command == "unmap") {
      Answer(std::to_string(UnmapViewOfFile(view)));
      view = nullptr;
    } else if (command == "close") {
      Answer(std::to_string(CloseHandle(section)));
      section = nullptr;
    }
  }
  _exit(0);
}

// Holds a handle to a process of its own: "start" runs `command` with
// CreateProcess, "wait" waits for it to end (answers the wait's result),
// "exit" ends this process with the handle still open, as Windows lets a
// program end.
[[noreturn]] void ProcessRole(const std::string& command) {
  std::wstring line = qmv::platform::Utf8ToWide(command);
  PROCESS_INFORMATION info{};
  std::string request;
  while (std::getline(std::cin, request)) {
    if (request == "start") {
      STARTUPINFOW startup{};
      startup.cb = sizeof startup;
      const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                                          nullptr, &startup, &info);
      Answer(started ? "ok" : "fail " + std::to_string(GetLastError()));
    } else if (request == "wait") {
      Answer(std::to_string(WaitForSingleObject(info.hProcess, 60000)));
    } else if (request == "exit") {
      std::exit(0);
    }
  }
  std::exit(0);
}

const bool g_childRole = [] {
  const char* role = std::getenv("QMV_THREADS_CHILD_ROLE");
  if (!role) return false;
  const char* argument = std::getenv("QMV_THREADS_CHILD_ARG");
  std::string value = argument ? argument : "";
  if (std::string(role) == "mutex") MutexRole(value);
  if (std::string(role) == "section") SectionRole(value);
  if (std::string(role) == "process") ProcessRole(value);
  _exit(3);
}();

}  // namespace
