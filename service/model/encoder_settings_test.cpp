/*
 * Pins the JSON text and the reading rules of four settings classes, and the typed values that the
 * Zu settings derive from their texts. New objects are compared with exact strings, so a changed
 * key order, default or spelling fails at once. Other tests read a body, or write one and read it
 * back, and compare the getters. The tables of cases print their input on failure, to show which
 * row broke.
 */
#include <gtest/gtest.h>

#include "service/json/json_tree.h"
#include "service/model/config_only_settings.h"
#include "service/model/enc_input_settings.h"
#include "service/model/enc_settings.h"
#include "service/model/enc_zu_settings.h"

#include <optional>
#include <utility>

using namespace io::swagger::server::model;

// Numbers and flags are quoted like texts, and the object ends in a newline. Frame rate and
// profile are absent.
TEST(EncSettings, NewObjectText) {
  EXPECT_EQ(Enc_settings().toJsonString(),
            "{\"Framesize\":\"0\",\"LPF\":\"-\",\"OutFileType\":\"multi channel WAV\",\"ChannelOrder\":\"ITU\","
            "\"PreRollActivate\":\"off\",\"PreRollTime\":\"0\",\"LdsMeasureOutp\":\"off\",\"DiscardTOC\":\"off\","
            "\"OutputMonoWavs\":\"off\",\"OutputMultiWav\":\"on\",\"OutputFlac\":\"off\"}\n");
}

// The two setters move fields off their defaults first, so the checks show that an empty object
// resets them and does not merge with the old values.
TEST(EncSettings, ReadingDefaults) {
  Enc_settings s;
  s.setOutFileType("FLAC");
  s.setOutputMultiWav(false);
  s.fromJsonString("{}");
  EXPECT_EQ(s.getOutFileType(), "multi channel WAV");
  EXPECT_EQ(s.getChannelOrder(), "ITU");
  EXPECT_EQ(s.getProfile(), "");  // construction gives "Music", reading ""
  EXPECT_TRUE(s.getOutputMultiWav());
  EXPECT_FALSE(s.getPreRollActivate());
}

TEST(EncSettings, LowPassIsWrittenAsWholeHertzOrDash) {
  struct Case {
    double lpf;
    const char* text;
    double readBack;
  };
  // The dash is no number and returns as 0, so -5 does not survive the trip; 48000.7 loses its
  // fraction.
  const Case cases[] = {{0, "-", 0}, {-5, "-", 0}, {48000.7, "48000", 48000}, {18000, "18000", 18000}};
  for (const auto& c : cases) {
    Enc_settings s;
    s.setLPF(c.lpf);
    const std::string text = s.toJsonString();
    // Key and quotes are part of the search, so the whole value must match: "48000.7" would not
    // pass for "48000".
    EXPECT_NE(text.find(std::string("\"LPF\":\"") + c.text + "\""), std::string::npos) << text;
    Enc_settings back;
    back.fromJsonString(text);
    EXPECT_EQ(back.getLPF(), c.readBack) << c.lpf;
  }
}

TEST(EncSettings, PreRollUnderstandsBothFlagForms) {
  struct Case {
    const char* json;
    bool expected;
  };
  // Rows cover the words on and off, the words true and false, and 1 and 0, some quoted and some
  // bare. "maybe" is none of these and gives false, as a missing key does.
  const Case cases[] = {{R"({"PreRollActivate":"on"})", true},
                        {R"({"PreRollActivate":"off"})", false},
                        {R"({"PreRollActivate":"true"})", true},
                        {R"({"PreRollActivate":true})", true},
                        {R"({"PreRollActivate":1})", true},
                        {R"({"PreRollActivate":"0"})", false},
                        {R"({"PreRollActivate":"false"})", false},
                        {R"({"PreRollActivate":"maybe"})", false},
                        {R"({})", false}};
  for (const auto& c : cases) {
    Enc_settings s;
    s.fromJsonString(c.json);
    EXPECT_EQ(s.getPreRollActivate(), c.expected) << c.json;
  }
}

// Each field set here gets a value unlike its reading default, so a key written under one name and
// read under another would show.
TEST(EncSettings, RoundTripLosesOnlyFrameRateAndProfile) {
  Enc_settings s;
  s.setFramesize(1024);
  s.setFramerate(25);
  s.setLPF(20000);
  s.setOutFileType("WAV+FLAC");
  s.setChannelOrder("Pro Tools");
  s.setPreRollActivate(true);
  s.setPreRollTime(2.5);
  s.setLdsMeasureOutp(true);
  s.setDiscardTOC(1);
  s.setOutputMonoWavs(true);
  s.setOutputMultiWav(false);
  s.setOutputFlac(true);
  Enc_settings back;
  back.fromJsonString(s.toJsonString());
  // Comparing the two texts covers all written fields at once. Frame rate and profile are in
  // neither text and need the getters below.
  EXPECT_EQ(back.toJsonString(), s.toJsonString());
  EXPECT_EQ(back.getFramerate(), 0);
  EXPECT_EQ(back.getProfile(), "");
  EXPECT_EQ(back.getPreRollTime(), 2.5);
  EXPECT_EQ(back.getDiscardTOC(), 1);
}

