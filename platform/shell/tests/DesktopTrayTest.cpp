// The notification area on a desktop's tray: a private session bus with a
// tray (org.kde.StatusNotifierWatcher) and a notification service written
// here; the icons register, show their pixels, tip and status, signal their
// changes, turn the desktop's acts into the window's callback messages, put
// their balloons up and leave the bus when deleted. Without a bus they are
// only recorded.
#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/shell/NotifyIconArea.h"
#include "platform/shell/shellapi.h"
#include "platform/shell/tests/PrivateSessionBus.h"
#include "platform/shell/tests/ShellTestWindows.h"
#include "platform/user/winuser.h"

namespace {

// The tests sit at both ends of the tray: they call Shell_NotifyIconW as a program would, and
// Desktop plays the tray and notification service on its own bus connection. Bus traffic reaches
// Desktop::Filter only while WaitFor dispatches it, and is collected in Desktop's vectors.
// Callbacks go the other way, through the window's queue to TrayProc and g_trayHeard, which
// WaitForMessages pumps. Both sides are asynchronous, so a test waits for the side it is about to
// check. The last test needs no bus and reads the recorded icons instead.
constexpr UINT kTrayCallback = WM_APP + 9;
constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";
constexpr char kItem[] = "org.kde.StatusNotifierItem";
constexpr char kNotifications[] = "org.freedesktop.Notifications";

// The defaulted comparison lets whole lists of messages be compared at once, and PrintTo makes a
// mismatch readable in the test output.
struct TrayHeard {
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const TrayHeard&) const = default;
  friend void PrintTo(const TrayHeard& h, std::ostream* out) { *out << "{" << h.wParam << ", " << h.lParam << "}"; }
};
// Global because the window procedure has no other link to the test. It grows until cleared, so
// the counts given to WaitForMessages are totals since the last clear.
std::vector<TrayHeard> g_trayHeard;

LRESULT CALLBACK TrayProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kTrayCallback) g_trayHeard.push_back({wParam, lParam});
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Waits, reading the bus, until `done` holds; false after a generous while.
bool WaitFor(DBusConnection* bus, const std::function<bool()>& done) {
  // The condition is tested before the clock and the bus, so one that already holds returns
  // without reading anything.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    // Blocks for at most 100 ms, so the deadline is looked at regularly. A false result means the
    // connection is gone and nothing more can arrive, which ends the wait early.
    if (!dbus_connection_read_write_dispatch(bus, 100)) return false;
  }
  return true;
}

// Waits for `count` callback messages on this thread's queue.
bool WaitForMessages(size_t count) {
  // Uses the same deadline as WaitFor, but pumps the window queue and not the bus; the two waits
  // do not stand in for each other.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    // Tested after the queue is drained, because dispatching is what runs TrayProc. More messages
    // than asked for also count as success, so callers compare the contents themselves.
    if (g_trayHeard.size() >= count) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    // Sleeps until input arrives or 100 ms pass, which avoids spinning while the deadline is still
    // checked.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
  }
}

// A 16x16 icon of known pixels: an opaque top half, a half-transparent
// bottom left and a clear bottom right.
std::uint32_t KnownPixel(int x, int y) {
  // Pixels are 0xAARRGGBB without premultiplied colour: (3, 9) gives 0x80405060, alpha 0x80 with
  // red still 0x40. Three different alphas show whether transparency survives the trip to the
  // tray.
  if (y < 8) return 0xFF102030u;
  return x < 8 ? 0x80405060u : 0x00000000u;
}
HICON KnownIcon() {
  std::vector<std::uint32_t> bits(16 * 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) bits[y * 16 + x] = KnownPixel(x, y);
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = CreateBitmap(16, 16, 1, 1, nullptr);
  info.hbmColor = CreateBitmap(16, 16, 1, 32, bits.data());
  HICON icon = CreateIconIndirect(&info);
  // CreateIconIndirect copies the bitmaps, so these two are still ours to delete. The icon itself
  // passes to the caller, who destroys it.
  DeleteObject(info.hbmMask);
  DeleteObject(info.hbmColor);
  return icon;
}

