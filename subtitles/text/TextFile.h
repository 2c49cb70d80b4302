// Small text files with encodings: subtitles, playlists, chapter lists. A
// byte-order mark decides the encoding on open and is written on save; lines
// are decoded through a 64 KiB buffer, and a file without a mark that turns
// out not to be UTF-8 is read again from the failing line in the fallback
// encoding. CWebTextFile also takes a URL and reads a downloaded copy.
#pragma once

#include <memory>

#include "platform/fs/afxfile.h"
#include "platform/text/atlstr.h"

// The stdio file with 64-bit positions and lengths; ours has them already.
class CStdioFile64 : public CStdioFile {
  DECLARE_DYNAMIC(CStdioFile64)
};

class CTextFile : public CStdioFile64 {
 public:
  enum enc { DEFAULT_ENCODING = 0, ASCII = 0, UTF8 = 1, LE16 = 2, BE16 = 3, ANSI = 4 };

  explicit CTextFile(int encoding = ASCII);
  ~CTextFile() override;

  ULONGLONG GetPosition() const override;  // logical: after the byte-order mark
  CString GetFilePath() const override;
  ULONGLONG Seek(LONGLONG offset, UINT from) override;
  ULONGLONG GetLength() const override;
  void WriteString(LPCTSTR text) override;
  // One line without its line end; FALSE at the end of the file.
  BOOL ReadString(CString& line) override;
  using CStdioFile::ReadString;

  virtual bool Open(LPCTSTR path);
  virtual bool Save(LPCTSTR path, int encoding);
  // Reopens the same file for reading text from its start.
  virtual bool ReopenAsText();

  int GetEncoding() const { return encoding; }
  void SetEncoding(int e) { encoding = e; }
  void SetFallbackEncoding(int e) { fallbackEncoding = e; }
  bool IsUnicode() const { return encoding == UTF8 || encoding == LE16 || encoding == BE16; }
  // A read failed while filling the buffer; the lines so far are not the file.
  bool HasReadError() const { return readError; }

 protected:
  int encoding;
  int defaultEncoding;
  int fallbackEncoding = ASCII;
  int bomLength = 0;
  LONGLONG streamPosition = 0;
  std::unique_ptr<char[]> byteBuffer;
  std::unique_ptr<WCHAR[]> wideBuffer;
  LONGLONG bufferPosition = 0;
  LONGLONG bufferLength = 0;
  bool readError = false;

 private:
  static constexpr LONGLONG kBufferSize = 65536;
  bool FillBuffer();
  // The byte at bufferPosition + ahead, refilling when needed; -1 at the end.
  int PeekByte(LONGLONG ahead = 0);
  BOOL ReadAscii(CString& line);
  BOOL ReadUtf8(CString& line);
  BOOL ReadAnsi(CString& line);
  BOOL ReadUtf16(CString& line, bool bigEndian);
  CString m_path;
};

class CWebTextFile : public CTextFile {
 public:
  explicit CWebTextFile(int defaultEncoding = ASCII, LONGLONG sizeLimit = 64LL * 1024 * 1024);
  ~CWebTextFile() override;

  // A local path, or a URL fetched to a temporary file first; `error` gets the
  // system's error code when a URL cannot be fetched.
  bool OpenPathOrUrl(LPCTSTR pathOrUrl, DWORD& error);
  bool Open(LPCTSTR path) override;
  // A downloaded copy is never written back.
  bool Save(LPCTSTR path, int encoding) override;
  // Closes the stream and deletes a downloaded copy.
  void Close() override;
  const CString& TempPath() const { return tempPath; }

 protected:
  LONGLONG sizeLimit;
  CString tempPath;
};

// Text conversions shared with the rest of the player.
CStringA WideToUtf8(const CString& text);
CString ByteStringToWide(const CStringA& text);
CStringA WideToByteString(const CString& text);
CString WideStringCopy(const CString& text);
bool IsValidUtf8(const char* bytes, int count);
