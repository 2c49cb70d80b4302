// What the ZUreda source makes of a file's sound, computed outside the
// player: ffmpeg's decoding as stereo float at the stream's rate, through the
// source's own dialogue boost (on, as the filter starts) into 16 bits.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ffmpegsource/DialogueBoost.h"

namespace player2_test {

// Of one track when `tracks` names it ("0:a:1").
inline std::vector<float> ZUredaSound(const std::filesystem::path& file, int rate, const std::string& tracks = "0:a") {
  std::vector<float> decoded;
  const std::string command = "ffmpeg -nostdin -loglevel error -i '" + file.string() + "' -map " + tracks +
                              " -ac 2 -ar " + std::to_string(rate) + " -f f32le -";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  float buffer[4096];
  for (size_t n; (n = fread(buffer, sizeof(float), 4096, pipe)) > 0;) decoded.insert(decoded.end(), buffer, buffer + n);
  if (pclose(pipe) != 0) return {};
  std::vector<int16_t> pcm(decoded.size());
  qmv::zureda::DialogueBoost boost;
  boost.Process(decoded.data(), pcm.data(), static_cast<int>(decoded.size() / 2), rate, true);
  std::vector<float> out(pcm.size());
  for (size_t i = 0; i < pcm.size(); ++i) out[i] = pcm[i] / 32768.0f;
  return out;
}

}  // namespace player2_test
