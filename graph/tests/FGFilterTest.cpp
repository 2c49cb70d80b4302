// Filter descriptors: media-type matching, what is read from a registration,
// FilterData parsing and creation.
#include <cstring>
#include <vector>

#include "graph/tests/GraphTestSupport.h"
#include "platform/dshow/mapper/monikers.h"
#include "platform/dshow/uuids.h"

namespace qmv::graph::testing {
namespace {

DEFINE_GUID(kOwnCategory, 0xC0000001, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21);
// None of the tests registers this class, so looking it up finds nothing.
DEFINE_GUID(kUnknownClass, 0xA0000021, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x21);

// {6B1D0C0E-3A55-4E8B-9B7E-2F6A91C0D101}: the class of the test module, which
// answers IPersist but is no filter.
const GUID kModuleClass = {0x6B1D0C0E, 0x3A55, 0x4E8B, {0x9B, 0x7E, 0x2F, 0x6A, 0x91, 0xC0, 0xD1, 0x01}};

// InputTypes repeats these pairs as a flat list in the same order; change both together.
const REGPINTYPES kInTypes[] = {{&MEDIATYPE_Stream, &MEDIASUBTYPE_WAVE}, {&MEDIATYPE_Stream, &MEDIASUBTYPE_Avi}};
const REGPINTYPES kOutTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};

// Registers the async reader with one input and one output pin in the default category. With a
// null instance the mapper names the instance key after the class id; a given name is used
// instead, and the class is then found only through the key's CLSID value.
HRESULT RegisterFileSource(DWORD merit, LPCWSTR instance, IMoniker** moniker = nullptr) {
  static const REGFILTERPINS2 pins[] = {{0, 1, 2, kInTypes, 0, nullptr, nullptr},
                                        {REG_PINFLAG_B_OUTPUT, 1, 1, kOutTypes, 0, nullptr, nullptr}};
  REGFILTER2 rf2{};
  // Version 2 selects the cPins2 and rgPins2 members of the structure.
  rf2.dwVersion = 2;
  rf2.dwMerit = merit;
  rf2.cPins2 = 2;
  rf2.rgPins2 = pins;
  ATL::CComPtr<IFilterMapper2> mapper;
  HRESULT hr = mapper.CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER);
  if (FAILED(hr)) return hr;
  return mapper->RegisterFilter(CLSID_AsyncReader, L"Registered Reader", moniker, nullptr, instance, &rf2);
}

std::vector<GUID> InputTypes() { return {MEDIATYPE_Stream, MEDIASUBTYPE_WAVE, MEDIATYPE_Stream, MEDIASUBTYPE_Avi}; }

// Both lists are flat: a major type followed by its subtype, then the next pair.
struct MatchCase {
  const char* what;
  std::vector<GUID> mine;
  std::vector<GUID> offered;
  bool exact;
  bool expected;
};

// Loosely, GUID_NULL on either side matches anything; exactly, it is compared like any other GUID.
// Major and subtype have to agree within one pair: video with PCM does not match an offer of
// video/YUY2 and audio/PCM, although both GUIDs occur there. A major type left without a subtype
// at the end of the offer is ignored.
TEST(FGFilterMatch, PairsMatchLooselyOrExactly) {
  const GUID audio = MEDIATYPE_Audio, video = MEDIATYPE_Video, pcm = MEDIASUBTYPE_PCM, yuy2 = MEDIASUBTYPE_YUY2;
  const MatchCase cases[] = {
      {"wildcard subtype, loose", {audio, GUID_NULL}, {audio, pcm}, false, true},
      {"wildcard subtype, exact", {audio, GUID_NULL}, {audio, pcm}, true, false},
      {"wildcard offered, loose", {audio, pcm}, {audio, GUID_NULL}, false, true},
      {"wildcard offered, exact", {audio, pcm}, {audio, GUID_NULL}, true, false},
      {"equal pair, exact", {audio, pcm}, {audio, pcm}, true, true},
      {"other major", {audio, GUID_NULL}, {video, yuy2}, false, false},
      {"second pair of each side", {video, yuy2, audio, pcm}, {video, pcm, audio, pcm}, true, true},
      {"crossed pairs do not mix", {video, pcm}, {video, yuy2, audio, pcm}, false, false},
      {"odd trailing element ignored", {audio, pcm}, {video, yuy2, audio}, false, false},
      {"empty descriptor", {}, {audio, pcm}, false, false},
      {"empty offer", {GUID_NULL, GUID_NULL}, {}, false, false},
  };
  for (const MatchCase& c : cases) {
    CPlainFilter filter(GUID_NULL);
    for (size_t i = 0; i + 1 < c.mine.size(); i += 2) filter.AddMediaTypePair(c.mine[i], c.mine[i + 1]);
    EXPECT_EQ(c.expected, filter.MatchesMediaTypes(c.offered, c.exact)) << c.what;
  }
}

