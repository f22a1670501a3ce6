#include "comp/codec/vq_learner.h"

namespace vimo::vq::multi {

std::unique_ptr<Learner> make_gvm_old_fast(uint64_t) { return nullptr; }

}  // namespace vimo::vq::multi
