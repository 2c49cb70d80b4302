// The remote-control API: a client window on a thread of its own, named by
// /slave on the player's own command line, drives the main window with
// WM_COPYDATA commands and integer messages and reads what the player
// reports back; a client that stops answering does not hold the player up.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/SingleInstance.h"
#include "panels/PlayerToolBar.h"
#include "playback/tests/FrameTestSupport.h"

namespace {

using namespace playback_test;

// What the client received: a text notification (id and text) or an integer
// message (id 0, lParam in `value`).
struct Received {
  ULONG_PTR id = 0;
  std::wstring text;
  LPARAM value = 0;
  HWND from = nullptr;
};

// A client window with its own thread and message loop. With `hung` it does
// not look at its queue until Release().
class ApiClient {
 public:
  explicit ApiClient(bool hung) : m_gate(::CreateEventW(nullptr, TRUE, hung ? FALSE : TRUE, nullptr)) {
    std::mutex ready;
    std::condition_variable signal;
    m_thread = std::thread([this, &ready, &signal] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = &ApiClient::Proc;
      wc.lpszClassName = L"QmvApiTestClient";
      ::RegisterClassW(&wc);
      HWND window = ::CreateWindowExW(0, L"QmvApiTestClient", L"client", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                      nullptr, nullptr);
      ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
      m_threadId = ::GetCurrentThreadId();
      {
        std::lock_guard lock(ready);
        m_window = window;
      }
      signal.notify_one();
      ::WaitForSingleObject(m_gate, INFINITE);
      MSG msg;
      while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
      ::DestroyWindow(window);
    });
    std::unique_lock lock(ready);
    signal.wait(lock, [this] { return m_window != nullptr; });
  }
  ~ApiClient() {
    Release();
    ::PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
    m_thread.join();
    ::CloseHandle(m_gate);
  }
  void Release() { ::SetEvent(m_gate); }
  HWND Window() const { return m_window; }
  std::vector<Received> Got() const {
    std::lock_guard lock(m_lock);
    return m_received;
  }
  // The texts of one notification, in arrival order.
  std::vector<std::wstring> TextsOf(ULONG_PTR id) const {
    std::vector<std::wstring> texts;
    for (const Received& r : Got())
      if (r.id == id) texts.push_back(r.text);
    return texts;
  }
  std::vector<LPARAM> Integers() const {
    std::vector<LPARAM> values;
    for (const Received& r : Got())
      if (r.id == 0) values.push_back(r.value);
    return values;
  }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<ApiClient*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self && msg == WM_COPYDATA) {
      const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      Received r;
      r.id = cds->dwData;
      r.from = reinterpret_cast<HWND>(wParam);
      const auto* bytes = static_cast<const BYTE*>(cds->lpData);
      for (DWORD i = 0; i + 1 < cds->cbData; i += 2) {
        const wchar_t c = static_cast<wchar_t>(bytes[i] | (bytes[i + 1] << 8));
        if (c == 0) break;
        r.text.push_back(c);
      }
      std::lock_guard lock(self->m_lock);
      self->m_received.push_back(r);
      return TRUE;
    }
    if (self && CMainFrame::s_apiIntegerMessage && msg == CMainFrame::s_apiIntegerMessage) {
      std::lock_guard lock(self->m_lock);
      self->m_received.push_back({0, std::wstring(), lParam, reinterpret_cast<HWND>(wParam)});
      return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
  }

  HANDLE m_gate;
  std::thread m_thread;
  DWORD m_threadId = 0;
  std::atomic<HWND> m_window{nullptr};
  mutable std::mutex m_lock;
  std::vector<Received> m_received;
};

std::vector<BYTE> Utf16(const std::wstring& text, bool withNul = true) {
  std::vector<BYTE> bytes;
  for (wchar_t c : text) {
    bytes.push_back(static_cast<BYTE>(c & 0xFF));
    bytes.push_back(static_cast<BYTE>((c >> 8) & 0xFF));
  }
  if (withNul) bytes.insert(bytes.end(), {0, 0});
  return bytes;
}

