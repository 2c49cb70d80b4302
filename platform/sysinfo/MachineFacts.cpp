/*
 * Reads processor, socket, memory and clock figures from the text files of /proc and /sys.
 * ReadText and ListFolder put the root in front of each path, and the parsers build on ReadText:
 * Sockets groups what LogicalProcessors returns, and CurrentMhz falls back to the same list.
 * Nothing is cached, so every call parses its files again and two calls can give different
 * figures.
 */
#include "platform/sysinfo/MachineFacts.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace qmv::platform::machine {
namespace {

std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// A non-negative decimal number, or `fallback` when the text is not one.
unsigned Number(const std::string& text, unsigned fallback) {
  // The digit check comes first because strtoul would accept a sign or stop quietly at trailing
  // text; "-1" and "12a" both give the fallback.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return fallback;
  return static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
}

}  // namespace

std::string Root() {
  const char* root = std::getenv("QMV_MACHINE_ROOT");
  // Callers' paths start with a slash, so trailing ones go: "/tmp/m/" becomes "/tmp/m", and "/"
  // becomes "".
  std::string text = root ? root : "";
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

bool ReadText(const std::string& path, std::string* text) {
  std::ifstream in(Root() + path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  // Copies to the end of the stream without asking for a size, since files in /proc report a size
  // of 0. An empty file sets the fail bit on `out`, not on `in`, and so still succeeds with empty
  // text.
  out << in.rdbuf();
  if (in.bad()) return false;
  *text = out.str();
  return true;
}

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir((Root() + path).c_str());
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  // readdir promises no order. The sort compares characters, so "cpu10" comes before "cpu2".
  std::sort(names.begin(), names.end());
  return names;
}

bool LogicalProcessor::HasFlag(std::string_view flag) const {
  // The binary search relies on the flags being sorted, which LogicalProcessors does as it reads
  // them.
  return std::binary_search(flags.begin(), flags.end(), flag);
}

std::vector<LogicalProcessor> LogicalProcessors() {
  std::vector<LogicalProcessor> list;
  std::string text;
  if (!ReadText("/proc/cpuinfo", &text)) return list;
  std::istringstream lines(text);
  std::string line;
  bool open = false;
  bool coreGiven = false;
  // Finishes the current record. It must run before the next emplace_back, while list.back() is
  // still that record; a second call does nothing because `open` is false. The coreGiven flag
  // tells a real core id of 0 from a missing one.
  auto close = [&] {
    if (open && !coreGiven) list.back().core = list.back().index;
    open = false;
  };
  while (std::getline(lines, line)) {
    const auto colon = line.find(':');
    if (Trim(line).empty()) {
      close();
      continue;
    }
    if (colon == std::string::npos) continue;
    const std::string key = Trim(std::string_view(line).substr(0, colon));
    const std::string value = Trim(std::string_view(line).substr(colon + 1));
    if (key == "processor") {
      close();
      list.emplace_back();
      // The entry is already in the list, so the fallback index is its position: 0 for the first.
      list.back().index = Number(value, static_cast<unsigned>(list.size() - 1));
      open = true;
      coreGiven = false;
      continue;
    }
    // Lines before the first "processor" line, or after a blank line, belong to no record.
    if (!open) continue;
    LogicalProcessor& p = list.back();
    if (key == "vendor_id")
      p.vendor = value;
    else if (key == "model name")
      p.modelName = value;
    else if (key == "cpu family")
      p.family = Number(value, 0);
    else if (key == "model")
      p.model = Number(value, 0);
    else if (key == "stepping")
      p.stepping = Number(value, 0);
    else if (key == "cpu MHz")
      p.mhz = std::strtod(value.c_str(), nullptr);
    else if (key == "physical id")
      p.socket = Number(value, 0);
    else if (key == "core id") {
      p.core = Number(value, p.index);
      coreGiven = true;
    } else if (key == "flags") {
      std::istringstream words(value);
      std::string word;
      while (words >> word) p.flags.push_back(word);
      std::sort(p.flags.begin(), p.flags.end());
    }
  }
  close();
  return list;
}

std::vector<Socket> Sockets() {
  std::map<unsigned, Socket> sockets;
  // A set, because logical processors that share a core repeat its id: core ids 0, 1, 0, 1 count
  // as 2 cores.
  std::map<unsigned, std::set<unsigned>> cores;
  for (const LogicalProcessor& p : LogicalProcessors()) {
    Socket& s = sockets[p.socket];
    // The count is zero only for the first processor met in a socket, so that one supplies the
    // vendor and model name.
    if (!s.logical) {
      s.id = p.socket;
      s.vendor = p.vendor;
      s.modelName = p.modelName;
    }
    ++s.logical;
    cores[p.socket].insert(p.core);
  }
  std::vector<Socket> list;
  for (auto& [id, socket] : sockets) {
    socket.cores = static_cast<unsigned>(cores[id].size());
    list.push_back(socket);
  }
  return list;
}

bool ReadMemory(Memory* memory) {
  std::string text;
  if (!ReadText("/proc/meminfo", &text)) return false;
  std::map<std::string, uint64_t> kib;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    // strtoull skips the leading blanks and stops before the unit: "MemTotal:  16384 kB" gives
    // 16384, later 16777216 bytes.
    kib[Trim(std::string_view(line).substr(0, colon))] = std::strtoull(line.c_str() + colon + 1, nullptr, 10);
  }
  // Only MemTotal is required. This check has to precede the operator[] lookups below, which
  // insert a zero for a missing key.
  if (!kib.count("MemTotal")) return false;
  Memory m;
  m.total = kib["MemTotal"] * 1024;
  // Kernels before 3.14 have no MemAvailable: free memory is the nearest.
  m.available = (kib.count("MemAvailable") ? kib["MemAvailable"] : kib["MemFree"]) * 1024;
  m.swapTotal = kib["SwapTotal"] * 1024;
  m.swapFree = kib["SwapFree"] * 1024;
  *memory = m;
  return true;
}

uint32_t CurrentMhz(unsigned processor) {
  std::string text;
  if (ReadText("/sys/devices/system/cpu/cpu" + std::to_string(processor) + "/cpufreq/scaling_cur_freq", &text)) {
    // The file holds kHz, rounded to the nearest MHz: 2399998 becomes 2400. Text without a number
    // reads as 0 and leads on to /proc/cpuinfo.
    const unsigned long long khz = std::strtoull(text.c_str(), nullptr, 10);
    if (khz) return static_cast<uint32_t>((khz + 500) / 1000);
  }
  // Matched by the kernel's index, not by position in the list.
  for (const LogicalProcessor& p : LogicalProcessors())
    if (p.index == processor) return static_cast<uint32_t>(p.mhz + 0.5);
  return 0;
}

}  // namespace qmv::platform::machine
