/*
 * Finds where each frame of a stereo 16 or 24-bit FLAC file starts and ends, and which sample it
 * begins with, so that a player can seek and read frames by number. ReadHeader checks the metadata
 * and the first frame header, then Index walks the audio, taking a position as a boundary when a
 * valid header stands there and the CRC-16 of the bytes since the last boundary is zero. Load runs
 * Index on a worker thread and returns once one frame is known; Scan does it all in the calling
 * thread from memory. The frame list, its sample count and the stop and completion flags are
 * shared under m_mutex, and m_changed wakes those waiting for progress.
 */
#include "matrix/filters/sources/FlacFileScanner.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "matrix/codecs/IngressDecoder.h"
#include "platform/threads/processthreadsapi.h"

namespace quormatrix {

namespace {

// The index reads the file in pieces of this size.
constexpr std::size_t kWindowBytes = 1 << 20;
// The longest frame header: sync and codes (4), a 7-byte frame number, two
// bytes each of block size and rate, and the CRC-8.
constexpr std::size_t kMaxHeaderBytes = 16;

constexpr std::array<std::uint8_t, 256> MakeCrc8Table() {
  std::array<std::uint8_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i;
    // Bits shifted beyond the eighth are not cleared here, as the test looks at bit 7 alone and
    // the cast below drops the rest. For i = 1, seven shifts give 0x80 and the eighth gives 0x107,
    // stored as 0x07.
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80) ? ((crc << 1) ^ 0x07) : (crc << 1);
    table[i] = static_cast<std::uint8_t>(crc);
  }
  return table;
}

// kCrc16[k][b]: the CRC-16 of byte b followed by k zero bytes, so that eight
// bytes fold into the CRC with eight independent lookups.
constexpr std::array<std::array<std::uint16_t, 256>, 8> MakeCrc16Tables() {
  std::array<std::array<std::uint16_t, 256>, 8> tables{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned crc = i << 8;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x8005) : (crc << 1);
    tables[0][i] = static_cast<std::uint16_t>(crc);
  }
  for (unsigned k = 1; k < 8; ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      const std::uint16_t previous = tables[k - 1][i];
      // One more zero byte after the previous table's value: its low byte moves up and its high
      // byte goes through the basic table. Table k therefore needs table k - 1 complete.
      tables[k][i] = static_cast<std::uint16_t>((previous << 8) ^ tables[0][previous >> 8]);
    }
  }
  return tables;
}

// Built at compile time, so the worker and the caller can read them without any set-up or locking.
constexpr auto kCrc8 = MakeCrc8Table();
constexpr auto kCrc16 = MakeCrc16Tables();

// Reads two bytes, which the caller must have. The lowest bit of the second is left open because
// it tells fixed from variable block size, so both 0xFFF8 and 0xFFF9 pass.
bool IsSyncCandidate(const std::uint8_t* p) { return p[0] == 0xFF && (p[1] & 0xFE) == 0xF8; }

}  // namespace

std::uint8_t FlacCrc8(const std::uint8_t* bytes, std::size_t length) {
  std::uint8_t crc = 0;
  for (std::size_t i = 0; i < length; ++i) crc = kCrc8[crc ^ bytes[i]];
  return crc;
}

// Passing the result back in continues the same CRC, so a span may be fed in pieces of any length.
// The old CRC's two bytes mix with the first two input bytes; the first byte has seven behind it
// and so uses table 7. The second loop takes the remaining 0 to 7 bytes.
std::uint16_t FlacCrc16Update(std::uint16_t crc, const std::uint8_t* bytes, std::size_t length) {
  const auto& t = kCrc16;
  for (; length >= 8; bytes += 8, length -= 8) {
    crc =
        static_cast<std::uint16_t>(t[7][bytes[0] ^ (crc >> 8)] ^ t[6][bytes[1] ^ (crc & 0xFF)] ^ t[5][bytes[2]] ^
                                   t[4][bytes[3]] ^ t[3][bytes[4]] ^ t[2][bytes[5]] ^ t[1][bytes[6]] ^ t[0][bytes[7]]);
  }
  for (; length > 0; ++bytes, --length) crc = static_cast<std::uint16_t>((crc << 8) ^ t[0][(crc >> 8) ^ *bytes]);
  return crc;
}

