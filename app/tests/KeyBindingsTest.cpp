// The command table: built-in bindings, the user's changes in "Commands2"
// and the accelerator table.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/AppProfile.h"
#include "app/KeyBindings.h"
#include "app/tests/ProfileTestFiles.h"

using namespace profile_test;

namespace {

// Installs an emptied scratch store as the application's profile, so that saving and merging
// bindings and the AppGetProfileString calls of the tests all work on the same data.
class KeyBindings : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_unique<ProfileStore>(Wide(ScratchFile("key-bindings")));
    // The scratch file has the same name for each test, so values of the test before are removed
    // first.
    store->Clear();
    SetAppProfileStore(store.get());
  }
  // The profile functions are given a bare pointer; it is reset here, before the fixture's
  // destructor frees the store.
  void TearDown() override { SetAppProfileStore(nullptr); }

  // Returns a reference into the list, so a test can change a binding in place; it stays valid
  // while the list is not resized. An unknown command is recorded as a failure and yields a shared
  // dummy entry, because a reference has to refer to something.
  static wmcmd& Find(std::vector<wmcmd>& list, WORD cmd) {
    for (wmcmd& entry : list)
      if (entry.cmd == cmd) return entry;
    static wmcmd none;
    ADD_FAILURE() << "no command " << cmd;
    return none;
  }

  std::unique_ptr<ProfileStore> store;
};

TEST_F(KeyBindings, TheDefaultsGiveOneHundredTwentyAccelerators) {
  auto list = BuildDefaultCommandList();
  ASSERT_EQ(list.size(), kCommandCount);
  HACCEL table = CreateCommandAccelerators(list);
  ASSERT_NE(table, nullptr);
  // With a null buffer the call copies nothing and returns the number of entries.
  EXPECT_EQ(CopyAcceleratorTableW(table, nullptr, 0), 120);
  std::vector<ACCEL> accels(120);
  CopyAcceleratorTableW(table, accels.data(), 120);
  DestroyAcceleratorTable(table);
  // Starts false, so a table without command 889 fails as well as one with the wrong key.
  bool space = false;
  for (const ACCEL& a : accels)
    if (a.cmd == 889) space = a.key == VK_SPACE && a.fVirt == (FVIRTKEY | FNOINVERT);
  EXPECT_TRUE(space);
  EXPECT_EQ(CommandMap().at(830)->nameStringId, 32915u);
}

// The text starts with the command in decimal, the modifier flags and the key in hexadecimal, the
// quoted remote name and the remote repeat count. For 889 that is flags 3 (FVIRTKEY | FNOINVERT),
// key 20 (the space bar), an empty name and 5.
TEST_F(KeyBindings, PlayPauseWithItsDefaultsPrintsTheTenFields) {
  auto list = BuildDefaultCommandList();
  EXPECT_EQ(std::wstring(FormatUserCommand(Find(list, 889)).GetString()), L"889 3 20 \"\" 5 2 14 2 0 0");
  EXPECT_EQ(std::wstring(FormatUserCommand(Find(list, 904)).GetString()), L"904 3 0 \"\" 5 16 0 16 9 9");
}

TEST_F(KeyBindings, OnlyChangedBindingsAreSavedNumberedWithoutGaps) {
  auto list = BuildDefaultCommandList();
  SaveUserCommands(list);
  std::vector<CString> names;
  store->EnumValues(L"Commands2", &names);
  // A list equal to the defaults stores nothing.
  EXPECT_TRUE(names.empty());

  // One change to a remote field and one to a key: both must mark their command as changed. The
  // values are numbered by position among the changed commands, so 960 becomes CommandMod1
  // directly after 800.
  Find(list, 800).remoteRepeatCount = 4;
  Find(list, 960).key = 'Z';
  SaveUserCommands(list);
  store->EnumValues(L"Commands2", &names);
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(std::wstring(AppGetProfileString(L"Commands2", L"CommandMod0", L"").GetString()),
            L"800 b 4f \"\" 4 0 0 0 0 0");
  // The new key 'Z' is written as its hexadecimal code, 5a.
  EXPECT_EQ(std::wstring(AppGetProfileString(L"Commands2", L"CommandMod1", L"").GetString()),
            L"960 3 5a \"\" 5 0 0 0 0 0");
}

// One stored value and the binding it leaves for a command.
struct MergeCase {
  const wchar_t* value;
  WORD cmd;
  BYTE fVirt;
  WORD key;
  BYTE mouseAction;
  const char* remoteName;
};

