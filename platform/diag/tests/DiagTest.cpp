// Software exceptions and the debug help library, as a program sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/debugapi.h"
#include "platform/diag/dbghelp.h"
#include "platform/diag/errhandlingapi.h"
#include "platform/modules/libloaderapi.h"
#include "platform/process/globalmem.h"
#include "platform/threads/processthreadsapi.h"

namespace {

struct Seen {
  DWORD code = 0;
  DWORD flags = 0;
  std::vector<ULONG_PTR> parameters;
  int calls = 0;
};
// Global because a filter is a bare function pointer without a user argument; tests that count
// calls reset it first.
Seen g_seen;

// Copies the record's contents, since the checks run after the raise has returned, and asks to
// continue so that RaiseException comes back to the test instead of ending the process.
LONG WINAPI ResumingFilter(EXCEPTION_POINTERS* pointers) {
  ++g_seen.calls;
  g_seen.code = pointers->ExceptionRecord->ExceptionCode;
  g_seen.flags = pointers->ExceptionRecord->ExceptionFlags;
  g_seen.parameters.assign(
      pointers->ExceptionRecord->ExceptionInformation,
      pointers->ExceptionRecord->ExceptionInformation + pointers->ExceptionRecord->NumberParameters);
  return EXCEPTION_CONTINUE_EXECUTION;
}

TEST(Exceptions, ARaisedExceptionReachesTheFilterWhichMayResume) {
  g_seen = {};
  // The earlier filter is kept and put back by the last check, so this one doesn't stay installed
  // for other tests.
  LPTOP_LEVEL_EXCEPTION_FILTER before = SetUnhandledExceptionFilter(&ResumingFilter);
  const ULONG_PTR arguments[] = {11, 22, 33};
  RaiseException(0xE0000042, 0, 3, arguments);
  EXPECT_EQ(g_seen.calls, 1);
  EXPECT_EQ(g_seen.code, 0xE0000042u);
  EXPECT_EQ(g_seen.flags, 0u);
  EXPECT_EQ(g_seen.parameters, (std::vector<ULONG_PTR>{11, 22, 33}));
  // The filter in place is handed back by the next installation.
  EXPECT_EQ(SetUnhandledExceptionFilter(before), &ResumingFilter);
}

TEST(Exceptions, AThreadNameExceptionNamesTheThreadAndGoesNoFurther) {
  g_seen = {};
  SetUnhandledExceptionFilter(&ResumingFilter);
  // Laid out as eight-byte arguments: type with its padding, the name pointer, then threadId and
  // flags together make 24 bytes, so the raise passes 24 / 8 = 3 arguments. A threadId of -1 means
  // the calling thread.
  struct {
    DWORD type;
    LPCSTR name;
    DWORD threadId;
    DWORD flags;
  } info{0x1000, "decoder 2", static_cast<DWORD>(-1), 0};
  RaiseException(0x406D1388, 0, sizeof(info) / sizeof(ULONG_PTR), reinterpret_cast<const ULONG_PTR*>(&info));
  SetUnhandledExceptionFilter(nullptr);
  EXPECT_EQ(g_seen.calls, 0);
  PWSTR description = nullptr;
  ASSERT_TRUE(SUCCEEDED(GetThreadDescription(GetCurrentThread(), &description)));
  EXPECT_STREQ(description, L"decoder 2");
  LocalFree(description);
}

TEST(Exceptions, NoDebuggerWatchesTheTests) { EXPECT_FALSE(IsDebuggerPresent()); }

__attribute__((noinline)) void WalkFromHere(std::vector<std::wstring>& names) {
  CONTEXT context;
  RtlCaptureContext(&context);
  HANDLE process = GetCurrentProcess();
  ASSERT_TRUE(SymInitialize(process, nullptr, TRUE));
  // Zeroed because StackWalk64 counts its frames in Reserved[0], and a leftover value would make
  // it unwind on the first call.
  STACKFRAME64 frame{};
  frame.AddrPC = {context.Rip, 0, AddrModeFlat};
  frame.AddrStack = {context.Rsp, 0, AddrModeFlat};
  // SYMBOL_INFOW ends in a one-character Name, so the buffer adds room for the 256 characters,
  // terminator included, that MaxNameLen promises.
  std::vector<BYTE> buffer(sizeof(SYMBOL_INFOW) + 256 * sizeof(WCHAR));
  auto* symbol = reinterpret_cast<SYMBOL_INFOW*>(buffer.data());
  for (int n = 0; n < 6 && StackWalk64(IMAGE_FILE_MACHINE_AMD64, process, GetCurrentThread(), &frame, &context, nullptr,
                                       SymFunctionTableAccess64, SymGetModuleBase64, nullptr);
       ++n) {
    symbol->SizeOfStruct = sizeof(SYMBOL_INFOW);
    symbol->MaxNameLen = 256;
    DWORD64 displacement = 0;
    if (SymFromAddrW(process, frame.AddrPC.Offset, &displacement, symbol)) {
      names.push_back(symbol->Name);
      EXPECT_EQ(symbol->Address + displacement, frame.AddrPC.Offset);
      EXPECT_NE(SymGetModuleBase64(process, frame.AddrPC.Offset), 0u);
    }
  }
  // A session left open would make the next SymInitialize for this handle fail.
  EXPECT_TRUE(SymCleanup(process));
}

__attribute__((noinline)) void CallerOfTheWalk(std::vector<std::wstring>& names) {
  WalkFromHere(names);
  // Something has to follow the call, or it could become a tail call and this frame would be
  // missing from the stack.
  asm volatile("");
}

TEST(DbgHelp, TheWalkNamesEachCallerUndecorated) {
  std::vector<std::wstring> names;
  CallerOfTheWalk(names);
  // The context was taken inside RtlCaptureContext; its callers follow.
  auto at = [&](const wchar_t* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
  // at gives names.size() for a name that wasn't found, so this check comes before positions are
  // compared: with WalkFromHere at 1, its caller must be at 2.
  ASSERT_LT(at(L"(anonymous namespace)::WalkFromHere"), static_cast<long>(names.size()));
  EXPECT_EQ(at(L"(anonymous namespace)::CallerOfTheWalk"), at(L"(anonymous namespace)::WalkFromHere") + 1);
}

TEST(DbgHelp, TheLibraryIsFoundByName) {
  HMODULE dbghelp = LoadLibraryW(L"dbghelp.dll");
  ASSERT_NE(dbghelp, nullptr);
  for (const char* name : {"SymInitialize", "SymCleanup", "StackWalk64", "SymFunctionTableAccess64",
                           "SymGetModuleBase64", "SymFromAddrW", "SymGetLineFromAddrW64"})
    EXPECT_NE(GetProcAddress(dbghelp, name), nullptr) << name;
  EXPECT_EQ(GetProcAddress(dbghelp, "SymFromAddr"), nullptr);
}

}  // namespace
