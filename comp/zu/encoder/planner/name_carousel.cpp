#include "comp/zu/encoder/planner/name_carousel.h"

#include <algorithm>
#include <cstring>

namespace vimo::zu::encoder::planner {

namespace {

NameCarousel::Language language_of(const vimo_vpm_v1_Name_t& name) {
  return {name.language_code[0], name.language_code[1], name.language_code[2]};
}

}  // namespace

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
    for (const Sender& s : senders_) {
      const bool kept =
          std::any_of(names.begin(), names.end(), [&](const auto& n) { return language_of(n) == s.language; });
      if (!kept) removed_.push_back(s.language);
    }
    senders_.assign(names.size(), Sender{});
    for (uint64_t i = 0; i < names.size(); ++i) senders_[i].language = language_of(names[i]);
    order_.resize(slots);
    for (uint64_t i = 0; i < slots; ++i) order_[i] = i;
    last_ = slots == 0 ? 0 : slots - 1;
  }
  for (uint64_t i = 0; i < names.size(); ++i) {
    if (names[i].value == nullptr || names[i].value[0] == '\0') return false;
    if (!senders_[i].text.set_text(names[i].value)) return false;
  }
  return true;
}

void NameCarousel::release_parts_() {
  for (char* p : parts_) manager_.deallocate(p);
  parts_.clear();
}

bool NameCarousel::next(std::vector<vimo_zu_schema_Name_t>& out) {
  release_parts_();
  out.clear();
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
    if (!part.valid) break;
    if (part.txt.part.data != nullptr) parts_.push_back(part.txt.part.data);
    vimo_zu_schema_Name_t name{};
    std::memcpy(name.lang, sender.language.data(), 3);
    name.value = part.txt;
    out.push_back(name);
    if (!sender.text.at_end()) continue;
    // The name is complete: the slot moves to the next name after the last
    // one assigned that no other slot shows.
    const uint64_t n = senders_.size();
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

}  // namespace vimo::zu::encoder::planner

namespace vimo::zu::encoder::planner {

bool NameCarousels::build(vimo_zu_schema_Config_t&, const vimo_vpm_v1_Config_t&, const IdMaps&,
                          const vimo_vpm_v1_ZuV1Encode_t&) {
  return false;
}
bool NameCarousels::refresh(vimo_zu_schema_Config_t&) { return false; }

}  // namespace vimo::zu::encoder::planner