// The store is cleared and a new default list built for each case, so no binding comes from an
// earlier one. Flags and key are read as hexadecimal ("b" is 0x0B), and a remote name without
// blanks may stand without quotes.
TEST_F(KeyBindings, MergeReadsEachValueOnItsOwn) {
  const MergeCase cases[] = {
      // Five fields: key and remote values only; the mouse action stays.
      {L"889 3 20 \"\" 5", 889, 3, 0x20, wmcmd_LUP, ""},
      // A remote name with a blank is one name between its quotes.
      {L"890 b 53 \"stop button\" 2 0 0 0 0 0", 890, 0x0B, 0x53, 0, "stop button"},
      {L"907 3 26 VOLUP 5 16 0 16 0 0", 907, 3, 0x26, wmcmd_WUP, "VOLUP"},
  };
  for (const MergeCase& c : cases) {
    store->Clear();
    AppWriteProfileString(L"Commands2", L"CommandMod0", c.value);
    auto list = BuildDefaultCommandList();
    MergeUserCommands(list);
    const wmcmd& entry = Find(list, c.cmd);
    EXPECT_EQ(entry.fVirt, c.fVirt) << c.value;
    EXPECT_EQ(entry.key, c.key) << c.value;
    EXPECT_EQ(entry.mouseAction, c.mouseAction) << c.value;
    EXPECT_STREQ(entry.remoteName.GetString(), c.remoteName) << c.value;
  }
}

// A remote name holding quotes or backslashes is saved so that it reads back
// as it was, and the other fields after it still count.
TEST_F(KeyBindings, RemoteNamesWithQuotesReadBackWhole) {
  for (const char* name : {"say \"hi\"", "\"", "back\\slash", "end\\", "plain"}) {
    store->Clear();
    auto list = BuildDefaultCommandList();
    Find(list, 890).remoteName = name;
    // The repeat count stands behind the name in the saved text. Reading 3 back shows that the end
    // of the name was found in the right place.
    Find(list, 890).remoteRepeatCount = 3;
    SaveUserCommands(list);
    // A fresh default list makes sure that the name read back can come from the store alone.
    auto again = BuildDefaultCommandList();
    MergeUserCommands(again);
    EXPECT_STREQ(Find(again, 890).remoteName.GetString(), name);
    EXPECT_EQ(Find(again, 890).remoteRepeatCount, 3) << name;
  }
}

TEST_F(KeyBindings, ABadValueIsPassedOverAndTheRestStillCount) {
  // A name of 128 characters is already too long and spoils its whole value.
  const std::wstring longName(128, L'x');
  const std::wstring values[] = {
      L"0 3 41 \"\" 5",                              // command 0
      L"802 3",                                     // too few fields
      L"802 3 41 \"" + longName + L"\" 5",          // name too long
      L"802 3 41 \"unclosed 5",                     // no closing quote
      L"99999 3 41 \"\" 5",                         // identifier out of range
      L"802 1b 41 \"\" 5 0 0 0 0 0",                // the one that counts
  };
  // The values become CommandMod0 to CommandMod5 with the good one last. If a bad value ended the
  // reading, command 802 would never receive its new flags.
  for (size_t i = 0; i < std::size(values); ++i)
    AppWriteProfileString(L"Commands2", CString((L"CommandMod" + std::to_wstring(i)).c_str()), values[i].c_str());
  auto list = BuildDefaultCommandList();
  MergeUserCommands(list);
  EXPECT_EQ(Find(list, 802).fVirt, 0x1B);
  EXPECT_EQ(Find(list, 802).key, 0x41);
  // Neither the overlong name nor the unclosed one may have been taken over in part.
  EXPECT_STREQ(Find(list, 802).remoteName.GetString(), "");
}

TEST_F(KeyBindings, SavedBindingsMergeBackEqual) {
  auto list = BuildDefaultCommandList();
  wmcmd& stop = Find(list, 890);
  stop.remoteName = "stop now";
  // Zero is a setting of its own and must come back as 0, not as the default count.
  stop.remoteRepeatCount = 0;
  stop.mouseAction = wmcmd_MUP;
  stop.mouseModifiers = FVIRTKEY | FSHIFT;
  stop.appCommand = 99;
  SaveUserCommands(list);
  auto reread = BuildDefaultCommandList();
  MergeUserCommands(reread);
  // Both lists come from BuildDefaultCommandList in the same order, so entries can be compared by
  // index. Comparing them all also shows that the change to 890 did not spill into another
  // command.
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(reread[i].fVirt, list[i].fVirt) << i;
    EXPECT_EQ(reread[i].key, list[i].key) << i;
    EXPECT_EQ(reread[i].mouseAction, list[i].mouseAction) << i;
    EXPECT_EQ(reread[i].mouseModifiers, list[i].mouseModifiers) << i;
    EXPECT_EQ(reread[i].appCommand, list[i].appCommand) << i;
    EXPECT_EQ(reread[i].remoteName, list[i].remoteName) << i;
    EXPECT_EQ(reread[i].remoteRepeatCount, list[i].remoteRepeatCount) << i;
  }
}

}  // namespace
