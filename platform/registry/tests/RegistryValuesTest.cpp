/*
 * Checks how registry values are stored, read, listed and deleted through the Reg*W functions. The
 * fixture creates a key under HKEY_CURRENT_USER before a test body runs, and the tests pass its
 * handle, m_key, to the API and to the helpers that set, query and list values. A parameterised
 * test derives from the same fixture: it stores the bytes of a table row, reads them back with
 * RegGetValueW and compares status, type and data. String sizes count 4-byte WCHARs, which is
 * where the expected byte counts come from.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>

#include "platform/registry/tests/RegistryTestSupport.h"

using namespace qmv::registry_test;

namespace {

class RegistryValuesTest : public RegistryTest {
 protected:
  // The base set-up comes first, so that Create runs with whatever the base fixture prepares
  // already in place.
  void SetUp() override {
    RegistryTest::SetUp();
    m_key = Create(HKEY_CURRENT_USER, L"Software\\Values");
  }
  HKEY m_key = nullptr;
};

TEST_F(RegistryValuesTest, StoresTheCallersBytesForEveryType) {
  struct Case {
    const wchar_t* name;
    DWORD type;
    std::vector<BYTE> data;
  };
  const DWORD dword = 0x11223344;
  const ULONGLONG qword = 0x1122334455667788ull;
  // Copies an object's bytes in host order. On a little-endian machine 0x11223344 becomes 44 33 22
  // 11, while the big-endian row below spells out 11 22 33 44 by hand.
  const auto asBytes = [](const void* p, std::size_t n) {
    return std::vector<BYTE>(static_cast<const BYTE*>(p), static_cast<const BYTE*>(p) + n);
  };
  // Several rows would change if the store tidied its input: a string without a terminator, a
  // REG_SZ of 3 bytes that is not a whole WCHAR, and an empty REG_NONE. The multi-string is built
  // with an explicit length of 8 because a plain literal would end at its first null.
  const Case cases[] = {
      {L"none", REG_NONE, {}},
      {L"sz", REG_SZ, StringBytes(L"hello")},
      {L"sz unterminated", REG_SZ, StringBytes(L"abc", false)},
      {L"expand", REG_EXPAND_SZ, StringBytes(L"%TEMP%\\x")},
      {L"binary", REG_BINARY, {1, 2, 3, 0, 255}},
      {L"dword", REG_DWORD, asBytes(&dword, 4)},
      {L"big endian", REG_DWORD_BIG_ENDIAN, {0x11, 0x22, 0x33, 0x44}},
      {L"multi", REG_MULTI_SZ, StringBytes(std::wstring(L"one\0two\0", 8))},
      {L"qword", REG_QWORD, asBytes(&qword, 8)},
      {L"odd size", REG_SZ, {'a', 0, 0}},
  };
  // All values are written before the first is read back, so a write that disturbs an earlier
  // value shows up.
  for (const auto& c : cases)
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExW(m_key, c.name, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())));
  for (const auto& c : cases) {
    const auto r = Query(m_key, c.name);
    ASSERT_EQ(ERROR_SUCCESS, r.status) << c.name;
    EXPECT_EQ(c.type, r.type) << c.name;
    EXPECT_EQ(c.data, r.data) << c.name;
  }
  // A string's size counts 4-byte WCHARs: "hello" and its terminator.
  DWORD size = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(m_key, L"sz", nullptr, nullptr, nullptr, &size));
  EXPECT_EQ(24u, size);
}

TEST_F(RegistryValuesTest, QueryFollowsTheSizeProtocol) {
  ASSERT_EQ(ERROR_SUCCESS, SetString(m_key, L"Name", L"abcdef"));
  // Six characters and the terminator: 7 * 4 = 28 bytes.
  const DWORD needed = 7 * sizeof(WCHAR);
  struct Case {
    bool withBuffer;
    DWORD given;
    LONG status;
    DWORD reported;
  };
  // A null buffer is a size query and succeeds, whereas a buffer of 0 or 27 bytes gives
  // ERROR_MORE_DATA. The reported size is 28 in all rows, even when 68 bytes are offered.
  const Case cases[] = {
      {false, 0, ERROR_SUCCESS, needed},
      {true, 0, ERROR_MORE_DATA, needed},
      {true, needed - 1, ERROR_MORE_DATA, needed},
      {true, needed, ERROR_SUCCESS, needed},
      {true, needed + 40, ERROR_SUCCESS, needed},
  };
  for (const auto& c : cases) {
    // The four extra bytes give the row with given == needed a guard byte to inspect. They also
    // keep data() non-null when given is 0, so that row tests an empty buffer and not a size
    // query.
    std::vector<BYTE> buffer(c.given + 4, 0xCC);
    DWORD size = c.given, type = 0;
    EXPECT_EQ(c.status, RegQueryValueExW(m_key, L"Name", nullptr, &type, c.withBuffer ? buffer.data() : nullptr,
                                         &size));
    // Size and type are checked on the failing rows too, since a caller needs them to allocate and
    // retry.
    EXPECT_EQ(c.reported, size);
    EXPECT_EQ(REG_SZ, type);
    if (c.withBuffer && c.status == ERROR_SUCCESS) {
      EXPECT_EQ(0, std::memcmp(buffer.data(), StringBytes(L"abcdef").data(), needed));
      EXPECT_EQ(0xCC, buffer[needed]);  // nothing is written past the data
    }
  }
  BYTE data[4];
  // A data buffer without a size pointer is refused, because its capacity is unknown.
  EXPECT_EQ(ERROR_INVALID_PARAMETER, RegQueryValueExW(m_key, L"Name", nullptr, nullptr, data, nullptr));
  DWORD size = 0;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(m_key, L"Other", nullptr, nullptr, nullptr, &size));
}

TEST_F(RegistryValuesTest, DefaultValueAndCaseInsensitiveNames) {
  // A null name and an empty name reach the same default value, which ValueNames lists as an empty
  // string.
  ASSERT_EQ(ERROR_SUCCESS, SetString(m_key, nullptr, L"default"));
  EXPECT_EQ(L"default", QueryString(m_key, L""));
  ASSERT_EQ(ERROR_SUCCESS, SetDword(m_key, L"Volume", 1));
  // The second spelling overwrites the first value's data, but the listing below still shows the
  // name as first written, "Volume".
  ASSERT_EQ(ERROR_SUCCESS, SetDword(m_key, L"VOLUME", 2));
  const auto r = Query(m_key, L"volume");
  ASSERT_EQ(ERROR_SUCCESS, r.status);
  EXPECT_EQ(2u, *reinterpret_cast<const DWORD*>(r.data.data()));
  EXPECT_EQ((std::vector<std::wstring>{L"", L"Volume"}), ValueNames(m_key));
}

TEST_F(RegistryValuesTest, EnumeratesValuesInTheOrderTheyWereFirstCreated) {
  for (const wchar_t* name : {L"c", L"a", L"b"}) ASSERT_EQ(ERROR_SUCCESS, SetDword(m_key, name, 1));
  // Overwriting a value keeps its place in the order; deleting it and setting it again, as below,
  // moves it to the end, so c, a, b becomes c, b, a.
  ASSERT_EQ(ERROR_SUCCESS, SetDword(m_key, L"a", 2));
  EXPECT_EQ((std::vector<std::wstring>{L"c", L"a", L"b"}), ValueNames(m_key));
  // Deleting by "A" removes "a", so the next delete finds nothing.
  ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueW(m_key, L"A"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueW(m_key, L"a"));
  ASSERT_EQ(ERROR_SUCCESS, SetDword(m_key, L"a", 3));
  EXPECT_EQ((std::vector<std::wstring>{L"c", L"b", L"a"}), ValueNames(m_key));
}

TEST_F(RegistryValuesTest, EnumValueReportsShortBuffers) {
  ASSERT_EQ(ERROR_SUCCESS, SetString(m_key, L"Value", L"0123456789"));
  WCHAR name[16];
  // The name size counts the terminator on input, so "Value" needs 6 and 5 is too small. On
  // success the size comes back without the terminator, as 5.
  DWORD nameSize = 5, dataSize = 8, type = 0;
  BYTE data[64];
  EXPECT_EQ(ERROR_MORE_DATA, RegEnumValueW(m_key, 0, name, &nameSize, nullptr, &type, nullptr, nullptr));
  // The sizes are both input and output, so they are set again before the next call.
  nameSize = 16;
  EXPECT_EQ(ERROR_MORE_DATA, RegEnumValueW(m_key, 0, name, &nameSize, nullptr, &type, data, &dataSize));
  EXPECT_EQ(11u * sizeof(WCHAR), dataSize);
  nameSize = 16;
  dataSize = sizeof data;
  ASSERT_EQ(ERROR_SUCCESS, RegEnumValueW(m_key, 0, name, &nameSize, nullptr, &type, data, &dataSize));
  EXPECT_STREQ(L"Value", name);
  EXPECT_EQ(5u, nameSize);
  EXPECT_EQ(REG_SZ, type);
  EXPECT_EQ(44u, dataSize);
  EXPECT_EQ(ERROR_NO_MORE_ITEMS, RegEnumValueW(m_key, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr));
}

TEST_F(RegistryValuesTest, RejectsMissingData) {
  // Null data is refused with a non-zero size but accepted with size 0, which stores an empty
  // value.
  EXPECT_EQ(ERROR_NOACCESS, RegSetValueExW(m_key, L"x", 0, REG_BINARY, nullptr, 4));
  EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(m_key, L"empty", 0, REG_BINARY, nullptr, 0));
  EXPECT_EQ(0u, Query(m_key, L"empty").data.size());
  // One character more than QMV_REG_MAX_VALUE_NAME, which is 16383.
  const std::wstring tooLong(16384, L'v');
  EXPECT_EQ(ERROR_INVALID_PARAMETER, SetDword(m_key, tooLong.c_str(), 1));
}

TEST_F(RegistryValuesTest, LargeBinaryValuesSurviveIntact) {
  std::vector<BYTE> blob(300 * 1024);
  // The bytes count up from 7 and wrap from 255 to 0, so the blob contains every byte value, nulls
  // included.
  std::iota(blob.begin(), blob.end(), static_cast<BYTE>(7));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(m_key, L"blob", 0, REG_BINARY, blob.data(), static_cast<DWORD>(blob.size())));
  EXPECT_EQ(blob, Query(m_key, L"blob").data);
}

TEST_F(RegistryValuesTest, SetKeyValueCreatesTheSubkey) {
  const DWORD v = 9;
  // Neither "Made" nor "Here" has been created by this test beforehand. With a null subkey, as
  // further down, the value goes into m_key itself.
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(m_key, L"Made\\Here", L"v", REG_DWORD, &v, sizeof v));
  HKEY made = Open(m_key, L"Made\\Here", KEY_READ);
  EXPECT_EQ(ERROR_SUCCESS, Query(made, L"v").status);
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(m_key, nullptr, L"own", REG_DWORD, &v, sizeof v));
  EXPECT_EQ(ERROR_SUCCESS, Query(m_key, L"own").status);
}

// A row of the RegGetValueW table: what is stored, the flags to read it with, and the expected
// outcome. The type and returned fields are compared on success alone, so failing rows leave them
// as 0 and empty.
struct GetCase {
  const char* label;
  DWORD storedType;
  std::vector<BYTE> stored;
  DWORD flags;
  LONG status;
  DWORD type;
  std::vector<BYTE> returned;
};

class RegGetValueTest : public RegistryValuesTest, public ::testing::WithParamInterface<GetCase> {};

TEST_P(RegGetValueTest, FiltersTerminatesAndExpands) {
  const GetCase& c = GetParam();
  // The expansion rows depend on this variable. NOT_SET_QMV is expected to be absent from the
  // environment, which shows that an unknown variable's text stays as it is.
  setenv("QMV_REG_TEST_DIR", "/srv/media", 1);
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(m_key, L"v", 0, c.storedType, c.stored.data(),
                                          static_cast<DWORD>(c.stored.size())));
  // At 256 bytes the buffer exceeds the longest string in the table, so no row fails for lack of
  // room. The type starts at 0xFFFF, which no row expects.
  std::vector<BYTE> buffer(256, 0xCC);
  DWORD size = static_cast<DWORD>(buffer.size()), type = 0xFFFF;
  ASSERT_EQ(c.status, RegGetValueW(m_key, nullptr, L"v", c.flags, &type, buffer.data(), &size));
  if (c.status != ERROR_SUCCESS) return;
  EXPECT_EQ(c.type, type);
  // The size is asserted before the comparison because it sets the end of the range read from the
  // buffer.
  ASSERT_EQ(c.returned.size(), size);
  EXPECT_EQ(c.returned, std::vector<BYTE>(buffer.begin(), buffer.begin() + size));
}

// Lowest byte first: 7 gives 07 00 00 00.
std::vector<BYTE> Dword(DWORD v) { return {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)}; }

// RRF_RT_DWORD accepts REG_BINARY as well, provided it holds 4 bytes; 3 bytes give
// ERROR_DATATYPE_MISMATCH. An expanded REG_EXPAND_SZ is reported as REG_SZ. The multi-string
// without an end is stored as 3 WCHARs (12 bytes) and comes back as 5 (20 bytes), with both the
// string's and the list's terminators added.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegGetValueTest,
    ::testing::Values(
        GetCase{"dword", REG_DWORD, Dword(7), RRF_RT_REG_DWORD, ERROR_SUCCESS, REG_DWORD, Dword(7)},
        GetCase{"dword as string", REG_DWORD, Dword(7), RRF_RT_REG_SZ, ERROR_UNSUPPORTED_TYPE, 0, {}},
        GetCase{"binary as dword", REG_BINARY, Dword(8), RRF_RT_DWORD, ERROR_SUCCESS, REG_BINARY, Dword(8)},
        GetCase{"short binary as dword", REG_BINARY, {1, 2, 3}, RRF_RT_DWORD, ERROR_DATATYPE_MISMATCH, 0, {}},
        GetCase{"short dword", REG_DWORD, {1, 2}, RRF_RT_ANY, ERROR_DATATYPE_MISMATCH, 0, {}},
        GetCase{"unterminated string", REG_SZ, StringBytes(L"ab", false), RRF_RT_REG_SZ, ERROR_SUCCESS, REG_SZ,
                StringBytes(L"ab")},
        GetCase{"terminated string", REG_SZ, StringBytes(L"ab"), RRF_RT_ANY, ERROR_SUCCESS, REG_SZ,
                StringBytes(L"ab")},
        GetCase{"multi without end", REG_MULTI_SZ, StringBytes(std::wstring(L"a\0b", 3), false), RRF_RT_REG_MULTI_SZ,
                ERROR_SUCCESS, REG_MULTI_SZ, StringBytes(std::wstring(L"a\0b\0", 4))},
        GetCase{"expanded", REG_EXPAND_SZ, StringBytes(L"%QMV_REG_TEST_DIR%\\a %NOT_SET_QMV%"), RRF_RT_REG_SZ,
                ERROR_SUCCESS, REG_SZ, StringBytes(L"/srv/media\\a %NOT_SET_QMV%")},
        GetCase{"not expanded", REG_EXPAND_SZ, StringBytes(L"%QMV_REG_TEST_DIR%"),
                RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, ERROR_SUCCESS, REG_EXPAND_SZ, StringBytes(L"%QMV_REG_TEST_DIR%")},
        GetCase{"expand filter needs noexpand", REG_EXPAND_SZ, StringBytes(L"x"), RRF_RT_REG_EXPAND_SZ,
                ERROR_INVALID_PARAMETER, 0, {}},
        GetCase{"no type filter", REG_DWORD, Dword(1), RRF_NOEXPAND, ERROR_INVALID_PARAMETER, 0, {}},
        GetCase{"big endian only for any", REG_DWORD_BIG_ENDIAN, Dword(1), RRF_RT_DWORD, ERROR_UNSUPPORTED_TYPE, 0,
                {}},
        GetCase{"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}, RRF_RT_QWORD, ERROR_SUCCESS, REG_QWORD,
                {1, 2, 3, 4, 5, 6, 7, 8}}),
    [](const ::testing::TestParamInfo<GetCase>& info) {
      // GoogleTest accepts letters, digits and underscores in these names, so "dword as string"
      // becomes "dword_as_string". Labels must still differ after the replacement, because
      // duplicate names are rejected.
      std::string name = info.param.label;
      for (auto& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST_F(RegistryValuesTest, GetValueSizeProtocolAndZeroOnFailure) {
  ASSERT_EQ(ERROR_SUCCESS, SetString(m_key, L"s", L"abc"));
  DWORD size = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(m_key, nullptr, L"s", RRF_RT_REG_SZ, nullptr, nullptr, &size));
  EXPECT_EQ(16u, size);
  BYTE small[8];
  std::memset(small, 0xCC, sizeof small);
  // The 8 bytes offered are fewer than the 16 needed, so the call fails and must clear the whole
  // buffer.
  size = sizeof small;
  EXPECT_EQ(ERROR_MORE_DATA,
            RegGetValueW(m_key, nullptr, L"s", RRF_RT_REG_SZ | RRF_ZEROONFAILURE, nullptr, small, &size));
  EXPECT_EQ(16u, size);
  for (BYTE b : small) EXPECT_EQ(0, b);

  // Refilled so that zeros left by the previous call cannot pass for this one's. The size is reset
  // as well: the failed call raised it to 16, more than the array holds.
  std::memset(small, 0xCC, sizeof small);
  size = sizeof small;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND,
            RegGetValueW(m_key, nullptr, L"missing", RRF_RT_ANY | RRF_ZEROONFAILURE, nullptr, small, &size));
  for (BYTE b : small) EXPECT_EQ(0, b);

  // Reading through a subkey name.
  Create(m_key, L"Sub");
  ASSERT_EQ(ERROR_SUCCESS, SetDword(Open(m_key, L"Sub"), L"d", 42));
  DWORD value = 0;
  size = sizeof value;
  ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(m_key, L"Sub", L"d", RRF_RT_DWORD, nullptr, &value, &size));
  EXPECT_EQ(42u, value);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegGetValueW(m_key, L"NoSub", L"d", RRF_RT_DWORD, nullptr, &value, &size));
}

}  // namespace
