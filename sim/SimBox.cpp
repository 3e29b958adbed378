#include "sim/SimBox.h"

namespace stelvane::sim {

namespace {

constexpr std::uint8_t kBoxVersion = 0xD9;
constexpr std::uint8_t kBoxVersionTag = 0xEE;
constexpr std::uint8_t kEscDetect = 0xD5;
constexpr std::uint8_t kEscPresent = 0x26;
constexpr std::uint8_t kEscBootloader = 0xD6;
constexpr std::uint8_t kEscBootloaderAck = 0xD7;
constexpr std::uint8_t kEscVersion = 0xD7;
constexpr std::uint8_t kRequestFill = 0xFF;
constexpr std::uint8_t kRequestLast = 0x15;
constexpr int kRequestFillCount = 5;

}  // namespace

SimBox::SimBox(const SimConfig& config, const FlashImage& flash)
    : version_(config.boxVersion),
      answersD9_(config.boxAnswersD9),
      esc_(config),
      bootloader_(config, flash) {
  PowerOn();
  restarts_ = 0;
}

void SimBox::PowerOn() { Restart(!bootloader_.SignatureValid()); }

void SimBox::Restart(bool intoBootloader) {
  inBootloader_ = intoBootloader;
  relaying_ = false;
  leadingFf_ = 0;
  bootloader_.Restart();
  ++restarts_;
}

std::vector<SimReply> SimBox::Receive(std::span<const std::uint8_t> bytes) {
  std::vector<SimReply> out;
  const std::uint32_t restartsBefore = restarts_;
  for (std::uint8_t b : bytes) {
    // A restarting chip hears nothing of the rest of the write.
    if (restarts_ != restartsBefore) break;
    if (inBootloader_) {
      if (bootloader_.Receive(b, out)) Restart(false);
    } else {
      ApplicationByte(b, out);
    }
  }
  return out;
}

void SimBox::ApplicationByte(std::uint8_t byte, std::vector<SimReply>& out) {
  if (relaying_ && esc_.InBootloader()) {
    if (const auto reply = esc_.BootloaderByte(byte)) out.push_back({{*reply}, 0});
    return;
  }
  relaying_ = false;

  if (byte == kRequestFill) {
    ++leadingFf_;
    return;
  }
  const bool restartRequest = byte == kRequestLast && leadingFf_ >= kRequestFillCount;
  leadingFf_ = 0;
  if (restartRequest) {
    Restart(true);
    return;
  }

  // An ESC sitting in its bootloader does not answer the application's
  // questions; only the bootloader request reaches it.
  const bool escApp = esc_.Answers() && !esc_.InBootloader();
  switch (byte) {
    case kBoxVersion:
      if (answersD9_) out.push_back({{kBoxVersionTag, version_[0], version_[1], version_[2]}, 0});
      return;
    case kEscDetect:
      if (escApp) out.push_back({{kEscPresent}, 0});
      return;
    case kEscBootloader:
      if (esc_.RequestBootloader()) {
        relaying_ = true;
        out.push_back({{kEscBootloaderAck}, 0});
      }
      return;
    case kEscVersion:
      if (escApp) {
        const auto& v = esc_.Version();
        out.push_back({{v.begin(), v.end()}, 0});
      }
      return;
    default:
      // The finish byte 05 and anything unknown: the application ignores it.
      return;
  }
}

}  // namespace stelvane::sim
