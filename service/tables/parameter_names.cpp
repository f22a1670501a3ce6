/*
 * Supplies two fixed number-to-name maps, one for render parameters and one for object parameters.
 * Each map is a function-local static behind a global table object, and an initialiser at the end
 * fetches both during start-up.
 */
#include "service/tables/parameter_names.h"

namespace {

const IdTextMap& renderParamNamesInstance() {
  static const IdTextMap table{
      {0, "Backs_Mode"},          {1, "TopMidDmixMode"},
      {2, "WideDmixFrontAmount"}, {3, "RenderingLayout"},
      {4, "DownmixGains"},        {5, "DmixGainL"},
      {6, "DmixGainH"},           {7, "DmixGainT"},
      {8, "AutoGainOn"},          {9, "AutoGainLimiterMaxval"},
      {10, "AutoGainRelease"},    {11, "AutoGainDistribution"},
  };
  return table;
}

const IdTextMap& objectParamNamesInstance() {
  static const IdTextMap table{
      {0, "Name"},
      {1, "ObjectType"},
      {2, "ObjX"},
      {3, "ObjY"},
      {4, "ObjZ"},
      {5, "ObjSpreadX"},
      {6, "ObjSpreadY"},
      {7, "ObjSpreadZ"},
      {8, "ObjSnap"},
      {9, "ObjGain"},
      {10, "ObjLFE"},
      {11, "ObjectLanguage"},
      {12, "ObjectIsStatic"},
      {13, "ObjectLanguageString"},
  };
  return table;
}

}  // namespace

// constinit demands constant initialisation, so both table objects are complete before a dynamic
// initialiser in any source file can use them.
constinit const StaticTable<IdTextMap> renderParamNames{&renderParamNamesInstance};
constinit const StaticTable<IdTextMap> objectParamNames{&objectParamNamesInstance};

namespace {
[[maybe_unused]] const bool parameterNamesBuiltAtStartUp = (renderParamNames.get(), objectParamNames.get(), true);
}  // namespace
