// The one-line logs of the three matrix sources: the settings captured at
// each Load, the ALAC timing summary and the segment summary at each stream
// stop. The compare blocks are CompareLog's.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace quormatrix {

// The settings a source captured at Load. bass, crossover, subTrimDb and hdcd
// are as read from the registry (defaults when missing, before any
// clamping); rearGainDb after clamping.
struct StageSettingsRecord {
  std::uint32_t rate = 0;
  std::uint32_t bits = 0;
  int mode = 0;  // MatrixMode number
  std::uint32_t bass = 0;
  std::uint32_t crossover = 120;
  int subTrimDb = 0;
  std::uint32_t hdcd = 1;
  bool musicOn = false;
  int rearGainDb = 3;
  bool headroomOn = true;
};

// "STAGE_SETTINGS path=... pid=...\r\n" to Quor-Matrix-Stage-Settings.log
// (PL1 steering always 1, PL2 gate always 0).
bool WriteStageSettingsLog(const char* path, const StageSettingsRecord& settings);

struct AlacTimingRecord {
  std::uint64_t mismatches = 0;
  // The first mismatching packet (all 0 when there was none).
  std::uint64_t firstPacket = 0;
  std::uint32_t firstDecodedFrames = 0;
  std::uint32_t firstSttsTicks = 0;
  std::uint32_t rate = 0;
  std::uint32_t timescale = 0;
};

// "ALAC_TIMING ...\r\n" to Quor-Matrix-ALAC-Timing.log.
bool WriteAlacTimingLog(const AlacTimingRecord& timing);

struct SegmentRecord {
  std::uint64_t frames = 0;     // delivered since the load
  std::uint64_t nonFinite = 0;  // output samples that were infinite or NaN
  bool hdcdEligible = false;
  bool hdcdDetected = false;
  std::uint32_t packets = 0;  // the HDCD detector's summary
  std::uint32_t errors = 0;
  std::uint64_t peakSamples = 0;  // peak-extended samples
};

// "INTEGRATED SEGMENT: ...\r\n" to the source's own log (kAlacSegmentLogFile,
// kFlacSegmentLogFile or kWavSegmentLogFile).
bool WriteSegmentLog(const wchar_t* fileName, const SegmentRecord& segment);

}  // namespace quormatrix
