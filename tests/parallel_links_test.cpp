// Two controllers side by side, each with its own link to its own simulated
// box, one thread each: neither waits for the other's lock, and each box gets
// its own firmware.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/DialogPeer.h"
#include "tests/support/HexBuilder.h"
#include "tests/support/SimHarness.h"

namespace stelvane::testing {
namespace {

#ifdef __EMSCRIPTEN__

TEST(ParallelLinks, EachControllerUpdatesItsOwnBoxWithoutWaitingForTheOther) {
  GTEST_SKIP() << "this WebAssembly build has no threads";
}

#else

// A few data records whose bytes depend on `seed`, then the end-of-file
// record; with the image the ESC must end up holding.
struct Firmware {
  std::string text;
  std::vector<std::uint8_t> image;
};

Firmware MakeFirmware(std::uint8_t seed) {
  Firmware fw;
  for (std::uint16_t address = 0; address < 0x100; address += 16) {
    std::vector<std::uint8_t> data(16);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(seed + address + i * 3);
    fw.image.insert(fw.image.end(), data.begin(), data.end());
    fw.text += HexRecord(address, data) + "\r\n";
  }
  fw.text += ":00000001FF\r\n";
  return fw;
}

// Finds the ESC and runs one SELECT with `fw`, all on the calling thread.
void UpdateEsc(SimHarness& h, const Firmware& fw) {
  h.Start(IDC_ESC);
  ASSERT_TRUE(h.WaitForTarget(TARGET_ESC));
  h.window.fileAnswers.push_back(h.exeDir.Write("C4610100.vx", fw.text));
  h.window.PostCommand(IDC_SELECT);
  ASSERT_TRUE(h.window.RunUntil([&] { return Peer(h.dlg).m_lastOutcome != UpdateOutcome::None; }, 1000));
}

TEST(ParallelLinks, EachControllerUpdatesItsOwnBoxWithoutWaitingForTheOther) {
  SimHarness a("esc");
  SimHarness b("esc");
  const Firmware fwA = MakeFirmware(0x11);
  const Firmware fwB = MakeFirmware(0x80);

  // B holds its link's lock, as during one of its bridge calls, for as long
  // as A's whole update runs. Were the lock shared, A would stop at its first
  // call and B would give up after the bound, failing the test.
  std::mutex m;
  std::condition_variable changed;
  bool aDone = false;
  bool bHolds = false;
  bool aFinishedWhileBHeld = false;

  std::thread threadB([&] {
    b.dlg.Link().Locked([&] {
      std::unique_lock<std::mutex> hold(m);
      bHolds = true;
      changed.notify_all();
      aFinishedWhileBHeld = changed.wait_for(hold, std::chrono::seconds(30), [&] { return aDone; });
      return kBridgeOk;
    });
    UpdateEsc(b, fwB);
  });
  std::thread threadA([&] {
    {
      std::unique_lock<std::mutex> hold(m);
      changed.wait(hold, [&] { return bHolds; });
    }
    UpdateEsc(a, fwA);
    EXPECT_EQ(a.dlg.Link().Lock().DepthHeldByThisThread(), 0);
    std::lock_guard<std::mutex> hold(m);
    aDone = true;
    changed.notify_all();
  });
  threadA.join();
  threadB.join();

  EXPECT_TRUE(aFinishedWhileBHeld) << "a call on link A waited for link B's lock";
  for (SimHarness* h : {&a, &b}) {
    const Firmware& fw = h == &a ? fwA : fwB;
    SCOPED_TRACE(h == &a ? "box A" : "box B");
    EXPECT_EQ(Peer(h->dlg).m_lastOutcome, UpdateOutcome::Succeeded);
    EXPECT_TRUE(h->window.Messages().empty());
    ASSERT_NE(h->bridge.Box(), nullptr);
    EXPECT_EQ(h->bridge.Box()->Esc().Image(), fw.image);
  }
}

#endif

}  // namespace
}  // namespace stelvane::testing
