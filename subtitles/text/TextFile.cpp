/*
 * Reads and writes encoded text over a stdio stream. Opening a file looks for a byte-order mark
 * and settles the encoding; ReadString hands each line to the decoder for that encoding, and the
 * decoders share one byte buffer that FillBuffer tops up from the stream. Because the stream runs
 * ahead of what has been consumed, logical positions combine the stream position, the buffer
 * fields and the mark's length. Writing goes round the buffer, straight to the stream. A URL is
 * first copied to a temporary file, which is then opened like a local one and deleted on Close.
 */
#include "subtitles/text/TextFile.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "common/TextUtils.h"
#include "platform/base/utf.h"
#include "platform/fs/crt_file.h"
#include "platform/fs/fileapi.h"
#include "platform/net/afxinet.h"
#include "platform/text/nls.h"
#include "platform/threads/sysinfoapi.h"

IMPLEMENT_DYNAMIC(CStdioFile64, CStdioFile)

namespace {

bool IsSurrogateHigh(unsigned u) { return u >= 0xD800 && u < 0xDC00; }
bool IsSurrogateLow(unsigned u) { return u >= 0xDC00 && u < 0xE000; }

}  // namespace

// --- CTextFile ---

CTextFile::CTextFile(int e)
    : encoding(e), defaultEncoding(e), byteBuffer(new char[kBufferSize]), wideBuffer(new WCHAR[kBufferSize]) {}

CTextFile::~CTextFile() = default;

CString CTextFile::GetFilePath() const { return m_path; }

// The default encoding is restored on each open, so a mark or fallback met in an earlier file does
// not carry over. A mark overrides that default. A file shorter than two bytes is not probed at
// all.
bool CTextFile::Open(LPCTSTR path) {
  CString name = path;
  if (name.GetLength() > MAX_PATH) {
    WCHAR shortName[MAX_PATH];
    const DWORD n = GetShortPathNameW(name, shortName, MAX_PATH);
    if (n >= 1 && n <= MAX_PATH) name = shortName;
  }
  if (m_pStream) Abort();
  if (!CStdioFile::Open(name, modeRead | typeBinary | shareDenyNone)) return false;
  m_path = name;
  encoding = defaultEncoding;
  bomLength = 0;
  bufferPosition = bufferLength = 0;
  streamPosition = 0;
  readError = false;
  const ULONGLONG length = CStdioFile64::GetLength();
  if (length >= 2) {
    unsigned char mark[3] = {};
    if (fread(mark, 1, 2, m_pStream) != 2) {
      Abort();
      return false;
    }
    if (mark[0] == 0xFF && mark[1] == 0xFE) {
      encoding = LE16;
      bomLength = 2;
    } else if (mark[0] == 0xFE && mark[1] == 0xFF) {
      encoding = BE16;
      bomLength = 2;
    } else if (mark[0] == 0xEF && mark[1] == 0xBB && length >= 3) {
      if (fread(mark + 2, 1, 1, m_pStream) != 1) {
        Abort();
        return false;
      }
      if (mark[2] == 0xBF) {
        encoding = UTF8;
        bomLength = 3;
      }
    }
  }
  if (encoding == ASCII) return ReopenAsText();
  if (bomLength == 0) {
    // Probing for a mark has consumed two or three bytes; without going back, the first characters
    // would be lost.
    CStdioFile64::Seek(0, begin);
  } else {
    CStdioFile64::Seek(bomLength, begin);
    // Leaving streamPosition equal to bomLength tells the next FillBuffer that it starts right
    // behind the mark.
    streamPosition = static_cast<LONGLONG>(CStdioFile64::GetPosition());
  }
  return true;
}

// Text lines are read through the buffer like every other encoding (ReadAscii
// does the text-mode translation), so the stream stays binary: its positions
// must be byte offsets for the UTF-8 fallback to find its line again.
bool CTextFile::ReopenAsText() {
  const CString path = m_path;
  // This must be Abort and not Close: Close is virtual, and in CWebTextFile it would delete the
  // downloaded copy that is about to be reopened.
  Abort();
  bufferPosition = bufferLength = 0;
  if (!CStdioFile::Open(path, modeRead | typeBinary | shareDenyNone)) return false;
  m_path = path;
  return true;
}

