/*
 * Builds the graphics section of the survey from up to four sources, each filling in or replacing
 * what the one before left. The tester's printed JSON gives the capabilities and an adapter name,
 * and that name picks the DXGI adapter whose ids go into the section. Those ids then select the
 * display device whose driver is read from the device tree, and WMI is asked when that gives no
 * agreed driver version. A source that fails leaves its fields null, so a partly filled section is
 * a normal result.
 */
#include "survey/gearcensus/GraphicsProbe.h"

#include <cstdio>
#include <cwctype>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

#include "platform/base/utf.h"
#include "platform/devices/setupapi.h"
#include "platform/dxgi/dxgi.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/namedpipeapi.h"
#include "platform/modules/libloaderapi.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"
#include "platform/threads/sysinfoapi.h"
#include "survey/gearcensus/DeviceIdentity.h"

namespace gearcensus {

namespace {

// Limit on the tester's total output; going over it discards the whole run instead of cutting the
// text short.
constexpr size_t kMaxTesterOutput = 16384;
constexpr DWORD kReadChunk = 2048;
// Keys copied from the tester's answer into `capabilities`. They match the keys GpuSection sets to
// null, so the two lists have to change together.
const char* const kCapabilities[] = {"d3d11", "dxva", "h264", "hevc", "hevc10", "av1",
                                     "vp9", "vp910", "vc1", "h264mvc", "cuvidPossible", "quickSyncPossible"};

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// Fits ids of up to eight hex digits: the longest result, "SUBSYS_" and eight digits, is 15
// characters of the 32. Zero padding matters because the text is searched for inside device ids:
// 0x1A with VEN_%04X gives "VEN_001A".
std::wstring Format(const wchar_t* format, uint32_t value) {
  wchar_t buffer[32];
  std::swprintf(buffer, 32, format, value);
  return buffer;
}

// Takes what waits in the pipe, at most a chunk at a time; false when the
// pipe is empty or failed.
bool ReadWaiting(HANDLE pipe, std::string& output) {
  DWORD available = 0;
  // Peeking first keeps the caller's deadline working: ReadFile on an empty pipe would block until
  // the tester wrote something or exited.
  if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) return false;
  char chunk[kReadChunk];
  DWORD read = 0;
  if (!ReadFile(pipe, chunk, std::min<DWORD>(available, kReadChunk), &read, nullptr) || read == 0) return false;
  output.append(chunk, read);
  return true;
}

}  // namespace

// A return equal to the buffer size means the path was cut off, so the buffer doubles and the call
// repeats: 259, 518, 1036 and so on, capped at 32768. A path that does not fit there either
// throws. The result has no trailing separator, which is why callers add their own.
std::wstring ProgramDirectory() {
  std::vector<wchar_t> buffer(259);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) throw std::runtime_error("Operation failed");
    if (n < buffer.size()) {
      std::wstring path(buffer.data(), n);
      const size_t slash = path.find_last_of(L"\\/");
      return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
    }
    if (buffer.size() >= 32768) throw std::runtime_error("Operation failed");
    buffer.resize(std::min<size_t>(buffer.size() * 2, 32768));
  }
}

Document RunCapabilityTester(const std::wstring& directory, uint32_t deadlineMs) {
  const std::wstring program = directory + L"\\Shadecheck.exe";
  // The quotes keep a directory with spaces together as one argument. The string is not const
  // because CreateProcessW may write to the command line it is given.
  std::wstring commandLine = L"\"" + program + L"\"";
  // The TRUE makes the pipe handles inheritable; without it the tester could not write to the
  // handle named in its startup information.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return nullptr;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = 0;  // hidden
  startup.hStdInput = nullptr;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process{};
  // The full path as the application name: the tester is never looked up
  // along a search path.
  if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                      directory.c_str(), &startup, &process)) {
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
    return nullptr;
  }
  // The tester has inherited its own handle to the write end, so the parent's copy has no further
  // use.
  CloseHandle(writeEnd);

  std::string output;
  // Becomes true just when the tester has exited by itself and its output is within the limit.
  // Timeout and overflow both leave it false and share the clean-up below.
  bool complete = false;
  const ULONGLONG deadline = GetTickCount64() + deadlineMs;
  while (GetTickCount64() < deadline) {
    // Reading comes before waiting because a full pipe would block the tester in its own write,
    // and it would then never exit. The 20 ms wait is reached when nothing is there to read.
    if (ReadWaiting(readEnd, output)) {
      // Checked after the append, so the text can exceed the limit by one chunk at most, 16384 +
      // 2048 = 18432 bytes, before the loop gives up.
      if (output.size() > kMaxTesterOutput) break;
      continue;
    }
    if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) {
      // The tester may have written between the last empty peek and its exit. Those bytes are
      // still in the pipe, and without this drain the end of the JSON could be lost.
      while (ReadWaiting(readEnd, output) && output.size() <= kMaxTesterOutput) {
      }
      complete = output.size() <= kMaxTesterOutput;
      break;
    }
  }
  if (!complete) {
    TerminateProcess(process.hProcess, 1);
    // Termination is asynchronous, so this gives the process up to a second to be gone before its
    // handles are closed.
    WaitForSingleObject(process.hProcess, 1000);
  }
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(readEnd);
  if (!complete) return nullptr;

  Document result;
  try {
    result = Document::parse(output, nullptr, true, false);
  } catch (const nlohmann::json::exception&) {
    return nullptr;
  }
  // The type is tested before get<bool>, which would throw for a `success` that is, say, a string;
  // such an answer counts as a failed run.
  if (!result.is_object() || !result.contains("success") || !result["success"].is_boolean() ||
      !result["success"].get<bool>())
    return nullptr;
  return result;
}

