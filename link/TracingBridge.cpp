/*
 * Each override lets ForwardingBridge make the call first, then hands the call's text, status and
 * results to Line and returns the status unchanged. Line writes a new text at once but holds back
 * a run of identical ones as a count. Flush writes that count before the next different line, on
 * request or at destruction. The clock and stream are held by reference, so both must outlive this
 * object.
 */
#include "link/TracingBridge.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "link/ShownText.h"

namespace stelvane {

namespace {

std::string Hex(std::span<const std::uint8_t> bytes) {
  std::string s;
  char two[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Room for a space, two digits and the terminator; 0x02, 0xA0 becomes "02 A0".
    std::snprintf(two, sizeof two, i == 0 ? "%02X" : " %02X", bytes[i]);
    s += two;
  }
  return s;
}

std::string HandleText(DeviceHandle h) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(h));
  return h == kNoHandle ? "none" : text;
}

const char* SelectorName(std::uint32_t selector) {
  switch (selector) {
    case kProductSerialNumber: return "serial";
    case kProductDescription: return "description";
    case kProductLinkName: return "path";
    case kProductVid: return "vid";
    case kProductPid: return "pid";
    default: return "?";
  }
}

}  // namespace

TracingBridge::TracingBridge(IUsbBridge& inner, IClock& clock, std::ostream& out)
    : ForwardingBridge(inner), clock_(clock), out_(out), start_(clock.TickCount()) {}

// A run still being counted at the end would otherwise be missing from the trace.
TracingBridge::~TracingBridge() { Flush(); }

void TracingBridge::Flush() {
  if (repeats_ == 0) return;
  char stamp[24];
  // Stamped with the time of the last repeat, not of this flush, so the trace shows how long the
  // run lasted.
  std::snprintf(stamp, sizeof stamp, "%8u ms ", lastRepeatAt_);
  out_ << stamp << "  (the call above " << repeats_ << " more time" << (repeats_ == 1 ? "" : "s")
       << ", same result)\n";
  repeats_ = 0;
}

void TracingBridge::Line(const std::string& call, BridgeStatus status, const std::string& detail) {
  std::string text = call + " -> " + std::to_string(status) + " " +
                     std::string(BridgeStatusText(status));
  if (!detail.empty()) text += ", " + detail;
  // Taken after the call has returned, so a stamp marks the end of a call and includes its wait.
  const std::uint32_t at = TicksSince(start_, clock_.TickCount());
  // A reply wait asks for the receive queue in a busy loop: thousands of
  // identical lines would bury the exchange, so a run of them becomes a count.
  if (text == last_) {
    ++repeats_;
    lastRepeatAt_ = at;
    return;
  }
  // Must come before the new line, because the count refers to "the call above".
  Flush();
  last_ = text;
  char stamp[24];
  std::snprintf(stamp, sizeof stamp, "%8u ms ", at);
  out_ << stamp << text << '\n';
}

BridgeStatus TracingBridge::GetNumDevices(std::uint32_t& count) {
  const BridgeStatus s = ForwardingBridge::GetNumDevices(count);
  Line("GetNumDevices()", s, std::to_string(count) + " device(s)");
  return s;
}

BridgeStatus TracingBridge::GetProductString(std::uint32_t index, ProductString& out,
                                             std::uint32_t selector) {
  const BridgeStatus s = ForwardingBridge::GetProductString(index, out, selector);
  // The length is bounded by the array, so a text that fills it without a terminator is not read
  // past its end.
  const std::string text = ShownText(std::string_view(out.data(), strnlen(out.data(), out.size())));
  Line("GetProductString(" + std::to_string(index) + ", " + SelectorName(selector) + ")", s,
       s == kBridgeOk ? "\"" + text + "\"" : "");
  return s;
}

BridgeStatus TracingBridge::Open(std::uint32_t index, DeviceHandle& handle) {
  const BridgeStatus s = ForwardingBridge::Open(index, handle);
  // The handle is shown only on success; after a failure its value may mean nothing.
  Line("Open(" + std::to_string(index) + ")", s, s == kBridgeOk ? "handle " + HandleText(handle) : "");
  return s;
}

BridgeStatus TracingBridge::OpenPath(std::string_view path, DeviceHandle& handle) {
  const BridgeStatus s = ForwardingBridge::OpenPath(path, handle);
  Line("OpenPath(\"" + ShownText(path) + "\")", s, s == kBridgeOk ? "handle " + HandleText(handle) : "");
  return s;
}

BridgeStatus TracingBridge::Close(DeviceHandle handle) {
  const BridgeStatus s = ForwardingBridge::Close(handle);
  Line("Close(" + HandleText(handle) + ")", s, "");
  return s;
}

BridgeStatus TracingBridge::Read(DeviceHandle handle, std::span<std::uint8_t> buffer,
                                 std::uint32_t& bytesRead) {
  const BridgeStatus s = ForwardingBridge::Read(handle, buffer, bytesRead);
  // A read that timed out may still have delivered part of what was asked for.
  const std::size_t got = std::min<std::size_t>(bytesRead, buffer.size());
  // The count is capped at the buffer's size because first() must not reach past it. If 2 of 5
  // bytes came, the line ends in "2 read: 02 A0"; if none came, in "0 read".
  Line("Read(" + HandleText(handle) + ", " + std::to_string(buffer.size()) + ")", s,
       std::to_string(got) + " read" + (got ? ": " + Hex(buffer.first(got)) : ""));
  return s;
}

BridgeStatus TracingBridge::Write(DeviceHandle handle, std::span<const std::uint8_t> buffer,
                                  std::uint32_t& bytesWritten) {
  const BridgeStatus s = ForwardingBridge::Write(handle, buffer, bytesWritten);
  // Shows all the bytes offered, even when fewer went out; the count after the status tells how
  // many did.
  Line("Write(" + HandleText(handle) + ", " + Hex(buffer) + ")", s,
       std::to_string(bytesWritten) + " written");
  return s;
}

BridgeStatus TracingBridge::SetTimeouts(std::uint32_t readMs, std::uint32_t writeMs) {
  const BridgeStatus s = ForwardingBridge::SetTimeouts(readMs, writeMs);
  Line("SetTimeouts(" + std::to_string(readMs) + ", " + std::to_string(writeMs) + ")", s, "");
  return s;
}

BridgeStatus TracingBridge::CheckRxQueue(DeviceHandle handle, std::uint32_t& bytesInQueue,
                                         std::uint32_t& queueStatus) {
  const BridgeStatus s = ForwardingBridge::CheckRxQueue(handle, bytesInQueue, queueStatus);
  // The queued count is part of the compared text, so polls that find 0 bytes collapse into one
  // run, and the first that finds 3 ends it.
  Line("CheckRxQueue(" + HandleText(handle) + ")", s, std::to_string(bytesInQueue) + " queued");
  return s;
}

}  // namespace stelvane
