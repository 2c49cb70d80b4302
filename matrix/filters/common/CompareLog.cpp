/*
 * Hashes audio one second at a time and appends the hashes to log files, so that two points in a
 * signal path can be compared second by second. Reset must come first, as it fixes the window
 * length and clears the state; the Add methods then feed whole frames, and a Write method formats
 * the completed windows. Writing leaves the state alone, and a window still being filled is not
 * logged.
 */
#include "matrix/filters/common/CompareLog.h"

#include <cstring>
#include <string>

#include "matrix/filters/common/MatrixLog.h"
#include "matrix/filters/common/MatrixSettings.h"
#include "platform/process/processenv.h"

namespace quormatrix {

// The setting is read only here, so changing it takes effect at the next Reset.
void CompareLog::Reset(std::uint32_t rate, std::uint32_t bits) { Reset(rate, bits, ReadPcmCompareEnabled()); }

void CompareLog::Reset(std::uint32_t rate, std::uint32_t bits, bool enabled) {
  std::memset(m_hashes, 0, sizeof(m_hashes));
  m_runningHash = kOffsetBasis;
  // Counted in frames, so a window lasts one second: 48000 frames at 48 kHz.
  m_windowLength = rate;
  m_bits = bits;
  m_completedWindows = 0;
  m_framesInWindow = 0;
  m_enabled = enabled;
}

// The XOR-then-multiply step of FNV-1a, which makes the hash depend on byte order as well as
// values. Callers must check m_completedWindows against kMaxWindows before each call, since the
// store into m_hashes has no check of its own.
void CompareLog::AddFrame(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t hash = m_runningHash;
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * kPrime;
  m_runningHash = hash;
  if (++m_framesInWindow == m_windowLength) {
    m_hashes[m_completedWindows++] = m_runningHash;
    m_framesInWindow = 0;
    // Each window starts afresh, so a differing sample alters the hash of its own second and not
    // the later ones.
    m_runningHash = kOffsetBasis;
  }
}

void CompareLog::AddFrames(const void* data, std::size_t frameBytes, std::size_t frames) {
  // With a zero window length the count, incremented before the comparison, would not match and no
  // window would complete.
  if (!m_enabled || !data || m_windowLength == 0) return;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Once kMaxWindows are complete further frames are ignored, so the log covers the start of the
  // stream.
  for (std::size_t f = 0; f < frames && m_completedWindows < kMaxWindows; ++f) {
    AddFrame(bytes + f * frameBytes, frameBytes);
  }
}

void CompareLog::AddFloatFrames(const float* samples, std::size_t channels, std::size_t frames) {
  // Eight channels is what the stack buffer below can hold.
  if (!m_enabled || !samples || m_windowLength == 0 || channels == 0 || channels > 8) return;
  std::uint8_t frame[8 * sizeof(float)];
  for (std::size_t f = 0; f < frames && m_completedWindows < kMaxWindows; ++f) {
    for (std::size_t c = 0; c < channels; ++c) {
      std::uint32_t bits;
      std::memcpy(&bits, &samples[f * channels + c], sizeof(bits));
      // Lays the float's bits down lowest byte first whatever the host's order: 1.0f, 0x3F800000,
      // becomes 00 00 80 3F. The hash thus matches AddFrames over the same little-endian float
      // data.
      for (int b = 0; b < 4; ++b) frame[c * 4 + b] = static_cast<std::uint8_t>(bits >> (8 * b));
    }
    AddFrame(frame, channels * sizeof(float));
  }
}

namespace {

// Appends one window line per completed window; `linePrefix` is everything
// before "second=".
void AppendWindowLines(std::string& block, const std::string& linePrefix, const std::uint64_t* hashes,
                       std::uint32_t count) {
  std::string line;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Seconds count from 0 at the last Reset. A line that cannot be formatted is left out and the
    // rest still go in.
    if (FormatMatrixText(line, "%ssecond=%u hash=%016llx\r\n", linePrefix.c_str(), i,
                         static_cast<unsigned long long>(hashes[i]))) {
      block += line;
    }
  }
}

unsigned long ProcessId() { return static_cast<unsigned long>(GetCurrentProcessId()); }

}  // namespace

// With no window complete it still writes the BEGIN and END lines, showing completed-windows=0.
bool CompareLog::WriteInputLog(const char* path) const {
  if (!m_enabled || !path) return false;
  std::string block, line;
  if (!FormatMatrixText(block, "INPUT_COMPARE BEGIN path=%s sample-rate=%u bits=%u completed-windows=%u pid=%lu\r\n",
                        path, m_windowLength, m_bits, m_completedWindows, ProcessId())) {
    return false;
  }
  // The prefix must end in a space, as "second=" is joined straight onto it.
  AppendWindowLines(block, std::string("INPUT_COMPARE path=") + path + " ", m_hashes, m_completedWindows);
  FormatMatrixText(line, "INPUT_COMPARE END path=%s\r\n", path);
  // The block goes out in a single append instead of line by line.
  return AppendMatrixLog(kInputCompareLogFile, kInputCompareLogFolderBound, block + line);
}

bool CompareLog::WriteStageLog(const char* path, const char* stage) const {
  if (!m_enabled || !path || !stage) return false;
  std::string block, line;
  if (!FormatMatrixText(block, "STAGE_COMPARE BEGIN path=%s stage=%s sample-rate=%u completed-windows=%u pid=%lu\r\n",
                        path, stage, m_windowLength, m_completedWindows, ProcessId())) {
    return false;
  }
  // Every line repeats path and stage, so it can be matched without its BEGIN line.
  AppendWindowLines(block, std::string("STAGE_COMPARE path=") + path + " stage=" + stage + " ", m_hashes,
                    m_completedWindows);
  FormatMatrixText(line, "STAGE_COMPARE END path=%s stage=%s\r\n", path, stage);
  return AppendMatrixLog(kStageCompareLogFile, kStageCompareLogFolderBound, block + line);
}

namespace {

// PCM_COMPARE and HDCD_COMPARE blocks share one shape.
bool WriteRateBlock(const char* tag, const wchar_t* file, DWORD bound, const char* path, std::uint32_t rate,
                    const std::uint64_t* hashes, std::uint32_t completed) {
  std::string block, line;
  if (!FormatMatrixText(block, "%s BEGIN path=%s sample-rate=%u completed-windows=%u pid=%lu\r\n", tag, path, rate,
                        completed, ProcessId())) {
    return false;
  }
  AppendWindowLines(block, std::string(tag) + " path=" + path + " ", hashes, completed);
  FormatMatrixText(line, "%s END path=%s\r\n", tag, path);
  return AppendMatrixLog(file, bound, block + line);
}

}  // namespace

bool CompareLog::WritePcmLog(const char* path) const {
  if (!m_enabled || !path) return false;
  return WriteRateBlock("PCM_COMPARE", kPcmCompareLogFile, kPcmCompareLogFolderBound, path, m_windowLength, m_hashes,
                        m_completedWindows);
}

bool CompareLog::WriteHdcdLog(const char* path) const {
  if (!m_enabled || !path) return false;
  return WriteRateBlock("HDCD_COMPARE", kHdcdCompareLogFile, kHdcdCompareLogFolderBound, path, m_windowLength, m_hashes,
                        m_completedWindows);
}

}  // namespace quormatrix
