/*
 * Checks the store's three duties: handing out output paths, remembering local paths, and changing
 * or copying entries under its locks. Each test builds its own store, so counts and numbers start
 * fresh. Only the first test touches the disk, in a temporary folder, to tell names taken by
 * registration from names taken by a file.
 */
#include "service/core/file_store.h"

#include "service/core/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace service_core_file_store_test {

TEST(FileStore, ReservedOutputPathsAreNeverHandedOutTwice) {
  temp_folder temp;
  const std::string out = temp.path() + "/a.mp4";
  file_store store;
  EXPECT_EQ(store.reserveOutputPath(out, true), out);
  // No file was written in between, so it is the registration by the first call that forces "-2"
  // here, not the disk.
  EXPECT_EQ(store.reserveOutputPath(out, true), temp.path() + "/a-2.mp4");
  // On disk but not registered: taken only when the disk is asked.
  std::ofstream(temp.path() + "/b.wav") << "x";
  EXPECT_EQ(store.reserveOutputPath(temp.path() + "/b.wav", false), temp.path() + "/b.wav");
  EXPECT_EQ(store.reserveOutputPath(temp.path() + "/c.wav", true), temp.path() + "/c.wav");
  std::ofstream(temp.path() + "/d.wav") << "x";
  EXPECT_EQ(store.reserveOutputPath(temp.path() + "/d.wav", true), temp.path() + "/d-2.wav");
  // No extension: the number goes at the end.
  EXPECT_EQ(store.reserveOutputPath(temp.path() + "/raw", false), temp.path() + "/raw");
  EXPECT_EQ(store.reserveOutputPath(temp.path() + "/raw", false), temp.path() + "/raw-2");
  // Each of the seven calls above registered one entry, under the path it returned.
  EXPECT_EQ(store.count(), 7u);
}

TEST(FileStore, LocalPathsAreTakenOnceUntilForgotten) {
  file_store store;
  EXPECT_TRUE(store.takeLocalPath("/music/a.wav"));
  EXPECT_FALSE(store.takeLocalPath("/music/a.wav"));
  EXPECT_TRUE(store.isTakenLocalPath("/music/a.wav"));
  EXPECT_FALSE(store.isTakenLocalPath("/music/b.wav"));
  store.clearTakenLocalPaths();
  EXPECT_EQ(store.takenLocalPathCount(), 0u);
  EXPECT_TRUE(store.takeLocalPath("/music/a.wav"));
  // The numbering of temporary files is separate from the local paths: taking and clearing those
  // has not moved it.
  EXPECT_EQ(store.nextTempNumber(), 1);
  EXPECT_EQ(store.nextTempNumber(), 2);
}

TEST(FileStore, AnEntryChangesThroughTheStoreAndIsReadAsACopy) {
  file_store store;
  const auto file = std::make_shared<enc_file>("/a/take.wav");
  store.add(file);
  const enc_file before = store.snapshot(*file);
  store.update(*file, [](enc_file& entry) {
    entry.setPath("/b/other.wav");
    entry.status = enc_file::statusWritten;
  });
  // The copy was taken before the update and must not follow it; a snapshot that shared state with
  // the entry would show the new path here.
  EXPECT_EQ(before.path, "/a/take.wav");
  EXPECT_EQ(before.status, 0);
  const enc_file after = store.snapshot(*file);
  EXPECT_EQ(after.path, "/b/other.wav");
  // The update set only the path and the status; setPath brought the file name along.
  EXPECT_EQ(after.fileName, "other.wav");
  EXPECT_EQ(after.status, enc_file::statusWritten);
  // The changed path is the one reservations see.
  EXPECT_EQ(store.reserveOutputPath("/b/other.wav", false), "/b/other-2.wav");
}

}  // namespace service_core_file_store_test
