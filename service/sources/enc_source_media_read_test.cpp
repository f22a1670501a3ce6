/*
 * Checks what readFileSamples of a media element puts into a set of position buffers, and which
 * code it returns when it cannot. Test files are written so that a channel's constant sample value
 * names the file and channel it came from; after a read, block::tag turns a buffer's first sample
 * back into that number, so a wrong route shows as a wrong number. The tests describe files with
 * entry, attach them to an element and set its layout before reading. The reads go through a
 * file_reader_cache, and several tests keep one cache across reads while the files on disk change
 * under it.
 */
#include "service/core/temp_folder.h"
#include "service/sources/enc_source.h"
#include "service/sources/enc_source_media_element.h"
#include "service/tables/speaker_layouts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace service_sources_enc_source_media_read_test {

// Frames in a test file. The tests on cut files read halves and quarters of it, and the texts they
// look for spell out the results ("holds 32 samples, the medium 64", "samples 32 to 47"), so a
// change here must be made in those strings too.
constexpr int kLength = 64;

// A 24-bit WAV whose channel c holds the constant (tag + c) << 16.
void writeTaggedWav(const std::string& path, int channels, int tag) {
  // An ASSERT in this helper leaves only the helper, so the calling test runs on and fails at its
  // own checks.
  auto stream = std::make_unique<juce::FileOutputStream>(juce::File(path));
  ASSERT_TRUE(stream->openedOk());
  juce::WavAudioFormat wav;
  std::unique_ptr<juce::AudioFormatWriter> writer(
      wav.createWriterFor(stream.get(), 48000.0, static_cast<unsigned>(channels), 24, {}, 0));
  ASSERT_NE(writer, nullptr);
  // The writer owns the stream once it exists, so the pointer is given up only after the null
  // check. Released earlier, the stream would leak when no writer was made; not released, it would
  // be deleted twice.
  stream.release();
  std::vector<std::vector<int>> data;
  std::vector<const int*> pointers;
  // JUCE takes integer samples left-justified in 32 bits, and a 24-bit file keeps the upper 24 of
  // them. A tag shifted by 16 has its low bits clear, so it comes back exactly: 53 is written as
  // 53 << 16 and read as 53 << 16.
  for (int c = 0; c < channels; ++c) data.emplace_back(kLength, (tag + c) << 16);
  for (const auto& channel : data) pointers.push_back(channel.data());
  // JUCE's channel pointer lists end with a null pointer.
  pointers.push_back(nullptr);
  ASSERT_TRUE(writer->write(pointers.data(), kLength));
}

// Describes a file to a medium without opening it, so the path may name a folder or nothing at
// all. In a mono set the channel is the speaker label the file carries; in a dual set it is the
// side, 0 for the low file and 1 for the high one. The channel count is taken as given and should
// match what writeTaggedWav wrote.
std::shared_ptr<enc_file> entry(const std::string& path, std::int32_t type, std::int32_t channel, int channels) {
  auto file = std::make_shared<enc_file>(path);
  file->type = file_type{type};
  file->channel = channel;
  file->nrChannels = channels;
  file->status = enc_file::statusWritten;
  return file;
}

// Buffers for every position of a layout, and the tag each holds (its
// first sample >> 16), -1 for silence.
struct block {
  // The fill of -7 is neither silence nor a shifted tag, so a buffer that a read left alone can be
  // recognised by its raw sample.
  explicit block(int positions) : data(static_cast<std::size_t>(positions), std::vector<std::int32_t>(kLength, -7)) {
    for (auto& d : data) pointers.push_back(d.data());
  }
  // Only the first sample is looked at, which is enough because the files hold constants. A tag
  // must not be 0, since 0 reads as silence.
  int tag(int position) const {
    const std::int32_t v = data[static_cast<std::size_t>(position)][0];
    return v == 0 ? -1 : v >> 16;
  }
  std::vector<std::vector<std::int32_t>> data;
  // Points into data, so data must not be resized and a block must not be copied while these
  // pointers are in use.
  std::vector<std::int32_t*> pointers;
};

// GoogleTest builds a new fixture for each test, so neither files nor cached readers pass from one
// test to the next. Within a test the cache persists unless the test makes its own.
class MediaRead : public testing::Test {
 protected:
  std::string path(const std::string& name) const { return temp.path() + "/" + name; }
  temp_folder temp;
  file_reader_cache cache;
};

