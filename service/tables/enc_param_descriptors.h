#pragma once

#include <cstdint>
#include <map>

#include "service/tables/enc_param_descr.h"
#include "service/tables/static_table.h"

// The descriptors of a bed's render parameters that the web client is served, keyed by
// the parameter's id in renderParamNames: 11 entries, ids 0 to 11 without 3
// ("RenderingLayout" has a name but no descriptor). Iterated in ascending id order.
using EncParamDescrMap = std::map<int32_t, io::swagger::server::model::Enc_param_descr>;
extern const StaticTable<EncParamDescrMap> encParamDescrTable;