// UseFPSfromVideo and DiscardTOC are held as integers but written as "on" and "off", unlike the
// other integers, which appear as digits.
TEST(EncZuSettings, NewObjectText) {
  EXPECT_EQ(Enc_zu_settings().toJsonString(),
            "{\"DiscardTOC\":\"off\",\"OutFileType\":\"mp4a\",\"EncType\":\"Lossless\",\"EncQuality\":\"High\","
            "\"EncodingGroup\":\"0\",\"OptimizeElements\":\"0\",\"ScalableStream\":\"0\",\"EmbedBinaural\":\"0\","
            "\"InABR\":\"0\",\"UseFPSfromVideo\":\"on\"}\n");
}

// Frame size and rate start at 1000 and 24 but read as 0 when their keys are missing; the profile
// is "Music" either way.
TEST(EncZuSettings, ReadingDefaultsDifferFromConstruction) {
  Enc_zu_settings s;
  EXPECT_EQ(s.getFramesize(), 1000.0);
  EXPECT_EQ(s.getFramerate(), 24.0);
  s.fromJsonString(R"({"EncType":"Lossy","EncQuality":"Low","InABR":"1","EncodingGroup":2.5,"UseFPSfromVideo":1})");
  EXPECT_EQ(s.getFramesize(), 0.0);
  EXPECT_EQ(s.getFramerate(), 0.0);
  EXPECT_EQ(s.getProfile(), "Music");
  EXPECT_EQ(s.getEncType(), "Lossy");
  EXPECT_EQ(s.getEncQuality(), "Low");
  // The body gives this one as the quoted text "1", which still counts as an integer.
  EXPECT_EQ(s.getInABR(), 1);
  EXPECT_EQ(s.getEncodingGroup(), 0);    // 2.5 is no integer
  EXPECT_EQ(s.getUseFPSfromVideo(), 0);  // only "on" sets the flag
  const std::string text = s.toJsonString();
  EXPECT_EQ(text.find("Framesize"), std::string::npos);
  EXPECT_EQ(text.find("Framerate"), std::string::npos);
  EXPECT_EQ(text.find("Profile"), std::string::npos);
}

// The coding mode is read from its text exactly: a text that names no mode
// gives none, and the session falls back on its own default.
TEST(EncZuSettings, CodingModeOfTheEncTypeText) {
  // "Lossy" and "Perceptual" share one mode, so a mode cannot be turned back into the text it came
  // from.
  const std::pair<const char*, std::optional<zu_mode>> cases[] = {
      {"Lossless", zuModeLossless}, {"Transparent", zuModeTransparent},
      {"Lossy", zuModeLossy},       {"Perceptual", zuModeLossy},
      {"VCC", zuModeVcc},           {"lossy", std::nullopt},
      {"", std::nullopt},           {"Lossy ", std::nullopt},
  };
  for (const auto& [text, mode] : cases) {
    Enc_zu_settings s;
    s.setEncType(text);
    EXPECT_EQ(s.codingMode(), mode) << '"' << text << '"';
  }
  // Construction does not call setEncType, so this checks that the initialisers of the text and of
  // the mode agree.
  EXPECT_EQ(Enc_zu_settings().codingMode(), zuModeLossless);
}

TEST(EncZuSettings, QualityOfTheEncQualityText) {
  // "Custom" gives the same result as an unknown or empty text, so quality() alone cannot tell
  // them apart.
  const std::pair<const char*, enc_quality> cases[] = {
      {"Low", encQualityLow},     {"Medium", encQualityMedium}, {"High", encQualityHigh},
      {"high", encQualityCustom}, {"", encQualityCustom},       {"Custom", encQualityCustom},
  };
  for (const auto& [text, quality] : cases) {
    Enc_zu_settings s;
    s.setEncQuality(text);
    EXPECT_EQ(s.quality(), quality) << '"' << text << '"';
  }
  EXPECT_EQ(Enc_zu_settings().quality(), encQualityHigh);
}

