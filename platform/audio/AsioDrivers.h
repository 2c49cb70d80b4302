// The layer's ASIO drivers (the interface is in asio.h).
//
// A real driver stands for each ALSA playback hardware device (hw:CARD,DEV):
// it opens the device exclusively with no plugin in between, offers only the
// device's own rates, and one sample type for all its outputs, the first of
// S32_LE, S24_3LE, S24_LE (as ASIOSTInt32LSB24), S16_LE, FLOAT_LE and their
// big-endian forms that the device takes, so what the host puts in a buffer
// reaches the device bit for bit. Where ALSA offers DSD_U8 the driver plays
// DSD natively (ASIOSTDSDInt8MSB1). When the device goes away during playback
// it sends the host a reset request. Its class identifier is derived from the
// card's id and the device number, so it is the same in every process.
//
// Virtual drivers are described like the virtual audio endpoints: the file
// named by QMV_ASIO_DRIVERS or, when it is not set, the file named by the
// REG_SZ value AsioDriversFile under HKEY_CURRENT_USER\Software\QMV\Audio, or
// the description itself in its value AsioDrivers (REG_SZ or REG_MULTI_SZ). `[driver]`
// starts one driver; `key = value` lines follow, `#` and `;` start comments,
// lists are separated by commas or blanks. Keys:
//
//   name        the driver name (required): its key under SOFTWARE\ASIO and
//               what getDriverName answers (at most 31 characters)
//   clsid       its class identifier ("{...}"; derived from the name when missing)
//   description the listing's "Description" (the name by default)
//   outputs     output channels (2); inputs: input channels (0)
//   types       the sample type of each output, one for all or one per output:
//               int16lsb, int24lsb, int32lsb, float32lsb, float64lsb,
//               int32lsb16, int32lsb18, int32lsb20, int32lsb24 and the same
//               with msb (int32lsb by default)
//   rates       PCM rates it runs at (44100, 48000, 88200, 96000, 176400, 192000)
//   dsd         native DSD: none (default), msb or lsb (the bit order of its
//               ASIOSTDSDInt8MSB1 or ASIOSTDSDInt8LSB1 outputs)
//   dsd_rates   DSD bit rates (2822400, 5644800, 11289600, 22579200)
//   buffer      minimum, maximum, preferred and granularity of the buffer
//               size in samples (64 4096 512 -1)
//   latency     input and output latency in samples (0 and the preferred
//               buffer size)
//   clock       realtime (default): one buffer switch per buffer duration;
//               fast: switches follow one another at once
//   rate        the rate it runs at before the host sets one (the first of rates)
//   output_ready  0: outputReady answers ASE_NotPresent
//   rate_change_after  N [rate]: after N buffer switches the driver's rate
//               changes (to `rate`, or the next of `rates`) and it calls
//               sampleRateDidChange
//   reset_after N: after N buffer switches it asks the host for a reset
//               (kAsioResetRequest) and stops switching
//   refuse      what it refuses, a list of: init (init answers false),
//               can_rate, set_rate, get_rate (reads back another rate),
//               channels, channel_info, buffer_size, create_buffers,
//               half_buffer (createBuffers leaves the second half of the last
//               channel unset), start, stop, latencies, io_format (future's
//               io-format selectors answer ASE_NotPresent), dsd (native DSD is
//               refused while PCM works), output_ready
//   record      1 (default): keep what every half-buffer carried for
//               VirtualAsioRecording; 0: do not
//
// The drivers are listed when first needed: when a class identifier nobody
// else answers is asked of COM, or by ListAsioDrivers. Listing registers their
// classes in the process and writes HKEY_LOCAL_MACHINE\SOFTWARE\ASIO\<name>
// ("CLSID", "Description") for each, removing the entries of drivers the
// layer listed before and no longer has.
#pragma once

#include <string>
#include <vector>

#include "platform/audio/asio.h"

namespace qmv::platform::audio {

struct AsioDriverInfo {
  std::wstring name;
  CLSID clsid{};
  std::wstring description;
};

// The drivers of the process, listing them first when needed.
std::vector<AsioDriverInfo> ListAsioDrivers();
// Forgets the list and lists the drivers again (description and sound cards).
void ReloadAsioDrivers();
// Adds drivers described in the format above; E_INVALIDARG when the text does
// not parse or a name or class identifier is already in use.
HRESULT AddVirtualAsioDrivers(const std::string& description);
// Adds the driver of the ALSA device hw:card,device, for a device that came
// after the list was made (named "ALSA hw:<card>,<device>").
HRESULT AddAlsaAsioDriver(int card, int device, AsioDriverInfo* info = nullptr);

// What a virtual driver has done since it was listed.
struct VirtualAsioState {
  ASIOIoFormatType ioFormat = kASIOPCMFormat;
  ASIOSampleRate rate = 0;
  bool initialised = false;
  bool buffersCreated = false;
  bool started = false;
  LONG bufferSize = 0;
  LONG channels = 0;          // channels of the last createBuffers
  std::vector<LONG> outputs;  // their driver channel numbers
  UINT64 switches = 0;        // buffer switches served since the list was made
};
bool VirtualAsioDriverState(const std::wstring& name, VirtualAsioState* state);

// What the half-buffers of each output carried, in order, since the
// recording was cleared: the bytes exactly as the host wrote them. Outputs
// without buffers record nothing.
struct VirtualAsioRecording {
  std::vector<std::vector<BYTE>> outputs;  // indexed by output channel number
  UINT64 halves = 0;                       // half-buffers played
};
bool VirtualAsioDriverRecording(const std::wstring& name, VirtualAsioRecording* recording);
bool ClearVirtualAsioDriverRecording(const std::wstring& name);

}  // namespace qmv::platform::audio
