/*
 * Reads, writes and manages files through Win32 handles, and turns Win32 error codes into
 * CFileException causes. Open reports failure by its return value and an optional exception
 * object, while the constructor that opens a file and the I/O methods throw a heap-allocated
 * exception. A CFile is open while m_hFile differs from hFileNull; m_bCloseOnDelete records
 * whether the destructor must close that handle, and m_strFileName feeds both error reports and
 * status queries. Close and Abort reset all three, after which the object can be opened again.
 */
#include "platform/fs/afxfile.h"

#include "platform/fs/fs_internal.h"

IMPLEMENT_DYNAMIC(CFileException, CException)
IMPLEMENT_DYNAMIC(CFile, CObject)

CFileException::CFileException(int cause, LONG lOsError, LPCTSTR lpszArchiveName)
    : m_cause(cause), m_lOsError(lOsError), m_strFileName(lpszArchiveName ? lpszArchiveName : L"") {}

// Returns FALSE without touching the buffer when there is no room even for a terminator; otherwise
// the text is cut to fit and always terminated.
BOOL CFileException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, PUINT pnHelpContext) const {
  if (pnHelpContext) *pnHelpContext = 0;
  if (!lpszError || nMaxError == 0) return FALSE;
  // Indexed by m_cause, so the order must follow the enum in CFileException, from none (0) to
  // endOfFile (14). A new cause needs its text at the same position.
  static const wchar_t* const kTexts[] = {
      L"No error occurred.",
      L"An unspecified error occurred while accessing %s.",
      L"%s was not found.",
      L"%s contains an invalid path.",
      L"%s could not be opened because there are too many open files.",
      L"Access to %s was denied.",
      L"An invalid file handle was associated with %s.",
      L"%s could not be removed because it is the current directory.",
      L"%s could not be created because the directory is full.",
      L"Seek failed on %s.",
      L"A hardware I/O error was reported while accessing %s.",
      L"A sharing violation occurred while accessing %s.",
      L"A locking violation occurred while accessing %s.",
      L"Disk full while accessing %s.",
      L"An attempt was made to access %s past its end.",
  };
  // m_cause is public and can hold any int; a value outside the table is reported as the generic
  // error instead of indexing past it.
  int cause = (m_cause >= none && m_cause <= endOfFile) ? m_cause : genericException;
  CString name = m_strFileName.IsEmpty() ? CString(L"an unnamed file") : m_strFileName;
  CString text;
  text.Format(kTexts[cause], name.GetString());
  UINT n = 0;
  // Comparing n + 1 keeps one place for the terminator: with nMaxError 5, at most four characters
  // are copied and the zero lands at index 4 or earlier.
  for (; n + 1 < nMaxError && n < static_cast<UINT>(text.GetLength()); ++n) lpszError[n] = text[static_cast<int>(n)];
  lpszError[n] = 0;
  return TRUE;
}

// Many codes fold into one cause, so callers that need the exact reason read m_lOsError, which
// keeps the original code.
int CFileException::OsErrorToException(LONG lOsError) {
  switch (lOsError) {
    case NO_ERROR: return none;
    case ERROR_FILE_NOT_FOUND: return fileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_FILENAME_EXCED_RANGE: return badPath;
    case ERROR_TOO_MANY_OPEN_FILES: return tooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_WRITE_PROTECT:
    case ERROR_CANNOT_MAKE: return accessDenied;
    case ERROR_INVALID_HANDLE: return invalidFile;
    case ERROR_CURRENT_DIRECTORY: return removeCurrentDir;
    case ERROR_NO_MORE_FILES: return directoryFull;
    case ERROR_SEEK:
    case ERROR_NEGATIVE_SEEK: return badSeek;
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_CRC: return hardIO;
    case ERROR_SHARING_VIOLATION: return sharingViolation;
    case ERROR_LOCK_VIOLATION: return lockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return diskFull;
    case ERROR_HANDLE_EOF: return endOfFile;
    // Codes without a case end here, among them the ERROR_INVALID_PARAMETER that Open reports for
    // bad flags.
    default: return genericException;
  }
}

void CFileException::ThrowOsError(LONG lOsError, LPCTSTR lpszFileName) {
  AfxThrowFileException(OsErrorToException(lOsError), lOsError, lpszFileName);
}

void AfxThrowFileException(int cause, LONG lOsError, LPCTSTR lpszFileName) {
  throw new CFileException(cause, lOsError, lpszFileName);
}

const HANDLE CFile::hFileNull = INVALID_HANDLE_VALUE;

CFile::CFile() : m_hFile(hFileNull), m_bCloseOnDelete(FALSE) {}

// Wraps a handle the caller opened. The destructor leaves it open, but an explicit Close or Abort
// does close it. No name is known, so GetStatus on the object returns FALSE.
CFile::CFile(HANDLE hFile) : m_hFile(hFile), m_bCloseOnDelete(FALSE) {}