std::uint16_t FlacCrc16(const std::uint8_t* bytes, std::size_t length) { return FlacCrc16Update(0, bytes, length); }

// Reads no further than `available` bytes and sets blockSize only on success. The field checks are
// cheap and come first; the CRC-8 at the end rejects most chance matches inside audio data.
bool ValidateFlacFrameHeader(const std::uint8_t* h, std::size_t available, std::uint32_t& blockSize) {
  if (available < 8 || !IsSyncCandidate(h)) return false;
  const unsigned blockCode = h[2] >> 4;
  const unsigned rateCode = h[2] & 0x0F;
  // Code 0 is reserved; 15 is the legal 32768-sample block.
  if (blockCode == 0 || rateCode == 15) return false;
  if (h[3] & 0x01) return false;
  // Channel codes 0 to 7 are independent channels and 8 to 10 the stereo difference modes; higher
  // ones are reserved.
  if ((h[3] >> 4) > 10) return false;
  const unsigned sizeCode = (h[3] >> 1) & 0x07;
  if (sizeCode == 3 || sizeCode == 7) return false;

  std::size_t pos = 4;
  // The frame or sample number is coded like UTF-8, stretched to seven bytes: the leading one bits
  // give the length. 0xC2 announces one more byte and 0xFE six, while 0x80 to 0xBF and 0xFF cannot
  // start a number. Just the length matters here, so the value is not decoded.
  const std::uint8_t lead = h[pos++];
  int continuation = 0;
  if (lead & 0x80) {
    if ((lead & 0xE0) == 0xC0)
      continuation = 1;
    else if ((lead & 0xF0) == 0xE0)
      continuation = 2;
    else if ((lead & 0xF8) == 0xF0)
      continuation = 3;
    else if ((lead & 0xFC) == 0xF8)
      continuation = 4;
    else if ((lead & 0xFE) == 0xFC)
      continuation = 5;
    else if (lead == 0xFE)
      continuation = 6;
    else
      return false;
  }
  for (int i = 0; i < continuation; ++i) {
    if (pos >= available || (h[pos] & 0xC0) != 0x80) return false;
    ++pos;
  }

  std::uint32_t block = 0;
  if (blockCode == 1) {
    block = 192;
  } else if (blockCode <= 5) {
    // Codes 2 to 5 give 576, 1152, 2304 and 4608.
    block = 576u << (blockCode - 2);
  } else if (blockCode == 6) {
    if (pos >= available) return false;
    block = static_cast<std::uint32_t>(h[pos++]) + 1;
  } else if (blockCode == 7) {
    if (pos + 1 >= available) return false;
    // Stored as size minus one, so 0x0FFF means 4096 and 0xFFFF means 65536, which no longer fits
    // 16 bits.
    block = ((static_cast<std::uint32_t>(h[pos]) << 8) | h[pos + 1]) + 1;
    pos += 2;
  } else {
    // Codes 8 to 15 double from 256 up to 32768; code 12 gives 4096.
    block = 256u << (blockCode - 8);
  }
  // These codes put the rate in one or two extra bytes. They are stepped over unread, and the
  // bounds check that follows covers the step.
  if (rateCode == 12)
    pos += 1;
  else if (rateCode == 13 || rateCode == 14)
    pos += 2;
  if (pos >= available) return false;
  if (h[pos] != FlacCrc8(h, pos)) return false;
  blockSize = block;
  return true;
}

// Answers 0 for anything that is not a well-formed tag, and otherwise the whole length including
// the header. Size bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the answer is 267. A footer is
// counted for version 4 tags.
std::uint64_t Id3v2TagLength(const std::uint8_t* b, std::size_t available) {
  // "ID3", major version 2 to 4, a revision, flags, and a size of four 7-bit
  // bytes that counts what follows the 10-byte header (and its footer, when
  // the flags say one follows).
  if (available < 10 || b[0] != 'I' || b[1] != 'D' || b[2] != '3' || b[3] < 2 || b[3] > 4 || b[4] == 0xFF) return 0;
  if ((b[6] | b[7] | b[8] | b[9]) & 0x80) return 0;
  const std::uint64_t size = (static_cast<std::uint64_t>(b[6]) << 21) | (static_cast<std::uint64_t>(b[7]) << 14) |
                             (static_cast<std::uint64_t>(b[8]) << 7) | b[9];
  const bool footer = b[3] == 4 && (b[5] & 0x10) != 0;
  return 10 + size + (footer ? 10 : 0);
}

