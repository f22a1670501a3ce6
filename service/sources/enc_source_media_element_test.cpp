/*
 * Tests a medium first on its own, with file lists filled in by hand, and then through the source
 * that lists it. The first group covers set completeness, readiness, channel lookup, role swapping
 * and the stopping of a job on destruction. The second follows ids, files, loudness and removal
 * between source and medium, with a notification log attached where the number or kind of
 * notifications matters. Jobs posted here run until their cancel counter rises, so they end only
 * if the code under test cancels them.
 */
#include "service/sources/enc_source_media_element.h"

#include "service/sources/enc_source.h"
#include "service/sources/testing/source_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace service_sources_enc_source_media_element_test {

using namespace std::chrono_literals;

// All files made here share one path, since the medium tests look only at type, channel and
// status. The default status 3 counts as ready; FilesAreReadyWhenPickedOrWritten shows 1 as ready
// too and 2 as not.
std::shared_ptr<enc_file> fileOf(std::int32_t type, std::int32_t channel, std::int32_t status = 3) {
  auto file = std::make_shared<enc_file>("/media/take.wav");
  file->type = file_type{type};
  file->channel = channel;
  file->status = status;
  return file;
}

// The edges are a path without a slash, which is its own name, and a path ending in one, which
// leaves an empty name.
TEST(enc_file, NameIsThePartAfterTheLastSlash) {
  EXPECT_EQ(enc_file("/a/b/mix.wav").fileName, "mix.wav");
  EXPECT_EQ(enc_file("mix.wav").fileName, "mix.wav");
  EXPECT_EQ(enc_file("/a/b/").fileName, "");
  const enc_file fresh;
  EXPECT_EQ(fresh.sampleRate, 48000.0f);
  EXPECT_EQ(fresh.bitsPerSample, 24);
}

// Other code leans on these starting values: restoreState fills the id only while it is negative,
// and an integrated loudness of -145.0 with a valid flag of 0 is also what a reset goes back to.
TEST(enc_source_media_element, StartsUnknownWithoutLayoutAndNotMeasured) {
  enc_source_media_element media;
  EXPECT_EQ(media.id, -1);
  EXPECT_EQ(media.fileType, fileTypeUnknown);
  EXPECT_EQ(media.layout, layoutUnset);
  EXPECT_EQ(media.editLock, 1);
  EXPECT_EQ(media.sampleRate, 48000.0f);
  EXPECT_EQ(media.channelOrderType, channelOrderUnknown);
  EXPECT_EQ(media.loudness.getLoudnessIntegrated(), -145.0);
  EXPECT_EQ(media.loudness.getLoudnessValid(), 0);
  EXPECT_FALSE(media.worker.isBusy());
}

// Each row gives the medium's type and layout and the type and channel of its files. The mono rows
// show the count rule: stereo wants two files, and no layout still wants one. The dual rows show
// that both roles must be there and that both files must be of the dual type.
TEST(enc_source_media_element, CompleteFileSetsByFileType) {
  struct fileSpec {
    std::int32_t type;
    std::int32_t channel;
  };
  struct row {
    const char* what;
    std::int32_t fileType;
    LayoutId layout;
    std::vector<fileSpec> files;
    bool complete;
  };
  const std::vector<row> rows = {
      {"mono set, stereo layout, one file", 0, layoutStereo, {{0, 0}}, false},
      {"mono set, stereo layout, two files", 0, layoutStereo, {{0, 0}, {0, 2}}, true},
      {"mono set without layout, one file", 0, LayoutId{-1}, {{0, 0}}, true},
      {"mono set without layout, no file", 0, LayoutId{-1}, {}, false},
      {"multichannel WAV with its file", 1, layoutSurround5_1, {{1, 0}}, true},
      {"multichannel WAV with a mono file only", 1, layoutSurround5_1, {{0, 0}}, false},
      {"dual WAV, low and high", 2, layoutVimo11_1Ext, {{2, 1}, {2, 0}}, true},
      {"dual WAV, two low files", 2, layoutVimo11_1Ext, {{2, 0}, {2, 0}}, false},
      {"dual WAV, high file of another type", 2, layoutVimo11_1Ext, {{2, 0}, {1, 1}}, false},
      {"dual WAV, no files", 2, layoutVimo11_1Ext, {}, false},
      {"table of contents, no files", 13, LayoutId{-1}, {}, true},
  };
  for (const auto& r : rows) {
    enc_source_media_element media;
    media.fileType = file_type{r.fileType};
    media.layout = r.layout;
    // Pushed straight into the list instead of through addFile, so that neither an owner nor a
    // loudness reset plays a part.
    for (const auto& f : r.files) media.files.push_back(fileOf(f.type, f.channel));
    EXPECT_EQ(media.hasCompleteFileSet(), r.complete) << r.what;
  }
}

