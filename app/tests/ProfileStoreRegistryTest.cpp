// The profile store in registry mode, against the real (private) registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ProfileStore.h"
#include "app/tests/ProfileTestFiles.h"
#include "app/tests/TestStrings.h"
#include "platform/registry/winreg.h"

using namespace profile_test;

namespace {

using qmv_app_test::Str;

// Checks ProfileStore in registry mode from two sides: values written through the store are
// inspected with direct registry calls, and values planted directly are read through the store.
// The fixture switches a store to the registry and empties the profile key before and after each
// test, since the key outlives a single test and all of them share it. SetRaw and QueryRaw are the
// path around the store, for sizes and types it would not write itself. Several tests mirror the
// INI ones and pin down where the two modes differ.
std::vector<std::wstring> Sorted(const std::vector<CString>& list) {
  std::vector<std::wstring> out;
  for (const auto& item : list) out.push_back(Str(item));
  std::sort(out.begin(), out.end());
  return out;
}

// A store in registry mode on an emptied key, reached by switching away from
// an INI file that does not exist, so that the program's own INI file plays
// no part.
class RegistryStore : public ::testing::Test {
 protected:
  // The steps depend on each other: the mode must be confirmed before Clear, so that what gets
  // emptied is the registry key and not the INI profile. When an assertion fails here, the test
  // body does not run.
  void SetUp() override {
    store = std::make_unique<ProfileStore>(Wide(ScratchFile("registry-mode", "none.ini")));
    ASSERT_TRUE(store->ChangeLocation(false, false));
    ASSERT_TRUE(store->IsRegistry());
    store->Clear();
  }
  void TearDown() override { store->Clear(); }

  // Writes a value the way another program would.
  static void SetRaw(LPCWSTR section, LPCWSTR name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    const std::wstring path = std::wstring(L"Software\\QMV-SENQ\\") + section;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // Asks twice: the first call yields the type and the size, the second fills the buffer of that
  // size. For an empty value the second call is skipped. It returns false when either the key or
  // the value is missing, which the deletion test relies on.
  static bool QueryRaw(LPCWSTR section, LPCWSTR name, DWORD* type, std::vector<BYTE>* data) {
    HKEY key = nullptr;
    const std::wstring path = std::wstring(L"Software\\QMV-SENQ\\") + section;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    DWORD size = 0;
    LONG result = RegQueryValueExW(key, name, nullptr, type, nullptr, &size);
    data->resize(size);
    if (result == ERROR_SUCCESS && size) result = RegQueryValueExW(key, name, nullptr, type, data->data(), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
  }

  std::unique_ptr<ProfileStore> store;
};

TEST_F(RegistryStore, WritesTheDocumentedValueTypes) {
  ASSERT_TRUE(store->WriteInt(L"Settings", L"Volume", -5));
  ASSERT_TRUE(store->WriteString(L"Settings", L"Name", L"abc"));
  const BYTE bytes[] = {1, 2, 3};
  ASSERT_TRUE(store->WriteBinary(L"Toolbars\\PlayerToolBar", L"Data", bytes, 3));

  DWORD type = 0;
  std::vector<BYTE> data;
  ASSERT_TRUE(QueryRaw(L"Settings", L"Volume", &type, &data));
  EXPECT_EQ(type, REG_DWORD);
  ASSERT_EQ(data.size(), 4u);
  // A negative number is stored as its 32-bit pattern, so -5 is 0xFFFFFFFB; GetInt below has to
  // turn it back into -5.
  EXPECT_EQ(*reinterpret_cast<const DWORD*>(data.data()), static_cast<DWORD>(-5));

  ASSERT_TRUE(QueryRaw(L"Settings", L"Name", &type, &data));
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(data.size(), 4 * sizeof(WCHAR));  // terminator included
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(data.data())), L"abc");

  ASSERT_TRUE(QueryRaw(L"Toolbars\\PlayerToolBar", L"Data", &type, &data));
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(data, (std::vector<BYTE>{1, 2, 3}));

