/*
 * Publishes the player on the D-Bus session bus as an MPRIS media player and turns the desktop's
 * requests into messages for the main window. The setters change the Shown record through
 * Bus::Change, which marks the changed groups and wakes the bus's thread; that thread, in
 * Bus::Run, sends PropertiesChanged and answers calls from copies of the record. Requests travel
 * the other way as posted messages, a rate or position being stored in the owner first. The
 * setters do nothing until Initialize has succeeded, and SetDisplay and the thumbnail calls only
 * stage data until Update publishes it.
 */
#include "dialogs/MediaTransportControls.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "common/TextUtils.h"
#include "platform/base/utf.h"
#include "platform/fs/pathmap.h"
#include "platform/modules/versionhelpers.h"

namespace {

constexpr char kObjectPath[] = "/org/mpris/MediaPlayer2";
constexpr char kRootInterface[] = "org.mpris.MediaPlayer2";
constexpr char kPlayerInterface[] = "org.mpris.MediaPlayer2.Player";
constexpr char kProperties[] = "org.freedesktop.DBus.Properties";
constexpr char kIntrospectable[] = "org.freedesktop.DBus.Introspectable";
// The track number is appended to make an object path such as /org/qmvsenq/track/3. AppendMetadata
// and the SetPosition call must build it the same way, as the paths are compared whole.
constexpr char kTrackPrefix[] = "/org/qmvsenq/track/";

// The main window's commands for the desktop's buttons.
constexpr WPARAM ID_PLAY_PLAY = 887;
constexpr WPARAM ID_PLAY_PAUSE = 888;
constexpr WPARAM ID_PLAY_STOP = 890;
constexpr WPARAM ID_NAVIGATE_SKIPBACK = 921;
constexpr WPARAM ID_NAVIGATE_SKIPFORWARD = 922;

// The answer to Introspect, written by hand: nothing ties it to the handlers below, so a method or
// property added there has to be added here too.
constexpr char kIntrospection[] =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
    "<node>\n"
    " <interface name=\"org.mpris.MediaPlayer2\">\n"
    "  <method name=\"Raise\"/><method name=\"Quit\"/>\n"
    "  <property name=\"CanQuit\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"CanRaise\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"HasTrackList\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"Identity\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"DesktopEntry\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"SupportedUriSchemes\" type=\"as\" access=\"read\"/>\n"
    "  <property name=\"SupportedMimeTypes\" type=\"as\" access=\"read\"/>\n"
    " </interface>\n"
    " <interface name=\"org.mpris.MediaPlayer2.Player\">\n"
    "  <method name=\"Next\"/><method name=\"Previous\"/><method name=\"Pause\"/>\n"
    "  <method name=\"PlayPause\"/><method name=\"Stop\"/><method name=\"Play\"/>\n"
    "  <method name=\"Seek\"><arg direction=\"in\" name=\"Offset\" type=\"x\"/></method>\n"
    "  <method name=\"SetPosition\"><arg direction=\"in\" name=\"TrackId\" type=\"o\"/>"
    "<arg direction=\"in\" name=\"Position\" type=\"x\"/></method>\n"
    "  <method name=\"OpenUri\"><arg direction=\"in\" name=\"Uri\" type=\"s\"/></method>\n"
    "  <signal name=\"Seeked\"><arg name=\"Position\" type=\"x\"/></signal>\n"
    "  <property name=\"PlaybackStatus\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"LoopStatus\" type=\"s\" access=\"readwrite\"/>\n"
    "  <property name=\"Rate\" type=\"d\" access=\"readwrite\"/>\n"
    "  <property name=\"Shuffle\" type=\"b\" access=\"readwrite\"/>\n"
    "  <property name=\"Metadata\" type=\"a{sv}\" access=\"read\"/>\n"
    "  <property name=\"Volume\" type=\"d\" access=\"read\"/>\n"
    "  <property name=\"Position\" type=\"x\" access=\"read\"/>\n"
    "  <property name=\"MinimumRate\" type=\"d\" access=\"read\"/>\n"
    "  <property name=\"MaximumRate\" type=\"d\" access=\"read\"/>\n"
    "  <property name=\"CanGoNext\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"CanGoPrevious\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"CanPlay\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"CanPause\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"CanSeek\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"CanControl\" type=\"b\" access=\"read\"/>\n"
    " </interface>\n"
    " <interface name=\"org.freedesktop.DBus.Properties\">\n"
    "  <method name=\"Get\"><arg direction=\"in\" type=\"s\"/><arg direction=\"in\" type=\"s\"/>"
    "<arg direction=\"out\" type=\"v\"/></method>\n"
    "  <method name=\"GetAll\"><arg direction=\"in\" type=\"s\"/><arg direction=\"out\" type=\"a{sv}\"/></method>\n"
    "  <method name=\"Set\"><arg direction=\"in\" type=\"s\"/><arg direction=\"in\" type=\"s\"/>"
    "<arg direction=\"in\" type=\"v\"/></method>\n"
    "  <signal name=\"PropertiesChanged\"><arg type=\"s\"/><arg type=\"a{sv}\"/><arg type=\"as\"/></signal>\n"
    " </interface>\n"
    "</node>\n";

std::string Utf8(const CString& text) {
  return qmv::platform::WideToUtf8(std::wstring_view(text.GetString(), text.GetLength()));
}

// A file path as a file URI, its bytes outside the unreserved set escaped.
std::string FileUri(const std::string& posixPath) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  // Taken as unsigned char because bytes from 0x80 up would otherwise be negative, which neither
  // isalnum nor the index into kHex allows.
  for (const unsigned char c : posixPath) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      // High half first: a space, 0x20, becomes %20, and the two UTF-8 bytes C3 A9 become %C3%A9.
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

const char* StatusText(MediaPlaybackStatus status) {
  switch (status) {
    case MediaPlaybackStatus::Playing:
      return "Playing";
    case MediaPlaybackStatus::Paused:
      return "Paused";
    // Closed, the initial status, ends up here as well, since MPRIS knows only these three words.
    default:
      return "Stopped";
  }
}

const char* LoopText(MediaPlaybackAutoRepeatMode mode) {
  switch (mode) {
    case MediaPlaybackAutoRepeatMode::Track:
      return "Track";
    case MediaPlaybackAutoRepeatMode::List:
      return "Playlist";
    default:
      return "None";
  }
}

// Player properties in groups, for the change signal.
enum Change : unsigned {
  // One bit each, so that changes made before the bus's thread wakes can be merged: status and
  // rate together give 1 | 2 = 3 and go out in one signal.
  kStatusChanged = 1,
  kRateChanged = 2,
  kShuffleChanged = 4,
  kLoopChanged = 8,
  kMetadataChanged = 16,
  kAbilitiesChanged = 32,
};

// Writes one basic value wrapped in a variant; the type code doubles as its one-character
// signature. `value` points at the datum the way libdbus wants it, which for strings and object
// paths means the address of a char pointer, not the text itself.
void AppendVariant(DBusMessageIter* it, int type, const void* value) {
  const char signature[2] = {static_cast<char>(type), 0};
  DBusMessageIter v;
  dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, signature, &v);
  dbus_message_iter_append_basic(&v, type, value);
  dbus_message_iter_close_container(it, &v);
}

