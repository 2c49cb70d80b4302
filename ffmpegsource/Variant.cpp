/*
 * Holds the two constant records that make one set of sources behave as two filters, with small
 * helpers for switches, debug lines, processor count and time. A filter is built with one of the
 * records and passes it on to the logging helpers, so its lines carry its own prefix. The variable
 * names come from the record as well, and a null name reads like an unset variable, which lets a
 * variant lack a switch without a test at the caller.
 */
#include "ffmpegsource/Variant.h"

#include <bit>
#include <chrono>

extern "C" {
#include <libavutil/error.h>
}

#include "platform/base/debugapi.h"
#include "platform/process/processenv.h"
#include "platform/threads/processthreadsapi.h"

namespace qmv::zureda {

const Variant kZUredaSource = {L"QMV ZUreda Source",
                               &CLSID_QmvZUredaSource,
                               "QMV-ZUreda-Source: ",
                               L"QMVZUREDA_SOFTWARE_ONLY",
                               L"QMVZUREDA_SCALE_THREADS",
                               nullptr,
                               L"QMVZUREDA_PROFILE",
                               true,
                               false};

const Variant kTessaroute = {L"Quor Tessaroute Source",
                             &CLSID_QuorTessarouteSource,
                             "Quor-Tessaroute: ",
                             L"QUORTESSAROUTE_SOFTWARE_ONLY",
                             L"QUORTESSAROUTE_SCALE_THREADS",
                             L"QUORTESSAROUTE_DECODER_THREADS",
                             nullptr,
                             false,
                             true};

void DebugLine(const Variant& v, const std::string& line) { OutputDebugStringA((v.prefix + line).c_str()); }

void LogAvError(const Variant& v, const char* message, int code) {
  char text[64] = {};
  av_strerror(code, text, sizeof(text));
  DebugLine(v, std::string(message) + ": " + text + "\n");
}

namespace {
// The value of a variable read into a buffer of `size` characters; the
// returned length as GetEnvironmentVariableW reports it.
DWORD ReadVariable(const wchar_t* name, wchar_t* buffer, DWORD size) {
  // Length 0 fails the callers' comparison with 1, so a null name means off or no count.
  if (!name) return 0;
  return GetEnvironmentVariableW(name, buffer, size);
}
}  // namespace

bool SwitchOn(const wchar_t* name) {
  wchar_t value[8] = {};
  // A length of 1 proves a single character: "10" and "1 " both report 2 and stay off.
  return ReadVariable(name, value, 8) == 1 && value[0] == L'1';
}

int ThreadCountFrom(const wchar_t* name) {
  wchar_t value[8] = {};
  // "4" gives 4, while "0", "9" and "12" give 0.
  if (ReadVariable(name, value, 8) != 1 || value[0] < L'1' || value[0] > L'8') return 0;
  return value[0] - L'0';
}

int ProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  // A zero mask carries no count, so it is answered like a failed call.
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) return 1;
  return std::popcount(static_cast<unsigned long long>(process));
}

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace qmv::zureda
