#include "esc_update/UpdateFile.h"

#include <array>
#include <fstream>
#include <limits>
#include <memory>

#include "file/HexDigits.h"
#include "file/RegularFile.h"

namespace stelvane {

namespace {

constexpr std::uint8_t kRecordStart = 0x3A;
static_assert(kMaxUpdateBytes == std::numeric_limits<std::int32_t>::max());

// Large reads: the stream is asked once per block, not once per line.
constexpr std::size_t kBlockChars = 64 * 1024;

// Record bytes around the data: 0x3A, count, address (2), type, checksum.
constexpr std::size_t kRecordFrameBytes = 6;
constexpr std::uint8_t kTypeEndOfFile = 0x01;

std::size_t RecordLength(std::size_t lineLength) { return (lineLength + 1) / 2; }

// Only upper case: the ESC's files are written that way, and a lower-case
// letter is treated as a fault rather than guessed at.
constexpr std::uint8_t kNotDigit = 0xFF;
constexpr std::array<std::uint8_t, 256> kDigits = HexDigitValues(kNotDigit);

std::uint8_t Digit(char c) { return kDigits[static_cast<unsigned char>(c)]; }

// The record of a line as it streams by, for the warnings: only the bytes
// that matter (count, type) and the running sum are kept.
struct RecordTally {
  std::uint8_t hi = 0;
  std::uint8_t count = 0;
  std::uint8_t type = 0;
  std::uint8_t sum = 0;
};

// One pass over the file's characters. Lines are never held: each character
// is judged as it comes, which needs at most one character of look-ahead (a
// carriage return belongs to the line end only when a line feed follows; a
// character that is no digit at an odd position is harmless only when it is
// the line's lone last character).
template <bool kWarn>
class LineScanner {
 public:
  LineScanner(std::int64_t maxTotal, UpdateFileScan& out) : maxTotal_(maxTotal), out_(out) {}

  // False once the pass is over: a bad character or a total past the limit.
  bool Feed(const char* p, const char* end) {
    while (p < end) {
      // The common case: a run of digits inside a line needs no look-ahead.
      if (pos_ > 0 && !pendingCr_ && !loneBad_) {
        p = kWarn ? DecodeRun(p, end) : SkipRun(p, end);
        if (p == end) break;
      }
      if (!Step(*p++)) return false;
    }
    return true;
  }

  // The data has ended; a last line without a line end still counts.
  void Finish(bool readFailed) {
    CountResult& r = out_.count;
    if (pendingCr_) {
      pendingCr_ = false;
      if (!Accept('\r')) return;
    }
    if (pos_ > 0 && !EndLine()) return;
    // A stream error looks like an early end; a short count must never pass
    // for a whole file.
    if (readFailed) {
      r.error = CountError::ReadFailed;
      return;
    }
    if (r.total == 0) {
      r.error = CountError::NoData;
      return;
    }
    if constexpr (kWarn) {
      if (!sawEnd_) Warn(r.lines, UpdateWarningKind::NoEndRecord, "no end record");
    }
  }

 private:
  bool Step(char c) {
    if (pendingCr_) {
      pendingCr_ = false;
      if (c == '\n') return EndLine();
      if (!Accept('\r')) return false;
    }
    if (c == '\n') return EndLine();
    if (c == '\r') {
      pendingCr_ = true;
      return true;
    }
    return Accept(c);
  }

  const char* SkipRun(const char* p, const char* end) {
    const char* q = p;
    while (q < end && Digit(*q) != kNotDigit) ++q;
    pos_ += static_cast<std::uint64_t>(q - p);
    return q;
  }

  // Digits decoded a pair at a time where the run allows; the rest (an odd
  // digit, a character that is none) is left to Step.
  const char* DecodeRun(const char* p, const char* end) {
    if (pos_ % 2 == 0) return p;  // mid-pair: Step finishes the pair
    RecordTally& t = tally_;
    while (end - p >= 2) {
      const std::uint8_t hi = Digit(p[0]), lo = Digit(p[1]);
      if (hi == kNotDigit || lo == kNotDigit) break;
      const auto b = static_cast<std::uint8_t>((hi << 4) | lo);
      if (pos_ < 9) {
        if (pos_ == 1) t.count = b;
        if (pos_ == 7) t.type = b;
      }
      t.sum = static_cast<std::uint8_t>(t.sum + b);
      pos_ += 2;
      p += 2;
    }
    return p;
  }

  // `c` is the line's character at `pos_`.
  bool Accept(char c) {
    // A character after a bad one at an odd position makes that one a digit
    // position after all.
    if (loneBad_) return Refuse();
    const std::uint64_t k = pos_++;
    if (k == 0) return true;  // the start character's value is never read
    const std::uint8_t v = Digit(c);
    if (v == kNotDigit) {
      if (k % 2 == 0) return Refuse();
      loneBad_ = true;
      return true;
    }
    if constexpr (kWarn) {
      if (k % 2 == 1) {
        tally_.hi = v;
      } else {
        const auto b = static_cast<std::uint8_t>((tally_.hi << 4) | v);
        if (k == 2) tally_.count = b;
        if (k == 8) tally_.type = b;
        tally_.sum = static_cast<std::uint8_t>(tally_.sum + b);
      }
    }
    return true;
  }