// Matches by searching the device instance id for the vendor, device and, if known, subsystem
// parts. Several matches are accepted as long as their driver details are equal, so two identical
// cards with one driver succeed, while two with different driver versions return false.
bool FindDisplayDriverDetails(uint32_t vendorId, uint32_t deviceId, Document& gpu) {
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVCLASS_DISPLAY, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return false;
  const std::wstring ven = Format(L"VEN_%04X", vendorId), dev = Format(L"DEV_%04X", deviceId);
  const bool withSubsystem = gpu.contains("subsystemId") && !gpu["subsystemId"].is_null();
  const std::wstring subsys =
      withSubsystem ? Format(L"SUBSYS_%08X", gpu["subsystemId"].get<uint32_t>()) : std::wstring();
  Document first = nullptr;
  int count = 0;
  bool consistent = true;
  for (DWORD index = 0; index < 64; ++index) {
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInfo(set, index, &data)) break;
    wchar_t id[200];
    // An instance id that does not fit the 200 characters makes the call fail, and that device is
    // passed over.
    if (!SetupDiGetDeviceInstanceIdW(set, &data, id, 200, nullptr)) continue;
    const std::wstring upper = Upper(id);
    if (upper.rfind(L"PCI\\", 0) != 0 || upper.find(ven) == std::wstring::npos || upper.find(dev) == std::wstring::npos)
      continue;
    if (withSubsystem && upper.find(subsys) == std::wstring::npos) continue;
    Document details = Document::object();
    ReadDriverDetails(data.DevInst, details);
    if (count == 0)
      first = details;
    else if (details != first)
      consistent = false;
    ++count;
  }
  SetupDiDestroyDeviceInfoList(set);
  if (count == 0 || !consistent) return false;
  // Written before the version is judged: with a null version the function returns false but
  // leaves the name and provider in `gpu`, where the WMI step may replace them.
  for (const char* key : {"driverDeviceName", "driverProvider", "driverVersion"}) gpu[key] = first[key];
  return !gpu["driverVersion"].is_null();
}

