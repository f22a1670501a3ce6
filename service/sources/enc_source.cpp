#include "service/sources/enc_source.h"

#include "service/core/json_document.h"
#include "service/core/metadata_list.h"
#include "service/sources/model_text.h"
#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"

#include <algorithm>
#include <charconv>

using io::swagger::server::model::LoudnessValues;
using io::swagger::server::model::Program_info;

namespace {

constexpr std::int32_t kAdmFile = 4;         // file type of an ADM broadcast-wave medium
constexpr std::int32_t kPqTocFile = 13;      // file type of a table of contents
constexpr std::int32_t kDefaultLayout = 18;  // a source with no layout of its own is encoded from this one

// Channel labels the render-layout rules look for.
constexpr std::int32_t kLabelLb = 5;
constexpr std::int32_t kLabelLfe = 8;
constexpr std::int32_t kLabelHL = 9;

bool isValid(const LoudnessValues& values) { return values.getLoudnessValid() == 1; }

// The element of `candidates` with the widest bed layout (more than 0
// channels), the first one on equal counts.
std::shared_ptr<enc_source_element> widest(const std::vector<std::shared_ptr<enc_source_element>>& candidates) {
  std::shared_ptr<enc_source_element> best;
  std::int32_t bestChannels = 0;
  for (const auto& element : candidates) {
    const std::int32_t channels = getLayoutNrChannels(element->bedLayout);
    if (channels > bestChannels) {
      bestChannels = channels;
      best = element;
    }
  }
  return best;
}

using element_map = std::map<std::int32_t, std::shared_ptr<enc_source_element>>;

std::set<std::int32_t> idsOf(const element_map& map) {
  std::set<std::int32_t> ids;
  for (const auto& entry : map) ids.insert(entry.first);
  return ids;
}

// Id 0 means none in every lookup.
std::shared_ptr<enc_source_element> findIn(const element_map& map, std::int32_t id) {
  const auto found = id == 0 ? map.end() : map.find(id);
  return found == map.end() ? nullptr : found->second;
}

}  // namespace

enc_source::enc_source(std::int32_t sourceId, std::int64_t userId) : service_source(sourceId, userId) {
  Program_info program;
  program.setId(0);
  program.setName("default progr");
  programs.push_back(program);
  transport.setSource(this);
}

enc_source::~enc_source() {
  cancelMediaJobs();
  transport.setSource(nullptr);
}

void enc_source::notify(int kind, std::int32_t elementId, std::int32_t mediaId) {
  if (updateCallback) updateCallback(kind, this, srcId, elementId, mediaId);
}

void enc_source::reportChangesTo(change_callback changed) {
  updateCallback = [changed = std::move(changed)](int, enc_source* source, std::int32_t sourceId, std::int32_t,
                                                  std::int32_t) { changed(source, sourceId); };
}

// ---- identity, sessions and files ----

void enc_source::setName(const std::string& newName) {
  if (!newName.empty())
    name = newName;
  else if (name.empty())
    name = "On a horse with no name " + std::to_string(srcId);
  notify(sourceChanged, -1, -1);
}

void enc_source::addSession(std::int32_t sessionId) {
  std::lock_guard<std::mutex> guard(sessionsLock);
  sessions.insert(sessionId);
  notify(sourceChanged, -1, -1);
}

void enc_source::removeSession(std::int32_t sessionId) {
  std::lock_guard<std::mutex> guard(sessionsLock);
  sessions.erase(sessionId);
  notify(sourceChanged, -1, -1);
}

std::set<std::int32_t> enc_source::getSessions() const {
  std::lock_guard<std::mutex> guard(sessionsLock);
  return sessions;
}