// What a tray host and a notification service see of the program.
struct Desktop {
  DBusConnection* bus = nullptr;
  // Names in the order they registered. Call talks to the last one, so this must not be empty when
  // Call is used.
  std::vector<std::string> registered;                        // RegisterStatusNotifierItem
  std::vector<std::pair<std::string, std::string>> signals_;  // member, first string argument
  std::vector<std::string> namesGone;                         // names whose owner left
  struct Note {
    std::string app, icon, summary, body;
    dbus_uint32_t replaces;
  };
  std::vector<Note> notes;
  std::vector<dbus_uint32_t> closed;

  // Takes the tray's name, the notification service's name or both, as the flags say. On failure
  // `bus` may already be set; it stays so, and the destructor closes it.
  bool Open(const std::string& address, bool tray, bool notifications) {
    DBusError error;
    dbus_error_init(&error);
    // A private connection is not shared with other users of libdbus in this process, so closing
    // it cannot cut off the icons' side.
    bus = dbus_connection_open_private(address.c_str(), &error);
    if (!bus || !dbus_bus_register(bus, &error)) {
      ADD_FAILURE() << "cannot reach the test bus: " << (error.message ? error.message : "");
      dbus_error_free(&error);
      return false;
    }
    // Losing the bus must not end the test process: one test stops the daemon and goes on
    // checking.
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    // Each call waits for the bus's answer, so all is in place before the icons come.
    auto call = [&](const std::function<void(DBusError*)>& f) {
      DBusError e;
      dbus_error_init(&e);
      f(&e);
      if (dbus_error_is_set(&e)) ADD_FAILURE() << e.message;
      dbus_error_free(&e);
    };
    // Broadcast signals are delivered only to connections that ask for them. The rule names no
    // sender because the item's bus name is not known yet. Method calls to the names requested
    // below need no rule.
    call([&](DBusError* e) { dbus_bus_add_match(bus, "type='signal',interface='org.kde.StatusNotifierItem'", e); });
    call([&](DBusError* e) {
      dbus_bus_add_match(bus, "type='signal',sender='org.freedesktop.DBus',member='NameOwnerChanged'", e);
    });
    // Queued behind an earlier test tray whose going the bus has not finished:
    // the name comes when it goes, and the icons register again then.
    if (tray) call([&](DBusError* e) { dbus_bus_request_name(bus, kWatcher, 0, e); });
    if (notifications) call([&](DBusError* e) { dbus_bus_request_name(bus, kNotifications, 0, e); });
    dbus_error_free(&error);
    // Coming last loses nothing: messages that arrive during the calls above stay queued until
    // WaitFor dispatches them.
    dbus_connection_add_filter(bus, &Desktop::Filter, this, nullptr);
    return true;
  }
  // A private connection has to be closed before its last reference goes. Closing also gives up
  // the requested names, so a later Desktop can take them.
  ~Desktop() {
    if (!bus) return;
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
  }

