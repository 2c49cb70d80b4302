/*
 * Turns single FLAC or ALAC packets into interleaved little-endian PCM. IngressDecoder chooses the
 * codec, narrows the accepted formats and passes each decoded packet through a PcmFrameAssembler,
 * which guards the frame alignment. FlacPacketDecoder drives libFLAC through the FlacCallbacks
 * functions, which see the work only through the decoder's member fields, so those fields are set
 * before libFLAC runs. AlacPacketDecoder decodes into a buffer of its own and then reorders the
 * channels. In each decoder Open has to succeed before packets are accepted, and a failed Open
 * leaves it closed.
 */
#include "matrix/codecs/IngressDecoder.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace quormatrix {
namespace {

constexpr std::size_t kMaxConfigBytes = 1048576;
constexpr std::size_t kMaxPacketBytes = 16777216;
// Limits the new bytes of one call, not the carried ones. A decoded block stays far below it:
// 65535 FLAC samples of 8 channels in 4 bytes are 2097120 bytes.
constexpr std::size_t kMaxPcmChunk = 67108864;

// Indexed by channel count; entry 0 only keeps the index direct, as both Open methods let through
// 1 to 8 channels. The two tables differ where the codecs lay out speakers differently: four
// channels are front and back pairs in FLAC (0x33), but left, right, centre and back centre in
// ALAC (0x107).
constexpr std::uint32_t kFlacMasks[9] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x70F, 0x63F};
constexpr std::uint32_t kAlacMasks[9] = {0, 0x4, 0x3, 0x7, 0x107, 0x37, 0x3F, 0x13F, 0x63F};

// Decoded ALAC channel j of an n-channel frame goes to WAVE slot kAlacToWave[n][j].
constexpr std::uint8_t kAlacToWave[9][8] = {
    {},
    {0},
    {0, 1},
    {2, 0, 1},
    {2, 0, 1, 3},
    {2, 0, 1, 3, 4},
    {2, 0, 1, 4, 5, 3},
    {2, 0, 1, 4, 5, 6, 3},
    {2, 6, 7, 0, 1, 4, 5, 3},
};

}  // namespace

// ---------------------------------------------------------------------------
// PcmFrameAssembler

bool PcmFrameAssembler::Append(const std::uint8_t* bytes, std::size_t size, std::vector<std::uint8_t>& out,
                               std::string& error) {
  // Cleared before the checks, so a refused call hands out nothing; the carried bytes stay as they
  // were.
  out.clear();
  if (!bytes && size != 0) {
    error = "null PCM buffer";
    return false;
  }
  if (size > kMaxPcmChunk) {
    error = "PCM chunk too large";
    return false;
  }
  const std::size_t frameBytes = FrameBytes();
  // A sample size under 8 bits or zero channels gives a frame of 0 bytes. Leaving here keeps the
  // modulo below from dividing by zero; the input is dropped and the call still succeeds.
  if (frameBytes == 0) return true;
  const std::size_t total = m_carry.size() + size;
  // Rounds down to whole frames. With 6-byte frames, 2 carried bytes and 11 new ones, total is 13,
  // whole is 12 and 1 byte is carried on.
  const std::size_t whole = total - total % frameBytes;
  out.reserve(whole);
  // Without a carry, total equals size, so whole never exceeds the input and both parts can be
  // copied straight from it.
  if (m_carry.empty()) {
    out.assign(bytes, bytes + whole);
    m_carry.assign(bytes + whole, bytes + size);
  } else {
    // A frame may begin in the carry and end in the new bytes, so both are joined first. The
    // separate buffer also lets m_carry be overwritten while its old bytes are still needed for
    // the output.
    std::vector<std::uint8_t> joined;
    joined.reserve(total);
    joined.insert(joined.end(), m_carry.begin(), m_carry.end());
    if (size) joined.insert(joined.end(), bytes, bytes + size);
    out.assign(joined.begin(), joined.begin() + static_cast<std::ptrdiff_t>(whole));
    m_carry.assign(joined.begin() + static_cast<std::ptrdiff_t>(whole), joined.end());
  }
  // Counts over the life of the object; Reset clears the carry but not this total.
  m_framesOut += whole / frameBytes;
  return true;
}

