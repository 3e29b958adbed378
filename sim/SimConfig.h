#pragma once
// What the simulated world holds: the bridge devices, the program box and the
// ESC behind it, their timing and the faults scripted into a run. Front ends
// build it from the text form `PRESET[,KEY=VALUE...]`; tests may also fill it
// field by field.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/BoxIdentity.h"

namespace stelvane::sim {

enum class SimFaultKind {
  DropReply,     // the reply to that write never comes
  LateReply,     // the reply comes `lateReplyMs` later than it would
  CorruptReply,  // the reply's first byte has its lowest bit flipped
  FailWrite,     // the write returns a non-zero status and delivers nothing
  FailRead,      // the next read after that write returns a non-zero status
  RefuseOpen,    // the next open of the box fails
  Unplug,        // the box is removed right after that write
  Replug,        // removed right after that write, back `replugDelayMs` later
};

// A fault fires at the N-th write call the box receives in the run, counting
// from 1; the status poll's writes count too.
struct SimFault {
  SimFaultKind kind = SimFaultKind::DropReply;
  std::uint32_t atWrite = 0;
};

// One device of the bridge's kind. Only `isBox` devices answer; the others are
// there so that the device search has something to skip.
struct SimDeviceInfo {
  std::string vendor;
  std::string product;
  bool isBox = false;
};

// A program box as the simulated bridge lists it.
inline SimDeviceInfo SimBoxDevice() { return {std::string(kBoxVendorId), std::string(kBoxProductId), true}; }

struct SimConfig {
  // The ESC behind the box.
  bool escAttached = true;
  bool escSilent = false;  // attached, but never answers
  bool escAckLast = true;  // whether the end-of-file record is acknowledged
  std::array<std::uint8_t, 7> escVersion{0x0C, 0x46, 0x10, 0x64, 0x00, 0x00, 0x00};

  // A bench: `escCount` ESCs served one after another (escs=N). Each is taken
  // away `escAwayMs` after its update ends and the next is attached
  // `escNextMs` later. 0 is the plain world: one ESC that stays.
  std::uint32_t escCount = 0;
  // The versions of ESC 2, 3, ...; an ESC past the list has the last version
  // given (ESC 1 has `escVersion`).
  std::vector<std::array<std::uint8_t, 7>> nextEscVersions;
  std::uint32_t escAwayMs = 1000;
  std::uint32_t escNextMs = 5000;
  // An update that has sent nothing to the ESC's bootloader for this long
  // has broken off; the ESC is then taken away.
  std::uint32_t escBrokenOffMs = 2000;

  // The box's application firmware and bootloader.
  std::array<std::uint8_t, 3> boxVersion{0x01, 0x02, 0x03};
  bool boxAnswersD9 = true;
  std::uint8_t deviceCode = 0x81;
  std::uint8_t blVersionMajor = 0x01;  // 0xFF with minor 0xFF: no versioned firmware
  std::uint8_t blVersionMinor = 0x02;
  // The signature as stored in flash (high byte first). Unset: a fresh flash
  // carries the validation signature, a loaded flash keeps what it holds.
  std::optional<std::uint16_t> signature;

  // Timing, in milliseconds on the clock port.
  std::uint32_t latencyMs = 2;  // from a write to its reply
  std::uint32_t eraseMs = 20;   // a page erase, on top of the latency
  std::uint32_t halfPageWriteMs = 4;
  std::uint32_t lateReplyMs = 150;
  std::uint32_t replugDelayMs = 500;

  std::vector<SimFault> faults;
  // Occasional dropped and late replies, drawn from a fixed seed so that a run
  // can be repeated.
  bool flaky = false;
  std::uint32_t flakySeed = 0x5EED1234u;
  std::uint32_t flakyDropPercent = 3;
  std::uint32_t flakyLatePercent = 3;

  std::string escOut;    // where WriteDumps puts what the ESC's bootloader received
  std::string flashOut;  // where WriteDumps puts the box's whole flash
  std::string flashIn;   // the box's flash at start

  std::vector<SimDeviceInfo> devices{SimBoxDevice()};

  // Several boxes (boxes=N): box K (from 1) plays perBox[K-1], which is this
  // world with the box's own keys (boxK.KEY=VALUE) applied over it; `devices`
  // then lists the N boxes. Empty: every box listed plays this world.
  std::vector<SimConfig> perBox;
};

// The most boxes a simulated world holds.
inline constexpr std::uint32_t kMaxSimBoxes = 16;

// Parses `PRESET[,KEY=VALUE...]` over the defaults. An empty text is the
// preset `esc`. On a malformed text returns false and sets `error` to a message
// that names the offending word; `out` is then unspecified.
bool ParseSimConfig(std::string_view text, SimConfig& out, std::string& error);

// The version of ESC `index` (from 0) of the bench.
std::array<std::uint8_t, 7> EscVersionOf(const SimConfig& config, std::size_t index);

// The name used in the text form, e.g. "drop-reply".
std::string_view SimFaultName(SimFaultKind kind);

// The words of the text form, in the order the help texts show them.
struct SimPresetWord {
  std::string_view name;
  std::string_view about;  // what it changes; empty when the name says it
};
inline constexpr SimPresetWord kSimPresets[] = {
    {"esc", "a box with an ESC; the default"},
    {"no-esc", ""},
    {"old-box", "the box reports no firmware version"},
    {"flaky", "occasional lost and late replies"},
};
struct SimKeyWord {
  std::string_view name;
  std::string_view value;  // the form of its value
  bool group;              // starts a group of related keys
};
inline constexpr SimKeyWord kSimKeys[] = {
    {"boxes", "N", true},          {"esc", "yes|no", false},        {"esc-version", "14HEX[/14HEX...]", false},
    {"escs", "N", false},          {"esc-ack-last", "yes|no", false}, {"esc-silent", "yes|no", true},
    {"box-version", "6HEX", false}, {"box-d9", "yes|no", false},    {"device", "2HEX", false},
    {"bl-version", "4HEX", true},  {"signature", "4HEX", false},    {"latency", "MS", false},
    {"fault", "NAME@N", false},    {"esc-out", "PATH", true},       {"flash-out", "PATH", false},
    {"flash-in", "PATH", false},
};
// Every fault's name, in the order of SimFaultKind.
std::vector<std::string_view> SimFaultNames();

}  // namespace stelvane::sim
