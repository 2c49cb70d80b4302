// Page protection changes and instruction-cache flushes: a table entry of a
// class's virtual functions replaced and given back, and the failures.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/errors.h"
#include "platform/threads/memoryapi.h"
#include "platform/threads/processthreadsapi.h"

namespace {

struct IValue {
  virtual int Value() = 0;
  virtual ~IValue() = default;
};

struct CValue : IValue {
  int Value() override { return 1; }
};

int ReplacedValue(IValue*) { return 2; }

__attribute__((noinline)) int CallValue(IValue* object) { return object->Value(); }

TEST(VirtualProtect, ReplacesAnEntryOfAReadOnlyFunctionTable) {
  CValue object;
  void** table = *reinterpret_cast<void***>(static_cast<IValue*>(&object));
  ASSERT_EQ(1, CallValue(&object));

  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(table, sizeof(void*), PAGE_EXECUTE_WRITECOPY, &old));
  EXPECT_EQ(DWORD(PAGE_READONLY), old);
  void* saved = table[0];
  table[0] = reinterpret_cast<void*>(&ReplacedValue);
  EXPECT_TRUE(FlushInstructionCache(GetCurrentProcess(), table, sizeof(void*)));
  DWORD during = 0;
  ASSERT_TRUE(VirtualProtect(table, sizeof(void*), old, &during));
  EXPECT_EQ(DWORD(PAGE_EXECUTE_READWRITE), during);
  EXPECT_EQ(2, CallValue(&object));

  ASSERT_TRUE(VirtualProtect(table, sizeof(void*), PAGE_READWRITE, &during));
  table[0] = saved;
  ASSERT_TRUE(VirtualProtect(table, sizeof(void*), old, &during));
  EXPECT_EQ(1, CallValue(&object));
}

TEST(VirtualProtect, ReportsTheFormerProtectionAndRefusesBadCalls) {
  const long page = sysconf(_SC_PAGESIZE);
  void* mapped = mmap(nullptr, size_t(page) * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(MAP_FAILED, mapped);
  auto* bytes = static_cast<BYTE*>(mapped);
  DWORD old = 0;
  ASSERT_TRUE(VirtualProtect(bytes + 10, 20, PAGE_READONLY, &old));
  EXPECT_EQ(DWORD(PAGE_READWRITE), old);
  ASSERT_TRUE(VirtualProtect(bytes, 1, PAGE_READWRITE, &old));
  EXPECT_EQ(DWORD(PAGE_READONLY), old);
  bytes[0] = 7;  // writable again
  EXPECT_EQ(7, bytes[0]);

  // The first page of the address space is never mapped (the kernel keeps
  // at least it free), whatever else the process maps meanwhile.
  auto* unmapped = reinterpret_cast<BYTE*>(uintptr_t(16));
  struct {
    void* address;
    SIZE_T size;
    DWORD protect;
    PDWORD old;
    DWORD error;
  } const cases[] = {
      {bytes, 1, PAGE_READONLY, nullptr, ERROR_NOACCESS},
      {bytes, 1, 0x3, &old, ERROR_INVALID_PARAMETER},
      {bytes, 0, PAGE_READONLY, &old, ERROR_INVALID_PARAMETER},
      {unmapped, 1, PAGE_READONLY, &old, ERROR_INVALID_ADDRESS},
      {unmapped, SIZE_T(page) * 4, PAGE_READWRITE, &old, ERROR_INVALID_ADDRESS},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_FALSE(VirtualProtect(c.address, c.size, c.protect, c.old)) << c.error;
    EXPECT_EQ(c.error, GetLastError());
  }
  // A range that runs past its mapping into a hole: another thread's
  // allocation may map the hole meanwhile (the sanitizers' allocators map
  // memory), and then there is nothing to ask.
  munmap(bytes + page, size_t(page));
  const auto holeIsUnmapped = [&] { return msync(bytes + page, size_t(page), MS_ASYNC) != 0 && errno == ENOMEM; };
  if (holeIsUnmapped()) {
    SetLastError(0);
    const BOOL done = VirtualProtect(bytes, SIZE_T(page) + 1, PAGE_READONLY, &old);
    if (holeIsUnmapped()) {
      EXPECT_FALSE(done);
      EXPECT_EQ(DWORD(ERROR_INVALID_ADDRESS), GetLastError());
    }
  }
  // A failed call left the first page as it was.
  bytes[1] = 9;
  EXPECT_EQ(9, bytes[1]);
  munmap(bytes, size_t(page));
}

}  // namespace