bool PcmFrameAssembler::Take(std::vector<std::uint8_t>& bytes, std::vector<std::uint8_t>& out, std::string& error) {
  const std::size_t frameBytes = FrameBytes();
  // Swapping is right only if no earlier bytes must come first and no tail is left over.
  // Everything else, the oversized case with its error text included, goes through Append, which
  // leaves the source vector unchanged.
  if (!m_carry.empty() || frameBytes == 0 || bytes.size() % frameBytes != 0 || bytes.size() > kMaxPcmChunk)
    return Append(bytes.data(), bytes.size(), out, error);
  // The source vector receives whatever the output vector held, so a caller must note its size
  // beforehand and treat its contents as gone.
  out.swap(bytes);
  m_framesOut += out.size() / frameBytes;
  return true;
}

// ---------------------------------------------------------------------------
// FlacPacketDecoder

struct FlacCallbacks {
  // Presents the 42-byte header and the packet to libFLAC as one continuous stream, with
  // m_readPosition counting across both. When a reader is set, the bytes after the header come
  // from it instead.
  static FLAC__StreamDecoderReadStatus Read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                            void* context) {
    auto* self = static_cast<FlacPacketDecoder*>(context);
    if (*bytes == 0) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    if (self->m_reader) return ReadThroughReader(self, buffer, bytes);
    const std::size_t total = sizeof(self->m_header) + self->m_packetSize;
    if (self->m_readPosition >= total) {
      *bytes = 0;
      return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    std::size_t copied = 0;
    // One request may span the seam. At position 40 with 100 bytes wanted and a 500-byte packet,
    // the first pass copies the last 2 header bytes and the second copies 98 bytes from the
    // packet's start.
    while (copied < *bytes && self->m_readPosition < total) {
      const std::size_t pos = self->m_readPosition;
      std::size_t n;
      if (pos < sizeof(self->m_header)) {
        n = std::min(*bytes - copied, sizeof(self->m_header) - pos);
        std::memcpy(buffer + copied, self->m_header + pos, n);
      } else {
        n = std::min(*bytes - copied, total - pos);
        std::memcpy(buffer + copied, self->m_packet + (pos - sizeof(self->m_header)), n);
      }
      copied += n;
      self->m_readPosition += n;
    }
    *bytes = copied;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
  }

  // Serves either header bytes or reader bytes in one call, never both. A short count at the seam
  // is fine, since libFLAC simply asks again. The reader's offsets start at the frame, hence the
  // header length is subtracted.
  static FLAC__StreamDecoderReadStatus ReadThroughReader(FlacPacketDecoder* self, FLAC__byte buffer[], size_t* bytes) {
    std::size_t copied = 0;
    const std::uint64_t headerBytes = sizeof(self->m_header);
    if (self->m_readPosition < headerBytes) {
      copied = static_cast<std::size_t>(std::min<std::uint64_t>(*bytes, headerBytes - self->m_readPosition));
      std::memcpy(buffer, self->m_header + self->m_readPosition, copied);
    } else {
      copied = (*self->m_reader)(self->m_readPosition - headerBytes, buffer, *bytes);
    }
    self->m_readPosition += copied;
    *bytes = copied;
    // Read has already refused empty requests, so the header branch copies at least one byte; zero
    // can only come from the reader and means its bytes have ended.
    return copied ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }

  // libFLAC needs this callback to answer FLAC__stream_decoder_get_decode_position. The offset
  // includes the synthetic header, which MeasureFrame takes off again.
  static FLAC__StreamDecoderTellStatus Tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* context) {
    *offset = static_cast<FlacPacketDecoder*>(context)->m_readPosition;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
  }

  // Accepts one frame that agrees with the opened STREAMINFO and writes it to m_output as
  // interleaved bytes. A second frame finds m_delivered already set and fails the whole packet, as
  // does any difference in channels, depth or rate.
  static FLAC__StreamDecoderWriteStatus Write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                              const FLAC__int32* const buffer[], void* context) {
    auto* self = static_cast<FlacPacketDecoder*>(context);
    const IngressStreamInfo& info = self->m_info;
    const std::uint32_t blockSize = frame->header.blocksize;
    if (self->m_delivered != 0 || blockSize == 0 || blockSize > info.largestBlock ||
        frame->header.channels != info.channels || frame->header.bits_per_sample != info.bitsPerSample ||
        frame->header.sample_rate != info.sampleRate) {
      self->m_failed = true;
      return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    const unsigned channels = info.channels;
    const unsigned bytesPer = info.containerBits / 8;
    // Samples are left-justified in their container: a 20-bit sample in 24 bits moves up by 4, so
    // the value 1 is stored as 0x10. The shifts below work on unsigned copies, which keeps the bit
    // pattern of negative samples: a 12-bit -1 in 16 bits becomes the bytes F0 FF.
    const unsigned shift = info.containerBits - info.bitsPerSample;
    std::vector<std::uint8_t>& out = *self->m_output;
    out.resize(static_cast<std::size_t>(blockSize) * channels * bytesPer);
    std::uint8_t* dst = out.data();
    // A shortcut for 16-bit stereo containers; it must yield the same bytes as the general loop
    // below.
    if (channels == 2 && bytesPer == 2) {
      const FLAC__int32* l = buffer[0];
      const FLAC__int32* r = buffer[1];
      for (std::uint32_t i = 0; i < blockSize; ++i, dst += 4) {
        const std::uint32_t a = static_cast<std::uint32_t>(l[i]) << shift;
        const std::uint32_t b = static_cast<std::uint32_t>(r[i]) << shift;
        dst[0] = static_cast<std::uint8_t>(a);
        dst[1] = static_cast<std::uint8_t>(a >> 8);
        dst[2] = static_cast<std::uint8_t>(b);
        dst[3] = static_cast<std::uint8_t>(b >> 8);
      }
    } else {
      for (std::uint32_t i = 0; i < blockSize; ++i) {
        for (unsigned c = 0; c < channels; ++c) {
          const std::uint32_t v = static_cast<std::uint32_t>(buffer[c][i]) << shift;
          // Lowest byte first: 0x123456 in a 24-bit container is written as 56 34 12.
          for (unsigned b = 0; b < bytesPer; ++b) *dst++ = static_cast<std::uint8_t>(v >> (8 * b));
        }
      }
    }
    // Set once the output is filled; it serves both as the sample count and as the mark that a
    // frame has arrived.
    self->m_delivered = blockSize;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
  }

  // libFLAC can resynchronise and go on after reporting lost sync or a checksum mismatch, so its
  // process call may still succeed. The flag is what makes the packet fail.
  static void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* context) {
    static_cast<FlacPacketDecoder*>(context)->m_failed = true;
  }
};

