#pragma once
// Describers of the Zu stream description a track's "vzud" box carries:
// the stream parameters and the user block with its programmes.

#include "comp/naft/describe.h"
#include "comp/zu/synchro/vzud_box.h"

namespace vimo::naft {

Result describe_StreamInfo(Scope& scope, const vimo_zu_synchro_StreamInfo_t* value, const PrintOptions& options);
Result describe_synchro_Program(Scope& scope, const vimo_zu_synchro_Program_t* value, const PrintOptions& options);
Result describe_vector_synchro_Program(Scope& scope, const vimo::Vector<vimo_zu_synchro_Program_t>* value,
                                       const PrintOptions& options);
Result describe_synchro_Block(Scope& scope, const vimo_zu_synchro_Block_t* value, const PrintOptions& options);
Result describe_VzudBox(Scope& scope, const vimo_zu_mp4_VzudBox_t* value, const PrintOptions& options);

}  // namespace vimo::naft
