// A virtual machine for the tests: a tree of /proc and /sys files in the
// test's temporary folder, made the machine root for the test's lifetime.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace qmv::platform::machine::testing {

class MachineTree {
 public:
  MachineTree() {
    const char* tmp = std::getenv("TMPDIR");
    m_root = std::filesystem::path(tmp ? tmp : "/tmp") / ("machine" + std::to_string(++Count()));
    std::filesystem::remove_all(m_root);
    std::filesystem::create_directories(m_root);
    const char* old = std::getenv("QMV_MACHINE_ROOT");
    m_hadOld = old != nullptr;
    if (old) m_old = old;
    setenv("QMV_MACHINE_ROOT", m_root.c_str(), 1);
  }
  ~MachineTree() {
    if (m_hadOld)
      setenv("QMV_MACHINE_ROOT", m_old.c_str(), 1);
    else
      unsetenv("QMV_MACHINE_ROOT");
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }
  MachineTree(const MachineTree&) = delete;
  MachineTree& operator=(const MachineTree&) = delete;

  // Writes `text` to `path` ("/proc/cpuinfo") below the root.
  void Write(const std::string& path, const std::string& text) const {
    const std::filesystem::path file = m_root / path.substr(1);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

  // Makes `path` below the root a symbolic link to `target` (relative to the
  // link's folder, as sysfs links are).
  void Link(const std::string& path, const std::string& target) const {
    const std::filesystem::path link = m_root / path.substr(1);
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_directory_symlink(target, link);
  }
  const std::filesystem::path& Root() const { return m_root; }

 private:
  static int& Count() {
    static int count = 0;
    return count;
  }
  std::filesystem::path m_root;
  std::string m_old;
  bool m_hadOld = false;
};

// /proc/cpuinfo of `sockets` packages with `cores` cores of `threads` threads.
inline std::string CpuInfo(int sockets, int cores, int threads, const std::string& vendor = "GenuineIntel",
                           const std::string& model = "Test CPU @ 3.60GHz", int family = 6, int modelNumber = 158,
                           int stepping = 10, const std::string& flags = "fpu tsc cx8 mmx sse sse2 pni ssse3 avx",
                           bool topology = true) {
  std::string text;
  int index = 0;
  for (int s = 0; s < sockets; ++s)
    for (int t = 0; t < threads; ++t)
      for (int c = 0; c < cores; ++c) {
        text += "processor\t: " + std::to_string(index++) + "\n";
        text += "vendor_id\t: " + vendor + "\n";
        text += "cpu family\t: " + std::to_string(family) + "\n";
        text += "model\t\t: " + std::to_string(modelNumber) + "\n";
        text += "model name\t: " + model + "\n";
        text += "stepping\t: " + std::to_string(stepping) + "\n";
        text += "cpu MHz\t\t: 3600.012\n";
        if (topology) {
          text += "physical id\t: " + std::to_string(s) + "\n";
          text += "core id\t\t: " + std::to_string(c) + "\n";
        }
        text += "flags\t\t: " + flags + "\n\n";
      }
  return text;
}

}  // namespace qmv::platform::machine::testing
