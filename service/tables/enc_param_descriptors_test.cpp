#include "service/tables/enc_param_descriptors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/tables/parameter_names.h"

TEST(EncParamDescriptors, ElevenEntriesInIdOrderKeyedByRenderParamNames) {
  std::vector<int32_t> ids;
  for (const auto& [id, descr] : encParamDescrTable) {
    ids.push_back(id);
    EXPECT_EQ(descr.getKeyName(), textOf(renderParamNames, id));
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_FALSE(encParamDescrTable.contains(3));
}

// The three values a new BedSettings starts from.
TEST(EncParamDescriptors, BedSettingsDefaults) {
  EXPECT_EQ(encParamDescrTable.find(0)->second.getValDefault(), "Keep All");
  EXPECT_EQ(encParamDescrTable.find(1)->second.getValDefault(), "to Height Fronts and Backs");
  EXPECT_EQ(encParamDescrTable.find(2)->second.getValNumberDefault(), 60.0);
}

TEST(EncParamDescriptors, JsonTextOfRowsByteForByte) {
  const std::pair<int32_t, std::string> cases[] = {
      {2, R"({ "KeyName" : "WideDmixFrontAmount" , "UsedByEncoder" : 5 , "UItype" : "panner" , )"
          R"("ParName" : "Wides to Front" , "ValType" : "number" , "ValDefault" : "60" , "ValMin" : 0 , )"
          R"("ValMax" : 100 , "ValNumberDefault" : 60 , "ParStep" : 1 , "ParUnit" : "%" , )"
          R"("ValMinLabel" : "Wide" , "ValMaxLabel" : "Front" , "ParamGroup" : 4 , )"
          R"("UsedByFileTypes" : [ "*" ]  , "UsedByLayouts" : [ 22 ]  , "ValItems" : [  ]  })"},
      {9, R"({ "KeyName" : "AutoGainLimiterMaxval" , "UsedByEncoder" : 1 , "UItype" : "slider" , )"
          R"("ParName" : "AutoGain Limiter Max dB" , "ValType" : "number" , "ValDefault" : "-0.3" , )"
          R"("ValMin" : -3 , "ValMax" : 0 , "ValNumberDefault" : -0.3 , "ParStep" : 0.1 , "ParUnit" : "dB" , )"
          R"("ValMinLabel" : "" , "ValMaxLabel" : "" , "ParamGroup" : 3 , "UsedByFileTypes" : [  ]  , )"
          R"("UsedByLayouts" : [ -1 ]  , "ValItems" : [  ]  })"},
      {0, R"({ "KeyName" : "Backs_Mode" , "UsedByEncoder" : 5 , "UItype" : "dropdown" , )"
          R"("ParName" : "Discard Channels" , "ValType" : "string" , "ValDefault" : "Keep All" , )"
          R"("ValMin" : 0 , "ValMax" : 2 , "ValNumberDefault" : 0 , "ParStep" : 1 , "ParUnit" : "" , )"
          R"("ValMinLabel" : "" , "ValMaxLabel" : "" , "ParamGroup" : 4 , "UsedByFileTypes" : [ "*" ]  , )"
          R"("UsedByLayouts" : [ 10 , 11 , 17 , 38 , 39 , 18 , 19 , 21 , 22 ]  , )"
          R"("ValItems" : [ "Keep All" , "Discard Backs" , "Discard Surrounds" ]  })"},
  };
  for (const auto& [id, json] : cases) {
    EXPECT_EQ(encParamDescrTable.find(id)->second.toJsonString(), json) << "id " << id;
  }
}

TEST(EncParamDescriptors, PresentationAndValueColumns) {
  struct Case {
    int32_t id;
    const char* parName;
    const char* uiType;
    const char* unit;
    int32_t group;
    int32_t encoder;
    size_t fileTypes;
    double min, max, step;
    size_t items;
    size_t layouts;
  };
  const Case cases[] = {
      {0, "Discard Channels", "dropdown", "", 4, 5, 1, 0, 2, 1, 3, 9},
      {1, "Top Mids to Heights", "dropdown", "", 4, 5, 1, 0, 2, 1, 2, 2},
      {2, "Wides to Front", "panner", "%", 4, 5, 1, 0, 100, 1, 0, 1},
      {4, "Downmix Gains", "dropdown", "", 2, 3, 0, 0, 2, 1, 2, 1},
      {5, "Lower Gain", "slider", "dB", 2, 1, 1, -12, 0, 1, 0, 24},
      {6, "Height Gain", "slider", "dB", 2, 1, 1, -24, 0, 1, 0, 19},
      {7, "Top Gain", "slider", "dB", 2, 1, 1, -24, 0, 1, 0, 6},
      {8, "AutoGain", "checkbox", "", 3, 1, 0, 0, 1, 1, 2, 1},
      {9, "AutoGain Limiter Max dB", "slider", "dB", 3, 1, 0, -3, 0, 0.1, 0, 1},
      {10, "AutoGain Release", "slider", "s", 3, 1, 0, 0, 10, 0.1, 0, 1},
      {11, "AutoGain Balance", "slider", "%", 3, 1, 0, 30, 70, 1, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto& d = encParamDescrTable.find(c.id)->second;
    EXPECT_EQ(d.getParName(), c.parName);
    EXPECT_EQ(d.getUItype(), c.uiType);
    EXPECT_EQ(d.getParUnit(), c.unit);
    EXPECT_EQ(d.getParamGroup(), c.group);
    EXPECT_EQ(d.getUsedByEncoder(), c.encoder);
    EXPECT_EQ(d.getUsedByFileTypes().size(), c.fileTypes);
    EXPECT_EQ(d.getValMin(), c.min);
    EXPECT_EQ(d.getValMax(), c.max);
    EXPECT_EQ(d.getParStep(), c.step);
    EXPECT_EQ(d.getValItems().size(), c.items);
    EXPECT_EQ(d.getUsedByLayouts().size(), c.layouts);
  }
  const auto& balance = encParamDescrTable.find(11)->second;
  EXPECT_EQ(balance.getValItems(), (std::vector<std::string>{"30", "40", "50", "60", "70"}));
  EXPECT_EQ(balance.getValDefault(), "50");
  EXPECT_EQ(balance.getValNumberDefault(), 50.0);
  EXPECT_EQ(encParamDescrTable.find(7)->second.getUsedByLayouts(),
            (std::vector<LayoutId>{layoutVimo10_0, layoutVimo10_1, layoutVimo11_0, layoutVimo11_1, layoutVimo13_0Ext,
                                   layoutVimo13_1Ext}));
}
