/*
 * Classifies the disc in an optical drive by ruling out kinds in a fixed order: drive type, medium
 * present, DVD and Blu-ray marker files, Video CD files, then audio tracks from the table of
 * contents. Each file test appends to one shared list, and a list that is no longer empty decides
 * the answer. Two further lookups stand apart from this: one asks the file system for a volume
 * label, the other reads the registry to recognise virtual drives.
 */
#include "common/DiscDetection.h"

#include <algorithm>
#include <string>

#include "common/PathTextHelpers.h"
#include "platform/base/utf.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/findfile.h"
#include "platform/fs/ntddcdrm.h"
#include "platform/fs/winioctl.h"
#include "platform/registry/winreg.h"
#include "platform/shell/shlwapi.h"
#include "platform/text/crt_format.h"

DiscType DetectDiscType(wchar_t letter, std::list<CString>& files) {
  files.clear();
  CString drive;
  drive.Format(L"%c:", letter);
  if (GetDriveTypeW(drive + L"\\") != DRIVE_CDROM) return DiscNone;

  // Attribute access is enough for IOCTL_STORAGE_CHECK_VERIFY2, which tells whether a medium is
  // present without reading from it.
  HANDLE device = CreateFileW(L"\\\\.\\" + drive, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return DiscNone;
  DWORD returned = 0;
  BOOL medium = DeviceIoControl(device, IOCTL_STORAGE_CHECK_VERIFY2, nullptr, 0, nullptr, 0, &returned, nullptr);
  CloseHandle(device);
  if (!medium) return DiscNone;

  CollectMatchingFiles(drive + L"\\VIDEO_TS\\video_ts.ifo", files);
  if (!files.empty()) return DiscDvdVideo;
  CollectMatchingFiles(drive + L"\\BDMV\\index.bdmv", files);
  if (!files.empty()) return DiscBluray;
  // All eight patterns run before the list is tested, so files from several folders end up
  // together, in pattern order.
  for (const wchar_t* pattern :
       {L"\\mpegav\\avseq??.dat", L"\\mpegav\\avseq??.mpg", L"\\mpeg2\\avseq??.dat", L"\\mpeg2\\avseq??.mpg",
        L"\\mpegav\\music??.dat", L"\\mpegav\\music??.mpg", L"\\mpeg2\\music??.dat", L"\\mpeg2\\music??.mpg"})
    CollectMatchingFiles(drive + pattern, files);
  if (!files.empty()) return DiscVideoCd;

  // Reading the table of contents needs read access, which the first handle did not have.
  device = CreateFileW(L"\\\\.\\" + drive, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
  if (device != INVALID_HANDLE_VALUE) {
    CDROM_TOC toc{};
    if (DeviceIoControl(device, IOCTL_CDROM_READ_TOC, nullptr, 0, &toc, sizeof(toc), &returned, nullptr)) {
      int first = toc.FirstTrack ? toc.FirstTrack : 1;
      int last = std::min<int>(toc.LastTrack, MAXIMUM_NUMBER_TRACKS);
      for (int track = first; track <= last; ++track) {
        // The entries run from the first track on; a table that claims more
        // tracks than it has room for ends with its last entry.
        int entry = track - first;
        if (entry >= MAXIMUM_NUMBER_TRACKS) break;
        // Data tracks have bit 4 of the control field; pre-emphasis (bit 1)
        // still counts as audio.
        if ((toc.TrackData[entry].Control & 5) > 1) continue;
        // The names are built, not searched for: track 3 in drive D gives "D:\track03.cda".
        CString name;
        name.Format(L"%s\\track%02Id.cda", drive.GetString(), static_cast<INT_PTR>(track));
        files.push_back(name);
      }
    }
    CloseHandle(device);
  }
  return files.empty() ? DiscOther : DiscAudioCd;
}

void CollectMatchingFiles(const CString& pattern, std::list<CString>& files) {
  CString prepared = pattern;
  PrepareLongPath(prepared);
  // The search returns bare names, so the folder is cut from the pattern and put before each:
  // "D:\BDMV\index.bdmv" gives "D:\BDMV\". A pattern without a slash gives bare names.
  CString folder = prepared;
  folder.Replace(L'/', L'\\');
  int slash = folder.ReverseFind(L'\\');
  folder = slash >= 0 ? folder.Left(slash + 1) : CString();
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(prepared, &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    files.push_back(folder + data.cFileName);
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

CString GetDriveVolumeLabel(const CString& path) {
  wchar_t root[MAX_PATH] = {};
  // Cutting an overlong path does no harm here, since only its root is used: "D:\films\a.mkv"
  // becomes "D:\".
  wcsncpy_s(root, MAX_PATH, path, _TRUNCATE);
  PathStripToRootW(root);
  wchar_t label[MAX_PATH] = {};
  if (!GetVolumeInformationW(root, label, MAX_PATH, nullptr, nullptr, nullptr, nullptr, 0)) return CString();
  return CString(label);
}

bool IsVirtualDiscDrive(const CString& drive) {
  // Both forms come out alike: "D" and "D:\films" each give "D:".
  CString letter = (drive + L":").Left(2);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\MountedDevices", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  // The value is UTF-16 text as Windows stores it; two zero bytes are kept
  // free at the end so that the text always ends.
  BYTE data[2048] = {};
  DWORD size = sizeof(data) - 2;
  // A value longer than the 2046 bytes offered fails with ERROR_MORE_DATA and counts as not
  // virtual.
  LSTATUS status = RegQueryValueExW(key, L"\\DosDevices\\" + letter, nullptr, nullptr, data, &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return false;
  std::u16string units;
  // Each pair of bytes is one unit, low byte first: 0x56 0x00 gives 0x0056, "V". The first zero
  // unit ends the text.
  for (DWORD i = 0; i + 1 < sizeof(data) && (data[i] || data[i + 1]); i += 2)
    units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  CString text(qmv::platform::Utf16ToWide(units).c_str());
  text.MakeUpper();
  return text.Find(L"VEN_MSFT&PROD_VIRTUAL_DVD-ROM") >= 0 || text.Find(L"VEN_DISCSOFT&") >= 0 ||
         text.Find(L"VEN_ELBY&PROD_CLONEDRIVE") >= 0;
}
