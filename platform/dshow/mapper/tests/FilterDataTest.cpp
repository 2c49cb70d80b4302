// The "FilterData" blob: what RegisterFilter stores and ParseFilterData and
// CreateFilterData make of it.
#include <cctype>
#include <cstring>

#include "platform/dshow/mapper/tests/MapperTestSupport.h"

namespace qmv::platform::dshow::testing {
namespace {

// Turns REGFILTER2 registrations into "FilterData" bytes and back, and compares the result with
// the source field by field. The bytes come from CreateFilterData, from the registry after
// RegisterFilter, or are put together by hand; ParseFilterData then returns one task-memory block
// that the test frees after its last look at the registration inside. Sample registrations of
// versions 1 and 2 supply the input. Further tests damage single fields or cut the data short, and
// expect E_INVALIDARG.
DEFINE_GUID(kCategoryPin, 0x1A2B3C4D, 0x1111, 0x2222, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA);
DEFINE_GUID(kMediumBus, 0x0A0B0C0D, 0x1234, 0x5678, 0x9A, 0xBC, 0xDE, 0xF0, 0x01, 0x02, 0x03, 0x04);
DEFINE_GUID(kFilterClass, 0x5E6F7A8B, 0x4444, 0x5555, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD);
DEFINE_GUID(kPeerFilter, 0x7F7F7F7F, 0x0001, 0x0002, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A);

// The second type has no subtype pointer, so the round trip must bring back a null pointer there
// and not a pointer to GUID_NULL.
const REGPINTYPES kInputTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}, {&MEDIATYPE_Audio, nullptr}};
const REGPINTYPES kOutputTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_IEEE_FLOAT}};
const REGPINMEDIUM kMediums[] = {{kMediumBus, 7, 9}, {kMediumBus, 8, 0}};

// The first pin fills all the optional parts, the second has neither mediums nor a category, so
// both the present and the absent forms are covered.
const REGFILTERPINS2 kPins2[] = {
    {REG_PINFLAG_B_RENDERER | REG_PINFLAG_B_ZERO, 1, 2, kInputTypes, 2, kMediums, &kCategoryPin},
    {REG_PINFLAG_B_OUTPUT | REG_PINFLAG_B_MANY, 3, 1, kOutputTypes, 0, nullptr, nullptr},
};

// The returned structure points at kPins2, which has static storage, so copies of it stay valid.
// The odd merit, MERIT_NORMAL + 5, cannot be mistaken for one of the standard values.
REGFILTER2 Version2() {
  REGFILTER2 rf2{};
  rf2.dwVersion = 2;
  rf2.dwMerit = MERIT_NORMAL + 5;
  rf2.cPins2 = 2;
  rf2.rgPins2 = kPins2;
  return rf2;
}

// Writable arrays, because strName is a non-const pointer. The second name has a letter outside
// ASCII, so a conversion that loses such characters would show.
WCHAR kInName[] = L"In";
WCHAR kOutName[] = L"Ausgang \u00e9";
// The four flags of the second pin are the opposite of the first pin's, so a flag that always came
// back with the same value would fail for one of them.
const REGFILTERPINS kPins1[] = {
    {kInName, TRUE, FALSE, FALSE, TRUE, &kPeerFilter, L"Peer Out", 1, kInputTypes},
    {kOutName, FALSE, TRUE, TRUE, FALSE, nullptr, nullptr, 1, kOutputTypes},
};

REGFILTER2 Version1() {
  REGFILTER2 rf2{};
  rf2.dwVersion = 1;
  rf2.dwMerit = MERIT_UNLIKELY;
  rf2.cPins = 2;
  rf2.rgPins = kPins1;
  return rf2;
}

// Equal means both absent or both present with the same value; a null pointer and a pointer to
// GUID_NULL count as different.
bool SameOptionalGuid(const GUID* a, const GUID* b) { return (!a && !b) || (a && b && *a == *b); }

void ExpectSameTypes(UINT count, const REGPINTYPES* expected, UINT actualCount, const REGPINTYPES* actual) {
  // Stops before the loop when the counts differ, since the loop indexes both arrays with the
  // expected count.
  ASSERT_EQ(count, actualCount);
  for (UINT i = 0; i < count; ++i) {
    EXPECT_TRUE(SameOptionalGuid(expected[i].clsMajorType, actual[i].clsMajorType)) << "type " << i;
    EXPECT_TRUE(SameOptionalGuid(expected[i].clsMinorType, actual[i].clsMinorType)) << "type " << i;
  }
}

