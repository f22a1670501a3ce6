#pragma once
// Read access to a stream configuration: the header counts, views over the
// element arrays and bounded element lookups. Nothing here allocates. A
// composer made over an editor also hands the editor to the tools that
// change the configuration.

#include <cstdint>

#include "comp/base/zu/schema_types.h"
#include "comp/zu/schema/editor.h"

namespace vimo::zu::schema {

// {begin, end} over one configuration array; `valid` is always set by the
// accessors that make one.
template <typename T>
struct RangeView {
  T* first = nullptr;
  T* last = nullptr;
  bool valid = false;

  T* begin() const { return first; }
  T* end() const { return last; }
  uint64_t size() const { return static_cast<uint64_t>(last - first); }
};

class Composer {
 public:
  explicit Composer(const vimo_zu_schema_Config_t* config) : config_(config) {}
  explicit Composer(Editor& editor) : config_(editor.config), editor_(&editor) {}

  const vimo_zu_schema_Config_t* config() const { return config_; }
  // Null for a read-only composer.
  Editor* editor() const { return editor_; }

  // Header counts (0 without a configuration).
  uint32_t bed_count() const;
  uint32_t object_group_count() const;
  uint32_t program_count() const;

  // Views over the arrays, by their own lengths.
  RangeView<const vimo_zu_schema_Bed_t> beds() const;
  RangeView<const vimo_zu_schema_ObjectGroup_t> object_groups() const;
  RangeView<const vimo_zu_schema_Program_t> programs() const;
  RangeView<const vimo_zu_schema_SwitchGroup_t> switch_groups() const;

  // Element i when i is below both the header count and the array length;
  // null otherwise (a header that claims more elements than the array holds
  // never leads past its end).
  const vimo_zu_schema_Bed_t* bed_at(uint64_t i) const;
  // The payload of bed i when it has that kind of configuration, else null.
  const vimo_zu_schema_BedConfigChannels_t* channel_bed_at(uint64_t i) const;
  const vimo_zu_schema_BedConfigAmbisonics_t* ambisonics_bed_at(uint64_t i) const;
  const vimo_zu_schema_ObjectGroup_t* object_group_at(uint64_t i) const;
  const vimo_zu_schema_Program_t* program_at(uint64_t i) const;

  // The automatic-upmix payload of the first extension of that kind; null
  // without a configuration or without such an extension.
  const vimo_zu_user_ExtensionVimoMatic_t* first_extension() const;

 private:
  const vimo_zu_schema_Config_t* config_;
  Editor* editor_ = nullptr;
};

// The first channel of a channel bed with the given id; null for an
// ambisonics bed, a null bed or when no channel matches.
const vimo_zu_schema_Channel_t* find_channel_config(const vimo_zu_schema_Bed_t* bed, vimo_channel_Id_t id);

}  // namespace vimo::zu::schema
