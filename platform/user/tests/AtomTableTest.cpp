// The session's table of registered names, seen from several processes: a
// class's number goes back to the table when the class is unregistered or
// its process ends, registered messages stay, and numbers a live process
// holds never change. Each case runs copies of the test program (a role
// chosen by the environment, run before any test) on a desktop folder of its
// own, so that the numbers are known from the start.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/Desktop.h"
#include "platform/user/winuser.h"

extern char** environ;

namespace {

LRESULT CALLBACK NoProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The steps of a role, separated by ';':
//   class:N     registers window class N, prints its atom
//   drop:N      unregisters class N, prints 1 or 0
//   message:N   registers window message N, prints its number
//   name:X      prints the name of number X (hex)
//   churn:N     registers and unregisters class "Churning" N times, prints its last atom
//   hold        prints "ready" and waits until its input closes
[[noreturn]] void RunAtomRole(const char* steps) {
  std::stringstream all(steps);
  for (std::string step; std::getline(all, step, ';');) {
    size_t colon = step.find(':');
    std::string verb = step.substr(0, colon);
    std::wstring arg = colon == std::string::npos ? L"" : qmv::platform::Utf8ToWide(step.substr(colon + 1));
    if (verb == "class") {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = NoProc;
      wc.lpszClassName = arg.c_str();
      std::printf("%x\n", RegisterClassExW(&wc));
    } else if (verb == "drop") {
      std::printf("%d\n", UnregisterClassW(arg.c_str(), nullptr) ? 1 : 0);
    } else if (verb == "message") {
      std::printf("%x\n", RegisterWindowMessageW(arg.c_str()));
    } else if (verb == "name") {
      auto number = static_cast<UINT>(std::wcstoul(arg.c_str(), nullptr, 16));
      std::printf("%s\n", qmv::platform::WideToUtf8(qmv::platform::user::SharedAtomName(number)).c_str());
    } else if (verb == "churn") {
      // Class "Churning" registered and unregistered N times; prints the last number.
      ATOM last = 0;
      for (unsigned long i = std::wcstoul(arg.c_str(), nullptr, 10); i > 0; --i) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = NoProc;
        wc.lpszClassName = L"Churning";
        last = RegisterClassExW(&wc);
        if (!UnregisterClassW(L"Churning", nullptr)) last = 0;
      }
      std::printf("%x\n", last);
    } else if (verb == "hold") {
      std::printf("ready\n");
      std::fflush(stdout);
      char byte;
      while (read(0, &byte, 1) > 0) {
      }
    }
  }
  std::fflush(stdout);
  _exit(0);
}

const bool g_atomRole = [] {
  if (const char* steps = std::getenv("QMV_ATOM_STEPS")) RunAtomRole(steps);
  return false;
}();

// A copy of the test program running `steps` on desktop folder `folder`.
class Role {
 public:
  Role(const std::string& folder, const std::string& steps) {
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) return;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      if (std::string(*e).rfind("QMV_DESKTOP_DIR=", 0) != 0) env.emplace_back(*e);
    }
    env.push_back("QMV_DESKTOP_DIR=" + folder);
    env.push_back("QMV_ATOM_STEPS=" + steps);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    char self[] = "/proc/self/exe";
    char filter[] = "--gtest_filter=NoSuchTest";
    char* argv[] = {self, filter, nullptr};
    if (posix_spawn(&m_pid, "/proc/self/exe", &actions, nullptr, argv, envp.data()) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    m_input = in[1];
    m_output = fdopen(out[0], "r");
  }
  ~Role() {
    End();
    if (m_output) fclose(m_output);
  }
  // The next line the role printed; false when it printed no more.
  bool Next(std::string* line) {
    char buffer[512];
    if (!m_output || !std::fgets(buffer, sizeof buffer, m_output)) return false;
    *line = buffer;
    if (!line->empty() && line->back() == '\n') line->pop_back();
    return true;
  }
  std::vector<std::string> Lines(size_t count) {
    std::vector<std::string> lines;
    for (std::string line; lines.size() < count && Next(&line);) lines.push_back(line);
    return lines;
  }
  // Closes its input and waits for it to end.
  void End() {
    if (m_input >= 0) close(m_input);
    m_input = -1;
    if (m_pid > 0) waitpid(m_pid, nullptr, 0);
    m_pid = -1;
  }

 private:
  pid_t m_pid = -1;
  int m_input = -1;
  FILE* m_output = nullptr;
};

