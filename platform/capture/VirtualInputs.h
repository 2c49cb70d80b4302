// The inputs of the virtual devices, as a capture card has them: a camera
// described with video inputs gets an analogue video input pin behind which
// the capture graph builder finds its crossbar (the inputs and their sound,
// routed to the camera's decoder) and, with a tuner input, the TV tuner in
// front of the crossbar; a microphone described with lines gets one input
// pin per line, each with its input mixer switch (one line on at a time).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/capture/VirtualDevices.h"
#include "platform/dshow/baseclasses/amfilter.h"
#include "platform/dshow/captureif.h"

namespace qmv::platform::capture {

// What an unconnected device input pin knows of the filter in front of it:
// the capture graph builder adds that filter and connects its first output
// pin to this pin, as Windows' builder does with a card's kernel-streaming
// neighbours.
DECLARE_INTERFACE_IID_(IQmvUpstreamDevice, IUnknown, "6C1B9A52-4E7D-4F0B-9A63-2E8D51C0A710") {
  // The filter to add (with a reference) and the name it takes in the graph.
  STDMETHOD(CreateUpstreamFilter)(IBaseFilter * *filter, std::wstring * name) PURE;

 protected:
  ~IQmvUpstreamDevice() = default;
};

// The camera's "Analog Video In": its crossbar is made from the description.
std::unique_ptr<CBasePin> MakeAnalogVideoInput(CBaseFilter* owner, CCritSec* lock, const CameraDescription& description,
                                               HRESULT* phr);

// The microphone's line pins; the first line is on.
std::vector<std::unique_ptr<CBasePin>> MakeMixerLines(CBaseFilter* owner, CCritSec* lock,
                                                      const std::vector<std::wstring>& lines, HRESULT* phr);

// A crossbar and a TV tuner made directly (tests).
HRESULT CreateVirtualCrossbar(const CameraDescription& camera, IBaseFilter** filter);
HRESULT CreateVirtualTvTuner(const CameraDescription& camera, IBaseFilter** filter);

// The picture frequency of an NTSC broadcast channel (2 to 69), in hertz; 0
// for another channel.
long BroadcastVideoFrequency(long channel);

}  // namespace qmv::platform::capture