// An empty list counts as ready, so readiness alone does not say that a medium has its files.
TEST(enc_source_media_element, FilesAreReadyWhenPickedOrWritten) {
  enc_source_media_element media;
  EXPECT_TRUE(media.allFilesReady());
  media.files = {fileOf(0, 0, 1), fileOf(0, 2, 3)};
  EXPECT_TRUE(media.allFilesReady());
  media.files.push_back(fileOf(0, 1, 2));  // upload still running
  EXPECT_FALSE(media.allFilesReady());
}

// Two files carry channel 2 with equal fields. Comparing shared pointers compares identity, so the
// test passes only when the earlier one is returned.
TEST(enc_source_media_element, FindsTheFirstFileOfAChannel) {
  enc_source_media_element media;
  const auto left = fileOf(0, 0);
  const auto right = fileOf(0, 2);
  media.files = {left, right, fileOf(0, 2)};
  EXPECT_EQ(media.findFileByChannel(2), right);
  EXPECT_EQ(media.findFileByChannel(0), left);
  EXPECT_EQ(media.findFileByChannel(1), nullptr);
}

// No layout is given, so the swap shows in the channel fields alone. In the row {1, 0, 1} there
// are two high files and one low, which is not one of each, so nothing moves.
TEST(enc_source_media_element, SwapsRolesOnlyOfAWholeDualSet) {
  struct row {
    const char* what;
    std::int32_t fileType;
    std::vector<std::int32_t> channels;
    std::vector<std::int32_t> after;
  };
  const std::vector<row> rows = {
      {"one low, one high", 2, {0, 1}, {1, 0}},
      {"two low files", 2, {0, 0}, {0, 0}},
      {"two high files and a low one", 2, {1, 0, 1}, {1, 0, 1}},
      {"not a dual set", 1, {0, 1}, {0, 1}},
  };
  for (const auto& r : rows) {
    enc_source_media_element media;
    media.fileType = file_type{r.fileType};
    for (const std::int32_t channel : r.channels) media.files.push_back(fileOf(r.fileType, channel));
    media.swapDualFileRoles();
    std::vector<std::int32_t> after;
    // Read back in list order, which shows that the roles were exchanged and the files themselves
    // did not change places.
    for (const auto& file : media.files) after.push_back(file->channel);
    EXPECT_EQ(after, r.after) << r.what;
  }
}

// The stale entry must be gone afterwards, as the method clears the list before filling it. The
// expected names keep the order of the labels, not their numeric order.
TEST(enc_source_media_element, CustomChannelOrderNames) {
  enc_source_media_element media;
  media.customChannelOrder = {0, 8, 2, 12};
  std::vector<std::string> names = {"stale"};
  media.getCustomChannelOrderNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"L", "LFE", "R", "HLs"}));
}

// The flag is declared outside the block because the job writes to it while the medium is being
// destroyed, so it has to outlive the medium.
TEST(enc_source_media_element, DestructionStopsARunningJob) {
  std::atomic<bool> finished{false};
  {
    enc_source_media_element media;
    // A result of 0 means the worker took the job. If it were refused, the flag would never be set
    // and the final check would mean nothing.
    ASSERT_EQ(media.worker.post([&](const std::atomic<std::int32_t>* cancel) {
      while (cancel->load() == 0) std::this_thread::sleep_for(50us);
      // Reached only once the cancel counter has left 0, so a true flag proves both that the job
      // was cancelled and that it ran to its end.
      finished = true;
    }),
              0);
  }
  EXPECT_TRUE(finished);
}

// ---- the source's media list ----

