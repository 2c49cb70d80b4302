// File Source (Async) as a COM class: creation, aggregation, Load and
// GetCurFile, load failures and the sharing of the loaded file.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/atlbase.h"
#include "platform/com/objbase.h"
#include "platform/dshow/baseclasses/mtype.h"
#include "platform/dshow/filters/filesource.h"
#include "platform/dshow/filters/tests/PullSink.h"
#include "platform/fs/fileapi.h"
#include "platform/testing/TestEnvironment.h"

namespace qmv::platform::dshow::testing {
namespace {

// Every test starts with COM initialised and a 5000-byte file in m_dir. WritePatternFile derives
// each byte from its offset, so a piece read back can be checked knowing only where it began.
class FileSourceLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SUCCEEDED rather than S_OK, because CoInitializeEx answers S_FALSE when the thread is
    // already initialised, and that too has to be balanced by the CoUninitialize in TearDown.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    m_dir = qmv::testing::MakeTestDir("filesource");
    m_file = (m_dir / "clip.bin").wstring();
    WritePatternFile(m_dir / "clip.bin", 5000);
  }
  void TearDown() override { CoUninitialize(); }

  // Creates an unloaded filter through COM. A failure is recorded with EXPECT, since ASSERT can
  // only be used in a function that returns void.
  CComPtr<IFileSourceFilter> NewSource() {
    CComPtr<IFileSourceFilter> source;
    EXPECT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IFileSourceFilter),
                               reinterpret_cast<void**>(&source)),
              S_OK);
    return source;
  }

  std::filesystem::path m_dir;
  std::wstring m_file;
};

TEST_F(FileSourceLoadTest, CreatedByClassIdWithOneOutputPin) {
  CComPtr<IBaseFilter> filter;
  ASSERT_EQ(CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IBaseFilter),
                             reinterpret_cast<void**>(&filter)),
            S_OK);
  CLSID clsid{};
  ASSERT_EQ(filter->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_AsyncReader);

  CComPtr<IPin> pin;
  ASSERT_EQ(filter->FindPin(L"Output", &pin), S_OK);
  PIN_DIRECTION dir = PINDIR_INPUT;
  ASSERT_EQ(pin->QueryDirection(&dir), S_OK);
  EXPECT_EQ(dir, PINDIR_OUTPUT);
  PIN_INFO info{};
  ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
  EXPECT_EQ(std::wstring(info.achName), L"Output");
  // QueryPinInfo hands out pFilter with a reference of its own, and PIN_INFO is a plain struct
  // that releases nothing, so the reference is given back by hand below.
  EXPECT_EQ(info.pFilter, filter.p);
  info.pFilter->Release();

  CComPtr<IEnumPins> pins;
  ASSERT_EQ(filter->EnumPins(&pins), S_OK);
  IPin* fetched[2] = {};
  ULONG count = 0;
  // Asking for two pins and getting S_FALSE with a count of 1 proves that there is exactly one. It
  // must also be the very object that FindPin returned.
  EXPECT_EQ(pins->Next(2, fetched, &count), S_FALSE);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(fetched[0], pin.p);
  fetched[0]->Release();
}

// A counting outer object: the aggregated filter's interfaces must count
// references on it, not on the filter.
class COuter : public IUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    // COM identity: IUnknown is answered by the outer object itself, while any other interface
    // comes from the inner one.
    if (riid == __uuidof(IUnknown)) return GetInterface(this, ppv);
    return m_inner->QueryInterface(riid, ppv);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_refs); }
  // Only counts, because the object lives on the test's stack and must not delete itself at zero.
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--m_refs); }
  // The inner object's own IUnknown, whose references are not counted on the outer. It is a raw
  // pointer, so the test releases it by hand.
  IUnknown* m_inner = nullptr;
  // Starts at 1 for the test itself, so anything above 1 is an interface handed out by the
  // aggregated filter.
  LONG m_refs = 1;
};

