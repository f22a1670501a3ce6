#pragma once

#include <cstdint>
#include <map>

#include "service/tables/static_table.h"

// A pairing of seven channel ids with slots 0 to 6, and its inverse. Stored with the
// layout tables; no operation of the service reads them.
extern const StaticTable<std::map<int32_t, int32_t>> slotOfId;
extern const StaticTable<std::map<int32_t, int32_t>> idOfSlot;
