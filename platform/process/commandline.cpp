// The command line as Windows keeps it: one string, split by the documented
// rules of CommandLineToArgvW.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/fs/pathmap.h"
#include "platform/process/processenv.h"

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Quotes one argument so that the parser below gives it back unchanged.
std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++backslashes;
      ++i;
    }
    if (i == arg.size()) {
      out.append(backslashes * 2, L'\\');  // doubled, so the closing quote stays a quote
      break;
    }
    if (arg[i] == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out += arg[i];
  }
  out += L'"';
  return out;
}

// A desktop launcher hands over files the POSIX way ("/home/u/film.mkv"),
// where a Windows program reads a leading slash as a switch. An argument that
// names an existing file or folder below the root is given in its Windows form
// (Z:\home\u\film.mkv); a word such as "/close" names nothing and stays a
// switch. A bare top-level folder ("/media") stays too: too like a switch.
std::wstring ArgumentFromPosix(const std::string& arg) {
  if (arg.size() > 1 && arg[0] == '/' && arg[1] != '/') {
    struct stat st {};
    const bool nested = arg.find('/', 1) != std::string::npos;
    if (::stat(arg.c_str(), &st) == 0 && (nested || S_ISREG(st.st_mode))) {
      return qmv::platform::PosixPathToWindows(arg);
    }
  }
  return qmv::platform::Utf8ToWide(arg);
}

std::wstring BuildCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::wstring line;
  std::size_t start = 0;
  bool first = true;
  while (start < raw.size()) {
    std::size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    const std::string piece = raw.substr(start, end - start);
    const std::wstring arg = first ? qmv::platform::Utf8ToWide(piece) : ArgumentFromPosix(piece);
    if (!first) line += L' ';
    if (first) {
      // The program name is taken up to the next quote, without escapes.
      line += (arg.empty() || arg.find_first_of(L" \t") != std::wstring::npos) ? L"\"" + arg + L"\"" : arg;
    } else {
      line += QuoteArgument(arg);
    }
    first = false;
    start = end + 1;
  }
  return line;
}

std::vector<std::wstring> SplitCommandLine(std::wstring_view cmd) {
  std::vector<std::wstring> args;
  std::size_t i = 0;
  // The program name: up to the closing quote if it starts with one, else up
  // to the first blank; backslashes are plain characters here.
  std::wstring program;
  if (!cmd.empty() && cmd[0] == L'"') {
    const std::size_t close = cmd.find(L'"', 1);
    program = cmd.substr(1, close == std::wstring_view::npos ? std::wstring_view::npos : close - 1);
    i = close == std::wstring_view::npos ? cmd.size() : close + 1;
  } else {
    while (i < cmd.size() && !IsBlank(cmd[i])) program += cmd[i++];
  }
  args.push_back(std::move(program));

  while (true) {
    while (i < cmd.size() && IsBlank(cmd[i])) ++i;
    if (i >= cmd.size()) break;
    std::wstring arg;
    bool quoted = false;
    while (i < cmd.size()) {
      const wchar_t c = cmd[i];
      if (!quoted && IsBlank(c)) break;
      if (c == L'\\') {
        std::size_t n = 0;
        while (i < cmd.size() && cmd[i] == L'\\') {
          ++n;
          ++i;
        }
        if (i < cmd.size() && cmd[i] == L'"') {
          // 2n backslashes and a quote: n backslashes, and the quote acts;
          // 2n+1: n backslashes and a literal quote.
          arg.append(n / 2, L'\\');
          if (n % 2 == 1) {
            arg += L'"';
            ++i;
          }
        } else {
          arg.append(n, L'\\');
        }
      } else if (c == L'"') {
        if (quoted && i + 1 < cmd.size() && cmd[i + 1] == L'"') {
          arg += L'"';  // "" inside quotes is one literal quote
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += c;
        ++i;
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace

LPWSTR GetCommandLineW() {
  static std::once_flag once;
  static std::wstring line;
  std::call_once(once, [] { line = BuildCommandLine(); });
  return line.data();
}

LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs) {
  if (!pNumArgs) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<std::wstring> args;
  if (!lpCmdLine || !*lpCmdLine) {
    // An empty line stands for the program alone, named by its full path.
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    args.push_back(n > 0 ? qmv::platform::PosixPathToWindows(std::string(path, static_cast<std::size_t>(n)))
                         : std::wstring());
  } else {
    args = SplitCommandLine(lpCmdLine);
  }
  // One block: the pointer array (with a closing null) followed by the strings.
  std::size_t bytes = (args.size() + 1) * sizeof(LPWSTR);
  for (const auto& arg : args) bytes += (arg.size() + 1) * sizeof(WCHAR);
  auto* block = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, bytes));
  if (!block) return nullptr;
  auto** argv = reinterpret_cast<LPWSTR*>(block);
  auto* text = reinterpret_cast<WCHAR*>(block + (args.size() + 1) * sizeof(LPWSTR));
  for (std::size_t k = 0; k < args.size(); ++k) {
    argv[k] = text;
    std::memcpy(text, args[k].c_str(), (args[k].size() + 1) * sizeof(WCHAR));
    text += args[k].size() + 1;
  }
  argv[args.size()] = nullptr;
  *pNumArgs = static_cast<int>(args.size());
  return argv;
}
