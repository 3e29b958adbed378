// The box update procedure, from SELECT to its ending, on a scripted
// bootloader.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "port/Controls.h"
#include "box_update/ValidationSignature.h"
#include "tests/support/DialogHarness.h"
#include "tests/support/HexBuilder.h"
#include "tests/support/ScriptedBootloader.h"
#include "tests/support/DialogPeer.h"

namespace stelvane::testing {
namespace {

using Fault = ScriptedBootloader::Fault;
using Writes = std::vector<std::vector<std::uint8_t>>;

// Shown as the second message when a load breaks off, after the one that names the failed step. A
// refused image gets only its own message, without this one.
constexpr char kFailed[] = "Failed to Load Image Properly\nPlease Check Settings and Try Again";
constexpr char kSucceeded[] = "Successfully Loaded Image";
// Asked when the image's version bytes are 0xFF and 0xFF, even if the box has no version either.
// It takes the place of the downgrade question, so at most one question appears.
constexpr char kNoVersionQuestion[] =
    "It appears that the hex file you are trying to download does not have a valid version "
    "number.\nAre you sure you want to proceed?";
// Must differ from 0xFF, the value of erased flash: otherwise PageUntouched() could not tell a
// page that was erased and never written from one left alone.
constexpr std::uint8_t kOldFirmware = 0x5A;
// Lies inside the image's range of 10 to 29, so a loader that ran through the range without
// looking for used pages would erase or write it and be caught.
constexpr std::uint8_t kGapPage = 20;

// `from` is the version in the box and `to` the one in the image, both as plain decimals: minor 10
// reads "1.10". The text must match the dialog's to the letter.
std::string DowngradeQuestion(const std::string& from, const std::string& to) {
  return "It appears that you are trying to update a newer version of the firmware with an older "
         "version.\nAre you sure you want to replace device firmware version " +
         from + " with " + to + "?";
}

// An image for chip 0x81 reaching 0x3BFF, with page 20 left out.
HexBuilder Image81(std::uint8_t major = 1, std::uint8_t minor = 2, std::uint8_t code = 0x81) {
  HexBuilder hex;
  // Page 29 is the last one: with 512-byte pages it ends just below 30 * 512 = 0x3C00.
  for (std::uint8_t p = 10; p <= 29; ++p) {
    if (p != kGapPage) hex.FillPage(p);
  }
  // Comes after the fill, since the information block lies in the last page, which the loop has
  // just filled.
  hex.SetInfo(29, code, major, minor);
  // The last two bytes of page 29, 0x3BFE and 0x3BFF, stay erased because the signature has its
  // place there. The scripted box keeps its signature in a field of its own, so page 29 can later
  // be compared with the image as a whole.
  const std::array<std::uint8_t, 2> tail = {0xFF, 0xFF};
  hex.Put(0x3BFE, tail);
  return hex;
}

// A box in its bootloader as the poll leaves it, and the user at SELECT.
struct BoxRig {
  // The box gets its flash, version and device code before Init() and before any identification,
  // which would otherwise report other values.
  explicit BoxRig(std::uint8_t major = 1, std::uint8_t minor = 1, std::uint8_t code = 0x81) {
    box.flash.fill(kOldFirmware);
    box.versionMajor = major;
    box.versionMinor = minor;
    box.deviceCode = code;
    h.Init();
    // Records the text as it is at the moment of each repaint, so barTexts shows the order the
    // user sees. The callback holds `this`, so a rig must stay where it was built and not be
    // copied or moved.
    h.window.onUpdateWindow = [this] { barTexts.push_back(Peer(h.dlg).m_progress.Text()); };
  }

  // Does the poll's part by direct call, without the timer. A failing ASSERT_TRUE leaves only this
  // function: the calling test goes on, with no target set.
  void Identify() {
    ASSERT_TRUE(h.dlg.IdentifyBootloader());
    Peer(h.dlg).m_nTarget = TARGET_BOX_BOOTLOADER;
    // Drops the identification's traffic, so that Writes() begins with the first command of the
    // update itself.
    h.bridge.calls.clear();
  }

