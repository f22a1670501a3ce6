#include "service/session/session_outputs.h"

#include "service/core/allowed_folders.h"
#include "service/core/service_vocabulary.h"
#include "service/core/timestamp.h"
#include "service/core/vse_server.h"
#include "service/session/enc_session.h"
#include "service/tables/file_types.h"
#include "service/tables/layout_names.h"
#include "service/tables/settings_vocabulary.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// The speaker configuration of a name component when no source gives one.
constexpr LayoutId kNoLayout = layoutUnset;

// A name component as one path element: separators and ".." go.
std::string safeComponent(std::string text) {
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '/' || c == '\\' || c == '\0'; }),
             text.end());
  for (std::size_t at = text.find(".."); at != std::string::npos; at = text.find("..")) text.erase(at, 2);
  return text;
}

// A relative sub-path: its elements made safe, empty ones dropped.
std::string safeRelativePath(const std::string& path) {
  std::string result;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = path.find_first_of("/\\", start);
    const std::string part =
        safeComponent(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (!part.empty() && part != ".") {
      if (!result.empty()) result += '/';
      result += part;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return result;
}

std::string withoutChars(std::string text, const std::string& chars) {
  text.erase(std::remove_if(text.begin(), text.end(), [&chars](char c) { return chars.find(c) != std::string::npos; }),
             text.end());
  return text;
}

std::string sampleRateText(long rate) {
  if (rate == 44100) return "44k1";
  return std::to_string(rate / 1000) + "k";
}

std::string trackNumberText(std::int32_t number) {
  char text[16];
  std::snprintf(text, sizeof text, "%.2d", number);
  return text;
}

std::string withoutExtension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// The input file name component of a source's file list.
std::string inputName(const enc_source& source) {
  const auto files = source.filesCopy();
  if (files.empty()) return {};
  if (files.size() == 1) return withoutExtension(files[0]->fileName);
  const auto toc = std::find_if(files.begin(), files.end(),
                                [](const std::shared_ptr<enc_file>& f) { return f->type == fileTypeToc; });
  if (toc != files.end()) return withoutExtension(files[files[0]->type == fileTypeToc ? 1 : 0]->fileName);
  if (files[0]->type == fileTypeMonoWav && files[1]->type == fileTypeMonoWav) {
    const std::string& a = files[0]->fileName;
    const std::string& b = files[1]->fileName;
    std::size_t common = 0;
    while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
    const std::string prefix = withoutExtension(a.substr(0, common));
    if (!prefix.empty()) return prefix;
  }
  for (const auto& file : files)
    if (file->type == fileTypeMonoWav || file->type == fileTypeMultiWav || file->type == fileTypeDualMultiWav)
      return withoutExtension(file->fileName);
  return {};
}

// Appends one component's text and, when its mask bit is set, the
// separator; a component that found nothing adds neither unless `always`.
void appendComponent(std::string& name, std::string text, bool always, std::size_t index, std::uint32_t mask,
                     const std::string& separator) {
  text = safeComponent(text);
  if (text.empty() && !always) return;
  name += text;
  if ((mask >> (index % 32)) & 1u) name += separator;
}

// Output names are built from names clients give (each up to 1,024 bytes),
// and the file system takes 255 bytes per path element. A base name keeps
// this many bytes, which leaves room for what an output adds to it (a
// number that keeps it unique, a channel label, "_session_log.json").
constexpr std::size_t kLongestBaseName = 160;

// `name` cut to kLongestBaseName bytes at a character boundary. A cut name
// ends in a digest of the whole one, so that names which differ only past
// the cut still give different files.
std::string boundedName(const std::string& name) {
  if (name.size() <= kLongestBaseName) return name;
  std::uint64_t digest = 14695981039346656037ull;  // FNV-1a
  for (const char c : name) digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char tail[24];
  std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(digest));
  std::size_t keep = kLongestBaseName - std::char_traits<char>::length(tail);
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0u) == 0x80u) --keep;
  return name.substr(0, keep) + tail;
}

// The finished name: a trailing separator dropped, made one path element.
std::string finishName(std::string name, const std::string& separator) {
  if (!name.empty() && !separator.empty() && name.back() == separator.front()) name.pop_back();
  return boundedName(safeComponent(name));
}