// ---------------------------------------------------------------- scanner

FlacFileScanner::~FlacFileScanner() {
  // No worker exists after Scan, or when Load failed before starting one.
  if (!m_worker) return;
  {
    std::lock_guard lock(m_mutex);
    m_stop = true;
  }
  // The lock is already released here, because the worker needs it to see m_stop and to publish.
  // It looks at m_stop before each refill of its window, so the wait can last for the rest of a
  // window. The members it uses must outlive it.
  WaitForSingleObject(m_worker, INFINITE);
  CloseHandle(m_worker);
}

bool FlacFileScanner::Fail(std::string& error, const char* text) {
  error = text;
  return false;
}

bool FlacFileScanner::ReadHeader(const Reader& read, std::string& error) {
  const std::uint64_t size = m_fileSize;
  // Taggers put ID3v2 tags in front of the stream marker.
  std::uint64_t marker = 0;
  for (;;) {
    std::uint8_t head[10];
    if (size - marker < sizeof head || !read(marker, head, sizeof head)) break;
    const std::uint64_t tag = Id3v2TagLength(head, sizeof head);
    // A tag longer than the rest of the file is not skipped. This also keeps marker within the
    // file, so that size - marker cannot wrap below zero.
    if (tag == 0 || tag > size - marker) break;
    marker += tag;
  }
  std::uint8_t magic[4];
  if (size - marker < kMinFileBytes) return Fail(error, "Not a native FLAC file");
  if (!read(marker, magic, 4)) return Fail(error, "Cannot read FLAC file");
  if (std::memcmp(magic, "fLaC", 4) != 0) return Fail(error, "Not a native FLAC file");

  std::uint64_t pos = marker + 4;
  bool first = true;
  for (;;) {
    // Here and below, pos stays at or below size, which the length check guarantees before each
    // advance; the unsigned differences depend on it.
    if (size - pos < 4) return Fail(error, "Truncated FLAC metadata");
    std::uint8_t header[4];
    if (!read(pos, header, 4)) return Fail(error, "Cannot read FLAC file");
    const bool last = (header[0] & 0x80) != 0;
    const unsigned type = header[0] & 0x7F;
    const std::uint64_t length =
        (static_cast<std::uint64_t>(header[1]) << 16) | (static_cast<std::uint64_t>(header[2]) << 8) | header[3];
    pos += 4;
    if (length > size - pos) return Fail(error, "Invalid FLAC metadata length");
    if (first) {
      // Later code reads fixed offsets of this block and hands it to the decoder, so its type and
      // exact length are settled before it is stored.
      if (type != 0 || length != kStreamInfoBytes) return Fail(error, "FLAC STREAMINFO must be first");
      m_streamInfo.resize(kStreamInfoBytes);
      if (!read(pos, m_streamInfo.data(), kStreamInfoBytes)) return Fail(error, "Cannot read FLAC file");
      first = false;
    }
    pos += length;
    if (last) break;
  }
  if (pos >= size) return Fail(error, "FLAC has no audio frames");

  const std::vector<std::uint8_t>& info = m_streamInfo;
  // Rate, channels and sample size are packed as 20, 3 and 5 bits, the last two stored minus one.
  // Bytes 0x0A, 0xC4, 0x42, 0xF0 give 0x0AC44 = 44100 Hz, 1 + 1 = 2 channels and 15 + 1 = 16 bits.
  const std::uint32_t rate =
      (static_cast<std::uint32_t>(info[10]) << 12) | (static_cast<std::uint32_t>(info[11]) << 4) | (info[12] >> 4);
  const unsigned channels = ((info[12] >> 1) & 0x07) + 1;
  const unsigned bits = (((info[12] & 0x01) << 4) | (info[13] >> 4)) + 1;
  if (rate == 0 || channels != 2 || (bits != 16 && bits != 24))
    return Fail(error, "Source supports only stereo FLAC PCM16/24");

  std::uint8_t frameHeader[kMaxHeaderBytes];
  // Close to the end of the file fewer bytes than the longest header may remain.
  const std::size_t available = static_cast<std::size_t>(std::min<std::uint64_t>(kMaxHeaderBytes, size - pos));
  if (!read(pos, frameHeader, available)) return Fail(error, "Cannot read FLAC file");
  if (!ValidateFlacFrameHeader(frameHeader, available, m_firstBlock))
    return Fail(error, "No valid FLAC frame at audio start");

  m_audioStart = pos;
  m_sampleRate = rate;
  m_bitsPerSample = static_cast<std::uint16_t>(bits);
  m_channels = static_cast<std::uint16_t>(channels);
  m_maxBlockSize = (static_cast<std::uint32_t>(info[2]) << 8) | info[3];
  return true;
}