  bool EndLine() {
    CountResult& r = out_.count;
    ++r.lines;
    const std::uint64_t n = RecordLength(pos_);
    if constexpr (kWarn) CheckRecord(n);
    pos_ = 0;
    loneBad_ = false;
    r.total += static_cast<std::int64_t>(n);
    // Refused at once: the percentage and the completeness check of the
    // transfer could not represent the total, and reading on gains nothing.
    if (r.total > maxTotal_) {
      r.error = CountError::TooLarge;
      return false;
    }
    return true;
  }

  bool Refuse() {
    CountResult& r = out_.count;
    ++r.lines;
    r.line = r.lines;
    r.error = CountError::NonHexDigit;
    return false;
  }

  void CheckRecord(std::uint64_t n) {
    const RecordTally t = tally_;
    tally_ = RecordTally{};
    if (n == 0) return;
    const std::uint64_t line = out_.count.lines;
    if (n < kRecordFrameBytes) {
      Warn(line, UpdateWarningKind::CountMismatch,
           "too short for a record (" + std::to_string(n) + " bytes)");
      return;
    }
    const std::uint64_t data = n - kRecordFrameBytes;
    if (t.count != data) {
      Warn(line, UpdateWarningKind::CountMismatch,
           "count byte " + HexByte(t.count) + " (" + std::to_string(t.count) +
               " data bytes), the line holds " + std::to_string(data));
    }
    if (t.sum != 0) Warn(line, UpdateWarningKind::Checksum, "checksum");
    if (t.type == kTypeEndOfFile) sawEnd_ = true;
  }

  void Warn(std::uint64_t line, UpdateWarningKind kind, std::string text) {
    if (out_.warnings.size() < kMaxUpdateWarnings) {
      out_.warnings.push_back(UpdateWarning{line, kind, std::move(text)});
    } else {
      ++out_.moreWarnings;
    }
  }

  static std::string HexByte(std::uint8_t b) {
    return {kHexDigits[b >> 4], kHexDigits[b & 0x0F]};
  }

  const std::int64_t maxTotal_;
  UpdateFileScan& out_;
  std::uint64_t pos_ = 0;  // characters of the current line so far
  bool pendingCr_ = false;
  bool loneBad_ = false;
  RecordTally tally_;
  bool sawEnd_ = false;
};

template <bool kWarn>
void RunScan(std::istream& in, std::int64_t maxTotal, UpdateFileScan& out) {
  LineScanner<kWarn> scanner(maxTotal, out);
  const auto buf = std::make_unique<char[]>(kBlockChars);
  for (;;) {
    in.read(buf.get(), static_cast<std::streamsize>(kBlockChars));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (!scanner.Feed(buf.get(), buf.get() + got)) return;
    if (got < kBlockChars || !in) break;
  }
  scanner.Finish(in.bad());
}

}  // namespace

int HexDigitValue(char c) {
  const std::uint8_t v = Digit(c);
  return v == kNotDigit ? -1 : v;
}

std::uint8_t HexPairToByte(char hi, char lo) {
  return static_cast<std::uint8_t>(HexDigitValue(hi) * 16 + HexDigitValue(lo));
}

void DecodeUpdateLine(std::string_view line, std::vector<std::uint8_t>& record) {
  const std::size_t n = RecordLength(line.size());
  record.resize(n);
  if (n == 0) return;
  // The start character's value is never read: the ESC's bootloader expects
  // 0x3A whatever the file holds there.
  record[0] = kRecordStart;
  for (std::size_t i = 1; i < n; ++i) {
    record[i] = HexPairToByte(line[2 * i - 1], line[2 * i]);
  }
}

std::vector<std::uint8_t> DecodeUpdateLine(std::string_view line) {
  std::vector<std::uint8_t> record;
  DecodeUpdateLine(line, record);
  return record;
}

std::size_t FirstNonHexPosition(std::string_view line) {
  const std::size_t n = RecordLength(line.size());
  // Digit positions are 1 .. 2(n-1); a lone last character of an even-length
  // line lies beyond them.
  const std::size_t lastDigit = n == 0 ? 0 : 2 * (n - 1);
  for (std::size_t k = 1; k <= lastDigit; ++k) {
    // Reported counting from 1, the way a user counts a line's characters.
    if (Digit(line[k]) == kNotDigit) return k + 1;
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
  UpdateFileScan scan;
  RunScan<false>(in, maxTotal, scan);
  return scan.count;
}

CountResult CountUpdateBytes(const std::string& path) {
  std::ifstream in;
  if (!OpenRegularFile(path, in)) return CountResult{.error = CountError::CannotOpen};
  return CountUpdateBytes(in);
}

UpdateFileScan ScanUpdateFile(std::istream& in) {
  UpdateFileScan scan;
  RunScan<true>(in, kMaxUpdateBytes, scan);
  return scan;
}

UpdateFileScan ScanUpdateFile(const std::string& path) {
  std::ifstream in;
  if (!OpenRegularFile(path, in)) {
    UpdateFileScan scan;
    scan.count.error = CountError::CannotOpen;
    return scan;
  }
  return ScanUpdateFile(in);
}

}  // namespace stelvane
