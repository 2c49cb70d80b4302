// The connection question asked in network namespaces the test makes (with
// `unshare -n`, as root): only loopback, a running interface with an
// address, and one that is down.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/base/errors.h"
#include "platform/net/wininet.h"
#include "platform/testing/TestEnvironment.h"

namespace {

// Run by the rows below inside the namespace they made: prints the answer.
TEST(ConnectedStateProbe, DISABLED_PrintsTheAnswer) {
  DWORD flags = 0xFFFF;
  const BOOL connected = InternetGetConnectedState(&flags, 0);
  std::printf("answer=%d flags=%lu\n", connected, static_cast<unsigned long>(flags));
}

TEST(ConnectedState, OnlyARunningInterfaceWithAnAddressBesidesLoopbackConnects) {
  int status = 0;
  qmv::testing::RunAndCapture("unshare -n true 2>&1", &status);
  if (status != 0) GTEST_SKIP() << "network namespaces need root here";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string probe =
      "'" + self + "' --gtest_also_run_disabled_tests --gtest_filter=ConnectedStateProbe.DISABLED_PrintsTheAnswer";
  const std::string veth = "ip link add q0 type veth peer name q1 && ip addr add 10.77.0.1/24 dev q0 && ";
  struct Case {
    const char* name;
    std::string setup;
    const char* answer;
  } cases[] = {
      {"loopback only", "ip link set lo up && ", "answer=0 flags=0"},
      {"a running interface", veth + "ip link set q1 up && ip link set q0 up && ", "answer=1 flags=66"},
      {"an interface that is down", veth, "answer=0 flags=0"},
  };
  for (const Case& c : cases) {
    const std::string output =
        qmv::testing::RunAndCapture("unshare -n sh -c \"" + c.setup + "exec " + probe + "\" 2>&1", &status);
    EXPECT_EQ(status, 0) << c.name << "\n" << output;
    EXPECT_NE(output.find(c.answer), std::string::npos) << c.name << "\n" << output;
  }
}

TEST(ConnectedState, AReservedValueIsRefused) {
  DWORD flags = 0xFFFF;
  SetLastError(0);
  EXPECT_FALSE(InternetGetConnectedState(&flags, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(flags, 0u);
  // Without a place for the flags the question is still answered.
  DWORD withFlags = 0;
  EXPECT_EQ(InternetGetConnectedState(nullptr, 0), InternetGetConnectedState(&withFlags, 0));
}

}  // namespace