  // SELECT on an already identified box.
  void Press(const std::string& path) {
    // The answer has to be queued before OnSelect(), which asks for the file and runs the whole
    // update before it returns. With nothing queued the file dialog counts as cancelled.
    h.window.fileAnswers.push_back(path);
    h.dlg.OnSelect();
  }
  void Press(const HexBuilder& hex) { Press(files.Write("image.hex", hex.Text())); }
  // Identify() and Press() in one step. A test that installs a fault calls the two apart, so that
  // the hook sees the load and not the identification.
  void Select(const std::string& path) {
    Identify();
    Press(path);
  }
  void Select(const HexBuilder& hex) {
    Identify();
    Press(hex);
  }

  // Whatever the ending, the user gets the controls and the poll back, and
  // the next poll identifies the box afresh.
  void ExpectHandedBack() {
    for (int id : {IDC_SELECT, IDC_PROGRAM_BOX, IDC_ESC, IDC_REPAIR_MODE}) {
      EXPECT_TRUE(h.window.Control(id).enabled) << id;
    }
    EXPECT_TRUE(h.window.TimerRunning(kPollTimerId));
    EXPECT_EQ(h.window.TimerPeriod(kPollTimerId), 1000u);
    EXPECT_EQ(Peer(h.dlg).m_bVersionShown, 0);
    // Identify() had set the box bootloader as target, so this value shows that the ending reset
    // it.
    EXPECT_EQ(Peer(h.dlg).m_nTarget, TARGET_NONE);
    EXPECT_EQ(h.bridge.LockViolations(), 0);
  }

  // Compares the page byte for byte at the same offset in both images; page 29 starts at 29 * 512
  // = 0x3A00.
  bool PageHolds(std::uint8_t page, const FlashImage& image) const {
    const std::size_t at = std::size_t{page} * kPageSize;
    return std::equal(image.begin() + at, image.begin() + at + kPageSize, box.flash.begin() + at);
  }
  bool PageUntouched(std::uint8_t page) const {
    const auto at = box.flash.begin() + std::size_t{page} * kPageSize;
    return std::all_of(at, at + kPageSize, [](std::uint8_t b) { return b == kOldFirmware; });
  }