void ExpectSameVersion2(const REGFILTER2& expected, const REGFILTER2& actual) {
  // The version must be settled first: the pin fields of versions 1 and 2 share a union, and
  // cPins2 and rgPins2 mean something only for version 2.
  ASSERT_EQ(2u, actual.dwVersion);
  EXPECT_EQ(expected.dwMerit, actual.dwMerit);
  ASSERT_EQ(expected.cPins2, actual.cPins2);
  for (ULONG p = 0; p < expected.cPins2; ++p) {
    const REGFILTERPINS2& want = expected.rgPins2[p];
    const REGFILTERPINS2& got = actual.rgPins2[p];
    EXPECT_EQ(want.dwFlags, got.dwFlags) << "pin " << p;
    EXPECT_EQ(want.cInstances, got.cInstances) << "pin " << p;
    ExpectSameTypes(want.nMediaTypes, want.lpMediaType, got.nMediaTypes, got.lpMediaType);
    ASSERT_EQ(want.nMediums, got.nMediums);
    for (UINT m = 0; m < want.nMediums; ++m) {
      EXPECT_EQ(want.lpMedium[m].clsMedium, got.lpMedium[m].clsMedium);
      EXPECT_EQ(want.lpMedium[m].dw1, got.lpMedium[m].dw1);
      EXPECT_EQ(want.lpMedium[m].dw2, got.lpMedium[m].dw2);
    }
    EXPECT_TRUE(SameOptionalGuid(want.clsPinCategory, got.clsPinCategory)) << "pin " << p;
  }
}

// ParseFilterData hands out a block whose first field points at the
// registration inside it.
const REGFILTER2& RegistrationIn(BYTE* block) { return **reinterpret_cast<REGFILTER2**>(block); }

class FilterDataTest : public MapperTest {
 protected:
  // The mapper's class also implements IAMFilterData, so the same CLSID is created and asked for
  // the other interface.
  ATL::CComPtr<IAMFilterData> Data() {
    ATL::CComPtr<IAMFilterData> data;
    EXPECT_EQ(S_OK, data.CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER));
    return data;
  }
  // Takes the registration by value because CreateFilterData wants a non-const pointer, and
  // callers pass constants and temporaries. The task memory is copied and freed here, so tests can
  // resize and change the bytes freely.
  std::vector<BYTE> Create(REGFILTER2 rf2) {
    BYTE* bytes = nullptr;
    ULONG size = 0;
    EXPECT_EQ(S_OK, Data()->CreateFilterData(&rf2, &bytes, &size));
    std::vector<BYTE> copy(bytes, bytes + size);
    CoTaskMemFree(bytes);
    return copy;
  }
};

TEST_F(FilterDataTest, RegisterFilterStoresDataThatParsesBackToEveryField) {
  const REGFILTER2 rf2 = Version2();
  ASSERT_EQ(S_OK, Mapper()->RegisterFilter(kFilterClass, L"Round Trip", nullptr, nullptr, nullptr, &rf2));

  // Neither a category nor an instance name was given, so the entry lies under the legacy category
  // and is named by the filter's braced CLSID.
  const std::wstring key = L"CLSID\\" + BracedText(CLSID_LegacyAmFilterCategory) + L"\\Instance\\" +
                           BracedText(kFilterClass);
  DWORD type = 0, size = 0;
  // The first call has no buffer and only asks for type and size; the second reads into a vector
  // of exactly that size.
  ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), L"FilterData", RRF_RT_ANY, &type, nullptr, &size));
  EXPECT_EQ(REG_BINARY, type);
  std::vector<BYTE> stored(size);
  ASSERT_EQ(ERROR_SUCCESS,
            RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), L"FilterData", RRF_RT_ANY, &type, stored.data(), &size));

  BYTE* block = nullptr;
  ASSERT_EQ(S_OK, Data()->ParseFilterData(stored.data(), size, &block));
  ExpectSameVersion2(rf2, RegistrationIn(block));
  CoTaskMemFree(block);
}

