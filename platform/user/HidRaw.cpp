#include "platform/user/HidRaw.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>
// The kernel's input headers name their switch count as the window manager
// names its last show command.
#undef SW_MAX

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/user/InputInjector.h"
#include "platform/user/UserInternal.h"

namespace qmv::platform::user {

namespace {

constexpr size_t kMaxReport = kMaxHidReportBits / 8;

// The input report length of a collection as Windows gives it: the id byte
// and the longest of its input reports.
size_t ReportLength(const HidCollection& collection) {
  size_t longest = 0;
  for (const auto& [id, bits] : collection.inputBits) longest = std::max<size_t>(longest, (bits + 7) / 8);
  return 1 + longest;
}

bool IsKeyboardOrMouse(const HidCollection& c) { return c.usagePage == 0x01 && (c.usage == 0x02 || c.usage == 0x06); }

int SystemOpen(const char* path) { return ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC); }
int SystemIoctl(int fd, unsigned long request, void* argument) { return ::ioctl(fd, request, argument); }

// A device node being read, and the raw-input devices of its collections.
struct Node {
  std::string name;
  int fd = -1;
  HidDescriptor descriptor;
  std::vector<std::pair<HANDLE, size_t>> devices;  // handle, collection index
};

class Watcher {
 public:
  static Watcher& Instance() {
    static auto* watcher = new Watcher;  // its thread may outlive static destruction
    return *watcher;
  }

  void Watch(const std::string& folder, const HidRawAccess& access) {
    std::lock_guard<std::mutex> guard(m_control);
    WatchLocked(folder, access);
  }

  void Stop() {
    std::lock_guard<std::mutex> guard(m_control);
    StopLocked();
    m_started = false;
  }

