// The player programs started as a user starts them, for the tests of the
// programs: files made by ffmpeg, the program run in a test folder's own
// desktop with virtual audio endpoints, and what it played read back.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace player_program {

namespace fs = std::filesystem;

// The program reads Windows paths: the root of this file system is drive Z:.
inline std::string WindowsPath(const fs::path& path) {
  std::string text = "Z:" + path.string();
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

// A program of the build, beside the test program.
inline std::string ProgramPath(const char* name) {
  return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// ffmpeg's own decoding of the file's sound as interleaved 32-bit float; of
// one track when `tracks` names it ("0:a:1").
inline std::vector<float> ReferenceDecode(const fs::path& file, const std::string& tracks = "0:a") {
  std::vector<float> decoded;
  const std::string command =
      "ffmpeg -nostdin -loglevel error -i '" + file.string() + "' -map " + tracks + " -f f32le -";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return decoded;
  float buffer[4096];
  for (size_t n; (n = fread(buffer, sizeof(float), 4096, pipe)) > 0;) decoded.insert(decoded.end(), buffer, buffer + n);
  if (pclose(pipe) != 0) decoded.clear();
  return decoded;
}

inline bool Make(const std::string& arguments, const fs::path& file) {
  const std::string command = "ffmpeg -nostdin -loglevel error -y " + arguments + " '" + file.string() + "'";
  return std::system(command.c_str()) == 0;
}

// What one start of the player left behind.
struct PlayerRun {
  int exitCode = -1;  // -1: killed after the bound
  std::string output;
};

// Starts the player program `program` (qmv-senq unless another is named) with `args` in `dir`'s own desktop and runtime
// folders (so that only players started in the same folder are found) and the endpoints described in `endpoints`; what
// it prints goes to `output`. -1 when it could not be started.
inline pid_t SpawnPlayer(const fs::path& dir, const fs::path& endpoints, const std::vector<std::string>& args,
                         const fs::path& output, const char* program = "qmv-senq") {
  fs::create_directories(dir / "desk");
  fs::create_directories(dir / "run");
  fs::permissions(dir / "run", fs::perms::owner_all);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "QMV_DESKTOP_DIR=", 16) != 0 && std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0 &&
        std::strncmp(*e, "QMV_AUDIO_ENDPOINTS=", 20) != 0 && std::strncmp(*e, "QMV_DISPLAY=", 12) != 0)
      env.emplace_back(*e);
  env.push_back("QMV_DESKTOP_DIR=" + (dir / "desk").string());
  env.push_back("XDG_RUNTIME_DIR=" + (dir / "run").string());
  env.push_back("QMV_AUDIO_ENDPOINTS=" + endpoints.string());
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> all = {ProgramPath(program)};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, all[0].c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// Waits for a started player's end (killed after `bound` seconds).
inline PlayerRun WaitForPlayer(pid_t pid, const fs::path& output, int bound = 120) {
  PlayerRun run;
  if (pid < 0) return run;
  int status = 0;
  // A bound for a player that never ends, not a measure of speed.
  for (int i = 0; i < bound * 10 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(100000);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  } else if (WIFEXITED(status)) {
    run.exitCode = WEXITSTATUS(status);
  }
  std::ifstream in(output);
  run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return run;
}

// Starts the player and waits for its end.
inline PlayerRun StartPlayer(const fs::path& dir, const fs::path& endpoints, const std::vector<std::string>& args,
                             int bound = 120, const char* program = "qmv-senq") {
  const fs::path output = dir / "output.txt";
  return WaitForPlayer(SpawnPlayer(dir, endpoints, args, output, program), output, bound);
}

// The samples of a WAV file as float; empty when it cannot be read.
inline std::vector<float> ReadWav(const fs::path& path, int* channels, int* rate) {
  SF_INFO info{};
  SNDFILE* in = sf_open(path.c_str(), SFM_READ, &info);
  if (!in) return {};
  std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
  const sf_count_t read = sf_readf_float(in, samples.data(), info.frames);
  sf_close(in);
  samples.resize(static_cast<size_t>(read * info.channels));
  *channels = info.channels;
  *rate = info.samplerate;
  return samples;
}

// A stereo endpoint that plays as fast as it is fed and writes what it
// played to played.wav beside the description.
inline fs::path WriteEndpoints(const fs::path& dir) {
  const fs::path path = dir / "endpoints.ini";
  std::ofstream(path) << "[endpoint]\n"
                         "id = {0.0.0.00000000}.{7e1f0c52-frame-test}\n"
                         "name = Test Speakers\n"
                         "default = 1\n"
                         "mix = float32 48000\n"
                         "clock = fast\n"
                         "wav = played.wav\n";
  return path;
}

// A DVD-Video folder made in `dir`: one PAL title of two chapters, two
// seconds of pictures with a stereo tone as AC-3, no menu; the disc stops at
// the title's end. Its root is returned (empty when it could not be made).
inline fs::path MakePalDisc(const fs::path& dir) {
  const fs::path title = dir / "title.mpg";
  if (!Make("-f lavfi -i testsrc=s=720x576:r=25:d=2 -f lavfi -i \"aevalsrc=0.5*sin(440*2*PI*t)|0.25*sin(660*2*PI*t):"
            "s=48000:d=2\" -target pal-dvd -b:v 600k -g 12",
            title))
    return {};
  const fs::path disc = dir / "disc";
  std::ofstream(dir / "dvd.xml") << "<dvdauthor dest=\"" << disc.string()
                                 << "\"><vmgm/><titleset><titles><video format=\"pal\"/><pgc><vob file=\""
                                 << title.string() << "\" chapters=\"0,00:00:01.000\"/></pgc></titles></titleset>"
                                 << "</dvdauthor>";
  const std::string author = "VIDEO_FORMAT=PAL dvdauthor -x '" + (dir / "dvd.xml").string() + "' >'" +
                             (dir / "dvdauthor.log").string() + "' 2>&1";
  return std::system(author.c_str()) == 0 ? disc : fs::path();
}

// Counts the samples that differ from the reference by more than 16-bit rounding.
inline size_t Differing(const std::vector<float>& played, size_t from, const std::vector<float>& reference) {
  size_t differing = 0;
  for (size_t i = 0; i < reference.size(); ++i)
    if (from + i >= played.size() || std::fabs(played[from + i] - reference[i]) > 1.0f / 65536) ++differing;
  return differing;
}

}  // namespace player_program
