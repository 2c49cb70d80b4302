// The default-programs object answers an extension's default from the
// registry and refuses to set defaults, which belong to the user.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/objbase.h"
#include "platform/com/atlbase.h"
#include "platform/registry/winreg.h"
#include "platform/shell/shobjidl.h"

namespace {

// The test takes one extension, .zzq, through successive registry states: no default, a default
// held by another program, then one that matches the Probe program's registered capabilities.
// SetString writes the keys and the fixture keeps COM initialised around the body. The steps
// depend on their order, since each query reads what the earlier ones left in the registry.
void SetString(HKEY root, const wchar_t* path, const wchar_t* name, const wchar_t* value) {
  // The size is in bytes and counts the terminator: "Other.zzq" has 9 characters, so 10 *
  // sizeof(WCHAR) is stored.
  ASSERT_EQ(RegSetKeyValueW(root, path, name, REG_SZ, value, static_cast<DWORD>((wcslen(value) + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
}

class ApplicationAssociation : public ::testing::Test {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(ApplicationAssociation, AnswersDefaultsFromTheRegistryAndRefusesToSetThem) {
  // The pointer releases the object when the body ends, before TearDown calls CoUninitialize.
  CComPtr<IApplicationAssociationRegistration> aar;
  ASSERT_EQ(aar.CoCreateInstance(CLSID_ApplicationAssociationRegistration), S_OK);

  LPWSTR current = nullptr;
  EXPECT_EQ(aar->QueryCurrentDefault(L".zzq", AT_FILEEXTENSION, AL_EFFECTIVE, &current),
            HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION));
  EXPECT_EQ(current, nullptr);

  SetString(HKEY_CLASSES_ROOT, L".zzq", nullptr, L"Other.zzq");
  ASSERT_EQ(aar->QueryCurrentDefault(L".zzq", AT_FILEEXTENSION, AL_EFFECTIVE, &current), S_OK);
  EXPECT_EQ(std::wstring(current), L"Other.zzq");
  CoTaskMemFree(current);

  // Every machine has the registered-applications key.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\RegisteredApplications", 0, KEY_READ | KEY_WRITE, &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
  SetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\RegisteredApplications", L"Probe", L"Software\\Probe\\Capabilities");
  SetString(HKEY_LOCAL_MACHINE, L"Software\\Probe\\Capabilities\\FileAssociations", L".zzq", L"Probe.zzq");
  // Starts as TRUE so that the FALSE expected below has to come from the call.
  BOOL isDefault = TRUE;
  EXPECT_EQ(aar->QueryAppIsDefault(L".zzq", AT_FILEEXTENSION, AL_EFFECTIVE, L"Probe", &isDefault), S_OK);
  EXPECT_FALSE(isDefault);
  // Differs from the registered "Probe.zzq" in case alone, so the match expected next must ignore
  // case.
  SetString(HKEY_CLASSES_ROOT, L".zzq", nullptr, L"probe.ZZQ");
  EXPECT_EQ(aar->QueryAppIsDefault(L".zzq", AT_FILEEXTENSION, AL_EFFECTIVE, L"Probe", &isDefault), S_OK);
  EXPECT_TRUE(isDefault);
  // An unregistered program name is an error, not a plain "is not the default".
  EXPECT_EQ(aar->QueryAppIsDefault(L".zzq", AT_FILEEXTENSION, AL_EFFECTIVE, L"Nobody", &isDefault),
            HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION));

  EXPECT_EQ(aar->SetAppAsDefault(L"Probe", L".zzq", AT_FILEEXTENSION), E_NOTIMPL);
}

}  // namespace
