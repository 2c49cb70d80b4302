// The calls a Video4Linux2 device node is driven through. The kernel's are
// the ones used; a test puts a layer of its own in their place, a card that
// answers the ioctls as a driver would, so that the paths of devices this
// machine does not have (a TV card's inputs and tuner) run.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace qmv::platform::capture {

class V4l2Nodes {
 public:
  virtual ~V4l2Nodes() = default;
  // As open(2), close(2), ioctl(2) (EINTR retried), mmap(2) of a shared
  // buffer, munmap(2) and poll(2) of one descriptor: -1 (MAP_FAILED) and
  // errno on failure.
  virtual int Open(const std::string& path, int flags) = 0;
  virtual int Close(int fd) = 0;
  virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
  virtual void* Map(std::size_t length, int fd, off_t offset) = 0;
  virtual int Unmap(void* address, std::size_t length) = 0;
  virtual int Poll(pollfd* descriptor, int timeoutMs) = 0;
};

// The layer in use: the kernel's unless a test set another.
V4l2Nodes& CurrentV4l2Nodes();
// Puts `nodes` in place (nullptr: the kernel's again) and returns the one it
// replaces. Devices opened before keep the layer they were opened with only
// as long as it lives: a test sets its layer before it makes any device.
V4l2Nodes* SetV4l2Nodes(V4l2Nodes* nodes);

}  // namespace qmv::platform::capture
