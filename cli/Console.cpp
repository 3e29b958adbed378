#include "cli/Console.h"

#include <algorithm>
#include <ostream>

namespace stelvane::cli {

namespace {
constexpr int kBarWidth = 30;

// What the controller's bar text says beyond the percentage, which is mostly
// all it says ("45%", or "45% - closing when the update has ended").
std::string_view OwnText(int percent, std::string_view text) {
  const std::string echo = std::to_string(percent) + "%";
  if (!text.starts_with(echo)) return text;
  text.remove_prefix(echo.size());
  while (!text.empty() && (text.front() == ' ' || text.front() == '-')) text.remove_prefix(1);
  return text;
}
}  // namespace

Console::Console(std::ostream& out, std::ostream& err, bool quiet, bool barOnTerminal,
                 bool outOnTerminal)
    : out_(out), err_(err), quiet_(quiet), barOnTerminal_(barOnTerminal),
      outOnTerminal_(outOnTerminal) {}

Console::~Console() { EndProgress(); }

std::unique_ptr<session::Output> Console::Fork(std::ostream& out, std::ostream& err) const {
  return std::make_unique<Console>(out, err, quiet_, false);
}

void Console::Result(std::string_view line) {
  // A success text drawn in the bar and then printed as the result would
  // show twice on one screen: the bar keeps its percentage only.
  if (barOpen_ && outOnTerminal_ && line == lastText_) DrawBar(lastPercent_, {});
  ++writes_;
  EndProgress();
  out_ << line << '\n' << std::flush;
  LogEvent(log_, line);
}

void Console::Message(std::string_view caption, std::string_view text) {
  ++writes_;
  EndProgress();
  // Results on standard output and messages on standard error must appear in
  // the order they happened when both go to one terminal.
  out_ << std::flush;
  err_ << caption << ": " << text << '\n' << std::flush;
}

void Console::Error(std::string_view text) {
  Message("stelvane", text);
  LogEvent(log_, "error: " + std::string(text));
}

void Console::Note(std::string_view text) {
  LogEvent(log_, text);
  if (quiet_) return;
  ++writes_;
  EndProgress();
  err_ << text << '\n' << std::flush;
}

void Console::Progress(int percent, std::string_view text) {
  if (quiet_) return;
  if (percent == lastPercent_ && text == lastText_) return;
  // An emptied bar (the indicators after an update, SELECT before one) says
  // nothing new; a drawn bar keeps showing how the last update ended.
  if (percent == 0 && text.empty()) {
    lastPercent_ = 0;
    lastText_.clear();
    return;
  }
  lastPercent_ = percent;
  lastText_ = std::string(text);
  ++writes_;
  if (barOnTerminal_) return DrawBar(percent, text);
  const std::string_view own = OwnText(percent, text);
  err_ << "progress: " << percent << '%';
  if (!own.empty()) err_ << ' ' << own;
  err_ << '\n' << std::flush;
}

void Console::DrawBar(int percent, std::string_view text) {
  const std::string_view own = OwnText(percent, text);
  const int filled = std::clamp(percent, 0, 100) * kBarWidth / 100;
  // \r redraws the line; \x1b[K clears what a longer previous text left.
  err_ << "\r[" << std::string(filled, '#') << std::string(kBarWidth - filled, '.') << "] ";
  err_ << (percent < 10 ? "  " : percent < 100 ? " " : "") << percent << '%';
  if (!own.empty()) err_ << "  " << own;
  err_ << "\x1b[K" << std::flush;
  barOpen_ = true;
}

void Console::EndProgress() {
  if (!barOpen_) return;
  err_ << '\n' << std::flush;
  barOpen_ = false;
}

}  // namespace stelvane::cli
