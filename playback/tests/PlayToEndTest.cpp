// The player program as a user starts it: `qmv-senq song.flac /close` opens
// its main window (headless), plays the file to the end on the default
// endpoint and ends. The endpoint is a virtual one that writes what it plays
// to a WAV file, which must hold the file's decoded sound, sample for sample.
#include <fcntl.h>
#include <gtest/gtest.h>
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

#include "platform/testing/TestEnvironment.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The program reads Windows paths: the root of this file system is drive Z:.
std::string WindowsPath(const fs::path& path) {
  std::string text = "Z:" + path.string();
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

std::string PlayerPath() { return (fs::read_symlink("/proc/self/exe").parent_path() / "qmv-senq").string(); }

// ffmpeg's own decoding of the file's sound as interleaved 32-bit float.
std::vector<float> ReferenceDecode(const fs::path& file) {
  std::vector<float> decoded;
  const std::string command = "ffmpeg -nostdin -loglevel error -i '" + file.string() + "' -map 0:a -f f32le -";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return decoded;
  float buffer[4096];
  for (size_t n; (n = fread(buffer, sizeof(float), 4096, pipe)) > 0;) decoded.insert(decoded.end(), buffer, buffer + n);
  if (pclose(pipe) != 0) decoded.clear();
  return decoded;
}

bool Make(const std::string& arguments, const fs::path& file) {
  const std::string command = "ffmpeg -nostdin -loglevel error -y " + arguments + " '" + file.string() + "'";
  return std::system(command.c_str()) == 0;
}

// What one start of the player left behind.
struct PlayerRun {
  int exitCode = -1;  // -1: killed after the bound
  std::string output;
};

// Starts the player with `args` in `dir`'s own desktop and runtime folders
// (so that only players started in the same folder are found) and the
// endpoints described in `endpoints`; what it prints goes to `output`.
// -1 when it could not be started.
pid_t SpawnPlayer(const fs::path& dir, const fs::path& endpoints, const std::vector<std::string>& args,
                  const fs::path& output) {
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
  std::vector<std::string> all = {PlayerPath()};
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
PlayerRun WaitForPlayer(pid_t pid, const fs::path& output, int bound = 120) {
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
PlayerRun StartPlayer(const fs::path& dir, const fs::path& endpoints, const std::vector<std::string>& args,
                      int bound = 120) {
  const fs::path output = dir / "output.txt";
  return WaitForPlayer(SpawnPlayer(dir, endpoints, args, output), output, bound);
}

// The samples of a WAV file as float; empty when it cannot be read.
std::vector<float> ReadWav(const fs::path& path, int* channels, int* rate) {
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
fs::path WriteEndpoints(const fs::path& dir) {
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

// Counts the samples that differ from the reference by more than 16-bit rounding.
size_t Differing(const std::vector<float>& played, size_t from, const std::vector<float>& reference) {
  size_t differing = 0;
  for (size_t i = 0; i < reference.size(); ++i)
    if (from + i >= played.size() || std::fabs(played[from + i] - reference[i]) > 1.0f / 65536) ++differing;
  return differing;
}

TEST(PlayToEndTest, AFlacFileOnTheCommandLinePlaysToTheEndOnTheDefaultEndpoint) {
  const fs::path dir = qmv::testing::MakeTestDir("play-to-end");
  const fs::path song = dir / "song.flac";
  // Two seconds of two different tones, left and right, as 16-bit FLAC.
  ASSERT_TRUE(
      Make("-f lavfi -i \"aevalsrc=0.5*sin(440*2*PI*t)|0.25*sin(660*2*PI*t):s=48000:d=2\" "
           "-c:a flac -sample_fmt s16",
           song));
  const std::vector<float> reference = ReferenceDecode(song);
  ASSERT_EQ(reference.size(), 2u * 96000u);

  const PlayerRun run = StartPlayer(dir, WriteEndpoints(dir), {WindowsPath(song), "/close"});
  ASSERT_EQ(run.exitCode, 0) << run.output;

  int channels = 0, rate = 0;
  const std::vector<float> played = ReadWav(dir / "played.wav", &channels, &rate);
  ASSERT_EQ(channels, 2) << run.output;
  ASSERT_EQ(rate, 48000);
  ASSERT_EQ(played.size(), reference.size()) << "the whole file, and nothing more";
  EXPECT_EQ(Differing(played, 0, reference), 0u);
}

TEST(PlayToEndTest, ASecondStartHandsItsFileToThePlayerThatRuns) {
  const fs::path dir = qmv::testing::MakeTestDir("hand-over");
  const fs::path first = dir / "first.flac", second = dir / "second.flac";
  ASSERT_TRUE(
      Make("-f lavfi -i \"aevalsrc=0.5*sin(440*2*PI*t)|0.5*sin(440*2*PI*t):s=48000:d=1\" -c:a flac "
           "-sample_fmt s16",
           first));
  ASSERT_TRUE(
      Make("-f lavfi -i \"aevalsrc=0.25*sin(880*2*PI*t)|0.25*sin(660*2*PI*t):s=48000:d=1\" -c:a flac "
           "-sample_fmt s16",
           second));
  const std::vector<float> one = ReferenceDecode(first), two = ReferenceDecode(second);
  ASSERT_EQ(one.size(), 96000u);
  ASSERT_EQ(two.size(), 96000u);
  const fs::path endpoints = WriteEndpoints(dir);

  // The first player plays its file and stays. The bounds below keep the
  // test within its time-out on any machine; none is a measure of speed.
  const pid_t running = SpawnPlayer(dir, endpoints, {WindowsPath(first)}, dir / "first.txt");
  ASSERT_GT(running, 0);
  int channels = 0, rate = 0;
  // A bound for a player that never plays, not a measure of speed.
  for (int i = 0; i < 300 && ReadWav(dir / "played.wav", &channels, &rate).size() < one.size(); ++i) usleep(100000);
  if (ReadWav(dir / "played.wav", &channels, &rate).size() != one.size() || waitpid(running, nullptr, WNOHANG) != 0) {
    kill(running, SIGKILL);
    FAIL() << "the first player did not play its file and stay: " << WaitForPlayer(running, dir / "first.txt").output;
  }

  // The second start finds it, hands its command line over and ends; the
  // first plays the file and, as the handed-over /close asks, ends after it.
  // /play: a start within a second of the first one's start-up adds its
  // file to the playlist (RedirectOpenToAppendThreshold) rather than
  // replacing it, and is to play it all the same.
  const PlayerRun handing = StartPlayer(dir, endpoints, {WindowsPath(second), "/play", "/close"}, 30);
  EXPECT_EQ(handing.exitCode, 0) << handing.output;
  const PlayerRun first_run = WaitForPlayer(running, dir / "first.txt", 30);
  ASSERT_EQ(first_run.exitCode, 0) << first_run.output;

  const std::vector<float> played = ReadWav(dir / "played.wav", &channels, &rate);
  ASSERT_EQ(played.size(), one.size() + two.size()) << "each file once, in one process";
  EXPECT_EQ(Differing(played, 0, one), 0u);
  EXPECT_EQ(Differing(played, one.size(), two), 0u);
}

// A DVD-Video folder made here: one title of two chapters, two seconds of
// PAL pictures with a stereo tone as AC-3, no menu; the disc stops at the
// title's end. `qmv-senq FOLDER /close` plays it as a DVD to that end and
// ends, the folder being the disc's root or its VIDEO_TS folder: the sound
// at the endpoint is the title's sound as ffmpeg decodes it.
TEST(PlayToEndTest, ADvdFolderOnTheCommandLinePlaysItsTitleToTheEnd) {
  const fs::path dir = qmv::testing::MakeTestDir("dvd-to-end");
  const fs::path title = dir / "title.mpg";
  ASSERT_TRUE(
      Make("-f lavfi -i testsrc=s=720x576:r=25:d=2 -f lavfi -i \"aevalsrc=0.5*sin(440*2*PI*t)|0.25*sin(660*2*PI*t):"
           "s=48000:d=2\" -target pal-dvd -b:v 600k -g 12",
           title));
  const fs::path disc = dir / "disc";
  std::ofstream(dir / "dvd.xml") << "<dvdauthor dest=\"" << disc.string()
                                 << "\"><vmgm/><titleset><titles><video format=\"pal\"/><pgc><vob file=\""
                                 << title.string() << "\" chapters=\"0,00:00:01.000\"/></pgc></titles></titleset>"
                                 << "</dvdauthor>";
  const std::string author = "VIDEO_FORMAT=PAL dvdauthor -x '" + (dir / "dvd.xml").string() + "' >'" +
                             (dir / "dvdauthor.log").string() + "' 2>&1";
  ASSERT_EQ(std::system(author.c_str()), 0);
  const std::vector<float> reference = ReferenceDecode(disc / "VIDEO_TS" / "VTS_01_1.VOB");
  ASSERT_EQ(reference.size() % 2, 0u);
  ASSERT_GT(reference.size(), 2u * 96000u) << "two seconds of sound, in whole AC-3 frames";

  for (const fs::path& folder : {disc, disc / "VIDEO_TS"}) {
    SCOPED_TRACE(folder.string());
    fs::remove(dir / "played.wav");
    const PlayerRun run = StartPlayer(dir, WriteEndpoints(dir), {WindowsPath(folder), "/close"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    int channels = 0, rate = 0;
    const std::vector<float> played = ReadWav(dir / "played.wav", &channels, &rate);
    ASSERT_EQ(channels, 2) << run.output;
    ASSERT_EQ(rate, 48000);
    ASSERT_EQ(played.size(), reference.size()) << "the whole title, and nothing more";
    EXPECT_EQ(Differing(played, 0, reference), 0u);
  }
}

}  // namespace