using FGFilterRegistryTest = RegistryTest;

// The do-use merit acts as a request to take the registered one, so it becomes MERIT_PREFERRED
// here. Other given merits stay as they are, including do-not-use.
TEST_F(FGFilterRegistryTest, ClassDescriptorReadsNameInputTypesAndMerit) {
  ASSERT_EQ(S_OK, RegisterFileSource(MERIT_PREFERRED, nullptr));
  struct {
    UINT64 given;
    UINT64 expected;
  } const cases[] = {
      {MERIT64_DO_USE, MERIT64(MERIT_PREFERRED)},
      {MERIT64_ABOVE_DSHOW, MERIT64_ABOVE_DSHOW},
      {MERIT64_DO_NOT_USE, MERIT64_DO_NOT_USE},
  };
  for (const auto& c : cases) {
    CFGFilterRegistry filter(CLSID_AsyncReader, c.given);
    EXPECT_EQ(CStringW(L"Registered Reader"), filter.GetName());
    EXPECT_EQ(c.expected, filter.GetMerit()) << std::hex << c.given;
    // Just the input pin's pairs are kept; the output pin's audio/PCM pair is left out.
    EXPECT_EQ(InputTypes(), filter.GetTypes());
  }
}

// The instance key bears the friendly name and not the class id, so opening it by class id fails
// and the descriptor has to search the category for a matching CLSID value.
TEST_F(FGFilterRegistryTest, InstanceNamedOtherwiseIsFoundThroughItsClsidValue) {
  ASSERT_EQ(S_OK, RegisterFileSource(MERIT_UNLIKELY, L"Registered Reader"));
  CFGFilterRegistry filter(CLSID_AsyncReader);
  EXPECT_EQ(CStringW(L"Registered Reader"), filter.GetName());
  EXPECT_EQ(MERIT64(MERIT_UNLIKELY), filter.GetMerit());
  EXPECT_EQ(InputTypes(), filter.GetTypes());
}

// A lookup that finds nothing leaves the given merit, an empty name and no types. Creation then
// fails with E_FAIL, both for the null class and for one that nothing provides.
TEST_F(FGFilterRegistryTest, UnknownAndNullClassesKeepTheirFields) {
  CFGFilterRegistry unknown(kUnknownClass, MERIT64(MERIT_NORMAL));
  EXPECT_TRUE(unknown.GetName().IsEmpty());
  EXPECT_EQ(MERIT64(MERIT_NORMAL), unknown.GetMerit());
  EXPECT_TRUE(unknown.GetTypes().empty());

  CFGFilterRegistry none(GUID_NULL);
  ExtraInterfaces extra;
  ATL::CComPtr<IBaseFilter> filter;
  EXPECT_EQ(E_FAIL, none.Create(&filter, extra));
  EXPECT_EQ(nullptr, filter.p);
  // The pointer can be passed again because the failed call before left it null.
  EXPECT_EQ(E_FAIL, unknown.Create(&filter, extra));
}

