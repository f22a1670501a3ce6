#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "service/json/json_tree.h"
#include "service/model/bed_settings.h"
#include "service/model/group_edit.h"
#include "service/model/group_settings.h"
#include "service/model/object_info.h"
#include "service/model/source_element_info.h"

using namespace io::swagger::server::model;

TEST(BedSettings, NewBedTakesItsFirstDefaultsFromTheDescriptors) {
  const BedSettings b;
  EXPECT_EQ(b.getBacks_Mode(), "Keep All");
  EXPECT_EQ(b.getTopMidDmixMode(), "to Height Fronts and Backs");
  EXPECT_EQ(b.getWideDmixFrontAmount(), 60.0);
  EXPECT_EQ(b.getDownmixGains(), "Custom");
  EXPECT_EQ(b.toJsonString(),
            "{\"Backs_Mode\":\"Keep All\",\"TopMidDmixMode\":\"to Height Fronts and Backs\","
            "\"WideDmixFrontAmount\":\"60\",\"RenderingLayout\":\"0\",\"DmixGainL\":\"0\",\"DmixGainH\":\"0\","
            "\"DmixGainT\":\"0\",\"AutoGainOn\":\"off\",\"AutoGainLimiterMaxval\":\"-1\",\"AutoGainRelease\":\"1\","
            "\"AutoGainDistribution\":\"50\",\"DownmixGains\":\"Custom\",\"DmixScanProgress\":\"-1\"}\n");
}

TEST(BedSettings, ReadingDefaults) {
  BedSettings b;
  b.setAutoGainOn(true);
  // One member makes it a bed body; every other member takes its default.
  b.fromJsonString(R"({"RenderingLayout":"0"})");
  EXPECT_EQ(b.getBacks_Mode(), "");
  EXPECT_EQ(b.getTopMidDmixMode(), "");
  EXPECT_EQ(b.getWideDmixFrontAmount(), 0.0);
  EXPECT_EQ(b.getDownmixGains(), "Standard");
  EXPECT_FALSE(b.getAutoGainOn());
  EXPECT_EQ(b.getAutoGainLimiterMaxval(), -1.0);
  EXPECT_EQ(b.getAutoGainDistribution(), 50.0);
  EXPECT_EQ(b.getDmixScanProgress(), -1.0f);
}

