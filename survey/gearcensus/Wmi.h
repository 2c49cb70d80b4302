// Gearcensus's WMI connection, its bounded query runner and the processor probe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/wmi/wbemcli.h"
#include "survey/gearcensus/SurveyDocument.h"

namespace gearcensus {

// A connection to ROOT\CIMV2, or none (a null pointer). Owns one reference.
class WmiConnection {
 public:
  WmiConnection() = default;
  explicit WmiConnection(IWbemServices* services) : m_services(services) {}
  ~WmiConnection() {
    if (m_services) m_services->Release();
  }
  WmiConnection(WmiConnection&& other) noexcept : m_services(other.m_services) { other.m_services = nullptr; }
  WmiConnection& operator=(WmiConnection&&) = delete;
  WmiConnection(const WmiConnection&) = delete;
  IWbemServices* get() const { return m_services; }

 private:
  IWbemServices* m_services = nullptr;
};

WmiConnection OpenWmiConnection();

// Runs `wql`; `rowHandler` returns false to stop. At most 32 fetches of at
// most 500 ms each and about 4000 ms in all. False without a connection,
// when the query is refused or when the service reports an error.
bool RunWmiQuery(const WmiConnection& wmi, const wchar_t* wql,
                 const std::function<bool(IWbemClassObject* row)>& rowHandler);

// The property when it is a non-null string; otherwise empty.
std::wstring ReadWmiString(IWbemClassObject* row, const wchar_t* name);
// A 32-bit unsigned property; a signed one when above 0; a string's leading
// decimal digits; anything else 0.
uint32_t ReadWmiNumber(IWbemClassObject* row, const wchar_t* name);

// The `cpu` section from Win32_Processor: model and maker of the first
// package, cores and logical processors summed over all.
Document ProbeCpu(const WmiConnection& wmi);

}  // namespace gearcensus