int enc_source::addFile(std::shared_ptr<enc_file> file, std::int32_t mediaId) {
  if (!file) return 0;
  bool addedToMedia = false;
  {
    std::lock_guard<std::recursive_mutex> guard(mediaLock);
    files.push_back(file);
    file->sourceIds.insert(srcId);
    file->usrId = usrId;
    if (mediaId >= 0) {
      if (const auto media = getMediaElement(mediaId)) {
        media->addFile(file, true);
        addedToMedia = true;
      }
    }
  }
  if (addedToMedia) notify(sourceChanged, -1, -1);
  return 0;
}

bool enc_source::hasFile(const enc_file* entry) const {
  std::lock_guard<std::recursive_mutex> guard(mediaLock);
  return std::any_of(files.begin(), files.end(), [entry](const auto& file) { return file.get() == entry; });
}

std::vector<std::shared_ptr<enc_file>> enc_source::filesCopy() const {
  std::lock_guard<std::recursive_mutex> guard(mediaLock);
  return files;
}

// ---- media elements ----

std::set<std::int32_t> enc_source::getMediaIds() const {
  std::lock_guard<std::recursive_mutex> guard(mediaLock);
  std::set<std::int32_t> ids;
  for (const auto& media : mediaElements) ids.insert(media->id);
  return ids;
}

std::shared_ptr<enc_source_media_element> enc_source::getMediaElement(std::int32_t id) const {
  std::lock_guard<std::recursive_mutex> guard(mediaLock);
  const auto found =
      std::find_if(mediaElements.begin(), mediaElements.end(), [id](const auto& media) { return media->id == id; });
  return found == mediaElements.end() ? nullptr : *found;
}

std::int32_t enc_source::addMediaElement(std::int32_t id, std::shared_ptr<enc_file> firstFile) {
  auto media = std::make_shared<enc_source_media_element>();
  {
    std::lock_guard<std::recursive_mutex> guard(mediaLock);
    // Automatic ids never repeat one handed out before; restored ids keep
    // the counter at or above every id read.
    if (id < 0)
      id = ++lastMediaId;
    else
      lastMediaId = std::max(lastMediaId, id);
    media->id = id;
    media->owner = this;
    if (firstFile) {
      std::lock_guard<std::recursive_mutex> fileGuard(media->fileLock);
      media->files.push_back(std::move(firstFile));
    }
    mediaElements.push_back(std::move(media));
  }
  notify(sourceChanged, -1, -1);
  return id;
}

void enc_source::removeMediaElement(std::int32_t id) {
  notify(sourceMediaRemoved, -1, id);
  std::lock_guard<std::recursive_mutex> guard(mediaLock);
  const auto found =
      std::find_if(mediaElements.begin(), mediaElements.end(), [id](const auto& media) { return media->id == id; });
  if (found == mediaElements.end()) return;
  const std::shared_ptr<enc_source_media_element> media = *found;
  media->cancelJobAndWait();
  {
    std::lock_guard<std::mutex> elementGuard(elementLock);
    if (media->fileType == kAdmFile) {
      // The elements and groups of an ADM medium were made from it and go with it.
      std::erase_if(elements, [id](const auto& entry) { return entry.second->mediaId == id; });
      std::erase_if(groups, [id](const auto& entry) { return entry.second->mediaId == id; });
    } else {
      for (const auto& [elementId, element] : elements)
        if (element->mediaId == id) element->mediaId = -1;
    }
  }
  mediaElements.erase(std::find(mediaElements.begin(), mediaElements.end(), media));
}

std::vector<std::shared_ptr<enc_source_media_element>> enc_source::mediaElementsCopy() const {
  std::lock_guard<std::recursive_mutex> guard(mediaLock);
  return mediaElements;
}

void enc_source::cancelMediaJobs() {
  // Waited for outside the media lock, so a job that reads the media list
  // while it winds down is not held up.
  for (const auto& media : mediaElementsCopy()) media->cancelJobAndWait();
}

