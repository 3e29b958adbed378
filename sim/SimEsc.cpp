#include "sim/SimEsc.h"

namespace stelvane::sim {

namespace {

constexpr std::uint8_t kEnterRequest = 0xD6;
constexpr std::uint8_t kEnterAck = 0xD7;
constexpr std::uint8_t kSecond = 0x39;
constexpr std::uint8_t kSecondAck = 0x61;
constexpr std::uint8_t kThird = 0x31;
constexpr std::uint8_t kAck = 0x01;
constexpr std::uint8_t kRecordStart = 0x3A;

constexpr std::uint8_t kTypeData = 0x00;
constexpr std::uint8_t kTypeEnd = 0x01;
constexpr std::uint8_t kTypeSegment = 0x02;
constexpr std::uint8_t kTypeStartSegment = 0x03;
constexpr std::uint8_t kTypeLinear = 0x04;
constexpr std::uint8_t kTypeStartLinear = 0x05;

// Record bytes after the start byte besides the data: count, address high and
// low, type, checksum.
constexpr std::size_t kRecordOverhead = 5;

// No ESC has more flash than this; a record aimed beyond it is refused rather
// than growing the kept image without bound.
constexpr std::uint32_t kMaxImageSize = 1u << 20;

}  // namespace

SimEsc::SimEsc(const SimConfig& config, std::size_t index)
    : attached_(config.escAttached),
      silent_(config.escSilent),
      ackLast_(config.escAckLast),
      version_(EscVersionOf(config, index)) {}

bool SimEsc::Answers() const { return attached_ && !silent_; }

bool SimEsc::RequestBootloader() {
  if (!Answers()) return false;
  if (state_ == State::Application) {
    state_ = State::Await39;
    addressBase_ = 0;
    return true;
  }
  const auto reply = BootloaderByte(kEnterRequest);
  return reply && *reply == kEnterAck;
}

std::optional<std::uint8_t> SimEsc::BootloaderByte(std::uint8_t byte) {
  if (!Answers()) return std::nullopt;
  switch (state_) {
    case State::Application:
      return std::nullopt;
    case State::Await39:
    case State::Await31:
    case State::BetweenRecords:
      // Between records the bootloader still answers the entry request, so an
      // ESC left in its bootloader by a broken update can be found again.
      if (byte == kEnterRequest) {
        state_ = State::Await39;
        return kEnterAck;
      }
      if (state_ == State::Await39 && byte == kSecond) {
        state_ = State::Await31;
        return kSecondAck;
      }
      if (state_ == State::Await31 && byte == kThird) {
        state_ = State::BetweenRecords;
        return kAck;
      }
      if (state_ == State::BetweenRecords && byte == kRecordStart) {
        state_ = State::InRecord;
        record_.clear();
      }
      return std::nullopt;
    case State::InRecord:
      record_.push_back(byte);
      if (record_.size() < kRecordOverhead + record_[0]) return std::nullopt;
      state_ = State::BetweenRecords;
      return CompleteRecord();
  }
  return std::nullopt;
}

std::optional<std::uint8_t> SimEsc::CompleteRecord() {
  std::uint8_t sum = 0;
  for (std::uint8_t b : record_) sum = static_cast<std::uint8_t>(sum + b);
  if (sum != 0) return std::nullopt;

  const std::size_t count = record_[0];
  const std::uint32_t address = static_cast<std::uint32_t>(record_[1]) << 8 | record_[2];
  const std::uint8_t type = record_[3];
  const std::uint8_t* data = record_.data() + 4;
  switch (type) {
    case kTypeData:
      if (!StoreData(addressBase_ + address, data, count)) return std::nullopt;
      break;
    case kTypeEnd:
      if (count != 0) return std::nullopt;
      // The ESC restarts into its new application; some ESCs do so before
      // their acknowledgement leaves.
      state_ = State::Application;
      if (!ackLast_) return std::nullopt;
      break;
    case kTypeSegment:
    case kTypeLinear:
      if (count != 2) return std::nullopt;
      addressBase_ = (static_cast<std::uint32_t>(data[0]) << 8 | data[1])
                     << (type == kTypeSegment ? 4 : 16);
      break;
    case kTypeStartSegment:
    case kTypeStartLinear:
      if (count != 4) return std::nullopt;
      break;
    default:
      return std::nullopt;
  }
  ++recordsAccepted_;
  return kAck;
}

bool SimEsc::StoreData(std::uint32_t address, const std::uint8_t* data, std::size_t count) {
  if (address + count > kMaxImageSize) return false;
  if (count == 0) return true;
  if (image_.size() < address + count) image_.resize(address + count, 0xFF);
  for (std::size_t i = 0; i < count; ++i) image_[address + i] = data[i];
  return true;
}

}  // namespace stelvane::sim
