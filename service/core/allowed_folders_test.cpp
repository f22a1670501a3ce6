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
  fs::create_directory_symlink(temp.path() + "/secret", own + "/link");

  ::setenv("VES_ALLOWED_DIRS", (":" + shared + "::relative").c_str(), 1);
  struct Case {
    std::int64_t user;
    std::string path;
    bool allowed;
  };
  for (const Case& c : {
           Case{7, own, true}, Case{7, own + "/new/file.wav", true}, Case{7, shared + "/x.wav", true},
           Case{7, own + "/../usr_8/x", false}, Case{7, own + "/link/x", false},  // the link leads out
           Case{7, paths.publicDir + "/usr_70/x", false}, Case{7, "relative/x", false}, Case{7, "", false},
           Case{0, own, false}, Case{1, paths.publicDir + "/usr_0/x", true},  // the initial account's folder
       })
    EXPECT_EQ(isAllowedPath(paths, c.user, c.path), c.allowed) << c.user << " " << c.path;
  EXPECT_EQ(extraAllowedFolders(), (std::vector<std::string>{shared, "relative"}));

  ::unsetenv("VES_ALLOWED_DIRS");
  EXPECT_FALSE(isAllowedPath(paths, 7, shared + "/x.wav"));
}

}  // namespace service_core_allowed_folders_test