std::int32_t countLayoutType13(const enc_source& source) {
  std::lock_guard<std::recursive_mutex> guard(source.mediaLock);
  return static_cast<std::int32_t>(std::count_if(source.mediaElements.begin(), source.mediaElements.end(),
                                                 [](const auto& media) { return media->fileType == kPqTocFile; }));
}

// ---- elements ----

std::set<std::int32_t> enc_source::getElementIds() const {
  std::lock_guard<std::mutex> guard(elementLock);
  return idsOf(elements);
}

std::shared_ptr<enc_source_element> enc_source::getElement(std::int32_t id) const {
  std::lock_guard<std::mutex> guard(elementLock);
  return findIn(elements, id);
}

std::int32_t enc_source::createElement() {
  std::shared_ptr<enc_source_element> element;
  {
    std::lock_guard<std::mutex> guard(elementLock);
    const std::int32_t id = ++lastElementId;
    element = std::make_shared<enc_source_element>(id, this);
    elements[id] = element;
  }
  element->priority = element->id;
  notify(sourceChanged, element->id, -1);
  notify(sourceElementCreated, -1, -1);
  return element->id;
}

void enc_source::removeElement(std::int32_t id) {
  notify(sourceElementRemoved, id, -1);
  std::lock_guard<std::mutex> guard(elementLock);
  const auto found = elements.find(id);
  if (found == elements.end()) return;
  const auto& element = found->second;
  if (const auto group = groups.find(element->groupId); element->groupId != 0 && group != groups.end()) {
    group->second->groupElements.erase(id);
    element->groupId = 0;
  }
  elements.erase(found);
}

std::shared_ptr<enc_source_element> enc_source::findElementByMediaId(std::int32_t mediaId) const {
  std::lock_guard<std::mutex> guard(elementLock);
  for (const auto& [id, element] : elements)
    if (element->mediaId == mediaId) return element;
  return nullptr;
}

std::shared_ptr<enc_source_element> enc_source::getBedElement() const {
  std::lock_guard<std::mutex> guard(elementLock);
  for (const auto& [id, element] : elements)
    if (element->type == enc_source_element::typeBed) return element;
  return nullptr;
}

std::int32_t enc_source::countElementsOfType1() const {
  std::lock_guard<std::mutex> guard(elementLock);
  return static_cast<std::int32_t>(std::count_if(elements.begin(), elements.end(), [](const auto& entry) {
    return entry.second->type == enc_source_element::typeObject;
  }));
}

std::shared_ptr<enc_source_element> enc_source::getLoudnessElement() const {
  std::vector<std::shared_ptr<enc_source_element>> beds;
  std::vector<std::shared_ptr<enc_source_element>> objects;
  {
    std::lock_guard<std::mutex> guard(elementLock);
    for (const auto& [id, element] : elements) {
      if (element->type == enc_source_element::typeBed)
        beds.push_back(element);
      else if (element->type == enc_source_element::typeObject)
        objects.push_back(element);
    }
  }
  if (auto bed = widest(beds)) return bed;
  return widest(objects);
}

std::optional<LoudnessValues> enc_source::getLoudnessValues() const {
  std::size_t elementCount = 0;
  {
    std::lock_guard<std::mutex> guard(elementLock);
    elementCount = elements.size();
  }
  if (elementCount == 1) {
    for (const auto& media : mediaElementsCopy())
      if (isValid(media->loudness)) return media->loudness;
  }
  std::lock_guard<std::mutex> guard(programLock);
  if (!programs.empty() && isValid(programs.front().getLoudness())) return programs.front().getLoudness();
  return std::nullopt;
}

