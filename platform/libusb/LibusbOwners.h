#pragma once
// One owner for each kind of libusb object, so that none outlives the scope
// that made it, whatever path the code leaves by.
#include "platform/libusb/LibusbApi.h"

#include <memory>

namespace stelvane::usb {

struct ContextFree {
  void operator()(libusb_context* c) const { Libusb().exit(c); }
};
using ContextPtr = std::unique_ptr<libusb_context, ContextFree>;

struct DeviceListFree {
  void operator()(libusb_device** list) const { Libusb().free_device_list(list, 1); }
};
using DeviceListPtr = std::unique_ptr<libusb_device*, DeviceListFree>;

struct DeviceUnref {
  void operator()(libusb_device* d) const { Libusb().unref_device(d); }
};
using DevicePtr = std::unique_ptr<libusb_device, DeviceUnref>;

struct HandleClose {
  void operator()(libusb_device_handle* h) const { Libusb().close(h); }
};
using HandlePtr = std::unique_ptr<libusb_device_handle, HandleClose>;

struct TransferFree {
  void operator()(libusb_transfer* t) const { Libusb().free_transfer(t); }
};
using TransferPtr = std::unique_ptr<libusb_transfer, TransferFree>;

struct ConfigFree {
  void operator()(libusb_config_descriptor* c) const { Libusb().free_config_descriptor(c); }
};
using ConfigPtr = std::unique_ptr<libusb_config_descriptor, ConfigFree>;

// A claimed interface, released when it goes.
class ClaimedInterface {
 public:
  ClaimedInterface(libusb_device_handle* handle, int number) : handle_(handle), number_(number) {}
  ~ClaimedInterface() { Libusb().release_interface(handle_, number_); }
  ClaimedInterface(const ClaimedInterface&) = delete;
  ClaimedInterface& operator=(const ClaimedInterface&) = delete;

 private:
  libusb_device_handle* handle_;
  int number_;
};

}  // namespace stelvane::usb
