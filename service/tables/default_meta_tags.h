#pragma once

#include <vector>

#include "service/tables/metatag.h"
#include "service/tables/static_table.h"

// The metadata tags every user starts with: 54 tags in a fixed order, every value
// empty. Users' own lists are copies; this list never changes.
extern const StaticTable<std::vector<io::swagger::server::model::Metatag>> defaultMetaTags;
