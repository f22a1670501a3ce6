/*
 * Answers lookups on a stream configuration that the composer points to but does not own. Two
 * limits are in play: the counts go by the header, the ranges by the array's own length, so the
 * two can disagree on one configuration. Indexed lookups go through bounded(), which applies both,
 * and the typed bed lookups add a tag test on top of bed_at(). A missing configuration gives 0, an
 * empty range or null.
 */
#include "comp/zu/schema/composer.h"

namespace vimo::zu::schema {

namespace {

template <typename T>
RangeView<const T> view(const vimo::Vector<T>& array) {
  // A null array reads as empty even when its count is not zero, so a loop over the range runs no
  // step.
  if (array.data == nullptr) return {nullptr, nullptr, true};
  return {array.data, array.data + array.count, true};
}

// Both limits are tested before the address is formed. With a header count of 5 and an array of 2,
// index 2 passes the first test, fails the second and gives null.
template <typename T>
const T* bounded(const vimo::Vector<T>& array, uint32_t header_count, uint64_t i) {
  return i < header_count && i < array.count && array.data != nullptr ? &array.data[i] : nullptr;
}

}  // namespace

uint32_t Composer::bed_count() const { return config_ != nullptr ? config_->header.nr_beds : 0; }

uint32_t Composer::object_group_count() const { return config_ != nullptr ? config_->header.nr_object_groups : 0; }

uint32_t Composer::program_count() const { return config_ != nullptr ? config_->header.nr_programs : 0; }

RangeView<const vimo_zu_schema_Bed_t> Composer::beds() const {
  return config_ != nullptr ? view(config_->data.beds) : RangeView<const vimo_zu_schema_Bed_t>{nullptr, nullptr, true};
}

RangeView<const vimo_zu_schema_ObjectGroup_t> Composer::object_groups() const {
  return config_ != nullptr ? view(config_->data.object_groups)
                            : RangeView<const vimo_zu_schema_ObjectGroup_t>{nullptr, nullptr, true};
}

RangeView<const vimo_zu_schema_Program_t> Composer::programs() const {
  return config_ != nullptr ? view(config_->data.programs)
                            : RangeView<const vimo_zu_schema_Program_t>{nullptr, nullptr, true};
}

RangeView<const vimo_zu_schema_SwitchGroup_t> Composer::switch_groups() const {
  return config_ != nullptr ? view(config_->data.switch_groups)
                            : RangeView<const vimo_zu_schema_SwitchGroup_t>{nullptr, nullptr, true};
}

const vimo_zu_schema_Bed_t* Composer::bed_at(uint64_t i) const {
  return config_ != nullptr ? bounded(config_->data.beds, config_->header.nr_beds, i) : nullptr;
}

// The tag is tested before the union member is touched; a null from bed_at() passes straight
// through.
const vimo_zu_schema_BedConfigChannels_t* Composer::channel_bed_at(uint64_t i) const {
  const auto* bed = bed_at(i);
  return bed != nullptr && bed->config.tag == VIMO_ZU_SCHEMA_BED_CONFIG_Channels ? &bed->config.channels : nullptr;
}

const vimo_zu_schema_BedConfigAmbisonics_t* Composer::ambisonics_bed_at(uint64_t i) const {
  const auto* bed = bed_at(i);
  return bed != nullptr && bed->config.tag == VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics ? &bed->config.ambisonics : nullptr;
}

const vimo_zu_schema_ObjectGroup_t* Composer::object_group_at(uint64_t i) const {
  return config_ != nullptr ? bounded(config_->data.object_groups, config_->header.nr_object_groups, i) : nullptr;
}

const vimo_zu_schema_Program_t* Composer::program_at(uint64_t i) const {
  return config_ != nullptr ? bounded(config_->data.programs, config_->header.nr_programs, i) : nullptr;
}

const vimo_zu_user_ExtensionVimoMatic_t* Composer::first_extension() const {
  if (config_ == nullptr) return nullptr;
  // Bound by reference, so the returned address lies in the configuration's array and not in a
  // loop copy.
  for (const auto& e : view(config_->data.extensions))
    if (e.tag == VIMO_ZU_USER_EXTENSION_VimoMatic) return &e.vimo_matic;
  return nullptr;
}

// Searches in array order, so among duplicate ids the earlier channel wins.
const vimo_zu_schema_Channel_t* find_channel_config(const vimo_zu_schema_Bed_t* bed, vimo_channel_Id_t id) {
  if (bed == nullptr || bed->config.tag != VIMO_ZU_SCHEMA_BED_CONFIG_Channels) return nullptr;
  for (const auto& channel : view(bed->config.channels.channels))
    if (channel.id == id) return &channel;
  return nullptr;
}

}  // namespace vimo::zu::schema
