// Privileges of the process token as the thread's capabilities, and the I/O
// priority and the priority class that every thread of the process takes.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/base/handles.h"
#include "platform/modules/libloaderapi.h"
#include "platform/threads/privileges.h"
#include "platform/threads/processthreadsapi.h"

namespace {

// Compares privilege and priority calls with what the kernel reports through direct system calls.
// Linux keeps capabilities, nice values and I/O priorities per thread, so a test that gives up a
// capability does it on a thread of its own or in a forked child, and the tests of process-wide
// effects keep a WaitingThread beside the caller and check both. ThreadCapabilities reads the
// calling thread's sets when constructed; Drop and ClearEffective change one bit and write the
// sets back. A thread cannot regain a capability dropped from its permitted set, so the place and
// order of these steps matter.
struct ThreadCapabilities {
  // Version 3 spreads each set over two 32-bit words, hence the array of two below; the 0 selects
  // the calling thread.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  ThreadCapabilities() { syscall(SYS_capget, &header, data); }
  // The quotient picks the word and the remainder the bit: capability 40 would be bit 8 of word 1.
  bool Permitted(int cap) const { return data[cap / 32].permitted & (1u << (cap % 32)); }
  bool Effective(int cap) const { return data[cap / 32].effective & (1u << (cap % 32)); }
  // Dropping a capability is open to every thread.
  static void Drop(int cap) {
    ThreadCapabilities caps;
    caps.data[cap / 32].permitted &= ~(1u << (cap % 32));
    // The effective set must stay within the permitted one, so the kernel would refuse the change
    // if this bit were left set.
    caps.data[cap / 32].effective &= ~(1u << (cap % 32));
    caps.data[cap / 32].inheritable &= ~(1u << (cap % 32));
    ASSERT_EQ(syscall(SYS_capset, &caps.header, caps.data), 0);
  }
  // The permitted bit stays, so the thread may raise the capability again. That is the state of a
  // privilege held but not enabled.
  static void ClearEffective(int cap) {
    ThreadCapabilities caps;
    caps.data[cap / 32].effective &= ~(1u << (cap % 32));
    ASSERT_EQ(syscall(SYS_capset, &caps.header, caps.data), 0);
  }
};

// Enables one privilege; the last error after the call.
DWORD Enable(LPCWSTR name) {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
  TOKEN_PRIVILEGES privileges{};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  EXPECT_TRUE(LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid));
  // Returns TRUE even when the privilege is not held; just the last error shows
  // ERROR_NOT_ALL_ASSIGNED. It is therefore saved before CloseHandle, which could change it.
  EXPECT_TRUE(AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr));
  const DWORD error = GetLastError();
  CloseHandle(token);
  return error;
}

// Runs `body` on a thread of its own, whose capabilities it may change.
template <class Body>
void OnOwnThread(Body body) {
  std::thread([&] { body(); }).join();
}

TEST(Privileges, NamesHaveWindowsIdentifiers) {
  struct Case {
    const wchar_t* name;
    DWORD luid;
  };
  // The lower-case entry checks that names are matched without regard to case.
  const Case cases[] = {{L"SeIncreaseBasePriorityPrivilege", 14}, {L"seshutdownprivilege", 19}, {SE_DEBUG_NAME, 20}};
  for (const Case& c : cases) {
    // Filled with 99 so that the checks prove both halves were written, the zero in HighPart
    // included.
    LUID luid{99, 99};
    EXPECT_TRUE(LookupPrivilegeValueW(nullptr, c.name, &luid));
    EXPECT_EQ(luid.LowPart, c.luid);
    EXPECT_EQ(luid.HighPart, 0);
  }
  LUID luid{};
  EXPECT_FALSE(LookupPrivilegeValueW(nullptr, L"SeNoSuchPrivilege", &luid));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SUCH_PRIVILEGE));
  HANDLE token = nullptr;
  EXPECT_FALSE(OpenProcessToken(nullptr, TOKEN_QUERY, &token));
  EXPECT_EQ(token, nullptr);
}

