// The built-in simulator as the far side of a USB device, for a stand-in
// navigator.usb (the page's tests): what the page sends to the box goes to
// the simulated box, and what it answers comes back, without ever waiting,
// so the stand-in may call these while the program's stack is suspended.
// One buffer carries the bytes both ways.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "platform/web/WebClock.h"
#include "sim/SimBackend.h"

namespace {

std::array<std::uint8_t, 65536> g_buffer{};
stelvane::web::WebClock g_clock;
std::unique_ptr<stelvane::IBridgeBackend> g_device;
stelvane::DeviceHandle g_handle = stelvane::kNoHandle;

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE std::uint8_t* WebSimDeviceBuffer() { return g_buffer.data(); }

// Starts a simulated box from the --simulate text of `length` bytes in the
// buffer; 0 when the text is malformed or the box cannot be opened.
EMSCRIPTEN_KEEPALIVE int WebSimDeviceStart(int length) {
  std::string error;
  const std::string text(reinterpret_cast<const char*>(g_buffer.data()),
                         static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(g_buffer.size()))));
  g_device = stelvane::sim::MakeSimBackend(g_clock, text, error);
  if (!g_device) return 0;
  std::uint32_t count = 0;
  g_device->Bridge().GetNumDevices(count);
  // Timed reads would wait: only what is due is ever read.
  g_device->Bridge().SetTimeouts(0, 0);
  return g_device->Bridge().Open(0, g_handle) == stelvane::kBridgeOk ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void WebSimDeviceStop() {
  g_device.reset();
  g_handle = stelvane::kNoHandle;
}

// The box takes `length` bytes from the buffer; 0 when it did not.
EMSCRIPTEN_KEEPALIVE int WebSimDeviceWrite(int length) {
  if (!g_device) return 0;
  std::uint32_t written = 0;
  const auto n = static_cast<std::size_t>(std::clamp(length, 0, static_cast<int>(g_buffer.size())));
  return g_device->Bridge().Write(g_handle, std::span<const std::uint8_t>(g_buffer.data(), n), written) ==
                 stelvane::kBridgeOk
             ? 1
             : 0;
}

// Up to `max` bytes the box has answered by now, into the buffer; how many.
EMSCRIPTEN_KEEPALIVE int WebSimDeviceRead(int max) {
  if (!g_device) return 0;
  g_device->Poll();
  std::uint32_t ready = 0, status = 0;
  if (g_device->Bridge().CheckRxQueue(g_handle, ready, status) != stelvane::kBridgeOk) return 0;
  const std::uint32_t n = std::min<std::uint32_t>(
      {ready, static_cast<std::uint32_t>(std::max(max, 0)), static_cast<std::uint32_t>(g_buffer.size())});
  if (n == 0) return 0;
  std::uint32_t got = 0;
  g_device->Bridge().Read(g_handle, std::span<std::uint8_t>(g_buffer.data(), n), got);
  return static_cast<int>(got);
}

}  // extern "C"
