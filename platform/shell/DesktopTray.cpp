// The notification area on a real desktop: every icon of the process is a
// StatusNotifierItem of its own on the session bus ("/StatusNotifierItem" of a
// connection named org.kde.StatusNotifierItem-<pid>-<serial>), registered with
// the desktop's org.kde.StatusNotifierWatcher and registered again whenever a
// watcher (re)appears, as Windows programs re-add their icons when the taskbar
// comes back. Each item has one thread that owns its connection: the caller of
// Shell_NotifyIconW only hands it plain data and wakes it, so a slow or
// missing desktop never blocks the program's window thread.
#include "platform/shell/DesktopTray.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/utf.h"
#include "platform/gdi/userdraw.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/winuser.h"

namespace qmv::platform::shell::tray {
namespace {

// The names and paths below are fixed by the desktop's protocols; a changed letter means the other
// side is not found.
constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
constexpr char kIntrospectable[] = "org.freedesktop.DBus.Introspectable";
constexpr char kNotifications[] = "org.freedesktop.Notifications";
constexpr char kNotificationsPath[] = "/org/freedesktop/Notifications";

// What Introspect returns. Its property names and types have to agree with kPropertyNames and
// Signature, because a desktop may build its calls from this text.
constexpr char kIntrospection[] =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
    "<node>\n"
    " <interface name=\"org.kde.StatusNotifierItem\">\n"
    "  <property name=\"Category\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Id\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Title\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"WindowId\" type=\"i\" access=\"read\"/>\n"
    "  <property name=\"IconName\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
    "  <property name=\"OverlayIconName\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"OverlayIconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
    "  <property name=\"AttentionIconName\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"AttentionIconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
    "  <property name=\"AttentionMovieName\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>\n"
    "  <property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>\n"
    "  <method name=\"ContextMenu\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
    "  <method name=\"Activate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
    "  <method name=\"SecondaryActivate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
    "  <method name=\"Scroll\"><arg name=\"delta\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"orientation\" type=\"s\" direction=\"in\"/></method>\n"
    "  <signal name=\"NewTitle\"/>\n"
    "  <signal name=\"NewIcon\"/>\n"
    "  <signal name=\"NewAttentionIcon\"/>\n"
    "  <signal name=\"NewOverlayIcon\"/>\n"
    "  <signal name=\"NewToolTip\"/>\n"
    "  <signal name=\"NewStatus\"><arg name=\"status\" type=\"s\"/></signal>\n"
    " </interface>\n"
    " <interface name=\"org.freedesktop.DBus.Properties\">\n"
    "  <method name=\"Get\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
    "<arg type=\"v\" direction=\"out\"/></method>\n"
    "  <method name=\"GetAll\"><arg type=\"s\" direction=\"in\"/><arg type=\"a{sv}\" direction=\"out\"/></method>\n"
    " </interface>\n"
    " <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "  <method name=\"Introspect\"><arg type=\"s\" direction=\"out\"/></method>\n"
    " </interface>\n"
    "</node>\n";

// GetAll sends the properties in this list, and AppendProperty refuses a name outside it. A new
// property needs an entry here, a type in Signature, a branch in AppendProperty and a line in the
// introspection text.
const char* const kPropertyNames[] = {"Category",
                                      "Id",
                                      "Title",
                                      "Status",
                                      "WindowId",
                                      "IconName",
                                      "IconPixmap",
                                      "OverlayIconName",
                                      "OverlayIconPixmap",
                                      "AttentionIconName",
                                      "AttentionIconPixmap",
                                      "AttentionMovieName",
                                      "ToolTip",
                                      "ItemIsMenu"};

// The kernel's short name for the process, ending in a newline that is stripped here. A fixed name
// stands in when the file can't be read or is empty, so the item's Id is not blank.
std::string ProgramName() {
  char name[64] = {};
  FILE* f = std::fopen("/proc/self/comm", "r");
  if (f) {
    if (!std::fgets(name, sizeof name, f)) name[0] = 0;
    std::fclose(f);
  }
  std::string out(name);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out.empty() ? std::string("qmv") : out;
}

// libdbus takes the address of the char pointer, not the pointer itself, and copies the text into
// the message. The text must be valid UTF-8.
void AppendString(DBusMessageIter* it, const std::string& text) {
  const char* p = text.c_str();
  dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p);
}

// a(iiay): no pixmap, or the icon's one.
void AppendPixmaps(DBusMessageIter* it, const DesktopIcon* icon) {
  DBusMessageIter array;
  dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "(iiay)", &array);
  // Without a usable picture the array is still opened and closed: an empty array is a valid
  // value, whereas leaving it out would break the signature of the message.
  if (icon && icon->width > 0 && icon->height > 0 && !icon->argb.empty()) {
    DBusMessageIter entry, bytes;
    dbus_message_iter_open_container(&array, DBUS_TYPE_STRUCT, nullptr, &entry);
    dbus_int32_t w = icon->width, h = icon->height;
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_INT32, &w);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_INT32, &h);
    // Containers close in the reverse order of opening, and nothing may be appended to a parent
    // while its child is open.
    dbus_message_iter_open_container(&entry, DBUS_TYPE_ARRAY, "y", &bytes);
    const std::uint8_t* data = icon->argb.data();
    dbus_message_iter_append_fixed_array(&bytes, DBUS_TYPE_BYTE, &data, static_cast<int>(icon->argb.size()));
    dbus_message_iter_close_container(&entry, &bytes);
    dbus_message_iter_close_container(&array, &entry);
  }
  dbus_message_iter_close_container(it, &array);
}