TEST(Privileges, OnlyAHeldPrivilegeIsEnabled) {
  OnOwnThread([] {
    // Not held: the capability is gone from this thread.
    ThreadCapabilities::Drop(CAP_SYS_NICE);
    EXPECT_EQ(Enable(SE_INC_BASE_PRIORITY_NAME), static_cast<DWORD>(ERROR_NOT_ALL_ASSIGNED));
    // The refused call must not have brought the dropped capability back.
    EXPECT_FALSE(ThreadCapabilities().Effective(CAP_SYS_NICE));
    // Shutting down is the session's decision: always held.
    EXPECT_EQ(Enable(SE_SHUTDOWN_NAME), static_cast<DWORD>(ERROR_SUCCESS));
  });
  OnOwnThread([] {
    // Whether the tests run with this capability depends on the machine. Without it just the
    // refusal can be checked, and the return leaves this lambda alone.
    if (!ThreadCapabilities().Permitted(CAP_SYS_PTRACE)) {
      EXPECT_EQ(Enable(SE_DEBUG_NAME), static_cast<DWORD>(ERROR_NOT_ALL_ASSIGNED));
      return;
    }
    // Held but not enabled, then enabled.
    ThreadCapabilities::ClearEffective(CAP_SYS_PTRACE);
    EXPECT_EQ(Enable(SE_DEBUG_NAME), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(ThreadCapabilities().Effective(CAP_SYS_PTRACE));
  });
}

// The 1 is the kernel's selector for a single process or thread id, and an id of 0 means the
// calling thread.
int IoPriorityOf(pid_t thread) { return static_cast<int>(syscall(SYS_ioprio_get, 1, thread)); }

using SetInformation = NTSTATUS (*)(HANDLE, ULONG, PVOID, ULONG);

// Looks the function up by name at run time and gives null if the module or the export is not
// found, so callers assert the result before using it.
SetInformation FindSetter() {
  HMODULE ntdll = LoadLibraryW(L"ntdll.dll");
  return ntdll ? reinterpret_cast<SetInformation>(GetProcAddress(ntdll, "NtSetInformationProcess")) : nullptr;
}

// A thread that exists before the priority is set, and waits to be let go.
class WaitingThread {
 public:
  // Returns once the new thread has published its id. The predicate on tid_ covers both orders:
  // the thread may have notified before this wait begins. The id does not change afterwards, so
  // Tid can read it without the lock.
  WaitingThread()
      : thread_([this] {
          std::unique_lock lock(mutex_);
          tid_ = static_cast<pid_t>(syscall(SYS_gettid));
          changed_.notify_all();
          changed_.wait(lock, [this] { return done_; });
        }) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return tid_ != 0; });
  }
  // The flag is set under the mutex so that the thread cannot miss it between testing and
  // sleeping. The join is needed because destroying a std::thread that is still joinable ends the
  // program.
  ~WaitingThread() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  pid_t Tid() const { return tid_; }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  pid_t tid_ = 0;
  bool done_ = false;
  // Declared last because members are constructed in order: the mutex, the condition variable and
  // both values must exist before the thread that uses them starts.
  std::thread thread_;
};

// Linux keeps the class above bit 13 and the level below it, so Io(2, 7) is 16384 + 7 = 16391.
constexpr int Io(int ioClass, int level) { return ioClass << 13 | level; }