// Takes either a bare 34-byte STREAMINFO or one preceded by the stream marker and its block
// header, 42 bytes or more; other lengths are refused. From it come the stream info and the header
// that is replayed before every frame.
bool FlacPacketDecoder::Open(const std::uint8_t* bytes, std::size_t size, IngressStreamInfo& info,
                             std::string& error) {
  m_open = false;
  if (!bytes) {
    error = "Missing FLAC STREAMINFO";
    return false;
  }
  const std::uint8_t* streamInfo;
  if (size >= 42) {
    if (std::memcmp(bytes, "fLaC", 4) != 0) {
      error = "FLAC requires 34-byte STREAMINFO";
      return false;
    }
    // The mask drops the last-block flag, so the block may or may not be followed by more
    // metadata. What remains must be type 0 with a length of 0x22, that is 34 bytes.
    if ((bytes[4] & 0x7F) != 0 || bytes[5] != 0 || bytes[6] != 0 || bytes[7] != 0x22) {
      error = "Invalid FLAC STREAMINFO block";
      return false;
    }
    streamInfo = bytes + 8;
  } else if (size == 34) {
    streamInfo = bytes;
  } else {
    error = "FLAC requires 34-byte STREAMINFO";
    return false;
  }

  const std::uint32_t minBlock = (streamInfo[0] << 8) | streamInfo[1];
  const std::uint32_t maxBlock = (streamInfo[2] << 8) | streamInfo[3];
  // The fields are big-endian and not byte-aligned. For 44100 Hz 16-bit stereo, bytes 10 to 13 are
  // 0A C4 42 F0: the rate is 0xA000 + 0xC40 + 4 = 44100, the three channel bits hold 1 for 2
  // channels, and the five depth bits hold 15 for 16 bits.
  const std::uint32_t rate = (std::uint32_t(streamInfo[10]) << 12) | (streamInfo[11] << 4) | (streamInfo[12] >> 4);
  const std::uint32_t channels = ((streamInfo[12] >> 1) & 7) + 1;
  const std::uint32_t bits = (((streamInfo[12] & 1) << 4) | (streamInfo[13] >> 4)) + 1;
  if (minBlock < 16 || maxBlock < minBlock || rate < 1 || rate > 768000 || bits < 4) {
    error = "Unsupported FLAC STREAMINFO";
    return false;
  }

  m_info = {};
  m_info.sampleRate = rate;
  m_info.channels = channels;
  m_info.bitsPerSample = bits;
  // Rounds the depth up to the next container: 12 bits go into 16, 20 into 24. The five-bit field
  // cannot exceed 32, so the last case always fits.
  m_info.containerBits = bits <= 16 ? 16 : bits <= 24 ? 24 : 32;
  m_info.channelMask = kFlacMasks[channels];
  m_info.largestBlock = maxBlock;

  std::memcpy(m_header, "fLaC", 4);
  // Type 0 with the last-block flag set, whatever the configuration said, because the frame
  // follows directly and libFLAC must not look for another metadata block.
  m_header[4] = 0x80;
  m_header[5] = 0x00;
  m_header[6] = 0x00;
  m_header[7] = 0x22;
  std::memcpy(m_header + 8, streamInfo, 34);
  std::memset(m_header + 8 + 18, 0, 16);  // the MD5 signature is not checked per packet
  m_open = true;
  info = m_info;
  return true;
}

