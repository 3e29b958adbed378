/*
 * Walks the bridge's device list and picks out the program boxes by their vendor and product
 * texts. Each bridge query passes through Made, so a wrapper given at construction surrounds every
 * query singly, not the walk as a whole. Identifiers are compared as the bridge reports them,
 * while texts returned to callers go through ShownText first.
 */
#include "link/DeviceScan.h"

#include <cstring>

#include "link/BoxIdentity.h"

namespace stelvane {

DeviceScan::DeviceScan(IUsbBridge& bridge, Call call) : bridge_(bridge), call_(std::move(call)) {}

BridgeStatus DeviceScan::Made(const std::function<BridgeStatus()>& call) { return call_ ? call_(call) : call(); }

BridgeStatus DeviceScan::Count(std::uint32_t& count) {
  return Made([&] { return bridge_.GetNumDevices(count); });
}

std::optional<std::string> DeviceScan::RawText(std::uint32_t index, std::uint32_t selector) {
  ProductString s{};
  if (Made([&] { return bridge_.GetProductString(index, s, selector); }) != kBridgeOk) return std::nullopt;
  // The text ends at its first zero byte, or at the buffer's end if it has none.
  return std::string(s.data(), strnlen(s.data(), s.size()));
}

std::optional<std::string> DeviceScan::Text(std::uint32_t index, std::uint32_t selector) {
  std::optional<std::string> text = RawText(index, selector);
  if (text) *text = ShownText(*text);
  return text;
}

std::string DeviceScan::TextOr(std::uint32_t index, std::uint32_t selector, std::string_view missing) {
  std::optional<std::string> text = Text(index, selector);
  return text ? std::move(*text) : std::string(missing);
}

bool DeviceScan::IsBox(std::uint32_t index) {
  const std::optional<std::string> vid = RawText(index, kProductVid);
  if (!vid || !IsBoxId(*vid, kBoxVendorId)) return false;
  const std::optional<std::string> pid = RawText(index, kProductPid);
  return pid && IsBoxId(*pid, kBoxProductId);
}

// An empty list can mean no box or a failed count; the two look alike to the caller.
std::vector<BoxEntry> DeviceScan::Boxes(bool askBoxes) {
  std::vector<BoxEntry> boxes;
  std::uint32_t count = 0;
  if (Count(count) != kBridgeOk) return boxes;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!IsBox(i)) continue;
    BoxEntry box{i, TextOr(i, kProductLinkName, ""), {}, {}};
    if (askBoxes) {
      box.serial = TextOr(i, kProductSerialNumber, "");
      box.description = TextOr(i, kProductDescription, "");
    }
    boxes.push_back(std::move(box));
  }
  return boxes;
}

// Three devices, one of them with the box's vendor, take five queries if none fails: the count,
// three vendors and one product.
std::size_t DeviceScan::CountBoxes() {
  std::uint32_t count = 0;
  if (Count(count) != kBridgeOk) return 0;
  std::size_t boxes = 0;
  for (std::uint32_t i = 0; i < count; ++i) boxes += IsBox(i) ? 1 : 0;
  return boxes;
}

// No wrapper is passed here, so these queries run without any link's lock.
std::vector<BoxEntry> ListBoxes(IUsbBridge& bridge, bool askBoxes) { return DeviceScan(bridge).Boxes(askBoxes); }

std::size_t CountBoxes(IUsbBridge& bridge) { return DeviceScan(bridge).CountBoxes(); }

}  // namespace stelvane
