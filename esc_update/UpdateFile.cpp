#include "esc_update/UpdateFile.h"

#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

namespace stelvane {

namespace {

constexpr std::uint8_t kRecordStart = 0x3A;
static_assert(kMaxUpdateBytes == std::numeric_limits<std::int32_t>::max());

std::size_t RecordLength(std::size_t lineLength) { return (lineLength + 1) / 2; }

}  // namespace

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Only upper case: the ESC's files are written that way, and a lower-case
  // letter is treated as a fault rather than guessed at.
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::uint8_t HexPairToByte(char hi, char lo) {
  return static_cast<std::uint8_t>(HexDigitValue(hi) * 16 + HexDigitValue(lo));
}

std::vector<std::uint8_t> DecodeUpdateLine(std::string_view line) {
  const std::size_t n = RecordLength(line.size());
  std::vector<std::uint8_t> record(n);
  if (n == 0) return record;
  // The start character's value is never read: the ESC's bootloader expects
  // 0x3A whatever the file holds there.
  record[0] = kRecordStart;
  for (std::size_t i = 1; i < n; ++i) {
    record[i] = HexPairToByte(line[2 * i - 1], line[2 * i]);
  }
  return record;
}

std::size_t FirstNonHexPosition(std::string_view line) {
  const std::size_t n = RecordLength(line.size());
  // Digit positions are 1 .. 2(n-1); a lone last character of an even-length
  // line lies beyond them.
  const std::size_t lastDigit = n == 0 ? 0 : 2 * (n - 1);
  for (std::size_t k = 1; k <= lastDigit; ++k) {
    // Reported counting from 1, the way a user counts a line's characters.
    if (HexDigitValue(line[k]) < 0) return k + 1;
  }
  return 0;
}

bool ReadUpdateLine(std::istream& in, std::string& line) {
  // getline fails only when it extracts nothing at the end of the data, so a
  // final line end starts no further line, and a last line without one counts.
  if (!std::getline(in, line)) return false;
  // Without eof the line feed was found; a carriage return is part of the
  // line end only when it stands right before one.
  if (!in.eof() && !line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

CountResult CountUpdateBytes(std::istream& in) { return CountUpdateBytes(in, kMaxUpdateBytes); }

CountResult CountUpdateBytes(std::istream& in, std::int64_t maxTotal) {
  CountResult result;
  std::string line;
  while (ReadUpdateLine(in, line)) {
    ++result.lines;
    if (FirstNonHexPosition(line) != 0) {
      result.error = CountError::NonHexDigit;
      result.line = result.lines;
      return result;
    }
    result.total += static_cast<std::int64_t>(RecordLength(line.size()));
    // Refused at once: the percentage and the completeness check of the
    // transfer could not represent the total, and reading on gains nothing.
    if (result.total > maxTotal) {
      result.error = CountError::TooLarge;
      return result;
    }
  }
  // A stream error looks like an early end to getline; only badbit tells the
  // two apart, and a short count must never pass for a whole file.
  if (in.bad()) {
    result.error = CountError::ReadFailed;
  } else if (result.total == 0) {
    result.error = CountError::NoData;
  }
  return result;
}

CountResult CountUpdateBytes(const std::string& path) {
  // Opening a FIFO would block until a writer appears, and a device or a
  // directory is never an update file; refuse them unopened.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    return CountResult{.error = CountError::CannotOpen};
  }
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return CountResult{.error = CountError::CannotOpen};
  return CountUpdateBytes(in);
}

}  // namespace stelvane
