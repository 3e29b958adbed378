// The version questions before a load, and how its outcome is shown.
#include <cstdio>
#include <string>

#include "port/Controls.h"
#include "app/VXDlg.h"

namespace stelvane {

namespace {

constexpr char kNoVersionQuestion[] =
    "It appears that the hex file you are trying to download does not have a valid version "
    "number.\nAre you sure you want to proceed?";
constexpr char kDowngradeQuestion[] =
    "It appears that you are trying to update a newer version of the firmware with an older "
    "version.\nAre you sure you want to replace device firmware version %d.%d with %d.%d?";
constexpr char kLoadSucceeded[] = "Successfully Loaded Image";
constexpr char kLoadFailed[] = "Failed to Load Image Properly\nPlease Check Settings and Try Again";

// 0xFF.0xFF is what erased flash reads: no version at all.
constexpr std::uint16_t kNoVersion = 0xFFFF;

std::uint16_t Version(std::uint8_t major, std::uint8_t minor) {
  return static_cast<std::uint16_t>((major << 8) | minor);
}

std::string DowngradeQuestion(const BootloaderInfo& box, const ImageInfo& image) {
  // Four numbers up to 255 replace four two-character "%d", so the text grows by at most 4
  // characters; the 16 spare ones cover that.
  char text[sizeof kDowngradeQuestion + 16];
  std::snprintf(text, sizeof text, kDowngradeQuestion, box.fwVersionMajor, box.fwVersionMinor,
                image.versionMajor, image.versionMinor);
  return text;
}

}  // namespace

// Expects m_imageInfo and m_blInfo to be filled and their device codes matched. Each path out sets
// m_lastOutcome, and the caller ends the bootloader session afterwards.
void CVXDlg::LoadBoxImage() {
  m_progress.SetPos(0);
  const std::uint16_t imageVersion = Version(m_imageInfo.versionMajor, m_imageInfo.versionMinor);
  const std::uint16_t boxVersion = Version(m_blInfo.fwVersionMajor, m_blInfo.fwVersionMinor);
  // True means stop: every answer but Yes counts as a refusal and is recorded here.
  auto declined = [&](std::string_view question) {
    if (window_.MessageBox(question, AppName(), MbIcon::None, MbButtons::YesNo) == MbResult::Yes) {
      return false;
    }
    m_lastOutcome = UpdateOutcome::Declined;
    return true;
  };
  // An image without a version is caught first, because 0xFFFF would never compare as older. A box
  // reading 0xFFFF is exempt below, since every versioned image would look like a downgrade. Equal
  // versions load without a question.
  if (imageVersion == kNoVersion) {
    if (declined(kNoVersionQuestion)) return;
  } else if (imageVersion < boxVersion && boxVersion != kNoVersion) {
    if (declined(DowngradeQuestion(m_blInfo, m_imageInfo))) return;
  }

  if (ProgramBoxFlash()) {
    m_progress.SetText(kLoadSucceeded);
    // SetText alone does not repaint the bar; the user should see the text now.
    window_.InvalidateControl(IDC_PROGRESS);
    window_.UpdateWindowNow();
    m_lastOutcome = UpdateOutcome::Succeeded;
  } else {
    // ProgramBoxFlash has already shown a box naming the failed step; this general one follows it.
    window_.MessageBox(kLoadFailed, AppName(), MbIcon::None, MbButtons::Ok);
    m_lastOutcome = UpdateOutcome::Failed;
  }
}

}  // namespace stelvane
