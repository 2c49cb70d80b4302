// Audio sessions: the session manager an endpoint activates, through which a
// program reaches the volume of its session.
#pragma once

#include "platform/audio/audioclient.h"

// Session control (events, display name, grouping) is not provided; the
// declaration lets callers name the type.
struct IAudioSessionControl;

DECLARE_INTERFACE_IID_(IAudioSessionManager, IUnknown, "BFA971F1-4D5E-40BB-935E-967039BFBEE4") {
  STDMETHOD(GetAudioSessionControl)
  (LPCGUID AudioSessionGuid, DWORD StreamFlags, IAudioSessionControl * *SessionControl) PURE;
  STDMETHOD(GetSimpleAudioVolume)(LPCGUID AudioSessionGuid, DWORD StreamFlags, ISimpleAudioVolume * *AudioVolume) PURE;

 protected:
  ~IAudioSessionManager() = default;
};

DEFINE_GUID(IID_IAudioSessionManager, 0xBFA971F1, 0x4D5E, 0x40BB, 0x93, 0x5E, 0x96, 0x70, 0x39, 0xBF, 0xBE, 0xE4);
