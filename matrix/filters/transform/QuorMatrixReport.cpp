// The transform's log: a start line per stream and the stop report.
#include <cmath>
#include <limits>
#include <string>

#include "matrix/filters/common/MatrixLog.h"
#include "matrix/filters/transform/QuorMatrixFilter.h"
#include "platform/process/processenv.h"

using namespace quormatrix;

namespace {

const char* YesNo(bool value) { return value ? "yes" : "no"; }

// 1.0 gives 0 dB and 0.5 about -6.02 dB. Zero, as from a silent channel, gives negative infinity
// without calling the logarithm.
double Decibels(double linear) {
  return linear > 0.0 ? 20.0 * std::log10(linear) : -std::numeric_limits<double>::infinity();
}

// Turns an accumulated sum into a mean; a count of zero yields 0.0 instead of a division by zero.
double Ratio(double sum, std::uint64_t count) { return count ? sum / static_cast<double>(count) : 0.0; }

// 50 of 200 frames gives 25.0, and an empty count gives 0.0.
double Percent(std::uint64_t part, std::uint64_t count) {
  return count ? static_cast<double>(part) * 100.0 / static_cast<double>(count) : 0.0;
}

// Appends one formatted line with its CR LF; false when formatting failed.
bool AddLine(std::string& block, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The text is built in a separate string, so a failed format leaves the block as it was.
bool AddLine(std::string& block, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string line;
  const bool ok = FormatMatrixTextV(line, format, args);
  va_end(args);
  if (ok) block += line + "\r\n";
  return ok;
}

// The casts match %llu and %lu exactly, whatever type std::uint64_t is. On Windows unsigned long
// has 32 bits, so UL serves packet, error and timer counts, while frame and sample counts go
// through U64.
unsigned long long U64(std::uint64_t value) { return static_cast<unsigned long long>(value); }
unsigned long UL(std::uint64_t value) { return static_cast<unsigned long>(value); }

}  // namespace

void QuorMatrixFilter::WriteMatrixDirectShowLog(const std::string& text) {
  AppendMatrixLog(kDirectShowLogFile, kDirectShowLogFolderBound, text);
}

void QuorMatrixFilter::WriteStartLine() {
  // The leading empty line sets each stream apart from the log text before it.
  std::string block = "\r\n";
  // Reads the requested mode and m_format, so StartStreaming calls this after setting both. If
  // formatting fails, nothing is written.
  if (!AddLine(block,
               "%s pid=%lu STREAM START: requested=%s, source=%s, input=%lu Hz, %u-bit stereo; output=5.1 side / "
               "float32 / mask=0x0000060F",
               MatrixLogTimestamp().c_str(), static_cast<unsigned long>(GetCurrentProcessId()),
               MatrixModeName(m_requestedMode.load()),
               m_hostSetMode.load() ? "IQuorMatrixControl" : "HKCU\\Software\\Quor-Matrix\\Mode",
               static_cast<unsigned long>(m_format.sampleRate), static_cast<unsigned>(m_format.bitsPerSample))) {
    return;
  }
  WriteMatrixDirectShowLog(block);
}

// Builds the bass line and the main block in memory and appends both at the end. The figures come
// from the counters Transform filled and from the engine, music stage and detector, so it has to
// run before another stream start resets them.
void QuorMatrixFilter::WriteStopReport() {
  m_reference.WritePcmLog("reference");

  // Taken from the engine, so the line shows the configuration in use whether it came from the
  // host or the settings.
  const BassManagementConfig& bass = m_engine.BassManagement();
  std::string bassLine;
  AddLine(bassLine,
          "Bass management=%s, crossover=%u Hz, sub trim=%.0f dB, source=%s (front/surround small; LFE output)",
          bass.enabled ? "ON" : "OFF", static_cast<unsigned>(bass.crossover), static_cast<double>(bass.trimDb),
          m_hostSetBass ? "host control" : "HKCU settings");

  const std::uint8_t requested = m_requestedMode.load();
  const char* none = "none (no PCM processed)";
  // 441000 frames at 44100 Hz give 10.00 s; a rate of zero, the value before any stream has
  // started, gives 0.
  const double duration = m_inputRate ? static_cast<double>(m_frames) / m_inputRate : 0.0;
  std::string block;
  // A failure here abandons the whole report, including the bass line already built. Later AddLine
  // results are ignored, so a line that fails there is merely absent.
  if (!AddLine(block,
               "STREAM STOP: requested=%s, actual-first=%s, actual-last=%s, frames=%llu, duration=%.2fs, "
               "nonfinite=%llu, music=%s, fixed-headroom=%.1f dB, limited-frames=%llu, "
               "max-safety-attenuation=%.2f dB",
               MatrixModeName(requested), m_firstBlockSeen ? MatrixModeName(m_firstMode) : none,
               m_firstBlockSeen ? MatrixModeName(m_lastMode) : none, U64(m_frames), duration, U64(m_nonFinite),
               m_music.MusicOn() ? "rear trim (common)" : "off", m_music.FixedHeadroomDb(),
               U64(m_music.LimitedFrames()), m_music.MaxSafetyAttenuationDb())) {
    return;
  }
  if (m_music.MusicOn()) {
    AddLine(block, "  common rear gain=%+d dB; default headroom=%s", m_music.RearGainDb(),
            m_music.HeadroomOn() ? "ON (-3 dB)" : "OFF");
  }
  // The order must match the interleaving of the output, because the same index selects the sums
  // and peaks Transform gathered.
  static const char* const kChannels[kMatrixOutputChannels] = {"FL", "FR", "FC", "LFE", "SL", "SR"};
  for (std::size_t c = 0; c < kMatrixOutputChannels; ++c) {
    // Transform stores sums of squares, so the mean and root are taken here. A steady 0.5 adds
    // 0.25 per frame, giving an RMS of 0.5 or about -6.02 dBFS.
    const double rms = m_frames ? std::sqrt(m_sumSquares[c] / static_cast<double>(m_frames)) : 0.0;
    AddLine(block, "  %-3s RMS=%8.2f dBFS, peak=%8.2f dBFS, peak-linear=%.6f", kChannels[c], Decibels(rms),
            Decibels(m_peak[c]), m_peak[c]);
  }
  block += "\r\n";

  const MatrixAnalysis& analysis = m_engine.Analysis();
  // The mode sections follow the requested mode, which can differ from actual-last above when the
  // mode was changed after the final block.
  if (requested == MatrixModeSq) {
    AddLine(block, "SQ rear correction=%.1f dB (before common music trim and linked limiter)",
            m_music.SqRearCorrectionDb());
  }
  if (requested == MatrixModePl1) {
    const Pl1Analysis& p = analysis.pl1;
    // Printed even when nothing was analysed; enabled is derived from the frame count, so it then
    // reads "no" and the detail lines below are skipped.
    AddLine(block,
            "PL1 steering: enabled=%s, analysed-frames=%llu, active-frames=%llu, mean-steering=%.4f, "
            "max-steering=%.4f",
            YesNo(p.frames > 0), U64(p.frames), U64(p.activeFrames), Ratio(p.steeringSum, p.frames), p.steeringMax);
    if (p.frames > 0) {
      AddLine(block, "PL1 two-axis: LR avg/min/max=%.4f / %.4f / %.4f; FB avg/min/max=%.4f / %.4f / %.4f",
              Ratio(p.lrSum, p.frames), p.lrMin, p.lrMax, Ratio(p.csSum, p.frames), p.csMin, p.csMax);
      AddLine(block, "  dominant left=%.2f%%, right=%.2f%%, front=%.2f%%, rear=%.2f%%, low-power=%.2f%%",
              Percent(p.leftDominant, p.frames), Percent(p.rightDominant, p.frames), Percent(p.frontDominant, p.frames),
              Percent(p.rearDominant, p.frames), Percent(p.lowPower, p.frames));
      AddLine(block, "  front-change mean/max=%.4f/%.4f; surround-reduction mean/max=%.4f/%.4f",
              Ratio(p.frontChangeSum, p.frames), p.frontChangeMax, Ratio(p.surroundReductionSum, p.frames),
              p.surroundReductionMax);
    }
  }
  // Unlike PL1, this section is left out entirely when no frames were analysed.
  if (requested == MatrixModePl2 && analysis.pl2.frames > 0) {
    const Pl2Analysis& p = analysis.pl2;
    AddLine(block, "PLII baseline (LAV-derived, read-only): frames=%llu, L/R corr avg/min/max=%.4f / %.4f / %.4f",
            U64(p.frames), Ratio(p.corrSum, p.frames), p.corrMin, p.corrMax);
    AddLine(block, "  anti-phase corr<-0.25: %.2f%%; rear candidate L/R mean magnitude=%.5f / %.5f",
            Percent(p.antiPhase, p.frames), Ratio(p.slMagnitudeSum, p.frames), Ratio(p.srMagnitudeSum, p.frames));
    AddLine(block, "  dominant SL=%.2f%%, SR=%.2f%%; independent side gain mean L/R=%.4f / %.4f, min L/R=%.4f / %.4f",
            Percent(p.slDominant, p.frames), Percent(p.srDominant, p.frames), Ratio(p.guSum, p.frames),
            Ratio(p.gvSum, p.frames), p.guMin, p.gvMin);
    AddLine(block, "  adaptive rear gate=%s, mean/min gain=%.4f / %.4f (experiment; 1.0 means ungated)", "OFF",
            Ratio(p.gateSum, p.frames), p.gateMin);
    // The correction is read from the music stage, not from the engine's analysis used by the
    // lines above.
    AddLine(block, "  PLII rear correction=%.1f dB (before common music trim and linked limiter)",
            m_music.Pl2RearCorrectionDb());
  }

  // Written for every stream, eligible or not. Detection comes from the filter's own flag while
  // packets come from the detector, so a stream with 8820 frames after a seek can show
  // detected=yes with packets=0.
  const HdcdSummary summary = m_hdcd.Summary();
  AddLine(block, "HDCD: enabled=%s eligible=%s detected=%s frames=%llu packets=%lu (L=%lu R=%lu type=%s errors=%lu)",
          YesNo(m_hdcdEnabled), YesNo(m_hdcdEligible), YesNo(m_hdcdActive), U64(m_hdcd.FramesProcessed()),
          UL(summary.packets), UL(summary.packetsLeft), UL(summary.packetsRight),
          HdcdPacketTypeName(summary.packetType), UL(summary.errors));
  AddLine(block, "  Peak Extend: signalling=%s packets=%lu processed-samples=%llu",
          HdcdPeakExtendName(summary.peakExtendSignalling), UL(summary.peakExtendPackets),
          U64(m_hdcd.PeakExtendedSamples()));
  AddLine(block,
          "  Low-level gain: max-code=%u processed-samples=%llu; transient-filter packets=%lu; control-timer "
          "expirations=%lu; stereo gain-mismatch samples=%llu",
          static_cast<unsigned>(summary.maxGainCode), U64(m_hdcd.GainAppliedSamples()),
          UL(summary.transientFilterPackets), UL(summary.timerExpirations), U64(summary.gainMismatchFrames));
  AddLine(block, "  Note: counters cover the current decoder segment; seeking resets the packet state.");

  // The bass line goes first and the block follows directly; the block's own trailing empty line
  // closes the report.
  WriteMatrixDirectShowLog(bassLine);
  WriteMatrixDirectShowLog(block);
}