// The D-Bus type of a property's value. It must match exactly what AppendProperty writes into the
// variant, since libdbus checks appended values against the declared signature. "IconPixmap",
// "OverlayIconPixmap" and "AttentionIconPixmap" all take the Pixmap case.
const char* Signature(const std::string& property) {
  if (property == "WindowId") return "i";
  if (property == "ItemIsMenu") return "b";
  if (property.find("Pixmap") != std::string::npos) return "a(iiay)";
  if (property == "ToolTip") return "(sa(iiay)ss)";
  return "s";
}

// One property's value in a variant; false for a name the item lacks.
bool AppendProperty(DBusMessageIter* it, const std::string& name, const DesktopIcon& icon, const std::string& id) {
  bool known = false;
  // The name is checked before the variant is opened, so a refusal leaves the message as it was.
  for (const char* n : kPropertyNames) known = known || name == n;
  if (!known) return false;
  DBusMessageIter v;
  dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, Signature(name), &v);
  std::string tip = WideToUtf8(icon.tip);
  if (name == "Category") {
    AppendString(&v, "ApplicationStatus");
  } else if (name == "Id") {
    AppendString(&v, id);
  } else if (name == "Title") {
    // A tray that lists items by title gets the program's name when the icon has no tip.
    AppendString(&v, tip.empty() ? id : tip);
  } else if (name == "Status") {
    AppendString(&v, icon.hidden ? "Passive" : "Active");
  } else if (name == "WindowId") {
    // No window is offered to the desktop; clicks go to the icon's window through Post instead.
    dbus_int32_t none = 0;
    dbus_message_iter_append_basic(&v, DBUS_TYPE_INT32, &none);
  } else if (name == "ItemIsMenu") {
    // Tells the desktop that a primary click should call Activate rather than open a menu.
    dbus_bool_t no = FALSE;
    dbus_message_iter_append_basic(&v, DBUS_TYPE_BOOLEAN, &no);
  } else if (name == "IconPixmap") {
    AppendPixmaps(&v, &icon);
  } else if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
    AppendPixmaps(&v, nullptr);
  } else if (name == "ToolTip") {
    // A version 4 icon shows its tip only when it asked for it.
    DBusMessageIter s;
    // The tooltip's four parts are an icon name, pixmaps, a title and a longer text. The tip goes
    // into the title and the others stay empty.
    dbus_message_iter_open_container(&v, DBUS_TYPE_STRUCT, nullptr, &s);
    AppendString(&s, "");
    AppendPixmaps(&s, nullptr);
    AppendString(&s, icon.showTip ? tip : std::string());
    AppendString(&s, "");
    dbus_message_iter_close_container(&v, &s);
  } else {
    AppendString(&v, "");  // the icon names and the attention movie: pixmaps only
  }
  dbus_message_iter_close_container(it, &v);
  return true;
}