  int volume = 0;
  // Registry names ignore case as well, so both modes answer this lookup alike.
  EXPECT_TRUE(store->GetInt(L"settings", L"VOLUME", &volume));
  EXPECT_EQ(volume, -5);
  CString name;
  EXPECT_TRUE(store->GetString(L"Settings", L"Name", &name));
  EXPECT_EQ(Str(name), L"abc");
  BYTE* read = nullptr;
  UINT size = 0;
  ASSERT_TRUE(store->GetBinary(L"Toolbars\\PlayerToolBar", L"Data", &read, &size));
  std::unique_ptr<BYTE[]> owned(read);
  EXPECT_EQ(std::vector<BYTE>(read, read + size), (std::vector<BYTE>{1, 2, 3}));
}

TEST_F(RegistryStore, ReadsAcceptOnlyTheirOwnTypes) {
  const DWORD number = 7;
  const WORD shortNumber = 7;
  const wchar_t text[] = L"5";
  const wchar_t expand[] = L"%HOME%\\x";
  const wchar_t unterminated[] = {L'a', L'b'};
  const BYTE bytes[] = {9};
  SetRaw(L"T", L"dword", REG_DWORD, &number, sizeof(number));
  // Labelled REG_DWORD but two bytes long. GetInt has to check the size as well as the type, or it
  // would take four bytes from a value that has two.
  SetRaw(L"T", L"short", REG_DWORD, &shortNumber, sizeof(shortNumber));
  SetRaw(L"T", L"sz", REG_SZ, text, sizeof(text));
  SetRaw(L"T", L"expand", REG_EXPAND_SZ, expand, sizeof(expand));
  // Just the two letters, without a terminator. GetString must refuse it, since reading up to a
  // terminator would run past the data.
  SetRaw(L"T", L"unterminated", REG_SZ, unterminated, sizeof(unterminated));
  SetRaw(L"T", L"emptysz", REG_SZ, nullptr, 0);
  SetRaw(L"T", L"binary", REG_BINARY, bytes, sizeof(bytes));
  SetRaw(L"T", L"emptybin", REG_BINARY, nullptr, 0);

  struct Case {
    const wchar_t* name;
    bool asInt;
    bool asString;
    bool asBinary;
    const wchar_t* text;
  };
  // There is no conversion between types: the text "5" is no number here, while in an INI file it
  // would be one. A REG_EXPAND_SZ value comes back with its variable unexpanded. A string of zero
  // bytes is found and empty, but a binary value of zero bytes is not found.
  const Case cases[] = {
      {L"dword", true, false, false, nullptr},       {L"short", false, false, false, nullptr},
      {L"sz", false, true, false, L"5"},             {L"expand", false, true, false, L"%HOME%\\x"},
      {L"unterminated", false, false, false, nullptr}, {L"emptysz", false, true, false, L""},
      {L"binary", false, false, true, nullptr},      {L"emptybin", false, false, false, nullptr},
      {L"missing", false, false, false, nullptr},
  };
  for (const auto& c : cases) {
    int number = 0;
    CString value;
    BYTE* data = nullptr;
    UINT size = 0;
    EXPECT_EQ(store->GetInt(L"T", c.name, &number), c.asInt) << c.name;
    EXPECT_EQ(store->GetString(L"T", c.name, &value), c.asString) << c.name;
    if (c.text) {
      EXPECT_EQ(Str(value), c.text) << c.name;
    }
    EXPECT_EQ(store->GetBinary(L"T", c.name, &data, &size), c.asBinary) << c.name;
    delete[] data;
    // Existence does not depend on type or size, so even the values that no getter accepts are
    // reported as present.
    EXPECT_EQ(store->ValueExists(L"T", c.name), std::wstring(c.name) != L"missing") << c.name;
  }
  EXPECT_FALSE(store->ValueExists(L"NoSuchSection", L"dword"));
}

TEST_F(RegistryStore, RefusesANullString) {
  // Clears any earlier error code, so that the one read below must come from the refused write. It
  // is read before the next store call, which could change it.
  SetLastError(0);
  EXPECT_FALSE(store->WriteString(L"S", L"v", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_FALSE(store->ValueExists(L"S", L"v"));
}

TEST_F(RegistryStore, ListingsAndDeletions) {
  ASSERT_TRUE(store->WriteInt(L"Favorites", L"v", 1));
  ASSERT_TRUE(store->WriteString(L"Favorites\\Files", L"Name0", L"a"));
  ASSERT_TRUE(store->WriteString(L"Favorites\\Files\\Deep", L"x", L"a"));
  ASSERT_TRUE(store->WriteString(L"Favorites\\DVDs", L"Name0", L"d"));
  ASSERT_TRUE(store->WriteString(L"FavoritesOld", L"Name0", L"b"));
  ASSERT_TRUE(store->WriteString(L"MediaHistory\\a\\b", L"x", L"1"));
  ASSERT_TRUE(store->WriteInt(L"Settings", L"one", 1));
  ASSERT_TRUE(store->WriteInt(L"Settings", L"two", 2));

  std::vector<CString> list{CString(L"stale")};
  store->EnumValues(L"Settings", &list);
  EXPECT_EQ(Sorted(list), (std::vector<std::wstring>{L"one", L"two"}));
  // Results go through Sorted because the registry promises no order for its keys, whereas the INI
  // listings are compared in order.
  store->EnumSubsections(L"Favorites", &list);
  EXPECT_EQ(Sorted(list), (std::vector<std::wstring>{L"DVDs", L"Files"}));
  // The registry has the intermediate key even without values of its own.
  store->EnumSubsections(L"MediaHistory", &list);
  EXPECT_EQ(Sorted(list), (std::vector<std::wstring>{L"a"}));
  store->ListSections(&list);
  EXPECT_EQ(Sorted(list), (std::vector<std::wstring>{L"Favorites", L"FavoritesOld", L"MediaHistory", L"Settings"}));
  store->EnumValues(L"Missing", &list);
  EXPECT_TRUE(list.empty());

  EXPECT_TRUE(store->DeleteValue(L"Settings", L"one"));
  EXPECT_FALSE(store->DeleteValue(L"Settings", L"one"));
  // Takes the subkeys along, but not FavoritesOld, which is another key and not a part of this
  // one.
  EXPECT_TRUE(store->DeleteSection(L"Favorites"));
  EXPECT_FALSE(store->DeleteSection(L"Favorites"));
  // An empty name would otherwise stand for the profile key itself and take every section with it.
  EXPECT_FALSE(store->DeleteSection(L""));
  store->ListSections(&list);
  EXPECT_EQ(Sorted(list), (std::vector<std::wstring>{L"FavoritesOld", L"MediaHistory", L"Settings"}));

  store->Clear();
  store->ListSections(&list);
  EXPECT_TRUE(list.empty());
  HKEY key = nullptr;
  // Clear removes the contents and leaves the profile key itself in place, so opening it must
  // still succeed.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\QMV-SENQ", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(RegistryStore, SectionTreesCarryTextAndNumbers) {
  ASSERT_TRUE(store->WriteString(L"Filters", L"Name", L"LAV"));
  ASSERT_TRUE(store->WriteInt(L"Filters\\0001", L"Merit", -3));
  const BYTE bytes[] = {1};
  ASSERT_TRUE(store->WriteBinary(L"Filters\\0002", L"Blob", bytes, 1));
  // Begins with the same letters as Filters but is no subsection, so the tree read below must not
  // contain it.
  ASSERT_TRUE(store->WriteString(L"FiltersOther", L"x", L"y"));

  SectionMap tree;
  store->ReadSectionTree(L"Filters", &tree);
  ASSERT_EQ(tree.size(), 2u);  // the key with binary data only has no entry
  EXPECT_EQ(Str(tree[L"Filters"][L"Name"]), L"LAV");
  EXPECT_EQ(Str(tree[L"Filters\\0001"][L"Merit"]), L"-3");

  SectionMap input;
  struct Case {
    const wchar_t* text;
    DWORD type;
  };
  // Text becomes a number when it consists of an optional sign and digits and fits an int. One
  // trailing blank is enough to keep "5 " a string, unlike GetInt on INI text, which ignores what
  // follows the digits. 2147483647 just fits, while -2147483649 is one below the minimum and stays
  // text, so nothing is clamped.
  const Case cases[] = {
      {L"12", REG_DWORD},          {L"-7", REG_DWORD},       {L"+4", REG_DWORD},
      {L"5 ", REG_SZ},             {L"abc", REG_SZ},         {L"", REG_SZ},
      {L"99999999999", REG_SZ},    {L"2147483647", REG_DWORD}, {L"-2147483649", REG_SZ},
  };
  int index = 0;
  for (const auto& c : cases) {
    CString name;
    name.Format(L"v%d", index++);
    input[L"Imported"][name] = c.text;
  }
  store->WriteSectionTree(input);
  // Both loops build the names v0 to v8 from the same counter, so it must restart for the names to
  // match their cases again.
  index = 0;
  for (const auto& c : cases) {
    CString name;
    name.Format(L"v%d", index++);
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(QueryRaw(L"Imported", name, &type, &data)) << c.text;
    EXPECT_EQ(type, c.type) << c.text;
    // The numeric cases are left out, since GetString does not accept a REG_DWORD.
    if (c.type == REG_SZ) {
      CString back;
      EXPECT_TRUE(store->GetString(L"Imported", name, &back));
      EXPECT_EQ(Str(back), c.text);
    }
  }
}

TEST_F(RegistryStore, HistoryMovesAndFlushesDoNothing) {
  ASSERT_TRUE(store->WriteString(L"MediaHistory", L"x", L"1"));
  ProfileStore destination(Wide(ScratchFile("registry-history", "h.ini")));
  // A store in registry mode keeps its history: the value stays here and the destination gets
  // nothing. A forced flush likewise just reports success.
  store->MoveMediaHistoryTo(destination);
  EXPECT_TRUE(store->ValueExists(L"MediaHistory", L"x"));
  EXPECT_FALSE(destination.ValueExists(L"MediaHistory", L"x"));
  EXPECT_TRUE(store->Flush(true));
}

}  // namespace

// The store keeps section keys open between writes; a section that another
// program (or this store) deletes meanwhile is made again by the next write,
// and the write lands in it.
TEST_F(RegistryStore, WritesAfterTheSectionWasDeletedElsewhereLand) {
  struct Case {
    const char* label;
    std::function<void(ProfileStore&)> remove;
  };
  // The first deletion goes past the store, which gets no notice of it; the other two go through
  // it. RegDeleteTreeW with a subkey name removes that key as well as its contents, so a handle
  // still open on it no longer leads to a usable key.
  const Case cases[] = {
      {"by another program", [](ProfileStore&) { ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\QMV-SENQ\\Kept")); }},
      {"by this store", [](ProfileStore& s) { ASSERT_TRUE(s.DeleteSection(L"Kept")); }},
      {"with the whole profile", [](ProfileStore& s) { s.Clear(); }},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Makes sure the section exists and that the store has just written to it, so a key it keeps
    // open is the one about to be deleted.
    ASSERT_TRUE(store->WriteInt(L"Kept", L"Before", round));
    c.remove(*store);
    DWORD type = 0;
    std::vector<BYTE> data;
    // Confirms that the deletion took effect; otherwise the next write would simply land in the
    // old key and prove nothing.
    EXPECT_FALSE(QueryRaw(L"Kept", L"Before", &type, &data));
    // Writing through a handle to a deleted key fails with ERROR_KEY_DELETED, so the store has to
    // open or create the section anew. Adding 100 sets this number apart from the one written
    // before: 0 and 100 in the first round, 1 and 101 in the second.
    ASSERT_TRUE(store->WriteInt(L"Kept", L"After", round + 100));
    ASSERT_TRUE(QueryRaw(L"Kept", L"After", &type, &data));
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
    ASSERT_EQ(4u, data.size());
    EXPECT_EQ(static_cast<DWORD>(round + 100), *reinterpret_cast<const DWORD*>(data.data()));
    // The section must be a new one: the value from before the deletion must not come back with
    // it.
    EXPECT_FALSE(QueryRaw(L"Kept", L"Before", &type, &data));
    ++round;
  }
}
