#pragma once
// libusb-1.0, loaded when a real device is first looked for rather than by
// the program loader: a command that never talks to a device (`check`) then
// starts without libusb and the libudev it pulls in. Only the header is used
// at build time; every call goes through the table below.
#include <libusb.h>

#include <string>

namespace stelvane::usb {

// Every libusb function the bridge calls. (The libusb_fill_* helpers are
// inline in the header and need no entry.)
#define STELVANE_LIBUSB_FUNCTIONS(X)                                                               \
  X(init) X(exit) X(get_version) X(error_name) X(has_capability) X(get_device_list) X(free_device_list)           \
  X(ref_device) X(unref_device) X(get_device_descriptor) X(get_bus_number) X(get_port_numbers)     \
  X(get_active_config_descriptor) X(get_config_descriptor) X(free_config_descriptor) X(open)       \
  X(close) X(kernel_driver_active) X(set_auto_detach_kernel_driver) X(claim_interface)             \
  X(release_interface) X(clear_halt) X(control_transfer) X(bulk_transfer) X(alloc_transfer)        \
  X(free_transfer) X(submit_transfer) X(cancel_transfer) X(get_string_descriptor_ascii)            \
  X(hotplug_register_callback) X(hotplug_deregister_callback) X(handle_events_timeout_completed)   \
  X(interrupt_event_handler)

struct LibusbApi {
#define STELVANE_LIBUSB_ENTRY(name) decltype(&::libusb_##name) name = nullptr;
  STELVANE_LIBUSB_FUNCTIONS(STELVANE_LIBUSB_ENTRY)
#undef STELVANE_LIBUSB_ENTRY
};

// The shared library this build looks for.
inline constexpr char kLibusbSoname[] = "libusb-1.0.so.0";

// Loads libusb on the first call and keeps it for the life of the process.
// Null with `error` set (what was looked for and why it failed) when it
// cannot be loaded or lacks a function; every later call gives the same.
const LibusbApi* LoadLibusb(std::string& error);

// The loaded library and its version, "libusb 1.0.26.11724
// (libusb-1.0.so.0)", for the session log and `doctor`. Only after
// LoadLibusb succeeded.
std::string LibusbVersionText();

// The loaded table. Only for code that runs after LoadLibusb succeeded: the
// owners of libusb objects and the transport built on them.
const LibusbApi& Libusb();

}  // namespace stelvane::usb
