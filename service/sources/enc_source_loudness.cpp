#include "service/core/log_text.h"
#include "service/core/service_vocabulary.h"
#include "service/sources/enc_source.h"
#include "service/sources/media/loudness_levels.h"
#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <span>

using io::swagger::server::model::LoudnessValues;

namespace {

constexpr int kPcmBlock = 32;
// The meter is fed, the cancel asked and the figures published a run of
// blocks at a time; the file is read up to four runs at a time, as many as
// keep the read's samples within 128 KiB (each read asks whether the file
// still exists and takes the medium's file lock: fewer of them; larger
// reads of many channels no longer stayed in the core's cache between the
// reader and the meter, and cost more than they saved). The runs stay
// short enough for the meter to take the first step of each beside its
// weighting.
constexpr int kBlocksPerRun = 128;
constexpr int kMostRunsPerRead = 4;
constexpr std::size_t kReadBytes = 128 * 1024;

int runsPerRead(int channels) {
  const std::size_t runBytes = static_cast<std::size_t>(kPcmBlock * kBlocksPerRun) * sizeof(float);
  const std::size_t runs = kReadBytes / (runBytes * static_cast<std::size_t>(std::max(channels, 1)));
  return static_cast<int>(std::clamp<std::size_t>(runs, 1, kMostRunsPerRead));
}

// The surround weighting indexes of a layout: the positions of both
// surround labels, or -1 and -1 when one is missing.
void surroundIndexes(LayoutId layoutId, lds_meter& meter) {
  meter.surroundLeft = -1;
  meter.surroundRight = -1;
  const ChannelInfo* left = findLayoutChannel(layoutId, channelNumber(channelLs));
  const ChannelInfo* right = findLayoutChannel(layoutId, channelNumber(channelRs));
  if (left == nullptr || right == nullptr) return;
  meter.surroundLeft = left->index;
  meter.surroundRight = right->index;
}

// The meter's figures into a loudness record: integrated and range taken,
// the maxima raised.
void takeMeterValues(const lds_meter& meter, LoudnessValues& values) {
  values.setLoudnessIntegrated(meter.integrated);
  values.setLoudnessRange(meter.loudnessRange);
  values.setLoudnessMaxMomentary(std::max<double>(values.getLoudnessMaxMomentary(), meter.momentary));
  values.setLoudnessMaxShortTerm(std::max<double>(values.getLoudnessMaxShortTerm(), meter.shortTerm));
  values.setLoudnessTruePeak(std::max<double>(values.getLoudnessTruePeak(), meter.truePeakDb));
}

bool cancelled(const std::atomic<std::int32_t>* cancelCounter) {
  if (cancelCounter == nullptr || cancelCounter->load() <= 0) return false;
  std::fputs("\nvse_server : media calc LDS  STOPPED ", stdout);
  std::fflush(stdout);
  return true;
}

}  // namespace

