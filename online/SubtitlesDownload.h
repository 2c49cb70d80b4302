// HTTP for the online subtitles: one request through WinHTTP with the
// caller's headers and body, the download of an address into memory, and the
// unpacking of downloaded subtitle files. Every answer is read to a cap, and
// unpacked data too: a reply or an archive cannot fill the memory.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/types.h"

namespace qmv::online {

// Largest reply read and largest total unpacked from one download.
constexpr size_t kLargestReply = 16u << 20;
constexpr size_t kLargestUnpacked = 32u << 20;
// Members of one archive taken at most.
constexpr size_t kMostMembers = 64;

struct HttpRequest {
  std::wstring host;
  WORD port = 443;
  bool secure = true;
  std::wstring verb = L"GET";
  std::wstring path = L"/";
  std::wstring agent;
  std::wstring headers;  // each "Name: value\r\n"
  std::string body;
  int connectTimeout = 5000;
  size_t largest = kLargestReply;
};

struct HttpReply {
  DWORD status = 0;
  std::string body;
};

// True with the status and the whole body; false with `error` the WinHTTP
// error code (ERROR_FILE_TOO_LARGE for a body over the cap). Redirects are
// not followed: the redirect's own status is the answer.
bool SendHttpRequest(const HttpRequest& request, HttpReply& reply, DWORD& error);

// Only http and https addresses; a header with an empty value is not sent.
// 0 and `status` the HTTP status, or the error as an HRESULT with `status`
// the error code.
HRESULT DownloadUrlToString(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                            std::string& out, DWORD& status);

// gzip, zlib, ZIP, RAR (4 and 5) or plain data to files by name: an archive
// gives its subtitle members, each under its own name without folders.
std::map<std::string, std::string> ExtractDownloadedSubtitles(const std::string& data, const std::string& name);

}  // namespace qmv::online