void AppendString(DBusMessageIter* it, const std::string& text) {
  const char* s = text.c_str();
  AppendVariant(it, DBUS_TYPE_STRING, &s);
}
void AppendBool(DBusMessageIter* it, bool value) {
  // A D-Bus boolean is 32 bits wide; given the address of a C++ bool, libdbus would read past it.
  const dbus_bool_t b = value ? TRUE : FALSE;
  AppendVariant(it, DBUS_TYPE_BOOLEAN, &b);
}
void AppendDouble(DBusMessageIter* it, double value) { AppendVariant(it, DBUS_TYPE_DOUBLE, &value); }
void AppendInt64(DBusMessageIter* it, int64_t value) {
  const dbus_int64_t x = value;
  AppendVariant(it, DBUS_TYPE_INT64, &x);
}
// A variant holding an array of strings. Containers are closed in the reverse order of opening,
// and an empty list still makes a valid empty array.
void AppendStringArray(DBusMessageIter* it, const std::vector<std::string>& texts) {
  DBusMessageIter v, a;
  dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "as", &v);
  dbus_message_iter_open_container(&v, DBUS_TYPE_ARRAY, "s", &a);
  for (const auto& text : texts) {
    const char* s = text.c_str();
    dbus_message_iter_append_basic(&a, DBUS_TYPE_STRING, &s);
  }
  dbus_message_iter_close_container(&v, &a);
  dbus_message_iter_close_container(it, &v);
}

// One dictionary entry {name: value}, the value written by `append`.
template <class F>
void AppendEntry(DBusMessageIter* dict, const char* name, F&& append) {
  // An entry is exactly one key and one value, so `append` has to write one complete variant to
  // the iterator it is given.
  DBusMessageIter entry;
  dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &name);
  append(&entry);
  dbus_message_iter_close_container(dict, &entry);
}

}  // namespace

// What the desktop is shown; written by the window's thread, read by the
// bus's thread.
struct Shown {
  MediaPlaybackStatus status = MediaPlaybackStatus::Closed;
  double rate = 1.0;
  bool shuffle = false;
  MediaPlaybackAutoRepeatMode repeat = MediaPlaybackAutoRepeatMode::None;
  int64_t duration = 0;  // 100-ns units
  // In 100-ns units like the duration. MPRIS counts microseconds, hence the factors of 10 wherever
  // a time crosses the bus.
  int64_t position = 0;
  // While false, button presses and seeks are answered without effect, and the player's Can
  // properties other than CanControl read false.
  bool enabled = false;
  // False until the first Update and again after ClearAll; the metadata is then an empty
  // dictionary and SetPosition is ignored.
  bool hasDisplay = false;
  MediaPlaybackType type = MediaPlaybackType::Unknown;
  std::string title;
  std::string artist;
  std::string subtitle;
  std::string artUrl;
  // Raised by each Update, so that a SetPosition meant for the previous track can be told from one
  // for the current track.
  unsigned track = 0;
};

