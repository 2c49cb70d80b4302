// Runs the conformance tests named on the command line (all without names)
// and prints one line per test and "N passed, N failed" at the end.
#include <algorithm>

#include "platform/conformance/conformance.h"

// Only grows during a run: main compares it before and after a test, so going from 3 to 5 counts
// as one failed test.
int g_conformanceFailures = 0;
std::vector<SeenMessage> g_seen;
// Lets a test answer messages itself. The returned value counts only if the hook sets the bool;
// otherwise DefWindowProcW answers.
LRESULT (*g_answer)(HWND, UINT, WPARAM, LPARAM, bool*) = nullptr;

// The list is built on the first call, so static initialisers in other files can use it whatever
// order they run in.
std::vector<ConformanceTest>& ConformanceTests() {
  static std::vector<ConformanceTest> tests;
  return tests;
}

static LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Recorded before any answer, so messages sent while this one is handled come later in the list,
  // and refused ones are still in it.
  g_seen.push_back(SeenMessage{hwnd, msg, wParam, lParam});
  if (g_answer) {
    bool handled = false;
    LRESULT result = g_answer(hwnd, msg, wParam, lParam, &handled);
    if (handled) return result;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

const wchar_t* RecordingClass() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW wc;
    std::memset(&wc, 0, sizeof wc);
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = L"ConformanceRecorder";
    RegisterClassExW(&wc);
    registered = true;
  }
  return L"ConformanceRecorder";
}

HWND CreateRecorded(DWORD style, int x, int y, int cx, int cy, HWND parent, DWORD exStyle) {
  return CreateWindowExW(exStyle, RecordingClass(), L"conformance", style, x, y, cx, cy, parent, nullptr, nullptr,
                         nullptr);
}

// Keeps arrival order and repeats. A null hwnd matches every window, which helps when creation
// failed and left no handle; an empty list matches every message.
std::vector<UINT> SeenOf(HWND hwnd, const std::vector<UINT>& only) {
  std::vector<UINT> out;
  for (const SeenMessage& s : g_seen) {
    if (hwnd && s.hwnd != hwnd) continue;
    if (!only.empty() && std::find(only.begin(), only.end(), s.msg) == only.end()) continue;
    out.push_back(s.msg);
  }
  return out;
}

bool UnderWine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports this function; Windows' own does not.
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

void Pump() {
  MSG msg;
  // Returns once the queue is empty instead of waiting for more.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

int main(int argc, char** argv) {
  // Started by a shell test: the exit code tells how the command line split.
  if (argc >= 2 && std::strcmp(argv[1], "--child-exit") == 0) return 40 + (argc - 2);
  int passed = 0, failed = 0;
  for (const ConformanceTest& test : ConformanceTests()) {
    bool wanted = argc < 2;
    for (int i = 1; i < argc; ++i) wanted |= std::strcmp(argv[i], test.name) == 0;
    if (!wanted) continue;
    // Messages and hook left by the previous test must not reach this one.
    g_seen.clear();
    g_answer = nullptr;
    int before = g_conformanceFailures;
    test.run();
    bool ok = g_conformanceFailures == before;
    std::printf("%s %s\n", ok ? "PASS" : "FAIL", test.name);
    (ok ? passed : failed)++;
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed ? 1 : 0;
}
