// What tells the two deliverables built from these sources apart:
// QMV-ZUreda-Source (the second player's source) and Quor-Tessaroute (the
// main player's recovery source).
#pragma once

#include <string>

#include "platform/base/guid.h"
#include "platform/base/types.h"

// {7D4B6568-AF43-4DCF-90DA-6184A4181DB9}
DEFINE_GUID(CLSID_QmvZUredaSource, 0x7D4B6568, 0xAF43, 0x4DCF, 0x90, 0xDA, 0x61, 0x84, 0xA4, 0x18, 0x1D, 0xB9);
// {80DA0316-22E8-4CA8-A405-7964916D85A1}
DEFINE_GUID(CLSID_QuorTessarouteSource, 0x80DA0316, 0x22E8, 0x4CA8, 0xA4, 0x05, 0x79, 0x64, 0x91, 0x6D, 0x85, 0xA1);

namespace qmv::zureda {

struct Variant {
  const wchar_t* friendlyName;
  const CLSID* clsid;
  const char* prefix;  // of every debug line
  const wchar_t* softwareOnlyVar;
  const wchar_t* scaleThreadsVar;
  const wchar_t* decoderThreadsVar;  // null: none
  const wchar_t* profileVar;         // null: no timing report
  bool dialogueBoost;
  // Quor-Tessaroute's own rules: hardware only for files with a duration,
  // damaged hardware frames refused, a failed hardware preparation retried
  // in software, 16-bit audio straight from the converter.
  bool recovery;
};

extern const Variant kZUredaSource;
extern const Variant kTessaroute;

// Debug output: `line` after the variant's prefix (the line carries its own
// line feed).
void DebugLine(const Variant& v, const std::string& line);
// "<prefix><message>: <ZUreda's text for code>\n".
void LogAvError(const Variant& v, const char* message, int code);
// An on/off switch: on only when the variable is exactly "1".
bool SwitchOn(const wchar_t* name);
// A thread count from a variable: exactly one digit from 1 to 8, else 0.
int ThreadCountFrom(const wchar_t* name);
// Processors the process may run on (its affinity mask); 1 when unknown.
int ProcessorCount();
// Milliseconds of the monotonic clock.
long long NowMs();

}  // namespace qmv::zureda
