// Host-side costs on fixed inputs: the two file readers, the page check
// value, and whole updates against the simulator on the virtual clock, where
// the device costs no time and only the tool's own work is measured.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <istream>
#include <new>
#include <streambuf>

#include "perf/BenchFiles.h"
#include "perf/Rig.h"
#include "box_update/HexImage.h"
#include "box_update/PageCrc.h"
#include "esc_update/UpdateFile.h"
#include "tests/support/VirtualClock.h"

// Every allocation of the process is counted, so a benchmark can say how
// many its work made; those made inside the simulator are counted apart.
namespace {
// Atomic because operator new can run on several threads at once; relaxed order is enough since
// the numbers are only tallies. The first counter includes the simulator's allocations too, so the
// tool's own are the difference of the two.
std::atomic<std::uint64_t> gAllocations{0};
std::atomic<std::uint64_t> gSimAllocations{0};

// tInSimulator is thread local, so an allocation goes to the simulator's count only if the
// allocating thread itself is inside a SimulatorScope.
void Count() {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (stelvane::bench::tInSimulator > 0) gSimAllocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// malloc(0) may return null, which would look like a lack of memory, so a request for 0 bytes asks
// for 1.
void* operator new(std::size_t n) {
  Count();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// Passes through the single-object form, so an array is counted once, there and not here.
void* operator new[](std::size_t n) { return ::operator new(n); }
// Reports failure by returning null instead of throwing, as callers of the nothrow form expect.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  Count();
  return std::malloc(n == 0 ? 1 : n);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return ::operator new(n, t); }
// Memory from the operators above comes from malloc, so every form of delete must end in free.
// Releases are not counted.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace stelvane::bench {
namespace {

// Reads a string in place, so that building the stream copies nothing.
class TextBuf : public std::streambuf {
 public:
  // setg wants a non-const pointer, hence the cast; the text is only read. The whole string
  // becomes the get area and the inherited underflow reports its end. The buffer keeps pointers
  // into the string, so the string must outlive it and stay unchanged.
  explicit TextBuf(const std::string& text) {
    char* p = const_cast<char*>(text.data());
    setg(p, p, p + text.size());
  }
};

// Built on the first call and kept until exit, so a TextBuf can point into it at any time.
const std::string& FullImage() {
  static const std::string text = FullImageHex();
  return text;
}

// 10 << 20 is 10,485,760 characters; divided by 45 that is 233,016 whole records, or 10,485,720
// characters before the end record.
const std::string& TenMegabytes() {
  static const std::string text = UpdateFileText(RecordsForFileSize(10u << 20));
  return text;
}

void BM_HexReadFullImage(benchmark::State& state) {
  static FlashImage image;
  static PageFlags pages;
  for (auto _ : state) {
    TextBuf buf(FullImage());
    std::istream in(&buf);
    if (!ReadHexImage(in, image, pages)) state.SkipWithError("image refused");
    // Makes the result count as used, so the compiler cannot drop the read being timed.
    benchmark::DoNotOptimize(image.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * FullImage().size()));
}
BENCHMARK(BM_HexReadFullImage)->Unit(benchmark::kMicrosecond);

void BM_UpdateCount10MB(benchmark::State& state) {
  for (auto _ : state) {
    TextBuf buf(TenMegabytes());
    std::istream in(&buf);
    const CountResult r = CountUpdateBytes(in);
    if (r.error != CountError::None) state.SkipWithError("file refused");
    benchmark::DoNotOptimize(r.total);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TenMegabytes().size()));
}
BENCHMARK(BM_UpdateCount10MB)->Unit(benchmark::kMillisecond);

void BM_UpdateDecode10MB(benchmark::State& state) {
  // Declared outside the loop so that their storage can be reused from line to line and from one
  // iteration to the next.
  std::string line;
  std::vector<std::uint8_t> record;
  for (auto _ : state) {
    TextBuf buf(TenMegabytes());
    std::istream in(&buf);
    std::uint64_t sum = 0;
    while (ReadUpdateLine(in, line)) {
      DecodeUpdateLine(line, record);
      // Adding up the sizes gives the loop one result that depends on every decoded line.
      sum += record.size();
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TenMegabytes().size()));
}
BENCHMARK(BM_UpdateDecode10MB)->Unit(benchmark::kMillisecond);

void BM_PageCrcAllPages(benchmark::State& state) {
  static FlashImage image;
  static PageFlags pages;
  TextBuf buf(FullImage());
  std::istream in(&buf);
  // The image is read once, ahead of the timed loop, which leaves the check values as the only
  // work measured.
  ReadHexImage(in, image, pages);
  for (auto _ : state) {
    std::uint32_t acc = 0;
    for (std::size_t page = kFirstPage; page <= kLastPage; ++page) {
      // Page n is the kPageSize bytes that start at n * kPageSize. The sum has no meaning of its
      // own; it ties each page's check value to a result that is kept.
      acc += Crc16Kermit(std::span<const std::uint8_t>(image).subspan(page * kPageSize, kPageSize));
    }
    benchmark::DoNotOptimize(acc);
  }
  // 124 - 10 + 1 = 115 pages in each iteration, so items per second are pages per second.
  state.SetItemsProcessed(state.iterations() * (kLastPage - kFirstPage + 1));
}
BENCHMARK(BM_PageCrcAllPages)->Unit(benchmark::kMicrosecond);

// A whole update inside SELECT, set-up not timed. Counters: the host's time
// per page (box) or per record byte (ESC) comes from items per second;
// allocations are counted over the update alone, the tool's apart from the
// simulator's.
struct Inputs {
  // Must stay the first member: members are initialised in order of declaration, and the three
  // paths below are built from it.
  std::string dir = MakeTempDir();
  std::string hex = dir + "/full.hex";
  std::string twoPages = dir + "/two-pages.hex";
  std::string vx = dir + "/C4610100_bench.vx";
  Inputs() {
    WriteFile(hex, FullImage());
    WriteFile(twoPages, TwoPageImageHex());
    WriteFile(vx, UpdateFileText(1024));
  }
  // The error_code form reports a failed removal without throwing, which a destructor must not do.
  ~Inputs() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// The files are written on first use and shared by the update benchmarks; as a static, the folder
// is removed at normal program exit.
Inputs& Files() {
  static Inputs inputs;
  return inputs;
}

// Runs the update once per iteration on a new clock and a new rig, so no state of the controller
// or the simulator carries over. `pages` only scales the reported figures and must match what
// `file` holds.
void BoxUpdate(benchmark::State& state, const std::string& file, std::uint64_t pages) {
  std::uint64_t allocations = 0, simAllocations = 0;
  std::uint64_t updates = 0;
  for (auto _ : state) {
    state.PauseTiming();
    testing::VirtualClock clock;
    Rig rig(clock, "esc,device=84,latency=0", Files().dir);
    if (!rig.Find(IDC_PROGRAM_BOX, TARGET_BOX_BOOTLOADER)) state.SkipWithError("no box found");
    // Read after Find, so that what start-up and the search for the box allocate stays out of the
    // difference taken after Select.
    const std::uint64_t before = gAllocations.load(), simBefore = gSimAllocations.load();
    state.ResumeTiming();
    const bool ok = rig.Select(file);
    state.PauseTiming();
    allocations += gAllocations.load() - before;
    simAllocations += gSimAllocations.load() - simBefore;
    ++updates;
    if (!ok) state.SkipWithError("update failed");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(updates * pages));
  const auto n = static_cast<double>(updates);
  // Count adds to the total for each allocation it marks as the simulator's, so this cannot go
  // below zero: 500 in all with 120 in the simulator would give 380 for the tool.
  state.counters["allocs_per_update"] = static_cast<double>(allocations - simAllocations) / n;
  state.counters["sim_allocs_per_update"] = static_cast<double>(simAllocations) / n;
  state.counters["pages"] = static_cast<double>(pages);
}

void BM_BoxUpdateVirtualClock(benchmark::State& state) {
  BoxUpdate(state, Files().hex, kLastPage - kFirstPage + 1);
}
BENCHMARK(BM_BoxUpdateVirtualClock)->Unit(benchmark::kMillisecond);

// Set against the full image's 115 pages, the difference in time divided by 113 estimates the cost
// of one page, and what remains is the fixed cost of an update.
void BM_BoxUpdateTwoPagesVirtualClock(benchmark::State& state) { BoxUpdate(state, Files().twoPages, 2); }
BENCHMARK(BM_BoxUpdateTwoPagesVirtualClock)->Unit(benchmark::kMillisecond);

// Follows the same steps as BoxUpdate, but reports bytes per second and allocations per record.
void BM_EscUpdateVirtualClock(benchmark::State& state) {
  std::uint64_t allocations = 0, simAllocations = 0;
  std::uint64_t bytes = 0;
  std::uint64_t updates = 0;
  // Counted once before the loop, since each iteration sends the same file; its total and its
  // lines scale the results below.
  CountResult count = CountUpdateBytes(Files().vx);
  for (auto _ : state) {
    state.PauseTiming();
    testing::VirtualClock clock;
    Rig rig(clock, "esc,latency=0", Files().dir);
    if (!rig.Find(IDC_ESC, TARGET_ESC)) state.SkipWithError("no ESC found");
    const std::uint64_t before = gAllocations.load(), simBefore = gSimAllocations.load();
    state.ResumeTiming();
    const bool ok = rig.Select(Files().vx);
    state.PauseTiming();
    allocations += gAllocations.load() - before;
    simAllocations += gSimAllocations.load() - simBefore;
    bytes += static_cast<std::uint64_t>(count.total);
    ++updates;
    if (!ok) state.SkipWithError("update failed");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  // The divisor is records over all updates, not updates, which makes both counters below per
  // record.
  const auto n = static_cast<double>(updates * count.lines);
  state.counters["allocs_per_record"] = static_cast<double>(allocations - simAllocations) / n;
  state.counters["sim_allocs_per_record"] = static_cast<double>(simAllocations) / n;
}
BENCHMARK(BM_EscUpdateVirtualClock)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace stelvane::bench

// Expands to a main that reads the library's own flags, such as --benchmark_filter, and runs the
// benchmarks registered above.
BENCHMARK_MAIN();
