#pragma once
// Choosing one program box among several on the bridge. A selector names a box
// by its path on the bus, as the bridge reports it (e.g. "1-1.2"), or by its
// serial number. SelectingBridge shows whoever uses it only the chosen box, at
// index 0, so that the controller's own device search finds that box and no
// other, and waits for it as for an absent box while it is not there. Without
// a selector it passes everything through. Either way it remembers which
// device was opened last, so that a front end can say which box it is.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "link/DeviceScan.h"
#include "link/ForwardingBridge.h"

namespace stelvane {

// The selector that asks for every attached box (a bench on each at once).
inline constexpr std::string_view kEveryBox = "all";

// Whether `selector` names `box`: its path or its serial number, in full.
bool Selects(std::string_view selector, const BoxEntry& box);

class SelectingBridge final : public ForwardingBridge {
 public:
  // An empty selector chooses nothing: every device is shown.
  SelectingBridge(IUsbBridge& inner, std::string selector);

  const std::string& Selector() const { return selector_; }

  BridgeStatus GetNumDevices(std::uint32_t& count) override;
  BridgeStatus GetProductString(std::uint32_t index, ProductString& out,
                                std::uint32_t selector) override;
  BridgeStatus Open(std::uint32_t index, DeviceHandle& handle) override;

  // The box opened last (its path and serial, asked of the bridge the first
  // time after each open), or nullopt when none was opened yet. Callers ask
  // only while the box is connected.
  std::optional<BoxEntry> OpenedBox();

 private:
  // The inner index of the chosen box, or nullopt when it is not there.
  std::optional<std::uint32_t> Chosen(bool fresh);
  std::optional<std::uint32_t> InnerIndex(std::uint32_t index);

  IUsbBridge& inner_;
  std::string selector_;
  std::optional<std::uint32_t> chosenIndex_;
  std::string chosenPath_;
  struct Opened {
    std::uint32_t index;  // the inner bridge's
    std::optional<BoxEntry> box;  // its texts, once asked for
  };
  std::mutex openedMutex_;  // the tooltip may ask from another thread
  std::optional<Opened> opened_;
};

}  // namespace stelvane
