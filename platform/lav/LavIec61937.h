// IEC 61937 bursts of AC-3, E-AC-3, DTS(-HD) and TrueHD frames, made by
// libavformat's S/PDIF muxer, for a decoder that passes a stream on to a
// receiver instead of decoding it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dshow/strmif.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace qmv::lav {

class Iec61937Packer {
 public:
  Iec61937Packer() = default;
  ~Iec61937Packer();
  Iec61937Packer(const Iec61937Packer&) = delete;
  Iec61937Packer& operator=(const Iec61937Packer&) = delete;

  // dtsHdFraming: DTS frames go out whole in the DTS-HD framing at the high
  // rate (a core-only frame too), else only their core in the DTS framing.
  bool Open(const AVCodecParameters* par, bool dtsHdFraming);
  // Packs one coded frame; the bursts it completes are appended to `out`
  // (a burst may need several frames: E-AC-3 and TrueHD gather them).
  bool Pack(const std::uint8_t* data, int size, std::vector<std::uint8_t>& out);

  // The PCM carriage: 16-bit samples at this rate on this many channels.
  int Rate() const { return m_rate; }
  int Channels() const { return m_channels; }
  // The WAVEFORMATEXTENSIBLE subformat (or MEDIASUBTYPE_DOLBY_AC3_SPDIF).
  const GUID& Subtype() const { return *m_subtype; }

 private:
  static int Write(void* opaque, std::uint8_t* buf, int size);

  AVFormatContext* m_ctx = nullptr;
  AVIOContext* m_io = nullptr;
  std::vector<std::uint8_t>* m_sink = nullptr;
  int m_rate = 0, m_channels = 2;
  const GUID* m_subtype = nullptr;
  bool m_headerWritten = false;
};

}  // namespace qmv::lav