// A frame is published when the start of the next one is found, so block and sample describe the
// frame still open at frameStart. Throughout, crcPos lies between windowStart and d, which makes
// the offsets into the window valid.
void FlacFileScanner::Index(const Reader& read) {
  const std::uint64_t size = m_fileSize;
  std::uint64_t frameStart = m_audioStart;
  std::uint32_t block = m_firstBlock;
  std::uint64_t sample = 0;
  // The CRC-16 of [frameStart, crcPos): brought up to a candidate only when
  // its header is valid, and carried along rather than computed again, so
  // that a file crowded with candidate headers still indexes in one pass.
  std::uint16_t crc = 0;
  std::uint64_t crcPos = frameStart;
  // The file's bytes [windowStart, windowStart + window.size()).
  std::vector<std::uint8_t> window;
  // A refill keeps fewer than kMaxHeaderBytes old bytes, so this capacity suffices and the buffer
  // is not reallocated.
  window.reserve(kWindowBytes + kMaxHeaderBytes);
  std::uint64_t windowStart = frameStart;
  bool readFailed = false;

  for (std::uint64_t d = frameStart + 2;;) {
    std::uint64_t windowEnd = windowStart + window.size();
    if (windowEnd < size && windowEnd < d + kMaxHeaderBytes) {
      {
        std::lock_guard lock(m_mutex);
        // Leaves without Finish: m_stop comes from the destructor, when nobody may still be
        // waiting.
        if (m_stop) return;
      }
      // Slide the window up to the candidate; the bytes it drops go into the
      // CRC first.
      const std::uint64_t keepFrom = std::min(d, windowEnd);
      if (crcPos < keepFrom) {
        crc = FlacCrc16Update(crc, window.data() + (crcPos - windowStart), keepFrom - crcPos);
        crcPos = keepFrom;
      }
      window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(keepFrom - windowStart));
      windowStart = keepFrom;
      windowEnd = windowStart + window.size();
      const std::size_t more = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, size - windowEnd));
      window.resize(window.size() + more);
      if (!read(windowEnd, window.data() + (window.size() - more), more)) {
        // Frames published so far stay usable. The last one is not measured, since its data may be
        // the part that could not be read.
        readFailed = true;
        break;
      }
      continue;
    }
    // A candidate needs 8 bytes, and no boundary lies further than the
    // longest frame from the frame's start.
    if (d + 8 > size || d - frameStart > kMaxFrameBytes) break;
    // One past the last position to test: a whole header must fit in the window, or 8 bytes at the
    // end of the file. The checks above keep scanEnd beyond d, so the search length is at least 1
    // and each pass moves forward.
    const std::uint64_t scanEnd =
        std::min({windowEnd == size ? size - 7 : windowEnd - kMaxHeaderBytes + 1, frameStart + kMaxFrameBytes + 1});
    const std::uint8_t* at = window.data() + (d - windowStart);
    const auto* found = static_cast<const std::uint8_t*>(std::memchr(at, 0xFF, scanEnd - d));
    if (!found) {
      d = scanEnd;
      continue;
    }
    d += static_cast<std::uint64_t>(found - at);
    std::uint32_t nextBlock = 0;
    // The cheap tests run first, so the CRC-16 is brought forward for few of the 0xFF bytes.
    if ((found[1] & 0xFE) == 0xF8 && d - frameStart >= kMinFrameBytes &&
        ValidateFlacFrameHeader(found, static_cast<std::size_t>(windowEnd - d), nextBlock)) {
      crc = FlacCrc16Update(crc, window.data() + (crcPos - windowStart), d - crcPos);
      crcPos = d;
      // Sync patterns inside a frame's data fail the CRC of the shortened span.
      if (crc == 0) {
        // A frame ends with its own CRC-16, so a complete span comes out as zero. Zero is also the
        // start value for the next frame, hence no reset of crc. With blocks of 4096 the first
        // samples run 0, 4096, 8192.
        Publish({frameStart, d - frameStart, sample, block});
        // At the frame limit the index ends early but counts as complete, not as a failed read.
        if (FrameCount() >= kMaxFrames) return Finish(false);
        sample += block;
        block = nextBlock;
        frameStart = d;
      }
    }
    ++d;
  }
  if (!readFailed) {
    // The last frame ends where its decoding ends: bytes after it that are
    // not a frame (zeros a writer padded with, a tag) are not audio.
    if (const std::uint64_t end = MeasureLastFrame(read, frameStart))
      Publish({frameStart, end - frameStart, sample, block});
  }
  Finish(readFailed);
}