TEST_F(FileSourceLoadTest, AggregatesUnderAnOuterObject) {
  COuter outer;
  // An aggregated object has to be created through IUnknown, as that is the only way to get the
  // inner unknown that controls its lifetime.
  ASSERT_EQ(CoCreateInstance(CLSID_AsyncReader, &outer, CLSCTX_INPROC_SERVER, __uuidof(IUnknown),
                             reinterpret_cast<void**>(&outer.m_inner)),
            S_OK);
  IFileSourceFilter* source = nullptr;
  ASSERT_EQ(outer.QueryInterface(__uuidof(IFileSourceFilter), reinterpret_cast<void**>(&source)), S_OK);
  // The request went through the inner object, yet the reference landed here: 1 becomes 2, and
  // Release brings it back to 1.
  EXPECT_EQ(outer.m_refs, 2);
  source->Release();
  EXPECT_EQ(outer.m_refs, 1);

  void* refused = nullptr;
  // With an outer object, asking for anything but IUnknown is refused, and the out pointer stays
  // null.
  EXPECT_EQ(CreateFileSourceAsync(&outer, __uuidof(IBaseFilter), &refused), E_NOINTERFACE);
  EXPECT_EQ(refused, nullptr);
  // A count of 0 shows that this was the last reference to the inner object, so the refused
  // creation and the released interface left none behind.
  EXPECT_EQ(outer.m_inner->Release(), 0u);
}

struct LoadTypeCase {
  // Becomes the last part of the generated test's name, so it has to be unique and made of
  // letters, digits or underscores.
  const char* name;
  const GUID* subtype;  // null: Load gets no media type
  GUID expectedSubtype;
};

class FileSourceLoadTypeTest : public FileSourceLoadTest, public ::testing::WithParamInterface<LoadTypeCase> {};

TEST_P(FileSourceLoadTypeTest, OffersAStreamOfTheCallersSubtype) {
  const LoadTypeCase& c = GetParam();
  CComPtr<IFileSourceFilter> source = NewSource();
  CMediaType given(&MEDIATYPE_Stream);
  if (c.subtype) given.SetSubtype(c.subtype);
  // The NoType case passes no type at all, while NullSubtype passes a stream type whose subtype is
  // GUID_NULL. Both must end up as GUID_NULL.
  ASSERT_EQ(source->Load(m_file.c_str(), c.subtype ? &given : nullptr), S_OK);

  LPWSTR name = nullptr;
  CMediaType current;
  ASSERT_EQ(source->GetCurFile(&name, &current), S_OK);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::wstring(name), m_file);
  CoTaskMemFree(name);
  EXPECT_EQ(current.majortype, MEDIATYPE_Stream);
  EXPECT_EQ(current.subtype, c.expectedSubtype);

  // The pin offers that same type.
  CComQIPtr<IBaseFilter> filter(source);
  CComPtr<IPin> pin;
  ASSERT_EQ(filter->FindPin(L"Output", &pin), S_OK);
  CComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(pin->EnumMediaTypes(&types), S_OK);
  AM_MEDIA_TYPE* offered = nullptr;
  ULONG fetched = 0;
  ASSERT_EQ(types->Next(1, &offered, &fetched), S_OK);
  EXPECT_EQ(offered->majortype, MEDIATYPE_Stream);
  EXPECT_EQ(offered->subtype, c.expectedSubtype);
  DeleteMediaType(offered);
  // The second Next finds nothing, so the type given to Load is the only one the pin offers.
  EXPECT_EQ(types->Next(1, &offered, &fetched), S_FALSE);
}