TEST(IoPriority, EveryThreadOfTheProcessTakesIt) {
  const SetInformation set = FindSetter();
  ASSERT_NE(set, nullptr);
  // Started before the first call, so the setting has to reach a thread that already exists.
  WaitingThread other;
  const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  const int before = IoPriorityOf(self);
  struct Case {
    ULONG value;
    int ioPriority;  // Linux class and level
  };
  // The repeated first row checks the way back from the idle class and leaves the level that the
  // refused request below must not change.
  const Case cases[] = {{1, Io(2, 7)}, {0, Io(3, 0)}, {1, Io(2, 7)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ULONG value = c.value;
    EXPECT_EQ(set(GetCurrentProcess(), ProcessIoPriority, &value, sizeof value), 0);
    EXPECT_EQ(IoPriorityOf(self), c.ioPriority);
    EXPECT_EQ(IoPriorityOf(other.Tid()), c.ioPriority);
  }
  // High is the real-time class, which needs the privilege: without it the
  // call fails and nothing changes.
  OnOwnThread([&] {
    ThreadCapabilities::Drop(CAP_SYS_NICE);
    // Linux accepts either of the two capabilities for the real-time class, so both have to go.
    // They are lost on this helper thread alone.
    ThreadCapabilities::Drop(CAP_SYS_ADMIN);
    ULONG high = 3;
    EXPECT_EQ(set(GetCurrentProcess(), ProcessIoPriority, &high, sizeof high), static_cast<NTSTATUS>(0xC0000061L));
  });
  EXPECT_EQ(IoPriorityOf(self), Io(2, 7));
  EXPECT_EQ(IoPriorityOf(other.Tid()), Io(2, 7));
  ULONG high = 3;
  const NTSTATUS raised = set(GetCurrentProcess(), ProcessIoPriority, &high, sizeof high);
  // The test thread kept its capabilities, so the answer depends on how the tests are run; both
  // outcomes are accepted, each with its own check.
  if (raised == 0) {
    EXPECT_EQ(IoPriorityOf(self), Io(1, 7));
    EXPECT_EQ(IoPriorityOf(other.Tid()), Io(1, 7));
  } else {
    EXPECT_EQ(raised, static_cast<NTSTATUS>(0xC0000061L));
  }
  ULONG normal = 2;
  EXPECT_EQ(set(GetCurrentProcess(), ProcessIoPriority, &normal, sizeof normal), 0);
  // Setting normal must bring back the value read at the start, which also leaves the process as
  // the test found it.
  EXPECT_EQ(IoPriorityOf(self), before);
}

TEST(IoPriority, WrongRequestsAreRefused) {
  const SetInformation set = FindSetter();
  ASSERT_NE(set, nullptr);
  ULONG value = 1;
  // Holds a valid value in 8 bytes where 4 are expected, so the length is the one thing wrong with
  // that row.
  ULONGLONG wide = 1;
  // One above high, which is 3.
  ULONG critical = 4;
  struct Case {
    const char* name;
    ULONG informationClass;
    PVOID information;
    ULONG length;
    NTSTATUS status;
  };
  const Case cases[] = {
      {"other class", 0x12, &value, sizeof value, static_cast<NTSTATUS>(0xC0000003L)},
      {"wrong length", ProcessIoPriority, &wide, sizeof wide, static_cast<NTSTATUS>(0xC0000004L)},
      {"beyond high", ProcessIoPriority, &critical, sizeof critical, static_cast<NTSTATUS>(0xC000000DL)},
  };
  const int before = IoPriorityOf(0);
  for (const Case& c : cases) {
    EXPECT_EQ(set(GetCurrentProcess(), c.informationClass, c.information, c.length), c.status) << c.name;
  }
  EXPECT_EQ(IoPriorityOf(0), before);
}

int NiceOf(pid_t thread) {
  // -1 is a valid nice value as well as the error return, so errno is cleared first and decides.
  // The 100 lies outside the range from -20 to 19 and cannot match a real value.
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
  return errno == 0 ? nice : 100;
}

pid_t SelfTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// Nice values stop at the ends of their range: a start of 5 plus 19 gives 19, not 24.
int Clamped(int nice) { return std::clamp(nice, -20, 19); }

// SetPriorityClass and what it left: its answer, the nice values of the
// calling thread and of `other`, and the class reported.
std::string Step(DWORD priorityClass, pid_t other) {
  const BOOL done = SetPriorityClass(GetCurrentProcess(), priorityClass);
  // Read before the other calls, which could replace it. Starting from nice 0, a change to below
  // normal gives "done 5 5 class 16384".
  const DWORD error = done ? 0 : GetLastError();
  return (done ? std::string("done") : "error " + std::to_string(error)) + " " + std::to_string(NiceOf(SelfTid())) +
         " " + std::to_string(NiceOf(other)) + " class " + std::to_string(GetPriorityClass(GetCurrentProcess()));
}

std::string Expected(const char* answer, int nice, DWORD priorityClass) {
  // The nice value appears twice because the calling thread and the other one must agree.
  return std::string(answer) + " " + std::to_string(nice) + " " + std::to_string(nice) + " class " +
         std::to_string(priorityClass);
}

// Runs `body` in a child process and returns what it wrote: a process that
// lowered its priority without the privilege cannot raise it again.
std::string InChild(const std::function<std::string()>& body) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return "no pipe";
  // The child has a copy of the calling thread only, so a body that needs a second thread must
  // start it itself.
  const pid_t child = fork();
  if (child == 0) {
    close(pipeFds[0]);
    const std::string out = body();
    size_t written = 0;
    // A write may take just part of the text, so the loop goes on from where the last one stopped.
    while (written < out.size()) {
      const ssize_t n = write(pipeFds[1], out.data() + written, out.size() - written);
      if (n <= 0) break;
      written += static_cast<size_t>(n);
    }
    // Leaves without running the exit handlers and static destructors copied from the test
    // process.
    _exit(0);
  }
  // While the parent kept a writing end open, its read loop would never see the end of the data.
  close(pipeFds[1]);
  std::string out;
  char buffer[256];
  ssize_t n;
  while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  // Collected after reading to the end: a child blocked on a full pipe could not exit, and waiting
  // for it first would hang.
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return out;
}

