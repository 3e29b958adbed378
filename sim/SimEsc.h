#pragma once
// The ESC behind the program box: its application, which the box asks for
// presence and version, and its bootloader, which takes the firmware records.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/SimConfig.h"

namespace stelvane::sim {

class SimEsc {
 public:
  // ESC `index` (from 0) of the configuration's bench; 0 is the only one of
  // a plain world.
  explicit SimEsc(const SimConfig& config, std::size_t index = 0);

  // Taken away from the box (false) or plugged in.
  void SetAttached(bool attached) { attached_ = attached; }

  // Attached and not silent: only such an ESC ever answers the box.
  bool Answers() const;
  bool InBootloader() const { return state_ != State::Application; }
  const std::array<std::uint8_t, 7>& Version() const { return version_; }

  // The box passes its bootloader request on. True when the ESC answered D7
  // (it then waits in its bootloader for 39).
  bool RequestBootloader();

  // One byte the box passes on while the ESC is in its bootloader; the bytes
  // the ESC answers (none, or one).
  std::optional<std::uint8_t> BootloaderByte(std::uint8_t byte);

  // What the bootloader received: bytes never written 0xFF, as long as the
  // highest address written plus one.
  const std::vector<std::uint8_t>& Image() const { return image_; }
  std::uint32_t RecordsAccepted() const { return recordsAccepted_; }

 private:
  enum class State { Application, Await39, Await31, BetweenRecords, InRecord };

  std::optional<std::uint8_t> CompleteRecord();
  bool StoreData(std::uint32_t address, const std::uint8_t* data, std::size_t count);

  bool attached_;
  bool silent_;
  bool ackLast_;
  std::array<std::uint8_t, 7> version_;
  State state_ = State::Application;
  std::vector<std::uint8_t> record_;  // count, address high, low, type, data, checksum
  std::uint32_t addressBase_ = 0;     // from extended address records
  std::vector<std::uint8_t> image_;
  std::uint32_t recordsAccepted_ = 0;
};

}  // namespace stelvane::sim
