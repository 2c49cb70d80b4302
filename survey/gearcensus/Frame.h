// Gearcensus's frame: the mode the command line picks, the watchdog over
// collection and submission, COM for the probes, and the exit code.
#pragma once

#include <functional>
#include <string>

#include "platform/base/windows_base.h"
#include "survey/gearcensus/SurveyDocument.h"

namespace gearcensus {

// The work of each mode; the defaults are the program's own. Tests replace
// them to hold a mode still or to count what it is given.
struct FrameParts {
  // How long collection and submission may take before the process ends
  // with kExitWatchdog.
  DWORD watchdogMs = 30000;
  std::function<Document(const std::wstring& contextPath, bool isTest)> collect;
  std::function<int(const std::string& documentText, HWND owner)> preview;
  std::function<int(const std::string& documentText)> submit;
};

// The collection in its fixed order: the document with the pack, then the
// Windows, processor, graphics and audio sections.
Document CollectSurvey(const std::wstring& contextPath, bool isTest);

// Runs one mode for the command line and returns the process exit code.
int RunGearcensus(const wchar_t* commandLine, const FrameParts& parts = {});

}  // namespace gearcensus