// One icon on the bus, with the thread that serves it. Other threads change m_icon, m_changes and
// m_stop under m_lock and then write to the pipe; the item's thread sleeps in poll on the bus
// socket and the pipe together, so either one wakes it. The destructor stops and joins that
// thread, so an Item must not be destroyed from its own callbacks.
class Item {
 public:
  Item(const DesktopIcon& icon, std::string address)
      : m_icon(icon), m_serial(icon.serial), m_address(std::move(address)) {
    m_id = ProgramName();
    // Never blocks the caller: when the item's thread has ended (the bus went
    // away) nobody drains the pipe, and a full pipe only means it is awake.
    if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) m_wake[0] = m_wake[1] = -1;
    // Started last, because Run uses the pipe, the id and the icon from its first moment.
    m_thread = std::thread([this] { Run(); });
  }
  ~Item() {
    {
      std::lock_guard guard(m_lock);
      m_stop = true;
    }
    // The flag is set before the wake, so the thread finds it when poll returns. The pipe is
    // closed only after the join, as the thread may still be polling it.
    Wake();
    m_thread.join();
    for (int fd : m_wake)
      if (fd >= 0) close(fd);
  }

  void Update(const DesktopIcon& icon, unsigned changes) {
    {
      std::lock_guard guard(m_lock);
      // A change of visibility is found here by comparison, so a caller needn't report it.
      if (icon.hidden != m_icon.hidden) changes |= kStatusChanged;
      m_icon = icon;
      // Flags add up until the thread takes them. A tip change followed by an icon change before
      // it wakes gives both announcements, each with the newest icon.
      m_changes |= changes;
    }
    Wake();
  }

 private:
  void Wake() {
    if (m_wake[1] < 0) return;
    char one = 1;
    // Only an interrupted write is tried again. On a full pipe the write fails with EAGAIN, and
    // the bytes already waiting are enough to wake the thread.
    while (write(m_wake[1], &one, 1) < 0 && errno == EINTR) {
    }
  }

  // Gives the callbacks a copy to work on, so that no message is built or posted while m_lock is
  // held.
  DesktopIcon Snapshot() {
    std::lock_guard guard(m_lock);
    return m_icon;
  }

  // Opens the connection, claims the item's name, installs the handlers and subscribes to signals.
  // On any failure everything is undone, m_bus is null again and the thread ends without showing
  // an icon.
  bool Connect() {
    DBusError error;
    dbus_error_init(&error);
    // A private connection, because a shared one could be dispatched by other code in the process.
    // It has to be closed explicitly before its last reference is dropped.
    m_bus = dbus_connection_open_private(m_address.c_str(), &error);
    if (!m_bus) {
      dbus_error_free(&error);
      return false;
    }
    // Otherwise libdbus could end the whole program when the session bus goes away.
    dbus_connection_set_exit_on_disconnect(m_bus, FALSE);
    // The process id and the serial together keep names apart: process 4211 with serial 3 asks for
    // org.kde.StatusNotifierItem-4211-3.
    m_name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(m_serial);
    static const DBusObjectPathVTable vtable = {nullptr, &Item::OnMethod, nullptr, nullptr, nullptr, nullptr};
    // The chain stops at the first failure. Registering with the bus has to come first, as the bus
    // accepts no other call before it. Without queueing, a name already taken is a failure at once
    // instead of a wait.
    bool ok = dbus_bus_register(m_bus, &error) &&
              dbus_bus_request_name(m_bus, m_name.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) ==
                  DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER &&
              dbus_connection_try_register_object_path(m_bus, kItemPath, &vtable, this, &error) &&
              dbus_connection_add_filter(m_bus, &Item::OnSignal, this, nullptr);
    if (ok) {
      std::string watcherRule = std::string(
                                    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop."
                                    "DBus',member='NameOwnerChanged',arg0='") +
                                kWatcher + "'";
      // With no error argument the match is sent without waiting for the bus to answer. It goes
      // out before Run registers the item, so a watcher that appears in between is still noticed.
      // The arg0 filter spares the thread a wake-up for every other name on the bus.
      dbus_bus_add_match(m_bus, watcherRule.c_str(), nullptr);
      // Brings in the signals about everyone's notifications, so OnSignal has to compare ids.
      std::string balloonRule = std::string("type='signal',interface='") + kNotifications + "'";
      dbus_bus_add_match(m_bus, balloonRule.c_str(), nullptr);
    }
    dbus_error_free(&error);
    if (!ok) {
      dbus_connection_close(m_bus);
      dbus_connection_unref(m_bus);
      m_bus = nullptr;
    }
    return ok;
  }

  // The body of the item's thread. Each round handles incoming messages, announces what changed,
  // flushes and then sleeps. It ends on m_stop or when the bus is lost; in the latter case the
  // Item stays in the map, and later updates merely store their data.
  void Run() {
    if (m_wake[0] < 0 || !Connect()) return;
    RegisterWithWatcher();
    int busFd = -1;
    dbus_connection_get_unix_fd(m_bus, &busFd);
    for (;;) {
      // Messages may already sit in libdbus's own queue, where poll on the socket can't see them,
      // so the queue is emptied before sleeping.
      while (dbus_connection_dispatch(m_bus) == DBUS_DISPATCH_DATA_REMAINS) {
      }
      unsigned changes;
      DesktopIcon icon;
      {
        std::lock_guard guard(m_lock);
        if (m_stop) break;
        // Flags and icon are taken under one lock, so they belong together. A change that arrives
        // after this leaves a byte in the pipe, and the poll below then returns at once.
        changes = std::exchange(m_changes, 0u);
        icon = m_icon;
      }
      if (changes) Announce(icon, changes);
      // The poll waits for input alone, so anything still queued for sending would otherwise stay
      // there until the next wake-up.
      dbus_connection_flush(m_bus);
      pollfd fds[2] = {{busFd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
      // An interrupted poll leaves both revents at the zero they were set to, and the loop simply
      // goes round again.
      if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
      if (fds[1].revents & POLLIN) {
        char drain[64];
        // One read may swallow many wake-ups, which is fine because the flags carry the content.
        // Bytes beyond 64 make the next poll return straight away.
        [[maybe_unused]] ssize_t n = read(m_wake[0], drain, sizeof drain);
      }
      // With a zero timeout this moves what is ready without waiting, and returns false once the
      // connection is closed.
      if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && !dbus_connection_read_write(m_bus, 0)) break;
    }
    // A deleted icon takes its balloon with it, and its window hears so.
    if (m_balloon && dbus_connection_get_is_connected(m_bus)) {
      CloseBalloon();
      dbus_connection_flush(m_bus);
      // Posted here directly because the loop has ended, so the service's NotificationClosed
      // signal will not be dispatched any more.
      Post(NIN_BALLOONHIDE, POINT{0, 0});
    }
    dbus_connection_close(m_bus);
    dbus_connection_unref(m_bus);
    m_bus = nullptr;
  }

  // Runs at the start and again for each new owner of the watcher's name. No reply is asked for: a
  // missing watcher is normal, and its later appearance brings another call.
  void RegisterWithWatcher() {
    DBusMessage* call = dbus_message_new_method_call(kWatcher, kWatcherPath, kWatcher, "RegisterStatusNotifierItem");
    if (!call) return;
    const char* name = m_name.c_str();
    dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
    dbus_message_set_no_reply(call, TRUE);
    dbus_connection_send(m_bus, call, nullptr);
    dbus_message_unref(call);
  }

  // The signals mostly carry no value; the desktop asks for the property afterwards and OnMethod
  // answers from the current icon. NewStatus is the one given its value here.
  void Emit(const char* signal, const char* status = nullptr) {
    DBusMessage* message = dbus_message_new_signal(kItemPath, kItemInterface, signal);
    if (!message) return;
    if (status) dbus_message_append_args(message, DBUS_TYPE_STRING, &status, DBUS_TYPE_INVALID);
    dbus_connection_send(m_bus, message, nullptr);
    dbus_message_unref(message);
  }

  void Announce(const DesktopIcon& icon, unsigned changes) {
    if (changes & kIconChanged) Emit("NewIcon");
    if (changes & kTipChanged) {
      // The tip feeds both properties, so both have to be read again.
      Emit("NewTitle");
      Emit("NewToolTip");
    }
    if (changes & kStatusChanged) Emit("NewStatus", icon.hidden ? "Passive" : "Active");
    if (changes & kBalloonChanged) Balloon(icon);
  }

  // The balloon goes to the desktop's notification service; an empty text
  // takes the shown one away, as on Windows.
  void Balloon(const DesktopIcon& icon) {
    if (icon.info.empty()) {
      // m_balloon is kept until NotificationClosed arrives, and that signal then posts the hide
      // message to the window.
      if (m_balloon) CloseBalloon();
      return;
    }
    DBusMessage* call = dbus_message_new_method_call(kNotifications, kNotificationsPath, kNotifications, "Notify");
    if (!call) return;
    DBusMessageIter it, actions, hints;
    dbus_message_iter_init_append(call, &it);
    AppendString(&it, m_id);
    // Zero asks for a new balloon, while a known id makes the service replace that one in place
    // instead of stacking a second.
    dbus_uint32_t replaces = m_balloon;
    dbus_message_iter_append_basic(&it, DBUS_TYPE_UINT32, &replaces);
    const char* kind = "";
    // The low four bits hold the kind of icon and higher ones are separate options such as
    // NIIF_NOSOUND. Any kind not listed leaves the name empty, so no icon is named.
    switch (icon.infoFlags & 0xF) {
      case NIIF_INFO:
        kind = "dialog-information";
        break;
      case NIIF_WARNING:
        kind = "dialog-warning";
        break;
      case NIIF_ERROR:
        kind = "dialog-error";
        break;
    }
    AppendString(&it, kind);
    AppendString(&it, WideToUtf8(icon.infoTitle));
    AppendString(&it, WideToUtf8(icon.info));
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "s", &actions);
    // Actions come in pairs of key and label. "default" is the key reported for a click on the
    // body, so its label can be empty.
    AppendString(&actions, "default");  // a click on the balloon
    AppendString(&actions, "");
    dbus_message_iter_close_container(&it, &actions);
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &hints);
    // The hints array is sent even when empty, because Notify expects all its arguments in order.
    if (icon.infoFlags & NIIF_NOSOUND) {
      DBusMessageIter entry, value;
      dbus_message_iter_open_container(&hints, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
      AppendString(&entry, "suppress-sound");
      dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "b", &value);
      dbus_bool_t yes = TRUE;
      dbus_message_iter_append_basic(&value, DBUS_TYPE_BOOLEAN, &yes);
      dbus_message_iter_close_container(&entry, &value);
      dbus_message_iter_close_container(&hints, &entry);
    }
    dbus_message_iter_close_container(&it, &hints);
    // Minus one leaves the display time to the notification service.
    dbus_int32_t timeout = -1;
    dbus_message_iter_append_basic(&it, DBUS_TYPE_INT32, &timeout);
    DBusPendingCall* pending = nullptr;
    // The call can succeed and still give no pending reply when the connection is already closed,
    // hence the second test. Waiting for the answer here would stall the item's thread, so
    // OnBalloonShown receives it later from dispatch.
    if (dbus_connection_send_with_reply(m_bus, call, &pending, DBUS_TIMEOUT_USE_DEFAULT) && pending) {
      dbus_pending_call_set_notify(pending, &Item::OnBalloonShown, this, nullptr);
      // Drops this function's reference; libdbus holds its own until the reply comes.
      dbus_pending_call_unref(pending);
    }
    dbus_message_unref(call);
  }

  // Asks the service to close the balloon and leaves m_balloon as it is. Callers check beforehand
  // that it isn't zero.
  void CloseBalloon() {
    DBusMessage* close =
        dbus_message_new_method_call(kNotifications, kNotificationsPath, kNotifications, "CloseNotification");
    if (!close) return;
    dbus_message_append_args(close, DBUS_TYPE_UINT32, &m_balloon, DBUS_TYPE_INVALID);
    dbus_message_set_no_reply(close, TRUE);
    dbus_connection_send(m_bus, close, nullptr);
    dbus_message_unref(close);
  }

  // Sends one tray event to the icon's window in the form its version expects. It reads the
  // current icon, so a changed window or callback message takes effect at once. An icon without a
  // callback message hears nothing.
  void Post(UINT event, POINT at) {
    DesktopIcon icon = Snapshot();
    if (!icon.callbackMessage) return;
    PostIconEvent(icon.hwnd, icon.callbackMessage, icon.id, icon.version, event, at);
  }

  static void OnBalloonShown(DBusPendingCall* pending, void* data) {
    auto* self = static_cast<Item*>(data);
    DBusMessage* reply = dbus_pending_call_steal_reply(pending);
    if (!reply) return;
    dbus_uint32_t id = 0;
    // An error reply, as when no notification service exists, leaves m_balloon alone and the
    // window is not told that a balloon appeared.
    if (dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN &&
        dbus_message_get_args(reply, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID) && id) {
      self->m_balloon = id;
      self->Post(NIN_BALLOONSHOW, POINT{0, 0});
    }
    dbus_message_unref(reply);
  }

  // A filter sees each message before the object path handler does. It returns "not yet handled"
  // on every path, so method calls go on to OnMethod.
  static DBusHandlerResult OnSignal(DBusConnection*, DBusMessage* message, void* data) {
    auto* self = static_cast<Item*>(data);
    if (dbus_message_is_signal(message, "org.freedesktop.DBus", "NameOwnerChanged")) {
      const char *name = nullptr, *before = nullptr, *after = nullptr;
      // The signal carries the name, its old owner and its new owner. An empty new owner means
      // that the watcher left, and then there is nobody to register with.
      if (dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &before, DBUS_TYPE_STRING,
                                &after, DBUS_TYPE_INVALID) &&
          std::strcmp(name, kWatcher) == 0 && after && *after)
        self->RegisterWithWatcher();  // a tray came (back)
      return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
    // Without a balloon no notification signal can concern this item.
    if (!self->m_balloon) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    dbus_uint32_t id = 0;
    if (dbus_message_is_signal(message, kNotifications, "ActionInvoked")) {
      const char* action = nullptr;
      if (dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_STRING, &action,
                                DBUS_TYPE_INVALID) &&
          id == self->m_balloon)
        self->Post(NIN_BALLOONUSERCLICK, POINT{0, 0});
    } else if (dbus_message_is_signal(message, kNotifications, "NotificationClosed")) {
      dbus_uint32_t reason = 0;
      if (dbus_message_get_args(message, nullptr, DBUS_TYPE_UINT32, &id, DBUS_TYPE_UINT32, &reason,
                                DBUS_TYPE_INVALID) &&
          id == self->m_balloon) {
        // Cleared before the post, so the next balloon starts as a new one instead of replacing an
        // id that is gone.
        self->m_balloon = 0;
        // Expired or closed by the user: the balloon timed out, as Windows says it;
        // taken away by the program: hidden.
        self->Post(reason == 1 || reason == 2 ? NIN_BALLOONTIMEOUT : NIN_BALLOONHIDE, POINT{0, 0});
      }
    }
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }

  static DBusHandlerResult OnMethod(DBusConnection* bus, DBusMessage* message, void* data) {
    auto* self = static_cast<Item*>(data);
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    DBusMessage* reply = self->Answer(message);
    // A null reply means that memory ran out, and libdbus then tries the message again later.
    if (!reply) return DBUS_HANDLER_RESULT_NEED_MEMORY;
    dbus_connection_send(bus, reply, nullptr);
    dbus_message_unref(reply);
    return DBUS_HANDLER_RESULT_HANDLED;
  }

  // Builds the reply to each call on the item's path, errors included; null means out of memory.
  // D-Bus lets a caller leave the interface out, so an empty one is accepted for the item's own
  // methods and for Introspect, but not for Get and GetAll.
  DBusMessage* Answer(DBusMessage* call) {
    const char* iface = dbus_message_get_interface(call);
    const char* member = dbus_message_get_member(call);
    std::string interfaceName = iface ? iface : "", method = member ? member : "";
    if (method == "Introspect" && (interfaceName.empty() || interfaceName == kIntrospectable)) {
      DBusMessage* reply = dbus_message_new_method_return(call);
      const char* xml = kIntrospection;
      if (reply) dbus_message_append_args(reply, DBUS_TYPE_STRING, &xml, DBUS_TYPE_INVALID);
      return reply;
    }
    if (interfaceName == kProperties && (method == "Get" || method == "GetAll")) return Properties(call, method);
    if (interfaceName.empty() || interfaceName == kItemInterface) {
      dbus_int32_t x = 0, y = 0;
      if (method == "Activate" || method == "SecondaryActivate" || method == "ContextMenu") {
        if (!dbus_message_get_args(call, nullptr, DBUS_TYPE_INT32, &x, DBUS_TYPE_INT32, &y, DBUS_TYPE_INVALID))
          return dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "two integers expected");
        // The messages are posted and not sent, so the reply doesn't wait for the window to handle
        // the click.
        Act(method, POINT{x, y});
        return dbus_message_new_method_return(call);
      }
      if (method == "Scroll") {
        const char* orientation = nullptr;
        if (!dbus_message_get_args(call, nullptr, DBUS_TYPE_INT32, &x, DBUS_TYPE_STRING, &orientation,
                                   DBUS_TYPE_INVALID))
          return dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "an integer and a string expected");
        // Scroll brings no coordinates, so the pointer's position is used.
        POINT at{0, 0};
        GetCursorPos(&at);
        Post(std::strcmp(orientation, "horizontal") == 0 ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL, at);
        return dbus_message_new_method_return(call);
      }
    }
    return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "no such method");
  }

  // The desktop's acts in the messages a click on a Windows tray icon gives:
  // a primary act is a left click, a secondary one a middle click; the
  // context menu is asked for with WM_CONTEXTMENU from version 3 on, with a
  // right click before.
  void Act(const std::string& method, POINT at) {
    DesktopIcon icon = Snapshot();
    // The version is read once, so one click keeps to one style even if the program changes the
    // version meanwhile.
    bool modern = icon.version >= NOTIFYICON_VERSION;
    if (method == "Activate") {
      Post(WM_LBUTTONDOWN, at);
      Post(WM_LBUTTONUP, at);
      // From version 3 on the selection message follows the button messages, so a program may
      // react to either.
      if (modern) Post(NIN_SELECT, at);
    } else if (method == "SecondaryActivate") {
      Post(WM_MBUTTONDOWN, at);
      Post(WM_MBUTTONUP, at);
    } else if (modern) {
      Post(WM_CONTEXTMENU, at);
    } else {
      Post(WM_RBUTTONDOWN, at);
      Post(WM_RBUTTONUP, at);
    }
  }

  // Answers Get and GetAll from one snapshot, so the values in a GetAll reply all describe the
  // same state of the icon.
  DBusMessage* Properties(DBusMessage* call, const std::string& method) {
    const char *iface = nullptr, *name = nullptr;
    bool ok = method == "Get" ? dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &name,
                                                      DBUS_TYPE_INVALID)
                              : dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &iface, DBUS_TYPE_INVALID);
    if (!ok) return dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "interface name expected");
    // An empty interface name is accepted and means the item's own properties.
    if (std::strcmp(iface, kItemInterface) != 0 && *iface)
      return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_INTERFACE, "no such interface");
    DesktopIcon icon = Snapshot();
    DBusMessage* reply = dbus_message_new_method_return(call);
    if (!reply) return nullptr;
    DBusMessageIter it;
    dbus_message_iter_init_append(reply, &it);
    if (method == "Get") {
      if (!AppendProperty(&it, name, icon, m_id)) {
        // The half-built reply has to be released here, since the error message takes its place.
        dbus_message_unref(reply);
        return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
      }
      return reply;
    }
    DBusMessageIter dict;
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
    for (const char* n : kPropertyNames) {
      DBusMessageIter entry;
      dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
      AppendString(&entry, n);
      // The result can be ignored because each name comes from the list that AppendProperty
      // checks.
      AppendProperty(&entry, n, icon, m_id);
      dbus_message_iter_close_container(&dict, &entry);
    }
    dbus_message_iter_close_container(&it, &dict);
    return reply;
  }

  std::mutex m_lock;
  DesktopIcon m_icon;      // guarded by m_lock
  unsigned m_changes = 0;  // guarded by m_lock
  bool m_stop = false;     // guarded by m_lock
  // Set once before the thread starts and constant afterwards, so it is read without the lock.
  const std::uint64_t m_serial;
  std::string m_address, m_id, m_name;
  // The read end comes first and the write end second; both are -1 when the pipe couldn't be made.
  int m_wake[2] = {-1, -1};
  DBusConnection* m_bus = nullptr;  // the item's thread only
  // The service's id of the balloon on show, or zero when there is none.
  dbus_uint32_t m_balloon = 0;      // the item's thread only
  std::thread m_thread;
};

