#include "service/tables/object_param_descriptors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/tables/parameter_names.h"

TEST(ObjectParamDescriptors, TenDescriptorsInIdOrder) {
  const auto list = getObjectParamDescriptors();
  ASSERT_EQ(list.size(), 10u);
  std::vector<int32_t> ids;
  for (const auto& [id, d] : objectParamDescriptors) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<int32_t>{2, 3, 4, 5, 8, 9, 10, 11, 12, 13}));
  std::vector<std::string> parNames;
  for (std::size_t i = 0; i < list.size(); ++i) {
    parNames.push_back(list[i].getParName());
    EXPECT_EQ(list[i].getKeyName(), textOf(objectParamNames, ids[i]));
    EXPECT_EQ(list[i].getUsedByEncoder(), 0);
    EXPECT_EQ(list[i].getParStep(), 1.0);
    EXPECT_EQ(list[i].getValDefault(), "");
    EXPECT_EQ(list[i].getValMinLabel(), "");
    EXPECT_EQ(list[i].getValMaxLabel(), "");
    EXPECT_TRUE(list[i].getUsedByFileTypes().empty());
    EXPECT_TRUE(list[i].getValItems().empty());
    EXPECT_EQ(list[i].getUsedByLayouts(), std::vector<LayoutId>{LayoutId{-1}});
  }
  EXPECT_EQ(parNames, (std::vector<std::string>{"X", "Y", "Z", "Spread", "Snap", "Gain", "LFE Send", "language code",
                                                "Static", "language"}));
}

TEST(ObjectParamDescriptors, RangesAndDefaults) {
  struct Case {
    int32_t id;
    const char* key;
    const char* uiType;
    const char* valType;
    double min, max, numberDefault;
    const char* unit;
    int32_t group;
  };
  const Case cases[] = {
      {2, "ObjX", "knob", "float", -100, 100, 0, "", 5},
      {3, "ObjY", "knob", "float", -100, 100, 100, "", 5},
      {4, "ObjZ", "knob", "float", 0, 100, 0, "", 5},
      {8, "ObjSnap", "checkbox", "bool", 0, 1, 0, "", 3},
      {9, "ObjGain", "knob", "float", -60, 20, 0, "dB", 2},
      {10, "ObjLFE", "knob", "float", -60, 20, 0, "dB", 2},
      {11, "ObjectLanguage", "label", "number", 0, 0, 0, "", 6},
      {12, "ObjectIsStatic", "label", "bool", 0, 1, 0, "", 3},
      {13, "ObjectLanguageString", "label", "string", 0, 0, 0, "", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const auto& d = objectParamDescriptors.find(c.id)->second;
    EXPECT_EQ(d.getKeyName(), c.key);
    EXPECT_EQ(d.getUItype(), c.uiType);
    EXPECT_EQ(d.getValType(), c.valType);
    EXPECT_EQ(d.getValMin(), c.min);
    EXPECT_EQ(d.getValMax(), c.max);
    EXPECT_EQ(d.getValNumberDefault(), c.numberDefault);
    EXPECT_EQ(d.getParUnit(), c.unit);
    EXPECT_EQ(d.getParamGroup(), c.group);
  }
}

TEST(ObjectParamDescriptors, JsonTextOfOneDescriptor) {
  EXPECT_EQ(objectParamDescriptors.find(9)->second.toJsonString(),
            R"({ "KeyName" : "ObjGain" , "UsedByEncoder" : 0 , "UItype" : "knob" , "ParName" : "Gain" , )"
            R"("ValType" : "float" , "ValDefault" : "" , "ValMin" : -60 , "ValMax" : 20 , "ValNumberDefault" : 0 , )"
            R"("ParStep" : 1 , "ParUnit" : "dB" , "ValMinLabel" : "" , "ValMaxLabel" : "" , "ParamGroup" : 2 , )"
            R"("UsedByFileTypes" : [  ]  , "UsedByLayouts" : [ -1 ]  , "ValItems" : [  ]  })");
}

TEST(ObjectParamDescriptors, ListsAreIndependentCopies) {
  auto first = getObjectParamDescriptors();
  first[0].setParName("changed");
  auto second = getObjectParamDescriptors();
  EXPECT_EQ(second[0].getParName(), "X");
  EXPECT_EQ(objectParamDescriptors.find(2)->second.getParName(), "X");
}
