#pragma once
// SHA-256, so that a log can name exactly which file was written to a device.
#include <array>
#include <cstdint>
#include <istream>
#include <optional>
#include <span>
#include <string>

namespace stelvane {

class Sha256 {
 public:
  Sha256();
  void Update(std::span<const std::uint8_t> bytes);
  // Ends the digest; the object must not be updated afterwards.
  std::array<std::uint8_t, 32> Finish();

 private:
  void Block(const std::uint8_t* block);

  std::array<std::uint32_t, 8> h_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;
};

// The digest in lower-case hexadecimal.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);
// The digest of everything `in` holds, or nothing when reading fails.
std::optional<std::string> Sha256Hex(std::istream& in);

}  // namespace stelvane
