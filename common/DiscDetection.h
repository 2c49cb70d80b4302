// What kind of disc lies in an optical drive, which files to play from it,
// what the volume is called and whether the drive is a mounted image. The
// answers come from marker files, the CD's table of contents and the
// system's record of mounted devices.
#pragma once

#include <list>

#include "platform/base/types.h"
#include "platform/text/atlstr.h"

enum DiscType {
  DiscNone = 0,      // not an optical drive, no medium, or the drive cannot be opened
  DiscAudioCd = 1,   // the file list holds one ".cda" name per audio track
  DiscVideoCd = 2,   // Video CD or Super Video CD: the MPEG files found
  DiscDvdVideo = 3,  // the video manager file
  DiscBluray = 4,    // the index file
  DiscOther = 5,     // a medium of another kind
};

// The disc in drive `letter`; `files` is emptied first and gets the files to
// play.
DiscType DetectDiscType(wchar_t letter, std::list<CString>& files);

// Appends the full path of every entry (folders too) matching a wildcard
// pattern, in the order the directory search returns them.
void CollectMatchingFiles(const CString& pattern, std::list<CString>& files);

// The volume label of the drive holding `path`; empty when unavailable.
CString GetDriveVolumeLabel(const CString& path);

// True when the drive (a letter, or a path beginning with it) is a virtual
// drive: a mounted disc image.
bool IsVirtualDiscDrive(const CString& drive);
