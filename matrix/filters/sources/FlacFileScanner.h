// The FLAC source's reader: a native FLAC file (after any ID3v2 tag), its
// STREAMINFO, and an index of every audio frame found by sync code, header
// CRC-8 and frame CRC-16.
//
// The file is never held in memory: Load reads the metadata, indexes the
// first frame and leaves the rest of the index to a worker thread that reads
// the file once from start to end, so that playback can start at once
// whatever the file's size. Frames are read from the file when they are
// played. Everything that asks about frames not yet indexed waits for them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "matrix/filters/sources/SourceFileIo.h"
#include "platform/base/types.h"

namespace quormatrix {

struct FlacFrameEntry {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t firstSample = 0;
  std::uint32_t blockSize = 0;
};

// The FLAC frame-header CRC-8 (polynomial 0x07) and frame CRC-16 (0x8005),
// both from 0, most significant bit first.
std::uint8_t FlacCrc8(const std::uint8_t* bytes, std::size_t length);
std::uint16_t FlacCrc16(const std::uint8_t* bytes, std::size_t length);
// More bytes into a running CRC-16.
std::uint16_t FlacCrc16Update(std::uint16_t crc, const std::uint8_t* bytes, std::size_t length);

// True when a valid frame header starts at `header`, of which `available`
// bytes exist (up to the end of the file); gives its block size.
bool ValidateFlacFrameHeader(const std::uint8_t* header, std::size_t available, std::uint32_t& blockSize);

// The length of the well-formed ID3v2 tag at the start of `bytes` (its size
// is in its header), or 0 when there is none.
std::uint64_t Id3v2TagLength(const std::uint8_t* bytes, std::size_t available);

class FlacFileScanner {
 public:
  static constexpr std::uint64_t kMinFileBytes = 42;
  static constexpr std::uint64_t kMinFrameBytes = 8;
  static constexpr std::uint64_t kMaxFrameBytes = 16777216;
  static constexpr std::size_t kStreamInfoBytes = 34;
  // Bounds the index (32 bytes a frame), whatever the file holds.
  static constexpr std::size_t kMaxFrames = 10000000;

  FlacFileScanner() = default;
  FlacFileScanner(const FlacFileScanner&) = delete;
  FlacFileScanner& operator=(const FlacFileScanner&) = delete;
  // Stops the worker.
  ~FlacFileScanner();

  // Opens the file, checks its metadata and indexes its first frame; the
  // rest is indexed on a worker thread.
  bool Load(const char* ansiPath, std::string& error);
  // The same for a whole file in memory, indexed before it returns.
  bool Scan(std::vector<std::uint8_t> bytes, std::string& error);

  const std::vector<std::uint8_t>& StreamInfo() const { return m_streamInfo; }
  std::uint32_t SampleRate() const { return m_sampleRate; }
  std::uint16_t BitsPerSample() const { return m_bitsPerSample; }
  std::uint16_t Channels() const { return m_channels; }
  // STREAMINFO's maximum block size: no frame the decoder accepts is longer.
  std::uint32_t MaxBlockSize() const { return m_maxBlockSize; }

  // The index so far; every call is safe while the worker adds to it.
  std::size_t FrameCount() const;
  FlacFrameEntry Frame(std::size_t index) const;
  // The samples of the frames indexed so far: the file's length once the
  // index is complete (the STREAMINFO total-samples field is not used).
  std::uint64_t IndexedSamples() const;
  bool IndexComplete() const;
  // The index ended because the file could not be read.
  bool ReadFailed() const;
  // The frame holding `sample` among those indexed: the last whose first
  // sample is at or before it.
  std::size_t FindFrame(std::uint64_t sample) const;

  // Waits until frame `index` is indexed or the index is complete; false when
  // the file has no such frame.
  bool WaitForFrame(std::size_t index) const;
  // Waits until the indexed frames reach past `sample` or the index is complete.
  void WaitForSample(std::uint64_t sample) const;
  void WaitForIndex() const;
  // Every frame, once the index is complete.
  std::vector<FlacFrameEntry> Frames() const;
  std::uint64_t TotalSamples() const;

  // The bytes of an indexed frame, read from the file (or the bytes given to
  // Scan); false when they cannot be read.
  bool ReadFrame(std::size_t index, std::vector<std::uint8_t>& bytes);

 private:
  // Reads exactly `size` bytes at `offset`.
  using Reader = std::function<bool(std::uint64_t offset, std::uint8_t* buffer, std::size_t size)>;

  bool Fail(std::string& error, const char* text);
  // Checks the tag, the marker, the metadata and the first frame header.
  bool ReadHeader(const Reader& read, std::string& error);
  // Indexes the frames from the first on, publishing each as it is found.
  void Index(const Reader& read);
  // The end of the frame at `start` that no later frame bounds: the byte after
  // the one frame libFLAC decodes there; 0 when none does.
  std::uint64_t MeasureLastFrame(const Reader& read, std::uint64_t start);
  void Publish(const FlacFrameEntry& frame);
  void Finish(bool readFailed);
  static DWORD WINAPI WorkerProc(LPVOID self);

  std::uint64_t m_fileSize = 0;
  std::uint64_t m_audioStart = 0;
  std::uint32_t m_firstBlock = 0;
  std::vector<std::uint8_t> m_streamInfo;
  std::uint32_t m_sampleRate = 0;
  std::uint16_t m_bitsPerSample = 0;
  std::uint16_t m_channels = 0;
  std::uint32_t m_maxBlockSize = 0;

  // Where frames are read from: the file of Load (two handles, one for the
  // worker and one for the player) or the bytes of Scan.
  std::string m_path;
  SourceFile m_file;
  std::vector<std::uint8_t> m_bytes;

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<FlacFrameEntry> m_frames;
  std::uint64_t m_indexedSamples = 0;
  bool m_complete = false;
  bool m_readFailed = false;
  bool m_stop = false;
  HANDLE m_worker = nullptr;
};

}  // namespace quormatrix
