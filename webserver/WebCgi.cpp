// Scripts under the web root run through the interpreter their extension
// names: the request goes in through the environment and standard input, the
// script's output becomes the answer. A watchdog ends a script that runs
// longer than the server's time-out (30 s unless its creator says otherwise).
#include <thread>

#include "platform/fs/fileapi.h"
#include "platform/fs/namedpipeapi.h"
#include "platform/fs/pathmap.h"
#include "platform/process/processenv.h"
#include "platform/shell/shlwapi.h"
#include "platform/threads/processthreadsapi.h"
#include "platform/threads/synchapi.h"
#include "webserver/WebServer.h"
#include "webserver/WebText.h"

namespace {

void CgiWatchdogThreadProc(HANDLE process, DWORD timeout) {
  SetThreadName(GetCurrentThreadId(), "WebServer CGI Watchdog");
  if (WaitForSingleObject(process, timeout) == WAIT_TIMEOUT) TerminateProcess(process, 0);
}

struct HandleCloser {
  HANDLE& handle;
  ~HandleCloser() {
    if (handle) CloseHandle(handle);
    handle = nullptr;
  }
};

}  // namespace

bool CWebServer::RunCgi(CWebClientSocket* pClient, std::string& header, std::string& body, std::string& mime,
                        std::string& statusLine) {
  const std::wstring requestPath = FromUtf8(pClient->m_path);
  std::wstring scriptName = requestPath, local = requestPath, redirect;
  if (!ToLocalPath(local, redirect)) return false;
  if (!redirect.empty()) scriptName = redirect;
  const wchar_t* extension = PathFindExtensionW(local.c_str());
  const std::wstring ext = LowerW(extension ? extension : L"");
  const size_t slash = local.find_last_of(L'\\');
  const std::wstring folder = slash == std::wstring::npos ? local : local.substr(0, slash);
  auto interpreter = CgiInterpreters.find(ext);
  if (ext.empty() || interpreter == CgiInterpreters.end() || !PathFileExistsW(interpreter->second.c_str())) return false;

  // Environment: the server's own, then the request's.
  std::vector<std::wstring> environment;
  if (LPWCH block = GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1)
      if (*p != L'=') environment.emplace_back(p);
    FreeEnvironmentStringsW(block);
  }
  auto add = [&](const std::wstring& name, const std::wstring& value) { environment.push_back(name + L"=" + value); };
  add(L"GATEWAY_INTERFACE", L"CGI/1.1");
  add(L"SERVER_SOFTWARE", Settings().serverName + L"/" + Settings().version);
  add(L"SERVER_PROTOCOL", ByteStringToWide(pClient->m_ver));
  add(L"REQUEST_METHOD", ByteStringToWide(pClient->m_cmd));
  add(L"PATH_INFO", scriptName);
  add(L"PATH_TRANSLATED", local);
  add(L"SCRIPT_NAME", scriptName);
  add(L"QUERY_STRING", ByteStringToWide(pClient->m_query));
  auto type = pClient->m_hdrlines.find("content-type");
  if (type != pClient->m_hdrlines.end()) add(L"CONTENT_TYPE", ByteStringToWide(type->second));
  auto length = pClient->m_hdrlines.find("content-length");
  if (length != pClient->m_hdrlines.end()) add(L"CONTENT_LENGTH", ByteStringToWide(length->second));
  for (auto& [name, value] : pClient->m_hdrlines) {
    // A "Proxy:" header would become HTTP_PROXY, which scripts' HTTP
    // libraries take as their proxy: a peer must not choose it.
    if (name == "proxy") continue;
    std::wstring variable = L"HTTP_";
    for (char c : name) variable += c == '-' ? L'_' : static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(c)));
    add(variable, ByteStringToWide(value));
  }
  if (!pClient->m_remoteAddress.empty()) {
    add(L"REMOTE_ADDR", ByteStringToWide(pClient->m_remoteAddress));
    add(L"REMOTE_HOST", ByteStringToWide(pClient->m_remoteAddress));
    add(L"REMOTE_PORT", std::to_wstring(pClient->m_remotePort));
  }
  if (!pClient->m_localAddress.empty()) {
    add(L"SERVER_NAME", ByteStringToWide(pClient->m_localAddress));
    add(L"SERVER_PORT", std::to_wstring(pClient->m_localPort));
  }
  std::wstring block;
  for (const std::wstring& entry : environment) {
    // A value holding a zero would end the block early.
    if (entry.find(L'\0') != std::wstring::npos) continue;
    block += entry;
    block += L'\0';
  }
  block += L'\0';

  // The interpreter is a program of this system: it is given the script by
  // the path it can open.
  const std::string scriptPath = qmv::platform::WindowsPathToPosix(local);
  std::wstring commandLine = L"\"" + interpreter->second + L"\" \"" + FromUtf8(scriptPath) + L"\"";
  if (commandLine.size() >= 32768) {
    statusLine = "HTTP/1.0 502 Bad Gateway\r\n";
    return true;
  }

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, inRead = nullptr, inWrite = nullptr;
  HandleCloser c1{outRead}, c2{outWrite}, c3{inRead}, c4{inWrite};
  if (!CreatePipe(&outRead, &outWrite, &inherit, 2000) || !CreatePipe(&inRead, &inWrite, &inherit, 2000)) {
    // The server could not run the script: its failure, not an empty page.
    statusLine = "HTTP/1.0 502 Bad Gateway\r\n";
    return true;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  startup.hStdInput = inRead;
  startup.hStdOutput = outWrite;
  startup.hStdError = outWrite;
  PROCESS_INFORMATION process{};
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, block.data(),
                      folder.c_str(), &startup, &process)) {
    statusLine = "HTTP/1.0 502 Bad Gateway\r\n";
    body = "CGI Error";
    return true;
  }
  HANDLE processHandle = process.hProcess, threadHandle = process.hThread;
  HandleCloser c5{processHandle}, c6{threadHandle};
  std::thread watchdog(CgiWatchdogThreadProc, processHandle, Settings().cgiTimeout);
  // The script holds its own ends now; the server keeps only its own.
  CloseHandle(inRead);
  inRead = nullptr;
  CloseHandle(outWrite);
  outWrite = nullptr;

  bool written = true;
  for (size_t at = 0; at < pClient->m_data.size();) {
    DWORD count = 0;
    const DWORD piece = static_cast<DWORD>(std::min<size_t>(1024, pClient->m_data.size() - at));
    if (!WriteFile(inWrite, pClient->m_data.data() + at, piece, &count, nullptr) || count == 0) {
      written = false;
      break;
    }
    at += count;
  }
  CloseHandle(inWrite);
  inWrite = nullptr;
  body.clear();
  if (written) {
    char piece[1024];
    DWORD count = 0;
    while (ReadFile(outRead, piece, sizeof piece, &count, nullptr) && count > 0) body.append(piece, count);
  } else {
    statusLine = "HTTP/1.0 502 Bad Gateway\r\n";
  }
  watchdog.join();
  const size_t end = body.find("\r\n\r\n");
  if (end != std::string::npos) {
    header = body.substr(0, end + 2);
    body.erase(0, end + 4);
  }
  return true;
}
