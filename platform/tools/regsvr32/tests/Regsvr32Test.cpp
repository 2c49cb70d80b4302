/*
 * Checks regsvr32 both as a program run through the shell and as functions called directly. The
 * program runs load a test server that writes to the registry, and IsRegistered looks for the
 * result from this process, so both must see the same registry. The failure cases compare exit
 * codes and parts of the report.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "platform/registry/winreg.h"
#include "platform/tools/regsvr32/Regsvr32.h"

namespace {

using namespace qmv::platform::tools;

// A missing value, a wrong type or a number other than 1 all count as not registered.
bool IsRegistered() {
  DWORD value = 0, size = sizeof(value);
  return RegGetValueW(HKEY_CURRENT_USER, L"Software\\QmvRegsvr32Test", L"Registered", RRF_RT_REG_DWORD, nullptr,
                      &value, &size) == ERROR_SUCCESS &&
         value == 1;
}

int RunProgram(const std::string& arguments) {
  const std::string command = std::string("'") + QMV_REGSVR32_PROGRAM + "' " + arguments + " > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  // The status from std::system is a wait status, so the exit code has to be extracted; -1 stands
  // for a program that did not exit normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Regsvr32, RegistersAndUnregistersThroughTheProgram) {
  const std::string server = std::string("'") + QMV_REGSVR32_TEST_SERVER + "'";
  ASSERT_FALSE(IsRegistered());
  EXPECT_EQ(RunProgram("/s " + server), kRegsvr32Ok);
  EXPECT_TRUE(IsRegistered());
  EXPECT_EQ(RunProgram("-u /s " + server), kRegsvr32Ok);
  EXPECT_FALSE(IsRegistered());
}

TEST(Regsvr32, ReportsEachKindOfFailureWithItsExitCode) {
  std::wstring error;
  Regsvr32Options options;
  EXPECT_FALSE(ParseRegsvr32Arguments({L"/x", L"a.ax"}, options, error));
  EXPECT_FALSE(ParseRegsvr32Arguments({L"/u"}, options, error));
  EXPECT_EQ(RunProgram(""), kRegsvr32BadArguments);

  std::wstring report;
  // Parsing resets the options, so the /u left from the check above does not turn this into an
  // unregistration.
  ASSERT_TRUE(ParseRegsvr32Arguments({L"/s", L"Z:\\no\\such\\library.ax"}, options, error));
  EXPECT_EQ(RunRegsvr32(options, report), kRegsvr32LoadFailed);
  EXPECT_NE(report.find(L"failed to load"), std::wstring::npos);

  // A library that is not a COM server: it loads, but has no entry point.
  ASSERT_TRUE(ParseRegsvr32Arguments({L"libm.so.6"}, options, error));
  EXPECT_EQ(RunRegsvr32(options, report), kRegsvr32EntryMissing);
  EXPECT_NE(report.find(L"DllRegisterServer was not found"), std::wstring::npos);

  // The child process inherits the variable, which makes the server fail before it writes
  // anything.
  setenv("QMV_REGTEST_FAIL", "1", 1);
  const std::string server = std::string("'") + QMV_REGSVR32_TEST_SERVER + "'";
  EXPECT_EQ(RunProgram("/s " + server), kRegsvr32CallFailed);
  unsetenv("QMV_REGTEST_FAIL");
  EXPECT_FALSE(IsRegistered());
}

}  // namespace
