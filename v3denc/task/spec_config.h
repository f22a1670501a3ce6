#pragma once

// Configuration records of the task types: one record per alternative of
// task::Spec, named after its task class. The fields are the settings a task's
// configure copies; task types whose settings belong to their coding step
// carry the fields their plan descriptions show and grow with that step.
// A task unit includes only the family header of its own record.

#include "v3denc/task/spec_base.h"
#include "v3denc/task/spec_coding.h"
#include "v3denc/task/spec_generic.h"
#include "v3denc/task/spec_hp.h"
#include "v3denc/task/spec_vc.h"
#include "v3denc/task/spec_zu.h"
