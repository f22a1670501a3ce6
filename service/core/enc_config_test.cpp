/*
 * Checks how a config's settings turn into a state entry and back. Most tests fill an enc_config,
 * pass it through entryOf, and then look at the entry, at a second config that reads it, or at the
 * first config itself, because writing normalises the object being written. Reading is also tried
 * on hand-built entries with extra, absent or broken parts. Expected defaults are mostly taken
 * from a freshly constructed config, so these checks follow the model's defaults.
 */
#include "service/core/enc_config.h"

#include "service/core/json_document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace service_core_enc_config_test {

// Writes a config's entry and reads it back through JSON text, as the state
// file does.
juce::var entryOf(enc_config& config) {
  // The Ptr keeps the object alive while the var shares it. The config is taken by non-const
  // reference because toJson normalises it; some tests call this for that effect alone and drop
  // the result.
  juce::DynamicObject::Ptr entry(new juce::DynamicObject());
  config.toJson(*entry);
  return parseJsonDocument(juce::JSON::toString(juce::var(entry.get())).toStdString());
}

// The argument must hold an object: getDynamicObject gives null for other values and is not
// checked here. Properties come in the order they were set or parsed, which the key order test
// relies on.
std::vector<std::string> keysOf(const juce::var& object) {
  std::vector<std::string> keys;
  for (const auto& property : object.getDynamicObject()->getProperties())
    keys.push_back(property.name.toString().toStdString());
  return keys;
}

TEST(EncConfig, ShortNamesOfEncoderTypes) {
  // The values 5, 7 and -1 lie outside the known types and show the fallback to the default code.
  const std::vector<std::pair<int, std::string>> cases{{0, "VCE"},  {1, "VZU"}, {2, "INP"}, {3, "VHP"},
                                                       {4, "Meta"}, {5, "VCE"}, {7, "VCE"}, {-1, "VCE"}};
  for (const auto& [type, name] : cases) EXPECT_EQ(encTypeShortName(encoder_type{type}), name) << type;
}

TEST(EncConfig, StartValues) {
  enc_config config(3, 42);
  EXPECT_EQ(config.conf_id, 3);
  EXPECT_EQ(config.usr_id, 42);
  EXPECT_TRUE(config.isPreset);
  EXPECT_EQ(config.enc_type, encTypeVimoCodec);
  EXPECT_EQ(config.objMode, 0);
  EXPECT_EQ(config.conf_name, "");
  EXPECT_TRUE(config.sessionIds.empty());
  EXPECT_EQ(config.vcSettings.getFramesize(), 1000.0);
  EXPECT_EQ(config.vcSettings.getFramerate(), 24.0);
  EXPECT_EQ(config.vcSettings.getProfile(), "Music");
}

