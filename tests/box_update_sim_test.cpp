// Box updates end to end against the simulated box: the poll in PROGRAM BOX
// mode finds the bootloader, SELECT loads the image.
#include <gtest/gtest.h>

#include "box_update/ValidationSignature.h"
#include "sim/SimBoxBootloader.h"
#include "tests/support/HexBuilder.h"
#include "tests/support/SimHarness.h"
#include "tests/support/DialogPeer.h"

namespace stelvane::testing {
namespace {

constexpr std::uint8_t kOldFirmware = 0x5A;
constexpr std::uint8_t kGapPage = 12;

// An image for `code` over its whole application area but page 12, version
// 1.2, with the two signature bytes of the last page left erased.
HexBuilder ImageFor(std::uint8_t code, std::uint8_t lastPage) {
  HexBuilder hex;
  for (unsigned p = kFirstAppPage; p <= lastPage; ++p) {
    if (p != kGapPage) hex.FillPage(static_cast<std::uint8_t>(p), code);
  }
  hex.SetInfo(lastPage, code, 1, 2);
  return hex;
}

sim::SimConfig BoxConfig(std::uint8_t code, std::uint16_t signature) {
  sim::SimConfig config;
  config.deviceCode = code;
  config.blVersionMajor = 1;
  config.blVersionMinor = 1;
  config.signature = signature;
  return config;
}

struct SimLoad {
  SimLoad(std::uint8_t code, std::uint16_t signature)
      : start(OldFlash()), h(BoxConfig(code, signature), &start) {}

  static FlashImage OldFlash() {
    FlashImage f;
    f.fill(kOldFirmware);
    return f;
  }

  // PROGRAM BOX mode until the poll has the bootloader, then SELECT.
  void Run(const HexBuilder& hex) {
    h.Start(IDC_PROGRAM_BOX);
    ASSERT_TRUE(h.WaitForTarget(TARGET_BOX_BOOTLOADER));
    identifiedSignature = Peer(h.dlg).m_blInfo.signature;
    h.window.fileAnswers.push_back(files.Write("image.hex", hex.Text()));
    h.window.PostCommand(IDC_SELECT);
    ASSERT_TRUE(h.window.RunUntil([&] { return Peer(h.dlg).m_lastOutcome != UpdateOutcome::None; }, 600000));
  }

  const FlashImage& Flash() { return h.bridge.Box()->Bootloader().Flash(); }

  FlashImage start;
  std::uint16_t identifiedSignature = 0;
  SimHarness h;
  TempDir files;
};

TEST(BoxUpdateWithSimulator, EachChipEndsWithTheImageInItsFlash) {
  for (const BootDevice& chip : kBootDevices) {
    SCOPED_TRACE(std::string(chip.name));
    const std::uint8_t last = chip.lastAppPage;
    SimLoad load(chip.deviceCode, kValidationSignature);
    const HexBuilder hex = ImageFor(chip.deviceCode, last);
    load.Run(hex);

    EXPECT_TRUE(load.h.window.Messages().empty());
    EXPECT_EQ(Peer(load.h.dlg).m_lastOutcome, UpdateOutcome::Succeeded);
    EXPECT_EQ(Peer(load.h.dlg).m_progress.Text(), "Successfully Loaded Image");
    EXPECT_EQ(Peer(load.h.dlg).m_nTarget, TARGET_NONE);

    // The bootloader keeps the signature in the last two bytes of the last
    // page, where the image left erased flash.
    FlashImage expected = hex.Image();
    sim::StoreSignature(expected, chip.deviceCode, kValidationSignature);
    const FlashImage& flash = load.Flash();
    for (unsigned p = 0; p < kPageCount; ++p) {
      const auto page = static_cast<std::uint8_t>(p);
      const std::size_t at = p * kPageSize;
      const bool written = hex.PageUsed(page) && page <= last;
      const auto& want = written ? expected : load.start;
      EXPECT_TRUE(std::equal(flash.begin() + at, flash.begin() + at + kPageSize, want.begin() + at))
          << "page " << p << (written ? " should hold the image" : " should be untouched");
    }
    EXPECT_TRUE(load.h.bridge.Box()->Bootloader().SignatureValid());
  }
}

TEST(BoxUpdateWithSimulator, BoxLeftWithoutValidFirmwareIsLoaded) {
  // An earlier load was cut off after the signature page was erased: the box
  // stays in its bootloader and reports no signature. A good load must pass.
  SimLoad load(0x81, 0xFFFF);
  load.Run(ImageFor(0x81, 29));
  EXPECT_EQ(load.identifiedSignature, 0xFFFF);
  EXPECT_TRUE(load.h.window.Messages().empty());
  EXPECT_EQ(Peer(load.h.dlg).m_lastOutcome, UpdateOutcome::Succeeded);
  EXPECT_TRUE(load.h.bridge.Box()->Bootloader().SignatureValid());
}

}  // namespace
}  // namespace stelvane::testing
