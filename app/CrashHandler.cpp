/*
 * Catches exceptions nobody handled, explains them to the user in a message box and decides
 * whether Windows should go on handling them. InstallCrashHandler registers CrashReportFilter,
 * which finds the module at the faulting address, formats the exception and obtains a stack trace.
 * The module path and the trace then select a row of the hint table; the trace has to be ready
 * first because some rows also search it. That row supplies the advice and the filter's return
 * value. Everything in the filter runs on the crashed thread, inside a process that is already
 * damaged.
 */
#include "app/CrashHandler.h"

#include "app/Edition.h"

#include <vector>

#include "app/VendrakeApp.h"
#include "platform/base/debugapi.h"
#include "platform/diag/dbghelp.h"
#include "platform/modules/libloaderapi.h"
#include "platform/shell/shlwapi.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/user/winuser.h"

namespace {

// End makes the filter return EXCEPTION_EXECUTE_HANDLER, which terminates the process. PassOn
// returns EXCEPTION_CONTINUE_SEARCH, so the system's own handling of unhandled exceptions, such as
// error reporting, still follows.
enum class Outcome { End, PassOn };

// Rows may give fewer than four parts; the rest are null and FindHint skips them.
struct ModuleHint {
  const wchar_t* parts[4];   // any of them in the lower-cased module path
  const wchar_t* traceText;  // also needed in the stack trace (case-sensitive), or null
  const wchar_t* hint;       // null: no hint
  Outcome outcome;
};

// CrashReportFilter recognises this hint by its address, not its text, to swap in the wording for
// the second edition. The table row must therefore point to this very array.
constexpr wchar_t kExplorerHint[] =
    L"This crash was caused by a fault in a Windows Explorer DLL.\nDo this to avoid the problem:\nQMV-SENQ options > "
    L"Player > User Interface > uncheck \"Use enhanced taskbar features\"";

// The second edition names the player core instead of the main player.
constexpr wchar_t kExplorerHintSecond[] =
    L"This crash was caused by a fault in a Windows Explorer DLL.\nDo this to avoid the problem:\nQMV-KX options > "
    L"Player > User Interface > uncheck \"Use enhanced taskbar features\"";

// The first matching row wins, so order matters wherever parts overlap. Parts have to be in lower
// case, as the module path is lower-cased before the search. The last row has no advice to show
// but still changes the outcome to PassOn.
constexpr ModuleHint kHints[] = {
    {{L"nvd3dumx.dll", L"nvwgf2umx.dll"},
     nullptr,
     L"This crash was caused by a fault in the NVIDIA graphics driver. If this happens often, then you should install "
     L"a different version of their driver.",
     Outcome::PassOn},
    {{L"atiumd", L"aticfx", L"atidxx", L"atiu9"},
     nullptr,
     L"This crash was caused by a fault in the AMD graphics driver. If this happens often, then you should install a "
     L"different version of their driver.",
     Outcome::PassOn},
    {{L"igdumd", L"igd9dxva", L"igc64.dll"},
     nullptr,
     L"This crash was caused by a fault in the Intel graphics driver. If this happens often, then you should install "
     L"a different version of their driver.",
     Outcome::PassOn},
    {{L"-lav-", L"lavvideo", L"lavaudio", L"lavsplitter"},
     nullptr,
     L"This crash was caused by a fault in LAV Filters. Please report this crash to us. Then we can investigate why "
     L"this crash happens and try to fix it.",
     Outcome::End},
    {{L"madvr", L"mvrsettings64.dll", L"madhcnet64.dll"},
     nullptr,
     L"This crash was caused by a fault in madVR.",
     Outcome::End},
    {{L"atklumdispx.dll"}, nullptr, L"This crash was caused by a fault in ASUS GamerOSD.", Outcome::End},
    {{L"gtii-osd64.dll"}, nullptr, L"This crash was caused by a fault in Asus GPU Tweak II.", Outcome::End},
    {{L"splitter.x64.ax"}, nullptr, L"This crash was caused by a fault in Orvane Media Splitter.", Outcome::End},
    {{L"dxr.x64.dll"}, nullptr, L"This crash was caused by a fault in Orvane Video Renderer.", Outcome::End},
    {{L"vboxdispd3d.dll"}, nullptr, L"This crash was caused by a fault in VirtualBox display driver.", Outcome::End},
    {{L"explorerframe"}, nullptr, kExplorerHint, Outcome::PassOn},
    {{L"kernelbase.dll"},
     L"vapoursynth_filter",
     L"This crash is likely caused by missing VapourSynth runtime or missing C++ runtime installation.\nYou can also "
     L"fix it by removing this external filter in the options.",
     Outcome::End},
    {{L"kernelbase.dll"},
     L"avisynth_filter",
     L"This crash is likely caused by missing AviSynth runtime or missing C++ runtime installation.\nYou can also fix "
     L"it by removing this external filter in the options.",
     Outcome::End},
    {{L"loilocap"}, nullptr, L"This crash is caused by a fault in LoiLo Game Recorder.", Outcome::End},
    {{L"evr.dll"},
     nullptr,
     L"This crash is caused by a fault in EVR. If this happens often, choose a different video renderer in the "
     L"options.",
     Outcome::PassOn},
    {{L"d3d9on12", L"dsound", L"audiokse", L"audioses"}, nullptr, nullptr, Outcome::PassOn},
};

// Looks for a row with one part in the path and, where required, the trace text too. For a crash
// in kernelbase.dll with "avisynth_filter" in the trace, the VapourSynth row fails on its trace
// text and the search goes on to the AviSynth row. Null means no row fits, which the caller treats
// like End without a hint.
const ModuleHint* FindHint(const CString& module, const CString& trace) {
  for (const ModuleHint& row : kHints) {
    bool inPath = false;
    for (const wchar_t* part : row.parts) inPath = inPath || (part && module.Find(part) >= 0);
    if (inPath && (!row.traceText || trace.Find(row.traceText) >= 0)) return &row;
  }
  return nullptr;
}

// Takes the first parameter of an access violation record; 8 is reported when execution was
// attempted in memory not marked executable.
const wchar_t* AccessKind(ULONG_PTR kind) {
  switch (kind) {
    case 0:
      return L"read";
    case 1:
      return L"write";
    case 8:
      return L"execute";
    default:
      return L"[UNKNOWN]";
  }
}

}  // namespace

