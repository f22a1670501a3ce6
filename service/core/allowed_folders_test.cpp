/*
 * Checks the path rule against real folders and a real link in a temporary folder, then checks
 * that a relative public folder becomes absolute. Both tests change state of the whole process,
 * the environment or the working folder, and put it back themselves.
 */
#include "service/core/allowed_folders.h"

#include "service/core/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace service_core_allowed_folders_test {

namespace fs = std::filesystem;

TEST(AllowedFolders, PathsResolveInsideTheUsersFolderOrAnAllowedOne) {
  temp_folder temp;
  const auto paths = service_paths::under(temp.path());
  const std::string own = paths.publicDir + "/usr_7";
  const std::string shared = temp.path() + "/shared";
  fs::create_directories(own);
  fs::create_directories(shared);
  fs::create_directories(temp.path() + "/secret");
  // The link lies in the user's folder but points to "secret" beside the public folder, so a check
  // of the text alone would accept paths through it.
  fs::create_directory_symlink(temp.path() + "/secret", own + "/link");

  ::setenv("VES_ALLOWED_DIRS", (":" + shared + "::relative").c_str(), 1);
  struct Case {
    std::int64_t user;
    std::string path;
    bool allowed;
  };
  // The cases cover files that don't exist yet, ".." leading to a neighbour, "usr_70" beside
  // "usr_7", and user 0, which is refused even for an existing folder.
  for (const Case& c : {
           Case{7, own, true}, Case{7, own + "/new/file.wav", true}, Case{7, shared + "/x.wav", true},
           Case{7, own + "/../usr_8/x", false}, Case{7, own + "/link/x", false},  // the link leads out
           Case{7, paths.publicDir + "/usr_70/x", false}, Case{7, "relative/x", false}, Case{7, "", false},
           Case{0, own, false}, Case{1, paths.publicDir + "/usr_0/x", true},  // the initial account's folder
       })
    EXPECT_EQ(isAllowedPath(paths, c.user, c.path), c.allowed) << c.user << " " << c.path;
  // The leading and the doubled colon give no entries. "relative" is still listed, as
  // isAllowedPath is what passes over folders that are not absolute.
  EXPECT_EQ(extraAllowedFolders(), (std::vector<std::string>{shared, "relative"}));

  ::unsetenv("VES_ALLOWED_DIRS");
  EXPECT_FALSE(isAllowedPath(paths, 7, shared + "/x.wav"));
}

// A relative public folder (VES_PUBLIC_DIR=ves) is taken against the working
// folder: the outputs under it are then allowed, so that their removal works.
TEST(AllowedFolders, ARelativePublicFolderIsMadeAbsolute) {
  temp_folder temp;
  const fs::path before = fs::current_path();
  fs::current_path(temp.path());
  // Read back from the system, since this may differ from temp.path() when that leads through a
  // link.
  const fs::path here = fs::current_path();
  const auto paths = service_paths::from("ves/./pub/", "config", "MP4Box");
  // Restored before the first expectation, so the checks below also show that the paths no longer
  // depend on the working folder.
  fs::current_path(before);
  EXPECT_EQ(paths.publicDir, (here / "ves/pub").lexically_normal().string());
  EXPECT_EQ(paths.webPagesDir, paths.publicDir + "/VSE_WebPages/");
  const std::string output = paths.publicDir + "/usr_7/Exports/Q_1_x/out.wav";
  fs::create_directories(paths.publicDir + "/usr_7");
  EXPECT_TRUE(isAllowedPath(paths, 7, output));
}

}  // namespace service_core_allowed_folders_test
