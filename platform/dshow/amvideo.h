// Video format blocks: BITMAPINFOHEADER, VIDEOINFOHEADER and MPEG1VIDEOINFO,
// laid out as on 64-bit Windows.
#pragma once

#include <cstddef>

#include "platform/base/types.h"
#include "platform/dshow/reftime.h"
#include "platform/gdi/bitmapheader.h"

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

#include "platform/com/unknwn.h"

// A video renderer's playback figures: frames drawn and dropped, the frame
// rate achieved (frames per 100 seconds), and the timing of the frames
// against the clock in milliseconds.
DECLARE_INTERFACE_IID_(IQualProp, IUnknown, "1BD0ECB0-F8E2-11CE-AAC6-0020AF0B99A3") {
  STDMETHOD(get_FramesDroppedInRenderer)(int* pcFrames) PURE;
  STDMETHOD(get_FramesDrawn)(int* pcFramesDrawn) PURE;
  STDMETHOD(get_AvgFrameRate)(int* piAvgFrameRate) PURE;
  STDMETHOD(get_Jitter)(int* iJitter) PURE;
  STDMETHOD(get_AvgSyncOffset)(int* piAvg) PURE;
  STDMETHOD(get_DevSyncOffset)(int* piDev) PURE;

 protected:
  ~IQualProp() = default;
};
inline constexpr GUID IID_IQualProp = __uuidof(IQualProp);