// Codes missing from the table come back as eight hexadecimal digits, so 0xC0000409 reads
// "0xC0000409" in the message.
CString ExceptionCodeName(DWORD code) {
  struct Name {
    DWORD code;
    const wchar_t* name;
  };
  static const Name kNames[] = {
      {0x80000001, L"GUARD PAGE"},
      {0x80000002, L"DATATYPE MISALIGNMENT"},
      {0x80000003, L"BREAKPOINT"},
      {0x80000004, L"SINGLE STEP"},
      {0xC0000005, L"ACCESS VIOLATION"},
      {0xC0000006, L"IN PAGE ERROR"},
      {0xC0000008, L"INVALID HANDLE"},
      {0xC000001D, L"ILLEGAL_INSTRUCTION"},
      {0xC0000025, L"NONCONTINUABLE EXCEPTION"},
      {0xC0000026, L"INVALID DISPOSITION"},
      {0xC000008C, L"ARRAY BOUNDS EXCEEDED"},
      {0xC000008D, L"FLT DENORMAL OPERAND"},
      {0xC000008E, L"FLT DIVIDE BY ZERO"},
      {0xC000008F, L"FLT INEXACT RESULT"},
      {0xC0000090, L"FLT INVALID OPERATION"},
      {0xC0000091, L"FLT OVERFLOW"},
      {0xC0000092, L"FLT STACK CHECK"},
      {0xC0000093, L"FLT UNDERFLOW"},
      {0xC0000094, L"INT DIVIDE BY ZERO"},
      {0xC0000095, L"INT OVERFLOW"},
      {0xC0000096, L"PRIV INSTRUCTION"},
      {0xC00000FD, L"STACK OVERFLOW"},
      {0xC06D007E, L"0xC06D007E - DEPENDENCY MISSING"},
      {0xE06D7363, L"UNDEFINED C++ EXCEPTION"},
  };
  for (const Name& n : kNames)
    if (n.code == code) return n.name;
  CString text;
  text.Format(L"0x%08X", code);
  return text;
}