// Guards the map, not the items in it, which have their own lock. It is allocated and not
// destroyed, so it stays usable while the process exits.
std::mutex& ItemsLock() {
  static auto* lock = new std::mutex;
  return *lock;
}
// Kept for the life of the process: the items' threads may still run at exit.
std::map<std::uint64_t, std::unique_ptr<Item>>& Items() {
  static auto* items = new std::map<std::uint64_t, std::unique_ptr<Item>>;
  return *items;
}

}  // namespace

// Turns an icon into rows of A, R, G, B bytes from the top down, the order that IconPixmap wants.
// On failure the size is zero and the pixels are empty, which AppendPixmaps sends as no picture.
void IconPixels(HICON icon, DesktopIcon& into) {
  into.width = into.height = 0;
  into.argb.clear();
  ICONINFO info{};
  if (!icon || !GetIconInfo(icon, &info)) return;
  HBITMAP source = info.hbmColor ? info.hbmColor : info.hbmMask;
  BITMAP bm{};
  if (source && GetObjectW(source, sizeof bm, &bm)) {
    // A monochrome icon keeps two pictures of equal size in one bitmap, so a 16 by 32 mask
    // describes a 16 by 16 icon.
    int w = bm.bmWidth, h = info.hbmColor ? bm.bmHeight : bm.bmHeight / 2;  // a monochrome icon: AND over XOR
    auto read = [&](HBITMAP bitmap, int lines) {
      std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * lines);
      BITMAPINFO bi{};
      bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      bi.bmiHeader.biWidth = w;
      // A negative height asks for the top row first; a positive one would give the picture upside
      // down.
      bi.bmiHeader.biHeight = -lines;
      bi.bmiHeader.biPlanes = 1;
      bi.bmiHeader.biBitCount = 32;
      bi.bmiHeader.biCompression = BI_RGB;
      HDC dc = CreateCompatibleDC(nullptr);
      int got = GetDIBits(dc, bitmap, 0, static_cast<UINT>(lines), px.data(), &bi, DIB_RGB_COLORS);
      DeleteDC(dc);
      // A partial read is dropped as a whole, so callers test for empty and not for a shorter
      // vector.
      if (got != lines) px.clear();
      return px;
    };
    if (w > 0 && h > 0) {
      std::vector<std::uint32_t> colour, mask;
      if (info.hbmColor) {
        colour = read(info.hbmColor, h);
        if (info.hbmMask) mask = read(info.hbmMask, h);
      } else {
        std::vector<std::uint32_t> both = read(info.hbmMask, 2 * h);
        // The first w * h pixels are the AND half and become the mask; the rest are the XOR half
        // and become the colours.
        if (!both.empty()) {
          mask.assign(both.begin(), both.begin() + static_cast<std::ptrdiff_t>(w) * h);
          colour.assign(both.begin() + static_cast<std::ptrdiff_t>(w) * h, both.end());
        }
      }
      if (!colour.empty()) {
        // Icons without an alpha channel have zero in each pixel's top byte and would come out
        // fully transparent. One nonzero alpha is enough to trust the channel; otherwise the mask
        // decides.
        bool hasAlpha = false;
        if (info.hbmColor)
          for (std::uint32_t p : colour) hasAlpha = hasAlpha || (p >> 24) != 0;
        into.width = w;
        into.height = h;
        into.argb.resize(colour.size() * 4);
        for (std::size_t i = 0; i < colour.size(); ++i) {
          // With alpha in use, 0x80FF4020 becomes the bytes 80 FF 40 20. Without it, a white mask
          // pixel gives alpha 0 and a black one 255; if the mask couldn't be read, the icon is
          // opaque.
          std::uint32_t p = colour[i];
          std::uint8_t alpha =
              hasAlpha ? static_cast<std::uint8_t>(p >> 24) : (!mask.empty() && (mask[i] & 0xFFFFFF) ? 0 : 255);
          into.argb[i * 4 + 0] = alpha;
          into.argb[i * 4 + 1] = static_cast<std::uint8_t>(p >> 16);
          into.argb[i * 4 + 2] = static_cast<std::uint8_t>(p >> 8);
          into.argb[i * 4 + 3] = static_cast<std::uint8_t>(p);
        }
      }
    }
  }
  // GetIconInfo hands out copies of both bitmaps, which belong to this function and would leak if
  // kept.
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
}

