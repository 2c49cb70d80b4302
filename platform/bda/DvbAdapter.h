// The DVB adapters a tuner filter receives from: a Linux DVB device through
// libdvbv5 (frontend, demux, dvr), or a virtual adapter that plays a
// transport-stream file for each frequency it knows with the signal figures
// its description gives, so that reception runs without a device.
//
// A virtual adapter is described by a text file named by the environment
// variable QMV_VIRTUAL_DVB. Each line is "key=value" pairs separated by
// blanks; '#' starts a comment:
//   name=QMV Virtual DVB-T Tuner
//   frequency=506000 file=mux1.ts strength=80 quality=90 locked=1
//   frequency=514000 file=mux2.ts strength=60 quality=70
// A "name" line names the tuner (the device's friendly name). A "frequency"
// line (kHz) gives the file played while that frequency is tuned (a relative
// path is taken from the description's folder), its strength, quality (0 to
// 100), whether it is present (default 1) and locked (default 1), and
// "pace=0" to deliver the file as fast as it is read rather than at the rate
// its clock references give. The file plays from its start at each tuning and
// starts again at its end. Another frequency has no signal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/types.h"

namespace qmv::platform::bda {

struct DvbSignal {
  bool present = false;
  bool locked = false;
  LONG strength = 0;
  LONG quality = 0;
};

class DvbAdapter {
 public:
  virtual ~DvbAdapter() = default;
  // Tunes a frequency (kHz), bandwidth (kHz) and symbol rate (kilosymbols
  // per second; 0 = not used).
  virtual HRESULT Tune(ULONG frequency, ULONG bandwidth, ULONG symbolRate) = 0;
  virtual DvbSignal Signal() = 0;
  // Up to `size` bytes of the tuned multiplex, whole 188-byte packets;
  // waits at most `waitMs` for them and returns 0 when none came.
  virtual size_t Read(BYTE* buffer, size_t size, DWORD waitMs) = 0;
  // True once after the stream started again from its beginning (a
  // virtual adapter's file looping): what follows is a new stream.
  virtual bool TakeRestart() { return false; }
};

struct DvbAdapterInfo {
  std::wstring name;  // friendly name
  std::wstring path;  // "virtual:<description file>" or "/dev/dvb/adapterN"
};

// The virtual adapter (when QMV_VIRTUAL_DVB names a description) and the
// adapters under /dev/dvb that have a frontend.
std::vector<DvbAdapterInfo> ListDvbAdapters();

// Opens the adapter of a path ListDvbAdapters gave; null when it cannot be
// opened (`hr` says why).
std::unique_ptr<DvbAdapter> OpenDvbAdapter(const std::wstring& path, HRESULT& hr);

// A virtual adapter's description, read from text (for the tests and the
// device list).
struct VirtualFrequency {
  ULONG frequency = 0;
  std::string file;
  LONG strength = 0;
  LONG quality = 0;
  bool present = true;
  bool locked = true;
  bool paced = true;
};
struct VirtualDescription {
  std::wstring name = L"QMV Virtual DVB-T Tuner";
  std::vector<VirtualFrequency> frequencies;
};
bool ReadVirtualDescription(const std::string& path, VirtualDescription& out);

}  // namespace qmv::platform::bda
