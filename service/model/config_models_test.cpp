#include <memory>

#include <gtest/gtest.h>

#include "service/json/json_tree.h"
#include "service/model/conf_group_settings.h"
#include "service/model/conf_settings.h"
#include "service/model/config_group_info.h"
#include "service/model/config_id_lists.h"
#include "service/model/loudness_standard.h"

using namespace io::swagger::server::model;

TEST(ConfGroupSettings, NewObjectText) {
  EXPECT_EQ(
      Conf_group_settings().toJsonString(),
      "{\"LdsStandard\":\"VES Streaming\",\"LdsMaxILmode\":\"Off\",\"LdsTargetRange\":\"0\",\"LdsNormAlbum\":\"off\","
      "\"LdsMeasureOutp\":\"off\",\"VimomaticSetting\":\"\",\"VimomaticStrength\":\"12\",\"VimomaticPreset\":"
      "\"Medium\","
      "\"HeadphoneSetting\":\"\",\"HeadphoneSettingConfig\":\"\",\"HeadphonePreset\":\"\",\"HeadphoneLFElevel\":\"0\","
      "\"ABRSegmentTime_s\":\"3\",\"ABROutFormat\":\"HLS\",\"ABROutZip\":\"on\",\"MP4forceSR\":\"on\","
      "\"Framesize\":\"1000\",\"Framerate\":\"24\",\"Profile\":\"Music\",\"UseFPSfromVideo\":\"on\","
      "\"DownmixGains\":\"From Source\",\"DmixGainL\":\"0\",\"DmixGainH\":\"0\",\"DmixGainT\":\"0\","
      "\"RenderLayoutMode\":\"From Source\",\"RenderingLayout\":\"17\"}\n");
}

TEST(ConfGroupSettings, SegmentTimeReading) {
  struct Case {
    const char* json;
    float seconds;
    int ms;
  };
  const Case cases[] = {{R"({"ABRSegmentTime_ms":2000,"ABRSegmentTime_s":9})", 2.0f, 2000},
                        {R"({"ABRSegmentTime_s":"6"})", 6.0f, 0},
                        {R"({})", 3.0f, 0},
                        {R"({"ABRSegmentTime_ms":-5,"ABRSegmentTime_s":1.5})", 1.5f, -5}};
  for (const auto& c : cases) {
    Conf_group_settings s;
    s.fromJsonString(c.json);
    EXPECT_EQ(s.getABRSegmentTime_s(), c.seconds) << c.json;
    EXPECT_EQ(s.getABRSegmentTime_ms(), c.ms) << c.json;
  }
}

TEST(ConfGroupSettings, LoudnessModeNames) {
  struct Case {
    const char* text;
    int mode;
    const char* written;
  };
  const Case cases[] = {{"Album (from TOC)", 2, "Album"},
                        {"on", 1, "Track"},
                        {"off", 0, "Off"},
                        {"Track", 1, "Track"},
                        {"ON", 0, "Off"},
                        {"Loud", 0, "Off"}};
  for (const auto& c : cases) {
    Conf_group_settings s;
    s.fromJsonString(std::string("{\"LdsMaxILmode\":\"") + c.text + "\"}");
    EXPECT_EQ(maxILModeNumber(s.getLdsMaxILmode()), c.mode) << c.text;
    EXPECT_NE(s.toJsonString().find(std::string("\"LdsMaxILmode\":\"") + c.written + "\""), std::string::npos);
  }
  Conf_group_settings out;
  out.setLdsMaxILmode(max_il_mode{7});
  EXPECT_NE(out.toJsonString().find("\"LdsMaxILmode\":\"\""), std::string::npos);
}

TEST(ConfGroupSettings, FrameRateTexts) {
  struct Case {
    double rate;
    const char* text;
  };
  const Case cases[] = {{23.976, "23.976"}, {29.97, "29.97"}, {23.98, "23.976"}, {30, "30"},
                        {24.5, "24"},       {59.94, "59"},    {25.0, "25"}};
  for (const auto& c : cases) {
    Conf_group_settings s;
    s.setFramerate(c.rate);
    EXPECT_NE(s.toJsonString().find(std::string("\"Framerate\":\"") + c.text + "\""), std::string::npos) << c.rate;
  }
  Conf_group_settings r;
  r.fromJsonString(R"({"Framerate":"23.976"})");
  EXPECT_EQ(r.getFramerate(), 23.976);
}

