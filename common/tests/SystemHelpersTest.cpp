/*
 * These tests check version lookup, privilege enabling, registry root names and registry export
 * against real files, threads and keys instead of mocks. The version tests use the test binary
 * itself as a module with known version data, then compare it with files that have none. The
 * export tests build a key tree under HKEY_CURRENT_USER with SetValue and CreateKey, write it
 * through the RegistryExport fixture, and compare the whole decoded file with one expected text.
 * Because that comparison is exact, a change in value order, escaping or line ends shows up as a
 * failure.
 */
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/PathUtils.h"
#include "common/SystemHelpers.h"
#include "platform/fs/crt_file.h"
#include "platform/registry/winreg.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/user/session.h"

namespace fs = std::filesystem;

namespace {

TEST(FileVersion, ReadsTheVersionResource) {
  CString self = GetModuleFilePath();
  // The 64-bit form packs four 16-bit fields, highest first: 2, 17, 65535 and 9 become 0x0002,
  // 0x0011, 0xFFFF and 0x0009. The 65535 field shows that a part is read as unsigned and does not
  // spill into its neighbour.
  EXPECT_EQ(CString(L"2.17.65535.9"), GetFileVersionText(self));
  EXPECT_EQ(0x0002001100000000ull | 0xFFFF0009ull, GetFileVersion64(self));

  fs::path plain = qmv::testing::MakeTestDir("version") / "plain.dll";
  std::ofstream(plain) << "no resources here";
  const std::wstring plainPath = plain.wstring();
  // A file without version data and a path that does not exist give the same answer, so a caller
  // cannot tell the two apart from the result.
  for (const wchar_t* path : {plainPath.c_str(), L"/no/such/file.dll"}) {
    EXPECT_EQ(CString(), GetFileVersionText(path));
    EXPECT_EQ(0u, GetFileVersion64(path));
  }
}

// A file asked for again answers its version again, and a file that was
// replaced answers the version of what is there now.
TEST(FileVersion, AReplacedFileIsReadAgain) {
  const fs::path module = qmv::testing::MakeTestDir("replaced") / "module.dll";
  const std::wstring path = module.wstring();
  const fs::path self = fs::read_symlink("/proc/self/exe");
  fs::copy_file(self, module, fs::copy_options::overwrite_existing);
  EXPECT_EQ(0x0002001100000000ull | 0xFFFF0009ull, GetFileVersion64(path.c_str()));
  EXPECT_EQ(CString(L"2.17.65535.9"), GetFileVersionText(path.c_str()));
  // The path stays the same while the content changes, so an answer remembered by path alone would
  // still give the old version here.
  std::ofstream(module, std::ios::trunc) << "no resources here";
  EXPECT_EQ(0u, GetFileVersion64(path.c_str()));
  EXPECT_EQ(CString(), GetFileVersionText(path.c_str()));
  fs::copy_file(self, module, fs::copy_options::overwrite_existing);
  EXPECT_EQ(0x0002001100000000ull | 0xFFFF0009ull, GetFileVersion64(path.c_str()));
  fs::remove(module);
  EXPECT_EQ(0u, GetFileVersion64(path.c_str()));
}

TEST(ProcessPrivilege, EnablesOnlyAHeldPrivilegeAfterClearingTheAwakeRequest) {
  struct Case {
    const wchar_t* name;
    bool dropPriorityCapability;
    bool enabled;
  };
  const Case cases[] = {
      {L"SeShutdownPrivilege", false, true},
      {L"SeIncreaseBasePriorityPrivilege", true, false},
      {L"SeNoSuchPrivilege", false, false},
  };
  for (const Case& c : cases) {
    // A thread of its own, whose capabilities the case may take away.
    std::thread([&c] {
      if (c.dropPriorityCapability) {
        // Pid 0 means the calling thread. Linux keeps capabilities per thread and the raw system
        // call changes just this one, so the main thread and the later cases keep theirs.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        ASSERT_EQ(syscall(SYS_capget, &header, data), 0);
        // Version 3 of the interface spreads the capabilities over two 32-bit words. CAP_SYS_NICE
        // is 23, so this is bit 23 of word 0. It must leave the permitted and the effective set
        // together, because capset refuses an effective bit that is not permitted.
        data[CAP_SYS_NICE / 32].permitted &= ~(1u << (CAP_SYS_NICE % 32));
        data[CAP_SYS_NICE / 32].effective &= ~(1u << (CAP_SYS_NICE % 32));
        ASSERT_EQ(syscall(SYS_capset, &header, data), 0);
      }
      SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED);
      EXPECT_EQ(EnableProcessPrivilege(c.name), c.enabled);
      // SetThreadExecutionState returns the previous state. Getting plain ES_CONTINUOUS back
      // proves that the display request set above was cleared, and this is expected even in the
      // cases where enabling the privilege fails.
      EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS);
    }).join();
  }
}

TEST(RegistryRootName, NamesPredefinedRootsOnly) {
  EXPECT_EQ(CString(L"HKEY_CURRENT_USER"), RegistryRootName(HKEY_CURRENT_USER));
  EXPECT_EQ(CString(L"HKEY_PERFORMANCE_NLSTEXT"), RegistryRootName(HKEY_PERFORMANCE_NLSTEXT));
  EXPECT_EQ(CString(L"HKEY_DYN_DATA"), RegistryRootName(HKEY_DYN_DATA));
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\QmvRoot", 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, &key, nullptr));
  // A key opened below a predefined root is an ordinary handle, so it has no root name and the
  // result is empty.
  EXPECT_EQ(CString(), RegistryRootName(key));
  RegCloseKey(key);
}

