/*
 * Checks CEncoderList against a real combo box, the registry and a profile store made for the
 * test. Encoders are registered under the video compressor category, Enumerate turns them into
 * rows, a row is chosen by window message, and SaveChoice or TakeEncoder writes the encoder's
 * display name to the profile. A fresh CEncoderList that enumerates the same category then has to
 * find that choice again. Registry and profile are shared by the whole process, so the fixture
 * empties both before a test runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppProfile.h"
#include "app/ProfileStore.h"
#include "capture/EncoderList.h"
#include "capture/tests/ComboEntries.h"
#include "capture/tests/TestEncoders.h"
#include "platform/base/utf.h"
#include "platform/com/objbase.h"
#include "platform/dshow/mapper/devenum.h"
#include "platform/dshow/uuids.h"
#include "platform/registry/winreg.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/winuser.h"
#include "platform/user/winuser_controls.h"

namespace {

DEFINE_GUID(kEncoderX, 0xE0000001, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);

class EncoderListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    // The entries the system's own filters write (the MJPEG compressor's among
    // them) are written now and then cleared, so that each test starts from
    // the categories it fills itself.
    qmv::platform::dshow::EnsureSystemFilterEntries();
    // Class registrations can sit in the user's or the machine's hive, so both trees go; an
    // encoder left in either would add a row and upset the exact row counts below.
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) RegDeleteTreeW(root, L"Software\\Classes\\CLSID");
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Microsoft\\ActiveMovie\\devenum");
    const auto path = qmv::testing::MakeTestDir("encoders") / "profile.ini";
    m_store = std::make_unique<ProfileStore>(CString(qmv::platform::Utf8ToWide(path.string()).c_str()));
    m_store->Clear();
    SetAppProfileStore(m_store.get());
  }
  void TearDown() override {
    // The application holds a plain pointer to the store, which m_store frees only after TearDown,
    // so the pointer is taken back first.
    SetAppProfileStore(nullptr);
    // Destroying the parent also destroys its child windows, the combo boxes among them.
    DestroyWindow(parent);
    CoUninitialize();
  }
  static void RegisterEncoder(const CLSID& clsid, LPCWSTR name) {
    RegisterTestEncoderEntry(clsid, name, CLSID_VideoCompressorCategory);
  }
  static std::vector<std::wstring> Entries(HWND list) { return ComboEntries(list); }
  static int Chosen(HWND list) { return static_cast<int>(SendMessageW(list, CB_GETCURSEL, 0, 0)); }

  // Members are initialised in the order they are declared: parent has to stand before list, whose
  // creation takes it as the parent window.
  HWND parent = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  HWND list = CreateWindowExW(0, L"ComboBox", L"", WS_CHILD | CBS_DROPDOWNLIST | WS_VSCROLL, 0, 0, 100, 200, parent,
                              nullptr, nullptr, nullptr);
  std::unique_ptr<ProfileStore> m_store;
};

TEST_F(EncoderListTest, AnEmptyCategoryOffersUncompressedAloneAndStaysOff) {
  CEncoderList encoders;
  encoders.Enumerate(list, CLSID_VideoCompressorCategory);
  EXPECT_EQ(Entries(list), std::vector<std::wstring>({L"Uncompressed"}));
  EXPECT_EQ(Chosen(list), 0);
  // With one row there is nothing to choose, so the box is disabled; Selected reports that row as
  // a null entry.
  EXPECT_FALSE(IsWindowEnabled(list));
  EXPECT_EQ(encoders.Selected(list), nullptr);
}

TEST_F(EncoderListTest, EncodersAreLabelledByKindAndTheChoiceIsKeptByDisplayName) {
  RegisterEncoder(kEncoderX, L"Motion JPEG");
  REGFILTER2 rf2{};
  rf2.dwVersion = 2;
  // A class manager registration leads to the (VfW) label and the @device:cm: display name, while
  // RegisterEncoder's entry comes out as (DS). The class id is not bound in this test.
  ASSERT_EQ(S_OK, qmv::platform::dshow::RegisterClassManagerDevice(CLSID_VideoCompressorCategory, L"Cinepak Codec",
                                                                   CLSID_NullRenderer, &rf2));
  CEncoderList encoders;
  encoders.Enumerate(list, CLSID_VideoCompressorCategory);
  const std::vector<std::wstring> labels = Entries(list);
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[0], L"Uncompressed");
  // Only the place of "Uncompressed" is fixed; the encoders are looked for anywhere in the list,
  // as their order is not part of the check.
  EXPECT_NE(std::find(labels.begin(), labels.end(), L"(DS) Motion JPEG"), labels.end());
  EXPECT_NE(std::find(labels.begin(), labels.end(), L"(VfW) Cinepak Codec"), labels.end());
  EXPECT_TRUE(IsWindowEnabled(list));
  EXPECT_EQ(Chosen(list), 0);

  // The user picks the Video for Windows encoder: its display name is stored.
  const int vfw = static_cast<int>(SendMessageW(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                reinterpret_cast<LPARAM>(L"(VfW) Cinepak Codec")));
  // CB_SETCURSEL sends the parent no notification, so the choice reaches the profile through
  // SaveChoice alone.
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(vfw), 0);
  encoders.SaveChoice(list, CLSID_VideoCompressorCategory);
  const CString section = EncoderChoiceSection(CLSID_VideoCompressorCategory);
  EXPECT_EQ(section, CString(L"Capture\\{33D9A760-90C8-11D0-BD43-00A0C911CE86}"));
  const CString stored = AppGetProfileString(section, L"DisplayName", L"");
  EXPECT_EQ(stored.Find(L"@device:cm:"), 0) << stored.GetString();

  // The next dialog finds it again.
  CEncoderList again;
  again.Enumerate(list, CLSID_VideoCompressorCategory);
  ASSERT_NE(again.Selected(list), nullptr);
  EXPECT_EQ(again.Selected(list)->displayName, stored);

  // "Uncompressed" leaves the section absent, and the next start selects it.
  SendMessageW(list, CB_SETCURSEL, 0, 0);
  again.SaveChoice(list, CLSID_VideoCompressorCategory);
  // Asks for the value itself, since reading it with an empty default could not tell a missing
  // name from an empty one.
  EXPECT_FALSE(AppProfileValueExists(section, L"DisplayName"));
  CEncoderList third;
  third.Enumerate(list, CLSID_VideoCompressorCategory);
  EXPECT_EQ(Chosen(list), 0);
  EXPECT_EQ(third.Selected(list), nullptr);
}

TEST_F(EncoderListTest, AStoredEncoderThatIsGoneLeavesUncompressed) {
  RegisterEncoder(kEncoderX, L"Motion JPEG");
  // The stored name has the right shape and category but no entry was registered for it. Motion
  // JPEG is on offer, so row 0 is chosen because the name has no match, not because the list is
  // empty.
  AppWriteProfileString(EncoderChoiceSection(CLSID_VideoCompressorCategory), L"DisplayName",
                        L"@device:sw:{33D9A760-90C8-11D0-BD43-00A0C911CE86}\\{00000000-0000-0000-0000-000000000000}");
  CEncoderList encoders;
  encoders.Enumerate(list, CLSID_VideoCompressorCategory);
  EXPECT_EQ(Chosen(list), 0);
  EXPECT_EQ(encoders.Selected(list), nullptr);
}

TEST_F(EncoderListTest, TakingAnEncoderBindsItListsItsFormatsAndStoresIt) {
  // The capture filters' own MJPEG compressor, as a fresh process finds it.
  qmv::platform::dshow::RewriteSystemFilterEntries();
  HWND types = CreateWindowExW(0, L"ComboBox", L"", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 100, 200, parent, nullptr,
                               nullptr, nullptr);
  HWND sizes = CreateWindowExW(0, L"ComboBox", L"", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 100, 200, parent, nullptr,
                               nullptr, nullptr);
  CEncoderList encoders;
  encoders.Enumerate(list, CLSID_VideoCompressorCategory);
  const int mjpeg = static_cast<int>(SendMessageW(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                  reinterpret_cast<LPARAM>(L"(DS) MJPEG Compressor")));
  ASSERT_GE(mjpeg, 0);
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(mjpeg), 0);
  // The result indexes Entries(), not the combo rows, and is -1 for "Uncompressed".
  const int index = encoders.ShowProperties(list, parent);
  ASSERT_GE(index, 0);
  ASSERT_NE(nullptr, encoders.Entries()[static_cast<std::size_t>(index)].filter.p);  // bound by the choice

  CVidFormatArray formats;
  CComPtr<IBaseFilter> encoder;
  CComPtr<IMoniker> moniker;
  CMediaType chosen;
  chosen.majortype = MEDIATYPE_Video;
  encoders.TakeEncoder(list, CLSID_VideoCompressorCategory, formats, types, sizes, encoder, moniker, chosen);
  // TakeEncoder hands on the very filter that ShowProperties bound, rather than making a second
  // one.
  EXPECT_EQ(encoders.Entries()[static_cast<std::size_t>(index)].filter.p, encoder.p);
  ASSERT_NE(nullptr, moniker.p);
  CLSID clsid{};
  ASSERT_EQ(S_OK, encoder->GetClassID(&clsid));
  // {6C1B9A52-4E7D-4F0B-9A63-2E8D51C0A703}: the capture filters' MJPEG compressor.
  EXPECT_EQ(0x6C1B9A52u, clsid.Data1);
  const CString section = EncoderChoiceSection(CLSID_VideoCompressorCategory);
  EXPECT_EQ(AppGetProfileString(section, L"DisplayName", L""),
            encoders.Entries()[static_cast<std::size_t>(index)].displayName);

  // "Uncompressed": no encoder, its format lists emptied and off, nothing stored.
  SendMessageW(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"stale"));
  // A leftover row and an enabled box make sure the checks below see TakeEncoder empty and disable
  // the list.
  EnableWindow(types, TRUE);
  SendMessageW(list, CB_SETCURSEL, 0, 0);
  EXPECT_EQ(-1, encoders.ShowProperties(list, parent));
  chosen.majortype = MEDIATYPE_Video;
  // encoder and moniker still hold the objects of the first call, so the null checks show that
  // they are reset.
  encoders.TakeEncoder(list, CLSID_VideoCompressorCategory, formats, types, sizes, encoder, moniker, chosen);
  EXPECT_EQ(nullptr, encoder.p);
  EXPECT_EQ(nullptr, moniker.p);
  EXPECT_TRUE(Entries(types).empty());
  EXPECT_FALSE(IsWindowEnabled(types));
  EXPECT_FALSE(IsWindowEnabled(sizes));
  EXPECT_EQ(MEDIATYPE_Video, chosen.majortype);  // kept
  EXPECT_FALSE(AppProfileValueExists(section, L"DisplayName"));
}

}  // namespace
