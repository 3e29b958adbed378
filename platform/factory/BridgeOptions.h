#pragma once
// The words of a command line that ask for a bridge (--simulate, --device),
// read alike by the command line and the windows.
#include <optional>
#include <string>
#include <string_view>

namespace stelvane {

// The options every front end's command line reads alike.
inline constexpr std::string_view kSimulateOption = "--simulate";
inline constexpr std::string_view kDeviceOption = "--device";
// What --device without a box is told.
inline constexpr std::string_view kDeviceNeedsBox = "--device needs the box's path or serial number";

// A word of the command line split at its first '=': the option's name, and
// the value joined to it, if any.
struct OptionWord {
  std::string_view name;
  std::optional<std::string> value;
};
inline OptionWord SplitOptionWord(std::string_view word) {
  const std::size_t eq = word.find('=');
  if (eq == std::string_view::npos) return {word, std::nullopt};
  return {word.substr(0, eq), std::string(word.substr(eq + 1))};
}

}  // namespace stelvane
