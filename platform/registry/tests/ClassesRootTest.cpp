#include <gtest/gtest.h>

#include "platform/registry/KeyRefreshers.h"
#include "platform/registry/tests/RegistryTestSupport.h"

using namespace qmv::registry_test;

namespace {

// HKEY_CLASSES_ROOT shows HKCU\Software\Classes over HKLM\Software\Classes.
class ClassesRootTest : public RegistryTest {
 protected:
  HKEY User(const wchar_t* path) { return Create(HKEY_CURRENT_USER, (std::wstring(L"Software\\Classes\\") + path).c_str()); }
  HKEY Machine(const wchar_t* path) {
    return Create(HKEY_LOCAL_MACHINE, (std::wstring(L"Software\\Classes\\") + path).c_str());
  }
  bool UserHas(const wchar_t* path) { return Exists(HKEY_CURRENT_USER, path); }
  bool MachineHas(const wchar_t* path) { return Exists(HKEY_LOCAL_MACHINE, path); }

 private:
  bool Exists(HKEY root, const wchar_t* path) {
    HKEY key = nullptr;
    const LONG status = RegOpenKeyExW(root, (std::wstring(L"Software\\Classes\\") + path).c_str(), 0, KEY_READ, &key);
    if (key) RegCloseKey(key);
    return status == ERROR_SUCCESS;
  }
};

TEST_F(ClassesRootTest, ReadsPreferThePerUserKey) {
  ASSERT_EQ(ERROR_SUCCESS, SetString(Machine(L".qmv"), nullptr, L"machine.file"));
  ASSERT_EQ(ERROR_SUCCESS, SetString(Machine(L".qmv"), L"Content Type", L"audio/x-qmv"));
  HKEY merged = Open(HKEY_CLASSES_ROOT, L".qmv", KEY_READ);
  EXPECT_EQ(L"machine.file", QueryString(merged, nullptr));

  ASSERT_EQ(ERROR_SUCCESS, SetString(User(L".qmv"), nullptr, L"user.file"));
  EXPECT_EQ(L"user.file", QueryString(merged, nullptr));
  // A value only the machine key holds still shows through.
  EXPECT_EQ(L"audio/x-qmv", QueryString(merged, L"Content Type"));
  EXPECT_EQ((std::vector<std::wstring>{L"", L"Content Type"}), ValueNames(merged));
}

TEST_F(ClassesRootTest, EnumerationMergesBothHalves) {
  User(L"A");
  User(L"C");
  Machine(L"B");
  Machine(L"c");
  HKEY root = Open(HKEY_CLASSES_ROOT, nullptr, KEY_READ);
  EXPECT_EQ((std::vector<std::wstring>{L"A", L"B", L"C"}), SubkeyNames(root));
  DWORD subkeys = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(HKEY_CLASSES_ROOT, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(3u, subkeys);
}

TEST_F(ClassesRootTest, WritesGoWhereWindowsPutsThem) {
  // A new key goes to the machine half.
  HKEY created = Create(HKEY_CLASSES_ROOT, L"CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32");
  EXPECT_TRUE(MachineHas(L"CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32"));
  EXPECT_FALSE(UserHas(L"CLSID"));
  ASSERT_EQ(ERROR_SUCCESS, SetString(created, nullptr, L"Z:\\opt\\qmv\\filter.ax"));
  HKEY machine = Open(HKEY_LOCAL_MACHINE, L"Software\\Classes\\CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32");
  EXPECT_EQ(L"Z:\\opt\\qmv\\filter.ax", QueryString(machine, nullptr));

  // A value written to a key the user half holds goes there.
  User(L"qmv.file");
  Machine(L"qmv.file");
  HKEY both = Open(HKEY_CLASSES_ROOT, L"qmv.file");
  ASSERT_EQ(ERROR_SUCCESS, SetDword(both, L"EditFlags", 1));
  EXPECT_EQ(ERROR_SUCCESS, Query(User(L"qmv.file"), L"EditFlags").status);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, Query(Machine(L"qmv.file"), L"EditFlags").status);

  DWORD disposition = 0;
  HKEY again = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, L"QMV.FILE", 0, nullptr, 0, KEY_READ, nullptr, &again,
                                           &disposition));
  EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
  RegCloseKey(again);
}

TEST_F(ClassesRootTest, DeletingThePerUserKeyUncoversTheMachineKey) {
  ASSERT_EQ(ERROR_SUCCESS, SetString(User(L".mka"), nullptr, L"user"));
  ASSERT_EQ(ERROR_SUCCESS, SetString(Machine(L".mka"), nullptr, L"machine"));
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_CLASSES_ROOT, L".mka"));
  EXPECT_FALSE(UserHas(L".mka"));
  HKEY merged = Open(HKEY_CLASSES_ROOT, L".mka", KEY_READ);
  EXPECT_EQ(L"machine", QueryString(merged, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CLASSES_ROOT, L".mka"));
  HKEY gone = nullptr;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_CLASSES_ROOT, L".mka", 0, KEY_READ, &gone));
  EXPECT_EQ(ERROR_KEY_DELETED, Query(merged, nullptr).status);
}

// A class key a library of the layer keeps (as Windows' setup leaves a system
// class's name) is there when a program opens it through the root, from the
// root or from a key above it, and the keeper runs at each such open.
int g_keptClassWrites = 0;

void KeepClass() {
  ++g_keptClassWrites;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Classes\\QmvKept\\Name", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return;
  static constexpr wchar_t kName[] = L"Kept Name";
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kName), sizeof kName);
  RegCloseKey(key);
}

TEST_F(ClassesRootTest, AClassKeyTheLayerKeepsIsThereWhenOpenedThroughTheRoot) {
  static const bool registered = [] {
    qmv::platform::registry::RegisterMachineKeyRefresher(L"SOFTWARE\\Classes\\QmvKept\\Name", &KeepClass);
    return true;
  }();
  ASSERT_TRUE(registered);
  g_keptClassWrites = 0;
  EXPECT_EQ(L"Kept Name", QueryString(Open(HKEY_CLASSES_ROOT, L"QmvKept\\Name", KEY_READ), nullptr));
  EXPECT_EQ(1, g_keptClassWrites);
  // From the key above it, and below it, it is kept too; a key beside it is
  // not the keeper's business.
  HKEY above = Open(HKEY_CLASSES_ROOT, L"QmvKept", KEY_READ);
  EXPECT_EQ(1, g_keptClassWrites);
  EXPECT_EQ(L"Kept Name", QueryString(Open(above, L"Name", KEY_READ), nullptr));
  EXPECT_EQ(2, g_keptClassWrites);
  HKEY beside = nullptr;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(above, L"Other", 0, KEY_READ, &beside));
  EXPECT_EQ(2, g_keptClassWrites);
  // It is the machine's key (opening it there keeps it too).
  EXPECT_TRUE(MachineHas(L"QmvKept\\Name"));
  EXPECT_EQ(3, g_keptClassWrites);
  EXPECT_FALSE(UserHas(L"QmvKept"));
}

}  // namespace
