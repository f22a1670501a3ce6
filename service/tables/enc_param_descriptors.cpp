#include "service/tables/enc_param_descriptors.h"

#include <string>
#include <vector>

#include "service/tables/parameter_names.h"

using io::swagger::server::model::Enc_param_descr;

namespace {

using Texts = std::vector<std::string>;
using Layouts = std::vector<int32_t>;

const Texts kAllFileTypes{"*"};
const Layouts kAnyLayout{-1};

// Each entry takes its key name from renderParamNames by id.
Enc_param_descr descriptor(int32_t id, std::string parName, std::string valType, std::string parUnit, Texts valItems,
                           std::string valDefault, double valMin, double valMax, double valNumberDefault,
                           double parStep, int32_t usedByEncoder, std::string uiType, int32_t paramGroup,
                           Texts usedByFileTypes, Layouts usedByLayouts, std::string valMinLabel = {},
                           std::string valMaxLabel = {}) {
  return Enc_param_descr(textOf(renderParamNames, id), std::move(parName), std::move(valType), std::move(parUnit),
                         std::move(valItems), std::move(valDefault), valMin, valMax, valNumberDefault, parStep,
                         usedByEncoder, std::move(uiType), paramGroup, std::move(usedByFileTypes),
                         std::move(usedByLayouts), std::move(valMinLabel), std::move(valMaxLabel));
}

const EncParamDescrMap& encParamDescrInstance() {
  static const EncParamDescrMap table = [] {
    EncParamDescrMap descriptors;
    descriptors.emplace(
        0, descriptor(0, "Discard Channels", "string", "", {"Keep All", "Discard Backs", "Discard Surrounds"},
                      "Keep All", 0, 2, 0, 1, 5, "dropdown", 4, kAllFileTypes, {10, 11, 17, 38, 39, 18, 19, 21, 22}));
    descriptors.emplace(4, descriptor(4, "Downmix Gains", "string", "", {"Standard", "Custom"}, "Standard", 0, 2, 0, 1,
                                      3, "dropdown", 2, {}, kAnyLayout));
    descriptors.emplace(
        5, descriptor(5, "Lower Gain", "number", "dB", {}, "0", -12, 0, 0, 1, 1, "slider", 2, kAllFileTypes,
                      {4, 21, 22, 23, 24, 19, 20, 34, 7, 6, 10, 11, 12, 13, 35, 14, 36, 15, 37, 38, 16, 17, 39, 18}));
    descriptors.emplace(
        6, descriptor(6, "Height Gain", "number", "dB", {}, "0", -24, 0, 0, 1, 1, "slider", 2, kAllFileTypes,
                      {21, 22, 23, 24, 19, 20, 34, 12, 13, 35, 14, 36, 15, 37, 38, 16, 17, 39, 18}));
    descriptors.emplace(7, descriptor(7, "Top Gain", "number", "dB", {}, "0", -24, 0, 0, 1, 1, "slider", 2,
                                      kAllFileTypes, {36, 15, 37, 16, 39, 18}));
    descriptors.emplace(2, descriptor(2, "Wides to Front", "number", "%", {}, "60", 0, 100, 60, 1, 5, "panner", 4,
                                      kAllFileTypes, {22}, "Wide", "Front"));
    descriptors.emplace(
        1, descriptor(1, "Top Mids to Heights", "string", "", {"to Height Fronts and Backs", "to Center Top"},
                      "to Height Fronts and Backs", 0, 2, 0, 1, 5, "dropdown", 4, kAllFileTypes, {21, 22}));
    descriptors.emplace(
        8, descriptor(8, "AutoGain", "bool", "", {"off", "on"}, "off", 0, 1, 0, 1, 1, "checkbox", 3, {}, kAnyLayout));
    descriptors.emplace(9, descriptor(9, "AutoGain Limiter Max dB", "number", "dB", {}, "-0.3", -3, 0, -0.3, 0.1, 1,
                                      "slider", 3, {}, kAnyLayout));
    descriptors.emplace(
        10, descriptor(10, "AutoGain Release", "number", "s", {}, "1", 0, 10, 1, 0.1, 1, "slider", 3, {}, kAnyLayout));
    descriptors.emplace(11, descriptor(11, "AutoGain Balance", "number", "%", {"30", "40", "50", "60", "70"}, "50", 30,
                                       70, 50, 1, 1, "slider", 3, {}, kAnyLayout));
    return descriptors;
  }();
  return table;
}

}  // namespace

constinit const StaticTable<EncParamDescrMap> encParamDescrTable{&encParamDescrInstance};

namespace {
[[maybe_unused]] const bool encParamDescriptorsBuiltAtStartUp = (encParamDescrTable.get(), true);
}  // namespace