TEST_F(MediaRead, AMonoSetReadsInLayoutOrderWithSilenceForAMissingFile) {
  enc_source_media_element media;
  media.fileType = fileTypeMonoWav;
  // The files are added in another order than the ascending labels, and the tag follows the label,
  // not the place in the list: label 2 is the second file and holds 12. A read that routed by list
  // order would give wrong tags.
  const std::int32_t labels[] = {0, 2, 1, 3, 4};  // no LFE file
  for (const std::int32_t label : labels) {
    writeTaggedWav(path(std::to_string(label) + ".wav"), 1, 10 + label);
    media.files.push_back(entry(path(std::to_string(label) + ".wav"), 0, label, 1));
  }
  media.setLayout(layoutSurround5_1);
  block out(6);
  ASSERT_EQ(media.readFileSamples(kLength, 0, out.pointers.data(), cache, 0, false), 0);
  for (int position = 0; position < 6; ++position) {
    const std::int32_t label = media.layoutLabels[static_cast<std::size_t>(position)];
    // Label 8 is the LFE, for which no file was added: its position is silent and the read still
    // returns 0.
    EXPECT_EQ(out.tag(position), label == 8 ? -1 : 10 + label) << position;
  }
  // A start at sample 64, just past the last one, returns 2, which sets the end of the medium
  // apart from a failure.
  EXPECT_EQ(media.readFileSamples(kLength, kLength, out.pointers.data(), cache, 0, false), 2);
  // A file that is listed but gone fails the read, unlike a label that was never listed. The same
  // cache is used again, so the earlier successful read must not hide the removal.
  std::filesystem::remove(path("3.wav"));
  testing::internal::CaptureStdout();
  EXPECT_EQ(media.readFileSamples(kLength, 0, out.pointers.data(), cache, 0, false), -10);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("mono wav file does not exist"), std::string::npos);
}

// A file's path that names a folder is a file that does not exist: the
// read fails with its message, never opens the folder as a file.
TEST_F(MediaRead, APathNamingAFolderReadsAsAFileThatDoesNotExist) {
  std::filesystem::create_directory(path("0.wav"));
  writeTaggedWav(path("1.wav"), 1, 11);
  enc_source_media_element mono;
  mono.fileType = fileTypeMonoWav;
  // The second file is sound, so the folder alone accounts for the failure.
  mono.files = {entry(path("0.wav"), 0, 0, 1), entry(path("1.wav"), 0, 1, 1)};
  mono.setLayout(layoutStereo);
  enc_source_media_element multi;
  multi.fileType = fileTypeMultiWav;
  multi.multiChannelFile = true;
  multi.nrChannels = 2;
  multi.files = {entry(path("0.wav"), 1, 0, 2)};
  multi.setLayout(layoutStereo);
  block out(2);
  testing::internal::CaptureStdout();
  // The same cause gives a different code by kind of set: -10 for a mono set, -1 for a
  // multichannel file. One capture spans both reads, and the texts tell them apart.
  EXPECT_EQ(mono.readFileSamples(kLength, 0, out.pointers.data(), cache, 0, false), -10);
  EXPECT_EQ(multi.readFileSamples(kLength, 0, out.pointers.data(), cache, 0, false), -1);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_NE(said.find("mono wav file does not exist (any longer)"), std::string::npos) << said;
  EXPECT_NE(said.find("multi-wav file does not exist (any longer)"), std::string::npos) << said;
}

// 22.2's first LFE is labelled "LFE" (and "LFE1"), which the label lookup
// reads as the LFE of the other layouts: a 22.2 mono set's file so labelled
// carries the first LFE; it once left it silent.
TEST_F(MediaRead, A22_2MonoSetCarriesItsFirstLfeFromTheFileLabelledLfe) {
  enc_source_media_element media;
  media.fileType = fileTypeMonoWav;
  // The layout comes before the files here because setLayout fills layoutLabels, from which the
  // files are then made.
  media.setLayout(layout22_2);
  ASSERT_EQ(media.layoutLabels.size(), 24u);
  for (const std::int32_t channel : media.layoutLabels) {
    // Only the name and label change from 31 to 8; the tag stays 100 + 31. The position labelled
    // 31 must therefore give 131, which it can only get from the file labelled 8.
    const std::int32_t label = channel == 31 ? 8 : channel;
    writeTaggedWav(path(std::to_string(label) + ".wav"), 1, 100 + channel);
    media.files.push_back(entry(path(std::to_string(label) + ".wav"), 0, label, 1));
  }
  block out(24);
  ASSERT_EQ(media.readFileSamples(kLength, 0, out.pointers.data(), cache, 0, false), 0);
  for (int position = 0; position < 24; ++position)
    EXPECT_EQ(out.tag(position), 100 + media.layoutLabels[static_cast<std::size_t>(position)]) << position;
}

