// A disc image is a CUE sheet beside its BINARY file, both as downloaded: the
// sheet is the input, the drive made of it is listed and read through the
// device calls a player makes (table of contents, CD-TEXT, raw sectors).
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/Fuzz.h"
#include "fuzz/FuzzSupport.h"
#include "platform/fs/fileapi.h"
#include "platform/fs/findfile.h"
#include "platform/fs/ntddcdrm.h"
#include "platform/fs/winioctl.h"

namespace {

constexpr DWORD kSector = 2352;
constexpr DWORD kImageSectors = 40;

// The sheet's data: every FILE line names this one, so that reads find sectors.
void WriteImage() {
  static const bool written = [] {
    const std::vector<uint8_t> image(static_cast<size_t>(kSector) * kImageSectors, 0x11);
    qmv::fuzz::WriteInputFile("disc.bin", image.data(), image.size());
    return true;
  }();
  (void)written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteImage();
  const std::string sheet = qmv::fuzz::WriteInputFile("disc.cue", data, size);
  setenv("QMV_CDROM_V", sheet.c_str(), 1);

  size_t listed = 0;
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW(L"V:\\*", &found);
  if (find != INVALID_HANDLE_VALUE) {
    do ++listed;
    while (FindNextFileW(find, &found));
    FindClose(find);
  }

  HANDLE drive = CreateFileW(L"\\\\.\\V:", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (drive == INVALID_HANDLE_VALUE) return 0;
  struct {
    CDROM_TOC toc;
    BYTE guard[16];
  } out;
  std::memset(&out, 0x5A, sizeof(out));
  DWORD returned = 0;
  if (DeviceIoControl(drive, IOCTL_CDROM_READ_TOC, nullptr, 0, &out.toc, sizeof(out.toc), &returned, nullptr)) {
    if (returned > sizeof(CDROM_TOC) || returned < 2) abort();
    for (BYTE b : out.guard)
      if (b != 0x5A) abort();
    // What a reader of the table relies on: track numbers of a disc (1-99),
    // so that the entry of any number in the span lies within the table,
    // with room for the lead-out; every audio track listed at the root.
    const size_t entries = (returned - 2) / 8;
    const CDROM_TOC& toc = out.toc;
    if (toc.FirstTrack && (toc.FirstTrack > toc.LastTrack || toc.LastTrack > 99)) abort();
    if (toc.FirstTrack && entries == MAXIMUM_NUMBER_TRACKS && toc.TrackData[entries - 1].TrackNumber != 0xAA) abort();
    size_t audio = 0;
    for (size_t i = 0; i < entries; ++i) {
      const TRACK_DATA& t = toc.TrackData[i];
      if (t.TrackNumber == 0xAA) continue;
      if (t.TrackNumber < toc.FirstTrack || t.TrackNumber > toc.LastTrack || t.TrackNumber > 99) abort();
      if (!(t.Control & 4)) ++audio;
      // The first sectors of each track, as a ripper starts.
      const DWORD lba = ((t.Address[1] * 60u + t.Address[2]) * 75u + t.Address[3]) - 150u;
      RAW_READ_INFO raw{};
      raw.DiskOffset.QuadPart = static_cast<LONGLONG>(lba) * 2048;
      raw.SectorCount = 2;
      raw.TrackMode = CDDA;
      std::vector<BYTE> sectors(2 * kSector);
      DWORD read = 0;
      if (DeviceIoControl(drive, IOCTL_CDROM_RAW_READ, &raw, sizeof(raw), sectors.data(),
                          static_cast<DWORD>(sectors.size()), &read, nullptr) &&
          read != sectors.size())
        abort();
    }
    if (audio != listed) abort();
  }

  CDROM_READ_TOC_EX request{};
  request.Format = CDROM_READ_TOC_EX_FORMAT_CDTEXT;
  std::vector<BYTE> text(4 + 18 * 64);
  returned = 0;
  if (DeviceIoControl(drive, IOCTL_CDROM_READ_TOC_EX, &request, sizeof(request), text.data(),
                      static_cast<DWORD>(text.size()), &returned, nullptr)) {
    const size_t length = static_cast<size_t>((text[0] << 8) | text[1]);
    if (returned > text.size() || (length - 2) % 18 != 0) abort();
  }
  CloseHandle(drive);
  return 0;
}

std::vector<std::string> FuzzSeeds() {
  std::string many = "FILE \"disc.bin\" BINARY\n";
  for (int t = 1; t <= 120; ++t)
    many += "  TRACK " + std::to_string(t) + " AUDIO\n    INDEX 01 00:00:" + std::to_string(t % 40) + "\n";
  return {
      "TITLE \"Disc\"\nPERFORMER \"Band\"\nFILE \"disc.bin\" BINARY\n"
      "  TRACK 01 AUDIO\n    TITLE \"One\"\n    INDEX 01 00:00:00\n"
      "  TRACK 02 AUDIO\n    FLAGS DCP PRE\n    INDEX 00 00:00:10\n    INDEX 01 00:00:20\n"
      "  TRACK 03 MODE1/2352\n    INDEX 01 00:00:30\n",
      many,
      "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 99999999:00:00\n  TRACK 255 AUDIO\n"
      "    INDEX 01 00:00:05\n  TRACK 00 AUDIO\n  TRACK 2 AUDIO\n    INDEX 01 00:00:39\nFILE \"\" BINARY\n"
      "  TRACK 3 AUDIO\n    TITLE \"" +
          std::string(300, 'x') + "\"\n    INDEX 01 00:00:01\n"};
}
