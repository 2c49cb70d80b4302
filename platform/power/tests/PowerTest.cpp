// The power and session actions: written to a virtual session when one is
// named, else asked of a login manager, here a stand-in on a private bus
// that answers as logind does and remembers what it was asked.
#include "platform/power/power.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/errors.h"
#include "platform/testing/TestEnvironment.h"

namespace {

// A file that does not exist fails to open and gives an empty list, the same as an empty file.
// Line ends are stripped, so the result compares directly with bare words such as "suspend".
std::vector<std::string> LinesOf(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The cases share one log file and depend on their order: each accepted request adds one line to
// what the earlier ones left, and a refused one must leave the file as it was.
TEST(VirtualSession, EachRequestIsWrittenAndForcedOnesAreRefused) {
  const std::filesystem::path folder = qmv::testing::MakeTestDir("virtual-session");
  const std::filesystem::path file = folder / "session.log";
  setenv(qmv::platform::power::kVirtualSessionVariable, file.c_str(), 1);
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    BOOL (*call)();
    bool done;
    DWORD error;  // when refused
    const char* line;
  };
  // Hibernation passes fForce TRUE and must still succeed, since that flag is ignored. EWX_LOGOFF
  // is 0, so EWX_LOGOFF | EWX_FORCEIFHUNG is just 0x10 and has to be taken as a log off.
  const Case cases[] = {
      {"sleep", [] { return SetSystemPowerState(TRUE, FALSE); }, true, 0, "suspend"},
      {"hibernate", [] { return SetSystemPowerState(FALSE, TRUE); }, true, 0, "hibernate"},
      {"shut down",
       [] {
         return InitiateSystemShutdownExW(nullptr, nullptr, 0, FALSE, FALSE,
                                          SHTDN_REASON_FLAG_PLANNED | SHTDN_REASON_MAJOR_APPLICATION);
       },
       true, 0, "poweroff"},
      {"restart", [] { return InitiateSystemShutdownExW(nullptr, nullptr, 0, FALSE, TRUE, 0); }, true, 0, "reboot"},
      {"log off", [] { return ExitWindowsEx(EWX_LOGOFF | EWX_FORCEIFHUNG, 0); }, true, 0, "logoff"},
      {"power off", [] { return ExitWindowsEx(EWX_POWEROFF, 0); }, true, 0, "poweroff"},
      {"lock", [] { return LockWorkStation(); }, true, 0, "lock"},
      // Other programs are never closed without being asked.
      {"forced shut down", [] { return InitiateSystemShutdownExW(nullptr, nullptr, 0, TRUE, FALSE, 0); }, false,
       ERROR_ACCESS_DENIED, nullptr},
      {"forced log off", [] { return ExitWindowsEx(EWX_LOGOFF | EWX_FORCE, 0); }, false, ERROR_ACCESS_DENIED, nullptr},
      {"another machine",
       [] {
         // The parameter is not const, so the name needs a writable array; a literal would not
         // convert.
         wchar_t machine[] = L"\\\\elsewhere";
         return InitiateSystemShutdownExW(machine, nullptr, 0, FALSE, FALSE, 0);
       },
       false, ERROR_NOT_SUPPORTED, nullptr},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    // Clears the previous case's code, so that a refusal which sets none shows as 0 and not as a
    // leftover.
    SetLastError(0);
    EXPECT_EQ(c.call() != FALSE, c.done) << c.what;
    if (c.line) expected.push_back(c.line);
    if (!c.done) EXPECT_EQ(GetLastError(), c.error) << c.what;
    // Comparing the whole file each time pins a stray or missing line to the case that caused it.
    EXPECT_EQ(LinesOf(file), expected) << c.what;
  }
  unsetenv(qmv::platform::power::kVirtualSessionVariable);
}

// The login manager's stand-in: answers the questions from a table, grants
// what it is asked and remembers each call with its argument.
class LoginManagerStandIn {
 public:
  explicit LoginManagerStandIn(const std::string& address, std::map<std::string, std::string> may)
      : m_may(std::move(may)) {
    // The steps below are chained, so the first failure skips the rest and this error is filled at
    // most once, as libdbus requires of an error passed in.
    DBusError error;
    dbus_error_init(&error);
    // A private connection, because the destructor closes it and libdbus does not allow closing a
    // shared one. Unlike a connection from dbus_bus_get, it must be registered by hand before it
    // can own a name.
    m_connection = dbus_connection_open_private(address.c_str(), &error);
    if (m_connection && dbus_bus_register(m_connection, &error)) {
      // With this flag set, libdbus would end the whole test process when the bus goes away.
      dbus_connection_set_exit_on_disconnect(m_connection, FALSE);
      // Without queueing, a name that is already taken fails at once instead of leaving this
      // connection waiting behind the owner.
      m_owned = dbus_bus_request_name(m_connection, "org.freedesktop.login1", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) ==
                DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
    }
    dbus_error_free(&error);
    // Started last, when the connection is set up and all members exist, including the lock and
    // list declared after the thread. Without the name there is no thread.
    if (m_owned) m_thread = std::thread([this] { Serve(); });
  }
  ~LoginManagerStandIn() {
    // The order matters: stop the loop, join the thread, and only then close the connection the
    // thread was using. A private connection must be closed before its last reference is dropped.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_connection) {
      dbus_connection_close(m_connection);
      dbus_connection_unref(m_connection);
    }
  }
  // The constructor reports no failure itself, so a test has to check this before it sends
  // requests.
  bool Ready() const { return m_owned; }
  std::vector<std::string> Calls() {
    // Returns a copy made under the lock, since the serving thread may be appending.
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls;
  }
  static constexpr const char* kSessionPath = "/org/freedesktop/login1/session/_37";

