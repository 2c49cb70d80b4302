// A window class whose procedure records every message it gets, for tests that
// check what a window heard and in which order.
#pragma once

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/user/winuser.h"

namespace qmv::testing {

struct Seen {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

class Recorder {
 public:
  // Registers the class (once per process) and becomes the current recorder.
  Recorder();
  ~Recorder();

  static Recorder& Current();
  static constexpr const wchar_t* kClass = L"QmvRecorder";
  static constexpr const wchar_t* kDblClass = L"QmvRecorderDbl";

  // Creates a window of the recording class.
  HWND Create(DWORD style, int x, int y, int cx, int cy, HWND parent = nullptr, DWORD exStyle = 0,
              const wchar_t* cls = kClass, LONG_PTR id = 0);

  void Clear();
  std::vector<Seen> All();
  // The messages of one window (or all when null) among those listed (or any when empty).
  std::vector<UINT> Messages(HWND hwnd = nullptr, std::vector<UINT> only = {});
  size_t Count(HWND hwnd, UINT msg);
  bool Has(HWND hwnd, UINT msg) { return Count(hwnd, msg) > 0; }

  // An answer for one message instead of DefWindowProcW's.
  using Handler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;
  void OnMessage(Handler handler);

  LRESULT Handle(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

 private:
  std::mutex m_lock;
  std::vector<Seen> m_seen;
  std::vector<Handler> m_handlers;
};

// Dispatches everything in the calling thread's queue.
void PumpMessages();

}  // namespace qmv::testing