TEST(ConfGroupSettings, HeadphoneSettingSpellingsAndOtherDefaults) {
  Conf_group_settings s;
  s.setHeadphoneSetting("Custom");
  s.setVimomaticPreset("Large");
  s.fromJsonString("{}");
  EXPECT_EQ(s.getHeadphoneSetting(), "Custom");  // neither key: kept
  EXPECT_EQ(s.getVimomaticPreset(), "");
  EXPECT_EQ(s.getLdsStandard(), "");
  EXPECT_EQ(s.getFramesize(), 0.0);
  EXPECT_EQ(s.getRenderingLayout(), layoutUnset);
  EXPECT_EQ(s.getDownmixGains(), "From Source");
  s.fromJsonString(R"({"HeadphoneSetting":"A","HeadphoneSettingConfig":"B"})");
  EXPECT_EQ(s.getHeadphoneSetting(), "B");
  s.fromJsonString(R"({"HeadphoneSetting":"A"})");
  EXPECT_EQ(s.getHeadphoneSetting(), "A");
  s.fromJsonString(R"({"RenderingLayout":"4.7"})");
  EXPECT_EQ(s.getRenderingLayout(), layoutQuad);
  s.fromJsonString(R"({"RenderingLayout":1e300})");
  EXPECT_EQ(s.getRenderingLayout(), LayoutId{2147483647});
}

TEST(ConfGroupSettings, RenderLayoutModeAndCopies) {
  Conf_group_settings s;
  EXPECT_FALSE(s.isRenderLayoutModeCustom());
  s.setRenderLayoutMode("Custom");
  EXPECT_TRUE(s.isRenderLayoutModeCustom());
  s.setRenderLayoutMode("custom");
  EXPECT_FALSE(s.isRenderLayoutModeCustom());
  s.setLdsStandard("Mine \"x\"");
  s.setLdsMaxILmode(maxILModeAlbum);
  s.setDmixGainT(-4.5);
  Conf_group_settings copy(s);
  EXPECT_EQ(copy.toJsonString(), s.toJsonString());
  const Conf_group_settings& same = copy;
  copy = same;  // assigning an object to itself keeps it
  EXPECT_EQ(copy.toJsonString(), s.toJsonString());
  Conf_group_settings back;
  back.fromJsonString(s.toJsonString());
  EXPECT_EQ(back.toJsonString(), s.toJsonString());
}

TEST(LoudnessStandards, BuiltInList) {
  const LoudnessStandardsList list;
  EXPECT_EQ(list.getSelectedID(), 0);
  ASSERT_EQ(list.getList().size(), 16u);
  for (std::size_t i = 0; i < list.getList().size(); ++i) EXPECT_EQ(list.getList()[i].getId(), static_cast<int>(i));
  EXPECT_EQ(list.getList()[0].toJsonString(),
            "{\"Id\":\"0\",\"Name\":\"EBU R128\",\"MaxIntegrated\":\"-23\",\"MinIntegrated\":\"-144\","
            "\"MaxIntegratedDialog\":\"0\",\"MaxShortTerm\":\"0\",\"MaxTruePeak\":\"-1\"}\n");
  LoudnessStandardsList three;
  three.setList({list.getList()[0], list.getList()[1], list.getList()[2]});
  three.setSelectedID(2);
  EXPECT_EQ(three.toJsonString(), "{ \"SelectedID\" : 2 , \"List\" : [ " + list.getList()[0].toJsonString() + " , " +
                                      list.getList()[1].toJsonString() + " , " + list.getList()[2].toJsonString() +
                                      " ]  }");
}

TEST(ConfSettings, EmptyConfigIsFourteenCharacters) {
  const std::string text = Conf_settings().toJsonString();
  EXPECT_EQ(text, "{  \"\" :  \"\"  }");
  EXPECT_EQ(text.size(), 14u);
}

TEST(ConfSettings, WritesPresentBlocksInOrder) {
  Conf_settings c;
  c.setEnc_INP(std::make_shared<Enc_input_settings>());
  c.setEnc_ZU(std::make_shared<Enc_zu_settings>());
  c.setConfig(std::make_shared<Config_only_settings>());
  c.setEnc_HP(std::make_shared<Enc_hp_settings>());
  c.setEnc_VC(std::make_shared<Enc_settings>());
  EXPECT_EQ(c.toJsonString(), "{ \"Config\" : " + Config_only_settings().toJsonString() +
                                  " , \"Enc_VC\" : " + Enc_settings().toJsonString() +
                                  " , \"Enc_ZU\" : " + Enc_zu_settings().toJsonString() +
                                  " , \"Enc_HP\" : " + Enc_hp_settings().toJsonString() +
                                  " , \"Enc_INP\" : " + Enc_input_settings().toJsonString() + " ,  \"\" :  \"\"  }");
}