 private:
  void Serve() {
    while (!m_stop) {
      // Waits at most 20 ms, which bounds how long the destructor waits for an idle loop to notice
      // m_stop.
      dbus_connection_read_write(m_connection, 20);
      // One read can queue several messages, so the queue is emptied before waiting again. The bus
      // also sends signals, which are dropped unanswered; each popped message is ours to release.
      while (DBusMessage* message = dbus_connection_pop_message(m_connection)) {
        if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL) Answer(message);
        dbus_message_unref(message);
      }
    }
  }
  void Answer(DBusMessage* call) {
    const std::string member = dbus_message_get_member(call);
    const std::string path = dbus_message_get_path(call);
    std::string argument;
    DBusMessageIter it;
    // Only the first argument is looked at, and only a boolean or a 32-bit number is recorded.
    // Suspend called with FALSE becomes "/org/freedesktop/login1 Suspend false"; a call without
    // arguments ends at the member name.
    if (dbus_message_iter_init(call, &it)) {
      if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_BOOLEAN) {
        dbus_bool_t value = FALSE;
        dbus_message_iter_get_basic(&it, &value);
        argument = value ? " true" : " false";
      } else if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_UINT32) {
        dbus_uint32_t value = 0;
        dbus_message_iter_get_basic(&it, &value);
        argument = " " + std::to_string(value);
      }
    }
    {
      // Recorded before the reply is sent, so a caller that has its reply will find the call in
      // Calls().
      std::lock_guard<std::mutex> guard(m_lock);
      m_calls.push_back(path + " " + member + argument);
    }
    DBusMessage* reply = dbus_message_new_method_return(call);
    // A question missing from the table is answered "na". Calls matching neither branch, such as
    // Suspend or Lock, get an empty reply, which counts as success.
    if (member.rfind("Can", 0) == 0) {
      const char* answer = m_may.count(member) ? m_may.at(member).c_str() : "na";
      dbus_message_append_args(reply, DBUS_TYPE_STRING, &answer, DBUS_TYPE_INVALID);
    } else if (member == "GetSessionByPID") {
      const char* session = kSessionPath;
      dbus_message_append_args(reply, DBUS_TYPE_OBJECT_PATH, &session, DBUS_TYPE_INVALID);
    }
    dbus_connection_send(m_connection, reply, nullptr);
    dbus_connection_flush(m_connection);
    dbus_message_unref(reply);
  }

  DBusConnection* m_connection = nullptr;
  bool m_owned = false;
  // Filled before the thread starts and only read afterwards, so it needs no lock.
  std::map<std::string, std::string> m_may;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  // Guards m_calls alone.
  std::mutex m_lock;
  std::vector<std::string> m_calls;
};

class LoginManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int status = 0;
    // The daemon forks into the background, so the command returns while the bus keeps running;
    // both values arrive on standard output.
    std::istringstream lines(
        qmv::testing::RunAndCapture("dbus-daemon --session --fork --print-address=1 --print-pid=1", &status));
    for (std::string line; std::getline(lines, line);) {
      // An empty line would pass the digits test below and reset the process id to 0.
      if (line.empty()) continue;
      // The lines are told apart by content, not order: "4711" is the process id, anything with a
      // non-digit is the address.
      if (line.find_first_not_of("0123456789") == std::string::npos)
        m_daemon = std::atoi(line.c_str());
      else
        m_address = line;
    }
    ASSERT_FALSE(m_address.empty());
    // Never the machine's own session: only the private bus is asked.
    unsetenv(qmv::platform::power::kVirtualSessionVariable);
    setenv(qmv::platform::power::kLoginBusVariable, m_address.c_str(), 1);
  }
  void TearDown() override {
    unsetenv(qmv::platform::power::kLoginBusVariable);
    // A process id of 0 would signal the test's own process group.
    if (m_daemon > 0) kill(m_daemon, SIGTERM);
  }
  std::string m_address;
  pid_t m_daemon = 0;
};

TEST_F(LoginManagerTest, OnlyWhatTheUserMayIsAskedForAndNeverInteractively) {
  // A local object, so it leaves the bus before TearDown ends the daemon.
  LoginManagerStandIn manager(
      m_address, {{"CanSuspend", "yes"}, {"CanHibernate", "challenge"}, {"CanPowerOff", "no"}, {"CanReboot", "yes"}});
  ASSERT_TRUE(manager.Ready());
  const std::string m = "/org/freedesktop/login1 ";
  const std::string session = std::string(LoginManagerStandIn::kSessionPath) + " ";
  const std::string pid = std::to_string(getpid());
  struct Case {
    const char* what;
    BOOL (*call)();
    bool done;
    DWORD error;
    std::vector<std::string> calls;
  };
  // Only "yes" leads to a second call; "challenge" and "no" must stop after the question. The
  // "false" after Suspend and Reboot is logind's interactive argument. Locking and logging off
  // first look up the session by this process's id, then act on the returned path.
  const Case cases[] = {
      {"sleep", [] { return SetSystemPowerState(TRUE, FALSE); }, true, 0, {m + "CanSuspend", m + "Suspend false"}},
      // A password would be asked for: refused without asking.
      {"hibernate", [] { return SetSystemPowerState(FALSE, FALSE); }, false, ERROR_ACCESS_DENIED, {m + "CanHibernate"}},
      {"shut down", [] { return InitiateSystemShutdownExW(nullptr, nullptr, 0, FALSE, FALSE, 0); }, false,
       ERROR_ACCESS_DENIED, {m + "CanPowerOff"}},
      {"restart", [] { return ExitWindowsEx(EWX_REBOOT, 0); }, true, 0, {m + "CanReboot", m + "Reboot false"}},
      {"lock", [] { return LockWorkStation(); }, true, 0, {m + "GetSessionByPID " + pid, session + "Lock"}},
      {"log off", [] { return ExitWindowsEx(EWX_LOGOFF, 0); }, true, 0, {m + "GetSessionByPID " + pid, session + "Terminate"}},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(c.call() != FALSE, c.done) << c.what;
    if (!c.done) EXPECT_EQ(GetLastError(), c.error) << c.what;
    // Refused cases add to the list too, because their question was still asked.
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(manager.Calls(), expected) << c.what;
  }
}

TEST_F(LoginManagerTest, WithoutAManagerTheRequestFailsAsNotSupported) {
  // The bus is there, the login manager is not.
  SetLastError(0);
  EXPECT_FALSE(SetSystemPowerState(TRUE, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_FALSE(LockWorkStation());
}

}  // namespace