class RemoteApiTest : public FrameTest {
 protected:
  void SetUp() override {
    // A client that does not answer is one that is slow here, never one that
    // hangs: the player's 500 ms time-out is what is tried, on any machine.
    setenv("QMV_USER_HUNG_MS", "600000", 1);
    FrameTest::SetUp();
  }
  static CStringW WindowsPath(const CStringW& path) {
    CStringW windows = L"Z:" + path;
    windows.Replace(L'/', L'\\');
    return windows;
  }
  CStringW Ramp(const std::string& name, int frames) {
    return WindowsPath(WriteWav(name, frames, [](int i, int) { return static_cast<short>(i % 1000); }));
  }
  static CString HandleText(HWND window) {
    CString text;
    text.Format(L"%lld", static_cast<long long>(reinterpret_cast<INT_PTR>(window)));
    return text;
  }
  // The player's own start-up command line, as the application hands it to its window.
  void StartUp(const std::vector<CString>& args) {
    std::vector<BYTE> payload = EncodeHandOver(args);
    COPYDATASTRUCT cds{kHandOverTag, static_cast<DWORD>(payload.size()), payload.data()};
    ASSERT_TRUE(m_frame->SendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)));
  }
  // A command as the client sends it (`from` is the window it claims to be).
  BOOL Command(HWND from, ULONG_PTR id, const std::vector<BYTE>& argument) {
    COPYDATASTRUCT cds{id, static_cast<DWORD>(argument.size()),
                       argument.empty() ? nullptr : const_cast<BYTE*>(argument.data())};
    return static_cast<BOOL>(
        m_frame->SendMessage(WM_COPYDATA, reinterpret_cast<WPARAM>(from), reinterpret_cast<LPARAM>(&cds)));
  }
  BOOL Command(HWND from, ULONG_PTR id, const std::wstring& text) { return Command(from, id, Utf16(text)); }
  int SliderPosition() const { return m_frame->GetToolBar()->m_volume.GetPos(); }
};

TEST_F(RemoteApiTest, TheClientOpensPausesSeeksAndHearsWhatChanges) {
  ApiClient client(false);
  const CStringW file = Ramp("ramp.wav", 3 * 48000);
  StartUp({L"/slave", HandleText(client.Window())});
  ASSERT_TRUE(PumpUntil([&] { return !client.TextsOf(0x50000000).empty(); }));
  EXPECT_EQ(client.TextsOf(0x50000000).front(), std::wstring(HandleText(m_frame->GetSafeHwnd()).GetString()));
  EXPECT_EQ(client.Got().front().from, m_frame->GetSafeHwnd());

  // Opened paused, as /open does, so that the positions hold still.
  StartUp({CString(file), L"/open"});
  ASSERT_TRUE(PumpUntil([&] { return client.TextsOf(0x50000003).size() >= 1; }));
  EXPECT_EQ(client.TextsOf(0x50000001), (std::vector<std::wstring>{L"1", L"2"})) << "loading, loaded";
  const std::wstring nowPlaying = client.TextsOf(0x50000003).front();
  const std::wstring tail = L"|" + std::wstring(file.GetString()) + L"|3.000";
  ASSERT_GE(nowPlaying.size(), tail.size());
  EXPECT_EQ(nowPlaying.substr(nowPlaying.size() - tail.size()), tail) << "file and duration last";
  EXPECT_EQ(std::count(nowPlaying.begin(), nowPlaying.end(), L'|'), 4);

  EXPECT_TRUE(Command(client.Window(), 0xA0002000, L"1.75"));
  ASSERT_TRUE(PumpUntil([&] { return !client.TextsOf(0x50000008).empty(); }));
  EXPECT_EQ(m_frame->GetPlaybackPosition(), 17500000);
  EXPECT_EQ(client.TextsOf(0x50000008).back(), L"1.750");
  // A jump counts from the whole second playing.
  EXPECT_TRUE(Command(client.Window(), 0xA0003005, L"-1"));
  ASSERT_TRUE(PumpUntil([&] { return client.TextsOf(0x50000008).size() >= 2; }));
  EXPECT_EQ(m_frame->GetPlaybackPosition(), 0);
  EXPECT_TRUE(Command(client.Window(), 0xA0003004, L""));
  ASSERT_TRUE(PumpUntil([&] { return !client.TextsOf(0x50000007).empty(); }));
  EXPECT_EQ(client.TextsOf(0x50000007).back(), L"0.000");

  EXPECT_TRUE(Command(client.Window(), 0xA0003003, L""));
  ASSERT_TRUE(PumpUntil([&] { return !client.TextsOf(0x50000006).empty(); }));
  EXPECT_EQ(client.TextsOf(0x50000006).back(), std::wstring(file.GetString()) + L"|0");

  // Play, then the end of the file: both told.
  EXPECT_TRUE(Command(client.Window(), 0xA0000004, L""));
  ASSERT_TRUE(PumpUntil([&] {
    const std::vector<std::wstring> states = client.TextsOf(0x50000002);
    return std::find(states.begin(), states.end(), L"0") != states.end();
  }));
}

