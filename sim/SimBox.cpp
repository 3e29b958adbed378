/*
 * Simulates the program box as a byte-driven state machine with a choice of ESCs behind it.
 * Receive hands each byte to the box's bootloader or to ApplicationByte, which answers it, relays
 * it to the ESC's bootloader or restarts the box. Advance supplies the time that NoteEscByte
 * records and NextOnBench uses to swap ESCs, so it has to be called before Receive for those times
 * to be current.
 */
#include "sim/SimBox.h"

namespace stelvane::sim {

namespace {

constexpr std::uint8_t kBoxVersion = 0xD9;
constexpr std::uint8_t kBoxVersionTag = 0xEE;
constexpr std::uint8_t kEscDetect = 0xD5;
constexpr std::uint8_t kEscPresent = 0x26;
constexpr std::uint8_t kEscBootloader = 0xD6;
// The value 0xD7 has two meanings, told apart by direction: sent by the box it acknowledges the
// bootloader request, received by the box it asks for the ESC's version.
constexpr std::uint8_t kEscBootloaderAck = 0xD7;
constexpr std::uint8_t kEscVersion = 0xD7;
constexpr std::uint8_t kRequestFill = 0xFF;
constexpr std::uint8_t kRequestLast = 0x15;
constexpr int kRequestFillCount = 5;

}  // namespace

SimBox::SimBox(const SimConfig& config, const FlashImage& flash)
    : version_(config.boxVersion),
      answersD9_(config.boxAnswersD9),
      bench_(config.escCount > 0),
      escAwayMs_(config.escAwayMs),
      escNextMs_(config.escNextMs),
      escBrokenOffMs_(config.escBrokenOffMs),
      bootloader_(config, flash) {
  // Without a bench there is still one ESC, since Esc() indexes the list unconditionally.
  const std::size_t count = bench_ ? config.escCount : 1;
  for (std::size_t i = 0; i < count; ++i) escs_.emplace_back(config, i);
  PowerOn();
  // PowerOn counts as a restart; the first one is taken back so that Restarts() tells only of
  // later ones.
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

void SimBox::Advance(std::uint64_t now) {
  now_ = now;
  if (bench_) NextOnBench(now);
}

// Each step counts from the moment the last one was due, not from `now`, so a late call can catch
// up on several at once. With an update ended at 1000, escAwayMs 500 and escNextMs 2000, the ESC
// goes at 1500 and the next comes at 3500. After the last ESC nextEscAt_ stays empty and so does
// the bench.
void SimBox::NextOnBench(std::uint64_t now) {
  if (escHere_ && !escAwayAt_) {
    if (escEndedAt_) {
      escAwayAt_ = *escEndedAt_ + escAwayMs_;
    } else if (escTouched_ && Esc().InBootloader() && now >= lastEscByteAt_ + escBrokenOffMs_) {
      escAwayAt_ = lastEscByteAt_ + escBrokenOffMs_;
    }
  }
  if (escHere_ && escAwayAt_ && now >= *escAwayAt_) {
    Esc().SetAttached(false);
    escHere_ = false;
    relaying_ = false;
    if (escIndex_ + 1 < escs_.size()) nextEscAt_ = *escAwayAt_ + escNextMs_;
  }
  if (!escHere_ && nextEscAt_ && now >= *nextEscAt_) {
    ++escIndex_;
    escHere_ = true;
    escTouched_ = false;
    presenceAnswers_ = 0;
    escEndedAt_.reset();
    escAwayAt_.reset();
    nextEscAt_.reset();
  }
}

void SimBox::NoteEscByte() {
  lastEscByteAt_ = now_;
  // The end-of-file record takes the ESC back into its application.
  if (escTouched_ && !Esc().InBootloader() && !escEndedAt_) escEndedAt_ = now_;
}

void SimBox::ApplicationByte(std::uint8_t byte, std::vector<SimReply>& out) {
  SimEsc& esc = Esc();
  // While relaying, even the bytes of a restart request go to the ESC. Once it has left its
  // bootloader, the next byte is read as a command to the box again.
  if (relaying_ && esc.InBootloader()) {
    const auto reply = esc.BootloaderByte(byte);
    NoteEscByte();
    if (reply) out.push_back({{*reply}, 0});
    return;
  }
  relaying_ = false;

  if (byte == kRequestFill) {
    ++leadingFf_;
    return;
  }
  // Five 0xFF and then 0x15 restart the box, and more than five do as well. After four, 0x15 falls
  // through to the default case, and any other byte in between starts the count anew.
  const bool restartRequest = byte == kRequestLast && leadingFf_ >= kRequestFillCount;
  leadingFf_ = 0;
  if (restartRequest) {
    Restart(true);
    return;
  }

  // An ESC sitting in its bootloader does not answer the application's
  // questions; only the bootloader request reaches it.
  const bool escApp = esc.Answers() && !esc.InBootloader();
  switch (byte) {
    case kBoxVersion:
      if (answersD9_) out.push_back({{kBoxVersionTag, version_[0], version_[1], version_[2]}, 0});
      return;
    case kEscDetect:
      if (!escApp) return;
      out.push_back({{kEscPresent}, 0});
      // Asked again without having been updated: the tool refused the file
      // for this ESC, and the person at the bench takes it away.
      if (++presenceAnswers_ >= 2 && !escTouched_ && !escEndedAt_) escEndedAt_ = now_;
      return;
    case kEscBootloader:
      if (esc.RequestBootloader()) {
        escTouched_ = true;
        // A renewed request cancels an end already noted, so an ESC that is updated again is not
        // taken away on the old schedule.
        escEndedAt_.reset();
        NoteEscByte();
        relaying_ = true;
        out.push_back({{kEscBootloaderAck}, 0});
      }
      return;
    case kEscVersion:
      if (escApp) {
        const auto& v = esc.Version();
        out.push_back({{v.begin(), v.end()}, 0});
      }
      return;
    default:
      // The finish byte 05 and anything unknown: the application ignores it.
      return;
  }
}

}  // namespace stelvane::sim
