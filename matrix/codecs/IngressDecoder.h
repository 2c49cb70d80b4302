// The matrix sources' front end for compressed audio: one packet in, whole
// interleaved little-endian PCM frames out. Every operation answers true, or
// false with a short English error text; nothing throws out of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "matrix/codecs/AlacDecoder.h"

namespace quormatrix {

enum class IngressCodec : int { Flac = 0, Alac = 1 };

struct IngressStreamInfo {
  std::uint32_t sampleRate = 0;
  std::uint32_t channels = 0;
  std::uint32_t bitsPerSample = 0;
  std::uint32_t containerBits = 0;  // 16, 24 or 32: the byte width each sample is delivered in
  std::uint32_t channelMask = 0;    // WAVEFORMATEXTENSIBLE speaker bits
  std::uint32_t largestBlock = 0;   // FLAC: STREAMINFO maximum block size; ALAC: samples per frame
};

// Keeps the bytes of an incomplete frame between calls and hands out whole frames.
class PcmFrameAssembler {
 public:
  PcmFrameAssembler(std::uint32_t sampleRate, std::uint32_t channels, std::uint32_t bits)
      : m_sampleRate(sampleRate), m_channels(channels), m_bits(bits) {}

  // Appends `size` bytes and replaces `out` with every whole frame now available.
  bool Append(const std::uint8_t* bytes, std::size_t size, std::vector<std::uint8_t>& out, std::string& error);
  // The same for the bytes held by `bytes`, which are moved rather than
  // copied when they are whole frames and nothing is kept from before; `bytes`
  // is left with a buffer to reuse.
  bool Take(std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& out, std::string& error);
  void Reset() { m_carry.clear(); }

  std::size_t FrameBytes() const { return static_cast<std::size_t>(m_bits / 8) * m_channels; }
  std::size_t CarriedBytes() const { return m_carry.size(); }
  std::uint64_t FramesHandedOut() const { return m_framesOut; }
  std::uint32_t SampleRate() const { return m_sampleRate; }

 private:
  std::uint32_t m_sampleRate;
  std::uint32_t m_channels;
  std::uint32_t m_bits;
  std::vector<std::uint8_t> m_carry;
  std::uint64_t m_framesOut = 0;
};

// FLAC frames decoded by libFLAC: every packet must hold exactly one frame.
class FlacPacketDecoder {
 public:
  bool Open(const std::uint8_t* bytes, std::size_t size, IngressStreamInfo& info, std::string& error);
  bool DecodePacket(const std::uint8_t* packet, std::size_t size, std::vector<std::uint8_t>& out,
                    std::uint32_t& samples, std::string& error);

  // Fills `buffer` with the bytes from `offset` on and gives how many it
  // filled; 0 at the end of the bytes.
  using ByteReader = std::function<std::size_t(std::uint64_t offset, std::uint8_t* buffer, std::size_t size)>;
  // Where the frame at the start of a longer run of bytes ends: libFLAC
  // decodes that one frame, with the checks of DecodePacket, and tells the
  // byte after it. False when no whole, valid frame starts there.
  bool MeasureFrame(const ByteReader& read, std::uint64_t& length, std::uint32_t& samples);

 private:
  friend struct FlacCallbacks;
  bool m_open = false;
  IngressStreamInfo m_info;
  std::uint8_t m_header[42] = {};
  // The per-packet stream: the synthetic header, then the packet (in memory,
  // or through a reader when a frame is measured).
  const std::uint8_t* m_packet = nullptr;
  std::size_t m_packetSize = 0;
  const ByteReader* m_reader = nullptr;
  std::uint64_t m_readPosition = 0;
  std::vector<std::uint8_t>* m_output = nullptr;
  std::uint32_t m_delivered = 0;
  bool m_failed = false;
};

// ALAC frames decoded by AlacDecoder and reordered into WAVE channel order.
class AlacPacketDecoder {
 public:
  bool Open(const std::uint8_t* bytes, std::size_t size, IngressStreamInfo& info, std::string& error);
  bool DecodePacket(const std::uint8_t* packet, std::size_t size, std::vector<std::uint8_t>& out,
                    std::uint32_t& samples, std::string& error);

 private:
  bool m_open = false;
  AlacDecoder m_decoder;
  IngressStreamInfo m_info;
  std::vector<std::uint8_t> m_decoded;
};

class IngressDecoder {
 public:
  bool Open(int codecKind, const std::uint8_t* config, std::size_t size, std::string& error);
  bool DecodePacket(const std::uint8_t* packet, std::size_t size, std::vector<std::uint8_t>& pcm,
                    std::uint32_t& frames, std::string& error);
  void Reset();
  void Close();

  bool IsOpen() const { return m_assembler != nullptr; }
  const IngressStreamInfo& Info() const { return m_info; }

 private:
  int m_codec = -1;
  IngressStreamInfo m_info;
  std::unique_ptr<FlacPacketDecoder> m_flac;
  std::unique_ptr<AlacPacketDecoder> m_alac;
  std::unique_ptr<PcmFrameAssembler> m_assembler;
  std::vector<std::uint8_t> m_scratch;
};

}  // namespace quormatrix
