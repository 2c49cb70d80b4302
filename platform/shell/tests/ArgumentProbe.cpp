// A program the shell tests start: writes its current folder and each of its
// arguments, each ended by a zero byte, to the file QMV_PROBE_OUT names, and
// ends with 40 plus the number of arguments.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  const char* name = std::getenv("QMV_PROBE_OUT");
  if (!name) return 1;
  FILE* out = std::fopen(name, "wb");
  if (!out) return 2;
  char folder[PATH_MAX] = {};
  if (!getcwd(folder, sizeof folder)) return 3;
  std::fwrite(folder, 1, std::strlen(folder) + 1, out);
  for (int i = 1; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, out);
  std::fclose(out);
  return 40 + (argc - 1);
}
