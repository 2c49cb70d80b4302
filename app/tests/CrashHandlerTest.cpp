// The crash handler: the filter's message and outcome for exceptions handed
// to it here, and whole crashes in child processes (the report file, the
// message, how the process ends).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/CrashHandler.h"
#include "app/Edition.h"
#include "app/VendrakeApp.h"
#include "platform/base/utf.h"
#include "platform/diag/errhandlingapi.h"
#include "platform/modules/libloaderapi.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using qmv::platform::Utf8ToWide;
using qmv::platform::WideToUtf8;

std::wstring LibraryPath(const char* name) { return Utf8ToWide(std::string(QMV_CRASH_LIBRARIES) + "/" + name); }

// The library is left loaded on purpose of use: the returned address must still lie in a mapped
// module when the filter looks it up. Null means that the library or its export was not found.
void* LibraryAddress(const char* name) {
  HMODULE library = LoadLibraryW(LibraryPath(name).c_str());
  if (!library) return nullptr;
  auto inside = reinterpret_cast<void* (*)()>(GetProcAddress(library, "AddressInsideLibrary"));
  return inside ? inside() : nullptr;
}

// ------------------------------------------------------------ crashing children

__attribute__((noinline)) void CrashByNullWrite() { *static_cast<volatile int*>(nullptr) = 7; }

__attribute__((noinline)) void CrashByExecute() {
  // The volatile pointer is read at run time, so the compiler can't see that the call goes to null
  // and drop or change it.
  void (*volatile nowhere)() = nullptr;
  nowhere();
}

__attribute__((noinline)) int CrashByDivision() {
  // Volatile operands keep the division from being folded away; the processor itself has to raise
  // the fault.
  volatile int zero = 0;
  volatile int one = 1;
  return one / zero;
}

volatile bool g_deepEnough = false;  // never set: the recursion runs into the guard page

__attribute__((noinline)) int CrashByRecursion(int depth) {
  if (g_deepEnough) return depth;
  // Volatile keeps the 512 bytes in each frame, so the stack fills at a steady rate.
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  // Adding to the result after the call keeps this from being a tail call, which could turn the
  // recursion into a loop that never uses up the stack.
  return CrashByRecursion(depth + 1) + frame[0];
}

__attribute__((noinline)) void CrashByUncaughtException() { throw std::runtime_error("nobody catches this"); }

DWORD WINAPI OverflowingThread(LPVOID) { return static_cast<DWORD>(CrashByRecursion(0)); }

void CrashOnAnotherThread() {
  HANDLE thread = CreateThread(nullptr, 0, &OverflowingThread, nullptr, 0, nullptr);
  if (thread) WaitForSingleObject(thread, INFINITE);
  // Reached only if the thread did not bring the process down. The exit codes 90 to 93 differ from
  // the low byte of each expected exception code, so a crash that failed to happen can't pass for
  // a real one.
  _exit(92);
}

// A thread of the standard library, which the layer did not start.
void CrashOnAStandardThread() {
  // The join keeps the process alive until the new thread has overflowed its own stack.
  std::thread([] { CrashByRecursion(0); }).join();
  _exit(93);
}

void CrashInLibrary() {
  // The file name matters: the driver hint in the message is chosen by the name of the faulting
  // module.
  HMODULE library = LoadLibraryW(LibraryPath("nvwgf2umx.dll").c_str());
  auto crash = library ? reinterpret_cast<void (*)()>(GetProcAddress(library, "CrashInsideLibrary")) : nullptr;
  if (crash) crash();
  _exit(90);  // the library was not there: not the crash asked for
}

// A child run of this program: QMV_CRASH_CASE names the crash, QMV_CRASH_DIR
// the report folder. It never returns.
[[noreturn]] void RunCrashChild(const std::string& kind) {
  // No core file is wanted from the child that ends by its signal.
  rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  qmv::platform::SetCrashReportFolder(Utf8ToWide(std::getenv("QMV_CRASH_DIR")).c_str());
  std::unique_ptr<CVendrakeApp> app;
  // Only this case needs an app object. It is held by the outer pointer so that it still exists,
  // with its closing mark set, when the crash arrives.
  if (kind == "closing") {
    app = std::make_unique<CVendrakeApp>();
    app->m_bClosing = true;
  }
  // Installed after the report folder and the app are ready, because the crash follows at once.
  SetUnhandledExceptionFilter(&CrashReportFilter);
  if (kind == "null-write" || kind == "closing") CrashByNullWrite();
  if (kind == "execute") CrashByExecute();
  if (kind == "division") CrashByDivision();
  if (kind == "stack-overflow") CrashByRecursion(0);
  if (kind == "uncaught") CrashByUncaughtException();
  if (kind == "library") CrashInLibrary();
  if (kind == "thread-overflow") CrashOnAnotherThread();
  if (kind == "std-thread-overflow") CrashOnAStandardThread();
  // An unknown kind, or a crash function that returned, ends here with a code of its own.
  _exit(91);
}

