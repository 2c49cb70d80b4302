// Process token privileges over Linux capabilities, and the process's I/O
// priority over ioprio_set.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cwctype>
#include <vector>

#include "platform/base/handles.h"
#include "platform/threads/ProcessTasks.h"
#include "platform/threads/privileges.h"

namespace {

// Gives the calling process a token whose privileges are backed by the calling thread's capability
// sets, and sets one I/O priority on the process's threads. A token object stores just the access
// mask it was opened with; the enabled state is read from the kernel at each adjustment, so tokens
// share it. Callers turn a name into a LUID, then pass that LUID with a token to the adjustment,
// and both steps use the same privilege table. The Win32-style functions report failure through
// the last error, while the NT-style one returns its status directly.
constexpr NTSTATUS kStatusSuccess = 0;
constexpr NTSTATUS kStatusUnsuccessful = static_cast<NTSTATUS>(0xC0000001L);
constexpr NTSTATUS kStatusInvalidInfoClass = static_cast<NTSTATUS>(0xC0000003L);
constexpr NTSTATUS kStatusInfoLengthMismatch = static_cast<NTSTATUS>(0xC0000004L);
constexpr NTSTATUS kStatusInvalidHandle = static_cast<NTSTATUS>(0xC0000008L);
constexpr NTSTATUS kStatusInvalidParameter = static_cast<NTSTATUS>(0xC000000DL);
constexpr NTSTATUS kStatusPrivilegeNotHeld = static_cast<NTSTATUS>(0xC0000061L);
constexpr NTSTATUS kStatusNotSupported = static_cast<NTSTATUS>(0xC00000BBL);

// Stands in for a capability number where Linux has none to check. It must not reach the
// Capabilities methods: as a shift count in Bit it would be negative, which is undefined.
constexpr int kAlwaysHeld = -1;

// Windows' identifiers of the privileges, and the capability each stands for.
struct Privilege {
  const wchar_t* name;
  DWORD luid;
  int capability;
};
constexpr Privilege kPrivileges[] = {
    {SE_LOCK_MEMORY_NAME, 4, CAP_IPC_LOCK},       {SE_SYSTEMTIME_NAME, 12, CAP_SYS_TIME},
    {SE_INC_BASE_PRIORITY_NAME, 14, CAP_SYS_NICE}, {SE_BACKUP_NAME, 17, CAP_DAC_READ_SEARCH},
    {SE_RESTORE_NAME, 18, CAP_DAC_OVERRIDE},      {SE_SHUTDOWN_NAME, 19, kAlwaysHeld},
    {SE_DEBUG_NAME, 20, CAP_SYS_PTRACE},
};

// Returns a pointer into the static table, so it stays valid after the call, or null for an
// identifier not listed. Every listed LUID has a zero high part.
const Privilege* PrivilegeOf(const LUID& luid) {
  if (luid.HighPart != 0) return nullptr;
  for (const Privilege& p : kPrivileges)
    if (p.luid == luid.LowPart) return &p;
  return nullptr;
}

bool SameNoCase(const wchar_t* a, const wchar_t* b) {
  for (; *a && *b; ++a, ++b)
    if (std::towlower(static_cast<wint_t>(*a)) != std::towlower(static_cast<wint_t>(*b))) return false;
  // The loop stops at the first terminator, so the strings match only if both ended there: "ab"
  // against "abc" compares 0 with 'c' and fails.
  return *a == *b;
}

// The calling thread's capability sets (two 32-bit words each).
struct Capabilities {
  // Version 3 of the interface transfers two data words, hence the array of two; pid 0 means the
  // calling thread.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  bool Read() { return syscall(SYS_capget, &header, data) == 0; }
  // Replaces the permitted and inheritable sets along with the effective one, so Read must have
  // filled them first.
  bool Write() { return syscall(SYS_capset, &header, data) == 0; }
  // Gives the bit inside a word, while cap / 32 picks the word: capability 23 is bit 23 of word 0,
  // and 33 would be bit 1 of word 1.
  static __u32 Bit(int cap) { return 1u << (cap % 32); }
  bool Permitted(int cap) const { return data[cap / 32].permitted & Bit(cap); }
  bool Effective(int cap) const { return data[cap / 32].effective & Bit(cap); }
  void SetEffective(int cap, bool on) {
    if (on)
      data[cap / 32].effective |= Bit(cap);
    else
      data[cap / 32].effective &= ~Bit(cap);
  }
};

class TokenObject : public qmv::platform::KernelObject {
 public:
  explicit TokenObject(DWORD access) : access_(access) {}
  const char* KindName() const override { return "token"; }
  DWORD Access() const { return access_; }

 private:
  DWORD access_;
};

// Linux's I/O classes (linux/ioprio.h).
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassNone = 0, kIoprioClassRealTime = 1, kIoprioClassBestEffort = 2, kIoprioClassIdle = 3;
// The class sits above the 13 level bits: best effort at level 7 gives (2 << 13) | 7 = 16391.
constexpr int IoPriorityValue(int ioClass, int level) { return (ioClass << 13) | level; }

}  // namespace

BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token) {
  if (!token) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *token = nullptr;
  // Only the pseudo handle of the current process is accepted. Another non-null handle is denied,
  // and null is reported as invalid.
  if (process != GetCurrentProcess()) {
    SetLastError(process ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *token = qmv::platform::InsertHandle(std::make_shared<TokenObject>(desiredAccess));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR name, PLUID luid) {
  if (!name || !luid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Only the local system can be asked, which a null or empty name means.
  if (systemName && *systemName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (const Privilege& p : kPrivileges) {
    if (SameNoCase(p.name, name)) {
      luid->LowPart = p.luid;
      luid->HighPart = 0;
      SetLastError(ERROR_SUCCESS);
      return TRUE;
    }
  }
  SetLastError(ERROR_NO_SUCH_PRIVILEGE);
  return FALSE;
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAllPrivileges, PTOKEN_PRIVILEGES newState, DWORD bufferLength,
                           PTOKEN_PRIVILEGES previousState, PDWORD returnLength) {
  auto object = qmv::platform::LookupHandleAs<TokenObject>(token);
  if (!object) return FALSE;
  // Asking for the previous state also reads the token, so it needs query access on top of adjust
  // access.
  if (!(object->Access() & TOKEN_ADJUST_PRIVILEGES) || (previousState && !(object->Access() & TOKEN_QUERY))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!disableAllPrivileges && !newState) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Capabilities caps;
  if (!caps.Read()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // The privileges to change: those listed, or every one this token holds.
  std::vector<std::pair<const Privilege*, bool>> changes;
  if (disableAllPrivileges) {
    for (const Privilege& p : kPrivileges)
      if (p.capability != kAlwaysHeld && caps.Effective(p.capability)) changes.push_back({&p, false});
  } else {
    for (DWORD i = 0; i < newState->PrivilegeCount; ++i) {
      const Privilege* p = PrivilegeOf(newState->Privileges[i].Luid);
      // An unknown LUID fails the whole call while the changes are still being collected, before
      // any capability is touched.
      if (!p) {
        SetLastError(ERROR_NO_SUCH_PRIVILEGE);
        return FALSE;
      }
      changes.push_back({p, (newState->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) != 0});
    }
  }
  if (previousState) {
    // Sized for every requested change, though fewer entries may be written below. Checking this
    // before the loop keeps its writes within the buffer.
    const DWORD needed = static_cast<DWORD>(sizeof(DWORD) + changes.size() * sizeof(LUID_AND_ATTRIBUTES));
    if (returnLength) *returnLength = needed;
    if (bufferLength < needed) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
  }
  bool allAssigned = true;
  DWORD previousCount = 0;
  for (const auto& [p, enable] : changes) {
    const bool held = p->capability == kAlwaysHeld || caps.Permitted(p->capability);
    // A privilege outside the permitted set is skipped and the rest still go through; the call
    // then returns TRUE with ERROR_NOT_ALL_ASSIGNED.
    if (!held) {
      allAssigned = false;
      continue;
    }
    const bool wasEnabled = p->capability == kAlwaysHeld || caps.Effective(p->capability);
    // Records only privileges whose state differs from the request, with their old state, so that
    // passing the result back as a new state restores them.
    if (previousState && wasEnabled != enable) {
      previousState->Privileges[previousCount].Luid = {p->luid, 0};
      previousState->Privileges[previousCount].Attributes = wasEnabled ? SE_PRIVILEGE_ENABLED : 0;
      ++previousCount;
    }
    if (p->capability != kAlwaysHeld) caps.SetEffective(p->capability, enable);
  }
  if (previousState) previousState->PrivilegeCount = previousCount;
  // All changes reach the kernel in one call, so a refusal leaves the thread's capabilities as
  // they were.
  if (!caps.Write()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  SetLastError(allAssigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
  return TRUE;
}

NTSTATUS NtSetInformationProcess(HANDLE process, ULONG informationClass, PVOID information, ULONG length) {
  if (informationClass != ProcessIoPriority) return kStatusInvalidInfoClass;
  if (length != sizeof(ULONG)) return kStatusInfoLengthMismatch;
  if (!information) return kStatusInvalidParameter;
  if (process != GetCurrentProcess()) return process ? kStatusNotSupported : kStatusInvalidHandle;
  int value = 0;
  // Of the best-effort levels 7 is the lowest priority, so hint 1 ranks below the default that
  // hint 2 restores with class none. Hint 3 takes the lowest real-time level.
  switch (*static_cast<const ULONG*>(information)) {
    case 0:
      value = IoPriorityValue(kIoprioClassIdle, 0);
      break;
    case 1:
      value = IoPriorityValue(kIoprioClassBestEffort, 7);
      break;
    case 2:
      value = IoPriorityValue(kIoprioClassNone, 0);
      break;
    case 3:
      value = IoPriorityValue(kIoprioClassRealTime, 7);
      break;
    default:
      return kStatusInvalidParameter;
  }
  // Linux keeps an I/O priority per thread, and new threads take their
  // creator's: every thread there is now gets the process's.
  const std::vector<pid_t> threads = qmv::platform::ProcessTaskIds();
  for (size_t i = 0; i < threads.size(); ++i) {
    if (syscall(SYS_ioprio_set, kIoprioWhoProcess, threads[i], value) == 0) continue;
    if (errno == ESRCH) continue;  // a thread that ended meanwhile
    // EPERM is how Linux refuses a class the caller lacks the capability for, such as real time.
    return errno == EPERM ? kStatusPrivilegeNotHeld : kStatusUnsuccessful;
  }
  return kStatusSuccess;
}