TEST_F(FilterDataTest, VersionOneKeepsNamesFlagsAndConnections) {
  const REGFILTER2 rf2 = Version1();
  std::vector<BYTE> bytes = Create(rf2);
  BYTE* block = nullptr;
  ASSERT_EQ(S_OK, Data()->ParseFilterData(bytes.data(), static_cast<ULONG>(bytes.size()), &block));
  const REGFILTER2& got = RegistrationIn(block);
  ASSERT_EQ(1u, got.dwVersion);
  EXPECT_EQ(rf2.dwMerit, got.dwMerit);
  ASSERT_EQ(2u, got.cPins);
  for (ULONG p = 0; p < 2; ++p) {
    const REGFILTERPINS& want = kPins1[p];
    const REGFILTERPINS& pin = got.rgPins[p];
    EXPECT_STREQ(want.strName, pin.strName);
    EXPECT_EQ(want.bRendered, pin.bRendered);
    EXPECT_EQ(want.bOutput, pin.bOutput);
    EXPECT_EQ(want.bZero, pin.bZero);
    EXPECT_EQ(want.bMany, pin.bMany);
    EXPECT_TRUE(SameOptionalGuid(want.clsConnectsToFilter, pin.clsConnectsToFilter));
    if (want.strConnectsToPin) EXPECT_STREQ(want.strConnectsToPin, pin.strConnectsToPin);
    else EXPECT_EQ(nullptr, pin.strConnectsToPin);
    ExpectSameTypes(want.nMediaTypes, want.lpMediaType, pin.nMediaTypes, pin.lpMediaType);
  }
  CoTaskMemFree(block);
}

// Put together byte by byte, lowest first, so neither alignment nor the host's byte order matters:
// 23 01 60 00 gives 0x00600123.
DWORD DwordAt(const std::vector<BYTE>& bytes, size_t at) {
  return DWORD(bytes[at]) | DWORD(bytes[at + 1]) << 8 | DWORD(bytes[at + 2]) << 16 | DWORD(bytes[at + 3]) << 24;
}

// The first three fields of a GUID are stored as little-endian numbers, the last eight bytes as
// they stand.
GUID GuidAt(const std::vector<BYTE>& bytes, size_t at) {
  GUID guid{};
  guid.Data1 = DwordAt(bytes, at);
  guid.Data2 = static_cast<WORD>(bytes[at + 4] | bytes[at + 5] << 8);
  guid.Data3 = static_cast<WORD>(bytes[at + 6] | bytes[at + 7] << 8);
  std::memcpy(guid.Data4, bytes.data() + at + 8, 8);
  return guid;
}

// Readers that know only the published layout (header, pin records, type
// records with offsets) must find the same values.
TEST_F(FilterDataTest, VersionTwoBytesFollowTheRegistryLayout) {
  REGFILTER2 rf2{};
  const REGPINTYPES types[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2}, {&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32}};
  const REGFILTERPINS2 pins[] = {{0, 0, 2, types, 0, nullptr, nullptr}};
  rf2.dwVersion = 2;
  rf2.dwMerit = 0x00600123;
  rf2.cPins2 = 1;
  rf2.rgPins2 = pins;
  const std::vector<BYTE> bytes = Create(rf2);
  // 16 bytes of header, 24 for the pin, 16 for each of two type records and 16 for each of three
  // distinct GUIDs make 120. Stopping on less keeps the fixed offsets read below inside the data.
  ASSERT_GE(bytes.size(), 16u + 24u + 2 * 16u + 3 * 16u);
  EXPECT_EQ(2u, DwordAt(bytes, 0));
  EXPECT_EQ(0x00600123u, DwordAt(bytes, 4));
  EXPECT_EQ(1u, DwordAt(bytes, 8));
  EXPECT_EQ(0u, DwordAt(bytes, 12));
  // The first character of the signature is the pin's index as a digit, so a second pin would
  // start with '1'; the type records below count the same way.
  EXPECT_EQ(0, std::memcmp(bytes.data() + 16, "0pi3", 4));
  EXPECT_EQ(0u, DwordAt(bytes, 20));  // flags
  EXPECT_EQ(2u, DwordAt(bytes, 28));  // media types
  EXPECT_EQ(0u, DwordAt(bytes, 32));  // mediums
  EXPECT_EQ(0u, DwordAt(bytes, 36));  // no category
  const GUID expected[2][2] = {{MEDIATYPE_Video, MEDIASUBTYPE_YUY2}, {MEDIATYPE_Video, MEDIASUBTYPE_RGB32}};
  for (size_t t = 0; t < 2; ++t) {
    // Type records follow the pin record at 16 + 24 = 40, so the two start at 40 and 56.
    const size_t record = 40 + 16 * t;
    EXPECT_EQ(BYTE('0' + t), bytes[record]);
    EXPECT_EQ(0, std::memcmp(bytes.data() + record + 1, "ty3", 3));
    // The offsets count from the start of the data, not from the record. Both are checked against
    // the size before a GUID is read through them.
    const DWORD majorAt = DwordAt(bytes, record + 8), minorAt = DwordAt(bytes, record + 12);
    ASSERT_LE(majorAt + 16, bytes.size());
    ASSERT_LE(minorAt + 16, bytes.size());
    EXPECT_GE(majorAt, record + 16);
    EXPECT_EQ(expected[t][0], GuidAt(bytes, majorAt));
    EXPECT_EQ(expected[t][1], GuidAt(bytes, minorAt));
  }
  // The shared major type is stored once.
  EXPECT_EQ(DwordAt(bytes, 48), DwordAt(bytes, 64));
}