TEST_F(MediaRead, ADualSetRoutesItsTwoFiles) {
  enc_source_media_element media;
  media.fileType = fileTypeDualMultiWav;
  // Low channels hold 100 to 105 and high ones 200 to 205, so the hundreds tell the file and the
  // rest its channel.
  writeTaggedWav(path("low.wav"), 6, 100);
  writeTaggedWav(path("high.wav"), 6, 200);
  media.files = {entry(path("low.wav"), 2, 0, 6), entry(path("high.wav"), 2, 1, 6)};
  media.setLayout(layoutVimo11_1);
  block out(12);
  ASSERT_EQ(media.readFileSamples(kLength, 0, out.pointers.data(), cache, 0, false), 0);
  for (int position = 0; position < 12; ++position) {
    const std::int32_t label = media.layoutLabels[static_cast<std::size_t>(position)];
    // A label found in lowChannels is read from the low file, any other from the high one, and the
    // map gives the channel within that file. A label in neither map makes at() throw, which fails
    // the test.
    const bool low = media.lowChannels.count(label) != 0;
    const int expected = low ? 100 + media.lowChannels.at(label) : 200 + media.highChannels.at(label);
    EXPECT_EQ(out.tag(position), expected) << position;
  }
  testing::internal::CaptureStdout();
  // The fifth argument is the number of positions wanted, with 0 standing for all of the layout's.
  // Ten do not match the twelve channels of the two files, so the read is refused with -7.
  EXPECT_EQ(media.readFileSamples(kLength, 0, out.pointers.data(), cache, 10, false), -7);
  // GoogleTest allows one stdout capture at a time, so each must be ended even when its text is
  // not needed.
  testing::internal::GetCapturedStdout();
}

TEST_F(MediaRead, DualSetFaultsAreReported) {
  writeTaggedWav(path("low.wav"), 8, 1);
  writeTaggedWav(path("high.wav"), 4, 1);
  writeTaggedWav(path("mono.wav"), 1, 1);
  writeTaggedWav(path("other.wav"), 2, 1);
  writeTaggedWav(path("six.wav"), 6, 1);
  // A byte-for-byte copy of the WAV, so that the name alone can cause the -8 below.
  std::filesystem::copy_file(path("low.wav"), path("low.aiff"));
  struct Case {
    const char* what;
    std::vector<std::shared_ptr<enc_file>> files;
    int result;
  };
  // Files of one channel are left out of the pairing, so the mono file beside a good pair changes
  // nothing. In the "no low file" and "no high file" rows it brings the list to two files, which
  // gets past the -2 for a single file without filling the empty side. The second low and high
  // files have two channels for that reason: a mono file would be passed over and give no fault.
  const Case cases[] = {
      {"one file", {entry(path("low.wav"), 2, 0, 8)}, -2},
      {"mono file beside the pair",
       {entry(path("mono.wav"), 2, 0, 1), entry(path("low.wav"), 2, 0, 8), entry(path("high.wav"), 2, 1, 4)},
       0},
      {"second low file",
       {entry(path("low.wav"), 2, 0, 8), entry(path("other.wav"), 2, 0, 2), entry(path("high.wav"), 2, 1, 4)},
       -3},
      {"second high file",
       {entry(path("low.wav"), 2, 0, 8), entry(path("high.wav"), 2, 1, 4), entry(path("other.wav"), 2, 1, 2)},
       -4},
      {"no low file", {entry(path("high.wav"), 2, 1, 4), entry(path("mono.wav"), 2, 1, 1)}, -5},
      {"no high file", {entry(path("low.wav"), 2, 0, 8), entry(path("mono.wav"), 2, 1, 1)}, -6},
      {"low file of no wave name", {entry(path("low.aiff"), 2, 0, 8), entry(path("high.wav"), 2, 1, 4)}, -8},
      {"high file gone", {entry(path("low.wav"), 2, 0, 8), entry(path("gone.wav"), 2, 1, 4)}, -9},
      // 12 channels as the layout has, but 7.1+4H gives the low file 8 of
      // them: read as 6 + 6, a low channel would be lost.
      {"low file of another share", {entry(path("six.wav"), 2, 0, 6), entry(path("six.wav"), 2, 1, 6)}, -7},
  };
  for (const Case& c : cases) {
    enc_source_media_element media;
    media.fileType = fileTypeDualMultiWav;
    media.files = c.files;
    media.setLayout(layoutVimo11_1Ext);
    // A new cache for each case keeps a reader opened in one from affecting the result of another.
    file_reader_cache fresh;
    block out(12);
    testing::internal::CaptureStdout();
    EXPECT_EQ(media.readFileSamples(kLength, 0, out.pointers.data(), fresh, 0, false), c.result) << c.what;
    testing::internal::GetCapturedStdout();
  }
}

