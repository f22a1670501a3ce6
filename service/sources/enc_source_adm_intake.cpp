#include "service/core/log_text.h"
#include "service/core/service_vocabulary.h"
#include "service/sources/enc_source.h"
#include "service/sources/media/audio_file_reader.h"
#include "service/sources/media/channel_layout_detection.h"
#include "service/tables/content_lists.h"
#include "service/tables/layout_channels.h"
#include "service/tables/layout_names.h"
#include "service/tables/speaker_layouts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The three-letter text of a packed language code (c0 + c1*256 + c2*65536).
std::string languageText(std::int32_t code) {
  std::string text;
  for (int shift = 0; shift < 24; shift += 8) {
    const char c = static_cast<char>((static_cast<std::uint32_t>(code) >> shift) & 0xFF);
    if (c != 0) text.push_back(c);
  }
  return text;
}

void relabelHeights(std::map<std::int32_t, std::int32_t>& map) {
  for (const auto& [from, to] : {std::pair{channelHL, channelTL}, std::pair{channelHR, channelTR}}) {
    const auto found = map.find(channelNumber(from));
    if (found == map.end()) continue;
    const std::int32_t channel = found->second;
    map.erase(found);
    map[channelNumber(to)] = channel;
  }
}

// Why a bed cannot be taken without losing a channel: one that names no
// speaker the service knows (neither by its name nor by its speaker label),
// one whose speaker the bed's layout has not, or one whose speaker another
// channel already holds. Empty when every channel has its place in the layout.
std::string unplacedBedChannel(const std::vector<std::int32_t>& labels, const std::vector<std::string>& names,
                               const std::map<std::int32_t, std::int32_t>& bedMap,
                               const std::vector<std::int32_t>& positionFileChannels, LayoutId layoutId) {
  // The name comes from the file: quoted as a log line quotes outside text.
  const auto nameOf = [&names](std::size_t channel) {
    constexpr std::size_t kNameBytes = 64;
    return "ADM bed channel " + std::to_string(channel + 1) + " \"" +
           (channel < names.size() ? logText(names[channel], kNameBytes) : std::string()) + "\"";
  };
  for (std::size_t channel = 0; channel < labels.size(); ++channel) {
    if (labels[channel] >= 0) continue;
    return nameOf(channel) + " names no speaker the service knows (by its name or its speaker label)";
  }
  for (std::size_t channel = 0; channel < labels.size(); ++channel) {
    const auto placed =
        std::find(positionFileChannels.begin(), positionFileChannels.end(), static_cast<std::int32_t>(channel));
    if (placed != positionFileChannels.end()) continue;
    // The channel that holds its speaker, when another one does.
    for (const auto& [label, holder] : bedMap) {
      if (holder == static_cast<std::int32_t>(channel)) continue;
      if (std::find(positionFileChannels.begin(), positionFileChannels.end(), holder) == positionFileChannels.end())
        continue;
      if (labels[channel] != label) continue;
      const auto other = static_cast<std::size_t>(holder);
      return nameOf(std::min(channel, other)) + " and " + nameOf(std::max(channel, other)).substr(4) +
             " are on one speaker";
    }
    return nameOf(channel) + " has no speaker in the bed's layout (" +
           textOf(layoutDisplayNames, layoutNumber(layoutId)) + ")";
  }
  return {};
}

// What an ADM file gave when it was opened: its figures, bed channels,
// objects and description.
struct adm_contents {
  int objects = 0;
  int bed = 0;
  std::int64_t length = 0;
  int frameSize = 0;
  float rate = 0.0f;
  std::vector<std::int32_t> labels;  // of each bed channel
  std::vector<std::string> names;    // of each bed channel
  std::vector<obj_object_params> blocks;
  std::vector<int> statics;
  obj_source_desc description;
};

