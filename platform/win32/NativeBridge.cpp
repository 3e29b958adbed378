// The Windows bridge for the factory: the bridge library by ordinal, with
// device notifications from a message-only window.
#include <windows.h>

#include <filesystem>
#include <functional>
#include <mutex>

#include "link/DeviceLock.h"
#include "link/DeviceScan.h"
#include "platform/factory/NativeBridge.h"
#include "platform/win32/BridgeLibrary.h"
#include "platform/win32/DeviceNotifications.h"

namespace stelvane {

namespace {

class LibraryBackend final : public IBridgeBackend {
 public:
  explicit LibraryBackend(std::unique_ptr<win32::BridgeLibrary> library)
      : library_(std::move(library)),
        description_("the USB bridge library " + library_->Path() + ", " + win32::LibraryVersion(library_->Path())) {
    // Windows sleeps in steps of its timer period, 15.6 ms unless asked:
    // with 1 ms the library's waits and the idle loop of the command line
    // keep to the millisecond.
    timeBeginPeriod(1);
  }
  ~LibraryBackend() override { timeEndPeriod(1); }

  IUsbBridge& Bridge() override { return *library_; }
  std::string Description() const override { return description_; }
  bool Simulated() const override { return false; }
  bool SystemNotifications() const override { return true; }
  std::string AccessProblem() override;
  void SetNotifySink(NotifySink sink) override { notifications_.SetNotifySink(std::move(sink)); }
  void Poll() override { notifications_.Poll(); }

 private:
  std::unique_ptr<win32::BridgeLibrary> library_;
  std::string description_;
  win32::DeviceNotifications notifications_;
  DeviceLock lock_;
};

// The library says only that an open failed, not why: a box that is listed
// but that no open reaches is held by another program or lacks its driver.
std::string LibraryBackend::AccessProblem() {
  IUsbBridge& bridge = *library_;
  // Every call into the library holds a lock, as a link's calls do.
  auto locked = [this](const std::function<BridgeStatus()>& call) {
    std::lock_guard<DeviceLock> hold(lock_);
    return call();
  };
  DeviceScan scan(bridge, locked);
  std::uint32_t count = 0;
  if (scan.Count(count) != kBridgeOk) return {};
  bool listed = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!scan.IsBox(i)) continue;
    listed = true;
    // By its path: index i may name another box once another thread counts.
    ProductString path{};
    if (locked([&] { return bridge.GetProductString(i, path, kProductLinkName); }) != kBridgeOk) continue;
    DeviceHandle handle = kNoHandle;
    if (locked([&] { return bridge.OpenPath(path.data(), handle); }) == kBridgeOk) {
      locked([&] { return bridge.Close(handle); });
      return {};
    }
  }
  if (!listed) return {};
  return "A program box is attached, but it could not be opened: another program may be using it, "
         "or its driver is not installed. Close every other program that uses the box, then unplug it "
         "and plug it in again; if it still cannot be opened, install the box's USB driver again.";
}

}  // namespace

std::unique_ptr<IBridgeBackend> MakeNativeBridge(IClock& /*clock*/, std::string& error) {
  auto library = win32::BridgeLibrary::Load(error);
  if (!library) return nullptr;
  return std::make_unique<LibraryBackend>(std::move(library));
}

// The bridge library as the loader would find it, read from its file: where
// it is, whether its bitness is this program's, and whether it exports the
// eight entries the program calls by number.
NativeBridgeCheck CheckNativeBridge(const std::string& programPath) {
  namespace fs = std::filesystem;
  using namespace win32;
  NativeBridgeCheck c;
  c.noBridgeFix = "install the box's software again (it brings SiUSBXp.dll and what it needs), then run "
                  "stelvane doctor again";
  const auto ok = [&c](std::string topic, std::string text) {
    c.findings.push_back({true, std::move(topic), std::move(text), {}});
  };
  const auto problem = [&c](std::string topic, std::string text, std::string fix) {
    c.findings.push_back({false, std::move(topic), std::move(text), std::move(fix)});
  };
  const BridgeLibraryFacts facts = InspectBridgeLibrary();
  const std::string program = MachineText(ProgramMachine());
  const std::string exe = fs::path(programPath).filename().string();
  const std::string own = fs::path(programPath).parent_path().string();
  // Where a user gets the library: this program does not bring it.
  const std::string whereFrom = "it comes with the box's software, not with this program";
  // Every early return below is a problem with the library itself; the
  // bridge's own failure then points back at it.
  const std::string mendIt = "mend the bridge library as said above";
  c.problem = true;
  if (facts.path.empty()) {
    std::string where;
    for (std::size_t i = 0; i < facts.lookedIn.size(); ++i) {
      where += (i == 0 ? "" : i + 1 == facts.lookedIn.size() ? " nor in " : ", ") + facts.lookedIn[i];
    }
    problem("bridge library", std::string(kBridgeLibraryName) + " is not in " + where,
            "copy the " + program + " " + kBridgeLibraryName + " into " + own + " (" + whereFrom +
                "), or use --simulate to try the program without a box");
    c.noBridgeFix = mendIt;
    return c;
  }
  if (!facts.unreadable.empty()) {
    problem("bridge library", facts.path + " is no library this program can use: " + facts.unreadable,
            "replace it with the " + program + " " + kBridgeLibraryName + " (" + whereFrom + ")");
    c.noBridgeFix = mendIt;
    return c;
  }
  const std::string built = MachineText(facts.image.machine);
  if (facts.image.machine != ProgramMachine()) {
    problem("bridge library",
            facts.path + " (" + facts.version + ") is a " + built + " library; this " + exe + " is a " + program +
                " program and cannot load it",
            "use the " + built + " " + exe + " of the package with it, or replace it with the " + program + " " +
                kBridgeLibraryName + " (" + whereFrom + ")");
  } else {
    ok("bridge library", facts.path + ", " + facts.version + ", " + built + " like this program");
  }
  if (!facts.missing.empty()) {
    std::string missing;
    for (const BridgeEntry& e : facts.missing) {
      missing += (missing.empty() ? "" : ", ") + std::to_string(e.ordinal) + " (" + e.role + ")";
    }
    problem("bridge entries", facts.path + " lacks the entries numbered " + missing,
            "it is not the bridge library this program needs: replace it with the " + program + " " +
                kBridgeLibraryName + " (" + whereFrom + ")");
  } else {
    ok("bridge entries", "all eight (1, 2, 3, 4, 6, 7, 10, 12) are there");
  }
  c.problem = facts.image.machine != ProgramMachine() || !facts.missing.empty();
  if (c.problem) c.noBridgeFix = mendIt;
  return c;
}

}  // namespace stelvane