  DialogHarness h;
  // Declared after h because it is built on h.bridge, and members are initialised in the order of
  // their declaration.
  ScriptedBootloader box{h.bridge};
  TempDir files;
  std::vector<std::string> barTexts;  // the bar's text at each repaint
};

TEST(BoxUpdate, LoadsEveryUsedPageWithProgressAndVerifiesTheSignature) {
  // The box holds no valid firmware (an earlier load was interrupted): the
  // identification saw no signature, yet a good load must pass its check.
  BoxRig rig;
  // Set before Identify(), which reads it: the update then starts with 0xFFFF as the known
  // signature and can pass only by reading the box again.
  rig.box.signature = 0xFFFF;
  rig.Identify();
  int busyChecks = 0;
  // The hook serves as an observer here: it runs at each command and returns Fault::None, so the
  // load goes on undisturbed.
  rig.box.fault = [&](const std::vector<std::uint8_t>&, int) {
    // While the box is in the middle of a load, the poll and the controls rest.
    EXPECT_FALSE(rig.h.window.TimerRunning(kPollTimerId));
    EXPECT_FALSE(rig.h.window.Control(IDC_SELECT).enabled);
    ++busyChecks;
    return Fault::None;
  };
  const HexBuilder hex = Image81();
  rig.Press(hex);

  EXPECT_TRUE(rig.h.MessageTexts().empty());
  EXPECT_EQ(Peer(rig.h.dlg).m_lastOutcome, UpdateOutcome::Succeeded);
  ASSERT_EQ(rig.h.window.FileDialogs().size(), 1u);
  EXPECT_EQ(rig.h.window.FileDialogs()[0].defaultExt, "hex");
  EXPECT_EQ(rig.h.window.FileDialogs()[0].filter, "Hex Files (*.hex)|*.hex|All Files (*.*)|*.*|");

  std::vector<int> usedPages;
  for (int p = 10; p <= 29; ++p) {
    if (p != kGapPage) usedPages.push_back(p);
  }
  // Compares the order too: ascending, each page once. Page 29 is in the list although its erase
  // already came at the start.
  EXPECT_EQ(rig.box.pagesWritten, usedPages);
  // Runs over the whole flash, so a stray write below page 10, above page 29 or to the gap page
  // shows up as well.
  for (std::uint8_t p = 0; p < kPageCount; ++p) {
    if (p >= 10 && p <= 29 && p != kGapPage) {
      EXPECT_TRUE(rig.PageHolds(p, hex.Image())) << "page " << int(p);
    } else {
      EXPECT_TRUE(rig.PageUntouched(p)) << "page " << int(p);
    }
  }

  // Keys, signature page erase, pages..., signature, fresh get-info, keys
  // cleared, finish.
  const Writes w = rig.h.bridge.Writes();
  // Guards the iterators below, which take three commands from the front and four from the back.
  ASSERT_GE(w.size(), 7u);
  // The signature page goes first: a load that is cut off later leaves a box without a valid
  // signature, which stays in its bootloader and can be loaded again.
  EXPECT_EQ(Writes(w.begin(), w.begin() + 3),
            (Writes{Bytes({0x06, 0xA5, 0xF1}), Bytes({0x01, 29}), Bytes({0x02})}));
  // The signature is sent low byte first, and only after all pages. The get-info that follows
  // reads it back from the box before the keys are cleared.
  EXPECT_EQ(Writes(w.end() - 4, w.end()),
            (Writes{Bytes({0x07, kValidationSignature & 0xFF, kValidationSignature >> 8}),
                    Bytes({0x00}), Bytes({0x06, 0x00, 0x00}), Bytes({0x05})}));
  EXPECT_EQ(rig.box.keys[0], 0);
  EXPECT_EQ(rig.box.signature, kValidationSignature);
  // One check for each command sent, so the poll and SELECT were off from the key codes up to and
  // including the finish.
  EXPECT_EQ(busyChecks, static_cast<int>(w.size()));

  // "" from SELECT, then one repaint per page, then the success text at once.
  std::vector<std::string> expected = {""};
  // The percentage is the page number over the last page, not a share of the pages done: page 10
  // gives 1000 / 29 = 34, page 19 gives 65 and page 29 gives 100. The bar therefore starts at 34%.
  for (int p : usedPages) expected.push_back(std::to_string(p * 100 / 29) + "%");
  expected.push_back(kSucceeded);
  EXPECT_EQ(rig.barTexts, expected);
  // Pins one value as a literal, since the loop above computes its expectations by formula.
  EXPECT_EQ(expected[1], "34%");
  EXPECT_EQ(Peer(rig.h.dlg).m_progress.Pos(), 100);
  // One pump per written page is what lets a close request be noticed in the middle of a load.
  EXPECT_EQ(rig.h.window.Pumps(), static_cast<int>(usedPages.size()));
  rig.ExpectHandedBack();
}

TEST(BoxUpdate, CloseDuringTheLoadWaitsForTheEndingAndSaysSo) {
  BoxRig rig;
  rig.Identify();
  bool destroyedWhileTalking = false;
  bool closed = false;
  rig.box.fault = [&](const std::vector<std::uint8_t>& command, int) {
    // Gathered over all commands with |=, so a window destroyed before any later command, the
    // finish included, is remembered.
    destroyedWhileTalking |= rig.h.window.Destroyed();
    // The user closes the window while the second page is written.
    if (!closed && command[0] == kBlWriteHalfPage && rig.box.pagesWritten.size() == 1) {
      // A page is written in two halves, and the count of finished pages is still 1 at the second
      // one; the flag keeps the request from being posted twice.
      closed = true;
      rig.h.window.PostCancel();
    }
    return Fault::None;
  };
  rig.Press(Image81());

  EXPECT_FALSE(destroyedWhileTalking);
  EXPECT_TRUE(rig.h.window.Destroyed());
  EXPECT_EQ(Peer(rig.h.dlg).m_lastOutcome, UpdateOutcome::Succeeded);
  EXPECT_EQ(rig.box.finishes, 1);
  // "" from SELECT and the first page as usual; from the second page on the
  // bar says that the window waits for the ending.
  std::vector<std::string> expected = {"", "34%"};
  // The request comes while page 11 is being written and already shows in that page's own text,
  // "37% - closing when the update has ended".
  for (int p = 11; p <= 29; ++p) {
    if (p != kGapPage) expected.push_back(std::to_string(p * 100 / 29) + "% - closing when the update has ended");
  }
  expected.push_back(kSucceeded);
  EXPECT_EQ(rig.barTexts, expected);
}

TEST(BoxUpdate, VersionQuestions) {
  struct Case {
    std::uint8_t boxMajor, boxMinor, imageMajor, imageMinor;
    std::optional<std::string> question;
  };
  // The row 2.0 against 1.10 needs the major number compared first, as the minor alone would make
  // the image newer. A box at 0xFF.0xFF has no version: taken as a number it would be newer than
  // 1.2, yet no question is asked.
  const Case cases[] = {
      {1, 1, 1, 2, std::nullopt},
      {1, 2, 1, 2, std::nullopt},
      {1, 3, 1, 2, DowngradeQuestion("1.3", "1.2")},
      {2, 0, 1, 10, DowngradeQuestion("2.0", "1.10")},
      {0xFF, 0xFF, 1, 2, std::nullopt},
      {1, 1, 0xFF, 0xFF, kNoVersionQuestion},
      {0xFF, 0xFF, 0xFF, 0xFF, kNoVersionQuestion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.boxMajor) + "." + std::to_string(c.boxMinor) + " <- " +
                 std::to_string(c.imageMajor) + "." + std::to_string(c.imageMinor));
    BoxRig rig(c.boxMajor, c.boxMinor);
    // Yes to whatever is asked, so that each row, with or without a question, runs on to a
    // finished load.
    rig.h.window.defaultAnswer = MbResult::Yes;
    rig.Select(Image81(c.imageMajor, c.imageMinor));
    const auto& messages = rig.h.window.Messages();
    if (c.question) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].text, *c.question);
      EXPECT_EQ(messages[0].buttons, MbButtons::YesNo);
      EXPECT_EQ(messages[0].caption, kTestAppName);
    } else {
      EXPECT_TRUE(messages.empty());
    }
    EXPECT_EQ(Peer(rig.h.dlg).m_lastOutcome, UpdateOutcome::Succeeded);
  }
}

