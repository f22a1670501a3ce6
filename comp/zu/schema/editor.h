#pragma once
// The way to change one block's configuration in place: the configuration,
// the memory its arrays grow from, and where new audio streams come from.
// Whoever owns the configuration (the planner, a managed configuration)
// makes one; the edits themselves live with the tools that make them.

#include <cstdint>
#include <functional>
#include <optional>

#include "comp/base/zu/schema_types.h"
#include "core/std/memory_handle.h"

namespace vimo::zu::schema {

struct Editor {
  vimo_zu_schema_Config_t* config = nullptr;
  memory::Manager manager;
  // A stream index no element of the encode uses yet, for a channel an
  // edit appends; none when no more can be handed out.
  std::function<std::optional<uint64_t>()> new_stream;
};

// Element i of the extension list, growing the list to i + 1 entries (new
// ones zero) and keeping the header count in step; null when the list
// cannot grow.
vimo_zu_user_Extension_t* extension_at(vimo_zu_schema_Config_t& config, uint64_t i, const memory::Manager& manager);

}  // namespace vimo::zu::schema