// The connection, the shared record and the thread that serves both. The lock covers shown,
// changes and stop. The bus's thread does not touch staged and coverFile, which therefore need no
// lock; owner, connection and wake are set before the thread starts and stay as they are while it
// runs.
struct MediaTransportControls::Bus {
  MediaTransportControls* owner = nullptr;
  DBusConnection* connection = nullptr;
  std::string name;
  std::mutex lock;
  Shown shown;
  // The Change bits not yet announced; Run takes them and sets them back to 0 under the lock.
  unsigned changes = 0;
  bool stop = false;
  // A pipe that interrupts the poll in Run, read end first and write end second; -1 marks an end
  // that was never opened.
  int wake[2] = {-1, -1};
  std::thread thread;
  // The display staged for the next Update, on the window's thread.
  Shown staged;
  std::string coverFile;

  // Ends the thread before releasing anything it uses: the connection and the pipe go only after
  // the join. It also cleans up after a Connect that failed halfway, hence the checks for a
  // missing thread, connection or descriptor.
  ~Bus() {
    if (thread.joinable()) {
      {
        std::lock_guard guard(lock);
        stop = true;
      }
      // Without this the thread could sleep in poll for good and the join would not return; stop
      // is set first so that the woken thread sees it.
      Wake();
      thread.join();
    }
    if (connection) {
      // libdbus wants a private connection closed explicitly before its last reference is dropped.
      dbus_connection_close(connection);
      dbus_connection_unref(connection);
    }
    for (int fd : wake)
      if (fd >= 0) close(fd);
    if (!coverFile.empty()) std::filesystem::remove(coverFile);
  }

  void Wake() {
    if (wake[1] < 0) return;
    char one = 1;
    // Repeats only when a signal interrupted the write. A full pipe fails with EAGAIN and the byte
    // can be dropped, because those already waiting will wake the poll.
    while (write(wake[1], &one, 1) < 0 && errno == EINTR) {
    }
  }

  // Runs the edit on the shared record with the lock held, so `change` must not call Change or
  // Snapshot, which would lock the same non-recursive mutex again. The wake-up comes after the
  // guard is gone, so the woken thread does not run straight into the held lock.
  template <class F>
  void Change(unsigned what, F&& change) {
    {
      std::lock_guard guard(lock);
      change(shown);
      changes |= what;
    }
    Wake();
  }

  // Opens the pipe, joins the bus, claims a name, registers the object and starts the thread last,
  // when all that it reads is in place. After false the Bus is of no further use; its destructor
  // releases whatever was opened.
  bool Connect(const char* address) {
    // Non-blocking, so that a setter cannot hang on a full pipe; close-on-exec keeps both ends out
    // of programs the player starts.
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    DBusError error;
    dbus_error_init(&error);
    // A private connection is not shared with other users of libdbus in the process, so this class
    // alone dispatches its messages and may close it.
    connection = dbus_connection_open_private(address, &error);
    if (!connection) {
      dbus_error_free(&error);
      return false;
    }
    // With the flag off, libdbus does not end the whole process when the bus goes away; Run merely
    // leaves its loop.
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    // The process id lets several players run side by side: process 4711 gets a name ending in
    // instance4711. Desktops find players by the org.mpris.MediaPlayer2 prefix.
    name = "org.mpris.MediaPlayer2.qmvsenq.instance" + std::to_string(getpid());
    static const DBusObjectPathVTable vtable = {nullptr, &Bus::OnMessage, nullptr, nullptr, nullptr, nullptr};
    // The order counts: a name can be requested only after registering with the bus. Because of
    // DO_NOT_QUEUE a name already taken fails at once instead of waiting in line. Calls that
    // arrive before the object path is registered stay queued, since nothing is dispatched before
    // Run.
    const bool ok = dbus_bus_register(connection, &error) &&
                    dbus_bus_request_name(connection, name.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) ==
                        DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER &&
                    dbus_connection_try_register_object_path(connection, kObjectPath, &vtable, this, &error);
    dbus_error_free(&error);
    if (!ok) return false;
    thread = std::thread([this] { Run(); });
    return true;
  }

