#pragma once

// Which task class implements each alternative of task::Spec. A task type
// whose behaviour exists specialises BehaviourOf here (include its header
// below); every other type is Pending and refuses to run.
//
// Only the factory instantiates tasks, and it includes this header, so every
// specialisation is seen wherever a task type is built.

#include <cstddef>

#include "v3denc/task/audio/audio_tasks.h"
#include "v3denc/task/audio/decimate_task.h"
#include "v3denc/task/audio/input_tasks.h"
#include "v3denc/task/audio/level_tasks.h"
#include "v3denc/task/audio/lfe_decimate_task.h"
#include "v3denc/task/audio/mix_and_render_task.h"
#include "v3denc/task/audio/mix_tasks.h"
#include "v3denc/task/audio/stream_tasks.h"
#include "v3denc/task/awc/collate_tasks.h"
#include "v3denc/task/awc/compute_coefficients_task.h"
#include "v3denc/task/awc/detect_subblocks_task.h"
#include "v3denc/task/awc/ldc_tasks.h"
#include "v3denc/task/awc/pair_tasks.h"
#include "v3denc/task/awc/pcc_ldc_task.h"
#include "v3denc/task/awc/residual_tasks.h"
#include "v3denc/task/awc/scale_factor_tasks.h"
#include "v3denc/task/awc/serialize_task.h"
#include "v3denc/task/bit_rate_uvbr.h"
#include "v3denc/task/gains/gains_apply_task.h"
#include "v3denc/task/hp/hp_render_task.h"
#include "v3denc/task/pcc/pcc_task.h"
#include "v3denc/task/pcc/serialize_task.h"
#include "v3denc/task/poc/poc_tasks.h"
#include "v3denc/task/pre_processing/downmix_task.h"
#include "v3denc/task/pwc/analysis_tasks.h"
#include "v3denc/task/pwc/bwe_tasks.h"
#include "v3denc/task/pwc/coding_tasks.h"
#include "v3denc/task/pwc/ldc_tasks.h"
#include "v3denc/task/pwc/pca_task.h"
#include "v3denc/task/pwc/serialize_task.h"
#include "v3denc/task/sasc/downsample_task.h"
#include "v3denc/task/sasc/sasc_downmix_task.h"
#include "v3denc/task/sasc/sasc_tasks.h"
#include "v3denc/task/sasc/upsample_task.h"
#include "v3denc/task/spec.h"
#include "v3denc/task/task.h"
#include "v3denc/task/time_range_task.h"
#include "v3denc/task/transient/detection_tasks.h"
#include "v3denc/task/vc/vc_decode_task.h"
#include "v3denc/task/vc/vc_tasks.h"
#include "v3denc/task/vpm/blocker_task.h"
#include "v3denc/task/zu/access_unit_tasks.h"
#include "v3denc/task/zu/bed_tasks.h"
#include "v3denc/task/zu/config_tasks.h"
#include "v3denc/task/zu/extract_gps_task.h"
#include "v3denc/task/zu/rate_search_tasks.h"
#include "v3denc/task/zu/stream_config_task.h"

namespace vimo::v3denc::v1::task {

template <size_t I>
struct BehaviourOf {
  using type = std::conditional_t<has_state_of_v<I>, PendingStateful<I>, Pending<I>>;
};

// The task class of each row of the list; a class names its own index, which
// must be its row's.
template <class C, size_t I>
inline constexpr bool kIndexIs = C::kIndex == I;
#define VIMO_TASK_BEHAVIOUR(index, record, name, keeps_state, output, inputs, job, task_class, ...) \
  template <>                                                                                       \
  struct BehaviourOf<index> {                                                                       \
    using type = VIMO_TASK_UNPAREN task_class;                                                      \
    static_assert(kIndexIs<type, index>, "the class's kIndex is not its row's");                    \
  };
VIMO_TASK_TYPES(VIMO_TASK_BEHAVIOUR)
#undef VIMO_TASK_BEHAVIOUR

template <size_t I>
using TaskOf = Task<typename BehaviourOf<I>::type>;

// The task of a stage entry as the task of class C, null when it is of
// another type. The factory builds one class for each type index, so the
// index tells the class, without the walk of the type information a
// dynamic_cast makes in a task object whose memory is cold.
template <class C>
Task<C>* typed_task(Interface* task) {
  static_assert(std::is_same_v<typename BehaviourOf<C::kIndex>::type, C>, "C is not the class of its index");
  return task != nullptr && task->type_index() == C::kIndex ? static_cast<Task<C>*>(task) : nullptr;
}

// True for the alternatives whose behaviour is still pending.
template <size_t I>
inline constexpr bool kIsPending = std::is_same_v<typename BehaviourOf<I>::type, Pending<I>> ||
                                   std::is_same_v<typename BehaviourOf<I>::type, PendingStateful<I>>;

}  // namespace vimo::v3denc::v1::task
