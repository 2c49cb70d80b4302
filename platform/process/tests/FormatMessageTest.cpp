// FormatMessageW: the system's texts for error codes, the caller's message
// strings with their inserts and escapes, and the buffers the text goes to.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "platform/process/formatmessage.h"
#include "platform/process/globalmem.h"

namespace {

// FormatMessageW with its insert values passed as a va_list.
DWORD FormatV(DWORD flags, const wchar_t* source, wchar_t* buffer, DWORD size, ...) {
  va_list arguments;
  va_start(arguments, size);
  const DWORD result = FormatMessageW(flags, source, 0, 0, buffer, size, &arguments);
  va_end(arguments);
  return result;
}

// The presenters' call: the system's text for a code, in a buffer of its own.
std::wstring SystemText(DWORD code, DWORD* error) {
  LPWSTR text = nullptr;
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_FROM_HMODULE |
                                          FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                      nullptr, code, LANG_USER_DEFAULT, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  *error = GetLastError();
  if (length == 0) {
    EXPECT_EQ(text, nullptr);
    return L"";
  }
  EXPECT_NE(text, nullptr);
  std::wstring result(text);
  EXPECT_EQ(result.size(), length);
  EXPECT_EQ(LocalFree(text), nullptr);
  return result;
}

TEST(FormatMessageTest, SystemCodesHaveTheirTexts) {
  const struct {
    DWORD code;
    const wchar_t* text;
  } cases[] = {
      {ERROR_SUCCESS, L"The operation completed successfully.\r\n"},
      {ERROR_FILE_NOT_FOUND, L"The system cannot find the file specified.\r\n"},
      {ERROR_ACCESS_DENIED, L"Access is denied.\r\n"},
      {ERROR_INVALID_PARAMETER, L"The parameter is incorrect.\r\n"},
      {ERROR_SHARING_VIOLATION, L"The process cannot access the file because it is being used by another process.\r\n"},
      {0x80070002u, L"The system cannot find the file specified.\r\n"},  // a Win32 code as an HRESULT
      {0x80070057u, L"The parameter is incorrect.\r\n"},
      {0x80004005u, L"Unspecified error\r\n"},
      {0x8000FFFFu, L"Catastrophic failure\r\n"},
      {0x80004002u, L"No such interface supported\r\n"},
      {0x80040154u, L"Class not registered\r\n"},
  };
  for (const auto& c : cases) {
    DWORD error = 0;
    EXPECT_EQ(SystemText(c.code, &error), c.text) << std::hex << c.code;
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS));
  }
  // Direct3D's codes have no system text: the caller shows the number alone.
  DWORD error = 0;
  EXPECT_EQ(SystemText(0x8876086Cu, &error), L"");
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
}

TEST(FormatMessageTest, TheTextGoesIntoTheCallersBufferWhenItFits) {
  wchar_t buffer[64];
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buffer, 64, nullptr), 19u);
  EXPECT_STREQ(buffer, L"Access is denied.\r\n");
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, buffer, 19, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  // Without line widths the message's own line end becomes a space.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr, ERROR_ACCESS_DENIED, 0,
                           buffer, 64, nullptr),
            18u);
  EXPECT_STREQ(buffer, L"Access is denied. ");
  // Another language than English has no texts; a module's table is not searched.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0x0407, buffer, 64, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));
  int module = 0;
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE, &module, 1, 0, buffer, 64, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_ACCESS_DENIED, 0, nullptr, 64, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(FormatMessageTest, InsertsAndEscapesOfAStringAreFilledIn) {
  const struct {
    const wchar_t* message;
    const wchar_t* expected;
  } cases[] = {
      {L"%1 of %2!d! files, code %3!08lx!.", L"disk of 42 files, code 8007000e."},
      {L"%2!d! then %1 again %1", L"42 then disk again disk"},
      {L"[%1!-6s!] [%2!5d!] [%4!S!]", L"[disk  ] [   42] [narrow]"},
      {L"100%% done%.%!%n%tnext%0 not this", L"100% done.!\r\n\tnext"},
      {L"big %5!I64u!", L"big 6000000000"},
  };
  for (const auto& c : cases) {
    wchar_t buffer[128] = {};
    const DWORD length =
        FormatV(FORMAT_MESSAGE_FROM_STRING, c.message, buffer, 128, L"disk", 42, 0x8007000Eu, "narrow", 6000000000ull);
    EXPECT_STREQ(buffer, c.expected) << c.message;
    EXPECT_EQ(length, std::wstring(c.expected).size());
  }
  // The same values from an array.
  const DWORD_PTR values[2] = {reinterpret_cast<DWORD_PTR>(L"x"), 7};
  wchar_t buffer[64];
  ASSERT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, L"%1=%2!u!", 0, 0, buffer, 64,
                           reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(values))),
            3u);
  EXPECT_STREQ(buffer, L"x=7");
}

TEST(FormatMessageTest, IgnoredInsertsStayAndBadOnesAreRefused) {
  wchar_t buffer[64];
  ASSERT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS, L"%1 and %2!d!%n", 0, 0, buffer,
                           64, nullptr),
            14u);
  EXPECT_STREQ(buffer, L"%1 and %2!d!\r\n");
  // Inserts without values, formats it does not know, and values it was not given.
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING, L"%1", 0, 0, buffer, 64, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(FormatV(FORMAT_MESSAGE_FROM_STRING, L"%1!*d!", buffer, 64, 3, 4), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(FormatV(FORMAT_MESSAGE_FROM_STRING, L"%1!q!", buffer, 64, 3), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_STRING, nullptr, 0, 0, buffer, 64, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A buffer of its own is at least as long as asked for.
  LPWSTR text = nullptr;
  ASSERT_EQ(FormatV(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, L"%1!c!",
                    reinterpret_cast<LPWSTR>(&text), 100, L'Z'),
            1u);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, L"Z");
  EXPECT_GE(LocalSize(text), 100 * sizeof(WCHAR));
  LocalFree(text);
}

}  // namespace
