// Real microphones through ALSA: the capture devices of the sound cards,
// listed in the audio input category as "card: device" with the ALSA name
// plughw:CARD,DEVICE, and their filter, whose capture pin offers 16-bit PCM
// in stereo and mono at 48 and 44.1 kHz.
#pragma once

#include <string>
#include <vector>

#include "platform/base/guid.h"
#include "platform/base/types.h"

struct IUnknown;

namespace qmv::platform::capture {

// {5B8E2D47-91C3-4F6A-B0D2-7E3A9C1F4D68}
DEFINE_GUID(CLSID_QmvAlsaMicrophone, 0x5B8E2D47, 0x91C3, 0x4F6A, 0xB0, 0xD2, 0x7E, 0x3A, 0x9C, 0x1F, 0x4D, 0x68);

struct AlsaCaptureDevice {
  std::wstring name;      // the ALSA device name, plughw:CARD,DEVICE
  std::wstring friendly;  // "card name: device name"
};

// The sound cards' devices that capture.
std::vector<AlsaCaptureDevice> ListAlsaCaptureDevices();

HRESULT CreateAlsaMicrophoneObject(IUnknown* outer, REFIID riid, void** ppv);

}  // namespace qmv::platform::capture
