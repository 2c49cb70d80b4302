/*
 * Forwards node calls to the system and picks the layer callers get. An atomic pointer holds a
 * substitute or null; with null, CurrentV4l2Nodes falls back to one static kernel layer.
 */
#include "platform/capture/V4l2Nodes.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace qmv::platform::capture {

namespace {

class KernelNodes final : public V4l2Nodes {
 public:
  int Open(const std::string& path, int flags) override { return ::open(path.c_str(), flags); }
  int Close(int fd) override { return ::close(fd); }
  int Ioctl(int fd, unsigned long request, void* argument) override {
    // A call interrupted by a signal is issued again; other failures return with errno as ioctl
    // left it.
    int result;
    do {
      result = ::ioctl(fd, request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
  }
  void* Map(std::size_t length, int fd, off_t offset) override {
    return ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
  }
  int Unmap(void* address, std::size_t length) override { return ::munmap(address, length); }
  int Poll(pollfd* descriptor, int timeoutMs) override { return ::poll(descriptor, 1, timeoutMs); }
};

KernelNodes& Kernel() {
  static KernelNodes kernel;
  return kernel;
}

std::atomic<V4l2Nodes*> g_nodes{nullptr};

}  // namespace

V4l2Nodes& CurrentV4l2Nodes() {
  // Loaded once, so the test and the dereference use the same pointer even if SetV4l2Nodes runs in
  // between.
  V4l2Nodes* nodes = g_nodes.load();
  return nodes ? *nodes : Kernel();
}

V4l2Nodes* SetV4l2Nodes(V4l2Nodes* nodes) { return g_nodes.exchange(nodes); }

}  // namespace qmv::platform::capture
