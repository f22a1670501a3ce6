// The finishing step of an encode: exporters and adapters closed, tags
// collected, MP4 tagging, cover, video mux and streaming packages through
// mp4box, FLAC with its tags, the post-action script, the level report and
// the session log. Every tool runs from an argument vector (no shell sees a
// tag, title or path) and its exit status decides whether its output is
// recorded.

#include "service/core/allowed_folders.h"
#include "service/core/log_text.h"
#include "service/core/process_runner.h"
#include "service/core/vse_server.h"
#include "service/session/enc_session.h"
#include "service/sources/media/loudness_levels.h"
#include "service/tables/layout_channels.h"
#include "service/tables/layout_names.h"
#include "service/tables/session_texts.h"
#include "service/tables/speaker_layouts.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using io::swagger::server::model::Metadata_kv;

namespace {

constexpr std::int32_t kVideoFileType = 15;

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The first file of a media element named by a decimal id; empty when the
// text is no number or the element has no file.
std::string mediaFileOfId(enc_source& source, const std::string& text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
    return {};
  if (text.size() > 9) return {};
  const auto media = source.getMediaElement(std::stoi(text));
  if (!media) return {};
  std::lock_guard<std::recursive_mutex> guard(media->fileLock);
  return media->files.empty() ? std::string() : media->files.front()->path;
}

// A script may run only when no other user can change it.
bool isTrustedScript(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
  return info.st_uid == ::getuid() || info.st_uid == 0;
}

std::uint64_t fileSize(const std::string& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

// The tag list of MP4Box: "key=value" pairs joined by ':'. The tool ends a
// value at a ':' that another key and '=' follow, so a value could add tags
// of its own (a title ":cover=/etc/hostname" would attach that file): in
// values every ':' becomes U+2236 RATIO, which reads the same. A key other
// than letters, digits and '_' is left out.
std::string mp4boxTagText(const std::vector<std::pair<std::string, std::string>>& pairs) {
  static const std::string kRatio = "\xE2\x88\xB6";
  std::string text;
  for (const auto& [key, value] : pairs) {
    if (key.empty() ||
        !std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isalnum(c) != 0 || c == '_'; }))
      continue;
    if (!text.empty()) text += ':';
    text += key;
    text += '=';
    for (const char c : value) {
      if (c == ':')
        text += kRatio;
      else
        text += c;
    }
  }
  return text;
}

// The address the streaming manifests point to for information on a stream.
std::string infoUrl() {
  const char* setting = std::getenv("VES_INFO_URL");
  return setting != nullptr ? std::string(setting) : std::string("https://localhost/");
}

}  // namespace

void enc_session::collectTags(enc_source& source, std::int32_t trackIndex, const std::string& trackTitle) {
  const auto metadata = source.getMetadata();
  const auto metaTags = mServer->getUserMetaTags(mUserId);
  mSourceMetadata.clear();
  const auto known = [&metaTags](const std::string& id) {
    return std::any_of(metaTags.begin(), metaTags.end(), [&id](const auto& tag) { return tag.getId() == id; });
  };
  const auto firstWith = [this](const std::string& id) -> Metadata_kv* {
    for (auto& entry : mSourceMetadata)
      if (entry.getId() == id) return &entry;
    return nullptr;
  };
  for (const auto& pair : metadata)
    if (known(pair.getId())) mSourceMetadata.push_back(pair);
  if (mAlbumId > 0) {
    if (const auto record = mServer->getAlbum(mAlbumId, 0)) {
      for (const auto& pair : record->getMetadata()) {
        if (Metadata_kv* entry = firstWith(pair.getId()))
          entry->setValue(pair.getValue());
        else
          mSourceMetadata.push_back(pair);
      }
    }
  }
  for (const auto& tag : metaTags) {
    if (tag.getIncluded() == 0) continue;
    Metadata_kv* entry = firstWith(tag.getId());
    if (entry == nullptr) {
      Metadata_kv added;
      added.setId(tag.getId());
      added.setValue(tag.getValue());
      mSourceMetadata.push_back(added);
    } else if (entry->getValue().empty()) {
      entry->setValue(tag.getValue());
    }
  }
  if (trackIndex >= 0)
    if (Metadata_kv* entry = firstWith("tracknum")) entry->setValue(std::to_string(trackIndex + 1));
  if (!trackTitle.empty())
    if (Metadata_kv* entry = firstWith("title")) entry->setValue(trackTitle);
}