// Creates the item for a new icon or passes a change on to an existing one. A change for an
// unknown serial is ignored, as happens when there was no bus at the time the icon was added.
void Show(const DesktopIcon& icon, bool added, unsigned changes) {
  std::lock_guard guard(ItemsLock());
  auto& items = Items();
  if (!added) {
    auto it = items.find(icon.serial);
    if (it != items.end()) it->second->Update(icon, changes);
    return;
  }
  // Only an address given: looking for a bus any other way could start one.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return;
  // libdbus needs its locks set up before several threads use it. The static runs this once, ahead
  // of the first Item.
  static const bool threads = dbus_threads_init_default();
  if (!threads) return;
  items[icon.serial] = std::make_unique<Item>(icon, address);
  // A new item starts with no pending changes because the desktop reads its properties by itself,
  // but a balloon has to be sent, so it is flagged here.
  if (!icon.info.empty()) items[icon.serial]->Update(icon, kBalloonChanged);
}

void Remove(std::uint64_t serial) {
  std::unique_ptr<Item> gone;
  {
    std::lock_guard guard(ItemsLock());
    auto it = Items().find(serial);
    if (it == Items().end()) return;
    // The item is taken out under the lock and destroyed after it. Its destructor waits for the
    // thread, and other icons should not be held up meanwhile.
    gone = std::move(it->second);
    Items().erase(it);
  }
  gone.reset();  // stops its thread; the item's name leaves the bus with its connection
}

// Packs an event as the icon's version lays it down. From version 4 on wParam holds the position
// and lParam the event with the icon's id above it; before that wParam is the id and lParam the
// event, and the position is dropped.
bool PostIconEvent(HWND hwnd, UINT callbackMessage, UINT id, UINT version, UINT event, POINT screen) {
  if (!callbackMessage) return false;
  if (version >= NOTIFYICON_VERSION_4)
    return PostMessageW(hwnd, callbackMessage, MAKEWPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)),
                        MAKELPARAM(static_cast<WORD>(event), static_cast<WORD>(id)));
  return PostMessageW(hwnd, callbackMessage, id, event);
}

}  // namespace qmv::platform::shell::tray
