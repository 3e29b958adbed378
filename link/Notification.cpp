/*
 * Builds and reads the byte records that tell of a device interface's arrival or removal. The
 * builders and the decoder share the same offsets and little-endian helpers, so what one side
 * writes the other reads back on any host.
 */
#include "link/Notification.h"

#include <algorithm>

namespace stelvane {

// The first three groups are stored low byte first (3C5E1462 as 62 14 5E 3C), the last eight bytes
// as written.
const Guid kBridgeInterfaceGuid = {0x62, 0x14, 0x5E, 0x3C, 0x95, 0x56, 0x18, 0x4E,
                                   0x87, 0x6B, 0xF3, 0xF3, 0xD0, 0x8A, 0xAF, 0x18};

namespace {

void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t GetLe32(const std::uint8_t* p) {
  std::uint32_t v = 0;
  // Widened before the shift: a byte of 0x80 or more moved up 24 bits would overflow a signed int.
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return v;
}

constexpr std::size_t kTypeOffset = 4;
constexpr std::size_t kClassOffset = 12;
constexpr std::size_t kPathOffset = 28;

}  // namespace

NotifyFilter MakeBridgeNotifyFilter() {
  NotifyFilter f{};
  PutLe32(f.data(), static_cast<std::uint32_t>(kNotifyRecordSize));
  PutLe32(f.data() + kTypeOffset, kDeviceTypeInterface);
  std::copy(kBridgeInterfaceGuid.begin(), kBridgeInterfaceGuid.end(), f.begin() + kClassOffset);
  return f;
}

std::vector<std::uint8_t> MakeNotifyRecord(std::uint32_t deviceType, const Guid& cls,
                                           std::string_view path) {
  // The extra byte keeps a terminating zero: "1-1.2" gives 28 + 5 + 1 = 34 bytes, while paths of
  // up to three characters stay at the minimum of 32.
  std::vector<std::uint8_t> r(std::max(kNotifyRecordSize, kPathOffset + path.size() + 1), 0);
  PutLe32(r.data(), static_cast<std::uint32_t>(r.size()));
  PutLe32(r.data() + kTypeOffset, deviceType);
  std::copy(cls.begin(), cls.end(), r.begin() + kClassOffset);
  std::copy(path.begin(), path.end(), r.begin() + kPathOffset);
  return r;
}

DecodedNotify DecodeNotifyRecord(std::span<const std::uint8_t> record) {
  DecodedNotify d;
  // 28 bytes are enough; such a record is valid with an empty path.
  if (record.size() < kClassOffset + 16) return d;
  d.valid = true;
  d.deviceType = GetLe32(record.data() + kTypeOffset);
  std::copy_n(record.begin() + kClassOffset, 16, d.classId.begin());
  for (std::size_t i = kPathOffset; i < record.size() && record[i] != 0; ++i) {
    d.path.push_back(static_cast<char>(record[i]));
  }
  return d;
}

}  // namespace stelvane