bool CTextFile::Save(LPCTSTR path, int e) {
  if (m_pStream) Abort();
  // In text mode the runtime turns line feeds into CR LF; for the binary encodings WriteString
  // does it.
  const UINT type = e == ASCII ? typeText : typeBinary;
  if (!CStdioFile::Open(path, modeCreate | modeWrite | shareDenyWrite | type)) return false;
  m_path = path;
  static const unsigned char kUtf8[] = {0xEF, 0xBB, 0xBF}, kLe[] = {0xFF, 0xFE}, kBe[] = {0xFE, 0xFF};
  if (e == UTF8)
    Write(kUtf8, 3);
  else if (e == LE16)
    Write(kLe, 2);
  else if (e == BE16)
    Write(kBe, 2);
  encoding = e;
  // With bomLength at 0, positions and lengths count the mark while saving: text after a UTF-8
  // mark begins at position 3.
  bomLength = 0;
  bufferPosition = bufferLength = 0;
  return true;
}

// Moves the unread bytes to the front and reads as much as fits behind them. Pointers into
// byteBuffer taken before the call are stale afterwards; bufferPosition is adjusted. Returns false
// when nothing was added, which happens at the end of the file but also when the buffer is already
// full of unread bytes.
bool CTextFile::FillBuffer() {
  if (bufferPosition > 0 && bufferPosition < bufferLength)
    std::memmove(byteBuffer.get(), byteBuffer.get() + bufferPosition,
                 static_cast<size_t>(bufferLength - bufferPosition));
  bufferLength = bufferPosition < bufferLength ? bufferLength - bufferPosition : 0;
  bufferPosition = 0;
  const bool afterMark = bomLength > 0 && streamPosition == bomLength && bufferLength == 0;
  const size_t room = static_cast<size_t>(kBufferSize - bufferLength);
  const size_t got = fread(byteBuffer.get() + bufferLength, 1, room, m_pStream);
  if (got < room && ferror(m_pStream)) {
    // The end of what could be read is not the end of the file.
    readError = true;
    // Clearing the stream's flag lets a later fill try again, while readError stays set until the
    // next Open.
    clearerr(m_pStream);
  }
  bufferLength += static_cast<LONGLONG>(got);
  // A second mark directly behind the first is skipped too. Only a fill that begins there looks
  // for it, so the same bytes further on remain text.
  if (afterMark && bufferLength > 3) {
    const auto* b = reinterpret_cast<const unsigned char*>(byteBuffer.get());
    if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
      bufferPosition = 3;
    else if ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))
      bufferPosition = 2;
  }
  streamPosition = _ftelli64(m_pStream);
  return got > 0;
}

// Bytes come back as 0 to 255, so 0xFF cannot be mistaken for the -1 at the end. Peeking consumes
// nothing, but a refill may change bufferPosition, so callers must address bytes relative to it.
int CTextFile::PeekByte(LONGLONG ahead) {
  if (bufferPosition + ahead >= bufferLength) {
    if (!FillBuffer() || bufferPosition + ahead >= bufferLength) return -1;
  }
  return static_cast<unsigned char>(byteBuffer[static_cast<size_t>(bufferPosition + ahead)]);
}

// The stream stands behind the last buffered byte, so the unread part is taken off again. With a
// 3-byte mark, a full buffer and 10 bytes consumed, the result is 65539 + 10 - 3 - 65536 = 10.
ULONGLONG CTextFile::GetPosition() const {
  const long long tell = _ftelli64(m_pStream);
  if (tell < 0) AfxThrowFileException(CFileException::invalidFile, errno, m_strFileName);
  return static_cast<ULONGLONG>(tell + bufferPosition - bomLength - bufferLength);
}

ULONGLONG CTextFile::GetLength() const { return CStdioFile64::GetLength() - static_cast<ULONGLONG>(bomLength); }

