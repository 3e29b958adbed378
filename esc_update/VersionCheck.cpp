// Whether the chosen update file is meant for the ESC the poll last identified.
#include <string_view>

#include "app/VXDlg.h"
#include "detect/FirmwareConfig.h"
#include "esc_update/VersionRule.h"

namespace stelvane {

namespace {

// The first five characters name the ESC's hardware and firmware family; the
// rest of the version (and of the file name) may differ between releases.
constexpr std::size_t kComparedChars = 5;

std::string_view Head(std::string_view text) { return text.substr(0, kComparedChars); }

}  // namespace

bool UpdateFileFitsVersion(std::string_view recorded, std::string_view fileTitle) {
  // No ESC identified outside repair mode yet: there is nothing to compare
  // with, and an ESC stuck in its bootloader must still be recoverable.
  if (recorded.empty()) return true;
  return Head(recorded) == Head(fileTitle);
}

bool CVXDlg::CheckUpdateFileVersion(const std::string& fileTitle) {
  // The version the poll identified in this run is the one that counts: the
  // file it is recorded in may not be writable, or may hold what an earlier
  // run left there. The file is read only when nothing was identified (an ESC
  // found in repair mode has no version), afresh, since the poll may have
  // rewritten it while the file dialog was open.
  std::string recorded = m_strVersion;
  if (recorded.empty()) {
    const ConfigRead file = ReadFirmwareConfigFile(FirmwareConfigPath());
    // A record that is there but cannot be read (a pipe or a link in its
    // place, a line far too long) says nothing, and lets nothing through.
    if (file.status == ConfigReadStatus::Unusable) return false;
    recorded = file.text;
  }
  return UpdateFileFitsVersion(recorded, fileTitle);
}

}  // namespace stelvane
