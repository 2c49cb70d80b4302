// IFilterMapper2: registration entries, categories, matching and aggregation.
#include <atomic>

#include "platform/dshow/mapper/tests/MapperTestSupport.h"

namespace qmv::platform::dshow::testing {
namespace {

// Exercises filter registration and lookup through IFilterMapper2 on a registry that the fixture
// clears before each test. The registration tests read entries back through registry keys or
// monikers. The matching tests write the fixed table of filters with RegisterAll, then compare the
// friendly names an enumerator yields, order included, with an expected list. Later tests add
// categories and class manager devices to the same search, use version 1 pin records and aggregate
// the mapper. A search sees only what was registered before it, so a test that expects names has
// to register first.
DEFINE_GUID(kClassA, 0xA0000001, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
DEFINE_GUID(kClassB, 0xA0000002, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);
DEFINE_GUID(kClassC, 0xA0000003, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03);
DEFINE_GUID(kClassD, 0xA0000004, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04);
DEFINE_GUID(kClassE, 0xA0000005, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05);
DEFINE_GUID(kClassF, 0xA0000006, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06);
DEFINE_GUID(kPinCategoryCapture, 0xB0000001, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
DEFINE_GUID(kMedium, 0xB0000002, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);
DEFINE_GUID(kOwnCategory, 0xC0000001, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);

// These arrays hold one major type and subtype pair each, and the pin records below pass that
// count as a literal 1. Adding a pair means raising the counts as well.
const REGPINTYPES kPcm[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};
// GUID_NULL as subtype works as a wildcard in an inexact search: pcm_input finds B through it,
// while pcm_input_exact, the same query with exact set, leaves B out.
const REGPINTYPES kAnyAudio[] = {{&MEDIATYPE_Audio, &GUID_NULL}};
const REGPINTYPES kFloat[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_IEEE_FLOAT}};
const REGPINTYPES kYuy2[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2}};
const REGPINTYPES kRgb32[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB32}};
// Only F carries this medium. The matching test passes a copy of the same entry, which is how
// medium_and_pin_category reaches F.
const REGPINMEDIUM kBus[] = {{kMedium, 1, 2}};

// One row of the filter table in the shape RegisterAll needs. The pins are stored inline, so
// rgPins2 can point straight into the constant table.
struct FilterSpec {
  const CLSID* clsid;
  const wchar_t* name;
  // Merit decides the order of results. From high to low the table gives B, E, A, F, C, D; the +1
  // on E and the -1 on F put them on either side of A, so no two filters tie.
  DWORD merit;
  REGFILTERPINS2 pins[2];
  // The number of pins in use. C and F fill only pins[0], so they say 1 and their zeroed second
  // slot is not registered.
  ULONG pinCount;
};

// A: a PCM transform; B: takes any audio, gives float; C: a PCM renderer;
// D: do-not-use PCM transform; E: a video converter; F: a capture source with
// a medium and a pin category.
const FilterSpec kFilters[] = {
    {&kClassA,
     L"A",
     MERIT_NORMAL,
     {{0, 0, 1, kPcm, 0, nullptr, nullptr}, {REG_PINFLAG_B_OUTPUT, 0, 1, kPcm, 0, nullptr, nullptr}},
     2},
    {&kClassB,
     L"B",
     MERIT_PREFERRED,
     {{0, 0, 1, kAnyAudio, 0, nullptr, nullptr}, {REG_PINFLAG_B_OUTPUT, 0, 1, kFloat, 0, nullptr, nullptr}},
     2},
    {&kClassC, L"C", MERIT_UNLIKELY, {{REG_PINFLAG_B_RENDERER, 0, 1, kPcm, 0, nullptr, nullptr}}, 1},
    {&kClassD,
     L"D",
     MERIT_DO_NOT_USE,
     {{0, 0, 1, kPcm, 0, nullptr, nullptr}, {REG_PINFLAG_B_OUTPUT, 0, 1, kPcm, 0, nullptr, nullptr}},
     2},
    {&kClassE,
     L"E",
     MERIT_NORMAL + 1,
     {{0, 0, 1, kYuy2, 0, nullptr, nullptr}, {REG_PINFLAG_B_OUTPUT, 0, 1, kRgb32, 0, nullptr, nullptr}},
     2},
    {&kClassF, L"F", MERIT_NORMAL - 1, {{REG_PINFLAG_B_OUTPUT, 0, 1, kYuy2, 1, kBus, &kPinCategoryCapture}}, 1},
};

// Adds the filter table to the shared fixture. Registration is a separate call, not part of SetUp,
// so that tests can also start from an empty registry.
class FilterMapperTest : public MapperTest {
 protected:
  // Registers without category or instance, so the entries land in the legacy filter category
  // under their CLSIDs. A failed ASSERT_EQ leaves only this function; the calling test carries on
  // with the failure recorded.
  void RegisterAll() {
    auto mapper = Mapper();
    for (const FilterSpec& spec : kFilters) {
      REGFILTER2 rf2{};
      // The version picks the arm of the union in REGFILTER2: 2 stands for cPins2 and rgPins2, 1
      // for cPins and rgPins. It has to agree with the fields filled in below.
      rf2.dwVersion = 2;
      rf2.dwMerit = spec.merit;
      rf2.cPins2 = spec.pinCount;
      rf2.rgPins2 = spec.pins;
      ASSERT_EQ(S_OK, mapper->RegisterFilter(*spec.clsid, spec.name, nullptr, nullptr, nullptr, &rf2));
    }
  }
};

// The category and instance name passed in become two parts of the registry path and return as the
// two parts of the moniker's display name, so both forms are checked against the same values.
TEST_F(FilterMapperTest, RegisterFilterWritesTheInstanceKeyAndNamesItsMoniker) {
  REGFILTER2 rf2{};
  rf2.dwVersion = 2;
  rf2.dwMerit = MERIT_NORMAL;
  ATL::CComPtr<IMoniker> moniker;
  ASSERT_EQ(S_OK, Mapper()->RegisterFilter(kClassA, L"Filter A", &moniker, &kOwnCategory, L"my instance", &rf2));

  const std::wstring key = L"CLSID\\" + BracedText(kOwnCategory) + L"\\Instance\\my instance";
  WCHAR text[100];
  DWORD size = sizeof text;
  ASSERT_EQ(ERROR_SUCCESS,
            RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), L"FriendlyName", RRF_RT_REG_SZ, nullptr, text, &size));
  EXPECT_STREQ(L"Filter A", text);
  // RegGetValueW takes the size in bytes and overwrites it with the size it stored, so it must be
  // reset to the full buffer before the next read.
  size = sizeof text;
  ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), L"CLSID", RRF_RT_REG_SZ, nullptr, text, &size));
  EXPECT_EQ(BracedText(kClassA), text);
  EXPECT_EQ(L"@device:sw:" + BracedText(kOwnCategory) + L"\\my instance", DisplayName(moniker));

  // Without category and instance: the legacy filter list, under the CLSID.
  ATL::CComPtr<IMoniker> legacy;
  // With a null instance the CLSID's text serves as the instance name, as the display name below
  // shows.
  ASSERT_EQ(S_OK, Mapper()->RegisterFilter(kClassB, L"Filter B", &legacy, nullptr, nullptr, &rf2));
  EXPECT_EQ(L"@device:sw:" + BracedText(CLSID_LegacyAmFilterCategory) + L"\\" + BracedText(kClassB),
            DisplayName(legacy));
  EXPECT_EQ(L"Filter B", BagText(legacy, L"FriendlyName"));
}