std::int64_t enc_source::getLongestMedia() const {
  // The programme's ids are collected first: the programme and element
  // locks are never held together.
  std::optional<std::set<std::int32_t>> listed;
  {
    std::lock_guard<std::mutex> guard(programLock);
    if (!programs.empty()) {
      listed.emplace();
      for (const auto& group : programs.front().getGroups()) listed->insert(group.getGroupId());
    }
  }
  std::vector<std::shared_ptr<enc_source_element>> played;
  {
    std::lock_guard<std::mutex> guard(elementLock);
    if (!listed) {
      for (const auto& entry : elements) played.push_back(entry.second);
    } else {
      std::set<std::int32_t> ids;
      for (const std::int32_t id : *listed) {
        if (elements.count(id) != 0) ids.insert(id);
        if (const auto group = groups.find(id); group != groups.end())
          ids.insert(group->second->groupElements.begin(), group->second->groupElements.end());
      }
      for (const std::int32_t id : ids)
        if (const auto element = elements.find(id); element != elements.end()) played.push_back(element->second);
    }
  }
  std::int64_t longest = 0;
  for (const auto& element : played) longest = std::max(longest, element->getMediaLength());
  return longest;
}

bool enc_source::allMediaReady() const {
  std::vector<std::shared_ptr<enc_source_element>> linked;
  {
    std::lock_guard<std::mutex> guard(elementLock);
    for (const auto& [id, element] : elements)
      if (element->mediaId > 0) linked.push_back(element);
  }
  return std::all_of(linked.begin(), linked.end(), [](const auto& element) { return element->isMediaReady(); });
}

// ---- metadata ----

std::vector<io::swagger::server::model::Metadata_kv> enc_source::getMetadata() const {
  std::lock_guard<std::recursive_mutex> guard(metadataLock);
  return metadata;
}

std::string enc_source::getMetadataValue(const std::string& key) const {
  std::lock_guard<std::recursive_mutex> guard(metadataLock);
  return metadataValue(metadata, key);
}

void enc_source::setMetadataValue(const std::string& key, const std::string& value) {
  std::lock_guard<std::recursive_mutex> guard(metadataLock);
  ::setMetadataValue(metadata, key, value);
}

void enc_source::addMetadataKey(const std::string& key) {
  std::lock_guard<std::recursive_mutex> guard(metadataLock);
  ::addMetadataKey(metadata, key);
}

void enc_source::removeMetadataKey(const std::string& key) {
  std::lock_guard<std::recursive_mutex> guard(metadataLock);
  ::removeMetadataKey(metadata, key);
}

void enc_source::keepMetadataKeys(const std::string& keyList) {
  std::lock_guard<std::recursive_mutex> guard(metadataLock);
  ::keepMetadataKeys(metadata, keyList);
}

void enc_source::removeEmptyMetadata() {
  std::lock_guard<std::recursive_mutex> guard(metadataLock);
  ::removeEmptyMetadata(metadata);
}

// ---- programmes ----

std::vector<Program_info> enc_source::getPrograms() const {
  std::lock_guard<std::mutex> guard(programLock);
  return programs;
}

Program_info* enc_source::getProgram(std::int32_t id) {
  if (programs.empty()) return nullptr;
  if (id == 0) return &programs.front();
  const auto found = std::find_if(programs.begin(), programs.end(),
                                  [id](const Program_info& program) { return program.getId() == id; });
  return found == programs.end() ? nullptr : &*found;
}

std::int32_t enc_source::addProgram() {
  std::int32_t id = 0;
  {
    std::lock_guard<std::mutex> guard(programLock);
    id = ++programCounter;
    Program_info program;
    program.setId(id);
    programs.push_back(program);
  }
  notify(sourceChanged, -1, -1);
  return id;
}

void enc_source::setProgramLayout(std::int32_t layout) {
  // Layouts 19 and 20 are not offered for programmes: their nearest
  // programme layouts stand in.
  if (layout < 0)
    layout = kDefaultLayout;
  else if (layout == 19)
    layout = 17;
  else if (layout == 20)
    layout = 14;
  {
    std::lock_guard<std::mutex> guard(programLock);
    if (!programs.empty()) programs.front().setRenderingLayout(layout);
  }
  notify(sourceChanged, -1, -1);
}

