/*
 * Checks the handle table: objects go in as shared pointers, come back by kind and are destroyed
 * when the last owner lets go. An owner is either an open handle or a pointer a lookup returned.
 * The test objects count their own destruction, which lets each test see the exact step at which
 * the last owner went away.
 */
#include <gtest/gtest.h>

#include "platform/base/handles.h"

namespace {

// The counter belongs to the test and must outlive the object, whose destructor writes through the
// pointer.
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
  // Windows handle values are multiples of four, which leaves the two low bits free for callers.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(h) % 4, 0u);

  HANDLE dup = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &dup, 0, FALSE, DUPLICATE_SAME_ACCESS));
  // A duplicate is a handle of its own to the same object, so each of the two needs its own
  // CloseHandle: the count stays 0 after the first and reaches 1 after the second.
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
  // The handle is valid but holds an Other; a wrong kind is reported just like an unknown handle.
  EXPECT_EQ(qmv::platform::LookupHandleAs<Probe>(h), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  (void)destroyed;
  CloseHandle(h);
}

namespace {

struct Base : qmv::platform::KernelObject {
  const char* KindName() const override { return "base"; }
};

struct Derived final : Base {
  explicit Derived(int* destroyed) : destroyed(destroyed) {}
  ~Derived() override { ++*destroyed; }
  const char* KindName() const override { return "derived"; }
  int* destroyed;
};

}  // namespace

TEST(Handles, LookupFindsTheObjectByItsOwnKindOrABaseAndKeepsItAlive) {
  struct Case {
    const char* name;
    bool derived;     // the handle's object is a Derived (else a plain Base)
    bool asDerived;   // looked up as Derived (else as Base)
    bool found;
  } cases[] = {
      {"own kind", true, true, true},
      {"base of its kind", true, false, true},
      {"base looked up as its own kind", false, false, true},
      {"base looked up as a derived kind", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int destroyed = 0;
    // Both arms become a shared_ptr<Base>, so the object's real type is known only at run time, as
    // the lookup has to find it.
    std::shared_ptr<Base> object = c.derived ? std::make_shared<Derived>(&destroyed) : std::make_shared<Base>();
    // Taken before the move below, which leaves `object` null and the table as the only owner.
    Base* const raw = object.get();
    HANDLE h = qmv::platform::InsertHandle(std::move(object));
    SetLastError(0);
    std::shared_ptr<qmv::platform::KernelObject> found;
    if (c.asDerived)
      found = qmv::platform::LookupHandleAs<Derived>(h);
    else
      found = qmv::platform::LookupHandleAs<Base>(h);
    EXPECT_EQ(found != nullptr, c.found);
    if (c.found) {
      EXPECT_EQ(found.get(), static_cast<qmv::platform::KernelObject*>(raw));
      // A lookup that succeeds leaves the last error as it was.
      EXPECT_EQ(GetLastError(), 0u);
    } else {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
    // What a lookup returned outlives the handle.
    ASSERT_TRUE(CloseHandle(h));
    // Holds in the failed lookup as well, since the object there is a plain Base, which counts
    // nothing.
    EXPECT_EQ(destroyed, 0);
    if (found) {
      EXPECT_STREQ(found->KindName(), c.derived ? "derived" : "base");
    }
    found.reset();
    // With the handle closed and `object` moved away, `found` was the last owner, so a Derived
    // goes exactly here.
    EXPECT_EQ(destroyed, c.derived ? 1 : 0);
  }
}