TEST_F(MediaRead, AMultichannelFileReadsInLayoutOrder) {
  enc_source_media_element media;
  media.fileType = fileTypeMultiWav;
  media.multiChannelFile = true;
  media.nrChannels = 6;
  writeTaggedWav(path("mix.wav"), 6, 50);
  media.files = {entry(path("mix.wav"), 1, 0, 6)};
  media.setLayout(layoutSurround5_1);
  block out(6);
  ASSERT_EQ(media.readFileSamples(kLength, 0, out.pointers.data(), cache, 0, false), 0);
  // The file's channel order need not be the layout's. If positionFileChannels holds 3 for a
  // position, its buffer must show 53.
  for (int position = 0; position < 6; ++position)
    EXPECT_EQ(out.tag(position), 50 + media.positionFileChannels[static_cast<std::size_t>(position)]) << position;
  // Floats on request, and a reader per pass.
  std::vector<float> asFloat(kLength);
  // Null entries are positions the caller does not want: the read skips them and still succeeds.
  std::vector<std::int32_t*> one(6, nullptr);
  // Float output uses the same integer pointer type; the last argument of the read decides what is
  // stored there.
  one[0] = reinterpret_cast<std::int32_t*>(asFloat.data());
  ASSERT_EQ(media.readFileSamples(kLength, 0, one.data(), cache, 0, true), 0);
  // Full scale is 2^31, so (50 << 16) / 2^31 is 50 / 32768, about 0.0015.
  EXPECT_FLOAT_EQ(asFloat[0], static_cast<float>(50 + media.positionFileChannels[0]) / 32768.0f);
  // A read of fewer positions writes its own buffers alone, none of those a
  // read before it in the pass was given.
  ASSERT_EQ(media.readFileSamples(kLength, 0, out.pointers.data(), cache, 0, false), 0);
  // Refilled so that any write by the next read into these earlier buffers would show.
  for (auto& d : out.data) std::fill(d.begin(), d.end(), -7);
  ASSERT_EQ(media.readFileSamples(kLength, 0, one.data(), cache, 1, true), 0);
  for (int position = 0; position < 6; ++position)
    EXPECT_EQ(out.data[static_cast<std::size_t>(position)][0], -7) << position;
  // All reads of the one file, integer and float, have shared a single reader.
  EXPECT_EQ(cache.size(), 1u);
  // The file and cache are still good, so the -1 comes from the file type alone.
  media.fileType = fileTypeAdm;
  EXPECT_EQ(media.readFileSamples(kLength, 0, out.pointers.data(), cache, 0, false), -1);
}

