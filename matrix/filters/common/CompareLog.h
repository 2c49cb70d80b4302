// Per-second FNV-1a hashes of the samples at one point of a stream, so that
// two runs (or two paths through the suite) can be compared sample for sample
// by their logs. One window is one second of frames (the window length is the
// stream's rate); only completed windows are kept, at most 60 of them, and
// only completed windows are ever logged.
//
// A record is reset when a file is loaded (or a transform stream starts);
// seeks and restarts continue the same windows. It is touched only under its
// stream's lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quormatrix {

class CompareLog {
 public:
  static constexpr std::size_t kMaxWindows = 60;
  static constexpr std::uint64_t kOffsetBasis = 0xcbf29ce484222325ull;
  static constexpr std::uint64_t kPrime = 0x100000001b3ull;

  // Clears the hashes and counts, restarts the running hash, takes `rate` as
  // the window length and reads `PCMCompareEnabled` (enabled only when it is
  // exactly 1). `bits` matters only to the input point's log.
  void Reset(std::uint32_t rate, std::uint32_t bits = 0);
  // As Reset, with the enabled flag given instead of read.
  void Reset(std::uint32_t rate, std::uint32_t bits, bool enabled);

  // Feeds whole frames of `frameBytes` bytes each, in order. Does nothing while
  // disabled, without data or with a zero window length, and stops once 60
  // windows are complete.
  void AddFrames(const void* data, std::size_t frameBytes, std::size_t frames);
  // Feeds interleaved 32-bit floats, `channels` per frame, each as its bit
  // pattern least significant byte first.
  void AddFloatFrames(const float* samples, std::size_t channels, std::size_t frames);

  // The blocks of the compare logs: a BEGIN line, one line per completed
  // window and an END line, written in one append. Nothing at all while the
  // record is disabled. False when nothing was written.
  bool WriteInputLog(const char* path) const;                     // Quor-Matrix-Input-Compare.log
  bool WriteStageLog(const char* path, const char* stage) const;  // Quor-Matrix-Stage-Compare.log
  bool WritePcmLog(const char* path) const;                       // Quor-Matrix-PCM-Compare.log
  bool WriteHdcdLog(const char* path) const;                      // Quor-Matrix-HDCD-Compare.log

  bool Enabled() const { return m_enabled; }
  std::uint32_t CompletedWindows() const { return m_completedWindows; }
  std::uint32_t FramesInWindow() const { return m_framesInWindow; }
  std::uint32_t WindowLength() const { return m_windowLength; }
  std::uint32_t Bits() const { return m_bits; }
  std::uint64_t RunningHash() const { return m_runningHash; }
  std::uint64_t Hash(std::size_t window) const { return window < kMaxWindows ? m_hashes[window] : 0; }

 private:
  void AddFrame(const std::uint8_t* bytes, std::size_t size);

  std::uint64_t m_hashes[kMaxWindows] = {};
  std::uint64_t m_runningHash = kOffsetBasis;
  std::uint32_t m_windowLength = 0;
  std::uint32_t m_bits = 0;
  std::uint32_t m_completedWindows = 0;
  std::uint32_t m_framesInWindow = 0;
  bool m_enabled = false;
};

}  // namespace quormatrix
