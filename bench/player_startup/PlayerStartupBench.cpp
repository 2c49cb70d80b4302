// Prints how soon the player plays: `qmv-senq file` started headless, each
// start a fresh process, on a ten-minute FLAC file and on a ten-second 1080p
// H.264 film in Matroska (both made here with ffmpeg and read once, so that
// they are in the page cache). For every start it takes the time from just
// before the process is spawned to the first audio frames the default
// endpoint (a virtual one with a real-time clock) plays, to the main window
// shown and to the first video frame drawn into a window, as the player's
// platform marks them in the file named by QMV_MILESTONES; then the player is
// killed. The first start, which makes the settings, is not counted. When mpv
// is installed, the time `mpv --ao=null --vo=null` takes for the same files
// to open, play their first moment and end is printed beside.
//
//   player_startup_bench [starts per file, 9 by default] [--without-history]
//
// --without-history switches the media history off (KeepHistory 0, written
// with the reg tool beside this program) after the first start, so that the
// figures show what recording each file in the history costs its opening.
//
// One start for an outside timer (farm-bench --vs), the program by its name
// beside this one (qmv-senq or QMV-ZUreda), its settings kept in ROOT from
// one start to the next: the process starts the player on FILE, waits for its
// first video frame drawn, prints the milliseconds, kills it and ends.
//
//   player_startup_bench --first-frame FILE --player QMV-ZUreda --root ROOT
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/PlayerBenchMedia.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

long long MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The player reads Windows paths: the root of this file system is drive Z:.
std::string WindowsPath(const fs::path& path) {
  std::string text = "Z:" + path.string();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// Reads the whole file, so that every start finds it in the page cache.
void ReadThrough(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
  }
}

// The processor time every thread of `pid` has had so far, in milliseconds
// (what a start costs, whatever the machine's load makes it wait).
double ProcessorMs(pid_t pid) {
  long long total = 0;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream in(task.path() / "schedstat");
    long long onCpu = 0;
    if (in >> onCpu) total += onCpu;
  }
  return static_cast<double>(total) / 1e6;
}

// The milestones a start has written so far, by name, in nanoseconds.
std::map<std::string, long long> ReadMarks(const fs::path& file) {
  std::map<std::string, long long> marks;
  std::ifstream in(file);
  long long at = 0;
  std::string name;
  while (in >> at >> name) marks.emplace(name, at);
  return marks;
}

class Bench {
 public:
  explicit Bench(fs::path root, const std::string& program = "qmv-senq") : m_root(std::move(root)) {
    m_player = (fs::read_symlink("/proc/self/exe").parent_path() / program).string();
    fs::create_directories(m_root / "home");
    fs::create_directories(m_root / "config");
    fs::create_directories(m_root / "data");
    // A stereo endpoint that consumes as a sound card does, recording nothing.
    std::ofstream(m_root / "endpoints.ini") << "[endpoint]\n"
                                               "id = {0.0.0.00000000}.{player-startup-bench}\n"
                                               "name = Bench Speakers\n"
                                               "default = 1\n"
                                               "mix = float32 48000\n"
                                               "clock = realtime\n"
                                               "record = 0\n";
  }

  const std::string& Player() const { return m_player; }