// A FLAC medium reads like a multichannel WAV, its name in any letter case;
// a file named otherwise does not read at all.
TEST_F(MediaRead, AMultichannelFlacFileReadsInLayoutOrder) {
  writeTaggedWav(path("mix.wav"), 6, 30);
  {
    // The block ends the writer's life, and with it finishes the FLAC file, before the loop copies
    // and reads it. FLAC is lossless, so the tags 30 to 35 survive the conversion.
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(new juce::FileInputStream(juce::File(path("mix.wav"))), true));
    ASSERT_NE(reader, nullptr);
    auto stream = std::make_unique<juce::FileOutputStream>(juce::File(path("mix.flac")));
    ASSERT_TRUE(stream->openedOk());
    std::unique_ptr<juce::AudioFormatWriter> writer(flac.createWriterFor(stream.get(), 48000.0, 6, 24, {}, 0));
    ASSERT_NE(writer, nullptr);
    stream.release();
    ASSERT_TRUE(writer->writeFromAudioReader(*reader, 0, kLength));
  }
  for (const char* name : {"mix.flac", "mix.FLAC", "mix.flc"}) {
    SCOPED_TRACE(name);
    // The copies have the same content, so only the name can make a difference.
    if (std::string(name) != "mix.flac") std::filesystem::copy_file(path("mix.flac"), path(name));
    enc_source_media_element media;
    media.fileType = fileTypeFlac;
    media.multiChannelFile = true;
    media.nrChannels = 6;
    media.files = {entry(path(name), 6, 0, 6)};
    media.setLayout(layoutSurround5_1);
    block out(6);
    file_reader_cache readers;
    const int read = media.readFileSamples(kLength, 0, out.pointers.data(), readers, 0, false);
    if (std::string(name) == "mix.flc") {
      // Any failure code will do here; the rule is only that the read does not succeed.
      EXPECT_NE(read, 0);
      continue;
    }
    ASSERT_EQ(read, 0);
    for (int position = 0; position < 6; ++position)
      EXPECT_EQ(out.tag(position), 30 + media.positionFileChannels[static_cast<std::size_t>(position)]) << position;
  }
}

