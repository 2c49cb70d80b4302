/*
 * Fetches data over WinHTTP and unpacks it in memory. DownloadUrlToString splits an address into
 * an HttpRequest and runs it through SendHttpRequest, which works synchronously and hands back
 * status and body. ExtractDownloadedSubtitles then picks an unpacker by the leading bytes of the
 * data, not by the file name. The ZIP and RAR readers share the rules for member names, count and
 * total size, and keep the members finished before a fault.
 */
#include "online/SubtitlesDownload.h"

#include <archive.h>
#include <archive_entry.h>
#include <minizip/unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "platform/base/utf.h"
#include "platform/net/winhttp.h"
#include "platform/text/atlstr.h"
#include "subtitles/text/SubtitleSearch.h"

#ifndef ERROR_FILE_TOO_LARGE
#define ERROR_FILE_TOO_LARGE 223L
#endif

namespace qmv::online {

namespace {

// Closes the handle on every return path. SendHttpRequest declares session, connection and call in
// that order, so they are closed in reverse, children before parents. A copy would close the same
// handle twice.
struct Handle {
  HINTERNET h = nullptr;
  ~Handle() {
    if (h) WinHttpCloseHandle(h);
  }
};

}  // namespace

// Each step runs only if the one before gave a handle, so any failure in the chain arrives at the
// same error branch with the failing call's GetLastError still in place. After a false result
// `reply` may hold a status and part of a body; use it only on true.
bool SendHttpRequest(const HttpRequest& request, HttpReply& reply, DWORD& error) {
  reply = HttpReply{};
  error = 0;
  Handle session, connection, call;
  session.h = WinHttpOpen(request.agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                          WINHTTP_NO_PROXY_BYPASS, 0);
  // Milliseconds for resolve, connect, send and receive; the 0 means that name resolution has no
  // time limit.
  if (session.h) WinHttpSetTimeouts(session.h, 0, request.connectTimeout, 30000, 30000);
  if (session.h) connection.h = WinHttpConnect(session.h, request.host.c_str(), request.port, 0);
  if (connection.h)
    call.h = WinHttpOpenRequest(connection.h, request.verb.c_str(), request.path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                WINHTTP_DEFAULT_ACCEPT_TYPES, request.secure ? WINHTTP_FLAG_SECURE : 0);
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  // The redirect policy has to be set before the request is sent. The tests run left to right and
  // stop at the first failure.
  if (!call.h || !WinHttpSetOption(call.h, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never) ||
      !WinHttpSendRequest(call.h, request.headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : request.headers.c_str(),
                          request.headers.empty() ? 0 : WINHTTP_HEADERS_NUL_TERMINATED,
                          request.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(request.body.data()),
                          static_cast<DWORD>(request.body.size()), static_cast<DWORD>(request.body.size()), 1) ||
      !WinHttpReceiveResponse(call.h, nullptr)) {
    error = GetLastError();
    return false;
  }
  DWORD status = 0, size = sizeof status;
  if (!WinHttpQueryHeaders(call.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, nullptr, &status, &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    error = GetLastError();
    return false;
  }
  reply.status = status;
  char buffer[16384];
  for (;;) {
    DWORD got = 0;
    if (!WinHttpReadData(call.h, buffer, sizeof buffer, &got)) {
      error = GetLastError();
      return false;
    }
    // A successful read of zero bytes marks the end of the body.
    if (got == 0) break;
    // Checked before appending, so the body never grows past the cap; a body of exactly `largest`
    // bytes still passes.
    if (reply.body.size() + got > request.largest) {
      reply.body.clear();
      error = ERROR_FILE_TOO_LARGE;
      return false;
    }
    reply.body.append(buffer, got);
  }
  return true;
}

HRESULT DownloadUrlToString(const std::string& url, const std::vector<std::pair<std::string, std::string>>& headers,
                            std::string& out, DWORD& status) {
  out.clear();
  status = 0;
  HttpRequest request;
  const bool secure = url.rfind("https://", 0) == 0;
  const size_t start = secure ? 8 : url.rfind("http://", 0) == 0 ? 7 : std::string::npos;
  DWORD error = ERROR_WINHTTP_INVALID_URL;
  if (start != std::string::npos) {
    const size_t slash = url.find('/', start);
    std::string authority = url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    request.path = qmv::platform::Utf8ToWide(slash == std::string::npos ? "/" : url.substr(slash));
    request.secure = secure;
    request.port = secure ? 443 : 80;
    const size_t colon = authority.rfind(':');
    // The last colon starts a port unless a bracket closes after it: in "[::1]" the colon belongs
    // to the address, in "[::1]:8080" it does not.
    if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
      const int port = std::atoi(authority.c_str() + colon + 1);
      authority.resize(colon);
      // An empty, non-numeric or out-of-range port becomes 0, which the check below refuses;
      // "host:70000" is not sent.
      request.port = static_cast<WORD>(port > 0 && port < 65536 ? port : 0);
    }
    // No user information in the address, no control characters in the request line.
    const bool clean =
        std::none_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
    if (!authority.empty() && request.port && clean && authority.find('@') == std::string::npos) {
      request.host = qmv::platform::Utf8ToWide(authority);
      for (const auto& [name, value] : headers) {
        if (value.empty()) continue;
        // A line break inside a name or value would begin another header line, so such a pair is
        // left out and the request goes on without it.
        if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
          continue;
        request.headers += qmv::platform::Utf8ToWide(name + ": " + value + "\r\n");
      }
      request.connectTimeout = 10000;
      HttpReply reply;
      if (SendHttpRequest(request, reply, error)) {
        // S_OK means only that an answer arrived: a 404 also gets here, with its error page in
        // `out`, so callers have to look at `status`.
        status = reply.status;
        out = std::move(reply.body);
        return S_OK;
      }
    }
  }
  status = error;
  // Packs the error code into a Win32 HRESULT: 12005 is 0x2EE5 and gives 0x80072EE5.
  return error > 0 ? static_cast<HRESULT>(0x80070000u | (error & 0xFFFF)) : static_cast<HRESULT>(error);
}

namespace {

// Inflates the whole input; what a broken stream gave up to its fault is
// kept. False for a stream that inflates beyond the cap: no file at all.
bool Inflate(const std::string& data, int windowBits, std::string& out) {
  // Zeroed fields make zlib use its own allocator.
  z_stream stream{};
  if (inflateInit2(&stream, windowBits) != Z_OK) return false;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  char buffer[32768];
  int result = Z_OK;
  bool fits = true;
  do {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    result = inflate(&stream, Z_NO_FLUSH);
    const size_t produced = sizeof buffer - stream.avail_out;
    // Tested before the append, so `out` never exceeds the cap even when a small input expands
    // enormously.
    fits = out.size() + produced <= kLargestUnpacked;
    if (fits) out.append(buffer, produced);
  } while (fits && result == Z_OK && stream.avail_out == 0);
  inflateEnd(&stream);
  if (!fits) out.clear();
  return fits;
}

// minizip reads the archive from memory through these: no temporary file.
struct MemoryArchive {
  // Borrowed, not copied: the string has to outlive the unzFile that reads through it.
  const std::string* data;
  ZPOS64_T position = 0;
};

// The name is ignored. The opaque pointer, a MemoryArchive, is returned as the stream and comes
// back as `stream` in the other callbacks.
voidpf ZCALLBACK OpenMemory(voidpf opaque, const void*, int) { return opaque; }
uLong ZCALLBACK ReadMemory(voidpf, voidpf stream, void* buffer, uLong size) {
  auto* a = static_cast<MemoryArchive*>(stream);
  // Clamping the position first keeps the unsigned subtraction from wrapping. With 100 bytes,
  // position 90 and a request for 32, the read returns 10.
  const ZPOS64_T left = a->data->size() - std::min<ZPOS64_T>(a->position, a->data->size());
  const uLong n = static_cast<uLong>(std::min<ZPOS64_T>(size, left));
  std::memcpy(buffer, a->data->data() + a->position, n);
  a->position += n;
  return n;
}
uLong ZCALLBACK WriteMemory(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZCALLBACK TellMemory(voidpf, voidpf stream) { return static_cast<MemoryArchive*>(stream)->position; }
long ZCALLBACK SeekMemory(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* a = static_cast<MemoryArchive*>(stream);
  ZPOS64_T base = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                  : origin == ZLIB_FILEFUNC_SEEK_CUR ? a->position
                                                     : a->data->size();
  // A seek to exactly the end is allowed; one beyond it fails and leaves the position as it was.
  if (base + offset > a->data->size()) return -1;
  a->position = base + offset;
  return 0;
}
// Nothing to release: the MemoryArchive is a local of ReadZip.
int ZCALLBACK CloseMemory(voidpf, voidpf) { return 0; }
int ZCALLBACK ErrorMemory(voidpf, voidpf) { return 0; }

// A member's name without its folders; empty when nothing usable is left.
std::string LeafName(const std::string& stored) {
  // Both separators count, whichever system packed the archive: "subs\en/film.srt" becomes
  // "film.srt", and a folder entry such as "subs/" becomes empty.
  const size_t slash = stored.find_last_of("/\\");
  std::string leaf = slash == std::string::npos ? stored : stored.substr(slash + 1);
  if (leaf == "." || leaf == ".." || leaf.find(':') != std::string::npos ||
      std::any_of(leaf.begin(), leaf.end(), [](char c) { return static_cast<unsigned char>(c) < ' '; }))
    return {};
  return leaf;
}

void ReadZip(const std::string& data, std::map<std::string, std::string>& files) {
  MemoryArchive archive{&data};
  zlib_filefunc64_def functions{};
  functions.zopen64_file = OpenMemory;
  functions.zread_file = ReadMemory;
  functions.zwrite_file = WriteMemory;
  functions.ztell64_file = TellMemory;
  functions.zseek64_file = SeekMemory;
  functions.zclose_file = CloseMemory;
  functions.zerror_file = ErrorMemory;
  functions.opaque = &archive;
  unzFile zip = unzOpen2_64("memory", &functions);
  if (!zip) return;
  size_t total = 0;
  // Only members kept in `files` count towards the limit, not the skipped ones. Two members with
  // the same leaf name share one entry, and the later one wins.
  for (int more = unzGoToFirstFile(zip); more == UNZ_OK && files.size() < kMostMembers; more = unzGoToNextFile(zip)) {
    // One byte more than minizip may fill, so a name that takes all 512 is still terminated.
    char stored[513] = {};
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, stored, sizeof stored - 1, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    const std::string leaf = LeafName(stored);
    if (leaf.size() <= 3 || !HasSubtitleExtension(CString(qmv::platform::Utf8ToWide(leaf).c_str()))) continue;
    if (unzOpenCurrentFile(zip) != UNZ_OK) break;
    std::string contents;
    char buffer[32768];
    int got = 0;
    while ((got = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) {
      if (total + contents.size() + static_cast<size_t>(got) > kLargestUnpacked) break;
      contents.append(buffer, static_cast<size_t>(got));
    }
    // Leaving the loop at the size cap keeps `got` above zero and a read error makes it negative,
    // so both count as not whole. Closing a fully read member also reports a CRC mismatch. Any of
    // these drops the member and ends the reading, with earlier members kept.
    const bool whole = got == 0 && unzCloseCurrentFile(zip) == UNZ_OK;
    if (!whole) break;
    total += contents.size();
    files[leaf] = std::move(contents);
  }
  // Also closes a member that a break left open.
  unzClose(zip);
}

// RAR 4 and 5 archives through libarchive, from memory like the ZIP ones.
void ReadRar(const std::string& data, std::map<std::string, std::string>& files) {
  struct archive* rar = archive_read_new();
  if (!rar) return;
  archive_read_support_format_rar(rar);
  archive_read_support_format_rar5(rar);
  if (archive_read_open_memory(rar, data.data(), data.size()) == ARCHIVE_OK) {
    size_t total = 0;
    struct archive_entry* entry = nullptr;
    while (files.size() < kMostMembers && archive_read_next_header(rar, &entry) == ARCHIVE_OK) {
      const char* stored = archive_entry_pathname_utf8(entry);
      // The UTF-8 form is null when the stored name cannot be converted; the raw name is then
      // tried.
      if (!stored) stored = archive_entry_pathname(entry);
      const std::string leaf = stored ? LeafName(stored) : std::string();
      // Folders and links are passed over; the next header call skips the data of an entry that
      // was not read.
      if (archive_entry_filetype(entry) != AE_IFREG || leaf.size() < 4 ||
          !HasSubtitleExtension(CString(qmv::platform::Utf8ToWide(leaf).c_str())))
        continue;
      std::string contents;
      char buffer[32768];
      la_ssize_t got = 0;
      while ((got = archive_read_data(rar, buffer, sizeof buffer)) > 0) {
        if (total + contents.size() + static_cast<size_t>(got) > kLargestUnpacked) {
          // Turns the size cap into a read error, so the check after the loop discards the partial
          // member and stops.
          got = -1;
          break;
        }
        contents.append(buffer, static_cast<size_t>(got));
      }
      if (got < 0) break;
      total += contents.size();
      files[leaf] = std::move(contents);
    }
  }
  archive_read_free(rar);
}

// The length is passed explicitly because the RAR signatures contain a zero byte, where a string
// comparison would stop.
bool StartsWith(const std::string& data, const char* bytes, size_t size) {
  return data.size() >= size && std::memcmp(data.data(), bytes, size) == 0;
}

}  // namespace

std::map<std::string, std::string> ExtractDownloadedSubtitles(const std::string& data, const std::string& name) {
  std::map<std::string, std::string> files;
  const std::string leaf = LeafName(name);
  // 0x78 alone is the letter x, which plain text can start with, so the second byte has to match
  // as well before the data is taken for zlib.
  const unsigned char second = data.size() > 1 ? static_cast<unsigned char>(data[1]) : 0;
  if (StartsWith(data, "\x1f\x8b", 2)) {
    // 15 is the largest window; adding 32 lets zlib detect the gzip or zlib header itself. Single
    // streams are stored under the caller's name, so without a usable leaf nothing is returned.
    if (std::string out; !leaf.empty() && Inflate(data, 15 + 32, out)) files[leaf] = std::move(out);
  } else if (data.size() > 1 && data[0] == '\x78' &&
             (second == 0xDA || second == 0x9C || second == 0x5E || second == 0x01)) {
    if (std::string out; !leaf.empty() && Inflate(data, 15, out)) files[leaf] = std::move(out);
  } else if (StartsWith(data, "PK\x03\x04", 4)) {
    ReadZip(data, files);
  } else if (StartsWith(data, "Rar!\x1a\x07\x00", 7) || StartsWith(data, "Rar!\x1a\x07\x01\x00", 8)) {
    ReadRar(data, files);
  } else if (!leaf.empty() && data.size() <= kLargestUnpacked) {
    // Data without a known signature is taken as the subtitle file itself, with no check of its
    // extension.
    files[leaf] = data;
  }
  return files;
}

}  // namespace qmv::online
