// A session bus of the test's own: a dbus-daemon started for it and named by
// DBUS_SESSION_BUS_ADDRESS while it lives, so that what the shell says to the
// desktop reaches services the test plays. It starts no service on demand, so
// a desktop program installed on the machine never answers in their place.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

namespace qmv::shell_test {

class PrivateSessionBus {
 public:
  PrivateSessionBus() = default;
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;
  ~PrivateSessionBus() {
    if (m_oldAddress)
      setenv("DBUS_SESSION_BUS_ADDRESS", m_oldAddress->c_str(), 1);
    else if (m_started)
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    Stop();
  }

  // The bus daemon program on PATH; empty when there is none.
  static std::string FindDaemon() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
      std::string candidate = dir + "/dbus-daemon";
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
  }

  // Starts the daemon and names it in the environment; false with the reason.
  bool Start(std::string* why) {
    const std::string daemon = FindDaemon();
    if (daemon.empty()) return *why = "no dbus-daemon program here to start a private session bus", false;
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = tmp && *tmp ? tmp : "/tmp";
    std::string config = folder + "/qmv-session-bus-XXXXXX";
    const int fd = mkstemp(config.data());
    if (fd < 0) return *why = "no room for the bus's configuration", false;
    const std::string text =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:tmpdir=" +
        folder +
        "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
        "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!written) return *why = "the bus's configuration was not written", false;
    const std::string command = daemon + " --config-file=" + config + " --fork --print-address=1 --print-pid=1";
    FILE* out = popen(command.c_str(), "r");
    if (!out) return *why = "the bus daemon did not start", false;
    char line[512];
    while (std::fgets(line, sizeof line, out)) {
      std::string text(line);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      if (text.empty()) continue;
      if (text.find_first_not_of("0123456789") == std::string::npos)
        m_daemon = std::atoi(text.c_str());
      else
        m_address = text;
    }
    pclose(out);
    unlink(config.c_str());
    if (m_address.empty()) return *why = "the bus daemon gave no address", false;
    if (m_daemon <= 0) return *why = "the bus daemon gave no process id", false;
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) m_oldAddress = old;
    setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
    m_started = true;
    return true;
  }

  // Ends the daemon (its address stays named, now leading nowhere).
  void Stop() {
    if (m_daemon > 0) kill(m_daemon, SIGTERM);
    m_daemon = 0;
  }

  const std::string& Address() const { return m_address; }

 private:
  std::string m_address;
  std::optional<std::string> m_oldAddress;
  pid_t m_daemon = 0;
  bool m_started = false;
};

}  // namespace qmv::shell_test