// The moniker argument works both ways: a null pointer asks for a new moniker, and one that is
// already set names the entry to write.
TEST_F(FilterMapperTest, RegisterFilterAtAGivenMonikerRewritesThatEntry) {
  REGFILTER2 rf2{};
  rf2.dwVersion = 2;
  ATL::CComPtr<IMoniker> moniker;
  ASSERT_EQ(S_OK, Mapper()->RegisterFilter(kClassA, L"First", &moniker, &kOwnCategory, L"slot", &rf2));
  // A plain pointer without its own reference. The call is expected to leave it as it is, so there
  // is nothing extra to release.
  IMoniker* given = moniker;
  // Category and instance are null, yet the entry stays at kOwnCategory and "slot", because the
  // given moniker decides the place. Both the name and the CLSID are replaced.
  ASSERT_EQ(S_OK, Mapper()->RegisterFilter(kClassB, L"Second", &given, nullptr, nullptr, &rf2));
  EXPECT_EQ(moniker.p, given);
  EXPECT_EQ(L"Second", BagText(moniker, L"FriendlyName"));
  EXPECT_EQ(BracedText(kClassB), BagText(moniker, L"CLSID"));
}

// Null category and instance fall back to the same defaults as in RegisterFilter, so the pair of
// calls reaches the same key.
TEST_F(FilterMapperTest, UnregisterFilterRemovesTheEntryOnce) {
  REGFILTER2 rf2{};
  rf2.dwVersion = 2;
  auto mapper = Mapper();
  ASSERT_EQ(S_OK, mapper->RegisterFilter(kClassC, L"C", nullptr, nullptr, nullptr, &rf2));
  const std::wstring key =
      L"CLSID\\" + BracedText(CLSID_LegacyAmFilterCategory) + L"\\Instance\\" + BracedText(kClassC);
  HKEY handle = nullptr;
  // Proves that the key exists before the removal; otherwise the later "not found" could also come
  // from a wrongly built path.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle));
  RegCloseKey(handle);

  EXPECT_EQ(S_OK, mapper->UnregisterFilter(nullptr, nullptr, kClassC));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle));
  // A second removal is an error, not a silent success, and carries the registry's own code
  // wrapped as an HRESULT.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), mapper->UnregisterFilter(nullptr, nullptr, kClassC));
}