  // Each round handles the messages received, announces what changed and then sleeps until the bus
  // or the wake pipe has something. The loop ends on stop, on a failed poll or when the connection
  // is closed.
  void Run() {
    int fd = -1;
    dbus_connection_get_unix_fd(connection, &fd);
    for (;;) {
      // Every message already read in has to be handled before the poll, which sees only new bytes
      // on the socket and would sleep over a queued call.
      while (dbus_connection_dispatch(connection) == DBUS_DISPATCH_DATA_REMAINS) {
      }
      unsigned changed;
      Shown now;
      {
        std::lock_guard guard(lock);
        if (stop) break;
        // The bits and the record are taken under one lock so that they match; a change made later
        // sets its bit again and leads to another signal.
        changed = std::exchange(changes, 0u);
        now = shown;
      }
      if (changed) Announce(now, changed);
      // Sending only queues a message. The replies and the signal must be written out here,
      // because the poll below waits for input alone.
      dbus_connection_flush(connection);
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      // No timeout is needed, as each change writes to the pipe. After an interrupted poll revents
      // are still 0, so both tests below fail and the loop starts over.
      if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
      if (fds[1].revents & POLLIN) {
        // One read swallows up to 64 wake-ups. Any left over cost just another round, since the
        // changes themselves are kept in `changes` and not in the pipe.
        char drain[64];
        [[maybe_unused]] ssize_t n = read(wake[0], drain, sizeof drain);
      }
      // A timeout of 0 moves the bytes at hand without waiting; what was read is dispatched at the
      // top of the next round. False means the connection is closed.
      if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && !dbus_connection_read_write(connection, 0)) break;
    }
  }

  // Replies are built from this copy, so the lock is not held while a message is put together and
  // all values in it come from one moment.
  Shown Snapshot() {
    std::lock_guard guard(lock);
    return shown;
  }

  // Writes the track's description as a variant holding a dictionary. Without a display the
  // dictionary is still written, but empty, so that the property keeps its type; optional entries
  // are left out instead of being sent blank.
  static void AppendMetadata(DBusMessageIter* it, const Shown& s) {
    DBusMessageIter v, dict;
    dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "a{sv}", &v);
    dbus_message_iter_open_container(&v, DBUS_TYPE_ARRAY, "{sv}", &dict);
    if (s.hasDisplay) {
      const std::string track = kTrackPrefix + std::to_string(s.track);
      AppendEntry(&dict, "mpris:trackid", [&](DBusMessageIter* e) {
        const char* path = track.c_str();
        AppendVariant(e, DBUS_TYPE_OBJECT_PATH, &path);
      });
      // From 100-ns units to microseconds: three minutes, 1800000000, go out as 180000000. A
      // duration of 0 sends no length.
      if (s.duration > 0) AppendEntry(&dict, "mpris:length", [&](DBusMessageIter* e) { AppendInt64(e, s.duration / 10); });
      AppendEntry(&dict, "xesam:title", [&](DBusMessageIter* e) { AppendString(e, s.title); });
      // MPRIS defines the artist and the comment as lists, so the single text is sent as an array
      // of one.
      if (s.type == MediaPlaybackType::Music && !s.artist.empty())
        AppendEntry(&dict, "xesam:artist", [&](DBusMessageIter* e) { AppendStringArray(e, {s.artist}); });
      if (s.type == MediaPlaybackType::Video && !s.subtitle.empty())
        AppendEntry(&dict, "xesam:comment", [&](DBusMessageIter* e) { AppendStringArray(e, {s.subtitle}); });
      if (!s.artUrl.empty()) AppendEntry(&dict, "mpris:artUrl", [&](DBusMessageIter* e) { AppendString(e, s.artUrl); });
    }
    dbus_message_iter_close_container(&v, &dict);
    dbus_message_iter_close_container(it, &v);
  }

  // Appends the named player property; false for a name it does not have.
  static bool AppendPlayerProperty(DBusMessageIter* it, const std::string& property, const Shown& s) {
    // CanSeek asks for a duration above 0 as well, the same condition as in RequestPosition, so
    // the desktop is not offered a seek that would be dropped.
    const bool can = s.enabled;
    // Nothing is written until a name matches, so after false the caller can still discard the
    // message and answer with an error.
    if (property == "PlaybackStatus") AppendString(it, StatusText(s.status));
    else if (property == "LoopStatus") AppendString(it, LoopText(s.repeat));
    else if (property == "Rate") AppendDouble(it, s.rate);
    else if (property == "Shuffle") AppendBool(it, s.shuffle);
    else if (property == "Metadata") AppendMetadata(it, s);
    else if (property == "Volume") AppendDouble(it, 1.0);
    else if (property == "Position") AppendInt64(it, s.position / 10);
    else if (property == "MinimumRate") AppendDouble(it, 0.25);
    else if (property == "MaximumRate") AppendDouble(it, 4.0);
    else if (property == "CanGoNext" || property == "CanGoPrevious" || property == "CanPlay" || property == "CanPause")
      AppendBool(it, can);
    else if (property == "CanSeek") AppendBool(it, can && s.duration > 0);
    else if (property == "CanControl") AppendBool(it, true);
    else return false;
    return true;
  }

  // Works like AppendPlayerProperty, false for an unknown name, but its values are constants and
  // need no Shown.
  static bool AppendRootProperty(DBusMessageIter* it, const std::string& property) {
    if (property == "CanQuit" || property == "CanRaise" || property == "HasTrackList") AppendBool(it, false);
    else if (property == "Identity") AppendString(it, "QMV-SENQ");
    else if (property == "DesktopEntry") AppendString(it, "qmv-senq");
    else if (property == "SupportedUriSchemes" || property == "SupportedMimeTypes") AppendStringArray(it, {});
    else return false;
    return true;
  }

  static const std::vector<const char*>& PlayerPropertyNames() {
    // Keep in step with AppendPlayerProperty: a name left out here is missing from GetAll, and one
    // unknown there would leave a dictionary entry without its value.
    static const std::vector<const char*> names = {
        "PlaybackStatus", "LoopStatus", "Rate",      "Shuffle",   "Metadata", "Volume",  "Position", "MinimumRate",
        "MaximumRate",    "CanGoNext",  "CanGoPrevious", "CanPlay", "CanPause", "CanSeek", "CanControl"};
    return names;
  }

  // Sends PropertiesChanged with the new values of the marked groups. A new duration, for example,
  // marks 16 | 32 = 48 and so sends Metadata and the five abilities. Position has no group, as
  // MPRIS keeps it out of this signal and desktops ask for it when they need it.
  void Announce(const Shown& s, unsigned changed) {
    std::vector<const char*> names;
    if (changed & kStatusChanged) names.push_back("PlaybackStatus");
    if (changed & kRateChanged) names.push_back("Rate");
    if (changed & kShuffleChanged) names.push_back("Shuffle");
    if (changed & kLoopChanged) names.push_back("LoopStatus");
    if (changed & kMetadataChanged) names.push_back("Metadata");
    // CanControl is constant and so is not among them.
    if (changed & kAbilitiesChanged)
      for (const char* n : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause", "CanSeek"}) names.push_back(n);
    DBusMessage* signal = dbus_message_new_signal(kObjectPath, kProperties, "PropertiesChanged");
    if (!signal) return;
    DBusMessageIter it, dict, none;
    dbus_message_iter_init_append(signal, &it);
    const char* interface = kPlayerInterface;
    dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &interface);
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
    for (const char* n : names) AppendEntry(&dict, n, [&](DBusMessageIter* e) { AppendPlayerProperty(e, n, s); });
    dbus_message_iter_close_container(&it, &dict);
    // The third argument names properties that changed without their value being sent. There are
    // none, but the signal's signature requires the array.
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "s", &none);
    dbus_message_iter_close_container(&it, &none);
    dbus_connection_send(connection, signal, nullptr);
    // The connection holds its own reference while the message is queued, so this one can go.
    dbus_message_unref(signal);
  }

  // Posting returns at once: the bus's thread does not wait for the window, and the command runs
  // later on the window's own thread.
  void Post(UINT msg, WPARAM wParam) {
    if (owner->m_mainWindow) PostMessageW(owner->m_mainWindow, msg, wParam, 0);
  }

  // A reply, or an error named as the bus's own errors are.
  void Reply(DBusMessage* message, DBusMessage* reply) {
    // libdbus returns null when it has no memory for the reply; the caller then gets no answer
    // from here.
    if (!reply) return;
    dbus_connection_send(connection, reply, nullptr);
    dbus_message_unref(reply);
    (void)message;
  }
  void ReplyError(DBusMessage* message, const char* name, const char* text) {
    Reply(message, dbus_message_new_error(message, name, text));
  }

  // A button of the desktop; ignored while the controls are disabled.
  void Press(DBusMessage* message, const std::string& member) {
    const Shown s = Snapshot();
    if (s.enabled) {
      // PlayPause is settled from the status shown: Playing sends the pause command, 888, and any
      // other status the play command, 887.
      if (member == "Play") Post(WM_COMMAND, ID_PLAY_PLAY);
      else if (member == "Pause") Post(WM_COMMAND, ID_PLAY_PAUSE);
      else if (member == "PlayPause") Post(WM_COMMAND, s.status == MediaPlaybackStatus::Playing ? ID_PLAY_PAUSE : ID_PLAY_PLAY);
      else if (member == "Stop") Post(WM_COMMAND, ID_PLAY_STOP);
      else if (member == "Next") Post(WM_COMMAND, ID_NAVIGATE_SKIPFORWARD);
      else if (member == "Previous") Post(WM_COMMAND, ID_NAVIGATE_SKIPBACK);
    }
    // Confirms only that the call arrived. The command has been posted, not carried out, and a
    // press ignored while disabled gets the same reply.
    Reply(message, dbus_message_new_method_return(message));
  }

  // Limits the target to the track, so with a duration of 1000 a request for -50 becomes 0 and one
  // for 1200 becomes 1000. The value is stored before the message is posted, so that it is there
  // when the message is handled. There is a single slot: a newer request replaces one not yet
  // read.
  void RequestPosition(int64_t position100ns) {
    const Shown s = Snapshot();
    if (!s.enabled || s.duration <= 0) return;
    if (position100ns < 0) position100ns = 0;
    if (position100ns > s.duration) position100ns = s.duration;
    owner->m_requestedPosition.store(position100ns);
    Post(WM_SMTC_POSITION_REQUESTED, 0);
  }

  // Reads two strings and a variant step by step, because dbus_message_get_args cannot take a
  // variant. An accepted value is only passed to the window as a request; the record shown stays
  // as it is until a setter reports the change.
  void SetProperty(DBusMessage* message) {
    DBusMessageIter it, v;
    const char* interface = nullptr;
    const char* property = nullptr;
    if (!dbus_message_iter_init(message, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRING)
      return ReplyError(message, DBUS_ERROR_INVALID_ARGS, "interface and property expected");
    dbus_message_iter_get_basic(&it, &interface);
    if (!dbus_message_iter_next(&it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRING)
      return ReplyError(message, DBUS_ERROR_INVALID_ARGS, "property expected");
    dbus_message_iter_get_basic(&it, &property);
    if (!dbus_message_iter_next(&it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_VARIANT)
      return ReplyError(message, DBUS_ERROR_INVALID_ARGS, "value expected");
    dbus_message_iter_recurse(&it, &v);
    const std::string name = property;
    // Tested together with the name below: a Rate sent as an integer matches none of the first
    // three branches and reaches the wrong-type error.
    const int type = dbus_message_iter_get_arg_type(&v);
    if (std::string(interface) != kPlayerInterface)
      return ReplyError(message, DBUS_ERROR_PROPERTY_READ_ONLY, "read-only property");
    if (name == "Rate" && type == DBUS_TYPE_DOUBLE) {
      double rate = 1.0;
      dbus_message_iter_get_basic(&v, &rate);
      // A rate of 0 means pause; other rates outside the range are refused.
      if (rate == 0.0) {
        if (Snapshot().enabled) Post(WM_COMMAND, ID_PLAY_PAUSE);
      } else if (rate >= 0.25 && rate <= 4.0) {
        // The limits are those reported as MinimumRate and MaximumRate. A rate of 5.0 posts
        // nothing, yet still gets the ordinary reply.
        owner->m_requestedRate.store(rate);
        Post(WM_SMTC_RATE_REQUESTED, 0);
      }
    } else if (name == "Shuffle" && type == DBUS_TYPE_BOOLEAN) {
      // libdbus stores 32 bits here, more than a bool would hold.
      dbus_bool_t on = FALSE;
      dbus_message_iter_get_basic(&v, &on);
      Post(WM_SMTC_SHUFFLE_REQUESTED, on ? 1 : 0);
    } else if (name == "LoopStatus" && type == DBUS_TYPE_STRING) {
      const char* loop = nullptr;
      dbus_message_iter_get_basic(&v, &loop);
      const std::string text = loop;
      // The mode fits in wParam, so unlike the rate it needs no field in the owner.
      if (text == "None") Post(WM_SMTC_REPEAT_REQUESTED, 0);
      else if (text == "Track") Post(WM_SMTC_REPEAT_REQUESTED, 1);
      else if (text == "Playlist") Post(WM_SMTC_REPEAT_REQUESTED, 2);
      else return ReplyError(message, DBUS_ERROR_INVALID_ARGS, "unknown loop status");
    } else if (name == "Rate" || name == "Shuffle" || name == "LoopStatus") {
      return ReplyError(message, DBUS_ERROR_INVALID_ARGS, "value of the wrong type");
    } else {
      return ReplyError(message, DBUS_ERROR_PROPERTY_READ_ONLY, "read-only property");
    }
    Reply(message, dbus_message_new_method_return(message));
  }

  // Serves both Get and GetAll. GetAll carries no property name, so `property` stays null then and
  // may be used only in the other branch.
  void GetProperties(DBusMessage* message, bool all) {
    const char* interface = nullptr;
    const char* property = nullptr;
    DBusError error;
    dbus_error_init(&error);
    const bool ok = all ? dbus_message_get_args(message, &error, DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID)
                        : dbus_message_get_args(message, &error, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING,
                                                &property, DBUS_TYPE_INVALID);
    dbus_error_free(&error);
    if (!ok) return ReplyError(message, DBUS_ERROR_INVALID_ARGS, "interface expected");
    const std::string iface = interface;
    const bool player = iface == kPlayerInterface;
    if (!player && iface != kRootInterface) return ReplyError(message, DBUS_ERROR_UNKNOWN_INTERFACE, "no such interface");
    // One copy for the whole reply, so GetAll cannot mix values from before and after a change.
    const Shown s = Snapshot();
    DBusMessage* reply = dbus_message_new_method_return(message);
    if (!reply) return;
    DBusMessageIter it;
    dbus_message_iter_init_append(reply, &it);
    if (all) {
      DBusMessageIter dict;
      dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &dict);
      if (player) {
        for (const char* n : PlayerPropertyNames())
          AppendEntry(&dict, n, [&](DBusMessageIter* e) { AppendPlayerProperty(e, n, s); });
      } else {
        // These names repeat those tested in AppendRootProperty; the two have to be changed
        // together.
        for (const char* n : {"CanQuit", "CanRaise", "HasTrackList", "Identity", "DesktopEntry", "SupportedUriSchemes",
                              "SupportedMimeTypes"})
          AppendEntry(&dict, n, [&](DBusMessageIter* e) { AppendRootProperty(e, n); });
      }
      dbus_message_iter_close_container(&it, &dict);
    } else if (!(player ? AppendPlayerProperty(&it, property, s) : AppendRootProperty(&it, property))) {
      // A call gets one answer, so the unfinished reply is dropped before the error is sent.
      dbus_message_unref(reply);
      return ReplyError(message, DBUS_ERROR_UNKNOWN_PROPERTY, "no such property");
    }
    Reply(message, reply);
  }

  // Called on the bus's thread by the dispatch in Run, `data` being the Bus given at registration.
  // Calls recognised here are reported as handled; NOT_YET_HANDLED leaves the rest to libdbus,
  // which answers unknown methods with an error of its own.
  static DBusHandlerResult OnMessage(DBusConnection*, DBusMessage* message, void* data) {
    auto* bus = static_cast<Bus*>(data);
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    const char* interfaceText = dbus_message_get_interface(message);
    // D-Bus lets a call omit its interface. The empty text then matches the player and root
    // methods by member name alone, while Introspect and the property calls need theirs given.
    const std::string interface = interfaceText ? interfaceText : "";
    const std::string member = dbus_message_get_member(message);
    if (interface == kIntrospectable && member == "Introspect") {
      DBusMessage* reply = dbus_message_new_method_return(message);
      const char* xml = kIntrospection;
      if (reply) dbus_message_append_args(reply, DBUS_TYPE_STRING, &xml, DBUS_TYPE_INVALID);
      bus->Reply(message, reply);
    } else if (interface == kProperties && (member == "Get" || member == "GetAll")) {
      bus->GetProperties(message, member == "GetAll");
    } else if (interface == kProperties && member == "Set") {
      bus->SetProperty(message);
    } else if ((interface == kPlayerInterface || interface.empty()) &&
               (member == "Play" || member == "Pause" || member == "PlayPause" || member == "Stop" ||
                member == "Next" || member == "Previous")) {
      bus->Press(message, member);
    } else if ((interface == kPlayerInterface || interface.empty()) && member == "Seek") {
      dbus_int64_t offset = 0;
      // The comma expression sends the error and still reports the call as handled, so that
      // libdbus does not add a second error.
      if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_INT64, &offset, DBUS_TYPE_INVALID))
        return bus->ReplyError(message, DBUS_ERROR_INVALID_ARGS, "offset expected"), DBUS_HANDLER_RESULT_HANDLED;
      // The offset is in microseconds, relative to the last reported position: from 50000000 (5 s)
      // an offset of -2000000 leads to 30000000 (3 s).
      bus->RequestPosition(bus->Snapshot().position + offset * 10);
      bus->Reply(message, dbus_message_new_method_return(message));
    } else if ((interface == kPlayerInterface || interface.empty()) && member == "SetPosition") {
      const char* track = nullptr;
      dbus_int64_t position = 0;
      if (!dbus_message_get_args(message, nullptr, DBUS_TYPE_OBJECT_PATH, &track, DBUS_TYPE_INT64, &position,
                                 DBUS_TYPE_INVALID))
        return bus->ReplyError(message, DBUS_ERROR_INVALID_ARGS, "track and position expected"),
               DBUS_HANDLER_RESULT_HANDLED;
      // A position for another track than the one shown is stale: ignored.
      const Shown s = bus->Snapshot();
      // With track 3 shown only /org/qmvsenq/track/3 passes; the position is then converted from
      // microseconds.
      if (s.hasDisplay && track == kTrackPrefix + std::to_string(s.track)) bus->RequestPosition(position * 10);
      bus->Reply(message, dbus_message_new_method_return(message));
    } else if ((interface == kPlayerInterface || interface.empty()) && member == "OpenUri") {
      bus->ReplyError(message, DBUS_ERROR_NOT_SUPPORTED, "the player opens no addresses from here");
    } else if ((interface == kRootInterface || interface.empty()) && (member == "Raise" || member == "Quit")) {
      // Neither is offered (CanRaise and CanQuit are false): no effect.
      bus->Reply(message, dbus_message_new_method_return(message));
    } else {
      return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    }
    return DBUS_HANDLER_RESULT_HANDLED;
  }
};

