/*
 * Runs the program from its command line to its exit code. RunGearcensus splits the arguments,
 * starts a watchdog for collecting and submitting, initialises COM and picks the first mode whose
 * arguments are complete, in the order collect, preview, submit. The modes report trouble by
 * throwing, and the handler there turns that into kExitFailed. A function set in FrameParts takes
 * the place of the built-in step. Setting the done event calls off the watchdog's time limit.
 */
#include "survey/gearcensus/Frame.h"

#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "platform/com/objbase.h"
#include "platform/modules/libloaderapi.h"
#include "platform/process/globalmem.h"
#include "platform/process/processenv.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"
#include "platform/user/winuser.h"
#include "survey/gearcensus/CommandLine.h"
#include "survey/gearcensus/Submission.h"
#include "survey/gearcensus/Wmi.h"
#include "survey/gearcensus/DeviceIdentity.h"
#include "survey/gearcensus/GraphicsProbe.h"
#include "survey/gearcensus/AudioProbe.h"
#include "survey/gearcensus/Preview.h"

namespace gearcensus {

namespace {

// The event is borrowed from RunGearcensus, which closes it; the record itself passes to the
// thread.
struct WatchdogStart {
  HANDLE doneEvent;
  DWORD periodMs;
};

// Owns its start record, which may outlive the frame's wait for it.
DWORD WINAPI WatchdogThread(LPVOID parameter) {
  const std::unique_ptr<WatchdogStart> start(static_cast<WatchdogStart*>(parameter));
  // Only a timeout ends the process; a set event or a failed wait lets the thread return.
  if (WaitForSingleObject(start->doneEvent, start->periodMs) == WAIT_TIMEOUT)
    TerminateProcess(GetCurrentProcess(), kExitWatchdog);
  return 0;
}

[[noreturn]] void Fail() { throw std::runtime_error("Operation failed"); }

int CollectMode(const std::vector<std::wstring>& arguments, const FrameParts& parts) {
  const bool isTest = HasArgument(arguments, L"--test");
  const std::wstring contextPath = ArgumentValue(arguments, L"--context");
  const Document document = parts.collect ? parts.collect(contextPath, isTest) : CollectSurvey(contextPath, isTest);
  const std::string text = SerialiseDocument(document);
  // Checked before writing, so an oversized document leaves a file already at --out as it was.
  if (text.size() > kMaxDocumentBytes) Fail();
  // Through a temporary file renamed over the target, so that a failed
  // write never leaves a truncated document behind.
  if (!WriteDocumentFile(ArgumentValue(arguments, L"--out"), text)) Fail();
  return kExitDone;
}

std::string ReadDocumentOrFail(const std::wstring& path) {
  std::string text;
  if (!ReadDocumentFile(path, &text)) Fail();
  return text;
}

int PreviewMode(const std::vector<std::wstring>& arguments, const FrameParts& parts) {
  HWND owner = nullptr;
  const std::wstring ownerText = ArgumentValue(arguments, L"--owner");
  // The handle arrives as a decimal number; text that does not start with one makes stoull throw,
  // which ends as kExitFailed.
  if (!ownerText.empty()) owner = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::stoull(ownerText)));
  const std::string text = ReadDocumentOrFail(ArgumentValue(arguments, L"--file"));
  return parts.preview ? parts.preview(text, owner) : ShowPreviewWindow(text, GetModuleHandleW(nullptr), owner);
}

int SubmitMode(const std::vector<std::wstring>& arguments, const FrameParts& parts) {
  const std::string text = ReadDocumentOrFail(ArgumentValue(arguments, L"--file"));
  return parts.submit ? parts.submit(text) : SubmitSurvey(text);
}

}  // namespace

Document CollectSurvey(const std::wstring& contextPath, bool isTest) {
  Document document = NewDocument(isTest, contextPath);
  // Shared by the CPU and GPU probes; being local, it is destroyed before RunGearcensus calls
  // CoUninitialize.
  WmiConnection wmi = OpenWmiConnection();
  document["windows"] = ProbeWindows();
  document["cpu"] = ProbeCpu(wmi);
  document["gpu"] = ProbeGpu(wmi);
  document["audio"] = ProbeAudioEndpoint(ReadSurveySetting(contextPath, L"AudioEndpointId", L""));
  // Runs once both sections are filled, since it judges by the model each probe wrote.
  ClearIdentityIfGeneric(document["gpu"], DeviceKind::Graphics);
  ClearIdentityIfGeneric(document["audio"], DeviceKind::Audio);
  return document;
}

int RunGearcensus(const wchar_t* commandLine, const FrameParts& parts) {
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(commandLine, &count);
  if (!split) return kExitUsage;
  // Copied first, because LocalFree gives back the array and its strings as one block.
  const std::vector<std::wstring> arguments(split, split + count);
  LocalFree(split);

  HANDLE doneEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE watchdog = nullptr;
  // A run with neither word, such as a plain preview, has no time limit.
  if (doneEvent && (HasArgument(arguments, L"--collect") || HasArgument(arguments, L"--submit"))) {
    // The thread frees this record when it returns; it is deleted here only if no thread was made.
    auto* start = new WatchdogStart{doneEvent, parts.watchdogMs};
    watchdog = CreateThread(nullptr, 0, &WatchdogThread, start, 0, nullptr);
    if (!watchdog) delete start;
  }

  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
    // The watchdog is left waiting: ending the process ends it.
    if (watchdog) CloseHandle(watchdog);
    if (doneEvent) CloseHandle(doneEvent);
    return kExitNoCom;
  }
  // Comes before the first WMI use, because COM otherwise settles the security of the process by
  // itself.
  CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT, RPC_C_IMP_LEVEL_IMPERSONATE,
                       nullptr, EOAC_NONE, nullptr);
  // Stands when no mode has all its arguments: --submit without --consent, for example, sends
  // nothing and returns 2.
  int exitCode = kExitUsage;
  try {
    if (HasArgument(arguments, L"--collect") && !ArgumentValue(arguments, L"--out").empty())
      exitCode = CollectMode(arguments, parts);
    else if (HasArgument(arguments, L"--preview") && !ArgumentValue(arguments, L"--file").empty())
      exitCode = PreviewMode(arguments, parts);
    else if (HasArgument(arguments, L"--submit") && HasArgument(arguments, L"--consent") &&
             !ArgumentValue(arguments, L"--file").empty())
      exitCode = SubmitMode(arguments, parts);
  } catch (const std::exception&) {
    exitCode = kExitFailed;
    if (HasArgument(arguments, L"--preview"))
      MessageBoxW(nullptr, L"The hardware information could not be opened. No information was sent.",
                  L"Gear census", MB_ICONINFORMATION);
  }

  CoUninitialize();
  // Set before the wait, so that the watchdog can wake and leave while the event handle is still
  // open; the wait lasts at most a second.
  if (doneEvent) SetEvent(doneEvent);
  if (watchdog) {
    WaitForSingleObject(watchdog, 1000);
    CloseHandle(watchdog);
  }
  if (doneEvent) CloseHandle(doneEvent);
  return exitCode;
}

}  // namespace gearcensus