TEST_F(RemoteApiTest, OnlyTheClientsCommandsCountAndNumbersAreStrict) {
  ApiClient client(false);
  ApiClient stranger(false);
  StartUp({L"/slave", HandleText(client.Window())});
  ASSERT_TRUE(PumpUntil([&] { return !client.TextsOf(0x50000000).empty(); }));
  EXPECT_TRUE(Command(client.Window(), 0xA0003010, L"40"));
  EXPECT_EQ(SliderPosition(), 40);
  ASSERT_TRUE(PumpUntil([&] { return !client.TextsOf(0x5000000E).empty(); }));
  EXPECT_EQ(client.TextsOf(0x5000000E).back(), L"40");
  const int before = SliderPosition();

  EXPECT_TRUE(Command(stranger.Window(), 0xA0003010, L"37")) << "taken, and dropped";
  EXPECT_EQ(SliderPosition(), before);
  // Blanks, letters, more than three digits, above 100: nothing changes.
  for (const std::wstring& text : {L"37 ", L"3a", L"0037", L"101", L"", L"-5"}) {
    Command(client.Window(), 0xA0003010, text);
    EXPECT_EQ(SliderPosition(), before) << std::string(text.begin(), text.end());
  }
  // A text without its NUL is no number either.
  Command(client.Window(), 0xA0003010, Utf16(L"37", false));
  EXPECT_EQ(SliderPosition(), before);

  EXPECT_TRUE(Command(client.Window(), 0xA0003010, L"100"));
  EXPECT_EQ(SliderPosition(), 100);
  ASSERT_TRUE(PumpUntil([&] { return client.TextsOf(0x5000000E).size() >= 2; }));
  EXPECT_EQ(client.TextsOf(0x5000000E).back(), L"100");
  EXPECT_TRUE(Command(client.Window(), 0xA0003011, L"1"));
  EXPECT_TRUE(m_app.m_pSettings->Mute);
  ASSERT_TRUE(PumpUntil([&] { return !client.TextsOf(0x5000000F).empty(); }));
  EXPECT_EQ(client.TextsOf(0x5000000F).back(), L"1");
  EXPECT_TRUE(Command(client.Window(), 0xA0003011, L"2"));
  EXPECT_TRUE(m_app.m_pSettings->Mute) << "2 is no mute state";
  // Asked, the state is told although it did not change.
  EXPECT_TRUE(Command(client.Window(), 0xA000300A, L""));
  ASSERT_TRUE(PumpUntil([&] { return client.TextsOf(0x5000000F).size() >= 2; }));
}

