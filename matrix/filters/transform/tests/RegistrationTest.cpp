// The deliverable library: its exports register and unregister the class
// (directly or through regsvr32), COM creates the filter from the registry,
// and the filter so created upmixes as the engine does.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "TransformTestSupport.h"
#include "matrix/filters/common/MatrixClasses.h"
#include "matrix/filters/common/MatrixInterfaces.h"
#include "platform/base/utf.h"
#include "platform/dshow/evcode.h"
#include "platform/dshow/uuids.h"
#include "platform/modules/libloaderapi.h"
#include "platform/modules/winver.h"

using namespace transformtest;

namespace {

// The GUID in these keys must stay the text form of CLSID_QuorMatrixTransform, which the tests
// below pass to CoCreateInstance.
const wchar_t* const kClassKey = L"CLSID\\{7D2B72A2-E1C7-4A27-B740-73EA52919043}";
// The filter mapper keeps its record under the category's Instance key, apart from the class key,
// so unregistration has to remove both.
const wchar_t* const kMapperKey =
    L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\{7D2B72A2-E1C7-4A27-B740-73EA52919043}";

std::wstring LibraryPath() { return qmv::platform::Utf8ToWide(QMV_QUOR_MATRIX_LIBRARY); }

// A null value name reads the key's default value. A missing key, another value type or text too
// long for the buffer all give "<missing>", which shows up plainly in a failed comparison. The
// size goes in and out in bytes, not characters.
std::wstring ReadClassesString(const std::wstring& key, const wchar_t* value) {
  wchar_t buffer[1024] = {};
  DWORD bytes = sizeof(buffer);
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), value, RRF_RT_REG_SZ, nullptr, buffer, &bytes) != ERROR_SUCCESS) {
    return L"<missing>";
  }
  return buffer;
}

bool ClassesKeyExists(const std::wstring& key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

// The length is compared first because the subtraction is unsigned and would wrap for a text
// shorter than the tail.
bool EndsWith(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

using Entry = HRESULT (*)();

// Registers or unregisters through the library's own exports.
HRESULT CallExport(const char* name) {
  HMODULE library = LoadLibraryW(LibraryPath().c_str());
  // EXPECT is used because ASSERT returns without a value and cannot stand in a function returning
  // HRESULT; the plain if then leaves early.
  EXPECT_NE(library, nullptr);
  if (!library) return E_FAIL;
  auto entry = reinterpret_cast<Entry>(GetProcAddress(library, name));
  EXPECT_NE(entry, nullptr) << name;
  // The result is taken before FreeLibrary, since the entry pointer is of no use once the library
  // is unloaded.
  const HRESULT hr = entry ? entry() : E_FAIL;
  FreeLibrary(library);
  return hr;
}

// Registers or unregisters through the regsvr32 program, in a process of its own.
HRESULT RunRegsvr32(const char* name) {
  const std::string program = QMV_REGSVR32_PROGRAM;
  if (program.empty()) return E_NOTIMPL;
  const bool unregister = std::string(name) == "DllUnregisterServer";
  // Single quotes keep paths with spaces whole in the shell. /s suppresses message boxes and /u
  // turns registration into unregistration.
  const std::string command =
      "'" + program + "' " + (unregister ? "/u " : "") + "/s '" + QMV_QUOR_MATRIX_LIBRARY + "' > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  // std::system returns a wait status, not an exit code. A process killed by a signal fails
  // WIFEXITED, so only a normal exit with code 0 counts as success; the HRESULT inside the process
  // is lost and becomes E_FAIL.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? S_OK : E_FAIL;
}

// Both ways of registering take the name of the export, which lets one test body run the same
// steps through either.
struct Registrar {
  const char* name;
  HRESULT (*call)(const char* entry);
};

// GoogleTest finds this by argument lookup and prints the name instead of the struct's raw bytes.
void PrintTo(const Registrar& registrar, std::ostream* os) { *os << registrar.name; }

class QuorMatrixLibrary : public ::testing::TestWithParam<Registrar> {
 protected:
  void SetUp() override {
    // SUCCEEDED rather than S_OK, because S_FALSE means COM was already initialised on this thread
    // and still needs its CoUninitialize.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ClearMatrixSettings();
  }
  void TearDown() override { CoUninitialize(); }
};

TEST_P(QuorMatrixLibrary, RegistrationMakesTheClassCreatableAndUnregistrationRemovesIt) {
  auto registrar = GetParam().call;
  if (registrar == RunRegsvr32 && std::string(QMV_REGSVR32_PROGRAM).empty()) GTEST_SKIP() << "no regsvr32 here";
  // A registration left over from an earlier run would let the checks below pass without the
  // export doing anything, so the test insists on starting without one.
  ASSERT_FALSE(ClassesKeyExists(kClassKey));
  ASSERT_EQ(registrar("DllRegisterServer"), S_OK);

  EXPECT_EQ(ReadClassesString(kClassKey, nullptr), L"Quor-Matrix PCM Transform");
  // Only the file name is compared, as the folder depends on where the library was built.
  EXPECT_TRUE(EndsWith(ReadClassesString(std::wstring(kClassKey) + L"\\InprocServer32", nullptr), L"Quor-Matrix.ax"));
  EXPECT_EQ(ReadClassesString(std::wstring(kClassKey) + L"\\InprocServer32", L"ThreadingModel"), L"Both");
  EXPECT_EQ(ReadClassesString(kMapperKey, L"FriendlyName"), L"Quor-Matrix PCM Transform");
  EXPECT_EQ(ReadClassesString(kMapperKey, L"CLSID"), L"{7D2B72A2-E1C7-4A27-B740-73EA52919043}");

  // The mapper's record carries the merit and both pins.
  CComPtr<IFilterMapper2> mapper;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mapper)));
  CComPtr<IEnumMoniker> found;
  // Types are passed as pairs of major type and subtype, so the count of 1 in the call covers both
  // GUIDs of each array.
  const GUID input[] = {MEDIATYPE_Audio, MEDIASUBTYPE_PCM};
  const GUID output[] = {MEDIATYPE_Audio, MEDIASUBTYPE_IEEE_FLOAT};
  ASSERT_EQ(S_OK, mapper->EnumMatchingFilters(&found, 0, FALSE, MERIT_DO_NOT_USE, TRUE, 1, input, nullptr, nullptr,
                                              FALSE, TRUE, 1, output, nullptr, nullptr));
  bool listed = false;
  IMoniker* moniker = nullptr;
  // Next hands over a reference with each moniker, released at the foot of the loop. The loop runs
  // on after a match so that every moniker gets there.
  while (found->Next(1, &moniker, nullptr) == S_OK) {
    CComPtr<IPropertyBag> bag;
    if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag)))) {
      VARIANT name;
      // Read takes the incoming vt as the type wanted, so the variant must be initialised first;
      // VariantClear then frees the string.
      VariantInit(&name);
      if (SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR &&
          std::wstring(name.bstrVal) == L"Quor-Matrix PCM Transform") {
        listed = true;
      }
      VariantClear(&name);
    }
    moniker->Release();
  }
  EXPECT_TRUE(listed);

  CComPtr<IBaseFilter> filter;
  // Creating by CLSID goes through the registry, so this proves that the registered path leads to
  // a library that can make the class.
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_QuorMatrixTransform, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter)));
  CComQIPtr<IQuorMatrixControl> control(filter);
  ASSERT_TRUE(control);
  EXPECT_EQ(S_OK, control->SetMode(1));
  // The filter lives on, because control still holds a reference; unregistration is therefore
  // tested while an object exists.
  filter.Release();

  ASSERT_EQ(registrar("DllUnregisterServer"), S_OK);
  EXPECT_FALSE(ClassesKeyExists(kClassKey));
  EXPECT_FALSE(ClassesKeyExists(kMapperKey));
  CComPtr<IBaseFilter> gone;
  EXPECT_EQ(REGDB_E_CLASSNOTREG,
            CoCreateInstance(CLSID_QuorMatrixTransform, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&gone)));
}