// Reads what the intake takes from the file and closes it again; false
// when the file cannot be opened.
bool readAdmContents(Vimo::MixEngine::ADM::ADM_FrameProcessor& processor, const std::string& path, adm_contents& read) {
  if (processor.open(path) != 0) return false;
  read.objects = processor.getObjectChannelCount();
  read.bed = processor.getBedChannelCount();
  read.length = static_cast<std::int64_t>(processor.getLength());
  read.frameSize = processor.getFrameSize();
  read.rate = static_cast<float>(processor.sampleRate());
  for (int channel = 0; channel < read.bed; ++channel) {
    read.labels.push_back(processor.getBedChannelLabel(channel));
    read.names.push_back(processor.getBedChannelName(channel));
  }
  read.blocks.resize(static_cast<std::size_t>(std::max(read.objects, 0)));
  read.statics.assign(read.blocks.size(), 0);
  for (int c = 0; c < read.objects; ++c) {
    processor.getObjectBlock(c, read.blocks[static_cast<std::size_t>(c)]);
    read.statics[static_cast<std::size_t>(c)] = processor.isObjectStatic(c);
  }
  processor.getDescriptions(read.description);
  processor.close();
  return true;
}

// The groups an ADM medium's objects go into: one per audio-object record,
// or one default group for all objects when the file has none.
struct adm_groups {
  std::vector<std::int32_t> ofRecord;
  std::int32_t defaultGroup = 0;
};

adm_groups makeAdmGroups(enc_source& source, std::int32_t mediaId, const obj_source_desc& description) {
  adm_groups made;
  if (description.contents.empty()) {
    made.defaultGroup = source.createGroup();
    if (const auto group = source.getGroup(made.defaultGroup)) {
      group->containerMediaType = fileTypeAdm;
      group->type = enc_source_element::typeGroup;
      group->name = "default group";
      group->mediaId = mediaId;
    }
    source.addGroupToFirstProgram(made.defaultGroup, true);
    return made;
  }
  for (std::size_t r = 0; r < description.contents.size(); ++r) {
    const std::int32_t groupId = source.createGroup();
    if (const auto group = source.getGroup(groupId)) {
      group->containerMediaType = fileTypeAdm;
      group->mediaId = mediaId;
    }
    made.ofRecord.push_back(groupId);
  }
  return made;
}

// The bed element of an ADM medium, in the first programme, which renders
// it in the layout that suits it when it has no render layout yet.
void makeAdmBedElement(enc_source& source, std::int32_t mediaId, LayoutId bedLayout, LayoutId mediaLayout) {
  const auto element = source.getElement(source.createElement());
  if (!element) return;
  element->name = "adm bed";
  element->type = enc_source_element::typeBed;
  element->containerMediaType = fileTypeAdm;
  element->mediaId = mediaId;
  element->setBedLayout(bedLayout);
  element->channelIndex = -1;
  source.addGroupToFirstProgram(element->id, true);
  LayoutId programLayout = layoutMono;
  {
    std::lock_guard<std::mutex> guard(source.programLock);
    programLayout = source.programs.empty() ? layoutMono : source.programs.front().getRenderingLayout();
  }
  if (hasLayout(programLayout)) return;
  LayoutId forProgramme = mediaLayout;
  // The layouts up to 7.1 and Vimo-222, and 7.1.2, render as 11.1 (7.1+4H); 5.1.2 as 9.1.
  if (forProgramme < layoutVimo8_0 || forProgramme == layout7_1_2) forProgramme = layoutVimo11_1Ext;
  if (forProgramme == layout5_1_2) forProgramme = layoutVimo9_1;
  source.setProgramLayout(forProgramme);
}

