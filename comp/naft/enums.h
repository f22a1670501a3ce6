#pragma once
// Describers of the engine-wide enumerations that sit below the component
// libraries: the user block's quality level and block-size id, and the
// return code. The describers of the other enumerations live beside their
// records.

#include "comp/base/zu/user_types.h"
#include "comp/naft/describe.h"
#include "core/std/return_code.h"

namespace vimo::naft {

Result describe_QualityLevel(Scope& scope, const vimo_zu_user_QualityLevel_t* value, const PrintOptions& options);
Result describe_BlockSizeId(Scope& scope, const vimo_zu_user_BlockSizeId_t* value, const PrintOptions& options);
// "str" is the return code's text, "Unknown return code" for a number without one.
Result describe_ReturnCode(Scope& scope, const vimo_ReturnCode_t* value, const PrintOptions& options);
Result describe_optional_ReturnCode(Scope& scope, const vimo::Optional<vimo_ReturnCode_t>* value,
                                    const PrintOptions& options);

}  // namespace vimo::naft
