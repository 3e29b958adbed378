#include "cli/Console.h"

#include <algorithm>
#include <ostream>

namespace stelvane::cli {

namespace {
constexpr int kBarWidth = 30;
}

Console::Console(std::ostream& out, std::ostream& err, bool quiet, bool barOnTerminal)
    : out_(out), err_(err), quiet_(quiet), barOnTerminal_(barOnTerminal) {}

Console::~Console() { EndProgress(); }

void Console::Result(std::string_view line) {
  EndProgress();
  out_ << line << '\n' << std::flush;
}

void Console::Message(std::string_view caption, std::string_view text) {
  EndProgress();
  // Results on standard output and messages on standard error must appear in
  // the order they happened when both go to one terminal.
  out_ << std::flush;
  err_ << caption << ": " << text << '\n' << std::flush;
}

void Console::Error(std::string_view text) { Message("stelvane", text); }

void Console::Note(std::string_view text) {
  if (quiet_) return;
  EndProgress();
  err_ << text << '\n' << std::flush;
}

void Console::Progress(int percent, std::string_view text) {
  if (quiet_) return;
  if (percent == lastPercent_ && text == lastText_) return;
  lastPercent_ = percent;
  lastText_ = std::string(text);
  // The controller's text is mostly the percentage itself; it is shown only
  // when it says something else.
  const bool ownText = !text.empty() && text != std::to_string(percent) + "%";
  if (!barOnTerminal_) {
    err_ << "progress: " << percent << '%';
    if (ownText) err_ << ' ' << text;
    err_ << '\n' << std::flush;
    return;
  }
  const int filled = std::clamp(percent, 0, 100) * kBarWidth / 100;
  // \r redraws the line; \x1b[K clears what a longer previous text left.
  err_ << "\r[" << std::string(filled, '#') << std::string(kBarWidth - filled, '.') << "] ";
  err_ << (percent < 10 ? "  " : percent < 100 ? " " : "") << percent << '%';
  if (ownText) err_ << "  " << text;
  err_ << "\x1b[K" << std::flush;
  barOpen_ = true;
}

void Console::EndProgress() {
  if (!barOpen_) return;
  err_ << '\n' << std::flush;
  barOpen_ = false;
}

}  // namespace stelvane::cli
