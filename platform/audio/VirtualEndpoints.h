// Virtual audio endpoints: endpoints with chosen formats and behaviour that
// record what they are given, for tests and headless runs.
//
// At first use the layer reads the file named by the environment variable
// QMV_AUDIO_ENDPOINTS or, when it is not set, the user's settings under
// HKEY_CURRENT_USER\Software\QMV\Audio: the file named by the REG_SZ value
// EndpointsFile, or the description itself in the value Endpoints (REG_SZ,
// or REG_MULTI_SZ with one line per string). The description is line based:
// `[endpoint]` starts the description of one endpoint, then `key = value`
// lines follow; `#` and `;` start comments; keys are case-insensitive. Keys:
//
//   id          the endpoint id (required), as IMMDevice::GetId answers it
//   name        friendly name ("Virtual Speakers" when missing)
//   description PKEY_Device_DeviceDesc ("Speakers")
//   adapter     PKEY_DeviceInterface_FriendlyName ("Quor Virtual Audio")
//   adapter_node  the device instance id of the adapter in the device tree
//               (HDAUDIO\FUNC_01&..., USB\VID_...&MI_..): the endpoint's
//               topology connects to it (none: not connected)
//   flow        render (default) or capture
//   default     1: the default endpoint of its flow for every role; or a
//               list of roles (console, multimedia, communications) it is
//               the default of
//   state       active (default), disabled, notpresent or unplugged
//   form_factor a number of EndpointFormFactor (1, speakers, by default)
//   channels    channel count (2 by default)
//   mask        channel mask (the usual mask of the channel count by default)
//   masks       further masks exclusive mode accepts (a list)
//   mix         shared mix format: `<sample type> <rate>`, e.g. `float32 48000`
//   mix_report  how GetMixFormat reports it: extensible (default), plain (a
//               bare WAVEFORMATEX of the same samples) or zero_channels (a
//               driver's broken format with no channels); streams still use
//               the mix format itself
//   exclusive   sample types exclusive mode accepts (a list; empty: none),
//               of float32, pcm16, pcm24, pcm24in32, pcm16in32, pcm32, and the IEC 61937
//               bursts ac3spdif (2 channels at a listed rate), eac3 (2
//               channels at 128, 176.4 or 192 kHz), dtshd (2 or 8 channels
//               at 192 kHz) and mlp (8 channels at 192 kHz)
//   rates       rates exclusive mode accepts (a list; the mix rate by default)
//   period      default device period in 100-ns units (100000)
//   min_period  minimum device period in 100-ns units (30000)
//   clock       realtime (default): consumes one period per period of its own
//               clock on a thread of its own; fast: consumes what it is given
//               at once, as fast as it is fed
//   speed       how fast the real-time clock runs against the system's
//               (1.0 by default; 1.01 plays 1 % fast)
//   wav         path of a WAV file that receives what is played (a relative
//               path is taken from the description file's folder); a stream
//               in another format than the last one starts the file anew
//   record      1 (default): keep what is played in memory for
//               VirtualEndpointRecording; 0: do not
//   align_frames  exclusive buffers must be a multiple of this many frames;
//               Initialize answers AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED otherwise
//   in_use      exclusive: another program holds the endpoint exclusively
//               (exclusive Initialize answers AUDCLNT_E_DEVICE_IN_USE);
//               all: shared Initialize answers it too
//   exclusive_allowed  0: the user forbids exclusive use; exclusive
//               IsFormatSupported and Initialize answer
//               AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED
//   event_driven  0: PKEY_AudioEndpoint_Supports_EventDriven_Mode reads 0
//   invalidate_after  a stream is invalidated (AUDCLNT_E_DEVICE_INVALIDATED)
//               after it has played this many frames; the endpoint stays
//   invalidate_error  device (default): the invalidated stream answers
//               AUDCLNT_E_DEVICE_INVALIDATED; resources: it answers
//               AUDCLNT_E_RESOURCES_INVALIDATED
//   remove_after      the endpoint disappears (state notpresent) after a
//               stream has played this many frames
//   omit        what the endpoint's driver leaves out (a list): name (no
//               PKEY_Device_FriendlyName), form_factor (no
//               PKEY_AudioEndpoint_FormFactor), id (IMMDevice::GetId fails)
//
// Lists are separated by commas or blanks. Shared mode takes the mix format,
// and float at the mix rate in another layout. Shared streams are recorded in
// their own format (the engine's conversion to the mix format is not imitated), with
// the session volume applied; exclusive streams exactly as written. A
// real-time stream that runs dry plays nothing and its clock stands still.
// Capture endpoints are listed but do not stream (Initialize: E_NOTIMPL).
//
// Without any description and without
// a sound card, one virtual render endpoint, "Virtual Speakers" (stereo, 48 kHz
// float mix, real-time clock, nothing recorded), is the default endpoint.
#pragma once

#include <string>
#include <vector>

#include "platform/audio/audioclient.h"
#include "platform/audio/mmdeviceapi.h"

namespace qmv::platform::audio {

// What a virtual endpoint has played: the bytes every stream released, in the
// stream's own format. A stream in another format starts the recording anew.
struct VirtualRecording {
  WAVEFORMATEXTENSIBLE format{};
  std::vector<BYTE> data;
  UINT64 frames = 0;
  // Streams initialised on the endpoint since the recording started.
  UINT32 streams = 0;
};

// Copies the recording of the virtual endpoint `id`; false when there is none.
bool VirtualEndpointRecording(const std::wstring& id, VirtualRecording* recording);
// Empties it.
bool ClearVirtualEndpointRecording(const std::wstring& id);

// Adds endpoints described in the file format above (one or more
// `[endpoint]` sections) and tells the registered notification clients.
// E_INVALIDARG when the text does not parse or names an id already in use.
HRESULT AddVirtualEndpoints(const std::string& description);
// Removes a virtual endpoint (streams on it are invalidated).
HRESULT RemoveVirtualEndpoint(const std::wstring& id);
// Changes the DEVICE_STATE_ of a virtual endpoint (streams are invalidated
// when it leaves the active state).
HRESULT SetVirtualEndpointState(const std::wstring& id, DWORD state);
// Makes an endpoint the default of its flow for every role, or for one.
HRESULT SetDefaultAudioEndpoint(const std::wstring& id);
HRESULT SetDefaultAudioEndpoint(const std::wstring& id, ERole role);

// Adds the ALSA hardware device hw:card,device as a render endpoint, for a
// device that appeared after the endpoints were listed. Its id is
// "{0.0.0.00000000}.{alsa}.hw:<card>,<device>"; a device that cannot be
// opened answers AUDCLNT_E_DEVICE_INVALIDATED (AUDCLNT_E_DEVICE_IN_USE when
// another program holds it).
HRESULT AddAlsaEndpoint(int card, int device);

// Forgets every endpoint and reads the description file (and the machine's
// sound cards) again, as at first use.
void ReloadAudioEndpoints();

}  // namespace qmv::platform::audio
