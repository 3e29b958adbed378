#include "session/FileCheck.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "link/ShownText.h"
#include "box_update/Bootloader.h"
#include "box_update/HexImage.h"
#include "box_update/ImageChecks.h"
#include "ui/IdentityText.h"
#include "esc_update/EscTransfer.h"
#include "esc_update/UpdateFile.h"

namespace stelvane::session {

namespace {

// Why `path` cannot be read as a file, in the system's words where it has
// them; empty when it can. Only a regular file is opened: a pipe would wait
// for a writer, a device might never end.
std::string UnreadableReason(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec) return ec.message();
  switch (st.type()) {
    case fs::file_type::regular: break;
    case fs::file_type::directory: return "it is a folder, not a file";
    case fs::file_type::fifo: return "it is a named pipe, not a regular file";
    case fs::file_type::character:
    case fs::file_type::block: return "it is a device, not a regular file";
    case fs::file_type::socket: return "it is a socket, not a regular file";
    default: return "not a regular file";
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return std::strerror(errno);
  std::fclose(f);
  return {};
}

// The controller's refusals of an update file all begin with "Read File
// Error!" on a line of their own; the reason is what follows.
std::string CountReason(const CountResult& count) {
  std::string text = CountRefusalText(count);
  const std::string head = std::string(kReadFileError) + "\n";
  if (text.rfind(head, 0) == 0) text.erase(0, head.size());
  if (count.error == CountError::ReadFailed) return "a read error";
  return text;
}

void CheckHexImage(const std::string& path, FileReport& r) {
  // Static: 64 KB of image is no burden for the stack of a short program, but
  // it needs no place there either.
  static FlashImage image;
  static PageFlags pages;
  HexFault fault;
  if (!ReadHexImage(path, image, pages, &fault)) {
    // Where and why, for someone mending the file; the update itself would
    // only say kHexReadError.
    const std::string where = fault.line > 0 ? "line " + std::to_string(fault.line) + ": " : "";
    r.refusal = "cannot use " + ShownText(path) + ": " + where +
                (fault.reason.empty() ? std::string(kHexReadError) : fault.reason);
    return;
  }
  const std::uint8_t last = LastUsedPage(pages);
  const ImageInfo info = ReadImageInfo(image, last);
  r.facts.push_back("last used page: " + std::to_string(last));
  r.facts.push_back("device code: " + DeviceCodeText(info.deviceCode, DeviceCodeStyle::Named));
  r.facts.push_back("version: " + FirmwareVersionText(info.versionMajor, info.versionMinor));
  r.facts.push_back("pages: " + PageRanges(pages));
  // In the update's order, so that both name the same refusal first.
  const BootDevice* chip = FindBootDevice(info.deviceCode);
  std::string reason;
  if (!IsLastAppPageOfAnyChip(last)) {
    reason = kDeviceNotSupported;
  } else if (chip == nullptr) {
    reason = kDeviceCodeUnknown;
  } else {
    reason = ChipEndMismatchText(last, *chip);
  }
  if (!reason.empty()) r.refusal = "cannot use " + ShownText(path) + ": " + reason;
}

void CheckUpdateFile(const std::string& path, FileReport& r) {
  const UpdateFileScan scan = ScanUpdateFile(path);
  const CountResult& count = scan.count;
  // The update sends records as they are; these only tell what an ESC's
  // bootloader may refuse.
  for (const UpdateWarning& w : scan.warnings) {
    r.warnings.push_back("line " + std::to_string(w.line) + ": " + w.text);
  }
  if (scan.moreWarnings > 0) {
    r.warnings.push_back(std::to_string(scan.moreWarnings) + " more warnings like these");
  }
  const bool counted = count.error == CountError::None || count.error == CountError::NoData ||
                       count.error == CountError::TooLarge;
  if (counted) {
    r.facts.push_back("records: " + std::to_string(count.lines));
    r.facts.push_back("byte total: " + std::to_string(count.total));
  }
  if (count.error != CountError::None) r.refusal = "cannot use " + ShownText(path) + ": " + CountReason(count);
}

}  // namespace

FileKind KindByName(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".hex" ? FileKind::HexImage : FileKind::UpdateFile;
}

const char* KindName(FileKind kind) {
  return kind == FileKind::HexImage ? "hex image" : "update file";
}

FileReport CheckFile(const std::string& path, FileKind kind) {
  FileReport r;
  if (const std::string reason = UnreadableReason(path); !reason.empty()) {
    r.refusal = "cannot read " + ShownText(path) + ": " + reason;
    return r;
  }
  if (kind == FileKind::HexImage) {
    CheckHexImage(path, r);
  } else {
    CheckUpdateFile(path, r);
  }
  return r;
}

std::string PageRanges(const PageFlags& pages) {
  std::string out;
  std::size_t i = 0;
  while (i < pages.size()) {
    if (!pages[i]) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end + 1 < pages.size() && pages[end + 1]) ++end;
    if (!out.empty()) out += ',';
    out += std::to_string(i);
    if (end > i) out += "-" + std::to_string(end);
    i = end + 1;
  }
  return out.empty() ? "none" : out;
}

}  // namespace stelvane::session
