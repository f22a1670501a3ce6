#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "service/tables/enc_param_descr.h"
#include "service/tables/static_table.h"

// The descriptors of an object element's settings that the web client edits, keyed by
// the setting's id in objectParamNames: 10 entries (ids 2, 3, 4, 5, 8 .. 13).
using ObjectParamDescrMap = std::map<int32_t, io::swagger::server::model::Enc_param_descr>;
extern const StaticTable<ObjectParamDescrMap> objectParamDescriptors;

// A new list holding copies of all entries in ascending id order; the caller owns it.
std::vector<io::swagger::server::model::Enc_param_descr> getObjectParamDescriptors();
