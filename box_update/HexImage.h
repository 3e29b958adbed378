#pragma once
// Reader of the box firmware image: a strict subset of Intel HEX (data and
// end-of-file records, upper-case digits, CR LF line ends, addresses inside the
// application area). Any fault makes the whole read fail.
#include <cstdint>
#include <istream>
#include <string>

#include "box_update/FlashLayout.h"

namespace stelvane {

struct ImageInfo {
  std::uint8_t deviceCode = 0;
  std::uint8_t versionMajor = 0;
  std::uint8_t versionMinor = 0;
};

// Where and why a read was refused, for someone mending the file. The update
// itself reports every refusal with one message; `check` shows these.
struct HexFault {
  // 1-based line of the record at fault (counted by the line feeds read
  // before it); 0 when the file could not be opened or read at all.
  std::uint64_t line = 0;
  // One of the texts below, for example "checksum" or
  // "address 0x1300 below the application area".
  std::string reason;
};

// The reasons a read is refused.
inline constexpr char kHexFaultCannotOpen[] = "cannot open";        // missing, unreadable, not a regular file
inline constexpr char kHexFaultReadError[] = "read error";          // an I/O error after opening
inline constexpr char kHexFaultNoColon[] = "no colon";              // a record does not begin with ':'
inline constexpr char kHexFaultNoEndRecord[] = "no end record";     // the file ends where a record should begin
inline constexpr char kHexFaultCutShort[] = "record cut short";     // the file ends inside a record
// A checksum fault caused by a character that is no upper-case digit goes on
// "checksum; column 2 is not an upper-case hexadecimal digit".
inline constexpr char kHexFaultChecksum[] = "checksum";
inline constexpr char kHexFaultLineEnd[] = "line end";              // not the two characters CR LF
// "record type 02": any type but data (00) and end of file (01).
std::string HexFaultRecordType(std::uint8_t type);
// "address 0x1300 below the application area" or
// "address 0xFC00 above the application area".
std::string HexFaultAddress(std::uint32_t address);

// Fills `image` with 0xFF and clears `pages`, then reads records until the
// end-of-file record. False on any fault; the buffers then hold what was stored
// before it, and `fault`, when given, says where and why. A path that cannot be
// opened, or that is not a regular file (a pipe, a device), is a fault.
bool ReadHexImage(const std::string& path, FlashImage& image, PageFlags& pages,
                  HexFault* fault = nullptr);
bool ReadHexImage(std::istream& in, FlashImage& image, PageFlags& pages,
                  HexFault* fault = nullptr);

// Highest page among 1..125 whose flag is set, or 0.
std::uint8_t LastUsedPage(const PageFlags& pages);

// The information block at offsets 507..509 of `page`.
ImageInfo ReadImageInfo(const FlashImage& image, std::uint8_t page);

}  // namespace stelvane