// Each call has one thing wrong with it, so its result can be traced to that argument alone.
TEST_F(FilterMapperTest, RegisterFilterRefusesBadArguments) {
  auto mapper = Mapper();
  REGFILTER2 rf2{};
  rf2.dwVersion = 2;
  EXPECT_EQ(E_POINTER, mapper->RegisterFilter(kClassA, nullptr, nullptr, nullptr, nullptr, &rf2));
  EXPECT_EQ(E_POINTER, mapper->RegisterFilter(kClassA, L"A", nullptr, nullptr, nullptr, nullptr));
  rf2.dwVersion = 7;
  EXPECT_EQ(E_INVALIDARG, mapper->RegisterFilter(kClassA, L"A", nullptr, nullptr, nullptr, &rf2));
  // Back to a valid version, so that the next refusals come from the instance name or the moniker.
  rf2.dwVersion = 2;
  // The instance name is a single registry key component, and a backslash would split it into two.
  EXPECT_EQ(E_INVALIDARG, mapper->RegisterFilter(kClassA, L"A", nullptr, nullptr, L"a\\b", &rf2));
  // An empty instance name is refused, whereas a null one selects the CLSID as default.
  EXPECT_EQ(E_INVALIDARG, mapper->RegisterFilter(kClassA, L"A", nullptr, nullptr, L"", &rf2));
  ATL::CComPtr<IMoniker> item;
  ASSERT_EQ(S_OK, CreateItemMoniker(L"!", L"not a device", &item));
  IMoniker* given = item;
  // An item moniker is a valid moniker but names no registry entry to write to. The caller's
  // pointer must survive the refusal unchanged.
  EXPECT_EQ(E_INVALIDARG, mapper->RegisterFilter(kClassA, L"A", &given, nullptr, nullptr, &rf2));
  EXPECT_EQ(item.p, given);
}

// One search and its answer. The fields follow the order of the EnumMatchingFilters arguments, so
// a row reads like the call it makes.
struct Query {
  // Becomes the last part of the test's name, so it must be unique in the table and use only
  // letters, digits and underscores.
  const char* what;
  BOOL exact;
  // The lowest merit still accepted. A sits exactly on MERIT_NORMAL and is found with that floor;
  // MERIT_DO_NOT_USE + 1 is the smallest floor that shuts out D.
  DWORD merit;
  // When set, a filter needs an input pin to match. This keeps F, which has only an output, out of
  // any_input_any_merit even though the merit floor there is 0.
  BOOL inputNeeded;
  // Major types and subtypes alternate, so the length must be even. Matching one pair is enough:
  // in second_pair_matches RGB32 fits no input, but YUY2 fits E.
  std::vector<GUID> inputTypes;
  bool inputMedium;
  const CLSID* inputCategory;
  // Asks for an input pin flagged as renderer. With PCM input this cuts the result down to C.
  BOOL render;
  // Asks for an output pin, which drops the renderer C from the PCM search and leaves B and A.
  BOOL outputNeeded;
  std::vector<GUID> outputTypes;
  bool outputMedium;
  const CLSID* outputCategory;
  // Best merit first. An empty list means that the search succeeds and finds nothing, not that it
  // fails.
  std::vector<std::wstring> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Query.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const Query& query, std::ostream* os) { *os << query.what; }