int enc_source_media_element::calcMediaLoudness(const std::atomic<std::int32_t>* cancelCounter) {
  if (fileType == fileTypeAdm) return -1;
  const int channels = std::max(1, !hasLayout(layout) ? 1 : getLayoutNrChannels(layout));
  std::printf("\nvse_server : media (id %d ; %s  nr ch %d) calc LDS START\n", id, logText(name).c_str(), channels);
  std::fflush(stdout);

  {
    std::lock_guard<std::mutex> guard(loudnessMeterLock);
    loudnessMeter.sampleRate = sampleRate;
    loudnessMeter.reset();
    loudnessMeter.integratedEnabled = true;
    surroundIndexes(layout, loudnessMeter);
  }
  if (owner != nullptr) owner->blockSize = kPcmBlock;

  const std::int64_t blocks = length / kPcmBlock;
  const int blocksPerRead = kBlocksPerRun * runsPerRead(channels);
  // The file is read a run of blocks at a time; the meter still sees 32-sample blocks.
  std::vector<std::vector<float>> buffers(static_cast<std::size_t>(channels),
                                          std::vector<float>(static_cast<std::size_t>(kPcmBlock * blocksPerRead)));
  std::vector<std::int32_t*> words(buffers.size());
  std::vector<const float*> samples(buffers.size());
  for (std::size_t c = 0; c < buffers.size(); ++c) {
    words[c] = reinterpret_cast<std::int32_t*>(buffers[c].data());
    samples[c] = buffers[c].data();
  }
  file_reader_cache readers;

  // The pass measures into its own copy and publishes it once per read run
  // (and at the end): readers of the medium's loudness never see a record
  // half written, and the blocks take no lock.
  LoudnessValues measured = loudnessCopy();
  const auto publish = [this, &measured] {
    setLoudness(measured);
    if (owner != nullptr) {
      std::lock_guard<std::mutex> guard(owner->programLock);
      if (!owner->programs.empty()) owner->programs.front().setLoudness(measured);
    }
  };
  std::vector<const float*> run(samples.size());
  for (std::int64_t k = 0; k < blocks; k += kBlocksPerRun) {
    if (cancelled(cancelCounter)) return -1;
    if (k > 0) publish();
    const auto inRun = static_cast<int>(std::min<std::int64_t>(kBlocksPerRun, blocks - k));
    const auto readRun = static_cast<int>(k % blocksPerRead);
    for (std::size_t c = 0; c < samples.size(); ++c)
      run[c] = samples[c] + static_cast<std::ptrdiff_t>(readRun) * kPcmBlock;
    int read = 0;
    if (readRun == 0) {
      const auto inRead = static_cast<int>(std::min<std::int64_t>(blocksPerRead, blocks - k));
      for (auto& buffer : buffers) std::fill(buffer.begin(), buffer.end(), 0.0f);
      // The limit keeps the read within these buffers should the layout change meanwhile.
      read = readFileSamples(inRead * kPcmBlock, kPcmBlock * k, words.data(), readers, channels, true);
    }
    if (read != 0) {
      // The pass ends here: no record it wrote, the programme's included,
      // may go on saying that a measurement is running, or a client
      // waiting for the figures would wait forever.
      measured.setLoudnessValid(0);
      measured.setLoudnessProgress(0.0);
      publish();
      std::printf("\nvse_server : media calc LDS getMediaSamples ERROR !!! (%d)", read);
      std::fflush(stdout);
      return 0;
    }
    // The meter is fed a read run at a time under its lock (the programme
    // loudness reads it from request threads); the lock is not held while
    // the file is read or the figures are published. The run goes through
    // the filters at once; the figures are still taken block by block.
    std::lock_guard<std::mutex> feeding(loudnessMeterLock);
    loudnessMeter.processRun(run.data(), channels, kPcmBlock, inRun, [&](int inThisRun, int) {
      const std::int64_t block = k + inThisRun;
      takeMeterValues(loudnessMeter, measured);
      measured.setLoudnessProgress(static_cast<float>(kPcmBlock * (block + 1)) * 100.0f / static_cast<float>(length));
      measured.setLoudnessTPValid(1);
      if (block % 100 == 0 && owner != nullptr) owner->progressCounter.fetch_add(1);
    });
  }
  if (blocks > 0) publish();

  ++completedLoudnessPasses;
  measured.setLoudnessValid(1);
  measured.setLoudnessProgress(100.0);
  measured.setLoudnessTPValid(1);
  setLoudness(measured);
  if (owner != nullptr && owner->getMediaIds().size() == 1) {
    std::lock_guard<std::mutex> guard(owner->programLock);
    if (!owner->programs.empty()) owner->programs.front().setLoudness(measured);
  }
  std::printf("\nvse_server : media calc LDS  DONE : IL %.1f  LR %.1f  TP %.1f", measured.getLoudnessIntegrated(),
              measured.getLoudnessRange(), measured.getLoudnessTruePeak());
  std::fflush(stdout);
  if (owner != nullptr) owner->notify(sourceMediaLoudnessMeasured, -1, id);
  return 0;
}

