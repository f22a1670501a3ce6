#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "comp/api/registry.h"
#include "comp/audio/compressor/compressor_api.h"
#include "v3denc/encode/zu/encoder_api.h"
#include "v3denc/encoder/encoder_api.h"
#include "v3denc/encoder/testing/echo_backend.h"

namespace app_engine_registry_test {

TEST(EngineRegistry, LinkedTablesAreFoundInListOrder) {
  const vimo_api_Descriptor_t* blocker = nullptr;
  ASSERT_EQ(
      vimo_api_get(&blocker, "vimo_vpm", "blocker_Blocker", 1, 0, 0, VIMO_API_BETA_RELEASE, vimo::api::git_hash()),
      VIMO_RC_OK);
  ASSERT_NE(blocker, nullptr);
  const vimo_api_Descriptor_t* reader = nullptr;
  ASSERT_EQ(vimo_api_get(&reader, "vimo_vpm", "reader_xml_Reader", 1, -1, -1, -1, nullptr), VIMO_RC_OK);
  EXPECT_EQ(blocker->next, reader);

  // The compressor's table, found by its published names and version.
  const vimo_api_Descriptor_t* compressor = nullptr;
  ASSERT_EQ(
      vimo_api_get(&compressor, "vimo_compressor", "Processor", 1, 0, 2, VIMO_API_BETA_RELEASE, vimo::api::git_hash()),
      VIMO_RC_OK);
  EXPECT_EQ(compressor, &vimo_compressor_v1_api_Processor_get()->header);
  EXPECT_EQ(reader->next, compressor);
  // A table found this way makes working instances.
  const auto* table = reinterpret_cast<const vimo_compressor_v1_api_Processor_t*>(compressor);
  const vimo_compressor_v1_parameter_Static_t statics{48000, 1, 32, 0, 1};
  std::vector<uint64_t> storage(table->header.instance_size(&statics) / 8 + 1);
  void* instance = table->header.construct(storage.data(), &statics);
  ASSERT_NE(instance, nullptr);
  std::vector<float> samples(32, 0.1F);
  float* channels[] = {samples.data()};
  EXPECT_EQ(table->process_in_place(instance, channels, 32), VIMO_RC_OK);
  table->header.destruct(instance);

  const vimo_api_Descriptor_t* missing = nullptr;
  EXPECT_EQ(vimo_api_get(&missing, "vimo_vpm", "blocker_Blocker", 2, -1, -1, -1, nullptr), 38);
  EXPECT_EQ(missing, nullptr);
}

TEST(EngineRegistry, TheZuEncoderTableIsFound) {
  const vimo_api_Descriptor_t* found = nullptr;
  ASSERT_EQ(vimo_api_get(&found, "vimo_zu_encoder", "Encoder", 1, 0, 0, 7, vimo::api::git_hash()), VIMO_RC_OK);
  EXPECT_EQ(found, &vimo_zu_encoder_v1_api_Encoder_get()->header);
  const vimo_api_Descriptor_t* parser = nullptr;
  ASSERT_EQ(vimo_api_get(&parser, "vimo_zu_decoder", "UserBlockParser", 1, 0, 0, 13, vimo::api::git_hash()),
            VIMO_RC_OK);
  EXPECT_EQ(found->next, parser);
}

// The published panner tables: two releases of one interface are told apart
// by version, the internal 3.0.0 beta 0 copy is not in the list.
TEST(EngineRegistry, PannerTablesAreFound) {
  struct Case {
    const char* library;
    const char* interface;
    int32_t major, minor, patch, beta;
  };
  const Case cases[] = {
      {"vimo_lyrpan_ref", "RoomCentricPanner", 3, 0, 0, 1},
      {"vimo_lyrpan", "RoomCentricPanner", 2, 0, 0, VIMO_API_BETA_RELEASE},
      {"vimo_lyrpan", "RoomCentricPanner", 1, 0, 1, VIMO_API_BETA_RELEASE},
      {"vimo_lyrpan", "SpeakerLayout", 1, 0, 1, VIMO_API_BETA_RELEASE},
      {"vimo_lyrpan", "PositionTransformation", 1, 0, 1, VIMO_API_BETA_RELEASE},
  };
  for (const Case& c : cases) {
    const vimo_api_Descriptor_t* d = nullptr;
    ASSERT_EQ(vimo_api_get(&d, c.library, c.interface, c.major, c.minor, c.patch, c.beta, vimo::api::git_hash()),
              VIMO_RC_OK)
        << c.library << " " << c.interface << " " << c.major;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->major, c.major);
    EXPECT_NE(d->construct, nullptr);
  }
  const vimo_api_Descriptor_t* d = nullptr;
  EXPECT_EQ(vimo_api_get(&d, "vimo_lyrpan", "RoomCentricPanner", 3, -1, -1, -1, nullptr), 38);
  EXPECT_EQ(vimo_api_get(&d, "vimo_lyrpan", "SpeakerLayout", 3, -1, -1, -1, nullptr), 38);
}