// A medium read back from the state file reads each layout position from the
// file channel it read before the restart: the maps that route them are
// derived again, for every kind of file set and channel order. A medium
// whose maps route nothing refuses to read rather than give silence.
TEST_F(MediaRead, ARestoredMediumReadsWhatItReadBefore) {
  writeTaggedWav(path("mix.wav"), 6, 50);
  writeTaggedWav(path("low.wav"), 6, 100);
  writeTaggedWav(path("high.wav"), 6, 200);
  for (const std::int32_t label : {0, 1, 2, 3, 4, 8})
    writeTaggedWav(path(std::to_string(label) + ".wav"), 1, 10 + label);
  struct row {
    const char* what;
    std::int32_t fileType;
    LayoutId layout;
    std::int32_t order;
    std::vector<std::int32_t> customOrder;
    std::vector<std::shared_ptr<enc_file>> files;
  };
  // The mono row has no files of its own; the loop below gives it one per label. The three 5.1 WAV
  // rows share a file and differ only in channel order, so an order lost in the saved state would
  // show as swapped tags.
  const std::vector<row> rows = {
      {"5.1 WAV, ITU order", 1, layoutSurround5_1, 1, {}, {entry(path("mix.wav"), 1, 0, 6)}},
      {"5.1 WAV, SMPTE order", 1, layoutSurround5_1, 2, {}, {entry(path("mix.wav"), 1, 0, 6)}},
      {"5.1 WAV, custom order", 1, layoutSurround5_1, 4, {4, 3, 8, 1, 2, 0}, {entry(path("mix.wav"), 1, 0, 6)}},
      {"mono set", 0, layoutSurround5_1, 1, {}, {}},
      {"dual set", 2, layoutVimo11_1, 1, {}, {entry(path("low.wav"), 2, 0, 6), entry(path("high.wav"), 2, 1, 6)}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    testing::internal::CaptureStdout();
    enc_source original(1, 42);
    const std::int32_t mediaId = original.addMediaElement(-1, nullptr);
    const auto media = original.getMediaElement(mediaId);
    media->fileType = file_type{r.fileType};
    media->channelOrderType = channel_order{r.order};
    media->customChannelOrder = r.customOrder;
    media->multiChannelFile = r.fileType == 1;
    media->nrChannels = r.fileType == 1 ? 6 : r.fileType == 2 ? 12 : 1;
    std::vector<std::shared_ptr<enc_file>> files = r.files;
    if (files.empty())
      for (const std::int32_t label : {0, 1, 2, 3, 4, 8})
        files.push_back(entry(path(std::to_string(label) + ".wav"), 0, label, 1));
    for (const auto& file : files) original.addFile(file, mediaId);
    // Called after the channel order and the files are in place, since the routing is derived from
    // them.
    media->setLayout(r.layout);
    const int positions = getLayoutNrChannels(r.layout);
    block before(positions);
    file_reader_cache first;
    const int readBefore = media->readFileSamples(kLength, 0, before.pointers.data(), first, 0, false);

    juce::DynamicObject::Ptr object(new juce::DynamicObject());
    original.saveState(*object);
    enc_source restarted(1, 42);
    // The state goes through JSON text and back, as it would through a file, so a value that
    // exists only in the live object is not carried over.
    const int restoredState = restarted.restoreState(juce::JSON::parse(juce::JSON::toString(juce::var(object.get()))));
    const auto restored = restarted.getMediaElement(mediaId);
    ASSERT_NE(restored, nullptr);
    // Ends any job of the restored element before the test reads it and changes its maps.
    restored->cancelJobAndWait();
    block after(positions);
    file_reader_cache second;
    const int readAfter = restored->readFileSamples(kLength, 0, after.pointers.data(), second, 0, false);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(readBefore, 0);
    EXPECT_EQ(restoredState, 0);
    EXPECT_EQ(readAfter, 0);
    for (int position = 0; position < positions; ++position) {
      // Without this check, two silent reads would count as equal.
      EXPECT_NE(before.tag(position), -1) << position;
      EXPECT_EQ(after.tag(position), before.tag(position)) << position;
    }

    // Maps that route no position: the read fails.
    testing::internal::CaptureStdout();
    {
      // The maps are replaced under the element's file lock, and the block releases it before the
      // read. Both are cleared because the kinds of set route by different ones: a multichannel
      // file by channel, the others by label.
      std::lock_guard<std::recursive_mutex> guard(restored->fileLock);
      restored->positionFileChannels.assign(static_cast<std::size_t>(positions), -1);
      restored->layoutLabels.assign(static_cast<std::size_t>(positions), -1);
    }
    file_reader_cache third;
    EXPECT_EQ(restored->readFileSamples(kLength, 0, after.pointers.data(), third, 0, false), -11);
    testing::internal::GetCapturedStdout();
  }
}

// A file cut short after its intake fails the reads of the samples it lost
// (the medium still has its length), in every kind of set; what it still
// holds reads.
TEST_F(MediaRead, AFileCutShortAfterItsIntakeFailsTheReadsOfWhatItLost) {
  enc_source_media_element multi;
  multi.fileType = fileTypeMultiWav;
  multi.multiChannelFile = true;
  multi.nrChannels = 6;
  // The length stays with the medium when the file shrinks, which is how a read can tell lost
  // samples from the end.
  multi.length = kLength;
  writeTaggedWav(path("cut.wav"), 6, 50);
  multi.files = {entry(path("cut.wav"), 1, 0, 6)};
  multi.setLayout(layoutSurround5_1);
  enc_source_media_element mono;
  mono.fileType = fileTypeMonoWav;
  mono.length = kLength;
  for (const std::int32_t label : {0, 2, 1, 8, 3, 4}) {
    writeTaggedWav(path("m" + std::to_string(label) + ".wav"), 1, 10 + label);
    mono.files.push_back(entry(path("m" + std::to_string(label) + ".wav"), 0, label, 1));
  }
  mono.setLayout(layoutSurround5_1);
  // Cut to half: the data chunk of a 24-bit file, and its sizes, as a copy of half the frames would be.
  const auto cut = [this](const std::string& name, int channels) {
    const auto bytes = std::filesystem::file_size(path(name));
    // Takes 32 frames of 3 bytes per channel off the end: 576 bytes for the six-channel file, 96
    // for a mono one.
    std::filesystem::resize_file(path(name), bytes - static_cast<std::uintmax_t>(kLength / 2 * channels * 3));
  };
  cut("cut.wav", 6);
  // One short file out of six is enough to fail the reads of the whole mono set.
  cut("m3.wav", 1);
  for (enc_source_media_element* media : {&multi, &mono}) {
    SCOPED_TRACE(media == &multi ? "multichannel" : "mono set");
    block out(6);
    file_reader_cache readers;
    EXPECT_EQ(media->readFileSamples(kLength / 2, 0, out.pointers.data(), readers, 0, false), 0);
    testing::internal::CaptureStdout();
    // Code 1 means samples inside the medium's length that the file no longer has. The full read
    // gives it as well, although its first half is there; a start at 64 gives 2 instead.
    EXPECT_EQ(media->readFileSamples(kLength / 2, kLength / 2, out.pointers.data(), readers, 0, false), 1);
    EXPECT_EQ(media->readFileSamples(kLength, 0, out.pointers.data(), readers, 0, false), 1);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("read error"), std::string::npos) << said;
    EXPECT_NE(said.find(".wav holds 32 samples, the medium 64"), std::string::npos) << said;
    EXPECT_EQ(media->readFileSamples(kLength, kLength, out.pointers.data(), readers, 0, false), 2);
  }
}

