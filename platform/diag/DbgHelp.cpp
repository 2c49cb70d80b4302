/*
 * Answers dbghelp calls about the running process. SymInitialize builds a libdwfl module list for
 * a process handle, SymFromAddrW and SymGetLineFromAddrW64 then answer from that list through
 * per-address caches, and SymCleanup drops the list and its answers together. StackWalk64 uses
 * none of this shared state: its progress lives in the caller's frame and context, which must be
 * handed back unchanged from call to call. The entry points are registered as a built-in module
 * while the library loads.
 */
#include "platform/diag/dbghelp.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/base/errors.h"
#include "platform/base/utf.h"
#include "platform/diag/Unwinder.h"
#include "platform/modules/libloaderapi.h"

using namespace qmv::platform::diag;

namespace {

// One symbol session per process handle, as dbghelp keeps them. Lookups are
// kept: a deep stack (a recursion) asks for the same addresses again and
// again, and a symbol lookup searches the module's whole table.
struct SymbolAnswer {
  // Stays false for an address without a symbol, so a miss is cached just as a hit is.
  bool found = false;
  std::wstring name;
  DWORD64 address = 0, base = 0, size = 0;
};
struct LineAnswer {
  bool found = false;
  std::wstring file;
  DWORD line = 0;
  DWORD64 address = 0;
};
struct Session {
  // Owned by the session, which has no destructor: SymCleanup has to call dwfl_end before it
  // erases the entry.
  Dwfl* dwfl = nullptr;
  std::map<DWORD64, SymbolAnswer> symbols;
  std::map<DWORD64, LineAnswer> lines;
};
// Guards g_sessions, the caches and the Dwfl handles. It isn't recursive, so code that holds it
// must not call the exported lookups, which lock it themselves.
std::mutex g_lock;
std::map<HANDLE, Session> g_sessions;

// Reports the process's modules once, so a library loaded later is unknown to the session until
// SymCleanup and a new SymInitialize. The callbacks are static because libdwfl keeps a pointer to
// them while the Dwfl lives.
Dwfl* OpenSession() {
  static char* debuginfoPath = nullptr;
  static const Dwfl_Callbacks callbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr,
                                           &debuginfoPath};
  Dwfl* dwfl = dwfl_begin(&callbacks);
  if (!dwfl) return nullptr;
  dwfl_report_begin(dwfl);
  if (dwfl_linux_proc_report(dwfl, getpid()) != 0 || dwfl_report_end(dwfl, nullptr, nullptr) != 0) {
    dwfl_end(dwfl);
    return nullptr;
  }
  return dwfl;
}

Session* SessionOf(HANDLE process) {
  auto found = g_sessions.find(process);
  return found == g_sessions.end() ? nullptr : &found->second;
}

// The undecorated name as dbghelp gives it: the qualified name without its
// parameter list, qualifiers or symbol version.
// The session a lookup answers from (the caller holds g_lock); null, with the
// last error set, without an output or a session.
Session* QuerySession(HANDLE process, const void* out) {
  if (!out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Session* session = SessionOf(process);
  if (!session) SetLastError(ERROR_INVALID_HANDLE);
  return session;
}

std::string Undecorated(const char* name) {
  std::string text(name);
  // A version suffix isn't part of the mangled name and would make demangling fail: "memcpy@VER"
  // becomes "memcpy".
  text = text.substr(0, text.find('@'));
  int status = 0;
  char* plain = abi::__cxa_demangle(text.c_str(), nullptr, nullptr, &status);
  if (status != 0 || !plain) return text;
  text = plain;
  std::free(plain);
  int angle = 0;
  // Cuts at the first parenthesis that opens a parameter list. Those inside <> or {} are passed
  // over by depth, and the one right after "operator" belongs to the name: in "A::operator()(int)"
  // index 11 is skipped and the cut falls at 13, leaving "A::operator()".
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 21, "(anonymous namespace)") == 0) {
      // The marker is 21 characters long; 20 are skipped here and the loop's ++i takes the last.
      i += 20;
    } else if (text[i] == '<' || text[i] == '{') {
      ++angle;
    } else if (text[i] == '>' || text[i] == '}') {
      --angle;
    } else if (text[i] == '(' && angle == 0 && (i < 8 || text.compare(i - 8, 8, "operator") != 0)) {
      return text.substr(0, i);
    }
  }
  return text;
}

}  // namespace

