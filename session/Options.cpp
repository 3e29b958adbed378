#include "session/Options.h"

namespace stelvane::session {

OptionWord SplitOptionWord(std::string_view word) {
  const std::size_t eq = word.find('=');
  if (eq == std::string_view::npos) return {word, std::nullopt};
  return {word.substr(0, eq), std::string(word.substr(eq + 1))};
}

std::string SimulateHint(const Options& options) {
  if (!options.wordAfterSimulate) return {};
  return "(for the simulator, write --simulate=" + *options.wordAfterSimulate + " as one word)";
}

}  // namespace stelvane::session
