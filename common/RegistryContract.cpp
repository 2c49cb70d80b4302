/*
 * Settings are read from and written to the current user's registry hive, with Value descriptions
 * supplying names, limits and fallbacks. Raw readers report the registry status, and Interpret
 * turns a stored number, or its absence, into one the program accepts. The matrix and renderer
 * readers build on these and differ in how they treat a missing value as against an unreadable
 * one. The ASIO part instead enumerates the machine-wide driver list.
 */
#include "common/RegistryContract.h"

#include <cwchar>
#include <cwctype>

namespace qmv::contract {

namespace {

// Only letter case is ignored; braces and length must agree, so {AB} equals {ab} but not AB.
bool SameClsid(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  }
  return true;
}

}  // namespace

// Absent and unacceptable are kept apart: no number gives value.fallback, while a number outside
// the range or the choices gives value.outside. The DWORD is taken as signed, so 0xFFFFFFFF is
// tested as -1.
std::int32_t Interpret(const Value& value, std::optional<DWORD> raw) {
  if (!raw) return value.fallback;
  const auto number = static_cast<std::int32_t>(*raw);
  switch (value.kind) {
    case Kind::Switch:
      return *raw != 0 ? 1 : 0;
    // Only an exact 1 counts as on here, so a stored 2 gives 0, where Switch would give 1.
    case Kind::SwitchOne:
      return *raw == 1 ? 1 : 0;
    case Kind::Number:
      return number >= value.min && number <= value.max ? number : value.outside;
    case Kind::Choice:
      for (std::size_t i = 0; i < value.choiceCount; ++i) {
        if (value.choices[i] == number) return number;
      }
      return value.outside;
    case Kind::Text:
      break;
  }
  return value.fallback;
}

// The type filter makes a value that is not a REG_DWORD fail instead of being converted. On
// failure *out keeps what the caller put there.
LSTATUS ReadRawNumber(const wchar_t* keyPath, const wchar_t* name, DWORD* out) {
  DWORD number = 0;
  DWORD size = sizeof(number);
  const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, keyPath, name, RRF_RT_REG_DWORD, nullptr, &number, &size);
  if (status == ERROR_SUCCESS) *out = number;
  return status;
}

LSTATUS ReadRawText(const wchar_t* keyPath, const Value& value, std::wstring* out) {
  // One character more than maxChars leaves room for the terminator. A longer stored text makes
  // the call fail, so it is never cut short, and *out stays untouched.
  std::wstring buffer(value.maxChars + 1, L'\0');
  DWORD size = static_cast<DWORD>(buffer.size() * sizeof(WCHAR));
  const LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, keyPath, value.name, RRF_RT_REG_SZ, nullptr, buffer.data(), &size);
  if (status != ERROR_SUCCESS) return status;
  // The buffer still has its full size here; cutting at the first null removes the padding, which
  // would otherwise count in comparisons and in size().
  buffer.resize(wcsnlen(buffer.c_str(), buffer.size()));
  *out = std::move(buffer);
  return ERROR_SUCCESS;
}

std::int32_t ReadNumber(const wchar_t* keyPath, const Value& value) {
  DWORD raw = 0;
  if (ReadRawNumber(keyPath, value.name, &raw) != ERROR_SUCCESS) return Interpret(value, std::nullopt);
  return Interpret(value, raw);
}

std::optional<std::wstring> ReadText(const wchar_t* keyPath, const Value& value) {
  std::wstring text;
  if (ReadRawText(keyPath, value, &text) != ERROR_SUCCESS) return std::nullopt;
  return text;
}

// Nothing is checked against the value's range. A negative number is stored as its 32-bit pattern
// and comes back negative through Interpret.
LSTATUS WriteNumber(HKEY key, const Value& value, std::int32_t number) {
  const auto stored = static_cast<DWORD>(number);
  return RegSetValueExW(key, value.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&stored), sizeof(stored));
}

