// The system device enumerator over registered categories, and the property
// bags of its monikers.
#include <cstdlib>

#include "platform/dshow/mapper/tests/MapperTestSupport.h"
#include "platform/testing/TestEnvironment.h"

namespace qmv::platform::dshow::testing {
namespace {

// Registers software filters and class-manager devices under one category, then reads them back
// through the system device enumerator and checks which monikers come out, in what order, and what
// their property bags hold. Software entries go in through the mapper's RegisterFilter, devices
// through RegisterClassManagerDevice; the listing helper turns an enumeration into display names
// so that a whole result can be compared at once. The tests count on starting with nothing
// registered under the category. The one about system entries also shares two globals with the
// writer it adds, because that writer stays registered with the process.
DEFINE_GUID(kCategory, 0xD0000001, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
DEFINE_GUID(kClassX, 0xD0000002, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);
DEFINE_GUID(kClassY, 0xD0000003, 0x0000, 0x0000, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03);

class DeviceEnumTest : public MapperTest {
 protected:
  static ATL::CComPtr<ICreateDevEnum> DevEnum() {
    ATL::CComPtr<ICreateDevEnum> devenum;
    EXPECT_EQ(S_OK, devenum.CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER));
    return devenum;
  }
  // The null instance name makes the mapper use the filter's braced CLSID as the instance, which
  // is why the expected display names end in BracedText(clsid). A failed ASSERT here leaves only
  // this helper, not the calling test.
  static void RegisterSoftware(const CLSID& clsid, LPCWSTR name, DWORD merit) {
    REGFILTER2 rf2{};
    rf2.dwVersion = 2;
    rf2.dwMerit = merit;
    ASSERT_EQ(S_OK, Mapper()->RegisterFilter(clsid, name, nullptr, &kCategory, nullptr, &rf2));
  }
  // All devices get the class CLSID_DSoundRender, so only their names tell them apart. No pins are
  // given, so the stored registration carries little more than the merit.
  static void RegisterDevice(LPCWSTR name, DWORD merit, const DeviceValues& extras = {}) {
    REGFILTER2 rf2{};
    rf2.dwVersion = 2;
    rf2.dwMerit = merit;
    ASSERT_EQ(S_OK, RegisterClassManagerDevice(kCategory, name, CLSID_DSoundRender, &rf2, extras));
  }
  // Failures become marker strings so that callers can compare vectors only: "<empty>" stands for
  // S_FALSE with a null enumerator, "<failed>" for other non-S_OK results, including S_FALSE with
  // an enumerator handed out. An enumerator that yields nothing gives an empty vector, which
  // matches neither marker.
  static std::vector<std::wstring> Listed(DWORD flags) {
    ATL::CComPtr<IEnumMoniker> monikers;
    std::vector<std::wstring> names;
    const HRESULT hr = DevEnum()->CreateClassEnumerator(kCategory, &monikers, flags);
    if (hr != S_OK) return {hr == S_FALSE && !monikers ? L"<empty>" : L"<failed>"};
    for (;;) {
      // Declared inside the loop so that the previous moniker is released and the pointer is null
      // again before Next writes to it.
      ATL::CComPtr<IMoniker> moniker;
      if (monikers->Next(1, &moniker, nullptr) != S_OK) break;
      names.push_back(DisplayName(moniker));
    }
    return names;
  }
};

TEST_F(DeviceEnumTest, EmptyCategoryGivesSFalseAndNoEnumerator) {
  ATL::CComPtr<IEnumMoniker> monikers;
  EXPECT_EQ(S_FALSE, DevEnum()->CreateClassEnumerator(kCategory, &monikers, 0));
  EXPECT_EQ(nullptr, monikers.p);
  EXPECT_EQ(E_POINTER, DevEnum()->CreateClassEnumerator(kCategory, nullptr, 0));
}

// The entries differ in kind and merit so that the selection flags give different lists. Speakers
// has the highest merit yet comes last, which shows that the order is filters before devices and
// not by merit.
TEST_F(DeviceEnumTest, ListsFiltersThenDevicesAndHonoursTheSelectionFlags) {
  RegisterSoftware(kClassX, L"Filter X", MERIT_NORMAL);
  RegisterSoftware(kClassY, L"Filter Y", MERIT_DO_NOT_USE);
  RegisterDevice(L"Speakers", MERIT_PREFERRED);
  const std::wstring sw = L"@device:sw:" + BracedText(kCategory) + L"\\";
  const std::wstring cm = L"@device:cm:" + BracedText(kCategory) + L"\\";

  struct Case {
    DWORD flags;
    std::vector<std::wstring> expected;
  };
  // Filter Y sits exactly at MERIT_DO_NOT_USE, so it is listed unless CDEF_MERIT_ABOVE_DO_NOT_USE
  // asks for more than that merit. Choosing only class-manager devices while bypassing the class
  // manager leaves nothing, which must be reported as S_FALSE and not as an empty enumerator.
  const Case cases[] = {
      {0, {sw + BracedText(kClassX), sw + BracedText(kClassY), cm + L"Speakers"}},
      {CDEF_DEVMON_FILTER, {sw + BracedText(kClassX), sw + BracedText(kClassY)}},
      {CDEF_DEVMON_CMGR_DEVICE, {cm + L"Speakers"}},
      {CDEF_MERIT_ABOVE_DO_NOT_USE, {sw + BracedText(kClassX), cm + L"Speakers"}},
      {CDEF_BYPASS_CLASS_MANAGER, {sw + BracedText(kClassX), sw + BracedText(kClassY)}},
      {CDEF_DEVMON_CMGR_DEVICE | CDEF_BYPASS_CLASS_MANAGER, {L"<empty>"}},
      {CDEF_DEVMON_DMO, {L"<empty>"}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, Listed(c.flags)) << "flags " << c.flags;
}

// The writer stays with the process: it writes only while its test runs, so
// that the later tests' registries do not get the entry.
bool g_systemEntryWanted = false;
int g_systemEntryWrites = 0;
// ClassManagerRefresh is a plain function pointer without a context argument, so the switch and
// the counter have to be globals. The counter rises before the registration is tried: it counts
// runs of the writer while wanted, not entries written.
void WriteSystemEntry() {
  if (!g_systemEntryWanted) return;
  ++g_systemEntryWrites;
  REGFILTER2 rf2{};
  rf2.dwVersion = 2;
  rf2.dwMerit = MERIT_NORMAL;
  ATL::CComPtr<IFilterMapper2> mapper;
  if (SUCCEEDED(mapper.CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER)))
    mapper->RegisterFilter(kClassX, L"System X", nullptr, &kCategory, nullptr, &rf2);
}

// The system's entries are written when first looked for, once per registry
// folder; a registry emptied afterwards has them again only when asked to
// write them again.
TEST_F(DeviceEnumTest, SystemEntriesAreWrittenWhenFirstListedAndAgainWhenAsked) {
  const std::vector<std::wstring> listed = {L"@device:sw:" + BracedText(kCategory) + L"\\" + BracedText(kClassX)};
  g_systemEntryWrites = 0;
  g_systemEntryWanted = true;
  // Clears the switch when the test scope ends, also when a failed ASSERT returns early; otherwise
  // the writer would add its entry to the registries of later tests.
  struct Unwanted {
    ~Unwanted() { g_systemEntryWanted = false; }
  } unwanted;
  // Once per process; its registry then is as a fresh process's.
  static const bool added = (AddSystemFilterEntries(&WriteSystemEntry), true);
  (void)added;
  // Gives a known start: the next listing runs the writers even if they have already had their run
  // for this folder.
  RewriteSystemFilterEntries();
  EXPECT_EQ(listed, Listed(0));
  EXPECT_EQ(listed, Listed(0));
  // Two listings but one write: the second finds the entry already in the registry.
  EXPECT_EQ(1, g_systemEntryWrites);

  // HKEY_CLASSES_ROOT is a merged view of Software\Classes under both roots, so both trees must go
  // for the category to be empty.
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) RegDeleteTreeW(root, L"Software\\Classes\\CLSID");
  // The folder has not changed and the writer has had its run, so the loss of the entry goes
  // unnoticed until a rewrite is requested.
  EXPECT_EQ(std::vector<std::wstring>{L"<empty>"}, Listed(0));
  RewriteSystemFilterEntries();
  EXPECT_EQ(listed, Listed(0));
  EXPECT_EQ(2, g_systemEntryWrites);

