// A source's state-file object: writing it and reading it back.
#include "service/sources/enc_source.h"

#include "service/core/json_document.h"
#include "service/sources/model_text.h"

#include <algorithm>
#include <charconv>

using io::swagger::server::model::Program_info;

// ---- state-file object ----

namespace {

// The returned var holds its own counted reference to the object, so the entry outlives the local
// Ptr.
juce::var objectOf(const enc_source_element& element) {
  juce::DynamicObject::Ptr entry(new juce::DynamicObject());
  element.saveState(*entry);
  return juce::var(entry.get());
}

// Writing, reading and the check in keyedIds share this form, so "el" and 12 give "el12" in each
// of them. A change here makes the keys of existing state files unknown.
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
    // "el12" yields 12. "el7x" stops before its end, "element" has no digits and "el99999999999"
    // overflows, so those are skipped; "el07" parses as 7 but differs from the "el7" that keyOf
    // builds.
    const auto [end, error] = std::from_chars(key.data() + wanted.size(), key.data() + key.size(), id);
    // Only the form keyOf writes counts (no leading zero, nothing after the digits).
    if (error != std::errc() || end != key.data() + key.size() || keyOf(prefix, id) != property.name) continue;
    if (id >= first && id <= last) ids.insert(id);
  }
  return ids;
}

}  // namespace

// The body holds one of the source's locks at a time and releases it before taking the next, so it
// sets up no lock order of its own. Merging sections would nest them.
void enc_source::saveState(juce::DynamicObject& target) const {
  target.setProperty(stateKey<"usr_id">(), static_cast<juce::int64>(usrId));
  target.setProperty(stateKey<"src_id">(), srcId);
  {
    // The name and base folder are set by requests once the source is registered.
    std::lock_guard<std::recursive_mutex> guard(metadataLock);
    target.setProperty(stateKey<"src_name">(), jsonText(name));
  }
  {
    std::lock_guard<std::recursive_mutex> guard(mediaLock);
    target.setProperty(stateKey<"last_media_id">(), lastMediaId);
  }
  {
    std::lock_guard<std::mutex> guard(elementLock);
    target.setProperty(stateKey<"last_el_id">(), lastElementId);
  }
  {
    std::lock_guard<std::recursive_mutex> guard(metadataLock);
    target.setProperty(stateKey<"fldr_base_path">(), baseFolder);
  }
  {
    std::lock_guard<std::mutex> guard(elementLock);
    // A count, not the highest id: elements 1, 2 and 7 give 3. Groups are not included, and
    // restoreState reads no elements when this is below 1.
    target.setProperty(stateKey<"nr_el">(), static_cast<int>(elements.size()));
    for (const auto& [id, element] : elements) target.setProperty(keyOf("el", id), objectOf(*element));
  }
  {
    std::lock_guard<std::mutex> guard(elementLock);
    // Groups draw their ids from the same counter as elements; the separate prefix tells
    // restoreState which map an id belongs to.
    for (const auto& [id, group] : groups) target.setProperty(keyOf("grp", id), objectOf(*group));
  }
  {
    std::lock_guard<std::recursive_mutex> guard(mediaLock);
    target.setProperty(stateKey<"nr_media">(), static_cast<int>(mediaElements.size()));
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
    target.setProperty(stateKey<"programs">(), texts);
  }
  std::lock_guard<std::recursive_mutex> guard(metadataLock);
  // An absent key reads back as no metadata, because restoreState empties the list before it looks
  // for the key.
  if (!metadata.empty()) {
    juce::Array<juce::var> texts;
    for (const auto& pair : metadata) texts.add(jsonText(pair.toJsonString()));
    target.setProperty(stateKey<"metadata">(), texts);
  }
}

// Programmes and metadata are replaced, while media, elements and groups already present are kept
// and updated by id. Media come before elements, since an element's saved media_id must find its
// medium. The user and source ids in the object are not read here.
int enc_source::restoreState(const juce::var& object) {
  name = readJsonText(object, "src_name");
  {
    std::lock_guard<std::recursive_mutex> guard(mediaLock);
    lastMediaId = readJsonInt(object, "last_media_id", 0);
  }
  baseFolder = juce::String::fromUTF8(readJsonText(object, "fldr_base_path").c_str());
  // Held back until the elements and groups are in, where it serves first as a search bound and
  // then as a floor for the counter.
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
  // getProperty returns a var by value, but the array behind it is reference counted and also held
  // by the object, so the pointer stays valid through the loop.
  if (const auto* texts = object.getProperty("programs", juce::var()).getArray()) {
    for (const juce::var& text : *texts) {
      // Called before the guard is taken: programLock is a plain std::mutex, which a thread must
      // not lock twice.
      addProgram();
      std::lock_guard<std::mutex> guard(programLock);
      restoreModelText(programs.back(), jsonTextOf(text), "programme");
    }
  }
  // Covers a missing key, a value that is no array and an empty array, so code that takes the
  // first programme still finds one.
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
    // A medium that is not there yet is made under its saved id, so the media_id values in the
    // element entries still point to it.
    if (!media) media = getMediaElement(addMediaElement(i, nullptr));
    media->restoreState(entry);
  }

  // Elements and groups are looked up or made under the element lock and
  // read after it is released: reading links media, whose lock comes first.
  const std::int32_t elementCount = readJsonInt(object, "nr_el", 0);
  if (elementCount >= 1) {
    // Ids may have gaps, so the count alone is too low a bound: with nr_el 3 and last_el_id 7, el7
    // is still found. If last_el_id is missing, the count serves as the bound.
    for (const std::int32_t r : keyedIds(object, "el", 1, std::max(elementCount, savedLastElementId))) {
      const juce::var entry = object.getProperty(keyOf("el", r), juce::var());
      if (!entry.isObject()) continue;
      const std::int32_t linkedMedia = readJsonInt(entry, "media_id", -1);
      const auto media = linkedMedia > 0 ? getMediaElement(linkedMedia) : nullptr;
      std::shared_ptr<enc_source_element> element = getElement(r);
      if (media && media->fileType == admFileType) {
        // The ADM intake made the file's elements again; only those get their saved settings.
        if (element) element->restoreState(entry);
        continue;
      }
      if (element) {
        // An element that already exists takes its saved settings only when its container type
        // maps to no positive file type number; otherwise it stays as it is.
        if (fileTypeNumber(element->containerMediaType) <= 0) element->restoreState(entry);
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
  // Groups do not depend on nr_el. The floor of 10 means that an object without last_el_id still
  // has its groups up to grp10 read.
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
    // If the highest id restored is 5 but the saved counter was 7, the counter ends at 7, so the
    // ids of elements removed before saving are not given out again.
    lastElementId = std::max(lastElementId, savedLastElementId);
  }

  if (const auto* texts = object.getProperty("metadata", juce::var()).getArray()) {
    for (const juce::var& text : *texts) {
      io::swagger::server::model::Metadata_kv pair;
      // A text that cannot be read is dropped and the remaining pairs are still set.
      if (readModelText(pair, jsonTextOf(text))) setMetadataValue(pair.getId(), pair.getValue());
    }
  }
  return 0;
}
