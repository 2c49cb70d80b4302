// Opening files and links: what reaches the desktop's opener, the programs
// started directly with their arguments, and the refusals a caller sees for
// verbs, files that cannot be started and missing files.
#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/handles.h"
#include "platform/fs/pathmap.h"
#include "platform/shell/shellapi.h"
#include "platform/shell/shobjidl.h"
#include "platform/shell/tests/PrivateSessionBus.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"
#include "platform/user/winuser.h"

namespace {

// An opener that writes what it was given beside itself. Each test has its
// own, so that an opener an earlier test started writes nothing here.
struct RecordingOpener {
  // Points QMV_SHELL_OPENER at a fresh script for as long as this object lives. Any output left in
  // the folder is removed last, so from then on the existence of Out() means that this opener ran.
  RecordingOpener() {
    dir = qmv::testing::MakeTestDir(std::string("shell-opener-") +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    script = dir / "opener.sh";
    // Only the first argument is recorded, and printf '%s' adds no newline, so the text can be
    // compared exactly. "$0.out" is the script's own path with .out added, which Out() must match.
    // The temporary stream closes the file at the end of the statement; a script still open for
    // writing could not be run.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.out\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    setenv("QMV_SHELL_OPENER", script.c_str(), 1);
    std::filesystem::remove(Out());
  }
  ~RecordingOpener() { unsetenv("QMV_SHELL_OPENER"); }
  std::filesystem::path Out() const { return script.string() + ".out"; }
  // A missing file and an empty one both give an empty string; HeardInTime tells them apart by
  // asking whether the file exists.
  std::string Heard() const {
    std::ifstream in(Out());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // What the opener heard once it has written it (ShellExecuteW gives no
  // process to wait for); empty when it never does.
  std::string HeardInTime() const {
    // Waits at most 3000 * 10 ms, about 30 seconds, for the file to appear.
    for (int i = 0; i < 3000 && !std::filesystem::exists(Out()); ++i) Sleep(10);
    // The file is written in one piece by printf after the shell opened it.
    std::string heard = Heard();
    // The redirection creates the file before printf fills it, so a file just seen may still be
    // empty. It gets up to 300 * 10 ms, about 3 seconds, more.
    for (int i = 0; i < 300 && heard.empty() && std::filesystem::exists(Out()); ++i) {
      Sleep(10);
      heard = Heard();
    }
    return heard;
  }
  std::filesystem::path dir, script;
};

TEST(OpeningFiles, DocumentsAndLinksReachTheOpener) {
  RecordingOpener opener;
  std::ofstream(opener.dir / "film.mkv") << "x";
  std::wstring film = qmv::platform::PosixPathToWindows((opener.dir / "film.mkv").string());
  struct Case {
    const wchar_t* verb;
    std::wstring file;
    std::string heard;
  };
  const Case cases[] = {
      {nullptr, film, (opener.dir / "film.mkv").string()},
      {L"open", film, (opener.dir / "film.mkv").string()},
      {L"OPEN", L"https://example.org/help?page=1&x=2", "https://example.org/help?page=1&x=2"},
      {L"open", L"mailto:someone@example.org", "mailto:someone@example.org"},
      // No elevation here: "runas" opens as "open" does.
      {L"runas", film, (opener.dir / "film.mkv").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.heard));
    // Several cases expect the same text, so output left by the case before would hide an opener
    // that did not run.
    std::filesystem::remove(opener.Out());
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // Asks for the process handle back in hProcess. The handle then belongs to the caller, which
    // has to close it.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = c.verb;
    info.lpFile = c.file.c_str();
    info.nShow = SW_SHOWNORMAL;
    ASSERT_TRUE(ShellExecuteExW(&info));
    // By the Windows convention, values above 32 mean success and those up to 32 are error codes.
    EXPECT_GT(reinterpret_cast<INT_PTR>(info.hInstApp), 32);
    ASSERT_NE(info.hProcess, nullptr);
    // Once the script has ended its output is complete, so Heard can read it without polling.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0);
    CloseHandle(info.hProcess);
    EXPECT_EQ(opener.Heard(), c.heard);
  }
  std::filesystem::remove(opener.Out());
  EXPECT_GT(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", film.c_str(), nullptr, nullptr, SW_SHOW)), 32);
  // The opener is done before the test ends: none is left to run into later tests.
  EXPECT_EQ(opener.HeardInTime(), (opener.dir / "film.mkv").string());
}

TEST(OpeningFiles, RefusesWhatItDoesNotOpen) {
  RecordingOpener opener;
  std::ofstream(opener.dir / "song.flac") << "x";
  std::wstring song = qmv::platform::PosixPathToWindows((opener.dir / "song.flac").string());
  // Marked executable but neither a binary nor a script; a binary that may
  // not run; a script whose interpreter is not there.
  std::ofstream(opener.dir / "notes.txt") << "hello";
  std::filesystem::permissions(opener.dir / "notes.txt", std::filesystem::perms::owner_all);
  // copy_file takes the permissions along, so the execute bits have to be removed after the copy.
  std::filesystem::copy_file(QMV_ARGUMENT_PROBE, opener.dir / "probe-copy");
  std::filesystem::permissions(opener.dir / "probe-copy",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::ofstream(opener.dir / "orphan.sh") << "#!/qmv-no-such-interpreter\n";
  std::filesystem::permissions(opener.dir / "orphan.sh", std::filesystem::perms::owner_all);
  std::wstring notProgram = qmv::platform::PosixPathToWindows((opener.dir / "notes.txt").string());
  std::wstring notRunnable = qmv::platform::PosixPathToWindows((opener.dir / "probe-copy").string());
  std::wstring orphan = qmv::platform::PosixPathToWindows((opener.dir / "orphan.sh").string());
  std::wstring missing = qmv::platform::PosixPathToWindows((opener.dir / "gone.flac").string());
  struct Case {
    const char* name;
    const wchar_t* verb;
    std::wstring file;
    INT_PTR code;
    DWORD error;
  };
  // Whether the file exists counts before the verb: printing song.flac is refused for want of an
  // association, while printing gone.flac reports a missing file. A drive that is not mapped is a
  // missing path, not a missing file.
  const Case cases[] = {
      {"other verb", L"print", song, SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {"executable text", L"open", notProgram, SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {"binary not executable", L"open", notRunnable, SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {"missing interpreter", L"open", orphan, SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {"missing file", L"open", missing, SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {"missing file to print", L"print", missing, SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {"missing file to elevate", L"runas", missing, SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {"unmapped drive", L"open", L"Q:\\music\\a.flac", SE_ERR_PNF, ERROR_PATH_NOT_FOUND},
      {"other scheme", L"open", L"javascript:alert(1)", SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {"empty", L"open", L"", SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the error of the case before, which is often the same code and would otherwise
    // satisfy the check.
    SetLastError(0);
    HINSTANCE result = ShellExecuteW(nullptr, c.verb, c.file.c_str(), nullptr, nullptr, SW_SHOW);
    EXPECT_EQ(reinterpret_cast<INT_PTR>(result), c.code);
    EXPECT_EQ(GetLastError(), c.error);
    // The same request through the structure must report the same refusal in both the last error
    // and hInstApp, and must leave no process handle behind.
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = c.verb;
    info.lpFile = c.file.c_str();
    EXPECT_FALSE(ShellExecuteExW(&info));
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(reinterpret_cast<INT_PTR>(info.hInstApp), c.code);
    EXPECT_EQ(info.hProcess, nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(opener.Out()));
  SHELLEXECUTEINFOW wrongSize{};
  // Any size other than that of the structure will do here; the full size is 112, as
  // TheInfoBlockHasWindowsLayout checks.
  wrongSize.cbSize = 12;
  EXPECT_FALSE(ShellExecuteExW(&wrongSize));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Keeps zero bytes, since the stream and the string both go by length; the probe's output uses
// them as separators.
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Programs start themselves, with the parameters split by the Windows
// command-line rules into their argument vector and the working folder given.
TEST(StartingPrograms, ArgumentsFolderAndExitCodeReachTheProgram) {
  RecordingOpener opener;
  // The working folder is compared as text, so symbolic links in the path are resolved before the
  // expected strings are built from it.
  const std::filesystem::path dir = std::filesystem::canonical(opener.dir);
  const std::filesystem::path out = dir / "probe.out";
  // The probe is told where to write through the environment it inherits, because its arguments
  // are the thing under test.
  setenv("QMV_PROBE_OUT", out.c_str(), 1);
  std::filesystem::create_directories(dir / "work folder");
  // A script that hands its arguments on.
  std::ofstream(dir / "relay.sh") << "#!/bin/sh\nexec '" << QMV_ARGUMENT_PROBE << "' \"$@\"\n";
  std::filesystem::permissions(dir / "relay.sh", std::filesystem::perms::owner_all);
  const std::wstring probe = qmv::platform::PosixPathToWindows(QMV_ARGUMENT_PROBE);
  const std::wstring relay = qmv::platform::PosixPathToWindows((dir / "relay.sh").string());
  const std::wstring folder = qmv::platform::PosixPathToWindows((dir / "work folder").string());
  using namespace std::string_literals;
  struct Case {
    const char* name;
    const wchar_t* verb;
    // A reference, like the directory pointer below, so the strings named in the table must
    // outlive it.
    const std::wstring& file;
    const wchar_t* parameters;
    const std::wstring* directory;
    // The s suffix on the literals keeps the embedded zero bytes; a plain literal would end at the
    // first one.
    std::string written;  // folder, then the arguments after the program's name, each ended by a zero byte
    // In each row this is 40 plus the number of arguments: 40 for none, 42 for two, 43 for three.
    DWORD exitCode;
  };
  const std::string here = std::filesystem::current_path().string();
  const std::string work = (dir / "work folder").string();
  // Backslashes are special only in front of a quote. In the third row a\\b keeps both of its
  // backslashes. In c\\\"d the first two make one backslash and the third makes the quote literal,
  // giving c\"d. In "e\\" the pair makes one backslash and the quote closes the argument, giving
  // e\. In the fourth row the quoted nothing still counts as an argument, so the output has a zero
  // byte with no text before it.
  const Case cases[] = {
      {"no parameters", L"open", probe, nullptr, nullptr, here + "\0"s, 40},
      {"quotes and blanks", nullptr, probe, L"plain \"two words\"  end", &folder,
       work + "\0"s + "plain\0two words\0end\0"s, 43},
      {"backslashes", L"open", probe, L"a\\\\b c\\\\\\\"d \"e\\\\\"", &folder,
       work + "\0"s + "a\\\\b\0c\\\"d\0e\\\0"s, 43},
      {"empty argument and text beyond the first plane", L"runas", probe, L"\"\" \"\U0001D11E \u00FC\"", &folder,
       work + "\0"s + "\0\xF0\x9D\x84\x9E \xC3\xBC\0"s, 42},
      {"a script", L"open", relay, L"one \"t w o\"", &folder,
       work + "\0"s + "one\0t w o\0"s, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(out);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = c.verb;
    info.lpFile = c.file.c_str();
    info.lpParameters = c.parameters;
    // Without a folder the program runs in the test's own, which is why the first row expects the
    // current path.
    info.lpDirectory = c.directory ? c.directory->c_str() : nullptr;
    info.nShow = SW_SHOWNORMAL;
    ASSERT_TRUE(ShellExecuteExW(&info)) << GetLastError();
    EXPECT_GT(reinterpret_cast<INT_PTR>(info.hInstApp), 32);
    ASSERT_NE(info.hProcess, nullptr);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, c.exitCode);
    CloseHandle(info.hProcess);
    EXPECT_EQ(ReadAll(out), c.written);
  }
  // The opener was set throughout, so its silence shows that programs and scripts are started
  // without going through it.
  EXPECT_FALSE(std::filesystem::exists(opener.Out()));
  unsetenv("QMV_PROBE_OUT");
}

TEST(StartingPrograms, AMissingWorkingFolderStartsNothing) {
  RecordingOpener opener;
  const std::filesystem::path out = opener.dir / "probe.out";
  std::filesystem::remove(out);
  setenv("QMV_PROBE_OUT", out.c_str(), 1);
  const std::wstring probe = qmv::platform::PosixPathToWindows(QMV_ARGUMENT_PROBE);
  const std::wstring missing = qmv::platform::PosixPathToWindows((opener.dir / "gone").string());
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpFile = probe.c_str();
  info.lpDirectory = missing.c_str();
  EXPECT_FALSE(ShellExecuteExW(&info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  EXPECT_EQ(reinterpret_cast<INT_PTR>(info.hInstApp), SE_ERR_PNF);
  EXPECT_EQ(info.hProcess, nullptr);
  // The probe writes this file when it runs, so its absence shows that the call failed before
  // anything was started, not afterwards.
  EXPECT_FALSE(std::filesystem::exists(out));
  unsetenv("QMV_PROBE_OUT");
}

TEST(OpeningFiles, WithoutAnOpenerNothingIsOpened) {
  unsetenv("QMV_SHELL_OPENER");
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // With a desktop present the link could open in a real program, so the refusal can be checked
  // only where there is no display.
  if ((display && *display) || (wayland && *wayland)) GTEST_SKIP() << "a desktop is present";
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", L"https://example.org", nullptr, nullptr, 0)),
            SE_ERR_NOASSOC);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_ASSOCIATION));
}

TEST(OpeningFiles, TheInfoBlockHasWindowsLayout) {
  // These are the 64-bit offsets. Two 4-byte fields, the window handle and four string pointers
  // take 48 bytes; nShow and its padding bring hInstApp to 56. hProcess is the last field, and 104
  // + 8 gives the size of 112.
  EXPECT_EQ(sizeof(SHELLEXECUTEINFOW), 112u);
  EXPECT_EQ(offsetof(SHELLEXECUTEINFOW, hInstApp), 56u);
  EXPECT_EQ(offsetof(SHELLEXECUTEINFOW, hProcess), 104u);
}

// The administrator on this system is the superuser: a program running as
// root is told it has the rights, any other user is told it has not.
TEST(UserRights, AnAdministratorIsTheSuperuser) {
  // Both sides are reduced to bool first, since a BOOL may be true with any nonzero value.
  EXPECT_EQ(IsUserAnAdmin() != FALSE, geteuid() == 0);
}

// A file manager on the test's bus: it owns org.freedesktop.FileManager1 and
// keeps the items each ShowItems call asked it to show.
class StandInFileManager {
 public:
  // Connects, registers, claims the name and installs the filter, and starts the thread only when
  // all of that worked. A failure at any step leaves Owned() false, so a test has to check it
  // before relying on Calls().
  explicit StandInFileManager(const std::string& address) {
    DBusError error;
    dbus_error_init(&error);
    // A private connection is not shared with other users of libdbus in this process, so the
    // destructor may close it. Opened by address, it also has to be registered with the bus by
    // hand.
    m_bus = dbus_connection_open_private(address.c_str(), &error);
    if (m_bus) {
      // With this flag set libdbus ends the whole process when the connection is lost.
      dbus_connection_set_exit_on_disconnect(m_bus, FALSE);
      // The chain stops at the first step that fails. Not queueing makes the request fail at once
      // if the name is taken, instead of waiting behind the other owner.
      m_owned = dbus_bus_register(m_bus, &error) &&
                dbus_bus_request_name(m_bus, "org.freedesktop.FileManager1", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) ==
                    DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER &&
                dbus_connection_add_filter(m_bus, &StandInFileManager::OnMessage, this, nullptr);
    }
    dbus_error_free(&error);
    if (m_owned)
      m_thread = std::thread([this] {
        // The 20 ms limit bounds how long the loop takes to notice m_quit. It also ends when the
        // connection is lost.
        while (!m_quit && dbus_connection_read_write_dispatch(m_bus, 20)) {
        }
      });
  }
  // The thread uses m_bus, so it is stopped and joined before the connection is closed. libdbus
  // wants a private connection closed before its last reference is dropped.
  ~StandInFileManager() {
    m_quit = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_bus) {
      dbus_connection_close(m_bus);
      dbus_connection_unref(m_bus);
    }
  }
  bool Owned() const { return m_owned; }
  // Returns a copy made under the lock, because the bus thread may be adding a call at the same
  // time.
  std::vector<std::vector<std::string>> Calls() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_calls;
  }

 private:
  // Runs on m_thread, from within the dispatch loop. Messages other than ShowItems on the expected
  // path are passed on to libdbus unhandled.
  static DBusHandlerResult OnMessage(DBusConnection* bus, DBusMessage* m, void* data) {
    if (!dbus_message_is_method_call(m, "org.freedesktop.FileManager1", "ShowItems") ||
        std::string(dbus_message_get_path(m)) != "/org/freedesktop/FileManager1")
      return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    auto* self = static_cast<StandInFileManager*>(data);
    std::vector<std::string> uris;
    DBusMessageIter args, list;
    bool wellFormed = dbus_message_iter_init(m, &args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_ARRAY;
    if (wellFormed) {
      dbus_message_iter_recurse(&args, &list);
      while (dbus_message_iter_get_arg_type(&list) == DBUS_TYPE_STRING) {
        const char* uri = nullptr;
        dbus_message_iter_get_basic(&list, &uri);
        // The characters belong to the message, so they are copied into a string here.
        uris.push_back(uri);
        dbus_message_iter_next(&list);
      }
      // After the array of URIs there must be one more argument, a string; without it the call
      // counts as malformed.
      wellFormed = dbus_message_iter_next(&args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_STRING;
    }
    {
      // The call is recorded before the reply goes out, so a caller that has its answer can
      // already find the call in Calls(). A malformed call is recorded as a marker text, which
      // makes the comparison fail visibly instead of leaving a gap.
      std::lock_guard<std::mutex> guard(self->m_lock);
      self->m_calls.push_back(wellFormed ? uris : std::vector<std::string>{"(not as ShowItems takes them)"});
    }
    DBusMessage* reply = wellFormed ? dbus_message_new_method_return(m)
                                    : dbus_message_new_error(m, DBUS_ERROR_INVALID_ARGS, "as, s expected");
    dbus_connection_send(bus, reply, nullptr);
    // Sending takes its own reference to the message, so the one held here is released.
    dbus_message_unref(reply);
    return DBUS_HANDLER_RESULT_HANDLED;
  }

  DBusConnection* m_bus = nullptr;
  bool m_owned = false;
  std::atomic<bool> m_quit{false};
  std::thread m_thread;
  std::mutex m_lock;
  std::vector<std::vector<std::string>> m_calls;
};

// Holds the item list of a path and frees it at the end of the scope, so the list must not be used
// after this object is gone.
struct ItemList {
  explicit ItemList(const std::filesystem::path& path) {
    EXPECT_EQ(SHParseDisplayName(qmv::platform::PosixPathToWindows(path.string()).c_str(), nullptr, &list, 0, nullptr),
              S_OK)
        << path;
  }
  ~ItemList() { ILFree(list); }
  PIDLIST_ABSOLUTE list = nullptr;
};

// The file manager selects the files: a file alone in its folder, or the
// children of a folder, named as file URIs with the bytes a URI cannot hold
// escaped. What it cannot show is refused before it is asked.
TEST(ShowingItems, TheFileManagerOnTheBusSelectsThem) {
  // Declared before the file manager and so destroyed after it: the manager leaves the bus while
  // the daemon is still running.
  qmv::shell_test::PrivateSessionBus bus;
  std::string why;
  if (qmv::shell_test::PrivateSessionBus::FindDaemon().empty()) GTEST_SKIP() << "no dbus-daemon program here";
  ASSERT_TRUE(bus.Start(&why)) << why;
  StandInFileManager manager(bus.Address());
  ASSERT_TRUE(manager.Owned());
  RecordingOpener opener;
  const std::filesystem::path dir = opener.dir / "My films";
  std::filesystem::create_directories(dir);
  // The first name holds what a URI must escape: the blank becomes %20, # becomes %23, the two
  // UTF-8 bytes C3 A9 become %C3%A9 and the percent sign itself becomes %25.
  const std::filesystem::path a = dir / "a b#\xc3\xa9%.mkv", b = dir / "b.mkv", outside = opener.dir / "c.mkv";
  for (const auto& file : {a, b, outside}) std::ofstream(file) << "x";
  const std::string folderUri = "file://" + opener.dir.string() + "/My%20films";
  ItemList folder(dir), first(a), second(b), other(outside);
  // With a count of zero the item given is itself the one to select, whether it is a file, as
  // here, or a folder, as in the third call.
  ASSERT_EQ(SHOpenFolderAndSelectItems(first.list, 0, nullptr, 0), S_OK);
  PCUITEMID_CHILD both[] = {first.list, second.list};
  ASSERT_EQ(SHOpenFolderAndSelectItems(folder.list, 2, both, 0), S_OK);
  ASSERT_EQ(SHOpenFolderAndSelectItems(folder.list, 0, nullptr, 0), S_OK);
  const std::vector<std::vector<std::string>> expected = {
      {folderUri + "/a%20b%23%C3%A9%25.mkv"},
      {folderUri + "/a%20b%23%C3%A9%25.mkv", folderUri + "/b.mkv"},
      {folderUri},
  };
  EXPECT_EQ(manager.Calls(), expected);
  // c.mkv lies beside the folder, not in it. One stray item refuses the whole call, although the
  // first item is a proper child.
  PCUITEMID_CHILD stray[] = {first.list, other.list};
  EXPECT_EQ(SHOpenFolderAndSelectItems(folder.list, 2, stray, 0), E_INVALIDARG);
  EXPECT_EQ(SHOpenFolderAndSelectItems(folder.list, 1, nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(SHOpenFolderAndSelectItems(nullptr, 0, nullptr, 0), E_INVALIDARG);
  EXPECT_EQ(SHOpenFolderAndSelectItems(first.list, 0, nullptr, OFASI_EDIT), E_NOTIMPL);
  EXPECT_EQ(SHOpenFolderAndSelectItems(first.list, 0, nullptr, OFASI_OPENDESKTOP), E_NOTIMPL);
  // The count has not grown, so none of the refused calls reached the file manager.
  EXPECT_EQ(manager.Calls().size(), expected.size());
  // The file manager answered: the opener was never asked.
  EXPECT_FALSE(std::filesystem::exists(opener.Out()));
}

// No file manager answers (none on the bus, or no bus at all): the folder
// opens without a selection through the desktop's opener, and without an
// opener the call fails as an unassociated open does.
TEST(ShowingItems, WithoutAFileManagerTheFolderIsOpened) {
  qmv::shell_test::PrivateSessionBus bus;
  std::string why;
  if (qmv::shell_test::PrivateSessionBus::FindDaemon().empty()) GTEST_SKIP() << "no dbus-daemon program here";
  ASSERT_TRUE(bus.Start(&why)) << why;
  // In the first round the daemon runs but nobody owns the file manager's name; the other two
  // leave no usable bus address. The changed variable is put back when bus is destroyed.
  for (const char* address : {"bus", "", "unix:path=/nonexistent/qmv-no-bus"}) {
    SCOPED_TRACE(address);
    if (std::string(address) != "bus") setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    // Each round uses the same folder, since it is named after the test; the constructor removes
    // the output of the round before.
    RecordingOpener opener;
    const std::filesystem::path file = opener.dir / "film.mkv";
    std::ofstream(file) << "x";
    ItemList item(file);
    ASSERT_EQ(SHOpenFolderAndSelectItems(item.list, 0, nullptr, 0), S_OK);
    // The opener is given the folder as a plain path, not as the file URI a file manager would
    // get.
    EXPECT_EQ(opener.HeardInTime(), opener.dir.string());
  }
  // The last opener's destructor has unset the variable. Naming a program that does not exist
  // makes the open fail without depending on what the machine has installed.
  setenv("QMV_SHELL_OPENER", "/nonexistent/qmv-opener", 1);
  const std::filesystem::path dir = qmv::testing::MakeTestDir("shell-no-opener");
  std::ofstream(dir / "film.mkv") << "x";
  ItemList item(dir / "film.mkv");
  EXPECT_EQ(SHOpenFolderAndSelectItems(item.list, 0, nullptr, 0), HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION));
  unsetenv("QMV_SHELL_OPENER");
}

}  // namespace