ULONGLONG CTextFile::Seek(LONGLONG offset, UINT from) {
  if (bufferLength == 0) {
    const LONGLONG target = from == begin ? offset + bomLength : offset;
    const ULONGLONG pos = CStdioFile64::Seek(target, from);
    streamPosition = static_cast<LONGLONG>(pos);
    return pos - static_cast<ULONGLONG>(bomLength);
  }
  const LONGLONG length = static_cast<LONGLONG>(GetLength());
  const LONGLONG now = static_cast<LONGLONG>(GetPosition());
  LONGLONG target = from == current ? now + offset : from == end ? length - offset : offset;
  target = std::clamp<LONGLONG>(target, 0, length);
  // The logical position of the first buffered byte.
  const LONGLONG bufferStart = now - bufferPosition;
  // A target among the buffered bytes moves only bufferPosition. At position 100 with 40 buffered
  // bytes consumed, the buffer starts at 60, so seeking to 70 sets bufferPosition to 10. Other
  // targets drop the buffer and move the stream.
  if (target >= bufferStart && target < bufferStart + bufferLength) {
    bufferPosition = target - bufferStart;
    return static_cast<ULONGLONG>(target);
  }
  bufferPosition = bufferLength = 0;
  streamPosition = static_cast<LONGLONG>(CStdioFile64::Seek(target + bomLength, begin));
  return static_cast<ULONGLONG>(target);
}

void CTextFile::WriteString(LPCTSTR text) {
  if (encoding == ASCII) {
    CStdioFile::WriteString(text);
    return;
  }
  CString s = text;
  // A binary stream leaves line feeds alone, so CR LF is made here. ASCII has already returned
  // above, because its text-mode stream would add a second carriage return.
  s.Replace(L"\n", L"\r\n");
  std::string bytes;
  switch (encoding) {
    case UTF8:
      bytes = qmv::platform::WideToUtf8(std::wstring_view(s.GetString(), static_cast<size_t>(s.GetLength())));
      break;
    case LE16:
    case BE16: {
      const std::u16string units =
          qmv::platform::WideToUtf16(std::wstring_view(s.GetString(), static_cast<size_t>(s.GetLength())));
      bytes.reserve(units.size() * 2);
      for (char16_t u : units) {
        // Splitting by shifts keeps the output independent of the machine's byte order: U+0041 is
        // written as 41 00 in LE16 and as 00 41 in BE16.
        const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        if (encoding == LE16)
          bytes += {lo, hi};
        else
          bytes += {hi, lo};
      }
      break;
    }
    default: {
      const int n = WideCharToMultiByte(CP_ACP, 0, s, s.GetLength(), nullptr, 0, nullptr, nullptr);
      bytes.resize(static_cast<size_t>(std::max(n, 0)));
      if (n > 0) WideCharToMultiByte(CP_ACP, 0, s, s.GetLength(), bytes.data(), n, nullptr, nullptr);
      break;
    }
  }
  Write(bytes.data(), static_cast<UINT>(bytes.size()));
}

BOOL CTextFile::ReadString(CString& line) {
  line.Empty();
  if (!m_pStream) return FALSE;
  // The encoding is looked up again for every line, because ReadUtf8 may switch it in the middle
  // of a file.
  switch (encoding) {
    case ASCII:
      return ReadAscii(line);
    case UTF8:
      return ReadUtf8(line);
    case LE16:
      return ReadUtf16(line, false);
    case BE16:
      return ReadUtf16(line, true);
    default:
      return ReadAnsi(line);
  }
}