// The last frame has no header after it to mark its end, so it is decoded to learn its length.
// Answers the end position in the file, or 0 when no valid frame can be decoded.
std::uint64_t FlacFileScanner::MeasureLastFrame(const Reader& read, std::uint64_t start) {
  FlacPacketDecoder decoder;
  IngressStreamInfo info;
  std::string error;
  if (!decoder.Open(m_streamInfo.data(), m_streamInfo.size(), info, error)) return 0;
  const std::uint64_t limit = std::min(m_fileSize - start, kMaxFrameBytes);
  // Offsets count from the frame's start. A failed read answers 0 bytes, which looks to the
  // decoder like the end of the data.
  const FlacPacketDecoder::ByteReader bytes = [&](std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
    if (offset >= limit) return std::size_t{0};
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, limit - offset));
    return read(start + offset, buffer, n) ? n : std::size_t{0};
  };
  std::uint64_t length = 0;
  std::uint32_t samples = 0;
  if (!decoder.MeasureFrame(bytes, length, samples) || length < kMinFrameBytes) return 0;
  return start + length;
}

// The entry and the sample count change under one lock, so a waiter never sees one without the
// other. Notifying after the unlock lets a woken thread take the mutex at once.
void FlacFileScanner::Publish(const FlacFrameEntry& frame) {
  {
    std::lock_guard lock(m_mutex);
    m_frames.push_back(frame);
    m_indexedSamples = frame.firstSample + frame.blockSize;
  }
  m_changed.notify_all();
}

void FlacFileScanner::Finish(bool readFailed) {
  {
    std::lock_guard lock(m_mutex);
    // Ends every kind of wait, successful or not, so it must follow the last Publish.
    m_complete = true;
    m_readFailed = readFailed;
  }
  m_changed.notify_all();
}

DWORD WINAPI FlacFileScanner::WorkerProc(LPVOID parameter) {
  auto* self = static_cast<FlacFileScanner*>(parameter);
  // A handle of the worker's own: the player reads frames through the other.
  SourceFile file;
  if (!file.Open(self->m_path.c_str())) {
    // Without this, Load would wait for a first frame that cannot come.
    self->Finish(true);
    return 0;
  }
  self->Index([&file](std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
    return size == 0 || file.ReadAt(offset, buffer, size);
  });
  return 0;
}

bool FlacFileScanner::Load(const char* ansiPath, std::string& error) {
  if (!ansiPath || !m_file.Open(ansiPath)) return Fail(error, "Could not open FLAC file");
  m_path = ansiPath;
  m_fileSize = m_file.Size();
  if (m_fileSize < kMinFileBytes) return Fail(error, "FLAC file must be at least 42 bytes");
  const Reader read = [this](std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
    return size == 0 || m_file.ReadAt(offset, buffer, size);
  };
  if (!ReadHeader(read, error)) return false;
  // The worker reads the path, file size, audio start, first block size and stream info without
  // the lock, so all of them must be set before this call and left alone afterwards.
  m_worker = CreateThread(nullptr, 0, &FlacFileScanner::WorkerProc, this, 0, nullptr);
  if (!m_worker) return Fail(error, "Cannot read FLAC file");
  SetThreadDescription(m_worker, L"Quor-Matrix FLAC index");
  // Playback starts as soon as the first frame is known.
  if (!WaitForFrame(0))
    return Fail(error, ReadFailed() ? "Cannot read FLAC file" : "Invalid FLAC frame CRC or boundary");
  return true;
}

