#pragma once
// The ESC's side of an update: the three commands that put it into its
// bootloader through the box, and the record-by-record transfer of the file.
// Both talk through the box's link and report how they ended; the controller
// shows the ending (see UpdateEscFirmware.cpp).
#include <cstdint>
#include <istream>
#include <optional>
#include <string>

#include "esc_update/UpdateFile.h"

namespace stelvane {

class BoxLink;
class IProgressSink;

inline constexpr char kReadFileError[] = "Read File Error!";

// The refusal of a file whose line `line` (counting from 1) has a character
// other than '0'-'9' or 'A'-'F' where a digit belongs: its pair has no value,
// and undefined bytes sent to the ESC's bootloader can leave it unbootable.
std::string NonHexLineText(std::uint64_t line);

// The percentage shown before sending a record that starts after `sent` of
// `total` bytes: sent * 100 / total + 1, truncating. `total` must be above 0.
std::int64_t TransferPercent(std::int64_t sent, std::int64_t total);

// What the user is told when the counting pass refuses the file (shown by
// UpdateEscFirmware, before the ESC is touched).
std::string CountRefusalText(const CountResult& count);

// Empty when the ESC acknowledged all three bootloader commands; otherwise the
// message that names the step that failed.
std::optional<std::string> EnterEscBootloader(BoxLink& link);

enum class EscTransferEnd {
  Failed,
  // The last record, at 100%, went unanswered although every byte was sent:
  // the ESC's bootloader may start the new firmware on the end-of-file record
  // before it answers it.
  LastRecordUnanswered,
  Complete,
};

struct EscTransferResult {
  EscTransferEnd end = EscTransferEnd::Failed;
  std::string failureText;  // set when Failed
  // For the log: records sent in full, and the last one the ESC acknowledged
  // (counting from 1; 0 for none) with the bytes up to its end.
  std::uint64_t recordsSent = 0;
  std::uint64_t lastAcknowledged = 0;
  std::int64_t bytesAcknowledged = 0;
};

// Sends the record of each line of `file`, showing the percentage of `total`
// (the counting pass's byte total, above 0) on `sink` and servicing the
// window once per record.
EscTransferResult SendUpdateRecords(BoxLink& link, IProgressSink& sink, std::istream& file,
                                    std::int64_t total);

}  // namespace stelvane
