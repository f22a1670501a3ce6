#include "service/tables/object_param_descriptors.h"

#include "service/tables/parameter_names.h"

using io::swagger::server::model::Enc_param_descr;

namespace {

struct ObjectParamRow {
  int32_t id;
  const char* parName;
  const char* uiType;
  const char* valType;
  double valMin;
  double valMax;
  double valNumberDefault;
  const char* parUnit;
  int32_t paramGroup;
};

constexpr ObjectParamRow kRows[] = {
    {2, "X", "knob", "float", -100, 100, 0, "", 5},
    {3, "Y", "knob", "float", -100, 100, 100, "", 5},
    {4, "Z", "knob", "float", 0, 100, 0, "", 5},
    {5, "Spread", "knob", "float", 0, 100, 0, "", 3},
    {8, "Snap", "checkbox", "bool", 0, 1, 0, "", 3},
    {9, "Gain", "knob", "float", -60, 20, 0, "dB", 2},
    {10, "LFE Send", "knob", "float", -60, 20, 0, "dB", 2},
    {11, "language code", "label", "number", 0, 0, 0, "", 6},
    {12, "Static", "label", "bool", 0, 1, 0, "", 3},
    {13, "language", "label", "string", 0, 0, 0, "", 6},
};

const ObjectParamDescrMap& objectParamDescriptorsInstance() {
  static const ObjectParamDescrMap table = [] {
    ObjectParamDescrMap descriptors;
    for (const ObjectParamRow& row : kRows) {
      // No option list, no file types, not limited to layouts, step 1, numeric default.
      descriptors.emplace(row.id, Enc_param_descr(textOf(objectParamNames, row.id), row.parName, row.valType,
                                                  row.parUnit, {}, "", row.valMin, row.valMax, row.valNumberDefault, 1,
                                                  0, row.uiType, row.paramGroup, {}, {layoutEvery}, "", ""));
    }
    return descriptors;
  }();
  return table;
}

}  // namespace

constinit const StaticTable<ObjectParamDescrMap> objectParamDescriptors{&objectParamDescriptorsInstance};

std::vector<Enc_param_descr> getObjectParamDescriptors() {
  std::vector<Enc_param_descr> list;
  list.reserve(objectParamDescriptors.size());
  for (const auto& [id, descriptor] : objectParamDescriptors) list.push_back(descriptor);
  return list;
}

namespace {
[[maybe_unused]] const bool objectParamDescriptorsBuiltAtStartUp = (objectParamDescriptors.get(), true);
}  // namespace
