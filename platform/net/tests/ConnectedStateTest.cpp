// The connection question: its rule over interface lists the test gives,
// and asked of the system in network namespaces the test makes (with
// `unshare -n` as root, or in a user namespace of its own): only loopback, a
// running interface with an address, and one that is down.
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/net/ConnectedState.h"
#include "platform/net/wininet.h"
#include "platform/testing/TestEnvironment.h"

namespace {

// Run by the rows below inside the namespace they made: prints the answer.
TEST(ConnectedStateProbe, DISABLED_PrintsTheAnswer) {
  DWORD flags = 0xFFFF;
  const BOOL connected = InternetGetConnectedState(&flags, 0);
  std::printf("answer=%d flags=%lu\n", connected, static_cast<unsigned long>(flags));
}

// One entry of getifaddrs' list: an interface's address of one family (an
// AF_PACKET entry stands for the link itself), or none at all.
struct Entry {
  const char* name;
  int family;  // 0: no address
  unsigned flags;
};

TEST(ConnectedState, TheRuleOverTheInterfaceList) {
  constexpr unsigned kLive = IFF_UP | IFF_RUNNING;
  const Entry lo4{"lo", AF_INET, kLive | IFF_LOOPBACK}, lo6{"lo", AF_INET6, kLive | IFF_LOOPBACK};
  struct Case {
    const char* name;
    std::vector<Entry> entries;
    BOOL connected;
  } cases[] = {
      {"no interface", {}, FALSE},
      {"loopback only", {lo4, lo6}, FALSE},
      {"a running interface with IPv4", {lo4, {"eth0", AF_PACKET, kLive}, {"eth0", AF_INET, kLive}}, TRUE},
      {"IPv6 alone", {lo6, {"eth0", AF_INET6, kLive}}, TRUE},
      {"up without a carrier", {lo4, {"eth0", AF_INET, IFF_UP}}, FALSE},
      {"down", {lo4, {"eth0", AF_INET, 0}}, FALSE},
      {"running without an address", {lo4, {"eth0", AF_PACKET, kLive}, {"tun0", 0, kLive}}, FALSE},
      {"a running one after entries without an address", {{"tun0", 0, kLive}, {"eth1", AF_INET, kLive}}, TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<sockaddr_storage> addresses(c.entries.size());
    std::vector<ifaddrs> list(c.entries.size());
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      addresses[i].ss_family = static_cast<sa_family_t>(c.entries[i].family);
      list[i].ifa_name = const_cast<char*>(c.entries[i].name);
      list[i].ifa_flags = c.entries[i].flags;
      list[i].ifa_addr = c.entries[i].family ? reinterpret_cast<sockaddr*>(&addresses[i]) : nullptr;
      list[i].ifa_next = i + 1 < list.size() ? &list[i + 1] : nullptr;
    }
    DWORD flags = 0xFFFF;
    EXPECT_EQ(qmv::platform::net::ConnectedStateOf(list.empty() ? nullptr : list.data(), &flags), c.connected);
    EXPECT_EQ(flags, c.connected ? INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_CONFIGURED : 0u);
    EXPECT_EQ(qmv::platform::net::ConnectedStateOf(list.empty() ? nullptr : list.data(), nullptr), c.connected);
  }
}

TEST(ConnectedState, OnlyARunningInterfaceWithAnAddressBesidesLoopbackConnects) {
  int status = 0;
  // As root a network namespace of its own; as another user one inside a
  // user namespace, where the system allows those.
  std::string unshare = "unshare -n";
  qmv::testing::RunAndCapture(unshare + " true 2>&1", &status);
  if (status != 0) {
    unshare = "unshare -rn";
    qmv::testing::RunAndCapture(unshare + " true 2>&1", &status);
  }
  if (status != 0) GTEST_SKIP() << "network namespaces need root or user namespaces, neither available here";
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
        qmv::testing::RunAndCapture(unshare + " sh -c \"" + c.setup + "exec " + probe + "\" 2>&1", &status);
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
