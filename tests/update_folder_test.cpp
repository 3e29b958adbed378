// Picking, from a folder of update files, the one that fits an ESC's version.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "esc_update/UpdateFolder.h"
#include "tests/support/TempDir.h"

namespace stelvane::testing {
namespace {

namespace fs = std::filesystem;

TEST(UpdateFolder, PicksTheOneFileThatFitsOrSaysWhyNone) {
  TempDir dir;
  const std::string folder = dir.Path().string();
  dir.Write("C4610100.vx", ":00\n");
  dir.Write("B4101_v2.VX", ":00\n");           // the extension in any case
  dir.Write("D4701-notes.txt", "not an update file");
  dir.Write("E1234.vx.bak", ":00\n");          // nor is this
  fs::create_directory(dir.Path() / "D4701.vx");  // a folder, not a file
  dir.Write("F5555_a.vx", ":00\n");
  dir.Write("F5555_b.vx", ":00\n");

  const struct {
    std::string version;
    std::string picked;  // empty: none
    std::string error;
  } cases[] = {
      {"C4610100", "C4610100.vx", ""},
      {"C4610105", "C4610100.vx", ""},  // only the first five characters count
      {"B410105", "B4101_v2.VX", ""},
      {"D470102", "", "no update file in " + folder + " fits version D470102"},
      {"E123400", "", "no update file in " + folder + " fits version E123400"},
      {"c4610100", "", "no update file in " + folder + " fits version c4610100"},
      {"F555501", "", "several update files in " + folder + " fit version F555501: F5555_a.vx, F5555_b.vx"},
      // No version identified (repair mode): every update file fits.
      {"", "",
       "several update files in " + folder +
           " fit version unknown: B4101_v2.VX, C4610100.vx, F5555_a.vx, F5555_b.vx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    const UpdateFilePick pick = PickUpdateFile(folder, c.version);
    EXPECT_EQ(pick.path, c.picked.empty() ? "" : (dir.Path() / c.picked).string());
    EXPECT_EQ(pick.error, c.error);
  }
}

TEST(UpdateFolder, AnUnreadableFolderPicksNothingAndSaysSo) {
  TempDir dir;
  const std::string file = dir.Write("C4610100.vx", ":00\n");
  for (const std::string& folder : {(dir.Path() / "missing").string(), file}) {
    SCOPED_TRACE(folder);
    const UpdateFilePick pick = PickUpdateFile(folder, "C4610100");
    EXPECT_TRUE(pick.path.empty());
    EXPECT_EQ(pick.error.rfind("cannot read the folder " + folder + ": ", 0), 0u) << pick.error;
  }
}

}  // namespace
}  // namespace stelvane::testing
