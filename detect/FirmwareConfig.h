#pragma once
// "Firmware.cfg": the version text of the last identified ESC, kept beside the
// executable so that the update can check a file's name against it. When the
// executable's folder cannot be written (an installed program in a system
// folder), the file lives in the user's data folder instead, for writing and
// reading alike. It is never put at the root of the file system.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace stelvane {

inline constexpr char kFirmwareConfigName[] = "Firmware.cfg";

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> ProcessEnv(const char* name);

// The user's data folder for this program: $XDG_DATA_HOME/stelvane, else
// $HOME/.local/share/stelvane; empty when neither is set.
std::string UserDataFolder(const EnvLookup& env = ProcessEnv);

// Where the file lives for an executable in `exeFolder`.
std::string ResolveFirmwareConfigPath(const std::string& exeFolder,
                                      const EnvLookup& env = ProcessEnv);

// Version text of four reply bytes: "%X%02X%02X%02d".
std::string VersionText(const std::uint8_t* bytes);

// Reads the first line; empty when the file is missing or unreadable.
std::string ReadFirmwareConfig(const std::string& path);

enum class ConfigWriteResult { Ok, OpenFailed, WriteFailed };
// Creates or truncates the file and writes `text` with no line end. On failure
// `reason` says why.
ConfigWriteResult WriteFirmwareConfig(const std::string& path, const std::string& text,
                                      std::string& reason);

}  // namespace stelvane
