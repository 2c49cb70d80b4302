// Registration capture: on the capturing thread writes go nowhere and reads
// see the registry; other threads and the time after the capture are normal.
#include <thread>

#include "platform/registry/regcapture.h"
#include "platform/registry/tests/RegistryTestSupport.h"

namespace qmv::registry_test {
namespace {

class RegistryCaptureTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    // What the capture must leave alone: a key with a value and a subkey.
    HKEY existing = Create(HKEY_CURRENT_USER, L"Software\\Existing");
    ASSERT_EQ(ERROR_SUCCESS, SetString(existing, L"Name", L"kept"));
    Create(existing, L"Child");
  }
  // A test that stops at a failed ASSERT leaves its captures open. Ending them all first lets the
  // base class's teardown, and the next test on this thread, run outside a capture.
  void TearDown() override {
    while (RegIsThreadCapturing()) RegEndThreadCapture();
    RegistryTest::TearDown();
  }

  // The registry as seen from outside the capture.
  std::wstring ExistingName() {
    HKEY key = Open(HKEY_CURRENT_USER, L"Software\\Existing", KEY_READ);
    return QueryString(key, L"Name");
  }
  // Returns the status instead of asserting on it, so that a test can expect a key to be missing.
  LONG KeyStatus(const wchar_t* path) {
    HKEY key = nullptr;
    LONG status = RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, KEY_READ, &key);
    if (key) RegCloseKey(key);
    return status;
  }
};

TEST_F(RegistryCaptureTest, WritesOnTheCapturingThreadChangeNothing) {
  // A real handle with read rights only. It shows later that reads still reach the registry, and
  // that a write through it is refused for lack of rights rather than swallowed by the capture.
  HKEY readable = Open(HKEY_CURRENT_USER, L"Software\\Existing", KEY_READ);
  RegBeginThreadCapture();
  HKEY created = nullptr;
  // 77 is neither of the two dispositions the call can report (1 and 2), so finding it again
  // proves the variable was not written.
  DWORD disposition = 77;
  EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                           &created, &disposition));
  EXPECT_EQ(REG_CAPTURE_KEY, created);
  EXPECT_EQ(77u, disposition);  // the other outputs are left as they were

  struct Case {
    const char* what;
    LONG status;
    LONG expected;
  };
  // One variable for each call, all null at first, so that the check after the table shows that
  // each call itself handed out the capture key.
  HKEY opened = nullptr, openedOld = nullptr, createdOld = nullptr, forWriting = nullptr;
  // The calls run while the table is being filled, from top to bottom, and the statuses are
  // compared only afterwards. The order matters: the rows that use the capture key come before the
  // one that closes it. Creating "Sub" below a handle without the right to create subkeys
  // succeeds, because the parent does not count during a capture.
  const Case cases[] = {
      {"create (old form)", RegCreateKeyW(readable, L"Sub", &createdOld), ERROR_SUCCESS},
      {"open (old form) of a missing key", RegOpenKeyW(HKEY_CURRENT_USER, L"Software\\Missing", &openedOld),
       ERROR_SUCCESS},
      {"open for writing", RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Missing", 0, KEY_SET_VALUE, &forWriting),
       ERROR_SUCCESS},
      {"open for creating subkeys", RegOpenKeyExW(readable, L"", 0, KEY_CREATE_SUB_KEY, &opened), ERROR_SUCCESS},
      {"set through the capture key", SetString(created, L"Name", L"lost"), ERROR_SUCCESS},
      {"set on a root", SetString(HKEY_CURRENT_USER, L"RootValue", L"lost"), ERROR_SUCCESS},
      {"set with a subkey",
       RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Existing", L"Name", REG_SZ, L"x", 2 * sizeof(WCHAR)),
       ERROR_SUCCESS},
      {"delete a value under a root", RegDeleteValueW(HKEY_CURRENT_USER, L"Anything"), ERROR_SUCCESS},
      {"delete a key under a root", RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Existing\\Child"), ERROR_SUCCESS},
      {"delete a tree under a root", RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Existing"), ERROR_SUCCESS},
      {"set through a key opened for reading", SetString(readable, L"Name", L"lost"), ERROR_ACCESS_DENIED},
      {"delete through a key opened for reading", RegDeleteValueW(readable, L"Name"), ERROR_ACCESS_DENIED},
      {"enumerate subkeys of the capture key",
       RegEnumKeyExW(created, 0, std::vector<WCHAR>(64).data(), std::make_unique<DWORD>(64).get(), nullptr, nullptr,
                     nullptr, nullptr),
       ERROR_NO_MORE_ITEMS},
      {"enumerate values of the capture key",
       RegEnumValueW(created, 0, std::vector<WCHAR>(64).data(), std::make_unique<DWORD>(64).get(), nullptr, nullptr,
                     nullptr, nullptr),
       ERROR_NO_MORE_ITEMS},
      {"describe the capture key",
       RegQueryInfoKeyW(created, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr),
       ERROR_INVALID_HANDLE},
      {"flush the capture key", RegFlushKey(created), ERROR_SUCCESS},
      {"close the capture key", RegCloseKey(created), ERROR_SUCCESS},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.status) << c.what;
  for (HKEY key : {createdOld, openedOld, forWriting, opened}) EXPECT_EQ(REG_CAPTURE_KEY, key);

  // Reading a value through the capture key gives nothing; through a real key, the registry.
  DWORD size = 64;
  BYTE data[64] = {};
  // The table has already closed this handle, yet it still answers: the capture key is one fixed
  // value with nothing behind it to release.
  EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExW(created, L"Name", nullptr, nullptr, data, &size));
  EXPECT_EQ(0u, size);
  // The call before set the size to 0; without a new start value the next check would pass even if
  // the size were left alone.
  size = 64;
  EXPECT_EQ(ERROR_SUCCESS, RegGetValueW(created, nullptr, L"Name", RRF_RT_ANY, nullptr, data, &size));
  EXPECT_EQ(0u, size);
  // Still inside the capture, the real handle shows the value and the subkey that the calls above
  // claimed to overwrite and delete.
  EXPECT_EQ(L"kept", QueryString(readable, L"Name"));
  EXPECT_EQ(std::vector<std::wstring>{L"Child"}, SubkeyNames(readable));
  RegEndThreadCapture();

  // Checked again after the end, since writes that were merely held back would show up now.
  EXPECT_EQ(L"kept", ExistingName());
  EXPECT_EQ(ERROR_SUCCESS, KeyStatus(L"Software\\Existing\\Child"));
  // "Existing\\Sub" is what the old-form create would have made, as its parent handle is that of
  // "Software\\Existing".
  for (const wchar_t* path : {L"Software\\New", L"Software\\Missing", L"Software\\Existing\\Sub"})
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, KeyStatus(path)) << path;
  // QueryString turns a failed read into text with the status in it; 2 is ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(L"<error 2>", QueryString(HKEY_CURRENT_USER, L"RootValue"));
}

