#include "link/SelectingBridge.h"

#include "link/DeviceScan.h"

namespace stelvane {

namespace {

std::string Text(IUsbBridge& bridge, std::uint32_t index, std::uint32_t selector) {
  return DeviceScan(bridge).TextOr(index, selector, "");
}

bool IsBoxAt(IUsbBridge& bridge, std::uint32_t index) { return DeviceScan(bridge).IsBox(index); }

}  // namespace

bool Selects(std::string_view selector, const BoxEntry& box) {
  return !selector.empty() && (selector == box.path || selector == box.serial);
}

SelectingBridge::SelectingBridge(IUsbBridge& inner, std::string selector)
    : ForwardingBridge(inner), inner_(inner), selector_(std::move(selector)) {}

std::optional<std::uint32_t> SelectingBridge::Chosen(bool fresh) {
  // The path names a place on the bus, so the chosen box is still the one
  // found last while that index still has that path.
  if (!fresh && chosenIndex_ && Text(inner_, *chosenIndex_, kProductLinkName) == chosenPath_) {
    return chosenIndex_;
  }
  chosenIndex_.reset();
  std::uint32_t count = 0;
  if (inner_.GetNumDevices(count) != kBridgeOk) return std::nullopt;
  // Paths first, serial numbers only when no path matched: a real bridge
  // opens a box to read its serial number, maybe while another controller
  // talks to it.
  for (const bool bySerial : {false, true}) {
    for (std::uint32_t i = 0; i < count; ++i) {
      if (!IsBoxAt(inner_, i)) continue;
      const std::string path = Text(inner_, i, kProductLinkName);
      if ((bySerial ? Text(inner_, i, kProductSerialNumber) : path) == selector_) {
        chosenIndex_ = i;
        chosenPath_ = path;
        return chosenIndex_;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> SelectingBridge::InnerIndex(std::uint32_t index) {
  if (selector_.empty()) return index;
  if (index != 0) return std::nullopt;
  return Chosen(false);
}

BridgeStatus SelectingBridge::GetNumDevices(std::uint32_t& count) {
  if (selector_.empty()) return inner_.GetNumDevices(count);
  count = Chosen(true) ? 1 : 0;
  return kBridgeOk;
}

BridgeStatus SelectingBridge::GetProductString(std::uint32_t index, ProductString& out,
                                               std::uint32_t selector) {
  const auto inner = InnerIndex(index);
  if (!inner) return kBridgeDeviceNotFound;
  return inner_.GetProductString(*inner, out, selector);
}

BridgeStatus SelectingBridge::Open(std::uint32_t index, DeviceHandle& handle) {
  const auto inner = InnerIndex(index);
  if (!inner) return kBridgeDeviceNotFound;
  const BridgeStatus status = inner_.Open(*inner, handle);
  if (status == kBridgeOk) {
    // Nothing more is asked here, so that the search talks to the bridge
    // exactly as it would without this layer.
    const std::lock_guard<std::mutex> hold(openedMutex_);
    opened_ = Opened{*inner, std::nullopt};
  }
  return status;
}

std::optional<BoxEntry> SelectingBridge::OpenedBox() {
  const std::lock_guard<std::mutex> hold(openedMutex_);
  if (!opened_) return std::nullopt;
  // Asked once per open, when first wanted: a window refreshes its tooltip
  // after every event, and a real bridge opens the box to read its serial.
  if (!opened_->box) {
    const std::uint32_t i = opened_->index;
    opened_->box = BoxEntry{i, Text(inner_, i, kProductLinkName), Text(inner_, i, kProductSerialNumber),
                            Text(inner_, i, kProductDescription)};
  }
  return opened_->box;
}

}  // namespace stelvane