CFile::CFile(LPCTSTR lpszFileName, UINT nOpenFlags) : m_hFile(hFileNull), m_bCloseOnDelete(FALSE) {
  // Only carries the details out of Open. What is thrown is a new heap object, since this one dies
  // with the constructor and catchers call Delete() on what they receive.
  CFileException error;
  // During construction this virtual call reaches CFile::Open, even when the object being built is
  // of a derived class.
  if (!Open(lpszFileName, nOpenFlags, &error))
    AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

CFile::~CFile() {
  // Abort rather than Close, because Close can throw and an exception leaving a destructor ends
  // the program.
  if (m_hFile != hFileNull && m_bCloseOnDelete) Abort();
}

BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
  auto fail = [&](DWORD error) {
    if (pError) {
      pError->m_cause = CFileException::OsErrorToException(static_cast<LONG>(error));
      pError->m_lOsError = static_cast<LONG>(error);
      pError->m_strFileName = lpszFileName ? lpszFileName : L"";
    }
    return FALSE;
  };
  if (m_hFile != hFileNull) return fail(ERROR_INVALID_HANDLE);  // already open
  if (!lpszFileName || !*lpszFileName) return fail(ERROR_INVALID_NAME);
  DWORD access;
  // The access mode is a number in the two low bits, not a set of flags; 3 names no mode and is
  // refused.
  switch (nOpenFlags & 3) {
    case modeRead: access = GENERIC_READ; break;
    case modeWrite: access = GENERIC_WRITE; break;
    case modeReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
    default: return fail(ERROR_INVALID_PARAMETER);
  }
  DWORD share;
  // The share mode is a number in bits 4 to 6. It says what others are denied while Win32 wants
  // what they are allowed, so the sense flips: shareDenyWrite (0x20) becomes FILE_SHARE_READ.
  // Values 0x50 to 0x70 are refused.
  switch (nOpenFlags & 0x70) {
    case shareCompat:
    case shareExclusive: share = 0; break;
    case shareDenyWrite: share = FILE_SHARE_READ; break;
    case shareDenyRead: share = FILE_SHARE_WRITE; break;
    case shareDenyNone: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    default: return fail(ERROR_INVALID_PARAMETER);
  }
  DWORD disposition = OPEN_EXISTING;
  // modeCreate alone empties an existing file, and adding modeNoTruncate keeps its contents.
  // Without modeCreate the file must exist, and modeNoTruncate changes nothing.
  if (nOpenFlags & modeCreate) disposition = (nOpenFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  if (nOpenFlags & osNoBuffer) flags |= FILE_FLAG_NO_BUFFERING;
  if (nOpenFlags & osWriteThrough) flags |= FILE_FLAG_WRITE_THROUGH;
  if (nOpenFlags & osRandomAccess) flags |= FILE_FLAG_RANDOM_ACCESS;
  if (nOpenFlags & osSequentialScan) flags |= FILE_FLAG_SEQUENTIAL_SCAN;

  // MFC remembers the full path of what it opened.
  WCHAR full[MAX_PATH * 4];
  // The result is 0 on failure and the needed size when the buffer is too small; in both cases the
  // name is kept as given. Resolving it before CreateFileW keeps other calls from coming between a
  // failed open and GetLastError.
  DWORD length = GetFullPathNameW(lpszFileName, MAX_PATH * 4, full, nullptr);
  CString path = (length > 0 && length < MAX_PATH * 4) ? CString(full) : CString(lpszFileName);

  HANDLE handle = CreateFileW(lpszFileName, access, share, nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(GetLastError());
  // Members change only once the handle is valid, so after a failed Open the object is still
  // closed and can be tried again.
  m_hFile = handle;
  m_bCloseOnDelete = TRUE;
  m_strFileName = path;
  return TRUE;
}

UINT CFile::Read(void* lpBuf, UINT nCount) {
  if (nCount == 0) return 0;
  DWORD done = 0;
  if (!ReadFile(m_hFile, lpBuf, nCount, &done, nullptr))
    CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
  // Can be less than nCount near the end of the file and is 0 at the end; neither is an error, so
  // callers must check the count.
  return done;
}

void CFile::Write(const void* lpBuf, UINT nCount) {
  if (nCount == 0) return;
  DWORD done = 0;
  if (!WriteFile(m_hFile, lpBuf, nCount, &done, nullptr))
    CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
  // A write that succeeds but stores fewer bytes than asked is treated as a full disk.
  if (done != nCount) AfxThrowFileException(CFileException::diskFull, ERROR_DISK_FULL, m_strFileName);
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom) {
  // begin, current and end are 0, 1 and 2, the same as FILE_BEGIN, FILE_CURRENT and FILE_END, so
  // nFrom is passed on unchanged after this check.
  if (nFrom > end) AfxThrowFileException(CFileException::badSeek, ERROR_INVALID_PARAMETER, m_strFileName);
  LARGE_INTEGER distance, position;
  distance.QuadPart = lOff;
  if (!SetFilePointerEx(m_hFile, distance, &position, nFrom))
    CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
  return static_cast<ULONGLONG>(position.QuadPart);
}

ULONGLONG CFile::GetLength() const {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(m_hFile, &size)) CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
  return static_cast<ULONGLONG>(size.QuadPart);
}

void CFile::SetLength(ULONGLONG dwNewLen) {
  // SetEndOfFile cuts or extends at the current position, so the position has to move there and
  // back. With 100 bytes and the position at 80, SetLength(30) leaves a length of 30 and the
  // position still at 80.
  ULONGLONG keep = GetPosition();
  Seek(static_cast<LONGLONG>(dwNewLen), begin);
  if (!SetEndOfFile(m_hFile)) CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
  // The position stays where it was, even past a shortened end, as on Windows.
  Seek(static_cast<LONGLONG>(keep), begin);
}

ULONGLONG CFile::GetPosition() const {
  // Moving by zero from the current position changes nothing and reports where it is.
  LARGE_INTEGER zero{}, position;
  if (!SetFilePointerEx(m_hFile, zero, &position, FILE_CURRENT))
    CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), m_strFileName);
  return static_cast<ULONGLONG>(position.QuadPart);
}