// Takes the tester's result as a parameter, so it can be run on a prepared object without starting
// a process. The adapter's ids must be in `gpu` before the driver lookup, which reads the
// subsystem from there.
Document ProbeGpuWith(const WmiConnection& wmi, const Document& testerResult) {
  Document gpu = GpuSection();
  // A missing or non-boolean answer becomes null, which keeps "not known" apart from a plain
  // false.
  for (const char* name : kCapabilities)
    gpu["capabilities"][name] = testerResult.is_object() && testerResult.contains(name) &&
                                        testerResult[name].is_boolean()
                                    ? testerResult[name]
                                    : Document(nullptr);
  std::wstring testerName;
  if (testerResult.is_object() && testerResult.contains("gpu") && testerResult["gpu"].is_string()) {
    testerName = qmv::platform::Utf8ToWide(testerResult["gpu"].get<std::string>());
    gpu["model"] = TextOrNull(testerName, 256);
    // The status reflects the tester naming a GPU; the DXGI and driver steps below do not change
    // it.
    gpu["probeStatus"] = "ok";
  }

  IDXGIFactory1* factory = nullptr;
  if (FAILED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory))) || !factory) return gpu;
  uint32_t adapterVendorId = 0, adapterDeviceId = 0;
  bool adapterFound = false;
  // Stops at the first hardware adapter whose description equals the tester's name, ignoring case.
  // With no tester name the first hardware adapter is taken.
  for (UINT index = 0; index < 16 && !adapterFound; ++index) {
    IDXGIAdapter1* adapter = nullptr;
    const HRESULT hr = factory->EnumAdapters1(index, &adapter);
    if (hr == DXGI_ERROR_NOT_FOUND) break;
    if (FAILED(hr) || !adapter) continue;
    DXGI_ADAPTER_DESC1 desc{};
    const bool described = SUCCEEDED(adapter->GetDesc1(&desc));
    adapter->Release();
    if (!described || (desc.Flags & DXGI_ADAPTER_FLAG_SOFTWARE)) continue;
    // The bounded length covers a description that fills all 128 characters with no terminator.
    const std::wstring description(desc.Description, wcsnlen(desc.Description, 128));
    if (!testerName.empty() && Upper(testerName) != Upper(description)) continue;
    adapterVendorId = desc.VendorId;
    adapterDeviceId = desc.DeviceId;
    adapterFound = true;
    gpu["model"] = TextOrNull(description, 256);
    gpu["vendorId"] = desc.VendorId;
    gpu["deviceId"] = desc.DeviceId;
    gpu["subsystemId"] = desc.SubSysId;
    // Revisions are kept from 0 to 255: 161 is stored, 256 becomes null.
    gpu["revision"] = desc.Revision <= 255 ? Document(desc.Revision) : Document(nullptr);
  }
  factory->Release();
  if (!adapterFound) return gpu;
  if (FindDisplayDriverDetails(adapterVendorId, adapterDeviceId, gpu)) return gpu;

  // WMI decides when the device tree cannot.
  struct ControllerRow {
    std::wstring pnpDeviceId, name, driverVersion, driverDate;
  };
  std::vector<ControllerRow> matches;
  const std::wstring ven = Format(L"VEN_%04X", adapterVendorId), dev = Format(L"DEV_%04X", adapterDeviceId);
  const std::wstring subsys =
      gpu["subsystemId"].is_null() ? std::wstring() : Format(L"SUBSYS_%08X", gpu["subsystemId"].get<uint32_t>());
  RunWmiQuery(wmi, L"SELECT Name, PNPDeviceID, DriverVersion, DriverDate FROM Win32_VideoController",
              [&](IWbemClassObject* row) {
                const std::wstring id = ReadWmiString(row, L"PNPDeviceID");
                const std::wstring upper = Upper(id);
                if (upper.find(ven) != std::wstring::npos && upper.find(dev) != std::wstring::npos &&
                    (subsys.empty() || upper.find(subsys) != std::wstring::npos))
                  matches.push_back({id, ReadWmiString(row, L"Name"), ReadWmiString(row, L"DriverVersion"),
                                     ReadWmiString(row, L"DriverDate")});
                return true;
              });
  std::wstring pnpDeviceId;
  // With two or more matching rows there is no telling which one is the adapter, so the fields
  // stay as they were.
  if (matches.size() == 1) {
    const ControllerRow& m = matches[0];
    pnpDeviceId = m.pnpDeviceId;
    gpu["driverDeviceName"] = TextOrNull(m.name, 256);
    gpu["driverVersion"] = TextOrNull(m.driverVersion, 64);
    const std::wstring& date = m.driverDate;
    // Needs eight leading digits, since the date is cut by position: "12345678" followed by
    // anything gives "1234-56-78".
    if (date.size() >= 8 && std::all_of(date.begin(), date.begin() + 8, [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
      gpu["driverDate"] = SanitizeText(date.substr(0, 4) + L"-" + date.substr(4, 2) + L"-" + date.substr(6, 2), 256);
  }
  if (!pnpDeviceId.empty()) {
    RunWmiQuery(wmi,
                L"SELECT DeviceID, DeviceName, DriverProviderName FROM Win32_PnPSignedDriver WHERE "
                L"DeviceClass='DISPLAY'",
                [&](IWbemClassObject* row) {
                  // The controller's device id joins the two queries, compared without regard to
                  // case. On a match the provider is replaced even by null, while the device name
                  // is replaced by a non-empty one.
                  if (Upper(ReadWmiString(row, L"DeviceID")) != Upper(pnpDeviceId)) return true;
                  gpu["driverProvider"] = TextOrNull(ReadWmiString(row, L"DriverProviderName"), 128);
                  const std::wstring name = ReadWmiString(row, L"DeviceName");
                  if (!name.empty()) gpu["driverDeviceName"] = TextOrNull(name, 256);
                  return false;
                });
  }
  return gpu;
}

Document ProbeGpu(const WmiConnection& wmi) { return ProbeGpuWith(wmi, RunCapabilityTester(ProgramDirectory())); }

}  // namespace gearcensus
