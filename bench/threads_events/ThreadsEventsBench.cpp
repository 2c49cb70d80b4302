// Prints nanoseconds per SetEvent, ResetEvent and satisfied wait, first on one
// thread, then with several threads calling at once (each on its own event, and
// all on one shared event). Processor time is the fair figure on a loaded
// machine; with several threads the wall time per call is printed too, since a
// thread that sleeps on a contended lock costs time but no processor.
//   threads_events_bench [iterations per thread] [threads]
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "platform/base/handles.h"
#include "platform/threads/synchapi.h"

namespace {

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Figures {
  double cpuNs = 1e30;   // processor ns per call, all threads together
  double wallNs = 1e30;  // wall ns per call of the whole run
};

// Runs `body(thread index)` on `threads` threads; best of three rounds.
Figures NsPerCall(int threads, long iterations, const std::function<void(int, long)>& body) {
  Figures best;
  for (int round = 0; round < 3; ++round) {
    const double start = ProcessCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back([&, t] { body(t, iterations); });
    for (auto& th : pool) th.join();
    const double calls = static_cast<double>(iterations) * threads;
    const double cpu = (ProcessCpuSeconds() - start) * 1e9 / calls;
    const double wall = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - wallStart).count() / calls;
    if (cpu < best.cpuNs) best.cpuNs = cpu;
    if (wall < best.wallNs) best.wallNs = wall;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const long iterations = argc > 1 ? std::atol(argv[1]) : 2000000;
  const int contenders = argc > 2 ? std::atoi(argv[2]) : 4;
  std::vector<HANDLE> own(contenders);
  for (auto& h : own) h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE shared = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  HANDLE autoEvents[64];
  for (int i = 0; i < contenders && i < 64; ++i) autoEvents[i] = CreateEventW(nullptr, FALSE, FALSE, nullptr);

  struct Row {
    const char* name;
    std::function<void(int, long)> body;
  };
  const Row rows[] = {
      {"SetEvent+ResetEvent pair (own event)",
       [&](int t, long n) {
         for (long i = 0; i < n; ++i) {
           SetEvent(own[t]);
           ResetEvent(own[t]);
         }
       }},
      {"SetEvent on a set event (shared event)",
       [&](int, long n) {
         for (long i = 0; i < n; ++i) SetEvent(shared);
       }},
      {"satisfied wait, manual event (shared event)",
       [&](int, long n) {
         for (long i = 0; i < n; ++i) WaitForSingleObject(shared, INFINITE);
       }},
      {"SetEvent + satisfied wait, auto event (own event)",
       [&](int t, long n) {
         for (long i = 0; i < n; ++i) {
           SetEvent(autoEvents[t]);
           WaitForSingleObject(autoEvents[t], INFINITE);
         }
       }},
      {"zero-timeout wait on a reset event (own event)",
       [&](int t, long n) {
         for (long i = 0; i < n; ++i) WaitForSingleObject(own[t], 0);
       }},
      {"two-handle wait-any, second set (own events)",
       [&](int t, long n) {
         HANDLE both[2] = {own[t], shared};
         for (long i = 0; i < n; ++i) WaitForMultipleObjects(2, both, FALSE, INFINITE);
       }},
  };
  std::printf("ns per call (best of 3); %ld calls on one thread, the same number shared by %d threads\n",
              iterations, contenders);
  std::printf("%-52s %12s %12s %12s\n", "operation", "1 thr cpu", "N thr cpu", "N thr wall");
  for (const Row& row : rows) {
    const Figures one = NsPerCall(1, iterations, row.body);
    const Figures many = NsPerCall(contenders, iterations / contenders, row.body);
    std::printf("%-52s %12.1f %12.1f %12.1f\n", row.name, one.cpuNs, many.cpuNs, many.wallNs);
  }
  for (auto h : own) CloseHandle(h);
  for (int i = 0; i < contenders && i < 64; ++i) CloseHandle(autoEvents[i]);
  CloseHandle(shared);
  return 0;
}
