/*
 * Carries the USB transport interface over to the page's StelvaneUsb object. Small JavaScript
 * functions move numbers and bytes through the program's heap; the classes below turn them into
 * device lists, links and error codes. A device is known by the page's number, which travels in
 * its path. Received data is pulled from the page by HandleEvents, which looks up the sink a link
 * registered in StartReceive and calls it. Links keep a reference to the transport, so it must
 * outlive them.
 */
#include "platform/web/WebUsbTransport.h"

#include <emscripten.h>

#include <array>
#include <cstdlib>

// The page's side: StelvaneUsb in usb.js. Numbers for errors are UsbError's.
// Bytes to send are copied before any await; what arrives is copied in by
// web_usb_take, which never waits.
EM_JS(int, web_usb_available, (), {
  return typeof StelvaneUsb !== "undefined" && StelvaneUsb.available() ? 1 : 0;
});
// An EM_ASYNC_JS function suspends the C++ stack until its promise settles, and page events can
// run meanwhile. The EM_JS ones finish without giving the browser a turn.
EM_ASYNC_JS(void, web_usb_init, (), { await StelvaneUsb.init(); });
// Pointers are byte addresses, so >> 2 turns them into indices of 32-bit elements. Cutting the
// list to `max` keeps the writes inside the caller's arrays.
EM_JS(int, web_usb_list, (int* ids, int* vendors, int* products, int max), {
  const list = StelvaneUsb.list().slice(0, max);
  list.forEach((d, i) => {
    HEAP32[(ids >> 2) + i] = d.id;
    HEAP32[(vendors >> 2) + i] = d.vendorId;
    HEAP32[(products >> 2) + i] = d.productId;
  });
  return list.length;
});
EM_JS(int, web_usb_strings, (int id, char* serial, char* description, int size), {
  const s = StelvaneUsb.strings(id);
  if (!s) return 3;
  stringToUTF8(s.serial, serial, size);
  stringToUTF8(s.description, description, size);
  return 0;
});
EM_ASYNC_JS(int, web_usb_open, (int id), { return await StelvaneUsb.open(id); });
EM_ASYNC_JS(void, web_usb_close, (int id), { await StelvaneUsb.close(id); });
EM_ASYNC_JS(int, web_usb_control, (int id, int request, int value, int timeoutMs), {
  return await StelvaneUsb.control(id, request, value, timeoutMs);
});
// `written` points into the caller's suspended frame, which stays alive across the await. HEAPU32
// is looked up only afterwards, so a heap that grew meanwhile is addressed through its current
// view.
EM_ASYNC_JS(int, web_usb_write, (int id, const std::uint8_t* bytes, int size, int timeoutMs, std::uint32_t* written), {
  const data = HEAPU8.slice(bytes, bytes + size);
  const r = await StelvaneUsb.write(id, data, timeoutMs);
  HEAPU32[written >> 2] = r.written;
  return r.error;
});
EM_JS(int, web_usb_start_receive, (int id), { return StelvaneUsb.startReceive(id); });
EM_JS(void, web_usb_stop_receive, (int id), { StelvaneUsb.stopReceive(id); });
EM_JS(int, web_usb_ready, (), { return StelvaneUsb.ready() ? 1 : 0; });
EM_ASYNC_JS(void, web_usb_wait, (int ms), { await StelvaneUsb.wait(ms); });
// Returns 0 when nothing is queued, 1 for received bytes (info: device, length, stream end), 2 for
// a device change (info: device, 1 if it arrived or 0 if it left).
EM_JS(int, web_usb_take, (int* info, std::uint8_t* buffer, int size), {
  const next = StelvaneUsb.take(size);
  if (!next) return 0;
  if (next.bytes) {
    HEAPU8.set(next.bytes, buffer);
    HEAP32[info >> 2] = next.id;
    HEAP32[(info >> 2) + 1] = next.bytes.length;
    HEAP32[(info >> 2) + 2] = next.end;
    return 1;
  }
  HEAP32[info >> 2] = next.id;
  HEAP32[(info >> 2) + 1] = next.arrived ? 1 : 0;
  return 2;
});

namespace stelvane::web {

namespace {

constexpr char kPathPrefix[] = "webusb-";
constexpr int kMaxDevices = 16;

std::string PathOf(int id) { return kPathPrefix + std::to_string(id); }

// The page's number of a device path, or 0 for a path that is not ours.
int IdOf(const std::string& path) {
  if (path.rfind(kPathPrefix, 0) != 0) return 0;
  // sizeof counts the terminating zero: 8 - 1 skips the 7 characters of the prefix, so "webusb-12"
  // gives 12. Without digits atoi gives 0.
  return std::atoi(path.c_str() + sizeof kPathPrefix - 1);
}

// The cast is made only for codes from 0 to Other; a negative or larger one becomes Other.
usb::UsbError ErrorOf(int code) {
  return code >= 0 && code <= static_cast<int>(usb::UsbError::Other) ? static_cast<usb::UsbError>(code)
                                                                     : usb::UsbError::Other;
}

// One opened device. It is created only after the page's open succeeded, and its destructor closes
// the device, which may suspend the stack.
class WebUsbLink final : public usb::IUsbLink {
 public:
  WebUsbLink(WebUsbTransport& transport, int id) : transport_(transport), id_(id) {}
  ~WebUsbLink() override {
    // Receiving ends first, so the sink is out of the transport's map before the close awaits.
    StopReceive();
    web_usb_close(id_);
  }
  WebUsbLink(const WebUsbLink&) = delete;
  WebUsbLink& operator=(const WebUsbLink&) = delete;