TEST(ConfSettings, WrittenConfigReadsBackWhole) {
  Conf_settings c;
  auto common = std::make_shared<Config_only_settings>();
  common->setName("Atmos \"master\" \\ \xC3\xA9t\xC3\xA9");
  common->setUserPreset(true);
  c.setConfig(common);
  auto zu = std::make_shared<Enc_zu_settings>();
  zu->setEncType("Lossy");
  zu->setInABR(1);
  c.setEnc_ZU(zu);
  auto hp = std::make_shared<Enc_hp_settings>();
  hp->setRoomPreset(3);
  c.setEnc_HP(hp);

  Conf_settings back;
  back.fromJsonString(c.toJsonString());
  ASSERT_TRUE(back.getConfig());
  ASSERT_TRUE(back.getEnc_ZU());
  ASSERT_TRUE(back.getEnc_HP());
  EXPECT_FALSE(back.getEnc_VC());
  EXPECT_FALSE(back.getEnc_INP());
  EXPECT_EQ(back.getConfig()->getName(), common->getName());
  EXPECT_EQ(back.toJsonString(), c.toJsonString());
}

TEST(ConfSettings, OnlyObjectMembersReplaceBlocks) {
  Conf_settings c;
  auto oldZu = std::make_shared<Enc_zu_settings>();
  oldZu->setEncType("Lossy");
  auto hp = std::make_shared<Enc_hp_settings>();
  c.setEnc_ZU(oldZu);
  c.setEnc_HP(hp);
  c.fromJsonString(R"({"Enc_ZU":{},"Enc_HP":"{\"HeadSize\":\"2\"}","Config":{"Name":"A"},"Other":{}})");
  ASSERT_TRUE(c.getEnc_ZU());
  EXPECT_NE(c.getEnc_ZU(), oldZu);                     // a new block...
  EXPECT_EQ(c.getEnc_ZU()->getEncType(), "Lossless");  // ...read from an empty object
  EXPECT_EQ(oldZu->getEncType(), "Lossy");             // the shared old one is untouched
  EXPECT_EQ(c.getEnc_HP(), hp);                        // a text is no object
  ASSERT_TRUE(c.getConfig());
  EXPECT_EQ(c.getConfig()->getName(), "A");
  EXPECT_FALSE(c.getEnc_VC());
}

TEST(ConfSettings, MalformedTextChangesNothing) {
  Conf_settings c;
  auto zu = std::make_shared<Enc_zu_settings>();
  c.setEnc_ZU(zu);
  EXPECT_THROW(c.fromJsonString(R"({"Config":{"Name":"A"},"Enc_ZU":{)"), json_tree::parse_error);
  EXPECT_EQ(c.getEnc_ZU(), zu);
  EXPECT_FALSE(c.getConfig());
  // A block that the strict block reader refuses (bytes that are no UTF-8) installs no block at all.
  EXPECT_THROW(c.fromJsonString("{\"Config\":{\"Name\":\"A\"},\"Enc_VC\":{\"Profile\":\"\xFF\"}}"),
               json_tree::parse_error);
  EXPECT_FALSE(c.getConfig());
}

TEST(ConfigGroupInfo, EmbedsCompactSettings) {
  ConfigGroup_info g;
  g.setId(3);
  g.setName("Group \"1\"");
  g.setConfigIDs({4, 5});
  EXPECT_EQ(g.toJsonString(), "{ \"Name\" : \"Group \\\"1\\\"\" , \"Id\" : 3 , \"Settings\" : " +
                                  Conf_group_settings().toJsonString() + " , \"configIDs\" : [ 4 , 5 ]  }");
  ConfigGroup_info copy(g);
  Conf_group_settings settings;
  settings.setProfile("Speech");
  g.setSettings(settings);
  EXPECT_EQ(copy.getSettings().getProfile(), "Music");
}

TEST(ConfigIdLists, BothUseTheConfigIdsKey) {
  Configs_obj c;
  EXPECT_EQ(c.toJsonString(), "{ \"configIDs\" : [  ]  }");
  c.setConfigIDs({1, -2});
  EXPECT_EQ(c.toJsonString(), "{ \"configIDs\" : [ 1 , -2 ]  }");
  ConfigsGroups_obj g;
  g.setConfigIDs({7});
  EXPECT_EQ(g.toJsonString(), "{ \"configIDs\" : [ 7 ]  }");
}
