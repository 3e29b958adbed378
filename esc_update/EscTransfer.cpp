#include "esc_update/EscTransfer.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "port/ProgressSink.h"
#include "esc_update/UpdateFile.h"
#include "link/BoxLink.h"

namespace stelvane {

namespace {

// The box relays these to the ESC and the ESC's answer back.
constexpr std::uint8_t CMD_BOOTLOADER = 0xD6;
constexpr std::uint8_t kBootloaderAck = 0xD7;
constexpr std::uint8_t CMD_ENTRY_SECOND = 0x39;
constexpr std::uint8_t kSecondAck = 0x61;  // 'a'
constexpr std::uint8_t CMD_ENTRY_THIRD = 0x31;
constexpr std::uint8_t kThirdAck = 0x01;
constexpr std::uint8_t kRecordAccepted = 0x01;

// The ESC needs a while to restart into its bootloader: its first two answers
// may come only after several reads, each with its own library time-out.
constexpr int kEntryRetries = 10;
constexpr std::uint32_t kEntryRetryWaitMs = 100;
constexpr int kThirdAckReads = 3;
constexpr int kWritesPerByte = 3;
// The ESC's bootloader writes the previous record to its flash meanwhile.
constexpr std::uint32_t kBeforeRecordMs = 5;

// Kept word for word, on purpose: "Timeover", "numb er" and the leading blank
// of the data errors are what users have always read and searched for.
constexpr char kD6WriteError[] = "Update Error: TX=CMD_BOOTLOADER, TX Timeover!";
constexpr char kD6ReplyError[] = "Update Error: TX=CMD_BOOTLOADER, RX Error!";
constexpr char k39Error[] = "Update Error: TX=0x39, RX Error!";
constexpr char k31Error[] = "Update Error: TX=0x31, TX Timeover!";
constexpr char kDataTransferError[] = " Update Error: Data transfer error!";
constexpr char kDataReceiveError[] = " Update Error: Data receive error!";
constexpr char kTransferBytesError[] = "Update Error: transfer bytes numb er error!";
constexpr char kLastPercent[] = "100%";

// The end-of-file record: ':' 00 hi lo 01 checksum. The ESC's bootloader may
// start the new firmware on it before it answers.
bool IsEndRecord(const std::vector<std::uint8_t>& r) {
  return r.size() == 6 && r[0] == ':' && r[1] == 0x00 && r[4] == 0x01;
}

// Only the first reply byte is looked at, never the read's status: a read that
// timed out leaves the buffer as it was, and that counts as no reply.
bool AwaitEntryReply(BoxLink& link, std::uint8_t expected) {
  link.ReadReply(1);
  for (int retries = 0; link.ReplyByte(0) != expected; ++retries) {
    if (retries == kEntryRetries) return false;
    if (link.Logging()) {
      char line[80];
      std::snprintf(line, sizeof line, "ESC update: no %02X yet, asking again (retry %d of %d)", expected,
                    retries + 1, kEntryRetries);
      link.LogEvent(line);
    }
    link.WaitAtLeast(kEntryRetryWaitMs);
    link.ReadReply(1);
  }
  return true;
}

bool WriteRecordByte(BoxLink& link, std::uint8_t byte) {
  for (int attempt = 0; attempt < kWritesPerByte; ++attempt) {
    if (link.SendCommandByte(byte) == kBridgeOk) return true;
  }
  return false;
}

bool RecordAccepted(BoxLink& link) {
  return link.ReadReply(1) == kBridgeOk && link.ReplyByte(0) == kRecordAccepted;
}

}  // namespace

std::string NonHexLineText(std::uint64_t line) {
  return std::string(kReadFileError) + "\nLine " + std::to_string(line) +
         " holds a character that is not a hexadecimal digit.";
}

// 64-bit, so that sent * 100 cannot overflow for any total that was let
// through (up to 2,147,483,647) nor for a file that grew since it was counted.
std::int64_t TransferPercent(std::int64_t sent, std::int64_t total) { return sent * 100 / total + 1; }

std::optional<std::string> EnterEscBootloader(BoxLink& link) {
  link.LogEvent("ESC update: entering the bootloader (D6, 39, 31)");
  link.ClearReply();
  if (link.SendCommandByte(CMD_BOOTLOADER) != kBridgeOk) return kD6WriteError;
  if (!AwaitEntryReply(link, kBootloaderAck)) return kD6ReplyError;

  // The buffer keeps the D7: it is not the awaited 61, so it counts as none.
  if (link.SendCommandByte(CMD_ENTRY_SECOND) != kBridgeOk) return k39Error;
  if (!AwaitEntryReply(link, kSecondAck)) return k39Error;

  if (link.SendCommandByte(CMD_ENTRY_THIRD) != kBridgeOk) return k31Error;
  link.ClearReply();
  for (int read = 0; read < kThirdAckReads; ++read) {
    link.ReadReply(1);
    if (link.ReplyByte(0) == kThirdAck) {
      link.LogEvent("ESC update: bootloader entered");
      return std::nullopt;
    }
  }
  return k31Error;
}

EscTransferResult SendUpdateRecords(BoxLink& link, IProgressSink& sink, std::istream& file,
                                    std::int64_t total) {
  EscTransferResult result;
  std::int64_t& sent = result.bytesAcknowledged;
  auto ending = [&](EscTransferEnd end, std::string text) {
    result.end = end;
    result.failureText = std::move(text);
    return result;
  };
  bool endAccepted = false;  // the ESC answered an end record
  std::uint64_t lineNumber = 0;
  std::string line;
  // One buffer for every record: a transfer allocates nothing per record.
  std::vector<std::uint8_t> record;
  while (ReadUpdateLine(file, line)) {
    ++lineNumber;
    // The file may have changed since it was counted; a line is checked before
    // any of its bytes can reach the ESC.
    if (FirstNonHexPosition(line) != 0) return ending(EscTransferEnd::Failed, NonHexLineText(lineNumber));
    DecodeUpdateLine(line, record);
    const auto n = static_cast<std::int64_t>(record.size());

    // A file that grew since counting may go past 100: the text says so, and
    // the bar ignores a position outside its range.
    const std::int64_t percent = TransferPercent(sent, total);
    const std::string progress = std::to_string(percent) + "%";
    sink.ShowProgress(
        static_cast<std::int32_t>(std::min<std::int64_t>(percent, std::numeric_limits<std::int32_t>::max())),
        progress);
    sink.ServiceWindow();

    link.ClearReply();
    link.WaitAtLeast(kBeforeRecordMs);
    for (const std::uint8_t byte : record) {
      if (!WriteRecordByte(link, byte)) return ending(EscTransferEnd::Failed, progress + kDataTransferError);
    }
    ++result.recordsSent;
    bool accepted = RecordAccepted(link);
    if (!accepted) {
      link.LogEvent("ESC update: record " + std::to_string(lineNumber) + " not acknowledged, reading again");
      accepted = RecordAccepted(link);
    }
    if (accepted) {
      sent += n;
      result.lastAcknowledged = lineNumber;
      if (IsEndRecord(record)) endAccepted = true;
      continue;
    }
    // Only the end of the image may go unanswered: the end record itself, or
    // a stray last line after an end record the ESC accepted (such as the
    // end-of-file character some editors append). Any other record the ESC
    // did not take leaves it without the whole image.
    const bool lastBytes = progress == kLastPercent && sent + n == total;
    if (lastBytes && (IsEndRecord(record) || endAccepted)) {
      return ending(EscTransferEnd::LastRecordUnanswered, {});
    }
    return ending(EscTransferEnd::Failed, progress + kDataReceiveError);
  }
  // A read error looks like the end of the file to the line reader.
  if (file.bad()) return ending(EscTransferEnd::Failed, kReadFileError);
  if (sent != total) return ending(EscTransferEnd::Failed, kTransferBytesError);
  return ending(EscTransferEnd::Complete, {});
}

}  // namespace stelvane