// A file read once holds no more after that: cut, its lost samples fail to
// read though the reader read them ahead with the first block; removed,
// nothing reads; grown, the medium still ends where it did.
TEST_F(MediaRead, AFileCutOrRemovedAfterAReadFailsWhatItNoLongerHolds) {
  for (const bool multichannel : {true, false}) {
    SCOPED_TRACE(multichannel ? "multichannel" : "mono set");
    enc_source_media_element media;
    media.length = kLength;
    std::vector<std::string> names;
    if (multichannel) {
      media.fileType = fileTypeMultiWav;
      media.multiChannelFile = true;
      media.nrChannels = 6;
      names.push_back("read.wav");
      writeTaggedWav(path(names.back()), 6, 50);
      media.files = {entry(path(names.back()), 1, 0, 6)};
    } else {
      media.fileType = fileTypeMonoWav;
      for (const std::int32_t label : {0, 2, 1, 8, 3, 4}) {
        names.push_back("r" + std::to_string(label) + ".wav");
        writeTaggedWav(path(names.back()), 1, 10 + label);
        media.files.push_back(entry(path(names.back()), 0, label, 1));
      }
    }
    media.setLayout(layoutSurround5_1);
    // For the mono set this is the file of label 4, the last one added. The reference holds
    // because names does not change after this.
    const std::string& cutOne = names.back();
    block out(6);
    file_reader_cache readers;
    // Reads samples 0 to 15, so the readers are open before the file changes.
    ASSERT_EQ(media.readFileSamples(kLength / 4, 0, out.pointers.data(), readers, 0, false), 0);
    std::vector<int> tags;
    for (int position = 0; position < 6; ++position) tags.push_back(out.tag(position));
    // Half its frames cut (24-bit samples).
    const auto whole = std::filesystem::file_size(path(cutOne));
    std::filesystem::resize_file(path(cutOne),
                                 whole - static_cast<std::uintmax_t>(kLength / 2 * 3 * (multichannel ? 6 : 1)));
    testing::internal::CaptureStdout();
    EXPECT_EQ(media.readFileSamples(kLength / 4, kLength / 2, out.pointers.data(), readers, 0, false), 1);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("samples 32 to 47 cannot be read"), std::string::npos) << said;
    // Samples 16 to 31 lie before the cut and must still read, through the same readers that have
    // just failed.
    EXPECT_EQ(media.readFileSamples(kLength / 4, kLength / 4, out.pointers.data(), readers, 0, false), 0);
    for (int position = 0; position < 6; ++position)
      EXPECT_EQ(out.tag(position), tags[static_cast<std::size_t>(position)]);
    // Grown past its length: the medium's end is where it was.
    std::filesystem::resize_file(path(cutOne), whole + 3000);
    // The regrown part is zero bytes, not the old samples, so only the result is checked and not
    // the tags.
    EXPECT_EQ(media.readFileSamples(kLength / 2, kLength / 2, out.pointers.data(), readers, 0, false), 0);
    // The file now goes on past frame 64, yet a start there still returns 2: the medium's length
    // sets the end, not the file's size.
    EXPECT_EQ(media.readFileSamples(16, kLength, out.pointers.data(), readers, 0, false), 2);
    std::filesystem::remove(path(cutOne));
    testing::internal::CaptureStdout();
    // The cached readers had the file open, but its removal must still be noticed.
    EXPECT_EQ(media.readFileSamples(kLength / 4, 0, out.pointers.data(), readers, 0, false), multichannel ? -1 : -10);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("does not exist"), std::string::npos);
  }
}

// A single mono file without a layout reads as its one position, instead of
// leaving the buffer as it was.
TEST_F(MediaRead, AMonoFileWithoutALayoutReadsItsChannel) {
  enc_source_media_element media;
  media.fileType = fileTypeMonoWav;
  writeTaggedWav(path("alone.wav"), 1, 77);
  // The label is 1 while the only position is 0, so the channel has to arrive without a match by
  // label.
  media.files = {entry(path("alone.wav"), 0, 1, 1)};
  ASSERT_EQ(media.layout, layoutUnset);
  block out(1);
  ASSERT_EQ(media.readFileSamples(kLength, 0, out.pointers.data(), cache, 0, false), 0);
  EXPECT_EQ(out.tag(0), 77);
}

}  // namespace service_sources_enc_source_media_read_test
