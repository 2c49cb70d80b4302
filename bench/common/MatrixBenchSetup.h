// What the matrix benchmarks share: a scratch folder holding the registry,
// the logs and the virtual endpoints of the run, the matrix FLAC source and
// renderer libraries registered in it, and FLAC files made by libFLAC.
#pragma once

#include <FLAC/stream_encoder.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/common/FilterLibraries.h"
#include "platform/com/objbase.h"
#include "platform/dshow/graph/FilterGraph.h"

namespace qmv::bench {

// A fresh folder under /tmp that the process's registry, temporary files and
// endpoint description live in; empty when it cannot be made.
inline std::filesystem::path MakeMatrixScratch(const char* name) {
  std::string pattern = std::string("/tmp/") + name + "-XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  const std::filesystem::path scratch = pattern;
  setenv("QMV_REGISTRY_DIR", (scratch / "registry").c_str(), 1);
  setenv("TMPDIR", scratch.c_str(), 1);
  return scratch;
}

// A fast recording 5.1 float endpoint at 44.1 kHz, the default one.
inline std::string FastMatrixEndpoint(const char* id, bool record = true, bool isDefault = true) {
  return std::string("[endpoint]\nid = ") + id + "\nname = " + id + "\n" + (isDefault ? "default = 1\n" : "") +
         "channels = 6\nmask = 0x60F\nexclusive = float32\nrates = 44100\nclock = fast\nrecord = " +
         (record ? "1" : "0") + "\n";
}

// Writes the endpoint description into the scratch folder and points the
// audio layer at it; then starts COM with the graph classes and registers
// the two libraries. False (with a message) when a library does not register.
inline bool StartMatrixBench(const std::filesystem::path& scratch, const std::string& endpoints,
                             const char* sourceLibrary, const char* rendererLibrary) {
  std::ofstream(scratch / "endpoints.ini") << endpoints;
  setenv("QMV_AUDIO_ENDPOINTS", (scratch / "endpoints.ini").c_str(), 1);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  qmv::platform::RegisterFilterGraphClasses();
  if (FAILED(RegisterLibrary(sourceLibrary)) || FAILED(RegisterLibrary(rendererLibrary))) {
    std::fprintf(stderr, "cannot register the filter libraries\n");
    return false;
  }
  return true;
}

// Stereo FLAC of `frames` frames: `samples` (interleaved stereo) over and over
// again. FLAC frames stand alone, so a long file costs what fresh noise would.
inline bool EncodeStereoFlac(const std::string& path, unsigned bits, unsigned rate,
                             const std::vector<std::int32_t>& samples, std::size_t frames) {
  const std::size_t have = samples.size() / 2;
  if (!have) return false;
  FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
  if (!encoder) return false;
  FLAC__stream_encoder_set_channels(encoder, 2);
  FLAC__stream_encoder_set_bits_per_sample(encoder, bits);
  FLAC__stream_encoder_set_sample_rate(encoder, rate);
  FLAC__stream_encoder_set_compression_level(encoder, 5);
  bool ok =
      FLAC__stream_encoder_init_file(encoder, path.c_str(), nullptr, nullptr) == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
  for (std::size_t at = 0; ok && at < frames;) {
    const std::size_t n = std::min<std::size_t>({4096, frames - at, have - at % have});
    ok = FLAC__stream_encoder_process_interleaved(encoder, samples.data() + (at % have) * 2, static_cast<unsigned>(n));
    at += n;
  }
  ok = FLAC__stream_encoder_finish(encoder) && ok;
  FLAC__stream_encoder_delete(encoder);
  return ok;
}

}  // namespace qmv::bench
