// The kernel object behind a file handle. Other areas wrap their own
// descriptors (pipes, standard streams) with WrapDescriptor so that ReadFile,
// WriteFile, GetFileType and CloseHandle work on them too.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/base/handles.h"
#include "platform/base/types.h"

namespace qmv::platform {

class FileObject : public KernelObject {
 public:
  // Takes ownership of `fd`. `access` is the handle's granted access mask after
  // generic rights are mapped (FILE_READ_DATA, FILE_WRITE_DATA, ...).
  FileObject(int fd, DWORD access, std::string posixPath);
  ~FileObject() override;
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;

  const char* KindName() const override { return "file"; }
  int Fd() const { return m_fd; }
  DWORD Access() const { return m_access; }
  const std::string& PosixPath() const { return m_path; }

  bool CanRead() const;
  bool CanWrite() const;

  // Removes the file when the last handle closes (FILE_FLAG_DELETE_ON_CLOSE).
  void SetDeleteOnClose() { m_deleteOnClose = true; }
  // A second descriptor that carries the share-mode locks when the data
  // descriptor cannot (it is owned and closed with the object).
  void SetLockDescriptor(int fd) { m_lockFd = fd; }
  // Asynchronous (FILE_FLAG_OVERLAPPED) handles are offered for directories
  // only, whose one asynchronous call is the change notification.
  bool Overlapped() const { return m_overlapped; }
  void SetOverlapped() { m_overlapped = true; }
  // State another area keeps with this object (a directory's change watch):
  // made by `make` on first use, destroyed with the object when its last
  // handle closes.
  std::shared_ptr<void> Attachment(const std::function<std::shared_ptr<void>()>& make) {
    std::lock_guard guard(m_attachmentLock);
    if (!m_attachment) m_attachment = make();
    return m_attachment;
  }

 private:
  int m_fd;
  int m_lockFd = -1;
  DWORD m_access;
  std::string m_path;
  bool m_deleteOnClose = false;
  bool m_overlapped = false;
  std::mutex m_attachmentLock;
  std::shared_ptr<void> m_attachment;
};

// Enters an open descriptor in the handle table as a file handle that owns it.
// `access` takes GENERIC_READ/GENERIC_WRITE or specific rights.
HANDLE WrapDescriptor(int fd, DWORD access);

}  // namespace qmv::platform
