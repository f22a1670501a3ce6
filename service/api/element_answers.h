#pragma once

#include "service/model/source_element_info.h"

class enc_source;
class enc_source_element;

namespace io::swagger::server::api {

// An element or group as source listings (the source answer, the update
// poll) show it. Its fields are copied under the source's element lock, so a
// concurrent request's change is seen whole or not at all.
model::Source_element_info listedElementOf(enc_source_element& element, bool group);

}  // namespace io::swagger::server::api