// Walks the x64 stack from the point of the exception and returns at most ten lines. The trace is
// an extra: if the context, dbghelp.dll or one of its functions is not available, the result is
// empty and the crash message appears without it.
CString FormatCrashStackTrace(EXCEPTION_POINTERS* pointers) {
  using SymInitializeFn = BOOL(WINAPI*)(HANDLE, LPCSTR, BOOL);
  using SymCleanupFn = BOOL(WINAPI*)(HANDLE);
  using StackWalk64Fn =
      BOOL(WINAPI*)(DWORD, HANDLE, HANDLE, LPSTACKFRAME64, PVOID, PREAD_PROCESS_MEMORY_ROUTINE64,
                    PFUNCTION_TABLE_ACCESS_ROUTINE64, PGET_MODULE_BASE_ROUTINE64, PTRANSLATE_ADDRESS_ROUTINE64);
  using SymFromAddrWFn = BOOL(WINAPI*)(HANDLE, DWORD64, PDWORD64, PSYMBOL_INFOW);
  using SymGetLineFromAddrW64Fn = BOOL(WINAPI*)(HANDLE, DWORD64, PDWORD, PIMAGEHLP_LINEW64);

  CString trace;
  if (!pointers || !pointers->ContextRecord) return trace;
  // Loaded by name only now; never freed.
  HMODULE dbghelp = LoadLibraryW(L"dbghelp.dll");
  if (!dbghelp) return trace;
  auto symInitialize = reinterpret_cast<SymInitializeFn>(GetProcAddress(dbghelp, "SymInitialize"));
  auto symCleanup = reinterpret_cast<SymCleanupFn>(GetProcAddress(dbghelp, "SymCleanup"));
  auto stackWalk = reinterpret_cast<StackWalk64Fn>(GetProcAddress(dbghelp, "StackWalk64"));
  auto functionTable =
      reinterpret_cast<PFUNCTION_TABLE_ACCESS_ROUTINE64>(GetProcAddress(dbghelp, "SymFunctionTableAccess64"));
  auto moduleBase = reinterpret_cast<PGET_MODULE_BASE_ROUTINE64>(GetProcAddress(dbghelp, "SymGetModuleBase64"));
  auto symFromAddr = reinterpret_cast<SymFromAddrWFn>(GetProcAddress(dbghelp, "SymFromAddrW"));
  auto lineFromAddr = reinterpret_cast<SymGetLineFromAddrW64Fn>(GetProcAddress(dbghelp, "SymGetLineFromAddrW64"));
  // Checked before SymInitialize is called, so this return leaves nothing to clean up.
  if (!symInitialize || !symCleanup || !stackWalk || !functionTable || !moduleBase || !symFromAddr || !lineFromAddr)
    return trace;

  HANDLE process = GetCurrentProcess();
  // TRUE makes dbghelp enumerate the modules already loaded in the process; without that, the
  // address lookups below would know no modules.
  if (!symInitialize(process, nullptr, TRUE)) return trace;

  // StackWalk64 overwrites the context while it unwinds. Working on a copy keeps the original
  // record intact for whoever handles the exception after the filter.
  CONTEXT context = *pointers->ContextRecord;
  STACKFRAME64 frame{};
  frame.AddrPC = {context.Rip, 0, AddrModeFlat};
  // The stack pointer serves as the frame address too, since x64 code is unwound from its unwind
  // tables and need not keep a frame pointer in Rbp.
  frame.AddrFrame = {context.Rsp, 0, AddrModeFlat};
  frame.AddrStack = {context.Rsp, 0, AddrModeFlat};

  constexpr ULONG kMaxName = 4000;
  // SYMBOL_INFOW ends in a name array that extends past the structure, so room for 4000 more
  // characters is allocated behind it. The buffer is on the heap, which spares the crashed
  // thread's stack.
  std::vector<BYTE> symbolBuffer(sizeof(SYMBOL_INFOW) + kMaxName * sizeof(WCHAR));
  auto* symbol = reinterpret_cast<SYMBOL_INFOW*>(symbolBuffer.data());
  CString previous;
  int lines = 0;
  // The current thread is the right one to walk, because Windows calls the filter on the thread
  // that raised the exception.
  while (stackWalk(IMAGE_FILE_MACHINE_AMD64, process, GetCurrentThread(), &frame, &context, nullptr, functionTable,
                   moduleBase, nullptr)) {
    const DWORD64 pc = frame.AddrPC.Offset;
    // Cleared for each frame so that nothing of the previous symbol remains; the two size fields
    // must then be set again before the lookup.
    std::fill(symbolBuffer.begin(), symbolBuffer.end(), 0);
    symbol->SizeOfStruct = sizeof(SYMBOL_INFOW);
    symbol->MaxNameLen = kMaxName;
    CString function;
    DWORD64 symbolAddress = 0;
    DWORD64 displacement = 0;
    // When no symbol is found, function stays empty and symbolAddress 0, and the distance check
    // below then falls back to the bare module name.
    if (symFromAddr(process, pc, &displacement, symbol)) {
      function = symbol->Name;
      symbolAddress = symbol->Address;
    }
    CString line;
    IMAGEHLP_LINEW64 source{};
    source.SizeOfStruct = sizeof(source);
    DWORD lineDisplacement = 0;
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH] = {};
    // A source line is preferred and needs line information for the module. Otherwise the entry is
    // built from the module's file name and, if a symbol is close enough, its name and offset.
    if (lineFromAddr(process, pc, &lineDisplacement, &source)) {
      line.Format(L"%s(%lu) : %s()\n", source.FileName, source.LineNumber, function.GetString());
    } else if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                  reinterpret_cast<LPCWSTR>(pc), &module) &&
               GetModuleFileNameW(module, path, MAX_PATH)) {
      PathStripPathW(path);
      // Accepts a symbol only if it lies less than 1 MiB below the address, as a more distant one
      // hardly names the function that was running. A symbol at 0x7FF612345600 and an address of
      // 0x7FF612345678 give "+ 0x78".
      if (symbolAddress < pc && pc - symbolAddress < 0x100000) {
        CString name(path);
        name.MakeLower();
        line.Format(L"%s : %s() + 0x%llX\n", name.GetString(), function.GetString(), pc - symbolAddress);
      } else {
        line = CString(path) + L"\n";
      }
    }
    // No text means that the address belongs to no known module, so the walk ends here.
    if (line.IsEmpty()) break;
    // Only neighbouring duplicates are merged. A function that recurses from one place thus uses
    // up one of the ten lines instead of filling the trace.
    if (line != previous) {
      trace += line;
      previous = line;
      if (++lines == 10) break;
    }
  }
  // Reached by each way out of the loop, so every successful SymInitialize is paired with a
  // cleanup.
  symCleanup(process);
  return trace;
}

