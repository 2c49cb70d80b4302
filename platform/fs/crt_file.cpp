/*
 * Turns a CRT mode string and share flag into one CreateFileW call, then makes a FILE from a
 * duplicate of the descriptor behind the handle. The mode is parsed before anything is opened, so
 * a bad mode leaves nothing to undo. Plain binary streams go to fdopen; text streams, ccs streams
 * and those deleted on close go to OpenTranslatedStream. For ccs modes the byte-order mark must be
 * settled first, because it fixes the encoding and the starting position the translating stream
 * takes over. The descriptor belongs to _wfsopen until one of the two stream makers accepts it,
 * and failure paths before that close it.
 */
#include "platform/fs/crt_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cwctype>
#include <string>
#include <string_view>

#include "platform/fs/crt_textstream.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/fileobject.h"
#include "platform/fs/pathmap.h"

using namespace qmv::platform;
using namespace qmv::platform::fs_detail;

namespace {

enum class Ccs { None, Unicode, Utf8, Utf16Le };

struct OpenMode {
  wchar_t kind = 0;  // r, w or a
  bool plus = false;
  bool binary = false;
  bool text = false;
  bool exclusive = false;
  bool deleteOnClose = false;
  Ccs ccs = Ccs::None;
};

bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
  // Equal lengths are what make b[i] valid in the loop.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  return true;
}

// Strips spaces only, not tabs; the result is a view into the caller's text, so it lives no longer
// than that text.
std::wstring_view Trim(std::wstring_view text) {
  while (!text.empty() && text.front() == L' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == L' ') text.remove_suffix(1);
  return text;
}

// Trimming after each part allows spaces around the key, the equals sign and the value: " ccs =
// utf-8" gives Utf8. On failure ccs keeps its old value.
bool ParseCcs(std::wstring_view text, Ccs& ccs) {
  text = Trim(text);
  if (text.size() < 3 || !EqualsNoCase(text.substr(0, 3), L"ccs")) return false;
  text = Trim(text.substr(3));
  if (text.empty() || text[0] != L'=') return false;
  text = Trim(text.substr(1));
  if (EqualsNoCase(text, L"UNICODE")) ccs = Ccs::Unicode;
  else if (EqualsNoCase(text, L"UTF-8")) ccs = Ccs::Utf8;
  else if (EqualsNoCase(text, L"UTF-16LE")) ccs = Ccs::Utf16Le;
  else return false;
  return true;
}

// The kind has to come first, so "rb+" and "r+b" are equal but "br" is refused. On failure `out`
// may be partly filled and must not be used.
bool ParseMode(std::wstring_view mode, OpenMode& out) {
  mode = Trim(mode);
  if (mode.empty() || (mode[0] != L'r' && mode[0] != L'w' && mode[0] != L'a')) return false;
  out.kind = mode[0];
  std::size_t i = 1;
  for (; i < mode.size() && mode[i] != L','; ++i) {
    switch (mode[i]) {
      case L'+':
        if (out.plus) return false;
        out.plus = true;
        break;
      case L'b':
      case L't':
        // One of b and t at most, and only once: "bt" and "bb" both fail.
        if (out.binary || out.text) return false;
        (mode[i] == L'b' ? out.binary : out.text) = true;
        break;
      case L'x':
        if (out.kind != L'w') return false;
        out.exclusive = true;
        break;
      case L'D':
        out.deleteOnClose = true;
        break;
      case L'N':
      case L'S':
      case L'R':
      case L'T':
      case L'c':
      case L'n':
      case L' ':
        break;  // hints that change nothing here
      default:
        return false;
    }
  }
  // The loop stops at the comma or at the end. Without a comma ccs stays None; with one, a valid
  // ccs part must follow, so "w," fails. "wb,ccs=UTF-8" fails too, since an encoded stream cannot
  // be binary.
  if (i < mode.size() && (!ParseCcs(mode.substr(i + 1), out.ccs) || out.binary)) return false;
  return true;
}

int ErrnoFromWin32(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_DISK_FULL:
      return ENOSPC;
    default:
      return EINVAL;
  }
}

// A write may take only part of the data, so the loop advances by what was accepted. A result of 0
// counts as failure, which keeps the loop from spinning.
bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Chooses the stored encoding of a ccs stream, writing or skipping its mark.
bool PrepareEncodedFile(int fd, const std::string& posixPath, const OpenMode& mode, TranslatedStreamOptions& options) {
  static const char kUtf8Bom[] = "\xEF\xBB\xBF";
  static const char kUtf16Bom[] = "\xFF\xFE";
  // Both UNICODE and UTF-16LE declare UTF-16LE; they differ only for an existing file without a
  // mark.
  StreamEncoding declared = mode.ccs == Ccs::Utf8 ? StreamEncoding::Utf8 : StreamEncoding::Utf16Le;
  auto writeBom = [&](StreamEncoding encoding) {
    const char* bom = encoding == StreamEncoding::Utf8 ? kUtf8Bom : kUtf16Bom;
    std::size_t length = encoding == StreamEncoding::Utf8 ? 3 : 2;
    options.encoding = encoding;
    options.bomLength = static_cast<off_t>(length);
    return WriteAll(fd, bom, length);
  };
  // Mode w opens with CREATE_NEW or CREATE_ALWAYS, so the file is empty here and the mark lands at
  // offset 0.
  if (mode.kind == L'w') return writeBom(declared);

  unsigned char head[3] = {};
  ssize_t got;
  // Mode "a" opens the stream's descriptor without read access, so the mark is read through a
  // separate read-only one. The original descriptor is the fallback when the path cannot be
  // opened.
  int peek = open(posixPath.c_str(), O_RDONLY | O_CLOEXEC);
  got = peek >= 0 ? pread(peek, head, sizeof(head), 0) : -1;
  if (peek >= 0) close(peek);
  if (got < 0) got = pread(fd, head, sizeof(head), 0);
  // A mark in the file beats the declared encoding: a file starting FF FE opened with ccs=UTF-8 is
  // handled as UTF-16LE.
  if (got >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
    options.encoding = StreamEncoding::Utf8;
    options.bomLength = 3;
  } else if (got >= 2 && head[0] == 0xFF && head[1] == 0xFE) {
    options.encoding = StreamEncoding::Utf16Le;
    options.bomLength = 2;
  } else if (got == 0 && mode.kind == L'a') {
    return writeBom(declared);  // a new file starts with its mark
  } else {
    options.encoding = mode.ccs == Ccs::Unicode ? StreamEncoding::Latin1 : declared;
    options.bomLength = 0;
  }
  // TranslatedStream starts at the descriptor's current offset, so moving past the mark here keeps
  // it out of the first read.
  if (mode.kind == L'r' && lseek(fd, options.bomLength, SEEK_SET) < 0) return false;
  return true;
}

}  // namespace