  // A process that moves to another registry folder (a test runner giving
  // each test its own) finds them there too, unasked, and again when back.
  ASSERT_NE(nullptr, std::getenv("QMV_REGISTRY_DIR"));
  // Copied into a string because the pointer from getenv may no longer be valid after setenv
  // changes the variable.
  const std::string first = std::getenv("QMV_REGISTRY_DIR");
  setenv("QMV_REGISTRY_DIR", qmv::testing::MakeTestDir("another-registry").c_str(), 1);
  EXPECT_EQ(listed, Listed(0));
  EXPECT_EQ(3, g_systemEntryWrites);
  setenv("QMV_REGISTRY_DIR", first.c_str(), 1);
  EXPECT_EQ(listed, Listed(0));
  // Going back counts as another change of folder, so the writer runs a fourth time although the
  // first folder still holds the entry. It registers the same instance again, so the list does not
  // grow.
  EXPECT_EQ(4, g_systemEntryWrites);
}

TEST_F(DeviceEnumTest, PropertyBagReadsTheInstanceValues) {
  RegisterDevice(L"Default DirectSound Device", MERIT_PREFERRED,
                 {{L"DevicePath", std::wstring(L"virtual:endpoint-1")}, {L"WaveOutId", DWORD(3)},
                  {L"Blob", std::vector<BYTE>{1, 2, 3}}});
  ATL::CComPtr<IEnumMoniker> monikers;
  ASSERT_EQ(S_OK, DevEnum()->CreateClassEnumerator(kCategory, &monikers, 0));
  ATL::CComPtr<IMoniker> moniker;
  ASSERT_EQ(S_OK, monikers->Next(1, &moniker, nullptr));
  ATL::CComPtr<IPropertyBag> bag;
  ASSERT_EQ(S_OK, moniker->BindToStorage(nullptr, nullptr, __uuidof(IPropertyBag), reinterpret_cast<void**>(&bag)));

  // `asked` is the type placed in the VARIANT before the read and `type` the one expected
  // afterwards; that second type decides whether `text` or `number` is compared.
  struct Expect {
    LPCOLESTR property;
    VARTYPE asked;
    HRESULT hr;
    VARTYPE type;
    std::wstring text;
    LONG number;
  };
  // VT_EMPTY asks for the value's own type: text arrives as VT_BSTR, a number as VT_I4, bytes as
  // an array of VT_UI1. A named type asks for conversion, so the number 3 can be read as the text
  // "3", while a name that is no number, or a blob wanted as text, gives E_FAIL. A value that does
  // not exist gives E_INVALIDARG instead.
  const Expect expectations[] = {
      {L"FriendlyName", VT_EMPTY, S_OK, VT_BSTR, L"Default DirectSound Device", 0},
      {L"CLSID", VT_BSTR, S_OK, VT_BSTR, BracedText(CLSID_DSoundRender), 0},
      {L"DevicePath", VT_EMPTY, S_OK, VT_BSTR, L"virtual:endpoint-1", 0},
      {L"WaveOutId", VT_EMPTY, S_OK, VT_I4, L"", 3},
      {L"WaveOutId", VT_BSTR, S_OK, VT_BSTR, L"3", 0},
      {L"FriendlyName", VT_I4, E_FAIL, VT_EMPTY, L"", 0},
      {L"FilterData", VT_EMPTY, S_OK, VT_ARRAY | VT_UI1, L"", 0},
      {L"Blob", VT_EMPTY, S_OK, VT_ARRAY | VT_UI1, L"", 0},
      {L"Blob", VT_BSTR, E_FAIL, VT_EMPTY, L"", 0},
      {L"NoSuchValue", VT_EMPTY, E_INVALIDARG, VT_EMPTY, L"", 0},
  };
  for (const Expect& e : expectations) {
    VARIANT value;
    VariantInit(&value);
    // Read takes the wanted type from vt on entry, so it must be set after VariantInit, which
    // resets it to VT_EMPTY.
    value.vt = e.asked;
    EXPECT_EQ(e.hr, bag->Read(e.property, &value, nullptr)) << e.property;
    if (e.hr != S_OK) continue;
    ASSERT_EQ(e.type, value.vt) << e.property;
    if (value.vt == VT_BSTR) {
      EXPECT_EQ(e.text, std::wstring(value.bstrVal, SysStringLen(value.bstrVal)));
    } else if (value.vt == (VT_ARRAY | VT_UI1)) {
      // Binary values arrive whole as a vector of bytes.
      LONG upper = -1;
      // The upper bound is the last index, not the count: the three bytes of Blob give 2.
      ASSERT_EQ(S_OK, SafeArrayGetUBound(value.parray, 1, &upper));
      if (std::wstring(e.property) == L"Blob") {
        ASSERT_EQ(upper, 2);
        const BYTE* bytes = static_cast<const BYTE*>(value.parray->pvData);
        EXPECT_EQ(bytes[0], 1);
        EXPECT_EQ(bytes[2], 3);
      } else {
        EXPECT_GE(upper + 1, 16);  // at least the header of the registration data
      }
    } else {
      EXPECT_EQ(e.number, value.lVal);
    }
    VariantClear(&value);
  }
}

TEST_F(DeviceEnumTest, PropertyBagWritesIntoTheInstanceKey) {
  RegisterSoftware(kClassX, L"Filter X", MERIT_NORMAL);
  ATL::CComPtr<IEnumMoniker> monikers;
  ASSERT_EQ(S_OK, DevEnum()->CreateClassEnumerator(kCategory, &monikers, 0));
  ATL::CComPtr<IMoniker> moniker;
  ASSERT_EQ(S_OK, monikers->Next(1, &moniker, nullptr));
  ATL::CComPtr<IPropertyBag> bag;
  ASSERT_EQ(S_OK, moniker->BindToStorage(nullptr, nullptr, __uuidof(IPropertyBag), reinterpret_cast<void**>(&bag)));

  ATL::CComVariant text(L"Renamed");
  EXPECT_EQ(S_OK, bag->Write(L"FriendlyName", &text));
  VARIANT number;
  VariantInit(&number);
  number.vt = VT_I4;
  // A negative number shows that the 32 bits are stored unchanged: -2 is read back below as the
  // REG_DWORD 0xFFFFFFFE.
  number.lVal = -2;
  EXPECT_EQ(S_OK, bag->Write(L"Level", &number));
  VARIANT unsupported;
  VariantInit(&unsupported);
  unsupported.vt = VT_R8;
  // A type the bag cannot store must be refused without leaving a value behind; the last check of
  // this test looks for "Ratio" in the key.
  EXPECT_EQ(E_NOTIMPL, bag->Write(L"Ratio", &unsupported));

  const std::wstring key = L"CLSID\\" + BracedText(kCategory) + L"\\Instance\\" + BracedText(kClassX);
  WCHAR name[64];
  // The size is in bytes and RegGetValueW overwrites it with the size of the data, so it is set
  // again before the later calls.
  DWORD size = sizeof name;
  ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), L"FriendlyName", RRF_RT_REG_SZ, nullptr, name, &size));
  EXPECT_STREQ(L"Renamed", name);
  DWORD level = 0;
  size = sizeof level;
  ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), L"Level", RRF_RT_REG_DWORD, nullptr, &level, &size));
  EXPECT_EQ(0xFFFFFFFEu, level);
  size = sizeof level;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), L"Ratio", RRF_RT_ANY, nullptr, &level, &size));
}