// ---- groups ----

std::set<std::int32_t> enc_source::getGroupIds() const {
  std::lock_guard<std::mutex> guard(elementLock);
  return idsOf(groups);
}

std::shared_ptr<enc_source_element> enc_source::getGroup(std::int32_t id) const {
  std::lock_guard<std::mutex> guard(elementLock);
  return findIn(groups, id);
}

std::int32_t enc_source::createGroup() {
  std::int32_t id = 0;
  {
    std::lock_guard<std::mutex> guard(elementLock);
    id = ++lastElementId;
    auto group = std::make_shared<enc_source_element>(id, this);
    group->type = enc_source_element::typeGroup;
    group->priority = id;
    groups[id] = std::move(group);
  }
  notify(sourceChanged, -1, -1);
  return id;
}

void enc_source::removeGroup(std::int32_t id) {
  std::lock_guard<std::mutex> guard(elementLock);
  const auto found = groups.find(id);
  if (found == groups.end()) return;
  for (const std::int32_t member : found->second->groupElements) elements.erase(member);
  groups.erase(found);
}

void enc_source::setGroupElements(std::int32_t groupId, const std::vector<std::int32_t>& ids) {
  std::lock_guard<std::mutex> guard(elementLock);
  const auto found = groups.find(groupId);
  if (found == groups.end()) return;
  std::set<std::int32_t>& members = found->second->groupElements;
  members = std::set<std::int32_t>(ids.begin(), ids.end());
  for (const auto& [id, element] : elements) {
    if (members.count(id) != 0)
      element->groupId = groupId;
    else if (element->groupId == groupId)
      element->groupId = 0;
  }
}

// ---- layouts ----

std::int32_t enc_source::widestBedLayout(std::int32_t& channels) const {
  std::lock_guard<std::mutex> guard(elementLock);
  std::int32_t best = -1;
  channels = 0;
  // An element without a layout counts 0 channels; the first one wins ties.
  for (const auto& [id, element] : elements) {
    const std::int32_t count = getLayoutNrChannels(element->bedLayout);
    if (count > channels) {
      channels = count;
      best = element->bedLayout;
    }
  }
  return best;
}

std::int32_t enc_source::getWidestElementLayout() const {
  std::int32_t channels = 0;
  const std::int32_t best = widestBedLayout(channels);
  return best < 0 ? kDefaultLayout : best;
}

std::int32_t enc_source::getSourceLayout(bool ignoreProgramme) const {
  std::int32_t programmeLayout = -1;
  if (!ignoreProgramme) {
    std::lock_guard<std::mutex> guard(programLock);
    if (!programs.empty()) programmeLayout = programs.front().getRenderingLayout();
  }
  std::int32_t bestChannels = 0;
  const std::int32_t best = widestBedLayout(bestChannels);
  // A programme layout wins on equal channel counts.
  if (programmeLayout < 0 || getLayoutNrChannels(programmeLayout) < bestChannels)
    return best < 0 ? kDefaultLayout : best;
  return programmeLayout;
}

std::set<std::int32_t> enc_source::getRenderLayouts() const {
  const std::int32_t widestLayout = getWidestElementLayout();
  const std::int32_t n = getLayoutNrChannels(widestLayout);
  const bool hasLb = findLayoutChannel(widestLayout, kLabelLb) != nullptr;
  const bool hasHL = findLayoutChannel(widestLayout, kLabelHL) != nullptr;
  const bool hasLfe = findLayoutChannel(widestLayout, kLabelLfe) != nullptr;

  std::set<std::int32_t> layouts{18, 22, 23, 21};
  if (widestLayout == 21 || widestLayout == 22 || widestLayout == 19) layouts.insert(17);
  if (n <= 12) {
    layouts.insert(17);
    if (!hasLb) layouts.insert(16);
  }
  if (n <= 11 && !hasLb) layouts.insert(15);
  if (n <= 10 && !hasLb) layouts.insert(14);
  if (widestLayout == 20) layouts.insert(14);
  if (n <= 8 && widestLayout != 20) {
    if (!hasHL) layouts.insert(11);
    if (!hasLb && !hasLfe) layouts.insert(13);
  }
  if (n <= 6) layouts.insert(hasHL ? 12 : 7);
  if (n <= 4 && !hasLfe) layouts.insert(4);
  return layouts;
}

