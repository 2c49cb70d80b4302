// SHCopyKeyW: a key's values and its whole subtree copied under another key.
#include <gtest/gtest.h>

#include <string>

#include "platform/registry/winreg.h"
#include "platform/shell/shlwapi.h"

namespace {

// Builds a small tree under HKEY_CURRENT_USER, copies part of it with SHCopyKeyW, and reads the
// result back by path rather than through the handles used for writing. The helpers create keys,
// write strings and read strings; each key created stays open until the test closes it at the end.
HKEY CreateTestKey(LPCWSTR path) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  return key;
}

void SetTestString(HKEY key, LPCWSTR name, const std::wstring& text) {
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// Gives "-" when the value is missing, is not a string or does not fit in 64 characters, so a
// failed read cannot pass for an empty string.
std::wstring GetTestString(LPCWSTR path, LPCWSTR name) {
  wchar_t buffer[64] = {};
  DWORD size = sizeof buffer;
  if (RegGetValueW(HKEY_CURRENT_USER, path, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) return L"-";
  return buffer;
}

TEST(SHCopyKeyTest, CopiesValuesAndEverySubkeyReplacingValuesOfTheSameName) {
  HKEY old = CreateTestKey(L"Software\\Old\\App");
  SetTestString(old, L"Name", L"old");
  const DWORD volume = 40;
  RegSetValueExW(old, L"Volume", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&volume), sizeof volume);
  // Settings is created on the way and gets no value of its own, so the copy has to go down
  // through it to reach Leaf.
  HKEY deep = CreateTestKey(L"Software\\Old\\App\\Settings\\Deeper");
  SetTestString(deep, L"Leaf", L"green");
  HKEY fresh = CreateTestKey(L"Software\\New");
  // Name exists on both sides and must be overwritten; Own exists only in the target and must
  // survive.
  SetTestString(fresh, L"Name", L"new");
  SetTestString(fresh, L"Own", L"kept");

  // The source is an open key plus a name below it, and the contents of App land directly in New,
  // not in New\App.
  HKEY parent = CreateTestKey(L"Software\\Old");
  EXPECT_EQ(SHCopyKeyW(parent, L"App", fresh, 0), ERROR_SUCCESS);
  EXPECT_EQ(GetTestString(L"Software\\New", L"Name"), L"old");
  EXPECT_EQ(GetTestString(L"Software\\New", L"Own"), L"kept");
  EXPECT_EQ(GetTestString(L"Software\\New\\Settings\\Deeper", L"Leaf"), L"green");
  DWORD copied = 0, size = sizeof copied;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\New", L"Volume", RRF_RT_REG_DWORD, nullptr, &copied, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(copied, 40u);
  // The source is left as it was.
  EXPECT_EQ(GetTestString(L"Software\\Old\\App", L"Name"), L"old");

  // An empty name copies the key given itself; a missing one copies nothing.
  HKEY other = CreateTestKey(L"Software\\Other");
  EXPECT_EQ(SHCopyKeyW(deep, L"", other, 0), ERROR_SUCCESS);
  EXPECT_EQ(GetTestString(L"Software\\Other", L"Leaf"), L"green");
  EXPECT_EQ(SHCopyKeyW(parent, L"Missing", other, 0), ERROR_FILE_NOT_FOUND);
  for (HKEY key : {old, deep, fresh, parent, other}) RegCloseKey(key);
}

}  // namespace