// The second registration under the same name must clear the key first: if it only wrote its
// values over the old ones, "Old" would survive next to "New".
TEST_F(DeviceEnumTest, ClassManagerDevicesAreReplacedAndRemovedWhole) {
  RegisterDevice(L"Speakers", MERIT_NORMAL, {{L"Old", DWORD(1)}});
  RegisterDevice(L"Speakers", MERIT_NORMAL, {{L"New", DWORD(2)}});
  const std::wstring key = L"Software\\Microsoft\\ActiveMovie\\devenum\\" + BracedText(kCategory) + L"\\Speakers";
  DWORD value = 0, size = sizeof value;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"Old", RRF_RT_ANY, nullptr, &value, &size));
  size = sizeof value;
  EXPECT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"New", RRF_RT_REG_DWORD, nullptr, &value, &size));
  EXPECT_EQ(2u, value);

  EXPECT_EQ(S_OK, UnregisterClassManagerDevice(kCategory, L"Speakers"));
  EXPECT_EQ((std::vector<std::wstring>{L"<empty>"}), Listed(0));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), UnregisterClassManagerDevice(kCategory, L"Speakers"));
  // A backslash separates the category from the name in both the registry path and the display
  // name, so a device name may not contain one.
  EXPECT_EQ(E_INVALIDARG, RegisterClassManagerDevice(kCategory, L"a\\b", CLSID_DSoundRender, nullptr));
  EXPECT_EQ(E_INVALIDARG, RegisterClassManagerDevice(kCategory, L"", CLSID_DSoundRender, nullptr));
}

