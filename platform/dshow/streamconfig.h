// The stream configuration of a capture or compressor output pin: the formats
// it offers, each with the ranges the device can produce.
#pragma once

#include "platform/dshow/strmif.h"

typedef struct _VIDEO_STREAM_CONFIG_CAPS {
  GUID guid;
  ULONG VideoStandard;
  SIZE InputSize;
  SIZE MinCroppingSize;
  SIZE MaxCroppingSize;
  int CropGranularityX;
  int CropGranularityY;
  int CropAlignX;
  int CropAlignY;
  SIZE MinOutputSize;
  SIZE MaxOutputSize;
  int OutputGranularityX;
  int OutputGranularityY;
  int StretchTapsX;
  int StretchTapsY;
  int ShrinkTapsX;
  int ShrinkTapsY;
  // Intervals are in 100-ns units and run opposite to frame rates: the minimum interval is the
  // highest rate. An interval of 400,000 means 10,000,000 / 400,000 = 25 frames per second.
  LONGLONG MinFrameInterval;
  LONGLONG MaxFrameInterval;
  LONG MinBitsPerSecond;
  LONG MaxBitsPerSecond;
} VIDEO_STREAM_CONFIG_CAPS;

typedef struct _AUDIO_STREAM_CONFIG_CAPS {
  GUID guid;
  ULONG MinimumChannels;
  ULONG MaximumChannels;
  ULONG ChannelsGranularity;
  ULONG MinimumBitsPerSample;
  ULONG MaximumBitsPerSample;
  ULONG BitsPerSampleGranularity;
  ULONG MinimumSampleFrequency;
  ULONG MaximumSampleFrequency;
  ULONG SampleFrequencyGranularity;
} AUDIO_STREAM_CONFIG_CAPS;

DECLARE_INTERFACE_IID_(IAMStreamConfig, IUnknown, "C6E13340-30AC-11D0-A18C-00A0C9118956") {
  STDMETHOD(SetFormat)(AM_MEDIA_TYPE * pmt) PURE;
  STDMETHOD(GetFormat)(AM_MEDIA_TYPE * *ppmt) PURE;
  STDMETHOD(GetNumberOfCapabilities)(int* piCount, int* piSize) PURE;
  // pSCC is a plain byte buffer because the pin's media decides whether a video or an audio caps
  // structure is written. Allocate the piSize bytes reported by GetNumberOfCapabilities and keep
  // iIndex from 0 to piCount - 1. The returned media type belongs to the caller, format block
  // included.
  STDMETHOD(GetStreamCaps)(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) PURE;

 protected:
  ~IAMStreamConfig() = default;
};
