/*
 * Picks the one update file in a folder that fits a given version. The folder is listed first, the
 * names are then matched against the version, and a path comes out only when exactly one fits. An
 * unreadable folder, no fit or several fits end in an error text instead.
 */
#include "esc_update/UpdateFolder.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "link/ShownText.h"
#include "esc_update/UpdateFile.h"
#include "esc_update/VersionRule.h"

namespace stelvane {

namespace fs = std::filesystem;

namespace {

// The four-iterator comparison also checks length: "A.VX" passes, "a.vxd" does not, nor does a
// file named just ".vx", whose extension is empty.
bool HasUpdateExtension(const fs::path& name) {
  const std::string ext = name.extension().string();
  const std::string wanted = std::string(".") + kUpdateFileExt;
  return std::equal(ext.begin(), ext.end(), wanted.begin(), wanted.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

}  // namespace

bool ListUpdateFiles(const std::string& folder, std::vector<std::string>& names, std::string& error) {
  names.clear();
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path name = it->path().filename();
    // Kept apart from ec, so an entry whose type cannot be read is skipped without ending the
    // listing.
    std::error_code typeError;
    if (!HasUpdateExtension(name) || !it->is_regular_file(typeError)) continue;
    names.push_back(name.string());
  }
  if (ec) {
    error = "cannot read the folder " + ShownText(folder) + ": " + ec.message();
    // A partial list could make one of several fitting files look like the only one.
    names.clear();
    return false;
  }
  // Directory order is unspecified; sorting gives the names in the "several update files" text a
  // stable order.
  std::sort(names.begin(), names.end());
  return true;
}

UpdateFilePick PickUpdateFile(const std::string& folder, std::string_view version) {
  UpdateFilePick pick;
  std::vector<std::string> names;
  if (!ListUpdateFiles(folder, names, pick.error)) return pick;
  std::vector<std::string> fitting;
  for (const std::string& name : names) {
    // The name is compared without its last extension, as a chosen file's is.
    if (UpdateFileFitsVersion(version, fs::path(name).stem().string())) fitting.push_back(name);
  }
  const std::string versionText = version.empty() ? std::string("unknown") : std::string(version);
  if (fitting.empty()) {
    pick.error = "no update file in " + ShownText(folder) + " fits version " + versionText;
  } else if (fitting.size() > 1) {
    std::string list;
    for (const std::string& name : fitting) list += (list.empty() ? "" : ", ") + ShownText(name);
    pick.error = "several update files in " + ShownText(folder) + " fit version " + versionText + ": " + list;
  } else {
    pick.path = (fs::path(folder) / fitting.front()).string();
  }
  return pick;
}

}  // namespace stelvane
