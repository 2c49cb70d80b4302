#include <gtest/gtest.h>

#include "platform/base/handles.h"

namespace {

struct Probe : qmv::platform::KernelObject {
  explicit Probe(int* destroyed) : destroyed(destroyed) {}
  ~Probe() override { ++*destroyed; }
  const char* KindName() const override { return "probe"; }
  int* destroyed;
};

struct Other : qmv::platform::KernelObject {
  const char* KindName() const override { return "other"; }
};

}  // namespace

TEST(Handles, CloseReleasesTheObjectOnceItsLastHandleIsClosed) {
  int destroyed = 0;
  HANDLE h = qmv::platform::InsertHandle(std::make_shared<Probe>(&destroyed));
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(h) % 4, 0u);

  HANDLE dup = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &dup, 0, FALSE, DUPLICATE_SAME_ACCESS));
  EXPECT_NE(dup, h);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(destroyed, 0);
  EXPECT_TRUE(CloseHandle(dup));
  EXPECT_EQ(destroyed, 1);
}

TEST(Handles, ClosingAnUnknownOrClosedHandleFailsWithInvalidHandle) {
  int destroyed = 0;
  HANDLE h = qmv::platform::InsertHandle(std::make_shared<Probe>(&destroyed));
  ASSERT_TRUE(CloseHandle(h));
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CloseHandle(nullptr));
}

TEST(Handles, LookupByTheWrongKindFails) {
  HANDLE h = qmv::platform::InsertHandle(std::make_shared<Other>());
  int destroyed = 0;
  EXPECT_NE(qmv::platform::LookupHandleAs<Other>(h), nullptr);
  SetLastError(0);
  EXPECT_EQ(qmv::platform::LookupHandleAs<Probe>(h), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  (void)destroyed;
  CloseHandle(h);
}