  // A static function because libdbus takes a plain function pointer; `data` carries the Desktop.
  // Signals are noted and passed on, while the method calls this desktop offers are answered here.
  static DBusHandlerResult Filter(DBusConnection* bus, DBusMessage* m, void* data) {
    auto* self = static_cast<Desktop*>(data);
    const char* member = dbus_message_get_member(m);
    if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_SIGNAL) {
      const char *first = nullptr, *second = nullptr, *third = nullptr;
      if (dbus_message_is_signal(m, "org.freedesktop.DBus", "NameOwnerChanged")) {
        // The arguments are the name, its old owner and its new owner. An empty new owner means
        // that the name has left the bus; a name that appears or changes hands is not noted.
        if (dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &first, DBUS_TYPE_STRING, &second, DBUS_TYPE_STRING,
                                  &third, DBUS_TYPE_INVALID) &&
            !*third)
          self->namesGone.push_back(first);
      } else if (dbus_message_has_interface(m, kItem)) {
        // Walked with an iterator because the signals differ in their arguments: NewStatus carries
        // a string, NewTitle none. The latter is noted with an empty string.
        DBusMessageIter it;
        std::string arg;
        if (dbus_message_iter_init(m, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRING) {
          dbus_message_iter_get_basic(&it, &first);
          arg = first;
        }
        self->signals_.emplace_back(member, arg);
      }
      return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
    if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    DBusMessage* reply = nullptr;
    if (dbus_message_is_method_call(m, kWatcher, "RegisterStatusNotifierItem")) {
      const char* service = nullptr;
      if (dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &service, DBUS_TYPE_INVALID))
        self->registered.push_back(service);
      // The empty reply tells the caller that its registration was accepted.
      reply = dbus_message_new_method_return(m);
    } else if (dbus_message_is_method_call(m, kNotifications, "Notify")) {
      Note note{};
      const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
      // Reads the first five arguments in their fixed order; what follows them is not kept.
      DBusMessageIter it;
      dbus_message_iter_init(m, &it);
      dbus_message_iter_get_basic(&it, &app);
      dbus_message_iter_next(&it);
      dbus_message_iter_get_basic(&it, &note.replaces);
      dbus_message_iter_next(&it);
      dbus_message_iter_get_basic(&it, &icon);
      dbus_message_iter_next(&it);
      dbus_message_iter_get_basic(&it, &summary);
      dbus_message_iter_next(&it);
      dbus_message_iter_get_basic(&it, &body);
      // The pointers belong to the message, so the texts are copied into the note before the
      // message is released.
      note.app = app;
      note.icon = icon;
      note.summary = summary;
      note.body = body;
      self->notes.push_back(note);
      reply = dbus_message_new_method_return(m);
      // Every notification gets the same id, which the tests expect back in CloseNotification and
      // put into the signals they send.
      dbus_uint32_t id = 41;
      dbus_message_append_args(reply, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
    } else if (dbus_message_is_method_call(m, kNotifications, "CloseNotification")) {
      dbus_uint32_t id = 0;
      dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
      // Just notes the request. No NotificationClosed follows by itself; a test that wants one
      // sends it.
      self->closed.push_back(id);
      reply = dbus_message_new_method_return(m);
    } else {
      // Left to libdbus, which answers an unhandled method call with an error.
      return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
    // A caller that wants no reply gets none. Sending takes its own reference, so ours is dropped
    // in either case.
    if (!dbus_message_get_no_reply(m)) dbus_connection_send(bus, reply, nullptr);
    dbus_message_unref(reply);
    return DBUS_HANDLER_RESULT_HANDLED;
  }

  // Has to succeed before Call, Property or StringProperty is used, since they address the last
  // registered name.
  bool WaitForItem() {
    return WaitFor(bus, [&] { return !registered.empty(); });
  }

  // A method of the registered item, answered by its thread.
  DBusMessage* Call(const char* iface, const char* method, const std::function<void(DBusMessage*)>& args) {
    // Returns a reply the caller must unref, or nullptr after recording a failure; an error reply
    // from the item counts as a failure too. `args` may be empty for a method without arguments.
    DBusMessage* call = dbus_message_new_method_call(registered.back().c_str(), "/StatusNotifierItem", iface, method);
    if (args) args(call);
    DBusError error;
    dbus_error_init(&error);
    // Blocks this thread without running Filter or the window procedure. Signals and callbacks
    // that arrive meanwhile wait for the next WaitFor or WaitForMessages.
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, 30000, &error);
    dbus_message_unref(call);
    if (!reply) ADD_FAILURE() << method << ": " << (error.message ? error.message : "");
    dbus_error_free(&error);
    return reply;
  }

