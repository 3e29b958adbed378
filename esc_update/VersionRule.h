#pragma once
// The rule that says whether an update file is meant for an ESC: its name,
// without folder and last extension, must start with the same five characters
// as the ESC's version.
#include <string_view>

namespace stelvane {

// `recorded`: the ESC version the check compares with; empty when none was
// identified, which lets every file through (an ESC stuck in its bootloader
// must still be recoverable).
bool UpdateFileFitsVersion(std::string_view recorded, std::string_view fileTitle);

}  // namespace stelvane