// The components folder and file names share; false for any other.
bool commonComponent(const std::string& c, const enc_source* source, const album* albumRecord, std::int32_t trackNumber,
                     const std::string& timeText, std::string& text, bool& always) {
  if (c == "SrcName") {
    text = source != nullptr ? source->name : std::string();
  } else if (c == "TrackNumber") {
    text = trackNumberText(trackNumber);
    always = true;
  } else if (c == "AlbumName") {
    text = albumRecord != nullptr ? albumRecord->getName() : std::string();
  } else if (c == "Time") {
    text = timeText;
    always = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::string videoResolutionName(std::int32_t width, std::int32_t height) {
  switch (height) {
    case 240:
      return "240p";
    case 360:
      return "360p";
    case 480:
      return "480p SD";
    case 720:
      return "720p HD";
    case 1080:
      return "1080p FHD";
    case 1440:
      return "1440p QHD";
    case 2160:
      return width == 4096 ? "4K DCI" : "4K UHD";
    case 2880:
      return "5K";
    case 4320:
      return "8K UHD";
    default:
      return std::to_string(width) + "*" + std::to_string(height);
  }
}

std::pair<std::string, bool> session_outputs::makeFolder(const std::shared_ptr<enc_source>& sessionSource,
                                                         const std::shared_ptr<configGroup>& group,
                                                         const std::string& time, std::int32_t trackIndex) {
  const enc_session& session = session_;
  const std::string timeText = time.empty() ? timestampNow() : time;
  const std::int32_t queueId = session.mParentSessionId >= 1 ? session.mParentSessionId : session.mSessionId;
  const std::string defaultPath = userFolder(session.mServer->paths, session.mUserId) + "/Exports/Q_" +
                                  std::to_string(queueId) + "_" + safeComponent(timeText);
  const auto& out = session.mOutputSettings;
  if (out.getUseDefaultFolder() != 0) return {defaultPath, false};

  std::shared_ptr<enc_source> source = sessionSource;
  std::shared_ptr<album> albumRecord = session.mAlbumId > 0 ? session.mServer->getAlbum(session.mAlbumId, 0) : nullptr;
  if (trackIndex >= 0 && albumRecord) {
    const auto tracks = albumRecord->getTracks();
    if (static_cast<std::size_t>(trackIndex) < tracks.size())
      if (auto trackSource = session.findSource(tracks[static_cast<std::size_t>(trackIndex)].SourceId))
        source = std::move(trackSource);
  }
  const auto mediaFolder = [&source]() -> std::string {
    if (!source) return {};
    const auto files = source->filesCopy();
    if (files.empty()) return {};
    const std::string& path = files.front()->path;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  };
  const std::string baseFolder = source ? source->getBaseFolder() : std::string();

  std::string result = defaultPath;
  bool replaced = false;
  if (out.getOutFldrIsRelative() != 0) {
    result = baseFolder.empty() ? mediaFolder() : baseFolder;
    if (!result.empty() && result.back() != '/') result += '/';
    const std::string relative = safeRelativePath(out.getOutRelativePath());
    if (!relative.empty()) result += relative + "/";
    outBaseFolder = result;
    replaced = true;
  } else if (!out.getOutSubFolder().empty()) {
    const std::string sub = out.getOutSubFolder();
    // Only an absolute folder; anything else is ignored as a whole.
    if (sub.front() != '/') return {defaultPath, false};
    if (sub != session.mServer->paths.publicDir) {
      result = sub + "/";
      replaced = true;
    }
    outBaseFolder = result;
  }

  if (out.getOutFldrAddRelPath() == 0) {
    outRelFolder.clear();
  } else if (!baseFolder.empty()) {
    const std::string media = mediaFolder();
    if (media.compare(0, baseFolder.size(), baseFolder) == 0) {
      std::string rest = safeRelativePath(media.substr(baseFolder.size()));
      if (!rest.empty()) {
        if (!result.empty() && result.back() != '/') result += '/';
        result += rest;
      }
      if (!result.empty() && result.back() != '/') result += '/';
      outRelFolder = result;
    }
  }

  if (out.getAddSubFolder() != 0) {
    const std::string separator = out.getFolderNameCompSeparator();
    const auto mask = static_cast<std::uint32_t>(out.getFolderNameSeparatorMask());
    std::string name;
    const std::int32_t trackNumber = (trackIndex >= 0 ? trackIndex : session.mAlbumTrackNr) + 1;
    const auto& components = out.getFolderNameComponents();
    for (std::size_t i = 0; i < components.size(); ++i) {
      const std::string& c = components[i];
      std::string text;
      bool always = false;
      if (commonComponent(c, source.get(), albumRecord.get(), trackNumber, timeText, text, always)) {
      } else if (c == "ConfigName") {
        text = group ? group->name : std::string();
      } else if (c == "Codec") {
        text = encTypeShortName(session.mEncoderType);
        always = true;
      } else if (c == "SpkrConfig") {
        LayoutId layout = source ? source->getSourceLayout(false) : kNoLayout;
        if (layout < layoutMono && source) {
          if (const auto media = source->getMediaElement(0)) layout = media->layout;
        }
        text = speakerConfigFolderName(layout);
      } else if (c == "Samplerate") {
        text = sampleRateText(static_cast<long>(source ? source->sampleRate : session.mSetup.sampleRate));
        always = true;
      } else if (c == "Custom1") {
        text = withoutChars(out.getFolderNamePrefix(), "#$\\");
      } else if (c == "Custom2") {
        text = withoutChars(out.getFolderNamePostfix(), "#$\\");
      }
      appendComponent(name, text, always, i, mask, separator);
    }
    name = finishName(name, separator);
    if (!name.empty()) {
      if (!result.empty() && result.back() != '/') result += '/';
      result += name;
    }
  }
  if (!result.empty() && result.back() == '/') result.pop_back();
  // A folder outside the user's own and the configured folders is never written.
  if (!isAllowedPath(session.mServer->paths, session.mUserId, result)) {
    std::printf("\nvse_server : output folder outside the allowed folders, using the default folder");
    return {defaultPath, false};
  }
  return {result, replaced};
}

int session_outputs::makeBaseName(std::int32_t configId, const std::string& time, std::int32_t trackIndex) {
  enc_session& session = session_;
  std::shared_ptr<enc_config> config;
  std::shared_ptr<configGroup> group;
  if (session.mConfigGroupId < 1) {
    config = session.mServer->getConfig(session.mConfigId);
  } else {
    group = session.mServer->getConfigGroup(session.mConfigGroupId, 0);
    if (!group) return -1;
    if (configId >= 0)
      config = group->getConfig(configId);
    else
      config = session.mGroupConfigIds.empty() ? group->getFirstConfig()
                                               : group->getConfig(*session.mGroupConfigIds.begin());
    if (!config) config = group->getFirstConfig();
    if (!config) return -1;
    session.mEncoderType = config->enc_type;
  }

  const auto& out = session.mOutputSettings;
  std::string name = "enc_out";
  if (out.getUseCustomBaseName() != 0 && !safeComponent(out.getCustomBaseName()).empty()) {
    name = boundedName(safeComponent(out.getCustomBaseName()));
  } else if (!out.getNameComponents().empty()) {
    name.clear();
    std::shared_ptr<enc_source> source = session.findSource(session.mSourceId);
    const auto albumRecord = session.mAlbumId > 0 ? session.mServer->getAlbum(session.mAlbumId, 0) : nullptr;
    if (trackIndex >= 0 && albumRecord) {
      const auto tracks = albumRecord->getTracks();
      if (static_cast<std::size_t>(trackIndex) < tracks.size())
        if (auto trackSource = session.findSource(tracks[static_cast<std::size_t>(trackIndex)].SourceId))
          source = std::move(trackSource);
    }
    const std::string separator = out.getNameCompSeparator();
    const auto mask = static_cast<std::uint32_t>(out.getFileNameSeparatorMask());
    const auto& components = out.getNameComponents();
    const bool wholeGroup = group && configId < 0;
    const bool hasCodec = std::find(components.begin(), components.end(), "Codec") != components.end();
    const std::string timeText = time.empty() ? timestampNow() : time;
    const std::int32_t trackNumber = (trackIndex >= 0 ? trackIndex : session.mAlbumTrackNr) + 1;
    for (std::size_t i = 0; i < components.size(); ++i) {
      const std::string& c = components[i];
      std::string text;
      bool always = false;
      if (commonComponent(c, source.get(), albumRecord.get(), trackNumber, timeText, text, always)) {
      } else if (c == "InpName") {
        text = source ? inputName(*source) : std::string();
      } else if (c == "ConfigName") {
        if (group)
          text = group->name + (configId >= 0 && config ? config->conf_name : std::string());
        else if (config)
          text = config->conf_name;
      } else if (c == "Codec") {
        text = wholeGroup ? "VZU-Set" : encTypeShortName(session.mEncoderType);
        always = true;
      } else if (c == "TypeQual") {
        if (wholeGroup) continue;
        if (session.mEncoderType != encTypeZu) {
          if (hasCodec) continue;
          text = encTypeShortName(session.mEncoderType);
        } else if (config) {
          const zu_mode mode = config->zuSettings.codingMode().value_or(zuModeLossless);
          text = textOf(zuModeCodes, mode);
          if (mode == zuModeTransparent || mode == zuModeLossy) {
            if (const auto quality = config->zuSettings.quality()) text += textOf(encQualityCodes, *quality);
          }
        }
        always = true;
      } else if (c == "SpkrConfig") {
        LayoutId layout = source ? source->getSourceLayout(false) : kNoLayout;
        if (layout < layoutMono && source) {
          if (const auto media = source->getMediaElement(0)) layout = media->layout;
        }
        if (group && group->shared.getRenderLayoutMode() == "Custom") layout = group->shared.getRenderingLayout();
        text = speakerConfigName(layout);
      } else if (c == "Samplerate") {
        long rate = static_cast<long>(source ? source->sampleRate : session.mSetup.sampleRate);
        if (session.mEncoderType == encTypeZu && config && config->zuSettings.codingMode() == zuModeLossy)
          while (rate > 48000) rate /= 2;
        text = sampleRateText(rate);
        always = true;
      } else if (c == "Framerate") {
        text = std::to_string(session.mSetup.frameSize);
        always = true;
      } else if (c == "VideoFPS") {
        if (source && source->video.frameRate != 0.0f) {
          char fps[32];
          std::snprintf(fps, sizeof fps, "%.2ffps", static_cast<double>(source->video.frameRate));
          text = fps;
        }
      } else if (c == "VideoRes") {
        if (source && source->video.width > 0) text = videoResolutionName(source->video.width, source->video.height);
      } else if (c == "Bitrate") {
        always = true;
      } else if (c == "Custom1") {
        text = out.getNamePrefix();
      } else if (c == "Custom2") {
        text = out.getNamePostfix();
      }
      appendComponent(name, text, always, i, mask, separator);
    }
    name = finishName(name, separator);
  }
  outBaseName = name;
  return 0;
}