TEST(EncConfig, PreRollIsWrittenOnTheFrameGrid) {
  // 500 ms is 24,000 samples, or 23.44 frames, rounded to 23: 23 * 1024 / 48 gives 490.67 ms. For
  // 1000 ms, 46.875 frames round to 47, which is 1002.67 ms.
  const double frames23 = 1472.0 / 3.0;  // 23 frames of 1,024 samples at 48 kHz, in ms
  const double frames47 = 3008.0 / 3.0;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* profile;
    double preRoll;
    double written;
  };
  // Times below 300 and NaN are replaced by 500 first, so they share the 23-frame result. 300
  // itself is accepted: 14,400 samples are 14.06 frames, written as 14. The profile is compared
  // with case, so "movie" is handled like any profile other than "Movie".
  for (const Case& c : std::vector<Case>{{"Music", 250.0, frames23},
                                         {"Music", 0.0, frames23},
                                         {"Music", 500.0, frames23},
                                         {"Music", 1000.0, frames47},
                                         {"Music", 300.0, 14 * 1024.0 / 48.0},  // rounds below 300
                                         {"Music", nan, frames23},
                                         {"", 1000.0, frames47},
                                         {"movie", 250.0, frames23}}) {
    enc_config config(1, 1);
    config.vcSettings.setProfile(c.profile);
    config.vcSettings.setPreRollTime(c.preRoll);
    config.vcSettings.setPreRollActivate(true);
    entryOf(config);
    // The frame time is computed in single precision, so both sides are narrowed to float before
    // they are compared.
    EXPECT_FLOAT_EQ(static_cast<float>(config.vcSettings.getPreRollTime()), static_cast<float>(c.written))
        << c.profile << " " << c.preRoll;
    EXPECT_TRUE(config.vcSettings.getPreRollActivate());
  }

  // A time far beyond any frame count still gives a finite time.
  enc_config huge(1, 1);
  // The sample count is capped at the largest 32-bit integer before the cast, which would
  // otherwise be undefined. That leaves 2,097,152 frames, about 4.5e7 ms, well above the bound
  // checked below.
  huge.vcSettings.setPreRollTime(1e300);
  entryOf(huge);
  EXPECT_TRUE(std::isfinite(huge.vcSettings.getPreRollTime()));
  EXPECT_GT(huge.vcSettings.getPreRollTime(), 1e6);
}

TEST(EncConfig, MovieProfileKeepsThePreRollTimeButSwitchesPreRollOff) {
  enc_config config(1, 1);
  config.enc_type = encTypeZu;  // every type normalises the earlier codec's block
  config.vcSettings.setProfile("Movie");
  config.vcSettings.setPreRollTime(250.0);
  config.vcSettings.setPreRollActivate(true);
  entryOf(config);
  // Under any other profile 250 would have become 490.67, so an unchanged value shows that the
  // grid step was skipped.
  EXPECT_EQ(config.vcSettings.getPreRollTime(), 250.0);
  EXPECT_FALSE(config.vcSettings.getPreRollActivate());
}

TEST(EncConfig, OutputLoudnessFlagFollowsTheBlockOfTheType) {
  struct Case {
    int type;
    bool vcFlag;
    bool inputFlag;
    int expected;
  };
  // In the first four rows the two flags differ, so taking the flag from the wrong block would
  // give the wrong result.
  for (const Case& c : std::vector<Case>{{0, true, false, 1},
                                         {0, false, true, 0},
                                         {2, false, true, 1},
                                         {2, true, false, 0},
                                         {1, true, true, 7},  // other types leave it
                                         {4, true, true, 7}}) {
    enc_config config(1, 1);
    config.enc_type = encoder_type{c.type};
    // Normalising writes only 0 or 1, so a 7 that survives proves the field was not touched.
    config.measureOutputLoudness = 7;
    config.vcSettings.setLdsMeasureOutp(c.vcFlag);
    config.inputSettings.setLdsMeasureOutp(c.inputFlag);
    entryOf(config);
    EXPECT_EQ(config.measureOutputLoudness, c.expected) << c.type;
  }
}

TEST(EncConfig, EntryKeysInOrderWithTheBlockOfTheType) {
  const std::vector<std::string> common{"usr_id", "conf_id", "conf_name", "enc_type", "isPreset", "objMode"};
  // An empty name stands for a type that writes no block, so the entry ends after the common keys.
  // Type 9 is unknown and falls back to the same block as type 0.
  const std::vector<std::pair<int, std::string>> blocks{{0, "VCpars"}, {1, "ZUpars"}, {2, "INPpars"},
                                                        {3, "HPpars"}, {4, ""},       {9, "VCpars"}};
  for (const auto& [type, block] : blocks) {
    enc_config config(1, 1);
    config.enc_type = encoder_type{type};
    std::vector<std::string> expected = common;
    if (!block.empty()) expected.push_back(block);
    const juce::var entry = entryOf(config);
    EXPECT_EQ(keysOf(entry), expected) << type;
    if (!block.empty()) {
      // The block is stored as a string holding JSON text, not as a nested object, and reading
      // expects it in that form.
      EXPECT_TRUE(entry[juce::Identifier(block)].isString()) << type;
    }
  }
}

