#include "comp/naft/enums.h"

#include "comp/base/zu/block_size_id_name.h"

namespace vimo::naft {

namespace {

const char* quality_level_name(int32_t value) {
  switch (value) {
    case 0:
      return "Undefined";
    case 1:
      return "UltraLow";
    case 3:
      return "Low";
    case 7:
      return "Medium";
    case 11:
      return "High";
    case 15:
      return "Perfect";
    default:
      return "";
  }
}

}  // namespace

Result describe_QualityLevel(Scope& scope, const vimo_zu_user_QualityLevel_t* v, const PrintOptions&) {
  const auto value = static_cast<int32_t>(*v);
  describe_enum(scope, c_type_name({"vimo", "zu", "user"}, "QualityLevel"), value, quality_level_name(value));
  return kPrinted;
}

Result describe_BlockSizeId(Scope& scope, const vimo_zu_user_BlockSizeId_t* v, const PrintOptions&) {
  const auto value = static_cast<int32_t>(*v);
  describe_enum(scope, c_type_name({"vimo", "zu", "user"}, "BlockSizeId"), value,
                zu::user::block_size_id_name(static_cast<uint32_t>(value), ""));
  return kPrinted;
}

Result describe_ReturnCode(Scope& scope, const vimo_ReturnCode_t* v, const PrintOptions&) {
  const auto value = static_cast<int32_t>(*v);
  describe_enum(scope, c_type_name({"vimo"}, "ReturnCode"), value, return_code_text(static_cast<uint32_t>(value)));
  return kPrinted;
}

Result describe_optional_ReturnCode(Scope& scope, const vimo::Optional<vimo_ReturnCode_t>* v, const PrintOptions& o) {
  return describe_optional(scope, v, o, c_type_name({"vimo"}, "ReturnCode"), describe_ReturnCode);
}

}  // namespace vimo::naft
