// What the player benchmarks share: the media they play, made by ffmpeg the
// same way for each of them so that their figures speak of the same files,
// and the machine's load printed beside every figure.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace qmv::bench {

inline bool MakeWithFfmpeg(const std::string& arguments, const std::filesystem::path& file) {
  const std::string command = "ffmpeg -nostdin -loglevel error -y " + arguments + " '" + file.string() + "'";
  return std::system(command.c_str()) == 0;
}

// Ten minutes of a 440 Hz tone as 16-bit stereo FLAC.
inline bool MakeLongFlac(const std::filesystem::path& file) {
  return MakeWithFfmpeg(
      "-f lavfi -i \"sine=frequency=440:sample_rate=44100:duration=600\" -ac 2 -c:a flac -sample_fmt s16", file);
}

// Ten seconds of 1080p25 H.264 with AAC sound in Matroska.
inline bool MakeFilm(const std::filesystem::path& file) {
  return MakeWithFfmpeg(
      "-f lavfi -i \"testsrc2=size=1920x1080:rate=25:duration=10\" -f lavfi -i "
      "\"sine=frequency=440:sample_rate=48000:duration=10\" -c:v libx264 -preset veryfast -pix_fmt yuv420p "
      "-c:a aac -shortest",
      file);
}

// The one-, five- and fifteen-minute load averages, as /proc/loadavg gives them.
inline std::string LoadText() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

}  // namespace qmv::bench
