// Directory change notifications (kernel32's ReadDirectoryChangesW) over
// inotify, with the overlapped-I/O calls that go with them.
//
// The directory is opened with CreateFileW, FILE_LIST_DIRECTORY and
// FILE_FLAG_BACKUP_SEMANTICS (and FILE_FLAG_OVERLAPPED for asynchronous
// reads). Watching starts at the first read and goes on until the handle is
// closed: changes made between two reads are kept for the next, up to what
// the last read's buffer holds; beyond that they are dropped and the next
// read returns no records (0 bytes, ERROR_NOTIFY_ENUM_DIR), telling the
// caller to look at the folder again. A read returns every change it finds
// as FILE_NOTIFY_INFORMATION records, each name relative to the watched
// folder with backslashes; a file renamed within the watched tree gives
// RENAMED_OLD_NAME then RENAMED_NEW_NAME, one moved in or out ADDED or
// REMOVED.
//
// A read without an OVERLAPPED waits for a change. With one it returns at
// once: when the change comes the OVERLAPPED holds the result, its event is
// set or, with a completion routine, the routine runs as an APC on the
// thread that issued the read, in one of its alertable waits (and then the
// event member is the caller's own, not touched). CancelIo and CancelIoEx
// end pending reads with ERROR_OPERATION_ABORTED, and so does closing the
// handle.
#pragma once

#include "platform/base/types.h"
#include "platform/fs/fileapi.h"

#define FILE_NOTIFY_CHANGE_FILE_NAME 0x00000001
#define FILE_NOTIFY_CHANGE_DIR_NAME 0x00000002
#define FILE_NOTIFY_CHANGE_ATTRIBUTES 0x00000004
#define FILE_NOTIFY_CHANGE_SIZE 0x00000008
#define FILE_NOTIFY_CHANGE_LAST_WRITE 0x00000010
#define FILE_NOTIFY_CHANGE_LAST_ACCESS 0x00000020
#define FILE_NOTIFY_CHANGE_CREATION 0x00000040
#define FILE_NOTIFY_CHANGE_SECURITY 0x00000100

#define FILE_ACTION_ADDED 0x00000001
#define FILE_ACTION_REMOVED 0x00000002
#define FILE_ACTION_MODIFIED 0x00000003
#define FILE_ACTION_RENAMED_OLD_NAME 0x00000004
#define FILE_ACTION_RENAMED_NEW_NAME 0x00000005

#ifndef ERROR_NOTIFY_ENUM_DIR
#define ERROR_NOTIFY_ENUM_DIR 1022L
#endif

typedef struct _FILE_NOTIFY_INFORMATION {
  DWORD NextEntryOffset;  // bytes to the next record; 0 for the last
  DWORD Action;
  DWORD FileNameLength;  // in bytes, without a terminating null
  WCHAR FileName[1];
} FILE_NOTIFY_INFORMATION, *PFILE_NOTIFY_INFORMATION;

typedef VOID(WINAPI* LPOVERLAPPED_COMPLETION_ROUTINE)(DWORD dwErrorCode, DWORD dwNumberOfBytesTransfered,
                                                      LPOVERLAPPED lpOverlapped);

BOOL ReadDirectoryChangesW(HANDLE hDirectory, LPVOID lpBuffer, DWORD nBufferLength, BOOL bWatchSubtree,
                           DWORD dwNotifyFilter, LPDWORD lpBytesReturned, LPOVERLAPPED lpOverlapped,
                           LPOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine);
// The result of an asynchronous read: FALSE with ERROR_IO_INCOMPLETE while
// it is pending and bWait is FALSE; with bWait, waits for it.
BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped, LPDWORD lpNumberOfBytesTransferred, BOOL bWait);
// Ends the reads on the handle that the calling thread issued.
BOOL CancelIo(HANDLE hFile);
// Ends the read of that OVERLAPPED, or with none every read on the handle.
// ERROR_NOT_FOUND when there was none.
BOOL CancelIoEx(HANDLE hFile, LPOVERLAPPED lpOverlapped);
