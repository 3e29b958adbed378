// The command line's arguments: what each list gives, options or the usage
// error. The end-to-end cases run the program; these run only the parser.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "session/Errors.h"
#include "cli/Options.h"

namespace stelvane::cli {
namespace {

// Each table row's argument string is split here at whitespace, parsed by ParseOptions(), and
// turned by Describe() into one line that is compared with the row's expected text; a UsageError
// is turned into a "usage: " line instead. The views returned point into `storage`, which must
// therefore outlive them and not change afterwards. They are made only after the last push_back,
// since a growing vector moves its strings. An empty string gives no arguments at all, and no row
// can hold an argument that is empty or contains a blank.
std::vector<std::string_view> Words(const std::string& text, std::vector<std::string>& storage) {
  std::istringstream in(text);
  for (std::string w; in >> w;) storage.push_back(w);
  return {storage.begin(), storage.end()};
}

// The switch has no default, so compilers that check enum switches can warn when a new command is
// not named here. "?" is left for values outside the enumeration.
const char* CommandName(Command c) {
  switch (c) {
    case Command::Help: return "help";
    case Command::Version: return "version";
    case Command::Detect: return "detect";
    case Command::UpdateEsc: return "update-esc";
    case Command::UpdateBox: return "update-box";
    case Command::Check: return "check";
    case Command::Devices: return "devices";
    case Command::Doctor: return "doctor";
  }
  return "?";
}

// The command and every field that differs from its default, in one line.
std::string Describe(const Options& o) {
  // Fields come out in the fixed order below, whatever their order on the command line, and a
  // row's expected text has to follow it: "--device all --count 2" reads "count=2 device=all".
  std::ostringstream s;
  s << CommandName(o.command);
  if (!o.helpTopic.empty()) s << " topic=" << o.helpTopic;
  if (!o.file.empty()) s << " file=" << o.file;
  // Shows up for detect only: the update commands name their device themselves, and the rows
  // expect the parser to leave the target at None for them.
  if (o.target != Target::None) s << " target=" << (o.target == Target::Esc ? "esc" : "box");
  if (o.repair) s << " repair";
  if (o.answer != Answer::Ask) s << " answer=" << (o.answer == Answer::Yes ? "yes" : "no");
  if (o.quiet) s << " quiet";
  if (o.trace) s << " trace";
  // The option without a value, or with an empty one after "=", reads "esc" here, so the parser
  // has filled in that default itself.
  if (o.simulateText) s << " simulate=" << *o.simulateText;
  // Printed when given, even if it equals the default of 10. The second test makes a changed
  // default show up in every row without the option. The stream drops trailing zeros, so 5.0 reads
  // "5".
  if (o.timeoutGiven || o.timeoutSeconds != 10.0) s << " timeout=" << o.timeoutSeconds;
  if (o.each) s << " each";
  if (o.count) s << " count=" << *o.count;
  if (o.logFile) s << " log=" << *o.logFile;
  if (!o.device.empty()) s << " device=" << o.device;
  return s.str();
}

struct Case {
  const char* args;
  // What the list gives: Describe() of the options, or "usage: " and a part
  // of the error's text.
  const char* gives;
};

// A row beginning with "usage: " need hold only a piece of the error text, one that tells this
// error from the others, as in "usage: not '1e3'". Any other row must match in full, so an option
// set by mistake fails it. The last count, 9999999999, is more than a 32-bit integer can hold and
// must be refused, not wrapped round.
const Case kCases[] = {
    // Accepted lists; options may stand before or after the command.
    {"detect --esc", "detect target=esc"},
    {"detect --esc --repair --box", "usage: --esc and --box exclude each other"},
    {"--simulate=esc,latency=0 --timeout 5 detect --box", "detect target=box simulate=esc,latency=0 timeout=5"},
    {"detect --box --simulate", "detect target=box simulate=esc"},
    {"detect --box --simulate=", "detect target=box simulate=esc"},
    {"detect --esc --esc --repair -q --trace", "detect target=esc repair quiet trace"},
    {"update-esc x.vx --each --count=3 --timeout=2.5", "update-esc file=x.vx timeout=2.5 each count=3"},
    {"update-esc --repair x.vx", "update-esc file=x.vx repair"},
    // Choosing the box: a path or serial for every device command; every box
    // for a bench only, and not in repair mode or traced.
    {"--device 1-1.2 detect --box", "detect target=box device=1-1.2"},
    {"devices --device=SIM1002", "devices device=SIM1002"},
    {"update-box x.hex --device 1-1.2 -y", "update-box file=x.hex answer=yes device=1-1.2"},
    {"update-esc x.vx --each --device all --count 2", "update-esc file=x.vx each count=2 device=all"},
    {"update-esc x.vx --device all", "usage: --device all goes with update-esc --each only"},
    {"detect --esc --device all", "usage: --device all goes with update-esc --each only"},
    {"update-esc x.vx --each --repair --device all", "usage: --repair takes one box"},
    {"update-esc x.vx --each --trace --device all", "usage: --trace takes one box"},
    {"detect --esc --device", "usage: --device needs the box's path or serial number"},
    {"detect --esc --device=", "usage: --device needs the box's path or serial number"},
    {"check x.hex --device 1-1.2", "usage: option '--device' does not apply to check"},
    {"update-box x.hex -y", "update-box file=x.hex answer=yes"},
    {"-n update-box x.hex --no", "update-box file=x.hex answer=no"},
    {"check -- -odd.hex", "check file=-odd.hex"},
    {"devices --simulate=no-esc", "devices simulate=no-esc"},
    {"doctor --simulate", "doctor simulate=esc"},
    {"doctor --timeout 3", "usage: option '--timeout' does not apply to doctor"},
    {"update-esc x.vx --log day.log --each", "update-esc file=x.vx each log=day.log"},
    {"--log=s.log update-box x.hex", "update-box file=x.hex log=s.log"},
    // Help and version win over whatever else is on the line.
    {"--help", "help"},
    {"help update-box", "help topic=update-box"},
    {"update-box --help", "help topic=update-box"},
    {"-h detect --bogus", "help topic=detect"},
    {"detect --esc --version", "version"},
    {"--version --help", "help"},
    // Refused lists.
    {"", "usage: no command given"},
    {"frobnicate", "usage: unknown command 'frobnicate'"},
    {"help frobnicate", "usage: unknown command 'frobnicate'"},
    {"detect", "usage: detect needs --esc or --box"},
    {"detect --box --repair", "usage: --repair goes with --esc only"},
    {"update-esc", "usage: update-esc needs a FILE"},
    {"check a.hex b.hex", "usage: unexpected argument 'b.hex'"},
    {"check x.vx --simulate", "usage: option '--simulate' does not apply to check"},
    {"detect --esc --bogus", "usage: unknown option '--bogus'"},
    {"detect --esc --quiet=yes", "usage: option '--quiet' takes no value"},
    {"update-box x.hex --yes --no", "usage: --yes and --no exclude each other"},
    {"detect --esc --timeout", "usage: --timeout needs a number of seconds"},
    {"detect --esc --timeout soon", "usage: from above 0 to 86400, not 'soon'"},
    {"detect --esc --timeout 0", "usage: from above 0 to 86400, not '0'"},
    {"detect --esc --timeout 86401", "usage: from above 0 to 86400, not '86401'"},
    {"detect --esc --timeout=inf", "usage: from above 0 to 86400, not 'inf'"},
    {"update-esc x.vx --each --count", "usage: --count needs a number of ESCs"},
    {"detect --esc --log", "usage: --log needs a FILE"},
    {"detect --esc --log=", "usage: --log needs a FILE"},
    {"check x.hex --log s.log", "usage: option '--log' does not apply to check"},
    {"update-esc x.vx --each --count 0", "usage: --count needs a number of ESCs from 1 on, not '0'"},
    {"update-esc x.vx --each --count 1e3", "usage: not '1e3'"},
    {"update-esc x.vx --each --count 9999999999", "usage: not '9999999999'"},
    {"update-esc x.vx --count 2", "usage: --count goes with --each only"},
    // A simulator value written as a separate word is taken for an argument;
    // the error says how to write it.
    {"detect --esc --simulate no-esc",
     "usage: unexpected argument 'no-esc'\n(for the simulator, write --simulate=no-esc as one word)"},
    {"update-esc --simulate esc x.vx", "usage: write --simulate=esc as one word"},
};

TEST(CliOptions, ArgumentListsGiveOptionsOrTheUsageError) {
  for (const Case& c : kCases) {
    // Fresh for each row, because Words() appends to it and returns all it holds; it is declared
    // before `args`, whose views point into it.
    std::vector<std::string> storage;
    const std::vector<std::string_view> args = Words(c.args, storage);
    const std::string want = c.gives;
    std::string got;
    try {
      got = Describe(ParseOptions(args));
    } catch (const UsageError& e) {
      // Gets the same prefix as the table's errors, so that both sides can be told from options by
      // their first seven characters.
      got = std::string("usage: ") + e.what();
    }
    // rfind with position 0 tests for a prefix. Both sides must be errors for the looser
    // comparison; if only one is, the texts go to EXPECT_EQ, which fails and prints both.
    if (want.rfind("usage: ", 0) == 0 && got.rfind("usage: ", 0) == 0) {
      // substr(7) drops "usage: " and leaves the piece to look for in the error text.
      EXPECT_NE(got.find(want.substr(7)), std::string::npos) << "[" << c.args << "] gave: " << got;
    } else {
      EXPECT_EQ(got, want) << "[" << c.args << "]";
    }
  }
}

}  // namespace
}  // namespace stelvane::cli
