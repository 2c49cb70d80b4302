// HDCD on 16-bit 44.1 kHz input: plain samples until the first packet, the
// detector's decoded values from then on, for the rest of the stream.
#include <gtest/gtest.h>

#include "TransformTestSupport.h"
#include "matrix/engine/Hdcd.h"
#include "matrix/filters/transform/QuorMatrixFilter.h"
#include "platform/dshow/evcode.h"

using namespace transformtest;

namespace {

// Writes bits into the least significant bits so that the detector's
// descrambled stream (w = window ^ window >> 5 ^ window >> 23) carries them.
class LsbWriter {
 public:
  void Bits(std::uint64_t value, int count, std::vector<int>& out) {
    for (int i = count - 1; i >= 0; --i) {
      const std::uint64_t wanted = (value >> i) & 1u;
      const std::uint64_t bit = (wanted ^ (m_history >> 4) ^ (m_history >> 22)) & 1u;
      m_history = (m_history << 1) | bit;
      out.push_back(static_cast<int>(bit));
    }
  }

 private:
  std::uint64_t m_history = 0;
};

// Idle bits, then a type B packet with its control byte and complement.
std::vector<int> TypeBPacket(std::uint8_t control) {
  LsbWriter writer;
  std::vector<int> bits;
  writer.Bits(0, 64, bits);
  const std::uint8_t check = static_cast<std::uint8_t>(~control);
  writer.Bits((0x7E0FA006ull << 16) | (static_cast<std::uint64_t>(control) << 8) | check, 48, bits);
  return bits;
}

constexpr DWORD kRate = 44100;
constexpr std::size_t kChunk = 4410;

// Loud 16-bit stereo with one packet in both channels' LSBs at the start of chunk 1.
std::vector<std::vector<BYTE>> PacketStream() {
  std::vector<double> signal = TestSignal(kChunk * 5, kRate);
  for (double& v : signal) v *= 1.4;  // peaks above the extension threshold
  auto chunks = Encode(signal, WAVE_FORMAT_PCM, 16, kChunk);
  const std::vector<int> bits = TypeBPacket(0x1F);  // peak extension, gain code 15
  for (std::size_t i = 0; i < bits.size(); ++i) {
    for (int channel = 0; channel < 2; ++channel) {
      BYTE* low = &chunks[1][(2 * i + channel) * 2];
      *low = static_cast<BYTE>((*low & ~1) | bits[i]);
    }
  }
  return chunks;
}

// The conversion a 16-bit 44.1 kHz stream gets: per frame, the detector's
// decoded value once any packet was seen, the plain sample before.
std::vector<std::vector<BYTE>> AsFloatChunks(const std::vector<std::vector<BYTE>>& chunks, std::size_t resetAt,
                                             bool decode) {
  quormatrix::HdcdDetector detector;
  bool active = false;
  std::vector<std::vector<BYTE>> out;
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    if (c == resetAt) detector.Initialise(44100);
    const std::vector<BYTE>& chunk = chunks[c];
    std::vector<BYTE> floats(chunk.size() * 2);
    for (std::size_t f = 0; f < chunk.size() / 4; ++f) {
      std::int16_t pcm[2];
      std::memcpy(pcm, &chunk[f * 4], 4);
      std::int32_t frame[2] = {pcm[0], pcm[1]};
      detector.Process(frame, 1);
      active = active || detector.PacketsSeen();
      float value[2];
      for (int ch = 0; ch < 2; ++ch) {
        value[ch] = (decode && active) ? static_cast<float>(frame[ch]) * quormatrix::kHdcdToFloat
                                       : static_cast<float>(pcm[ch]) * (1.0f / 32768.0f);
      }
      std::memcpy(&floats[f * 8], value, 8);
    }
    out.push_back(std::move(floats));
  }
  return out;
}

struct HdcdCase {
  const char* name;
  bool enabled;
};

TEST(HdcdTransform, DecodedValuesFollowTheFirstPacketAndOutliveASeek) {
  for (const HdcdCase& c : {HdcdCase{"HDCD on", true}, HdcdCase{"HDCD off", false}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ClearMatrixSettings();
    RemoveTempFile("Quor-Matrix-DirectShow.log");
    SetMatrixDword(L"HDCDEnabled", c.enabled ? 1 : 0);
    const auto chunks = PacketStream();
    const std::size_t seekAt = 3;
    ReferenceSettings settings;  // bypass, music off
    const ReferenceRun decoded =
        RunReference(AsFloatChunks(chunks, seekAt, c.enabled), WAVE_FORMAT_IEEE_FLOAT, 32, kRate, settings);
    const ReferenceRun plain =
        RunReference(AsFloatChunks(chunks, seekAt, false), WAVE_FORMAT_IEEE_FLOAT, 32, kRate, settings);
    // The test means something only when decoding changes the samples.
    EXPECT_EQ(c.enabled, !BitEqual(decoded.output, plain.output));

    auto* source = new StereoSource(StereoType(WAVE_FORMAT_PCM, 16, kRate), chunks);
    source->MarkDiscontinuity(seekAt);
    auto* recorder = new FloatRecorder();
    HRESULT hr = S_OK;
    IBaseFilter* transform = static_cast<QuorMatrixFilter*>(QuorMatrixFilter::CreateInstance(nullptr, &hr));
    {
      GraphRun run;
      ASSERT_TRUE(run.Build(source, transform, recorder));
      ASSERT_EQ(EC_COMPLETE, run.RunToEnd());
      EXPECT_TRUE(BitEqual(recorder->Samples(), decoded.output));
      run.control->Stop();
    }
    const std::string log = ReadTempFile("Quor-Matrix-DirectShow.log");
    // After the seek the detector starts a new segment (no packets counted)
    // but the stream stays decoded.
    const std::string expected = c.enabled ? "HDCD: enabled=yes eligible=yes detected=yes frames=8820 packets=0 "
                                           : "HDCD: enabled=no eligible=no detected=no frames=0 packets=0 ";
    EXPECT_NE(log.find(expected), std::string::npos) << log;
    CoUninitialize();
  }
}

}  // namespace
