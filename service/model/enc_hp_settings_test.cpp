#include "service/model/enc_hp_settings.h"

#include <gtest/gtest.h>

#include "service/json/json_tree.h"

using namespace io::swagger::server::model;

TEST(EncHpSettings, NewObjectText) {
  EXPECT_EQ(
      Enc_hp_settings().toJsonString(),
      "{\"HeadSize\":\"1\",\"RoomSize\":\"0.284000009\",\"SpeakerDistance\":\"0.938000023\",\"ReverbLevel\":\"-10\","
      "\"EarlyRevLevel\":\"-12\",\"ReverbDamping\":\"0.625\",\"HeadphoneLFElevel\":\"-3\",\"RoomPreset\":\"Home "
      "Cinema\","
      "\"PerformancePreset\":\"0\",\"HP_OutputMultiWav\":\"on\",\"HP_OutputFlac\":\"off\"}\n");
}

TEST(EncHpSettings, PresetsSetTheRoomCustomKeepsIt) {
  struct Case {
    int preset;
    float room, distance, reverb, early, damping;
  };
  const Case cases[] = {{0, 0.284f, 0.938f, -10, -12, 0.625f}, {1, 0.631f, 0.978f, -16, -10, 0.725f},
                        {2, 0.157f, 0.721f, 0, -10, 0.825f},   {3, 1.0f, 0.802f, -17, -11, 0.5f},
                        {4, 0.9f, 0.1f, -1, -2, 0.3f},         {-1, 0.9f, 0.1f, -1, -2, 0.3f}};
  for (const auto& c : cases) {
    Enc_hp_settings s;
    s.setRoomSize(0.9f);
    s.setSpeakerDistance(0.1f);
    s.setReverbLevel(-1);
    s.setEarlyRevLevel(-2);
    s.setReverbDamping(0.3f);
    s.setRoomPreset(c.preset);
    EXPECT_EQ(s.getRoomPreset(), c.preset);
    EXPECT_EQ(s.getRoomSize(), c.room) << c.preset;
    EXPECT_EQ(s.getSpeakerDistance(), c.distance) << c.preset;
    EXPECT_EQ(s.getReverbLevel(), c.reverb) << c.preset;
    EXPECT_EQ(s.getEarlyRevLevel(), c.early) << c.preset;
    EXPECT_EQ(s.getReverbDamping(), c.damping) << c.preset;
  }
}

TEST(EncHpSettings, ReadingThePresetName) {
  struct Case {
    const char* json;
    int preset;
    float room;
    bool written;
  };
  const Case cases[] = {
      {R"({"RoomSize":"0.9"})", 0, 0.284f, true},  // absent: Home Cinema applied
      {R"({"RoomSize":"0.9","RoomPreset":"Custom"})", 4, 0.9f, true},
      {R"({"RoomSize":"0.9","RoomPreset":"Lounge"})", 2, 0.157f, true},
      {R"({"RoomSize":"0.9","RoomPreset":"Garage"})", -1, 0.9f, false},
      {R"({"RoomSize":"0.9","RoomPreset":"home cinema"})", -1, 0.9f, false},  // case matters
  };
  for (const auto& c : cases) {
    Enc_hp_settings s;
    s.fromJsonString(c.json);
    EXPECT_EQ(s.getRoomPreset(), c.preset) << c.json;
    EXPECT_EQ(s.getRoomSize(), c.room) << c.json;
    EXPECT_EQ(s.toJsonString().find("RoomPreset") != std::string::npos, c.written) << c.json;
  }
  Enc_hp_settings d;
  d.fromJsonString("{}");
  EXPECT_EQ(d.getHeadSize(), 1.0f);
  EXPECT_EQ(d.getHeadphoneLFElevel(), -3.0f);
  EXPECT_TRUE(d.getHP_OutputMultiWav());
}

TEST(EncHpSettings, CustomRoomRoundTripsExactly) {
  Enc_hp_settings s;
  s.setRoomSize(0.123456789f);
  s.setReverbLevel(-7.5f);
  s.setRoomPreset(4);
  s.setHeadSize(1.1f);
  s.setPerformancePreset(2);
  s.setHP_OutputFlac(true);
  Enc_hp_settings back;
  back.fromJsonString(s.toJsonString());
  EXPECT_EQ(back.toJsonString(), s.toJsonString());
  EXPECT_EQ(back.getRoomSize(), 0.123456789f);
  EXPECT_EQ(back.getHeadSize(), 1.1f);
  EXPECT_THROW(back.fromJsonString("{\"HeadSize\":\"2\""), json_tree::parse_error);
  EXPECT_EQ(back.getHeadSize(), 1.1f);
}