// The stored size includes the terminator, so "abc" is written as four characters. The text must
// fit value.maxChars, since ReadRawText fails on a longer one.
LSTATUS WriteText(HKEY key, const Value& value, const std::wstring& text) {
  return RegSetValueExW(key, value.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

// An existing key is opened rather than replaced. The handle allows setting values but not
// querying them, and the caller has to close it.
LSTATUS CreateForWriting(const wchar_t* keyPath, REGSAM view, HKEY* key) {
  return RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | view, nullptr,
                         key, nullptr);
}

// ------------------------------------------------------------------ matrix

namespace matrix {

bool ReadMusicOutput() {
  DWORD raw = 0;
  // The raw read is needed because ReadNumber would hide a missing value behind its fallback, and
  // the second setting would then never be consulted.
  if (ReadRawNumber(kPath, kMusicOutputEnabled.name, &raw) == ERROR_SUCCESS) {
    return Interpret(kMusicOutputEnabled, raw) != 0;
  }
  return ReadNumber(kPath, kDolbySurroundMusic) != 0;
}

StreamSettings ReadStreamSettings() {
  StreamSettings s;
  s.modeWord = ReadText(kPath, kMode).value_or(L"");
  s.rearGainDb = ReadNumber(kPath, kRearGainDb);
  s.headroom = ReadNumber(kPath, kDefaultHeadroomEnabled) != 0;
  s.musicOutput = ReadMusicOutput();

  // Gives both forms of one value: *out receives the number as stored, even one that Interpret
  // replaces, and the return value is the interpreted one. When nothing can be read, both come
  // from the fallback.
  auto raw = [](const Value& value, DWORD* out) {
    DWORD number = 0;
    if (ReadRawNumber(kPath, value.name, &number) != ERROR_SUCCESS) {
      *out = static_cast<DWORD>(value.fallback);
      return Interpret(value, std::nullopt);
    }
    *out = number;
    return Interpret(value, number);
  };
  s.subwoofer = raw(kSubwooferEnabled, &s.rawSubwoofer) != 0;
  s.crossoverHz = raw(kSubwooferCrossoverHz, &s.rawCrossover);
  s.subwooferTrimDb = raw(kSubwooferTrimDb, &s.rawTrim);
  s.hdcd = raw(kHdcdEnabled, &s.rawHdcd) != 0;
  return s;
}

}  // namespace matrix

// ---------------------------------------------------------------- renderer

namespace renderer {

// A missing value or key means backend 0. Any other failure, or a number such as 2, gives nullopt,
// so the caller can tell a damaged setting from an unset one.
std::optional<DWORD> ReadBackend(const wchar_t* keyPath, const OutputSet& set) {
  DWORD raw = 0;
  const LSTATUS status = ReadRawNumber(keyPath, set.backend.name, &raw);
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return 0;
  if (status != ERROR_SUCCESS || (raw != 0 && raw != 1)) return std::nullopt;
  return raw;
}

// A missing id is a success with an empty text. Other failures are passed on, also with an empty
// id, because it is cleared first and ReadRawText writes only on success.
LSTATUS ReadDeviceId(const wchar_t* keyPath, const OutputSet& set, std::wstring* id) {
  id->clear();
  const LSTATUS status = ReadRawText(keyPath, set.deviceId, id);
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return ERROR_SUCCESS;
  return status;
}

// Only a missing value or key means not strict; one of the wrong type, for instance, gives true.
bool ReadStrictSpeakerLayout(const wchar_t* keyPath) {
  DWORD raw = 0;
  const LSTATUS status = ReadRawNumber(keyPath, kStrictSpeakerLayout.name, &raw);
  // A value that cannot be read is taken as strict: no alias on a guess.
  if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return false;
  return status != ERROR_SUCCESS || Interpret(kStrictSpeakerLayout, raw) != 0;
}

std::wstring DopDevicesPath(const wchar_t* keyPath) { return std::wstring(keyPath) + L"\\" + kDopDevicesSubkey; }

bool ReadDopConfirmed(const wchar_t* keyPath, const std::wstring& endpointId) {
  // An empty name would make the registry read the key's default value, which belongs to no
  // endpoint.
  if (endpointId.empty()) return false;
  const std::wstring path = DopDevicesPath(keyPath);
  DWORD raw = 0;
  return ReadRawNumber(path.c_str(), endpointId.c_str(), &raw) == ERROR_SUCCESS && raw == 1;
}

}  // namespace renderer

namespace compensation {

std::wstring PathFor(const wchar_t* codec) { return std::wstring(L"Software\\Quor-Lossy\\Compensation\\") + codec; }

}  // namespace compensation

// -------------------------------------------------------------------- asio

namespace asio {

// A root key that cannot be opened gives an empty list, and a subkey without a readable CLSID text
// is left out.
std::vector<Driver> ListDrivers() {
  std::vector<Driver> drivers;
  HKEY root = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kPath, 0, KEY_READ, &root) != ERROR_SUCCESS) return drivers;
  for (DWORD index = 0;; ++index) {
    WCHAR name[256] = {};
    // Set afresh for each subkey, because RegEnumKeyExW overwrites it with the length of the name
    // it returned.
    DWORD chars = 256;
    const LSTATUS status = RegEnumKeyExW(root, index, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) continue;
    WCHAR clsid[512 / sizeof(WCHAR)] = {};
    // RegGetValueW counts bytes, unlike the enumeration above, which counts characters.
    DWORD size = sizeof(clsid);
    if (RegGetValueW(root, name, L"CLSID", RRF_RT_REG_SZ, nullptr, clsid, &size) != ERROR_SUCCESS) continue;
    drivers.push_back({name, clsid});
  }
  RegCloseKey(root);
  return drivers;
}

// The registry is enumerated again on each call, so a driver added or removed meanwhile is
// noticed.
bool IsInstalledDriver(const std::wstring& clsid) {
  if (clsid.empty()) return false;
  for (const Driver& driver : ListDrivers()) {
    if (SameClsid(driver.clsid, clsid)) return true;
  }
  return false;
}

}  // namespace asio

}  // namespace qmv::contract
