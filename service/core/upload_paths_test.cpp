/*
 * Checks the upload name rules, the size limit setting, the paths a server assigns to uploads,
 * artwork and temporary files, and the cleanup of partial uploads at start. The name tests call
 * the free functions directly; the path tests build a real server over a temporary folder and
 * compare the paths it writes into an enc_file. The cleanup test lays out a folder tree with
 * links, runs restoreServerState and looks at what is left.
 */
#include "service/core/allowed_folders.h"
#include "service/core/server_state.h"
#include "service/core/temp_folder.h"
#include "service/core/upload_names.h"
#include "service/core/vse_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace service_core_upload_paths_test {

namespace fs = std::filesystem;

// Builds a server with a fixed key and initial account, keeping whatever the constructor prints
// out of the test output.
std::unique_ptr<vse_server> makeUploadServer(const service_paths& paths) {
  // The key must be exactly 32 bytes, or the user_id_key constructor throws.
  testing::internal::CaptureStdout();
  auto server = std::make_unique<vse_server>(paths, user_id_key(std::vector<unsigned char>(32, 3)),
                                             initial_account{"admin", "pw", "token-1"});
  // Ends the capture; GoogleTest allows one stdout capture at a time, so a test can start its own
  // only after this.
  testing::internal::GetCapturedStdout();
  return server;
}

TEST(UploadNames, OnlySafeLastComponentsPass) {
  struct name_case {
    const char* sent;
    const char* kept;
  };
  // Separators of both kinds are cut before the check, so "../../etc/passwd" passes as "passwd",
  // while "dir/" leaves an empty component and is refused. One bad character refuses the whole
  // name; it is not dropped or replaced.
  for (const name_case& c : {name_case{"take1.wav", "take1.wav"}, name_case{"../../etc/passwd", "passwd"},
                             name_case{"C:\\mix\\a b-c_d.wav", "a b-c_d.wav"}, name_case{"dir/", ""},
                             name_case{".hidden", ""}, name_case{"..", ""}, name_case{"tab\there.wav", ""},
                             name_case{"caf\xc3\xa9.wav", ""}, name_case{"a;rm -rf.wav", ""}, name_case{"", ""}}) {
    EXPECT_EQ(safeUploadName(c.sent), c.kept) << c.sent;
  }
  // 255 bytes is the last accepted length and 256 the first refused one.
  EXPECT_EQ(safeUploadName(std::string(255, 'a')), std::string(255, 'a'));
  EXPECT_EQ(safeUploadName(std::string(256, 'a')), "");
  EXPECT_EQ(folderOfPath("D:/out/mix.mp4"), "D:/out");
  EXPECT_EQ(folderOfPath("D:\\out\\mix.mp4"), "D:\\out");
  EXPECT_EQ(folderOfPath("mix.mp4"), "mix.mp4");
}

// The environment belongs to the whole process, so the variable is cleared before the first check
// and again at the end.
TEST(UploadNames, UploadLimitComesFromTheSetting) {
  ::unsetenv("VES_MAX_UPLOAD_BYTES");
  EXPECT_EQ(maxUploadBytes(), std::uint64_t(16) << 30);
  // Each refused text fails for its own reason: "0" is not positive, "-1" has a sign that an
  // unsigned parse does not take, and "12k" has text left after the number.
  for (const auto& [text, limit] : {std::pair{"1000", 1000ull}, std::pair{"0", 16ull << 30},
                                    std::pair{"-1", 16ull << 30}, std::pair{"12k", 16ull << 30}}) {
    ::setenv("VES_MAX_UPLOAD_BYTES", text, 1);
    EXPECT_EQ(maxUploadBytes(), limit) << text;
  }
  ::unsetenv("VES_MAX_UPLOAD_BYTES");
}

TEST(UploadPaths, UploadsGoBelowTheOwnersFolderAndTheSmallestSource) {
  temp_folder temp;
  const auto paths = service_paths::under(temp.path());
  auto server = makeUploadServer(paths);

  auto file = std::make_shared<enc_file>();
  file->usrId = 7;
  file->sourceIds = {12};
  EXPECT_EQ(server->assignUploadPath(file, "take1.wav"), 0);
  EXPECT_EQ(file->path, userFolder(paths, 7) + "/Sources/S_12/take1.wav");
  EXPECT_EQ(file->fileName, "take1.wav");
  EXPECT_TRUE(fs::is_directory(userFolder(paths, 7) + "/Sources/S_12"));

  // The smallest id picks the folder, not the first one listed: {9, 4} gives S_4.
  file->sourceIds = {9, 4};
  server->assignUploadPath(file, "../x.wav");
  EXPECT_EQ(file->path, userFolder(paths, 7) + "/Sources/S_4/x.wav");

  // No usable name: the generated one, from the entry's role, the upload count and its channel.
  for (int i = 0; i < 3; ++i) server->fileStore.add(nullptr);
  // The three entries just added and this channel give the two numbers in "In_3_Ch_3.wav".
  file->channel = 3;
  server->assignUploadPath(file, "");
  EXPECT_EQ(file->fileName, "In_3_Ch_3.wav");
  file->role = 1;
  // ".profile" is refused for its leading dot, and since that dot is its first character it has no
  // extension to keep either, so ".wav" is used.
  server->assignUploadPath(file, ".profile");
  EXPECT_EQ(file->fileName, "Out_3_Ch_3.wav");
  // A role other than the tested 0 and 1 shows as "?", and without source ids the file goes
  // directly into Sources.
  file->role = 7;
  file->sourceIds.clear();
  server->assignUploadPath(file, "");
  EXPECT_EQ(file->path, userFolder(paths, 7) + "/Sources/?_3_Ch_3.wav");

  // A refused name keeps its own extension, which the readers go by.
  file->role = 0;
  file->channel = -1;
  // The refusals sit at the edges of uploadNameExtension: "x;." has only the dot, and the last
  // case has 17 letters after it, one more than allowed. The ".fl" case is split into two literals
  // because the hex escape would otherwise take in the "c" that follows.
  for (const auto& [sent, kept] :
       {std::pair{"caf\xc3\xa9.flac", "In_3_Ch_-1.flac"}, std::pair{"a;b.WAV", "In_3_Ch_-1.WAV"},
        std::pair{"d\xc3\xa9j\xc3\xa0/x y?.mp4", "In_3_Ch_-1.mp4"}, std::pair{"caf\xc3\xa9", "In_3_Ch_-1.wav"},
        std::pair{"a;b.fl\xc3\xa1"
                  "c",
                  "In_3_Ch_-1.wav"},
        std::pair{".profile", "In_3_Ch_-1.wav"}, std::pair{"x;.", "In_3_Ch_-1.wav"},
        std::pair{"x;.abcdefghijklmnopq", "In_3_Ch_-1.wav"}}) {
    server->assignUploadPath(file, sent);
    EXPECT_EQ(file->fileName, kept) << sent;
  }
}

