// Which drive letters are CD drives and what stands behind each: the one
// table the file functions, device control and the registry's record of
// mounted devices all read.
//
// QMV_CDROM_<X> names, for drive letter X, what drive X: holds: a CUE sheet
// (.cue), an ISO image (.iso), a folder (a disc's file system, read without
// regard to case as a disc's is on Windows; QMV_CDROM_<X>_LABEL gives its
// volume label, else the folder's own name) or a device. A target that does
// not exist is a drive without a medium. From D: on, the letters that no
// variable (QMV_CDROM_<X> or QMV_DRIVE_<X>) takes go to the machine's own
// drives /dev/sr0, /dev/sr1, ... when those exist.
#pragma once

#include <string>

namespace qmv::platform {

// What drive `letter` holds (a POSIX path), empty when it is no CD drive.
std::string CdDriveTarget(wchar_t letter);

// True when the target was named by a variable (an image, a folder or a
// device given by hand), false for the machine's own drives.
bool IsConfiguredCdDrive(wchar_t letter);

// The folder of a drive that holds a disc folder, empty otherwise (also when
// the folder does not exist: the drive is then empty).
std::string CdDriveFolder(wchar_t letter);

// The SCSI device interface name Windows' mount manager records for the
// drive ("\??\SCSI#CdRom&Ven_...&Prod_...#...#{53f5630d-...}"); empty when
// the letter is no CD drive. Drives named by a variable are mounted images,
// which Windows' own image mounting presents as "Msft" "Virtual DVD-ROM";
// the machine's drives give the vendor and model the kernel reports.
std::wstring CdDriveInterfaceName(wchar_t letter);
// The part of those names that marks them as the layer's own.
inline constexpr const wchar_t* kCdInstanceMark = L"#5&1a2b3c4d&0&";

}  // namespace qmv::platform
