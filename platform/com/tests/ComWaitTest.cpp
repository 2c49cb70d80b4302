/*
 * Tests CoWaitForMultipleHandles against events and an APC queued to the test's own thread. The
 * fixture gives each test two fresh events, and the tests signal them in a chosen order to check
 * the returned status and the reported index. No second thread is involved, so whatever should end
 * an infinite wait has to be set or queued before the call.
 */
#include <gtest/gtest.h>

#include "platform/com/objbase.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"

namespace {

class ComWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Manual-reset and initially unsignaled, so a wait that succeeds does not consume the signal
    // and later waits still see it.
    for (auto& event : m_events) event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  void TearDown() override {
    for (auto event : m_events) CloseHandle(event);
  }
  HANDLE m_events[2] = {};
};

TEST_F(ComWaitTest, ReportsWhichHandleEndedTheWait) {
  SetEvent(m_events[1]);
  // 99 can't be a valid index for two handles, so the check proves that the call wrote one.
  DWORD index = 99;
  EXPECT_EQ(CoWaitForMultipleHandles(0, INFINITE, 2, m_events, &index), S_OK);
  EXPECT_EQ(index, 1u);

  index = 99;
  // Event 1 is still set but event 0 is not; with a zero timeout the wait-for-all form reports a
  // pending call at once instead of blocking.
  EXPECT_EQ(CoWaitForMultipleHandles(COWAIT_WAITALL, 0, 2, m_events, &index), RPC_S_CALLPENDING);
  SetEvent(m_events[0]);
  EXPECT_EQ(CoWaitForMultipleHandles(COWAIT_WAITALL, 0, 2, m_events, &index), S_OK);
  EXPECT_EQ(index, 0u);
}

TEST_F(ComWaitTest, RefusesBadArguments) {
  DWORD index = 0;
  struct Case {
    DWORD flags;
    ULONG count;
    LPHANDLE handles;
    LPDWORD index;
    HRESULT expected;
  } cases[] = {
      {0, 0, m_events, &index, RPC_E_NO_SYNC},
      {0, 1, nullptr, &index, E_INVALIDARG},
      {0, 1, m_events, nullptr, E_INVALIDARG},
      {0x100, 1, m_events, &index, E_INVALIDARG},
  };
  for (const auto& c : cases) EXPECT_EQ(CoWaitForMultipleHandles(c.flags, 0, c.count, c.handles, c.index), c.expected);
}

void CALLBACK NoteApc(ULONG_PTR data) { *reinterpret_cast<bool*>(data) = true; }

TEST_F(ComWaitTest, AlertableWaitsEndForApcs) {
  bool ran = false;
  // An APC runs on its target thread only during an alertable wait. No event is set here, so this
  // APC is what ends the infinite wait below.
  ASSERT_NE(QueueUserAPC(&NoteApc, GetCurrentThread(), reinterpret_cast<ULONG_PTR>(&ran)), 0u);
  DWORD index = 0;
  EXPECT_EQ(CoWaitForMultipleHandles(COWAIT_ALERTABLE, INFINITE, 1, m_events, &index), S_OK);
  EXPECT_EQ(index, static_cast<DWORD>(WAIT_IO_COMPLETION));
  EXPECT_TRUE(ran);
}

}  // namespace