// A failed ASSERT returns from this helper alone; the calling test records the failure and carries
// on.
void SetValue(HKEY key, const wchar_t* name, DWORD type, const void* data, size_t size) {
  ASSERT_EQ(ERROR_SUCCESS,
            RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size)));
}

// The caller owns the returned handle and has to close it. EXPECT is used because ASSERT cannot
// appear in a function that returns a value.
HKEY CreateKey(const wchar_t* path) {
  HKEY key = nullptr;
  EXPECT_EQ(ERROR_SUCCESS,
            RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  return key;
}

// The file as the registry editor reads it: UTF-16LE after its byte-order
// mark, CR LF line ends.
std::u16string ReadUtf16(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_GE(bytes.size(), 2u);
  EXPECT_EQ(0xFF, bytes[0]);
  EXPECT_EQ(0xFE, bytes[1]);
  std::u16string text;
  // The low byte comes first, so 3d d8 gives 0xD83D. A single byte left over at the end is
  // ignored.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) text += static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
  return text;
}

class RegistryExport : public ::testing::Test {
 protected:
  fs::path file = qmv::testing::MakeTestDir("export") / "settings.reg";

  std::u16string Export(const wchar_t* path, bool expected = true) {
    // The text mode with ccs=UNICODE produces the byte-order mark, the UTF-16LE units and the CR
    // LF line ends, so callers write plain \n. Opening with "w" also empties what an earlier
    // export left.
    FILE* f = _wfopen(file.wstring().c_str(), L"wt,ccs=UNICODE");
    EXPECT_NE(nullptr, f);
    fputws(L"Windows Registry Editor Version 5.00\n\n", f);
    EXPECT_EQ(expected, ExportRegistryKeyToText(f, HKEY_CURRENT_USER, path));
    // Closing flushes the buffered text, so it has to come before the file is read back.
    fclose(f);
    return ReadUtf16(file);
  }
};

TEST_F(RegistryExport, WritesEveryValueSoThatItImportsBack) {
  HKEY key = CreateKey(L"Software\\QmvExport");
  const wchar_t path[] = L"C:\\Media \"new\"";
  SetValue(key, L"Path", REG_SZ, path, sizeof path);
  const BYTE bytes[] = {1, 2, 255};
  SetValue(key, L"Bin", REG_BINARY, bytes, sizeof bytes);
  SetValue(key, L"Empty", REG_BINARY, nullptr, 0);
  DWORD count = 42;
  SetValue(key, L"Count", REG_DWORD, &count, sizeof count);
  // The literal holds a, NUL, the emoji, NUL and the implicit NUL. The export writes UTF-16 bytes:
  // 61,00 and 00,00, then the surrogate pair 3d,d8,00,de, then two terminators, 12 bytes in total.
  const wchar_t multi[] = L"a\0\U0001F600\0";
  SetValue(key, L"Multi", REG_MULTI_SZ, multi, sizeof multi);
  ULONGLONG big = 0x0102030405060708ull;
  SetValue(key, L"Big", REG_QWORD, &big, sizeof big);
  SetValue(key, L"None", REG_NONE, nullptr, 0);
  SetValue(key, L"Say \"hi\"\\now", REG_SZ, L"x", 2 * sizeof(wchar_t));
  RegCloseKey(CreateKey(L"Software\\QmvExport\\Empty key"));
  RegCloseKey(CreateKey(L"Software\\QmvExport\\b\\c"));
  RegCloseKey(key);

  // Values appear in the order they were set and before any subkey. Subkeys are sorted without
  // regard to case: b precedes "Empty key", although it was created later and an ordinal sort
  // would put the capital E first.
  EXPECT_EQ(
      u"Windows Registry Editor Version 5.00\r\n\r\n"
      u"[HKEY_CURRENT_USER\\Software\\QmvExport]\r\n"
      u"\"Path\"=\"C:\\\\Media \\\"new\\\"\"\r\n"
      u"\"Bin\"=hex:01,02,ff\r\n"
      u"\"Empty\"=hex:\r\n"
      u"\"Count\"=dword:0000002a\r\n"
      u"\"Multi\"=hex(7):61,00,00,00,3d,d8,00,de,00,00,00,00\r\n"
      u"\"Big\"=hex(b):08,07,06,05,04,03,02,01\r\n"
      u"\"None\"=hex(0):\r\n"
      u"\"Say \\\"hi\\\"\\\\now\"=\"x\"\r\n"
      u"\r\n"
      u"[HKEY_CURRENT_USER\\Software\\QmvExport\\b]\r\n"
      u"\r\n"
      u"[HKEY_CURRENT_USER\\Software\\QmvExport\\b\\c]\r\n"
      u"\r\n"
      u"[HKEY_CURRENT_USER\\Software\\QmvExport\\Empty key]\r\n"
      u"\r\n",
      Export(L"Software\\QmvExport"));
}

TEST_F(RegistryExport, MissingKeyFailsWithItsError) {
  // Clearing the error first makes sure that the code checked below was set during the export and
  // is not a leftover.
  SetLastError(0);
  std::u16string text = Export(L"Software\\QmvNoSuchKey", false);
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), GetLastError());
  EXPECT_EQ(u"Windows Registry Editor Version 5.00\r\n\r\n", text);
}

}  // namespace