MediaTransportControls::MediaTransportControls() = default;

// Deleting the Bus joins its thread, which uses m_mainWindow and the requested rate and position;
// done here, these members still exist until the thread has ended.
MediaTransportControls::~MediaTransportControls() { m_bus.reset(); }

// Returns true at once when already connected. A failed attempt leaves the controls inactive, and
// a later call starts afresh with a new Bus.
bool MediaTransportControls::Initialize(HWND mainWindow) {
  if (m_active) return true;
  if (!IsWindows8Point1OrGreater()) return false;
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return false;
  // Set before Connect, which starts the thread: a button can be pressed from then on, and Post
  // reads this window.
  m_mainWindow = mainWindow;
  // libdbus must be readied for threads before use, as the connection is opened on this thread and
  // then served by another.
  dbus_threads_init_default();
  auto bus = std::make_unique<Bus>();
  bus->owner = this;
  if (!bus->Connect(address)) {
    m_mainWindow = nullptr;
    return false;
  }
  m_bus = std::move(bus);
  m_active = true;
  return true;
}

// This setter and the three after it mark their group without comparing values, so setting the
// same value again sends another signal.
void MediaTransportControls::SetPlaybackStatus(MediaPlaybackStatus status) {
  if (m_active) m_bus->Change(kStatusChanged, [&](Shown& s) { s.status = status; });
}