// Runs `steps` to the end and gives what they printed.
std::vector<std::string> RunSteps(const std::string& folder, const std::string& steps) {
  Role role(folder, steps);
  std::vector<std::string> lines;
  for (std::string line; role.Next(&line);) lines.push_back(line);
  role.End();
  return lines;
}

// A desktop folder no earlier run of the case has used.
std::string Folder(const std::string& name) {
  static int runs = 0;
  return qmv::testing::MakeTestDir("atoms-" + name + "-" + std::to_string(++runs)).string();
}

void WriteTable(const std::string& folder, const std::string& text) {
  std::ofstream(folder + "/atoms", std::ios::binary) << text;
}

// This process's start time, as the table names its owners.
std::string OwnerOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::stringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;
  return std::to_string(pid) + "." + field;
}

TEST(AtomTable, AnEndedProcessFreesItsClassNamesButNotItsMessages) {
  std::string folder = Folder("ended");
  Role live(folder, "class:LiveClass;hold");
  ASSERT_EQ(live.Lines(2), (std::vector<std::string>{"c000", "ready"}));
  EXPECT_EQ(RunSteps(folder, "class:GoneClass;message:KeptMessage"), (std::vector<std::string>{"c001", "c002"}));
  // The ended process's class number goes to the next new name; the live
  // process's class and the message keep theirs, with their names.
  Role next(folder, "class:NewClass;message:keptmessage;class:LIVECLASS;name:c000;name:c002;name:c001;hold");
  EXPECT_EQ(next.Lines(7),
            (std::vector<std::string>{"c001", "c002", "c000", "LiveClass", "KeptMessage", "NewClass", "ready"}));
  // What a third process reads of the table is the same.
  EXPECT_EQ(RunSteps(folder, "name:c000;name:c001;name:c002;class:Third"),
            (std::vector<std::string>{"LiveClass", "NewClass", "KeptMessage", "c003"}));
  live.End();
  next.End();
  // Once the holders have ended too, their numbers are free for new names.
  EXPECT_EQ(RunSteps(folder, "message:AnotherMessage;class:AnotherClass;name:c000;name:c002"),
            (std::vector<std::string>{"c000", "c001", "AnotherMessage", "KeptMessage"}));
}

TEST(AtomTable, UnregisteringAClassFreesItsNumberOnlyWhenNoProcessHoldsIt) {
  std::string folder = Folder("unregister");
  // Two processes hold the same class; the first lets go, the number stays.
  Role other(folder, "class:Shared;hold");
  ASSERT_EQ(other.Lines(2), (std::vector<std::string>{"c000", "ready"}));
  EXPECT_EQ(RunSteps(folder, "class:shared;drop:Shared;class:Next;name:c000"),
            (std::vector<std::string>{"c000", "1", "c001", "Shared"}));
  other.End();
  // Both holders have ended: registered, unregistered, then a new name takes
  // the number; the freed number has no name meanwhile.
  EXPECT_EQ(RunSteps(folder, "class:Temporary;drop:Temporary;name:c000;class:Lasting;name:c000;name:c001"),
            (std::vector<std::string>{"c000", "1", "", "c000", "Lasting", ""}));
}

TEST(AtomTable, ProcessesRegisteringAtOnceGetOneNumberPerName) {
  std::string folder = Folder("together");
  constexpr int kProcesses = 6, kNames = 12;
  std::vector<std::unique_ptr<Role>> roles;
  for (int p = 0; p < kProcesses; ++p) {
    std::string steps = "class:Common";
    for (int n = 0; n < kNames; ++n) steps += ";class:P" + std::to_string(p) + "N" + std::to_string(n);
    roles.push_back(std::make_unique<Role>(folder, steps + ";message:CommonMessage;hold"));
  }
  std::map<std::string, std::string> numberOf;  // name -> number
  for (int p = 0; p < kProcesses; ++p) {
    auto lines = roles[p]->Lines(kNames + 3);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kNames + 3));
    ASSERT_EQ(lines.back(), "ready");
    for (int n = 0; n < kNames; ++n) numberOf["P" + std::to_string(p) + "N" + std::to_string(n)] = lines[1 + n];
    if (p == 0) {
      numberOf["Common"] = lines[0];
      numberOf["CommonMessage"] = lines[kNames + 1];
    }
    EXPECT_EQ(lines[0], numberOf["Common"]);
    EXPECT_EQ(lines[kNames + 1], numberOf["CommonMessage"]);
  }
  // Every name has a number of its own, and another process reads the same.
  std::set<std::string> numbers;
  std::string steps;
  for (const auto& [name, number] : numberOf) {
    EXPECT_NE(number, "0") << name;
    EXPECT_TRUE(numbers.insert(number).second) << name << " shares " << number;
    steps += (steps.empty() ? "name:" : ";name:") + number;
  }
  auto names = RunSteps(folder, steps);
  ASSERT_EQ(names.size(), numberOf.size());
  size_t i = 0;
  for (const auto& [name, number] : numberOf) EXPECT_EQ(names[i++], name) << number;
}

