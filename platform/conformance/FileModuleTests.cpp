// Files and modules: what a second open of a file is allowed beside the first
// one's sharing, and what loading a file as data gives for an image and for a
// file that is not one.
#include <cwchar>
#include <string>

#include "platform/conformance/conformance.h"

#ifndef _WIN32
#include "platform/base/accessrights.h"
#include "platform/fs/fileapi.h"
#include "platform/modules/libloaderapi.h"
#include "platform/process/processenv.h"
#endif

namespace {

// A file of a few bytes in the temporary folder, removed again at the end.
class TempFile {
 public:
  TempFile(const wchar_t* name, const char* content) {
    wchar_t folder[MAX_PATH] = {};
    CHECK(GetTempPathW(MAX_PATH, folder) > 0);
    // The process's number keeps runs side by side apart.
    m_wide = std::wstring(folder) + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
    for (wchar_t c : m_wide) m_narrow.push_back(static_cast<char>(c));
    HANDLE file =
        CreateFileA(m_narrow.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(file != INVALID_HANDLE_VALUE);
    DWORD written = 0;
    CHECK(WriteFile(file, content, static_cast<DWORD>(std::strlen(content)), &written, nullptr));
    CloseHandle(file);
  }
  ~TempFile() { DeleteFileW(m_wide.c_str()); }
  const char* Narrow() const { return m_narrow.c_str(); }
  const wchar_t* Wide() const { return m_wide.c_str(); }

 private:
  std::wstring m_wide;
  std::string m_narrow;
};

HANDLE Open(const char* path, DWORD access, DWORD share) {
  return CreateFileA(path, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

CONFORMANCE_TEST(File_ASecondOpenMustFitTheFirstOnesSharing) {
  const DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SD = FILE_SHARE_DELETE;
  struct Case {
    const char* name;
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool opens;
  };
  const Case cases[] = {
      {"two readers sharing reading", R, SR, R, SR, true},
      {"a writer where the reader shares only reading", R, SR, W, SR | SW, false},
      {"a reader that will not share the first one's writing", W, SR, R, SR, false},
      {"a reader that shares the first one's writing", W, SR, R, SR | SW, true},
      {"anything beside a first open that shares nothing", R, 0, R, SR | SW | SD, false},
      {"a reader and writer beside one that shares both", R, SR | SW, R | W, SR | SW, true},
      {"a reader that will not share writing beside a writer", R | W, SR | SW, R, SR, false},
      {"deleting where the first one does not share it", R, SR, DELETE, SR | SW, false},
      {"deleting where the first one shares it", R, SR | SD, DELETE, SR | SW | SD, true},
      // Without read, write or delete access there is nothing to share.
      {"attributes only beside a first open that shares nothing", R | W, 0, 0, 0, true},
  };
  TempFile file(L"qmv-conformance-share.tmp", "shared bytes");
  for (const Case& c : cases) {
    HANDLE first = Open(file.Narrow(), c.firstAccess, c.firstShare);
    CHECK(first != INVALID_HANDLE_VALUE);
    SetLastError(0);
    HANDLE second = Open(file.Narrow(), c.secondAccess, c.secondShare);
    const DWORD error = GetLastError();
    if ((second != INVALID_HANDLE_VALUE) != c.opens) std::printf("  %s: opened %d\n", c.name, !c.opens);
    CHECK_EQ(second != INVALID_HANDLE_VALUE, c.opens);
    if (second == INVALID_HANDLE_VALUE) {
      CHECK_EQ(error, ERROR_SHARING_VIOLATION);
    } else {
      CloseHandle(second);
    }
    // Once the first is closed the same open succeeds.
    CloseHandle(first);
    second = Open(file.Narrow(), c.secondAccess, c.secondShare);
    CHECK(second != INVALID_HANDLE_VALUE);
    if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
  }
}

CONFORMANCE_TEST(Module_LoadingAFileAsDataThatIsNotAnImage) {
  TempFile file(L"qmv-conformance-data.txt", "plain text, not an image of any machine");
  SetLastError(0);
  HMODULE module = LoadLibraryExW(file.Wide(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  const DWORD error = GetLastError();
  CHECK(module == nullptr);
  CHECK_EQ(error, ERROR_BAD_EXE_FORMAT);
  if (module) FreeLibrary(module);
  // The same call on an image (a copy of this program's file, which nothing
  // has loaded yet) gives a handle marked as a data file's, low bit set.
  wchar_t program[MAX_PATH] = {};
  CHECK(GetModuleFileNameW(nullptr, program, MAX_PATH) > 0);
  TempFile image(L"qmv-conformance-image.exe", "");
  CHECK(CopyFileW(program, image.Wide(), FALSE));
  module = LoadLibraryExW(image.Wide(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  CHECK(module != nullptr);
  CHECK_EQ(reinterpret_cast<ULONG_PTR>(module) & 1, 1);
  if (module) CHECK(FreeLibrary(module));
}