TEST(BoxUpdate, NoToAQuestionWritesNothingButStillFinishes) {
  // The box's major is 1 in both rows: 1.3 against image 1.2 brings the downgrade question, 1.1
  // against an image without a version the other one.
  for (auto [boxMinor, imageMajor, imageMinor] :
       {std::tuple<int, int, int>{3, 1, 2}, {1, 0xFF, 0xFF}}) {
    BoxRig rig(1, static_cast<std::uint8_t>(boxMinor));
    rig.h.window.defaultAnswer = MbResult::No;
    rig.Select(Image81(static_cast<std::uint8_t>(imageMajor), static_cast<std::uint8_t>(imageMinor)));
    EXPECT_EQ(rig.h.window.Messages().size(), 1u);
    // The finish command alone: no key codes are set and no page is erased before the user has
    // agreed.
    EXPECT_EQ(rig.h.bridge.Writes(), (Writes{Bytes({0x05})}));
    EXPECT_EQ(Peer(rig.h.dlg).m_lastOutcome, UpdateOutcome::Declined);
    rig.ExpectHandedBack();
  }
}

TEST(BoxUpdate, RefusedImagesSendNothing) {
  TempDir dir;
#ifndef _WIN32  // no named pipes in the file system there
  // Opening a pipe that has no writer blocks a plain read, so a loader that did not refuse it
  // beforehand would hang here.
  const std::string fifo = (dir.Path() / "pipe.hex").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
#endif
  HexBuilder page28;
  page28.FillPage(10);
  page28.FillPage(28);
  page28.SetInfo(28, 0x81, 1, 2);
  HexBuilder chip83;
  chip83.FillPage(10);
  chip83.SetInfo(62, 0x83, 1, 2);
  std::string lfOnly = Image81().Text();
  // Erases the carriage return of each pair and keeps the line feed, until no pair is left.
  for (std::size_t at; (at = lfOnly.find("\r\n")) != std::string::npos;) lfOnly.erase(at, 1);

  const std::string readError = "Error Getting Data From Hex File";
  const struct {
    std::string name;
    std::string path;
    std::string message;
  } cases[] = {
      {"missing file", (dir.Path() / "missing.hex").string(), readError},
#ifndef _WIN32
      {"pipe", fifo, readError},
#endif
      {"folder", dir.Path().string(), readError},
      {"line feeds only", dir.Write("lf.hex", lfOnly), readError},
      {"last page 28", dir.Write("p28.hex", page28.Text()),
       "The device specified by this hex file is not supported by this bootloader!"},
      {"unknown code", dir.Write("x90.hex", Image81(1, 2, 0x90).Text()),
       "The selected hex file has a device code that is not recognized by this bootloader "
       "software!"},
      {"other chip", dir.Write("x83.hex", chip83.Text()),
       "The device code in the hex file does not match the selected device!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BoxRig rig;
    rig.Select(c.path);
    EXPECT_EQ(rig.h.MessageTexts(), std::vector<std::string>{c.message});
    // Not even the finish command goes out, unlike after a No to a question.
    EXPECT_TRUE(rig.h.bridge.Writes().empty());
    EXPECT_EQ(Peer(rig.h.dlg).m_lastOutcome, UpdateOutcome::Failed);
    rig.ExpectHandedBack();
  }
}

TEST(BoxUpdate, ImageBeyondTheChipItNamesIsRefusedBeforeTheBoxIsTouched) {
  // The image ends in page 62, but its information block there names chip
  // 0x81, whose application ends at page 29: loading it would drop pages 30
  // to 62 and leave page 29 without the information block.
  HexBuilder hex;
  for (std::uint8_t p = 10; p <= 62; ++p) hex.FillPage(p);
  // Code 0x81 matches the box and page 62 is where an image for chip 0x83 ends, so only comparing
  // the end with the named chip's own last page can refuse this file.
  hex.SetInfo(62, 0x81, 1, 2);
  BoxRig rig;
  rig.Select(hex);

  EXPECT_EQ(rig.h.MessageTexts(),
            std::vector<std::string>{"The hex file's data end at page 62, but the device it names "
                                     "(C8051F320/1 with 16k Flash) ends at page 29!"});
  EXPECT_EQ(Peer(rig.h.dlg).m_lastOutcome, UpdateOutcome::Failed);
  EXPECT_TRUE(rig.h.bridge.Writes().empty());
  EXPECT_TRUE(rig.box.pagesWritten.empty());
  rig.ExpectHandedBack();
}

TEST(BoxUpdate, EachFailureIsNamedThenReportedAndTheBarKeepsItsPercent) {
  using Command = std::vector<std::uint8_t>;
  struct Case {
    std::string message;
    std::function<Fault(const Command&, int, const ScriptedBootloader&)> fault;
    int pos;
  };
  // Matches a command by its first bytes. The size is tested first, so that std::equal does not
  // read past a shorter command. Three bytes are needed to tell setting the keys (06 A5 F1) from
  // clearing them (06 00 00).
  auto on = [](std::vector<std::uint8_t> prefix, Fault f) {
    return [prefix, f](const Command& c, int, const ScriptedBootloader&) {
      return c.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), c.begin()) ? f : Fault::None;
    };
  };
  // A negative `half` matches the command whatever follows it and skips c[1], which the one-byte
  // erase command does not have.
  auto onPage15 = [](std::uint8_t command, int half, Fault f) {
    return [=](const Command& c, int page, const ScriptedBootloader&) {
      return c[0] == command && page == 15 && (half < 0 || c[1] == half) ? f : Fault::None;
    };
  };
  // 1400 / 29 = 48: the bar moves only once a page has passed, so a fault on page 15 leaves it at
  // page 14's value.
  const int at14 = 14 * 100 / 29;  // the last page that passed
  // The erase case picks page 29 while pagesWritten is still empty, which is the signature page
  // erase ahead of the first page. Faults after the last page leave the bar at 100.
  const Case cases[] = {
      {"Error setting Flash key codes", on({0x06, 0xA5, 0xF1}, Fault::BadStatus), 0},
      {"Error setting Flash key codes", on({0x06, 0xA5, 0xF1}, Fault::Silent), 0},
      {"Error erasing Validation Signature page",
       [](const Command& c, int page, const ScriptedBootloader& b) {
         return c[0] == 0x02 && page == 29 && b.pagesWritten.empty() ? Fault::BadStatus : Fault::None;
       },
       0},
      {"Error Writing Page 15", onPage15(0x02, -1, Fault::BadStatus), at14},
      {"Error Writing Page 15", onPage15(0x03, 0, Fault::BadStatus), at14},
      {"Error Writing Page 15", onPage15(0x03, 1, Fault::Silent), at14},
      {"Error Writing Page 15", onPage15(0x03, 1, Fault::NoCheckValue), at14},
      {"CRC Mismatch on Page 15", onPage15(0x03, 1, Fault::WrongCheckValue), at14},
      {"Error writing Validation Signature", on({0x07}, Fault::BadStatus), 100},
      {"Error writing Validation Signature", on({0x07}, Fault::Silent), 100},
      {"Validation Signature Mismatch", on({0x00}, Fault::ShortInfo), 100},
      {"Validation Signature Mismatch", on({0x00}, Fault::Silent), 100},
      {"Error clearing Flash key codes", on({0x06, 0x00, 0x00}, Fault::BadStatus), 100},
      {"Error clearing Flash key codes", on({0x06, 0x00, 0x00}, Fault::Silent), 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    BoxRig rig;
    rig.Identify();  // the identification itself runs without faults
    rig.box.fault = [&](const Command& cmd, int page) { return c.fault(cmd, page, rig.box); };
    rig.Press(Image81());

    EXPECT_EQ(rig.h.MessageTexts(), (std::vector<std::string>{c.message, kFailed}));
    // The finish command ends a failed load too, even when clearing the keys was what failed.
    EXPECT_EQ(rig.h.bridge.Writes().back(), Bytes({0x05}));
    EXPECT_EQ(Peer(rig.h.dlg).m_progress.Pos(), c.pos);
    EXPECT_EQ(Peer(rig.h.dlg).m_progress.Text(), c.pos == 0 ? "" : std::to_string(c.pos) + "%");
    EXPECT_EQ(Peer(rig.h.dlg).m_lastOutcome, UpdateOutcome::Failed);
    rig.ExpectHandedBack();
  }
}