// This initializer runs before main, so a child crashes without starting the test framework. In
// the parent the variable is not set and the value is simply false.
const bool kChild = [] {
  if (const char* kind = std::getenv("QMV_CRASH_CASE")) RunCrashChild(kind);
  return false;
}();

struct ChildResult {
  // The raw status from waitpid, to be read with the WIF macros. It stays 0, which reads as a
  // normal exit, if the child could not be started.
  int status = 0;
  std::string report;                 // the report file's text
  std::string reportName;             // its file name
  std::vector<std::string> messages;  // message boxes shown (answers log lines)
};

// Starts this same program again with the crash named in its environment, waits for it to end,
// then gathers what it left in the folder. A file that was not written leaves its member empty,
// which the tests check.
ChildResult RunChild(const std::string& kind, const fs::path& dir) {
  fs::create_directories(dir);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back("QMV_CRASH_CASE=" + kind);
  env.push_back("QMV_CRASH_DIR=" + dir.string());
  env.push_back("QMV_ANSWERS_LOG=" + (dir / "answers.log").string());
  std::vector<char*> envp;
  // These pointers lead into the strings of env, so nothing may be added to env from here until
  // the spawn has been made.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  // A filter that matches no test: should the child get past its crash hook, it would run nothing
  // instead of starting children of its own.
  std::string filter = "--gtest_filter=NoTestRunsInAChild";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = 0;
  ChildResult result;
  if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return result;
  // The files are read only after the child has ended, so the report and the log are complete.
  waitpid(pid, &result.status, 0);
  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    // The process id in the name picks out this child's report from any left in the folder by
    // earlier runs.
    if (name.rfind("crash-", 0) == 0 && name.find("-" + std::to_string(pid) + ".txt") != std::string::npos) {
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      result.report = text.str();
      result.reportName = name;
    }
  }
  std::ifstream log(dir / "answers.log");
  for (std::string line; std::getline(log, line);) result.messages.push_back(line);
  return result;
}

std::string ReportField(const std::string& report, const std::string& field) {
  std::smatch match;
  // The field name goes into the pattern as it is, so characters special to regular expressions
  // would act as such. An absent field and an empty one both give an empty string.
  std::regex line("(^|\n)" + field + ": ([^\n]*)");
  return std::regex_search(report, match, line) ? match[2].str() : std::string();
}

// The first frame "#0 0x... <module>+0x<offset>" as (module, offset).
std::pair<std::string, std::string> FirstFrame(const std::string& report) {
  std::smatch match;
  // The module part is greedy and takes everything up to the last "+0x", so a path may itself
  // contain a plus sign.
  std::regex frame("\n#0 0x[0-9A-F]+ ([^\n]+)\\+(0x[0-9A-F]+)\n");
  if (!std::regex_search(report, match, frame)) return {};
  return {match[1].str(), match[2].str()};
}

std::string FunctionAt(const std::string& module, const std::string& offset) {
  int status = 0;
  // With -f the tool prints the function name on the first line and the source position after it;
  // only the first is kept. Error output is merged in, so a failed lookup shows up in the failed
  // check's message.
  std::string out = qmv::testing::RunAndCapture("eu-addr2line -f -C -e '" + module + "' " + offset + " 2>&1", &status);
  return out.substr(0, out.find('\n'));
}

struct CrashCase {
  const char* kind;
  DWORD code;
  bool passedOn;             // ends by the signal (pass on), else exits with the code
  const char* access;        // the access kind, or null
  const char* function;      // what the first frame must name, or null
  const char* messagePiece;  // in the message box
};

class CrashChildTest : public ::testing::TestWithParam<CrashCase> {};