  // One property in a reply's variant.
  DBusMessage* Property(const char* name, DBusMessageIter* value) {
    // `value` points into the returned reply and is good until that is unreffed. When nullptr
    // comes back, `value` was not set.
    DBusMessage* reply = Call("org.freedesktop.DBus.Properties", "Get", [&](DBusMessage* m) {
      const char* iface = kItem;
      dbus_message_append_args(m, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    });
    if (!reply) return nullptr;
    DBusMessageIter it;
    dbus_message_iter_init(reply, &it);
    // Get wraps the property in a variant; stepping into it leaves `value` at the property itself.
    dbus_message_iter_recurse(&it, value);
    return reply;
  }

  std::string StringProperty(const char* name) {
    DBusMessageIter v;
    DBusMessage* reply = Property(name, &v);
    if (!reply) return "<none>";
    const char* s = "";
    if (dbus_message_iter_get_arg_type(&v) == DBUS_TYPE_STRING) dbus_message_iter_get_basic(&v, &s);
    // Copied before the unref, as the characters live inside the reply.
    std::string out = s;
    dbus_message_unref(reply);
    return out;
  }
};

class DesktopTray : public testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    // A skip here also skips the test body, but TearDown still runs, with m_hwnd null.
    if (qmv::shell_test::PrivateSessionBus::FindDaemon().empty()) GTEST_SKIP() << "no dbus-daemon program here";
    ASSERT_TRUE(m_bus.Start(&why)) << why;
    m_address = m_bus.Address();
    m_hwnd = qmv::shell_test::MakeWindow(L"QmvDesktopTrayOwner", TrayProc);
    g_trayHeard.clear();
  }
  void TearDown() override {
    if (m_hwnd) {
      // The result is ignored because the test may have deleted the icon already. It goes before
      // its window does.
      NOTIFYICONDATAW data = Data(0);
      Shell_NotifyIconW(NIM_DELETE, &data);
      DestroyWindow(m_hwnd);
    }
  }

  // Window and id together name the icon, so every request built here means the same one. The id
  // 128 comes back in the callback messages; `flags` says which other fields count.
  NOTIFYICONDATAW Data(UINT flags) const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = m_hwnd;
    data.uID = 128;
    data.uFlags = flags;
    return data;
  }

  size_t NotifyIconsCount() const {
    size_t n = 0;
    // Counts this window's icons alone, so others recorded in the process do not matter.
    for (const auto& icon : qmv::platform::shell::NotifyIcons()) n += icon.hwnd == m_hwnd ? 1 : 0;
    return n;
  }

  // Adds the known icon with a tip, in the given version.
  void AddIcon(UINT version) {
    HICON icon = KnownIcon();
    NOTIFYICONDATAW add = Data(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
    add.uCallbackMessage = kTrayCallback;
    add.hIcon = icon;
    wcscpy(add.szTip, L"QMV-SENQ");
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &add));
    // Destroyed right after the add, so the area needs its own copy: the pixel test reads the
    // image from the bus later than this.
    DestroyIcon(icon);
    // Zero sends no NIM_SETVERSION and leaves the icon with the first form of callback messages.
    if (version) {
      add.uVersion = version;
      ASSERT_TRUE(Shell_NotifyIconW(NIM_SETVERSION, &add));
    }
  }

  qmv::shell_test::PrivateSessionBus m_bus;
  std::string m_address;
  HWND m_hwnd = nullptr;
};

