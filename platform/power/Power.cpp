// Power and session actions through the login manager. Each request first
// asks whether this user may (the manager's Can... answers) and is then made
// without any interaction: a request that would need a password or is not
// offered fails with the reason, as Windows answers a missing privilege.
#include "platform/power/power.h"

#include <dbus/dbus.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "platform/base/errors.h"

namespace {

constexpr char kService[] = "org.freedesktop.login1";
constexpr char kManagerPath[] = "/org/freedesktop/login1";
constexpr char kManager[] = "org.freedesktop.login1.Manager";
constexpr char kSession[] = "org.freedesktop.login1.Session";
constexpr int kReplyTimeoutMs = 5000;

enum class Action { Suspend, Hibernate, PowerOff, Reboot, LogOff, Lock };

struct ActionNames {
  const char* line;   // in a virtual session
  const char* can;    // the manager's question, null for the session's own calls
  const char* verb;   // the manager's or the session's method
};

ActionNames NamesOf(Action action) {
  switch (action) {
    case Action::Suspend:
      return {"suspend", "CanSuspend", "Suspend"};
    case Action::Hibernate:
      return {"hibernate", "CanHibernate", "Hibernate"};
    case Action::PowerOff:
      return {"poweroff", "CanPowerOff", "PowerOff"};
    case Action::Reboot:
      return {"reboot", "CanReboot", "Reboot"};
    case Action::LogOff:
      return {"logoff", nullptr, "Terminate"};
    case Action::Lock:
      break;
  }
  return {"lock", nullptr, "Lock"};
}

bool RecordInVirtualSession(const char* file, const char* line) {
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  std::ofstream out(file, std::ios::app);
  out << line << '\n';
  out.flush();
  if (!out) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  return true;
}

// A private connection, closed with the request.
class Bus {
 public:
  Bus() {
    dbus_error_init(&m_error);
    if (const char* address = std::getenv(qmv::platform::power::kLoginBusVariable)) {
      m_connection = dbus_connection_open_private(address, &m_error);
      if (m_connection && !dbus_bus_register(m_connection, &m_error)) Close();
    } else {
      m_connection = dbus_bus_get_private(DBUS_BUS_SYSTEM, &m_error);
    }
    if (m_connection) dbus_connection_set_exit_on_disconnect(m_connection, FALSE);
  }
  ~Bus() {
    Close();
    dbus_error_free(&m_error);
  }
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  bool Open() const { return m_connection != nullptr; }

  // The reply of a call with at most one argument (a boolean or an unsigned
  // number, by `type`); null when the call failed.
  DBusMessage* Call(const char* path, const char* interface, const char* method, int type = DBUS_TYPE_INVALID,
                    const void* argument = nullptr) {
    DBusMessage* call = dbus_message_new_method_call(kService, path, interface, method);
    if (!call) return nullptr;
    if (type != DBUS_TYPE_INVALID) dbus_message_append_args(call, type, argument, DBUS_TYPE_INVALID);
    dbus_error_free(&m_error);
    dbus_error_init(&m_error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(m_connection, call, kReplyTimeoutMs, &m_error);
    dbus_message_unref(call);
    return reply;
  }
  // The text or object path a reply holds; empty when it holds none.
  static std::string Text(DBusMessage* reply, int type) {
    const char* text = nullptr;
    DBusError error;
    dbus_error_init(&error);
    std::string result;
    if (reply && dbus_message_get_args(reply, &error, type, &text, DBUS_TYPE_INVALID) && text) result = text;
    dbus_error_free(&error);
    return result;
  }
  // Why the last call failed, as Windows words a refusal.
  DWORD LastRefusal() const {
    if (dbus_error_is_set(&m_error) &&
        (dbus_error_has_name(&m_error, DBUS_ERROR_ACCESS_DENIED) ||
         dbus_error_has_name(&m_error, "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired")))
      return ERROR_ACCESS_DENIED;
    return ERROR_NOT_SUPPORTED;
  }

 private:
  void Close() {
    if (!m_connection) return;
    dbus_connection_close(m_connection);
    dbus_connection_unref(m_connection);
    m_connection = nullptr;
  }
  DBusConnection* m_connection = nullptr;
  DBusError m_error;
};

bool AskLoginManager(Action action) {
  const ActionNames names = NamesOf(action);
  Bus bus;
  if (!bus.Open()) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  const dbus_bool_t interactive = FALSE;
  if (names.can) {
    // "yes" only: "challenge" would need a password nobody is asked for.
    DBusMessage* answer = bus.Call(kManagerPath, kManager, names.can);
    if (!answer) {
      SetLastError(bus.LastRefusal());
      return false;
    }
    const std::string may = Bus::Text(answer, DBUS_TYPE_STRING);
    dbus_message_unref(answer);
    if (may != "yes") {
      SetLastError(may == "na" || may.empty() ? ERROR_NOT_SUPPORTED : ERROR_ACCESS_DENIED);
      return false;
    }
    DBusMessage* done = bus.Call(kManagerPath, kManager, names.verb, DBUS_TYPE_BOOLEAN, &interactive);
    if (!done) {
      SetLastError(bus.LastRefusal());
      return false;
    }
    dbus_message_unref(done);
    return true;
  }
  // This process's own session.
  const dbus_uint32_t pid = static_cast<dbus_uint32_t>(getpid());
  DBusMessage* found = bus.Call(kManagerPath, kManager, "GetSessionByPID", DBUS_TYPE_UINT32, &pid);
  if (!found) {
    SetLastError(bus.LastRefusal());
    return false;
  }
  const std::string session = Bus::Text(found, DBUS_TYPE_OBJECT_PATH);
  dbus_message_unref(found);
  if (session.empty()) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
  }
  DBusMessage* done = bus.Call(session.c_str(), kSession, names.verb);
  if (!done) {
    SetLastError(bus.LastRefusal());
    return false;
  }
  dbus_message_unref(done);
  return true;
}

BOOL Request(Action action) {
  if (const char* file = std::getenv(qmv::platform::power::kVirtualSessionVariable); file && *file)
    return RecordInVirtualSession(file, NamesOf(action).line) ? TRUE : FALSE;
  return AskLoginManager(action) ? TRUE : FALSE;
}

}  // namespace

BOOL SetSystemPowerState(BOOL fSuspend, BOOL /*fForce*/) {
  return Request(fSuspend ? Action::Suspend : Action::Hibernate);
}

BOOL InitiateSystemShutdownExW(LPWSTR lpMachineName, LPWSTR /*lpMessage*/, DWORD /*dwTimeout*/,
                               BOOL bForceAppsClosed, BOOL bRebootAfterShutdown, DWORD /*dwReason*/) {
  if (lpMachineName && *lpMachineName) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (bForceAppsClosed) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return Request(bRebootAfterShutdown ? Action::Reboot : Action::PowerOff);
}

BOOL ExitWindowsEx(UINT uFlags, DWORD /*dwReason*/) {
  if (uFlags & EWX_FORCE) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (uFlags & EWX_REBOOT) return Request(Action::Reboot);
  if (uFlags & (EWX_SHUTDOWN | EWX_POWEROFF)) return Request(Action::PowerOff);
  return Request(Action::LogOff);
}

BOOL LockWorkStation() { return Request(Action::Lock); }
