/*
 * Checks the conversions between GUIDs, their braced text and registered ProgIDs, along with GUID
 * creation and the task allocator that owns the returned strings. One sample GUID and its text run
 * through most of the tests, so formatting and parsing are held to the same pair. The ProgID test
 * first writes its own keys under HKEY_CLASSES_ROOT and then looks them up in both directions.
 * Strings handed out by the calls belong to the caller and go back through CoTaskMemFree.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/com/objbase.h"
#include "platform/registry/winreg.h"

namespace {

DEFINE_GUID(kSample, 0x1A2B3C4D, 0x5E6F, 0x7A8B, 0x9C, 0xAD, 0xBE, 0xCF, 0xD0, 0xE1, 0xF2, 0x03);
constexpr const wchar_t* kSampleText = L"{1A2B3C4D-5E6F-7A8B-9CAD-BECFD0E1F203}";

TEST(GuidTextTest, StringFromGuid2WritesBracedUpperCaseOrNothing) {
  WCHAR text[64];
  // The text has 32 digits, 4 hyphens and 2 braces, 38 characters in all; the size passed and the
  // count returned both include the terminator, hence 39.
  EXPECT_EQ(StringFromGUID2(kSample, text, 39), 39);
  EXPECT_STREQ(text, kSampleText);
  // The filler shows that a buffer one character too small is left untouched at its start, rather
  // than given truncated text.
  std::fill(std::begin(text), std::end(text), L'#');
  EXPECT_EQ(StringFromGUID2(kSample, text, 38), 0);
  EXPECT_EQ(text[0], L'#');
  EXPECT_EQ(StringFromGUID2(kSample, nullptr, 39), 0);
}

TEST(GuidTextTest, TaskAllocatedTextRoundTrips) {
  LPOLESTR clsid = nullptr;
  ASSERT_EQ(StringFromCLSID(kSample, &clsid), S_OK);
  EXPECT_STREQ(clsid, kSampleText);
  CLSID back{};
  EXPECT_EQ(CLSIDFromString(clsid, &back), S_OK);
  EXPECT_EQ(back, kSample);
  CoTaskMemFree(clsid);

  LPOLESTR iid = nullptr;
  ASSERT_EQ(StringFromIID(kSample, &iid), S_OK);
  IID iidBack{};
  EXPECT_EQ(IIDFromString(iid, &iidBack), S_OK);
  EXPECT_EQ(iidBack, kSample);
  CoTaskMemFree(iid);
}

TEST(GuidTextTest, ParsingAcceptsAnyCaseAndRejectsMalformedText) {
  // The two parsers report the same malformed text with different codes, so each case lists both.
  // The case without its last hyphen has an extra digit, which keeps the length at 38 so that a
  // length check alone would not reject it.
  struct Case {
    const wchar_t* text;
    HRESULT clsidResult;
    HRESULT iidResult;
  } cases[] = {
      {L"{1a2b3c4d-5e6f-7a8b-9cad-becfd0e1f203}", S_OK, S_OK},
      {L"{1A2B3C4D-5E6F-7A8B-9CAD-BECFD0E1F203", CO_E_CLASSSTRING, E_INVALIDARG},
      {L"{1A2B3C4D-5E6F-7A8B-9CAD-BECFD0E1F2033}", CO_E_CLASSSTRING, E_INVALIDARG},
      {L"{1A2B3C4D-5E6F-7A8B-9CADBECFD0E1F2033}", CO_E_CLASSSTRING, E_INVALIDARG},
      {L"{1A2B3C4D-5E6F-7A8B-9CAD-BECFD0E1F2G3}", CO_E_CLASSSTRING, E_INVALIDARG},
      {L"{1A2B3C4D 5E6F-7A8B-9CAD-BECFD0E1F203}", CO_E_CLASSSTRING, E_INVALIDARG},
      {L"{}", CO_E_CLASSSTRING, E_INVALIDARG},
      {L"", CO_E_CLASSSTRING, E_INVALIDARG},
      // Without braces the text is a ProgID, and this one is not registered.
      {L"1A2B3C4D-5E6F-7A8B-9CAD-BECFD0E1F203", REGDB_E_CLASSNOTREG, E_INVALIDARG},
  };
  for (const auto& c : cases) {
    // Starting from a non-null value shows that a failed parse resets the output to GUID_NULL
    // instead of leaving it alone.
    CLSID clsid = kSample;
    EXPECT_EQ(CLSIDFromString(c.text, &clsid), c.clsidResult) << c.text;
    EXPECT_EQ(clsid, c.clsidResult == S_OK ? kSample : GUID_NULL) << c.text;
    IID iid = kSample;
    EXPECT_EQ(IIDFromString(c.text, &iid), c.iidResult) << c.text;
    EXPECT_EQ(iid, c.iidResult == S_OK ? kSample : GUID_NULL) << c.text;
  }
  // Null text is not an error for CLSIDFromString: it succeeds and yields GUID_NULL, unlike the
  // empty string above.
  CLSID null = kSample;
  EXPECT_EQ(CLSIDFromString(nullptr, &null), S_OK);
  EXPECT_EQ(null, GUID_NULL);
}

TEST(GuidTextTest, ProgIdsResolveThroughClassesRoot) {
  HKEY key = nullptr;
  // The forward mapping: the default value of the ProgID's CLSID subkey holds the braced GUID
  // text.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"Qmv.GuidSample\\CLSID", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  std::wstring text = kSampleText;
  // Registry sizes are in bytes and a REG_SZ value should include its terminator, so 38 characters
  // are stored as 39 times sizeof(WCHAR).
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(key);
  // The reverse mapping names a different ProgID from the forward key, so the result of
  // ProgIDFromCLSID must come from the CLSID branch.
  std::wstring progId = L"Qmv.GuidSample.1";
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, (L"CLSID\\" + text + L"\\ProgID").c_str(), 0, nullptr, 0,
                            KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(progId.c_str()),
                 static_cast<DWORD>((progId.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(key);

  CLSID clsid{};
  EXPECT_EQ(CLSIDFromString(L"Qmv.GuidSample", &clsid), S_OK);
  EXPECT_EQ(clsid, kSample);
  EXPECT_EQ(CLSIDFromProgID(L"Qmv.GuidSample", &clsid), S_OK);
  EXPECT_EQ(clsid, kSample);
  // An unregistered name gives CO_E_CLASSSTRING here, whereas CLSIDFromString reports
  // REGDB_E_CLASSNOTREG for text it treats as an unknown ProgID.
  EXPECT_EQ(CLSIDFromProgID(L"Qmv.NoSuchProgId", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(clsid, GUID_NULL);

  LPOLESTR found = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(kSample, &found), S_OK);
  EXPECT_STREQ(found, progId.c_str());
  CoTaskMemFree(found);
  // found still holds the freed pointer from the lookup above, so the null check proves that a
  // failure overwrites it.
  EXPECT_EQ(ProgIDFromCLSID(GUID_NULL, &found), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(found, nullptr);
}

TEST(GuidTextTest, NewGuidsAreRandomVersionFour) {
  std::set<GUID> seen;
  for (int i = 0; i < 64; ++i) {
    GUID guid;
    ASSERT_EQ(CoCreateGuid(&guid), S_OK);
    // The top four bits of Data3 hold the version, so a value such as 0x4ABC shifts down to 4.
    EXPECT_EQ(guid.Data3 >> 12, 4);
    // The top two bits of this byte are the variant and must be binary 10, which allows 0x80 to
    // 0xBF.
    EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80);
    // insert reports false for a value already in the set, so a repeat among the 64 GUIDs fails
    // the test.
    EXPECT_TRUE(seen.insert(guid).second);
  }
  EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}

TEST(GuidTextTest, TaskMemoryIsTheCHeap) {
  // Memory from malloc may be released with CoTaskMemFree and the other way round.
  void* block = std::malloc(16);
  CoTaskMemFree(block);
  auto* grown = static_cast<char*>(CoTaskMemAlloc(4));
  ASSERT_NE(grown, nullptr);
  std::memcpy(grown, "abc", 4);
  // Growth may move the block, so the old pointer is replaced by the result; the four bytes
  // written before must survive the move.
  grown = static_cast<char*>(CoTaskMemRealloc(grown, 4096));
  ASSERT_NE(grown, nullptr);
  EXPECT_STREQ(grown, "abc");
  EXPECT_EQ(CoTaskMemRealloc(grown, 0), nullptr);  // frees
  void* fresh = CoTaskMemRealloc(nullptr, 8);
  EXPECT_NE(fresh, nullptr);
  std::free(fresh);
  CoTaskMemFree(nullptr);

  LPMALLOC allocator = nullptr;
  // The first argument must be 1; the call at the end of the test shows that 2 is refused.
  ASSERT_EQ(CoGetMalloc(1, &allocator), S_OK);
  void* viaInterface = allocator->Alloc(32);
  ASSERT_NE(viaInterface, nullptr);
  EXPECT_GE(allocator->GetSize(viaInterface), 32u);
  CoTaskMemFree(viaInterface);
  EXPECT_EQ(CoGetMalloc(2, &allocator), E_INVALIDARG);
}

}  // namespace