// Each Query runs as a test of its own, so SetUp clears the registry and RegisterAll fills it
// again for every row.
class MatchingTest : public FilterMapperTest, public ::testing::WithParamInterface<Query> {};

TEST_P(MatchingTest, FindsTheExpectedFiltersByMerit) {
  RegisterAll();
  const Query& q = GetParam();
  ATL::CComPtr<IEnumMoniker> found;
  const REGPINMEDIUM medium = kBus[0];
  // The mapper counts pairs, not GUIDs: a list of four GUIDs is passed as 2, and an empty one as
  // 0, which puts no condition on the type.
  ASSERT_EQ(S_OK, Mapper()->EnumMatchingFilters(
                      &found, 0, q.exact, q.merit, q.inputNeeded, static_cast<DWORD>(q.inputTypes.size() / 2),
                      q.inputTypes.data(), q.inputMedium ? &medium : nullptr, q.inputCategory, q.render, q.outputNeeded,
                      static_cast<DWORD>(q.outputTypes.size() / 2), q.outputTypes.data(),
                      q.outputMedium ? &medium : nullptr, q.outputCategory));
  // The enumerator is expected even when nothing matches, as in wrong_pin_category; FriendlyNames
  // alone would hide a null one by returning an empty list.
  ASSERT_NE(nullptr, found.p);
  EXPECT_EQ(q.expected, FriendlyNames(found));
}

// One type pair in the flat form that EnumMatchingFilters takes, to be passed with a count of 1.
const GUID kAudioPcm[] = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM};

// The rows vary one search step by step. For pcm_input, A, B, C and D all take PCM, the floor
// removes D, and merit orders the rest as B, A, C. With a floor of 0 and any input type, E and D
// join in: B, E, A, C, D. In float_output_from_pcm the input and output conditions must hold for
// the same filter, which only B manages.
INSTANTIATE_TEST_SUITE_P(
    Queries, MatchingTest,
    ::testing::Values(
        Query{"pcm_input",
              FALSE,
              MERIT_DO_NOT_USE + 1,
              TRUE,
              {MEDIATYPE_Audio, MEDIASUBTYPE_PCM},
              false,
              nullptr,
              FALSE,
              FALSE,
              {},
              false,
              nullptr,
              {L"B", L"A", L"C"}},
        Query{"pcm_input_exact",
              TRUE,
              MERIT_DO_NOT_USE + 1,
              TRUE,
              {MEDIATYPE_Audio, MEDIASUBTYPE_PCM},
              false,
              nullptr,
              FALSE,
              FALSE,
              {},
              false,
              nullptr,
              {L"A", L"C"}},
        Query{"pcm_input_with_output",
              FALSE,
              MERIT_DO_NOT_USE + 1,
              TRUE,
              {MEDIATYPE_Audio, MEDIASUBTYPE_PCM},
              false,
              nullptr,
              FALSE,
              TRUE,
              {},
              false,
              nullptr,
              {L"B", L"A"}},
        Query{"pcm_renderer",
              FALSE,
              MERIT_DO_NOT_USE + 1,
              TRUE,
              {MEDIATYPE_Audio, MEDIASUBTYPE_PCM},
              false,
              nullptr,
              TRUE,
              FALSE,
              {},
              false,
              nullptr,
              {L"C"}},
        Query{"any_input_any_merit",
              FALSE,
              0,
              TRUE,
              {GUID_NULL, GUID_NULL},
              false,
              nullptr,
              FALSE,
              FALSE,
              {},
              false,
              nullptr,
              {L"B", L"E", L"A", L"C", L"D"}},
        Query{"merit_floor_is_inclusive",
              FALSE,
              MERIT_NORMAL,
              TRUE,
              {},
              false,
              nullptr,
              FALSE,
              FALSE,
              {},
              false,
              nullptr,
              {L"B", L"E", L"A"}},
        Query{"output_type_only",
              FALSE,
              0,
              FALSE,
              {},
              false,
              nullptr,
              FALSE,
              TRUE,
              {MEDIATYPE_Video, MEDIASUBTYPE_RGB32},
              false,
              nullptr,
              {L"E"}},
        Query{"float_output_from_pcm",
              FALSE,
              0,
              TRUE,
              {MEDIATYPE_Audio, MEDIASUBTYPE_PCM},
              false,
              nullptr,
              FALSE,
              TRUE,
              {MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT},
              false,
              nullptr,
              {L"B"}},
        Query{"second_pair_matches",
              FALSE,
              0,
              TRUE,
              {MEDIATYPE_Video, MEDIASUBTYPE_RGB32, MEDIATYPE_Video, MEDIASUBTYPE_YUY2},
              false,
              nullptr,
              FALSE,
              FALSE,
              {},
              false,
              nullptr,
              {L"E"}},
        Query{"medium_and_pin_category",
              FALSE,
              0,
              FALSE,
              {},
              false,
              nullptr,
              FALSE,
              TRUE,
              {},
              true,
              &kPinCategoryCapture,
              {L"F"}},
        Query{"wrong_pin_category", FALSE, 0, FALSE, {}, false, nullptr, FALSE, TRUE, {}, false, &kOwnCategory, {}},
        Query{"nothing_takes_video_pcm",
              FALSE,
              0,
              TRUE,
              {MEDIATYPE_Video, MEDIASUBTYPE_PCM},
              false,
              nullptr,
              FALSE,
              FALSE,
              {},
              false,
              nullptr,
              {}}),
    [](const ::testing::TestParamInfo<Query>& info) { return std::string(info.param.what); });

