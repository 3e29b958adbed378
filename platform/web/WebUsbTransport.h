#pragma once
// The USB transport in the browser: WebUSB, through the page's StelvaneUsb
// (usb.js). The page only ever sees devices the user granted it (the connect
// button offers the program box alone). There are no threads: the bridge
// above runs this transport's event handling inside its own calls
// (EventMode::InCalls), and a wait sleeps in the browser through Asyncify.
//
// Each open device keeps one bulk IN transfer outstanding in the page, as
// libusb does: a transfer cannot be cancelled, so one still pending when a
// read gives up is kept for the next, and what it brings is queued in the
// page until HandleEvents hands it on. Arrivals and removals (navigator.usb's
// connect and disconnect, and a box the user has just granted) are queued
// the same way.
#include <map>
#include <memory>
#include <string>

#include "link/usb/UsbTransport.h"

namespace stelvane::web {

class WebUsbTransport final : public usb::IUsbTransport {
 public:
  std::vector<usb::UsbDeviceInfo> ListDevices() override;
  usb::UsbError ReadStrings(const std::string& path, usb::UsbDeviceStrings& out) override;
  std::unique_ptr<usb::IUsbLink> Open(const std::string& path, usb::UsbError& error) override;
  void SetHotPlugHandler(usb::HotPlugHandler handler) override { hotPlug_ = std::move(handler); }
  void HandleEvents(std::uint32_t maxWaitMs) override;
  // Nothing waits on another thread here.
  void Interrupt() override {}

  // The receiving links by the page's device number; a link leaves when it
  // stops receiving.
  void SetSink(int device, usb::RxSink sink);

 private:
  usb::HotPlugHandler hotPlug_;
  std::map<int, usb::RxSink> sinks_;
};

// Whether this browser offers WebUSB to this page at all; otherwise `error`
// says so in plain words, with what to use instead.
bool WebUsbAvailable(std::string& error);

// The text the bridge gives for a granted box the browser could not open.
std::string WebAccessText(usb::UsbError error, const std::string& path);

}  // namespace stelvane::web