TEST(EncConfig, RoundTripThroughTheEntry) {
  // A double could not carry this owner: so close to 2^63 its steps are 1,024 apart, and the value
  // would round up to 2^63.
  const std::int64_t owner = 0x7ffffffffffffff0LL;  // needs all 64 bits
  enc_config config(12, owner);
  // The quotes need escaping in JSON and the last two bytes are one UTF-8 character, so the name
  // tests both on the way out and back.
  config.setName("Zu \"main\" \xC3\xA9");
  config.enc_type = encTypeZu;
  config.isPreset = false;
  config.objMode = 2;
  config.zuSettings.setEncType("Lossy");
  config.zuSettings.setEncQuality("High");
  // Set away from its default on purpose: the value has to be lost, since the entry of this type
  // carries only its own block.
  config.vcSettings.setOutFileType("mono WAVs");

  const juce::var entry = entryOf(config);
  EXPECT_EQ(readJsonInt64(entry, "usr_id", 0), owner);

  // Id and owner go to the constructor because fromJson does not read them from the entry.
  enc_config back(12, owner);
  back.fromJson(entry);
  EXPECT_EQ(back.conf_name, config.conf_name);
  EXPECT_EQ(back.enc_type, encTypeZu);
  EXPECT_FALSE(back.isPreset);
  EXPECT_EQ(back.objMode, 2);
  EXPECT_EQ(back.zuSettings.getEncType(), "Lossy");
  EXPECT_EQ(back.zuSettings.getEncQuality(), "High");
  // Only the type's block is written: the earlier codec's block stays at its defaults.
  EXPECT_EQ(back.vcSettings.getOutFileType(), enc_config(1, 1).vcSettings.getOutFileType());
}

TEST(EncConfig, MetaConfigIsWrittenWithoutBlockAndReadsBackWithDefaults) {
  enc_config config(1, 5);
  config.enc_type = encTypeMeta;
  // These two values have no block to travel in, so the config read back must show the defaults
  // instead.
  config.hpSettings.setHeadSize(0.25f);
  config.inputSettings.setChannelOrder("SMPTE");
  const juce::var entry = entryOf(config);

  enc_config back(1, 5);
  back.fromJson(entry);
  const enc_config fresh(1, 5);
  EXPECT_EQ(back.enc_type, encTypeMeta);
  EXPECT_EQ(back.hpSettings.toJsonString(), fresh.hpSettings.toJsonString());
  EXPECT_EQ(back.inputSettings.toJsonString(), fresh.inputSettings.toJsonString());
  EXPECT_EQ(back.zuSettings.toJsonString(), fresh.zuSettings.toJsonString());
  EXPECT_EQ(back.vcSettings.toJsonString(), fresh.vcSettings.toJsonString());
}