// A device of `category` rendering PCM, written as its class manager writes it.
HRESULT RegisterPcmRendererDevice(REFGUID category, const wchar_t* name, DWORD merit) {
  // An input pin with the renderer flag, so the device answers the same search as filter C.
  const REGFILTERPINS2 renderPin[] = {{REG_PINFLAG_B_RENDERER, 1, 1, kPcm, 0, nullptr, nullptr}};
  REGFILTER2 device{};
  device.dwVersion = 2;
  device.dwMerit = merit;
  device.cPins2 = 1;
  device.rgPins2 = renderPin;
  return RegisterClassManagerDevice(category, name, CLSID_DSoundRender, &device);
}

// What the graph's search for a renderer of PCM finds, best first.
std::vector<std::wstring> PcmRenderersFound(IFilterMapper2* mapper) {
  ATL::CComPtr<IEnumMoniker> found;
  // EXPECT_EQ is needed because ASSERT_EQ cannot be used in a function that returns a value. The
  // renderer flag excludes A and B, and the merit floor excludes D, so of the filter table only C
  // can appear.
  EXPECT_EQ(S_OK, mapper->EnumMatchingFilters(&found, 0, FALSE, MERIT_DO_NOT_USE + 1, TRUE, 1, kAudioPcm, nullptr,
                                              nullptr, TRUE, FALSE, 0, nullptr, nullptr, nullptr));
  return FriendlyNames(found);
}