// Runs one crash in a child and checks how it ended, then the report, then the message. The ending
// comes first because a child that never crashed would make the other checks meaningless.
TEST_P(CrashChildTest, ReportMessageAndEnd) {
  const CrashCase& c = GetParam();
  fs::path dir = qmv::testing::MakeTestDir(std::string("crash-") + c.kind);
  ChildResult child = RunChild(c.kind, dir);
  if (c.passedOn) {
    ASSERT_TRUE(WIFSIGNALED(child.status)) << child.status;
    // A passed-on exception falls through to the system's default action, so the parent sees the
    // original signal.
    EXPECT_EQ(WTERMSIG(child.status), SIGSEGV);
  } else {
    ASSERT_TRUE(WIFEXITED(child.status)) << child.status;
    // An exit status carries only the low 8 bits: 0xC0000094 arrives as 0x94, or 148.
    EXPECT_EQ(WEXITSTATUS(child.status), static_cast<int>(c.code & 0xFF));
  }
  ASSERT_FALSE(child.report.empty()) << "no report in " << dir;
  EXPECT_TRUE(std::regex_match(child.reportName, std::regex(R"(crash-\d{8}-\d{6}-\d+\.txt)"))) << child.reportName;
  char code[16];
  std::snprintf(code, sizeof(code), "0x%08X", c.code);
  EXPECT_EQ(ReportField(child.report, "Exception code"), code);
  if (c.access) {
    EXPECT_EQ(ReportField(child.report, "Access"), c.access);
    // Each row with an access kind touches address 0. A new row that faults elsewhere would need
    // its own expected address.
    EXPECT_EQ(ReportField(child.report, "Fault address"), "0x0000000000000000");
  }
  EXPECT_FALSE(ReportField(child.report, "Thread").empty());
  EXPECT_TRUE(std::regex_search(child.report, std::regex("\nRIP=0x[0-9A-F]{16}\n")));
  EXPECT_TRUE(std::regex_search(child.report, std::regex("\nModules:\n0x[0-9A-F]{16} /[^\n]* build-id [0-9a-f]+\n")));
  EXPECT_TRUE(std::regex_search(child.report, std::regex("\nStack from 0x[0-9A-F]{16}, [1-9][0-9]* bytes:\n")));
  // Two rows name no function: a jump to null leaves the instruction pointer outside any function,
  // and an uncaught exception is not tied to a function by this test.
  if (c.function) {
    auto [module, offset] = FirstFrame(child.report);
    ASSERT_FALSE(module.empty()) << child.report.substr(0, 4000);
    EXPECT_NE(FunctionAt(module, offset).find(c.function), std::string::npos)
        << module << "+" << offset << " is " << FunctionAt(module, offset);
  }
  // Exactly one box, also when the crash was on a second thread.
  ASSERT_EQ(child.messages.size(), 1u);
  const std::string& shown = child.messages[0];
  // A match at position 0 makes this a prefix test. A log line holds the kind, the title and the
  // text, separated by tabs.
  EXPECT_EQ(
      shown.rfind("messagebox\tUnexpected error\tAn error has occurred. QMV-SENQ will close now.  Exception: ", 0), 0u)
      << shown;
  EXPECT_NE(shown.find(c.messagePiece), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, CrashChildTest,
    ::testing::Values(
        CrashCase{"null-write", 0xC0000005, false, "write", "CrashByNullWrite",
                  "Exception: ACCESS VIOLATION  Crashing module: "},
        CrashCase{"execute", 0xC0000005, false, "execute", nullptr, "tried to execute memory at address 0x0"},
        CrashCase{"division", 0xC0000094, false, nullptr, "CrashByDivision", "Exception: INT DIVIDE BY ZERO"},
        CrashCase{"stack-overflow", 0xC00000FD, false, nullptr, "CrashByRecursion", "Exception: STACK OVERFLOW"},
        CrashCase{"thread-overflow", 0xC00000FD, false, nullptr, "CrashByRecursion", "Exception: STACK OVERFLOW"},
        CrashCase{"std-thread-overflow", 0xC00000FD, false, nullptr, "CrashByRecursion", "Exception: STACK OVERFLOW"},
        CrashCase{"uncaught", 0xE06D7363, false, nullptr, nullptr, "Exception: UNDEFINED C++ EXCEPTION"},
        CrashCase{"library", 0xC0000005, true, "write", "CrashInsideLibrary",
                  "This crash was caused by a fault in the NVIDIA graphics driver."}),
    [](const ::testing::TestParamInfo<CrashCase>& info) {
      std::string name = info.param.kind;
      // Test names may hold only letters, digits and underscores, so "stack-overflow" becomes
      // "stackoverflow". The names must still differ once the dashes are gone.
      name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
      return name;
    });

TEST(CrashChild, ACrashWhileClosingEndsSilently) {
  fs::path dir = qmv::testing::MakeTestDir("crash-closing");
  ChildResult child = RunChild("closing", dir);
  ASSERT_TRUE(WIFEXITED(child.status)) << child.status;
  // The low byte of 0xC0000005. Closing silences the message box only; the report is still
  // written.
  EXPECT_EQ(WEXITSTATUS(child.status), 0x05);
  EXPECT_TRUE(child.messages.empty());
  EXPECT_FALSE(child.report.empty());
}

// ------------------------------------------------------------ the filter itself

class CrashFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = qmv::testing::MakeTestDir("crash-filter") / "answers.log";
    // An old log would let LastMessage return text from an earlier run.
    fs::remove(log_);
    setenv("QMV_ANSWERS_LOG", log_.c_str(), 1);
  }
  // The variable acts on the whole process, so it is removed before other tests run.
  void TearDown() override { unsetenv("QMV_ANSWERS_LOG"); }

  // Messages are appended, so the last line belongs to the latest filter call. Without a log the
  // result is empty.
  std::string LastMessage() {
    std::ifstream in(log_);
    std::string line, last;
    while (std::getline(in, line)) last = line;
    return last;
  }

  fs::path log_;
};

