/*
 * Searches a folder with one entry of lookahead. FindFile opens the search, stores the first match
 * in m_next and works out m_strRoot; FindNextFile moves m_next into m_found and fetches the one
 * after. The getters read m_found through Found(), which is null until the first FindNextFile, so
 * before that they give empty strings, zero or FALSE. Close resets the flags and the root, and
 * also runs before a new search and on destruction.
 */
#include "platform/fs/afxfilefind.h"

CFileFind::CFileFind()
    : m_hContext(INVALID_HANDLE_VALUE), m_found{}, m_next{}, m_hasFound(false), m_hasNext(false) {}

CFileFind::~CFileFind() { Close(); }

void CFileFind::Close() {
  if (m_hContext != INVALID_HANDLE_VALUE) FindClose(m_hContext);
  m_hContext = INVALID_HANDLE_VALUE;
  m_hasFound = m_hasNext = false;
  m_strRoot.Empty();
}

BOOL CFileFind::FindFile(LPCTSTR pstrName, DWORD) {
  Close();
  LPCTSTR name = pstrName ? pstrName : L"*.*";
  m_hContext = FindFirstFileW(name, &m_next);
  if (m_hContext == INVALID_HANDLE_VALUE) return FALSE;
  m_hasNext = true;
  // The root is the folder part of the full name.
  WCHAR full[MAX_PATH * 4];
  LPWSTR filePart = nullptr;
  DWORD length = GetFullPathNameW(name, MAX_PATH * 4, full, &filePart);
  // Both a failure (0) and a path too long for the buffer end the search. The error is saved first
  // because Close calls FindClose, which may change the last error.
  if (length == 0 || length >= MAX_PATH * 4) {
    DWORD error = GetLastError();
    Close();
    SetLastError(error ? error : ERROR_FILENAME_EXCED_RANGE);
    return FALSE;
  }
  // Cutting at the file part leaves the folder: "Z:\music\*.flac" becomes "Z:\music\".
  if (filePart) *filePart = L'\0';
  m_strRoot = full;
  // A length of 3 is a drive root such as "Z:\", which must keep its backslash; "Z:\music\" loses
  // it.
  if (m_strRoot.GetLength() > 3 && (m_strRoot.Right(1) == L"\\")) m_strRoot = m_strRoot.Left(m_strRoot.GetLength() - 1);
  return TRUE;
}

BOOL CFileFind::FindNextFile() {
  if (!m_hasNext) return FALSE;
  m_found = m_next;
  m_hasFound = true;
  // The return value tells whether another entry follows, not whether this one is valid. With two
  // matches the calls return TRUE, then FALSE, and both entries can be read.
  m_hasNext = ::FindNextFileW(m_hContext, &m_next) != FALSE;
  return m_hasNext ? TRUE : FALSE;
}

ULONGLONG CFileFind::GetLength() const {
  const auto* found = Found();
  return found ? (static_cast<ULONGLONG>(found->nFileSizeHigh) << 32) | found->nFileSizeLow : 0;
}

CString CFileFind::GetFileName() const {
  const auto* found = Found();
  return found ? CString(found->cFileName) : CString();
}

CString CFileFind::GetFilePath() const {
  if (!Found()) return CString();
  CString path = m_strRoot;
  if (!path.IsEmpty() && path.Right(1) != L"\\" && path.Right(1) != L"/") path += L'\\';
  path += GetFileName();
  return path;
}

CString CFileFind::GetFileTitle() const {
  CString name = GetFileName();
  int dot = name.ReverseFind(L'.');
  // A dot in first place does not start an extension, so ".profile" stays whole, while "a.tar.gz"
  // gives "a.tar".
  return dot > 0 ? name.Left(dot) : name;
}

CString CFileFind::GetFileURL() const {
  if (!Found()) return CString();
  CString url = L"file://";
  url += GetFilePath();
  return url;
}

CString CFileFind::GetRoot() const { return m_strRoot; }

namespace {

// The member pointer picks which of the three times to copy, so the getters share one check for a
// missing entry.
BOOL CopyTime(const WIN32_FIND_DATAW* found, FILETIME WIN32_FIND_DATAW::*member, FILETIME* out) {
  if (!found || !out) return FALSE;
  *out = found->*member;
  return TRUE;
}

BOOL CopyTime(const WIN32_FIND_DATAW* found, FILETIME WIN32_FIND_DATAW::*member, CTime& out) {
  if (!found) return FALSE;
  out = CTime(found->*member);
  return TRUE;
}

}  // namespace

BOOL CFileFind::GetLastWriteTime(FILETIME* pTimeStamp) const {
  return CopyTime(Found(), &WIN32_FIND_DATAW::ftLastWriteTime, pTimeStamp);
}
BOOL CFileFind::GetLastAccessTime(FILETIME* pTimeStamp) const {
  return CopyTime(Found(), &WIN32_FIND_DATAW::ftLastAccessTime, pTimeStamp);
}
BOOL CFileFind::GetCreationTime(FILETIME* pTimeStamp) const {
  return CopyTime(Found(), &WIN32_FIND_DATAW::ftCreationTime, pTimeStamp);
}
BOOL CFileFind::GetLastWriteTime(CTime& refTime) const {
  return CopyTime(Found(), &WIN32_FIND_DATAW::ftLastWriteTime, refTime);
}
BOOL CFileFind::GetLastAccessTime(CTime& refTime) const {
  return CopyTime(Found(), &WIN32_FIND_DATAW::ftLastAccessTime, refTime);
}
BOOL CFileFind::GetCreationTime(CTime& refTime) const {
  return CopyTime(Found(), &WIN32_FIND_DATAW::ftCreationTime, refTime);
}

BOOL CFileFind::MatchesMask(DWORD dwMask) const {
  const auto* found = Found();
  return found && (found->dwFileAttributes & dwMask) != 0 ? TRUE : FALSE;
}

BOOL CFileFind::IsDots() const {
  const auto* found = Found();
  if (!found || !(found->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return FALSE;
  std::wstring_view name(found->cFileName);
  return name == L"." || name == L"..";
}
