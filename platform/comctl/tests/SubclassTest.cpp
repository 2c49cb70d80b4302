// Window subclassing: the chain's order, reference data, removal during a
// call, re-entry, and the window's own procedure given back.
#include <gtest/gtest.h>

#include <string>

#include "platform/comctl/commctrl.h"

namespace {

constexpr UINT kProbe = WM_APP + 1;
std::string g_trace;

LRESULT CALLBACK Original(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == kProbe) {
    g_trace += "O";
    return 100;
  }
  return DefWindowProcW(h, msg, w, l);
}

LRESULT CALLBACK Tracer(HWND h, UINT msg, WPARAM w, LPARAM l, UINT_PTR id, DWORD_PTR ref) {
  if (msg != kProbe) return DefSubclassProc(h, msg, w, l);
  g_trace += static_cast<char>('A' + id);
  if (ref == 1) return 7;  // answers itself
  if (ref == 2) RemoveWindowSubclass(h, &Tracer, id);
  if (ref == 3 && w == 0) {
    // Re-entry: the nested message starts again at the top of the chain.
    g_trace += "(";
    SendMessageW(h, kProbe, 1, 0);
    g_trace += ")";
  }
  return DefSubclassProc(h, msg, w, l) + 1;
}

HWND Window() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Original;
    wc.lpszClassName = L"QmvSubclassed";
    return RegisterClassExW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return CreateWindowExW(0, L"QmvSubclassed", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

TEST(Subclass, LastSetIsCalledFirstAndEachPassesDown) {
  HWND hwnd = Window();
  ASSERT_TRUE(SetWindowSubclass(hwnd, &Tracer, 0, 0));
  ASSERT_TRUE(SetWindowSubclass(hwnd, &Tracer, 1, 0));
  ASSERT_TRUE(SetWindowSubclass(hwnd, &Tracer, 2, 0));
  g_trace.clear();
  EXPECT_EQ(SendMessageW(hwnd, kProbe, 0, 0), 103);  // each adds one on the way back
  EXPECT_EQ(g_trace, "CBAO");

  // Setting an existing subclass again only changes its data: B now answers itself.
  ASSERT_TRUE(SetWindowSubclass(hwnd, &Tracer, 1, 1));
  DWORD_PTR ref = 0;
  ASSERT_TRUE(GetWindowSubclass(hwnd, &Tracer, 1, &ref));
  EXPECT_EQ(ref, 1u);
  g_trace.clear();
  EXPECT_EQ(SendMessageW(hwnd, kProbe, 0, 0), 8);
  EXPECT_EQ(g_trace, "CB");

  EXPECT_TRUE(RemoveWindowSubclass(hwnd, &Tracer, 1));
  EXPECT_FALSE(RemoveWindowSubclass(hwnd, &Tracer, 1));
  EXPECT_FALSE(GetWindowSubclass(hwnd, &Tracer, 1, &ref));
  EXPECT_EQ(ref, 0u);
  g_trace.clear();
  EXPECT_EQ(SendMessageW(hwnd, kProbe, 0, 0), 102);
  EXPECT_EQ(g_trace, "CAO");

  EXPECT_TRUE(RemoveWindowSubclass(hwnd, &Tracer, 0));
  EXPECT_TRUE(RemoveWindowSubclass(hwnd, &Tracer, 2));
  // The last one gone: the window's own procedure is back.
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&Original));
  DestroyWindow(hwnd);
}

// A procedure set over the chain keeps the chain's entry point as the one to
// call next; removing the last subclass must not cut the window's own
// procedure off from it.
WNDPROC g_below = nullptr;
LRESULT CALLBACK OnTop(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == kProbe) g_trace += "T";
  return CallWindowProcW(g_below, h, msg, w, l);
}

TEST(Subclass, RemovingTheLastSubclassUnderAnotherProcedureKeepsTheWindowsOwn) {
  HWND hwnd = Window();
  ASSERT_TRUE(SetWindowSubclass(hwnd, &Tracer, 0, 0));
  g_below = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&OnTop)));
  ASSERT_NE(g_below, nullptr);
  EXPECT_TRUE(RemoveWindowSubclass(hwnd, &Tracer, 0));
  g_trace.clear();
  EXPECT_EQ(SendMessageW(hwnd, kProbe, 0, 0), 100);
  EXPECT_EQ(g_trace, "TO");
  // A new subclass joins the kept chain.
  ASSERT_TRUE(SetWindowSubclass(hwnd, &Tracer, 1, 0));
  g_trace.clear();
  EXPECT_EQ(SendMessageW(hwnd, kProbe, 0, 0), 101);
  EXPECT_EQ(g_trace, "TBO");
  DestroyWindow(hwnd);
  EXPECT_FALSE(GetWindowSubclass(hwnd, &Tracer, 1, nullptr));
}

TEST(Subclass, RemovalDuringACallAndReentryKeepTheChain) {
  HWND hwnd = Window();
  ASSERT_TRUE(SetWindowSubclass(hwnd, &Tracer, 0, 0));
  ASSERT_TRUE(SetWindowSubclass(hwnd, &Tracer, 1, 2));  // removes itself while handling
  g_trace.clear();
  EXPECT_EQ(SendMessageW(hwnd, kProbe, 0, 0), 102);
  EXPECT_EQ(g_trace, "BAO");
  g_trace.clear();
  SendMessageW(hwnd, kProbe, 0, 0);
  EXPECT_EQ(g_trace, "AO");

  ASSERT_TRUE(SetWindowSubclass(hwnd, &Tracer, 3, 3));
  g_trace.clear();
  SendMessageW(hwnd, kProbe, 0, 0);
  EXPECT_EQ(g_trace, "D(DAO)AO");

  // Called outside a subclass procedure, DefSubclassProc goes to the window.
  g_trace.clear();
  EXPECT_EQ(DefSubclassProc(hwnd, kProbe, 0, 0), 100);
  EXPECT_EQ(g_trace, "O");
  DestroyWindow(hwnd);
  EXPECT_FALSE(GetWindowSubclass(hwnd, &Tracer, 0, nullptr));
  EXPECT_FALSE(SetWindowSubclass(hwnd, &Tracer, 0, 0));
}

}  // namespace