// Every entry here carries the same three blocks and only the type changes, so a difference in
// what is read comes from the type alone. The zu and hp blocks are tied to their types, while the
// input block is read for all of them.
TEST(EncConfig, ReadsOnlyTheBlocksItsTypeAllows) {
  enc_config source(1, 1);
  source.hpSettings.setHeadSize(0.25f);
  source.inputSettings.setChannelOrder("SMPTE");
  source.zuSettings.setEncType("Lossless");
  const std::string hp = source.hpSettings.toJsonString();
  const std::string inp = source.inputSettings.toJsonString();
  const std::string zu = source.zuSettings.toJsonString();
  const enc_config fresh(1, 1);

  auto entry = [&](int type) {
    juce::DynamicObject::Ptr object(new juce::DynamicObject());
    object->setProperty("enc_type", type);
    object->setProperty("HPpars", jsonText(hp));
    object->setProperty("INPpars", jsonText(inp));
    object->setProperty("ZUpars", jsonText(zu));
    // The var takes its own reference, so the object outlives the local Ptr when the lambda
    // returns.
    return juce::var(object.get());
  };

  enc_config vc(1, 1);
  vc.fromJson(entry(0));
  // The entry holds 0.25 for the head size, but type 0 does not read that block, so the default
  // stays.
  EXPECT_EQ(vc.hpSettings.getHeadSize(), fresh.hpSettings.getHeadSize());
  EXPECT_EQ(vc.zuSettings.getEncType(), fresh.zuSettings.getEncType());
  EXPECT_EQ(vc.inputSettings.getChannelOrder(), "SMPTE");  // the input block is always read

  enc_config zuConfig(1, 1);
  zuConfig.fromJson(entry(1));
  EXPECT_EQ(zuConfig.zuSettings.getEncType(), "Lossless");
  EXPECT_EQ(zuConfig.inputSettings.getChannelOrder(), "SMPTE");
  EXPECT_EQ(zuConfig.hpSettings.getHeadSize(), fresh.hpSettings.getHeadSize());

  enc_config hpConfig(1, 1);
  hpConfig.fromJson(entry(3));
  EXPECT_EQ(hpConfig.hpSettings.getHeadSize(), 0.25f);
}

TEST(EncConfig, MissingKeysAndBrokenBlocks) {
  enc_config config(4, 9);
  config.setName("kept?");
  config.enc_type = encTypeHeadphone;
  config.objMode = 1;
  config.vcSettings.setOutFileType("custom");
  // Reading a block that is not JSON prints a notice; capturing it keeps the test output clean.
  testing::internal::CaptureStdout();
  juce::DynamicObject::Ptr object(new juce::DynamicObject());
  object->setProperty("VCpars", "{ not json");
  config.fromJson(juce::var(object.get()));
  testing::internal::GetCapturedStdout();

  // A missing key is not skipped: it overwrites the name, type, flag and mode with the reader's
  // fallback. Only the settings blocks keep their earlier values.
  EXPECT_EQ(config.conf_name, "");
  EXPECT_EQ(config.enc_type, encTypeVimoCodec);
  EXPECT_FALSE(config.isPreset);  // a missing flag reads as off
  EXPECT_EQ(config.objMode, 0);
  EXPECT_EQ(config.vcSettings.getOutFileType(), "custom");  // block kept as it was
  EXPECT_EQ(config.conf_id, 4);
  EXPECT_EQ(config.usr_id, 9);

  // An entry that is not an object reads as all defaults.
  enc_config other(1, 1);
  // A new config starts with isPreset true, so finding it false below shows that the fallbacks
  // were applied even though the entry is plain text.
  other.fromJson(juce::var("text"));
  EXPECT_EQ(other.enc_type, encTypeVimoCodec);
  EXPECT_FALSE(other.isPreset);
}

TEST(EncConfig, AssignCopiesEverything) {
  enc_config source(7, 3);
  source.setName("A");
  // Session ids belong to the copy too, so after an assign the target lists the source's sessions
  // in place of its own.
  source.sessionIds = {4, 9};
  source.enc_type = encTypeConvert;
  source.inputSettings.setChannelOrder("SMPTE");
  enc_config target(1, 1);
  target.assign(source);
  EXPECT_EQ(target.conf_id, 7);
  EXPECT_EQ(target.usr_id, 3);
  EXPECT_EQ(target.conf_name, "A");
  EXPECT_EQ(target.sessionIds, (std::set<std::int32_t>{4, 9}));
  EXPECT_EQ(target.enc_type, encTypeConvert);
  EXPECT_EQ(target.inputSettings.getChannelOrder(), "SMPTE");
  // Assigning a config to itself is skipped inside assign and must leave the contents intact.
  target.assign(target);
  EXPECT_EQ(target.conf_name, "A");
}

}  // namespace service_core_enc_config_test