  // The system's nodes, the first time raw input is asked for.
  void StartSystem() {
    if (m_started.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> guard(m_control);
    if (!m_started) WatchLocked("/dev", SystemHidRawAccess());
  }

 private:
  void WatchLocked(const std::string& folder, const HidRawAccess& access) {
    m_started = true;
    StopLocked();
    m_folder = folder;
    m_access = access;
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (m_inotify >= 0 &&
        inotify_add_watch(m_inotify, folder.c_str(), IN_CREATE | IN_ATTRIB | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM) <
            0) {
      close(m_inotify);
      m_inotify = -1;
    }
    Scan();
    if (m_wake >= 0) m_thread = std::thread([this] { Run(); });
  }

  void StopLocked() {
    if (m_thread.joinable()) {
      const uint64_t one = 1;
      if (write(m_wake, &one, sizeof one) < 0) {
        // An event counter only fails to add when full: the thread wakes anyway.
      }
      m_thread.join();
    }
    while (!m_nodes.empty()) RemoveNode(m_nodes.back().name);
    if (m_inotify >= 0) close(m_inotify);
    if (m_wake >= 0) close(m_wake);
    m_inotify = m_wake = -1;
  }

  void Scan() {
    DIR* dir = opendir(m_folder.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
      if (strncmp(entry->d_name, "hidraw", 6) == 0) names.emplace_back(entry->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) AddNode(name);
  }

  void AddNode(const std::string& name) {
    if (FindNode(name) != m_nodes.end()) return;
    const std::string path = m_folder + "/" + name;
    const int fd = m_access.open(path.c_str());
    if (fd < 0) return;
    hidraw_devinfo info{};
    int size = 0;
    hidraw_report_descriptor descriptor{};
    if (m_access.ioctl(fd, HIDIOCGRAWINFO, &info) < 0 || m_access.ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 ||
        size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE) {
      close(fd);
      return;
    }
    descriptor.size = static_cast<uint32_t>(size);
    if (m_access.ioctl(fd, HIDIOCGRDESC, &descriptor) < 0) {
      close(fd);
      return;
    }
    Node node;
    node.name = name;
    node.fd = fd;
    node.descriptor = ParseHidReportDescriptor(descriptor.value, std::min<size_t>(descriptor.size, size_t(size)));
    const DWORD vendor = static_cast<uint16_t>(info.vendor), product = static_cast<uint16_t>(info.product);
    for (size_t i = 0; i < node.descriptor.collections.size(); ++i) {
      const HidCollection& c = node.descriptor.collections[i];
      if (IsKeyboardOrMouse(c)) continue;
      node.devices.emplace_back(AddVirtualHidDevice(vendor, product, c.usagePage, c.usage), i);
    }
    if (node.devices.empty()) {
      close(fd);
      return;
    }
    m_nodes.push_back(std::move(node));
  }

  std::vector<Node>::iterator FindNode(const std::string& name) {
    return std::find_if(m_nodes.begin(), m_nodes.end(), [&](const Node& n) { return n.name == name; });
  }

  void RemoveNode(const std::string& name) {
    auto it = FindNode(name);
    if (it == m_nodes.end()) return;
    for (const auto& [handle, index] : it->devices) RemoveVirtualHidDevice(handle);
    close(it->fd);
    m_nodes.erase(it);
  }

  void Run() {
    std::vector<pollfd> fds;
    while (true) {
      fds.clear();
      fds.push_back(pollfd{m_wake, POLLIN, 0});
      fds.push_back(pollfd{m_inotify, POLLIN, 0});  // a negative descriptor is passed over
      for (const Node& n : m_nodes) fds.push_back(pollfd{n.fd, POLLIN, 0});
      if (poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents) return;
      std::vector<std::string> gone;
      for (size_t k = 0; k < m_nodes.size(); ++k) {
        const short events = fds[2 + k].revents;
        if (events && !ReadReports(m_nodes[k], events)) gone.push_back(m_nodes[k].name);
      }
      for (const std::string& name : gone) RemoveNode(name);
      if (fds[1].revents) ReadFolderChanges();
    }
  }

  // False once the node is gone: its end, a device that went away, an error.
  bool ReadReports(Node& node, short events) {
    BYTE buffer[kMaxReport + 1];
    // A bounded number per round, so that a busy device does not starve others.
    for (int k = 0; k < 64; ++k) {
      const ssize_t got = read(node.fd, buffer + 1, kMaxReport);
      if (got > 0) {
        Deliver(node, buffer, static_cast<size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return k > 0 || !(events & (POLLHUP | POLLERR | POLLNVAL));
      return false;
    }
    return true;
  }

  // `buffer` holds the report from its second byte on; its first is free for
  // the id a device without report ids does not send.
  void Deliver(const Node& node, BYTE* buffer, size_t got) {
    const BYTE* report = buffer + 1;
    size_t length = got;
    if (!node.descriptor.reportIds) {
      buffer[0] = 0;
      report = buffer;
      length = got + 1;
    }
    for (const auto& [handle, index] : node.devices) {
      const HidCollection& c = node.descriptor.collections[index];
      const auto bits = c.inputBits.find(report[0]);
      if (bits == c.inputBits.end()) continue;
      const size_t expected = 1 + (bits->second + 7) / 8;
      // A short report is a device in trouble: nothing is made up for it.
      if (length < expected) return;
      std::vector<BYTE> padded(ReportLength(c), 0);
      memcpy(padded.data(), report, expected);
      SendHidReport(handle, padded.data(), static_cast<DWORD>(padded.size()));
      return;
    }
  }

  void ReadFolderChanges() {
    alignas(inotify_event) char events[4096];
    while (true) {
      const ssize_t got = read(m_inotify, events, sizeof events);
      if (got <= 0) return;
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) {
          Scan();
          continue;
        }
        if (event->len == 0 || strncmp(event->name, "hidraw", 6) != 0) continue;
        if (event->mask & (IN_DELETE | IN_MOVED_FROM))
          RemoveNode(event->name);
        else
          AddNode(event->name);
      }
    }
  }

  std::mutex m_control;  // one Watch or Stop at a time
  std::atomic<bool> m_started{false};
  std::string m_folder;
  HidRawAccess m_access{};
  int m_wake = -1;
  int m_inotify = -1;
  std::thread m_thread;
  // Touched by Watch and Stop while no reading thread runs, else by that thread alone.
  std::vector<Node> m_nodes;
};

}  // namespace

HidRawAccess SystemHidRawAccess() { return HidRawAccess{&SystemOpen, &SystemIoctl}; }

void WatchHidRawDevices(const std::string& folder, const HidRawAccess& access) {
  Watcher::Instance().Watch(folder, access);
}

void StopWatchingHidRawDevices() { Watcher::Instance().Stop(); }

void StartSystemHidRawDevices() { Watcher::Instance().StartSystem(); }

}  // namespace qmv::platform::user