// The backs mode and the top routing are read with their texts, from a body,
// a setter or the descriptors' defaults; an empty backs mode names none, and
// the texts are written back as they came.
TEST(BedSettings, BacksModeAndTopRoutingAreReadWithTheirTexts) {
  const BedSettings fresh;
  EXPECT_EQ(fresh.backsMode(), backsModeKeepAll);
  EXPECT_EQ(fresh.topRouting(), topMidDmixToHeights);
  struct Case {
    const char* backs;
    std::optional<backs_mode> mode;
    const char* top;
    top_mid_dmix_mode routing;
  };
  const Case cases[] = {
      {"Discard Backs", backsModeDiscardBacks, "to Center Top", topMidDmixToCenterTop},
      {"downmix", backsModeDownmix, "to Height Fronts and Backs", topMidDmixToHeights},
      {"Discard Surrounds", backsModeDiscardSurrounds, "to center top", topMidDmixToHeights},
      {"Keep All", backsModeKeepAll, "", topMidDmixToHeights},
      {"discard backs", backsModeKeepAll, "x", topMidDmixToHeights},
      {"", std::nullopt, "to Center Top", topMidDmixToCenterTop},
  };
  for (const Case& c : cases) {
    BedSettings read;
    read.fromJsonString(std::string(R"({"Backs_Mode":")") + c.backs + R"(","TopMidDmixMode":")" + c.top + R"("})");
    BedSettings set;
    set.setBacks_Mode(c.backs);
    set.setTopMidDmixMode(c.top);
    for (const BedSettings* b : {&read, &set}) {
      EXPECT_EQ(b->backsMode(), c.mode) << c.backs;
      EXPECT_EQ(b->topRouting(), c.routing) << c.top;
      EXPECT_EQ(b->getBacks_Mode(), c.backs);
      EXPECT_EQ(b->getTopMidDmixMode(), c.top);
    }
  }
}

TEST(BedSettings, FlagAndScanProgressConversions) {
  struct Case {
    const char* json;
    bool autoGain;
    float progress;
  };
  const Case cases[] = {{R"({"AutoGainOn":"on","DmixScanProgress":"42"})", true, 42.0f},
                        {R"({"AutoGainOn":"On","DmixScanProgress":"0.5"})", false, -1.0f},
                        {R"({"AutoGainOn":"true","DmixScanProgress":7})", false, 7.0f},
                        {R"({"AutoGainOn":1})", false, -1.0f}};
  for (const auto& c : cases) {
    BedSettings b;
    b.fromJsonString(c.json);
    EXPECT_EQ(b.getAutoGainOn(), c.autoGain) << c.json;
    EXPECT_EQ(b.getDmixScanProgress(), c.progress) << c.json;
  }
  BedSettings half;
  half.setDmixScanProgress(0.5f);
  BedSettings back;
  back.fromJsonString(half.toJsonString());
  EXPECT_EQ(back.getDmixScanProgress(), -1.0f);
}

TEST(BedSettings, RoundTrip) {
  BedSettings b;
  b.setBacks_Mode("Discard Backs");
  b.setWideDmixFrontAmount(33.3);
  b.setRenderingLayout(layout9_1_6);
  b.setDmixGainL(-3.5);
  b.setDmixGainH(-0.1);
  b.setAutoGainOn(true);
  b.setAutoGainLimiterMaxval(-0.3);
  b.setDownmixGains("Standard");
  b.setDmixScanProgress(100);
  BedSettings back;
  back.fromJsonString(b.toJsonString());
  EXPECT_EQ(back.toJsonString(), b.toJsonString());
  EXPECT_EQ(back.getDmixGainH(), -0.1);
}

TEST(BedSettings, DescriptorCopiesInIdOrder) {
  const auto descriptors = BedSettings::getParamDescriptors();
  ASSERT_EQ(descriptors.size(), 11u);
  EXPECT_EQ(descriptors.front().getKeyName(), "Backs_Mode");
  EXPECT_EQ(descriptors.back().getKeyName(), "AutoGainDistribution");
}

TEST(ObjectInfo, DefaultsDifferBetweenConstructionAndReading) {
  Object_info o;
  EXPECT_EQ(o.getObjY(), 100.0);
  EXPECT_EQ(o.getObjLFE(), -144.0);
  o.fromJsonString("{}");
  EXPECT_EQ(o.getObjY(), 100.0);
  EXPECT_EQ(o.getObjLFE(), 0.0);
}

TEST(ObjectInfo, DescriptorCopiesInIdOrder) {
  const auto descriptors = Object_info::getParamDescriptors();
  ASSERT_EQ(descriptors.size(), 10u);
  auto again = Object_info::getParamDescriptors();
  again.front().setKeyName("changed");  // a copy: the table stays as it was
  EXPECT_EQ(Object_info::getParamDescriptors().front().getKeyName(), descriptors.front().getKeyName());
}

TEST(ObjectInfo, SnapReadsOnlyTheWordOn) {
  struct Case {
    const char* value;
    int snap;
  };
  const Case cases[] = {{"\"on\"", 1}, {"1", 0}, {"\"1\"", 0}, {"true", 0}, {"\"off\"", 0}};
  for (const auto& c : cases) {
    Object_info o;
    o.fromJsonString(std::string("{\"ObjSnap\":") + c.value + "}");
    EXPECT_EQ(o.getObjSnap(), c.snap) << c.value;
  }
}

TEST(ObjectInfo, RoundTripWithAwkwardNames) {
  Object_info o;
  o.setName("Voice \"A\" / \\ \xC3\xA9");
  o.setObjID(12);
  o.setObjectType("dialog");
  o.setObjX(-33.25);
  o.setObjZ(0.1);
  o.setObjSpreadY(5);
  o.setObjSnap(1);
  o.setObjGain(-6);
  o.setObjLFE(-144);
  o.setObjectLanguage(3);
  o.setObjectLanguageString("deu");
  Object_info back;
  back.fromJsonString(o.toJsonString());
  EXPECT_EQ(back.toJsonString(), o.toJsonString());
  EXPECT_EQ(back.getName(), o.getName());
  EXPECT_EQ(back.getObjSnap(), 1);
  EXPECT_THROW(back.fromJsonString("{\"Name\":\"x\",}"), json_tree::parse_error);
  EXPECT_EQ(back.getName(), o.getName());
}

TEST(SourceElementInfo, SettingsShownOnlyForTheirType) {
  Source_element_info e;
  e.setElementID(5);
  e.setName("Main");
  e.setElementType("bed");
  auto bed = std::make_shared<BedSettings>();
  auto obj = std::make_shared<Object_info>();
  e.setBedSettings(bed);
  e.setObjectInfo(obj);
  const std::string bedText = e.toJsonString();
  EXPECT_NE(bedText.find("\"BedParams\" : " + bed->toJsonString() + " , \"Loudness\" : "), std::string::npos);
  EXPECT_EQ(bedText.find("ObjectParams"), std::string::npos);
  EXPECT_EQ(bedText.find("GroupElements"), std::string::npos);
  EXPECT_TRUE(
      bedText.starts_with("{ \"ElementID\" : 5 , \"Name\" : \"Main\" , \"ElementType\" : \"bed\" , "
                          "\"ElementPriority\" : 0 , \"ElementEnabled\" : 0 , \"MediaElementID\" : 0 , "
                          "\"FromContainerMedia\" : 0 , \"Belongs2Group\" : 0 , \"SelectedSwGroupElement\" : 0 , "
                          "\"PQ_TOC_File_ID\" : 0 , \"Layout\" : 0 , "));
  EXPECT_TRUE(bedText.ends_with(" , \"Status\" : 0 }"));

  e.setElementType("object");
  e.setGroupElements({7, 8});
  const std::string objText = e.toJsonString();
  EXPECT_NE(objText.find("\"GroupElements\" : [ 7 , 8 ]  , \"ObjectParams\" : " + obj->toJsonString()),
            std::string::npos);
  EXPECT_EQ(objText.find("BedParams"), std::string::npos);

  e.setObjectInfo(nullptr);
  EXPECT_EQ(e.toJsonString().find("ObjectParams"), std::string::npos);
}

TEST(GroupSettings, ReplacesMembersAndSelection) {
  GroupSettings g;
  g.setElements({1, 2, 3});
  g.setSelectedSwGroupElement(2);
  g.fromJsonString(R"({"Elements":[4,"5",6.7]})");
  EXPECT_EQ(g.getElements(), (std::vector<std::int32_t>{4, 5, 6}));
  EXPECT_EQ(g.getSelectedSwGroupElement(), 0);
  EXPECT_THROW(g.fromJsonString("{\"Elements\":[1,2}"), json_tree::parse_error);
  EXPECT_EQ(g.getElements().size(), 3u);
}

TEST(GroupEdit, RefillsAllThreeLists) {
  Group_edit e;
  e.setAdd({99});
  e.fromJsonString(R"({"add":[1,2],"remove":[3],"props":[{"groupId":4,"gain":-1.5},{"gain":2},"x"]})");
  EXPECT_EQ(e.getAdd(), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(e.getRemove(), (std::vector<std::int32_t>{3}));
  ASSERT_EQ(e.getProps().size(), 2u);
  EXPECT_EQ(e.getProps()[0].getGroupId(), 4);
  EXPECT_EQ(e.getProps()[0].getGain(), -1.5);
  EXPECT_EQ(e.getProps()[1].getGroupId(), 0);
  e.fromJsonString("{}");
  EXPECT_TRUE(e.getAdd().empty());
  EXPECT_TRUE(e.getProps().empty());
}