FILE* _wfsopen(const wchar_t* filename, const wchar_t* mode, int shflag) {
  OpenMode parsed;
  if (!filename || !mode || !*filename || !ParseMode(mode, parsed)) {
    errno = EINVAL;
    return nullptr;
  }
  DWORD share;
  bool readOnly = parsed.kind == L'r' && !parsed.plus;
  switch (shflag) {
    case _SH_DENYNO: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    case _SH_DENYWR: share = FILE_SHARE_READ; break;
    case _SH_DENYRD: share = FILE_SHARE_WRITE; break;
    case _SH_DENYRW: share = 0; break;
    // Only plain "r" shares, and only with readers; "r+" counts as a writer and gets no sharing.
    case _SH_SECURE: share = readOnly ? FILE_SHARE_READ : 0; break;
    default:
      errno = EINVAL;
      return nullptr;
  }
  DWORD access;
  DWORD disposition;
  switch (parsed.kind) {
    case L'r':
      access = parsed.plus ? (GENERIC_READ | GENERIC_WRITE) : GENERIC_READ;
      disposition = OPEN_EXISTING;
      break;
    case L'w':
      access = parsed.plus ? (GENERIC_READ | GENERIC_WRITE) : GENERIC_WRITE;
      // With x an existing file makes the open fail, which ErrnoFromWin32 reports as EEXIST.
      disposition = parsed.exclusive ? CREATE_NEW : CREATE_ALWAYS;
      break;
    default:
      // Append asks for FILE_APPEND_DATA instead of GENERIC_WRITE, and OPEN_ALWAYS keeps existing
      // content.
      access = (parsed.plus ? GENERIC_READ : 0) | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES;
      disposition = OPEN_ALWAYS;
      break;
  }
  HANDLE handle = CreateFileW(filename, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = ErrnoFromWin32(GetLastError());
    return nullptr;
  }
  auto file = LookupHandleAs<FileObject>(handle);
  // The duplicate shares the open file description, and with it the share locks.
  int fd = file ? fcntl(file->Fd(), F_DUPFD_CLOEXEC, 0) : -1;
  // Copied now because the file object is released before the path is needed for the mark and for
  // deletion.
  std::string posixPath = file ? file->PosixPath() : std::string();
  file.reset();
  CloseHandle(handle);
  if (fd < 0) {
    errno = EMFILE;
    return nullptr;
  }

  TranslatedStreamOptions options;
  options.fd = fd;
  options.read = parsed.kind == L'r' || parsed.plus;
  options.write = parsed.kind != L'r' || parsed.plus;
  options.text = !parsed.binary;
  if (parsed.deleteOnClose) options.deleteOnClose = posixPath;
  // errno is saved around close, which may overwrite it.
  if (parsed.ccs != Ccs::None && !PrepareEncodedFile(fd, posixPath, parsed, options)) {
    int error = errno ? errno : EIO;
    close(fd);
    errno = error;
    return nullptr;
  }
  // Deletion on close happens in the translating stream's destructor, so "wbD" takes that route
  // although its bytes pass unchanged.
  if (!options.text && options.encoding == StreamEncoding::Bytes && options.deleteOnClose.empty()) {
    // Exclusive creation and truncation were done by CreateFileW; fdopen needs only the direction,
    // and its "w" does not truncate.
    std::string posixMode(1, static_cast<char>(parsed.kind));
    if (parsed.plus) posixMode += '+';
    FILE* stream = fdopen(fd, posixMode.c_str());
    if (!stream) {
      int error = errno;
      close(fd);
      errno = error;
    }
    return stream;
  }
  return OpenTranslatedStream(options);
}

FILE* _wfopen(const wchar_t* filename, const wchar_t* mode) { return _wfsopen(filename, mode, _SH_DENYNO); }

// On failure *pFile is null and the return value is the errno _wfsopen left.
errno_t _wfopen_s(FILE** pFile, const wchar_t* filename, const wchar_t* mode) {
  if (!pFile) return EINVAL;
  *pFile = _wfsopen(filename, mode, _SH_SECURE);
  return *pFile ? 0 : errno;
}

int _fseeki64(FILE* stream, long long offset, int origin) {
  return fseeko(stream, static_cast<off_t>(offset), origin);
}

long long _ftelli64(FILE* stream) { return static_cast<long long>(ftello(stream)); }
