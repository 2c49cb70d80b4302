// reg add and reg query: the values land in the registry with their types.
#include "platform/tools/reg/Reg.h"

#include <gtest/gtest.h>

#include "platform/registry/winreg.h"

namespace {

using qmv::platform::tools::RunReg;

// The two adds differ on purpose: the first uses a short root name, REG_SZ and /f, the second an
// upper-case verb, a long root name, REG_DWORD and no /f.
TEST(RegTest, AddThenQuery) {
  std::wstring out;
  ASSERT_EQ(RunReg({L"add", L"HKLM\\SOFTWARE\\RegTest", L"/v", L"SurveyHost", L"/t", L"REG_SZ", L"/d",
                    L"survey.example.org", L"/f"},
                   &out),
            0);
  wchar_t text[64];
  // RegGetValueW takes the buffer's size in bytes and writes back the size of the data, so the
  // variable is set again before the next read.
  DWORD size = sizeof text;
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\RegTest", L"SurveyHost", RRF_RT_REG_SZ, nullptr, text, &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(text, L"survey.example.org");
  ASSERT_EQ(RunReg({L"ADD", L"HKEY_CURRENT_USER\\Software\\RegTest", L"/v", L"Level", L"/t", L"REG_DWORD", L"/d",
                    L"0x20"},
                   &out),
            0);
  DWORD level = 0;
  size = sizeof level;
  ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, L"Software\\RegTest", L"Level", RRF_RT_REG_DWORD, nullptr, &level, &size),
            ERROR_SUCCESS);
  // The data was given in hexadecimal: 0x20 is 2 * 16 = 32. The query further down prints it as
  // 0x20 again.
  EXPECT_EQ(level, 32u);
  ASSERT_EQ(RunReg({L"query", L"HKLM\\SOFTWARE\\RegTest", L"/v", L"SurveyHost"}, &out), 0);
  EXPECT_NE(out.find(L"SurveyHost    REG_SZ    survey.example.org"), std::wstring::npos);
  ASSERT_EQ(RunReg({L"query", L"HKCU\\Software\\RegTest", L"/v", L"Level"}, &out), 0);
  EXPECT_NE(out.find(L"REG_DWORD    0x20"), std::wstring::npos);
}

TEST(RegTest, BadCommandsChangeNothing) {
  // All the rows that name a value to write use A, so one look-up at the end covers them.
  const std::vector<std::vector<std::wstring>> commands = {
      {L"add"},
      {L"add", L"HKXX\\Software\\RegTest", L"/v", L"A", L"/d", L"1"},
      {L"add", L"HKCU\\Software\\RegTest", L"/v", L"A"},
      {L"add", L"HKCU\\Software\\RegTest", L"/v", L"A", L"/t", L"REG_DWORD", L"/d", L"12x"},
      {L"add", L"HKCU\\Software\\RegTest", L"/v", L"A", L"/t", L"REG_BINARY", L"/d", L"00"},
      {L"delete", L"HKCU\\Software\\RegTest", L"/v", L"A"},
      {L"query", L"HKCU\\Software\\RegTest", L"/v", L"Missing"},
  };
  for (const auto& command : commands) {
    std::wstring out;
    EXPECT_EQ(RunReg(command, &out), 1) << command.size();
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // output begins with the prefix.
    EXPECT_EQ(out.rfind(L"ERROR:", 0), 0u);
  }
  // A null buffer asks only whether the value exists, whatever its type.
  DWORD size = 0;
  EXPECT_NE(RegGetValueW(HKEY_CURRENT_USER, L"Software\\RegTest", L"A", RRF_RT_ANY, nullptr, nullptr, &size),
            ERROR_SUCCESS);
}

}  // namespace
