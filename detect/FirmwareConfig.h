#pragma once
// "Firmware.cfg": the version text of the last identified ESC, kept beside the
// executable so that the update can check a file's name against it. When the
// file beside the executable cannot be used (its folder cannot be written, as
// for an installed program in a system folder, or the name is taken by a
// link, a folder, a pipe or another user's file), the file lives in the
// user's data folder instead, for writing and reading alike. It is never put
// at the root of the file system.
//
// It is kept as a small state file: never followed through a link, never
// opened in a way that could wait (a pipe), read only up to a bound, and
// replaced whole by renaming a finished copy over it, so that a crash or a
// full disk leaves the previous text rather than an empty file. An unchanged
// text is not written again.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace stelvane {

inline constexpr char kFirmwareConfigName[] = "Firmware.cfg";
// Far more than any version text; a longer first line is not one.
inline constexpr std::size_t kFirmwareConfigMaxBytes = 256;

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> ProcessEnv(const char* name);

// The user's data folder for this program: $XDG_DATA_HOME/stelvane, else
// $HOME/.local/share/stelvane; empty when neither is set.
std::string UserDataFolder(const EnvLookup& env = ProcessEnv);

// Where the file lives for an executable in `exeFolder`; empty when nowhere.
std::string ResolveFirmwareConfigPath(const std::string& exeFolder,
                                      const EnvLookup& env = ProcessEnv);

// Version text of four reply bytes: "%X%02X%02X%02d".
std::string VersionText(const std::uint8_t* bytes);

enum class ConfigReadStatus {
  Missing,   // no such file: nothing recorded
  Text,      // `text` holds the first line
  Unusable,  // there, but not a regular file, a link, unreadable or too long
};
struct ConfigRead {
  ConfigReadStatus status = ConfigReadStatus::Missing;
  std::string text;    // the first line, without its line end
  std::string reason;  // why it is unusable
};
ConfigRead ReadFirmwareConfigFile(const std::string& path);

// The first line; empty when the file is missing or unusable.
std::string ReadFirmwareConfig(const std::string& path);

enum class ConfigWriteResult { Ok, OpenFailed, WriteFailed };
// Makes the file hold exactly `text`, with no line end; nothing is written
// when it does already. On failure `reason` says why and the file keeps what
// it held.
ConfigWriteResult WriteFirmwareConfig(const std::string& path, const std::string& text,
                                      std::string& reason);

}  // namespace stelvane
