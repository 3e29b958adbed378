#pragma once
#include <string>
#include <string_view>

namespace stelvane {

// A text that came from outside (a device's serial number or description, a
// file's name) made fit to show on a line: every control character, line
// ends included, and DEL written as \xNN. Shown as it stands, such a text
// could retitle or clear the terminal of whoever reads it, or start a line
// that reads as a result.
std::string ShownText(std::string_view raw);

}  // namespace stelvane
