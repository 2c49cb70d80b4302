/*
 * Formats each of the three source records into a single line ending in CR LF and hands it to the
 * shared append function. The line is built completely before any file is opened, so a formatting
 * failure leaves the log untouched. A false result means either step failed.
 */
#include "matrix/filters/common/SourceLogs.h"

#include <string>

#include "matrix/filters/common/MatrixLog.h"
#include "platform/process/processenv.h"

namespace quormatrix {

bool WriteStageSettingsLog(const char* path, const StageSettingsRecord& s) {
  // A null pointer must not reach the %s conversion, where its behaviour is undefined.
  if (!path) return false;
  std::string line;
  // Arguments are matched to the format by position, so a field added to the text needs its value
  // at the same place. Flags print as 1 or 0, and the constants 1u and 0u fill the pl1-steering
  // and pl2-gate fields.
  if (!FormatMatrixText(line,
                        "STAGE_SETTINGS path=%s rate=%u bits=%u mode=%d bass=%u crossover=%u sub-trim=%d hdcd=%u "
                        "music=%u rear-gain=%d headroom=%u pl1-steering=%u pl2-gate=%u pid=%lu\r\n",
                        path, s.rate, s.bits, s.mode, s.bass, s.crossover, s.subTrimDb, s.hdcd, s.musicOn ? 1u : 0u,
                        s.rearGainDb, s.headroomOn ? 1u : 0u, 1u, 0u,
                        static_cast<unsigned long>(GetCurrentProcessId()))) {
    return false;
  }
  return AppendMatrixLog(kStageSettingsLogFile, kStageSettingsLogFolderBound, line);
}

bool WriteAlacTimingLog(const AlacTimingRecord& t) {
  std::string line;
  // The 64-bit counts are cast because the type behind std::uint64_t differs between platforms,
  // while %llu needs exactly unsigned long long.
  if (!FormatMatrixText(line,
                        "ALAC_TIMING mismatches=%llu first-packet=%llu first-decoded-frames=%u first-stts-ticks=%u "
                        "rate=%u timescale=%u\r\n",
                        static_cast<unsigned long long>(t.mismatches), static_cast<unsigned long long>(t.firstPacket),
                        t.firstDecodedFrames, t.firstSttsTicks, t.rate, t.timescale)) {
    return false;
  }
  return AppendMatrixLog(kAlacTimingLogFile, kSegmentLogFolderBound, line);
}

// The caller picks the file, so all the sources share this format; a null or empty name is refused
// by AppendMatrixLog, after formatting.
bool WriteSegmentLog(const wchar_t* fileName, const SegmentRecord& s) {
  std::string line;
  if (!FormatMatrixText(line,
                        "INTEGRATED SEGMENT: frames=%llu nonfinite=%llu hdcd-eligible=%s detected=%s packets=%lu "
                        "errors=%lu peak-samples=%llu\r\n",
                        static_cast<unsigned long long>(s.frames), static_cast<unsigned long long>(s.nonFinite),
                        s.hdcdEligible ? "yes" : "no", s.hdcdDetected ? "yes" : "no",
                        static_cast<unsigned long>(s.packets), static_cast<unsigned long>(s.errors),
                        static_cast<unsigned long long>(s.peakSamples))) {
    return false;
  }
  return AppendMatrixLog(fileName, kSegmentLogFolderBound, line);
}

}  // namespace quormatrix
