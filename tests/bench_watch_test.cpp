// The bench's judgement of an ESC leaving, on the virtual clock: the real
// controller and the simulator wired as the command line wires them, with a
// glitch of the link right after an update.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/CountingBridge.h"
#include "session/EscWatch.h"
#include "tests/support/SimHarness.h"

namespace {

using namespace stelvane;
using stelvane::session::CountingBridge;
using stelvane::session::EscAbsence;
using stelvane::session::PollTickWatch;
using stelvane::testing::ParsedSim;
using stelvane::testing::VirtualClock;

// Three records: data, an extended address, the end record.
constexpr char kImage[] = ":0400000001020304F2\n:02000400ABCD82\n:00000001FF\n";
constexpr std::uint32_t kRecords = 3;

// The simulated person at the bench leaves each ESC plugged in for three
// seconds after its update, so that every glitch below is over while it is
// still there.
sim::SimConfig BenchWorld(const std::string& simText) {
  sim::SimConfig config = ParsedSim(simText);
  config.escAwayMs = 3000;
  return config;
}

// Built before the controller, which talks to them until it goes.
struct BenchDesk {
  explicit BenchDesk(const std::string& simText) : bridge(clock, BenchWorld(simText)), link(bridge) {}
  VirtualClock clock;
  sim::SimBridge bridge;
  CountingBridge link;
};

struct Bench : BenchDesk, stelvane::testing::HeadlessController {
  explicit Bench(const std::string& simText)
      : BenchDesk(simText),
        HeadlessController(link, clock),
        watch(dlg, link, clock),
        file(exeDir.Write("C4610100_new.vx", kImage)) {
    window.Attach(watch);
    Follow(bridge);
    Start(IDC_ESC);
  }

  // What update-esc --each does: wait for an ESC, update it, wait until it has
  // left, and so on. Returns the number of successful updates.
  int Run(int count) {
    int updated = 0;
    for (int n = 1; n <= count; ++n) {
      if (!window.RunUntil([&] { return dlg.Target() == TARGET_ESC; }, 30000)) break;
      window.fileAnswers.assign(1, file);
      watch.OnCommand(IDC_SELECT);
      writesAfterUpdate.push_back(bridge.WriteCalls());
      if (dlg.LastOutcome() == UpdateOutcome::Succeeded) ++updated;
      if (n == count) break;
      watch.Absence().Restart();
      if (!window.RunUntil([&] { return watch.Absence().Gone(); }, 30000)) break;
    }
    return updated;
  }

  PollTickWatch watch;
  std::string file;
  std::vector<std::uint32_t> writesAfterUpdate;
};

constexpr char kTwoEscs[] = "esc,latency=0,escs=2";

struct Glitch {
  const char* name;
  const char* fault;  // fires at the first write after the first update; empty: none
};

class GlitchAfterUpdate : public ::testing::TestWithParam<Glitch> {};

// Two ESCs on the bench, each plugged in for a while after its update. A
// glitch of the first poll after the update must not pass for the ESC leaving:
// ESC 1 is written once, and its real unplug and ESC 2 still count.
TEST_P(GlitchAfterUpdate, NeverWritesTheSameEscTwice) {
  std::string simText = kTwoEscs;
  if (*GetParam().fault != '\0') {
    Bench dryRun(kTwoEscs);
    ASSERT_EQ(dryRun.Run(1), 1);
    simText += std::string(",fault=") + GetParam().fault + "@" +
               std::to_string(dryRun.writesAfterUpdate.at(0) + 1);
  }
  Bench bench(simText);
  EXPECT_EQ(bench.Run(2), 2);
  const sim::SimBox& box = *bench.bridge.Box();
  ASSERT_EQ(box.EscsServed(), 2u);
  EXPECT_EQ(box.EscAt(0).RecordsAccepted(), kRecords);
  EXPECT_EQ(box.EscAt(1).RecordsAccepted(), kRecords);
}

INSTANTIATE_TEST_SUITE_P(Bench, GlitchAfterUpdate,
                         ::testing::Values(Glitch{"RealUnplugAndPlug", ""},
                                           Glitch{"DroppedReply", "drop-reply"},
                                           Glitch{"LateReply", "late-reply"},
                                           Glitch{"CorruptReply", "corrupt-reply"},
                                           Glitch{"FailedRead", "fail-read"},
                                           Glitch{"FailedWrite", "fail-write"},
                                           Glitch{"BoxReEnumerates", "replug"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Bench, AnEscThatStaysIsNeverTakenForGone) {
  // One ESC that is never unplugged, a glitch right after its update.
  Bench dryRun("esc,latency=0");
  ASSERT_EQ(dryRun.Run(1), 1);
  Bench bench("esc,latency=0,fault=drop-reply@" + std::to_string(dryRun.writesAfterUpdate.at(0) + 1));
  ASSERT_EQ(bench.Run(1), 1);
  bench.watch.Absence().Restart();
  EXPECT_FALSE(bench.window.RunUntil([&] { return bench.watch.Absence().Gone(); }, 60000));
  EXPECT_EQ(bench.bridge.Box()->Esc().RecordsAccepted(), kRecords);
}

TEST(Bench, GoneOnlyAfterTwoSecondsOfNoEscWithoutABreak) {
  struct Tick {
    bool noEsc;
    std::uint32_t at;
    bool goneAfter;
  };
  const std::vector<Tick> ticks = {
      {true, 0, false},     {true, 1000, false},  {false, 1500, false},  // an ESC answered
      {true, 2000, false},  {true, 3000, false},  {true, 3999, false},
      {true, 4000, true},   {false, 4500, true},  // stays gone until restarted
  };
  EscAbsence absence;
  for (const Tick& t : ticks) {
    absence.Note(t.noEsc, t.at);
    EXPECT_EQ(absence.Gone(), t.goneAfter) << "after the tick at " << t.at;
  }
  absence.Restart();
  EXPECT_FALSE(absence.Gone());
  // The tick count wraps after 49 days; the difference still holds.
  absence.Note(true, 0xFFFFFC00u);
  absence.Note(true, 0x00000400u);
  EXPECT_TRUE(absence.Gone());
}

}  // namespace