// Takes over the bytes and indexes them before returning. ReadFrame later copies out of the same
// buffer.
bool FlacFileScanner::Scan(std::vector<std::uint8_t> bytes, std::string& error) {
  m_bytes = std::move(bytes);
  m_fileSize = m_bytes.size();
  const Reader read = [this](std::uint64_t offset, std::uint8_t* buffer, std::size_t size) {
    // Comparing with the remaining bytes avoids a sum of offset and size that could overflow.
    if (offset > m_bytes.size() || size > m_bytes.size() - offset) return false;
    if (size) std::memcpy(buffer, m_bytes.data() + offset, size);
    return true;
  };
  if (!ReadHeader(read, error)) return false;
  Index(read);
  if (FrameCount() == 0) return Fail(error, "Invalid FLAC frame CRC or boundary");
  return true;
}

std::size_t FlacFileScanner::FrameCount() const {
  std::lock_guard lock(m_mutex);
  return m_frames.size();
}

// Returns a copy because the worker may append and move the list at any time. An index not yet
// known gives an empty entry, which ReadFrame recognizes by its zero size.
FlacFrameEntry FlacFileScanner::Frame(std::size_t index) const {
  std::lock_guard lock(m_mutex);
  return index < m_frames.size() ? m_frames[index] : FlacFrameEntry{};
}

std::uint64_t FlacFileScanner::IndexedSamples() const {
  std::lock_guard lock(m_mutex);
  return m_indexedSamples;
}

bool FlacFileScanner::IndexComplete() const {
  std::lock_guard lock(m_mutex);
  return m_complete;
}

bool FlacFileScanner::ReadFailed() const {
  std::lock_guard lock(m_mutex);
  return m_readFailed;
}

// Finds the first frame that starts after the sample and steps back one. With starts 0, 4096 and
// 8192, sample 5000 stops at frame 2 and answers 1. A sample beyond the index answers the last
// known frame, and an empty index answers 0, so the result alone does not prove that the sample is
// covered.
std::size_t FlacFileScanner::FindFrame(std::uint64_t sample) const {
  std::lock_guard lock(m_mutex);
  auto it = std::upper_bound(m_frames.begin(), m_frames.end(), sample,
                             [](std::uint64_t s, const FlacFrameEntry& f) { return s < f.firstSample; });
  const auto index = static_cast<std::size_t>(it - m_frames.begin());
  return index == 0 ? 0 : index - 1;
}

// False means that indexing ended before reaching this frame.
bool FlacFileScanner::WaitForFrame(std::size_t index) const {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [&] { return index < m_frames.size() || m_complete; });
  return index < m_frames.size();
}

void FlacFileScanner::WaitForSample(std::uint64_t sample) const {
  std::unique_lock lock(m_mutex);
  // The count must exceed the sample number: 4096 indexed samples cover 0 to 4095, so sample 4096
  // waits for the next frame. Completion also ends the wait, so the caller has to check whether
  // the sample was reached.
  m_changed.wait(lock, [&] { return m_indexedSamples > sample || m_complete; });
}

void FlacFileScanner::WaitForIndex() const {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [&] { return m_complete; });
}

std::vector<FlacFrameEntry> FlacFileScanner::Frames() const {
  // The lock is dropped between the wait and the copy, which is harmless because nothing is
  // appended once the index is complete.
  WaitForIndex();
  std::lock_guard lock(m_mutex);
  return m_frames;
}

std::uint64_t FlacFileScanner::TotalSamples() const {
  WaitForIndex();
  return IndexedSamples();
}

bool FlacFileScanner::ReadFrame(std::size_t index, std::vector<std::uint8_t>& bytes) {
  const FlacFrameEntry frame = Frame(index);
  if (frame.size == 0) return false;
  try {
    // The size comes from the file's contents, so running out of memory is reported as an
    // unreadable frame and not thrown at the player.
    bytes.resize(static_cast<std::size_t>(frame.size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Bytes are held after Scan; after Load the frame comes from the file through this object's own
  // handle, which the worker does not use.
  if (!m_bytes.empty()) {
    std::memcpy(bytes.data(), m_bytes.data() + frame.offset, bytes.size());
    return true;
  }
  return m_file.ReadAt(frame.offset, bytes.data(), bytes.size());
}

}  // namespace quormatrix