  usb::UsbError ControlOut(std::uint8_t request, std::uint16_t value, std::uint32_t timeoutMs) override {
    return ErrorOf(web_usb_control(id_, request, value, static_cast<int>(timeoutMs)));
  }
  usb::UsbError BulkWrite(std::span<const std::uint8_t> bytes, std::uint32_t& written,
                          std::uint32_t timeoutMs) override {
    written = 0;
    return ErrorOf(web_usb_write(id_, bytes.data(), static_cast<int>(bytes.size()), static_cast<int>(timeoutMs),
                                 &written));
  }
  usb::UsbError StartReceive(usb::RxSink sink) override {
    // The sink is registered only once the page has accepted. Nothing can slip in between, since
    // data is delivered only from HandleEvents.
    const usb::UsbError e = ErrorOf(web_usb_start_receive(id_));
    if (e == usb::UsbError::None) {
      transport_.SetSink(id_, std::move(sink));
      receiving_ = true;
    }
    return e;
  }
  void StopReceive() override {
    // Makes a second call harmless, as when the destructor follows an explicit stop.
    if (!receiving_) return;
    receiving_ = false;
    // What is still queued in the page, or comes later, goes nowhere.
    web_usb_stop_receive(id_);
    transport_.SetSink(id_, nullptr);
  }

 private:
  WebUsbTransport& transport_;
  int id_;
  bool receiving_ = false;
};

}  // namespace

bool WebUsbAvailable(std::string& error) {
  if (web_usb_available() != 0) {
    // Awaited, so the page's setup has finished by the time this returns true.
    web_usb_init();
    return true;
  }
  error =
      "This browser cannot reach USB devices, so this page cannot reach a program box.\n"
      "Open it in a Chromium-based browser (Chrome, Edge, Opera, Chromium) on a computer, over https "
      "or from this computer itself, or add ?simulate to its address to run on the built-in simulator.";
  return false;
}

std::string WebAccessText(usb::UsbError error, const std::string&) {
  if (error == usb::UsbError::Busy) {
    return "a program box is connected, but the browser could not claim it: a driver of the system or "
           "another program holds it.\n"
           "See \"The browser cannot open the box?\" below the window for what to do on your system.";
  }
  return "a program box is connected, but the browser may not open it.\n"
         "See \"The browser cannot open the box?\" below the window for what to do on your system.";
}

std::vector<usb::UsbDeviceInfo> WebUsbTransport::ListDevices() {
  std::array<int, kMaxDevices> ids{}, vendors{}, products{};
  const int n = web_usb_list(ids.data(), vendors.data(), products.data(), kMaxDevices);
  std::vector<usb::UsbDeviceInfo> out;
  for (int i = 0; i < n; ++i) {
    usb::UsbDeviceInfo d;
    d.path = PathOf(ids[i]);
    d.vendorId = static_cast<std::uint16_t>(vendors[i]);
    d.productId = static_cast<std::uint16_t>(products[i]);
    out.push_back(std::move(d));
  }
  return out;
}

usb::UsbError WebUsbTransport::ReadStrings(const std::string& path, usb::UsbDeviceStrings& out) {
  // The browser read them when the device was granted: nothing is opened.
  std::array<char, 256> serial{}, description{};
  // On an error `out` is left untouched. Each text is cut to fit 256 bytes, terminator included.
  const int e = web_usb_strings(IdOf(path), serial.data(), description.data(), static_cast<int>(serial.size()));
  if (e != 0) return ErrorOf(e);
  out.serial = serial.data();
  out.description = description.data();
  return usb::UsbError::None;
}

std::unique_ptr<usb::IUsbLink> WebUsbTransport::Open(const std::string& path, usb::UsbError& error) {
  const int id = IdOf(path);
  error = ErrorOf(web_usb_open(id));
  if (error != usb::UsbError::None) return nullptr;
  return std::make_unique<WebUsbLink>(*this, id);
}

void WebUsbTransport::SetSink(int device, usb::RxSink sink) {
  if (sink) {
    sinks_[device] = std::move(sink);
  } else {
    sinks_.erase(device);
  }
}

void WebUsbTransport::HandleEvents(std::uint32_t maxWaitMs) {
  // Sleeps at most once, and only when nothing is queued; with maxWaitMs 0 it never suspends here.
  // Waking with an empty queue simply returns.
  if (maxWaitMs > 0 && web_usb_ready() == 0) web_usb_wait(static_cast<int>(maxWaitMs));
  std::array<std::uint8_t, 4096> buffer{};
  std::array<int, 3> info{};
  while (true) {
    const int kind = web_usb_take(info.data(), buffer.data(), static_cast<int>(buffer.size()));
    if (kind == 0) return;
    if (kind == 1) {
      const auto it = sinks_.find(info[0]);
      // Bytes for a device that has no sink are dropped, and the loop goes on with the next item.
      if (it == sinks_.end()) continue;
      // A copy: the sink may be the last thing that refers to itself.
      const usb::RxSink sink = it->second;
      // The span views a buffer the next round overwrites, so the sink must use or copy the bytes
      // before it returns.
      sink(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(info[1])),
           static_cast<usb::StreamEnd>(info[2]));
    } else if (hotPlug_) {
      // The path has the form ListDevices gives: device 3 arriving calls the handler with true and
      // "webusb-3".
      hotPlug_(info[1] != 0, PathOf(info[0]));
    }
  }
}

}  // namespace stelvane::web