BOOL SymInitialize(HANDLE hProcess, LPCSTR, BOOL) {
  std::lock_guard lock(g_lock);
  if (SessionOf(hProcess)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Dwfl* dwfl = OpenSession();
  if (!dwfl) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  // The entry is made only once a Dwfl exists, so a stored session never holds a null one.
  g_sessions[hProcess].dwfl = dwfl;
  return TRUE;
}

BOOL SymCleanup(HANDLE hProcess) {
  std::lock_guard lock(g_lock);
  Session* session = SessionOf(hProcess);
  if (!session) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  dwfl_end(session->dwfl);
  g_sessions.erase(hProcess);
  return TRUE;
}

BOOL StackWalk64(DWORD MachineType, HANDLE, HANDLE, LPSTACKFRAME64 StackFrame, PVOID ContextRecord,
                 PREAD_PROCESS_MEMORY_ROUTINE64, PFUNCTION_TABLE_ACCESS_ROUTINE64, PGET_MODULE_BASE_ROUTINE64,
                 PTRANSLATE_ADDRESS_ROUTINE64) {
  if (MachineType != IMAGE_FILE_MACHINE_AMD64 || !StackFrame || !ContextRecord) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* context = static_cast<CONTEXT*>(ContextRecord);
  // Reserved[0] counts the frames given so far (the caller zeroes the frame
  // before the first call).
  DWORD64& given = StackFrame->Reserved[0];
  // No cursor survives between calls: each one builds a new cursor from the context, steps it once
  // and writes the caller's registers back, so the context alone carries the walk.
  if (given > 0) {
    const Unwinder& unwinder = GetUnwinder();
    if (!unwinder.Ready()) return FALSE;
    ucontext_t uc{};
    UcontextFromContext(*context, uc);
    unw_cursor_t cursor;
    // The first frame's address is where it stopped; a caller's is a return
    // address, one past its call.
    if (unwinder.initLocal2(&cursor, reinterpret_cast<unw_context_t*>(&uc), given == 1 ? UNW_INIT_SIGNAL_FRAME : 0) !=
            0 ||
        unwinder.step(&cursor) <= 0)
      return FALSE;
    // Besides the instruction and stack pointers, these are the registers a callee must preserve.
    // Unwinding an outer frame may depend on them, so they have to be carried along.
    struct {
      unw_regnum_t reg;
      DWORD64* field;
    } regs[] = {{UNW_REG_IP, &context->Rip},     {UNW_REG_SP, &context->Rsp},     {UNW_X86_64_RBP, &context->Rbp},
                {UNW_X86_64_RBX, &context->Rbx}, {UNW_X86_64_R12, &context->R12}, {UNW_X86_64_R13, &context->R13},
                {UNW_X86_64_R14, &context->R14}, {UNW_X86_64_R15, &context->R15}};
    for (const auto& r : regs) {
      unw_word_t value = 0;
      if (unwinder.getReg(&cursor, r.reg, &value) != 0) return FALSE;
      *r.field = value;
    }
    // No code runs at address zero, so such a caller ends the walk.
    if (context->Rip == 0) return FALSE;
  }
  ++given;
  StackFrame->AddrPC = {context->Rip, 0, AddrModeFlat};
  StackFrame->AddrStack = {context->Rsp, 0, AddrModeFlat};
  StackFrame->AddrFrame = {context->Rbp, 0, AddrModeFlat};
  return TRUE;
}

PVOID SymFunctionTableAccess64(HANDLE hProcess, DWORD64 AddrBase) {
  // No function tables here: the unwinder reads the modules' own unwind
  // data. Non-null tells a caller the address lies in a module.
  return SymGetModuleBase64(hProcess, AddrBase) ? reinterpret_cast<PVOID>(AddrBase) : nullptr;
}

DWORD64 SymGetModuleBase64(HANDLE hProcess, DWORD64 qwAddr) {
  std::lock_guard lock(g_lock);
  // With a session, its module list has the last word, and an address outside it gives 0. Without
  // one, dladdr asks the dynamic loader, so this works before SymInitialize too.
  if (Session* session = SessionOf(hProcess)) {
    Dwfl_Module* module = dwfl_addrmodule(session->dwfl, qwAddr);
    Dwarf_Addr start = 0;
    if (module && dwfl_module_info(module, nullptr, &start, nullptr, nullptr, nullptr, nullptr, nullptr)) return start;
    return 0;
  }
  Dl_info info;
  return dladdr(reinterpret_cast<void*>(qwAddr), &info) ? reinterpret_cast<DWORD64>(info.dli_fbase) : 0;
}

BOOL SymFromAddrW(HANDLE hProcess, DWORD64 Address, PDWORD64 Displacement, PSYMBOL_INFOW Symbol) {
  std::lock_guard lock(g_lock);
  Session* session = QuerySession(hProcess, Symbol);
  if (!session) return FALSE;
  auto [entry, fresh] = session->symbols.try_emplace(Address);
  SymbolAnswer& answer = entry->second;
  if (fresh) {
    Dwfl_Module* module = dwfl_addrmodule(session->dwfl, Address);
    GElf_Off offset = 0;
    GElf_Sym sym{};
    const char* name =
        module ? dwfl_module_addrinfo(module, Address, &offset, &sym, nullptr, nullptr, nullptr) : nullptr;
    if (name) {
      Dwarf_Addr base = 0;
      dwfl_module_info(module, nullptr, &base, nullptr, nullptr, nullptr, nullptr, nullptr);
      // offset is the distance from the symbol's start: address 0x1050 with offset 0x50 gives a
      // symbol at 0x1000, and Displacement is later 0x50 again.
      answer = {true, qmv::platform::Utf8ToWide(Undecorated(name)), Address - offset, base, sym.st_size};
    }
  }
  if (!answer.found) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  Symbol->Address = answer.address;
  Symbol->ModBase = answer.base;
  Symbol->Size = static_cast<ULONG>(answer.size);
  Symbol->Value = answer.address;
  Symbol->NameLen = static_cast<ULONG>(answer.name.size());
  // MaxNameLen counts the terminator, while NameLen keeps the full length: a 10-character name
  // with MaxNameLen 8 gets 7 characters and a zero, with NameLen 10. The test for 0 also keeps the
  // unsigned subtraction from wrapping.
  if (Symbol->MaxNameLen > 0) {
    std::size_t n = std::min<std::size_t>(answer.name.size(), Symbol->MaxNameLen - 1);
    std::wmemcpy(Symbol->Name, answer.name.data(), n);
    Symbol->Name[n] = 0;
  }
  if (Displacement) *Displacement = Address - answer.address;
  return TRUE;
}

BOOL SymGetLineFromAddrW64(HANDLE hProcess, DWORD64 qwAddr, PDWORD pdwDisplacement, PIMAGEHLP_LINEW64 Line) {
  std::lock_guard lock(g_lock);
  Session* session = QuerySession(hProcess, Line);
  if (!session) return FALSE;
  auto [entry, fresh] = session->lines.try_emplace(qwAddr);
  LineAnswer& answer = entry->second;
  if (fresh) {
    Dwfl_Line* line = dwfl_getsrc(session->dwfl, qwAddr);
    Dwarf_Addr lineAddress = 0;
    int number = 0;
    if (const char* file = line ? dwfl_lineinfo(line, &lineAddress, &number, nullptr, nullptr, nullptr) : nullptr)
      answer = {true, qmv::platform::Utf8ToWide(file), static_cast<DWORD>(number), lineAddress};
  }
  if (!answer.found) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  // The caller reads the name after g_lock is released, when another thread's SymCleanup could
  // destroy the cached string, so each thread gets its own copy.
  thread_local std::wstring fileName;
  fileName = answer.file;
  Line->FileName = fileName.data();
  Line->LineNumber = answer.line;
  Line->Address = answer.address;
  if (pdwDisplacement) *pdwDisplacement = static_cast<DWORD>(qwAddr - answer.address);
  return TRUE;
}

namespace qmv::platform::diag {

namespace {
// Registered as the library loads, so that a crash reporter finds it even
// before any filter was installed.
const bool kRegistered = (RegisterDbgHelp(), true);
}  // namespace

void RegisterDbgHelp() {
  // The static runs the registration once, whether the first call comes from the initialiser above
  // or from elsewhere.
  static const bool registered = [] {
    RegisterBuiltinModule(L"dbghelp.dll",
                          {{"SymInitialize", reinterpret_cast<FARPROC>(&SymInitialize)},
                           {"SymCleanup", reinterpret_cast<FARPROC>(&SymCleanup)},
                           {"StackWalk64", reinterpret_cast<FARPROC>(&StackWalk64)},
                           {"SymFunctionTableAccess64", reinterpret_cast<FARPROC>(&SymFunctionTableAccess64)},
                           {"SymGetModuleBase64", reinterpret_cast<FARPROC>(&SymGetModuleBase64)},
                           {"SymFromAddrW", reinterpret_cast<FARPROC>(&SymFromAddrW)},
                           {"SymGetLineFromAddrW64", reinterpret_cast<FARPROC>(&SymGetLineFromAddrW64)}});
    return true;
  }();
  (void)registered;
}

}  // namespace qmv::platform::diag
