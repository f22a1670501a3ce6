#pragma once
// The names of one configuration element, sent a part at a time: a few
// names are shown at once (the slots), each name's text goes out in parts
// of a limited size, and a slot whose name is complete moves on to the next
// name no other slot shows, so every name comes round in turn. Languages
// that disappear are announced once with an empty part.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "comp/base/zu/schema_types.h"
#include "comp/vpm/config.h"
#include "comp/vpm/content.h"
#include "comp/vpm/encode.h"
#include "comp/zu/encoder/planner/metadata.h"
#include "comp/zu/encoder/planner/text_source.h"
#include "core/std/memory_handle.h"
#include "core/std/memory_pool.h"

namespace vimo::zu::encoder::planner {

class NameCarousel {
 public:
  using Language = std::array<char, 3>;

  // Takes the element's names: at most `max_names` are shown at once, each
  // part at most `max_part` bytes. Languages that vanished are kept for
  // announcing; a changed text restarts. False for a null or empty text.
  [[nodiscard]] bool configure(std::span<const vimo_vpm_v1_Name_t> names, uint32_t max_names, uint64_t max_part);

  // Pushes the language of every current name that `names` no longer has,
  // to be announced with an empty part.
  void note_removed(std::span<const vimo_vpm_v1_Name_t> names);

  // The block's names: pending removals first (newest first), then each
  // slot's next part. The parts live until the next call.
  [[nodiscard]] bool next(std::vector<vimo_zu_schema_Name_t>& out);

  uint64_t slot_count() const { return order_.size(); }
  // Languages vanished and not yet announced, newest last.
  std::span<const Language> removed() const { return removed_; }
  std::span<const uint64_t> order() const { return order_; }

 private:
  struct Sender {
    Language language{};
    TextSource text;
  };

  std::vector<Sender> senders_;
  std::vector<uint64_t> order_;
  uint64_t last_ = 0;
  std::vector<Language> removed_;
  uint64_t max_part_ = 0;
  uint32_t max_names_ = 0;
  // The parts of one call come from one block of the pool, which goes back
  // whole at the next call: after the first blocks no part costs a heap
  // allocation.
  memory::manager::pool::Pool pool_;
  memory::Manager manager_;
};

// One carousel per programme, bed, switch group and object group of the
// configuration; every emitted block takes each element's names from its
// carousel.
class NameCarousels {
 public:
  // Sizes the parts from the document's longest name text at the encode's
  // rate and block size (or the encode's own `names` settings) and
  // configures a carousel per element the maps place. False for an element
  // placed beyond the configuration's counts or a name without text.
  [[nodiscard]] bool build(vimo_zu_schema_Config_t& config, const vimo_vpm_v1_Config_t& document, const IdMaps& ids,
                           const vimo_vpm_v1_ZuV1Encode_t& settings);
  // Writes every element's names of this block into the configuration.
  [[nodiscard]] bool refresh(vimo_zu_schema_Config_t& config);

 private:
  enum class Kind { Program, Bed, SwitchGroup, ObjectGroup };
  struct Entry {
    Kind kind;
    uint64_t index;
    NameCarousel carousel;
    std::vector<vimo_zu_schema_Name_t> names;
  };
  std::vector<Entry> entries_;
  uint32_t width_ = 0;
};

}  // namespace vimo::zu::encoder::planner
