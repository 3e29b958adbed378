#pragma once
// Reading what the bridge lists: how many devices, each one's texts, and which
// of them are program boxes. Every part that looks at the bridge's devices
// (the controller's search, the box chooser, the listings, the checks) reads
// them here, so that they agree on what a box is and show a device's own texts
// the same safe way.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/ShownText.h"
#include "port/UsbBridge.h"

namespace stelvane {

// One program box the bridge lists.
struct BoxEntry {
  std::uint32_t index = 0;  // as the bridge numbers its devices now
  std::string path;
  std::string serial;       // empty when the box does not say
  std::string description;
};

class DeviceScan {
 public:
  // Makes one bridge call and returns its status: a caller that shares the
  // bridge wraps each call in its lock.
  using Call = std::function<BridgeStatus(const std::function<BridgeStatus()>&)>;

  // Without `call`, each bridge call is made as it stands.
  explicit DeviceScan(IUsbBridge& bridge, Call call = {});

  BridgeStatus Count(std::uint32_t& count);

  // Device `index`'s text for `selector` (kProductSerialNumber, ...) made fit
  // to show; nullopt when the bridge refuses it.
  std::optional<std::string> Text(std::uint32_t index, std::uint32_t selector);
  // The same, with `missing` standing for a refused text.
  std::string TextOr(std::uint32_t index, std::uint32_t selector, std::string_view missing);

  // Whether device `index` is a program box by its vendor and product
  // identifiers, upper-cased and compared in full. The product is asked only
  // of a device with the box's vendor; a refused text is no box.
  bool IsBox(std::uint32_t index);

  // The program boxes the bridge lists now, in its order. With `askBoxes`,
  // each one's serial number and description too, which a real bridge reads
  // from the box itself.
  std::vector<BoxEntry> Boxes(bool askBoxes = true);

  // How many program boxes the bridge lists now, asking none of them anything.
  std::size_t CountBoxes();

 private:
  BridgeStatus Made(const std::function<BridgeStatus()>& call);
  std::optional<std::string> RawText(std::uint32_t index, std::uint32_t selector);

  IUsbBridge& bridge_;
  Call call_;
};

// DeviceScan(bridge).Boxes(askBoxes) and .CountBoxes().
std::vector<BoxEntry> ListBoxes(IUsbBridge& bridge, bool askBoxes = true);
std::size_t CountBoxes(IUsbBridge& bridge);

}  // namespace stelvane
