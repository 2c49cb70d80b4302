/*
 * Exercises the module loader through its public calls: loading by path and by bare name,
 * reference counting, export lookup, error codes, built-in modules and data-file handles. Tests
 * that run in one process share the loader's modules and DLL directory, so whatever a test loads
 * it must also free: several checks expect qmv_modtest.dll to be absent. The fixture resets the
 * DLL directory after each test. The libraries under test are named by QMV_TEST_ macros set by the
 * build, and most paths are turned into Windows form before they reach the loader.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/utf.h"
#include "platform/fs/pathmap.h"
#include "platform/modules/libloaderapi.h"
#include "platform/testing/TestEnvironment.h"

namespace {

using qmv::platform::PosixPathToWindows;

std::wstring WinPath(const std::string& posix) { return PosixPathToWindows(posix); }

using ValueFn = int (*)();

// Returns -1 when the export is missing, so a failed lookup shows up as a mismatch with the
// expected 42 instead of a call through null.
int CallValue(HMODULE module, const char* name) {
  auto fn = reinterpret_cast<ValueFn>(GetProcAddress(module, name));
  return fn ? fn() : -1;
}

class LoaderTest : public ::testing::Test {
 protected:
  // Null restores the default search. This runs even after a failed ASSERT, so a directory set by
  // one test cannot make a bare name loadable in the next.
  void TearDown() override { SetDllDirectoryW(nullptr); }
};

TEST_F(LoaderTest, LoadsByPosixAndWindowsPathAsOneCountedModule) {
  // The first load passes the POSIX path merely widened, the second the Windows form. Both must
  // resolve to the same file and leave one module with a count of two.
  HMODULE first = LoadLibraryW(qmv::platform::Utf8ToWide(QMV_TEST_DLL).c_str());
  ASSERT_NE(first, nullptr) << qmv::platform::GetLastModuleLoadError();
  HMODULE second = LoadLibraryExW(WinPath(QMV_TEST_DLL).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  EXPECT_EQ(first, second);
  EXPECT_EQ(CallValue(first, "QmvTestLibraryValue"), 42);

  ASSERT_TRUE(FreeLibrary(first));
  // One reference is left: the module stays mapped and findable.
  EXPECT_EQ(GetModuleHandleW(WinPath(QMV_TEST_DLL).c_str()), first);
  // Lookup by name ignores case and supplies the extension, so QMV_MODTEST matches
  // qmv_modtest.dll.
  EXPECT_EQ(GetModuleHandleW(L"QMV_MODTEST"), first);
  ASSERT_TRUE(FreeLibrary(second));
  // Cleared first, so that the code read below can only come from the lookup and not from an
  // earlier call. The other tests do the same.
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleW(L"qmv_modtest.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(LoaderTest, AnyExtensionLoadsAndEachModuleHasItsOwnHandle) {
  HMODULE dll = LoadLibraryW(WinPath(QMV_TEST_DLL).c_str());
  HMODULE ax = LoadLibraryW(WinPath(QMV_TEST_AX).c_str());
  ASSERT_NE(dll, nullptr);
  ASSERT_NE(ax, nullptr) << qmv::platform::GetLastModuleLoadError();
  EXPECT_NE(dll, ax);
  // Each has its own copy of the library's data.
  auto counterOf = [](HMODULE m) {
    // The export returns the address of the library's own counter, so different pointers prove
    // that the two files were mapped separately.
    return reinterpret_cast<int* (*)()>(GetProcAddress(m, "QmvTestLibraryCounter"))();
  };
  EXPECT_NE(counterOf(dll), counterOf(ax));
  EXPECT_TRUE(FreeLibrary(dll));
  EXPECT_TRUE(FreeLibrary(ax));
}

TEST_F(LoaderTest, GetProcAddressSeesOnlyTheModulesOwnNamedExports) {
  HMODULE module = LoadLibraryW(WinPath(QMV_TEST_DLL).c_str());
  ASSERT_NE(module, nullptr);
  struct Case {
    const char* name;
    bool found;
  } cases[] = {
      {"QmvTestLibraryValue", true},
      {"QmvTestLibraryCounter", true},
      {"NoSuchExport", false},
      {"malloc", false},  // reachable through its dependencies only
      {MAKEINTRESOURCEA(1), false},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    FARPROC proc = GetProcAddress(module, c.name);
    // An ordinal is a small number stored in the pointer, here 1, and 1 >> 16 is 0. Streaming it
    // as a string would read from address 1, so a word is printed instead.
    EXPECT_EQ(proc != nullptr, c.found) << (IS_INTRESOURCE(c.name) ? "ordinal" : c.name);
    if (!c.found) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    }
  }
  FreeLibrary(module);
}

TEST_F(LoaderTest, FailuresTellMissingFileFromBadImageFromMissingDependency) {
  auto dir = qmv::testing::MakeTestDir("loader-failures");
  {
    // The inner scope closes the stream, so the text is on disk before the loader opens the file.
    std::ofstream text(dir / "notes.dll");
    text << "not an image";
  }
  // The rows separate a file that is not found, a file that is no image, and an image whose own
  // dependency is missing. The remaining flag rows are refused for the request itself: an
  // unsupported flag, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR with a bare name instead of a path, and the
  // altered search path mixed with a LOAD_LIBRARY_SEARCH_ flag.
  struct Case {
    std::wstring name;
    DWORD flags;
    DWORD error;
  } cases[] = {
      {WinPath((dir / "absent.dll").string()), 0, ERROR_MOD_NOT_FOUND},
      {L"qmv_no_such_module_anywhere", 0, ERROR_MOD_NOT_FOUND},
      {WinPath((dir / "notes.dll").string()), 0, ERROR_BAD_EXE_FORMAT},
      // Loading as data still asks for an image.
      {WinPath((dir / "notes.dll").string()), LOAD_LIBRARY_AS_DATAFILE, ERROR_BAD_EXE_FORMAT},
      {WinPath((dir / "notes.dll").string()), LOAD_LIBRARY_AS_IMAGE_RESOURCE, ERROR_BAD_EXE_FORMAT},
      {WinPath(QMV_TEST_NEEDS_GONE), 0, ERROR_DLL_INIT_FAILED},
      {WinPath(QMV_TEST_DLL), DONT_RESOLVE_DLL_REFERENCES, ERROR_NOT_SUPPORTED},
      {L"", 0, ERROR_INVALID_PARAMETER},
      {L"qmv_modtest.dll", LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR, ERROR_INVALID_PARAMETER},
      {WinPath(QMV_TEST_DLL), LOAD_WITH_ALTERED_SEARCH_PATH | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS,
       ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryExW(c.name.c_str(), nullptr, c.flags), nullptr) << qmv::platform::WideToUtf8(c.name);
    EXPECT_EQ(GetLastError(), c.error) << qmv::platform::WideToUtf8(c.name);
  }
  // Loaded once more because the error text describes the latest failed load, and the loop ended
  // on a different row. The text must name the missing dependency.
  LoadLibraryW(WinPath(QMV_TEST_NEEDS_GONE).c_str());
  EXPECT_NE(qmv::platform::GetLastModuleLoadError().find("qmv_modules_gone"), std::string::npos)
      << qmv::platform::GetLastModuleLoadError();
}

TEST_F(LoaderTest, BareNamesSearchTheProgramFolderThenTheDllDirectory) {
  // The test library sits beside the program.
  HMODULE beside = LoadLibraryW(L"qmv_modtest");
  ASSERT_NE(beside, nullptr) << qmv::platform::GetLastModuleLoadError();
  EXPECT_EQ(CallValue(beside, "QmvTestLibraryValue"), 42);
  FreeLibrary(beside);

  auto dir = qmv::testing::MakeTestDir("dll-directory");
  // The copy gets a new name in a folder of its own, so only the DLL directory can lead to it.
  // Overwriting allows for a copy left by an earlier run.
  std::filesystem::copy_file(QMV_TEST_DLL, dir / "elsewhere.dll",
                             std::filesystem::copy_options::overwrite_existing);
  SetLastError(0);
  // Failing before the directory is set shows that the later success is due to SetDllDirectoryW.
  EXPECT_EQ(LoadLibraryW(L"elsewhere.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  ASSERT_TRUE(SetDllDirectoryW(WinPath(dir.string()).c_str()));
  WCHAR current[MAX_PATH];
  // The returned length leaves out the terminating null, hence the comparison with size() alone.
  EXPECT_EQ(GetDllDirectoryW(MAX_PATH, current), WinPath(dir.string()).size());
  EXPECT_EQ(std::wstring(current), WinPath(dir.string()));
  HMODULE found = LoadLibraryW(L"elsewhere");
  ASSERT_NE(found, nullptr) << qmv::platform::GetLastModuleLoadError();
  EXPECT_EQ(CallValue(found, "QmvTestLibraryValue"), 42);
  FreeLibrary(found);
}

TEST_F(LoaderTest, ModuleFromAddressFindsTheModuleAndCountsUnlessAsked) {
  HMODULE module = LoadLibraryW(WinPath(QMV_TEST_DLL).c_str());
  ASSERT_NE(module, nullptr);
  auto proc = GetProcAddress(module, "QmvTestLibraryValue");

  HMODULE found = nullptr;
  // FROM_ADDRESS makes the second argument an address instead of a name, hence the cast.
  // UNCHANGED_REFCOUNT keeps the count at one, so this result needs no FreeLibrary.
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(proc), &found));
  EXPECT_EQ(found, module);

  HMODULE program = nullptr;
  // Static, so that it lies in the program's image; a local would be on the stack, which belongs
  // to no module.
  static int inProgram = 0;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&inProgram), &program));
  EXPECT_EQ(program, GetModuleHandleW(nullptr));
  EXPECT_NE(program, module);

  // Without UNCHANGED_REFCOUNT the call holds a reference of its own.
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(proc), &found));
  // The count goes from two to one here, and to zero when found is freed.
  FreeLibrary(module);
  EXPECT_EQ(GetModuleHandleW(L"qmv_modtest.dll"), module);
  FreeLibrary(found);
  EXPECT_EQ(GetModuleHandleW(L"qmv_modtest.dll"), nullptr);

  SetLastError(0);
  // Pinning and leaving the count unchanged contradict each other, so the pair is refused.
  EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                  nullptr, &found));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(LoaderTest, ModuleFileNameIsTheRealPathInWindowsForm) {
  // /proc/self/exe is a link to the running binary; canonical follows it to the real path.
  std::wstring expected = WinPath(std::filesystem::canonical("/proc/self/exe").string());
  WCHAR buffer[4096];
  DWORD length = GetModuleFileNameW(nullptr, buffer, 4096);
  ASSERT_EQ(length, expected.size());
  EXPECT_EQ(std::wstring(buffer), expected);
  // Searching backwards from position 0 can match only at the start, so this checks the prefix:
  // POSIX paths appear under drive Z.
  EXPECT_EQ(expected.rfind(L"Z:\\", 0), 0u);

  HMODULE module = LoadLibraryW(WinPath(QMV_TEST_AX).c_str());
  ASSERT_NE(module, nullptr);
  length = GetModuleFileNameW(module, buffer, 4096);
  EXPECT_EQ(std::wstring(buffer, length), WinPath(std::filesystem::canonical(QMV_TEST_AX).string()));
  FreeLibrary(module);
}

TEST_F(LoaderTest, ModuleFileNameTruncatesAsDocumented) {
  WCHAR full[4096];
  const DWORD length = GetModuleFileNameW(nullptr, full, 4096);
  ASSERT_GT(length, 4u);
  // The sizes straddle the exact fit. For a path of 20 characters, 1, 4 and 20 truncate, while 21
  // is the first with room for the terminator.
  for (DWORD size : {DWORD{1}, DWORD{4}, length, length + 1, length + 2}) {
    // One element more than the size passed on; its '#' must survive, which the last check of the
    // loop verifies.
    std::wstring buffer(size + 1, L'#');
    SetLastError(0);
    DWORD result = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (size > length) {
      EXPECT_EQ(result, length);
      EXPECT_EQ(GetLastError(), 0u);
      EXPECT_EQ(buffer.substr(0, length), std::wstring(full, length));
    } else {
      // On truncation the result is the buffer size, not the path length: size 4 yields three
      // characters, a null and the result 4.
      EXPECT_EQ(result, size) << size;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)) << size;
      EXPECT_EQ(buffer.substr(0, size - 1), std::wstring(full, size - 1)) << size;
      EXPECT_EQ(buffer[size - 1], L'\0') << size;
    }
    EXPECT_EQ(buffer[size], L'#') << "written past the buffer at size " << size;
  }
  SetLastError(0);
  // With size 0 there is no room even for a terminator, so the result is 0 with the same error.
  EXPECT_EQ(GetModuleFileNameW(nullptr, full, 0), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

int BuiltinAnswer() { return 1234; }
int BuiltinOrdinal() { return 7; }

TEST_F(LoaderTest, BuiltinModulesLoadByNameWithoutAFile) {
  // The exports are cast to FARPROC here and must be cast back to their real type before a call.
  // The "#7" entry has no name and answers to ordinal 7.
  qmv::platform::RegisterBuiltinModule(L"QmvFakeSystem.dll", {{"Answer", reinterpret_cast<FARPROC>(&BuiltinAnswer)},
                                                              {"#7", reinterpret_cast<FARPROC>(&BuiltinOrdinal)}});
  HMODULE module = LoadLibraryW(L"qmvfakesystem");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(GetModuleHandleW(L"QMVFAKESYSTEM.DLL"), module);
  auto answer = GetProcAddress(module, "Answer");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(reinterpret_cast<int (*)()>(answer)(), 1234);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(module, "Question"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  // Unnamed exports are found by ordinal only.
  auto byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(7));
  ASSERT_NE(byOrdinal, nullptr);
  EXPECT_EQ(reinterpret_cast<int (*)()>(byOrdinal)(), 7);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(8)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(module));
}

TEST_F(LoaderTest, DataFileLoadsMapNothingExecutable) {
  HMODULE data = LoadLibraryExW(WinPath(QMV_TEST_DLL).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(LDR_IS_DATAFILE(data));
  // A data-file load does not count as a loaded module, so lookup by name misses it.
  EXPECT_EQ(GetModuleHandleW(L"qmv_modtest.dll"), nullptr);
  SetLastError(0);
  // The file does have this export, but a data-file handle offers no code to call.
  EXPECT_EQ(GetProcAddress(data, "QmvTestLibraryValue"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_TRUE(FreeLibrary(data));
  SetLastError(0);
  // The first call released the handle, so a second one must be refused as an unknown module.
  EXPECT_FALSE(FreeLibrary(data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(LoaderTest, FreeingWhatWasNeverAModuleFails) {
  // A valid address inside the program, but not the one it is mapped at. FreeLibrary must not take
  // it for the module around it.
  static int notAModule = 0;
  SetLastError(0);
  EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(&notAModule)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  // Null stands for the program in GetModuleHandleW, but FreeLibrary rejects it.
  EXPECT_FALSE(FreeLibrary(nullptr));
  // The program itself is never unloaded.
  EXPECT_TRUE(FreeLibrary(GetModuleHandleW(nullptr)));
}

}  // namespace
