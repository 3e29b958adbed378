// check FILE: what the update would say about a file, without a device.
#include <algorithm>
#include <cctype>
#include <filesystem>

#include "box_update/Bootloader.h"
#include "box_update/HexImage.h"
#include "box_update/ImageChecks.h"
#include "cli/Commands.h"
#include "cli/Format.h"
#include "esc_update/EscTransfer.h"
#include "esc_update/UpdateFile.h"

namespace stelvane::cli {

namespace {

// The caption the controller gives these messages: the application's name.
constexpr char kCaption[] = "stelvane";

bool IsHexFile(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".hex";
}

Status CheckHexImage(const std::string& path, Console& console) {
  // Static: 64 KB of image is no burden for the stack of a short program, but
  // it needs no place there either.
  static FlashImage image;
  static PageFlags pages;
  if (!ReadHexImage(path, image, pages)) {
    console.Message(kCaption, kHexReadError);
    return Status::Failed;
  }
  const std::uint8_t last = LastUsedPage(pages);
  const ImageInfo info = ReadImageInfo(image, last);
  console.Result("last used page: " + std::to_string(last));
  console.Result("device code: " + DeviceCodeText(info.deviceCode));
  console.Result("version: " + FirmwareVersionText(info.versionMajor, info.versionMinor));
  console.Result("pages: " + PageRanges(pages));

  if (!IsLastAppPageOfAnyChip(last)) {
    console.Message(kCaption, kDeviceNotSupported);
    return Status::Failed;
  }
  if (FindBootDevice(info.deviceCode) == nullptr) {
    console.Message(kCaption, kDeviceCodeUnknown);
    return Status::Failed;
  }
  return Status::Ok;
}

Status CheckUpdateFile(const std::string& path, Console& console) {
  const CountResult count = CountUpdateBytes(path);
  const bool counted = count.error == CountError::None || count.error == CountError::NoData ||
                       count.error == CountError::TooLarge;
  if (counted) {
    console.Result("records: " + std::to_string(count.lines));
    console.Result("byte total: " + std::to_string(count.total));
  }
  if (count.error == CountError::None) return Status::Ok;
  console.Message(kCaption, CountRefusalText(count));
  return Status::Failed;
}

}  // namespace

Status RunCheck(const Options& options, Console& console) {
  return IsHexFile(options.file) ? CheckHexImage(options.file, console)
                                 : CheckUpdateFile(options.file, console);
}

}  // namespace stelvane::cli
