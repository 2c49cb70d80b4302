// The player's own interfaces that its splitters offer to the rest of the
// player: the buffer levels of the output queues and the measured bit rate of
// each output (the key-frame index, IKeyFrameInfo, is in qnetwork.h).
#pragma once

#include "platform/com/unknwn.h"
#include "platform/dshow/qnetwork.h"
#include "platform/dshow/strmif.h"

DECLARE_INTERFACE_IID_(IBufferInfo, IUnknown, "46070104-1318-4A82-8822-E99AB7CD15C1") {
  STDMETHOD_(int, PinCount)() PURE;
  STDMETHOD(PinQueueStatus)(int i, int& samples, int& size) PURE;
  STDMETHOD_(DWORD, DemuxPriority)() PURE;

 protected:
  ~IBufferInfo() = default;
};

DECLARE_INTERFACE_IID_(IBitRateInfo, IUnknown, "EB2CD9E6-BA08-4ACB-AA0F-3D8D0DD521CA") {
  STDMETHOD_(DWORD, CurrentBitRate)() PURE;
  STDMETHOD_(DWORD, AverageBitRate)() PURE;

 protected:
  ~IBitRateInfo() = default;
};
