/*
 * Merges a configuration into state that outlives it, then writes a fresh block from both. Each
 * build first folds the received name parts into per-position stores and updates the loudness
 * memory, and only then writes the element lists, because the writers read the stores by element
 * index. Everything the block points to is requested from the block manager, which is replaced at
 * the start of a build that does any work. Two flags collect whether the remembered state moved;
 * when neither is set, the configuration's id is kept and the next build with that id returns at
 * once.
 */
#include "comp/zu/user/block_builder.h"

#include <cstring>
#include <utility>

#include "comp/zu/user/record_copy.h"
#include "core/std/debug_check.h"

namespace vimo::zu::user {
namespace {

using memory::Manager;
using Stores = vector::Dynamic<BlockBuilder::Store>;

// A list of the configuration with a count but no elements is corrupt.
template <typename T>
bool well_formed(const vimo::Vector<T>& list) noexcept {
  // An empty list passes whatever its pointer holds, since no element of it is read.
  return list.count == 0 || list.data != nullptr;
}

// `count` zero-filled records through the block manager (alignment 8). An
// empty list allocates nothing.
template <typename T>
bool allocate_list(vimo::Vector<T>& list, uint64_t count, const Manager& manager) noexcept {
  return vpm::v1::request_records(list, count, manager, 8, false);
}

// A reference list of the configuration without its gains.
template <typename Target, typename Source>
bool convert_references(vimo::Vector<Target>& target, const vimo::Vector<Source>& source,
                        const Manager& manager) noexcept {
  // The source is checked before its count is used, so the loop below never indexes a null list.
  // The target's gains keep the zeros of the fresh records.
  if (!well_formed(source) || !allocate_list(target, source.count, manager)) return false;
  for (uint64_t i = 0; i < source.count; ++i) {
    target.data[i].allow_interactivity = source.data[i].allow_interactivity;
    target.data[i].ref_idx = source.data[i].ref_idx;
  }
  return true;
}

// ---- names ------------------------------------------------------------------

BlockBuilder::Entry* find_entry(BlockBuilder::Store& store, const char (&lang)[3]) noexcept {
  // The language is three bytes without a terminator, so it is compared by length and not as a
  // string. The pointer returned leads into the list; appending or removing entries may leave it
  // stale, which is why merge_names looks up afresh for each name.
  for (BlockBuilder::Entry& entry : store.entries)
    if (std::memcmp(entry.lang, lang, 3) == 0) return &entry;
  return nullptr;
}

// Appends one part to an entry's text. A name sent again unchanged is the
// common case: it is recognised in place and costs no copy. `changed` is
// set when the entry ends otherwise than it began.
bool assemble(BlockBuilder::Entry& entry, const vimo_zu_schema_Txt_t& part, bool& changed) noexcept {
  const uint64_t n = part.part.count;
  if (!well_formed(part.part)) return false;
  const uint64_t started_at = entry.position;
  const bool was_complete = entry.complete;
  // A first part rewinds the write position but leaves the old text and its complete flag alone,
  // because the new text may turn out to be the same one.
  if (part.is_first_part != 0) entry.position = 0;
  if (n > UINT32_MAX || entry.position > UINT32_MAX) return false;  // no text is that long
  // The size of the text with this part and its NUL. With both terms below 2^32, as just checked,
  // the sum cannot wrap.
  const uint64_t end = entry.position + n + 1;
  const bool is_last = part.is_last_part != 0;
  vector::Dynamic<char>& text = entry.text;
  // The part is already in place if the text is complete, long enough, equal at this position, and
  // ends here exactly when this is the last part. With "Main" held (size 5), "Main" sent whole
  // gives end 5 and matches. "Ma" sent whole gives end 3 and does not, as the text must shrink;
  // "Ma" as a first part with more to come does match.
  const bool unchanged = entry.complete && text.size() >= end &&
                         (n == 0 || std::memcmp(text.data() + entry.position, part.part.data, n) == 0) &&
                         ((text.size() == end) == is_last);
  if (!unchanged) {
    // Resizing to the end of this part also cuts off what remains of a longer, older text.
    if (!text.reserve(end) || !text.resize(end)) return false;
    if (n != 0) std::memcpy(text.data() + entry.position, part.part.data, n);
    // The next part starts at the position of this NUL and overwrites it: "Ma" leaves its NUL at
    // index 2, and "in" is then written from index 2.
    text[end - 1] = '\0';
    // From here the text is a mixture until its last part arrives, and write_names leaves
    // incomplete entries out.
    entry.complete = false;
    changed = true;
  }
  entry.position += n;
  // A part found in place keeps a complete text complete, so a name repeated in several parts
  // stays visible throughout.
  entry.complete = entry.complete || is_last;
  // The position decides where the next part lands, so moving it changes the state even if no
  // character was copied. A whole name sent again ends where it began and does not count.
  if (entry.position != started_at || entry.complete != was_complete) changed = true;
  return true;
}

// Languages that the configuration does not mention keep their entries; a name goes away through
// an empty whole text or with its element.
bool merge_names(BlockBuilder::Store& store, const vimo::Vector<vimo_zu_schema_Name_t>& names, bool& changed) noexcept {
  if (!well_formed(names)) return false;
  for (uint64_t i = 0; i < names.count; ++i) {
    const vimo_zu_schema_Name_t& name = names.data[i];
    const vimo_zu_schema_Txt_t& part = name.value;
    BlockBuilder::Entry* entry = find_entry(store, name.lang);
    if (part.is_first_part != 0 && part.is_last_part != 0 && part.part.count == 0) {
      // An empty whole name removes the language; the last entry takes its place.
      if (entry != nullptr) {
        // The last entry must not be moved onto itself; in that case the pop alone removes it.
        // Otherwise removing "deu" from deu, eng, fra leaves fra, eng.
        if (entry != &store.entries.back()) *entry = std::move(store.entries.back());
        store.entries.pop_back();
        changed = true;
      }
      // Removing a language that is not held leaves the state, and so the flag, untouched.
      continue;
    }
    if (entry == nullptr) {
      // Without its beginning, the rest of a text would later show up as a whole name.
      if (part.is_first_part == 0) continue;  // the start of this text was never seen
      if (!store.entries.emplace_back(name.lang)) return false;
      entry = &store.entries.back();
      changed = true;
    }
    if (!assemble(*entry, part, changed)) return false;
  }
  return true;
}

// The store list follows the element count; then element i's names are
// merged into store i.
template <typename Element>
bool merge_list(Stores& stores, const vimo::Vector<Element>& elements, bool& changed) noexcept {
  // Names belong to a position in the list, not to an identity. When two elements become one,
  // store 1 is destroyed, and an element that later appears at index 1 starts without names. On
  // success the store list is as long as the element list, which the writers rely on when they
  // index both with the same i.
  if (!well_formed(elements)) return false;
  const uint64_t count = elements.count;
  if (stores.size() != count) changed = true;
  if (stores.size() < count) {
    if (!stores.reserve(count)) return false;
    while (stores.size() < count)
      if (!stores.emplace_back(stores.manager())) return false;
  }
  while (stores.size() > count) stores.pop_back();
  for (uint64_t i = 0; i < count; ++i)
    if (!merge_names(stores[i], elements.data[i].names, changed)) return false;
  return true;
}

// The complete texts of a store become the element's names, in store order.
// A text that cannot be copied gives a null value, not a failed build.
bool write_names(vimo::Vector<Name>& names, const BlockBuilder::Store& store, const Manager& manager) noexcept {
  // The list is allocated at its final size, so the complete entries are counted first. Both loops
  // test the same flag, which keeps n within that size.
  uint64_t complete = 0;
  for (const BlockBuilder::Entry& entry : store.entries) complete += entry.complete ? 1 : 0;
  if (!allocate_list(names, complete, manager)) return false;
  uint64_t n = 0;
  for (const BlockBuilder::Entry& entry : store.entries) {
    if (!entry.complete) continue;
    Name& name = names.data[n++];
    std::memcpy(name.lang, entry.lang, 3);
    // The search is bounded by the text's size, and a NUL received inside a part ends the name
    // there.
    const uint64_t length = entry.text.empty() ? 0 : strnlen(entry.text.data(), entry.text.size());
    void* value = manager.allocate(length + 1, 1);
    if (value != nullptr) {
      if (length != 0) std::memcpy(value, entry.text.data(), length);
      static_cast<char*>(value)[length] = '\0';
    }
    name.value = static_cast<const char*>(value);
  }
  return true;
}

}  // namespace

BlockBuilder::Entry::Entry(const char (&language)[3]) noexcept : text(Manager::heap()) {
  std::memcpy(lang, language, 3);
}

// A pool that cannot be created ends the reset before clear, which draws a new manager from each
// pool.
vimo_ReturnCode_t BlockBuilder::reset(const Manager& manager) noexcept {
  // Pool::reset reports a failed creation as true.
  if (block_pool_.reset(manager, 0, 0) || store_pool_.reset(manager, 0, 0))
    return VIMO_FAIL(VIMO_RC_ERROR, "no memory pools");
  return clear();
}

vimo_ReturnCode_t BlockBuilder::clear() noexcept {
  // The block is zeroed before its manager is replaced, so none of its lists still points into
  // memory that is handed back.
  std::memset(static_cast<void*>(&block_), 0, sizeof(block_));
  block_pool_.assign_from(block_manager_);
  store_pool_.assign_from(store_manager_);
  // The stores end (last first) with the old store manager still alive in
  // the lists; then the lists take the new one.
  for (Stores* stores : {&program_stores_, &bed_stores_, &switch_group_stores_, &object_group_stores_})
    stores->set_manager(store_manager_);
  // The loudness arrays move to the new store manager too, so this has to follow the assignment
  // above.
  VIMO_RETURN_IF_ERROR(loudness_memory_.reset_arrays(store_manager_));
  // Dropping the flag is enough: write_extensions_ looks at a slot's record only when the slot is
  // present.
  for (RememberedExtension& slot : extensions_) slot.present = false;
  // If the id survived, the next build with it would succeed at once and leave the block empty.
  steady_config_id_ = 0;
  return VIMO_RC_OK;
}

vimo_ReturnCode_t BlockBuilder::build(const vimo_zu_schema_Config_t& config, uint64_t config_id) noexcept {
  // The block is a function of the remembered state and the configuration:
  // the same configuration again over a state its last build left as it
  // found it gives the same block and leaves the state as it is.
  if (config_id != 0 && config_id == steady_config_id_) return VIMO_RC_OK;
  // Forgotten before any work, so that a build that fails halfway can never count as a steady one.
  steady_config_id_ = 0;
  // The writers rely on these zeros: an optional value the configuration lacks is simply not
  // written and so stays absent.
  std::memset(static_cast<void*>(&block_), 0, sizeof(block_));
  // The previous block's memory goes back with its manager.
  block_pool_.assign_from(block_manager_);
  if (!block_manager_) return VIMO_FAIL(VIMO_RC_ERROR, "no memory for the block");
  // Set by the stores and the extensions, whereas the loudness memory reports through a flag of
  // its own. Both must stay false for the id to be kept.
  bool changed = false;
  if (!merge_stores_(config, changed)) return VIMO_FAIL(VIMO_RC_ERROR, "the stores could not be merged");
  bool aged = false;
  if (!loudness_memory_.update(config, &aged))
    return VIMO_FAIL(VIMO_RC_ERROR, "the loudness memory could not be updated");
  // The header comes before the profiles, because set_profiles_ falls back to the codec profile it
  // writes.
  write_header_(config.header);
  if (!write_programs_(config) || !write_beds_(config) || !write_object_groups_(config) ||
      !write_switch_groups_(config) || !write_extensions_(config, changed))
    return VIMO_FAIL(VIMO_RC_ERROR, "the block's elements could not be written");
  if (!loudness_memory_.fill(block_)) return VIMO_FAIL(VIMO_RC_ERROR, "the loudness could not be filled");
  if (!set_profiles_(config)) return VIMO_FAIL(VIMO_RC_ERROR, "the profiles could not be set");
  // After a build that moved the state, the same configuration may give another block, for example
  // once a remembered level has expired, so it has to run again. An id of 0 stores 0 here, which
  // means none.
  if (!changed && !aged) steady_config_id_ = config_id;
  return VIMO_RC_OK;
}

// Stops at the first list that fails. This step must come before the writers, which take the
// stores' sizes for granted.
bool BlockBuilder::merge_stores_(const vimo_zu_schema_Config_t& config, bool& changed) noexcept {
  const vimo_zu_schema_ConfigData_t& data = config.data;
  return merge_list(program_stores_, data.programs, changed) && merge_list(bed_stores_, data.beds, changed) &&
         merge_list(switch_group_stores_, data.switch_groups, changed) &&
         merge_list(object_group_stores_, data.object_groups, changed);
}

void BlockBuilder::write_header_(const vimo_zu_schema_ConfigHeader_t& header) noexcept {
  block_.codec = header.codec;
  block_.sample_rate = header.sample_rate;
  block_.bit_depth = header.bit_depth;
  block_.block_size_id = header.block_size_id;
  // A truncated size replaces the nominal one while block_size_id stays as sent: a 1024-sample id
  // can stand beside a size of 1000.
  block_.block_size = header.truncated_block_size.has_value() ? header.truncated_block_size.value : header.block_size;
  block_.is_transport_mode = header.is_transport_mode;
  block_.default_program_idx = header.default_program_idx;
  block_.default_binaural_program_idx = header.default_binaural_program_idx;
}

bool BlockBuilder::write_programs_(const vimo_zu_schema_Config_t& config) noexcept {
  const vimo::Vector<vimo_zu_schema_Program_t>& source = config.data.programs;
  // The source list itself needs no check here, since merge_list has already refused a count
  // without elements.
  if (!allocate_list(block_.programs, source.count, block_manager_)) return false;
  for (uint64_t i = 0; i < source.count; ++i) {
    const vimo_zu_schema_Program_t& from = source.data[i];
    Program& to = block_.programs.data[i];
    // The index is the position in the configuration, and set_profiles_ uses it to find the source
    // programme again.
    to.idx = static_cast<uint32_t>(i);
    to.is_native_content = from.is_native_content;
    if (!write_names(to.names, program_stores_[i], block_manager_) ||
        !convert_references(to.beds, from.beds, block_manager_) ||
        !convert_references(to.object_groups, from.object_groups, block_manager_))
      return false;
    const vimo::Vector<uint32_t>& idxs = from.switch_group_idxs;
    if (!well_formed(idxs) || !allocate_list(to.switch_group_idxs, idxs.count, block_manager_)) return false;
    // An empty list allocates nothing, so both pointers may be null, and memcpy must not be given
    // those even for zero bytes.
    if (idxs.count != 0) std::memcpy(to.switch_group_idxs.data, idxs.data, idxs.count * sizeof(uint32_t));
    if (from.loudness.has_value()) to.loudness = {1, from.loudness.value};
    if (from.kind.has_value()) to.kind = {1, from.kind.value};
  }
  return true;
}

bool BlockBuilder::write_beds_(const vimo_zu_schema_Config_t& config) noexcept {
  const vimo::Vector<vimo_zu_schema_Bed_t>& source = config.data.beds;
  if (!allocate_list(block_.beds, source.count, block_manager_)) return false;
  for (uint64_t i = 0; i < source.count; ++i) {
    const vimo_zu_schema_Bed_t& from = source.data[i];
    Bed& to = block_.beds.data[i];
    to.idx = static_cast<uint32_t>(i);
    if (!write_names(to.names, bed_stores_[i], block_manager_)) return false;
    to.allow_binaural_rendering = from.allow_binaural_rendering;
    to.compensate_head_movement = from.compensate_head_movement;
    if (from.gain_interactivity.has_value()) to.gain_interactivity = {1, from.gain_interactivity.value};
    to.config.tag = from.config.tag;
    switch (from.config.tag) {
      case VIMO_ZU_SCHEMA_BED_CONFIG_Channels: {
        const vimo_zu_schema_BedConfigChannels_t& channels = from.config.channels;
        // The variants sit in a fixed-capacity array, so a count read from the configuration is
        // bounded by that capacity before it limits an index.
        if (channels.variants.count == 0 || channels.variants.count > channels.variants.capacity()) return false;
        // The first variant is the primary layout; the binauralized one is chosen by index among
        // the same variants. With two variants, index 1 is accepted and index 2 fails the build.
        to.config.channels.primary_layout = channels.variants.data[0];
        if (channels.binauralized_variant.has_value()) {
          const uint32_t variant = channels.binauralized_variant.value;
          if (variant >= channels.variants.count) return false;
          to.config.channels.binauralized_layout = {1, channels.variants.data[variant]};
        }
        break;
      }
      case VIMO_ZU_SCHEMA_BED_CONFIG_Ambisonics: {
        const vimo_zu_schema_BedConfigAmbisonics_t& ambisonics = from.config.ambisonics;
        if (!well_formed(ambisonics.channels)) return false;
        uint32_t layout = 0;
        // Each channel id sets one bit, so ids 0, 1 and 3 give 1 + 2 + 8 = 0xb, and a repeated id
        // changes nothing. The mask keeps the shift below the 32 bits of the word.
        for (uint64_t c = 0; c < ambisonics.channels.count; ++c)
          layout |= uint32_t{1} << (static_cast<uint32_t>(ambisonics.channels.data[c].id) & 31);
        to.config.ambisonics.layout = layout;
        to.config.ambisonics.channel_order = ambisonics.channel_order;
        break;
      }
      default:
        // An unknown tag fails the build, as there is no layout to write for it.
        return false;
    }
  }
  return true;
}

bool BlockBuilder::write_object_groups_(const vimo_zu_schema_Config_t& config) noexcept {
  const vimo::Vector<vimo_zu_schema_ObjectGroup_t>& source = config.data.object_groups;
  if (!allocate_list(block_.object_groups, source.count, block_manager_)) return false;
  for (uint64_t i = 0; i < source.count; ++i) {
    const vimo_zu_schema_ObjectGroup_t& from = source.data[i];
    ObjectGroup& to = block_.object_groups.data[i];
    to.idx = static_cast<uint32_t>(i);
    if (!write_names(to.names, object_group_stores_[i], block_manager_)) return false;
    // Only the number of objects is taken over; the objects themselves are not read.
    to.nr_objects = static_cast<uint32_t>(from.objects.count);
    vpm::v1::copy_object_group_settings(to, from, from.language);
  }
  return true;
}

bool BlockBuilder::write_switch_groups_(const vimo_zu_schema_Config_t& config) noexcept {
  const vimo::Vector<vimo_zu_schema_SwitchGroup_t>& source = config.data.switch_groups;
  if (!allocate_list(block_.switch_groups, source.count, block_manager_)) return false;
  for (uint64_t i = 0; i < source.count; ++i) {
    const vimo_zu_schema_SwitchGroup_t& from = source.data[i];
    SwitchGroup& to = block_.switch_groups.data[i];
    to.idx = static_cast<uint32_t>(i);
    if (!write_names(to.names, switch_group_stores_[i], block_manager_)) return false;
    // Elements carry reference lists of their own, so each level is checked and allocated
    // separately from the same block manager.
    if (!well_formed(from.elements) || !allocate_list(to.elements, from.elements.count, block_manager_)) return false;
    for (uint64_t e = 0; e < from.elements.count; ++e) {
      const vimo_zu_schema_SwitchGroupElement_t& element = from.elements.data[e];
      SwitchGroupElement& out = to.elements.data[e];
      // Element names are not assembled: `names` stays empty.
      vpm::v1::copy_language(out.language, element.language);
      out.idx = static_cast<uint32_t>(e);
      if (!convert_references(out.object_groups, element.object_groups, block_manager_) ||
          !convert_references(out.beds, element.beds, block_manager_))
        return false;
    }
  }
  return true;
}

bool BlockBuilder::write_extensions_(const vimo_zu_schema_Config_t& config, bool& changed) noexcept {
  const vimo::Vector<Extension>& source = config.data.extensions;
  if (!well_formed(source)) return false;
  // The well-known kinds outlive the build; a later one of a kind wins.
  uint64_t others = 0;
  for (uint64_t i = 0; i < source.count; ++i) {
    const Extension& extension = source.data[i];
    // Tags below Unknown index extensions_, so anything above it has to be refused before the
    // lookup.
    if (extension.tag > VIMO_ZU_USER_EXTENSION_Unknown) return false;
    if (extension.tag == VIMO_ZU_USER_EXTENSION_Unknown) {
      ++others;
    } else {
      // Two different records of one kind in one configuration replace each other in every build,
      // so such a configuration always sets the flag and is never skipped.
      RememberedExtension& slot = extensions_[extension.tag];
      // Compared as bytes: a difference in padding alone only costs the
      // next build its shortcut.
      if (!slot.present || std::memcmp(&slot.extension, &extension, sizeof(Extension)) != 0) changed = true;
      slot = {extension, true};
    }
  }
  // Counted after the slots were updated, so kinds that arrived just now are included. Two
  // remembered kinds and one unknown extension make a list of three.
  uint64_t present = 0;
  for (const RememberedExtension& slot : extensions_) present += slot.present ? 1 : 0;
  if (!allocate_list(block_.extensions, present + others, block_manager_)) return false;
  uint64_t n = 0;
  for (const RememberedExtension& slot : extensions_)
    if (slot.present) block_.extensions.data[n++] = slot.extension;
  for (uint64_t i = 0; i < source.count; ++i) {
    const Extension& extension = source.data[i];
    if (extension.tag != VIMO_ZU_USER_EXTENSION_Unknown) continue;
    Extension& out = block_.extensions.data[n++];
    // Copied field by field so that the configuration's payload pointer never enters the block; an
    // empty payload keeps the zeros of the record.
    out.tag = extension.tag;
    out.unknown.vendor = extension.unknown.vendor;
    out.unknown.vendor_category = extension.unknown.vendor_category;
    // The payload is copied into the block's memory, so that the block owns
    // everything it points to.
    const vimo::Vector<uint8_t>& payload = extension.unknown.payload;
    if (!well_formed(payload)) return false;
    if (payload.count != 0) {
      void* bytes = block_manager_.allocate(payload.count, 1);
      // Unlike a name's text, a payload that cannot be copied fails the build.
      if (bytes == nullptr) return false;
      std::memcpy(bytes, payload.data, payload.count);
      out.unknown.payload = {payload.count, static_cast<uint8_t*>(bytes)};
    }
  }
  return true;
}

bool BlockBuilder::set_profiles_(const vimo_zu_schema_Config_t& config) noexcept {
  for (uint64_t i = 0; i < block_.programs.count; ++i) {
    Program& program = block_.programs.data[i];
    if (program.idx >= config.data.programs.count) return false;
    // A programme's own profile wins over the codec's: with a codec profile of 7, a programme that
    // brings 9 gets 9 and one without gets 7.
    const vimo::Optional<uint32_t>& own = config.data.programs.data[program.idx].profile;
    program.profile = own.has_value() ? own.value : block_.codec.profile;
  }
  return true;
}

}  // namespace vimo::zu::user