void enc_session::postToolFailed(const std::string& reason) {
  // What a tool wrote is outside text: escaped as every logged value is.
  std::printf("\nvse_server : post-encode tool failed : %s", logText(reason, logPathBytes).c_str());
  std::lock_guard<std::mutex> guard(mLock);
  mWarnings |= sesWarnPostToolFailed;
  if (mToolFailures.size() < kMaxToolFailures) mToolFailures.push_back(reason);
}

std::vector<std::string> enc_session::warningTexts() const {
  std::vector<std::string> texts = sessionWarningList(static_cast<std::int64_t>(mWarnings));
  if ((mWarnings & sesWarnPostToolFailed) == 0 || mToolFailures.empty()) return texts;
  std::string detail;
  for (const std::string& failure : mToolFailures) detail += (detail.empty() ? ": " : "; ") + failure;
  const std::string& plain = sessionWarningText(sesWarnPostToolFailed);
  for (std::string& text : texts)
    if (text == plain) text += detail;
  return texts;
}

int enc_session::runPostActions(enc_source& source, bool run, std::int32_t outputIndex) {
  // A. Preparation.
  const std::string wav = mWavExporter ? mWavExporter->getOutputFileName() : std::string();
  // A WAV that could not be completed (a full disk) fails the encode.
  if (!stopExporters() && mEncodingStatus != sesStatusStopped) mEncodingError = sesErrFileWriter;
  std::string trackTitle;
  std::string albumImage;
  if (mAlbumId > 0 && mAlbumTrackNr >= 0) {
    if (const auto record = mServer->getAlbum(mAlbumId, 0)) {
      const auto tracks = record->getTracks();
      if (static_cast<std::size_t>(mAlbumTrackNr) < tracks.size()) {
        trackTitle = tracks[static_cast<std::size_t>(mAlbumTrackNr)].TrackName;
        albumImage = record->getImagePath();
      }
    }
  }
  collectTags(source, mAlbumTrackNr, trackTitle);

  std::string video = "no_video";
  std::int64_t videoLength = 0;
  for (const std::int32_t id : source.getMediaIds()) {
    const auto media = source.getMediaElement(id);
    if (!media || media->fileType != kVideoFileType) continue;
    std::lock_guard<std::recursive_mutex> guard(media->fileLock);
    if (media->files.empty()) continue;
    video = media->files.front()->path;
    videoLength = media->length;
    break;
  }
  std::string script;
  if (mOutputSettings.getPostAction().size() >= 2) {
    script = mServer->getPostActionPath(mOutputSettings.getPostAction());
    if (script.size() >= 2 && !isTrustedScript(script)) {
      std::printf("\nvse_server : post action %s is writable by other users; not run",
                  logText(script, logPathBytes).c_str());
      script.clear();
    }
  }
  const bool hasScript = script.size() >= 2;
  const auto& tagFiles = mTagFiles[outputIndex];
  const auto& abrFiles = mAbrFiles[outputIndex];
  const std::string outFolder = mOutputFolders[outputIndex];
  const std::string outName = mOutBaseNames[outputIndex];
  // The file list changes under the session lock: status answers walk it.
  const auto record = [this](const std::string& path) {
    enc_file file(path);
    std::lock_guard<std::mutex> guard(mLock);
    addFile(std::move(file));
  };
  const auto toolFailed = [this](const outcome& result) { postToolFailed(result.reason()); };
  char rateText[32];
  std::snprintf(rateText, sizeof rateText, "%f", static_cast<double>(mSampleRate));
  // The script runs on in the background: one that never ends must not hold
  // this encoding thread or the sessions queued behind it.
  const auto runScript = [&](const std::string& file, bool append) {
    const std::string log = mOutFolder + "/postaction.log";
    if (!append) std::ofstream(log, std::ios::trunc).close();
    const outcome result =
        startDetached({script, file, video, mOutFolder, mOutBaseName, std::to_string(mEncChannelCount), rateText}, log);
    if (result)
      record(log);
    else
      toolFailed(result);
  };

  // B. MP4 steps.
  if (run && mV3dEncoder) {
    mV3dEncoder->stop();
    // An MP4 file the writer could not complete is lost output.
    if (mV3dEncoder->outputFailed() && mEncodingStatus != sesStatusStopped) mEncodingError = sesErrFileWriter;
    if (mEncodingStatus != sesStatusStopped) {
      const std::string mp4box = findExecutable(mServer->paths.mp4boxPath);
      if (mp4box.empty()) {
        std::printf("\nmp4box binary NOT FOUND at %s!\n", mServer->paths.mp4boxPath.c_str());
        mWarnings |= sesWarnNoMp4box;
      } else {
        const auto runMp4box = [&](std::vector<std::string> arguments) {
          arguments.insert(arguments.begin(), mp4box);
          std::string line;
          for (const auto& argument : arguments) {
            if (!line.empty()) line += ' ';
            line += argument;
          }
          std::printf("\ncmdline : %s", logText(line, logPathBytes).c_str());
          const outcome result = runProcessChecked(arguments);
          if (!result) toolFailed(result);
          return result.ok();
        };
        std::vector<std::pair<std::string, std::string>> tagPairs;
        for (const auto& entry : mSourceMetadata) {
          if (entry.getValue().empty() || entry.getId() == "artwork") continue;
          if (mAlbumOutToSameFile != 0 && entry.getId() == "tracknum") continue;
          tagPairs.emplace_back(entry.getId(), entry.getValue());
        }
        const std::string tags = mp4boxTagText(tagPairs);
        for (const auto& file : tagFiles)
          if (!tags.empty()) runMp4box({"-tags", tags, file});
        std::string image = albumImage;
        for (const auto& file : tagFiles) {
          if (image.empty()) {
            for (const auto& entry : mSourceMetadata) {
              if (entry.getId() != "artwork" || entry.getValue().empty()) continue;
              image = mediaFileOfId(source, entry.getValue());
              if (!image.empty()) break;
            }
          }
          // A ':' in the path would start a further tag of the tool's list.
          if (!image.empty() && image.find(':') == std::string::npos) runMp4box({"-tags", "cover=" + image, file});
        }
        if (video != "no_video") {
          for (const auto& file : tagFiles) {
            const std::int64_t audioLength = source.getLongestMedia();
            if (audioLength > 0 && videoLength != audioLength) {
              mWarnings |= sesWarnVideoSkipped;
              break;
            }
            const std::string muxed = file.substr(0, file.size() - 1);
            std::vector<std::string> arguments{"-add", video + "#video", "-add", file};
            if (!tags.empty()) arguments.insert(arguments.end(), {"-tags", tags});
            arguments.insert(arguments.end(), {"-new", muxed});
            if (runMp4box(arguments)) record(muxed);
          }
        }
        if (mConfigGroupId > 0 && !abrFiles.empty()) {
          for (const auto& output : mV3dEncoder->outputs)
            if (output.bytes >= (std::uint64_t{1} << 32)) mWarnings |= sesWarnMp4TooBig;
          for (const auto& file : abrFiles)
            if (fileSize(file) >= (std::uint64_t{1} << 32)) mWarnings |= sesWarnMp4TooBig;
          makeOutputName(-1, "", -1);
          const std::string setName = mOutBaseName;
          const auto group = mServer->getConfigGroup(mConfigGroupId, 0);
          const std::string extension = group && group->shared.getABROutFormat() == "HLS" ? ".m3u8" : ".mpd";
          const std::string package = outName.empty() ? setName : outName;
          const std::string abrFolder = outFolder + "/ABR";
          std::error_code error;
          fs::create_directories(abrFolder, error);
          std::string title = source.getMetadataValue("title");
          if (title.empty()) title = source.name;
          std::vector<std::string> arguments{"-dash",         std::to_string(mCalcSegmentMs),
                                             "-profile",      "live",
                                             "-mpd-title",    title,
                                             "-mpd-info-url", infoUrl(),
                                             "-out",          abrFolder + "/" + package + extension};
          for (const auto& file : abrFiles) arguments.push_back(file + "#audio");
          const bool withVideo = video != "no_video" && (mWarnings & sesWarnVideoSkipped) == 0;
          if (withVideo) arguments.push_back(video + "#video");
          if (runMp4box(arguments)) {
            if (group && group->shared.getABROutZip() != 0) {
              std::vector<std::string> zip{"zip", "-m", "-j", abrFolder + "/" + setName + ".zip"};
              for (const auto& entry : fs::directory_iterator(abrFolder, error)) {
                const std::string name = entry.path().filename().string();
                for (const char* e : {".m4s", ".mp4", ".mpd", ".m3u8"}) {
                  const std::string ending(e);
                  if (name.size() > ending.size() &&
                      name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
                    zip.push_back(entry.path().string());
                    break;
                  }
                }
              }
              const outcome zipped = runProcessChecked(zip);
              if (zipped)
                record(abrFolder + "/" + setName + ".zip");
              else
                toolFailed(zipped);
            } else {
              record(abrFolder + "/" + setName + extension);
              if (withVideo) record(abrFolder + "/" + fs::path(video).stem().string() + "_dashinit.mp4");
            }
          }
        }
      }
    }
    if (hasScript)
      for (const auto& file : tagFiles) runScript(file, true);
  }

  // C. The earlier-codec encoder instance.
  if (run && mCodecEncoder) mCodecEncoder.reset();

  // D. Completion.
  mProgress = 100.0f;
  if (!source.getLoudnessElement()) {
    mEncodingError = sesErrBadElement;
    return sesErrBadElement;
  }
  source.closeAdmMedia();
  mReaderSet.clear();
  mAdmFrames.close();
  if (!run) return 0;

  if (mEncodingStatus != sesStatusStopped) {
    // E. FLAC and the single post action.
    std::string finalFile = wav;
    std::shared_ptr<enc_config> config = mConfig;
    if (!config && mConfigId >= 0) config = mServer->getConfig(mConfigId);
    if (config) {
      int code = -1;
      switch (mEncoderType) {
        case 0:
          code = config->vcSettings.getOutputMultiWav() ? (config->vcSettings.getOutputFlac() ? 9 : 1)
                                                        : (config->vcSettings.getOutputFlac() ? 6 : 18);
          break;
        case 2:
          // A conversion the set-up made of an earlier-codec config keeps
          // that config's WAV and FLAC choice, as its exporters did.
          if (config->enc_type == 0)
            code = config->vcSettings.getOutputMultiWav() ? (config->vcSettings.getOutputFlac() ? 9 : 1)
                                                          : (config->vcSettings.getOutputFlac() ? 6 : 18);
          else
            code = config->inputSettings.getOutputMultiWav() ? 1 : 18;
          break;
        case 3: {
          std::shared_ptr<enc_config> hp = config->enc_type == 3 ? config : nullptr;
          if (!hp && mConfigGroupId > 0) {
            if (const auto group = mServer->getConfigGroup(mConfigGroupId, 0)) {
              for (const std::int32_t id : mGroupConfigIds) {
                const auto candidate = group->getConfig(id);
                if (candidate && candidate->enc_type == 3) {
                  hp = candidate;
                  break;
                }
              }
            }
          }
          code = hp && hp->hpSettings.getHP_OutputFlac() ? (hp->hpSettings.getHP_OutputMultiWav() ? 9 : 6) : 1;
          break;
        }
        default:
          break;
      }
      const std::string flac = mServer->getFlacEncoderPath();
      if ((code == 9 || code == 6) && !flac.empty() && !wav.empty()) {
        const std::string lower = lowerCase(wav);
        const std::string flacFile = lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".wav") == 0
                                         ? wav.substr(0, wav.size() - 4) + ".flac"
                                         : wav + ".flac";
        // The tool refuses the speaker masks of several layouts the encoders
        // write (the 3-channel carrier's among them) unless told not to map
        // channels; the mask is then kept as a tag of the FLAC file.
        const outcome encoded = runProcessChecked({flac, "-s", "-f", "--channel-map=none", "-o", flacFile, wav});
        if (!encoded) {
          toolFailed(encoded);
        } else {
          bool tagged = true;
          std::vector<std::string> tagArguments;
          for (const auto& entry : mSourceMetadata) {
            if (entry.getValue().empty()) continue;
            if (entry.getId() == "artwork") {
              const std::string picture = mediaFileOfId(source, entry.getValue());
              if (!picture.empty()) tagArguments.push_back("--import-picture-from=" + picture);
            } else {
              tagArguments.push_back("--set-tag=" + entry.getId() + "=" + entry.getValue());
            }
          }
          if (!tagArguments.empty()) {
            std::string metaflac = flac;
            const std::size_t at = lowerCase(metaflac).rfind("flac");
            if (at != std::string::npos) metaflac.insert(at, "meta");
            tagArguments.insert(tagArguments.begin(), metaflac);
            tagArguments.push_back(flacFile);
            const outcome result = runProcessChecked(tagArguments);
            if (!result) {
              toolFailed(result);
              tagged = false;
            }
          }
          enc_file entry(flacFile);
          entry.channel = -1;
          entry.nrChannels = mEncChannelCount;
          entry.sampleRate = mSampleRate;
          entry.length = mTotalSamples;
          {
            std::lock_guard<std::mutex> guard(mLock);
            addFile(std::move(entry));
          }
          finalFile = flacFile;
          // The WAV goes only once its FLAC is complete, tags and all.
          if (code == 6 && tagged && isAllowedPath(mServer->paths, mUserId, wav)) {
            std::error_code error;
            if (fs::remove(wav, error)) {
              std::lock_guard<std::mutex> guard(mLock);
              mFiles.erase(std::remove_if(mFiles.begin(), mFiles.end(),
                                          [&wav](const std::shared_ptr<enc_file>& f) { return f && f->path == wav; }),
                           mFiles.end());
            }
          }
        }
      }
    }
    if (!mV3dEncoder && hasScript) runScript(finalFile, false);
  }

  // F. Level report.
  std::printf("\nvse_server : max inp levels (dB) : ");
  const auto inputChannels = getLayoutChannelTable(mBedLayout);
  for (const ChannelInfo& channel : inputChannels) {
    if (channel.index < 0 || channel.index >= maxChannelIds) continue;
    std::printf("  %s:%.1f", channel.label, gainToDb(mMaxInputLevels[static_cast<std::size_t>(channel.index)]));
  }
  std::printf("\nvse_server : max out levels (dB) : ");
  if (mEncoderType == 1 || mEncoderType == 2) {
    for (const ChannelInfo& channel : inputChannels) {
      if (channel.index < 0 || channel.index >= mEncChannelCount || channel.index >= maxChannelIds) continue;
      const float level = mMaxLevels[static_cast<std::size_t>(channel.index)];
      std::printf("  %s:%.1f", channel.label, level > 6.3095734e-8f ? 20.0f * std::log10(level) : -144.0f);
    }
  } else if (mEncoderType != 3) {
    for (std::int32_t i = 0; i < mEncChannelCount && i < maxChannels; ++i) {
      const ChannelInfo* channel = findLayoutChannel(mEncLayout, mEncChannelToSpeaker[static_cast<std::size_t>(i)]);
      std::printf("  %s:%.1f", channel != nullptr ? channel->label : "",
                  gainToDb(mMaxLevels[static_cast<std::size_t>(i)]));
    }
  }
  std::printf("\n");
  std::printf("\nvse_server : total nr clippings (before limiter) : %d", mClipCount);
  return 0;
}

void enc_session::writeSessionLog() {
  auto* object = new juce::DynamicObject();
  const juce::var log(object);
  if (mConfigGroupId < 1) {
    std::shared_ptr<enc_config> config = mConfig;
    if (!config) config = mServer->getConfig(mConfigId);
    if (config) {
      auto* entry = new juce::DynamicObject();
      const juce::var holder(entry);
      config->toJson(*entry);
      object->setProperty("config", holder);
    }
  } else if (const auto group = mServer->getConfigGroup(mConfigGroupId, 0)) {
    auto* entry = new juce::DynamicObject();
    const juce::var holder(entry);
    group->toJson(*entry);
    object->setProperty("configgroup", holder);
  }
  if (const auto source = mServer->getSource(mSourceId, 0)) {
    auto* entry = new juce::DynamicObject();
    const juce::var holder(entry);
    source->saveState(*entry);
    object->setProperty("source", holder);
  }
  toJson(*object);
  mSessionLogPath = mOutFolder + "/logs/" + mOutBaseName + "_session_log.json";
  std::ofstream file(mSessionLogPath, std::ios::binary | std::ios::trunc);
  if (!file) return;
  file << juce::JSON::toString(log, false, 15).toStdString() << "\n";
}