TEST_F(RemoteApiTest, StatusTextsArePrintableAndAtMost512Units) {
  ApiClient client(false);
  StartUp({L"/slave", HandleText(client.Window())});
  ASSERT_TRUE(PumpUntil([&] { return !client.TextsOf(0x50000000).empty(); }));
  // 512 units: 255 characters outside the basic plane (two units each) and two more.
  std::wstring longest;
  for (int i = 0; i < 255; ++i) longest += L"\xD83C\xDFB5";
  longest += L"ok";
  std::wstring shown;
  for (int i = 0; i < 255; ++i) shown += L"\U0001F3B5";
  shown += L"ok";
  struct Case {
    std::wstring text;
    bool taken;
  };
  const Case cases[] = {
      {std::wstring(513, L'a'), false},
      {L"line\nbreak", false},
      {L"para\x2029graph", false},
      {L"lone \xD83C surrogate", false},
      {L"", false},
  };
  for (const Case& c : cases) {
    Command(client.Window(), 0xA0005001, c.text);
    EXPECT_TRUE(m_frame->GetStatusMessage().text.empty()) << c.text.size();
  }
  EXPECT_TRUE(Command(client.Window(), 0xA0005001, longest));
  EXPECT_EQ(m_frame->GetStatusMessage().text, shown);
  EXPECT_TRUE(m_frame->GetStatusMessage().held);
}

TEST_F(RemoteApiTest, InIntegerModeVolumeAndLoadStatesArePostedAsIntegers) {
  ApiClient client(false);
  StartUp({L"/slave", HandleText(client.Window())});
  ASSERT_TRUE(PumpUntil([&] { return !client.TextsOf(0x50000000).empty(); }));
  ASSERT_NE(CMainFrame::s_apiIntegerMessage, 0u);
  const HWND client_window = client.Window();
  auto post = [&](int kind, int value) {
    ::PostMessageW(m_frame->GetSafeHwnd(), CMainFrame::s_apiIntegerMessage, reinterpret_cast<WPARAM>(client_window),
                   static_cast<LPARAM>((kind << 24) | (value & 0xFFFFFF)));
  };
  post(1, 1);
  ASSERT_TRUE(PumpUntil([&] { return !client.Integers().empty(); }));
  EXPECT_EQ(client.Integers().front(), 0x01000001) << "acknowledged";

  const int before = SliderPosition();
  ASSERT_NE(before, 42);
  for (int bad : {101, 1000, -5}) post(4, bad);
  post(4, 42);
  ASSERT_TRUE(PumpUntil([&] { return client.Integers().size() >= 2; }));
  EXPECT_EQ(SliderPosition(), 42) << "from " << before;
  EXPECT_EQ(client.Integers().back(), (2 << 24) | 42);
  EXPECT_TRUE(client.TextsOf(0x5000000E).empty()) << "no text in integer mode";

  const CStringW file = Ramp("short.wav", 4800);
  StartUp({CString(file), L"/open"});
  ASSERT_TRUE(PumpUntil([&] { return !client.TextsOf(0x50000003).empty(); }));
  const std::vector<LPARAM> integers = client.Integers();
  EXPECT_NE(std::find(integers.begin(), integers.end(), (8 << 24) | 2), integers.end()) << "loaded, posted";
  EXPECT_TRUE(client.TextsOf(0x50000001).empty());
}

TEST_F(RemoteApiTest, AClientThatHangsDoesNotHoldThePlayerUp) {
  ApiClient client(true);
  const CStringW file = Ramp("ramp.wav", 48000);
  StartUp({L"/slave", HandleText(client.Window())});
  StartUp({CString(file), L"/open"});
  // The player opens and answers while its client does not look at its queue.
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetLoadState() == MediaLoadState::Loaded; }));
  EXPECT_TRUE(client.Got().empty());
  EXPECT_TRUE(Command(client.Window(), 0xA0002000, L"0.5"));
  ASSERT_TRUE(PumpUntil([&] { return m_frame->GetPlaybackPosition() == 5000000; }));

  // When it looks again it reads what was sent while it hung, as it was
  // sent, although every sender gave up long before.
  client.Release();
  ASSERT_TRUE(PumpUntil([&] { return !client.TextsOf(0x50000008).empty(); }));
  EXPECT_EQ(client.TextsOf(0x50000000).front(), std::wstring(HandleText(m_frame->GetSafeHwnd()).GetString()));
  EXPECT_EQ(client.TextsOf(0x50000001), (std::vector<std::wstring>{L"1", L"2"}));
  EXPECT_EQ(client.TextsOf(0x50000008).back(), L"0.500");
}

}  // namespace
