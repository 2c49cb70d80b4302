#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "survey/gearcensus/CommandLine.h"

using namespace gearcensus;

TEST(CommandLineTest, OptionsAndTheirValues) {
  const struct {
    std::vector<std::wstring> arguments;
    const wchar_t* name;
    bool present;
    std::wstring value;
  } cases[] = {
      {{L"Gearcensus.exe", L"--collect", L"--out", L"f.json"}, L"--out", true, L"f.json"},
      // The value is the next argument, even an option.
      {{L"Gearcensus.exe", L"--collect", L"--out", L"--test"}, L"--out", true, L"--test"},
      // Last: no value.
      {{L"Gearcensus.exe", L"--collect", L"--out"}, L"--out", true, L""},
      // The first of two.
      {{L"Gearcensus.exe", L"--file", L"a", L"--file", L"b"}, L"--file", true, L"a"},
      // Exact and case-sensitive.
      {{L"Gearcensus.exe", L"--FILE", L"a", L"--file-x", L"b"}, L"--file", false, L""},
      // The program's own path counts for presence, not for values.
      {{L"--out", L"x"}, L"--out", true, L""},
      {{}, L"--collect", false, L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HasArgument(c.arguments, c.name), c.present) << c.arguments.size();
    EXPECT_EQ(ArgumentValue(c.arguments, c.name), c.value) << c.arguments.size();
  }
}