// The loudness calculator heads the list; the headphone tables are found by
// their versions.
TEST(EngineRegistry, LoudnessAndHeadphoneTablesAreFound) {
  const vimo_api_Descriptor_t* loudness = nullptr;
  ASSERT_EQ(vimo_api_get(&loudness, "vimo_loudness", "Calculator", 1, 0, 0, VIMO_API_BETA_RELEASE, nullptr),
            VIMO_RC_OK);
  const vimo_api_Descriptor_t* blocker = nullptr;
  ASSERT_EQ(vimo_api_get(&blocker, "vimo_vpm", "blocker_Blocker", 1, -1, -1, -1, nullptr), VIMO_RC_OK);
  EXPECT_EQ(loudness->next, blocker);
  struct Case {
    const char* interface;
    int32_t major, patch;
  };
  const Case cases[] = {
      {"SpeakerLayout", 1, 1}, {"Personalization", 1, 1}, {"Presets", 1, 1},      {"Renderer", 1, 1},
      {"PCABank", 1, 1},       {"Renderer", 2, 3},        {"Configurator", 2, 3},
  };
  for (const Case& c : cases) {
    const vimo_api_Descriptor_t* d = nullptr;
    ASSERT_EQ(vimo_api_get(&d, "vimo_headphones", c.interface, c.major, 0, c.patch, VIMO_API_BETA_RELEASE,
                           vimo::api::git_hash()),
              VIMO_RC_OK)
        << c.interface << " " << c.major;
    EXPECT_EQ(d->major, c.major);
  }
}

TEST(EngineRegistry, ZuMp4TablesAreLinked) {
  const vimo_api_Descriptor_t* previous = nullptr;
  for (const char* name : {"Writer", "Aligner", "Serde", "HDMI"}) {
    const vimo_api_Descriptor_t* found = nullptr;
    ASSERT_EQ(vimo_api_get(&found, "vimo_zu_mp4", name, 1, 0, 8, VIMO_API_BETA_RELEASE, vimo::api::git_hash()),
              VIMO_RC_OK)
        << name;
    if (previous != nullptr) {
      EXPECT_EQ(previous->next, found) << name;
    }
    previous = found;
  }
}

// The VimoCodec decoder tables, found as the service and the encoder tasks
// look them up.
TEST(EngineRegistry, VimoCodecDecoderTablesAreLinked) {
  for (const char* name : {"UnitDecoder", "StreamDecoder", "FormatDetector"}) {
    const vimo_api_Descriptor_t* found = nullptr;
    ASSERT_EQ(vimo_api_get(&found, "vimo_codec_decoder", name, 3, 3, 6, VIMO_API_BETA_RELEASE, vimo::api::git_hash()),
              VIMO_RC_OK)
        << name;
    ASSERT_NE(found->instance_size, nullptr) << name;
  }
}

