// The desktop's media controls on a private session bus: the player's MPRIS2
// object shows the status, title and timeline the main window gives it, and
// the desktop's buttons and requests come back to the main window.
#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dialogs/MediaTransportControls.h"
#include "platform/fs/pathmap.h"
#include "platform/testing/TestEnvironment.h"

namespace {

// Drives the media controls from both ends within one process. A test sets state on m_controls and
// reads it back over the private bus through a dbus-send process, or calls the player's methods on
// a bus connection of its own and then empties the owner window's message queue into g_heard.
// SetUp brings up the bus, the window and that connection; the controls go live when a test calls
// Initialize, which the later bus calls depend on. The last test does without the fixture and
// covers the case of no bus address.
struct Heard {
  UINT msg;
  WPARAM wParam;
  bool operator==(const Heard&) const = default;
  friend void PrintTo(const Heard& h, std::ostream* out) { *out << "{" << h.msg << ", " << h.wParam << "}"; }
};
std::vector<Heard> g_heard;

// Records the messages the controls are expected to post and leaves out the window's ordinary
// traffic, so tests can compare whole lists for equality.
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COMMAND || (msg >= WM_APP + 900 && msg <= WM_APP + 903)) g_heard.push_back({msg, wParam});
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// What reached the window: a method call's reply comes after its post, so
// whatever the call posted is in the queue once the call has returned.
std::vector<Heard> TakeHeard() {
  // The null window takes messages for every window of this thread, and PeekMessageW returns at
  // once when the queue is empty.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  // The exchange leaves g_heard empty, so each check sees what arrived since the check before it.
  return std::exchange(g_heard, {});
}

// Returns what the command wrote to standard output, or an empty string when the pipe can't be
// opened. Error output is missing unless the command redirects it.
std::string RunCommand(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  return out;
}

class MediaTransportControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With --fork the command ends while the bus runs on in the background, so RunCommand gets its
    // end of file and returns. The printed process id is then what TearDown needs to stop the bus.
    const std::string out = RunCommand("dbus-daemon --session --fork --print-address=1 --print-pid=1");
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.empty()) continue;
      // A line of digits alone, such as 4711, is the process id; another non-empty line is the
      // address. The order of the two lines therefore doesn't matter.
      if (line.find_first_not_of("0123456789") == std::string::npos)
        m_daemon = std::atoi(line.c_str());
      else
        m_address = line;
    }
    // A failed assertion here skips the test body but not TearDown, which is why TearDown checks
    // each resource before releasing it.
    ASSERT_FALSE(m_address.empty()) << "no private bus: " << out;
    ASSERT_GT(m_daemon, 0);
    // Has to come before Initialize, so the controls find this bus and not the user's session.
    setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);

    WNDCLASSW wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = L"QmvTransportOwner";
    // The class stays registered for the life of the process. When a later test registers it again
    // the call fails, and the window is created from the existing class.
    RegisterClassW(&wc);
    m_owner = CreateWindowExW(0, L"QmvTransportOwner", L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(m_owner, nullptr);
    g_heard.clear();

    DBusError error;
    dbus_error_init(&error);
    // A private connection isn't shared with other libdbus users in the process, so the test may
    // close it by itself.
    m_client = dbus_connection_open_private(m_address.c_str(), &error);
    ASSERT_NE(m_client, nullptr);
    ASSERT_TRUE(dbus_bus_register(m_client, &error));
    // With this flag on, libdbus would end the whole test process when the bus goes away.
    dbus_connection_set_exit_on_disconnect(m_client, FALSE);
    // The bus name carries the process id, so it matches only controls living in this same
    // process.
    m_name = "org.mpris.MediaPlayer2.qmvsenq.instance" + std::to_string(getpid());
  }
  void TearDown() override {
    // The controls go first, while the owner window and the bus they use still exist.
    m_controls.reset();
    if (m_client) {
      // libdbus wants a private connection closed before its last reference is dropped.
      dbus_connection_close(m_client);
      dbus_connection_unref(m_client);
    }
    if (m_owner) DestroyWindow(m_owner);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // A process id of 0 would send the signal to the test's whole process group, hence the check.
    if (m_daemon > 0) kill(m_daemon, SIGTERM);
  }

  // Calls a method of the player's object and waits for its answer; the
  // error's name when it failed.
  std::string Call(const char* interface, const char* member, int firstType = DBUS_TYPE_INVALID, ...) {
    DBusMessage* call = dbus_message_new_method_call(m_name.c_str(), "/org/mpris/MediaPlayer2", interface, member);
    va_list args;
    va_start(args, firstType);
    // The arguments are pairs of a type and the address of a value, ended by DBUS_TYPE_INVALID. A
    // string is passed as the address of its pointer. With the default firstType the list is
    // empty.
    dbus_message_append_args_valist(call, firstType, args);
    va_end(args);
    return Send(call);
  }
  // Takes over the caller's reference to the message. Returns an empty string on success, else the
  // D-Bus error name.
  std::string Send(DBusMessage* call) {
    DBusError error;
    dbus_error_init(&error);
    // Blocks this thread for up to 30 seconds without handling window messages, so the player's
    // object has to answer without the owner's message loop.
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(m_client, call, 30000, &error);
    dbus_message_unref(call);
    // The name is copied before dbus_error_free releases it.
    std::string result = reply ? "" : error.name;
    if (reply) dbus_message_unref(reply);
    dbus_error_free(&error);
    return result;
  }
  // T must have exactly the size D-Bus expects for the type, since libdbus reads the value through
  // a bare pointer: double for "d", dbus_bool_t for "b", const char* for "s".
  template <class T>
  std::string SetProperty(const char* property, int type, const char* signature, T value) {
    DBusMessage* call = dbus_message_new_method_call(m_name.c_str(), "/org/mpris/MediaPlayer2",
                                                     "org.freedesktop.DBus.Properties", "Set");
    DBusMessageIter it, v;
    dbus_message_iter_init_append(call, &it);
    const char* interface = "org.mpris.MediaPlayer2.Player";
    dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &interface);
    dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &property);
    // Set takes its value wrapped in a variant, whose signature has to agree with the type
    // appended inside it.
    dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, signature, &v);
    dbus_message_iter_append_basic(&v, type, &value);
    dbus_message_iter_close_container(&it, &v);
    return Send(call);
  }
  // A property as the desktop's own dbus-send prints it.
  std::string Read(const std::string& interface, const std::string& property) {
    // The address is quoted for the shell, and the redirection brings dbus-send's own errors into
    // the returned text, where a failing check prints them.
    return RunCommand("dbus-send --bus='" + m_address + "' --print-reply --dest=" + m_name +
               " /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get string:" + interface + " string:" +
               property + " 2>&1");
  }

  std::string m_address;
  pid_t m_daemon = 0;
  HWND m_owner = nullptr;
  DBusConnection* m_client = nullptr;
  std::string m_name;
  // Built with the fixture, before SetUp has set the bus address; Initialize follows in each test.
  std::unique_ptr<MediaTransportControls> m_controls = std::make_unique<MediaTransportControls>();
};

