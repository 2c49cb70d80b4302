// The CD drives of the layer, behind "\\.\X:" handles and DeviceIoControl.
//
// A virtual drive: the variable QMV_CDROM_<X> names, for drive letter X, a CUE
// sheet (.cue, with its BINARY files of 2352-byte sectors and its CD-TEXT
// TITLE and PERFORMER lines), an ISO image (.iso, one data track) or a device.
// QMV_CDROM_<X>_BAD lists sectors whose raw reads fail ("150,2000-2010"), as a
// scratched disc's would.
// A real drive: from D: on, the letters that no variable (QMV_CDROM_<X> or
// QMV_DRIVE_<X>) takes go to /dev/sr0, /dev/sr1, ... when those exist; they
// are read through the Linux CD-ROM ioctls and SG_IO.
//
// GetDriveTypeW reports DRIVE_CDROM for these drives, and their root lists
// the audio tracks as TrackNN.cda files (44 bytes each, as Windows shows them).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/fs/ntddcdrm.h"

namespace qmv::platform::cdrom {

class CdDrive {
 public:
  virtual ~CdDrive() = default;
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
