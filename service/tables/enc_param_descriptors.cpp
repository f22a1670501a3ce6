#include "service/tables/enc_param_descriptors.h"

#include <string>
#include <vector>

#include "service/tables/parameter_names.h"

using io::swagger::server::model::Enc_param_descr;

namespace {

using Texts = std::vector<std::string>;
using Layouts = std::vector<LayoutId>;

const Texts kAllFileTypes{"*"};
const Layouts kAnyLayout{layoutEvery};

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
                      "Keep All", 0, 2, 0, 1, 5, "dropdown", 4, kAllFileTypes,
                      {layoutSurround7_0, layoutSurround7_1, layoutVimo11_1Ext, layoutVimo11_0Ext, layoutVimo13_0Ext,
                       layoutVimo13_1Ext, layout7_1_2, layout7_1_6, layout9_1_6}));
    descriptors.emplace(4, descriptor(4, "Downmix Gains", "string", "", {"Standard", "Custom"}, "Standard", 0, 2, 0, 1,
                                      3, "dropdown", 2, {}, kAnyLayout));
    descriptors.emplace(
        5, descriptor(5, "Lower Gain", "number", "dB", {}, "0", -12, 0, 0, 1, 1, "slider", 2, kAllFileTypes,
                      {layoutQuad,        layout7_1_6,       layout9_1_6,       layout9_1_4,       layout9_1_2,
                       layout7_1_2,       layout5_1_2,       layout22_2,        layoutSurround5_1, layoutSurround5_0,
                       layoutSurround7_0, layoutSurround7_1, layoutVimo222,     layoutVimo8_0,     layoutVimo9_0,
                       layoutVimo9_1,     layoutVimo10_0,    layoutVimo10_1,    layoutVimo11_0,    layoutVimo11_0Ext,
                       layoutVimo11_1,    layoutVimo11_1Ext, layoutVimo13_0Ext, layoutVimo13_1Ext}));
    descriptors.emplace(
        6, descriptor(
               6, "Height Gain", "number", "dB", {}, "0", -24, 0, 0, 1, 1, "slider", 2, kAllFileTypes,
               {layout7_1_6, layout9_1_6, layout9_1_4, layout9_1_2, layout7_1_2, layout5_1_2, layout22_2, layoutVimo222,
                layoutVimo8_0, layoutVimo9_0, layoutVimo9_1, layoutVimo10_0, layoutVimo10_1, layoutVimo11_0,
                layoutVimo11_0Ext, layoutVimo11_1, layoutVimo11_1Ext, layoutVimo13_0Ext, layoutVimo13_1Ext}));
    descriptors.emplace(
        7, descriptor(
               7, "Top Gain", "number", "dB", {}, "0", -24, 0, 0, 1, 1, "slider", 2, kAllFileTypes,
               {layoutVimo10_0, layoutVimo10_1, layoutVimo11_0, layoutVimo11_1, layoutVimo13_0Ext, layoutVimo13_1Ext}));
    descriptors.emplace(2, descriptor(2, "Wides to Front", "number", "%", {}, "60", 0, 100, 60, 1, 5, "panner", 4,
                                      kAllFileTypes, {layout9_1_6}, "Wide", "Front"));
    descriptors.emplace(1, descriptor(1, "Top Mids to Heights", "string", "",
                                      {"to Height Fronts and Backs", "to Center Top"}, "to Height Fronts and Backs", 0,
                                      2, 0, 1, 5, "dropdown", 4, kAllFileTypes, {layout7_1_6, layout9_1_6}));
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
