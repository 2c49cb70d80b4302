// winmm's wave-out volume. Only the volume of the default device (a null
// handle, or WAVE_MAPPER) is offered: it is the process's audio session
// volume on the default render endpoint, as waveOut volume is on Windows
// since Vista. Low word: left channel, high word: right, 0 to 0xFFFF each;
// the session keeps the louder channel and the balance set last.
#pragma once

#include "platform/base/types.h"
#include "platform/threads/timeapi.h"

QMV_DECLARE_HANDLE(HWAVEOUT);
#ifndef WAVE_MAPPER
#define WAVE_MAPPER (static_cast<UINT>(-1))
#endif
#define MMSYSERR_ERROR 1
#define MMSYSERR_BADDEVICEID 2
#define MMSYSERR_INVALHANDLE 5
#define MMSYSERR_NODRIVER 6

MMRESULT waveOutGetVolume(HWAVEOUT hwo, LPDWORD pdwVolume);

// Mixers: there is no mixer device here, so every mixer handle is unknown.
QMV_DECLARE_HANDLE(HMIXEROBJ);
QMV_DECLARE_HANDLE(HMIXER);
#define MIXER_OBJECTF_HMIXER 0x80000000L
#define MIXER_SETCONTROLDETAILSF_VALUE 0x00000000L
typedef struct tMIXERCONTROLDETAILS {
  DWORD cbStruct;
  DWORD dwControlID;
  DWORD cChannels;
  union {
    HWND hwndOwner;
    DWORD cMultipleItems;
  };
  DWORD cbDetails;
  LPVOID paDetails;
} MIXERCONTROLDETAILS, *PMIXERCONTROLDETAILS, *LPMIXERCONTROLDETAILS;
MMRESULT mixerSetControlDetails(HMIXEROBJ hmxobj, LPMIXERCONTROLDETAILS pmxcd, DWORD fdwDetails);
MMRESULT waveOutSetVolume(HWAVEOUT hwo, DWORD dwVolume);