// The suite runs once for each registrar. The names become part of the test names and may hold
// only letters and digits.
INSTANTIATE_TEST_SUITE_P(Registrars, QuorMatrixLibrary,
                         ::testing::Values(Registrar{"Exports", CallExport}, Registrar{"Regsvr32", RunRegsvr32}),
                         [](const ::testing::TestParamInfo<Registrar>& info) { return std::string(info.param.name); });

TEST(QuorMatrixLibraryFile, CarriesItsVersionRecord) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(LibraryPath().c_str(), &handle);
  ASSERT_GT(size, 0u);
  // VerQueryValueW returns a pointer into this block, so the block must outlive every use of
  // description.
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(LibraryPath().c_str(), 0, size, block.data()));
  wchar_t* description = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904b0\\FileDescription",
                             reinterpret_cast<void**>(&description), &length));
  EXPECT_EQ(std::wstring(description), L"Quor-Matrix PCM Transform");
}

TEST(QuorMatrixLibraryFile, TheRegisteredFilterUpmixesAsTheEngineDoes) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  ASSERT_EQ(CallExport("DllRegisterServer"), S_OK);
  {
    // The inner scope releases the filter, its control pointer and the graph before the class is
    // unregistered and COM is shut down.
    CComPtr<IBaseFilter> filter;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_QuorMatrixTransform, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&filter)));
    CComQIPtr<IQuorMatrixControl> control(filter);
    ASSERT_TRUE(control);
    ASSERT_EQ(S_OK, control->SetMode(2));

    const DWORD rate = 44100;
    // 8820 frames in chunks of 2048 leave 628 over after four full chunks, so the sample size is
    // not constant.
    auto chunks = Encode(TestSignal(rate / 5, rate), WAVE_FORMAT_PCM, 16, 2048);
    ReferenceSettings settings;
    // Must name the same mode as the SetMode call above, or the two outputs cannot match.
    settings.mode = 2;
    const ReferenceRun expected = RunReference(chunks, WAVE_FORMAT_PCM, 16, rate, settings);
    auto* source = new StereoSource(StereoType(WAVE_FORMAT_PCM, 16, rate), chunks);
    auto* recorder = new FloatRecorder();
    GraphRun run;
    ASSERT_TRUE(run.Build(source, filter, recorder));
    ASSERT_EQ(EC_COMPLETE, run.RunToEnd());
    EXPECT_TRUE(BitEqual(recorder->Samples(), expected.output));
    run.control->Stop();
  }
  EXPECT_EQ(CallExport("DllUnregisterServer"), S_OK);
  CoUninitialize();
}

}  // namespace
