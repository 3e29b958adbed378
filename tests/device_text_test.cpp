// What a device or a file's name says is shown, never obeyed: control
// characters are written \xNN wherever such a text reaches a line, so that a
// box's serial number cannot retitle or clear a terminal and a file's name
// cannot start a line of its own.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "log/SessionLog.h"
#include "link/ShownText.h"
#include "link/DeviceScan.h"
#include "link/SelectingBridge.h"
#include "tests/support/DialogHarness.h"
#include "tests/support/FixedWallClock.h"

namespace stelvane::testing {
namespace {

// A serial that sets the terminal's title and clears its screen.
constexpr char kHostile[] = "EVIL\x1B]0;pwned\x07\x1B[2J";
constexpr char kHostileShown[] = R"(EVIL\x1B]0;pwned\x07\x1B[2J)";

bool HasControl(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

TEST(ShownText, WritesEveryControlCharacterAsItsCodeAndKeepsTheRest) {
  const struct {
    std::string raw, shown;
  } cases[] = {
      {"SIM1001", "SIM1001"},
      {kHostile, kHostileShown},
      {"one\ntwo\r\n", R"(one\x0Atwo\x0D\x0A)"},
      {std::string("nul\0tab\t", 8), R"(nul\x00tab\x09)"},
      {"del\x7F", R"(del\x7F)"},
      {"Prüfbox 1-1.2 \\x41", "Prüfbox 1-1.2 \\x41"},  // UTF-8 and printable text stay
  };
  for (const auto& c : cases) EXPECT_EQ(ShownText(c.raw), c.shown) << c.shown;
}

// Every place that shows a box's own texts, fed one box whose serial and
// description carry terminal commands.
TEST(DeviceText, EveryOutputOfABoxsTextsShowsThemEscaped) {
  const struct {
    const char* name;
    std::function<std::string(DialogHarness&)> shown;
  } outputs[] = {
      {"the device search's log line",
       [](DialogHarness& h) {
         FixedWallClock wall;
         SessionLog log(wall, "");
         std::string lines;
         log.AddSink([&](const std::string& l) { lines += l; });
         h.dlg.SetLog(&log);
         h.dlg.FindAndOpenBox();
         h.dlg.SetLog(nullptr);
         return lines;
       }},
      {"the list of boxes (devices, the several-boxes refusal, a bench's boxes)",
       [](DialogHarness& h) {
         std::string text;
         for (const BoxEntry& box : ListBoxes(h.bridge)) text += box.path + " " + box.serial + " " + box.description;
         return text;
       }},
      {"the opened box of the windows' tooltip",
       [](DialogHarness& h) {
         SelectingBridge selecting(h.bridge, "");
         DeviceHandle handle = kNoHandle;
         if (selecting.Open(0, handle) != kBridgeOk) return std::string("not opened");
         const auto box = selecting.OpenedBox();
         return box ? box->path + " " + box->serial + " " + box->description : std::string("none");
       }},
      {"a scan's texts",
       [](DialogHarness& h) {
         DeviceScan scan(h.bridge);
         return scan.TextOr(0, kProductLinkName, "?") + " " + scan.TextOr(0, kProductSerialNumber, "?") + " " +
                scan.TextOr(0, kProductDescription, "?");
       }},
  };
  for (const auto& output : outputs) {
    SCOPED_TRACE(output.name);
    DialogHarness h;
    h.bridge.devices[0].path = "1-1\n2";
    h.bridge.devices[0].serial = kHostile;
    h.bridge.devices[0].description = std::string("Box\r\n") + kHostile;
    const std::string text = output.shown(h);
    EXPECT_FALSE(HasControl(text)) << text;
    EXPECT_NE(text.find(kHostileShown), std::string::npos) << text;
    EXPECT_NE(text.find(R"(1-1\x0A2)"), std::string::npos) << text;
  }
}

// The log's own last line of defence: whatever an event or a chosen file's
// name carries, each entry is one line, its breaks shown as " | ", its other
// control characters as codes, and the whole entry led by its lead.
TEST(SessionLogLines, AnEntryIsOneLineWithItsLeadWhateverItCarries) {
  FixedWallClock wall;
  SessionLog log(wall, "");
  std::vector<std::string> lines;
  log.AddSink([&](const std::string& l) { lines.push_back(l.substr(25)); });
  log.Event(std::string("message box: Error\nserial ") + kHostile);
  log.FileChosen("/tmp/C4610100\nesc 2: C4610100 updated\n#.vx", "12 bytes", "box 1-1.2: ");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string("message box: Error | serial ") + kHostileShown);
  EXPECT_EQ(lines[1], R"(box 1-1.2: file chosen: /tmp/C4610100 | esc 2: C4610100 updated | #.vx (12 bytes))");
}

}  // namespace
}  // namespace stelvane::testing