// Decodes with a fresh libFLAC decoder each time, so no decoder state passes from one packet to
// the next and a failed packet does not affect later ones.
bool FlacPacketDecoder::DecodePacket(const std::uint8_t* packet, std::size_t size, std::vector<std::uint8_t>& out,
                                     std::uint32_t& samples, std::string& error) {
  out.clear();
  samples = 0;
  // FF F8 and FF F9 are the frame sync code with fixed and variable block size. The size test
  // comes first so that both bytes exist when they are read.
  if (!m_open || !packet || size < 2 || size > kMaxPacketBytes || packet[0] != 0xFF ||
      (packet[1] != 0xF8 && packet[1] != 0xF9)) {
    error = "Invalid FLAC frame packet";
    return false;
  }
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  if (!decoder) {
    error = "FLAC decoder allocation failed";
    return false;
  }
  // The callbacks read these fields, so all are set before libFLAC can call back. Packet and
  // output are borrowed from the caller for this call alone.
  m_packet = packet;
  m_packetSize = size;
  m_readPosition = 0;
  m_output = &out;
  m_delivered = 0;
  m_failed = false;

  const FLAC__StreamDecoderInitStatus init = FLAC__stream_decoder_init_stream(
      decoder, &FlacCallbacks::Read, nullptr, nullptr, nullptr, nullptr, &FlacCallbacks::Write, nullptr,
      &FlacCallbacks::Error, this);
  bool processed = false;
  // Runs to the end of the stream rather than stopping after one frame, so that a second frame in
  // the packet reaches Write and is refused.
  if (init == FLAC__STREAM_DECODER_INIT_STATUS_OK) processed = FLAC__stream_decoder_process_until_end_of_stream(decoder);
  FLAC__stream_decoder_finish(decoder);
  FLAC__stream_decoder_delete(decoder);
  m_packet = nullptr;
  m_output = nullptr;

  // A cut-off packet can end without any frame being delivered, which only m_delivered shows. The
  // output is cleared because Write may have filled it before a later failure.
  if (init != FLAC__STREAM_DECODER_INIT_STATUS_OK || !processed || m_failed || m_delivered == 0) {
    out.clear();
    error = "Invalid, incomplete, corrupt, or multiple FLAC frames in packet";
    return false;
  }
  samples = m_delivered;
  return true;
}