TEST(UploadPaths, AlbumFolderHoldsOnlyTheCurrentPicture) {
  temp_folder temp;
  const auto paths = service_paths::under(temp.path());
  auto server = makeUploadServer(paths);
  auto file = std::make_shared<enc_file>();
  file->usrId = 42;
  server->assignAlbumArtworkPath(7, file, "png");
  EXPECT_EQ(file->path, userFolder(paths, 42) + "/Albums/A_7/artwork.png");
  // A real file has to exist at the old path, or the emptiness check below would prove nothing.
  std::ofstream(file->path) << "png";
  server->assignAlbumArtworkPath(7, file, "jpg");
  EXPECT_EQ(file->fileName, "artwork.jpg");
  // Assigning the jpg path removes the png but does not create the new file, so the folder is
  // empty.
  EXPECT_TRUE(fs::is_empty(userFolder(paths, 42) + "/Albums/A_7"));
}

TEST(UploadPaths, TemporaryFilesAreNumberedFromOnePerServer) {
  temp_folder temp;
  const auto paths = service_paths::under(temp.path());
  auto first = makeUploadServer(paths);
  const std::string folder = fs::temp_directory_path().string();
  EXPECT_EQ(first->createTempFile()->path, (fs::path(folder) / "ves_tmp_1.wav").string());
  EXPECT_EQ(first->createTempFile()->fileName, "ves_tmp_2.wav");
  // The first server is gone before the second is built; the second starts again at 1, so the
  // count is not carried over within the process.
  first.reset();
  EXPECT_EQ(makeUploadServer(paths)->createTempFile()->fileName, "ves_tmp_1.wav");
}

// A service killed mid-upload leaves the upload's hidden partial file; the
// next start removes those, and only those: nothing outside the Sources
// folders, no other name, nothing reached through a link.
TEST(UploadPaths, AStartRemovesOnlyThePartialUploadsAStoppedServiceLeft) {
  temp_folder temp;
  const auto paths = service_paths::under(temp.path());
  const fs::path user = userFolder(paths, 7);
  const fs::path sources = user / "Sources";
  const fs::path outside = fs::path(temp.path()) / "outside";
  // ".folder.part" is a directory with a partial file's name; it must survive because only regular
  // files are removed.
  for (const fs::path& folder :
       {sources / "S_3" / "deeper", user / "Albums" / "A_1", outside / "Sources", sources / ".folder.part"})
    fs::create_directories(folder);
  const auto write = [](const fs::path& path) { std::ofstream(path) << "partial"; };
  const std::vector<fs::path> partials = {uploadPartialPath((sources / "S_3" / "take.wav").string()),
                                          uploadPartialPath((sources / "loose.flac").string())};
  EXPECT_EQ(partials[0], sources / "S_3" / ".take.wav.part");
  // Each path misses one condition: no leading dot, nothing between the dot and ".part", a folder
  // too deep, a place outside Sources, or a different ending.
  const std::vector<fs::path> kept = {sources / "S_3" / "take.wav",
                                      sources / "S_3" / "take.part",
                                      sources / "S_3" / ".part",
                                      sources / "S_3" / "deeper" / ".a.part",
                                      user / "Albums" / "A_1" / ".b.part",
                                      user / ".c.part",
                                      outside / ".d.part",
                                      outside / "Sources" / ".e.part",
                                      sources / "S_3" / ".take.wav.part.keep"};
  for (const auto& path : partials) write(path);
  for (const auto& path : kept) write(path);
  // Links: to a file, to a source folder and to a user folder, all elsewhere.
  fs::create_symlink(outside / ".d.part", sources / ".link.part");
  // Following this link would reach .d.part in the outside folder, and following usr_5 below would
  // reach .e.part in its Sources folder; both are in the kept list.
  fs::create_symlink(outside, sources / "S_9");
  fs::create_symlink(outside, fs::path(paths.publicDir) / "usr_5");

  auto server = makeUploadServer(paths);
  testing::internal::CaptureStdout();
  // Restoring the state is what runs the cleanup here; building the server alone comes before it.
  restoreServerState(*server);
  testing::internal::GetCapturedStdout();
  for (const auto& path : partials) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_TRUE(fs::is_symlink(sources / ".link.part"));
  EXPECT_TRUE(fs::is_directory(sources / ".folder.part"));
  // A second pass finds nothing more to remove, though the links and the directory are still
  // there.
  EXPECT_EQ(removeUploadLeftovers(paths.publicDir), 0);
}

}  // namespace service_core_upload_paths_test
