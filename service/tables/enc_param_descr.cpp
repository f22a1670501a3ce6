/*
 * Fills a parameter description and writes it out as JSON text for the client. The constructor
 * stores its arguments unchecked, and the writer emits each of the 17 fields whether or not it is
 * empty.
 */
#include "service/tables/enc_param_descr.h"

#include "service/json/answer_text.h"

namespace io::swagger::server::model {

// The parameters come in another order than the members, while the initialisers follow the
// declaration order in the class. Four doubles stand side by side, minimum, maximum, number
// default and step, so a swapped pair compiles without complaint. Strings and lists are taken by
// value and moved into place.
Enc_param_descr::Enc_param_descr(std::string KeyName, std::string ParName, std::string ValType, std::string ParUnit,
                                 std::vector<std::string> ValItems, std::string ValDefault, double ValMin,
                                 double ValMax, double ValNumberDefault, double ParStep, std::int32_t UsedByEncoder,
                                 std::string UItype, std::int32_t ParamGroup, std::vector<std::string> UsedByFileTypes,
                                 std::vector<LayoutId> UsedByLayouts, std::string ValMinLabel, std::string ValMaxLabel)
    : KeyName_(std::move(KeyName)),
      UsedByEncoder_(UsedByEncoder),
      UItype_(std::move(UItype)),
      ParName_(std::move(ParName)),
      ParUnit_(std::move(ParUnit)),
      ParStep_(ParStep),
      ValType_(std::move(ValType)),
      ValItems_(std::move(ValItems)),
      ValDefault_(std::move(ValDefault)),
      ValMin_(ValMin),
      ValMinLabel_(std::move(ValMinLabel)),
      ValMax_(ValMax),
      ValMaxLabel_(std::move(ValMaxLabel)),
      ValNumberDefault_(ValNumberDefault),
      UsedByFileTypes_(std::move(UsedByFileTypes)),
      UsedByLayouts_(std::move(UsedByLayouts)),
      ParamGroup_(ParamGroup) {}

// The key names are part of what the client reads, so renaming a member must leave the quoted text
// alone. Layout ids are turned into plain numbers first, as they go out as an integer array.
std::string Enc_param_descr::toJsonString() const {
  return answer_text()
      .text("KeyName", KeyName_)
      .integer("UsedByEncoder", UsedByEncoder_)
      .text("UItype", UItype_)
      .text("ParName", ParName_)
      .text("ValType", ValType_)
      .text("ValDefault", ValDefault_)
      .number("ValMin", ValMin_)
      .number("ValMax", ValMax_)
      .number("ValNumberDefault", ValNumberDefault_)
      .number("ParStep", ParStep_)
      .text("ParUnit", ParUnit_)
      .text("ValMinLabel", ValMinLabel_)
      .text("ValMaxLabel", ValMaxLabel_)
      .integer("ParamGroup", ParamGroup_)
      .textArray("UsedByFileTypes", UsedByFileTypes_)
      .intArray("UsedByLayouts", layoutNumbers(UsedByLayouts_))
      .textArray("ValItems", ValItems_)
      .str();
}

}  // namespace io::swagger::server::model