bool FlacPacketDecoder::MeasureFrame(const ByteReader& read, std::uint64_t& length, std::uint32_t& samples) {
  length = 0;
  samples = 0;
  if (!m_open) return false;
  FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
  if (!decoder) return false;
  std::vector<std::uint8_t> scratch;
  // A set reader is what switches Read away from the in-memory packet. It points at the caller's
  // object, so it must be cleared before returning; otherwise the next DecodePacket would read
  // through it.
  m_reader = &read;
  m_readPosition = 0;
  // The PCM is thrown away, but Write needs somewhere to put it.
  m_output = &scratch;
  m_delivered = 0;
  m_failed = false;
  // Metadata first, then exactly one frame: the decoder stops right after it,
  // and its position (what it read less what it holds unread) is the frame's end.
  bool ok = FLAC__stream_decoder_init_stream(decoder, &FlacCallbacks::Read, nullptr, &FlacCallbacks::Tell, nullptr,
                                             nullptr, &FlacCallbacks::Write, nullptr, &FlacCallbacks::Error,
                                             this) == FLAC__STREAM_DECODER_INIT_STATUS_OK &&
            FLAC__stream_decoder_process_until_end_of_metadata(decoder) && FLAC__stream_decoder_process_single(decoder);
  FLAC__uint64 position = 0;
  // The position has to be asked for before finish resets the decoder. It counts the synthetic
  // header: a position of 4138 means a frame of 4138 - 42 = 4096 bytes.
  ok = ok && !m_failed && m_delivered != 0 && FLAC__stream_decoder_get_decode_position(decoder, &position) &&
       position > sizeof(m_header);
  FLAC__stream_decoder_finish(decoder);
  FLAC__stream_decoder_delete(decoder);
  m_reader = nullptr;
  m_output = nullptr;
  if (!ok) return false;
  length = position - sizeof(m_header);
  samples = m_delivered;
  return true;
}

// ---------------------------------------------------------------------------
// AlacPacketDecoder

bool AlacPacketDecoder::Open(const std::uint8_t* bytes, std::size_t size, IngressStreamInfo& info,
                             std::string& error) {
  m_open = false;
  if (!bytes) {
    error = "Missing ALAC configuration";
    return false;
  }
  if (size < 12) {
    error = "Truncated ALAC configuration";
    return false;
  }
  const std::uint8_t* p = bytes;
  std::size_t remaining = size;
  // Steps over a 12-byte wrapper if its type stands at offset 4. An absent wrapper is no error;
  // false means that one was named but cut short. The order is fixed, frma before alac, so a
  // 48-byte configuration with both leaves the 24 bytes that are parsed.
  auto skipAtom = [&](const char* type) {
    if (remaining >= 8 && std::memcmp(p + 4, type, 4) == 0) {
      if (remaining < 12) return false;
      p += 12;
      remaining -= 12;
    }
    return true;
  };
  if (!skipAtom("frma") || !skipAtom("alac") || remaining < 24) {
    error = "Truncated ALAC configuration";
    return false;
  }
  AlacSpecificConfig config;
  ParseAlacSpecificConfig(p, remaining, config);
  const bool depthOk = config.bitDepth == 16 || config.bitDepth == 20 || config.bitDepth == 24 || config.bitDepth == 32;
  // These ranges also bound the decode buffer below, at most 65536 samples of 8 channels in 4
  // bytes, and keep the channel count within the tables.
  if (config.frameLength < 1 || config.frameLength > 65536 || config.compatibleVersion != 0 || !depthOk ||
      config.kb > 31 || config.numChannels < 1 || config.numChannels > 8 || config.sampleRate < 8000 ||
      config.sampleRate > 768000) {
    error = "Unsupported ALAC configuration";
    return false;
  }
  if (m_decoder.Init(p, remaining) != AlacDecoder::kOk) {
    error = "ALAC decoder initialization failed";
    return false;
  }
  m_info = {};
  m_info.sampleRate = config.sampleRate;
  m_info.channels = config.numChannels;
  m_info.bitsPerSample = config.bitDepth;
  // Only 20-bit samples need a wider container; the other depths fill theirs exactly.
  m_info.containerBits = config.bitDepth == 20 ? 24 : config.bitDepth;
  m_info.channelMask = kAlacMasks[config.numChannels];
  m_info.largestBlock = config.frameLength;
  // Allocated once for the largest frame and reused by every packet. The exception is turned into
  // an error text because callers expect a false result, and m_open is set only after it.
  try {
    m_decoded.assign(static_cast<std::size_t>(config.frameLength) * config.numChannels * (m_info.containerBits / 8), 0);
  } catch (const std::bad_alloc&) {
    error = "ALAC decoder initialization failed";
    return false;
  }
  m_open = true;
  info = m_info;
  return true;
}