TEST(enc_source_media, IdsCountOnAndRestoredIdsRaiseTheCounter) {
  // Passing -1 asks for the next free id; any other number here is taken as given. The counter
  // goes 1, 2, is raised by the given 5, yields 6, is not lowered by the given 3, and yields 7.
  enc_source source(1, 42);
  notification_log log;
  log.attach(source);
  EXPECT_EQ(source.addMediaElement(-1, nullptr), 1);
  EXPECT_EQ(source.addMediaElement(-1, nullptr), 2);
  EXPECT_EQ(source.addMediaElement(5, nullptr), 5);
  EXPECT_EQ(source.addMediaElement(-1, nullptr), 6);
  EXPECT_EQ(source.addMediaElement(3, nullptr), 3);  // restored below the counter
  EXPECT_EQ(source.addMediaElement(-1, nullptr), 7);
  EXPECT_EQ(source.getMediaIds(), (std::set<std::int32_t>{1, 2, 3, 5, 6, 7}));
  // One notification for each of the six additions, whether the id was given or counted.
  EXPECT_EQ(log.entries.size(), 6u);
  EXPECT_EQ(log.entries[0], (notification_log::entry{sourceChanged, 1, -1, -1, false}));

  const auto media = source.getMediaElement(5);
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->owner, &source);
  // Id 4 was jumped over when 5 was given, and it is not handed out later, so the lookup finds
  // nothing.
  EXPECT_EQ(source.getMediaElement(4), nullptr);
}

// The medium must hold the very file object that was passed in, as the lists are compared by
// pointer.
TEST(enc_source_media, FirstFileJoinsTheNewMedium) {
  enc_source source(1, 42);
  const auto file = fileOf(1, 0);
  const std::int32_t id = source.addMediaElement(-1, file);
  std::vector<std::shared_ptr<enc_file>> files;
  source.getMediaElement(id)->getFiles(files);
  EXPECT_EQ(files, (std::vector<std::shared_ptr<enc_file>>{file}));
}

TEST(enc_source_media, AddingAFileToAMediumResetsItsLoudness) {
  enc_source source(9, 42);
  const std::int32_t id = source.addMediaElement(-1, nullptr);
  const auto media = source.getMediaElement(id);
  media->loudness.setLoudnessIntegrated(-23.0);
  media->loudness.setLoudnessValid(1);
  // Attached after the medium was made, so the log holds only what adding the file causes.
  notification_log log;
  log.attach(source);

  const auto file = std::make_shared<enc_file>("/up/a.wav");
  // The source gives the file its own id (9) and user (42), puts it in its list and passes it to
  // the medium, which drops the figures of its earlier content.
  EXPECT_EQ(source.addFile(file, id), 0);
  EXPECT_TRUE(source.hasFile(file.get()));
  EXPECT_EQ(file->sourceIds, (std::set<std::int32_t>{9}));
  EXPECT_EQ(file->usrId, 42);
  EXPECT_EQ(media->files.size(), 1u);
  EXPECT_EQ(media->loudness.getLoudnessIntegrated(), -145.0);
  EXPECT_EQ(media->loudness.getLoudnessValid(), 0);
  EXPECT_EQ(log.kinds(), (std::vector<source_change>{sourceChanged}));

  // An unknown medium: only the source's list takes the file.
  const auto other = std::make_shared<enc_file>("/up/b.wav");
  // The file is still taken, but no medium changes, so the log stays at one entry.
  source.addFile(other, 77);
  EXPECT_TRUE(source.hasFile(other.get()));
  EXPECT_EQ(log.entries.size(), 1u);
  EXPECT_FALSE(source.hasFile(nullptr));
}

// The opposite road to the test above: the medium takes the file and registers it with its source.
// Without the reset flag the loudness stays valid, which a restore needs because it reads the
// saved figures before it adds the files.
TEST(enc_source_media, AFileAddedToTheMediumIsRegisteredWithTheSource) {
  enc_source source(3, 42);
  const auto media = source.getMediaElement(source.addMediaElement(-1, nullptr));
  media->loudness.setLoudnessValid(1);
  const auto file = std::make_shared<enc_file>("/set/Mix_R.wav");
  EXPECT_EQ(media->addFile(file, false), 0);
  EXPECT_TRUE(source.hasFile(file.get()));
  EXPECT_EQ(file->sourceIds, (std::set<std::int32_t>{3}));
  EXPECT_EQ(file->usrId, 42);
  EXPECT_EQ(media->loudness.getLoudnessValid(), 1);
}