// ---- state-file object ----

namespace {

juce::var objectOf(const enc_source_element& element) {
  juce::DynamicObject::Ptr entry(new juce::DynamicObject());
  element.saveState(*entry);
  return juce::var(entry.get());
}

juce::Identifier keyOf(const char* prefix, std::int32_t id) {
  return juce::Identifier(juce::String(prefix) + juce::String(id));
}

// The ids N from `first` to `last` for which the object holds a key
// "<prefix>N", ascending. Walks the keys the object has, so a bound read
// from the file costs nothing however large it is.
std::set<std::int32_t> keyedIds(const juce::var& object, const char* prefix, std::int64_t first, std::int64_t last) {
  std::set<std::int32_t> ids;
  auto* dynamic = object.getDynamicObject();
  if (!dynamic) return ids;
  const std::string_view wanted(prefix);
  for (const auto& property : dynamic->getProperties()) {
    const std::string key = property.name.toString().toStdString();
    if (key.size() <= wanted.size() || key.compare(0, wanted.size(), wanted) != 0) continue;
    std::int32_t id = 0;
    const auto [end, error] = std::from_chars(key.data() + wanted.size(), key.data() + key.size(), id);
    // Only the form keyOf writes counts (no leading zero, nothing after the digits).
    if (error != std::errc() || end != key.data() + key.size() || keyOf(prefix, id) != property.name) continue;
    if (id >= first && id <= last) ids.insert(id);
  }
  return ids;
}

}  // namespace

void enc_source::saveState(juce::DynamicObject& target) const {
  target.setProperty("usr_id", static_cast<juce::int64>(usrId));
  target.setProperty("src_id", srcId);
  target.setProperty("src_name", jsonText(name));
  {
    std::lock_guard<std::recursive_mutex> guard(mediaLock);
    target.setProperty("last_media_id", lastMediaId);
  }
  {
    std::lock_guard<std::mutex> guard(elementLock);
    target.setProperty("last_el_id", lastElementId);
  }
  target.setProperty("fldr_base_path", baseFolder);
  {
    std::lock_guard<std::mutex> guard(elementLock);
    target.setProperty("nr_el", static_cast<int>(elements.size()));
    for (const auto& [id, element] : elements) target.setProperty(keyOf("el", id), objectOf(*element));
  }
  {
    std::lock_guard<std::mutex> guard(elementLock);
    for (const auto& [id, group] : groups) target.setProperty(keyOf("grp", id), objectOf(*group));
  }
  {
    std::lock_guard<std::recursive_mutex> guard(mediaLock);
    target.setProperty("nr_media", static_cast<int>(mediaElements.size()));
    for (const auto& media : mediaElements) {
      juce::DynamicObject::Ptr entry(new juce::DynamicObject());
      media->saveState(*entry);
      target.setProperty(keyOf("media", media->id), juce::var(entry.get()));
    }
  }
  {
    std::lock_guard<std::mutex> guard(programLock);
    juce::Array<juce::var> texts;
    for (const Program_info& program : programs) texts.add(jsonText(program.toJsonString()));
    target.setProperty("programs", texts);
  }
  std::lock_guard<std::recursive_mutex> guard(metadataLock);
  if (!metadata.empty()) {
    juce::Array<juce::var> texts;
    for (const auto& pair : metadata) texts.add(jsonText(pair.toJsonString()));
    target.setProperty("metadata", texts);
  }
}