// Hands the filter an exception that never happened. The stack context is the real one of this
// call, while the code and address are free to choose, so the faulting module can be varied apart
// from the trace. The parameters are the access kind (0 read, 1 write, 8 execute) and then the
// address touched; the record has room for 15.
__attribute__((noinline)) LONG Filter(DWORD code, void* address, std::vector<ULONG_PTR> parameters) {
  CONTEXT context;
  RtlCaptureContext(&context);
  EXCEPTION_RECORD record{};
  record.ExceptionCode = code;
  record.ExceptionAddress = address;
  record.NumberParameters = static_cast<DWORD>(parameters.size());
  std::copy(parameters.begin(), parameters.end(), record.ExceptionInformation);
  EXCEPTION_POINTERS pointers{&record, &context};
  return CrashReportFilter(&pointers);
}

// The stack-trace rows of the hint table look for a function of this name in
// the trace.
extern "C" __attribute__((noinline)) LONG vapoursynth_filter_probe(void* address) {
  LONG result = Filter(0xC0000005, address, {0, 0x10});
  // Work after the call prevents a tail call, which would remove this frame, and with it the
  // function name the test needs, from the trace.
  asm volatile("");
  return result;
}

TEST_F(CrashFilterTest, OutcomeAndMessageFollowTheFaultingModule) {
  void* nvidia = LibraryAddress("nvwgf2umx.dll");
  void* kernelBase = LibraryAddress("KernelBase.dll");
  // A failed load gives null, and a null address is a case of its own below: it would be reported
  // as having no module.
  ASSERT_TRUE(nvidia && kernelBase);
  void* own = reinterpret_cast<void*>(&Filter);
  struct Case {
    const char* name;
    DWORD code;
    void* address;
    std::vector<ULONG_PTR> parameters;
    LONG outcome;
    // Each piece must be in the message and each absent text must not. The hints begin with "This
    // crash", so its absence shows that no row of the hint table matched.
    std::vector<std::string> pieces;  // in the message
    std::vector<std::string> absent;
  } cases[] = {
      {"own module, read",
       0xC0000005,
       own,
       {0, 0x1234},
       EXCEPTION_EXECUTE_HANDLER,
       {"Exception: ACCESS VIOLATION  Crashing module: z:\\", "\\qmv_app_crash_tests Offset: 0x",
        "tried to read memory at address 0x1234", "  Stack trace: "},
       {"This crash"}},
      {"execute", 0xC0000005, own, {8, 0}, EXCEPTION_EXECUTE_HANDLER, {"tried to execute memory at address 0x0"}, {}},
      {"unknown access kind",
       0xC0000005,
       own,
       {2, 0x40},
       EXCEPTION_EXECUTE_HANDLER,
       {"tried to [UNKNOWN] memory at address 0x40"},
       {}},
      {"NVIDIA driver",
       0xC0000005,
       nvidia,
       {1, 0},
       EXCEPTION_CONTINUE_SEARCH,
       {"\\nvwgf2umx.dll Offset: 0x", "tried to write memory",
        " This crash was caused by a fault in the NVIDIA graphics driver. If this happens often, then you should "
        "install a different version of their driver."},
       {}},
      {"no module",
       0xC0000094,
       nullptr,
       {},
       EXCEPTION_EXECUTE_HANDLER,
       {"Exception: INT DIVIDE BY ZERO  Crashing module: [UNKNOWN] Offset: 0x"},
       {"tried to", "This crash"}},
      {"unlisted code", 0x12345678, own, {}, EXCEPTION_EXECUTE_HANDLER, {"Exception: 0x12345678  Crashing"}, {}},
      // kernelbase.dll without either text in the trace: the later rows are
      // tested, none matches.
      {"kernelbase alone",
       0xE06D7363,
       kernelBase,
       {},
       EXCEPTION_EXECUTE_HANDLER,
       {"UNDEFINED C++ EXCEPTION", "\\kernelbase.dll Offset"},
       {"This crash"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Filter(c.code, c.address, c.parameters), c.outcome);
    // Read straight after the filter call, before the next case adds its line.
    std::string message = LastMessage();
    for (const std::string& piece : c.pieces)
      EXPECT_NE(message.find(piece), std::string::npos) << piece << "\n" << message;
    for (const std::string& piece : c.absent)
      EXPECT_EQ(message.find(piece), std::string::npos) << piece << "\n" << message;
  }

  // In kernelbase.dll with "vapoursynth_filter" in the trace.
  EXPECT_EQ(vapoursynth_filter_probe(kernelBase), EXCEPTION_EXECUTE_HANDLER);
  std::string message = LastMessage();
  EXPECT_NE(message.find("vapoursynth_filter_probe"), std::string::npos) << message;
  EXPECT_NE(message.find(" This crash is likely caused by missing VapourSynth runtime or missing C++ runtime "
                         "installation. You can also fix it by removing this external filter in the options."),
            std::string::npos)
      << message;
}

// The second edition's box names the player core.
TEST_F(CrashFilterTest, TheSecondEditionsMessageNamesThePlayerCore) {
  SelectEdition(SecondEdition());
  Filter(0xC0000005, reinterpret_cast<void*>(&Filter), {0, 0x1234});
  // The edition is a process-wide choice, so it goes back to the main one before any check is
  // made.
  SelectEdition(MainEdition());
  const std::string message = LastMessage();
  EXPECT_NE(message.find("\tAn error has occurred. QMV-KX will close now.  Exception: ACCESS VIOLATION"),
            std::string::npos)
      << message;
  EXPECT_EQ(message.find("QMV-SENQ will close"), std::string::npos) << message;
}

TEST_F(CrashFilterTest, TheTraceNamesTheCallersOnceEachAtMostTenLines) {
  CONTEXT context;
  // Captured in the test body itself, so that the test's own function is among the frames and can
  // be looked for by name.
  RtlCaptureContext(&context);
  EXCEPTION_RECORD record{};
  record.ExceptionCode = 0xC0000005;
  EXCEPTION_POINTERS pointers{&record, &context};
  CString trace = FormatCrashStackTrace(&pointers);
  std::string text = WideToUtf8(trace.GetString());
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_FALSE(lines.empty());
  EXPECT_LE(lines.size(), 10u);
  // Only neighbours are compared: repeats in a row are folded, but a function may appear again
  // further down.
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_NE(lines[i], lines[i - 1]);
  EXPECT_NE(text.find("TheTraceNamesTheCallersOnceEachAtMostTenLines"), std::string::npos) << text;
  // A frame without a source line reads "<module, lower case> : <function>() + 0x<distance>".
  EXPECT_TRUE(std::regex_search(text, std::regex(R"((^|\n)qmv_app_crash_tests : [^\n]+\(\) \+ 0x[0-9A-F]+\n)")))
      << text;
}

// A listed code gives its fixed name, while any other falls back to eight upper-case hex digits,
// zero-padded: 0xA becomes "0x0000000A". The missing-dependency code gives both number and name.
TEST(ExceptionNames, CodesAndTheirNames) {
  struct {
    DWORD code;
    const wchar_t* name;
  } cases[] = {
      {0xC0000005, L"ACCESS VIOLATION"},
      {0xC000001D, L"ILLEGAL_INSTRUCTION"},
      {0xC00000FD, L"STACK OVERFLOW"},
      {0xC06D007E, L"0xC06D007E - DEPENDENCY MISSING"},
      {0xE06D7363, L"UNDEFINED C++ EXCEPTION"},
      {0x80000001, L"GUARD PAGE"},
      {0xC0000093, L"FLT UNDERFLOW"},
      {0xdeadbeef, L"0xDEADBEEF"},
      {0x0000000a, L"0x0000000A"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExceptionCodeName(c.code), CString(c.name)) << c.code;
}

TEST(CrashInstall, TheHandlerIsInstalledWithoutADebugger) {
  InstallCrashHandler();
  // Setting a filter returns the one before it, so passing null both reads what was installed and
  // removes it from this process again.
  EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), &CrashReportFilter);
}

}  // namespace
