// Linked into the targets with built-in seeds when they are built for
// libFuzzer, whose own main knows nothing of FuzzSeeds(): before fuzzing
// starts, the seeds are written as files into the folder QMV_FUZZ_SEED_FOLDER
// names (scripts/fuzz.sh names the target's working corpus), so that
// libFuzzer reads them with the rest of its corpus instead of starting from
// nothing.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/Fuzz.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const char* folder = std::getenv("QMV_FUZZ_SEED_FOLDER");
  if (!folder || !*folder) return 0;
  const std::vector<std::string> seeds = FuzzSeeds();
  for (size_t i = 0; i < seeds.size(); ++i) {
    // A fixed name per seed: a later run writes the same files again rather
    // than adding copies.
    const std::string path = std::string(folder) + "/seed-" + std::to_string(i);
    FILE* f = std::fopen(path.c_str(), "wb");
    bool written = f && std::fwrite(seeds[i].data(), 1, seeds[i].size(), f) == seeds[i].size();
    if (f && std::fclose(f) != 0) written = false;
    if (!written) {
      std::fprintf(stderr, "cannot write the seed %s\n", path.c_str());
      std::exit(1);
    }
  }
  return 0;
}
