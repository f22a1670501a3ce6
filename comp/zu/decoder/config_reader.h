#pragma once
// Reading a stream configuration back from the bits the configuration writer
// produced. The header comes first: its codes are expanded to the values the
// schema record holds (sample rate, block size, subblock count), every range is
// checked on the way, and the index widths the rest of the configuration needs
// are derived from its counts the way the writer derives them.

#include <cstdint>
#include <optional>
#include <vector>

#include "comp/base/zu/quantize.h"
#include "comp/base/zu/schema_types.h"
#include "comp/zu/bitstream/reader.h"
#include "comp/zu/schema/size_context.h"
#include "core/std/memory_handle.h"

namespace vimo::zu::decoder {

// The stream counts of the elements that units have named under one
// configuration, kept while later packets repeat it: a count walks the
// configuration's beds and object groups, the same walk for the same element
// in every packet.
struct ElementStreamCounts {
  struct Entry {
    uint32_t kind = 0;
    uint64_t index = 0;
    uint32_t variant = 0;
    bool drop_lfe = false;
    std::vector<uint32_t> groups;
    uint64_t count = 0;
  };
  // A stream names few elements; a packet naming more is counted afresh.
  static constexpr size_t kMostEntries = 32;
  std::vector<Entry> entries;
};

// What one configuration read keeps beside the schema record: the header
// flags the record does not store and the widths derived from the counts.
struct ReadContext {
  vimo_zu_schema_Config_t* config = nullptr;
  // The counts kept for the configuration, where it is kept; none: every
  // element is counted afresh.
  ElementStreamCounts* stream_counts = nullptr;
  // Running count of the audio streams the configuration's units name.
  uint64_t next_stream = 0;
  // Gains of references and objects are coded.
  bool has_gains = false;
  // Several programmes: programme and switch-group counts and the
  // interactivity bits of references are coded.
  bool several_programs = false;
  std::optional<schema::QuantizedPosition> default_position;
  // Index and count widths, derived from the header's counts.
  schema::SizeContext widths;
  // Where the header's 16-bit stream-switch value starts, when it has one.
  std::optional<uint64_t> stream_switch_at;
};

// The header; false when a field is missing or out of range (whatever was
// read stays in `header`).
[[nodiscard]] bool read_config_header(bitstream::Reader& reader, vimo_zu_schema_ConfigHeader_t& header,
                                      ReadContext& ctx);

// The element data after the header: programmes, beds, object groups, switch
// groups and extensions, every list allocated zeroed through `manager`
// (which owns them; nothing is freed one by one). False on a missing field,
// a value out of range or a failed allocation; what was read stays.
[[nodiscard]] bool read_config_data(bitstream::Reader& reader, const memory::Manager& manager, ReadContext& ctx);

// Header and data from the reader's position. The configuration record is
// cleared first.
[[nodiscard]] bool read_config(bitstream::Reader& reader, vimo_zu_schema_Config_t& config,
                               const memory::Manager& manager, ReadContext& ctx);

}  // namespace vimo::zu::decoder