// Ends a line at LF, CR LF or a lone CR. With a mark the file is taken to be UTF-8 and a malformed
// sequence becomes '?'. Without one, the first malformed sequence abandons the line, which is read
// again in fallbackEncoding; that encoding then stays for the lines after it.
BOOL CTextFile::ReadUtf8(CString& line) {
  const LONGLONG lineStart = static_cast<LONGLONG>(GetPosition());
  bool any = false;
  bool fallBack = false;
  int wide = 0;
  auto flush = [&] {
    line.Append(wideBuffer.get(), wide);
    wide = 0;
  };
  auto put = [&](WCHAR c) {
    if (wide == kBufferSize) flush();
    wideBuffer[static_cast<size_t>(wide++)] = c;
  };
  for (;;) {
    const int b = PeekByte();
    if (b < 0) break;
    any = true;
    if (b < 0x80) {
      ++bufferPosition;
      if (b == '\n') break;
      if (b == '\r') {
        if (PeekByte() == '\n') ++bufferPosition;
        break;
      }
      put(static_cast<WCHAR>(b));
      continue;
    }
    // Bytes 0x80 to 0xBF are continuations without a lead, 0xC0 and 0xC1 could only begin overlong
    // forms, and those above 0xF4 would lie beyond U+10FFFF, so they all give -1.
    const int trail = b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : -1;
    if (trail < 0) {
      ++bufferPosition;
      put(L'?');
      fallBack = true;
      continue;
    }
    // Asking for the last byte first brings the whole sequence into the buffer, so a character cut
    // by a refill is still decoded in one piece.
    if (PeekByte(trail) < 0) {
      // The sequence runs past the end of the file.
      bufferPosition = bufferLength;
      if (bomLength == 0) fallBack = true;
      break;
    }
    char bytes[4];
    int good = 1;
    bytes[0] = static_cast<char>(b);
    // For E2 82 41 the loop stops with good at 2: those two bytes become one '?' in a marked file,
    // and the 'A' is read next.
    while (good <= trail) {
      const int c = PeekByte(good);
      if ((c & 0xC0) != 0x80) break;
      bytes[good++] = static_cast<char>(c);
    }
    WCHAR decoded = 0;
    // The loop checked only the top bits of the continuation bytes; the strict conversion also
    // refuses overlong forms and encoded surrogates such as ED A0 80.
    if (good == trail + 1 && MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, good, &decoded, 1) == 1) {
      put(decoded);
    } else {
      put(L'?');
      fallBack = true;
    }
    // A bad continuation byte is not taken with the sequence: it may be a line end.
    bufferPosition += good;
    if (fallBack && bomLength == 0) break;
  }
  if (fallBack && bomLength == 0) {
    encoding = fallbackEncoding;
    bufferPosition = bufferLength = 0;
    if (!ReopenAsText()) return FALSE;
    // Only a file without a mark gets here, so the logical lineStart is also the raw byte offset.
    // ReadString then empties the half-decoded line before reading it anew.
    CStdioFile64::Seek(lineStart, begin);
    return ReadString(line);
  }
  flush();
  return any ? TRUE : FALSE;
}

// Text mode as the runtime reads it: one character per byte, CR LF and LF end
// a line, Ctrl+Z ends the file. A NUL byte is an ordinary character.
BOOL CTextFile::ReadAscii(CString& line) {
  bool any = false;
  for (;;) {
    const int b = PeekByte();
    // Ctrl+Z is left unconsumed, so later calls stop on it again and return FALSE. Text before it
    // on the same line is still returned.
    if (b < 0 || b == 0x1A) break;
    any = true;
    ++bufferPosition;
    if (b == '\n') break;
    // A CR without an LF behind it stays in the line here, unlike in ReadUtf8.
    if (b == '\r' && PeekByte() == '\n') {
      ++bufferPosition;
      break;
    }
    line.AppendChar(static_cast<WCHAR>(b));
  }
  return any ? TRUE : FALSE;
}