// Puts an object element into the group of the audio-object record that
// lists its number, with the record's names, language, kind and
// interactivity; the group joins the first programme when the file's first
// programme names it.
void joinAdmRecordGroup(enc_source& source, enc_source_element& element, const obj_object_params& block,
                        const adm_groups& groups, const obj_source_desc& description) {
  const auto& records = description.contents;
  auto& settings = element.objectSettings;
  const std::int32_t v = admObjectNumber(block.object_id);
  std::size_t t = records.size();
  if (v > 0) {
    for (std::size_t r = 0; r < records.size() && t == records.size(); ++r) {
      const auto& numbers = records[r].ref_numbers;
      if (std::find(numbers.begin(), numbers.end(), static_cast<std::uint32_t>(v)) != numbers.end()) t = r;
    }
  }
  if (t >= records.size()) return;
  const auto& record = records[t];
  const auto group = source.getGroup(groups.ofRecord[t]);
  const auto member = static_cast<std::uint32_t>(v);
  element.label = record.name;
  settings.setObjectGroup(record.name);
  settings.setObjectFromSwitch(record.group);
  if (group && record.first_ref_name == element.name) group->selectedSwGroupElement = element.id;
  if (record.has_language != 0) settings.setObjectLanguage(record.language);
  if (const auto lang = record.ref_langs.find(member); lang != record.ref_langs.end())
    settings.setObjectLanguage(lang->second);
  if (const auto kind = record.ref_kinds.find(member); kind != record.ref_kinds.end())
    settings.setObjectType(textOf(contentKindNames, contentKindNumber(kind->second)));
  const std::string code = languageText(settings.getObjectLanguage());
  const std::string* languageName = findText(languageNames, code);
  settings.setObjectLanguageString(languageName != nullptr ? *languageName : code);
  if (!group) return;
  group->type = record.group != 0 ? enc_source_element::typeSwitchGroup : enc_source_element::typeGroup;
  {
    std::lock_guard<std::mutex> guard(source.elementLock);
    group->groupElements.insert(element.id);
    element.groupId = group->id;
  }
  if (group->type == enc_source_element::typeSwitchGroup && group->selectedSwGroupElement <= 0)
    group->selectedSwGroupElement = element.id;
  group->name = record.name;
  group->interactivity.Values[0] = record.on_off_interact;
  group->interactivity.Values[1] = record.gain_interact;
  group->interactivity.Values[2] = record.pos_interact;
  group->interactivity.Ranges[0] = static_cast<std::int64_t>(record.gain_min);
  group->interactivity.Ranges[1] = static_cast<std::int64_t>(record.gain_max);
  if (!description.programs.empty()) {
    const auto& names = description.programs.front().content_names;
    if (std::find(names.begin(), names.end(), record.name) != names.end())
      source.addGroupToFirstProgram(group->id, true);
  }
}

// The element of object channel `c` of an ADM medium: its settings from the
// object's first block, in its group (or on its own in the first programme).
void makeAdmObjectElement(enc_source& source, std::int32_t mediaId, int c, const adm_contents& read,
                          const adm_groups& groups) {
  const auto element = source.getElement(source.createElement());
  if (!element) return;
  const obj_object_params& block = read.blocks[static_cast<std::size_t>(c)];
  auto& settings = element->objectSettings;
  element->channelIndex = c;
  element->type = enc_source_element::typeObject;
  element->containerMediaType = fileTypeAdm;
  element->mediaId = mediaId;
  element->bedLayout = layoutUnset;
  element->name = block.object_name;
  settings.setName(block.object_name);
  settings.setObjectType(textOf(contentKindNames, contentKindNumber(block.content_kind)));
  settings.setObjectIsStatic(read.statics[static_cast<std::size_t>(c)]);

  if (groups.defaultGroup > 0) {
    if (const auto group = source.getGroup(groups.defaultGroup)) {
      std::lock_guard<std::mutex> guard(source.elementLock);
      group->groupElements.insert(element->id);
      element->groupId = groups.defaultGroup;
    }
  } else if (!read.description.contents.empty()) {
    joinAdmRecordGroup(source, *element, block, groups, read.description);
  }
  // An object of no group plays in the first programme, unless only other
  // programmes name it: a second language must not sound beside the first.
  const auto& programmes = read.description.programmes_of_object;
  const auto named = programmes.find(block.object_id);
  const bool otherProgrammesOnly = named != programmes.end() && !named->second.empty() && !named->second.contains(0);
  if (element->groupId < 1 && !otherProgrammesOnly) source.addGroupToFirstProgram(element->id, true);

  settings.setObjX(block.x);
  settings.setObjY(block.y);
  settings.setObjZ(block.z);
  settings.setObjSpreadX(block.width);
  settings.setObjSpreadY(block.depth);
  settings.setObjSpreadZ(block.height);
  settings.setObjGain(block.gain > std::pow(10.0, -7.2) ? 20.0 * std::log10(block.gain) : -144.0);
  settings.setObjSnap(block.channel_lock);
  settings.setObjLFE(-144.0);
  element->defaultObjectSettings = settings;
}

}  // namespace

