#pragma once
// The program box: its application firmware, its bootloader, and the ESC
// behind it. The box runs one of the two firmwares at a time; a restart
// between them keeps the USB connection (see SimBridge).
#include <cstdint>
#include <span>
#include <vector>

#include "box_update/FlashLayout.h"
#include "sim/SimBoxBootloader.h"
#include "sim/SimConfig.h"
#include "sim/SimEsc.h"

namespace stelvane::sim {

class SimBox {
 public:
  SimBox(const SimConfig& config, const FlashImage& flash);

  // The bytes of one write call, in order; the replies they caused.
  std::vector<SimReply> Receive(std::span<const std::uint8_t> bytes);

  // Power comes (back): the bootloader starts the application only when the
  // flash holds a valid signature.
  void PowerOn();

  bool InBootloader() const { return inBootloader_; }
  std::uint32_t Restarts() const { return restarts_; }
  SimEsc& Esc() { return esc_; }
  const SimEsc& Esc() const { return esc_; }
  const SimBoxBootloader& Bootloader() const { return bootloader_; }

 private:
  void ApplicationByte(std::uint8_t byte, std::vector<SimReply>& out);
  void Restart(bool intoBootloader);

  std::array<std::uint8_t, 3> version_;
  bool answersD9_;
  SimEsc esc_;
  SimBoxBootloader bootloader_;
  bool inBootloader_ = false;
  // After the ESC took the bootloader request the box only relays bytes, since
  // record data may hold any command byte.
  bool relaying_ = false;
  int leadingFf_ = 0;  // consecutive 0xFF bytes seen, for the restart request
  std::uint32_t restarts_ = 0;
};

}  // namespace stelvane::sim
