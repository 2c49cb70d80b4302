// Bass management behind the matrix decoders: a 4th-order Linkwitz-Riley
// crossover per main channel whose low band is summed into the LFE channel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quormatrix {

struct BassManagementConfig {
  bool enabled = false;
  std::uint16_t crossover = 120;  // Hz: 80, 100 or 120
  bool redirectFronts = true;
  bool redirectCentre = true;
  bool redirectSurrounds = true;
  bool subwooferPresent = true;
  float lfeMixGain = 0.5f;  // 0..1
  float trimDb = 0.0f;      // -12..0
};

// True when the stage would accept the configuration (the rate aside).
bool IsValidBassManagementConfig(const BassManagementConfig& config);

class BassManagementStage {
 public:
  static constexpr int kGroups = 5;  // FL, FR, FC, SL, SR

  BassManagementStage();

  // False, with nothing changed, for a rate outside 8000..384000 or an invalid
  // configuration.
  bool Configure(std::uint32_t rate, const BassManagementConfig& config);
  // Six-channel frames; `in` and `out` may be the same buffer.
  bool Process(const float* in, std::size_t frames, float* out);
  void Reset();

  const BassManagementConfig& Config() const { return m_config; }
  std::uint32_t Rate() const { return m_rate; }

 private:
  struct Section {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1 = 0.0, z2 = 0.0;
  };
  struct Group {
    Section low[2];
    Section high[2];
  };

  Group m_groups[kGroups];
  BassManagementConfig m_config;
  std::uint32_t m_rate = 0;
  double m_trimGain = 1.0;
};

}  // namespace quormatrix
