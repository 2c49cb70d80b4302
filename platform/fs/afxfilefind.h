// MFC's folder search over FindFirstFileW/FindNextFileW. As in MFC, FindFile
// starts the search and each FindNextFile makes the next entry current; it
// returns FALSE for the last entry, whose details are still valid, so the
// usual loop is:
//   BOOL more = finder.FindFile(L"Z:\\music\\*.flac");
//   while (more) { more = finder.FindNextFile(); use(finder.GetFilePath()); }
#pragma once

#include "platform/fs/afxfile.h"
#include "platform/fs/fileapi.h"

class CFileFind {
 public:
  CFileFind();
  virtual ~CFileFind();
  CFileFind(const CFileFind&) = delete;
  CFileFind& operator=(const CFileFind&) = delete;

  // A null name searches "*.*" in the current folder.
  virtual BOOL FindFile(LPCTSTR pstrName = nullptr, DWORD dwUnused = 0);
  virtual BOOL FindNextFile();
  void Close();

  ULONGLONG GetLength() const;
  virtual CString GetFileName() const;
  virtual CString GetFilePath() const;
  // The name without its extension.
  virtual CString GetFileTitle() const;
  virtual CString GetFileURL() const;
  // The folder being searched, as a full path.
  virtual CString GetRoot() const;

  virtual BOOL GetLastWriteTime(FILETIME* pTimeStamp) const;
  virtual BOOL GetLastAccessTime(FILETIME* pTimeStamp) const;
  virtual BOOL GetCreationTime(FILETIME* pTimeStamp) const;
  virtual BOOL GetLastWriteTime(CTime& refTime) const;
  virtual BOOL GetLastAccessTime(CTime& refTime) const;
  virtual BOOL GetCreationTime(CTime& refTime) const;

  // True when the current entry has any of the FILE_ATTRIBUTE_* bits.
  virtual BOOL MatchesMask(DWORD dwMask) const;
  // "." or "..".
  virtual BOOL IsDots() const;
  BOOL IsReadOnly() const { return MatchesMask(FILE_ATTRIBUTE_READONLY); }
  BOOL IsDirectory() const { return MatchesMask(FILE_ATTRIBUTE_DIRECTORY); }
  BOOL IsCompressed() const { return MatchesMask(FILE_ATTRIBUTE_COMPRESSED); }
  BOOL IsSystem() const { return MatchesMask(FILE_ATTRIBUTE_SYSTEM); }
  BOOL IsHidden() const { return MatchesMask(FILE_ATTRIBUTE_HIDDEN); }
  BOOL IsTemporary() const { return MatchesMask(FILE_ATTRIBUTE_TEMPORARY); }
  BOOL IsNormal() const { return MatchesMask(FILE_ATTRIBUTE_NORMAL); }
  BOOL IsArchived() const { return MatchesMask(FILE_ATTRIBUTE_ARCHIVE); }

 private:
  const WIN32_FIND_DATAW* Found() const { return m_hasFound ? &m_found : nullptr; }

  HANDLE m_hContext;
  WIN32_FIND_DATAW m_found;
  WIN32_FIND_DATAW m_next;
  bool m_hasFound;
  bool m_hasNext;
  CString m_strRoot;
};
