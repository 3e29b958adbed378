#pragma once
// The ESC update file: text, one record per line, each line a start character
// followed by hexadecimal digit pairs. Each line becomes the record 0x3A plus
// the decoded bytes.
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace stelvane {

// The extension update files carry, as the file dialog offers them.
inline constexpr char kUpdateFileExt[] = "vx";

// Value 0..15 of '0'..'9' and 'A'..'F'; -1 for any other character.
int HexDigitValue(char c);
// value(hi) * 16 + value(lo); both must be digits (see HexDigitValue).
std::uint8_t HexPairToByte(char hi, char lo);

// Record of one line (line end already removed): (L + 1) / 2 bytes, byte 0 0x3A.
std::vector<std::uint8_t> DecodeUpdateLine(std::string_view line);
// The same into `record`, whose storage is reused: once it has grown to the
// longest line, decoding allocates nothing.
void DecodeUpdateLine(std::string_view line, std::vector<std::uint8_t>& record);

// 0 when every digit position of the line holds a hexadecimal digit, else the
// first bad position (1-based). The start character and a lone last character
// of an even-length line are not digit positions.
std::size_t FirstNonHexPosition(std::string_view line);

// Reads the next line (LF ends it; a CR right before the LF belongs to the line
// end). False at the end of the data. A line end at the very end starts no
// further line. Lines of any length are read without a limit.
bool ReadUpdateLine(std::istream& in, std::string& line);

enum class CountError {
  None,
  CannotOpen,     // missing, unreadable, or not a regular file
  ReadFailed,     // an I/O error after the file was opened
  NonHexDigit,    // a digit position holds something else; see `line`
  NoData,         // no lines, or a byte total of 0
  TooLarge,       // byte total above 2,147,483,647
};

struct CountResult {
  CountError error = CountError::None;
  std::int64_t total = 0;   // sum of (L + 1) / 2 over all lines
  std::uint64_t lines = 0;  // lines read, empty ones included
  std::uint64_t line = 0;   // 1-based line of the first NonHexDigit fault
};

// Counting pass over the file, in constant memory: the file is read in
// blocks and each line counted and checked as it streams by, never held, so
// a line of any length costs no memory and a bad character ends the pass at
// once.
CountResult CountUpdateBytes(const std::string& path);
CountResult CountUpdateBytes(std::istream& in);

// The transfer counts bytes in 32 bits, signed; a larger file is TooLarge.
inline constexpr std::int64_t kMaxUpdateBytes = 2'147'483'647;
// As above with another limit, so the refusal can be shown on a small file.
CountResult CountUpdateBytes(std::istream& in, std::int64_t maxTotal);

// What `check` can say about a file the update would send as it is. Each
// record is read the way such files are written (0x3A, count byte, address,
// type, data, checksum), though the update itself never looks into them.
enum class UpdateWarningKind {
  CountMismatch,  // the count byte disagrees with the record's length
  Checksum,       // the record's bytes do not sum to 0 modulo 256
  NoEndRecord,    // no record of type 01 anywhere in the file
};

struct UpdateWarning {
  std::uint64_t line = 0;  // 1-based; for NoEndRecord the file's last line
  UpdateWarningKind kind = UpdateWarningKind::CountMismatch;
  std::string text;  // for example "count byte 10 (16 data bytes), the line holds 12"
};

// Warnings kept in full; a file damaged throughout reports the rest by number.
inline constexpr std::size_t kMaxUpdateWarnings = 100;

struct UpdateFileScan {
  CountResult count;                    // exactly what CountUpdateBytes gives
  std::vector<UpdateWarning> warnings;  // in line order, up to the first refusal
  std::uint64_t moreWarnings = 0;       // warnings beyond kMaxUpdateWarnings
};

// The counting pass with the warnings above, in constant memory as well. An
// empty line is no record and gets no warning.
UpdateFileScan ScanUpdateFile(const std::string& path);
UpdateFileScan ScanUpdateFile(std::istream& in);

}  // namespace stelvane
