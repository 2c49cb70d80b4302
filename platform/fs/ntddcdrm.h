// CD-ROM device control: the table of contents, CD-TEXT and raw audio reads
// through DeviceIoControl on a drive handle ("\\.\X:"), with the structures
// laid out as Windows declares them.
#pragma once

#include <cstddef>

#include "platform/base/types.h"
#include "platform/fs/ioapiset.h"
#include "platform/fs/winioctl.h"

#define IOCTL_CDROM_READ_TOC 0x00024000
#define IOCTL_CDROM_READ_TOC_EX 0x00024054
#define IOCTL_CDROM_RAW_READ 0x0002403E

#define MAXIMUM_NUMBER_TRACKS 100
#define CDROM_READ_TOC_EX_FORMAT_TOC 0x00
#define CDROM_READ_TOC_EX_FORMAT_CDTEXT 0x05

// With GCC and Clang on little-endian targets, bit-fields fill from the low bit, so a byte of 0x14
// reads as Control 4 and Adr 1; swapping the two declarations would swap the nibbles.
typedef struct _TRACK_DATA {
  UCHAR Reserved;
  UCHAR Control : 4;
  UCHAR Adr : 4;
  UCHAR TrackNumber;
  UCHAR Reserved1;
  UCHAR Address[4];
} TRACK_DATA, *PTRACK_DATA;

// Four header bytes plus 100 entries of 8 bytes give the 804 asserted below.
typedef struct _CDROM_TOC {
  UCHAR Length[2];
  UCHAR FirstTrack;
  UCHAR LastTrack;
  TRACK_DATA TrackData[MAXIMUM_NUMBER_TRACKS];
} CDROM_TOC, *PCDROM_TOC;

typedef struct _CDROM_READ_TOC_EX {
  UCHAR Format : 4;
  UCHAR Reserved1 : 3;
  UCHAR Msf : 1;
  UCHAR SessionTrack;
  UCHAR Reserved2;
  UCHAR Reserved3;
} CDROM_READ_TOC_EX, *PCDROM_READ_TOC_EX;

typedef struct _CDROM_TOC_CD_TEXT_DATA_BLOCK {
  UCHAR PackType;
  UCHAR TrackNumber : 7;
  UCHAR ExtensionFlag : 1;
  UCHAR SequenceNumber;
  UCHAR CharacterPosition : 4;
  UCHAR BlockNumber : 3;
  UCHAR Unicode : 1;
  UCHAR Text[12];
  UCHAR CRC[2];
} CDROM_TOC_CD_TEXT_DATA_BLOCK, *PCDROM_TOC_CD_TEXT_DATA_BLOCK;

// Descriptors is the start of a variable-length run: a buffer for n blocks takes 4 + 18 * n bytes,
// so 58 for three. sizeof counts one block.
typedef struct _CDROM_TOC_CD_TEXT_DATA {
  UCHAR Length[2];
  UCHAR Reserved1;
  UCHAR Reserved2;
  CDROM_TOC_CD_TEXT_DATA_BLOCK Descriptors[1];
} CDROM_TOC_CD_TEXT_DATA, *PCDROM_TOC_CD_TEXT_DATA;

// The values count up from 0 in this order, so CDDA is 2; reordering the names would change the
// number carried in RAW_READ_INFO.
typedef enum _TRACK_MODE_TYPE {
  YellowMode2,
  XAForm2,
  CDDA,
  RawWithC2AndSubCode,
  RawWithC2,
  RawWithSubCode
} TRACK_MODE_TYPE;

typedef struct __RAW_READ_INFO {
  LARGE_INTEGER DiskOffset;
  ULONG SectorCount;
  TRACK_MODE_TYPE TrackMode;
} RAW_READ_INFO, *PRAW_READ_INFO;

static_assert(sizeof(TRACK_DATA) == 8);
static_assert(sizeof(CDROM_TOC) == 804);
static_assert(sizeof(CDROM_READ_TOC_EX) == 4);
static_assert(sizeof(CDROM_TOC_CD_TEXT_DATA_BLOCK) == 18);
static_assert(sizeof(RAW_READ_INFO) == 16);