int enc_source_media_element::calcAdmMediaLoudness(const std::atomic<std::int32_t>* cancelCounter) {
  if (fileType != fileTypeAdm) return -1;
  changeLoudness([](LoudnessValues& values) {
    values.setLoudnessValid(0);
    values.setLoudnessProgress(0.0);
  });
  std::printf("\nvse_server : media (id %d ; %s) calc ADM LDS START", id, logText(name).c_str());
  std::fflush(stdout);

  // Frames of 50 ms at 44.1 kHz, else of 25 ms.
  const int frame = sampleRate == 44100.0f ? 2205 : 1200;
  if (owner != nullptr) owner->blockSize = frame;
  const int channels = std::max(1, !hasLayout(layout) ? 1 : getLayoutNrChannels(layout));
  const std::int64_t frames = (length + frame - 1) / frame;
  std::vector<std::vector<float>> buffers(static_cast<std::size_t>(channels),
                                          std::vector<float>(static_cast<std::size_t>(frame)));
  std::vector<float*> pointers(buffers.size());
  std::vector<const float*> samples(buffers.size());
  for (std::size_t c = 0; c < buffers.size(); ++c) {
    pointers[c] = buffers[c].data();
    samples[c] = buffers[c].data();
  }
  Vimo::MixEngine::ADM::ADM_FrameProcessor processor;
  const auto fail = [](int code) {
    std::printf("\nvse_server : calc ADM LDS  ERROR !!! (%d)", code);
    std::fflush(stdout);
    return 0;
  };

  std::map<std::int32_t, std::shared_ptr<enc_source_element>> elements;
  if (owner != nullptr) {
    std::lock_guard<std::mutex> guard(owner->elementLock);
    elements = owner->elements;
  }
  for (std::int64_t k = 0; k < frames; ++k) {
    if (cancelled(cancelCounter)) return -1;
    for (auto& buffer : buffers) std::fill(buffer.begin(), buffer.end(), 0.0f);
    const int sought = seekAdmFrame(frame, frame * k, processor);
    // Progress is a share: the last frame may reach past the end.
    const double progress =
        std::min(100.0, static_cast<double>(frame) * static_cast<double>(k + 1) * 100.0 / static_cast<double>(length));
    if (elements.empty() && sought != 0) return fail(sought);

    std::shared_ptr<enc_source_element> bed;
    for (const auto& [elementId, element] : elements) {
      const bool object = element->type == enc_source_element::typeObject;
      const int index = object ? element->channelIndex : -1;
      const int read = readSamples(index, frame, std::span<float* const>(pointers), processor);
      enc_source_element& measuredElement = *element;  // a lambda cannot capture the binding
      const bool fed = read >= 0 && measuredElement.withLoudnessMeter([&](lds_meter& meter) {
        if (k == 0) {
          meter.sampleRate = sampleRate;
          meter.reset();
          meter.integratedEnabled = true;
          if (measuredElement.type == enc_source_element::typeBed) {
            surroundIndexes(layout, meter);
          } else {
            meter.surroundLeft = -1;
            meter.surroundRight = -1;
          }
        }
        meter.process(samples.data(), object ? 1 : channels, frame);
        measuredElement.changeLoudness([&](LoudnessValues& values) {
          takeMeterValues(meter, values);
          values.setLoudnessProgress(progress);
        });
      });
      if (!fed) {
        element->changeLoudness([](LoudnessValues& values) {
          values.setLoudnessValid(0);
          values.setLoudnessProgress(0.0);
        });
        return fail(-1);
      }
      if (element->type == enc_source_element::typeBed) bed = element;
    }
    if (owner != nullptr) {
      std::lock_guard<std::mutex> guard(owner->programLock);
      if (!owner->programs.empty()) {
        LoudnessValues values = owner->programs.front().getLoudness();
        values.setLoudnessProgress(progress);
        if (bed) {
          const LoudnessValues bedValues = bed->loudnessCopy();
          values.setLoudnessIntegrated(bedValues.getLoudnessIntegrated());
          values.setLoudnessMaxMomentary(bedValues.getLoudnessMaxMomentary());
          values.setLoudnessMaxShortTerm(bedValues.getLoudnessMaxShortTerm());
          values.setLoudnessRange(bedValues.getLoudnessRange());
        }
        owner->programs.front().setLoudness(values);
      }
    }
    if (k % 100 == 0 && owner != nullptr) owner->progressCounter.fetch_add(1);
  }

  for (const auto& [elementId, element] : elements)
    element->changeLoudness([](LoudnessValues& values) {
      if (values.getLoudnessProgress() > 0.0) values.setLoudnessValid(1);
    });
  std::fputs("\nvse_server : ADM media calc LDS  DONE", stdout);
  std::fflush(stdout);
  if (owner != nullptr) owner->notify(sourceProgramsChanged, -1, id);
  return 0;
}

