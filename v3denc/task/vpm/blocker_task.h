#pragma once
// Feeds the metadata updates of each block into the encoder's shared store:
// the updates written with the audio, and the bed updates that VimoCodec
// decoders found in coded input. An element the written updates have named
// once keeps priority over decoded updates for the rest of the encode.
//
// The work happens in the append step itself (no job); the Any output carries
// nothing and only orders the tasks that must run after the store is fed.

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "comp/base/time/range.h"
#include "comp/vpm/update.h"
#include "v3denc/core/async/job.h"
#include "v3denc/core/vpm/update_queue.h"
#include "v3denc/task/ports.h"
#include "v3denc/task/spec_generic.h"
#include "v3denc/task/vc/vc_decode_task.h"
#include "v3denc/task/vpm/update_context.h"

namespace vimo::v3denc::v1 {
// What an output that carries no data names.
struct None {};
}  // namespace vimo::v3denc::v1

namespace vimo::v3denc::v1::task::vpm {

class Blocker {
 public:
  static constexpr size_t kIndex = 112;
  using Config = SpecAlternative<kIndex>;

  // An element of the metadata: kind (0 bed, 1 object, 2 programme) and id.
  using Element = std::pair<uint32_t, uint32_t>;

  // Shared by every stage's copy.
  struct State {
    v1::vpm::UpdateContext* store = nullptr;
    std::set<Element> written;  // elements the written updates have named so far
  };
  std::shared_ptr<State> state;

  void* output() { return &any_; }
  vimo_ReturnCode_t configure(const Config& config, const PortSet& ports);
  vimo_ReturnCode_t append_jobs(std::vector<async::Job>& jobs, const PortSet& ports);

  // Every element an update names.
  static void elements_of(const vimo_vpm_v1_Update_t& update, std::set<Element>& out);

 private:
  Config config_;
  const time::Range* range_ = nullptr;
  const v1::vpm::UpdateBlock* updates_ = nullptr;
  std::vector<const vc::Decode::MyOutput*> decodes_;
  std::vector<vimo_vpm_v1_BedUpdate_t> embedded_;  // collected for the block
  std::vector<vimo_vpm_v1_Update_t> block_updates_;
  None none_;
  AnyValue any_ = AnyValue::of(none_);
};

}  // namespace vimo::v3denc::v1::task::vpm
