// Whether the chosen update file is meant for the ESC the poll last identified.
#include <string_view>

#include "app/VXDlg.h"
#include "detect/FirmwareConfig.h"

namespace stelvane {

namespace {

// The first five characters name the ESC's hardware and firmware family; the
// rest of the version (and of the file name) may differ between releases.
constexpr std::size_t kComparedChars = 5;

std::string_view Head(std::string_view text) { return text.substr(0, kComparedChars); }

}  // namespace

bool CVXDlg::CheckUpdateFileVersion(const std::string& fileTitle) {
  // Read afresh: the poll may have rewritten the file while the file dialog
  // was open, and the ESC attached now is the one that counts.
  const std::string recorded = ReadFirmwareConfig(FirmwareConfigPath());
  // No ESC identified outside repair mode yet: there is nothing to compare
  // with, and an ESC stuck in its bootloader must still be recoverable.
  if (recorded.empty()) return true;
  return Head(recorded) == Head(fileTitle);
}

}  // namespace stelvane