// ---- programme loudness ----

namespace {

struct programme_sum {
  std::vector<float> steps;  // summed step powers
  double powerSum = 0.0;
  double maxTruePeak = -144.0;
  int missing = 0;
  int invalid = 0;
};

void addElementContribution(enc_source_element& element, double gainDb, programme_sum& sum) {
  const LoudnessValues values = element.getLoudnessValues();
  bool stepped = false;
  element.withLoudnessMeter([&](const lds_meter& meter) {
    if (meter.stepPowers.empty()) return;
    stepped = true;
    sum.powerSum += dbToGain(static_cast<float>(2.0 * (gainDb + meter.integrated)));
    if (sum.steps.size() < meter.stepPowers.size()) sum.steps.resize(meter.stepPowers.size(), 0.0f);
    const float weight = dbToGain(static_cast<float>(2.0 * gainDb));
    for (std::size_t j = 0; j < meter.stepPowers.size(); ++j) sum.steps[j] += weight * meter.stepPowers[j];
  });
  if (!stepped) {
    sum.powerSum += dbToGain(static_cast<float>(2.0 * (gainDb + values.getLoudnessIntegrated())));
    ++sum.missing;
  }
  sum.maxTruePeak = std::max(sum.maxTruePeak, gainDb + values.getLoudnessTruePeak());
}

}  // namespace

