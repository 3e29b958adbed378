// The text form that selects the simulated world: presets, keys, and the
// refusal of malformed texts.
#include <gtest/gtest.h>

#include <string>

#include "sim/SimConfig.h"

namespace {

using stelvane::sim::ParseSimConfig;
using stelvane::sim::SimConfig;
using stelvane::sim::SimFaultKind;

// The empty text and the bare preset must give the same world, so both run through the same
// checks.
TEST(SimConfigText, DefaultsDescribeABoxWithAnEsc) {
  for (const char* text : {"", "esc"}) {
    SimConfig c;
    // Set against the default beforehand, so the test sees that parsing puts the field back and
    // doesn't just leave it alone.
    c.escAttached = false;
    std::string error;
    ASSERT_TRUE(ParseSimConfig(text, c, error)) << text << ": " << error;
    EXPECT_TRUE(c.escAttached);
    EXPECT_FALSE(c.escSilent);
    EXPECT_TRUE(c.escAckLast);
    EXPECT_EQ(c.escVersion, (std::array<std::uint8_t, 7>{0x0C, 0x46, 0x10, 0x64, 0, 0, 0}));
    EXPECT_EQ(c.boxVersion, (std::array<std::uint8_t, 3>{1, 2, 3}));
    EXPECT_TRUE(c.boxAnswersD9);
    EXPECT_EQ(c.deviceCode, 0x81);
    EXPECT_EQ(c.blVersionMajor, 0x01);
    EXPECT_EQ(c.blVersionMinor, 0x02);
    // No value means that the text gave no signature, which differs from giving 0000.
    EXPECT_FALSE(c.signature.has_value());
    EXPECT_EQ(c.latencyMs, 2u);
    EXPECT_TRUE(c.faults.empty());
    EXPECT_FALSE(c.flaky);
    ASSERT_EQ(c.devices.size(), 1u);
    EXPECT_EQ(c.devices[0].vendor, "10C4");
    EXPECT_EQ(c.devices[0].product, "EA61");
  }
}

// One SimConfig goes through all the parses on purpose: each parse must start again from the
// defaults, or the settings of one preset would leak into the next.
TEST(SimConfigText, PresetsChangeTheirPartOnly) {
  SimConfig c;
  std::string error;
  ASSERT_TRUE(ParseSimConfig("no-esc", c, error));
  EXPECT_FALSE(c.escAttached);
  ASSERT_TRUE(ParseSimConfig("old-box", c, error));
  EXPECT_EQ(c.blVersionMajor, 0xFF);
  EXPECT_EQ(c.blVersionMinor, 0xFF);
  // The ESC taken away by no-esc is back, although old-box says nothing about it.
  EXPECT_TRUE(c.escAttached);
  ASSERT_TRUE(ParseSimConfig("flaky", c, error));
  EXPECT_TRUE(c.flaky);
  // The FF left by old-box has given way to the default.
  EXPECT_EQ(c.blVersionMajor, 0x01);
}

// Every value differs from its default, so a key that is accepted but not stored fails its check.
// Byte fields are read as hex in either case, while latency and the write numbers are decimal. A
// four-digit value such as bl-version=0203 is split into major 02 and minor 03.
TEST(SimConfigText, EveryKeyLands) {
  SimConfig c;
  std::string error;
  ASSERT_TRUE(ParseSimConfig(
      "no-esc,esc=yes,esc-version=0b41010500ff07,esc-ack-last=no,box-version=0A0B0C,"
      "device=84,bl-version=0203,signature=1234,latency=250,fault=drop-reply@3,"
      "fault=replug@10,fault=late-reply@3,box-d9=no,esc-silent=yes,esc-out=/tmp/e.bin,"
      "flash-out=f.bin,flash-in=dir/i.bin",
      c, error))
      << error;
  EXPECT_TRUE(c.escAttached);  // a key after the preset wins
  EXPECT_EQ(c.escVersion, (std::array<std::uint8_t, 7>{0x0B, 0x41, 0x01, 0x05, 0x00, 0xFF, 0x07}));
  EXPECT_FALSE(c.escAckLast);
  EXPECT_EQ(c.boxVersion, (std::array<std::uint8_t, 3>{0x0A, 0x0B, 0x0C}));
  EXPECT_EQ(c.deviceCode, 0x84);
  EXPECT_EQ(c.blVersionMajor, 0x02);
  EXPECT_EQ(c.blVersionMinor, 0x03);
  EXPECT_EQ(c.signature, 0x1234);
  EXPECT_EQ(c.latencyMs, 250u);
  // The fault key may be repeated. The list keeps the order of the text, is not sorted by write
  // number, and may hold two faults for the same write, here 3.
  ASSERT_EQ(c.faults.size(), 3u);
  EXPECT_EQ(c.faults[0].kind, SimFaultKind::DropReply);
  EXPECT_EQ(c.faults[0].atWrite, 3u);
  EXPECT_EQ(c.faults[1].kind, SimFaultKind::Replug);
  EXPECT_EQ(c.faults[1].atWrite, 10u);
  EXPECT_EQ(c.faults[2].kind, SimFaultKind::LateReply);
  EXPECT_FALSE(c.boxAnswersD9);
  EXPECT_TRUE(c.escSilent);
  EXPECT_EQ(c.escOut, "/tmp/e.bin");
  EXPECT_EQ(c.flashOut, "f.bin");
  EXPECT_EQ(c.flashIn, "dir/i.bin");
}

// Takes each name to its kind and back through SimFaultName, so the parser and the naming function
// can't drift apart. The names are listed by hand: a new kind needs its entry here.
TEST(SimConfigText, EveryFaultNameIsKnown) {
  for (const char* name : {"drop-reply", "late-reply", "corrupt-reply", "fail-write", "fail-read",
                           "refuse-open", "unplug", "replug"}) {
    SimConfig c;
    std::string error;
    ASSERT_TRUE(ParseSimConfig(std::string("esc,fault=") + name + "@1", c, error)) << error;
    ASSERT_EQ(c.faults.size(), 1u);
    EXPECT_EQ(stelvane::sim::SimFaultName(c.faults[0].kind), name);
  }
}

// Versions are separated by slashes and given out by position, counted from 0: index 0 has the
// first, index 1 the second, and index 3 falls back to the second because the list ends there.
TEST(SimConfigText, ABenchListsOneVersionPerEsc) {
  SimConfig c;
  std::string error;
  ASSERT_TRUE(ParseSimConfig("esc,escs=4,esc-version=0C461064000000/0b410105000000", c, error))
      << error;
  EXPECT_EQ(c.escCount, 4u);
  const std::array<std::uint8_t, 7> first{0x0C, 0x46, 0x10, 0x64, 0, 0, 0};
  const std::array<std::uint8_t, 7> second{0x0B, 0x41, 0x01, 0x05, 0, 0, 0};
  EXPECT_EQ(stelvane::sim::EscVersionOf(c, 0), first);
  EXPECT_EQ(stelvane::sim::EscVersionOf(c, 1), second);
  // ESCs past the list have the last version given.
  EXPECT_EQ(stelvane::sim::EscVersionOf(c, 3), second);
  // Without escs the world is the one ESC that stays.
  ASSERT_TRUE(ParseSimConfig("esc", c, error));
  // The same object held four ESCs and two versions a moment ago, so this also shows that a new
  // parse clears them. A count of 0 stands for no bench.
  EXPECT_EQ(c.escCount, 0u);
  EXPECT_TRUE(c.nextEscVersions.empty());
}

TEST(SimConfigText, SeveralBoxesTakeTheCommonKeysAndTheirOwn) {
  SimConfig c;
  std::string error;
  // A box's own keys apply over the common ones, whatever their order; its
  // own fault replaces the common faults for it, and each dump carries its box.
  ASSERT_TRUE(ParseSimConfig("esc,box2.fault=unplug@40,box3.esc-out=/tmp/three.bin,boxes=3,latency=7,"
                             "fault=drop-reply@5,box2.latency=9,esc-out=/tmp/e.bin,box2.escs=2",
                             c, error))
      << error;
  // perBox counts from 0, so box 2 is perBox[1]. Its keys stand before boxes=3 in the text and
  // still count, so they can't be checked against the number of boxes until the whole text is
  // read.
  ASSERT_EQ(c.perBox.size(), 3u);
  ASSERT_EQ(c.devices.size(), 3u);
  for (const auto& d : c.devices) EXPECT_TRUE(d.isBox);
  EXPECT_EQ(c.perBox[0].latencyMs, 7u);
  EXPECT_EQ(c.perBox[1].latencyMs, 9u);
  EXPECT_EQ(c.perBox[2].latencyMs, 7u);
  ASSERT_EQ(c.perBox[0].faults.size(), 1u);
  EXPECT_EQ(c.perBox[0].faults[0].kind, SimFaultKind::DropReply);
  ASSERT_EQ(c.perBox[1].faults.size(), 1u);
  EXPECT_EQ(c.perBox[1].faults[0].kind, SimFaultKind::Unplug);
  EXPECT_EQ(c.perBox[1].faults[0].atWrite, 40u);
  EXPECT_EQ(c.perBox[1].escCount, 2u);
  EXPECT_EQ(c.perBox[0].escCount, 0u);
  // A common dump path gets the box number appended. A path given for one box alone, as for box 3,
  // is used unchanged.
  EXPECT_EQ(c.perBox[0].escOut, "/tmp/e.bin.box1");
  EXPECT_EQ(c.perBox[1].escOut, "/tmp/e.bin.box2");
  EXPECT_EQ(c.perBox[2].escOut, "/tmp/three.bin");
  // The per-box configurations are complete in themselves and don't nest any further.
  for (const SimConfig& box : c.perBox) EXPECT_TRUE(box.perBox.empty());
  // One box is the plain world; a box's own key then changes it in place.
  ASSERT_TRUE(ParseSimConfig("esc,boxes=1,box1.latency=3", c, error)) << error;
  // With a single box the settings are in the configuration itself and perBox stays empty, so code
  // that reads a config must handle both forms.
  EXPECT_TRUE(c.perBox.empty());
  EXPECT_EQ(c.latencyMs, 3u);
  EXPECT_EQ(c.devices.size(), 1u);
}

// A text the parser must refuse, with the part of the message that tells the user where to look.
struct Malformed {
  const char* text;
  const char* named;  // the word the message must show
};

class SimConfigRefusal : public ::testing::TestWithParam<Malformed> {};

TEST_P(SimConfigRefusal, NamesTheOffendingWord) {
  SimConfig c;
  std::string error;
  EXPECT_FALSE(ParseSimConfig(GetParam().text, c, error));
  // Searches for a part of the message, so its wording can change as long as the offending word
  // stays in it. What the refused parse leaves in c is not checked.
  EXPECT_NE(error.find(GetParam().named), std::string::npos) << "message: " << error;
}

// The first word must be a preset, spelled in lower case. Values must match exactly: +102 has the
// four characters of a bl-version but is no hex, and 99999999999 exceeds 32 bits. Zero is refused
// for escs, boxes and a fault's write number, and so are 1001 ESCs and 17 boxes. A box prefix
// needs a box that exists, and flash-in and boxes can't take one. Errors in a box's own values end
// in its number, as in (box 2). A version list needs escs and must not be longer than it.
INSTANTIATE_TEST_SUITE_P(
    Table, SimConfigRefusal,
    ::testing::Values(Malformed{"escs", "'escs'"},
                      Malformed{"ESC", "'ESC'"},
                      Malformed{"latency=2", "'latency=2'"},
                      Malformed{"esc,colour=red", "'colour'"},
                      Malformed{"esc,esc-version=0C4610", "esc-version=0C4610"},
                      Malformed{"esc,esc-version=0C46106400000G", "esc-version=0C46106400000G"},
                      Malformed{"esc,box-version=01020304", "box-version=01020304"},
                      Malformed{"esc,device=8", "device=8"},
                      Malformed{"esc,bl-version=+102", "bl-version=+102"},
                      Malformed{"esc,signature=55AA55", "signature=55AA55"},
                      Malformed{"esc,latency=2ms", "latency=2ms"},
                      Malformed{"esc,latency=-1", "latency=-1"},
                      Malformed{"esc,latency=", "latency="},
                      Malformed{"esc,latency=99999999999", "latency=99999999999"},
                      Malformed{"esc,esc=maybe", "esc=maybe"},
                      Malformed{"esc,box-d9=1", "box-d9=1"},
                      Malformed{"esc,fault=explode@1", "fault=explode@1"},
                      Malformed{"esc,fault=drop-reply@0", "fault=drop-reply@0"},
                      Malformed{"esc,fault=drop-reply", "fault=drop-reply"},
                      Malformed{"esc,fault=drop-reply@x", "fault=drop-reply@x"},
                      Malformed{"esc,flash-in=", "flash-in="},
                      Malformed{"esc,latency", "'latency'"},
                      Malformed{"esc,,latency=2", "esc,,latency=2"},
                      Malformed{"esc,", "esc,"},
                      Malformed{",latency=2", "latency=2"},
                      Malformed{"esc,escs=0", "escs=0"},
                      Malformed{"esc,escs=many", "escs=many"},
                      Malformed{"esc,escs=1001", "escs=1001"},
                      Malformed{"esc,boxes=0", "boxes=0"},
                      Malformed{"esc,boxes=17", "boxes=17"},
                      Malformed{"esc,boxes=2,box3.esc=no", "box3.esc=no"},
                      Malformed{"esc,box2.esc=no", "box2.esc=no"},
                      Malformed{"esc,boxes=2,box1.flash-in=f.bin", "'flash-in'"},
                      Malformed{"esc,boxes=2,box1.boxes=3", "'boxes'"},
                      Malformed{"esc,boxes=2,box2.latency=x", "'latency=x' (box 2)"},
                      Malformed{"esc,boxes=2,box2.esc-version=0C461064000000/0C461064000000",
                                "0C461064000000/0C461064000000' (box 2)"},
                      Malformed{"esc,esc-version=0C461064000000/0C4610", "0C461064000000/0C4610"},
                      Malformed{"esc,esc-version=0C461064000000/", "0C461064000000/'"},
                      Malformed{"esc,escs=2,esc-version=0C461064000000/0C461064000000/0C461064000000",
                                "3 versions for 2 ESCs"},
                      Malformed{"esc,esc-version=0C461064000000/0C461064000000", "escs=N"}));

}  // namespace