TEST_F(DeviceEnumTest, EnumeratorSkipsResetsAndClones) {
  RegisterSoftware(kClassX, L"X", MERIT_NORMAL);
  RegisterSoftware(kClassY, L"Y", MERIT_NORMAL);
  RegisterDevice(L"Z", MERIT_NORMAL);
  ATL::CComPtr<IEnumMoniker> monikers;
  ASSERT_EQ(S_OK, DevEnum()->CreateClassEnumerator(kCategory, &monikers, 0));
  // Moves to position 1 before cloning, so that the clone has a position of its own to keep.
  EXPECT_EQ(S_OK, monikers->Skip(1));
  ATL::CComPtr<IEnumMoniker> clone;
  ASSERT_EQ(S_OK, monikers->Clone(&clone));
  IMoniker* batch[3] = {};
  // Starts at a value Next cannot give here, so that the check for 2 proves it was written.
  ULONG fetched = 99;
  // Three are asked for and two remain: Next delivers Y and Z, reports 2 and answers S_FALSE. The
  // caller owns those two references and releases them below.
  EXPECT_EQ(S_FALSE, monikers->Next(3, batch, &fetched));
  ASSERT_EQ(2u, fetched);
  EXPECT_EQ(L"Y", BagText(batch[0], L"FriendlyName"));
  EXPECT_EQ(L"Z", BagText(batch[1], L"FriendlyName"));
  for (ULONG i = 0; i < fetched; ++i) batch[i]->Release();
  // Without a place for the count, more than one moniker may not be requested, since the caller
  // could not tell how many slots were filled.
  EXPECT_EQ(E_POINTER, monikers->Next(2, batch, nullptr));
  EXPECT_EQ(S_FALSE, monikers->Skip(1));
  EXPECT_EQ(S_OK, monikers->Reset());
  EXPECT_EQ((std::vector<std::wstring>{L"X", L"Y", L"Z"}), FriendlyNames(monikers));
  // The clone still stands at position 1 although the original has been read to its end, reset and
  // read again.
  EXPECT_EQ((std::vector<std::wstring>{L"Y", L"Z"}), FriendlyNames(clone));
}

TEST_F(DeviceEnumTest, CannotBeAggregated) {
  // Another enumerator serves as the outer object, since any non-null IUnknown will do.
  // IID_IUnknown is the interface COM requires when aggregating, so the refusal cannot come from
  // the requested interface.
  ATL::CComPtr<ICreateDevEnum> outer = DevEnum();
  void* inner = nullptr;
  EXPECT_EQ(CLASS_E_NOAGGREGATION,
            CoCreateInstance(CLSID_SystemDeviceEnum, outer.p, CLSCTX_INPROC_SERVER, IID_IUnknown, &inner));
  EXPECT_EQ(nullptr, inner);
}

}  // namespace
}  // namespace qmv::platform::dshow::testing
