// Prints the median time of loading and saving the player's settings with
// every value off its default, in both stores, and of the profile store doing
// the same number of reads and writes on its own.
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/AppProfile.h"
#include "app/AppSettings.h"
#include "app/VendrakeApp.h"
#include "platform/base/utf.h"
#include "platform/registry/winreg.h"

namespace {

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The median wall-clock time of `runs` calls, and the median processor time
// the calling thread spent in them: on a shared, loaded machine the wall
// clock also counts the time spent waiting for a core.
struct Timing {
  double wall = 0;
  double cpu = 0;
};

Timing Measure(int runs, const std::function<void()>& body) {
  std::vector<double> walls, cpus;
  for (int i = 0; i < runs; ++i) {
    const double cpuStart = ThreadCpuMs();
    const auto start = std::chrono::steady_clock::now();
    body();
    walls.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    cpus.push_back(ThreadCpuMs() - cpuStart);
  }
  std::sort(walls.begin(), walls.end());
  std::sort(cpus.begin(), cpus.end());
  return {walls[walls.size() / 2], cpus[cpus.size() / 2]};
}

double MedianMs(int runs, const std::function<void()>& body) { return Measure(runs, body).wall; }

// Every value of the model moved off its default, so that every one is stored.
void Fill(CAppSettings& s) {
  int n = 0;
#define QMV_KIND_B bool
#define QMV_VALUE(kind, name, section, def) Touch(s.name, n++);
  auto Touch = [](auto& member, int i) {
    using T = std::decay_t<decltype(member)>;
    if constexpr (std::is_same_v<T, bool>) {
      member = !member;
    } else if constexpr (std::is_same_v<T, CString>) {
      member.Format(L"value %d", i);
    } else {
      member = static_cast<T>(member + 1);
    }
  };
#include "app/AppSettingsValues.h"
#undef QMV_VALUE
#undef QMV_KIND_B
  for (int i = 0; i < 20; ++i) {
    DigitalChannel channel;
    channel.name.Format(L"channel %d", i);
    channel.index = i;
    s.m_DVBChannels.push_back(channel);
  }
}

void Report(const char* mode, ProfileStore& store) {
  SetAppProfileStore(&store);
  store.Clear();
  {
    CAppSettings first;
    first.LoadSettings();
    Fill(first);
    first.SaveSettings(false);
  }
  const double load = MedianMs(21, [] {
    CAppSettings s;
    s.UpgradeSettings();
    s.LoadSettings();
    s.StoreSettingsVersion();
  });
  CAppSettings loaded;
  loaded.LoadSettings();
  const Timing save = Measure(21, [&] { loaded.SaveSettings(false); });

  std::vector<CString> names;
  for (int i = 0; i < 600; ++i) names.push_back(CString(std::to_wstring(i).c_str()));
  const double storeAlone = MedianMs(21, [&] {
    for (const CString& name : names) store.WriteInt(L"Bench", name, 1);
    int value = 0;
    for (const CString& name : names) store.GetInt(L"Bench", name, &value);
    store.Flush(true);
  });
  std::printf(
      "%-9s load+upgrade+stamp %7.2f ms   save %7.2f ms (processor %6.2f ms)   store alone (600 writes, 600 reads, "
      "flush) %7.2f ms\n",
      mode, load, save.wall, save.cpu, storeAlone);
  SetAppProfileStore(nullptr);
}

// The registry API on its own: 600 values set in one key, read back, and
// the key flushed to the disk; then the same key read by a fresh handle.
void ReportRegistryApi() {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\QMV-SENQ-Bench", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  std::vector<std::wstring> names;
  for (int i = 0; i < 600; ++i) names.push_back(L"Value" + std::to_wstring(i));
  DWORD round = 0;
  const double writes = MedianMs(21, [&] {
    ++round;
    for (const auto& name : names)
      RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&round), sizeof(round));
  });
  const double reads = MedianMs(21, [&] {
    for (const auto& name : names) {
      DWORD value = 0, size = sizeof(value);
      RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    }
  });
  const double flush = MedianMs(5, [&] { RegFlushKey(key); });
  RegCloseKey(key);
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\QMV-SENQ-Bench");
  std::printf("registry API: 600 RegSetValueExW %7.2f ms   600 RegQueryValueExW %7.2f ms   RegFlushKey %7.2f ms\n",
              writes, reads, flush);
}

}  // namespace

int main() {
  // A private registry and home, so that the figures touch nobody's settings.
  std::string root = (std::filesystem::temp_directory_path() / "qmv-settings-bench-XXXXXX").string();
  if (!mkdtemp(root.data())) return 1;
  setenv("QMV_REGISTRY_DIR", (root + "/registry").c_str(), 1);
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);

  ProfileStore registry(qmv::platform::Utf8ToWide(root + "/none.ini").c_str());
  registry.ChangeLocation(false, false);
  Report("registry", registry);
  ProfileStore ini(qmv::platform::Utf8ToWide(root + "/bench.ini").c_str());
  Report("INI", ini);

  const double start = MedianMs(11, [] {
    CVendrakeApp app;
    app.m_pSettings = std::make_unique<CAppSettings>();
    app.ApplyMachineSettings();
    app.m_pSettings->UpgradeSettings();
    app.m_pSettings->LoadSettings();
    app.m_pSettings->StoreSettingsVersion();
  });
  std::printf("application object with its settings loaded: %7.2f ms\n", start);
  ReportRegistryApi();
  std::filesystem::remove_all(root);
  return 0;
}