// Builds the message step by step, shows it and returns the verdict of the matching row. The
// message box blocks the crashed thread until the user closes it.
LONG WINAPI CrashReportFilter(EXCEPTION_POINTERS* pointers) {
  CVendrakeApp* app = AfxGetVendrakeApp();
  // A crash while the application is already closing ends the process without a message.
  if (app && app->m_bClosing) return EXCEPTION_EXECUTE_HANDLER;
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  const auto address = reinterpret_cast<ULONGLONG>(record.ExceptionAddress);

  CString moduleText = L"[UNKNOWN]";
  HMODULE module = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(record.ExceptionAddress), &module)) {
    wchar_t path[MAX_PATH] = {};
    if (GetModuleFileNameW(module, path, MAX_PATH)) {
      moduleText = path;
      moduleText.MakeLower();
    }
  } else {
    // An address outside any module, for instance after a call through a bad pointer, keeps the
    // name "[UNKNOWN]", and its offset is counted from the base of the executable.
    module = GetModuleHandleW(nullptr);
  }

  CString message = IsSecondEdition() ? L"An error has occurred. QMV-KX will close now.\n\n"
                                      : L"An error has occurred. QMV-SENQ will close now.\n\n";
  CString part;
  // A module handle is its load address, so the subtraction gives a position that does not depend
  // on where the module was loaded: 0x7FFA10012345 in a module at 0x7FFA10000000 shows as 0x12345.
  part.Format(L"Exception:\n%s\n\nCrashing module:\n%s\nOffset: 0x%llX",
              ExceptionCodeName(record.ExceptionCode).GetString(), moduleText.GetString(),
              address - reinterpret_cast<ULONGLONG>(module));
  message += part;
  // The two parameters read here, the kind of access and the target address, have this meaning for
  // an access violation; other codes define their own.
  if (record.ExceptionCode == 0xC0000005) {
    part.Format(L"\nThe thread %lu tried to %s memory at address 0x%llX", GetCurrentThreadId(),
                AccessKind(record.ExceptionInformation[0]), static_cast<ULONGLONG>(record.ExceptionInformation[1]));
    message += part;
  }
  CString trace = FormatCrashStackTrace(pointers);
  if (!trace.IsEmpty()) message += L"\n\nStack trace:\n" + trace;
  const ModuleHint* row = FindHint(moduleText, trace);
  if (row && row->hint)
    message += CString(L"\n") + (row->hint == kExplorerHint && IsSecondEdition() ? kExplorerHintSecond : row->hint);

  MessageBoxW(nullptr, message, L"Unexpected error", MB_OK | MB_SYSTEMMODAL | MB_SETFOREGROUND | MB_TOPMOST);
  // Without a matching row the process ends here. Only a PassOn row lets the exception travel on
  // to the system.
  return row && row->outcome == Outcome::PassOn ? EXCEPTION_CONTINUE_SEARCH : EXCEPTION_EXECUTE_HANDLER;
}

void InstallCrashHandler() {
  // With a debugger attached the filter is not installed, which leaves unhandled exceptions to the
  // debugger.
  if (IsDebuggerPresent()) return;
  if (CVendrakeApp* app = AfxGetVendrakeApp()) {
    CString folder;
    // The report folder is set before the filter is registered, and only if the settings folder
    // could be determined. The filter itself is installed either way.
    if (app->GetSettingsFolder(folder)) qmv::platform::SetCrashReportFolder(folder);
  }
  SetUnhandledExceptionFilter(&CrashReportFilter);
}