std::int32_t admObjectNumber(const std::string& objectId) {
  const auto cut = objectId.find_last_of('_');
  const std::string rest = cut == std::string::npos ? objectId : objectId.substr(cut + 1);
  std::uint32_t value = 0;
  for (const char c : rest) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit >= 0) value = (value << 4) | static_cast<std::uint32_t>(digit);
  }
  return static_cast<std::int32_t>(value);
}

void enc_source_media_element::admIntake(const std::shared_ptr<enc_file>& file, bool restoring) {
  fileType = fileTypeAdm;
  if (owner != nullptr) {
    owner->removeElementsOfMedia(id);
    owner->removeGroupsOfMedia(id);
  }
  adm_contents read;
  if (!readAdmContents(admProcessor, file->path, read)) {
    // The source's elements of this file are gone; the medium ends failed,
    // with the reader's reason when it has one.
    markUnreadable(*file, admProcessor.error().empty() ? std::string("ADM file cannot be read") : admProcessor.error());
    return;
  }
  takeAdmFigures(file, read.objects, read.bed, read.length, read.rate);
  std::printf("\nvse_server : ADM file  nr_adm_bed_chan %d   nr_obj %d    nr_smpls %lld    framesize %d", read.bed,
              read.objects, static_cast<long long>(read.length), read.frameSize);
  std::fflush(stdout);

  const LayoutId chosen = layOutAdmBed(read.labels);
  // A bed channel that would sound on no speaker refuses the medium, naming
  // the channel: a silent loss would end an encode "OK" without it.
  if (const std::string lost = unplacedBedChannel(read.labels, read.names, admBedMap, positionFileChannels, chosen);
      !lost.empty()) {
    markUnreadable(*file, lost.c_str());
    return;
  }

  objectDescription = read.description;
  if (owner == nullptr) return;
  enc_source& source = *owner;
  const adm_groups groups = makeAdmGroups(source, id, read.description);
  makeAdmBedElement(source, id, read.bed >= 1 ? chosen : layoutMono, layout);
  for (int c = 0; c < read.objects; ++c) makeAdmObjectElement(source, id, c, read, groups);
  // Groups that received no member go.
  for (const std::int32_t groupId : source.getGroupIds()) {
    const auto group = source.getGroup(groupId);
    if (group && group->mediaId == id && group->groupElements.empty()) source.removeGroup(groupId);
  }
  state = stateAccepted;
  startAdmLoudness(restoring);
}

