#pragma once
// The USB underneath the native bridge, cut down to what the program box
// needs: list the bridge devices, open one (claiming its interface), vendor
// control requests, bulk writes and a continuous bulk IN stream, and device
// arrival and removal. The libusb implementation is thin; the bridge's own
// rules (handles, the receive queue, time-outs, the open and close requests)
// sit above it and are tested against an in-memory transport.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace stelvane::usb {

enum class UsbError {
  None,
  Access,    // the system does not let this user open the device
  Busy,      // another program holds the device, directly or through its kernel driver
  NoDevice,  // unplugged
  Timeout,
  Other,
};

// One bridge device: vendor 0x10C4 with a vendor-class interface that has a
// bulk IN and a bulk OUT endpoint. Only the program box (0x10C4:0xEA61) is
// ever opened; the others are listed and left alone.
struct UsbDeviceInfo {
  std::string path;  // "1-1.2": bus, then the port chain; also the device's key
  std::uint8_t bus = 0;
  std::vector<std::uint8_t> ports;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
};

struct UsbDeviceStrings {
  std::string serial;
  std::string description;
};

// How a receive stream stands after a delivery. It ends once: because the
// device left (its removal is reported by hot-plug as well), or because reads
// kept failing on a device that is still attached (nothing else reports that).
enum class StreamEnd {
  None,
  Unplugged,
  Failed,
};

// Bytes of one completed bulk IN read, and whether the stream ended with it.
using RxSink = std::function<void(std::span<const std::uint8_t> bytes, StreamEnd end)>;
using HotPlugHandler = std::function<void(bool arrived, const std::string& path)>;

// An opened device with its interface claimed. Destroying it stops the
// stream, releases the interface and closes the device.
class IUsbLink {
 public:
  virtual ~IUsbLink() = default;
  // Time-outs of 0 mean no limit, as in libusb.
  // Host-to-device vendor request on the interface, without data.
  virtual UsbError ControlOut(std::uint8_t request, std::uint16_t value, std::uint32_t timeoutMs) = 0;
  virtual UsbError BulkWrite(std::span<const std::uint8_t> bytes, std::uint32_t& written,
                             std::uint32_t timeoutMs) = 0;
  // From now on bulk IN reads stay outstanding; what they bring reaches
  // `sink` on the event thread.
  virtual UsbError StartReceive(RxSink sink) = 0;
  // Ends the stream; no call of the sink runs or follows once it returns.
  // Never called on the event thread.
  virtual void StopReceive() = 0;
};

class IUsbTransport {
 public:
  virtual ~IUsbTransport() = default;
  // The bridge devices attached now, by bus and then port chain.
  virtual std::vector<UsbDeviceInfo> ListDevices() = 0;
  // Asks the device itself, so it opens it: for the program box only.
  virtual UsbError ReadStrings(const std::string& path, UsbDeviceStrings& out) = 0;
  // Null with `error` set when the device cannot be opened or claimed. A box
  // whose kernel driver serves another program is not taken from it (Busy).
  virtual std::unique_ptr<IUsbLink> Open(const std::string& path, UsbError& error) = 0;
  // Set before the first HandleEvents; called on the event thread.
  virtual void SetHotPlugHandler(HotPlugHandler handler) = 0;
  // Runs on the bridge's event thread: completes transfers and observes
  // arrivals and removals, waiting up to `maxWaitMs` for something to do.
  virtual void HandleEvents(std::uint32_t maxWaitMs) = 0;
  // Makes a HandleEvents that is waiting return soon.
  virtual void Interrupt() = 0;
};

}  // namespace stelvane::usb
