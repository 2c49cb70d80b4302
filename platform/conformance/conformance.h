// The conformance tests: plain Win32 C++ that builds against this layer's
// headers and, with mingw-w64, against Windows' own, to run under Wine. Each
// test checks documented behaviour; a disagreement between the two runs
// points at a fault in one of them. Where Wine and the documentation
// disagree, the documentation holds and the test says so.
#pragma once

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <ole2.h>
#else
#include "platform/com/ole2.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"
#include "platform/user/winuser.h"
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

struct ConformanceTest {
  const char* name;
  void (*run)();
};

// Every test registers itself; the runner picks them by name.
std::vector<ConformanceTest>& ConformanceTests();
struct ConformanceRegistrar {
  ConformanceRegistrar(const char* name, void (*run)()) { ConformanceTests().push_back({name, run}); }
};

extern int g_conformanceFailures;

#define CONFORMANCE_TEST(name)                               \
  static void name();                                        \
  static ConformanceRegistrar name##_registrar(#name, name); \
  static void name()

#define CHECK(condition)                                                    \
  do {                                                                      \
    if (!(condition)) {                                                     \
      std::printf("  %s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
      ++g_conformanceFailures;                                              \
    }                                                                       \
  } while (0)

#define CHECK_EQ(actual, expected)                                                                                   \
  do {                                                                                                               \
    long long a_ = static_cast<long long>(actual), e_ = static_cast<long long>(expected);                            \
    if (a_ != e_) {                                                                                                  \
      std::printf("  %s:%d: failed: %s is %lld (0x%llx), expected %lld (0x%llx)\n", __FILE__, __LINE__, #actual, a_, \
                  a_, e_, e_);                                                                                       \
      ++g_conformanceFailures;                                                                                       \
    }                                                                                                                \
  } while (0)

// A window class whose procedure records the messages its windows get.
struct SeenMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};
extern std::vector<SeenMessage> g_seen;
// The answer for one message instead of DefWindowProcW's, when set.
extern LRESULT (*g_answer)(HWND, UINT, WPARAM, LPARAM, bool* handled);
const wchar_t* RecordingClass();
HWND CreateRecorded(DWORD style, int x, int y, int cx, int cy, HWND parent = nullptr, DWORD exStyle = 0);
// The recorded messages of one window (all when null) among those listed.
std::vector<UINT> SeenOf(HWND hwnd, const std::vector<UINT>& only);
void Pump();
// Whether Windows here is Wine, for the few places where Wine and the
// documentation differ.
bool UnderWine();
