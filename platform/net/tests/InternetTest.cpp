/*
 * Runs CInternetSession against a LoopbackServer on this machine and checks what a caller sees:
 * the status, the headers, the body and the exceptions. A test starts the server, opens its URL,
 * queries the returned CHttpFile, drains it through ReadAll and then closes and deletes it.
 * Failures to connect or to get an answer are expected as a thrown CInternetException, while an
 * HTTP error status still yields a readable file.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/net/afxinet.h"
#include "platform/net/tests/LoopbackServer.h"

namespace {

// Collects reads of up to 1000 bytes until one returns 0, so a short read doesn't end the body
// early.
std::string ReadAll(CStdioFile* file) {
  std::string body;
  char buffer[1000];
  while (UINT n = file->Read(buffer, sizeof(buffer))) body.append(buffer, n);
  return body;
}

TEST(InternetSession, OpenUrlReadsTheBodyAndTheStatus) {
  // Far larger than ReadAll's buffer, so the body takes at least 300 reads to arrive.
  const std::string big(300000, 'x');
  struct Case {
    int status;
    std::string body;
  };
  for (const Case& c : {Case{200, "hello"}, Case{404, "<html>not found</html>"}, Case{200, big}}) {
    LoopbackServer server(c.status, c.body);
    CInternetSession session;
    CStdioFile* file = session.OpenURL(server.Url().c_str(), 1, INTERNET_FLAG_TRANSFER_BINARY);
    ASSERT_NE(nullptr, file);
    auto* http = dynamic_cast<CHttpFile*>(file);
    ASSERT_NE(nullptr, http);
    DWORD status = 0;
    EXPECT_TRUE(http->QueryInfoStatusCode(status));
    EXPECT_EQ(static_cast<DWORD>(c.status), status);
    EXPECT_EQ(c.body, ReadAll(file));
    file->Close();
    delete file;
  }
}

TEST(InternetSession, ExtraRequestHeadersAndResponseHeaders) {
  LoopbackServer server(200, "[playlist]\n", true, "Content-Type: audio/x-scpls\r\n");
  CInternetSession session;
  // Only whole "Name: value" lines are sent: a bare word cannot start a header of its own.
  const wchar_t headers[] = L"User-Agent: QMV-SENQ\r\nX-Bare";
  CStdioFile* file = session.OpenURL(server.Url(L"/list.pls").c_str(), 1, INTERNET_FLAG_TRANSFER_ASCII, headers,
                                     static_cast<DWORD>(-1));
  ASSERT_NE(nullptr, file);
  auto* http = dynamic_cast<CHttpFile*>(file);
  ASSERT_NE(nullptr, http);
  CString value;
  EXPECT_TRUE(http->QueryInfo(HTTP_QUERY_CONTENT_TYPE, value));
  EXPECT_EQ(std::wstring(value.GetString()), L"audio/x-scpls");
  EXPECT_TRUE(http->QueryInfo(HTTP_QUERY_CONTENT_LENGTH, value));
  // Ten characters of "[playlist]" plus the newline, as counted by the server.
  EXPECT_EQ(std::wstring(value.GetString()), L"11");
  EXPECT_FALSE(http->QueryInfo(999, value));
  EXPECT_EQ("[playlist]\n", ReadAll(file));
  const std::string request = server.LastRequest();
  EXPECT_NE(request.find("\r\nUser-Agent: QMV-SENQ\r\n"), std::string::npos) << request;
  EXPECT_EQ(request.find("X-Bare"), std::string::npos) << request;
  file->Close();
  delete file;

  // No extra header lines here, so the response has no Content-Type and the query must fail.
  LoopbackServer bare(200, "x");
  file = session.OpenURL(bare.Url().c_str());
  ASSERT_NE(nullptr, file);
  EXPECT_FALSE(dynamic_cast<CHttpFile*>(file)->QueryInfo(HTTP_QUERY_CONTENT_TYPE, value));
  file->Close();
  delete file;
}

TEST(InternetSession, UnreachableAndSilentServersThrow) {
  CInternetSession session;
  session.SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, 300);
  session.SetOption(INTERNET_OPTION_SEND_TIMEOUT, 300);
  session.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 300);
  {
    // The server's destructor joins a thread that waits in recv until the client hangs up, so the
    // timed-out open must also have closed its connection, or this scope would never end.
    LoopbackServer silent(200, "", false);
    try {
      delete session.OpenURL(silent.Url().c_str());
      ADD_FAILURE() << "a server that never answers gave a file";
    } catch (CInternetException* e) {
      EXPECT_EQ(ERROR_INTERNET_TIMEOUT, e->m_dwError);
      e->Delete();
    }
  }
  // One URL has the right scheme but a port where normally nothing listens, the other a scheme
  // that isn't HTTP. Only a nonzero error is required, not a particular code.
  for (const wchar_t* url : {L"http://127.0.0.1:1/closed", L"gopher://127.0.0.1/x"}) {
    try {
      delete session.OpenURL(url);
      ADD_FAILURE() << "opened " << CStringA(url).GetString();
    } catch (CInternetException* e) {
      EXPECT_NE(0u, e->m_dwError);
      e->Delete();
    }
  }
}

}  // namespace
