/*
 * Keeps one list of signed 32-bit values together with the coding chosen for it, and works in two
 * stages: encode searches and counts, write emits the result. Values must be bound by load or
 * rebind first, since both stages read the bound span. A fingerprint of the values, techniques and
 * groups ties the stages together: encode stamps it on the choices, and write refuses choices
 * whose stamp differs.
 */
#include "comp/zu/ldc/vector_facade.h"

#include "comp/zu/ldc/vector_log.h"

namespace vimo::zu::ldc::vector::encoder {

bool Facade<1, int>::load(std::span<const int32_t> values, const Techniques& techniques,
                          std::span<const uint64_t> direct_groups, bool truncatable) {
  values_ = values;
  techniques_ = techniques;
  groups_.truncatable = truncatable;
  bool stored = groups_.raw_groups.resize(direct_groups.size());
  if (stored) {
    for (uint64_t i = 0; i < direct_groups.size(); ++i) groups_.raw_groups[i] = direct_groups[i];
    stored = group_sizes::assign_split_first(groups_.delta_groups, direct_groups);
  }
  refresh_fingerprint_();
  return stored;
}

void Facade<1, int>::rebind(std::span<const int32_t> values) {
  values_ = values;
  refresh_fingerprint_();
}

void Facade<1, int>::refresh_fingerprint_() {
  Fingerprint fp;
  fp.add_values(values_);
  fp.add_techniques(techniques_);
  fp.add(groups_.truncatable);
  // The difference groups are left out because load derives them from these raw groups.
  fp.add_list({groups_.raw_groups.data(), groups_.raw_groups.size()});
  fingerprint_ = fp.value();
}

bool Facade<1, int>::encode(uint64_t& bits) {
  params_.reset();
  // Dropping params_ first releases this facade's own second reference, so a use count of 1 means
  // nobody else holds the old choices and they can be overwritten in place.
  if (own_ == nullptr || own_.use_count() != 1) own_ = std::make_shared<Params>(stamp, 0, memory::Manager::heap());
  own_->fingerprint = fingerprint_;
  own_->value.delta = 0;
  own_->value.coding.non_empty = 0;
  own_->value.coding.group_count = 0;
  params_ = own_;
  bits = 0;
  if (values_.empty()) return true;
  CodingOptions options = techniques_.options();
  if (!optimizer_.encode(bits, own_->value, values_, options, groups_)) return false;
  bits += 1;
  return true;
}

bool Facade<1, int>::write(schema::BitWriter& writer) {
  data_bits = header_bits = 0;
  // An empty list writes no bits, matching the count of 0 from encode.
  if (values_.empty()) return true;
  if (params_ == nullptr || params_->fingerprint != fingerprint_) return false;
  const vector::Params& p = params_->value;
  const uint64_t start = writer.bit_size();
  if (!writer.write_bit(p.delta != 0) || !p.coding.write(writer)) return false;
  header_bits = writer.bit_size() - start;
  const std::span<const int32_t> coded =
      p.delta ? std::span<const int32_t>{p.delta_values.data(), p.delta_values.size()} : values_;
  if (coded.size() != values_.size() || !encode_logged(coded, true, p.coding, writer)) return false;
  data_bits = writer.bit_size() - start - header_bits;
  return true;
}

details::IEncoderFacade* make_facade(FacadeTable& table, uint64_t key) {
  return table.make_facade<Facade<1, int>>(key);
}

}  // namespace vimo::zu::ldc::vector::encoder
