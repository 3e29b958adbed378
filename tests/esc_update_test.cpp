// The ESC update as SELECT runs it: file choice, refusals, bootloader entry,
// transfer and every way it ends.
#include <sys/stat.h>

#include <filesystem>

#include "tests/esc_update_fixture.h"
#include "tests/support/DialogPeer.h"

namespace stelvane::testing {
namespace {

// Compared character for character with the bar's text, so the spelling here must stay exactly as
// the dialog writes it.
constexpr char kSuccessText[] = "Update Successfull!";

// Four records of 50 bytes: 200 bytes in all.
std::vector<std::string> Lines200() {
  // 49 data bytes and the start byte 0x3A make 50, so each record is exactly a quarter of the file
  // and the tests below can name percentages and byte counts outright.
  std::vector<std::string> lines;
  for (int i = 0; i < 4; ++i) lines.push_back(Line(DataBytes(49, static_cast<std::uint8_t>(i))));
  return lines;
}

TEST_F(EscUpdateTest, SendsEveryRecordByteByByteAndEndsWithSuccess) {
  // CR LF and LF line ends, an empty line, a start character other than ':',
  // a lone last character, and a last line without a line end.
  const ByteVec tail = DataBytes(16, 0xF0);
  const std::string path =
      h.exeDir.Write("C4610100.vx", ":0A1B\r\n#0A1B7\n\r\n:\n" + Line(tail));
  // Line by line: ":0A1B" gives 3A 0A 1B; "#0A1B7" gives the same, as the first character is sent
  // as 3A whatever it is and the unpaired 7 is dropped; the empty line gives no byte; the lone ":"
  // gives just 3A.
  ByteVec expected = {0x3A, 0x0A, 0x1B, 0x3A, 0x0A, 0x1B, 0x3A};
  const ByteVec last = Record(tail);
  expected.insert(expected.end(), last.begin(), last.end());

  bool enabledDuringTransfer = false;
  // The bootloader entry writes bytes too, so the check starts only once the write count has
  // passed entryWrites. The |= keeps a single enabled control at a single write from being
  // forgotten by later writes.
  extraOnWrite = [&](FakeBridge&, const ByteVec&) {
    if (entered && static_cast<int>(h.bridge.Writes().size()) > entryWrites) {
      for (int id : {IDC_SELECT, IDC_PROGRAM_BOX, IDC_ESC, IDC_REPAIR_MODE}) {
        enabledDuringTransfer |= h.window.Control(id).enabled;
      }
    }
  };
  // Notes the bar's text at each repaint request. A success text set after the last request would
  // be in the bar but not drawn, which looking at the bar's text alone could not show.
  std::vector<std::string> barTextAtRepaint;
  h.window.onInvalidate = [&](int id) {
    if (id == IDC_PROGRESS) barTextAtRepaint.push_back(Peer(h.dlg).m_progress.Text());
  };

  Select(path);

  ASSERT_EQ(h.window.FileDialogs().size(), 1u);
  EXPECT_EQ(h.window.FileDialogs()[0].defaultExt, "vx");
  EXPECT_EQ(h.window.FileDialogs()[0].filter, "Update Files (*.vx)|*.vx|All Files (*.*)|*.*|");
  const auto writes = h.bridge.Writes();
  // Stops the test here when writes are missing, since the next three lines index them.
  ASSERT_GE(writes.size(), 3u);
  EXPECT_EQ(writes[0], Bytes({0xD6}));
  EXPECT_EQ(writes[1], Bytes({0x39}));
  EXPECT_EQ(writes[2], Bytes({0x31}));
  EXPECT_EQ(RecordBytesWritten(), expected);
  EXPECT_FALSE(enabledDuringTransfer);
  // One percentage and one serviced window message per line, the empty one too.
  EXPECT_EQ(shownTexts.size(), 5u);
  EXPECT_EQ(h.window.Pumps(), 5);

  EXPECT_TRUE(Peer(h.dlg).m_progress.Text() == kSuccessText);
  ASSERT_FALSE(barTextAtRepaint.empty());
  EXPECT_EQ(barTextAtRepaint.back(), kSuccessText);
  EXPECT_TRUE(h.window.Messages().empty());
  EXPECT_EQ(Peer(h.dlg).m_lastOutcome, UpdateOutcome::Succeeded);
  // With the last record acknowledged the ESC stays the target. An unanswered last record resets
  // it to TARGET_NONE even when the update counts as a success.
  EXPECT_EQ(Peer(h.dlg).m_nTarget, TARGET_ESC);
  EXPECT_EQ(Peer(h.dlg).m_bVersionShown, 0);
  EXPECT_EQ(h.window.TimerPeriod(kPollTimerId), 500u);
  ExpectControlsEnabled(true);
  EXPECT_EQ(h.bridge.LockViolations(), 0);
}

TEST_F(EscUpdateTest, ShowsThePercentageOfTheBytesAcknowledgedBeforeEachRecord) {
  Select(WriteFile("C4610100.vx", Lines200()));
  // The figures follow from sent * 100 / total + 1 in whole numbers, with sent counted before the
  // record goes out: 0 of 200 gives 1, 50 gives 26, 100 gives 51 and 150 gives 76.
  EXPECT_EQ(shownTexts, (std::vector<std::string>{"1%", "26%", "51%", "76%"}));
  EXPECT_EQ(shownPositions, (std::vector<std::int32_t>{1, 26, 51, 76}));
  EXPECT_EQ(RecordBytesWritten().size(), 200u);
  EXPECT_EQ(Peer(h.dlg).m_lastOutcome, UpdateOutcome::Succeeded);
}

// One way for an update to break off once it has begun. inject runs on a fresh rig before SELECT,
// so it either arms a fault at once or ties it to a later write. It is a std::function because
// some cases capture the file name.
struct FailureCase {
  const char* name;
  std::function<void(EscRig&)> inject;
  std::string text;
};

TEST_F(EscUpdateTest, EachFailureEndsWithItsMessageAndHandsTheEscBackToThePoll) {
  const std::string pathName = "C4610100.vx";
  const FailureCase cases[] = {
      {"D6 not written", [](EscRig& t) { t.h.bridge.FailNext(FakeBridge::Op::Write); },
       "Update Error: TX=CMD_BOOTLOADER, TX Timeover!"},
      {"no D7", [](EscRig& t) { t.h.bridge.FailNext(FakeBridge::Op::Read, 11); },
       "Update Error: TX=CMD_BOOTLOADER, RX Error!"},
      {"39 not written",
       [](EscRig& t) {
         // Armed only once 0xD6 has gone out; armed any earlier, the fault would hit 0xD6 itself
         // and repeat the first case.
         t.AfterFirstWrite(0xD6, [&t] { t.h.bridge.FailNext(FakeBridge::Op::Write); });
       },
       "Update Error: TX=0x39, RX Error!"},
      {"no 61",
       [](EscRig& t) {
         // Here 0x39 is written and its answer is lost. The message is the same as for a failed
         // write of 0x39, unlike the 0xD6 step, which has a text for each.
         t.AfterFirstWrite(0x39, [&t] { t.h.bridge.FailNext(FakeBridge::Op::Read, 11); });
       },
       "Update Error: TX=0x39, RX Error!"},
      {"31 not written",
       [](EscRig& t) {
         // Only writes are made to fail, so the answer to 0x39 still arrives and the next write,
         // 0x31, is the one hit.
         t.AfterFirstWrite(0x39, [&t] { t.h.bridge.FailNext(FakeBridge::Op::Write); });
       },
       "Update Error: TX=0x31, TX Timeover!"},
      {"no 01 after 31",
       [](EscRig& t) {
         t.AfterFirstWrite(0x31, [&t] { t.h.bridge.FailNext(FakeBridge::Op::Read, 3); });
       },
       "Update Error: TX=0x31, TX Timeover!"},
      {"record byte not written",
       [](EscRig& t) {
         // A record byte whose write fails is written again, so one failure would not end the
         // update; hence the 3. The first record is on its way, which puts its 1% before the
         // message.
         t.AfterFirstWrite(0x31, [&t] { t.h.bridge.FailNext(FakeBridge::Op::Write, 3); });
       },
       "1% Update Error: Data transfer error!"},
      {"record not acknowledged", [](EscRig& t) { t.unanswered = {1}; },
       "26% Update Error: Data receive error!"},
      {"file shrank between the passes",
       [pathName](EscRig& t) {
         // By the time 0x31 is written the first pass has counted 200 bytes, and the second has
         // yet to read the file. It then finds three records, 150 bytes, and the totals disagree.
         t.AfterFirstWrite(0x31, [&t, pathName] {
           auto lines = Lines200();
           lines.pop_back();
           t.WriteFile(pathName, lines);
         });
       },
       "Update Error: transfer bytes numb er error!"},
      {"file grew between the passes",
       [pathName](EscRig& t) {
         // The opposite mismatch: 9 data bytes and a start byte make 210 against the 200 counted.
         t.AfterFirstWrite(0x31, [&t, pathName] {
           auto lines = Lines200();
           lines.push_back(Line(DataBytes(9)));
           t.WriteFile(pathName, lines);
         });
       },
       "Update Error: transfer bytes numb er error!"},
      {"digit fault appeared between the passes",
       [pathName](EscRig& t) {
         t.AfterFirstWrite(0x31, [&t, pathName] {
           auto lines = Lines200();
           // Index 0 is the start character, so index 7 is the first digit of the fourth pair.
           // lines[1] is the file's second line, and the message counts from 1.
           lines[1][7] = 'g';
           t.WriteFile(pathName, lines);
         });
       },
       "Read File Error!\nLine 2 holds a character that is not a hexadecimal digit."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case, because armed faults, recorded messages and the dialog's target
    // would carry over into the next one.
    EscRig t;
    c.inject(t);
    t.Select(t.WriteFile(pathName, Lines200()));

    ASSERT_EQ(t.h.window.Messages().size(), 1u);
    const auto& m = t.h.window.Messages()[0];
    EXPECT_EQ(m.text, c.text);
    EXPECT_EQ(m.icon, MbIcon::None);
    EXPECT_EQ(m.caption, kTestAppName);
    t.ExpectControlsEnabled(true);
    // A failed update may leave the ESC in its bootloader, so the old target no longer holds and
    // the poll has to identify it again.
    EXPECT_EQ(Peer(t.h.dlg).m_nTarget, TARGET_NONE);
    EXPECT_EQ(Peer(t.h.dlg).m_bVersionShown, 0);
    EXPECT_TRUE(t.h.window.TimerRunning(kPollTimerId));
    EXPECT_EQ(t.h.window.TimerPeriod(kPollTimerId), 500u);
    EXPECT_EQ(Peer(t.h.dlg).m_lastOutcome, UpdateOutcome::Failed);
    EXPECT_NE(Peer(t.h.dlg).m_progress.Text(), kSuccessText);
  }
}

TEST_F(EscUpdateTest, FailureEndingEnablesTheControlsBeforeItsMessage) {
  unanswered = {0};
  // Starts as false, so the test also fails if no message box ever opens.
  bool enabledAtMessage = false;
  h.window.onMessageBox = [&](const HeadlessWindow::MessageRecord&) {
    enabledAtMessage = h.window.Control(IDC_SELECT).enabled;
    // Target, version flag and timer are set only once the message is closed.
    EXPECT_EQ(Peer(h.dlg).m_nTarget, TARGET_ESC);
    // While the message is open the poll must stay stopped, or it could act on a target that the
    // ending has not reset yet.
    EXPECT_FALSE(h.window.TimerRunning(kPollTimerId));
  };
  Select(WriteFile("C4610100.vx", Lines200()));
  EXPECT_TRUE(enabledAtMessage);
  // The bar keeps the position and text of the record that failed.
  EXPECT_EQ(Peer(h.dlg).m_progress.Pos(), 1);
  EXPECT_EQ(Peer(h.dlg).m_progress.Text(), "1%");
}

TEST_F(EscUpdateTest, AFileThatGrewShowsPercentagesAbove100WithoutMovingTheBar) {
  const std::string path = WriteFile("C4610100.vx", Lines200());
  AfterFirstWrite(0x31, [&] {
    auto lines = Lines200();
    lines.push_back(Line(DataBytes(9)));
    WriteFile("C4610100.vx", lines);
  });
  Select(path);
  ASSERT_EQ(shownTexts.size(), 5u);
  EXPECT_EQ(shownTexts.back(), "101%");
  // The fifth record starts at 200 * 100 / 200 + 1 = 101. The text shows it, but the position
  // stays at the fourth record's 76.
  EXPECT_EQ(Peer(h.dlg).m_progress.Pos(), 76);
  // The extra record goes out in full, 200 + 10 bytes; the disagreement with the first pass is
  // reported only afterwards.
  EXPECT_EQ(RecordBytesWritten().size(), 210u);
}

TEST_F(EscUpdateTest, ADigitFaultFoundInTheSecondPassSendsNothingOfThatLine) {
  const std::string path = WriteFile("C4610100.vx", Lines200());
  AfterFirstWrite(0x31, [&] {
    auto lines = Lines200();
    // Lower-case digits are refused. With the fault in the last pair, code that converted while
    // sending would already have written the line's first 49 bytes, so this shows that a line is
    // converted whole before any of it goes out.
    lines[1].back() = 'a';  // the last digit of the line's last pair
    WriteFile("C4610100.vx", lines);
  });
  Select(path);
  EXPECT_EQ(RecordBytesWritten(), Record(DataBytes(49, 0)));
}

// One way for an update to be refused without counting as a failed transfer: unlike the
// FailureCase endings, the target and the version flag keep their values. prepare may also set
// hooks, which are in place before SELECT runs.
struct ShortCase {
  const char* name;
  std::function<std::string(EscRig&)> prepare;  // returns the chosen path
  std::string text;
  MbIcon icon;
  bool escTouched;  // the bootloader entry ran before the refusal
};

TEST_F(EscUpdateTest, RefusalsEndShortLeavingTargetAndVersionAlone) {
  const ShortCase cases[] = {
      {"digit fault",
       [](EscRig& t) { return t.WriteFile("C4610100.vx", {":0A", ":0B", ":0c", ":0D"}); },
       "Read File Error!\nLine 3 holds a character that is not a hexadecimal digit.", MbIcon::Stop,
       false},
      {"no lines", [](EscRig& t) { return t.h.exeDir.Write("C4610100.vx", ""); },
       "Read File Error!\nThe file holds no update data.", MbIcon::Stop, false},
      {"only empty lines", [](EscRig& t) { return t.h.exeDir.Write("C4610100.vx", "\n\r\n\n"); },
       "Read File Error!\nThe file holds no update data.", MbIcon::Stop, false},
      {"missing", [](EscRig& t) { return (t.h.exeDir.Path() / "C4610100.vx").string(); },
       "Read File Error!", MbIcon::Stop, false},
      {"a folder",
       [](EscRig& t) {
         // The name exists but cannot be read as a file, so a check for mere existence would let
         // it through.
         const auto dir = t.h.exeDir.Path() / "C4610100.vx";
         std::filesystem::create_directory(dir);
         return dir.string();
       },
       "Read File Error!", MbIcon::Stop, false},
// No named pipes in the file system on Windows, nor in Node's under
// WebAssembly (mkfifo makes a regular file there).
#if !defined(_WIN32) && !defined(__EMSCRIPTEN__)
      {"a pipe",
       [](EscRig& t) {
         // Opening a pipe for reading normally blocks until a writer comes, so code that opened it
         // without looking at its type would hang this test.
         const auto fifo = (t.h.exeDir.Path() / "C4610100.vx").string();
         EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         return fifo;
       },
       "Read File Error!", MbIcon::Stop, false},
#endif
      {"box gone while choosing",
       [](EscRig& t) {
         // The handle goes while the file dialog is open, after the entry checks have passed. The
         // lower-case "error handle" tells this later check from the entry check's "Error handle".
         t.h.window.whileModal = [&t] { Peer(t.h.dlg).m_hDevice = kNoHandle; };
         return t.WriteFile("C4610100.vx", Lines200());
       },
       "error handle", MbIcon::None, false},
      {"file gone before the second pass",
       [](EscRig& t) {
         const std::string path = t.WriteFile("C4610100.vx", Lines200());
         // The path is captured by value because the action runs during SELECT, after prepare has
         // returned and its local is gone.
         t.AfterFirstWrite(0x31, [path] { std::filesystem::remove(path); });
         return path;
       },
       "Read File Error!", MbIcon::Stop, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EscRig t;
    t.Select(c.prepare(t));

    ASSERT_EQ(t.h.window.Messages().size(), 1u);
    EXPECT_EQ(t.h.window.Messages()[0].text, c.text);
    EXPECT_EQ(t.h.window.Messages()[0].icon, c.icon);
    EXPECT_EQ(t.h.window.Messages()[0].caption, kTestAppName);
    // Where the entry ran, writes are expected but none of them may belong to a record; in the
    // other cases the bridge must have seen no write at all.
    if (c.escTouched) {
      EXPECT_TRUE(t.entered);
      EXPECT_TRUE(t.RecordBytesWritten().empty());
    } else {
      EXPECT_TRUE(t.h.bridge.Writes().empty());
    }
    t.ExpectControlsEnabled(true);
    EXPECT_EQ(Peer(t.h.dlg).m_nTarget, TARGET_ESC);
    EXPECT_EQ(Peer(t.h.dlg).m_bVersionShown, 1);
    EXPECT_EQ(t.h.window.TimerPeriod(kPollTimerId), 500u);
    EXPECT_EQ(Peer(t.h.dlg).m_lastOutcome, UpdateOutcome::Failed);
  }
}

TEST_F(EscUpdateTest, CancelledFileDialogChangesNothing) {
  h.dlg.OnSelect();  // no file answer scripted: the dialog is cancelled
  EXPECT_EQ(h.window.FileDialogs().size(), 1u);
  EXPECT_TRUE(h.window.Messages().empty());
  EXPECT_TRUE(h.bridge.Writes().empty());
  // The period is still the one the poll had before, not the 500 set by endings that follow a
  // chosen file.
  EXPECT_EQ(h.window.TimerPeriod(kPollTimerId), kPollPeriodMs);
  EXPECT_EQ(Peer(h.dlg).m_nTarget, TARGET_ESC);
  EXPECT_EQ(Peer(h.dlg).m_bVersionShown, 1);
  EXPECT_EQ(Peer(h.dlg).m_lastOutcome, UpdateOutcome::Cancelled);
}

TEST_F(EscUpdateTest, EntryChecksRefuseWithoutAskingForAFile) {
  const struct {
    std::function<void(CVXDlg&)> state;
    std::string text;
    MbIcon icon;
  } cases[] = {
      {[](CVXDlg& d) { Peer(d).m_hDevice = kNoHandle; }, "Error handle", MbIcon::None},
      {[](CVXDlg& d) { Peer(d).m_bUsbConnected = 0; }, "USB Connection Error!", MbIcon::Stop},
      {[](CVXDlg& d) { Peer(d).m_nTarget = TARGET_BOX_BOOTLOADER; }, "ESC Connection Error!", MbIcon::Stop},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EscRig t;
    c.state(t.h.dlg);
    // Read after the state change, since the third case sets the target itself and the refusal
    // must leave that value in place.
    const std::int32_t target = Peer(t.h.dlg).m_nTarget;
    t.h.dlg.UpdateEscFirmware();
    ASSERT_EQ(t.h.window.Messages().size(), 1u);
    EXPECT_EQ(t.h.window.Messages()[0].text, c.text);
    EXPECT_EQ(t.h.window.Messages()[0].icon, c.icon);
    EXPECT_TRUE(t.h.window.FileDialogs().empty());
    EXPECT_EQ(Peer(t.h.dlg).m_nTarget, target);
    EXPECT_EQ(t.h.window.TimerPeriod(kPollTimerId), kPollPeriodMs);
  }
}

// An unanswered record at 100% ends in success only when the ESC has the
// whole image: the record is the end record, or the ESC already accepted the
// end record and only a stray last line went unanswered.
TEST_F(EscUpdateTest, UnansweredRecordAt100PercentIsSuccessOnlyAtTheEndOfTheImage) {
  // Eleven characters give six bytes on the wire: the start byte and five pairs.
  const std::string end = ":00000001FF";
  const struct {
    const char* name;
    std::vector<std::string> lines;
    // Counted from 0, so 1 is the second line.
    int unansweredRecord;
    std::string message;  // empty: success
    // One more than unansweredRecord in each case, as nothing is sent after a record that got no
    // answer. It is checked through the percentages, one of which is shown per record.
    std::size_t recordsSent;
  } cases[] = {
      // 600 + 6 of 606: the end record starts at 100%.
      {"end record at 100%", {Line(DataBytes(599)), end}, 1, "", 2},
      // The end record was accepted; the end-of-file character after it is not.
      {"stray line after the end record", {Line(DataBytes(599)), end, "\x1A"}, 2, "", 3},
      // 198 + 2 of 200: a data record at 100% that the ESC did not take.
      {"last data record at 100%", {Line(DataBytes(197)), Line(DataBytes(1))}, 1,
       "100% Update Error: Data receive error!", 2},
      {"last record at 96%", {Line(DataBytes(189)), Line(DataBytes(9))}, 1,
       "96% Update Error: Data receive error!", 2},
      // 995 + 3 + 2 of 1000: the second and third both show 100%, and the
      // third must still be sent.
      {"not the last record at 100%", {Line(DataBytes(994)), Line(DataBytes(2)), Line(DataBytes(1))},
       1, "100% Update Error: Data receive error!", 2},
      // 995 + 6 + 2 of 1003: an end record with data after it.
      {"end record before more data", {Line(DataBytes(994)), end, Line(DataBytes(1))}, 1,
       "100% Update Error: Data receive error!", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EscRig t;
    const std::vector<std::string>& lines = c.lines;
    t.unanswered = {c.unansweredRecord};
    t.Select(t.WriteFile("C4610100.vx", lines));

    EXPECT_EQ(t.shownTexts.size(), c.recordsSent);
    if (c.message.empty()) {
      EXPECT_TRUE(t.h.window.Messages().empty());
      EXPECT_EQ(Peer(t.h.dlg).m_progress.Text(), kSuccessText);
      EXPECT_EQ(Peer(t.h.dlg).m_progress.Pos(), 100);
      EXPECT_EQ(Peer(t.h.dlg).m_lastOutcome, UpdateOutcome::Succeeded);
    } else {
      ASSERT_EQ(t.h.window.Messages().size(), 1u);
      EXPECT_EQ(t.h.window.Messages()[0].text, c.message);
      EXPECT_EQ(Peer(t.h.dlg).m_lastOutcome, UpdateOutcome::Failed);
    }
    // Success A and the failure ending alike send the poll looking afresh.
    EXPECT_EQ(Peer(t.h.dlg).m_nTarget, TARGET_NONE);
    EXPECT_EQ(Peer(t.h.dlg).m_bVersionShown, 0);
    EXPECT_EQ(t.h.window.TimerPeriod(kPollTimerId), 500u);
    t.ExpectControlsEnabled(true);
  }
}

TEST_F(EscUpdateTest, CloseDuringTheTransferWaitsForTheEnding) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "failing run" : "successful run");
    EscRig t;
    // Record 2 is the third, which starts after 100 of 200 bytes and so fails at 51%.
    if (fails) t.unanswered = {2};
    bool destroyedWhileWriting = false;
    t.extraOnWrite = [&t, &destroyedWhileWriting](FakeBridge&, const ByteVec&) {
      destroyedWhileWriting |= t.h.window.Destroyed();
    };
    // The close (Escape, then the close button) and a second SELECT arrive
    // while the first record goes out.
    t.AfterFirstWrite(0x3A, [&t] {
      // Posting only queues the events. They are handled when the update next services the window,
      // so the first percentage, shown before its record went out, carries no closing note.
      t.h.window.PostCancel();
      t.h.window.PostCommand(IDC_CLOSE);
      t.h.window.PostCommand(IDC_SELECT);
    });
    t.Select(t.WriteFile("C4610100.vx", Lines200()));

    EXPECT_FALSE(destroyedWhileWriting);
    // The close is put off, not lost: after either ending the window is gone.
    EXPECT_TRUE(t.h.window.Destroyed());
    // From the close on, the bar says once that the window waits for the end.
    ASSERT_GE(t.shownTexts.size(), 3u);
    EXPECT_EQ(t.shownTexts[0], std::to_string(t.shownPositions[0]) + "%");
    for (std::size_t i = 1; i < t.shownTexts.size(); ++i) {
      // The exact comparison also catches a note added twice, which two close requests could
      // otherwise cause.
      EXPECT_EQ(t.shownTexts[i],
                std::to_string(t.shownPositions[i]) + "% - closing when the update has ended")
          << i;
    }
    // The queued SELECT must not open a second file dialog, neither during the update nor after
    // it.
    EXPECT_EQ(t.h.window.FileDialogs().size(), 1u);
    if (fails) {
      ASSERT_EQ(t.h.window.Messages().size(), 1u);
      // The message takes the bare percentage, without the closing note that the bar shows at that
      // moment.
      EXPECT_EQ(t.h.window.Messages()[0].text, "51% Update Error: Data receive error!");
      EXPECT_EQ(Peer(t.h.dlg).m_lastOutcome, UpdateOutcome::Failed);
    } else {
      EXPECT_EQ(t.RecordBytesWritten().size(), 200u);
      EXPECT_EQ(Peer(t.h.dlg).m_lastOutcome, UpdateOutcome::Succeeded);
    }
  }
}

}  // namespace
}  // namespace stelvane::testing