TEST_F(DesktopTray, AnIconRegistersWithTheTrayAndShowsItsPixelsTipAndStatus) {
  Desktop desktop;
  ASSERT_TRUE(desktop.Open(m_address, true, false));
  AddIcon(NOTIFYICON_VERSION_4);
  ASSERT_TRUE(desktop.WaitForItem());
  // Searching backwards from position 0 can match just at the start, so this is a prefix test.
  EXPECT_EQ(desktop.registered.back().rfind("org.kde.StatusNotifierItem-", 0), 0u) << desktop.registered.back();
  EXPECT_EQ(NotifyIconsCount(), 1u);

  EXPECT_EQ(desktop.StringProperty("Title"), "QMV-SENQ");
  EXPECT_EQ(desktop.StringProperty("Status"), "Active");
  EXPECT_EQ(desktop.StringProperty("Category"), "ApplicationStatus");

  DBusMessageIter pixmaps;
  // The property is an array of structures: width, height, then the pixel bytes. The iterators
  // below step into the first structure.
  DBusMessage* reply = desktop.Property("IconPixmap", &pixmaps);
  ASSERT_NE(reply, nullptr);
  ASSERT_EQ(dbus_message_iter_get_arg_type(&pixmaps), DBUS_TYPE_ARRAY);
  DBusMessageIter first, field, bytes;
  dbus_message_iter_recurse(&pixmaps, &first);
  ASSERT_EQ(dbus_message_iter_get_arg_type(&first), DBUS_TYPE_STRUCT);
  dbus_message_iter_recurse(&first, &field);
  dbus_int32_t w = 0, h = 0;
  dbus_message_iter_get_basic(&field, &w);
  dbus_message_iter_next(&field);
  dbus_message_iter_get_basic(&field, &h);
  dbus_message_iter_next(&field);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 16);
  dbus_message_iter_recurse(&field, &bytes);
  const std::uint8_t* data = nullptr;
  int n = 0;
  dbus_message_iter_get_fixed_array(&bytes, &data, &n);
  ASSERT_EQ(n, 16 * 16 * 4);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      std::uint32_t p = KnownPixel(x, y);
      // Rows run from the top without padding: pixel (3, 9) starts at byte (9 * 16 + 3) * 4 = 588
      // and reads 80 40 50 60.
      const std::uint8_t* got = data + (y * 16 + x) * 4;
      // A R G B, most significant first
      std::uint8_t want[4] = {static_cast<std::uint8_t>(p >> 24), static_cast<std::uint8_t>(p >> 16),
                              static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p)};
      ASSERT_EQ(std::memcmp(got, want, 4), 0) << "pixel " << x << "," << y;
    }
  // `data` points into the reply, so the reply is released after the last comparison.
  dbus_message_unref(reply);

  DBusMessageIter tip, part;
  reply = desktop.Property("ToolTip", &tip);
  ASSERT_NE(reply, nullptr);
  ASSERT_EQ(dbus_message_iter_get_arg_type(&tip), DBUS_TYPE_STRUCT);
  dbus_message_iter_recurse(&tip, &part);
  dbus_message_iter_next(&part);  // icon name
  dbus_message_iter_next(&part);  // icon pixmaps
  const char* title = "";
  dbus_message_iter_get_basic(&part, &title);
  EXPECT_STREQ(title, "QMV-SENQ");
  dbus_message_unref(reply);
}

TEST_F(DesktopTray, ChangesAreSignalledToTheTray) {
  Desktop desktop;
  ASSERT_TRUE(desktop.Open(m_address, true, false));
  AddIcon(NOTIFYICON_VERSION_4);
  ASSERT_TRUE(desktop.WaitForItem());
  struct Case {
    const char* name;
    UINT flags;
    DWORD state;
    std::vector<std::pair<std::string, std::string>> signals_;
    const char* status;
  };
  // The cases run in order on one icon and build on each other: "shown" undoes what "hidden" did.
  const Case cases[] = {
      {"tip", NIF_TIP | NIF_SHOWTIP, 0, {{"NewTitle", ""}, {"NewToolTip", ""}}, "Active"},
      {"icon", NIF_ICON | NIF_SHOWTIP, 0, {{"NewIcon", ""}}, "Active"},
      {"hidden", NIF_STATE | NIF_SHOWTIP, NIS_HIDDEN, {{"NewStatus", "Passive"}}, "Passive"},
      {"shown", NIF_STATE | NIF_SHOWTIP, 0, {{"NewStatus", "Active"}}, "Active"},
  };
  HICON icon = KnownIcon();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops what the add or the previous case caused, so the comparison covers this change.
    desktop.signals_.clear();
    NOTIFYICONDATAW modify = Data(c.flags);
    // Every case fills in all the fields, and the flags decide which are taken. In the "icon" case
    // the tip is set but NIF_TIP is not, so NewIcon is expected alone.
    wcscpy(modify.szTip, L"Film.mkv - QMV-SENQ");
    modify.hIcon = icon;
    modify.dwState = c.state;
    // The mask names the state bit to change: with a state of 0 it clears NIS_HIDDEN, which shows
    // the icon again.
    modify.dwStateMask = NIS_HIDDEN;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &modify));
    // Waits for the number of signals, not their names, so a wrong one shows up in the comparison
    // below and not as a timeout.
    ASSERT_TRUE(WaitFor(desktop.bus, [&] { return desktop.signals_.size() >= c.signals_.size(); }));
    EXPECT_EQ(desktop.signals_, c.signals_);
    EXPECT_EQ(desktop.StringProperty("Status"), c.status);
  }
  DestroyIcon(icon);
  EXPECT_EQ(desktop.StringProperty("Title"), "Film.mkv - QMV-SENQ");
}