TEST(BoxUpdate, SignatureIsCheckedAsTheBoxHoldsItAfterTheLoad) {
  // The identification saw a valid signature, but the box did not keep the
  // one just written: the stale value must not pass.
  BoxRig rig;
  rig.box.signature = kValidationSignature;
  rig.Identify();
  rig.box.fault = [&](const std::vector<std::uint8_t>& c, int) {
    // The hook runs before the box answers, so the get-info after the load already reports 0x1234.
    // Identify() was over before the hook was installed and saw the valid value.
    if (c[0] == 0x00) rig.box.signature = 0x1234;
    return Fault::None;
  };
  rig.Press(Image81());
  EXPECT_EQ(rig.h.MessageTexts(), (std::vector<std::string>{"Validation Signature Mismatch", kFailed}));
}

TEST(BoxUpdate, CancelChangesNothing) {
  BoxRig rig;
  rig.Identify();
  // Marks that a disable-and-enable or a timer restart would wipe out.
  rig.h.window.EnableControl(IDC_REPAIR_MODE, false);
  // Any period other than the 1000 that a finished update sets would do: a restarted timer would
  // show 1000 instead.
  rig.h.window.SetTimer(kPollTimerId, 777);
  const FlashImage before = rig.box.flash;
  rig.h.dlg.OnSelect();  // no file answer: the dialog is cancelled

  EXPECT_EQ(rig.h.window.FileDialogs().size(), 1u);
  EXPECT_TRUE(rig.h.MessageTexts().empty());
  EXPECT_TRUE(rig.h.bridge.Writes().empty());
  EXPECT_FALSE(rig.h.window.Control(IDC_REPAIR_MODE).enabled);
  EXPECT_TRUE(rig.h.window.Control(IDC_SELECT).enabled);
  EXPECT_EQ(rig.h.window.TimerPeriod(kPollTimerId), 777u);
  EXPECT_EQ(rig.box.flash, before);
  EXPECT_EQ(Peer(rig.h.dlg).m_lastOutcome, UpdateOutcome::Cancelled);
}

}  // namespace
}  // namespace stelvane::testing
