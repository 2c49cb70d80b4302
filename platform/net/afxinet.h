// MFC's internet classes over libcurl: a session with its time-outs, URLs
// opened as files that read the body as it arrives, and the exception that
// carries a WinINet error code. Proxies come from the environment
// (http_proxy, https_proxy, no_proxy), as the system's own settings would.
#pragma once

#include <memory>

#include "platform/base/types.h"
#include "platform/fs/afxfile.h"
#include "platform/mfc/core/afx.h"
#include "platform/text/atlstr.h"

// WinINet's values, as the callers pass and test them.
constexpr DWORD PRE_CONFIG_INTERNET_ACCESS = 0;
constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
constexpr DWORD INTERNET_OPTION_SEND_TIMEOUT = 5;
constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;
constexpr DWORD INTERNET_FLAG_TRANSFER_ASCII = 0x00000001;
constexpr DWORD INTERNET_FLAG_TRANSFER_BINARY = 0x00000002;
constexpr DWORD INTERNET_FLAG_EXISTING_CONNECT = 0x20000000;
constexpr DWORD INTERNET_FLAG_RELOAD = 0x80000000;
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
constexpr DWORD HTTP_STATUS_OK = 200;
constexpr DWORD HTTP_QUERY_CONTENT_TYPE = 1;
constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
constexpr DWORD ERROR_HTTP_HEADER_NOT_FOUND = 12150;

class CInternetException : public CException {
  DECLARE_DYNAMIC(CInternetException)

 public:
  explicit CInternetException(DWORD dwError) : m_dwError(dwError) {}
  BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext = nullptr) const override;
  using CException::GetErrorMessage;

  DWORD m_dwError;
  DWORD_PTR m_dwContext = 0;
};

[[noreturn]] void AfxThrowInternetException(DWORD_PTR dwContext, DWORD dwError = 0);

namespace qmv::platform::net {
class Transfer;
}

// A URL's body as a read-only file. Reading waits for the data up to the
// session's receive time-out.
class CInternetFile : public CStdioFile {
  DECLARE_DYNAMIC(CInternetFile)

 public:
  explicit CInternetFile(std::unique_ptr<qmv::platform::net::Transfer> transfer, const CString& url);
  ~CInternetFile() override;

  UINT Read(void* lpBuf, UINT nCount) override;
  void Write(const void* lpBuf, UINT nCount) override;
  BOOL ReadString(CString& rString) override;
  using CStdioFile::ReadString;
  ULONGLONG Seek(LONGLONG lOff, UINT nFrom) override;
  ULONGLONG GetPosition() const override { return m_position; }
  ULONGLONG GetLength() const override;
  void Close() override;
  void Abort() override;
  CString GetFilePath() const override { return m_url; }

 protected:
  std::unique_ptr<qmv::platform::net::Transfer> m_transfer;
  CString m_url;
  ULONGLONG m_position = 0;
};

class CHttpFile : public CInternetFile {
  DECLARE_DYNAMIC(CHttpFile)

 public:
  using CInternetFile::CInternetFile;
  // The response's status code, once its headers have arrived.
  BOOL QueryInfoStatusCode(DWORD& dwStatusCode) const;
  // A header of the final response: HTTP_QUERY_CONTENT_TYPE or
  // HTTP_QUERY_CONTENT_LENGTH; FALSE (ERROR_HTTP_HEADER_NOT_FOUND) when absent.
  BOOL QueryInfo(DWORD dwInfoLevel, CString& value) const;
};

class CInternetSession : public CObject {
  DECLARE_DYNAMIC(CInternetSession)

 public:
  explicit CInternetSession(LPCTSTR pstrAgent = nullptr, DWORD_PTR dwContext = 1,
                            DWORD dwAccessType = PRE_CONFIG_INTERNET_ACCESS, LPCTSTR pstrProxyName = nullptr,
                            LPCTSTR pstrProxyBypass = nullptr, DWORD dwFlags = 0);
  ~CInternetSession() override;

  // Time-outs in milliseconds.
  BOOL SetOption(DWORD dwOption, DWORD dwValue, DWORD dwFlags = 0);
  // Opens an http, https or ftp URL after its response headers arrived: a
  // CHttpFile for http and https. Throws CInternetException* when the server
  // cannot be reached in time.
  CStdioFile* OpenURL(LPCTSTR pstrURL, DWORD_PTR dwContext = 1, DWORD dwFlags = INTERNET_FLAG_TRANSFER_ASCII,
                      LPCTSTR pstrHeaders = nullptr, DWORD dwHeadersLength = 0);
  void Close();

 private:
  CString m_agent;
  DWORD m_connectTimeout = 60000;
  DWORD m_sendTimeout = 30000;
  DWORD m_receiveTimeout = 30000;
};
