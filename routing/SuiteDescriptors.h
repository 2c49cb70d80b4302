// The suite's private decoder and renderer pairs offered to graph building
// when their switch is on and both module files are in the private filter
// folder, and the suite's classes blocked when they are not offered.
#pragma once

#include <list>
#include <memory>

#include "graph/FGFilter.h"

// The internal-filter switches of the player's settings that concern them.
struct SuiteFilterSwitches {
  bool quorLossless = false;  // decoder and renderer pair
  bool quorLossy = false;     // decoder and renderer pair
  bool quorApe = false;       // the lossless module's APE source
  bool quorDsd = false;       // the lossless module's DSD source
  bool quorMod = false;       // the tracker-module source
};

using FilterDescriptorList = std::list<std::unique_ptr<CFGFilter>>;

extern const CLSID CLSID_QuorLosslessDecoder;
extern const CLSID CLSID_QuorLosslessRenderer;
extern const CLSID CLSID_QuorLossyDecoder;
extern const CLSID CLSID_QuorLossyRenderer;
extern const CLSID CLSID_QuorLosslessApeSource;
extern const CLSID CLSID_QuorLosslessDsdSource;

// Merit of an offered pair: above the main LAV audio decoder's.
inline constexpr UINT64 kSuitePairMerit = MERIT64_ABOVE_DSHOW + 0x100;

// The switch is on and both module files are present.
bool IsLosslessPairAvailable(const SuiteFilterSwitches& switches);
bool IsLossyPairAvailable(const SuiteFilterSwitches& switches);

// Appends the available pairs' decoder and renderer descriptors to the
// transform list, lossless first.
void AppendSuiteAudioFilters(FilterDescriptorList& transform, const SuiteFilterSwitches& switches);
// Puts do-not-use descriptors of the classes not offered at the front of the
// override list (decoders also at the front of the transform list).
void BlockUnofferedSuiteFilters(FilterDescriptorList& transform, FilterDescriptorList& override,
                                const SuiteFilterSwitches& switches);