// Goes from a moniker to its display name and back: the descriptors built from the text must find
// the same registration as the one built from the moniker.
TEST_F(FGFilterRegistryTest, MonikerAndDisplayNameDescriptorsCreateTheRegisteredFilter) {
  ATL::CComPtr<IMoniker> moniker;
  ASSERT_EQ(S_OK, RegisterFileSource(MERIT_NORMAL, nullptr, &moniker));
  CFGFilterRegistry byMoniker(moniker);
  ASSERT_FALSE(byMoniker.GetDisplayName().IsEmpty());
  const CStringW displayName = byMoniker.GetDisplayName();

  // A given merit other than the do-use merit wins over the registered one.
  CFGFilterRegistry byName(displayName, MERIT64(MERIT_UNLIKELY));
  CFGFilterRegistry byNameKeepingMerit(displayName);
  EXPECT_EQ(MERIT64(MERIT_NORMAL), byMoniker.GetMerit());
  // byName was given MERIT_UNLIKELY and keeps it, while byNameKeepingMerit was given none and
  // takes the registered MERIT_NORMAL.
  EXPECT_EQ(MERIT64(MERIT_UNLIKELY), byName.GetMerit());
  EXPECT_EQ(MERIT64(MERIT_NORMAL), byNameKeepingMerit.GetMerit());

  for (CFGFilterRegistry* descriptor : {&byMoniker, &byName}) {
    EXPECT_EQ(CStringW(L"Registered Reader"), descriptor->GetName());
    EXPECT_EQ(CLSID_AsyncReader, descriptor->GetCLSID());
    EXPECT_EQ(InputTypes(), descriptor->GetTypes());
    ExtraInterfaces extra;
    ATL::CComPtr<IBaseFilter> filter;
    ASSERT_EQ(S_OK, descriptor->Create(&filter, extra));
    CLSID made = GUID_NULL;
    ASSERT_NE(nullptr, filter.p);
    filter->GetClassID(&made);
    EXPECT_EQ(CLSID_AsyncReader, made);
    EXPECT_TRUE(extra.empty());
    EXPECT_EQ(E_POINTER, descriptor->Create(nullptr, extra));
  }

  CFGFilterRegistry unparsable(CStringW(L"no such device"), MERIT64(MERIT_UNLIKELY));
  // Text that cannot be parsed leaves the descriptor without a moniker, and the given merit is
  // untouched.
  EXPECT_EQ(nullptr, unparsable.GetMoniker());
  EXPECT_EQ(MERIT64(MERIT_UNLIKELY), unparsable.GetMerit());
}

// This test registers nothing, so creation has to work from the class id alone, without a name,
// types or FilterData.
TEST_F(FGFilterRegistryTest, ClassDescriptorOfAnUnregisteredBuiltinCreatesIt) {
  CFGFilterRegistry descriptor(CLSID_AsyncReader);
  ExtraInterfaces extra;
  ATL::CComPtr<IBaseFilter> filter;
  ASSERT_EQ(S_OK, descriptor.Create(&filter, extra));
  ASSERT_NE(nullptr, filter.p);
}

// FilterData in the registered layout, built byte by byte so that offsets can
// be made wrong on purpose.
class Blob {
 public:
  // Writes the lowest byte first, which is the byte order of the registered data.
  void Dword(DWORD v) {
    for (int i = 0; i < 4; ++i) m_bytes.push_back(BYTE(v >> (8 * i)));
  }
  void Guid(const GUID& g) {
    const BYTE* p = reinterpret_cast<const BYTE*>(&g);
    m_bytes.insert(m_bytes.end(), p, p + sizeof g);
  }
  size_t Size() const { return m_bytes.size(); }
  // Overwrites four bytes that must already have been written; it neither grows the data nor
  // checks the position.
  void Patch(size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) m_bytes[at + i] = BYTE(v >> (8 * i));
  }
  std::vector<BYTE> m_bytes;
};

