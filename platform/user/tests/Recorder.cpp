/*
 * Feeds every message of the recorder window classes into a list that tests query afterwards. The
 * window procedure is a plain function, so it finds its recorder through g_current, which the
 * newest Recorder sets. Handle stores the message first, then lets the added handlers answer it.
 * One mutex guards both the messages and the handlers.
 */
#include "platform/user/tests/Recorder.h"

namespace qmv::testing {
namespace {

Recorder* g_current = nullptr;

LRESULT CALLBACK RecorderProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return g_current ? g_current->Handle(hwnd, msg, wParam, lParam) : DefWindowProcW(hwnd, msg, wParam, lParam);
}

void RegisterOnce() {
  // The static's initialiser runs once per process, so later recorders don't register the same
  // class names again.
  static bool done = [] {
    for (auto [name, style] : {std::pair{Recorder::kClass, 0u}, std::pair{Recorder::kDblClass, UINT(CS_DBLCLKS)}}) {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.style = style;
      wc.lpfnWndProc = RecorderProc;
      wc.cbWndExtra = 16;
      wc.lpszClassName = name;
      RegisterClassExW(&wc);
    }
    return true;
  }();
  (void)done;
}

}  // namespace

Recorder::Recorder() {
  RegisterOnce();
  g_current = this;
}

Recorder::~Recorder() {
  // A newer recorder may have taken over; it must stay current.
  if (g_current == this) g_current = nullptr;
}

Recorder& Recorder::Current() { return *g_current; }

HWND Recorder::Create(DWORD style, int x, int y, int cx, int cy, HWND parent, DWORD exStyle, const wchar_t* cls,
                      LONG_PTR id) {
  return CreateWindowExW(exStyle, cls, L"rec", style, x, y, cx, cy, parent, reinterpret_cast<HMENU>(id), nullptr,
                         nullptr);
}

// Forgets the messages only; handlers stay for the recorder's life.
void Recorder::Clear() {
  std::lock_guard guard(m_lock);
  m_seen.clear();
}

std::vector<Seen> Recorder::All() {
  std::lock_guard guard(m_lock);
  return m_seen;
}

std::vector<UINT> Recorder::Messages(HWND hwnd, std::vector<UINT> only) {
  std::lock_guard guard(m_lock);
  std::vector<UINT> out;
  for (const Seen& s : m_seen) {
    if (hwnd && s.hwnd != hwnd) continue;
    if (!only.empty() && std::find(only.begin(), only.end(), s.msg) == only.end()) continue;
    out.push_back(s.msg);
  }
  return out;
}

size_t Recorder::Count(HWND hwnd, UINT msg) {
  std::lock_guard guard(m_lock);
  return static_cast<size_t>(std::count_if(m_seen.begin(), m_seen.end(),
                                           [&](const Seen& s) { return (!hwnd || s.hwnd == hwnd) && s.msg == msg; }));
}

void Recorder::OnMessage(Handler handler) {
  std::lock_guard guard(m_lock);
  m_handlers.push_back(std::move(handler));
}

LRESULT Recorder::Handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  std::vector<Handler> handlers;
  {
    std::lock_guard guard(m_lock);
    m_seen.push_back(Seen{hwnd, msg, wParam, lParam});
    // Copied so that the lock is free while handlers and DefWindowProcW run: both can send
    // messages that re-enter Handle, and std::mutex is not recursive.
    handlers = m_handlers;
  }
  for (auto& handler : handlers) {
    LRESULT result = 0;
    // The first handler to return true, in order of adding, decides the answer.
    if (handler(hwnd, msg, wParam, lParam, &result)) return result;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

void PumpMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace qmv::testing
