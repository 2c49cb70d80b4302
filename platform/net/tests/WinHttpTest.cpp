// WinHTTP's handle rules and option checks, without a network (the
// exchanges themselves are tested against a local HTTPS server by the
// survey program's submission tests).
#include <gtest/gtest.h>

#include "platform/net/winhttp.h"

namespace {

// Opens a session, a connection and a request, each from the handle before it; once one fails, the
// later ones stay null. Members are initialised in declaration order, so this order must be kept.
// No request is sent here.
struct Handles {
  HINTERNET session = WinHttpOpen(L"test", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
  HINTERNET connect = session ? WinHttpConnect(session, L"example.invalid", 443, 0) : nullptr;
  HINTERNET request = connect ? WinHttpOpenRequest(connect, L"POST", L"/x", nullptr, nullptr, nullptr,
                                                   WINHTTP_FLAG_SECURE)
                              : nullptr;
  // Closes in reverse order, the request before the connection and session it came from, and skips
  // handles that were never opened.
  ~Handles() {
    if (request) WinHttpCloseHandle(request);
    if (connect) WinHttpCloseHandle(connect);
    if (session) WinHttpCloseHandle(session);
  }
};

TEST(WinHttpTest, HandlesOfTheWrongKindOrClosed) {
  Handles h;
  ASSERT_TRUE(h.session && h.connect && h.request);
  SetLastError(0);
  // A valid handle of another kind is refused by its type: a request where a session belongs, then
  // a session where a connection belongs.
  EXPECT_EQ(WinHttpConnect(h.request, L"example.invalid", 443, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
  EXPECT_EQ(WinHttpOpenRequest(h.session, L"GET", L"/", nullptr, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
  // Here the kind is right but nothing has been sent, so the error names the handle's state
  // instead of its type.
  DWORD available = 0;
  EXPECT_FALSE(WinHttpQueryDataAvailable(h.request, &available));
  EXPECT_EQ(GetLastError(), ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  EXPECT_FALSE(WinHttpReceiveResponse(h.request, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_WINHTTP_INCORRECT_HANDLE_STATE);

  // A separate session, closed by hand, so that the destructor of h doesn't close it again. The
  // stale value must be recognised by both the second close and the time-out call.
  HINTERNET closed = WinHttpOpen(L"test", WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0);
  ASSERT_TRUE(WinHttpCloseHandle(closed));
  EXPECT_FALSE(WinHttpCloseHandle(closed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(WinHttpSetTimeouts(closed, 1, 1, 1, 1));
}

TEST(WinHttpTest, OptionsAndArguments) {
  Handles h;
  struct Case {
    HINTERNET handle;
    DWORD option;
    DWORD value;
    BOOL result;
    DWORD error;
  };
  // Each option is tried with values it takes and values it refuses: 0x1 is none of the declared
  // protocol flags, and 7 lies above the highest redirect policy, 2. The redirect policy on a
  // session uses 0, a valid policy, so only the handle's kind can cause that failure.
  const Case cases[] = {
      {h.session, WINHTTP_OPTION_SECURE_PROTOCOLS, WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2, TRUE, 0},
      {h.session, WINHTTP_OPTION_SECURE_PROTOCOLS, WINHTTP_FLAG_SECURE_PROTOCOL_SSL3, FALSE, ERROR_INVALID_PARAMETER},
      {h.session, WINHTTP_OPTION_SECURE_PROTOCOLS, 0x1, FALSE, ERROR_INVALID_PARAMETER},
      {h.request, WINHTTP_OPTION_REDIRECT_POLICY, WINHTTP_OPTION_REDIRECT_POLICY_NEVER, TRUE, 0},
      {h.request, WINHTTP_OPTION_REDIRECT_POLICY, 7, FALSE, ERROR_INVALID_PARAMETER},
      {h.session, WINHTTP_OPTION_REDIRECT_POLICY, 0, FALSE, ERROR_WINHTTP_INCORRECT_HANDLE_TYPE},
      {h.request, WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_REDIRECTS, TRUE, 0},
      {h.session, 9999, 0, FALSE, ERROR_WINHTTP_INVALID_OPTION},
  };
  for (const Case& c : cases) {
    // Cleared for each row, so an error left by the row before can't pass for this one's.
    SetLastError(0);
    // The option call takes a non-const pointer, and the row is const.
    DWORD value = c.value;
    EXPECT_EQ(WinHttpSetOption(c.handle, c.option, &value, sizeof value), c.result) << c.option << " " << c.value;
    if (!c.result) {
      EXPECT_EQ(GetLastError(), c.error) << c.option << " " << c.value;
    }
  }
  EXPECT_FALSE(WinHttpSetTimeouts(h.session, -2, 0, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A host name that would change the URL is refused.
  EXPECT_EQ(WinHttpConnect(h.session, L"evil.test/path?", 443, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_WINHTTP_INVALID_URL);
  // Access type 2 falls between the declared 1 and 3 and is refused; a named proxy is refused when
  // no name comes with it.
  EXPECT_EQ(WinHttpOpen(L"test", 2, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(WinHttpOpen(L"test", WINHTTP_ACCESS_TYPE_NAMED_PROXY, nullptr, nullptr, 0), nullptr);
}

TEST(WinHttpTest, UnresolvableHostFailsTheSend) {
  Handles h;
  ASSERT_TRUE(WinHttpSetTimeouts(h.session, 2000, 2000, 2000, 2000));
  SetLastError(0);
  // ".invalid" never resolves.
  EXPECT_FALSE(WinHttpSendRequest(h.request, nullptr, 0, nullptr, 0, 0, 0));
  // Read before any further call can overwrite it. A slow resolver may run into the time-out
  // before it reports the name as unknown, so both codes are accepted.
  const DWORD error = GetLastError();
  EXPECT_TRUE(error == ERROR_WINHTTP_NAME_NOT_RESOLVED || error == ERROR_WINHTTP_TIMEOUT) << error;
  // With the send failed there is no response, so even a well-formed query for the numeric status,
  // with a buffer of the right size, must fail.
  DWORD status = 0, size = sizeof status;
  EXPECT_FALSE(WinHttpQueryHeaders(h.request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr, &status,
                                   &size, nullptr));
}

}  // namespace