TEST_F(FGFilterRegistryTest, FilterDataByLayoutSkipsRecordsPointingOutsideTheData) {
  // Header, one input pin with three types and one medium, one output pin
  // with one type, then the GUIDs.
  Blob b;
  b.Dword(2), b.Dword(MERIT_NORMAL), b.Dword(2), b.Dword(0);
  b.Dword(0), b.Dword(0), b.Dword(1), b.Dword(3), b.Dword(1), b.Dword(0);
  // This is 40: a header of 16 bytes and a pin header of 24. Three type records of 16 bytes and a
  // medium of 4 bring the second pin's header to 92 and outType to 116. The GUIDs follow at 132,
  // 148 and 164, and the data ends at 180.
  const size_t firstType = b.Size();
  for (int i = 0; i < 3; ++i) b.Dword(0), b.Dword(0), b.Dword(0), b.Dword(0);
  b.Dword(0);  // the medium's offset
  b.Dword(1), b.Dword(REG_PINFLAG_B_OUTPUT), b.Dword(1), b.Dword(1), b.Dword(0), b.Dword(0);
  const size_t outType = b.Size();
  b.Dword(0), b.Dword(0), b.Dword(0), b.Dword(0);
  const size_t audioAt = b.Size();
  b.Guid(MEDIATYPE_Audio);
  const size_t pcmAt = b.Size();
  b.Guid(MEDIASUBTYPE_PCM);
  const size_t videoAt = b.Size();
  b.Guid(MEDIATYPE_Video);
  // First record: subtype offset 8 bytes before the end, so its GUID would
  // run past the data. Second: offset inside its own record. Third: good.
  b.Patch(firstType + 8, DWORD(audioAt)), b.Patch(firstType + 12, DWORD(b.Size() - 8));
  // A type record keeps its major type's offset at byte 8 and its subtype's at byte 12. The first
  // record's subtype offset is 172, and 172 + 16 is past the end at 180. The second record starts
  // at 56 and gives 56 as its major offset, so it points at itself.
  b.Patch(firstType + 24, DWORD(firstType + 16)), b.Patch(firstType + 28, DWORD(pcmAt));
  b.Patch(firstType + 40, DWORD(videoAt)), b.Patch(firstType + 44, DWORD(pcmAt));
  b.Patch(outType + 8, DWORD(audioAt)), b.Patch(outType + 12, DWORD(pcmAt));

  CFGFilterRegistry filter(GUID_NULL, 0x0001000000000005ull);
  filter.AddMediaTypePair(MEDIATYPE_Text, GUID_NULL);
  filter.ReadFilterDataBlob(b.m_bytes.data(), b.Size());
  // The high and low bits of the given merit survive next to the registered one.
  EXPECT_EQ(0x0001000000000005ull | MERIT64(MERIT_NORMAL), filter.GetMerit());
  // Only the third input record is left. Reading by layout replaces the earlier text pair, and the
  // output pin's audio/PCM pair is not taken.
  EXPECT_EQ((std::vector<GUID>{MEDIATYPE_Video, MEDIASUBTYPE_PCM}), filter.GetTypes());

  // Cut inside the second pin's header: the first pin's types still count.
  CFGFilterRegistry cut(GUID_NULL);
  // Leaves 108 bytes, which ends inside the second pin's header at 92 to 116. The merit at byte 4
  // is still read, but each type record needs a GUID at 132 or beyond.
  std::vector<BYTE> head(b.m_bytes.begin(), b.m_bytes.begin() + outType - 8);
  cut.ReadFilterDataBlob(head.data(), head.size());
  EXPECT_EQ(MERIT64(MERIT_NORMAL), cut.GetMerit());
  EXPECT_TRUE(cut.GetTypes().empty());  // the GUIDs were cut away too

  // Version 1 data is not read by layout.
  CFGFilterRegistry old(GUID_NULL, MERIT64(MERIT_UNLIKELY));
  // Patches the version, which is the first field. The merit stays at MERIT_UNLIKELY, so not even
  // that field is taken from such data.
  b.Patch(0, 1);
  old.ReadFilterDataBlob(b.m_bytes.data(), b.Size());
  EXPECT_EQ(MERIT64(MERIT_UNLIKELY), old.GetMerit());
}