void MediaTransportControls::SetPlaybackRate(double rate) {
  if (m_active) m_bus->Change(kRateChanged, [&](Shown& s) { s.rate = rate; });
}

void MediaTransportControls::SetShuffle(bool shuffle) {
  if (m_active) m_bus->Change(kShuffleChanged, [&](Shown& s) { s.shuffle = shuffle; });
}

void MediaTransportControls::SetRepeatMode(MediaPlaybackAutoRepeatMode mode) {
  if (m_active) m_bus->Change(kLoopChanged, [&](Shown& s) { s.repeat = mode; });
}

void MediaTransportControls::UpdateTimeline(int64_t duration, int64_t position) {
  if (!m_active) return;
  // Passing 0 means that a mere move of the position sends no signal; it is simply there for the
  // next query. The edit runs under the lock and may therefore add to `changes` itself.
  m_bus->Change(0, [&](Shown& s) {
    // The length is part of the track's description, so a new one is told.
    if (s.duration != duration) m_bus->changes |= kMetadataChanged | kAbilitiesChanged;
    // Assigned after the comparison, which needs the old length. CanSeek depends on the length
    // too, which is why the abilities are marked along with the metadata.
    s.duration = duration < 0 ? 0 : duration;
    s.position = position < 0 ? 0 : position;
  });
}