BOOL CTextFile::ReadAnsi(CString& line) {
  bool any = false;
  for (;;) {
    if (bufferPosition >= bufferLength && !FillBuffer()) break;
    any = true;
    const LONGLONG available = bufferLength - bufferPosition;
    LONGLONG run = 0;
    while (run < available && byteBuffer[static_cast<size_t>(bufferPosition + run)] != '\n' &&
           byteBuffer[static_cast<size_t>(bufferPosition + run)] != '\r')
      ++run;
    // A run cut by the end of the buffer waits for the next fill, so that a
    // multi-byte character is decoded whole; a buffer full of one line cannot.
    const bool full = bufferPosition == 0 && bufferLength == kBufferSize;
    // After a successful refill the run lies at the front and is measured again with the new
    // bytes. At the end of the file nothing is added, and the run is decoded as it stands.
    if (run == available && !full && FillBuffer()) continue;
    if (run > 0) {
      const int n = MultiByteToWideChar(CP_ACP, 0, byteBuffer.get() + bufferPosition, static_cast<int>(run),
                                        wideBuffer.get(), static_cast<int>(kBufferSize));
      line.Append(wideBuffer.get(), std::max(n, 0));
    }
    bufferPosition += run;
    if (bufferPosition >= bufferLength) continue;
    const char c = byteBuffer[static_cast<size_t>(bufferPosition++)];
    if (c == '\n') break;  // carriage returns are dropped
  }
  return any ? TRUE : FALSE;
}

BOOL CTextFile::ReadUtf16(CString& line, bool bigEndian) {
  bool any = false;
  for (;;) {
    if (bufferLength - bufferPosition < 2 && !FillBuffer()) break;
    if (bufferLength - bufferPosition < 2) break;  // a single byte left at the end
    any = true;
    const auto* b = reinterpret_cast<const unsigned char*>(byteBuffer.get() + bufferPosition);
    unsigned u = bigEndian ? (b[0] << 8 | b[1]) : (b[1] << 8 | b[0]);
    bufferPosition += 2;
    if (u == '\n') break;
    if (u == '\r') continue;
    if (IsSurrogateHigh(u) && bufferLength - bufferPosition < 2) FillBuffer();  // the pair may straddle fills
    if (IsSurrogateHigh(u) && bufferLength - bufferPosition >= 2) {
      const auto* n = reinterpret_cast<const unsigned char*>(byteBuffer.get() + bufferPosition);
      const unsigned low = bigEndian ? (n[0] << 8 | n[1]) : (n[1] << 8 | n[0]);
      if (IsSurrogateLow(low)) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high surrogate without its
        // partner is appended alone, and the unit after it is read normally.
        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        bufferPosition += 2;
      }
    }
    line.AppendChar(static_cast<WCHAR>(u));
  }
  return any ? TRUE : FALSE;
}

// --- CWebTextFile ---

CWebTextFile::CWebTextFile(int defaultEncoding, LONGLONG limit) : CTextFile(defaultEncoding), sizeLimit(limit) {}

CWebTextFile::~CWebTextFile() = default;

