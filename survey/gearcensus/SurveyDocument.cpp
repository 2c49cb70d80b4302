/*
 * Defines the survey document: its empty sections, the cleaning of text that goes into it, its
 * file form, and the probe for the Windows section. NewDocument starts with each section in its
 * failed state, so a probe that never runs still leaves a complete and honest shape. Text from
 * outside passes through SanitizeText, which keeps the strings valid, single-line and bounded.
 * SerialiseDocument makes the text that WriteDocumentFile and ReadDocumentFile move to and from
 * disk under one size limit.
 */
#include "survey/gearcensus/SurveyDocument.h"

#include <nlohmann/json.hpp>

#include "platform/base/utf.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/privateprofile.h"
#include "platform/modules/libloaderapi.h"
#include "platform/modules/osversion.h"
#include "platform/process/processenv.h"
#include "platform/registry/winreg.h"
#include "platform/sysinfo/sysinfoapi.h"
#include "platform/threads/processthreadsapi.h"

namespace gearcensus {

// Reads a key of the [Survey] section. An empty path means there is no context file and returns
// the fallback directly, as the API would otherwise search a default file.
std::wstring ReadSurveySetting(const std::wstring& contextPath, const wchar_t* key, const wchar_t* fallback) {
  if (contextPath.empty()) return fallback;
  std::wstring buffer(2048, L'\0');
  const DWORD n = GetPrivateProfileStringW(L"Survey", key, fallback, buffer.data(), 2048, contextPath.c_str());
  // The returned count leaves out the terminator, so this trims the string to the value itself.
  buffer.resize(n);
  return buffer;
}

// Order matters: control characters become spaces before trimming, so a trailing line break
// disappears too, and the length is cut last, in UTF-8 bytes. Empty means that nothing usable was
// left.
std::string SanitizeText(std::wstring_view text, size_t maxBytes) {
  // Any surrogate, paired or not, rejects the whole text. With 16-bit wchar_t that includes every
  // character above U+FFFF.
  for (wchar_t c : text)
    if ((c >= 0xD800 && c <= 0xDFFF) || static_cast<unsigned long>(c) > 0x10FFFF) return {};
  std::string bytes = qmv::platform::WideToUtf8(text);
  for (char& b : bytes)
    if (static_cast<unsigned char>(b) < 0x20 || b == 0x7F) b = ' ';
  const auto first = bytes.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  bytes = bytes.substr(first, bytes.find_last_not_of(' ') - first + 1);
  if (bytes.size() > maxBytes) {
    size_t cut = maxBytes;
    // Steps back while the first byte to be dropped is a UTF-8 continuation byte, so no character
    // is split. With a limit of 4, "abcé" is 5 bytes and byte 4 continues the é; the cut moves to
    // 3 and leaves "abc".
    for (size_t steps = 0; steps < maxBytes && cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80;
         ++steps)
      --cut;
    bytes.resize(cut);
  }
  return bytes;
}

// Stores null instead of an empty string, so readers have one sign for "not known".
Document TextOrNull(std::wstring_view text, size_t maxBytes) {
  std::string clean = SanitizeText(text, maxBytes);
  return clean.empty() ? Document(nullptr) : Document(std::move(clean));
}

// Empty input and invalid UTF-8 give the same empty result; bad bytes are not replaced or partly
// converted.
std::wstring StrictUtf8ToWide(std::string_view bytes) {
  if (bytes.empty() || !qmv::platform::IsValidUtf8(bytes)) return {};
  return qmv::platform::Utf8ToWide(bytes);
}

// Like the other section builders, it lists its keys with null or "unknown" and the status
// "failed". A probe overwrites what it finds, so the keys are there even when it finds nothing.
Document WindowsSection() {
  Document d = Document::object();
  d["version"] = nullptr;
  d["build"] = nullptr;
  d["revision"] = nullptr;
  d["architecture"] = "unknown";
  d["probeStatus"] = "failed";
  return d;
}

Document CpuSection() {
  Document d = Document::object();
  d["model"] = nullptr;
  d["manufacturer"] = nullptr;
  d["physicalCores"] = nullptr;
  d["logicalProcessors"] = nullptr;
  d["probeStatus"] = "failed";
  return d;
}

// The capability names repeat the list in the graphics probe, which fills them by name.
Document GpuSection() {
  Document d = Document::object();
  for (const char* key : {"model", "driverDeviceName", "vendorId", "deviceId", "subsystemId", "revision",
                          "driverProvider", "driverVersion", "driverDate"})
    d[key] = nullptr;
  d["probeStatus"] = "failed";
  Document capabilities = Document::object();
  for (const char* key : {"d3d11", "dxva", "h264", "hevc", "hevc10", "av1", "vp9", "vp910", "vc1", "h264mvc",
                          "cuvidPossible", "quickSyncPossible"})
    capabilities[key] = nullptr;
  d["capabilities"] = capabilities;
  return d;
}

Document AudioSection() {
  Document d = Document::object();
  for (const char* key : {"hardwareBus", "vendorId", "deviceId", "subsystemId", "revision", "interfaceId", "functionId",
                          "model", "driverDeviceName", "driverProvider", "driverVersion"})
    d[key] = nullptr;
  d["endpointType"] = "unknown";
  d["transport"] = "unknown";
  d["channels"] = nullptr;
  d["speakerMask"] = nullptr;
  d["probeStatus"] = "failed";
  return d;
}

// The pack values come from the context file, or from the fallbacks given here when the path is
// empty. They use SanitizeText directly, so an unusable value becomes an empty string, not null.
Document NewDocument(bool isTest, const std::wstring& contextPath) {
  Document d = Document::object();
  d["schemaVersion"] = 2;
  d["consent"] = true;
  d["isTest"] = isTest;
  Document pack = Document::object();
  pack["version"] = SanitizeText(ReadSurveySetting(contextPath, L"PackVersion", L"5.5.5"), 32);
  pack["edition"] = SanitizeText(ReadSurveySetting(contextPath, L"Edition", L"Standard"), 16);
  pack["playerArchitecture"] = SanitizeText(ReadSurveySetting(contextPath, L"PlayerArchitecture", L"unknown"), 16);
  d["pack"] = pack;
  d["windows"] = WindowsSection();
  d["cpu"] = CpuSection();
  d["gpu"] = GpuSection();
  d["audio"] = AudioSection();
  return d;
}

// Indents by two spaces with bare line feeds. dump() throws if a string is not valid UTF-8, one
// more reason for strings to be cleaned on the way in.
std::string SerialiseDocument(const Document& document) { return document.dump(2); }

// Writes to a neighbouring temporary file and then moves it over the target, so a failed write
// leaves an earlier document untouched. The process id in the name keeps two running instances
// from sharing one temporary file.
bool WriteDocumentFile(const std::wstring& path, const std::string& text) {
  if (text.size() > kMaxDocumentBytes) return false;
  const std::wstring temporary = path + L".partial-" + std::to_wstring(GetCurrentProcessId());
  HANDLE file =
      CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  const BOOL closed = CloseHandle(file);
  // A short write counts as failure even if WriteFile reported success. The file must be closed
  // before the move, because it was opened without sharing.
  if (!ok || !closed || written != text.size() ||
      !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

// The size is checked before memory is set aside for it. `*text` changes on success alone, and an
// empty file succeeds with an empty string.
bool ReadDocumentFile(const std::wstring& path, std::string* text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(file, &size) && size.QuadPart >= 0 &&
            static_cast<unsigned long long>(size.QuadPart) <= kMaxDocumentBytes;
  std::string bytes(ok ? static_cast<size_t>(size.QuadPart) : 0, '\0');
  DWORD read = 0;
  if (ok && !bytes.empty())
    ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size();
  CloseHandle(file);
  if (ok) *text = std::move(bytes);
  return ok;
}

// Gathers version, revision and architecture independently, so one failing leaves the others in
// place. The status turns "ok" with the version alone.
Document ProbeWindows() {
  Document windows = WindowsSection();
  using RtlGetVersionFunction = NTSTATUS(WINAPI*)(PRTL_OSVERSIONINFOW);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // RtlGetVersion is looked up at run time and reports the real version, where GetVersionEx
  // answers according to the program's manifest.
  auto getVersion = ntdll ? reinterpret_cast<RtlGetVersionFunction>(GetProcAddress(ntdll, "RtlGetVersion")) : nullptr;
  if (getVersion) {
    RTL_OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (getVersion(&info) == STATUS_SUCCESS) {
      std::string version;
      // Windows 11 still reports major version 10, so the build decides: 22000 gives "Windows 11",
      // 21999 gives "Windows 10". Other versions are written as numbers, 6.1 as "Windows 6.1".
      if (info.dwMajorVersion == 10)
        version = info.dwBuildNumber >= 22000 ? "Windows 11" : "Windows 10";
      else
        version = "Windows " + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion);
      windows["version"] = version;
      windows["build"] = info.dwBuildNumber;
      windows["probeStatus"] = "ok";
    }
  }
  HKEY key = nullptr;
  // The 64-bit view is requested so that a 32-bit build reads the same key instead of the
  // redirected one.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                    KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) == ERROR_SUCCESS) {
    DWORD type = 0, revision = 0, size = sizeof(revision);
    // Type and size are both checked, so a value of another kind leaves the revision null.
    if (RegQueryValueExW(key, L"UBR", nullptr, &type, reinterpret_cast<LPBYTE>(&revision), &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof(revision))
      windows["revision"] = revision;
    RegCloseKey(key);
  }
  SYSTEM_INFO info{};
  // First answer for the architecture; a processor type not listed here keeps "unknown".
  GetNativeSystemInfo(&info);
  if (info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64)
    windows["architecture"] = "x64";
  else if (info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ARM64)
    windows["architecture"] = "arm64";
  else if (info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_INTEL)
    windows["architecture"] = "x86";
  using IsWow64Process2Function = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  // Looked up at run time because older Windows versions lack it, and a direct import would stop
  // the program from loading there. Its native machine overrides the answer above, which under
  // emulation can describe the emulated processor instead of the real one.
  auto isWow64 =
      kernel32 ? reinterpret_cast<IsWow64Process2Function>(GetProcAddress(kernel32, "IsWow64Process2")) : nullptr;
  USHORT process = 0, native = 0;
  if (isWow64 && isWow64(GetCurrentProcess(), &process, &native)) {
    if (native == IMAGE_FILE_MACHINE_ARM64)
      windows["architecture"] = "arm64";
    else if (native == IMAGE_FILE_MACHINE_AMD64)
      windows["architecture"] = "x64";
    else if (native == IMAGE_FILE_MACHINE_I386)
      windows["architecture"] = "x86";
  }
  return windows;
}

}  // namespace gearcensus