void MediaTransportControls::SetEnabled(bool enabled) {
  if (m_active) m_bus->Change(kAbilitiesChanged, [&](Shown& s) { s.enabled = enabled; });
}

void MediaTransportControls::SetDisplay(MediaPlaybackType type, const CString& title, const CString& artistOrSubtitle) {
  if (!m_active) return;
  Shown& staged = m_bus->staged;
  staged.type = type;
  staged.title = Utf8(title);
  // The second text goes to the field that fits the type and the other is emptied, so a video
  // after a song does not keep the song's artist.
  staged.artist = type == MediaPlaybackType::Music ? Utf8(artistOrSubtitle) : std::string();
  staged.subtitle = type == MediaPlaybackType::Video ? Utf8(artistOrSubtitle) : std::string();
}

// Web addresses and file URLs are staged as they are; anything else is taken as a Windows path,
// mapped to a local one and accepted only if it names an existing regular file. Otherwise the
// cover staged before stays.
void MediaTransportControls::SetThumbnailFromPath(const CString& pathOrUrl) {
  if (!m_active || pathOrUrl.IsEmpty()) return;
  if (IsUrl(pathOrUrl)) return SetThumbnailFromUrl(pathOrUrl);
  const std::string text = Utf8(pathOrUrl);
  // A file URL names a file already.
  if (text.rfind("file:", 0) == 0) {
    m_bus->staged.artUrl = text;
    return;
  }
  std::string posix;
  if (!qmv::platform::WindowsPathToPosix(std::wstring_view(pathOrUrl.GetString(), pathOrUrl.GetLength()), posix))
    return;
  std::error_code ec;
  // The error_code form makes a path that cannot be examined count as no file instead of throwing.
  if (!std::filesystem::is_regular_file(posix, ec)) return;
  m_bus->staged.artUrl = FileUri(posix);
}

