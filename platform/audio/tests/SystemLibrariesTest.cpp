// The small system libraries of the audio area: avrt.dll (MMCSS) and
// dsound.dll (device enumeration), reached by name as callers reach them.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "AudioTestSupport.h"
#include "platform/audio/avrt.h"
#include "platform/audio/dsound.h"
#include "platform/modules/libloaderapi.h"
#include "platform/threads/processthreadsapi.h"

namespace {

using SetFn = HANDLE(WINAPI*)(LPCWSTR, LPDWORD);
using RevertFn = BOOL(WINAPI*)(HANDLE);
using EnumerateFn = HRESULT(WINAPI*)(LPDSENUMCALLBACKW, LPVOID);

TEST(SystemLibrariesTest, AvrtRegistersKnownTasksAndRecordsThem) {
  // Clears a setting that may come from the caller's environment, since it would change the
  // scheduling checked below.
  unsetenv("QMV_MMCSS_REALTIME");
  HMODULE avrt = LoadLibraryW(L"avrt.dll");
  ASSERT_NE(avrt, nullptr);
  auto set = reinterpret_cast<SetFn>(GetProcAddress(avrt, "AvSetMmThreadCharacteristicsW"));
  auto revert = reinterpret_cast<RevertFn>(GetProcAddress(avrt, "AvRevertMmThreadCharacteristics"));
  ASSERT_TRUE(set && revert);

  DWORD index = 0;
  // Lower case on purpose: the name is matched without regard to case, and the record shows the
  // task's own spelling.
  HANDLE task = set(L"pro audio", &index);
  ASSERT_NE(task, nullptr);
  EXPECT_NE(index, 0u);
  auto registrations = qmv::platform::audio::MmcssRegistrations();
  // Expects an otherwise empty list, so a registration left behind by an earlier test would break
  // this count.
  ASSERT_EQ(registrations.size(), 1u);
  EXPECT_EQ(registrations[0].threadId, GetCurrentThreadId());
  EXPECT_EQ(registrations[0].task, L"Pro Audio");
  // Without being asked for it the thread keeps ordinary scheduling.
  EXPECT_FALSE(registrations[0].realtime);
  int policy = -1;
  sched_param param{};
  pthread_getschedparam(pthread_self(), &policy, &param);
  EXPECT_EQ(policy, SCHED_OTHER);

  EXPECT_TRUE(revert(task));
  EXPECT_TRUE(qmv::platform::audio::MmcssRegistrations().empty());
  // A handle is good for one revert; using it again fails with an invalid handle error.
  EXPECT_FALSE(revert(task));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  index = 0;
  EXPECT_EQ(set(L"Karaoke", &index), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_TASK_NAME));
  EXPECT_EQ(set(L"Audio", nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(SystemLibrariesTest, AvrtGivesRealTimeSchedulingOnlyWhenAskedAndRestoresIt) {
  // Set before the thread starts and removed after it has ended, so the worker sees it and later
  // tests do not.
  setenv("QMV_MMCSS_REALTIME", "1", 1);
  // On its own thread, so that a machine that grants the request does not
  // leave the test's main thread real-time.
  std::thread worker([] {
    DWORD index = 0;
    HANDLE task = AvSetMmThreadCharacteristicsW(L"Pro Audio", &index);
    // A failed ASSERT leaves only the lambda, so the thread is still joined and the variable still
    // removed.
    ASSERT_NE(task, nullptr);
    auto registrations = qmv::platform::audio::MmcssRegistrations();
    ASSERT_EQ(registrations.size(), 1u);
    int policy = -1;
    sched_param param{};
    pthread_getschedparam(pthread_self(), &policy, &param);
    // Whether the machine allows it or not, the record tells the truth.
    EXPECT_EQ(registrations[0].realtime, policy == SCHED_FIFO);
    EXPECT_TRUE(AvRevertMmThreadCharacteristics(task));
    pthread_getschedparam(pthread_self(), &policy, &param);
    EXPECT_EQ(policy, SCHED_OTHER);
  });
  worker.join();
  unsetenv("QMV_MMCSS_REALTIME");
}

// The GUID is kept beside a flag because the primary device is reported with a null pointer, which
// a zero GUID alone would not tell apart.
struct Listed {
  bool hasGuid;
  GUID guid;
  std::wstring description, module;
};

// Copies the GUID and the strings into the caller's list, so the entries do not depend on the
// callback's pointers. Returning TRUE asks for the next device.
BOOL CALLBACK Collect(LPGUID guid, LPCWSTR description, LPCWSTR module, LPVOID context) {
  auto* list = static_cast<std::vector<Listed>*>(context);
  list->push_back({guid != nullptr, guid ? *guid : GUID{}, description, module});
  return TRUE;
}

// Counts its calls through the context pointer and returns FALSE to end the enumeration.
BOOL CALLBACK StopAtFirst(LPGUID, LPCWSTR, LPCWSTR, LPVOID context) {
  ++*static_cast<int*>(context);
  return FALSE;
}

TEST(SystemLibrariesTest, DirectSoundListsThePrimaryDeviceFirstThenActiveEndpoints) {
  qmv::audiotest::UseDescription(
      "[endpoint]\nid = dev-a\nname = Alpha\nclock = fast\n"
      "[endpoint]\nid = dev-b\nname = Beta\nclock = fast\ndefault = 1\n"
      "[endpoint]\nid = dev-c\nname = Gone\nstate = disabled\n");
  HMODULE dsound = LoadLibraryW(L"dsound.dll");
  ASSERT_NE(dsound, nullptr);
  auto enumerate = reinterpret_cast<EnumerateFn>(GetProcAddress(dsound, "DirectSoundEnumerateW"));
  ASSERT_NE(enumerate, nullptr);
  std::vector<Listed> list;
  ASSERT_EQ(enumerate(Collect, &list), DS_OK);
  // The primary entry plus two active endpoints; the disabled one is left out. Beta is the default
  // device but still follows Alpha, in the order of the description.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_FALSE(list[0].hasGuid);
  EXPECT_EQ(list[0].description, L"Primary Sound Driver");
  EXPECT_EQ(list[1].description, L"Alpha");
  // The module field carries the endpoint's id.
  EXPECT_EQ(list[1].module, L"dev-a");
  EXPECT_EQ(list[2].description, L"Beta");
  EXPECT_TRUE(list[1].hasGuid && list[2].hasGuid);
  EXPECT_FALSE(IsEqualGUID(list[1].guid, list[2].guid));
  // One endpoint keeps its GUID.
  std::vector<Listed> again;
  enumerate(Collect, &again);
  EXPECT_TRUE(IsEqualGUID(again[1].guid, list[1].guid));

  int calls = 0;
  // Stopping early counts as success, whereas a missing callback is an invalid argument.
  EXPECT_EQ(enumerate(StopAtFirst, &calls), DS_OK);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(enumerate(nullptr, nullptr), E_INVALIDARG);
}

}  // namespace
