/*
 * Changes page protection and flushes the instruction cache through Windows-style calls on top of
 * mprotect and a compiler builtin. A protection request is translated to PROT_ bits, widened to
 * whole pages and checked against the kernel's map list, which also supplies the old protection.
 * Only then are the pages changed. Failures return FALSE with the reason in SetLastError.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/base/errors.h"
#include "platform/threads/memoryapi.h"
#include "platform/threads/processthreadsapi.h"

namespace {

bool ProtectionToPosix(DWORD protect, int& prot) {
  switch (protect) {
    case PAGE_NOACCESS:
      prot = PROT_NONE;
      return true;
    case PAGE_READONLY:
      prot = PROT_READ;
      return true;
    case PAGE_READWRITE:
    case PAGE_WRITECOPY:
      prot = PROT_READ | PROT_WRITE;
      return true;
    case PAGE_EXECUTE:
      prot = PROT_EXEC;
      return true;
    case PAGE_EXECUTE_READ:
      prot = PROT_READ | PROT_EXEC;
      return true;
    case PAGE_EXECUTE_READWRITE:
    case PAGE_EXECUTE_WRITECOPY:
      prot = PROT_READ | PROT_WRITE | PROT_EXEC;
      return true;
    default:
      return false;
  }
}

// Write access implies read here, so "-w-" gives PAGE_READWRITE. The copy-on-write forms are never
// returned: pages set with PAGE_WRITECOPY read back as PAGE_READWRITE.
DWORD PosixToProtection(bool r, bool w, bool x) {
  if (x) return w ? PAGE_EXECUTE_READWRITE : r ? PAGE_EXECUTE_READ : PAGE_EXECUTE;
  if (w) return PAGE_READWRITE;
  return r ? PAGE_READONLY : PAGE_NOACCESS;
}

// The protection of the mapping that holds `address`, and whether every byte
// up to `end` is mapped; read from the kernel's list of this process' maps.
// Read without the C library's streams: their buffer is allocated, and an
// allocator that maps memory could fill the very hole being asked about.
bool QueryMapping(uintptr_t address, uintptr_t end, DWORD& protection) {
  const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool found = false;
  uintptr_t covered = address;
  char buffer[4096];
  char line[512];
  size_t length = 0;
  bool done = false;
  auto take = [&](const char* text) {
    unsigned long long from = 0, to = 0;
    char perms[5] = {};
    if (std::sscanf(text, "%llx-%llx %4s", &from, &to, perms) != 3) return;
    // The kernel lists maps in ascending order, so `covered` advances only while they adjoin. For
    // 0x1000 to 0x4000, maps 0x1000-0x2000 and 0x2000-0x5000 move it to 0x2000, then 0x5000, and
    // finish. With a hole at 0x2000 it stays there and the query fails.
    if (covered >= from && covered < to) {
      if (!found) protection = PosixToProtection(perms[0] == 'r', perms[1] == 'w', perms[2] == 'x');
      found = true;
      covered = uintptr_t(to);
      if (covered >= end) done = true;
    }
  };
  // A line may straddle two reads, so `line` and `length` carry over between them.
  for (ssize_t n; !done && (n = read(fd, buffer, sizeof buffer)) > 0;) {
    for (ssize_t i = 0; i < n && !done; ++i) {
      if (buffer[i] != '\n') {
        if (length + 1 < sizeof line) line[length++] = buffer[i];  // the fields needed come first
        continue;
      }
      line[length] = '\0';
      take(line);
      length = 0;
    }
  }
  if (!done && length > 0) {
    line[length] = '\0';
    take(line);
  }
  close(fd);
  return found && covered >= end;
}

}  // namespace

BOOL VirtualProtect(LPVOID lpAddress, SIZE_T dwSize, DWORD flNewProtect, PDWORD lpflOldProtect) {
  if (!lpflOldProtect) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  int prot = 0;
  if (!ProtectionToPosix(flNewProtect, prot) || dwSize == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t start = reinterpret_cast<uintptr_t>(lpAddress) & ~(page - 1);
  // The end rounds up as the start rounds down: with 4096-byte pages, 8 bytes at 0x1ffc become
  // 0x1000 to 0x3000, two pages.
  const uintptr_t end = (reinterpret_cast<uintptr_t>(lpAddress) + dwSize + page - 1) & ~(page - 1);
  DWORD old = 0;
  // The query must come first, since mprotect overwrites the protection to be reported.
  if (!QueryMapping(start, end, old) || mprotect(reinterpret_cast<void*>(start), end - start, prot) != 0) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  *lpflOldProtect = old;
  return TRUE;
}

BOOL FlushInstructionCache(HANDLE hProcess, LPCVOID lpBaseAddress, SIZE_T dwSize) {
  if (hProcess != GetCurrentProcess()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (lpBaseAddress && dwSize) {
    char* begin = static_cast<char*>(const_cast<void*>(lpBaseAddress));
    // The builtin takes an end pointer, not a length.
    __builtin___clear_cache(begin, begin + dwSize);
  }
  return TRUE;
}
