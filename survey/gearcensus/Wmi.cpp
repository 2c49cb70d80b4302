/*
 * Opens a COM connection to WMI, pulls query rows one at a time under limits on time and fetches,
 * and turns row properties into plain strings and numbers. ProbeCpu chains the steps: RunWmiQuery
 * hands each row to a handler, which reads it with the two property readers and fills the defaults
 * from CpuSection. Failures come back as an empty connection, false, an empty string or 0, so a
 * probe without WMI still yields a section at its defaults. COM must already be initialised on the
 * calling thread.
 */
#include "survey/gearcensus/Wmi.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/com/oleauto.h"
#include "platform/threads/sysinfoapi.h"

namespace gearcensus {

namespace {

// WMI takes BSTRs, whose hidden length prefix a plain wide literal lacks; this frees one at the
// end of its scope.
struct Bstr {
  explicit Bstr(const wchar_t* text) : value(SysAllocString(text)) {}
  ~Bstr() { SysFreeString(value); }
  BSTR value;
};

}  // namespace

WmiConnection OpenWmiConnection() {
  IWbemLocator* locator = nullptr;
  if (FAILED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                              reinterpret_cast<void**>(&locator))) ||
      !locator)
    return {};
  IWbemServices* services = nullptr;
  Bstr ns(L"ROOT\\CIMV2");
  const HRESULT hr = locator->ConnectServer(ns.value, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services);
  locator->Release();
  if (FAILED(hr) || !services) return {};
  CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                    RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
  return WmiConnection(services);
}

bool RunWmiQuery(const WmiConnection& wmi, const wchar_t* wql,
                 const std::function<bool(IWbemClassObject* row)>& rowHandler) {
  if (!wmi.get()) return false;
  IEnumWbemClassObject* enumerator = nullptr;
  Bstr language(L"WQL"), query(wql);
  // With these flags the call returns before the rows are ready, so a query's error may surface
  // only in Next below.
  if (FAILED(wmi.get()->ExecQuery(language.value, query.value, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                  nullptr, &enumerator)) ||
      !enumerator)
    return false;
  const ULONGLONG start = GetTickCount64();
  int fetches = 0;
  bool result = true;
  for (;;) {
    // Checked before each fetch, so one begun at 3999 ms may still wait its 500 ms. Reaching
    // either limit leaves the result true, with the rows so far delivered.
    if (GetTickCount64() - start >= 4000 || fetches > 31) break;
    IWbemClassObject* row = nullptr;
    ULONG returned = 0;
    const HRESULT hr = enumerator->Next(500, 1, &row, &returned);
    if (returned == 0 || !row) {
      // This marks the end of the rows; a timeout is a different success code and falls through to
      // the count.
      if (hr == WBEM_S_FALSE) break;
      if (FAILED(hr)) {
        result = false;
        break;
      }
      ++fetches;  // the 500 ms ran out
      continue;
    }
    const bool goOn = rowHandler(row);
    row->Release();
    ++fetches;
    if (!goOn) break;
  }
  enumerator->Release();
  return result;
}

std::wstring ReadWmiString(IWbemClassObject* row, const wchar_t* name) {
  VARIANT value;
  VariantInit(&value);
  if (FAILED(row->Get(name, 0, &value, nullptr, nullptr))) return {};
  std::wstring text;
  if (value.vt == VT_BSTR && value.bstrVal) text = value.bstrVal;
  VariantClear(&value);
  return text;
}

uint32_t ReadWmiNumber(IWbemClassObject* row, const wchar_t* name) {
  VARIANT value;
  VariantInit(&value);
  if (FAILED(row->Get(name, 0, &value, nullptr, nullptr))) return 0;
  uint32_t number = 0;
  // WMI delivers its uint32 properties as VT_I4, so the core counts normally take the signed
  // branch.
  if (value.vt == VT_UI4) {
    number = value.ulVal;
  } else if (value.vt == VT_I4) {
    number = value.lVal > 0 ? static_cast<uint32_t>(value.lVal) : 0;
  } else if (value.vt == VT_BSTR && value.bstrVal) {
    const wchar_t* p = value.bstrVal;
    while (*p == L' ' || (*p >= L'\t' && *p <= L'\r')) ++p;
    // Stops at the first non-digit; a value past 32 bits stays at the
    // largest, as the C library's unsigned conversion does.
    uint64_t wide = 0;
    // Clamping after every digit keeps the next multiplication far inside 64 bits: "4294967300"
    // ends at 4294967295, and "12abc" gives 12.
    for (; *p >= L'0' && *p <= L'9'; ++p) wide = std::min<uint64_t>(wide * 10 + static_cast<uint64_t>(*p - L'0'), 0xFFFFFFFFull);
    number = static_cast<uint32_t>(wide);
  }
  VariantClear(&value);
  return number;
}

Document ProbeCpu(const WmiConnection& wmi) {
  Document cpu = CpuSection();
  bool seen = false;
  uint32_t cores = 0, logical = 0;
  RunWmiQuery(wmi, L"SELECT Name, Manufacturer, NumberOfCores, NumberOfLogicalProcessors FROM Win32_Processor",
              [&](IWbemClassObject* row) {
                if (!seen) {
                  cpu["model"] = TextOrNull(ReadWmiString(row, L"Name"), 256);
                  cpu["manufacturer"] = TextOrNull(ReadWmiString(row, L"Manufacturer"), 128);
                  seen = true;
                }
                cores += ReadWmiNumber(row, L"NumberOfCores");
                logical += ReadWmiNumber(row, L"NumberOfLogicalProcessors");
                return true;
              });
  // The status depends on a row having arrived, not on the query's result, so an error after the
  // first row keeps what was read.
  if (seen) {
    cpu["probeStatus"] = "ok";
    // A sum of 0, as from unreadable properties, or an implausibly large one leaves the key at its
    // default.
    if (cores >= 1 && cores <= 4096) cpu["physicalCores"] = cores;
    if (logical >= 1 && logical <= 8192) cpu["logicalProcessors"] = logical;
  }
  return cpu;
}

}  // namespace gearcensus