  // Starts the player on `args` and waits until every mark of `wanted` is
  // written (or the player ends, or `boundMs` passes); then kills it unless
  // `waitForEnd`. Answers the milliseconds from the spawn to each mark.
  std::map<std::string, double> Start(const std::vector<std::string>& args, const std::vector<std::string>& wanted,
                                      bool waitForEnd, int boundMs) {
    const int n = m_starts++;
    const fs::path desk = m_root / ("desk-" + std::to_string(n));
    const fs::path run = m_root / ("run-" + std::to_string(n));
    const fs::path marks = m_root / ("marks-" + std::to_string(n) + ".txt");
    fs::create_directories(desk);
    fs::create_directories(run);
    fs::permissions(run, fs::perms::owner_all, fs::perm_options::replace);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string name = entry.substr(0, entry.find('='));
      static const char* const kReplaced[] = {
          "QMV_DESKTOP_DIR", "XDG_RUNTIME_DIR", "QMV_AUDIO_ENDPOINTS", "QMV_DISPLAY",
          "DISPLAY",         "WAYLAND_DISPLAY", "QMV_REGISTRY_DIR",    "HOME",
          "XDG_CONFIG_HOME", "XDG_DATA_HOME",   "QMV_MILESTONES",      "QMV_ANSWERS"};
      if (std::find(std::begin(kReplaced), std::end(kReplaced), name) == std::end(kReplaced)) env.push_back(entry);
    }
    env.push_back("QMV_DESKTOP_DIR=" + desk.string());
    env.push_back("XDG_RUNTIME_DIR=" + run.string());
    env.push_back("QMV_AUDIO_ENDPOINTS=" + (m_root / "endpoints.ini").string());
    env.push_back("QMV_REGISTRY_DIR=" + (m_root / "registry").string());
    env.push_back("HOME=" + (m_root / "home").string());
    env.push_back("XDG_CONFIG_HOME=" + (m_root / "config").string());
    env.push_back("XDG_DATA_HOME=" + (m_root / "data").string());
    env.push_back("QMV_MILESTONES=" + marks.string());
    // Headless message boxes answer their default button; saying so keeps
    // the run's output quiet.
    env.push_back("QMV_ANSWERS=messagebox -> default");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> all = {m_player};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = (m_root / "output.txt").string();
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const long long spawnedAt = MonotonicNs();
    const int spawned = posix_spawn(&pid, m_player.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    std::map<std::string, double> result;
    if (spawned != 0) return result;
    int status = 0;
    bool ended = false;
    std::map<std::string, long long> seen;
    while (!ended && (MonotonicNs() - spawnedAt) / 1000000 < boundMs) {
      ended = waitpid(pid, &status, WNOHANG) == pid;
      seen = ReadMarks(marks);
      if (!waitForEnd &&
          std::all_of(wanted.begin(), wanted.end(), [&](const std::string& w) { return seen.count(w); })) {
        result["processor"] = ProcessorMs(pid);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    seen = ReadMarks(marks);
    for (const auto& [name, at] : seen) result[name] = static_cast<double>(at - spawnedAt) / 1e6;
    return result;
  }

  const fs::path& Root() const { return m_root; }

 private:
  fs::path m_root;
  std::string m_player;
  int m_starts = 0;
};

struct Figures {
  std::vector<double> values;
  int missing = 0;
  std::string Text() const {
    if (values.empty()) return "      -";
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    char text[96];
    std::snprintf(text, sizeof text, "%7.1f ms (min %6.1f, max %6.1f)%s", sorted[sorted.size() / 2], sorted.front(),
                  sorted.back(), missing ? " some starts missed it" : "");
    return text;
  }
};

// The whole time `command` takes, in milliseconds, the median of `runs`.
double TimeCommand(const std::string& command, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const long long start = MonotonicNs();
    if (std::system(command.c_str()) != 0) return -1;
    times.push_back(static_cast<double>(MonotonicNs() - start) / 1e6);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The --first-frame form: one start to the first frame drawn.
int FirstFrameOnce(const fs::path& file, const std::string& program, const fs::path& root) {
  fs::create_directories(root);
  Bench bench{root, program};
  if (access(bench.Player().c_str(), X_OK) != 0) {
    std::printf("no %s beside this program\n", program.c_str());
    return 1;
  }
  // The first start in a new folder makes the settings and ends by itself.
  if (!fs::exists(root / "registry")) {
    const fs::path warm = root / "warm.flac";
    if (!qmv::bench::MakeWithFfmpeg("-f lavfi -i \"sine=frequency=440:sample_rate=44100:duration=0.3\" -ac 2 -c:a flac",
                                    warm))
      return 1;
    bench.Start({WindowsPath(warm), "/close"}, {}, true, 60000);
  }
  const auto marks = bench.Start({WindowsPath(fs::absolute(file))}, {"first-frame"}, false, 20000);
  const auto it = marks.find("first-frame");
  for (const auto& entry : fs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("desk-", 0) == 0 || name.rfind("run-", 0) == 0 || name.rfind("marks-", 0) == 0)
      fs::remove_all(entry.path());
  }
  if (it == marks.end()) {
    std::printf("%s showed no frame of %s\n", program.c_str(), file.c_str());
    return 2;
  }
  std::printf("%s start to first video frame drawn: %.1f ms\n", program.c_str(), it->second);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--first-frame") == 0) {
    std::string program = "qmv-senq";
    fs::path root = fs::temp_directory_path() / "qmv-first-frame";
    for (int i = 3; i + 1 < argc; i += 2) {
      if (std::strcmp(argv[i], "--player") == 0) program = argv[i + 1];
      if (std::strcmp(argv[i], "--root") == 0) root = argv[i + 1];
    }
    return FirstFrameOnce(argv[2], program, root);
  }
  int starts = 9;
  bool withoutHistory = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--without-history") == 0)
      withoutHistory = true;
    else
      starts = std::max(1, std::atoi(argv[i]));
  }
  std::string root = (fs::temp_directory_path() / "qmv-player-startup-XXXXXX").string();
  if (!mkdtemp(root.data())) return 1;
  Bench bench{fs::path(root)};
  if (access(bench.Player().c_str(), X_OK) != 0) {
    std::printf("no player beside this program (%s)\n", bench.Player().c_str());
    return 1;
  }
  const fs::path flac = bench.Root() / "long.flac";
  const fs::path film = bench.Root() / "film.mkv";
  const fs::path warm = bench.Root() / "warm.flac";
  if (!qmv::bench::MakeLongFlac(flac) || !qmv::bench::MakeFilm(film) ||
      !qmv::bench::MakeWithFfmpeg("-f lavfi -i \"sine=frequency=440:sample_rate=44100:duration=0.3\" -ac 2 -c:a flac",
                                  warm)) {
    std::printf("ffmpeg could not make the media files\n");
    return 1;
  }
  ReadThrough(flac);
  ReadThrough(film);