int calc_program_lds(enc_source& source, std::size_t programIndex) {
  // The programme is read and written under the programme lock, but not held
  // while elements look up their media: the media lock never waits behind it.
  LoudnessValues result;
  std::vector<io::swagger::server::model::Program_group_info> groups;
  {
    std::lock_guard<std::mutex> guard(source.programLock);
    if (programIndex >= source.programs.size()) return -1;
    result = source.programs[programIndex].getLoudness();
    groups = source.programs[programIndex].getGroups();
  }
  const auto store = [&source, programIndex](const LoudnessValues& values) {
    std::lock_guard<std::mutex> guard(source.programLock);
    if (programIndex < source.programs.size()) source.programs[programIndex].setLoudness(values);
  };
  if (groups.empty()) {
    result.setLoudnessValid(0);
    store(result);
    return -1;
  }

  // Group members and selections are copied under the element lock: requests change them.
  std::map<std::int32_t, std::shared_ptr<enc_source_element>> elements;
  std::map<std::int32_t, element_fields> switchGroups;
  {
    std::lock_guard<std::mutex> guard(source.elementLock);
    elements = source.elements;
    for (const auto& [id, group] : source.groups) switchGroups.emplace(id, group->fieldsLocked());
  }

  if (groups.size() == 1) {
    const auto found = elements.find(groups.front().getGroupId());
    if (found != elements.end()) {
      const LoudnessValues values = found->second->getLoudnessValues();
      if (groups.front().getGain() == 0.0 && values.getLoudnessValid() != 0) {
        result.setLoudnessIntegrated(values.getLoudnessIntegrated());
        result.setLoudnessRange(values.getLoudnessRange());
        result.setLoudnessMaxMomentary(values.getLoudnessMaxMomentary());
        result.setLoudnessMaxShortTerm(values.getLoudnessMaxShortTerm());
        result.setLoudnessTruePeak(values.getLoudnessTruePeak());
        result.setLoudnessTPValid(1);
        result.setLoudnessValid(1);
        store(result);
        std::printf("\nvse_server src %d  calc_program_lds  1 Element : IL %.1f ", source.srcId,
                    values.getLoudnessIntegrated());
        std::fflush(stdout);
        return 0;
      }
    }
  }

  programme_sum sum;
  for (const auto& group : groups) {
    const std::int32_t g = group.getGroupId();
    const double gain = group.getGain();
    if (const auto switched = switchGroups.find(g); switched != switchGroups.end()) {
      const element_fields& owner = switched->second;
      const auto selected = elements.find(owner.selectedSwGroupElement);
      if (owner.type == enc_source_element::typeSwitchGroup && selected != elements.end()) {
        addElementContribution(*selected->second, gain, sum);
        continue;
      }
      for (const std::int32_t member : owner.groupElements)
        if (const auto found = elements.find(member); found != elements.end())
          addElementContribution(*found->second, gain, sum);
    } else if (const auto found = elements.find(g); found != elements.end()) {
      if (found->second->getLoudnessValues().getLoudnessValid() != 0)
        addElementContribution(*found->second, gain, sum);
      else
        ++sum.invalid;
    }
  }

  const double root = std::sqrt(sum.powerSum);
  const double rms = root > std::pow(10.0, -7.2) ? 20.0 * std::log10(root) : (sum.powerSum > 0.0 ? -144.0 : -145.0);
  if (!sum.steps.empty()) {
    lds_meter meter;
    const int block = std::max(1, source.blockSize);
    const int stepLength = block * static_cast<int>(std::trunc(48000.0f * 0.1f / static_cast<float>(block) + 0.5f));
    float maxMomentary = -144.0f;
    float maxShortTerm = -144.0f;
    for (const float power : sum.steps) {
      meter.addBlockPower(power, stepLength);
      maxMomentary = std::max(maxMomentary, meter.momentary);
      maxShortTerm = std::max(maxShortTerm, meter.shortTerm);
    }
    result.setLoudnessIntegrated(meter.integrated);
    result.setLoudnessRange(meter.loudnessRange);
    result.setLoudnessMaxMomentary(maxMomentary);
    result.setLoudnessMaxShortTerm(maxShortTerm);
    result.setLoudnessTruePeak(sum.maxTruePeak);
  } else {
    result.setLoudnessIntegrated(rms);
  }
  result.setLoudnessTPValid(0);
  result.setLoudnessValid(sum.missing == 0 && sum.invalid == 0 ? 1 : 0);
  result.setLoudnessProgress(100.0);
  store(result);
  std::printf("\nvse_server src %d  calc_program_lds : IL %.1f (100ms)   %.1f (rms_sq)   valid %d", source.srcId,
              result.getLoudnessIntegrated(), rms, result.getLoudnessValid());
  std::fflush(stdout);
  return sum.missing;
}

int enc_source::calcProgramsLoudness() {
  std::size_t count = 0;
  {
    std::lock_guard<std::mutex> guard(programLock);
    count = programs.size();
  }
  for (std::size_t i = 0; i < count; ++i) calc_program_lds(*this, i);
  return 0;
}

void enc_source::copyMeasuredLoudness(const service_source& from) {
  const auto* original = dynamic_cast<const enc_source*>(&from);
  if (original == nullptr || original == this) return;
  for (const std::int32_t elementId : original->getElementIds()) {
    const auto source = original->getElement(elementId);
    const auto target = getElement(elementId);
    if (!source || !target || source == target) continue;
    lds_meter measured;
    if (!source->withLoudnessMeter([&measured](const lds_meter& meter) {
          measured.truePeakDb = meter.truePeakDb;
          measured.integrated = meter.integrated;
          measured.loudnessRange = meter.loudnessRange;
          measured.stepPowers = meter.stepPowers;
        }))
      continue;
    target->withLoudnessMeter([&measured](lds_meter& copy) {
      copy.truePeakDb = measured.truePeakDb;
      copy.integrated = measured.integrated;
      copy.loudnessRange = measured.loudnessRange;
      copy.stepPowers = std::move(measured.stepPowers);
    });
  }
}
