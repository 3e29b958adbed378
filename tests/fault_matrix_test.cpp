// Every fault the simulator can inject, at every step of both update
// procedures. Each run may end in exactly one of two ways: the device holds
// the complete image and the success text shows, or the failure message of
// the step shows and no success text. Either way the controls come back, the
// poll runs again at its period and the target is as the ending says.
//
// The write numbers of the steps are not written down here: a clean run of
// each procedure is traced first (the write count when the file dialog opens,
// and after each record or page), and the steps are located in that trace.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "box_update/ValidationSignature.h"
#include "sim/SimBoxBootloader.h"
#include "sim/SimFiles.h"
#include "tests/support/HexBuilder.h"
#include "tests/support/SimUpdateRun.h"
#include "tests/support/DialogPeer.h"

namespace stelvane::testing {
namespace {

using sim::SimFaultKind;

constexpr SimFaultKind kAllFaults[] = {
    SimFaultKind::DropReply, SimFaultKind::LateReply, SimFaultKind::CorruptReply,
    SimFaultKind::FailWrite, SimFaultKind::FailRead,  SimFaultKind::RefuseOpen,
    SimFaultKind::Unplug,    SimFaultKind::Replug,
};

sim::SimConfig WithFault(SimFaultKind kind, std::uint32_t atWrite) {
  sim::SimConfig config;
  config.faults.push_back({kind, atWrite});
  return config;
}

// ---------------------------------------------------------------- ESC ----

constexpr int kEscRecords = 12;
constexpr std::size_t kEscRecordData = 16;

struct EscFile {
  std::string text;
  std::vector<std::size_t> recordLengths;  // bytes on the wire, 0x3A included
  std::vector<std::uint8_t> image;         // what the ESC must hold afterwards
};

const EscFile& TheEscFile() {
  static const EscFile file = [] {
    EscFile f;
    for (int r = 0; r < kEscRecords; ++r) {
      std::vector<std::uint8_t> data(kEscRecordData);
      for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(r * 31 + i * 7);
      const std::string line = HexRecord(static_cast<std::uint16_t>(r * kEscRecordData), data);
      f.text += line + "\r\n";
      f.recordLengths.push_back((line.size() + 1) / 2);
      f.image.insert(f.image.end(), data.begin(), data.end());
    }
    const std::string end = HexRecord(0, {}, 0x01);
    f.text += end + "\r\n";
    f.recordLengths.push_back((end.size() + 1) / 2);
    return f;
  }();
  return file;
}

struct EscTrace {
  std::uint32_t beforeUpdate = 0;           // writes when the file dialog opened
  std::vector<std::uint32_t> recordStart;   // write number of each record's first byte
};

// A clean update, traced. The trace is checked against what a clean run must
// look like, so that a located step is the step it claims to be.
const EscTrace& TheEscTrace() {
  static const EscTrace trace = [] {
    EscTrace t;
    SimUpdateRun run;
    EXPECT_TRUE(run.Find(IDC_ESC, TARGET_ESC));
    run.h.window.whileModal = [&] { t.beforeUpdate = run.h.bridge.WriteCalls(); };
    run.h.window.onUpdateWindow = [&] {
      if (Peer(run.h.dlg).m_bUpdating && !run.h.window.Control(IDC_SELECT).enabled) {
        t.recordStart.push_back(run.h.bridge.WriteCalls() + 1);
      }
    };
    run.Select(run.files.Write(kEscFileName, TheEscFile().text));
    run.h.window.whileModal = nullptr;
    run.h.window.onUpdateWindow = nullptr;
    EXPECT_EQ(Peer(run.h.dlg).m_lastOutcome, UpdateOutcome::Succeeded);
    EXPECT_EQ(run.h.bridge.Box()->Esc().Image(), TheEscFile().image);
    const auto& lengths = TheEscFile().recordLengths;
    EXPECT_EQ(t.recordStart.size(), lengths.size());
    if (t.recordStart.size() != lengths.size()) return t;
    // Three entry commands, then each record byte in a write of its own.
    EXPECT_EQ(t.recordStart[0], t.beforeUpdate + 4);
    for (std::size_t i = 1; i < lengths.size(); ++i) {
      EXPECT_EQ(t.recordStart[i], t.recordStart[i - 1] + lengths[i - 1]);
    }
    EXPECT_EQ(run.h.bridge.WriteCalls(), t.recordStart.back() + lengths.back() - 1);
    return t;
  }();
  return trace;
}

enum class EscStepKind { Entry, RecordFirstByte, RecordLastByte };

struct EscStep {
  const char* name;
  EscStepKind kind;
  std::uint32_t (*locate)(const EscTrace&);
  const char* writeFailure;  // entry steps: a failed write
  const char* replyFailure;  // entry steps: a missing or wrong reply
};

std::uint32_t LastByteOf(const EscTrace& t, std::size_t record) {
  return t.recordStart[record] + static_cast<std::uint32_t>(TheEscFile().recordLengths[record]) - 1;
}

const EscStep kEscSteps[] = {
    {"bootloader_request", EscStepKind::Entry, [](const EscTrace& t) { return t.beforeUpdate + 1; },
     "Update Error: TX=CMD_BOOTLOADER, TX Timeover!", "Update Error: TX=CMD_BOOTLOADER, RX Error!"},
    {"second_entry_command", EscStepKind::Entry, [](const EscTrace& t) { return t.beforeUpdate + 2; },
     "Update Error: TX=0x39, RX Error!", "Update Error: TX=0x39, RX Error!"},
    {"third_entry_command", EscStepKind::Entry, [](const EscTrace& t) { return t.beforeUpdate + 3; },
     "Update Error: TX=0x31, TX Timeover!", "Update Error: TX=0x31, TX Timeover!"},
    {"first_record_first_byte", EscStepKind::RecordFirstByte,
     [](const EscTrace& t) { return t.recordStart[0]; }, nullptr, nullptr},
    {"first_record_last_byte", EscStepKind::RecordLastByte,
     [](const EscTrace& t) { return LastByteOf(t, 0); }, nullptr, nullptr},
    {"middle_record_first_byte", EscStepKind::RecordFirstByte,
     [](const EscTrace& t) { return t.recordStart[kEscRecords / 2]; }, nullptr, nullptr},
    {"middle_record_last_byte", EscStepKind::RecordLastByte,
     [](const EscTrace& t) { return LastByteOf(t, kEscRecords / 2); }, nullptr, nullptr},
    {"end_record_first_byte", EscStepKind::RecordFirstByte,
     [](const EscTrace& t) { return t.recordStart[kEscRecords]; }, nullptr, nullptr},
    {"end_record_last_byte", EscStepKind::RecordLastByte,
     [](const EscTrace& t) { return LastByteOf(t, kEscRecords); }, nullptr, nullptr},
};

constexpr char kDataTransferError[] = " Update Error: Data transfer error!";
constexpr char kDataReceiveError[] = " Update Error: Data receive error!";

// The ending a fault must lead to: nothing (success), or a failure text. A
// record's failure text starts with the percentage shown for it, which the
// check takes from the bar, so only the part after it is named here.
struct EscExpected {
  std::optional<std::string> failure;
  bool afterPercent = false;
};

EscExpected ExpectedEscEnding(const EscStep& step, SimFaultKind fault) {
  const bool entry = step.kind == EscStepKind::Entry;
  switch (fault) {
    // No open during an update; a late reply comes well inside the read
    // time-out; a failed read is followed by another one.
    case SimFaultKind::RefuseOpen:
    case SimFaultKind::LateReply:
    case SimFaultKind::FailRead:
      return {};
    case SimFaultKind::FailWrite:
      // A record byte is written again at once.
      if (entry) return {step.writeFailure};
      return {};
    case SimFaultKind::DropReply:
    case SimFaultKind::CorruptReply:
      if (entry) return {step.replyFailure};
      // Only a record's last byte has a reply to lose.
      if (step.kind == EscStepKind::RecordFirstByte) return {};
      return {kDataReceiveError, true};
    case SimFaultKind::Unplug:
    case SimFaultKind::Replug:
      if (entry) return {step.replyFailure};
      if (step.kind == EscStepKind::RecordFirstByte) return {kDataTransferError, true};
      return {kDataReceiveError, true};
  }
  return {};
}

class EscFaultMatrix
    : public ::testing::TestWithParam<std::tuple<std::size_t, SimFaultKind>> {};

TEST_P(EscFaultMatrix, EndsInSuccessWithTheWholeImageOrInTheStepsFailure) {
  const EscTrace& trace = TheEscTrace();
  ASSERT_EQ(trace.recordStart.size(), TheEscFile().recordLengths.size()) << "clean run not traced";
  const auto [stepIndex, fault] = GetParam();
  const EscStep& step = kEscSteps[stepIndex];
  const EscExpected expected = ExpectedEscEnding(step, fault);

  SimUpdateRun run(WithFault(fault, step.locate(trace)));
  ASSERT_TRUE(run.Find(IDC_ESC, TARGET_ESC));
  ASSERT_EQ(run.h.bridge.WriteCalls(), trace.beforeUpdate) << "the run before the update changed";
  run.Select(run.files.Write(kEscFileName, TheEscFile().text));

  const auto messages = run.MessagesSinceSelect();
  const std::string& barText = Peer(run.h.dlg).m_progress.Text();
  if (!expected.failure) {
    EXPECT_EQ(Peer(run.h.dlg).m_lastOutcome, UpdateOutcome::Succeeded);
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(barText, kEscSuccessText);
    EXPECT_EQ(run.h.bridge.Box()->Esc().Image(), TheEscFile().image);
    // The ESC acknowledged its last record: the poll keeps it as the target.
    EXPECT_EQ(Peer(run.h.dlg).m_nTarget, TARGET_ESC);
  } else {
    const std::string text = expected.afterPercent ? barText + *expected.failure : *expected.failure;
    EXPECT_EQ(Peer(run.h.dlg).m_lastOutcome, UpdateOutcome::Failed);
    EXPECT_EQ(messages, std::vector<std::string>{text});
    EXPECT_NE(barText, kEscSuccessText);
    // The ESC may be left in its bootloader: the poll must find it afresh.
    EXPECT_EQ(Peer(run.h.dlg).m_nTarget, TARGET_NONE);
  }
  EXPECT_EQ(Peer(run.h.dlg).m_bVersionShown, 0);
  run.ExpectIdleAgain(kPollAfterEscUpdateMs);
}

std::string CaseName(std::string_view step, SimFaultKind fault) {
  std::string name = std::string(step) + "_" + std::string(sim::SimFaultName(fault));
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, EscFaultMatrix,
    ::testing::Combine(::testing::Range<std::size_t>(0, std::size(kEscSteps)),
                       ::testing::ValuesIn(kAllFaults)),
    [](const auto& testCase) {
      return CaseName(kEscSteps[std::get<0>(testCase.param)].name, std::get<1>(testCase.param));
    });

// ---------------------------------------------------------------- box ----

// Pages 10, 11 and the chip's last application page, 29, which also carries
// the information block (device 81, version 1.3: newer than the box's 1.2,
// so no question comes).
constexpr std::uint8_t kBoxPages[] = {10, 11, 29};

const HexBuilder& TheBoxImage() {
  static const HexBuilder hex = [] {
    HexBuilder b;
    for (std::uint8_t p : kBoxPages) b.FillPage(p, p);
    b.SetInfo(29, 0x81, 1, 3);
    return b;
  }();
  return hex;
}

// The flash the simulated box starts with when given none.
FlashImage StartFlash() {
  FlashImage flash = sim::FreshFlash();
  sim::StoreSignature(flash, 0x81, kValidationSignature);
  return flash;
}

struct BoxTrace {
  std::uint32_t beforeUpdate = 0;
  std::vector<std::uint32_t> pageEnd;  // writes after each page was written
  std::uint32_t total = 0;
};

constexpr std::uint32_t kWritesBeforePages = 3;  // key codes, select and erase the signature page
constexpr std::uint32_t kWritesPerPage = 4;      // select, erase, two halves
constexpr std::uint32_t kWritesAfterPages = 4;   // signature, get-info, clear keys, finish

const BoxTrace& TheBoxTrace() {
  static const BoxTrace trace = [] {
    BoxTrace t;
    SimUpdateRun run;
    EXPECT_TRUE(run.Find(IDC_PROGRAM_BOX, TARGET_BOX_BOOTLOADER));
    run.h.window.whileModal = [&] { t.beforeUpdate = run.h.bridge.WriteCalls(); };
    run.h.window.onUpdateWindow = [&] {
      const std::string& text = Peer(run.h.dlg).m_progress.Text();
      if (Peer(run.h.dlg).m_bUpdating && !text.empty() && text.back() == '%') {
        t.pageEnd.push_back(run.h.bridge.WriteCalls());
      }
    };
    run.Select(run.files.Write("image.hex", TheBoxImage().Text()));
    run.h.window.whileModal = nullptr;
    run.h.window.onUpdateWindow = nullptr;
    t.total = run.h.bridge.WriteCalls();
    EXPECT_EQ(Peer(run.h.dlg).m_lastOutcome, UpdateOutcome::Succeeded);
    EXPECT_EQ(t.pageEnd.size(), std::size(kBoxPages));
    if (t.pageEnd.size() != std::size(kBoxPages)) return t;
    EXPECT_EQ(t.pageEnd[0], t.beforeUpdate + kWritesBeforePages + kWritesPerPage);
    for (std::size_t i = 1; i < t.pageEnd.size(); ++i) {
      EXPECT_EQ(t.pageEnd[i], t.pageEnd[i - 1] + kWritesPerPage);
    }
    EXPECT_EQ(t.total, t.pageEnd.back() + kWritesAfterPages);
    return t;
  }();
  return trace;
}

struct BoxStep {
  const char* name;
  std::uint32_t (*locate)(const BoxTrace&);
  const char* failure;  // nullptr: the step cannot fail the load
};

const BoxStep kBoxSteps[] = {
    {"set_flash_keys", [](const BoxTrace& t) { return t.beforeUpdate + 1; }, "Error setting Flash key codes"},
    {"select_signature_page", [](const BoxTrace& t) { return t.beforeUpdate + 2; },
     "Error erasing Validation Signature page"},
    {"erase_signature_page", [](const BoxTrace& t) { return t.beforeUpdate + 3; },
     "Error erasing Validation Signature page"},
    {"first_page_select", [](const BoxTrace& t) { return t.pageEnd[0] - 3; }, "Error Writing Page 10"},
    {"first_page_erase", [](const BoxTrace& t) { return t.pageEnd[0] - 2; }, "Error Writing Page 10"},
    {"first_page_lower_half", [](const BoxTrace& t) { return t.pageEnd[0] - 1; }, "Error Writing Page 10"},
    {"first_page_upper_half", [](const BoxTrace& t) { return t.pageEnd[0]; }, "Error Writing Page 10"},
    {"last_page_upper_half", [](const BoxTrace& t) { return t.pageEnd.back(); }, "Error Writing Page 29"},
    {"write_signature", [](const BoxTrace& t) { return t.total - 3; }, "Error writing Validation Signature"},
    {"read_back_signature", [](const BoxTrace& t) { return t.total - 2; }, "Validation Signature Mismatch"},
    {"clear_flash_keys", [](const BoxTrace& t) { return t.total - 1; }, "Error clearing Flash key codes"},
    // Its result is not looked at: the box has its image whatever happens to it.
    {"finish", [](const BoxTrace& t) { return t.total; }, nullptr},
};

std::optional<std::string> ExpectedBoxFailure(const BoxStep& step, SimFaultKind fault) {
  if (step.failure == nullptr || fault == SimFaultKind::RefuseOpen) return std::nullopt;
  // The get-info reply's first byte is the bootloader's tag, which nothing
  // reads; the signature behind it arrives intact.
  if (fault == SimFaultKind::CorruptReply && std::string_view(step.name) == "read_back_signature") {
    return std::nullopt;
  }
  // Every other fault costs a status byte, a check value or the signature
  // within the 100 ms wait, the late reply too.
  return step.failure;
}

class BoxFaultMatrix
    : public ::testing::TestWithParam<std::tuple<std::size_t, SimFaultKind>> {};

TEST_P(BoxFaultMatrix, EndsWithTheImageInFlashOrWithTheStepsFailure) {
  const BoxTrace& trace = TheBoxTrace();
  ASSERT_EQ(trace.pageEnd.size(), std::size(kBoxPages)) << "clean run not traced";
  const auto [stepIndex, fault] = GetParam();
  const BoxStep& step = kBoxSteps[stepIndex];
  const auto expected = ExpectedBoxFailure(step, fault);

  SimUpdateRun run(WithFault(fault, step.locate(trace)));
  ASSERT_TRUE(run.Find(IDC_PROGRAM_BOX, TARGET_BOX_BOOTLOADER));
  ASSERT_EQ(run.h.bridge.WriteCalls(), trace.beforeUpdate) << "the run before the update changed";
  run.Select(run.files.Write("image.hex", TheBoxImage().Text()));

  const auto messages = run.MessagesSinceSelect();
  const std::string& barText = Peer(run.h.dlg).m_progress.Text();
  if (!expected) {
    EXPECT_EQ(Peer(run.h.dlg).m_lastOutcome, UpdateOutcome::Succeeded);
    EXPECT_TRUE(messages.empty()) << messages.front();
    EXPECT_EQ(barText, kBoxSuccessText);
    FlashImage want = StartFlash();
    for (std::uint8_t p : kBoxPages) {
      const std::size_t at = std::size_t{p} * kPageSize;
      std::copy_n(TheBoxImage().Image().begin() + at, kPageSize, want.begin() + at);
    }
    sim::StoreSignature(want, 0x81, kValidationSignature);
    const FlashImage& flash = run.h.bridge.Box()->Bootloader().Flash();
    for (std::size_t p = 0; p < kPageCount; ++p) {
      const std::size_t at = p * kPageSize;
      EXPECT_TRUE(std::equal(flash.begin() + at, flash.begin() + at + kPageSize, want.begin() + at))
          << "page " << p;
    }
  } else {
    EXPECT_EQ(Peer(run.h.dlg).m_lastOutcome, UpdateOutcome::Failed);
    EXPECT_EQ(messages, (std::vector<std::string>{*expected, kBoxLoadFailed}));
    EXPECT_NE(barText, kBoxSuccessText);
  }
  // The next poll identifies the box afresh and shows its version again.
  EXPECT_EQ(Peer(run.h.dlg).m_nTarget, TARGET_NONE);
  EXPECT_EQ(Peer(run.h.dlg).m_bVersionShown, 0);
  run.ExpectIdleAgain(kPollAfterBoxUpdateMs);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, BoxFaultMatrix,
    ::testing::Combine(::testing::Range<std::size_t>(0, std::size(kBoxSteps)),
                       ::testing::ValuesIn(kAllFaults)),
    [](const auto& testCase) {
      return CaseName(kBoxSteps[std::get<0>(testCase.param)].name, std::get<1>(testCase.param));
    });

// ------------------------------------------------------- device loss ----
// The box pulled out mid-update and plugged in again: the update fails by
// name, and once the box is back the next update loads the whole image.

TEST(DeviceLoss, EscTransferCutOffThenReplugThenUpdateAgain) {
  const EscTrace& trace = TheEscTrace();
  ASSERT_EQ(trace.recordStart.size(), TheEscFile().recordLengths.size());
  SimUpdateRun run(WithFault(SimFaultKind::Replug, trace.recordStart[kEscRecords / 2]));
  ASSERT_TRUE(run.Find(IDC_ESC, TARGET_ESC));
  const std::string file = run.files.Write(kEscFileName, TheEscFile().text);
  run.Select(file);
  EXPECT_EQ(run.MessagesSinceSelect(),
            std::vector<std::string>{Peer(run.h.dlg).m_progress.Text() + kDataTransferError});
  run.ExpectIdleAgain(kPollAfterEscUpdateMs);

  ASSERT_TRUE(run.h.window.RunUntil([&] { return Peer(run.h.dlg).m_bUsbConnected == 1; }, 10000));
  // The ESC waits in its bootloader, where only REPAIR MODE's poll finds it.
  // It was cut off just after a record's start byte and reads the poll's
  // bootloader requests as that record's bytes until the record is complete
  // (its first byte, 0xD6, announces 214 data bytes): some hundreds of polls.
  run.h.window.PostCommand(IDC_REPAIR_MODE);
  ASSERT_TRUE(run.h.WaitForTarget(TARGET_ESC, 1'000'000));
  run.Select(file);
  EXPECT_TRUE(run.MessagesSinceSelect().empty());
  EXPECT_EQ(Peer(run.h.dlg).m_lastOutcome, UpdateOutcome::Succeeded);
  EXPECT_EQ(run.h.bridge.Box()->Esc().Image(), TheEscFile().image);
}

TEST(DeviceLoss, BoxProgrammingCutOffThenReplugThenUpdateAgain) {
  const BoxTrace& trace = TheBoxTrace();
  ASSERT_EQ(trace.pageEnd.size(), std::size(kBoxPages));
  // Page 11's lower half: the signature page is already erased.
  SimUpdateRun run(WithFault(SimFaultKind::Replug, trace.pageEnd[1] - 1));
  ASSERT_TRUE(run.Find(IDC_PROGRAM_BOX, TARGET_BOX_BOOTLOADER));
  const std::string file = run.files.Write("image.hex", TheBoxImage().Text());
  run.Select(file);
  EXPECT_EQ(run.MessagesSinceSelect(),
            (std::vector<std::string>{"Error Writing Page 11", kBoxLoadFailed}));
  run.ExpectIdleAgain(kPollAfterBoxUpdateMs);

  // Without its signature the box comes back in its bootloader.
  ASSERT_TRUE(run.h.window.RunUntil([&] { return Peer(run.h.dlg).m_bUsbConnected == 1; }, 10000));
  ASSERT_TRUE(run.h.WaitForTarget(TARGET_BOX_BOOTLOADER));
  EXPECT_FALSE(run.h.bridge.Box()->Bootloader().SignatureValid());
  run.Select(file);
  EXPECT_TRUE(run.MessagesSinceSelect().empty());
  EXPECT_EQ(Peer(run.h.dlg).m_lastOutcome, UpdateOutcome::Succeeded);
  const FlashImage& flash = run.h.bridge.Box()->Bootloader().Flash();
  for (std::uint8_t p : kBoxPages) {
    const std::size_t at = std::size_t{p} * kPageSize;
    // The last page's signature bytes are the box's own, not the image's.
    const std::size_t n = p == 29 ? kPageSize - 2 : kPageSize;
    EXPECT_TRUE(std::equal(flash.begin() + at, flash.begin() + at + n, TheBoxImage().Image().begin() + at))
        << "page " << int{p};
  }
  EXPECT_TRUE(run.h.bridge.Box()->Bootloader().SignatureValid());
}

}  // namespace
}  // namespace stelvane::testing
