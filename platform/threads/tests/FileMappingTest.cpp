// Sections backed by the paging file: named ones shared within and between
// processes, zero-filled, and gone with their last handle and view.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/base/utf.h"
#include "platform/threads/memoryapi.h"
#include "platform/threads/synchapi.h"
#include "platform/threads/tests/ChildProcess.h"
#include "platform/threads/tests/TestHandles.h"

using qmv::threads_test::ChildProcess;
using qmv::threads_test::Handle;

namespace {

// Named sections are visible to other processes, so the process id keeps test runs going on at the
// same time from sharing one.
std::string UniqueName(const char* what) {
  return std::string("qmv-test-section-") + what + "-" + std::to_string(getpid());
}

// The high half of the size is 0, so `bytes` is the full size. INVALID_HANDLE_VALUE asks for
// memory backed by the paging file.
HANDLE CreateSection(const std::wstring& name, DWORD bytes, DWORD protect = PAGE_READWRITE) {
  return CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, protect, 0, bytes, name.c_str());
}

bool AllZero(const BYTE* data, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) {
    if (data[i] != 0) return false;
  }
  return true;
}

TEST(FileMapping, NamedSectionIsSharedZeroFilledAndGoneWithItsLastHandleAndView) {
  const std::wstring name = qmv::platform::Utf8ToWide(UniqueName("local"));
  const std::wstring local = L"Local\\" + name, global = L"Global\\" + name;
  // 376872 is 92 pages of 4096 bytes plus 40, so the size does not end on a page boundary.
  Handle first(CreateSection(local, 376872));
  ASSERT_TRUE(first);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // A byte count of 0 maps from the offset to the end of the section.
  auto* view = static_cast<BYTE*>(MapViewOfFile(first, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(AllZero(view, 376872));
  // "tail" with its NUL fills the last 5 bytes, 376867 to 376871.
  std::memcpy(view + 376872 - 5, "tail", 5);

  // The Global\ name is the same place; an existing section keeps its size.
  Handle second(CreateSection(global, 16));
  ASSERT_TRUE(second);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  auto* other = static_cast<BYTE*>(MapViewOfFile(second, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(other, nullptr);
  // Had the second call's 16 bytes been applied, this offset would lie far outside the section.
  EXPECT_STREQ(reinterpret_cast<const char*>(other + 376872 - 5), "tail");
  view[0] = 0x5A;
  EXPECT_EQ(other[0], 0x5A) << "one memory, not a copy";
  EXPECT_TRUE(UnmapViewOfFile(other));

  // A view keeps the section alive after every handle is closed.
  first.Reset();
  // From here `view` alone keeps the section, yet its name can still be opened.
  second.Reset();
  Handle opened(OpenFileMappingW(FILE_MAP_READ, FALSE, local.c_str()));
  ASSERT_TRUE(opened);
  // This handle has to go as well, or the name would outlive the view unmapped below.
  opened.Reset();
  EXPECT_EQ(view[0], 0x5A);
  EXPECT_TRUE(UnmapViewOfFile(view));

  EXPECT_EQ(OpenFileMappingW(FILE_MAP_READ, FALSE, local.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  Handle fresh(CreateSection(local, 4096));
  ASSERT_TRUE(fresh);
  // Success instead of ERROR_ALREADY_EXISTS shows that a new section was made under the old name.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  auto* again = static_cast<BYTE*>(MapViewOfFile(fresh, FILE_MAP_READ, 0, 0, 4096));
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(AllZero(again, 4096)) << "a section made anew starts from zeros";
  EXPECT_TRUE(UnmapViewOfFile(again));
}

TEST(FileMapping, RefusalsAnswerWindowsErrors) {
  const std::wstring name = qmv::platform::Utf8ToWide(UniqueName("errors"));
  Handle section(CreateSection(name, 100000));
  ASSERT_TRUE(section);
  Handle readOnly(OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str()));
  ASSERT_TRUE(readOnly);
  Handle mutex(CreateMutexW(nullptr, FALSE, (name + L"-mutex").c_str()));
  ASSERT_TRUE(mutex);
  // Despite its name this is an event. The case needs a valid handle other than
  // INVALID_HANDLE_VALUE, to show that sections over a handle are refused.
  Handle file(CreateEventW(nullptr, FALSE, FALSE, nullptr));

  // The calls are stored as lambdas so that each runs inside the loop, directly before its error
  // is read.
  struct Case {
    const char* what;
    std::function<HANDLE()> call;
    DWORD error;
  } creations[] = {
      {"no size", [&] { return CreateSection(name + L"-empty", 0); }, ERROR_INVALID_PARAMETER},
      {"no access", [&] { return CreateSection(name + L"-none", 16, PAGE_NOACCESS); }, ERROR_INVALID_PARAMETER},
      {"a file handle", [&] { return CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 16, nullptr); },
       ERROR_NOT_SUPPORTED},
      {"a mutex's name", [&] { return CreateSection(name + L"-mutex", 16); }, ERROR_INVALID_HANDLE},
      {"an unknown name", [&] { return OpenFileMappingW(FILE_MAP_READ, FALSE, (name + L"-unknown").c_str()); },
       ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : creations) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
  }

  struct View {
    const char* what;
    HANDLE section;
    DWORD access, offset;
    SIZE_T bytes;
    DWORD error;
  } views[] = {
      {"an offset off the allocation granularity", section, FILE_MAP_READ, 4096, 0, ERROR_MAPPED_ALIGNMENT},
      {"more bytes than the section has", section, FILE_MAP_READ, 0, 100001, ERROR_ACCESS_DENIED},
      {"an offset beyond the section", section, FILE_MAP_READ, 131072, 0, ERROR_ACCESS_DENIED},
      {"writing through a read-only handle", readOnly, FILE_MAP_WRITE, 0, 0, ERROR_ACCESS_DENIED},
      {"a handle that is no section", mutex, FILE_MAP_READ, 0, 0, ERROR_INVALID_HANDLE},
  };
  // The numbers isolate one cause each for a section of 100000 bytes. 4096 is no multiple of the
  // 65536-byte granularity; 131072 is two granules, so it is aligned and fails only for lying past
  // the end; 100001 is one byte too many.
  for (const View& v : views) {
    SCOPED_TRACE(v.what);
    EXPECT_EQ(MapViewOfFile(v.section, v.access, 0, v.offset, v.bytes), nullptr);
    EXPECT_EQ(GetLastError(), v.error);
  }
  // The second granule is a view of its own.
  auto* whole = static_cast<BYTE*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0));
  // Maps the rest from 65536, which is 100000 - 65536 = 34464 bytes. The read-only handle is
  // enough for a read view.
  auto* tail = static_cast<BYTE*>(MapViewOfFile(readOnly, FILE_MAP_READ, 0, 65536, 0));
  ASSERT_NE(whole, nullptr);
  ASSERT_NE(tail, nullptr);
  // Byte 65543 of the section is byte 7 of the second view.
  whole[65536 + 7] = 0x42;
  EXPECT_EQ(tail[7], 0x42);
  EXPECT_TRUE(UnmapViewOfFile(tail));
  EXPECT_TRUE(UnmapViewOfFile(whole));
  // The address is only passed on, not read: a view that is already gone must be refused.
  EXPECT_FALSE(UnmapViewOfFile(whole));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
}

TEST(FileMapping, UnnamedSectionIsSharedByItsViews) {
  Handle section(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, nullptr));
  ASSERT_TRUE(section);
  auto* a = static_cast<BYTE*>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  // An explicit count equal to the section's size is accepted like the 0 used for `a`.
  auto* b = static_cast<BYTE*>(MapViewOfFile(section, FILE_MAP_READ, 0, 0, 8192));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(AllZero(b, 8192));
  a[8191] = 9;
  EXPECT_EQ(b[8191], 9);
  section.Reset();
  EXPECT_EQ(b[8191], 9) << "views outlive the handle";
  EXPECT_TRUE(UnmapViewOfFile(a));
  EXPECT_TRUE(UnmapViewOfFile(b));
}

TEST(FileMappingAcrossProcesses, SecondProcessSharesTheSectionByName) {
  const std::string name = UniqueName("shared");
  const std::wstring local = L"Local\\" + qmv::platform::Utf8ToWide(name);
  // The role receives the UTF-8 name with its prefix, so both processes ask for the same section.
  ChildProcess child("section", "Local\\" + name);
  // The child answers with its last error after "ok": 0 means newly created, where an existing
  // section would give ERROR_ALREADY_EXISTS.
  ASSERT_EQ(child.Ask("create 376872"), "ok 0");
  ASSERT_EQ(child.Ask("map"), "ok");
  // Five bytes go to 376860 to 376864, near the end of the section, so sharing is checked beyond
  // the first pages.
  ASSERT_EQ(child.Ask("write 376860 0102030405"), "ok");

  Handle section(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, local.c_str()));
  ASSERT_TRUE(section);
  auto* view = static_cast<BYTE*>(MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(std::memcmp(view + 376860, "\x01\x02\x03\x04\x05", 5), 0);
  EXPECT_TRUE(AllZero(view, 376860));
  view[100] = 0xAB;
  // Offsets 99 to 101 are read, and the zeros on both sides show that only byte 100 changed.
  EXPECT_EQ(child.Ask("read 99 3"), "00ab00");

  // The child lets go; our handle and view keep the section.
  EXPECT_EQ(child.Ask("unmap"), "1");
  // The child now has neither view nor handle, so its "open" below succeeds only through what this
  // process holds.
  EXPECT_EQ(child.Ask("close"), "1");
  EXPECT_EQ(child.Ask("open"), "ok 0");
  EXPECT_EQ(child.Ask("map"), "ok");
  EXPECT_EQ(child.Ask("read 100 1"), "ab");
  EXPECT_EQ(child.Ask("unmap"), "1");
  EXPECT_EQ(child.Ask("close"), "1");

  // Once we let go too, the name is free and a new section starts from zeros.
  EXPECT_TRUE(UnmapViewOfFile(view));
  // The child already unmapped and closed, so this is the last reference to the section.
  section.Reset();
  EXPECT_EQ(child.Ask("open"), "fail " + std::to_string(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(child.Ask("create 4096"), "ok 0");
  EXPECT_EQ(child.Ask("map"), "ok");
  // A leftover of the old section would show at the start as other than zeros only if bytes 0 to 3
  // had been written; here they check that the new mapping reads as zeros.
  EXPECT_EQ(child.Ask("read 0 4"), "00000000");
}

}  // namespace
