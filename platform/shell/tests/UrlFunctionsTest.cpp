/*
 * Exercises UrlUnescapeW with percent escapes decoded as single bytes or as UTF-8, and with flags
 * that spare the query and fragment or decode high bytes only. The table of cases runs through
 * Unescape, which also checks the reported length each time. The other tests cover a buffer that
 * is too short, decoding in place and rejected arguments.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shell/shlwapi.h"

namespace {

std::wstring Unescape(const std::wstring& url, DWORD flags) {
  // A writable, terminated copy: the function takes a mutable URL, which it overwrites under
  // URL_UNESCAPE_INPLACE.
  std::vector<wchar_t> in(url.begin(), url.end());
  in.push_back(L'\0');
  wchar_t out[256];
  DWORD size = 256;
  EXPECT_EQ(UrlUnescapeW(in.data(), out, &size, flags), S_OK) << url;
  EXPECT_EQ(size, std::wstring(out).size());
  return out;
}

TEST(UrlUnescapeW, DecodesEscapes) {
  struct Case {
    const wchar_t* in;
    DWORD flags;
    const wchar_t* out;
  } cases[] = {
      {L"a%20b", 0, L"a b"},
      {L"a+b", 0, L"a+b"},  // '+' is not a space to the shell
      {L"%41%42c", 0, L"ABc"},
      {L"%c3%a9", 0, L"\u00c3\u00a9"},  // bytes become characters of the same value
      {L"%c3%a9", URL_UNESCAPE_AS_UTF8, L"\u00e9"},
      {L"%E2%82%AC!", URL_UNESCAPE_AS_UTF8, L"\u20ac!"},
      {L"%F0%9F%8E%B5", URL_UNESCAPE_AS_UTF8, L"\U0001F3B5"},
      {L"%e9t%e9", URL_UNESCAPE_AS_UTF8, L"%e9t%e9"},  // not UTF-8: left escaped
      {L"100%", 0, L"100%"},
      {L"%4", 0, L"%4"},
      {L"%zz", 0, L"%zz"},
      {L"a%20b?c%20d", URL_DONT_UNESCAPE_EXTRA_INFO, L"a b?c%20d"},
      {L"a%20b#c%20d", URL_DONT_UNESCAPE_EXTRA_INFO, L"a b#c%20d"},
      {L"%20%e9", URL_UNESCAPE_HIGH_ANSI_ONLY, L"%20\u00e9"},
  };
  for (const auto& c : cases) EXPECT_EQ(Unescape(c.in, c.flags), c.out) << c.in;
}

TEST(UrlUnescapeW, TooSmallBufferAsksForTheSize) {
  wchar_t url[] = L"http://h/a%20b.mp3";
  wchar_t small[4] = L"xyz";
  DWORD size = 4;
  EXPECT_EQ(UrlUnescapeW(url, small, &size, URL_UNESCAPE_AS_UTF8), E_POINTER);
  // On E_POINTER the size counts the terminator: 16 characters ask for 17. After success it is the
  // bare length, 16.
  EXPECT_EQ(size, std::wstring(L"http://h/a b.mp3").size() + 1);
  std::vector<wchar_t> big(size);
  EXPECT_EQ(UrlUnescapeW(url, big.data(), &size, URL_UNESCAPE_AS_UTF8), S_OK);
  EXPECT_EQ(std::wstring(big.data()), L"http://h/a b.mp3");
  EXPECT_EQ(size, std::wstring(L"http://h/a b.mp3").size());
}

TEST(UrlUnescapeW, InPlaceAndBadArguments) {
  wchar_t url[] = L"a%2Fb%20c";
  // In place, neither an output buffer nor a size is needed; without the flag both are required,
  // as the last two checks show.
  EXPECT_EQ(UrlUnescapeW(url, nullptr, nullptr, URL_UNESCAPE_INPLACE), S_OK);
  EXPECT_EQ(std::wstring(url), L"a/b c");
  wchar_t out[8];
  DWORD size = 8;
  EXPECT_EQ(UrlUnescapeW(nullptr, out, &size, 0), E_INVALIDARG);
  EXPECT_EQ(UrlUnescapeW(url, nullptr, &size, 0), E_INVALIDARG);
  EXPECT_EQ(UrlUnescapeW(url, out, nullptr, 0), E_INVALIDARG);
}

}  // namespace
