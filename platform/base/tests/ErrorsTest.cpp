/*
 * Checks the error-code arithmetic and the per-thread error state of the layer. The first tests
 * compare the HRESULT macros with known bit patterns. The later ones set a value on one thread and
 * read it on another, to show that neither the last error nor the error mode leaks between
 * threads.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/base/errors.h"

TEST(Errors, HresultFromWin32MapsCodesIntoTheWin32Facility) {
  struct Case {
    unsigned long win32;
    std::uint32_t expected;
  } cases[] = {
      {ERROR_SUCCESS, 0x00000000u},
      {ERROR_FILE_NOT_FOUND, 0x80070002u},
      {ERROR_ACCESS_DENIED, 0x80070005u},
      {ERROR_SHARING_VIOLATION, 0x80070020u},
      {ERROR_INSUFFICIENT_BUFFER, 0x8007007Au},
      {ERROR_NO_MORE_ITEMS, 0x80070103u},
      // Values that already are HRESULTs (negative as a signed number) pass unchanged.
      {0x80004005u, 0x80004005u},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(c.win32)), c.expected) << c.win32;
  }
  // Takes 0x80070020 apart again: the low 16 bits give 0x20, the facility bits give 7.
  EXPECT_EQ(HRESULT_CODE(HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(HRESULT_FACILITY(HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION)), FACILITY_WIN32);
}

TEST(Errors, SucceededAndFailedFollowTheSeverityBit) {
  EXPECT_TRUE(SUCCEEDED(S_OK));
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  // S_FALSE is 1, so it counts as success although it differs from S_OK; comparing with S_OK is no
  // substitute for SUCCEEDED.
  EXPECT_FALSE(FAILED(S_FALSE));
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_TRUE(FAILED(E_NOINTERFACE));
  EXPECT_EQ(static_cast<std::uint32_t>(E_INVALIDARG), 0x80070057u);
  EXPECT_EQ(static_cast<std::uint32_t>(E_OUTOFMEMORY), 0x8007000Eu);
  // The severity goes to bit 31 and the facility, 4, to bit 16 and up: 0x80000000 | 0x40000 |
  // 0x200.
  EXPECT_EQ(MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x200), static_cast<HRESULT>(0x80040200u));
}

TEST(Errors, LastErrorIsPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  // Starts at a value no step sets, so a thread that stored nothing cannot pass for one that read
  // ERROR_SUCCESS.
  DWORD seenByOther = 12345;
  std::thread other([&] {
    seenByOther = GetLastError();
    SetLastError(ERROR_FILE_NOT_FOUND);
  });
  // The join makes the read of seenByOther free of a race and puts the other thread's SetLastError
  // before the last check.
  other.join();
  EXPECT_EQ(seenByOther, static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(Errors, ThreadErrorModeIsPerThreadAndRefusesUnknownBits) {
  DWORD old = 0xFFFF;
  ASSERT_TRUE(SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old));
  EXPECT_EQ(0u, old);
  EXPECT_EQ(DWORD(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX), GetThreadErrorMode());

  DWORD otherThread = 0xFFFF;
  std::thread([&] { otherThread = GetThreadErrorMode(); }).join();
  EXPECT_EQ(0u, otherThread);

  // The last value mixes a known bit with an unknown one: the call is refused as a whole.
  for (DWORD bad : {DWORD(SEM_NOALIGNMENTFAULTEXCEPT), DWORD(0x10), DWORD(SEM_FAILCRITICALERRORS | 0x100)}) {
    SetLastError(0);
    EXPECT_FALSE(SetThreadErrorMode(bad, &old)) << bad;
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
  }
  // The refused calls changed nothing; a null old-mode pointer is fine.
  ASSERT_TRUE(SetThreadErrorMode(0, nullptr));
  EXPECT_EQ(0u, GetThreadErrorMode());
}