INSTANTIATE_TEST_SUITE_P(Types, FileSourceLoadTypeTest,
                         ::testing::Values(LoadTypeCase{"NoType", nullptr, GUID_NULL},
                                           LoadTypeCase{"Avi", &MEDIASUBTYPE_Avi, MEDIASUBTYPE_Avi},
                                           LoadTypeCase{"NullSubtype", &GUID_NULL, GUID_NULL}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileSourceLoadTest, WindowsPathNamesTheSameFileAndIsReportedAsGiven) {
  // Turns the path into a drive path: /a/clip.bin becomes Z:\a\clip.bin. Load has to find the same
  // file under both names.
  std::wstring windowsName = L"Z:" + m_file;
  for (auto& ch : windowsName) {
    if (ch == L'/') ch = L'\\';
  }
  CComPtr<IFileSourceFilter> source = NewSource();
  ASSERT_EQ(source->Load(windowsName.c_str(), nullptr), S_OK);
  LPWSTR name = nullptr;
  ASSERT_EQ(source->GetCurFile(&name, nullptr), S_OK);
  EXPECT_EQ(std::wstring(name), windowsName);
  CoTaskMemFree(name);
}

TEST_F(FileSourceLoadTest, GetCurFileBeforeLoadAndSecondLoad) {
  CComPtr<IFileSourceFilter> source = NewSource();
  // Both outputs start with values that are not empty, so the checks below show that the failing
  // call really clears them.
  LPWSTR name = reinterpret_cast<LPWSTR>(this);
  CMediaType current(&MEDIATYPE_Video);
  EXPECT_EQ(source->GetCurFile(&name, &current), E_FAIL);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(current.majortype, GUID_NULL);
  EXPECT_EQ(source->GetCurFile(nullptr, nullptr), E_POINTER);

  ASSERT_EQ(source->Load(m_file.c_str(), nullptr), S_OK);
  // The second file exists, so the refusal can only come from the filter already being loaded. The
  // first file must remain the current one.
  WritePatternFile(m_dir / "other.bin", 10);
  EXPECT_EQ(source->Load((m_dir / "other.bin").wstring().c_str(), nullptr), E_UNEXPECTED);
  ASSERT_EQ(source->GetCurFile(&name, nullptr), S_OK);
  EXPECT_EQ(std::wstring(name), m_file);
  CoTaskMemFree(name);
}

TEST_F(FileSourceLoadTest, LoadFailuresAreTheFileSystemsErrors) {
  // A directory in place of a file is expected to give ERROR_ACCESS_DENIED, as when CreateFile
  // opens one on Windows without asking for backup semantics.
  std::filesystem::create_directory(m_dir / "folder");
  struct Case {
    std::wstring name;
    HRESULT expected;
  } cases[] = {
      {(m_dir / "missing.bin").wstring(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {(m_dir / "no-such-folder" / "clip.bin").wstring(), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
      {(m_dir / "folder").wstring(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
  };
  for (const Case& c : cases) {
    // Each case has its own filter, so the successful load at the end of one cannot make the next
    // fail with E_UNEXPECTED.
    CComPtr<IFileSourceFilter> source = NewSource();
    EXPECT_EQ(source->Load(c.name.c_str(), nullptr), c.expected) << std::string(c.name.begin(), c.name.end());
    LPWSTR name = nullptr;
    EXPECT_EQ(source->GetCurFile(&name, nullptr), E_FAIL);
    // A failed load leaves the filter free to load another file.
    EXPECT_EQ(source->Load(m_file.c_str(), nullptr), S_OK);
  }
  CComPtr<IFileSourceFilter> source = NewSource();
  EXPECT_EQ(source->Load(nullptr, nullptr), E_POINTER);
}

TEST_F(FileSourceLoadTest, FileOpenForWritingCannotBeLoaded) {
  // Whatever the writer lets others do, the reader does not let anyone write
  // what it reads, so the two cannot both have the file.
  for (DWORD writerShare : {DWORD{0}, DWORD{FILE_SHARE_READ}, DWORD{FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
    HANDLE writer =
        CreateFileW(m_file.c_str(), GENERIC_WRITE, writerShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    CComPtr<IFileSourceFilter> source = NewSource();
    EXPECT_EQ(source->Load(m_file.c_str(), nullptr), HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)) << writerShare;
    // Closing the writer is all that changes between the two loads, so the same filter now
    // succeeding shows that the open handle was the cause.
    CloseHandle(writer);
    EXPECT_EQ(source->Load(m_file.c_str(), nullptr), S_OK);
  }
}

TEST_F(FileSourceLoadTest, LoadedFileStaysReadableButNotWritableUntilReleased) {
  CComPtr<IFileSourceFilter> source = NewSource();
  ASSERT_EQ(source->Load(m_file.c_str(), nullptr), S_OK);

  // This reader shares only reading, so it could not open the file if the filter held write access
  // to it.
  HANDLE reader = CreateFileW(m_file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  BYTE head[16] = {};
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(reader, head, sizeof(head), &got, nullptr));
  EXPECT_EQ(got, sizeof(head));
  EXPECT_TRUE(MatchesPattern(head, 0, sizeof(head)));
  CloseHandle(reader);

  // The writer shares both reading and writing, so the refusal must come from what the filter's
  // own handle allows.
  HANDLE writer = CreateFileW(m_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));

  // Drops the only reference to the filter. The next open has share mode 0, which succeeds only
  // when no other handle is open, so it proves that the file was closed.
  source.Release();
  writer = CreateFileW(m_file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  CloseHandle(writer);
}

}  // namespace
}  // namespace qmv::platform::dshow::testing
