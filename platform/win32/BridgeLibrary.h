#pragma once
// The bridge library as users have it on Windows: SiUSBXp.dll, loaded when the
// program starts and reached only through its numbered entries, never by name.
// Only what each entry takes and its status (0 success) are relied on, so any
// library offering these eight entries can stand in for it.
#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "port/UsbBridge.h"
#include "platform/win32/PeImage.h"

namespace stelvane::win32 {

inline constexpr char kBridgeLibraryName[] = "SiUSBXp.dll";

struct BridgeEntry {
  int ordinal;
  const char* role;
};

// Every entry the tool calls, with the role named in messages about it.
inline constexpr std::array<BridgeEntry, 8> kBridgeEntries = {{
    {1, "device count"},
    {2, "product string"},
    {3, "open"},
    {4, "close"},
    {6, "read"},
    {7, "write"},
    {10, "set time-outs"},
    {12, "receive-queue check"},
}};

// What the library file is, read without running any of it, for `doctor`.
struct BridgeLibraryFacts {
  // Where Load would take it from; empty when it is in none of `lookedIn`.
  std::string path;
  std::vector<std::string> lookedIn;
  // Why the file cannot be read as a library; empty when it can.
  std::string unreadable;
  PeImage image;
  std::vector<BridgeEntry> missing;  // the entries it does not export
  std::string version;               // see LibraryVersion
};
BridgeLibraryFacts InspectBridgeLibrary(const char* fileName = kBridgeLibraryName);

// The machine field of this program's own header.
std::uint16_t ProgramMachine();

// "version 1.2.3.4" from the file's version resource, or "no version
// information" when it has none: which library met a user's box is what a
// report needs to name.
std::string LibraryVersion(const std::string& path);

class BridgeLibrary final : public IUsbBridge {
 public:
  // Loads `fileName` (the library's own name unless a test says otherwise)
  // from the executable's folder or else the system folder, and from nowhere
  // else. Null with `error` set, in plain words, when the library cannot be
  // loaded (a missing one names the folders looked in) or lacks any of the
  // entries; every missing entry is named.
  static std::unique_ptr<BridgeLibrary> Load(std::string& error,
                                             const char* fileName = kBridgeLibraryName);
  ~BridgeLibrary() override;
  BridgeLibrary(const BridgeLibrary&) = delete;
  BridgeLibrary& operator=(const BridgeLibrary&) = delete;

  // Where the library was found.
  const std::string& Path() const { return path_; }

  BridgeStatus GetNumDevices(std::uint32_t& count) override;
  BridgeStatus GetProductString(std::uint32_t index, ProductString& out,
                                std::uint32_t selector) override;
  BridgeStatus Open(std::uint32_t index, DeviceHandle& handle) override;
  BridgeStatus Close(DeviceHandle handle) override;
  BridgeStatus Read(DeviceHandle handle, std::span<std::uint8_t> buffer,
                    std::uint32_t& bytesRead) override;
  BridgeStatus Write(DeviceHandle handle, std::span<const std::uint8_t> buffer,
                     std::uint32_t& bytesWritten) override;
  BridgeStatus SetTimeouts(std::uint32_t readMs, std::uint32_t writeMs) override;
  BridgeStatus CheckRxQueue(DeviceHandle handle, std::uint32_t& bytesInQueue,
                            std::uint32_t& queueStatus) override;
  // Counts, finds the path and opens its index under one hold of the list's
  // lock, so that no other thread's count comes between.
  BridgeStatus OpenPath(std::string_view path, DeviceHandle& handle) override;

 private:
  struct Entries;
  BridgeLibrary(std::string path, std::unique_ptr<Entries> entries);
  // The lock of an open handle; null when this process has no such handle.
  std::shared_ptr<std::mutex> HandleLock(DeviceHandle handle);
  // Runs `call` on `handle` while no other call uses that handle; a handle
  // that is not open (or was closed meanwhile) never reaches the library.
  template <class Call>
  BridgeStatus OnHandle(DeviceHandle handle, Call call);
  BridgeStatus OpenIndex(std::uint32_t index, DeviceHandle& handle);  // list lock held
  BridgeStatus ProductStringAt(std::uint32_t index, ProductString& out, std::uint32_t selector);  // list lock held

  std::string path_;
  std::unique_ptr<Entries> entries_;
  // How the library is called from several threads (see the README): the
  // entries that work on its device list or its settings (count, product
  // string, open, time-outs) one at a time under listMutex_; the calls on a
  // handle one at a time under that handle's own lock, and never waiting for
  // a call on another handle.
  std::mutex listMutex_;
  std::mutex tableMutex_;  // open_, held only to look at or change it
  // Handles this process opened and has not closed, each with its lock: a
  // closed or foreign handle is refused here rather than handed to a library
  // that may not check it.
  std::map<DeviceHandle, std::shared_ptr<std::mutex>> open_;
};

}  // namespace stelvane::win32
