// VIDEOINFOHEADER2 and MPEG2VIDEOINFO with their flags, laid out as on 64-bit
// Windows.
#pragma once

#include <cstddef>

#include "platform/dshow/amvideo.h"
#include "platform/dshow/reftime.h"

#define AMINTERLACE_IsInterlaced 0x00000001
#define AMINTERLACE_1FieldPerSample 0x00000002
#define AMINTERLACE_Field1First 0x00000004
#define AMINTERLACE_UNUSED 0x00000008
#define AMINTERLACE_FieldPatternMask 0x00000030
#define AMINTERLACE_FieldPatField1Only 0x00000000
#define AMINTERLACE_FieldPatField2Only 0x00000010
#define AMINTERLACE_FieldPatBothRegular 0x00000020
#define AMINTERLACE_FieldPatBothIrregular 0x00000030
#define AMINTERLACE_DisplayModeMask 0x000000C0
#define AMINTERLACE_DisplayModeBobOnly 0x00000000
#define AMINTERLACE_DisplayModeWeaveOnly 0x00000040
#define AMINTERLACE_DisplayModeBobOrWeave 0x00000080

#define AMCONTROL_USED 0x00000001
#define AMCONTROL_PAD_TO_4x3 0x00000002
#define AMCONTROL_PAD_TO_16x9 0x00000004
#define AMCONTROL_COLORINFO_PRESENT 0x00000080

#define AMMPEG2_DoPanScan 0x00000001
#define AMMPEG2_DVDLine21Field1 0x00000002
#define AMMPEG2_DVDLine21Field2 0x00000004
#define AMMPEG2_SourceIsLetterboxed 0x00000008
#define AMMPEG2_FilmCameraMode 0x00000010
#define AMMPEG2_LetterboxAnalogOut 0x00000020
#define AMMPEG2_DSS_UserData 0x00000040
#define AMMPEG2_DVB_UserData 0x00000080
#define AMMPEG2_27MhzTimebase 0x00000100
#define AMMPEG2_WidescreenAnalogOut 0x00000200

typedef struct tagVIDEOINFOHEADER2 {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  DWORD dwInterlaceFlags;
  DWORD dwCopyProtectFlags;
  DWORD dwPictAspectRatioX;
  DWORD dwPictAspectRatioY;
  union {
    DWORD dwControlFlags;
    DWORD dwReserved1;
  };
  DWORD dwReserved2;
  BITMAPINFOHEADER bmiHeader;
} VIDEOINFOHEADER2;

typedef struct tagMPEG2VIDEOINFO {
  VIDEOINFOHEADER2 hdr;
  DWORD dwStartTimeCode;
  DWORD cbSequenceHeader;
  DWORD dwProfile;
  DWORD dwLevel;
  DWORD dwFlags;
  DWORD dwSequenceHeader[1];
} MPEG2VIDEOINFO;

static_assert(sizeof(VIDEOINFOHEADER2) == 112);
static_assert(offsetof(VIDEOINFOHEADER2, dwInterlaceFlags) == 48);
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) == 72);
static_assert(sizeof(MPEG2VIDEOINFO) == 136);
static_assert(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) == 132);

#define SIZE_MPEG2VIDEOINFO(pv) (offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + (pv)->cbSequenceHeader)
#define MPEG2_SEQUENCE_INFO(pv) (reinterpret_cast<const BYTE*>((pv)->dwSequenceHeader))

// The properties of AM_KSPROPSETID_DvdSubPic, set on a subpicture decoder's
// input pin through IKsPropertySet.
enum AM_PROPERTY_DVDSUBPIC {
  AM_PROPERTY_DVDSUBPIC_PALETTE = 0,
  AM_PROPERTY_DVDSUBPIC_HLI = 1,
  AM_PROPERTY_DVDSUBPIC_COMPOSIT_ON = 2,
};

typedef struct _AM_DVD_YUV {
  BYTE Reserved;
  BYTE Y;
  BYTE U;  // Cb
  BYTE V;  // Cr
} AM_DVD_YUV;

// The sixteen colours the subpictures' indexes choose from.
typedef struct _AM_PROPERTY_SPPAL {
  AM_DVD_YUV sppal[16];
} AM_PROPERTY_SPPAL;

// The colours (palette indexes) and contrasts of a highlight for the four
// kinds of subpicture pixel.
typedef struct _AM_COLCON {
  BYTE emph1col : 4;
  BYTE emph2col : 4;
  BYTE backcol : 4;
  BYTE patcol : 4;
  BYTE emph1con : 4;
  BYTE emph2con : 4;
  BYTE backcon : 4;
  BYTE patcon : 4;
} AM_COLCON;

// A highlight (a menu's selected button): on or off, its time in the
// stream (90 kHz), its rectangle on the picture (stop inclusive) and colours.
typedef struct _AM_PROPERTY_SPHLI {
  USHORT HLISS;
  USHORT Reserved;
  ULONG StartPTM;
  ULONG EndPTM;
  USHORT StartX;
  USHORT StartY;
  USHORT StopX;
  USHORT StopY;
  AM_COLCON ColCon;
} AM_PROPERTY_SPHLI;

typedef BOOL AM_PROPERTY_COMPOSIT_ON;

static_assert(sizeof(AM_PROPERTY_SPPAL) == 64);
static_assert(sizeof(AM_COLCON) == 4);
static_assert(sizeof(AM_PROPERTY_SPHLI) == 24);
