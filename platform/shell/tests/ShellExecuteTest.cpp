// Opening files and links: what reaches the desktop's opener, and the
// refusals a program sees for verbs, programs and missing files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/base/errors.h"
#include "platform/base/handles.h"
#include "platform/fs/pathmap.h"
#include "platform/shell/shellapi.h"
#include "platform/testing/TestEnvironment.h"
#include "platform/threads/synchapi.h"
#include "platform/user/winuser.h"

namespace {

// An opener that writes what it was given beside itself.
struct RecordingOpener {
  RecordingOpener() {
    dir = qmv::testing::MakeTestDir("shell-opener");
    script = dir / "opener.sh";
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.out\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    setenv("QMV_SHELL_OPENER", script.c_str(), 1);
    std::filesystem::remove(Out());
  }
  ~RecordingOpener() { unsetenv("QMV_SHELL_OPENER"); }
  std::filesystem::path Out() const { return script.string() + ".out"; }
  std::string Heard() const {
    std::ifstream in(Out());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.heard));
    std::filesystem::remove(opener.Out());
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = c.verb;
    info.lpFile = c.file.c_str();
    info.nShow = SW_SHOWNORMAL;
    ASSERT_TRUE(ShellExecuteExW(&info));
    EXPECT_GT(reinterpret_cast<INT_PTR>(info.hInstApp), 32);
    ASSERT_NE(info.hProcess, nullptr);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0);
    CloseHandle(info.hProcess);
    EXPECT_EQ(opener.Heard(), c.heard);
  }
  EXPECT_GT(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", film.c_str(), nullptr, nullptr, SW_SHOW)), 32);
}

TEST(OpeningFiles, RefusesWhatItDoesNotOpen) {
  RecordingOpener opener;
  std::ofstream(opener.dir / "song.flac") << "x";
  std::wstring song = qmv::platform::PosixPathToWindows((opener.dir / "song.flac").string());
  std::wstring program = qmv::platform::PosixPathToWindows(opener.script.string());
  std::wstring missing = qmv::platform::PosixPathToWindows((opener.dir / "gone.flac").string());
  struct Case {
    const char* name;
    const wchar_t* verb;
    std::wstring file;
    INT_PTR code;
    DWORD error;
  };
  const Case cases[] = {
      {"elevation", L"runas", song, SE_ERR_ACCESSDENIED, ERROR_CANCELLED},
      {"other verb", L"print", song, SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {"a program", L"open", program, SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {"missing file", L"open", missing, SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {"missing file to print", L"print", missing, SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {"missing file to elevate", L"runas", missing, SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
      {"unmapped drive", L"open", L"Q:\\music\\a.flac", SE_ERR_PNF, ERROR_PATH_NOT_FOUND},
      {"other scheme", L"open", L"javascript:alert(1)", SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {"empty", L"open", L"", SE_ERR_FNF, ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    HINSTANCE result = ShellExecuteW(nullptr, c.verb, c.file.c_str(), nullptr, nullptr, SW_SHOW);
    EXPECT_EQ(reinterpret_cast<INT_PTR>(result), c.code);
    EXPECT_EQ(GetLastError(), c.error);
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
  wrongSize.cbSize = 12;
  EXPECT_FALSE(ShellExecuteExW(&wrongSize));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(OpeningFiles, WithoutAnOpenerNothingIsOpened) {
  unsetenv("QMV_SHELL_OPENER");
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display && *display) || (wayland && *wayland)) GTEST_SKIP() << "a desktop is present";
  EXPECT_EQ(reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", L"https://example.org", nullptr, nullptr, 0)),
            SE_ERR_NOASSOC);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_ASSOCIATION));
}

TEST(OpeningFiles, TheInfoBlockHasWindowsLayout) {
  EXPECT_EQ(sizeof(SHELLEXECUTEINFOW), 112u);
  EXPECT_EQ(offsetof(SHELLEXECUTEINFOW, hInstApp), 56u);
  EXPECT_EQ(offsetof(SHELLEXECUTEINFOW, hProcess), 104u);
}

}  // namespace