void CFile::Flush() {
  if (m_hFile == hFileNull) return;
  if (!FlushFileBuffers(m_hFile)) {
    DWORD error = GetLastError();
    // A read-only handle has nothing to flush.
    if (error != ERROR_ACCESS_DENIED) CFileException::ThrowOsError(static_cast<LONG>(error), m_strFileName);
  }
}

void CFile::Close() {
  BOOL ok = TRUE;
  DWORD error = 0;
  if (m_hFile != hFileNull) {
    ok = CloseHandle(m_hFile);
    // Read at once, before the cleanup below can overwrite the thread's last error.
    if (!ok) error = GetLastError();
  }
  // The state is cleared before any throw, so a failed Close still leaves the object closed and
  // the destructor does not close the handle a second time.
  m_hFile = hFileNull;
  m_bCloseOnDelete = FALSE;
  m_strFileName.Empty();
  if (!ok) CFileException::ThrowOsError(static_cast<LONG>(error));
}

void CFile::Abort() {
  if (m_hFile != hFileNull) CloseHandle(m_hFile);
  m_hFile = hFileNull;
  m_bCloseOnDelete = FALSE;
  m_strFileName.Empty();
}

CString CFile::GetFileName() const {
  // Starting at -1 makes Mid begin at 0 and return the whole name when there is no separator. For
  // C:\a\b.txt the last separator is at 4, so Mid(5) gives b.txt.
  int cut = -1;
  for (int i = 0; i < m_strFileName.GetLength(); ++i)
    if (m_strFileName[i] == L'\\' || m_strFileName[i] == L'/') cut = i;
  return m_strFileName.Mid(cut + 1);
}

namespace {

// Shared by both GetStatus overloads. Both queries run before the first assignment, so on failure
// rStatus is untouched here.
BOOL FillStatus(LPCTSTR path, CFileStatus& rStatus) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return FALSE;
  WCHAR full[MAX_PATH];
  DWORD length = GetFullPathNameW(path, MAX_PATH, full, nullptr);
  // On success the length leaves out the terminator, so it must stay below MAX_PATH for the length
  // + 1 characters copied below to fit m_szFullName.
  if (length == 0 || length >= MAX_PATH) return FALSE;
  rStatus.m_ctime = CTime(data.ftCreationTime);
  rStatus.m_mtime = CTime(data.ftLastWriteTime);
  rStatus.m_atime = CTime(data.ftLastAccessTime);
  // The size comes in two 32-bit halves; widening before the shift keeps the high one. High 1 and
  // low 0 give 4294967296.
  rStatus.m_size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  // Dropping FILE_ATTRIBUTE_NORMAL makes a plain file read as 0, which is CFile::normal. The cast
  // keeps the low eight bits only.
  rStatus.m_attribute = static_cast<BYTE>(data.dwFileAttributes & ~FILE_ATTRIBUTE_NORMAL);
  std::wmemcpy(rStatus.m_szFullName, full, length + 1);
  return TRUE;
}

}  // namespace

BOOL CFile::GetStatus(LPCTSTR lpszFileName, CFileStatus& rStatus) {
  if (!lpszFileName) return FALSE;
  if (!FillStatus(lpszFileName, rStatus)) {
    // An empty full name marks the failed query; the other fields keep their earlier values.
    rStatus.m_szFullName[0] = L'\0';
    return FALSE;
  }
  return TRUE;
}

BOOL CFile::GetStatus(CFileStatus& rStatus) const {
  // The status is looked up by the stored path, not through the handle, so an open file without a
  // name has none to give.
  if (m_hFile == hFileNull || m_strFileName.IsEmpty()) return FALSE;
  return FillStatus(m_strFileName, rStatus);
}

void CFile::Rename(LPCTSTR lpszOldName, LPCTSTR lpszNewName) {
  // The exception names the old path, even when the new one caused the failure.
  if (!MoveFileW(lpszOldName, lpszNewName)) CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), lpszOldName);
}

void CFile::Remove(LPCTSTR lpszFileName) {
  if (!DeleteFileW(lpszFileName)) CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), lpszFileName);
}
