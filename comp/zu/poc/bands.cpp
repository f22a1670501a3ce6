/*
 * Holds fixed band-edge tables per sample rate and works out which coded objects and which program
 * a bed with its object groups belongs to. Bands::reset drives the work: it checks each index in
 * the setup, gathers the objects of the given groups, uses StreamBitSet to detect a shared audio
 * stream, sorts by stream and then calls locate_program. That search and both presents overloads
 * rest on the same matches test. Bands::select_table can later swap the edge table for the rate
 * kept by reset.
 */
#include "comp/zu/poc/bands.h"

#include <algorithm>
#include <cstring>

namespace vimo::zu::poc {

namespace {

// clang-format off
constexpr uint64_t kFine32k[] = {0, 7, 10, 14, 18, 22, 26, 30, 35, 40, 47, 54, 63, 74, 87, 103, 122, 145, 173, 204, 243, 292, 363, 488, 513};
// Coarse edges are not a subset of the fine ones: 21 and 41 are absent from the fine 32000 table.
// A band index or edge therefore can't be carried from one resolution to the other.
constexpr uint64_t kCoarse32k[] = {0, 7, 14, 21, 30, 41, 55, 74, 103, 146, 206, 294, 494, 513};
constexpr uint64_t kFine44k[] = {0, 5, 8, 11, 14, 17, 20, 23, 26, 29, 34, 40, 46, 54, 63, 75, 89, 106, 125, 149, 176, 212, 263, 354, 513};
constexpr uint64_t kCoarse44k[] = {0, 5, 10, 16, 22, 30, 40, 54, 75, 106, 149, 213, 359, 513};
constexpr uint64_t kFine48k[] = {0, 5, 7, 9, 12, 15, 18, 21, 24, 27, 31, 36, 42, 49, 58, 69, 82, 97, 115, 136, 162, 195, 242, 325, 513};
constexpr uint64_t kCoarse48k[] = {0, 5, 9, 14, 20, 27, 37, 50, 69, 98, 137, 196, 330, 513};
// clang-format on

std::span<const uint64_t> table(uint64_t rate, bool fine) {
  switch (rate) {
    case 32000:
      return fine ? std::span<const uint64_t>(kFine32k) : std::span<const uint64_t>(kCoarse32k);
    case 44100:
      return fine ? std::span<const uint64_t>(kFine44k) : std::span<const uint64_t>(kCoarse44k);
    case 48000:
      return fine ? std::span<const uint64_t>(kFine48k) : std::span<const uint64_t>(kCoarse48k);
    default:
      // The empty span is how callers recognise an unsupported rate.
      return {};
  }
}

template <typename Reference>
bool references(const vimo::Vector<Reference>& list, uint64_t index) {
  for (const Reference& r : list) {
    if (r.ref_idx == index) return true;
  }
  return false;
}

template <typename Place>
bool matches(const Place& place, uint64_t bed, std::span<const uint32_t> groups) {
  if (!references(place.beds, bed)) return false;
  // With no groups all_of is true, so the bed alone decides. Groups that the place has beyond
  // those asked for don't prevent a match.
  return std::all_of(groups.begin(), groups.end(), [&](uint32_t g) { return references(place.object_groups, g); });
}

// True when the search found the bed in program p or one of its elements;
// false with ok cleared when an index was out of range.
bool search_program(const vimo_zu_schema_Config_t& config, uint64_t p, uint64_t bed, std::span<const uint32_t> groups,
                    ProgramLocation& out, bool& ok) {
  const auto& program = config.data.programs.data[p];
  if (matches(program, bed, groups)) {
    out = {p, 0, 0, false, true};
    return true;
  }
  for (const uint32_t s : program.switch_group_idxs) {
    if (s >= config.data.switch_groups.count) {
      ok = false;
      return false;
    }
    const auto& elements = config.data.switch_groups.data[s].elements;
    for (uint64_t e = 0; e < elements.count; ++e) {
      if (matches(elements.data[e], bed, groups)) {
        // s is the switch group's index in the config, not its position in the program's own list.
        out = {p, s, e, true, true};
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool presents(const vimo_zu_schema_Program_t& program, uint64_t bed, std::span<const uint32_t> object_groups) {
  return matches(program, bed, object_groups);
}

bool presents(const vimo_zu_schema_SwitchGroupElement_t& element, uint64_t bed,
              std::span<const uint32_t> object_groups) {
  return matches(element, bed, object_groups);
}

std::span<const uint64_t> band_edges(uint64_t sample_rate, bool fine) { return table(sample_rate, fine); }

uint32_t band_count(uint64_t sample_rate) { return static_cast<uint32_t>(table(sample_rate, true).size()); }

void StreamBitSet::reset(memory::Manager manager) {
  // The old words must go back through the old manager, so this precedes the assignment of the new
  // one.
  if (words_ != nullptr) manager_.deallocate(words_);
  words_ = nullptr;
  word_count_ = 0;
  count_ = 0;
  inline_[0] = inline_[1] = 0;
  manager_ = std::move(manager);
}

bool StreamBitSet::reserve(uint64_t index) {
  // Index 70 needs 70 / 32 + 1 = 3 words.
  const uint64_t needed = index / 32 + 1;
  if (needed <= word_count()) return true;
  auto* fresh = static_cast<uint32_t*>(manager_.allocate(needed * sizeof(uint32_t), 8));
  if (fresh == nullptr) return false;
  std::memset(fresh, 0, needed * sizeof(uint32_t));
  // Bits already set survive growth, so count_ stays right; the old block is released only after
  // this copy.
  std::memcpy(fresh, words(), word_count() * sizeof(uint32_t));
  if (words_ != nullptr) manager_.deallocate(words_);
  words_ = fresh;
  word_count_ = needed;
  return true;
}

bool StreamBitSet::insert(uint64_t index) {
  // There is no bounds check here: reserve() must have succeeded for this index or a larger one.
  // Index 37 is bit 5 of word 1.
  uint32_t& word = words_mut_()[index / 32];
  const uint32_t bit = uint32_t{1} << (index % 32);
  if ((word & bit) != 0) return false;
  word |= bit;
  ++count_;
  return true;
}

bool StreamBitSet::contains(uint64_t index) const {
  // The range test comes first, so an index beyond the reserved words is simply absent.
  return index / 32 < word_count() && (words()[index / 32] >> (index % 32) & 1U) != 0;
}

// Returns 0 on success and 1 on failure. A failure can leave members partly updated, so the object
// needs another successful reset before use.
int Bands::reset(const BandsSetup& setup, memory::Manager manager) {
  streams_.reset(manager);
  objects_.set_manager(manager);
  manager_ = std::move(manager);
  location_ = {};
  sample_rate_ = setup.sample_rate;
  const auto fine = table(setup.sample_rate, true);
  if (fine.empty() || setup.config == nullptr) return 1;
  edges_ = fine;
  const vimo_zu_schema_Config_t& config = *setup.config;

  // This first pass validates all indices and sizes the storage, which lets the second pass index
  // the groups unchecked and insert into the bit set.
  uint64_t largest = 0;
  uint64_t total = 0;
  for (const uint32_t g : setup.object_groups) {
    if (g >= config.data.object_groups.count) return 1;
    for (const auto& object : config.data.object_groups.data[g].objects) {
      if (object.audio_stream_idx >= setup.stream_count) return 1;
      largest = std::max(largest, object.audio_stream_idx);
      ++total;
    }
  }
  if (total > 0 && !streams_.reserve(largest)) return 1;
  if (!objects_.reserve(total)) return 1;
  for (const uint32_t g : setup.object_groups) {
    const auto& objects = config.data.object_groups.data[g].objects;
    for (uint64_t o = 0; o < objects.count; ++o) {
      const uint64_t stream = objects.data[o].audio_stream_idx;
      if (!objects_.push_back({stream, g, o})) return 1;
      streams_.insert(stream);
    }
  }
  // Repeated streams add an object but no new bit. Streams 4, 9, 4 give three objects and a count
  // of two, so the setup is rejected; listing a non-empty group twice fails likewise.
  if (objects_.size() != streams_.count()) return 1;
  std::sort(objects_.begin(), objects_.end(),
            [](const CodedObject& a, const CodedObject& b) { return a.audio_stream < b.audio_stream; });
  bed_index_ = setup.bed_index;
  // Finding no program is not an error: reset still returns 0, with an empty location.
  location_ = locate_program(config, setup.bed_index, setup.object_groups);
  return 0;
}

bool Bands::select_table(bool is_frequency_resolution_high) {
  const auto t = table(sample_rate_, is_frequency_resolution_high);
  // On failure the current edges stay in place.
  if (t.empty()) return false;
  edges_ = t;
  return true;
}

ProgramLocation locate_program(const vimo_zu_schema_Config_t& config, uint64_t bed_index,
                               std::span<const uint32_t> object_groups) {
  ProgramLocation found;
  bool ok = true;
  const uint64_t programs = config.data.programs.count;
  const uint64_t first = config.header.default_program_idx;
  if (first >= programs) return {};
  // The default program wins over lower-numbered ones that also match.
  if (search_program(config, first, bed_index, object_groups, found, ok)) return found;
  // An out-of-range switch group clears ok and ends the search with an empty result, even if a
  // later program would match.
  for (uint64_t p = 0; ok && p < programs; ++p) {
    if (search_program(config, p, bed_index, object_groups, found, ok)) return found;
  }
  return {};
}

}  // namespace vimo::zu::poc
