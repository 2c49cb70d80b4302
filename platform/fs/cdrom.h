// The CD drives of the layer, behind "\\.\X:" handles and DeviceIoControl.
//
// A virtual drive: the variable QMV_CDROM_<X> names, for drive letter X, a CUE
// sheet (.cue, with its BINARY files of 2352-byte sectors and its CD-TEXT
// TITLE and PERFORMER lines), an ISO image (.iso, one data track, labelled by
// its primary volume descriptor), a folder (one data track; its files are the
// disc's, X:\ is the folder; QMV_CDROM_<X>_LABEL labels it, else the folder's
// name does) or a device. A target that does not exist is an empty drive
// (platform/base/cddrives.h).
// QMV_CDROM_<X>_BAD lists sectors whose raw reads fail ("150,2000-2010"), as a
// scratched disc's would.
// A real drive: from D: on, the letters that no variable (QMV_CDROM_<X> or
// QMV_DRIVE_<X>) takes go to /dev/sr0, /dev/sr1, ... when those exist; they
// are read through the Linux CD-ROM ioctls and SG_IO.
//
// GetDriveTypeW reports DRIVE_CDROM for these drives, GetVolumeInformationW
// their label, and the root of an image lists the audio tracks as TrackNN.cda
// files (44 bytes each, as Windows shows them). IOCTL_STORAGE_CHECK_VERIFY(2)
// tells whether a medium is in.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/fs/ntddcdrm.h"

namespace qmv::platform::cdrom {

class CdDrive {
 public:
  virtual ~CdDrive() = default;
  // ERROR_SUCCESS when a medium is in the drive, ERROR_NOT_READY when not.
  virtual DWORD CheckMedium() { return ERROR_SUCCESS; }
  // The volume label (empty when the disc has none) and the file system name.
  virtual DWORD ReadVolume(std::wstring& label, std::wstring& fileSystem) {
    label.clear();
    fileSystem = L"CDFS";
    return ERROR_SUCCESS;
  }
  // The table of contents as IOCTL_CDROM_READ_TOC returns it; a Win32 error
  // when the disc cannot be read.
  virtual DWORD ReadToc(CDROM_TOC& toc) = 0;
  // The CD-TEXT packs (18 bytes each); ERROR_NOT_SUPPORTED without CD-TEXT.
  virtual DWORD ReadCdText(std::vector<BYTE>& packs) = 0;
  // `count` raw 2352-byte audio sectors from `lba`.
  virtual DWORD ReadRaw(UINT32 lba, UINT32 count, BYTE* out) = 0;
};

// The drive behind a letter, or null when the letter is no CD drive.
std::shared_ptr<CdDrive> DriveFor(wchar_t letter);
bool IsCdDrive(wchar_t letter);
// The names the drive's root lists ("Track01.cda", ...): one per audio track.
std::vector<std::wstring> RootEntries(wchar_t letter);
// A handle for "\\.\X:" when X is a CD drive; false (nothing done) for any
// other path.
bool OpenDevice(const wchar_t* path, HANDLE& handle);

}  // namespace qmv::platform::cdrom
