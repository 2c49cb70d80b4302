/*
 * Makes anonymous pipes and looks into them, on top of Linux descriptors. CreatePipe wraps the two
 * ends of a kernel pipe as handles; PeekNamedPipe turns a handle back into its FileObject, asks
 * how many bytes wait and copies some of them out while leaving them in the pipe.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/fs/fileapi.h"
#include "platform/fs/fileobject.h"
#include "platform/fs/namedpipeapi.h"

using namespace qmv::platform;

BOOL CreatePipe(PHANDLE hReadPipe, PHANDLE hWritePipe, LPSECURITY_ATTRIBUTES, DWORD) {
  if (!hReadPipe || !hWritePipe) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int fds[2];
  // O_CLOEXEC keeps both ends out of programs started by exec; an inherited write end would stop
  // the reader from seeing the end of the data.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
    return FALSE;
  }
  *hReadPipe = WrapDescriptor(fds[0], GENERIC_READ);
  *hWritePipe = WrapDescriptor(fds[1], GENERIC_WRITE);
  return TRUE;
}

BOOL PeekNamedPipe(HANDLE hNamedPipe, LPVOID lpBuffer, DWORD nBufferSize, LPDWORD lpBytesRead,
                   LPDWORD lpTotalBytesAvail, LPDWORD lpBytesLeftThisMessage) {
  auto file = LookupHandleAs<FileObject>(hNamedPipe);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  int waiting = 0;
  if (ioctl(file->Fd(), FIONREAD, &waiting) != 0) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  if (waiting == 0) {
    // Nothing waits: a closed write end is a broken pipe.
    pollfd entry = {file->Fd(), POLLIN, 0};
    // The zero timeout keeps the peek from blocking. The hang-up is looked for only when no bytes
    // wait, so data left behind by a closed writer is still reported first.
    if (poll(&entry, 1, 0) == 1 && (entry.revents & POLLHUP)) {
      SetLastError(ERROR_BROKEN_PIPE);
      return FALSE;
    }
  }
  DWORD copied = 0;
  if (lpBuffer && nBufferSize && waiting > 0) {
    // tee() copies what waits into a second pipe without taking it from this one.
    int copy[2];
    if (pipe2(copy, O_CLOEXEC | O_NONBLOCK) == 0) {
      // With 100 bytes waiting and a 16-byte buffer, 16 are duplicated, while the total reported
      // below stays 100.
      const ssize_t n =
          tee(file->Fd(), copy[1], std::min<size_t>(nBufferSize, static_cast<size_t>(waiting)), SPLICE_F_NONBLOCK);
      if (n > 0) {
        const ssize_t got = read(copy[0], lpBuffer, static_cast<size_t>(n));
        if (got > 0) copied = static_cast<DWORD>(got);
      }
      close(copy[0]);
      close(copy[1]);
    }
  }
  if (lpBytesRead) *lpBytesRead = copied;
  if (lpTotalBytesAvail) *lpTotalBytesAvail = static_cast<DWORD>(waiting);
  if (lpBytesLeftThisMessage) *lpBytesLeftThisMessage = 0;
  return TRUE;
}