// The unit encoder's table, as the service's codec adapter looks it up.
TEST(EngineRegistry, VimoCodecUnitEncoderTableIsLinked) {
  const vimo_api_Descriptor_t* found = nullptr;
  ASSERT_EQ(
      vimo_api_get(&found, "vimo_codec_encoder", "UnitEncoder", 3, 3, 6, VIMO_API_BETA_RELEASE, vimo::api::git_hash()),
      VIMO_RC_OK);
  ASSERT_NE(found->instance_size, nullptr);
  EXPECT_EQ(found->instance_size(nullptr), 12624u);
}

// The encoder library's stream tables.
TEST(EngineRegistry, VimoCodecStreamEncoderTablesAreLinked) {
  for (const char* name : {"StreamEncoder", "StreamResampler"}) {
    const vimo_api_Descriptor_t* found = nullptr;
    ASSERT_EQ(vimo_api_get(&found, "vimo_codec_encoder", name, 3, 3, 6, VIMO_API_BETA_RELEASE, vimo::api::git_hash()),
              VIMO_RC_OK)
        << name;
    ASSERT_NE(found->instance_size, nullptr) << name;
  }
}

// The 3D encoder's table, found as the service finds it, runs an encoder
// from construction to destruction.
TEST(EngineRegistry, EncoderTableRunsAnEncoder) {
  const vimo_api_Descriptor_t* found = nullptr;
  ASSERT_EQ(vimo_api_get(&found, "vimo_v3denc", "Encoder", 1, 0, 22, VIMO_API_BETA_RELEASE, vimo::api::git_hash()),
            VIMO_RC_OK);
  ASSERT_EQ(found, &vimo_v3denc_v1_api_Encoder_get()->header);
  const auto* table = reinterpret_cast<const vimo_v3denc_v1_api_Encoder_t*>(found);

  struct Seen {
    std::vector<vimo_v3denc_v1_parameter_SampleRange_t> ranges;
  } seen;
  vimo_v3denc_v1_parameter_Static_t statics{};
  statics.user_data = &seen;
  statics.has_timeout = 1;
  statics.timeout = 10.0F;
  ASSERT_EQ(table->validate(&statics), VIMO_RC_OK);
  std::vector<uint64_t> storage(table->header.instance_size(&statics) / 8 + 1);
  void* instance = table->header.construct(storage.data(), &statics);
  ASSERT_NE(instance, nullptr);

  vimo::v3denc::v1::encoder::testing::EncoderFixture fixture;
  fixture.prepare(*static_cast<vimo::v3denc::v1::encoder::Encoder*>(instance));
  const auto init = fixture.init_record();
  ASSERT_EQ(table->initialize(instance, &init), VIMO_RC_OK);
  uint32_t latency = 0;
  ASSERT_EQ(table->latency(instance, &latency), VIMO_RC_OK);
  const auto fill = [](void*, void*, uint32_t, const vimo_v3denc_v1_parameter_SampleRange_t* range,
                       vimo_audio_sample_Type_t, uint32_t, void* destination) -> vimo_bool_t {
    std::memset(destination, 0, static_cast<size_t>(range->end - range->start) * 4);
    return 1;
  };
  const auto blob = [](void*, void* user, uint32_t, const vimo_v3denc_v1_parameter_SampleRange_t* range,
                       vimo_binary_Buffer_const_t) -> vimo_bool_t {
    static_cast<Seen*>(user)->ranges.push_back(*range);
    return 1;
  };
  for (int64_t at = 0; at < 4096; at += 1024) {
    const vimo_v3denc_v1_parameter_SampleRange_t range{at, at + 1024, 48000};
    ASSERT_EQ(table->write(instance, &range, fill, nullptr, 0, 0), VIMO_RC_OK);
    ASSERT_EQ(table->read(instance, blob, nullptr), VIMO_RC_OK);
  }
  ASSERT_EQ(table->flush(instance), VIMO_RC_OK);
  ASSERT_EQ(table->read(instance, blob, nullptr), VIMO_RC_OK);
  table->header.destruct(instance);
  ASSERT_FALSE(seen.ranges.empty());
  EXPECT_EQ(seen.ranges.front().start, 0);
  EXPECT_GE(seen.ranges.back().end, 4096);
}

}  // namespace app_engine_registry_test