TEST(PriorityClass, WithoutThePrivilegeAProcessMayOnlyGoLower) {
  // Read in the parent, yet it holds for the child too, because fork passes the nice value on.
  const int start = NiceOf(SelfTid());
  const std::string seen = InChild([] {
    // No capability and no room in the nice limit: as a user's process.
    ThreadCapabilities::Drop(CAP_SYS_NICE);
    rlimit limit{};
    getrlimit(RLIMIT_NICE, &limit);
    // The lowest nice value open to an unprivileged process is 20 minus this limit, so 0 leaves no
    // way to raise the priority.
    limit.rlim_cur = 0;
    setrlimit(RLIMIT_NICE, &limit);
    WaitingThread other;
    std::string out;
    for (DWORD priorityClass : {HIGH_PRIORITY_CLASS, REALTIME_PRIORITY_CLASS, BELOW_NORMAL_PRIORITY_CLASS,
                                IDLE_PRIORITY_CLASS, NORMAL_PRIORITY_CLASS})
      out += Step(priorityClass, other.Tid()) + "\n";
    // A thread started now takes its creator's nice value.
    WaitingThread later;
    out += std::to_string(NiceOf(later.Tid())) + "\n";
    return out;
  });
  // With a start of 0, high and real-time are refused and the value stays 0; below normal gives 5
  // and idle 19. Normal is then refused as well, because it would mean going back up, so 19 and
  // the idle class remain. The last line is the nice value of the thread started afterwards.
  const std::string expected =
      Expected("error 1314", start, NORMAL_PRIORITY_CLASS) + "\n" +
      Expected("error 1314", start, NORMAL_PRIORITY_CLASS) + "\n" +
      Expected("done", Clamped(start + 5), BELOW_NORMAL_PRIORITY_CLASS) + "\n" +
      Expected("done", Clamped(start + 19), IDLE_PRIORITY_CLASS) + "\n" +
      Expected("error 1314", Clamped(start + 19), IDLE_PRIORITY_CLASS) + "\n" + std::to_string(Clamped(start + 19)) +
      "\n";
  EXPECT_EQ(seen, expected);
}

TEST(PriorityClass, WithThePrivilegeEveryClassIsReached) {
  WaitingThread other;
  const int start = NiceOf(SelfTid());
  // The distances checked below count from one common start, so both threads must begin at the
  // same value and in the normal class.
  ASSERT_EQ(NiceOf(other.Tid()), start);
  ASSERT_EQ(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
  // Whether this process may raise its priority is the machine's: either way
  // the class and the threads' nice values agree.
  const std::string high = Step(HIGH_PRIORITY_CLASS, other.Tid());
  // Any answer not beginning with "done" means the process may not raise its priority; nothing
  // must have changed then, and the remaining steps would not apply.
  if (high.rfind("done", 0) != 0) {
    EXPECT_EQ(high, Expected("error 1314", start, NORMAL_PRIORITY_CLASS));
    return;
  }
  EXPECT_EQ(high, Expected("done", Clamped(start - 10), HIGH_PRIORITY_CLASS));
  struct Case {
    DWORD priorityClass;
    int distance;
  };
  // Each distance counts from the start and not from the previous class: with a start of 0 the
  // values run -20, -5, 5, 19, -5, 0. Ending on normal puts the process back where later tests
  // expect it.
  const Case cases[] = {{REALTIME_PRIORITY_CLASS, -20},   {ABOVE_NORMAL_PRIORITY_CLASS, -5},
                        {BELOW_NORMAL_PRIORITY_CLASS, 5}, {IDLE_PRIORITY_CLASS, 19},
                        {ABOVE_NORMAL_PRIORITY_CLASS, -5}, {NORMAL_PRIORITY_CLASS, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(Step(c.priorityClass, other.Tid()), Expected("done", Clamped(start + c.distance), c.priorityClass));
}

TEST(PriorityClass, WrongRequestsChangeNothing) {
  WaitingThread other;
  const int start = NiceOf(SelfTid());
  struct Case {
    const char* name;
    HANDLE process;
    DWORD priorityClass;
    DWORD error;
  };
  // A value that stands for some process other than the calling one. The row using it asks for
  // idle, which needs no privilege, so applying it to this process by mistake would show in the
  // nice values.
  const HANDLE otherProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(0x1234));
  const Case cases[] = {
      {"no such class", GetCurrentProcess(), 0x12345, ERROR_INVALID_PARAMETER},
      {"two classes at once", GetCurrentProcess(), HIGH_PRIORITY_CLASS | IDLE_PRIORITY_CLASS, ERROR_INVALID_PARAMETER},
      {"no process", nullptr, HIGH_PRIORITY_CLASS, ERROR_INVALID_HANDLE},
      {"another process", otherProcess, IDLE_PRIORITY_CLASS, ERROR_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(SetPriorityClass(c.process, c.priorityClass));
    EXPECT_EQ(GetLastError(), c.error);
    // Both threads and the reported class are checked after each refusal, so a request applied in
    // part would be noticed.
    EXPECT_EQ(NiceOf(SelfTid()), start);
    EXPECT_EQ(NiceOf(other.Tid()), start);
    EXPECT_EQ(GetPriorityClass(GetCurrentProcess()), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
  }
}

}  // namespace
