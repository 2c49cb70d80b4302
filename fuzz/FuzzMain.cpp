// The driver of the fuzz targets when they are not built with libFuzzer:
// each file named on the command line is one input; without files the
// target's seeds and random mutations of them are run, --runs N of them
// (deterministic, so that a failure repeats).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fuzz/Fuzz.h"

int main(int argc, char** argv) {
  long runs = 1000;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
      runs = std::atol(argv[++i]);
    else
      files.emplace_back(argv[i]);
  }
  auto run = [](const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  };
  if (!files.empty()) {
    for (const std::string& file : files) {
      std::ifstream in(file, std::ios::binary);
      run(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    return 0;
  }
  const std::vector<std::string> seeds = FuzzSeeds();
  for (const std::string& seed : seeds) run(seed);
  std::mt19937 random(12345);
  for (long i = 0; i < runs; ++i) {
    std::string input = seeds.empty() ? std::string() : seeds[random() % seeds.size()];
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int k = 0; k < edits; ++k) {
      switch (random() % 4) {
        case 0:  // flip a byte
          if (!input.empty()) input[random() % input.size()] = static_cast<char>(random());
          break;
        case 1:  // cut
          if (!input.empty()) input.resize(random() % input.size());
          break;
        case 2:  // insert a byte
          input.insert(input.begin() + static_cast<std::ptrdiff_t>(input.empty() ? 0 : random() % input.size()),
                       static_cast<char>(random()));
          break;
        default:  // repeat a piece
          if (!input.empty()) {
            const size_t at = random() % input.size(), length = 1 + random() % std::min<size_t>(64, input.size() - at);
            input.insert(at, input.substr(at, length));
          }
          break;
      }
    }
    run(input);
  }
  std::printf("%zu seeds and %ld mutated inputs ran\n", seeds.size(), runs);
  return 0;
}
