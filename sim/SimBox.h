#pragma once
// The program box: its application firmware, its bootloader, and the ESC
// behind it. The box runs one of the two firmwares at a time; a restart
// between them keeps the USB connection (see SimBridge).
#include <cstdint>
#include <optional>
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

  // Time on the far side of the cable has reached `now` (ms): on a bench
  // (escs=N) an ESC whose update has ended is taken away and the next one
  // plugged in.
  void Advance(std::uint64_t now);

  bool InBootloader() const { return inBootloader_; }
  std::uint32_t Restarts() const { return restarts_; }
  // The ESC plugged in now, or the last one that was.
  SimEsc& Esc() { return escs_[escIndex_]; }
  const SimEsc& Esc() const { return escs_[escIndex_]; }
  // The ESCs of the bench plugged in so far, in order.
  std::size_t EscsServed() const { return escIndex_ + 1; }
  const SimEsc& EscAt(std::size_t i) const { return escs_[i]; }
  const SimBoxBootloader& Bootloader() const { return bootloader_; }

 private:
  void ApplicationByte(std::uint8_t byte, std::vector<SimReply>& out);
  void Restart(bool intoBootloader);

  // What a person at the bench would do once an ESC's update has ended (or
  // was refused): take it away, then plug in the next.
  void NextOnBench(std::uint64_t now);
  void NoteEscByte();

  std::array<std::uint8_t, 3> version_;
  bool answersD9_;
  std::vector<SimEsc> escs_;
  std::size_t escIndex_ = 0;
  bool bench_;
  std::uint32_t escAwayMs_;
  std::uint32_t escNextMs_;
  std::uint32_t escBrokenOffMs_;
  std::uint64_t now_ = 0;
  // The current ESC of a bench.
  bool escHere_ = true;
  bool escTouched_ = false;             // it took the bootloader request
  std::uint64_t lastEscByteAt_ = 0;     // the last byte relayed to its bootloader
  std::uint32_t presenceAnswers_ = 0;   // answers to the presence question
  std::optional<std::uint64_t> escEndedAt_;  // its update ended
  std::optional<std::uint64_t> escAwayAt_;
  std::optional<std::uint64_t> nextEscAt_;
  SimBoxBootloader bootloader_;
  bool inBootloader_ = false;
  // After the ESC took the bootloader request the box only relays bytes, since
  // record data may hold any command byte.
  bool relaying_ = false;
  int leadingFf_ = 0;  // consecutive 0xFF bytes seen, for the restart request
  std::uint32_t restarts_ = 0;
};

}  // namespace stelvane::sim
