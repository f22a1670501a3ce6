/*
 * Hands a ScgElement to the shared stream walk of the schema code and offers the integer
 * down-shift. Both walks need a composer that holds a configuration and return false without one.
 */
#include "comp/zu/decoder/sasc/element_streams.h"

namespace vimo::zu::sasc {

StreamElement ScgElement::view() const {
  StreamElement out;
  out.kind = kind;
  out.index = index;
  out.variant = variant;
  out.drop_lfe = drop_lfe != 0;
  out.groups = {object_groups.data(), object_groups.size()};
  return out;
}

bool for_each_layer_stream(const ScgElement& element, const schema::Composer& config, std::optional<uint32_t> layers,
                           const std::function<bool(uint64_t, uint32_t)>& visit) {
  if (element.kind != ScgElement::kChannelBed || config.config() == nullptr) return false;
  return for_each_element_stream(element.view(), *config.config(), layers, visit);
}

bool collect_element_streams(const ScgElement& element, const schema::Composer& config, std::optional<uint32_t> level,
                             decoder::context::StreamSet& set) {
  if (config.config() == nullptr) return false;
  // The set's answer to each insert goes back to the walk as the visitor's answer.
  return for_each_element_stream(element.view(), *config.config(), level,
                                 [&](uint64_t stream, uint32_t) { return set.insert(stream); });
}

void shift_samples_down(int32_t* x, uint64_t n, uint32_t k) {
  if (k == 0) return;
  // Only negative samples get this bias, since a plain shift rounds down: for k = 2, -5 becomes
  // (-5 + 3) >> 2 = -1 instead of -2. k must stay below 32.
  const int32_t round = static_cast<int32_t>((uint32_t{1} << k) - 1);
  for (uint64_t i = 0; i < n; ++i) x[i] = (x[i] + (x[i] < 0 ? round : 0)) >> k;
}

}  // namespace vimo::zu::sasc
