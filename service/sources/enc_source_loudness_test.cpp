#include "service/core/temp_folder.h"
#include "service/sources/adm/testing/adm_test_support.h"
#include "service/sources/enc_source.h"
#include "service/sources/media/audio_file_reader.h"
#include "service/sources/testing/source_test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace service_sources_enc_source_loudness_test {

using io::swagger::server::model::Program_group_info;

// Takes a file in for `media` as the intake does and waits for its passes.
void arrive(enc_source& source, enc_source_media_element& media, const std::string& path, std::int32_t type) {
  auto file = std::make_shared<enc_file>(path);
  file->type = file_type{type};
  file->status = enc_file::statusWritten;
  source.addFile(file, media.id);
  testing::internal::CaptureStdout();
  media.fileDownloadedCallback(file, false);
  // Two minutes at most, however loaded the machine.
  for (int i = 0; i < 120000 && media.worker.isBusy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  testing::internal::GetCapturedStdout();
}

// The programme's loudness with these groups, computed.
io::swagger::server::model::LoudnessValues programmeOf(enc_source& source,
                                                       const std::vector<std::pair<std::int32_t, double>>& groups,
                                                       int expectedMissing = 0) {
  std::vector<Program_group_info> entries;
  for (const auto& [id, gain] : groups) entries.emplace_back(id, static_cast<float>(gain));
  {
    std::lock_guard<std::mutex> guard(source.programLock);
    source.programs.front().setGroups(entries);
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(calc_program_lds(source, 0), expectedMissing);
  testing::internal::GetCapturedStdout();
  return source.getPrograms().front().getLoudness();
}

// An object element of `media` whose meter holds these step powers.
std::shared_ptr<enc_source_element> stepped(enc_source& source, std::int32_t mediaId, const std::vector<float>& steps,
                                            int stepLength = 4800) {
  const auto element = source.getElement(source.createElement());
  element->type = enc_source_element::typeObject;
  element->setMediaId(mediaId);
  lds_meter meter;
  for (const float step : steps) meter.addBlockPower(step, stepLength);
  meter.stepPowers = steps;
  element->loudnessMeter = meter;
  element->loudness = measuredLoudness(meter.integrated);
  return element;
}

class ProgrammeSums : public ::testing::Test {
 protected:
  ProgrammeSums() {
    media = source.getMediaElement(source.addMediaElement(-1, nullptr));
    media->fileType = fileTypeAdm;
  }
  enc_source source{1, 5};
  std::shared_ptr<enc_source_media_element> media;
};

// Each element's step powers count with the power of its programme gain.
TEST_F(ProgrammeSums, StepPowersAreWeightedByThePowerOfTheGain) {
  const std::vector<float> steps(40, 0.01f);
  const auto a = stepped(source, media->id, steps);
  const auto b = stepped(source, media->id, steps);
  const auto values = programmeOf(source, {{a->id, 0.0}, {b->id, -10.0}});
  EXPECT_NEAR(values.getLoudnessIntegrated() - a->loudnessMeter.integrated, 10.0 * std::log10(1.1), 0.01);
  EXPECT_EQ(values.getLoudnessValid(), 1);
}

// Steps are 0.1 s of the meter's 48 kHz in whole blocks of the source (the
// nearest count): 4,800 samples in blocks of 32 or 1,200 samples, 4,410 in
// blocks of 2,205.
TEST_F(ProgrammeSums, TheStepsAreATenthOfASecond) {
  std::vector<float> steps(60, 0.001f);
  steps[20] = 0.5f;
  steps[41] = 0.05f;
  // (A block of 1,024 samples rounds 4.69 blocks to 5.)
  for (const auto& [block, stepLength] :
       {std::pair{32, 4800}, std::pair{1200, 4800}, std::pair{2205, 4410}, std::pair{1024, 5120}}) {
    SCOPED_TRACE(block);
    source.blockSize = block;
    const auto a = stepped(source, media->id, steps);
    const auto b = stepped(source, media->id, steps);
    lds_meter reference;
    float momentary = -144.0f, shortTerm = -144.0f;
    for (const float step : steps) {
      reference.addBlockPower(2.0f * step, stepLength);
      momentary = std::max(momentary, reference.momentary);
      shortTerm = std::max(shortTerm, reference.shortTerm);
    }
    const auto values = programmeOf(source, {{a->id, 0.0}, {b->id, 0.0}});
    EXPECT_NEAR(values.getLoudnessMaxMomentary(), momentary, 1e-3);
    EXPECT_NEAR(values.getLoudnessMaxShortTerm(), shortTerm, 1e-3);
    EXPECT_NEAR(values.getLoudnessIntegrated(), reference.integrated, 1e-3);
    source.removeElement(a->id);
    source.removeElement(b->id);
  }
}

// "Missing and invalid are both 0": an element that is not valid makes the
// programme invalid, though the others carry step powers, and adds nothing.
TEST_F(ProgrammeSums, AnInvalidElementMakesTheProgrammeInvalid) {
  const std::vector<float> steps(40, 0.01f);
  const auto a = stepped(source, media->id, steps);
  const auto b = stepped(source, media->id, steps);
  const auto invalid = stepped(source, media->id, std::vector<float>(40, 1.0f));
  invalid->loudness.setLoudnessValid(0);
  const auto values = programmeOf(source, {{a->id, 0.0}, {b->id, 0.0}, {invalid->id, 0.0}});
  EXPECT_EQ(values.getLoudnessValid(), 0);
  EXPECT_NEAR(values.getLoudnessIntegrated() - a->loudnessMeter.integrated, 10.0 * std::log10(2.0), 0.01);
  EXPECT_EQ(programmeOf(source, {{a->id, 0.0}, {b->id, 0.0}}).getLoudnessValid(), 1);
}

// Without step powers the level is that of the power sum; a sum of 0 is
// -145 ("not measured"), below the -144 of silence.
TEST_F(ProgrammeSums, AZeroPowerSumIsMinus145) {
  std::vector<std::shared_ptr<enc_source_element>> quiet;
  for (int i = 0; i < 2; ++i) {
    quiet.push_back(source.getElement(source.createElement()));
    quiet.back()->setMediaId(media->id);
    quiet.back()->loudness = measuredLoudness(-145.0);
  }
  const auto values = programmeOf(source, {{quiet[0]->id, -1.0}, {quiet[1]->id, -1.0}}, 2);
  EXPECT_EQ(values.getLoudnessIntegrated(), -145.0);
  // Two measured at -20 dB and -1 dB of gain: 3 dB above each.
  quiet[0]->loudness = measuredLoudness(-20.0);
  quiet[1]->loudness = measuredLoudness(-20.0);
  EXPECT_NEAR(programmeOf(source, {{quiet[0]->id, -1.0}, {quiet[1]->id, -1.0}}, 2).getLoudnessIntegrated(),
              -21.0 + 10.0 * std::log10(2.0), 1e-3);
}

// The pass over a channel-based medium copies its running figures into the
// first programme whatever the number of media; the finished record (valid,
// at 100 %) only when the medium is the source's only one.
TEST(MediaLoudnessPass, TheFinishedRecordGoesToTheProgrammeOnlyFromTheOnlyMedium) {
  temp_folder dir{"media-pass"};
  for (const bool alone : {true, false}) {
    SCOPED_TRACE(alone ? "one medium" : "two media");
    enc_source source(1, 5);
    const auto media = source.getMediaElement(source.addMediaElement(-1, nullptr));
    media->fileType = fileTypeMultiWav;
    if (!alone) source.addMediaElement(-1, nullptr);
    const std::string path = dir.path() + (alone ? "/one.wav" : "/two.wav");
    ASSERT_TRUE(writeTestWav(path, 2, 48001, 0.25f));  // not whole 32-sample blocks
    arrive(source, *media, path, 1);
    const auto measured = media->loudnessCopy();
    ASSERT_EQ(measured.getLoudnessValid(), 1);
    const auto programme = source.getPrograms().front().getLoudness();
    EXPECT_NEAR(programme.getLoudnessIntegrated(), measured.getLoudnessIntegrated(), 1e-6);
    EXPECT_GT(programme.getLoudnessIntegrated(), -40.0);
    // The running copies carry the pass's own mark (2, measuring), never 1.
    EXPECT_EQ(programme.getLoudnessValid() == 1, alone);
    if (alone)
      EXPECT_EQ(programme.getLoudnessProgress(), 100.0);
    else
      EXPECT_LT(programme.getLoudnessProgress(), 100.0);
  }
}

// The pass reads the file several runs of blocks at a time and feeds the
// meter a run at a time: its figures are those of the meter fed the file's
// 32-sample blocks one by one, bit for bit (levels, maxima, true peak and
// every step power), over reads whole and cut short, a last run shorter
// than the others and a tail of no whole block.
TEST(MediaLoudnessPass, ItMeasuresWhatTheFilesBlocksMeasureOneByOne) {
  temp_folder dir{"media-runs"};
  constexpr int kChannels = 2;
  constexpr int kFrames = 16384 * 16 + 131 * 32 + 21;
  const std::string path = dir.path() + "/runs.wav";
  // 5.5 s, loud and quiet by turns (the gates and the range see both), and
  // a full-scale pair for the true peak.
  ASSERT_TRUE(writeWavOf(
      path, kChannels, kFrames, 48000.0,
      [](int c, int i) {
        const float level = (i / 40000) % 2 == 0 ? 0.5f : 0.01f;
        const float x = level * std::sin(0.013f * static_cast<float>((c + 1) * i)) +
                        0.1f * level * std::sin(0.41f * static_cast<float>(i));
        return i == 100000 || i == 100001 ? 0.99f : x;
      },
      16));
  enc_source source(1, 5);
  const auto media = source.getMediaElement(source.addMediaElement(-1, nullptr));
  media->fileType = fileTypeMultiWav;
  arrive(source, *media, path, 1);
  const auto measured = media->loudnessCopy();
  ASSERT_EQ(measured.getLoudnessValid(), 1);

  const juce::File file(path);
  const auto reader = createAudioReader(file, std::make_unique<juce::FileInputStream>(file));
  ASSERT_NE(reader, nullptr);
  std::vector<std::vector<float>> data(kChannels, std::vector<float>(kFrames));
  std::vector<std::int32_t*> words;
  for (auto& channel : data) words.push_back(reinterpret_cast<std::int32_t*>(channel.data()));
  ASSERT_EQ(readAudioChannels(reader.get(), kChannels, 0, kFrames, words.data(), true), 0);
  lds_meter alone;
  alone.sampleRate = 48000.0f;
  alone.reset();
  double maxMomentary = -145.0;
  double maxShortTerm = -145.0;
  double truePeak = -145.0;
  for (int b = 0; b < kFrames / 32; ++b) {
    const float* block[kChannels] = {data[0].data() + b * 32, data[1].data() + b * 32};
    alone.process(block, kChannels, 32);
    maxMomentary = std::max<double>(maxMomentary, alone.momentary);
    maxShortTerm = std::max<double>(maxShortTerm, alone.shortTerm);
    truePeak = std::max<double>(truePeak, alone.truePeakDb);
  }
  EXPECT_EQ(measured.getLoudnessIntegrated(), static_cast<double>(alone.integrated));
  EXPECT_EQ(measured.getLoudnessRange(), static_cast<double>(alone.loudnessRange));
  EXPECT_EQ(measured.getLoudnessMaxMomentary(), maxMomentary);
  EXPECT_EQ(measured.getLoudnessMaxShortTerm(), maxShortTerm);
  EXPECT_EQ(measured.getLoudnessTruePeak(), truePeak);
  EXPECT_GT(truePeak, -1.0);
  EXPECT_GT(alone.loudnessRange, 0.5f);
  std::lock_guard<std::mutex> guard(media->loudnessMeterLock);
  EXPECT_EQ(media->loudnessMeter.stepPowers, alone.stepPowers);
  EXPECT_EQ(media->loudnessMeter.stepPowers.size(), static_cast<std::size_t>(kFrames / 32 / 150));
}

// The ADM pass measures frames of 50 ms at 44.1 kHz (2,205 samples) and
// of 25 ms at every other rate (1,200 samples).
TEST(AdmLoudnessPass, FramesAreFiftyMillisecondsAt44100) {
  temp_folder dir{"adm-pass"};
  for (const auto& [rate, frame] : {std::pair{44100u, 2205}, std::pair{48000u, 1200}, std::pair{96000u, 1200}}) {
    SCOPED_TRACE(rate);
    const std::string path = dir.path() + "/bed" + std::to_string(rate) + ".wav";
    const std::vector<std::string> stereo = {"FrontLeft", "FrontRight"};
    ASSERT_TRUE(adm_testing::writeAdmFileOf(path, adm_testing::directSpeakersBed(stereo, false, rate), 2, 9000,
                                            adm_testing::sampleAt, {}, rate));
    enc_source source(1, 5);
    const auto media = source.getMediaElement(source.addMediaElement(-1, nullptr));
    media->fileType = fileTypeAdm;
    arrive(source, *media, path, 4);
    EXPECT_EQ(media->sampleRate, static_cast<float>(rate));
    EXPECT_EQ(source.blockSize, frame);
    const auto programme = source.getPrograms().front().getLoudness();
    EXPECT_EQ(programme.getLoudnessProgress(), 100.0);
  }
}

}  // namespace service_sources_enc_source_loudness_test