bool AlacPacketDecoder::DecodePacket(const std::uint8_t* packet, std::size_t size, std::vector<std::uint8_t>& out,
                                     std::uint32_t& samples, std::string& error) {
  out.clear();
  samples = 0;
  if (!m_open || !packet || size < 3 || size > kMaxPacketBytes) {
    error = "Invalid ALAC packet or decoder state";
    return false;
  }
  // The reader is bounded by the packet itself, so a frame that claims more bits
  // than the packet holds fails as an overrun.
  AlacBitReader reader(packet, size);
  std::uint32_t decodedSamples = 0;
  // The largest block is passed as the sample limit, which matches the size m_decoded was given in
  // Open.
  const int status =
      m_decoder.Decode(reader, m_decoded.data(), m_info.largestBlock, m_info.channels, &decodedSamples);
  if (status != AlacDecoder::kOk || reader.Overrun() || reader.BitPosition() > static_cast<std::uint64_t>(size) * 8 ||
      decodedSamples < 1 || decodedSamples > m_info.largestBlock) {
    error = "ALAC frame decoding failed";
    return false;
  }
  const unsigned channels = m_info.channels;
  const unsigned bytesPer = m_info.containerBits / 8;
  const std::size_t frameBytes = static_cast<std::size_t>(channels) * bytesPer;
  out.resize(frameBytes * decodedSamples);
  if (channels <= 2) {
    std::memcpy(out.data(), m_decoded.data(), out.size());
  } else {
    // In a six-channel frame, decoded channel 0 goes to slot 2 and channel 5 to slot 3. With
    // 16-bit samples that last one moves from bytes 10 and 11 of the frame to bytes 6 and 7.
    const std::uint8_t* order = kAlacToWave[channels];
    for (std::uint32_t i = 0; i < decodedSamples; ++i) {
      const std::uint8_t* src = m_decoded.data() + i * frameBytes;
      std::uint8_t* dst = out.data() + i * frameBytes;
      for (unsigned j = 0; j < channels; ++j) std::memcpy(dst + order[j] * bytesPer, src + j * bytesPer, bytesPer);
    }
  }
  samples = decodedSamples;
  return true;
}

// ---------------------------------------------------------------------------
// IngressDecoder

