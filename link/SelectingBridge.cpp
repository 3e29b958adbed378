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

bool SelectingBridge::Chosen(bool fresh) {
  // The path names a place on the bus, so the chosen box is still the one
  // found last while that index still has that path.
  if (!fresh && view_ && Text(inner_, view_->index, kProductLinkName) == view_->path) return true;
  view_.reset();
  std::uint32_t count = 0;
  if (inner_.GetNumDevices(count) != kBridgeOk) return false;
  // Paths first, serial numbers only when no path matched: a real bridge
  // opens a box to read its serial number, maybe while another controller
  // talks to it.
  for (const bool bySerial : {false, true}) {
    for (std::uint32_t i = 0; i < count; ++i) {
      if (!IsBoxAt(inner_, i)) continue;
      const std::string path = Text(inner_, i, kProductLinkName);
      if ((bySerial ? Text(inner_, i, kProductSerialNumber) : path) == selector_) {
        view_ = View{i, path, Text(inner_, i, kProductVid), Text(inner_, i, kProductPid)};
        return true;
      }
    }
  }
  return false;
}

BridgeStatus SelectingBridge::GetNumDevices(std::uint32_t& count) {
  if (selector_.empty()) return inner_.GetNumDevices(count);
  count = Chosen(true) ? 1 : 0;
  return kBridgeOk;
}

BridgeStatus SelectingBridge::GetProductString(std::uint32_t index, ProductString& out,
                                               std::uint32_t selector) {
  if (selector_.empty()) return inner_.GetProductString(index, out, selector);
  if (index != 0 || !view_) return kBridgeDeviceNotFound;
  // What names the box comes from this bridge's own count, so that another
  // thread counting the inner bridge again cannot show another box here.
  switch (selector) {
    case kProductLinkName: CopyProductString(view_->path, out); return kBridgeOk;
    case kProductVid: CopyProductString(view_->vid, out); return kBridgeOk;
    case kProductPid: CopyProductString(view_->pid, out); return kBridgeOk;
    default: break;
  }
  if (!Chosen(false)) return kBridgeDeviceNotFound;
  return inner_.GetProductString(view_->index, out, selector);
}

BridgeStatus SelectingBridge::Open(std::uint32_t index, DeviceHandle& handle) {
  std::string path;
  BridgeStatus status = kBridgeDeviceNotFound;
  if (selector_.empty()) {
    status = inner_.Open(index, handle);
  } else if (index == 0 && view_) {
    // By the path, in one step: the box found by this bridge's count or none.
    path = view_->path;
    status = inner_.OpenPath(path, handle);
  }
  if (status == kBridgeOk) {
    // Nothing more is asked here, so that the search talks to the bridge
    // exactly as it would without this layer.
    const std::lock_guard<std::mutex> hold(openedMutex_);
    opened_ = Opened{selector_.empty() ? index : view_->index, std::move(path), std::nullopt};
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
    const std::string path = Text(inner_, i, kProductLinkName);
    // The inner index may name another box by now: then its texts are not
    // this box's, and only the path opened is told.
    const bool same = opened_->path.empty() || path == opened_->path;
    opened_->box = BoxEntry{i, opened_->path.empty() ? path : opened_->path,
                            same ? Text(inner_, i, kProductSerialNumber) : std::string(),
                            same ? Text(inner_, i, kProductDescription) : std::string()};
  }
  return opened_->box;
}

}  // namespace stelvane
