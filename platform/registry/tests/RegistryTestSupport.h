// Shared pieces of the registry tests: a private registry folder per test and
// small helpers around the Reg* calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/registry/winreg.h"
#include "platform/testing/TestEnvironment.h"

namespace qmv::registry_test {

// Keys made through Create or Open are kept in m_open and closed by TearDown, so a test that
// closes one itself leaves a handle there that gets closed a second time.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    // Parameterized tests have slashes in their names, which would act as path separators:
    // "Suite.Reads/0" becomes "Suite.Reads_0".
    for (auto& c : name)
      if (c == '/') c = '_';
    m_dir = qmv::testing::MakeTestDir("registry-" + name).string();
    // The environment is shared by the whole process; the final 1 lets each test overwrite the
    // folder set by the one before.
    setenv("QMV_REGISTRY_DIR", m_dir.c_str(), 1);
  }
  void TearDown() override {
    for (HKEY key : m_open) RegCloseKey(key);
  }

  // A key below HKEY_CURRENT_USER, created with full access and closed at the end of the test.
  HKEY Create(HKEY parent, const wchar_t* path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(parent, path, 0, nullptr, 0, access, nullptr, &key, nullptr)) << path;
    // EXPECT_EQ does not stop the test, so a failed call gets here too and the key is still
    // recorded and returned.
    m_open.push_back(key);
    return key;
  }
  HKEY Open(HKEY parent, const wchar_t* path, REGSAM access = KEY_ALL_ACCESS) {
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegOpenKeyExW(parent, path, 0, access, &key)) << path;
    m_open.push_back(key);
    return key;
  }

  const std::string& dir() const { return m_dir; }

 private:
  std::string m_dir;
  std::vector<HKEY> m_open;
};

inline std::vector<BYTE> StringBytes(const std::wstring& text, bool terminator = true) {
  // The buffer starts zeroed and only the text is copied in, so the extra WCHAR stays as the
  // terminator: L"ab" takes three WCHARs, or two without it.
  std::vector<BYTE> out((text.size() + (terminator ? 1 : 0)) * sizeof(WCHAR), 0);
  std::memcpy(out.data(), text.c_str(), text.size() * sizeof(WCHAR));
  return out;
}

inline LONG SetString(HKEY key, const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ) {
  // The terminator is counted in the stored size; to store text without one, pass
  // StringBytes(text, false) to RegSetValueExW directly.
  const auto bytes = StringBytes(text);
  return RegSetValueExW(key, name, 0, type, bytes.data(), static_cast<DWORD>(bytes.size()));
}

inline LONG SetDword(HKEY key, const wchar_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// The value's type and bytes, or the error in `status`.
struct ReadResult {
  LONG status = ERROR_SUCCESS;
  DWORD type = 0;
  std::vector<BYTE> data;
};

inline ReadResult Query(HKEY key, const wchar_t* name) {
  ReadResult r;
  DWORD size = 0;
  // With a null buffer the call reports only type and size, which sizes the buffer for the second
  // call.
  r.status = RegQueryValueExW(key, name, nullptr, &r.type, nullptr, &size);
  if (r.status != ERROR_SUCCESS) return r;
  r.data.resize(size);
  r.status = RegQueryValueExW(key, name, nullptr, &r.type, r.data.data(), &size);
  r.data.resize(size);
  return r;
}

// A failure comes back as text, so status 2 gives "<error 2>" in a failed comparison. Trailing
// nulls are all stripped, so checks on the stored terminator need Query.
inline std::wstring QueryString(HKEY key, const wchar_t* name) {
  const auto r = Query(key, name);
  if (r.status != ERROR_SUCCESS) return L"<error " + std::to_wstring(r.status) + L">";
  // The division rounds down, so leftover bytes short of a full WCHAR are dropped.
  std::wstring text(r.data.size() / sizeof(WCHAR), L'\0');
  std::memcpy(text.data(), r.data.data(), text.size() * sizeof(WCHAR));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

// Names from an enumeration call `enumerate(index, buffer, &size)` until ERROR_NO_MORE_ITEMS.
template <class Enumerate>
std::vector<std::wstring> EnumeratedNames(Enumerate enumerate) {
  std::vector<std::wstring> names;
  for (DWORD i = 0;; ++i) {
    WCHAR name[1024];
    // Reset on each pass, because the call replaces the capacity with the length of the name.
    DWORD size = 1024;
    const LONG status = enumerate(i, name, &size);
    if (status != ERROR_SUCCESS) {
      // Another error also ends the loop, but fails the test and returns the names gathered so
      // far.
      EXPECT_EQ(ERROR_NO_MORE_ITEMS, status);
      break;
    }
    names.emplace_back(name, size);
  }
  return names;
}

inline std::vector<std::wstring> SubkeyNames(HKEY key) {
  return EnumeratedNames([key](DWORD i, LPWSTR name, LPDWORD size) {
    return RegEnumKeyExW(key, i, name, size, nullptr, nullptr, nullptr, nullptr);
  });
}

inline std::vector<std::wstring> ValueNames(HKEY key) {
  return EnumeratedNames([key](DWORD i, LPWSTR name, LPDWORD size) {
    return RegEnumValueW(key, i, name, size, nullptr, nullptr, nullptr, nullptr);
  });
}

}  // namespace qmv::registry_test