TEST(AtomTable, AClassRegisteredAndUnregisteredOverAndOverKeepsTheTableSmall) {
  std::string folder = Folder("cycles");
  EXPECT_EQ(RunSteps(folder, "message:Kept;churn:6000;class:Last;name:c000;name:c001"),
            (std::vector<std::string>{"c000", "c001", "c001", "Kept", "Last"}));
  // The journal was rewritten on the way: far fewer lines than the 12000
  // registrations and releases written.
  std::ifstream table(folder + "/atoms");
  size_t count = 0;
  for (std::string line; std::getline(table, line);) ++count;
  EXPECT_LT(count, 5000u);
}

TEST(AtomTable, ANameWithALineBreakIsRefusedAndShiftsNoNumber) {
  std::string folder = Folder("line-break");
  EXPECT_EQ(RunSteps(folder, "message:First;class:Two\nLines;message:Two\rLines;class:Second;name:c001"),
            (std::vector<std::string>{"c000", "0", "0", "c001", "Second"}));
  EXPECT_EQ(RunSteps(folder, "message:first;name:c000;message:Third"), (std::vector<std::string>{"c000", "First", "c001"}));
}

struct FullTableCase {
  const char* name;
  bool deadOwners;  // class names of ended processes; else of a live one, or permanent names
  bool permanent;
  const char* expected;  // the new class's number, "0" when refused
};

TEST(AtomTable, AFullTableTakesANewNameOnlyInASlotNoLiveProcessHolds) {
  const FullTableCase cases[] = {
      {"dead", true, false, "c000"},
      {"live", false, false, "0"},
      {"permanent", false, true, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = Folder(std::string("full-") + c.name);
    // Dead owners: this process's pid with another start time, as a reused pid looks.
    std::string owner = OwnerOf(getpid());
    if (c.deadOwners) owner = std::to_string(getpid()) + ".1";
    std::string text;
    for (int i = 0; i < 0x4000; ++i) {
      char slot[16];
      std::snprintf(slot, sizeof slot, "%x", i);
      if (c.permanent) {
        text += "Name" + std::to_string(i) + "\n";
      } else {
        text += std::string("\x01") + "C\t" + slot + "\t" + owner + "\tClass" + std::to_string(i) + "\n";
      }
    }
    WriteTable(folder, text);
    auto lines = RunSteps(folder, "class:Fresh;name:c000;name:ffff");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], c.expected);
    EXPECT_EQ(lines[1], c.deadOwners ? "Fresh" : (c.permanent ? "Name0" : "Class0"));
    EXPECT_EQ(lines[2], c.permanent ? "Name16383" : (c.deadOwners ? "" : "Class16383"));
  }
}

TEST(AtomTable, ATableOfPlainNamesKeepsThemAllAndDropsACrashedWritersLine) {
  std::string folder = Folder("plain");
  // One name per line, as tables were written before class names could be
  // released; the last line was never finished.
  WriteTable(folder, "Alpha\nBeta\nAfx:5555:0\nGam");
  EXPECT_EQ(RunSteps(folder, "message:beta;class:afx:5555:0;class:Delta;name:c000;name:c003;drop:afx:5555:0;class:Epsilon"),
            (std::vector<std::string>{"c001", "c002", "c003", "Alpha", "Delta", "1", "c004"}));
  // Earlier names were never released: they keep their numbers after the
  // process that used them ends.
  EXPECT_EQ(RunSteps(folder, "name:c002;class:Zeta"), (std::vector<std::string>{"Afx:5555:0", "c003"}));
}

}  // namespace
