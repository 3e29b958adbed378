#pragma once
// The program box's bootloader and the page flash it guards. It reads the
// link as a byte stream of fixed-length commands; a byte that starts no
// command is dropped without a reply, which is how the status poll's
// bootloader request passes through it unanswered.
#include <array>
#include <cstdint>
#include <vector>

#include "box_update/FlashLayout.h"
#include "sim/SimConfig.h"

namespace stelvane::sim {

// Bytes a device sends for one command, and how long its work took before
// the first of them could leave (on top of the link's latency).
struct SimReply {
  std::vector<std::uint8_t> bytes;
  std::uint32_t busyMs = 0;
};

// Non-zero status bytes of refused commands; the controller tells them apart
// from success only.
inline constexpr std::uint8_t kBlStatusOk = 0x00;
inline constexpr std::uint8_t kBlStatusNoKeys = 0x01;
inline constexpr std::uint8_t kBlStatusProtectedPage = 0x02;
inline constexpr std::uint8_t kBlStatusBadPage = 0x03;
inline constexpr std::uint8_t kBlStatusBadHalf = 0x04;

class SimBoxBootloader {
 public:
  SimBoxBootloader(const SimConfig& config, const FlashImage& flash);

  // One byte from the link. Completed commands append their reply to `out`;
  // returns true when the byte completed a finish command that hands over to
  // a valid application.
  bool Receive(std::uint8_t byte, std::vector<SimReply>& out);

  // What a restart clears: a half-received command, the key codes and the
  // selected page live in RAM only.
  void Restart();

  bool SignatureValid() const;
  std::uint16_t StoredSignature() const;
  std::uint8_t LastAppPage() const { return lastAppPage_; }
  const FlashImage& Flash() const { return flash_; }

 private:
  void Execute(std::vector<SimReply>& out);
  std::uint8_t CheckWritable() const;
  SimReply GetInfo() const;
  SimReply WriteHalf();
  std::uint8_t WriteSignature();

  std::uint8_t deviceCode_;
  std::uint8_t versionMajor_;
  std::uint8_t versionMinor_;
  std::array<std::uint8_t, 3> boxVersion_;
  bool answersD9_;
  std::uint32_t eraseMs_;
  std::uint32_t halfPageWriteMs_;
  FlashImage flash_;
  std::uint8_t lastAppPage_;
  std::vector<std::uint8_t> command_;
  std::uint8_t keys_[2] = {0, 0};
  int selectedPage_ = -1;  // none
};

// Places `signature` where the bootloader looks for it: the last two bytes of
// the chip's last application page, high byte first.
void StoreSignature(FlashImage& flash, std::uint8_t deviceCode, std::uint16_t signature);

// The chip's last application page; a device code outside the known chips is
// taken to have the whole 64k flash.
std::uint8_t LastAppPageOf(std::uint8_t deviceCode);

}  // namespace stelvane::sim