struct Damage {
  const char* what;
  size_t offset;  // where a DWORD is overwritten; SIZE_MAX cuts the data instead
  DWORD value;
  size_t keep;     // bytes kept when cutting
  bool fromEnd;    // the value written is the data's size minus `value`
};

// Found by GoogleTest through argument-dependent lookup; without it a failing case would be
// printed as raw bytes.
void PrintTo(const Damage& damage, std::ostream* os) { *os << damage.what; }

class DamagedFilterDataTest : public FilterDataTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedFilterDataTest, IsRefusedWithoutReadingOutside) {
  std::vector<BYTE> bytes = Create(Version2());
  const Damage& damage = GetParam();
  if (damage.offset == SIZE_MAX) {
    bytes.resize(damage.keep);
  } else {
    // Values counted from the end let a case aim at the last bytes without knowing the size: a
    // GUID offset of size minus 8 starts inside the data but needs 16 bytes.
    const DWORD value = damage.fromEnd ? static_cast<DWORD>(bytes.size()) - damage.value : damage.value;
    for (int i = 0; i < 4; ++i) bytes[damage.offset + i] = static_cast<BYTE>(value >> (8 * i));
  }
  // Starts as a non-null dummy, so that the null check below proves the parser cleared the pointer
  // on failure.
  BYTE* block = reinterpret_cast<BYTE*>(1);
  EXPECT_EQ(E_INVALIDARG, Data()->ParseFilterData(bytes.data(), static_cast<ULONG>(bytes.size()), &block));
  EXPECT_EQ(nullptr, block);
}

