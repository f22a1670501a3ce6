#pragma once
// One controller per element of a configuration, in element order, driven
// together through the steps of a unit. Every step walks the controllers in
// order and stops at the first failure, which it returns.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "comp/zu/decoder/packet_reader.h"
#include "comp/zu/decoder/pdu/framework.h"

namespace vimo::zu::decoder::pdu {

// Embedded Zu tracks nest at most this deep.
inline constexpr uint32_t kMaxNesting = 4;

class ControllerSet {
 public:
  ControllerSet() = default;
  ControllerSet(const ControllerSet&) = delete;
  ControllerSet& operator=(const ControllerSet&) = delete;
  ~ControllerSet() { clear(); }

  // Destroys every controller and binds the set to `manager`.
  vimo_ReturnCode_t initialize(memory::Manager manager);
  // One controller per element through make_controller, each built with the
  // context; 1 for a missing controller, else the first failing build.
  vimo_ReturnCode_t rebuild(std::span<const Element> elements, const UnitContext& ctx);
  // False when the counts differ or a controller no longer fits its element.
  bool configure(std::span<const Element> elements, const UnitInfo& info, const AssetTable* assets) const;
  // Every element checked against its controller, then its PDU read and run.
  vimo_ReturnCode_t bind_processors(std::span<const Element> elements, const bitstream::Span& payload,
                                    const UnitContext& ctx);
  vimo_ReturnCode_t for_each_process(AssetStore& store, const UnitContext& ctx);
  vimo_ReturnCode_t for_each_update(const UnitContext& ctx);
  vimo_ReturnCode_t for_each_finish(const UnitContext& ctx);
  // Destroys every controller, last first.
  void clear();

  uint64_t size() const { return controllers_.size(); }
  Controller* at(uint64_t i) const { return i < controllers_.size() ? controllers_[i].get() : nullptr; }

 private:
  memory::Manager manager_ = memory::Manager::heap();
  std::vector<UniquePtr<Controller>> controllers_;
};

// The elements of a unit list: each header's record and its PDU position.
// Empty for a kind above 7.
std::optional<std::vector<Element>> convert_element_descriptions(const UnitList& units);

// The number of streams the elements declare: the end of the last one's range.
uint64_t stream_count_of(std::span<const Element> elements);

// Plans a unit: rebuilds `set` for the elements, claims their streams in a
// fresh store (with the context's configuration: adds and finalises the
// variants of its beds and object groups) and marks every claimed stream as
// needed. The store's streams
// tell which elements the decoding set must run.
vimo_ReturnCode_t assemble_unit_assets(ControllerSet& set, std::span<const Element> elements, const UnitContext& ctx,
                                       AssetStore& store);

}  // namespace vimo::zu::decoder::pdu
