// Video format blocks: BITMAPINFOHEADER, VIDEOINFOHEADER and MPEG1VIDEOINFO,
// laid out as on 64-bit Windows.
#pragma once

#include <cstddef>

#include "platform/base/types.h"
#include "platform/dshow/reftime.h"

// The GDI area may declare the bitmap header too; both use this guard.
#ifndef QMV_BITMAPINFOHEADER_DEFINED
#define QMV_BITMAPINFOHEADER_DEFINED
typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *PBITMAPINFOHEADER, *LPBITMAPINFOHEADER;

typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD;

#define BI_RGB 0L
#define BI_RLE8 1L
#define BI_RLE4 2L
#define BI_BITFIELDS 3L
#define BI_JPEG 4L
#define BI_PNG 5L
#endif

static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(sizeof(RGBQUAD) == 4);

typedef struct tagVIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
} VIDEOINFOHEADER;

typedef struct tagMPEG1VIDEOINFO {
  VIDEOINFOHEADER hdr;
  DWORD dwStartTimeCode;
  DWORD cbSequenceHeader;
  BYTE bSequenceHeader[1];
} MPEG1VIDEOINFO;

static_assert(sizeof(VIDEOINFOHEADER) == 88);
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40);
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48);
static_assert(offsetof(MPEG1VIDEOINFO, bSequenceHeader) == 96);

#define HEADER(pVideoInfo) (&((reinterpret_cast<VIDEOINFOHEADER*>(pVideoInfo))->bmiHeader))
#define SIZE_MPEG1VIDEOINFO(pv) (offsetof(MPEG1VIDEOINFO, bSequenceHeader) + (pv)->cbSequenceHeader)
#define MPEG1_SEQUENCE_INFO(pv) (static_cast<const BYTE*>((pv)->bSequenceHeader))

// Bytes per row of a DIB: rows are padded to 4 bytes.
#define WIDTHBYTES(bits) (((static_cast<DWORD>(bits) + 31) & ~31u) >> 3)
#define DIBWIDTHBYTES(bi) static_cast<DWORD>(WIDTHBYTES(static_cast<DWORD>((bi).biWidth) * (bi).biBitCount))
#define _DIBSIZE(bi) (DIBWIDTHBYTES(bi) * static_cast<DWORD>((bi).biHeight))
#define DIBSIZE(bi) ((bi).biHeight < 0 ? (-1) * (_DIBSIZE(bi)) : _DIBSIZE(bi))
