// Stand-in hidraw nodes for tests of the raw-input reader: a folder of node
// files, each opening the reader's end of a socket pair (which keeps each
// report apart, as a hidraw node does), with the device's ioctl answers from
// a table.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
// The kernel's input headers name their switch count as the window manager
// names its last show command.
#undef SW_MAX

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/testing/TestEnvironment.h"
#include "platform/user/HidRaw.h"

namespace qmv::testing {

// Stand-in device nodes: a path opens the reader's end of a socket pair, and
// the ioctl answers are the device's.
struct StandInDevice {
  USHORT vendor, product;
  std::vector<BYTE> descriptor;
  int readerEnd = -1;
};
inline std::mutex g_standInLock;
inline std::map<std::string, StandInDevice> g_standIns;  // by path
inline std::map<int, StandInDevice> g_opened;           // by the descriptor given out

inline int StandInOpen(const char* path) {
  std::lock_guard<std::mutex> guard(g_standInLock);
  auto it = g_standIns.find(path);
  if (it == g_standIns.end()) {
    errno = ENOENT;
    return -1;
  }
  const int fd = fcntl(it->second.readerEnd, F_DUPFD_CLOEXEC, 0);
  fcntl(fd, F_SETFL, O_NONBLOCK);
  g_opened[fd] = it->second;
  return fd;
}

inline int StandInIoctl(int fd, unsigned long request, void* argument) {
  std::lock_guard<std::mutex> guard(g_standInLock);
  auto it = g_opened.find(fd);
  if (it == g_opened.end()) {
    errno = ENOTTY;
    return -1;
  }
  const StandInDevice& d = it->second;
  if (request == HIDIOCGRAWINFO) {
    auto* info = static_cast<hidraw_devinfo*>(argument);
    info->bustype = 3;
    info->vendor = static_cast<__s16>(d.vendor);
    info->product = static_cast<__s16>(d.product);
    return 0;
  }
  if (request == HIDIOCGRDESCSIZE) {
    *static_cast<int*>(argument) = static_cast<int>(d.descriptor.size());
    return 0;
  }
  if (request == HIDIOCGRDESC) {
    auto* out = static_cast<hidraw_report_descriptor*>(argument);
    if (out->size < d.descriptor.size()) {
      errno = EINVAL;
      return -1;
    }
    memcpy(out->value, d.descriptor.data(), d.descriptor.size());
    return 0;
  }
  errno = EINVAL;
  return -1;
}

// A folder of stand-in nodes being read; each node's other end stays here.
struct StandInFolder {
  // Reads this folder's nodes in place of the system's.
  void Watch() { qmv::platform::user::WatchHidRawDevices(folder.string(), {&StandInOpen, &StandInIoctl}); }
  std::filesystem::path folder = qmv::testing::MakeTestDir("hidraw-nodes");
  std::map<std::string, int> deviceEnds;

  // Makes the node (a reader already watching the folder sees it come).
  void Add(const std::string& name, const StandInDevice& device) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends), 0);
    StandInDevice d = device;
    d.readerEnd = ends[0];
    {
      std::lock_guard<std::mutex> guard(g_standInLock);
      g_standIns[(folder / name).string()] = d;
    }
    deviceEnds[name] = ends[1];
    std::ofstream(folder / name).flush();
  }
  void Send(const std::string& name, const std::vector<BYTE>& report) {
    ASSERT_EQ(send(deviceEnds[name], report.data(), report.size(), 0), static_cast<ssize_t>(report.size()));
  }
  // The device going away: its end of the pair closes.
  void Unplug(const std::string& name) {
    close(deviceEnds[name]);
    deviceEnds.erase(name);
  }
  ~StandInFolder() {
    qmv::platform::user::StopWatchingHidRawDevices();
    std::lock_guard<std::mutex> guard(g_standInLock);
    for (auto& [path, device] : g_standIns) close(device.readerEnd);
    for (auto& [fd, device] : g_opened) close(fd);
    g_standIns.clear();
    g_opened.clear();
    for (auto& [name, fd] : deviceEnds) close(fd);
  }
};

}  // namespace qmv::testing
