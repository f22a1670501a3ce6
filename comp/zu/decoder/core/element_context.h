#pragma once
// The working objects of the elements a plan picked, rebuilt when the plan
// changes and run for every access unit: a transformation stage for each
// picked channel bed (its variant's streams, brought to that variant's
// gains), an alignment stage for each picked ambisonics bed and object
// group, the set of streams the picked variants read, and the claimed
// streams nobody reads, which every unit frees in the pool.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "comp/base/zu/schema_types.h"
#include "comp/zu/decoder/pdu/asset_store.h"
#include "comp/zu/decoder/render/pipeline_data.h"
#include "comp/zu/decoder/stream_pool.h"
#include "comp/zu/decoder/transformation/stage.h"
#include "comp/zu/schema/element_streams.h"
#include "core/std/memory_handle.h"
#include "core/std/return_code.h"

namespace vimo::zu::decoder {

// An alignment stage and the element (bed or object group index) it serves.
// A transformation stage and the channel bed it serves.
struct BedStage {
  uint64_t element = 0;
  transformation::Stage stage;
};

struct ElementNode {
  uint64_t element = 0;
  std::unique_ptr<PipelineNode> data = std::make_unique<PipelineNode>();
};

// Connects the entry's stage to the streams of an ambisonics bed (only the
// channels of the mask, when one is given) or of an object group. 0, or 1
// when the set cannot grow or the stage refuses the streams.
vimo_ReturnCode_t connect_bed_streams(ElementNode& entry, StreamPool& pool,
                                      const vimo_zu_schema_BedConfigAmbisonics_t& bed, std::optional<uint32_t> mask,
                                      const memory::Manager& manager);
vimo_ReturnCode_t connect_group_streams(ElementNode& entry, StreamPool& pool, const vimo_zu_schema_ObjectGroup_t& group,
                                        const memory::Manager& manager);

class ElementContext {
 public:
  explicit ElementContext(memory::Manager manager) : manager_(std::move(manager)) { used_streams_.emplace(manager_); }

  // Marks the context for a rebuild and collects the streams of every
  // picked variant (beds first, then object groups). 0, or 1 when the set
  // cannot grow.
  vimo_ReturnCode_t reset(const AssetStore& store);
  // The unused claimed streams and one stage per picked channel bed,
  // ambisonics bed and object group. 1 on success, 0 when an element is
  // missing or a stage cannot connect.
  uint32_t rebuild(const AssetStore& store, const vimo_zu_schema_Config_t& config, StreamPool& pool);
  // Rebuilds when marked, frees the unused streams in the pool, scales the
  // streams of every bed stage and aligns those of every other stage in
  // place. 1 on success, else 0.
  uint32_t run(const AssetStore& store, const vimo_zu_schema_Config_t& config, StreamPool& pool);

  bool dirty() const { return dirty_; }
  const BitSet& used_streams() const { return *used_streams_; }
  const std::vector<uint64_t>& unused_streams() const { return unused_streams_; }
  const std::vector<BedStage>& bed_stages() const { return bed_stages_; }
  const std::vector<ElementNode>& ambisonics_nodes() const { return ambisonics_nodes_; }
  const std::vector<ElementNode>& group_nodes() const { return group_nodes_; }

 private:
  // Marks every stream of the picked variants of the rows; false when the
  // set cannot grow.
  bool collect_streams(std::span<const VariantRow> rows);

  memory::Manager manager_;
  bool dirty_ = true;
  std::optional<BitSet> used_streams_;
  std::vector<BedStage> bed_stages_;
  std::vector<ElementNode> ambisonics_nodes_;
  std::vector<ElementNode> group_nodes_;
  std::vector<uint64_t> unused_streams_;
};

// A render update as far as the in-place test reads it, with the element
// it targets.
struct Update {
  struct Target {
    uint8_t disabled = 0;
    bool channel_bed = false;
    uint32_t channel_mask = 0;
    uint64_t selected = 0;
    std::vector<uint32_t> layouts;
    uint32_t changes[2] = {0, 0};
    // Per channel entry, its two change values.
    std::vector<std::pair<uint32_t, uint32_t>> channel_changes;
  };
  uint8_t kind = 0;
  uint32_t extra = 0;
  uint32_t count = 0;
  const Target* target = nullptr;

  // Non-zero when the update applies to the running render configuration
  // without a new plan: kind 1 only when it changes a single enabled
  // channel bed, within the render mask, on its selected layout, with no
  // changes pending; any other kind answers by itself (0 no, above 1 yes).
  uint8_t applies_in_place(uint32_t render_mask) const;
};

}  // namespace vimo::zu::decoder
