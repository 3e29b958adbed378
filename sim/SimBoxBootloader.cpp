/*
 * Simulates the program box's bootloader on its own copy of the flash. Receive gathers bytes in
 * command_ until the command is complete, and Execute then carries it out and appends the reply.
 * Erasing and writing depend on state left by earlier commands: the key codes must have been sent
 * and a page selected. The signature at the end of the last application page decides whether a
 * finish command leads to the application.
 */
#include "sim/SimBoxBootloader.h"

#include <algorithm>

#include "box_update/Bootloader.h"
#include "box_update/PageCrc.h"
#include "box_update/ValidationSignature.h"

namespace stelvane::sim {

namespace {

constexpr std::uint8_t kBoxVersionCommand = 0xD9;
constexpr std::uint8_t kBoxVersionTag = 0xEE;
constexpr std::uint8_t kKey1 = 0xA5;
constexpr std::uint8_t kKey2 = 0xF1;
constexpr std::size_t kHalfPage = kPageSize / 2;

// Total length of the command that starts with `first`, or 0 when no command
// starts with it.
std::size_t CommandLength(std::uint8_t first) {
  switch (first) {
    case kBlGetInfo:
    case kBlErasePage:
    case kBlFinish:
    case kBoxVersionCommand:
      return 1;
    case kBlSetPage:
      return 2;
    case kBlFlashKeys:
    case kBlWriteSignature:
      return 3;
    case kBlWriteHalfPage:
      // The command byte, the number of the half, then the data.
      return 2 + kHalfPage;
    default:
      return 0;
  }
}

// For page 3 this gives 4 * kPageSize - 2, the first of the page's last two bytes.
std::size_t SignatureOffset(std::uint8_t lastAppPage) {
  return static_cast<std::size_t>(lastAppPage) * kPageSize + kPageSize - 2;
}

}  // namespace

std::uint8_t LastAppPageOf(std::uint8_t deviceCode) {
  const BootDevice* device = FindBootDevice(deviceCode);
  return device ? device->lastAppPage : static_cast<std::uint8_t>(kPageCount - 2);
}

// Sets the bytes outright, where WriteSignature can only clear bits, so it also works on an image
// that already holds another signature. 0x1234 is stored as 0x12, 0x34.
void StoreSignature(FlashImage& flash, std::uint8_t deviceCode, std::uint16_t signature) {
  const std::size_t at = SignatureOffset(LastAppPageOf(deviceCode));
  flash[at] = static_cast<std::uint8_t>(signature >> 8);
  flash[at + 1] = static_cast<std::uint8_t>(signature);
}

SimBoxBootloader::SimBoxBootloader(const SimConfig& config, const FlashImage& flash)
    : deviceCode_(config.deviceCode),
      versionMajor_(config.blVersionMajor),
      versionMinor_(config.blVersionMinor),
      boxVersion_(config.boxVersion),
      answersD9_(config.boxAnswersD9),
      eraseMs_(config.eraseMs),
      halfPageWriteMs_(config.halfPageWriteMs),
      flash_(flash),
      lastAppPage_(LastAppPageOf(config.deviceCode)) {}

// The flash is left alone, so the signature and whatever was loaded outlast the restart.
void SimBoxBootloader::Restart() {
  command_.clear();
  keys_[0] = keys_[1] = 0;
  selectedPage_ = -1;
}

std::uint16_t SimBoxBootloader::StoredSignature() const {
  const std::size_t at = SignatureOffset(lastAppPage_);
  return static_cast<std::uint16_t>(flash_[at] << 8 | flash_[at + 1]);
}

bool SimBoxBootloader::SignatureValid() const {
  return StoredSignature() == kValidationSignature;
}

bool SimBoxBootloader::Receive(std::uint8_t byte, std::vector<SimReply>& out) {
  // Only the first byte is tested for being a command. Later ones are taken as they come, so page
  // data may contain command codes.
  if (command_.empty() && CommandLength(byte) == 0) return false;
  command_.push_back(byte);
  if (command_.size() < CommandLength(command_[0])) return false;
  // A finish command gets no reply in either case. With an invalid signature it merely clears the
  // keys, and the box stays in its bootloader.
  const bool toApp = command_[0] == kBlFinish && SignatureValid();
  Execute(out);
  command_.clear();
  return toApp;
}

void SimBoxBootloader::Execute(std::vector<SimReply>& out) {
  switch (command_[0]) {
    case kBlGetInfo:
      out.push_back(GetInfo());
      return;
    case kBoxVersionCommand:
      if (answersD9_) {
        out.push_back({{kBoxVersionTag, boxVersion_[0], boxVersion_[1], boxVersion_[2]}, 0});
      }
      return;
    case kBlSetPage:
      // Only the upper limit is checked here. A page below kFirstAppPage can be selected, but
      // erasing or writing it is refused by CheckWritable.
      if (command_[1] > lastAppPage_) {
        // A refused selection leaves none, so a following erase cannot hit
        // the page selected before.
        selectedPage_ = -1;
        out.push_back({{kBlStatusBadPage}, 0});
      } else {
        selectedPage_ = command_[1];
        out.push_back({{kBlStatusOk}, 0});
      }
      return;
    case kBlErasePage: {
      const std::uint8_t status = CheckWritable();
      if (status != kBlStatusOk) {
        out.push_back({{status}, 0});
        return;
      }
      // CheckWritable has ruled out -1, so the offset lies inside the flash. Erasing the last
      // application page wipes the signature too, and a finish command then no longer starts the
      // application.
      const auto page = flash_.begin() + selectedPage_ * static_cast<std::ptrdiff_t>(kPageSize);
      std::fill(page, page + kPageSize, 0xFF);
      out.push_back({{kBlStatusOk}, eraseMs_});
      return;
    }
    case kBlWriteHalfPage:
      out.push_back(WriteHalf());
      return;
    case kBlFlashKeys:
      keys_[0] = command_[1];
      keys_[1] = command_[2];
      out.push_back({{kBlStatusOk}, 0});
      return;
    case kBlWriteSignature:
      out.push_back({{WriteSignature()}, 0});
      return;
    case kBlFinish:
      // The keys never outlive a load, whether or not the box restarts.
      keys_[0] = keys_[1] = 0;
      return;
  }
}

std::uint8_t SimBoxBootloader::CheckWritable() const {
  if (keys_[0] != kKey1 || keys_[1] != kKey2) return kBlStatusNoKeys;
  // Tested before the protected range because -1 is also below kFirstAppPage and would otherwise
  // be reported as a protected page.
  if (selectedPage_ < 0) return kBlStatusBadPage;
  if (selectedPage_ < kFirstAppPage) return kBlStatusProtectedPage;
  return kBlStatusOk;
}

SimReply SimBoxBootloader::GetInfo() const {
  const std::uint16_t signature = StoredSignature();
  // Bytes 0 to 3 are the bootloader's own (a tag and a build date in BCD).
  return {{'B', 'L', 0x20, 0x24, versionMajor_, versionMinor_,
           static_cast<std::uint8_t>(signature >> 8), static_cast<std::uint8_t>(signature),
           deviceCode_},
          0};
}

// The status of keys and page takes precedence over a bad half number. With `half` limited to 0 or
// 1, the write cannot run past the selected page.
SimReply SimBoxBootloader::WriteHalf() {
  const std::uint8_t half = command_[1];
  std::uint8_t status = CheckWritable();
  if (status == kBlStatusOk && half > 1) status = kBlStatusBadHalf;
  if (status != kBlStatusOk) return {{status}, 0};

  const std::size_t pageStart = static_cast<std::size_t>(selectedPage_) * kPageSize;
  const std::size_t start = pageStart + half * kHalfPage;
  // Programming can only clear bits; writing over an unerased page ANDs.
  for (std::size_t i = 0; i < kHalfPage; ++i) flash_[start + i] &= command_[2 + i];

  SimReply reply{{kBlStatusOk, kBlStatusOk}, halfPageWriteMs_};
  // The second half completes the page, so its reply is four bytes instead of two. The CRC is
  // taken over the whole page as it now stands in flash, not over the data sent: writing 0x0F over
  // an unerased 0xF0 leaves 0x00, and the CRC shows it.
  if (half == 1) {
    const std::uint16_t crc =
        Crc16Kermit(std::span<const std::uint8_t>(flash_.data() + pageStart, kPageSize));
    reply.bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
    reply.bytes.push_back(static_cast<std::uint8_t>(crc));
  }
  return reply;
}

// Needs the keys but no selected page, as the place is fixed by the chip. The status says that the
// write was carried out, not that the value took; GetInfo returns what is really stored.
std::uint8_t SimBoxBootloader::WriteSignature() {
  if (keys_[0] != kKey1 || keys_[1] != kKey2) return kBlStatusNoKeys;
  const std::size_t at = SignatureOffset(lastAppPage_);
  // Sent low byte first, stored high byte first; a flash write, so it only
  // holds when the page was erased since the last signature.
  flash_[at] &= command_[2];
  flash_[at + 1] &= command_[1];
  return kBlStatusOk;
}

}  // namespace stelvane::sim
