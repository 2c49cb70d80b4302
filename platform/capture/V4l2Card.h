// The analogue side of a Video4Linux2 capture card: a card whose video node
// lists several inputs, or a tuner input, has an "Analog Video In" pin on its
// capture filter, behind which the capture graph builder finds the card's
// crossbar (its inputs, VIDIOC_ENUMINPUT and VIDIOC_ENUMAUDIO, routed with
// VIDIOC_S_INPUT and VIDIOC_S_AUDIO) and, in front of a tuner input, its TV
// tuner (VIDIOC_G_TUNER, VIDIOC_S_FREQUENCY, the standards of VIDIOC_ENUMSTD).
// Each opens the card's node itself, as a card's crossbar and tuner are
// filters of their own on Windows.
#pragma once

#include <linux/videodev2.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dshow/baseclasses/amfilter.h"

namespace qmv::platform::capture {

// {C5F2A8C1-3E47-4B9D-9A0E-5D1C7B2E6F32}, {C5F2A8C1-3E47-4B9D-9A0E-5D1C7B2E6F33}
DEFINE_GUID(CLSID_QmvV4l2Crossbar, 0xC5F2A8C1, 0x3E47, 0x4B9D, 0x9A, 0x0E, 0x5D, 0x1C, 0x7B, 0x2E, 0x6F, 0x32);
DEFINE_GUID(CLSID_QmvV4l2TvTuner, 0xC5F2A8C1, 0x3E47, 0x4B9D, 0x9A, 0x0E, 0x5D, 0x1C, 0x7B, 0x2E, 0x6F, 0x33);

// What a card's node lists of its inputs (through the current node layer).
struct V4l2CardInputs {
  std::vector<v4l2_input> video;
  std::vector<v4l2_audio> audio;
  // A crossbar stands for a choice of inputs or for a tuner.
  bool HasCrossbar() const;
};
V4l2CardInputs ReadV4l2Inputs(int fd);

// The crossbar's pin in front of the capture filter of the card at `path`.
std::unique_ptr<CBasePin> MakeV4l2AnalogVideoInput(CBaseFilter* owner, CCritSec* lock, const std::wstring& path,
                                                   const std::wstring& cardName, HRESULT* phr);

HRESULT CreateV4l2Crossbar(const std::wstring& path, const std::wstring& cardName, IBaseFilter** filter);
HRESULT CreateV4l2TvTuner(const std::wstring& path, uint32_t tuner, IBaseFilter** filter);

// The AnalogVideoStandard bits of V4L2 standards.
long AnalogVideoStandards(v4l2_std_id standards);

}  // namespace qmv::platform::capture