TEST_F(DesktopTray, TheDesktopsActsReachTheWindowInTheFormOfTheIconsVersion) {
  struct Case {
    const char* name;
    UINT version;
    const char* method;
    std::vector<TrayHeard> heard;
  };
  // Version 4 packs the point into wParam, x low and y high: 300 + 1050 * 65536 = 68813100. lParam
  // holds the event low and the icon's id high.
  const auto v4 = [](UINT event) { return TrayHeard{MAKEWPARAM(300, 1050), MAKELPARAM(event, 128)}; };
  // The first form has no point: wParam is the icon's id and lParam the bare event.
  const auto v0 = [](UINT event) { return TrayHeard{128, static_cast<LPARAM>(event)}; };
  const Case cases[] = {
      {"click, version 4", NOTIFYICON_VERSION_4, "Activate", {v4(WM_LBUTTONDOWN), v4(WM_LBUTTONUP), v4(NIN_SELECT)}},
      {"middle click, version 4", NOTIFYICON_VERSION_4, "SecondaryActivate", {v4(WM_MBUTTONDOWN), v4(WM_MBUTTONUP)}},
      {"menu, version 4", NOTIFYICON_VERSION_4, "ContextMenu", {v4(WM_CONTEXTMENU)}},
      {"click, first version", 0, "Activate", {v0(WM_LBUTTONDOWN), v0(WM_LBUTTONUP)}},
      {"menu, first version", 0, "ContextMenu", {v0(WM_RBUTTONDOWN), v0(WM_RBUTTONUP)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new desktop per case starts with no registrations, so WaitForItem waits for this case's
    // icon.
    Desktop desktop;
    ASSERT_TRUE(desktop.Open(m_address, true, false));
    AddIcon(c.version);
    ASSERT_TRUE(desktop.WaitForItem());
    g_trayHeard.clear();
    DBusMessage* reply = desktop.Call(kItem, c.method, [](DBusMessage* m) {
      // The same point that v4 expects in wParam.
      dbus_int32_t x = 300, y = 1050;
      dbus_message_append_args(m, DBUS_TYPE_INT32, &x, DBUS_TYPE_INT32, &y, DBUS_TYPE_INVALID);
    });
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(dbus_message_get_type(reply), DBUS_MESSAGE_TYPE_METHOD_RETURN);
    dbus_message_unref(reply);
    // Does not stop the test on a timeout, so the comparison below still prints what was heard.
    EXPECT_TRUE(WaitForMessages(c.heard.size()));
    EXPECT_EQ(g_trayHeard, c.heard);
    // The next case adds the same window and id again, possibly with another version.
    NOTIFYICONDATAW remove = Data(0);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &remove));
  }
}

