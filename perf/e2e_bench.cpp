// Whole updates on the machine's clock against the simulator with no reply
// latency: how close the tool comes to what the device itself needs, and how
// much processor time it spends meanwhile. Prints one line per measure as
// "key value", for perf/run.sh to put in the table.
//   stelvane_e2e_bench files DIR   writes the inputs the other measures use
//   stelvane_e2e_bench esc DIR     ESC update of 16 KB (1,024 records + end)
//   stelvane_e2e_bench box DIR     box update of the full-size image
//   stelvane_e2e_bench waits N     N waits of 5 ms on the machine's clock
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "perf/BenchFiles.h"
#include "perf/Rig.h"
#include "esc_update/UpdateFile.h"
#include "sim/SimConfig.h"

namespace stelvane::bench {
namespace {

constexpr std::size_t kEscRecords = 1024;  // 16 KB of firmware
constexpr double kRecordFloorMs = 5.0;     // the wait before each record

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double WallSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void Print(const char* key, double value) { std::printf("%s %.6f\n", key, value); }

int Files(const std::string& dir) {
  WriteFile(dir + "/full.hex", FullImageHex());
  WriteFile(dir + "/C4610100_16k.vx", UpdateFileText(kEscRecords));
  WriteFile(dir + "/C4610100_10m.vx", UpdateFileText(RecordsForFileSize(10u << 20)));
  return 0;
}

int Esc(const std::string& dir) {
  SystemClock clock;
  Rig rig(clock, "esc,latency=0", dir);
  if (!rig.Find(IDC_ESC, TARGET_ESC)) return 1;
  const std::string file = dir + "/C4610100_16k.vx";
  const CountResult count = CountUpdateBytes(file);
  const double wall0 = WallSeconds(), cpu0 = CpuSeconds();
  const bool ok = rig.Select(file);
  const double wall = WallSeconds() - wall0, cpu = CpuSeconds() - cpu0;
  if (!ok) return 1;
  const double floor = static_cast<double>(count.lines) * kRecordFloorMs / 1000.0;
  Print("esc_records", static_cast<double>(count.lines));
  Print("esc_wall_s", wall);
  Print("esc_floor_s", floor);
  Print("esc_over_floor", wall / floor);
  Print("esc_cpu_s", cpu);
  Print("esc_cpu_share", cpu / wall);
  return 0;
}

int Box(const std::string& dir) {
  SystemClock clock;
  const sim::SimConfig config = SimFrom("esc,device=84,latency=0");
  Rig rig(clock, "esc,device=84,latency=0", dir);
  if (!rig.Find(IDC_PROGRAM_BOX, TARGET_BOX_BOOTLOADER)) return 1;
  const double wall0 = WallSeconds(), cpu0 = CpuSeconds();
  const bool ok = rig.Select(dir + "/full.hex");
  const double wall = WallSeconds() - wall0, cpu = CpuSeconds() - cpu0;
  if (!ok) return 1;
  // What the simulated box itself takes: each page is erased and written in
  // two halves, and the signature page is erased first; every other answer
  // comes at once.
  const double pages = kLastPage - kFirstPage + 1;
  const double device = (pages * (config.eraseMs + 2 * config.halfPageWriteMs) + config.eraseMs) / 1000.0;
  Print("box_pages", pages);
  Print("box_wall_s", wall);
  Print("box_device_s", device);
  Print("box_device_share", device / wall);
  Print("box_cpu_s", cpu);
  Print("box_cpu_share", cpu / wall);
  Print("box_queue_checks", static_cast<double>(rig.marked.queueChecks));
  return 0;
}

// How long "wait at least 5 ms" lasts, each wait started at a random point
// of a millisecond.
int Waits(int n) {
  SystemClock clock;
  std::vector<double> lasted;
  lasted.reserve(static_cast<std::size_t>(n));
  unsigned seed = 12345;
  const double cpu0 = CpuSeconds(), wall0 = WallSeconds();
  for (int i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    const auto offset = std::chrono::microseconds((seed >> 8) % 1000);
    std::this_thread::sleep_for(offset);
    const auto start = std::chrono::steady_clock::now();
    WaitAtLeast(clock, 5);
    lasted.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  const double cpu = CpuSeconds() - cpu0, wall = WallSeconds() - wall0;
  std::sort(lasted.begin(), lasted.end());
  const auto under = std::count_if(lasted.begin(), lasted.end(), [](double ms) { return ms < 5.0; });
  const auto over = std::count_if(lasted.begin(), lasted.end(), [](double ms) { return ms > 5.5; });
  Print("wait_count", n);
  Print("wait_min_ms", lasted.front());
  Print("wait_median_ms", lasted[lasted.size() / 2]);
  Print("wait_p99_ms", lasted[lasted.size() * 99 / 100]);
  Print("wait_max_ms", lasted.back());
  Print("wait_under_5ms", static_cast<double>(under));
  Print("wait_over_5_5ms", static_cast<double>(over));
  // The lead-in sleeps, so this is the waits' own processor time.
  Print("wait_cpu_share", cpu / wall);
  return 0;
}

}  // namespace
}  // namespace stelvane::bench

int main(int argc, char** argv) {
  using namespace stelvane::bench;
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s files|esc|box DIR, or waits N\n", argv[0]);
    return 2;
  }
  const std::string what = argv[1];
  if (what == "files") return Files(argv[2]);
  if (what == "esc") return Esc(argv[2]);
  if (what == "box") return Box(argv[2]);
  if (what == "waits") return Waits(std::stoi(argv[2]));
  return 2;
}
