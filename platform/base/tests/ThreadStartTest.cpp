// The start hook runs first on every new thread of the program, whoever
// starts it, while it is set; under ThreadSanitizer, whose runtime starts the
// threads, it runs on none.
#include <gtest/gtest.h>

#include <pthread.h>

#include <thread>

#include "platform/base/threadstart.h"

namespace {

thread_local bool t_hookRan = false;

void MarkThread() { t_hookRan = true; }

void* ReportHook(void* ran) {
  *static_cast<bool*>(ran) = t_hookRan;
  return nullptr;
}

TEST(ThreadStart, EveryNewThreadRunsTheHookFirstWhileItIsSet) {
  struct Case {
    qmv::platform::ThreadStartHook hook;
    bool ran;
  };
  const Case cases[] = {{&MarkThread, qmv::platform::kThreadStartHookRuns}, {nullptr, false}};
  for (const Case& c : cases) {
    qmv::platform::SetThreadStartHook(c.hook);
    bool onStandardThread = !c.ran;
    std::thread([&] { onStandardThread = t_hookRan; }).join();
    EXPECT_EQ(onStandardThread, c.ran);
    bool onPosixThread = !c.ran;
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, &ReportHook, &onPosixThread), 0);
    pthread_join(thread, nullptr);
    EXPECT_EQ(onPosixThread, c.ran);
  }
  EXPECT_FALSE(t_hookRan);  // the thread that set it is not a new one
}

}  // namespace
