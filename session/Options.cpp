/*
 * Builds the hint that joins a stray word to --simulate, such as --simulate=esc.
 */
#include "session/Options.h"

namespace stelvane::session {

std::string SimulateHint(const Options& options) {
  if (!options.wordAfterSimulate) return {};
  return "(for the simulator, write --simulate=" + *options.wordAfterSimulate + " as one word)";
}

}  // namespace stelvane::session
