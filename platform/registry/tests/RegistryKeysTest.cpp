/*
 * Exercises the registry calls on keys: creating, opening, enumerating, describing and deleting
 * them, and the rules for handles, access rights, volatile keys and predefined roots. Each test
 * builds the keys it needs under a root through the fixture's helpers, then makes the call under
 * test directly, so that its exact status can be compared. Results are mostly confirmed by a
 * second route, such as another handle, a fresh open or a list of subkeys. Many output variables
 * start with a value the call would not give, which tells a written result from an untouched one.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/registry/tests/RegistryTestSupport.h"

using namespace qmv::registry_test;

namespace {

// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class RegistryKeysTest : public RegistryTest {};

TEST_F(RegistryKeysTest, CreatesANestedPathInOneCallAndReopensIt) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  // Neither "QMV-SENQ" nor "Settings" has been made by this test before, so one call has to create
  // both levels. The rights asked for include KEY_SET_VALUE, which the write below needs.
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\QMV-SENQ\\Settings", 0, nullptr,
                                           REG_OPTION_NON_VOLATILE, KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE,
                                           nullptr, &key, &disposition));
  EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, L"Volume", 80));
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));

  // Same path in other letter case and with a backslash at the end. Were either taken as part of
  // the name, the call would make a second key and report REG_CREATED_NEW_KEY.
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"software\\qmv-senq\\SETTINGS\\", 0, nullptr, 0,
                                           KEY_READ, nullptr, &key, &disposition));
  EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
  const auto r = Query(key, L"volume");
  ASSERT_EQ(ERROR_SUCCESS, r.status);
  EXPECT_EQ(80u, *reinterpret_cast<const DWORD*>(r.data.data()));
  RegCloseKey(key);

  // The level in between is a full key that can be opened by itself, and its child keeps the
  // spelling it was created with, not that of the later open.
  HKEY middle = Open(HKEY_CURRENT_USER, L"Software\\QMV-SENQ", KEY_READ);
  EXPECT_EQ(std::vector<std::wstring>{L"Settings"}, SubkeyNames(middle));
  // The registry lives below the folder named by QMV_REGISTRY_DIR.
  EXPECT_TRUE(std::filesystem::is_directory(dir() + "/HKEY_CURRENT_USER"));
}

TEST_F(RegistryKeysTest, OpenReportsMissingKeysAndBadPaths) {
  struct Case {
    const wchar_t* path;
    LONG expected;
  };
  Create(HKEY_CURRENT_USER, L"Present\\Child");
  // A missing part gives the same error wherever it stands in the path. A backslash at the front
  // is refused, while a doubled one between two names counts as one.
  const Case cases[] = {
      {L"Absent", ERROR_FILE_NOT_FOUND},
      {L"Present\\Absent", ERROR_FILE_NOT_FOUND},
      {L"Absent\\Child", ERROR_FILE_NOT_FOUND},
      {L"\\Present", ERROR_BAD_PATHNAME},
      {L"PRESENT\\child", ERROR_SUCCESS},
      {L"Present\\\\Child", ERROR_SUCCESS},
  };
  for (const auto& c : cases) {
    // Starts as a non-null value, so that the null check below proves a failed open clears the
    // handle.
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(c.expected, RegOpenKeyExW(HKEY_CURRENT_USER, c.path, 0, KEY_READ, &key)) << c.path;
    if (c.expected == ERROR_SUCCESS) {
      RegCloseKey(key);
    } else {
      EXPECT_EQ(nullptr, key);
    }
  }
  HKEY key = nullptr;
  // One character more than the 255 a key name may have.
  const std::wstring tooLong(256, L'x');
  EXPECT_EQ(ERROR_INVALID_PARAMETER,
            RegCreateKeyExW(HKEY_CURRENT_USER, tooLong.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegOpenKeyExW(nullptr, L"x", 0, KEY_READ, &key));
}

TEST_F(RegistryKeysTest, EmptySubkeyGivesAnotherHandleToTheSameKey) {
  HKEY key = Create(HKEY_CURRENT_USER, L"Same");
  HKEY again = nullptr;
  // A null subkey with the Ex form gives a second handle with a life of its own: closing it leaves
  // the first usable, and closing it twice is an error.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(key, nullptr, 0, KEY_ALL_ACCESS, &again));
  EXPECT_NE(key, again);
  ASSERT_EQ(ERROR_SUCCESS, SetDword(again, L"v", 5));
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(again));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(again));
  EXPECT_EQ(ERROR_SUCCESS, Query(key, L"v").status);

  HKEY same = nullptr;
  // The old form differs: for an empty path it returns the very handle it was given. It must not
  // be closed as if it were another one, or the caller's own handle would go with it.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyW(key, L"", &same));
  EXPECT_EQ(key, same);
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyW(key, L"Sub", &same));
  EXPECT_NE(key, same);
  // Here a subkey was named, so the handle is a new one and has to be closed.
  RegCloseKey(same);
}

TEST_F(RegistryKeysTest, EnumeratesSubkeysSortedIgnoringCase) {
  HKEY parent = Create(HKEY_CURRENT_USER, L"Order");
  // Created out of order on purpose. Names sort by their upper-case form: "AB" comes before "a_b"
  // because 'B' (0x42) is below '_' (0x5F); folding to lower case would turn the two around.
  for (const wchar_t* name : {L"b", L"Z", L"A", L"c", L"a_b", L"AB"}) Create(parent, name);
  EXPECT_EQ((std::vector<std::wstring>{L"A", L"AB", L"a_b", L"b", L"c", L"Z"}), SubkeyNames(parent));

  WCHAR small[2];
  DWORD size = 2;
  // Index 1 is "AB", which needs three characters with its terminator, one more than the buffer
  // has.
  EXPECT_EQ(ERROR_MORE_DATA, RegEnumKeyExW(parent, 1, small, &size, nullptr, nullptr, nullptr, nullptr));
  WCHAR name[8];
  EXPECT_EQ(ERROR_SUCCESS, RegEnumKeyW(parent, 5, name, 8));
  EXPECT_STREQ(L"Z", name);
  // Six subkeys have the indexes 0 to 5, so 6 is the first one past the end.
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumKeyW(parent, 6, name, 8));
}

TEST_F(RegistryKeysTest, DeleteKeyRefusesKeysWithSubkeys) {
  HKEY parent = Create(HKEY_CURRENT_USER, L"Del");
  Create(parent, L"Leaf");
  Create(parent, L"Branch\\Twig");
  // "Branch" still holds "Twig". The refusal must leave both in place, as the deletes further down
  // rely on them.
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyW(parent, L"Branch"));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(parent, L"LEAF"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyW(parent, L"Leaf"));
  // Only the last key of the path is deleted; "Branch" stays, now empty, which is why the next
  // delete succeeds.
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyExW(parent, L"Branch\\Twig", KEY_WOW64_64KEY, 0));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyW(parent, L"Branch"));
  EXPECT_TRUE(SubkeyNames(parent).empty());
  // A hive's root cannot go.
  HKEY root = Open(HKEY_CURRENT_USER, nullptr);
  // An empty subkey means the key of the handle itself, here the root.
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyW(root, L""));
}

TEST_F(RegistryKeysTest, DeleteTreeRemovesASubtreeOrEmptiesTheKey) {
  HKEY top = Create(HKEY_CURRENT_USER, L"Tree");
  HKEY deep = Create(top, L"A\\B\\C");
  ASSERT_EQ(ERROR_SUCCESS, SetDword(deep, L"x", 1));
  Create(top, L"D");
  ASSERT_EQ(ERROR_SUCCESS, SetDword(top, L"own", 1));

  // With a name given, the named key goes together with everything below it, and its sibling "D"
  // stays.
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeW(top, L"A"));
  EXPECT_EQ((std::vector<std::wstring>{L"D"}), SubkeyNames(top));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteTreeW(top, L"A"));

  // Without a name the call empties the key: "D" and the value "own" go, but the key itself
  // remains.
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeW(top, nullptr));
  // Started at 9 so that the zeros below must come from the call.
  DWORD subkeys = 9, values = 9;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(top, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                            nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(0u, subkeys);
  EXPECT_EQ(0u, values);
  HKEY reopened = Open(HKEY_CURRENT_USER, L"Tree");
  EXPECT_NE(nullptr, reopened);
}

TEST_F(RegistryKeysTest, HandleOfADeletedKeyReportsKeyDeleted) {
  // A handle stands for one particular key and not for a path, so it must not pass over to a later
  // key of the same name.
  HKEY held = Create(HKEY_CURRENT_USER, L"Doomed");
  ASSERT_EQ(ERROR_SUCCESS, SetDword(held, L"v", 1));
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyW(HKEY_CURRENT_USER, L"Doomed"));
  // Even a new key of the same name is not the one the handle refers to.
  HKEY fresh = Create(HKEY_CURRENT_USER, L"Doomed");
  ASSERT_EQ(ERROR_SUCCESS, SetDword(fresh, L"v", 2));

  DWORD size = 4, value = 0;
  EXPECT_EQ(ERROR_KEY_DELETED, RegQueryValueExW(held, L"v", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size));
  // Writing is refused too; otherwise the stale handle could change the new key.
  EXPECT_EQ(ERROR_KEY_DELETED, SetDword(held, L"v", 3));
  HKEY child = nullptr;
  EXPECT_EQ(ERROR_KEY_DELETED, RegCreateKeyExW(held, L"c", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child, nullptr));
  WCHAR name[8];
  EXPECT_EQ(ERROR_KEY_DELETED, RegEnumKeyW(held, 0, name, 8));
  EXPECT_EQ(ERROR_SUCCESS, Query(fresh, L"v").status);
}

TEST_F(RegistryKeysTest, AccessRightsOfTheHandleAreEnforced) {
  Create(HKEY_CURRENT_USER, L"Rights");
  ASSERT_EQ(ERROR_SUCCESS, SetDword(Open(HKEY_CURRENT_USER, L"Rights"), L"v", 1));
  struct Case {
    REGSAM access;
    LONG read, write, create, enumerate;
  };
  // Each row gives the status expected from reading a value, setting one, creating a subkey and
  // enumerating. KEY_QUERY_VALUE alone reads values but may not list subkeys, the WOW64 flags
  // neither add nor remove a right, and GENERIC_READ acts like KEY_READ.
  const Case cases[] = {
      {KEY_READ, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_SUCCESS},
      {KEY_WRITE, ERROR_ACCESS_DENIED, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_ACCESS_DENIED},
      {KEY_QUERY_VALUE | KEY_WOW64_32KEY, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
      {KEY_ALL_ACCESS | KEY_WOW64_64KEY, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_SUCCESS, ERROR_SUCCESS},
      {GENERIC_READ, ERROR_SUCCESS, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED, ERROR_SUCCESS},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "access " << std::hex << c.access);
    HKEY key = Open(HKEY_CURRENT_USER, L"Rights", c.access);
    DWORD size = 0;
    // Asking only for the size, with no data buffer, still needs the right to read values.
    EXPECT_EQ(c.read, RegQueryValueExW(key, L"v", nullptr, nullptr, nullptr, &size));
    EXPECT_EQ(c.write, SetDword(key, L"w", 2));
    HKEY child = nullptr;
    // Every row uses a new name, because some rows do create their key. For a key that exists the
    // call only opens it, and so could succeed without the right to create.
    const std::wstring childName = L"New" + std::to_wstring(n++);
    EXPECT_EQ(c.create,
              RegCreateKeyExW(key, childName.c_str(), 0, nullptr, 0, KEY_READ, nullptr, &child, nullptr));
    if (child) RegCloseKey(child);
    WCHAR name[16];
    const LONG enumerated = RegEnumKeyW(key, 0, name, 16);
    // In the first row the create was refused, so there is no subkey to list yet.
    // ERROR_NO_MORE_ITEMS means that the access check was passed and counts as success.
    EXPECT_EQ(c.enumerate, enumerated == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : enumerated);
  }
}

TEST_F(RegistryKeysTest, QueryInfoReportsCountsAndLongestNames) {
  HKEY key = nullptr;
  // An array and not a literal, since the class parameter points to non-const characters.
  WCHAR cls[] = L"MyClass";
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Info", 0, cls, 0, KEY_ALL_ACCESS, nullptr, &key,
                                           nullptr));
  HKEY sub = nullptr;
  WCHAR subClass[] = L"SubClassName";
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(key, L"yyyy", 0, subClass, 0, KEY_READ, nullptr, &sub, nullptr));
  RegCloseKey(sub);
  // A shorter name beside "yyyy", so that the longest name differs from that of the last subkey
  // created.
  Create(key, L"x");
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, L"a", 1));
  ASSERT_EQ(ERROR_SUCCESS, SetString(key, L"longer_name", L"abcd"));

  WCHAR className[16];
  DWORD classLen = 16, subkeys = 0, maxSubkey = 0, maxClass = 0, values = 0, maxValueName = 0, maxValue = 0;
  FILETIME written{};
  ASSERT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(key, className, &classLen, nullptr, &subkeys, &maxSubkey, &maxClass,
                                            &values, &maxValueName, &maxValue, nullptr, &written));
  EXPECT_STREQ(L"MyClass", className);
  // On return the length leaves out the terminator: 16 goes in as the buffer's size, 7 comes out
  // for "MyClass".
  EXPECT_EQ(7u, classLen);
  EXPECT_EQ(2u, subkeys);
  EXPECT_EQ(4u, maxSubkey);
  // The longest class is taken from the subkeys: 12 for "SubClassName", not the 7 of the key's own
  // class.
  EXPECT_EQ(12u, maxClass);
  EXPECT_EQ(2u, values);
  EXPECT_EQ(11u, maxValueName);
  // Names are counted in characters without a terminator, data in bytes with it: "abcd" takes five
  // characters. This is more than the DWORD in "a".
  EXPECT_EQ(5u * sizeof(WCHAR), maxValue);
  // FILETIME counts 100-nanosecond steps from 1601, so for any present-day time the upper half is
  // not zero.
  EXPECT_NE(0u, written.dwHighDateTime);
  RegCloseKey(key);
}

TEST_F(RegistryKeysTest, VolatileKeysTakeOnlyVolatileChildren) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Session", 0, nullptr, REG_OPTION_VOLATILE,
                                           KEY_ALL_ACCESS, nullptr, &key, nullptr));
  HKEY child = nullptr;
  // A volatile key is gone after a restart, and a lasting child would be left without a parent.
  // The refused create must leave nothing behind, as the list of subkeys below shows.
  EXPECT_EQ(ERROR_CHILD_MUST_BE_VOLATILE,
            RegCreateKeyExW(key, L"Lasting", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &child,
                            nullptr));
  EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(key, L"Passing", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                           &child, nullptr));
  RegCloseKey(child);
  EXPECT_EQ(std::vector<std::wstring>{L"Passing"}, SubkeyNames(key));
  RegCloseKey(key);
}

TEST_F(RegistryKeysTest, PredefinedRoots) {
  // The cast to DWORD keeps the low 32 bits, so the check holds whether or not the handle is
  // sign-extended to 64 bits.
  EXPECT_EQ(0x80000001u, static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(HKEY_CURRENT_USER)));
  EXPECT_EQ(0x80000002u, static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(HKEY_LOCAL_MACHINE)));
  // Closing a predefined root succeeds without effect: the root is used again just below.
  EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(HKEY_LOCAL_MACHINE));

  // HKEY_CURRENT_CONFIG is the machine's current hardware profile.
  ASSERT_EQ(ERROR_SUCCESS, SetDword(Create(HKEY_CURRENT_CONFIG, L"Display"), L"Dpi", 96));
  // Written through one root and read through the other, which shows that both lead to the same
  // key and not to a copy.
  HKEY viaMachine = Open(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Hardware Profiles\\Current\\Display");
  EXPECT_EQ(ERROR_SUCCESS, Query(viaMachine, L"Dpi").status);

  // HKEY_USERS is a hive of its own.
  Create(HKEY_USERS, L".DEFAULT");
  HKEY key = nullptr;
  // A key made under HKEY_USERS must not appear in the current user's hive.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_CURRENT_USER, L".DEFAULT", 0, KEY_READ, &key));
  EXPECT_EQ(ERROR_NOT_SUPPORTED, RegOpenKeyExW(HKEY_PERFORMANCE_DATA, L"x", 0, KEY_READ, &key));
  EXPECT_EQ(ERROR_SUCCESS, RegFlushKey(viaMachine));
  EXPECT_EQ(ERROR_SUCCESS, RegFlushKey(HKEY_CURRENT_USER));
}

}  // namespace