TEST_F(FGFilterRegistryTest, RegisteredMeritReplacesOnlyTheMiddleBits) {
  ATL::CComPtr<IMoniker> moniker;
  ASSERT_EQ(S_OK, RegisterFileSource(MERIT_PREFERRED + 3, nullptr));
  HKEY key = nullptr;
  // The key is named after the async reader's class id because the filter was registered without
  // an instance name.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CLASSES_ROOT,
                                         L"CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance\\"
                                         L"{E436EBB5-524F-11CE-9F53-0020AF0BA770}",
                                         0, KEY_READ, &key));
  std::vector<BYTE> data(4096);
  // Goes in as the buffer's capacity and comes back as the number of bytes stored; only that many
  // are passed to the parser. Data longer than the buffer would make the query fail.
  DWORD size = DWORD(data.size());
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExW(key, L"FilterData", nullptr, nullptr, data.data(), &size));
  RegCloseKey(key);

  CFGFilterRegistry filter(GUID_NULL, 0xABCD00000000BEEFull);
  filter.AddMediaTypePair(MEDIATYPE_Text, GUID_NULL);
  filter.ReadFilterDataBlob(data.data(), size);
  // The 32 zero bits in the middle of the given merit receive the registered value, while 0xABCD
  // above and 0xBEEF below them are kept.
  EXPECT_EQ(0xABCD00000000BEEFull | MERIT64(MERIT_PREFERRED + 3), filter.GetMerit());
  // Parsed by the mapper: earlier pairs stay, the input pin's follow.
  EXPECT_EQ((std::vector<GUID>{MEDIATYPE_Text, GUID_NULL, MEDIATYPE_Stream, MEDIASUBTYPE_WAVE, MEDIATYPE_Stream,
                               MEDIASUBTYPE_Avi}),
            filter.GetTypes());
}

// A file that cannot be loaded gives E_FAIL, but a null out pointer gives E_POINTER for the same
// missing file, so the argument is checked before loading is tried. A module that loads and lacks
// the filter interface passes on its own E_NOINTERFACE.
TEST_F(FGFilterRegistryTest, FileDescriptorReturnsTheModuleLoadResult) {
  ExtraInterfaces extra;
  ATL::CComPtr<IBaseFilter> filter;
  CFGFilterFile missing(kModuleClass, L"/nonexistent/folder/filter.ax");
  EXPECT_EQ(E_FAIL, missing.Create(&filter, extra));
  EXPECT_EQ(E_POINTER, missing.Create(nullptr, extra));
  // The test module makes the class but it is no filter: its own answer.
  CFGFilterFile notAFilter(kModuleClass, QMV_COMTEST_LIB);
  EXPECT_EQ(E_NOINTERFACE, notAFilter.Create(&filter, extra));
  EXPECT_EQ(nullptr, filter.p);
  EXPECT_EQ(CStringW(QMV_COMTEST_LIB), notAFilter.GetPath());
}


TEST_F(FGFilterRegistryTest, InstancesUnderAFriendlyNameAreFoundWithOrWithoutTheCategoryIndex) {
  const CLSID named = {0x5E1D0C77, 0x0001, 0x4A00, {0x9A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x77}};
  const CLSID unknown = {0x5E1D0C77, 0x0002, 0x4A00, {0x9A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x77}};
  const wchar_t key[] = L"Software\\Classes\\CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance\\My Filter";
  // Must spell the same class as named above; unknown differs from it only in the second field.
  const wchar_t clsidText[] = L"{5E1D0C77-0001-4A00-9A00-000000000077}";
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_CURRENT_USER, key, L"CLSID", REG_SZ, clsidText, sizeof(clsidText)));
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetKeyValueW(HKEY_CURRENT_USER, key, L"FriendlyName", REG_SZ, L"My Filter", sizeof(L"My Filter")));
  // The same lookups run once by walking the category and once with the index in force, and both
  // have to agree on the class that is there and the one that is not.
  for (bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "with the index" : "walking the category");
    // Declared outside the condition so that the index lasts for both lookups and ends with this
    // pass.
    std::unique_ptr<CFilterInstanceIndexScope> scope;
    if (indexed) scope = std::make_unique<CFilterInstanceIndexScope>();
    // The name is read even for a descriptor given the do-not-use merit, and that merit stays. The
    // key holds no FilterData, so name and class are all there is to find.
    CFGFilterRegistry found(named, MERIT64_DO_NOT_USE);
    EXPECT_EQ(found.GetName(), L"My Filter");
    EXPECT_EQ(found.GetMerit(), MERIT64_DO_NOT_USE);
    CFGFilterRegistry missing(unknown, MERIT64_DO_NOT_USE);
    EXPECT_EQ(missing.GetName(), L"");
  }
}

}  // namespace
}  // namespace qmv::graph::testing
