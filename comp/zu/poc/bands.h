#pragma once
// The set-up shared by the parametric object coder and its decoder stage:
// the band-edge tables by sample rate and frequency resolution, the coded
// objects ordered by audio stream index with the set of those indices, and
// the place in the configuration's programs where the carrier bed and the
// coded object groups are presented together.

#include <cstdint>
#include <span>

#include "comp/base/zu/schema_types.h"
#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"

namespace vimo::zu {

// Where a program presents a bed (and object groups): the program itself,
// or an element of one of its switch groups.
struct ProgramLocation {
  uint64_t program = 0;
  uint64_t switch_group = 0;
  uint64_t element = 0;
  bool is_element = false;
  bool found = false;
};

}  // namespace vimo::zu

namespace vimo::zu::poc {

// Edge count of the fine tables for a supported rate, else 0.
uint32_t band_count(uint64_t sample_rate);
// The fine (25 edges) or coarse (14 edges) band table of a rate, first edge
// 0 and last 513; empty for a rate other than 32000, 44100 and 48000 Hz.
std::span<const uint64_t> band_edges(uint64_t sample_rate, bool fine);

// A set of audio stream indices: 64 bits inline, more in 32-bit words from
// the manager (bit i of word w stands for index 32 w + i).
class StreamBitSet {
 public:
  StreamBitSet() = default;
  StreamBitSet(const StreamBitSet&) = delete;
  StreamBitSet& operator=(const StreamBitSet&) = delete;
  ~StreamBitSet() { reset(memory::Manager()); }

  // Empties the set and returns its words to the manager they came from.
  void reset(memory::Manager manager);
  // Room for index; false without memory.
  [[nodiscard]] bool reserve(uint64_t index);
  // Sets the bit (room must have been made); true when it was not set.
  bool insert(uint64_t index);
  bool contains(uint64_t index) const;
  uint64_t word_count() const { return words_ != nullptr ? word_count_ : 2; }
  uint64_t count() const { return count_; }
  const uint32_t* words() const { return words_ != nullptr ? words_ : inline_; }

 private:
  uint32_t* words_mut_() { return words_ != nullptr ? words_ : inline_; }

  uint32_t inline_[2] = {0, 0};
  uint32_t* words_ = nullptr;
  uint64_t word_count_ = 0;
  uint64_t count_ = 0;
  memory::Manager manager_;
};

struct CodedObject {
  uint64_t audio_stream = 0;
  uint64_t group = 0;
  uint64_t object = 0;
};

// What reset reads: the rate, the carrier bed, the coded object groups, the
// stream configuration they live in and the number of audio streams of the
// unit (every object's stream index must lie below it).
struct BandsSetup {
  uint64_t sample_rate = 0;
  uint64_t bed_index = 0;
  std::span<const uint32_t> object_groups;
  const vimo_zu_schema_Config_t* config = nullptr;
  uint64_t stream_count = 0;
};

class Bands {
 public:
  Bands() = default;

  // 0 on success, 1 for an unsupported rate, an object group beyond the
  // configuration, a stream index at or above the stream count, two coded
  // objects on one stream, or missing memory.
  int reset(const BandsSetup& setup, memory::Manager manager);
  // Makes the fine or the coarse table of the rate active; false (nothing
  // changed) for a rate without tables.
  bool select_table(bool is_frequency_resolution_high);

  uint64_t sample_rate() const { return sample_rate_; }
  std::span<const uint64_t> edges() const { return edges_; }
  uint64_t band_count() const { return edges_.empty() ? 0 : edges_.size() - 1; }
  const StreamBitSet& streams() const { return streams_; }
  std::span<const CodedObject> objects() const { return {objects_.data(), objects_.size()}; }
  uint64_t bed_index() const { return bed_index_; }
  const ProgramLocation& location() const { return location_; }

 private:
  uint64_t sample_rate_ = 0;
  std::span<const uint64_t> edges_;
  memory::Manager manager_;
  StreamBitSet streams_;
  vector::Dynamic<CodedObject> objects_;
  uint64_t bed_index_ = 0;
  ProgramLocation location_;
};

// Whether a program, or an element of a switch group, references the bed
// and every one of the object groups.
bool presents(const vimo_zu_schema_Program_t& program, uint64_t bed, std::span<const uint32_t> object_groups);
bool presents(const vimo_zu_schema_SwitchGroupElement_t& element, uint64_t bed,
              std::span<const uint32_t> object_groups);

// The first place (default program first, then every program in order;
// the program itself, then the elements of its switch groups) that
// references the bed and every one of the object groups.
ProgramLocation locate_program(const vimo_zu_schema_Config_t& config, uint64_t bed_index,
                               std::span<const uint32_t> object_groups);

}  // namespace vimo::zu::poc