// The offsets follow the layout: pin record at 16, its type count at 28 and category offset at 36,
// first type record at 40 with its major offset at 48, and the first medium offset at 72 after two
// type records. Huge values also try the arithmetic: 0xFFFFFFF0 + 16 wraps to 0 in 32 bits, so a
// bounds check on such a sum would let it pass. A medium takes 24 bytes, so 20 before the end is
// too late to start one.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedFilterDataTest,
    ::testing::Values(Damage{"shorter than the header", SIZE_MAX, 0, 12, false},
                      Damage{"pins cut off", SIZE_MAX, 0, 16 + 24 + 8, false},
                      Damage{"unknown version", 0, 3, 0, false},
                      Damage{"pin count beyond the data", 8, 0x10000000, 0, false},
                      Damage{"type count beyond the data", 16 + 12, 0x7FFFFFFF, 0, false},
                      Damage{"major type offset outside", 16 + 24 + 8, 0xFFFFFFF0, 0, false},
                      Damage{"major type spanning the end", 16 + 24 + 8, 8, 0, true},
                      Damage{"medium record outside", 16 + 24 + 2 * 16, 0x00FFFFFF, 0, false},
                      Damage{"medium record spanning the end", 16 + 24 + 2 * 16, 20, 0, true},
                      Damage{"category offset overlapping the end", 16 + 20, 0xFFFFFFFF, 0, false}),
    [](const ::testing::TestParamInfo<Damage>& info) {
      std::string name;
      // Test names may hold only letters, digits and underscores, so the spaces are replaced. The
      // cast matters because isalnum is undefined for negative char values.
      for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

TEST_F(FilterDataTest, VersionOneNameWithoutTerminatorIsRefused) {
  REGFILTER2 rf2 = Version1();
  // The count alone decides how many pins are written; rgPins still points at both.
  rf2.cPins = 1;
  std::vector<BYTE> bytes = Create(rf2);
  // The pin's name is the last thing written: drop its terminator.
  bytes.resize(bytes.size() - 2);
  BYTE* block = nullptr;
  EXPECT_EQ(E_INVALIDARG, Data()->ParseFilterData(bytes.data(), static_cast<ULONG>(bytes.size()), &block));
}

// Version-1 pins that all point at one name: a short shared name is fine, but
// the text read out may not exceed the value that holds it.
TEST_F(FilterDataTest, PinsSharingOneNameAreBoundedByTheValuesSize) {
  auto build = [](DWORD pins, size_t nameChars) {
    std::vector<BYTE> bytes;
    auto put = [&bytes](DWORD v) {
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(v >> (8 * i)));
    };
    // The shared name starts right after the records: with 3 pins at 16 + 72 = 88, with 2000 pins
    // at 48016.
    const DWORD nameAt = 16 + 24 * pins;
    put(1), put(MERIT_NORMAL), put(pins), put(0);
    for (DWORD p = 0; p < pins; ++p) {
      // Six DWORDs make up the 24-byte record: the signature here, then five fields of which only
      // the name offset is not zero.
      put(static_cast<DWORD>('0' + p) | 'p' << 8 | 'i' << 16 | '2' << 24);
      put(0), put(nameAt), put(0), put(0), put(0);
    }
    // Characters are written as two bytes, low byte first, and the name ends with a zero character
    // of two bytes.
    for (size_t i = 0; i < nameChars; ++i) bytes.push_back('n'), bytes.push_back(0);
    bytes.push_back(0), bytes.push_back(0);
    return bytes;
  };
  // With 3 pins and 20 characters the value has 88 + 42 = 130 bytes and the names read out take 3
  // * 42 = 126, which just fits. With 1000 characters the value has 2090 bytes but the names would
  // take 6006. 2000 pins with 4 characters need 20000 of 48026 bytes, so many pins alone are no
  // reason to refuse.
  struct Case {
    DWORD pins;
    size_t nameChars;
    HRESULT result;
  } cases[] = {{2000, 4, S_OK}, {3, 20, S_OK}, {2000, 20000, E_INVALIDARG}, {3, 1000, E_INVALIDARG}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.pins << " pins, " << c.nameChars << " characters");
    std::vector<BYTE> bytes = build(c.pins, c.nameChars);
    BYTE* block = nullptr;
    ASSERT_EQ(c.result, Data()->ParseFilterData(bytes.data(), static_cast<ULONG>(bytes.size()), &block));
    if (c.result != S_OK) continue;
    const REGFILTER2& rf2 = RegistrationIn(block);
    ASSERT_EQ(c.pins, rf2.cPins);
    EXPECT_EQ(std::wstring(c.nameChars, L'n'), rf2.rgPins[0].strName);
    EXPECT_EQ(std::wstring(c.nameChars, L'n'), rf2.rgPins[c.pins - 1].strName);
    CoTaskMemFree(block);
  }
}

TEST_F(FilterDataTest, MissingArgumentsAndUnknownVersions) {
  auto data = Data();
  BYTE* block = nullptr;
  ULONG size = 0;
  // Reads as a valid header of version 2 without pins, so the E_POINTER results below can come
  // only from the null arguments.
  BYTE some[16] = {2};
  EXPECT_EQ(E_POINTER, data->ParseFilterData(nullptr, 16, &block));
  EXPECT_EQ(E_POINTER, data->ParseFilterData(some, 16, nullptr));
  EXPECT_EQ(E_POINTER, data->CreateFilterData(nullptr, &block, &size));
  REGFILTER2 rf2 = Version2();
  rf2.dwVersion = 3;
  EXPECT_EQ(E_INVALIDARG, data->CreateFilterData(&rf2, &block, &size));
  EXPECT_EQ(nullptr, block);
  rf2 = Version2();
  // The count still says two pins, so the missing array is an error; with a count of zero a null
  // array is accepted, as the next test shows.
  rf2.rgPins2 = nullptr;
  EXPECT_EQ(E_POINTER, data->CreateFilterData(&rf2, &block, &size));
}

TEST_F(FilterDataTest, FilterWithoutPinsRoundTrips) {
  REGFILTER2 rf2{};
  rf2.dwVersion = 2;
  rf2.dwMerit = MERIT_DO_NOT_USE;
  std::vector<BYTE> bytes = Create(rf2);
  // Without pins only the header is written: version, merit, pin count and one more DWORD.
  EXPECT_EQ(16u, bytes.size());
  BYTE* block = nullptr;
  ASSERT_EQ(S_OK, Data()->ParseFilterData(bytes.data(), static_cast<ULONG>(bytes.size()), &block));
  EXPECT_EQ(MERIT_DO_NOT_USE, RegistrationIn(block).dwMerit);
  EXPECT_EQ(0u, RegistrationIn(block).cPins2);
  CoTaskMemFree(block);
}

}  // namespace
}  // namespace qmv::platform::dshow::testing