// Three searches with the same device in place show that the category's merit, not the device's,
// decides whether its devices are looked at.
TEST_F(FilterMapperTest, CategoriesWithMeritJoinTheSearchWithTheirDevices) {
  RegisterAll();
  auto mapper = Mapper();
  ASSERT_EQ(S_OK,
            RegisterPcmRendererDevice(CLSID_AudioRendererCategory, L"Default DirectSound Device", MERIT_PREFERRED + 1));
  // Not a searched category until it is created with a merit above do-not-use.
  EXPECT_EQ((std::vector<std::wstring>{L"C"}), PcmRenderersFound(mapper));
  // Merit exactly at do-not-use is still too low, so the category exists but its device stays
  // hidden.
  ASSERT_EQ(S_OK, mapper->CreateCategory(CLSID_AudioRendererCategory, MERIT_DO_NOT_USE, L"Audio Renderers"));
  EXPECT_EQ((std::vector<std::wstring>{L"C"}), PcmRenderersFound(mapper));
  // Creating the category again updates it. The device then comes first, because its
  // MERIT_PREFERRED + 1 beats the MERIT_UNLIKELY of C.
  ASSERT_EQ(S_OK, mapper->CreateCategory(CLSID_AudioRendererCategory, MERIT_NORMAL, L"Audio Renderers"));
  EXPECT_EQ((std::vector<std::wstring>{L"Default DirectSound Device", L"C"}), PcmRenderersFound(mapper));

  // A category is itself stored as an instance, under the category of categories and named by its
  // CLSID.
  const std::wstring key =
      L"CLSID\\" + BracedText(CLSID_ActiveMovieCategories) + L"\\Instance\\" + BracedText(CLSID_AudioRendererCategory);
  DWORD merit = 0, size = sizeof merit;
  ASSERT_EQ(ERROR_SUCCESS,
            RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), L"Merit", RRF_RT_REG_DWORD, nullptr, &merit, &size));
  // The value of the second CreateCategory call has replaced that of the first.
  EXPECT_EQ(DWORD(MERIT_NORMAL), merit);
}

const GUID kManagedCategory = {0x3C1C1AB2, 0x52D4, 0x4E2B, {0x9F, 0x0A, 0x61, 0x7E, 0x2D, 0x44, 0x90, 0x1B}};
// Global because the class manager callback takes no arguments through which a counter could be
// passed.
int g_managedRefreshes = 0;

// Plays the class manager: it counts the run and writes one device whose merit places it ahead of
// C.
void WriteManagedDevice() {
  ++g_managedRefreshes;
  RegisterPcmRendererDevice(kManagedCategory, L"Managed Device", MERIT_PREFERRED);
}

// The default sound device is found by the graph's search in a process that
// never listed the audio renderers: the first search runs the category's
// class manager, once.
TEST_F(FilterMapperTest, ASearchFindsAClassManagersDevicesBeforeAnythingListedTheirCategory) {
  RegisterAll();
  auto mapper = Mapper();
  ASSERT_EQ(S_OK, mapper->CreateCategory(kManagedCategory, MERIT_NORMAL, L"Managed"));
  RewriteSystemFilterEntries();
  // Set to zero before the callback is installed, so the count covers just the two searches below,
  // even if the test is repeated in one process.
  g_managedRefreshes = 0;
  SetClassManager(kManagedCategory, &WriteManagedDevice);
  EXPECT_EQ((std::vector<std::wstring>{L"Managed Device", L"C"}), PcmRenderersFound(mapper));
  // The second search must give the same names from the entries already written, while the count
  // stays at 1.
  EXPECT_EQ((std::vector<std::wstring>{L"Managed Device", L"C"}), PcmRenderersFound(mapper));
  EXPECT_EQ(1, g_managedRefreshes);
  // SetUp clears only registry keys, so the callback is taken out here and cannot run in a later
  // test.
  SetClassManager(kManagedCategory, nullptr);
}

TEST_F(FilterMapperTest, VersionOneRegistrationsMatchByTheirPinFlags) {
  // The pin names are writable arrays because the version 1 record holds non-const string
  // pointers.
  WCHAR in[] = L"In", out[] = L"Out";
  // Of the four flags the second one marks an output pin: the first record takes PCM in, the
  // second gives float out.
  const REGFILTERPINS pins[] = {{in, FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, kPcm},
                                {out, FALSE, TRUE, FALSE, FALSE, nullptr, nullptr, 1, kFloat}};
  REGFILTER2 rf2{};
  rf2.dwVersion = 1;
  rf2.dwMerit = MERIT_NORMAL;
  rf2.cPins = 2;
  rf2.rgPins = pins;
  auto mapper = Mapper();
  ASSERT_EQ(S_OK, mapper->RegisterFilter(kClassA, L"Old Style", nullptr, nullptr, nullptr, &rf2));
  const GUID floatOut[] = {MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT};
  ATL::CComPtr<IEnumMoniker> found;
  // Exact search for PCM in and float out: two different pins of one filter satisfy the two
  // conditions.
  ASSERT_EQ(S_OK, mapper->EnumMatchingFilters(&found, 0, TRUE, 0, TRUE, 1, kAudioPcm, nullptr, nullptr, FALSE, TRUE, 1,
                                              floatOut, nullptr, nullptr));
  EXPECT_EQ((std::vector<std::wstring>{L"Old Style"}), FriendlyNames(found));
  // The float pin is an output: nothing takes float in.
  found.Release();
  ASSERT_EQ(S_OK, mapper->EnumMatchingFilters(&found, 0, TRUE, 0, TRUE, 1, floatOut, nullptr, nullptr, FALSE, FALSE, 0,
                                              nullptr, nullptr, nullptr));
  EXPECT_EQ(std::vector<std::wstring>{}, FriendlyNames(found));
}