// A false result with error still 0 means that the local file or the temporary copy could not be
// opened or created, not that the transfer failed.
bool CWebTextFile::OpenPathOrUrl(LPCTSTR pathOrUrl, DWORD& error) {
  error = 0;
  if (!byteBuffer || !wideBuffer) return false;
  // The base version is called by name, since the overridden Open leads back into this method.
  if (!IsUrl(CString(pathOrUrl))) return CTextFile::Open(pathOrUrl);
  CString local;
  HANDLE out = INVALID_HANDLE_VALUE;
  try {
    CInternetSession session;
    session.SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, 5000);
    session.SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 5000);
    session.SetOption(INTERNET_OPTION_SEND_TIMEOUT, 5000);
    std::unique_ptr<CStdioFile> remote(
        session.OpenURL(pathOrUrl, 1, INTERNET_FLAG_TRANSFER_BINARY | INTERNET_FLAG_EXISTING_CONNECT));
    if (!remote) {
      error = GetLastError();
      return false;
    }
    // A server's error page is not the subtitle.
    if (auto* http = dynamic_cast<CHttpFile*>(remote.get())) {
      DWORD status = 0;
      if (!http->QueryInfoStatusCode(status) || status < 200 || status > 299) {
        error = ERROR_HTTP_INVALID_SERVER_RESPONSE;
        return false;
      }
    }
    // A name of our own, created new: never a file that was there before.
    WCHAR folder[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH, folder);
    if (n == 0 || n > MAX_PATH) return false;
    // A name already taken moves on to the next number, for at most 1000 tries; any other error
    // ends the loop at once.
    for (ULONGLONG stamp = GetTickCount64(), tries = 0; tries < 1000; ++stamp, ++tries) {
      local.Format(L"%sqmv_%llu.tmp", folder, stamp);
      out = CreateFileW(local, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (out != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (out == INVALID_HANDLE_VALUE) return false;
    char block[1024];
    LONGLONG written = 0;
    for (;;) {
      const UINT got = remote->Read(block, sizeof(block));
      if (got == 0) break;
      DWORD put = 0;
      // Throwing sends a short write to the catch block, which closes and deletes the partial copy
      // and reports ERROR_DISK_FULL.
      if (!WriteFile(out, block, got, &put, nullptr) || put != got) AfxThrowInternetException(0, ERROR_DISK_FULL);
      written += got;
      // The limit is tested after writing, so the copy can exceed it by up to 1023 bytes. The
      // shortened copy is still opened, and a limit of 0 or less means no limit.
      if (sizeLimit > 0 && written >= sizeLimit) break;
    }
    CloseHandle(out);
    out = INVALID_HANDLE_VALUE;
  } catch (CException* e) {
    if (auto* internet = dynamic_cast<CInternetException*>(e)) error = internet->m_dwError;
    e->Delete();
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (!local.IsEmpty()) DeleteFileW(local);
    return false;
  }
  tempPath = local;
  if (CTextFile::Open(tempPath)) return true;
  DeleteFileW(tempPath);
  tempPath.Empty();
  return false;
}

bool CWebTextFile::Open(LPCTSTR path) {
  DWORD error;
  return OpenPathOrUrl(path, error);
}

bool CWebTextFile::Save(LPCTSTR, int) { return false; }

void CWebTextFile::Close() {
  // The stream is closed first because deleting a file that is still open may be refused. Emptying
  // tempPath afterwards keeps a second Close from deleting again.
  CStdioFile::Close();
  if (!tempPath.IsEmpty()) {
    DeleteFileW(tempPath);
    tempPath.Empty();
  }
}

// --- Conversions ---

CStringA WideToUtf8(const CString& text) {
  if (text.IsEmpty()) return CStringA();
  const std::string bytes =
      qmv::platform::WideToUtf8(std::wstring_view(text.GetString(), static_cast<size_t>(text.GetLength())));
  return CStringA(bytes.c_str());
}

// Maps each byte to the character of the same value. The unsigned cast keeps 0xE9 at U+00E9
// instead of extending its sign.
CString ByteStringToWide(const CStringA& text) {
  CString out;
  out.Preallocate(text.GetLength());
  for (int i = 0; i < text.GetLength(); ++i) out.AppendChar(static_cast<WCHAR>(static_cast<unsigned char>(text[i])));
  return out;
}

// Reverses ByteStringToWide for characters up to U+00FF; above that only the low byte survives, so
// U+0141 becomes 0x41.
CStringA WideToByteString(const CString& text) {
  CStringA out;
  out.Preallocate(text.GetLength());
  for (int i = 0; i < text.GetLength(); ++i) out.AppendChar(static_cast<char>(text[i] & 0xFF));
  return out;
}

CString WideStringCopy(const CString& text) { return text; }

bool IsValidUtf8(const char* bytes, int count) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes);
  int i = 0;
  while (i < count) {
    const unsigned c = b[i];
    int trail;
    if (c < 0x80)
      trail = 0;
    else if ((c & 0xE0) == 0xC0)
      trail = 1;
    else if ((c & 0xF0) == 0xE0)
      trail = 2;
    else if ((c & 0xF8) == 0xF0)
      trail = 3;
    else
      return false;
    // The last continuation byte must lie inside the count: E2 82 with a count of 2 fails as 0 + 2
    // >= 2. An empty input never enters the loop and is valid.
    if (i + trail >= count && trail > 0) return false;
    if (c == 0xED && trail > 0 && (b[i + 1] & 0xA0) == 0xA0) return false;  // an encoded surrogate
    for (int k = 1; k <= trail; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) return false;
    }
    i += trail + 1;
  }
  return true;
}