// Elements refer to a medium by id, so removal has to set that id back to -1 in each of them. The
// elements themselves stay, unlike those of an ADM medium.
TEST(enc_source_media, RemovingAPlainMediumUnlinksEveryElementUsingIt) {
  enc_source source(1, 42);
  const std::int32_t mediaId = source.addMediaElement(-1, nullptr);
  const auto first = source.getElement(source.createElement());
  const auto second = source.getElement(source.createElement());
  ASSERT_EQ(first->setMediaId(mediaId), 0);
  ASSERT_EQ(second->setMediaId(mediaId), 0);
  notification_log log;
  log.attach(source);

  source.removeMediaElement(mediaId);
  EXPECT_EQ(first->mediaId, -1);
  EXPECT_EQ(second->mediaId, -1);
  EXPECT_EQ(source.getMediaElement(mediaId), nullptr);
  EXPECT_EQ(source.getElementIds().size(), 2u);
  // Told once, while the medium was still there.
  ASSERT_EQ(log.entries.size(), 1u);
  EXPECT_EQ(log.entries[0], (notification_log::entry{sourceMediaRemoved, 1, -1, mediaId, true}));

  source.removeMediaElement(mediaId);  // gone: only the notification
  EXPECT_EQ(log.kinds(), (std::vector<source_change>{sourceMediaRemoved, sourceMediaRemoved}));
}

// Elements and groups tied to an ADM medium go with it, while the element on the other medium must
// survive.
TEST(enc_source_media, RemovingAnAdmMediumRemovesItsElementsAndGroups) {
  enc_source source(1, 42);
  const std::int32_t adm = source.addMediaElement(-1, nullptr);
  source.getMediaElement(adm)->fileType = fileTypeAdm;
  const std::int32_t other = source.addMediaElement(-1, nullptr);
  const std::int32_t bed = source.createElement();
  const std::int32_t object = source.createElement();
  const std::int32_t kept = source.createElement();
  source.getElement(bed)->setMediaId(adm);
  source.getElement(object)->setMediaId(adm);
  source.getElement(kept)->setMediaId(other);
  // Built by hand and numbered from the source's own element counter, so that its id cannot clash
  // with the three elements made above.
  auto group = std::make_shared<enc_source_element>(++source.lastElementId, &source);
  group->type = enc_source_element::typeGroup;
  group->mediaId = adm;
  source.groups[group->id] = group;

  source.removeMediaElement(adm);
  EXPECT_EQ(source.getElementIds(), (std::set<std::int32_t>{kept}));
  EXPECT_TRUE(source.groups.empty());
  EXPECT_EQ(source.getMediaIds(), (std::set<std::int32_t>{other}));
}

// The count is taken from the media's current types, so setting a type after the medium was added
// is enough to change it.
TEST(enc_source_media, CancellingMediaJobsEndsThemAndCountsTablesOfContents) {
  enc_source source(1, 42);
  const auto toc = source.getMediaElement(source.addMediaElement(-1, nullptr));
  toc->fileType = fileTypeToc;
  const auto audio = source.getMediaElement(source.addMediaElement(-1, nullptr));
  EXPECT_EQ(countTocMedia(source), 1);
  // A second table of contents counts; the audio medium never does.
  source.getMediaElement(source.addMediaElement(-1, nullptr))->fileType = fileTypeToc;
  EXPECT_EQ(countTocMedia(source), 2);

  std::atomic<bool> finished{false};
  ASSERT_EQ(audio->worker.post([&](const std::atomic<std::int32_t>* cancel) {
    while (cancel->load() == 0) std::this_thread::sleep_for(50us);
    finished = true;
  }),
            0);
  // Returns only after the job has ended, so the flag and the idle worker can be checked straight
  // away without a sleep.
  source.cancelMediaJobs();
  EXPECT_TRUE(finished);
  EXPECT_FALSE(audio->worker.isBusy());
}

// Media without work hold no thread: a source of a thousand media (as a
// client's empty creations make them) runs with the threads it had.
TEST(enc_source_media, MediaWithoutAJobHoldNoThread) {
  // On Linux this directory has one entry per thread of the process, so counting the entries
  // counts the threads.
  const auto threads = [] {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
  };
  // Taken before the source exists, so threads that the source itself might start count against
  // the margin as well.
  const std::size_t before = threads();
  enc_source source(1, 42);
  // Stops at the first refused medium, since the thread count says little unless all thousand were
  // really added.
  for (int i = 0; i < 1000; ++i) ASSERT_GT(source.addMediaElement(-1, nullptr), 0);
  EXPECT_EQ(source.getMediaIds().size(), 1000u);
  // Threads of earlier tests' jobs may still be ending; a thread per medium would be a thousand.
  EXPECT_LE(threads(), before + 4);
}

}  // namespace service_sources_enc_source_media_element_test
