// A source's elements and groups, its programmes and the layouts they give.
#include "service/sources/enc_source.h"

#include "service/tables/layout_channels.h"
#include "service/tables/speaker_layouts.h"

#include <algorithm>

using io::swagger::server::model::LoudnessValues;
using io::swagger::server::model::Program_info;

namespace {

// A source with no layout of its own is encoded from this one.
constexpr LayoutId kDefaultLayout = layoutVimo13_1Ext;

// Only the value 1 counts as valid, not just anything other than zero.
bool isValid(const LoudnessValues& values) { return values.getLoudnessValid() == 1; }

// The element of `candidates` with the widest bed layout (more than 0
// channels), the first one on equal counts.
std::shared_ptr<enc_source_element> widest(const std::vector<std::shared_ptr<enc_source_element>>& candidates) {
  // Stays null when no candidate has a layout with channels, which getLoudnessElement uses to move
  // on from beds to objects.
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

// ---- elements ----

std::set<std::int32_t> enc_source::getElementIds() const {
  std::lock_guard<std::mutex> guard(elementLock);
  return idsOf(elements);
}

// The shared pointer outlives the lock, so an element removed meanwhile stays alive for its
// holder. The lock does not cover later access through the pointer; elementFields gives a
// consistent copy instead.
std::shared_ptr<enc_source_element> enc_source::getElement(std::int32_t id) const {
  std::lock_guard<std::mutex> guard(elementLock);
  return findIn(elements, id);
}

std::int32_t enc_source::createElement() {
  std::shared_ptr<enc_source_element> element;
  {
    std::lock_guard<std::mutex> guard(elementLock);
    // Elements and groups draw from the same counter, so an id names one or the other and never
    // both.
    const std::int32_t id = ++lastElementId;
    element = std::make_shared<enc_source_element>(id, this);
    elements[id] = element;
  }
  element->priority = element->id;
  // Sent after the lock is released: the mutex is not recursive, so a listener that called back
  // into the source would otherwise block on it.
  notify(sourceChanged, element->id, -1);
  notify(sourceElementCreated, -1, -1);
  return element->id;
}

void enc_source::removeElement(std::int32_t id) {
  // Listeners are told first, while the element can still be looked up. The notice goes out before
  // the id is checked, so an unknown id is reported too.
  notify(sourceElementRemoved, id, -1);
  std::lock_guard<std::mutex> guard(elementLock);
  const auto found = elements.find(id);
  if (found == elements.end()) return;
  const auto& element = found->second;
  // Membership is recorded twice, in the group's set and in the element's group id, and both are
  // cleared here.
  if (const auto group = groups.find(element->groupId); element->groupId != 0 && group != groups.end()) {
    group->second->groupElements.erase(id);
    element->groupId = 0;
  }
  // Erased last, because `element` refers to the pointer stored in this map entry.
  elements.erase(found);
}

// Several elements can link the same medium; the map is ordered, so the lowest id is returned.
std::shared_ptr<enc_source_element> enc_source::findElementByMediaId(std::int32_t mediaId) const {
  std::lock_guard<std::mutex> guard(elementLock);
  for (const auto& [id, element] : elements)
    if (element->mediaId == mediaId) return element;
  return nullptr;
}

// With more than one bed, the one with the lowest id is returned.
std::shared_ptr<enc_source_element> enc_source::getBedElement() const {
  std::lock_guard<std::mutex> guard(elementLock);
  for (const auto& [id, element] : elements)
    if (element->type == enc_source_element::typeBed) return element;
  return nullptr;
}

std::int32_t enc_source::countObjectElements() const {
  std::lock_guard<std::mutex> guard(elementLock);
  return static_cast<std::int32_t>(std::count_if(elements.begin(), elements.end(), [](const auto& entry) {
    return entry.second->type == enc_source_element::typeObject;
  }));
}

// A bed is preferred over an object regardless of width: a two-channel bed wins over a six-channel
// object. Null comes back when no bed or object has a layout with channels.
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
  // A medium's own values stand for the source only when there is a single element. With none or
  // several, or with no valid medium, the first programme's values are tried.
  if (elementCount == 1) {
    for (const auto& media : mediaElementsCopy())
      if (const auto values = media->loudnessCopy(); isValid(values)) return values;
  }
  std::lock_guard<std::mutex> guard(programLock);
  if (!programs.empty() && isValid(programs.front().getLoudness())) return programs.front().getLoudness();
  return std::nullopt;
}

// With a programme, only what the first one lists counts; without one, every element does. Returns
// 0 when nothing is played.
std::int64_t enc_source::getLongestMedia() const {
  // The programme's ids are collected first: the programme and element
  // locks are never held together.
  std::optional<std::set<std::int32_t>> listed;
  {
    std::lock_guard<std::mutex> guard(programLock);
    if (!programs.empty()) {
      // Engaged even if the programme lists no groups. That gives an empty selection and a length
      // of 0, while a disengaged value means there is no programme and all elements count.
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
      // A set, so an element listed both directly and through its group is taken once.
      std::set<std::int32_t> ids;
      for (const std::int32_t id : *listed) {
        // An id in the programme may name a single element or a group; a group contributes its
        // members.
        if (elements.count(id) != 0) ids.insert(id);
        if (const auto group = groups.find(id); group != groups.end())
          ids.insert(group->second->groupElements.begin(), group->second->groupElements.end());
      }
      // A group's set can contain ids that no element has, so each one is looked up before use.
      for (const std::int32_t id : ids)
        if (const auto element = elements.find(id); element != elements.end()) played.push_back(element->second);
    }
  }
  std::int64_t longest = 0;
  // Lengths are asked for after the element lock is released; the shared pointers keep the
  // elements alive until then.
  for (const auto& element : played) longest = std::max(longest, element->getMediaLength());
  return longest;
}

// True when no element has a medium. The pointers are collected under the lock and asked only
// after it is released.
bool enc_source::allMediaReady() const {
  std::vector<std::shared_ptr<enc_source_element>> linked;
  {
    std::lock_guard<std::mutex> guard(elementLock);
    for (const auto& [id, element] : elements)
      if (element->mediaId > 0) linked.push_back(element);
  }
  return std::all_of(linked.begin(), linked.end(), [](const auto& element) { return element->isMediaReady(); });
}
// ---- programmes ----

std::vector<Program_info> enc_source::getPrograms() const {
  std::lock_guard<std::mutex> guard(programLock);
  return programs;
}

// Id 0 means the first programme, unlike element lookups, where 0 means none. The pointer leads
// into the programs vector, so it holds only until programmes are added or removed.
Program_info* enc_source::getProgram(std::int32_t id) {
  if (programs.empty()) return nullptr;
  if (id == 0) return &programs.front();
  const auto found = std::find_if(programs.begin(), programs.end(),
                                  [id](const Program_info& program) { return program.getId() == id; });
  return found == programs.end() ? nullptr : &*found;
}

// Ids come from the programmes' own counter, so a programme and an element can have the same
// number.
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

// Changes the first programme only. Without a programme the layout is not stored, but the change
// is still reported.
void enc_source::setProgramLayout(LayoutId layout) {
  // Layouts 19 and 20 are not offered for programmes: their nearest
  // programme layouts stand in.
  if (!hasLayout(layout))
    layout = kDefaultLayout;
  else if (layout == layout7_1_2)
    layout = layoutVimo11_1Ext;
  else if (layout == layout5_1_2)
    layout = layoutVimo9_1;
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

// A group is itself an enc_source_element, kept in a map of its own. The shared id counter lets
// elementFields search both maps with one id.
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

// Removes the group together with its member elements, not just the grouping. An unknown id does
// nothing and reports nothing.
void enc_source::removeGroup(std::int32_t id) {
  // Listeners hear of each member before it goes, as for a single element,
  // and with no lock held.
  std::vector<std::int32_t> members;
  {
    std::lock_guard<std::mutex> guard(elementLock);
    const auto found = groups.find(id);
    if (found == groups.end()) return;
    // Ids that no element has are passed over, so listeners hear only of elements that exist.
    for (const std::int32_t member : found->second->groupElements)
      if (elements.count(member) != 0) members.push_back(member);
  }
  for (const std::int32_t member : members) notify(sourceElementRemoved, member, -1);
  std::lock_guard<std::mutex> guard(elementLock);
  // Looked up again because the lock was released for the notices, and the group may have gone in
  // the meantime.
  const auto found = groups.find(id);
  if (found == groups.end()) return;
  for (const std::int32_t member : found->second->groupElements) elements.erase(member);
  groups.erase(found);
}

namespace {

// The group's members become exactly `ids`; the elements' group ids follow.
// The caller holds the element lock.
void assignMembers(element_map& elements, enc_source_element& group, const std::vector<std::int32_t>& ids) {
  // Duplicate ids collapse in the set, and ids without an element are kept. Example: group 3 holds
  // 1 and 2 and is given only 1; element 1 keeps group id 3, element 2 goes to 0, and an element
  // of group 5 is left alone.
  group.groupElements = std::set<std::int32_t>(ids.begin(), ids.end());
  for (const auto& [id, element] : elements) {
    if (group.groupElements.count(id) != 0)
      element->groupId = group.id;
    else if (element->groupId == group.id)
      element->groupId = 0;
  }
}

}  // namespace

// An unknown group is ignored, and no change is reported in either case.
void enc_source::setGroupElements(std::int32_t groupId, const std::vector<std::int32_t>& ids) {
  std::lock_guard<std::mutex> guard(elementLock);
  const auto found = groups.find(groupId);
  if (found == groups.end()) return;
  assignMembers(elements, *found->second, ids);
}

// Looks among the elements and then the groups, and copies the fields while the lock is held.
// Since edits are written under the same lock, the copy never mixes two of them.
std::optional<element_fields> enc_source::elementFields(std::int32_t id) const {
  std::lock_guard<std::mutex> guard(elementLock);
  auto found = findIn(elements, id);
  if (!found) found = findIn(groups, id);
  if (!found) return std::nullopt;
  return found->fieldsLocked();
}

// Applies the fields present in the edit and leaves the rest. The element and the medium are
// looked up first, all element fields are then written under one lock, and listeners hear of it
// last. Returns -1 only for an unknown element; parts of an edit that cannot be applied are
// skipped and still give 0.
int enc_source::editElement(std::int32_t id, const element_edit& edit) {
  const auto element = getElement(id);
  if (!element) return -1;
  // The medium is looked up first: the media lock is never taken under the element lock.
  std::shared_ptr<enc_source_media_element> media;
  // An unknown medium leaves this null, so the existing link stays and the other fields are still
  // applied.
  if (edit.mediaId && *edit.mediaId >= 0) media = getMediaElement(*edit.mediaId);
  int changes = 0;
  {
    std::lock_guard<std::mutex> guard(elementLock);
    enc_source_element& e = *element;
    if (media) {
      e.mediaId = media->id;
      // The medium's layout only fills in for a missing one. It is applied before the edit's own
      // layout, so a layout given in the same request has the last word.
      if (!hasLayout(e.bedLayout) && isCatalogueLayoutId(media->layout)) e.applyBedLayout(media->layout);
      e.sampleRate = media->sampleRate;
      ++changes;
    }
    // An element that came from a container file keeps its name, layout and type; everything after
    // this block still applies to it.
    if (fileTypeNumber(e.containerMediaType) < 1) {
      if (edit.name) e.name = *edit.name;
      // A layout outside the catalogue is ignored and adds no change report.
      if (edit.bedLayout && isCatalogueLayoutId(*edit.bedLayout)) {
        e.applyBedLayout(*edit.bedLayout);
        ++changes;
      }
      if (edit.type) e.type = *edit.type;
    }
    if (edit.objectSettings) {
      // Saved before the whole settings object is replaced, so a request cannot alter the static
      // flag.
      const std::int32_t isStatic = e.objectSettings.getObjectIsStatic();
      e.objectSettings = *edit.objectSettings;
      e.objectSettings.setObjectIsStatic(isStatic);
      // Counts on from the request's number, not from the element's: a request with 3 stores 4
      // whatever was there before.
      e.objectSettings.setSetByUser(edit.objectSettings->getSetByUser() + 1);
      ++changes;
    }
    if (edit.bedSettings) {
      e.bedSettings = *edit.bedSettings;
      ++changes;
    }
    // Comes after the settings so that it overrides them. A reset on its own does not add to the
    // change count, so it sends no report.
    if (edit.resetObject) {
      e.objectSettings = e.defaultObjectSettings;
      e.objectSettings.setSetByUser(0);
    }
    if (edit.enabled) e.enabled = *edit.enabled;
    if (edit.priority) e.priority = *edit.priority;
  }
  if (media) sampleRate = media->sampleRate;
  // One report per counted change: an edit that links a medium, sets a layout and replaces the
  // object settings sends three. Name, type, enabled and priority send none. The lock is already
  // released, so listeners may call back into the source.
  for (int i = 0; i < changes; ++i) notify(sourceChanged, id, -1);
  return 0;
}

// The whole edit is written under one lock, so a copy from elementFields shows members and
// selection of the same edit. Medium, layout, object and bed settings in the edit are not used for
// groups, and nothing is reported. Returns -1 if the id is not a group.
int enc_source::editGroup(std::int32_t id, const element_edit& edit) {
  std::lock_guard<std::mutex> guard(elementLock);
  const auto found = findIn(groups, id);
  if (!found) return -1;
  enc_source_element& g = *found;
  if (edit.type) g.type = *edit.type;
  if (edit.name) g.name = *edit.name;
  if (edit.members) assignMembers(elements, g, *edit.members);
  // Zero or less leaves the earlier selection in place. The number is stored without comparing it
  // to the members.
  if (edit.selected && *edit.selected > 0) g.selectedSwGroupElement = *edit.selected;
  if (edit.enabled) g.enabled = *edit.enabled;
  if (edit.priority) g.priority = *edit.priority;
  return 0;
}

// ---- layouts ----

LayoutId enc_source::widestBedLayout(std::int32_t& channels) const {
  // Takes the element lock itself, so a caller must not already hold it. Elements of every type
  // count, objects included.
  std::lock_guard<std::mutex> guard(elementLock);
  LayoutId best = layoutUnset;
  channels = 0;
  // An element without a layout counts 0 channels; the first one wins ties.
  for (const auto& [id, element] : elements) {
    const std::int32_t count = getLayoutNrChannels(element->bedLayout);
    if (count > channels) {
      channels = count;
      best = element->bedLayout;
    }
  }
  // Still unset, with channels at 0, when no element has a layout; both callers then fall back to
  // kDefaultLayout.
  return best;
}

LayoutId enc_source::getWidestElementLayout() const {
  std::int32_t channels = 0;
  const LayoutId best = widestBedLayout(channels);
  return !hasLayout(best) ? kDefaultLayout : best;
}

// Picks the wider of the first programme's layout and the widest element layout. A programme with
// 8 channels loses to an element with 10, while 10 against 10 keeps the programme's.
LayoutId enc_source::getSourceLayout(bool ignoreProgramme) const {
  LayoutId programmeLayout = layoutUnset;
  if (!ignoreProgramme) {
    // Held only for this block, so it is released before widestBedLayout takes the element lock.
    std::lock_guard<std::mutex> guard(programLock);
    if (!programs.empty()) programmeLayout = programs.front().getRenderingLayout();
  }
  std::int32_t bestChannels = 0;
  const LayoutId best = widestBedLayout(bestChannels);
  // A programme layout wins on equal channel counts.
  if (!hasLayout(programmeLayout) || getLayoutNrChannels(programmeLayout) < bestChannels)
    return !hasLayout(best) ? kDefaultLayout : best;
  return programmeLayout;
}

// Starts from layouts that are always offered and adds smaller ones as the widest element layout
// gets narrower. The channel limits build on each other. Six channels with Lfe but without Lb or
// HL add layoutVimo11_1Ext, layoutVimo11_1, layoutVimo10_1, layoutVimo9_1, layoutSurround7_1 and
// layoutSurround5_1, but not layoutVimo8_0 or layoutQuad.
std::set<LayoutId> enc_source::getRenderLayouts() const {
  const LayoutId widestLayout = getWidestElementLayout();
  const std::int32_t n = getLayoutNrChannels(widestLayout);
  // Having this channel rules out four of the smaller layouts below: layoutVimo11_1,
  // layoutVimo10_1, layoutVimo8_0 and, except for layout5_1_2, layoutVimo9_1.
  const bool hasLb = findLayoutChannel(widestLayout, channelNumber(channelLb)) != nullptr;
  const bool hasHL = findLayoutChannel(widestLayout, channelNumber(channelHL)) != nullptr;
  const bool hasLfe = findLayoutChannel(widestLayout, channelNumber(channelLfe)) != nullptr;

  std::set<LayoutId> layouts{layoutVimo13_1Ext, layout9_1_6, layout9_1_4, layout7_1_6};
  // Named one by one because 7.1.6 with 14 channels and 9.1.6 with 16 would not pass the limit of
  // 12 that follows.
  if (widestLayout == layout7_1_6 || widestLayout == layout9_1_6 || widestLayout == layout7_1_2)
    layouts.insert(layoutVimo11_1Ext);
  if (n <= 12) {
    layouts.insert(layoutVimo11_1Ext);
    if (!hasLb) layouts.insert(layoutVimo11_1);
  }
  if (n <= 11 && !hasLb) layouts.insert(layoutVimo10_1);
  if (n <= 10 && !hasLb) layouts.insert(layoutVimo9_1);
  // Offered for this layout whether or not it has Lb, matching setProgramLayout, which puts
  // layoutVimo9_1 in its place.
  if (widestLayout == layout5_1_2) layouts.insert(layoutVimo9_1);
  // 5.1.2 has 8 channels and would pass the limit, so it is excluded by name and gets neither of
  // these two.
  if (n <= 8 && widestLayout != layout5_1_2) {
    if (!hasHL) layouts.insert(layoutSurround7_1);
    if (!hasLb && !hasLfe) layouts.insert(layoutVimo8_0);
  }
  // Exactly one of the two is added, so a small layout with HL is offered layoutVimo222 and not
  // layoutSurround5_1.
  if (n <= 6) layouts.insert(hasHL ? layoutVimo222 : layoutSurround5_1);
  if (n <= 4 && !hasLfe) layouts.insert(layoutQuad);
  return layouts;
}
