#pragma once
// vimo::zu::user::BlockBuilder turns a stream configuration into the user
// block. It is stateful across the configurations of one stream, because a
// configuration does not carry everything every time: names travel as text
// parts and are assembled per element and language, loudness levels are
// remembered while young (LoudnessMemory), and the four well-known extension
// kinds are remembered until a newer one of the same kind arrives.
//
// The block's lists and texts live in a block manager taken fresh from the
// block pool at every build; they stay valid until the next build, clear or
// reset. A caller that keeps the block longer copies it first.
//
// One builder is driven by one thread at a time.

#include <cstdint>

#include "comp/base/zu/schema_types.h"
#include "comp/base/zu/user_types.h"
#include "comp/zu/user/loudness_memory.h"
#include "core/std/dynamic_vector.h"
#include "core/std/memory_handle.h"
#include "core/std/memory_pool.h"
#include "core/std/return_code.h"

namespace vimo::zu::user {

class BlockBuilder {
 public:
  using LoudnessMemory = user::LoudnessMemory;

  // The text of one element's name in one language, assembled from parts.
  struct Entry {
    explicit Entry(const char (&language)[3]) noexcept;

    char lang[3];
    // On a heap manager of its own; ends with a NUL once written.
    vector::Dynamic<char> text;
    // Set once the last part of the text has arrived.
    bool complete = false;
    // Characters received since the first part.
    uint64_t position = 0;
  };

  // The names of one element, by language.
  struct Store {
    explicit Store(const memory::Manager& store_manager) noexcept : entries(store_manager) {}

    vector::Dynamic<Entry> entries;
  };

  BlockBuilder() noexcept = default;
  BlockBuilder(const BlockBuilder&) = delete;
  BlockBuilder& operator=(const BlockBuilder&) = delete;

  // Re-creates both pools on `manager`, then clears. VIMO_RC_ERROR when a
  // pool cannot be created. Called once before the first build.
  vimo_ReturnCode_t reset(const memory::Manager& manager) noexcept;

  // Forgets everything the stream accumulated: the block, the name stores,
  // the loudness memory and the remembered extensions. Always VIMO_RC_OK.
  vimo_ReturnCode_t clear() noexcept;

  // Builds the block from one configuration. VIMO_RC_ERROR on any failure;
  // the block is then incomplete and must not be used. Configurations of
  // one `config_id` (0: none) carry the same records but for the
  // stream-switch value, which no block holds: once a build of an id left
  // the remembered state as it found it, the next builds of that id keep
  // the block (and its memory) as it stands.
  vimo_ReturnCode_t build(const vimo_zu_schema_Config_t& config, uint64_t config_id = 0) noexcept;

  const Block& block() const noexcept { return block_; }

 private:
  struct RememberedExtension {
    Extension extension;
    bool present;
  };

  // `changed` is set when the stores end otherwise than they began.
  [[nodiscard]] bool merge_stores_(const vimo_zu_schema_Config_t& config, bool& changed) noexcept;
  void write_header_(const vimo_zu_schema_ConfigHeader_t& header) noexcept;
  [[nodiscard]] bool write_programs_(const vimo_zu_schema_Config_t& config) noexcept;
  bool write_beds_(const vimo_zu_schema_Config_t& config) noexcept;
  [[nodiscard]] bool write_object_groups_(const vimo_zu_schema_Config_t& config) noexcept;
  bool write_switch_groups_(const vimo_zu_schema_Config_t& config) noexcept;
  // `changed` is set when a remembered extension is new or another one.
  [[nodiscard]] bool write_extensions_(const vimo_zu_schema_Config_t& config, bool& changed) noexcept;
  bool set_profiles_(const vimo_zu_schema_Config_t& config) noexcept;

  memory::manager::pool::Pool block_pool_;
  memory::Manager block_manager_;
  memory::manager::pool::Pool store_pool_;
  memory::Manager store_manager_;
  vector::Dynamic<Store> program_stores_;
  vector::Dynamic<Store> bed_stores_;
  vector::Dynamic<Store> switch_group_stores_;
  vector::Dynamic<Store> object_group_stores_;
  LoudnessMemory loudness_memory_;
  RememberedExtension extensions_[4] = {};
  Block block_ = {};
  // The id whose last build changed nothing remembered; 0: none.
  uint64_t steady_config_id_ = 0;
};

}  // namespace vimo::zu::user