// Covers a missing result pointer and a type count of 1 without an array. A null array is fine
// when its count is 0, as other searches here pass it.
TEST_F(FilterMapperTest, EnumMatchingFiltersChecksItsPointers) {
  auto mapper = Mapper();
  ATL::CComPtr<IEnumMoniker> found;
  EXPECT_EQ(E_POINTER, mapper->EnumMatchingFilters(nullptr, 0, FALSE, 0, TRUE, 0, nullptr, nullptr, nullptr, FALSE,
                                                   FALSE, 0, nullptr, nullptr, nullptr));
  EXPECT_EQ(E_POINTER, mapper->EnumMatchingFilters(&found, 0, FALSE, 0, TRUE, 1, nullptr, nullptr, nullptr, FALSE,
                                                   FALSE, 0, nullptr, nullptr, nullptr));
  EXPECT_EQ(nullptr, found.p);
}

// An outer object that counts the references the mapper forwards to it.
class Outer final : public IUnknown {
 public:
  // Answers IUnknown itself, which gives the whole aggregate one identity, and forwards other
  // interfaces to the inner object.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  // Only counts down and never deletes, since the test keeps this object on the stack.
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  // The mapper's own IUnknown, filled in after creation. It is not owned here; the test releases
  // it itself.
  IUnknown* inner = nullptr;
  // Starts at 1 for the test's own reference, so a balanced run ends at 1 again.
  std::atomic<ULONG> refs{1};
};

TEST_F(FilterMapperTest, AggregatedMapperDelegatesToItsOuterObject) {
  Outer outer;
  IUnknown* inner = nullptr;
  // Aggregation requires asking for IUnknown: the result is the inner object's private one, whose
  // count is separate from the outer object's.
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterMapper2, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&inner)));
  outer.inner = inner;
  IFilterMapper2* mapper = nullptr;
  ASSERT_EQ(S_OK, inner->QueryInterface(__uuidof(IFilterMapper2), reinterpret_cast<void**>(&mapper)));
  EXPECT_EQ(2u, outer.refs.load());  // the interface's reference belongs to the outer object
  IUnknown* identity = nullptr;
  // The mapper's interface passes the question on to the outer object, so the answer is the
  // outer's address, not the inner one. The outer count goes from 2 to 3 and back with the release
  // below.
  ASSERT_EQ(S_OK, mapper->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
  EXPECT_EQ(static_cast<IUnknown*>(&outer), identity);
  identity->Release();
  IAMFilterData* data = nullptr;
  EXPECT_EQ(S_OK, mapper->QueryInterface(__uuidof(IAMFilterData), reinterpret_cast<void**>(&data)));
  data->Release();
  mapper->Release();
  EXPECT_EQ(1u, outer.refs.load());
  // With the interface references already returned to the outer object, this is the last reference
  // to the mapper itself.
  EXPECT_EQ(0u, inner->Release());

  void* refused = nullptr;
  // An outer object combined with any interface but IUnknown is refused, because the outer object
  // would have no private IUnknown to manage the mapper with.
  EXPECT_EQ(CLASS_E_NOAGGREGATION,
            CoCreateInstance(CLSID_FilterMapper2, &outer, CLSCTX_INPROC_SERVER, __uuidof(IFilterMapper2), &refused));
}

}  // namespace
}  // namespace qmv::platform::dshow::testing