// OutFileType is read by the short names the answers write, exactly, and "frag";
// the other names a request may give for a file type are no output type.
TEST(EncZuSettings, OutputFileTypeOfTheOutFileTypeText) {
  // "unknown" is a name of its own and gives fileTypeUnknown, which is a value and not the same as
  // none.
  const std::pair<const char*, std::optional<file_type>> cases[] = {
      {"mp4a", fileTypeM4a},        {"mp4", fileTypeMp4},         {"v3ds", fileTypeV3ds}, {"HLS", fileTypeFragmented},
      {"frag", fileTypeFragmented}, {"unknown", fileTypeUnknown}, {"m4a", std::nullopt},  {"MP4A", std::nullopt},
      {"hls", std::nullopt},        {"", std::nullopt},
  };
  for (const auto& [text, type] : cases) {
    Enc_zu_settings s;
    s.setOutFileType(text);
    EXPECT_EQ(s.outFileType(), type) << '"' << text << '"';
  }
  EXPECT_EQ(Enc_zu_settings().outFileType(), fileTypeM4a);
}

TEST(EncInputSettings, DefaultsAndKeyOrder) {
  EXPECT_EQ(Enc_input_settings().toJsonString(),
            "{\"RenderingLayout\":\"0\",\"OutFileType\":\"multi channel WAV\",\"ChannelOrder\":\"ITU\","
            "\"DiscardTOC\":\"off\",\"LdsMeasureOutp\":\"off\",\"OutputMonoWavs\":\"off\",\"OutputMultiWav\":\"on\","
            "\"OutputADMtype\":\"0\",\"OutputADM\":\"off\",\"ADMprofileAtmos\":\"off\"}\n");
  Enc_input_settings s;
  // Reading replaces the constructed "multi channel WAV" with an empty text, so the round trip
  // below also carries an empty OutFileType.
  s.fromJsonString("{}");
  EXPECT_EQ(s.getOutFileType(), "");  // unlike the earlier codec's settings
  s.setRenderingLayout(layoutVimo11_1Ext);
  s.setOutputADM(true);
  s.setADMprofileAtmos(true);
  s.setOutputADMtype(2);
  Enc_input_settings back;
  back.fromJsonString(s.toJsonString());
  EXPECT_EQ(back.toJsonString(), s.toJsonString());
}

TEST(ConfigOnlySettings, TrueFalseFlagsAndRoundTrip) {
  Config_only_settings c;
  // The quotes and the backslash check that the writer escapes them and the reader undoes it.
  c.setName("Stereo \"master\" \\ v2");
  c.setUserPreset(true);
  c.setEnc_type("Zu codec");
  c.setObjectMode(2);
  c.setADM_Program("Main");
  c.setRenderingLayout(layout7_1_6);
  // The layout appears as its number, 21 for layout7_1_6, and the flags as "true" and "false",
  // where the other three classes write "on" and "off".
  EXPECT_EQ(c.toJsonString(),
            "{\"Name\":\"Stereo \\\"master\\\" \\\\ v2\",\"UserPreset\":\"true\",\"Enc_type\":\"Zu codec\","
            "\"ObjectMode\":\"2\",\"ADM_Program\":\"Main\",\"RenderingLayout\":\"21\",\"MetaConfig\":\"false\"}\n");
  Config_only_settings back;
  back.fromJsonString(c.toJsonString());
  EXPECT_EQ(back.toJsonString(), c.toJsonString());

  struct Case {
    const char* value;
    bool expected;
  };
  // The values are raw JSON, so the inner quotes decide between a text and a bare word. Unlike the
  // pre-roll flag, these do not take "on", which reads as false.
  const Case flags[] = {{"\"1\"", true}, {"\"0\"", false}, {"\"true\"", true}, {"false", false}, {"\"on\"", false}};
  for (const auto& f : flags) {
    Config_only_settings s;
    s.fromJsonString(std::string("{\"UserPreset\":") + f.value + "}");
    EXPECT_EQ(s.getUserPreset(), f.expected) << f.value;
  }
}

// Covers a missing closing brace, an empty body and text after the object. Each object holds a
// value beforehand that must survive the throw. In the first and third case the body names another
// value for the same key, so a partial read would show.
TEST(EncoderSettings, MalformedBodiesChangeNothing) {
  Enc_zu_settings zu;
  zu.setEncType("Lossy");
  EXPECT_THROW(zu.fromJsonString("{\"EncType\":\"Transparent\""), json_tree::parse_error);
  EXPECT_EQ(zu.getEncType(), "Lossy");
  Enc_settings vc;
  vc.setLPF(18000);
  EXPECT_THROW(vc.fromJsonString(""), json_tree::parse_error);
  EXPECT_EQ(vc.getLPF(), 18000);
  Config_only_settings c;
  c.setName("keep");
  EXPECT_THROW(c.fromJsonString("{\"Name\":\"x\"} trailing"), json_tree::parse_error);
  EXPECT_EQ(c.getName(), "keep");
}
