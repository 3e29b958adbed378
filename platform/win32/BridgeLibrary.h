#pragma once
// The bridge library as users have it on Windows: SiUSBXp.dll, loaded when the
// program starts and reached only through its numbered entries, never by name.
// Only what each entry takes and its status (0 success) are relied on, so any
// library offering these eight entries can stand in for it.
#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "link/UsbBridge.h"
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

 private:
  struct Entries;
  BridgeLibrary(void* module, std::string path, std::unique_ptr<Entries> entries);
  bool Known(DeviceHandle handle) const { return open_.count(handle) != 0; }

  void* module_;
  std::string path_;
  std::unique_ptr<Entries> entries_;
  // Handles this process opened and has not closed: a closed or foreign
  // handle is refused here rather than handed to a library that may not
  // check it.
  std::set<DeviceHandle> open_;
};

}  // namespace stelvane::win32
