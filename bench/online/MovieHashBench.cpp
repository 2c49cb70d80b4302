// The movie hash of a 4 GB sparse file: it reads two 64 KiB blocks, so it
// takes the same time whatever the size. Prints milliseconds per hash (median
// and slowest of 200) against the target of 10 ms.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "online/SubtitlesInfo.h"
#include "platform/base/utf.h"

int main() {
  const char* folder = std::getenv("TMPDIR");
  std::string path = std::string(folder && *folder ? folder : "/tmp") + "/qmv-movie-hash-bench.bin";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  constexpr long long kSize = 4LL << 30;
  // Data at both ends, a hole between.
  std::vector<char> block(65536, 'q');
  if (fd < 0 || pwrite(fd, block.data(), block.size(), 0) != 65536 ||
      pwrite(fd, block.data(), block.size(), kSize - 65536) != 65536) {
    std::fprintf(stderr, "cannot make %s\n", path.c_str());
    return 1;
  }
  close(fd);
  qmv::online::SubtitlesInfo info;
  info.widePath = qmv::platform::Utf8ToWide(path);
  info.fileSize = kSize;
  std::vector<double> times;
  uint64_t hash = 0;
  for (int i = 0; i < 200; ++i) {
    const auto start = std::chrono::steady_clock::now();
    hash = qmv::online::ComputeMovieHash(info);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  unlink(path.c_str());
  std::sort(times.begin(), times.end());
  std::printf("movie hash of a 4 GB sparse file: %s, median %.3f ms, slowest %.3f ms (target < 10 ms)\n",
              qmv::online::MovieHashText(hash).c_str(), times[times.size() / 2], times.back());
  return times[times.size() / 2] < 10.0 ? 0 : 2;
}