TEST_F(MediaTransportControlsTest, ShowsWhatPlaysAndTakesTheDesktopsButtons) {
  ASSERT_TRUE(m_controls->Initialize(m_owner));
  EXPECT_NE(Read("org.mpris.MediaPlayer2", "Identity").find("string \"QMV-SENQ\""), std::string::npos);
  EXPECT_NE(Read("org.mpris.MediaPlayer2.Player", "PlaybackStatus").find("string \"Stopped\""), std::string::npos);
  // Disabled controls take no buttons.
  EXPECT_EQ(Call("org.mpris.MediaPlayer2.Player", "Next"), "");
  // The call succeeds without an error, yet nothing is posted.
  EXPECT_TRUE(TakeHeard().empty());

  m_controls->SetDisplay(MediaPlaybackType::Music, L"Blue in Green", L"Quartet");
  m_controls->SetThumbnailFromUrl(L"https://example.org/cover.jpg");
  m_controls->SetPlaybackStatus(MediaPlaybackStatus::Playing);
  m_controls->Update();
  m_controls->SetEnabled(true);
  m_controls->SetPlaybackRate(1.0);
  // The controls count in units of 100 ns and MPRIS in microseconds, a factor of 10: 3'000'000'000
  // reads back as 300000000 and 150'000'000 as 15000000.
  m_controls->UpdateTimeline(3'000'000'000LL, 150'000'000LL);  // 300 s, at 15 s

  const std::string metadata = Read("org.mpris.MediaPlayer2.Player", "Metadata");
  EXPECT_NE(metadata.find("string \"Blue in Green\""), std::string::npos) << metadata;
  EXPECT_NE(metadata.find("string \"Quartet\""), std::string::npos) << metadata;
  EXPECT_NE(metadata.find("string \"https://example.org/cover.jpg\""), std::string::npos) << metadata;
  EXPECT_NE(metadata.find("int64 300000000"), std::string::npos) << metadata;
  EXPECT_NE(Read("org.mpris.MediaPlayer2.Player", "PlaybackStatus").find("string \"Playing\""), std::string::npos);
  // The status is Playing and time has passed since UpdateTimeline, but the position expected is
  // still the one last given.
  EXPECT_NE(Read("org.mpris.MediaPlayer2.Player", "Position").find("int64 15000000"), std::string::npos);

  // PlayPause depends on the status: while playing it sends Pause's 888, and after the change to
  // Paused below it sends Play's 887. Play itself sends 887 even during playback.
  const struct {
    const char* member;
    WPARAM command;
  } buttons[] = {{"Next", 922}, {"Previous", 921}, {"Pause", 888}, {"Play", 887}, {"Stop", 890}, {"PlayPause", 888}};
  for (const auto& b : buttons) {
    EXPECT_EQ(Call("org.mpris.MediaPlayer2.Player", b.member), "") << b.member;
    // Comparing the whole list also catches a button that posts twice.
    EXPECT_EQ(TakeHeard(), (std::vector<Heard>{{WM_COMMAND, b.command}})) << b.member;
  }
  m_controls->SetPlaybackStatus(MediaPlaybackStatus::Paused);
  EXPECT_EQ(Call("org.mpris.MediaPlayer2.Player", "PlayPause"), "");
  EXPECT_EQ(TakeHeard(), (std::vector<Heard>{{WM_COMMAND, 887}}));
  const char* uri = "file:///x";
  EXPECT_EQ(Call("org.mpris.MediaPlayer2.Player", "OpenUri", DBUS_TYPE_STRING, &uri, DBUS_TYPE_INVALID),
            "org.freedesktop.DBus.Error.NotSupported");

  // Closing takes the title down.
  m_controls->SetPlaybackStatus(MediaPlaybackStatus::Closed);
  m_controls->SetEnabled(false);
  m_controls->ClearAll();
  EXPECT_EQ(Read("org.mpris.MediaPlayer2.Player", "Metadata").find("Blue in Green"), std::string::npos);
}

TEST_F(MediaTransportControlsTest, RequestsOfTheDesktopReachTheMainWindowWithTheirValues) {
  ASSERT_TRUE(m_controls->Initialize(m_owner));
  m_controls->SetDisplay(MediaPlaybackType::Video, L"Film", L"Part one");
  m_controls->Update();
  m_controls->SetEnabled(true);
  m_controls->UpdateTimeline(600'000'000LL, 100'000'000LL);  // 60 s, at 10 s

  // Seek by 5 s from 10 s, and to a place of the shown track.
  dbus_int64_t offset = 5'000'000;
  // MPRIS gives the offset in microseconds: 5'000'000 becomes 50'000'000, and added to the
  // 100'000'000 of the timeline makes 150'000'000.
  EXPECT_EQ(Call("org.mpris.MediaPlayer2.Player", "Seek", DBUS_TYPE_INT64, &offset, DBUS_TYPE_INVALID), "");
  // The message carries no value; the window fetches the position from GetRequestedPosition.
  EXPECT_EQ(TakeHeard(), (std::vector<Heard>{{WM_APP + 900, 0}}));
  EXPECT_EQ(m_controls->GetRequestedPosition(), 150'000'000LL);
  const char* track = "/org/qmvsenq/track/1";
  dbus_int64_t position = 42'000'000;
  EXPECT_EQ(Call("org.mpris.MediaPlayer2.Player", "SetPosition", DBUS_TYPE_OBJECT_PATH, &track, DBUS_TYPE_INT64,
                 &position, DBUS_TYPE_INVALID),
            "");
  EXPECT_EQ(TakeHeard(), (std::vector<Heard>{{WM_APP + 900, 0}}));
  EXPECT_EQ(m_controls->GetRequestedPosition(), 420'000'000LL);
  // A stale track's position, and a seek past the end, clamped.
  const char* stale = "/org/qmvsenq/track/7";
  EXPECT_EQ(Call("org.mpris.MediaPlayer2.Player", "SetPosition", DBUS_TYPE_OBJECT_PATH, &stale, DBUS_TYPE_INT64,
                 &position, DBUS_TYPE_INVALID),
            "");
  EXPECT_TRUE(TakeHeard().empty());
  // 900 s lies past the end from whatever position it starts, so the result is the track's length,
  // 600'000'000.
  offset = 900'000'000;
  EXPECT_EQ(Call("org.mpris.MediaPlayer2.Player", "Seek", DBUS_TYPE_INT64, &offset, DBUS_TYPE_INVALID), "");
  EXPECT_EQ(TakeHeard(), (std::vector<Heard>{{WM_APP + 900, 0}}));
  EXPECT_EQ(m_controls->GetRequestedPosition(), 600'000'000LL);

  // The rate is a fraction and is fetched through GetRequestedRate, while shuffle and loop mode
  // below fit into wParam.
  EXPECT_EQ(SetProperty("Rate", DBUS_TYPE_DOUBLE, "d", 1.5), "");
  EXPECT_EQ(TakeHeard(), (std::vector<Heard>{{WM_APP + 903, 0}}));
  EXPECT_EQ(m_controls->GetRequestedRate(), 1.5);
  EXPECT_EQ(SetProperty("Shuffle", DBUS_TYPE_BOOLEAN, "b", dbus_bool_t{TRUE}), "");
  EXPECT_EQ(TakeHeard(), (std::vector<Heard>{{WM_APP + 902, 1}}));
  const struct {
    const char* loop;
    WPARAM mode;
  } loops[] = {{"Track", 1}, {"Playlist", 2}, {"None", 0}};
  for (const auto& l : loops) {
    EXPECT_EQ(SetProperty("LoopStatus", DBUS_TYPE_STRING, "s", l.loop), "");
    EXPECT_EQ(TakeHeard(), (std::vector<Heard>{{WM_APP + 901, l.mode}})) << l.loop;
  }
  // A refused value and a read-only property both return an error and post nothing.
  EXPECT_EQ(SetProperty("LoopStatus", DBUS_TYPE_STRING, "s", "Sometimes"), "org.freedesktop.DBus.Error.InvalidArgs");
  EXPECT_EQ(SetProperty("Volume", DBUS_TYPE_DOUBLE, "d", 0.5), "org.freedesktop.DBus.Error.PropertyReadOnly");
  EXPECT_TRUE(TakeHeard().empty());

  // The shown state follows what the main window sets.
  m_controls->SetShuffle(true);
  m_controls->SetRepeatMode(MediaPlaybackAutoRepeatMode::List);
  EXPECT_NE(Read("org.mpris.MediaPlayer2.Player", "Shuffle").find("boolean true"), std::string::npos);
  EXPECT_NE(Read("org.mpris.MediaPlayer2.Player", "LoopStatus").find("string \"Playlist\""), std::string::npos);
}

TEST_F(MediaTransportControlsTest, CoversFromFilesAndMemoryAreShownByTheirFileAddress) {
  ASSERT_TRUE(m_controls->Initialize(m_owner));
  // The space in the name shows the escaping: it has to come back as %20.
  const std::filesystem::path cover = qmv::testing::MakeTestDir("covers") / "front art.png";
  std::ofstream(cover, std::ios::binary) << "png";
  m_controls->SetDisplay(MediaPlaybackType::Music, L"Song", L"Singer");
  m_controls->SetThumbnailFromPath(qmv::platform::PosixPathToWindows(cover.string()).c_str());
  m_controls->Update();
  std::string metadata = Read("org.mpris.MediaPlayer2.Player", "Metadata");
  std::string expected = "file://" + cover.parent_path().string() + "/front%20art.png";
  EXPECT_NE(metadata.find("string \"" + expected + "\""), std::string::npos) << metadata;

  // A missing file leaves the picture as it was.
  m_controls->SetThumbnailFromPath(L"Z:\\nowhere\\cover.png");
  m_controls->Update();
  EXPECT_NE(Read("org.mpris.MediaPlayer2.Player", "Metadata").find(expected), std::string::npos);

  const BYTE bytes[] = {0x89, 'P', 'N', 'G', 1, 2, 3};
  m_controls->SetThumbnailFromMemory(bytes, sizeof bytes);
  m_controls->Update();
  metadata = Read("org.mpris.MediaPlayer2.Player", "Metadata");
  const size_t at = metadata.find("string \"file://");
  ASSERT_NE(at, std::string::npos) << metadata;
  const size_t end = metadata.find('"', at + 8);
  const std::string written = metadata.substr(at + 15, end - at - 15);
  std::ifstream in(written, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The length is given because the array has no terminating zero.
  EXPECT_EQ(content, std::string(reinterpret_cast<const char*>(bytes), sizeof bytes));
  // The picture goes with the controls.
  m_controls.reset();
  EXPECT_FALSE(std::filesystem::exists(written));
}

// Calls on controls that failed to start must do no harm, and the requested position stays 0.
TEST(MediaTransportControlsWithoutBus, StaysInactive) {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  MediaTransportControls controls;
  EXPECT_FALSE(controls.Initialize(nullptr));
  EXPECT_FALSE(controls.IsActive());
  controls.SetPlaybackStatus(MediaPlaybackStatus::Playing);
  controls.Update();
  EXPECT_EQ(controls.GetRequestedPosition(), 0);
}

}  // namespace
