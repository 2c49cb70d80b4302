// libavfilter's ten "equalizer" sections (constant Q of sqrt 2, transposed
// direct form II, double precision) after a "volume": the reference the
// equalizer's output is compared with, in the tests and the benchmark.
#pragma once

#include <cstddef>
#include <vector>

#include "routing/EqualizerSettings.h"

// Interleaved doubles in and out; false when libavfilter refuses the chain.
bool RunAvEqualizer(const std::vector<double>& in, int channels, int rate, const EqualizerSettings& settings,
                    double volume, std::vector<double>& out, size_t chunkFrames = 4096);
