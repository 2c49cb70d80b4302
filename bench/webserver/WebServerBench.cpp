// web_server_bench [requests]: requests per second of the web interface's
// status page and JSON state, with 1 and 64 clients at once, beside Python's
// static file server answering the same bytes from files, both measured by
// ApacheBench on this machine; then the server's resident memory before and
// after 100,000 requests. Needs /usr/bin/ab (apache2-utils) and python3.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "webserver/WebServer.h"
#include "webserver/tests/WebTestClient.h"
#include "webserver/tests/WebTestPlayer.h"

namespace fs = std::filesystem;

namespace {

struct AbFigures {
  double requestsPerSecond = 0;
  long failed = -1;
  long non2xx = 0;
  // Set when ApacheBench gave up waiting: how many requests were answered.
  long stalledAfter = -1;
};

// Runs ApacheBench and reads its summary.
AbFigures RunAb(int port, const std::string& path, int requests, int clients) {
  // -r: a refused or reset connection counts as failed instead of ending
  // the run; -s: a server that stops answering ends it after 10 s.
  const std::string command = "/usr/bin/ab -q -r -s 10 -n " + std::to_string(requests) + " -c " + std::to_string(clients) +
                              " http://127.0.0.1:" + std::to_string(port) + path + " 2>&1";
  AbFigures figures;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return figures;
  std::string out;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  std::smatch m;
  if (std::regex_search(out, m, std::regex(R"(Requests per second:\s+([0-9.]+))")))
    figures.requestsPerSecond = std::stod(m[1]);
  if (std::regex_search(out, m, std::regex(R"(Failed requests:\s+([0-9]+))"))) figures.failed = std::stol(m[1]);
  if (std::regex_search(out, m, std::regex(R"(Non-2xx responses:\s+([0-9]+))"))) figures.non2xx = std::stol(m[1]);
  if (figures.failed < 0 && std::regex_search(out, m, std::regex(R"(Total of ([0-9]+) requests completed)")))
    figures.stalledAfter = std::stol(m[1]);
  else if (figures.failed < 0)
    std::fprintf(stderr, "ab gave no summary:\n%s\n", out.c_str());
  return figures;
}

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Python's static server in `folder`, on a free port; its process id.
pid_t StartPythonServer(const fs::path& folder, int port) {
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/usr/bin/python3", "python3", "-m", "http.server", std::to_string(port).c_str(), "--bind", "127.0.0.1",
            "--directory", folder.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Ready once it answers.
  for (int i = 0; i < 100; ++i) {
    if (Get(port, "/").status == 200) return child;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return child;
}

void Report(const char* server, const char* page, int clients, const AbFigures& f) {
  if (f.stalledAfter >= 0) {
    std::printf("%-22s %-13s %3d clients: stopped answering after %ld requests\n", server, page, clients,
                f.stalledAfter);
    return;
  }
  std::printf("%-22s %-13s %3d clients: %9.0f requests/s, %ld failed, %ld not 2xx\n", server, page, clients,
              f.requestsPerSecond, f.failed, f.non2xx);
}

}  // namespace

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::max(1000, std::atoi(argv[1])) : 20000;
  if (::access("/usr/bin/ab", X_OK) != 0 || ::access("/usr/bin/python3", X_OK) != 0) {
    std::fprintf(stderr, "needs /usr/bin/ab (apache2-utils) and /usr/bin/python3\n");
    return 1;
  }
  ::signal(SIGPIPE, SIG_IGN);

  CWebTestPlayer player;
  player.SetState(CWebTestPlayer::PlayingState());
  CWebServerSettings settings;
  // ApacheBench asks for no compression; the pages go as they are.
  settings.useCompression = false;
  auto server = std::make_unique<CWebServer>(&player, 0, settings);
  const int port = server->GetPort();
  if (port <= 0) {
    std::fprintf(stderr, "the web server did not start\n");
    return 1;
  }

  // The same bytes as files for the static server.
  const fs::path folder = fs::temp_directory_path() / ("web-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const char* const pages[] = {"/status.html", "/status.json"};
  for (const char* page : pages) {
    const HttpAnswer answer = Get(port, page);
    if (answer.status != 200) {
      std::fprintf(stderr, "%s answered %d\n", page, answer.status);
      return 1;
    }
    std::ofstream(folder / (page + 1), std::ios::binary) << answer.body;
    std::printf("%s: %zu bytes\n", page, answer.body.size());
  }
  const int staticPort = FreeLoopbackPort();
  const pid_t python = StartPythonServer(folder, staticPort);

  for (const int clients : {1, 64}) {
    for (const char* page : pages) {
      Report("web interface", page, clients, RunAb(port, page, requests, clients));
      Report("python3 -m http.server", page, clients, RunAb(staticPort, page, requests, clients));
    }
  }

  // Memory over many requests: flat once the first ones have warmed it.
  RunAb(port, "/status.json", 2000, 64);
  const long before = ResidentKiB();
  const AbFigures many = RunAb(port, "/status.json", 100000, 64);
  const long after = ResidentKiB();
  std::printf("100000 requests of /status.json, 64 clients: %ld failed; resident %ld KiB before, %ld KiB after (%+ld)\n",
              many.failed, before, after, after - before);

  ::kill(python, SIGTERM);
  ::waitpid(python, nullptr, 0);
  server.reset();
  fs::remove_all(folder);
  return 0;
}
