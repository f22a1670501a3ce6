/*
 * Fills the shared update queue block by block. configure binds the inputs and, when the shared
 * state has no store yet, sets the queue up from the document's configuration and pushes the
 * document's initial updates. append_jobs then pushes decoded bed updates and the block's written
 * updates under the store's mutex. Copies share the state, so elements named through one copy also
 * hold back decoded beds in another. configure has to come first, as append_jobs refuses to run
 * without a store, range and updates.
 */
#include "v3denc/task/vpm/blocker_task.h"

#include <algorithm>
#include <mutex>
#include <typeinfo>

#include "comp/vpm/block.h"
#include "core/std/debug_check.h"

namespace vimo::v3denc::v1::task::vpm {

// The kind is part of the key, so bed 1 and object 1 stay separate entries, while a repeated name
// leaves the set as it is.
void Blocker::elements_of(const vimo_vpm_v1_Update_t& update, std::set<Element>& out) {
  for (const auto& bed : update.beds) out.emplace(0u, bed.reference);
  for (const auto& object : update.objects) out.emplace(1u, object.reference);
  for (const auto& program : update.programs) out.emplace(2u, program.reference);
}

vimo_ReturnCode_t Blocker::configure(const Config& config, const PortSet& ports) {
  range_ = ports.bound<const time::Range>(DataType::TimeRange);
  updates_ = ports.bound<const v1::vpm::UpdateBlock>(DataType::VpmUpdates);
  if (range_ == nullptr || updates_ == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no time range or updates bound");
  decodes_.clear();
  for (void* item : ports.items(DataType::Any)) {
    const auto* any = static_cast<const AnyValue*>(item);
    // The Any port erases the type, so the typeid test has to come before the cast; other or empty
    // values are skipped without an error.
    if (any == nullptr || any->type == nullptr || *any->type != typeid(vc::Decode::MyOutput) || any->value == nullptr)
      continue;
    decodes_.push_back(static_cast<const vc::Decode::MyOutput*>(any->value));
  }
  config_ = config;
  if (state == nullptr) return VIMO_FAIL(VIMO_RC_ERROR, "no state");
  // Another stage's copy has already set the store up.
  if (state->store != nullptr) return VIMO_RC_OK;
  if (config_.store == nullptr || config_.vpm_block == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "no metadata store or block given");

  const vimo_vpm_v1_Block_t& document = *config_.vpm_block;
  std::lock_guard<std::mutex> guard(config_.store->mutex);
  vimo_vpm_v1_Config_t copy = document.config;
  // Decoded updates are stamped in samples, so a document without a time scale takes the sample
  // rate; the document itself stays unchanged.
  if (!decodes_.empty() && copy.update_time_scale == 0)
    copy.update_time_scale = static_cast<uint32_t>(config_.sample_rate);
  VIMO_RETURN_IF_ERROR(config_.store->queue.initialize(copy));
  state->store = config_.store;
  if (!document.updates.empty()) {
    const uint64_t last = document.updates.data[document.updates.count - 1].time;
    // The stop is exclusive: initial updates at 0 and 300 cover 0 to 301.
    const int64_t stop = std::max<int64_t>(static_cast<int64_t>(last) + 1, 0);
    VIMO_RETURN_IF_ERROR(config_.store->queue.push(document.updates.data, document.updates.count,
                                                   time::Range{0, stop, config_.sample_rate}));
    for (const auto& update : document.updates) elements_of(update, state->written);
  }
  return VIMO_RC_OK;
}

vimo_ReturnCode_t Blocker::append_jobs(std::vector<async::Job>&, const PortSet&) {
  if (state == nullptr || state->store == nullptr || range_ == nullptr || updates_ == nullptr)
    return VIMO_FAIL(VIMO_RC_ERROR, "not configured: no state, store, time range or updates");
  v1::vpm::UpdateContext& store = *state->store;
  const time::Range& block = *range_;

  if (!decodes_.empty()) {
    embedded_.clear();
    for (const auto* decode : decodes_) {
      const time::Range& r = decode->block.range;
      if (decode->bed_update == nullptr || r.start != block.start || r.stop != block.stop ||
          r.sample_rate != block.sample_rate)
        continue;
      if (state->written.count({0u, decode->bed_update->reference}) != 0) continue;
      embedded_.push_back(*decode->bed_update);
    }
    if (!embedded_.empty()) {
      vimo_vpm_v1_Update_t update{};
      // Update times are unsigned, so a block starting at -256 is stamped 0 instead of wrapping
      // round.
      update.time = static_cast<uint64_t>(std::max<int64_t>(block.start, 0));
      update.beds = {embedded_.size(), embedded_.data()};
      // This guard must end with its scope, because the same non-recursive mutex is locked again
      // below.
      std::lock_guard<std::mutex> guard(store.mutex);
      VIMO_RETURN_IF_ERROR(store.queue.push(&update, 1, block));
    }
  }

  block_updates_.clear();
  for (uint64_t i = 0; i < updates_->size(); ++i) {
    elements_of((*updates_)[i], state->written);
    block_updates_.push_back((*updates_)[i]);
  }
  std::lock_guard<std::mutex> guard(store.mutex);
  // Pushed even when the block has no updates, so that the queue's covered range still grows to
  // the block's end.
  return store.queue.push(block_updates_, block);
}

}  // namespace vimo::v3denc::v1::task::vpm