int enc_source::restoreState(const juce::var& object) {
  name = readJsonText(object, "src_name");
  {
    std::lock_guard<std::recursive_mutex> guard(mediaLock);
    lastMediaId = readJsonInt(object, "last_media_id", 0);
  }
  baseFolder = juce::String::fromUTF8(readJsonText(object, "fldr_base_path").c_str());
  const std::int32_t savedLastElementId = readJsonInt(object, "last_el_id", 0);

  {
    std::lock_guard<std::recursive_mutex> guard(metadataLock);
    metadata.clear();
  }
  {
    std::lock_guard<std::mutex> guard(programLock);
    programs.clear();
    programCounter = 0;
  }
  if (const auto* texts = object.getProperty("programs", juce::var()).getArray()) {
    for (const juce::var& text : *texts) {
      addProgram();
      std::lock_guard<std::mutex> guard(programLock);
      readModelText(programs.back(), jsonTextOf(text));
    }
  }
  if (getPrograms().empty()) {
    addProgram();
    std::lock_guard<std::mutex> guard(programLock);
    programs.back().setName("default program");
  }

  std::int32_t lastMedia = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(mediaLock);
    lastMedia = lastMediaId;
  }
  for (const std::int32_t i : keyedIds(object, "media", 0, lastMedia)) {
    const juce::var entry = object.getProperty(keyOf("media", i), juce::var());
    if (!entry.isObject()) continue;
    auto media = getMediaElement(i);
    if (!media) media = getMediaElement(addMediaElement(i, nullptr));
    media->restoreState(entry);
  }

  // Elements and groups are looked up or made under the element lock and
  // read after it is released: reading links media, whose lock comes first.
  const std::int32_t elementCount = readJsonInt(object, "nr_el", 0);
  if (elementCount >= 1) {
    for (const std::int32_t r : keyedIds(object, "el", 1, std::max(elementCount, savedLastElementId))) {
      const juce::var entry = object.getProperty(keyOf("el", r), juce::var());
      if (!entry.isObject()) continue;
      const std::int32_t linkedMedia = readJsonInt(entry, "media_id", -1);
      const auto media = linkedMedia > 0 ? getMediaElement(linkedMedia) : nullptr;
      std::shared_ptr<enc_source_element> element = getElement(r);
      if (media && media->fileType == kAdmFile) {
        // The ADM intake made the file's elements again; only those get their saved settings.
        if (element) element->restoreState(entry);
        continue;
      }
      if (element) {
        if (element->containerMediaType <= 0) element->restoreState(entry);
        continue;
      }
      {
        std::lock_guard<std::mutex> guard(elementLock);
        element = std::make_shared<enc_source_element>(r, this);
        elements[r] = element;
        lastElementId = std::max(lastElementId, r);
      }
      element->restoreState(entry);
    }
  }
  for (const std::int32_t r : keyedIds(object, "grp", 1, std::max(10, savedLastElementId))) {
    const juce::var entry = object.getProperty(keyOf("grp", r), juce::var());
    if (!entry.isObject()) continue;
    std::shared_ptr<enc_source_element> group = getGroup(r);
    if (!group) {
      std::lock_guard<std::mutex> guard(elementLock);
      group = std::make_shared<enc_source_element>(r, this);
      group->type = enc_source_element::typeGroup;
      groups[r] = group;
      lastElementId = std::max(lastElementId, r);
    }
    group->restoreState(entry);
  }
  {
    std::lock_guard<std::mutex> guard(elementLock);
    lastElementId = std::max(lastElementId, savedLastElementId);
  }

  if (const auto* texts = object.getProperty("metadata", juce::var()).getArray()) {
    for (const juce::var& text : *texts) {
      io::swagger::server::model::Metadata_kv pair;
      if (readModelText(pair, jsonTextOf(text))) setMetadataValue(pair.getId(), pair.getValue());
    }
  }
  return 0;
}
