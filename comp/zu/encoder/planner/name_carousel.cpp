/*
 * Sends the names of configuration elements in rotation, one block's worth of text parts at a
 * time. NameCarousels::build settles the part size and sets up a carousel per document element;
 * refresh then takes the next parts from each and points the configuration at them. Within a
 * carousel, order_ maps slots to positions in senders_, last_ holds the position assigned most
 * recently, and removed_ queues languages still to be announced. configure fills this state and
 * next advances it, so build has to come before refresh.
 */
#include "comp/zu/encoder/planner/name_carousel.h"

#include <algorithm>
#include <cstring>

#include "comp/zu/schema/codec_metadata_builder.h"

namespace vimo::zu::encoder::planner {

namespace {

NameCarousel::Language language_of(const vimo_vpm_v1_Name_t& name) {
  return {name.language_code[0], name.language_code[1], name.language_code[2]};
}

}  // namespace

// Languages are compared position by position, so a mere reordering also rebuilds the senders and
// sends the slots back to the first names. On a false return the senders before the refused name
// already hold their new texts.
bool NameCarousel::configure(std::span<const vimo_vpm_v1_Name_t> names, uint32_t max_names, uint64_t max_part) {
  max_part_ = max_part;
  max_names_ = max_names;
  const uint64_t slots = std::min<uint64_t>(max_names, names.size());
  bool same_languages = names.size() == senders_.size();
  for (uint64_t i = 0; same_languages && i < names.size(); ++i) {
    same_languages = language_of(names[i]) == senders_[i].language;
  }
  // A changed slot count or language list rebuilds the senders.
  if (slots != order_.size() || !same_languages) {
    // Has to run before the assign below, because it finds the vanished languages by walking the
    // old senders_.
    note_removed(names);
    senders_.assign(names.size(), Sender{});
    for (uint64_t i = 0; i < names.size(); ++i) senders_[i].language = language_of(names[i]);
    order_.resize(slots);
    for (uint64_t i = 0; i < slots; ++i) order_[i] = i;
    // Slots 0 to slots - 1 show the first names, so the search in next() starts at the first name
    // not shown: with 3 names and 2 slots, last_ is 1 and the next candidate is 2.
    last_ = slots == 0 ? 0 : slots - 1;
  }
  for (uint64_t i = 0; i < names.size(); ++i) {
    if (names[i].value == nullptr || names[i].value[0] == '\0') return false;
    if (!senders_[i].text.set_text(names[i].value)) return false;
  }
  return true;
}

void NameCarousel::note_removed(std::span<const vimo_vpm_v1_Name_t> names) {
  for (const Sender& s : senders_) {
    const bool kept =
        std::any_of(names.begin(), names.end(), [&](const auto& n) { return language_of(n) == s.language; });
    if (!kept) removed_.push_back(s.language);
  }
}

bool NameCarousel::next(std::vector<vimo_zu_schema_Name_t>& out) {
  out.clear();
  // The previous call's parts go back with their block.
  manager_ = memory::Manager{};
  // The old handle is dropped in a statement of its own, since acquire() would otherwise run while
  // the previous block was still held.
  manager_ = pool_.acquire();
  if (!manager_) return false;
  // Removals share the max_names_ limit with the slots. Those that find no room stay queued for
  // the next call, and a slot crowded out keeps its place in its text.
  while (!removed_.empty() && out.size() < max_names_) {
    vimo_zu_schema_Name_t name{};
    std::memcpy(name.lang, removed_.back().data(), 3);
    name.value.is_first_part = 1;
    name.value.is_last_part = 1;
    out.push_back(name);
    removed_.pop_back();
  }
  for (uint64_t slot = 0; slot < order_.size() && out.size() < max_names_; ++slot) {
    Sender& sender = senders_[order_[slot]];
    const TextPart part = sender.text.next_part(max_part_, manager_);
    // A part that is not valid, as with a part size of 0, ends the list early but is no failure:
    // the names gathered so far are returned.
    if (!part.valid) break;
    vimo_zu_schema_Name_t name{};
    std::memcpy(name.lang, sender.language.data(), 3);
    name.value = part.txt;
    out.push_back(name);
    if (!sender.text.at_end()) continue;
    // The name is complete: the slot moves to the next name after the last
    // one assigned that no other slot shows.
    const uint64_t n = senders_.size();
    // The slot's own name is still in order_ and is skipped too, so with no free name the slot
    // stays and sends the same name again. With 3 names, order_ {0, 1} and last_ 1, completing
    // slot 0 gives order_ {2, 1} and last_ 2.
    for (uint64_t step = 1; step <= n; ++step) {
      const uint64_t candidate = (last_ + step) % n;
      if (std::find(order_.begin(), order_.end(), candidate) != order_.end()) continue;
      order_[slot] = candidate;
      last_ = candidate;
      break;
    }
  }
  return true;
}

namespace {

std::span<const vimo_vpm_v1_Name_t> names_of(const vimo::Vector<vimo_vpm_v1_Name_t>& names) {
  return {names.begin(), names.count};
}

// The numbers follow the order of NameCarousels::Kind, whose values are cast to int by the
// callers; reordering that enum would pick the wrong list. An index at or past the element count
// gives null.
vimo::Vector<vimo_zu_schema_Name_t>* names_in(vimo_zu_schema_Config_t& config, int kind, uint64_t index) {
  auto& d = config.data;
  switch (kind) {
    case 0:
      return index < d.programs.count ? &d.programs.data[index].names : nullptr;
    case 1:
      return index < d.beds.count ? &d.beds.data[index].names : nullptr;
    case 2:
      return index < d.switch_groups.count ? &d.switch_groups.data[index].names : nullptr;
    default:
      return index < d.object_groups.count ? &d.object_groups.data[index].names : nullptr;
  }
}

}  // namespace

bool NameCarousels::build(vimo_zu_schema_Config_t& config, const vimo_vpm_v1_Config_t& document, const IdMaps& ids,
                          const vimo_vpm_v1_ZuV1Encode_t& settings) {
  width_ = vpm::v1::max_name_text_sizes(document, config.header.sample_rate, config.header.block_size);
  uint32_t count = 1;
  if (settings.internal_parameters.has_value() && settings.internal_parameters.value.names.has_value()) {
    width_ = settings.internal_parameters.value.names.value.max_txt_size_bw;
    count = settings.internal_parameters.value.names.value.max_nr_names;
  }
  // The largest byte count that width_ bits can express: 3 bits give 7. Shifting a 64-bit value by
  // 64 or more is undefined, hence the separate case.
  const uint64_t max_part = width_ >= 64 ? UINT64_MAX : (uint64_t{1} << width_) - 1;
  config.header.txt_size_bw = width_;

  entries_.clear();
  const auto add = [&](Kind kind, const std::unordered_map<uint32_t, uint64_t>& map, uint32_t id,
                       const vimo::Vector<vimo_vpm_v1_Name_t>& names) {
    const auto index = IdMaps::find(map, id);
    if (!index.has_value() || names_in(config, static_cast<int>(kind), *index) == nullptr) return false;
    Entry& entry = entries_.emplace_back(Entry{kind, *index, {}, {}});
    return entry.carousel.configure(names_of(names), count, max_part);
  };
  for (const auto& e : document.programs) {
    if (!add(Kind::Program, ids.programs, e.id, e.names)) return false;
  }
  for (const auto& e : document.beds) {
    if (!add(Kind::Bed, ids.beds, e.id, e.names)) return false;
  }
  for (const auto& e : document.switch_groups) {
    if (!add(Kind::SwitchGroup, ids.switch_groups, e.id, e.names)) return false;
  }
  for (const auto& e : document.object_groups) {
    if (!add(Kind::ObjectGroup, ids.object_groups, e.id, e.names)) return false;
  }
  return true;
}

// The configuration receives a pointer into entry.names, not a copy, so its names hold until the
// next refresh or build. On failure, elements handled earlier already show their new parts.
bool NameCarousels::refresh(vimo_zu_schema_Config_t& config) {
  for (Entry& entry : entries_) {
    vimo::Vector<vimo_zu_schema_Name_t>* target = names_in(config, static_cast<int>(entry.kind), entry.index);
    if (target == nullptr || !entry.carousel.next(entry.names)) return false;
    *target = {entry.names.size(), entry.names.data()};
  }
  return true;
}

}  // namespace vimo::zu::encoder::planner