TEST_F(RegistryCaptureTest, OtherThreadsWriteNormallyWhileOneCaptures) {
  // The capture begins before the other thread starts, so a capture kept for the whole process
  // would swallow that thread's writes.
  RegBeginThreadCapture();
  // Carries the first failure out of the thread, which only records results; the checks are made
  // on the test's own thread.
  LONG otherStatus = -1;
  HKEY otherKey = nullptr;
  std::thread other([&] {
    otherStatus = RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Other", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &otherKey, nullptr);
    if (otherStatus == ERROR_SUCCESS) otherStatus = SetString(otherKey, L"Name", L"written");
    if (otherKey) RegCloseKey(otherKey);
  });
  // Joined before the capture ends, so that all of the other thread's work falls within it.
  other.join();
  EXPECT_TRUE(RegIsThreadCapturing());
  RegEndThreadCapture();

  ASSERT_EQ(ERROR_SUCCESS, otherStatus);
  // The other thread closed its key already, so only the handle's value is compared here; the key
  // is opened anew to read it.
  EXPECT_NE(REG_CAPTURE_KEY, otherKey);
  HKEY key = Open(HKEY_CURRENT_USER, L"Software\\Other", KEY_READ);
  EXPECT_EQ(L"written", QueryString(key, L"Name"));
}

TEST_F(RegistryCaptureTest, CapturesNestAndTheCaptureKeyIsNothingOutsideOne) {
  RegBeginThreadCapture();
  RegBeginThreadCapture();
  // One end for two begins: the depth goes from 2 to 1, and the write below must still be lost.
  RegEndThreadCapture();
  EXPECT_TRUE(RegIsThreadCapturing());
  EXPECT_EQ(ERROR_SUCCESS, SetString(HKEY_CURRENT_USER, L"Nested", L"lost"));
  RegEndThreadCapture();
  EXPECT_FALSE(RegIsThreadCapturing());
  RegEndThreadCapture();  // an unmatched end is harmless
  EXPECT_FALSE(RegIsThreadCapturing());

  EXPECT_EQ(L"<error 2>", QueryString(HKEY_CURRENT_USER, L"Nested"));
  // Outside a capture the same value is an ordinary unknown handle, so one kept too long gives an
  // error instead of losing writes silently.
  EXPECT_EQ(ERROR_INVALID_HANDLE, SetString(REG_CAPTURE_KEY, L"Name", L"x"));
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(REG_CAPTURE_KEY));
  // After the extra end above, a write must reach the registry again.
  EXPECT_EQ(ERROR_SUCCESS, SetString(HKEY_CURRENT_USER, L"After", L"written"));
  EXPECT_EQ(L"written", QueryString(HKEY_CURRENT_USER, L"After"));
}

}  // namespace
}  // namespace qmv::registry_test
