/*
 * Implements CStdioFile, a CFile over a C runtime stream. Open turns the CFile flags into a
 * runtime mode string and sharing value, and the other methods work on m_pStream, throwing file
 * exceptions where they detect a failure. m_bCloseOnDelete records that the object owns the
 * stream: Open sets it, and Close and Abort clear it. Text is handled one byte per character, with
 * no code page conversion.
 */
#include <cerrno>

#include "platform/fs/afxfile.h"
#include "platform/fs/crt_file.h"

IMPLEMENT_DYNAMIC(CStdioFile, CFile)

namespace {

LONG ErrnoToOsError(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case EACCES:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_FILE_EXISTS;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    default:
      return ERROR_GEN_FAILURE;
  }
}

}  // namespace

CStdioFile::CStdioFile() : m_pStream(nullptr) {}

CStdioFile::CStdioFile(FILE* pOpenStream) : m_pStream(pOpenStream) {}

// Open reports through a local exception object, and its cause, error and file name are then
// thrown, since a constructor cannot return a failure.
CStdioFile::CStdioFile(LPCTSTR lpszFileName, UINT nOpenFlags) : m_pStream(nullptr) {
  CFileException error;
  if (!Open(lpszFileName, nOpenFlags, &error))
    AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

CStdioFile::~CStdioFile() {
  // Abort is used because Close throws when fclose fails, and a destructor must not throw.
  if (m_pStream && m_bCloseOnDelete) Abort();
}

BOOL CStdioFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
  // An object that already has a stream refuses to open another; it must be closed first.
  if (m_pStream || !lpszFileName || !*lpszFileName) {
    if (pError) {
      pError->m_cause = CFileException::genericException;
      pError->m_lOsError = ERROR_INVALID_PARAMETER;
    }
    return FALSE;
  }
  std::wstring mode;
  // The runtime's modes: creating truncates unless told not to, writing to
  // an existing file appends.
  if (nOpenFlags & modeCreate)
    mode = (nOpenFlags & modeNoTruncate) ? L"a" : L"w";
  else if (nOpenFlags & modeWrite)
    mode = L"a";
  else
    mode = L"r";
  // For example, modeCreate with modeReadWrite and typeBinary gives "w+b", and modeReadWrite alone
  // gives "r+t".
  if (nOpenFlags & modeReadWrite) mode += L"+";
  mode += (nOpenFlags & typeBinary) ? L"b" : L"t";
  int share = _SH_DENYNO;
  // The sharing flags are compared as whole values under the mask, not tested bit by bit.
  switch (nOpenFlags & 0x70) {
    case shareExclusive:
      share = _SH_DENYRW;
      break;
    case shareDenyWrite:
      share = _SH_DENYWR;
      break;
    case shareDenyRead:
      share = _SH_DENYRD;
      break;
    default:
      break;
  }
  FILE* stream = _wfsopen(lpszFileName, mode.c_str(), share);
  if (!stream) {
    if (pError) {
      pError->m_lOsError = ErrnoToOsError(errno);
      pError->m_cause = CFileException::OsErrorToException(pError->m_lOsError);
      pError->m_strFileName = lpszFileName;
    }
    return FALSE;
  }
  m_pStream = stream;
  m_strFileName = lpszFileName;
  m_bCloseOnDelete = TRUE;
  return TRUE;
}

UINT CStdioFile::Read(void* lpBuf, UINT nCount) {
  if (nCount == 0) return 0;
  const size_t n = fread(lpBuf, 1, nCount, m_pStream);
  // A short count is returned as it is; only a read that got nothing and left the error flag set
  // throws. The flag is cleared first so that a later call can try again.
  if (n == 0 && ferror(m_pStream)) {
    clearerr(m_pStream);
    AfxThrowFileException(CFileException::genericException, ERROR_READ_FAULT, m_strFileName);
  }
  return static_cast<UINT>(n);
}

void CStdioFile::Write(const void* lpBuf, UINT nCount) {
  if (fwrite(lpBuf, 1, nCount, m_pStream) != nCount)
    AfxThrowFileException(CFileException::diskFull, ERROR_DISK_FULL, m_strFileName);
}