TEST_F(DesktopTray, BalloonsGoToTheNotificationServiceAndTheirFateToTheWindow) {
  Desktop desktop;
  ASSERT_TRUE(desktop.Open(m_address, true, true));
  AddIcon(NOTIFYICON_VERSION_4);
  ASSERT_TRUE(desktop.WaitForItem());
  NOTIFYICONDATAW balloon = Data(NIF_INFO);
  wcscpy(balloon.szInfo, L"Playback finished");
  wcscpy(balloon.szInfoTitle, L"QMV-SENQ");
  balloon.dwInfoFlags = NIIF_WARNING;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &balloon));
  ASSERT_TRUE(WaitFor(desktop.bus, [&] { return !desktop.notes.empty(); }));
  EXPECT_EQ(desktop.notes[0].summary, "QMV-SENQ");
  EXPECT_EQ(desktop.notes[0].body, "Playback finished");
  EXPECT_EQ(desktop.notes[0].icon, "dialog-warning");
  // Zero asks for a new notification and replaces none.
  EXPECT_EQ(desktop.notes[0].replaces, 0u);
  ASSERT_TRUE(WaitForMessages(1));
  EXPECT_EQ(g_trayHeard[0].lParam, MAKELPARAM(NIN_BALLOONSHOW, 128));

  // The service says the user clicked it, then that it was closed.
  const auto say = [&](const char* member, dbus_uint32_t second, const char* action) {
    DBusMessage* signal = dbus_message_new_signal("/org/freedesktop/Notifications", kNotifications, member);
    dbus_uint32_t id = 41;
    if (action)
      dbus_message_append_args(signal, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING, &action, DBUS_TYPE_INVALID);
    else
      dbus_message_append_args(signal, DBUS_TYPE_UINT32, &id, DBUS_TYPE_UINT32, &second, DBUS_TYPE_INVALID);
    dbus_connection_send(desktop.bus, signal, nullptr);
    dbus_message_unref(signal);
    // Sending just queues the signal, and the WaitForMessages that follows does not drive this
    // connection, so it is pushed out here.
    dbus_connection_flush(desktop.bus);
  };
  say("ActionInvoked", 0, "default");
  ASSERT_TRUE(WaitForMessages(2));
  EXPECT_EQ(g_trayHeard[1].lParam, MAKELPARAM(NIN_BALLOONUSERCLICK, 128));
  // Reason 1 reaches the window as a timeout, even after a click; reason 3 further down becomes
  // NIN_BALLOONHIDE.
  say("NotificationClosed", 1, nullptr);
  ASSERT_TRUE(WaitForMessages(3));
  EXPECT_EQ(g_trayHeard[2].lParam, MAKELPARAM(NIN_BALLOONTIMEOUT, 128));

  // A second balloon, then an empty one that takes it away.
  ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &balloon));
  ASSERT_TRUE(WaitFor(desktop.bus, [&] { return desktop.notes.size() == 2; }));
  // The counts are running totals: the fourth message is the second balloon's NIN_BALLOONSHOW. It
  // is taken in before the removal so that the hide message lands at index 4.
  ASSERT_TRUE(WaitForMessages(4));
  // NIF_INFO is still set, so the empty text is itself the request to remove the balloon.
  balloon.szInfo[0] = 0;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &balloon));
  ASSERT_TRUE(WaitFor(desktop.bus, [&] { return !desktop.closed.empty(); }));
  EXPECT_EQ(desktop.closed[0], 41u);
  say("NotificationClosed", 3, nullptr);  // closed by the call
  ASSERT_TRUE(WaitForMessages(5));
  EXPECT_EQ(g_trayHeard[4].lParam, MAKELPARAM(NIN_BALLOONHIDE, 128));

  // A balloon shown when its icon is deleted goes with it.
  wcscpy(balloon.szInfo, L"Next: Track 2");
  ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &balloon));
  ASSERT_TRUE(WaitFor(desktop.bus, [&] { return desktop.notes.size() == 3; }));
  EXPECT_EQ(desktop.notes[2].body, "Next: Track 2");
  ASSERT_TRUE(WaitForMessages(6));
  NOTIFYICONDATAW remove = Data(0);
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &remove));
  ASSERT_TRUE(WaitFor(desktop.bus, [&] { return desktop.closed.size() == 2; }));
  EXPECT_EQ(desktop.closed[1], 41u);
  // No NotificationClosed is sent this time: deleting the icon has to bring the hide message by
  // itself.
  ASSERT_TRUE(WaitForMessages(7));
  EXPECT_EQ(g_trayHeard[6].lParam, MAKELPARAM(NIN_BALLOONHIDE, 128));
}