bool IngressDecoder::Open(int codecKind, const std::uint8_t* config, std::size_t size, std::string& error) {
  // Any earlier stream is dropped first, so a failed Open never leaves the old one in use.
  Close();
  if (!config || size == 0 || size > kMaxConfigBytes) {
    error = "Missing or oversized codec configuration";
    return false;
  }
  IngressStreamInfo info;
  if (codecKind == static_cast<int>(IngressCodec::Flac)) {
    m_flac = std::make_unique<FlacPacketDecoder>();
    if (!m_flac->Open(config, size, info, error)) {
      Close();
      return false;
    }
  } else if (codecKind == static_cast<int>(IngressCodec::Alac)) {
    m_alac = std::make_unique<AlacPacketDecoder>();
    if (!m_alac->Open(config, size, info, error)) {
      Close();
      return false;
    }
  } else {
    error = "Unknown codec";
    return false;
  }
  // Narrower than what the codecs accept. The container test repeats the rule that no padded
  // samples pass, and it makes the assembler's frame size, worked out from bitsPerSample, equal to
  // the decoder's.
  if (info.channels != 2 || (info.bitsPerSample != 16 && info.bitsPerSample != 24) ||
      info.containerBits != info.bitsPerSample) {
    Close();
    error = "Quor-Matrix ingress requires stereo PCM16 or PCM24";
    return false;
  }
  // A stereo 16- or 24-bit stream beyond the engine's rates is told as such,
  // not as a channel or sample-size problem.
  if (info.sampleRate > 384000) {
    Close();
    error = "Quor-Matrix ingress supports sample rates up to 384000 Hz";
    return false;
  }
  if (info.sampleRate < 8000) {
    Close();
    error = "unsupported native PCM format";
    return false;
  }
  // Reached only after every check. Creating the assembler is what makes IsOpen true, so the codec
  // object that DecodePacket dereferences exists by then.
  m_codec = codecKind;
  m_info = info;
  m_assembler = std::make_unique<PcmFrameAssembler>(info.sampleRate, info.channels, info.bitsPerSample);
  error.clear();
  return true;
}

bool IngressDecoder::DecodePacket(const std::uint8_t* packet, std::size_t size, std::vector<std::uint8_t>& pcm,
                                  std::uint32_t& frames, std::string& error) {
  pcm.clear();
  frames = 0;
  if (!IsOpen()) {
    error = "Decoder is not open";
    return false;
  }
  if (!packet || size == 0 || size > kMaxPacketBytes) {
    error = "Missing or oversized compressed frame";
    return false;
  }
  std::uint32_t samples = 0;
  const bool decoded = m_codec == static_cast<int>(IngressCodec::Flac)
                           ? m_flac->DecodePacket(packet, size, m_scratch, samples, error)
                           : m_alac->DecodePacket(packet, size, m_scratch, samples, error);
  if (!decoded) return false;
  const std::size_t frameBytes = m_assembler->FrameBytes();
  // Checks the codec's count against its bytes: 4096 samples of 24-bit stereo must be 4096 * 6 =
  // 24576 bytes.
  if (samples == 0 || m_scratch.size() != static_cast<std::size_t>(samples) * frameBytes) {
    error = "Decoder returned inconsistent PCM frame length";
    return false;
  }
  // Kept now because Take may swap the buffers and leave m_scratch with the old storage of pcm.
  const std::size_t decodedBytes = m_scratch.size();
  if (!m_assembler->Take(m_scratch, pcm, error)) {
    pcm.clear();
    return false;
  }
  // Carried bytes would shift the channels of every later packet, so they are dropped along with
  // the failed one.
  if (pcm.size() != decodedBytes || m_assembler->CarriedBytes() != 0) {
    pcm.clear();
    m_assembler->Reset();
    error = "Decoded packet ended on incomplete PCM frame";
    return false;
  }
  frames = samples;
  error.clear();
  return true;
}

// Drops only carried bytes; the codec stays open and the next packet can follow at once. Without
// an open stream it does nothing.
void IngressDecoder::Reset() {
  if (m_assembler) m_assembler->Reset();
}

// Releasing the assembler turns IsOpen false. Repeated calls are harmless, and m_scratch keeps its
// buffer for the next stream.
void IngressDecoder::Close() {
  m_assembler.reset();
  m_flac.reset();
  m_alac.reset();
  m_codec = -1;
  m_info = {};
}

}  // namespace quormatrix