// Reads up to a newline and drops it. "ab\n\ncd" gives "ab", "" and "cd", then FALSE: an empty
// line still counts as read, and so does a last line without a newline.
BOOL CStdioFile::ReadString(CString& rString) {
  rString.Empty();
  bool any = false;
  for (;;) {
    const int c = getc(m_pStream);
    if (c == EOF) break;
    any = true;
    if (c == '\n') break;
    rString.AppendChar(static_cast<WCHAR>(static_cast<unsigned char>(c)));
  }
  if (!any && ferror(m_pStream)) {
    clearerr(m_pStream);
    AfxThrowFileException(CFileException::genericException, ERROR_READ_FAULT, m_strFileName);
  }
  return any ? TRUE : FALSE;
}

// Unlike the CString version, this keeps the newline. nMax includes the terminator, so with nMax 4
// the text "abcd\n" comes back as "abc", then "d\n".
LPTSTR CStdioFile::ReadString(LPTSTR lpsz, UINT nMax) {
  if (!lpsz || nMax == 0) return nullptr;
  UINT n = 0;
  while (n + 1 < nMax) {
    const int c = getc(m_pStream);
    if (c == EOF) break;
    lpsz[n++] = static_cast<WCHAR>(static_cast<unsigned char>(c));
    if (c == '\n') break;
  }
  lpsz[n] = 0;
  return n ? lpsz : nullptr;
}

void CStdioFile::WriteString(LPCTSTR lpsz) {
  std::string bytes;
  // Characters above 0xFF do not fit one byte and become '?'. A null pointer writes nothing, and
  // no newline is added.
  for (; lpsz && *lpsz; ++lpsz) bytes += *lpsz <= 0xFF ? static_cast<char>(*lpsz) : '?';
  Write(bytes.data(), static_cast<UINT>(bytes.size()));
}

ULONGLONG CStdioFile::Seek(LONGLONG lOff, UINT nFrom) {
  const int origin = nFrom == current ? SEEK_CUR : nFrom == end ? SEEK_END : SEEK_SET;
  if (_fseeki64(m_pStream, lOff, origin) != 0)
    AfxThrowFileException(CFileException::badSeek, ErrnoToOsError(errno), m_strFileName);
  return static_cast<ULONGLONG>(_ftelli64(m_pStream));
}

ULONGLONG CStdioFile::GetPosition() const {
  const long long pos = _ftelli64(m_pStream);
  if (pos < 0) AfxThrowFileException(CFileException::invalidFile, ErrnoToOsError(errno), m_strFileName);
  return static_cast<ULONGLONG>(pos);
}

ULONGLONG CStdioFile::GetLength() const {
  const long long pos = _ftelli64(m_pStream);
  if (pos < 0 || _fseeki64(m_pStream, 0, SEEK_END) != 0)
    AfxThrowFileException(CFileException::invalidFile, ErrnoToOsError(errno), m_strFileName);
  const long long length = _ftelli64(m_pStream);
  // Measuring moves the stream to its end, so the old position is put back for the next read or
  // write.
  _fseeki64(m_pStream, pos, SEEK_SET);
  return static_cast<ULONGLONG>(length);
}

void CStdioFile::Flush() {
  if (m_pStream && fflush(m_pStream) != 0)
    AfxThrowFileException(CFileException::diskFull, ERROR_DISK_FULL, m_strFileName);
}

void CStdioFile::Close() {
  const int rc = m_pStream ? fclose(m_pStream) : 0;
  // The members are reset before the throw, so the object is closed even when fclose reports an
  // error, and the destructor won't close the stream twice. The name is copied because the
  // exception still needs it.
  m_pStream = nullptr;
  m_bCloseOnDelete = FALSE;
  const CString name = m_strFileName;
  m_strFileName.Empty();
  if (rc != 0) AfxThrowFileException(CFileException::diskFull, ERROR_DISK_FULL, name);
}

void CStdioFile::Abort() {
  // A stream the object does not own is only let go, not closed. The result of fclose is dropped,
  // so no error is reported here.
  if (m_pStream && m_bCloseOnDelete) fclose(m_pStream);
  m_pStream = nullptr;
  m_bCloseOnDelete = FALSE;
  m_strFileName.Empty();
}
