/*
 * Forwards message boxes and file dialogs to the wrapped window system and logs the outcome before
 * handing it back to the caller. The inner call comes first, so a line appears only once the user
 * has answered. A chosen file is measured by its path right after the dialog closes, which means
 * that the caller waits for the whole file to be hashed.
 */
#include "log/LoggingWindow.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "file/RegularFile.h"
#include "log/Sha256.h"

namespace stelvane {

namespace {

const char* AnswerText(MbResult r) {
  switch (r) {
    case MbResult::Ok: return "OK";
    case MbResult::Yes: return "Yes";
    case MbResult::No: return "No";
  }
  return "?";
}

}  // namespace

std::string FileFacts(const std::string& path) {
  // A pipe would block the digest until a writer comes.
  if (KindOf(path) != FileKind::Regular) return "not a regular file";
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return "size unknown: " + ec.message();
  std::ifstream in(path, std::ios::binary);
  // A file that does not open and one whose reading fails both end without a digest; the size is
  // still reported.
  const std::optional<std::string> digest = in ? Sha256Hex(in) : std::nullopt;
  if (!digest) return std::to_string(size) + " bytes, unreadable";
  return std::to_string(size) + " bytes, SHA-256 " + *digest;
}

MbResult LoggingWindow::MessageBox(std::string_view text, std::string_view caption, MbIcon icon,
                                   MbButtons buttons) {
  const MbResult answer = inner_.MessageBox(text, caption, icon, buttons);
  std::string line = "message box \"";
  line += caption;
  line += "\": ";
  line += text;
  line += " -> ";
  line += AnswerText(answer);
  log_.Event(line);
  return answer;
}

std::optional<std::string> LoggingWindow::OpenFileDialog(std::string_view defaultExt,
                                                         std::string_view filter) {
  std::optional<std::string> path = inner_.OpenFileDialog(defaultExt, filter);
  if (!path) {
    log_.Event("file dialog (." + std::string(defaultExt) + "): cancelled");
  } else {
    // Not sent through Event, because SessionLog shortens the home folder there and keeps it here.
    log_.FileChosen(*path, FileFacts(*path));
  }
  return path;
}

}  // namespace stelvane