void enc_source_media_element::takeAdmFigures(const std::shared_ptr<enc_file>& file, int objects, int bed,
                                              std::int64_t admLength, float rate) {
  admFilePath = file->path;
  {
    std::lock_guard<std::recursive_mutex> guard(fileLock);
    admObjectCount = objects;
    sampleRate = rate;
    length = admLength;
    nrChannels = bed;
    file->sampleRate = rate;
    file->length = admLength;
    file->nrChannels = bed;
  }
  // The header's metadata pairs, for the source's metadata import.
  int channels = 0;
  std::uint64_t samples = 0;
  int bits = 0;
  bool isFloat = false;
  float headerRate = 0.0f;
  juce::AudioChannelSet set;
  juce::StringArray keys;
  juce::StringArray values;
  getAudioFileInfo(file->path, channels, samples, bits, isFloat, headerRate, set, &keys, &values);
  {
    std::lock_guard<std::recursive_mutex> guard(fileLock);
    for (int i = 0; i < keys.size() && i < values.size(); ++i) fileMetadata.set(keys[i], values[i]);
  }
  if (owner != nullptr) owner->noteFirstFileFolder(file->path);
}

LayoutId enc_source_media_element::layOutAdmBed(const std::vector<std::int32_t>& labels) {
  const auto bed = static_cast<int>(labels.size());
  admBedLabels = labels;
  admBedMap.clear();
  int backs = 0;
  int heightSurrounds = 0;
  for (int channel = 0; channel < bed; ++channel) {
    const std::int32_t label = labels[static_cast<std::size_t>(channel)];
    if (label >= 0) admBedMap[label] = channel;
    if (channelAt(label) == channelLb || channelAt(label) == channelRb) ++backs;
    if (channelAt(label) == channelHLs || channelAt(label) == channelHRs) ++heightSurrounds;
  }
  if (bed < 1) return layoutMono;
  LayoutId layoutId = defaultLayoutForChannelCount(bed);
  if (layoutId == layoutVimo8_0 && backs > 0) layoutId = layoutSurround7_1;
  if (bed == 10 && heightSurrounds == 0) {
    admBed712 = true;
    admBed512 = false;
    layoutId = layout7_1_2;
    relabelHeights(admBedMap);
  } else {
    admBed712 = false;
    if (bed == 8 && heightSurrounds == 0 && backs == 0) {
      admBed512 = true;
      layoutId = layout5_1_2;
      relabelHeights(admBedMap);
    } else {
      admBed512 = false;
      if (bed == 10) layoutId = layoutVimo9_1;
      if (bed == 11) layoutId = backs > 0 ? layoutVimo11_0Ext : layoutVimo11_0;
      if (bed == 12) layoutId = backs > 0 ? layoutVimo11_1Ext : layoutVimo11_1;
    }
  }
  setLayout(layoutId);
  // Block reading routes each layout position to the bed channel of its
  // label. The map is read by position, and a layout's table rows are not
  // in position order (5.1 lists L C R first, which sit at positions 2-4).
  std::lock_guard<std::recursive_mutex> guard(fileLock);
  positionFileChannels.assign(static_cast<std::size_t>(std::max(getLayoutNrChannels(layoutId), 0)), -1);
  for (const auto& channel : getLayoutChannelTable(layoutId)) {
    const auto found = admBedMap.find(channel.channelId);
    if (found != admBedMap.end() && channel.index >= 0 &&
        static_cast<std::size_t>(channel.index) < positionFileChannels.size())
      positionFileChannels[static_cast<std::size_t>(channel.index)] = found->second;
  }
  heightSourceChannels[0] = -1;
  heightSourceChannels[1] = -1;
  return layoutId;
}

void enc_source_media_element::startAdmLoudness(bool restoring) {
  enc_source& source = *owner;
  bool reuse = false;
  {
    std::lock_guard<std::mutex> guard(source.programLock);
    reuse = restoring && !source.programs.empty() && source.programs.front().getLoudness().getLoudnessValid() == 2;
  }
  if (source.optionCallback && source.optionCallback(source.usrId, 0) == 0 && !reuse) return;
  if (restoring && !reuse) return;
  {
    std::lock_guard<std::mutex> guard(source.programLock);
    if (!source.programs.empty()) {
      auto values = source.programs.front().getLoudness();
      if (restoring) values.reset();
      values.setLoudnessValid(2);
      source.programs.front().setLoudness(values);
    }
  }
  static_cast<void>(postLoudnessPass());
}