void MediaTransportControls::SetThumbnailFromUrl(const CString& url) {
  if (!m_active || url.IsEmpty()) return;
  m_bus->staged.artUrl = Utf8(url);
}

void MediaTransportControls::SetThumbnailFromMemory(const BYTE* bytes, size_t count) {
  if (!m_active || !bytes || count == 0) return;
  // The desktop reads covers by address: the picture goes to a file of the
  // player's cache folder, one per process, replaced by the next picture.
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  // XDG_CACHE_HOME counts only when absolute. Otherwise HOME /home/u gives /home/u/.cache, and
  // without HOME the folder is /tmp/.cache.
  std::filesystem::path folder = cache && *cache == '/' ? std::filesystem::path(cache)
                                                        : std::filesystem::path(home ? home : "/tmp") / ".cache";
  folder /= "qmv-senq";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // A new number for each picture also changes its address, cover-4711-1 and then cover-4711-2 for
  // process 4711, so a desktop that caches covers by address does not show the old one.
  static std::atomic<unsigned> serial{0};
  const std::filesystem::path file =
      folder / ("cover-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    // True when opening the file failed too. What was written is removed and the earlier cover
    // stays staged.
    if (!out) {
      out.close();
      std::filesystem::remove(file, ec);
      return;
    }
  }
  // The previous picture goes only once the new one has been written; the last is deleted by ~Bus.
  if (!m_bus->coverFile.empty()) std::filesystem::remove(m_bus->coverFile, ec);
  m_bus->coverFile = file.string();
  m_bus->staged.artUrl = FileUri(file.string());
}

// Publishes what was staged as a new track. Only the descriptive fields are copied: status, rate
// and timeline in `staged` are mere defaults and would overwrite the live values.
void MediaTransportControls::Update() {
  if (!m_active) return;
  const Shown staged = m_bus->staged;
  m_bus->Change(kMetadataChanged, [&](Shown& s) {
    s.hasDisplay = true;
    s.type = staged.type;
    s.title = staged.title;
    s.artist = staged.artist;
    s.subtitle = staged.subtitle;
    s.artUrl = staged.artUrl;
    ++s.track;
  });
}

// Empties both the staged and the shown display but leaves status, timeline and track number
// alone. Numbering goes on, so after track 3 the next Update gives 4 and a path from before is not
// taken for the new track.
void MediaTransportControls::ClearAll() {
  if (!m_active) return;
  m_bus->staged = Shown{};
  m_bus->Change(kMetadataChanged, [&](Shown& s) {
    s.hasDisplay = false;
    s.title.clear();
    s.artist.clear();
    s.subtitle.clear();
    s.artUrl.clear();
  });
}