  // The first start makes the settings and ends by itself, saving them.
  bench.Start({WindowsPath(warm), "/close"}, {}, true, 60000);
  if (withoutHistory) {
    const std::string reg = (fs::read_symlink("/proc/self/exe").parent_path() / "reg").string();
    const std::string command = "QMV_REGISTRY_DIR='" + (bench.Root() / "registry").string() + "' '" + reg +
                                "' add 'HKCU\\Software\\QMV-SENQ\\Settings' /v KeepHistory /t REG_DWORD /d 0 /f"
                                " >/dev/null";
    if (std::system(command.c_str()) != 0) {
      std::printf("the reg tool could not switch the history off\n");
      return 1;
    }
  }

  const std::vector<std::string> kMarks = {"first-window", "first-audio", "first-frame"};
  struct Case {
    const char* label;
    fs::path file;
    std::vector<std::string> wanted;
  };
  const std::vector<Case> cases = {{"10-minute FLAC", flac, {"first-audio", "first-window"}},
                                   {"10 s 1080p H.264 MKV", film, {"first-audio", "first-frame", "first-window"}}};
  std::printf("qmv-senq %s, headless, %d starts per file%s, load before: %s, %u cores\n", bench.Player().c_str(), starts,
              withoutHistory ? ", media history off" : "", qmv::bench::LoadText().c_str(),
              std::thread::hardware_concurrency());
  for (const Case& c : cases) {
    std::map<std::string, Figures> figures;
    Figures processor;
    for (int i = 0; i < starts; ++i) {
      const auto marks = bench.Start({WindowsPath(c.file)}, c.wanted, false, 20000);
      if (const auto it = marks.find("processor"); it != marks.end()) processor.values.push_back(it->second);
      for (const std::string& name : c.wanted) {
        const auto it = marks.find(name);
        if (it == marks.end())
          ++figures[name].missing;
        else
          figures[name].values.push_back(it->second);
      }
    }
    std::printf("%s:\n", c.label);
    for (const std::string& name : kMarks) {
      if (!figures.count(name)) continue;
      const char* what = name == "first-audio"   ? "start to first audio at the endpoint"
                         : name == "first-frame" ? "start to first video frame drawn    "
                                                 : "start to main window shown          ";
      std::printf("  %s %s\n", what, figures[name].Text().c_str());
    }
    std::printf("  processor time of all its threads by then %s\n", processor.Text().c_str());
  }

  // mpv to its first output, when it is there.
  if (std::system("command -v mpv >/dev/null 2>&1") == 0) {
    for (const Case& c : cases) {
      const std::string command =
          "mpv --no-config --really-quiet --ao=null --vo=null --end=0.04 '" + c.file.string() + "' >/dev/null 2>&1";
      std::printf("mpv --ao=null --vo=null, %s, start to the end of its first 40 ms: %.1f ms\n", c.label,
                  TimeCommand(command, starts));
    }
  } else {
    std::printf(
        "mpv is not installed: no comparison (mpv --ao=null --vo=null --end=0.04 FILE, timed whole, "
        "would be its figure)\n");
  }
  std::printf("load after: %s\n", qmv::bench::LoadText().c_str());
  fs::remove_all(bench.Root());
  return 0;
}