TEST_F(DesktopTray, ADeletedIconLeavesTheBusAndATrayThatComesLaterIsJoined) {
  // No tray yet: the icon is added and recorded all the same.
  AddIcon(NOTIFYICON_VERSION_4);
  EXPECT_EQ(NotifyIconsCount(), 1u);
  // The tray's name appears after the icon was added, so the icon has to notice it and register
  // then.
  Desktop desktop;
  ASSERT_TRUE(desktop.Open(m_address, true, false));
  ASSERT_TRUE(desktop.WaitForItem());
  // Kept to be looked for among the names that leave; other names may go in the meantime.
  std::string name = desktop.registered.back();
  NOTIFYICONDATAW remove = Data(0);
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &remove));
  ASSERT_TRUE(WaitFor(desktop.bus, [&] {
    for (const auto& gone : desktop.namesGone)
      if (gone == name) return true;
    return false;
  }));
  EXPECT_EQ(NotifyIconsCount(), 0u);
}

// A desktop whose bus goes away never holds the program up, however often it
// changes its icon afterwards (more often than a pipe holds wake-ups).
TEST_F(DesktopTray, ABusThatGoesAwayNeverHoldsTheProgramUp) {
  Desktop desktop;
  ASSERT_TRUE(desktop.Open(m_address, true, false));
  NOTIFYICONDATAW add = Data(NIF_TIP);
  wcscpy(add.szTip, L"QMV-SENQ");
  ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &add));
  ASSERT_TRUE(desktop.WaitForItem());
  m_bus.Stop();
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Reads without dispatching until this connection sees the bus gone, so the changes below are
  // made after the loss.
  while (dbus_connection_get_is_connected(desktop.bus) && std::chrono::steady_clock::now() < until)
    dbus_connection_read_write(desktop.bus, 100);
  ASSERT_FALSE(dbus_connection_get_is_connected(desktop.bus));
  NOTIFYICONDATAW modify = Data(NIF_TIP);
  int refused = 0;
  // A Linux pipe holds 65536 bytes by default, so 70000 changes would fill one if each wrote a
  // byte and nobody read it.
  for (int i = 0; i < 70000; ++i) {
    // A different text each time makes every call a real change of the tip.
    swprintf(modify.szTip, 128, L"%d", i);
    // Counted and checked once after the loop, so a failure gives one line with the total.
    refused += Shell_NotifyIconW(NIM_MODIFY, &modify) ? 0 : 1;
  }
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(NotifyIconsCount(), 1u);
}

// No bus named, or one that cannot be reached: the icons are recorded and
// every call answers as it would with a tray. Needs no bus daemon.
TEST(DesktopTrayWithoutABus, IconsAreRecordedOnly) {
  // The variable belongs to the whole process, so its value is put back at the end. The optional
  // keeps "not set" apart from "set to an empty string".
  std::optional<std::string> old;
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old = address;
  HWND hwnd = qmv::shell_test::MakeWindow(L"QmvDesktopTrayOwner", TrayProc);
  const char* addresses[] = {"", "unix:path=/nonexistent/qmv-no-bus"};
  for (const char* address : addresses) {
    SCOPED_TRACE(address);
    setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = hwnd;
    data.uID = 7;
    data.uFlags = NIF_TIP | NIF_MESSAGE;
    data.uCallbackMessage = kTrayCallback;
    wcscpy(data.szTip, L"Recorded");
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    data.uVersion = NOTIFYICON_VERSION_4;
    EXPECT_TRUE(Shell_NotifyIconW(NIM_SETVERSION, &data));
    wcscpy(data.szTip, L"Still recorded");
    EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data));
    // Becomes true only when the record carries the text of the later NIM_MODIFY, not that of the
    // add.
    bool found = false;
    for (const auto& icon : qmv::platform::shell::NotifyIcons())
      if (icon.hwnd == hwnd && icon.id == 7) found = icon.tip == L"Still recorded";
    EXPECT_TRUE(found);
    // The second address adds the same window and id again, so the icon has to be gone by then.
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
  }
  if (old)
    setenv("DBUS_SESSION_BUS_ADDRESS", old->c_str(), 1);
  else
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  DestroyWindow(hwnd);
}

}  // namespace
