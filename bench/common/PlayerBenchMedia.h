// What the player benchmarks share: the media they play, made by ffmpeg the
// same way for each of them so that their figures speak of the same files,
// and the machine's load printed beside every figure.
#pragma once

#include <stdlib.h>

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

// A fresh folder under the temporary one holding this process's registry,
// desktop, runtime, settings and data folders and a virtual real-time
// endpoint that records nothing, all named by the environment, so that a
// main window made in this process reads and writes only there; headless,
// and message boxes take their default answer. Empty when it cannot be made.
inline std::filesystem::path PrivatePlayerEnvironment(const std::string& name) {
  namespace fs = std::filesystem;
  std::string root = (fs::temp_directory_path() / ("qmv-" + name + "-XXXXXX")).string();
  if (!mkdtemp(root.data())) return {};
  for (const char* folder : {"/desk", "/run", "/config", "/data", "/registry"}) fs::create_directories(root + folder);
  fs::permissions(root + "/run", fs::perms::owner_all, fs::perm_options::replace);
  std::ofstream(root + "/endpoints.ini") << "[endpoint]\nid = {0.0.0.00000000}.{" << name
                                         << "}\ndefault = 1\nmix = float32 48000\nclock = realtime\nrecord = 0\n";
  setenv("QMV_REGISTRY_DIR", (root + "/registry").c_str(), 1);
  setenv("QMV_DESKTOP_DIR", (root + "/desk").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
  setenv("QMV_AUDIO_ENDPOINTS", (root + "/endpoints.ini").c_str(), 1);
  setenv("QMV_ANSWERS", "messagebox -> default", 1);
  unsetenv("QMV_DISPLAY");
  return root;
}

}  // namespace qmv::bench
