#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "comp/vpm/testing/document_builder.h"
#include "comp/zu/schema/config_writer.h"
#include "comp/zu/schema/size_context.h"
#include "v3denc/encode/zu/concurrent_config.h"
#include "v3denc/encode/zu/concurrent_configure.h"

namespace vimo::v3denc::v1::encode::zu {
namespace {

using ::vimo::vpm::v1::testing::DocumentBuilder;
using namespace algo::zu;

struct ConfigInbox {
  std::vector<std::pair<int, std::string>> messages;
  std::shared_ptr<msg::Receiver::Connection> connection = msg::make_connection([this](auto m) {
    messages.emplace_back(m.return_code.has_value() ? static_cast<int>(m.return_code.value) : -1,
                          m.cstring.has_value() ? m.cstring.value : "");
  });
  msg::Sender sender() const { return msg::Sender(connection); }
};

// A document of one bed (the given channels, sources 0.. in order), an
// optional object group, one programme and one Zu encode at 48 kHz.
struct ConfigDoc {
  DocumentBuilder b;
  vimo_vpm_v1_Config_t config{};
  std::vector<vimo_vpm_v1_Source_t> sources;
  std::vector<vimo_vpm_v1_Bed_t> beds;
  std::vector<vimo_vpm_v1_ObjectGroup_t> object_groups;
  std::vector<vimo_vpm_v1_Program_t> programs;
  std::vector<vimo_vpm_v1_ZuV1EncodeGroup_t> groups;
  vimo_vpm_v1_ZuV1InternalParameters_t internal{};
  bool use_internal = false;
  uint32_t block = 1024;
  uint32_t rate = 48000;
  std::vector<vimo_vpm_v1_ZuV1BinauralRender_t> renders;

  uint32_t source() {
    vimo_vpm_v1_Source_t s{};
    s.id = static_cast<uint32_t>(sources.size()) + 100;
    s.audio_stream_idx = static_cast<uint32_t>(sources.size());
    sources.push_back(s);
    return s.id;
  }
  vimo_vpm_v1_BedVariant_t variant(uint32_t id, std::vector<int32_t> channels) {
    std::vector<vimo_vpm_v1_Channel_t> list;
    for (int32_t c : channels) list.push_back(DocumentBuilder::channel(c, source()));
    vimo_vpm_v1_BedVariant_t v{};
    v.id = id;
    v.channels.tag = VIMO_VPM_V1_BED_CHANNELS_PLAIN;
    v.channels.plain.binaural_rendering_mode = VIMO_VPM_V1_BINAURAL_RENDERING_MODE_DISALLOW;
    v.channels.plain.channels = b.list(list);
    return v;
  }
  void add_bed(uint32_t id, std::vector<vimo_vpm_v1_BedVariant_t> variants) {
    vimo_vpm_v1_Bed_t bed{};
    bed.id = id;
    bed.variants = b.list(variants);
    beds.push_back(bed);
  }
  void add_object_group(uint32_t id, uint32_t objects) {
    std::vector<vimo_vpm_v1_Object_t> list;
    for (uint32_t i = 0; i < objects; ++i) {
      vimo_vpm_v1_Object_t o{};
      o.id = id * 100 + i;
      o.source_id = source();
      list.push_back(o);
    }
    vimo_vpm_v1_ObjectGroup_t g{};
    g.id = id;
    g.objects = b.list(list);
    object_groups.push_back(g);
  }
  static vimo_vpm_v1_GroupReference_t bed_ref(uint32_t id) {
    return DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_BED, id);
  }
  static vimo_vpm_v1_GroupReference_t group_ref(uint32_t id) {
    return DocumentBuilder::ref(VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP, id);
  }
  void add_program(uint32_t id, std::vector<vimo_vpm_v1_GroupReference_t> refs) {
    vimo_vpm_v1_Program_t p{};
    p.id = id;
    p.references = b.list(refs);
    programs.push_back(p);
  }
  vimo_vpm_v1_ZuV1EncodeGroup_t& add_group(
      vimo_vpm_v1_ZuV1WaveformCodingType_t type, std::vector<vimo_vpm_v1_GroupReference_t> refs,
      vimo_vpm_v1_ZuV1QualityLevel_t quality = VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_MEDIUM) {
    vimo_vpm_v1_ZuV1EncodeGroup_t g{};
    g.waveform_coding_type = type;
    g.quality = quality;
    g.references = b.list(refs);
    groups.push_back(g);
    return groups.back();
  }
  const vimo_vpm_v1_Config_t& finish() {
    config.sources = b.list(sources);
    config.beds = b.list(beds);
    config.object_groups = b.list(object_groups);
    config.programs = b.list(programs);
    vimo_vpm_v1_Encode_t encode{};
    encode.id = 7;
    encode.parameters.tag = VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_ZU_V1;
    auto& zu = encode.parameters.vzuv1;
    zu.block_size = DocumentBuilder::some(block);
    zu.sample_rate = DocumentBuilder::some(rate);
    zu.encode_groups = b.list(groups);
    zu.binaural_renders = b.list(renders);
    if (use_internal) zu.internal_parameters = DocumentBuilder::some(internal);
    config.encodes = b.list({encode});
    return config;
  }
  void no_sasc() {
    use_internal = true;
    internal.sasc.is_enabled = DocumentBuilder::some<vimo_bool_t>(0);
  }
};

struct ConfiguredPlan {
  Plan plan;
  ConfigInbox inbox;
  vimo_ReturnCode_t rc = VIMO_RC_OK;

  const vimo::zu::schema::ManagedConfig& zu() const { return *std::get<Plan::ZuConcurrent>(plan.kind).config; }
};

void configure_doc(ConfiguredPlan& out, ConfigDoc& doc) {
  const auto& config = doc.finish();
  out.plan.bit_depth = 24;
  Plan::ZuConcurrent payload;
  payload.config = std::make_shared<vimo::zu::schema::ManagedConfig>();
  out.plan.kind = std::move(payload);
  out.rc = configure_concurrent(out.plan, config, 7, out.inbox.sender());
}

// A compact listing of the main list: alternative and streams per entry.
std::string list_entries(const Plan& plan) {
  std::string out;
  for (const auto& e : plan.entries) {
    out += std::to_string(e.content ? e.content->index() : 99);
    if (e.content) {
      if (const auto* s = stream_entry_of(*e.content)) {
        out += "(";
        for (size_t i = 0; i < s->streams.size(); ++i) out += (i ? "," : "") + std::to_string(s->streams[i]);
        out += ")";
      }
    }
    out += " ";
  }
  return out;
}

constexpr size_t kLosslessPrestageKind = 5;
constexpr int32_t kChL = 0, kChR = 1, kChC = 2, kChLfe = 3, kChLs = 4, kChRs = 5;

std::vector<uint64_t> ids_of(const Plan& plan, size_t alternative) {
  std::vector<uint64_t> out;
  for (const auto& e : plan.entries)
    if (e.content && e.content->index() == alternative) out.push_back(*e.id);
  return out;
}

template <typename T>
const T& only(const Plan& plan) {
  const T* found = nullptr;
  for (const auto& e : plan.entries)
    if (e.content && std::holds_alternative<T>(*e.content)) {
      EXPECT_EQ(found, nullptr) << "more than one";
      found = &std::get<T>(*e.content);
    }
  EXPECT_NE(found, nullptr);
  return *found;
}

// The configuration serialises, and the counting twin agrees with the
// bits written.
void expect_serialises(const ConfiguredPlan& c) {
  ASSERT_TRUE(c.zu().is_consistent());
  vimo::zu::schema::BitWriter written;
  ASSERT_EQ(c.zu().serialize_schema(written), VIMO_RC_OK);
  uint64_t counted = 0;
  auto ctx = vimo::zu::schema::SizeContext::with_identity_map();
  ASSERT_TRUE(vimo::zu::schema::count_Config(counted, c.zu().config, ctx));
  EXPECT_EQ(counted, written.bit_size());
  EXPECT_GT(counted, 0u);
}

ConfigDoc five_one(vimo_vpm_v1_ZuV1WaveformCodingType_t type) {
  ConfigDoc doc;
  doc.add_bed(1, {doc.variant(1, {kChL, kChR, kChC, kChLfe, kChLs, kChRs})});
  doc.add_program(1, {ConfigDoc::bed_ref(1)});
  doc.add_group(type, {ConfigDoc::bed_ref(1)});
  doc.no_sasc();
  return doc;
}

TEST(Configure, FiveOneLossyCodesTheLfeOnItsOwn) {
  auto doc = five_one(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY);
  ConfiguredPlan c;
  configure_doc(c, doc);
  ASSERT_EQ(c.rc, VIMO_RC_OK);
  EXPECT_EQ(list_entries(c.plan), "16(0,1,2,4,5) 13(0,1,2,4,5) 8(3) ");
  const auto& lossy = only<Lossy>(c.plan);
  EXPECT_EQ(lossy.input, ids_of(c.plan, kFloatInput).at(0));  // reads the scaled streams
  EXPECT_EQ(lossy.rate_divisor, 1u);
  EXPECT_FLOAT_EQ(lossy.share, 1.0F);
  // (L, R) and (Ls, Rs) as positions in the group's own list.
  EXPECT_EQ(lossy.pairs, (PairList{{0, 1}, {3, 4}}));
  EXPECT_FALSE(lossy.low_rate);
  EXPECT_EQ(c.plan.output_entries, (std::vector<uint64_t>{ids_of(c.plan, kLossy)[0], ids_of(c.plan, kLfe)[0]}));
  EXPECT_EQ(c.plan.payload_entries, ids_of(c.plan, kLfe));
  // Final numbering: the lossy group's streams, then the LFE.
  const std::map<uint64_t, uint64_t> order{{0, 0}, {1, 1}, {2, 2}, {4, 3}, {5, 4}, {3, 5}};
  EXPECT_EQ(c.plan.stream_order, order);
  const auto* bed = c.zu().channel_bed(0);
  ASSERT_NE(bed, nullptr);
  ASSERT_EQ(bed->channels.count, 6u);
  EXPECT_EQ(bed->variants.count, 1u);
  EXPECT_EQ(bed->variants.data[0], 0x3Fu);
  EXPECT_EQ(bed->channels.data[3].audio_stream_idx, 5u);  // the LFE after the others
  // 5 x 88 / 92 x 96 = 459 kbit/s, the standard rate 512.
  EXPECT_EQ(c.plan.total_kbps, 512u);
  EXPECT_EQ(c.plan.total_bit_rate, 512000u);
  EXPECT_EQ(c.plan.bit_rate_mode, 0);
  EXPECT_EQ(c.plan.lossy_span, 512u);
  EXPECT_EQ(c.zu().config.header.sample_rate, 48000u);
  EXPECT_EQ(c.zu().config.header.block_size, 1024u);
  EXPECT_EQ(c.zu().config.header.bit_depth, 24u);
  expect_serialises(c);
}

TEST(Configure, FiveOneLosslessKeepsTheLfeAndGetsASideStage) {
  auto doc = five_one(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS);
  ConfiguredPlan c;
  configure_doc(c, doc);
  ASSERT_EQ(c.rc, VIMO_RC_OK);
  // Scaling stage, side stage, then the group that reads the side stage.
  EXPECT_EQ(list_entries(c.plan), "17(0,1,2,3,4,5) 5(0,1,2,3,4,5) 9(0,1,2,3,4,5) ");
  const auto& lossless = only<Lossless>(c.plan);
  EXPECT_TRUE(lossless.side_wanted);
  EXPECT_EQ(lossless.input, ids_of(c.plan, kLosslessPrestageKind).at(0));
  EXPECT_TRUE(c.plan.payload_entries.empty());
  expect_serialises(c);
}

TEST(Configure, LosslessPcmRateJoinsTheTotal) {
  ConfigDoc doc;
  doc.add_bed(1, {doc.variant(1, {kChL, kChR})});
  doc.add_program(1, {ConfigDoc::bed_ref(1)});
  doc.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS, {ConfigDoc::bed_ref(1)});
  doc.no_sasc();
  ConfiguredPlan c;
  configure_doc(c, doc);
  ASSERT_EQ(c.rc, VIMO_RC_OK);
  // 48000 x 2 streams x (24 + 3) bit/s on top of the group's kbit/s.
  EXPECT_EQ(c.plan.total_bit_rate, c.plan.total_kbps * 1000 + 2'592'000u);
}

TEST(Configure, ObjectGroupsAndTwoProgrammesFormSeparateRuns) {
  ConfigDoc doc;
  doc.add_bed(1, {doc.variant(1, {kChL, kChR, kChC, kChLfe, kChLs, kChRs})});
  doc.add_object_group(10, 2);  // streams 6, 7
  doc.add_object_group(11, 1);  // stream 8
  doc.add_program(1, {ConfigDoc::bed_ref(1), ConfigDoc::group_ref(10)});
  doc.add_program(2, {ConfigDoc::bed_ref(1), ConfigDoc::group_ref(11)});
  doc.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY,
                {ConfigDoc::bed_ref(1), ConfigDoc::group_ref(10), ConfigDoc::group_ref(11)});
  doc.no_sasc();
  ConfiguredPlan c;
  configure_doc(c, doc);
  ASSERT_EQ(c.rc, VIMO_RC_OK);
  // The bed is played by both programmes, each object group by one: three
  // lossy runs (ordered by their programme lists) and the LFE.
  EXPECT_EQ(list_entries(c.plan), "16(6,7) 13(6,7) 16(0,1,2,4,5) 13(0,1,2,4,5) 16(8) 13(8) 8(3) ");
  EXPECT_EQ(c.zu().config.header.nr_programs, 2u);
  EXPECT_EQ(c.zu().config.header.default_program_idx, 0u);
  // Objects are numbered in output order too.
  EXPECT_EQ(c.zu().config.data.object_groups.data[0].objects.data[0].audio_stream_idx, 0u);
  EXPECT_EQ(c.zu().config.data.object_groups.data[1].objects.data[0].audio_stream_idx, 7u);
  // (The objects' values arrive with the metadata updates of each block;
  // until then the configuration is not written.)
}

TEST(Configure, StructuralRefusals) {
  struct Case {
    const char* name;
    std::function<void(ConfigDoc&)> change;
  };
  const std::vector<Case> cases = {
      {"repeated bed id",
       [](ConfigDoc& d) {
         d.add_bed(1, {d.variant(2, {kChL, kChR})});
       }},
      {"five plain variants",
       [](ConfigDoc& d) {
         d.beds.clear();
         d.add_bed(1, {d.variant(1, {kChL}), d.variant(2, {kChL}), d.variant(3, {kChL}), d.variant(4, {kChL}),
                       d.variant(5, {kChL})});
       }},
      {"bed of no group", [](ConfigDoc& d) { d.groups.clear(); }},
      {"bed of two groups",
       [](ConfigDoc& d) { d.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY, {ConfigDoc::bed_ref(1)}); }},
      {"ambisonic variant",
       [](ConfigDoc& d) {
         auto v = d.variant(2, {});
         v.channels.tag = VIMO_VPM_V1_BED_CHANNELS_AMBISONICS;
         d.beds.clear();
         d.add_bed(1, {v});
       }},
      {"no programme", [](ConfigDoc& d) { d.programs.clear(); }},
      {"unknown source",
       [](ConfigDoc& d) {
         auto v = d.variant(1, {kChL});
         const_cast<vimo_vpm_v1_Channel_t*>(v.channels.plain.channels.data)[0].source_id = 9999;
         d.beds.clear();
         d.add_bed(1, {v});
       }},
  };
  for (const auto& k : cases) {
    auto doc = five_one(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY);
    k.change(doc);
    ConfiguredPlan c;
    configure_doc(c, doc);
    EXPECT_EQ(c.rc, VIMO_RC_ERROR) << k.name;
    // Nothing of a refused configuration stays usable.
    EXPECT_TRUE(c.plan.entries.empty()) << k.name;
    EXPECT_EQ(c.zu().config.data.beds.count, 0u) << k.name;
  }
}

TEST(Configure, RefusesAPlanThatIsNotItsOwn) {
  auto doc = five_one(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY);
  const auto& config = doc.finish();
  Plan plan;
  plan.id = 7;
  plan.bit_depth = 24;
  vimo::zu::schema::ManagedConfig other;
  plan.kind = Plan::ZuConcurrent{{}, {}, std::make_shared<vimo::zu::schema::ManagedConfig>()};
  ConcurrentConfig copy(plan, other, &config, msg::Sender());
  EXPECT_EQ(copy.configure(plan), VIMO_RC_ERROR);
  Plan another;
  ConcurrentConfig elsewhere(another, other, &config, msg::Sender());
  EXPECT_EQ(elsewhere.configure(plan), VIMO_RC_ERROR);
  EXPECT_TRUE(plan.entries.empty());
  EXPECT_EQ(other.config.data.beds.count, 0u);
}

TEST(Configure, ExtensionsComeInFixedOrder) {
  auto doc = five_one(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY);
  doc.config.vimo_matic = DocumentBuilder::some(vimo_vpm_v1_VimoMatic_t{1, 2});
  vimo_vpm_v1_VimoHeadphones_t hp{};
  hp.version = 0;
  hp.room_size = 0.5F;
  doc.config.vimo_headphones = DocumentBuilder::some(hp);
  ConfiguredPlan c;
  configure_doc(c, doc);
  ASSERT_EQ(c.rc, VIMO_RC_OK);
  const auto& ext = c.zu().config.data.extensions;
  ASSERT_EQ(ext.count, 2u);
  EXPECT_EQ(ext.data[0].tag, 0u);
  EXPECT_EQ(ext.data[1].tag, 1u);
  expect_serialises(c);

  auto plain = five_one(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY);
  ConfiguredPlan d;
  configure_doc(d, plain);
  ASSERT_EQ(d.rc, VIMO_RC_OK);
  EXPECT_EQ(d.zu().config.data.extensions.count, 0u);
}

TEST(Configure, ChannelPairsOfASevenOneFour) {
  auto doc = five_one(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS);
  doc.beds.clear();
  doc.sources.clear();
  // L R C LFE Ls Rs Lb Rb HL HR HLs HRs
  doc.add_bed(1, {doc.variant(1, {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 13, 14})});
  ConfiguredPlan c;
  configure_doc(c, doc);
  ASSERT_EQ(c.rc, VIMO_RC_OK);
  ConcurrentConfig probe(c.plan, const_cast<vimo::zu::schema::ManagedConfig&>(c.zu()), nullptr, msg::Sender());
  PairList pairs;
  ASSERT_TRUE(probe.find_channel_pairs(pairs));
  // Final stream numbers equal the metadata order here (one lossless run).
  EXPECT_EQ(pairs, (PairList{{0, 1}, {4, 5}, {6, 7}, {8, 9}, {10, 11}}));
  EXPECT_EQ(only<Lossless>(c.plan).pairs, (PairList{{0, 1}, {4, 5}, {6, 7}, {8, 9}, {10, 11}}));
}

TEST(Configure, DisabledAudioScalingInsertsNoStages) {
  auto doc = five_one(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY);
  doc.internal.disable_audio_scaling = 1;
  ConfiguredPlan c;
  configure_doc(c, doc);
  ASSERT_EQ(c.rc, VIMO_RC_OK);
  EXPECT_EQ(list_entries(c.plan), "13(0,1,2,4,5) 8(3) ");
  EXPECT_FALSE(only<Lossy>(c.plan).input.has_value());
}

TEST(Configure, ParametricCodingReferencesNeedAWholeBlock) {
  auto doc = five_one(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY);
  doc.block = 960;
  doc.groups[0].channel_coding_references = doc.b.list({ConfigDoc::bed_ref(1)});
  ConfiguredPlan c;
  configure_doc(c, doc);
  EXPECT_EQ(c.rc, VIMO_RC_ERROR);
  ASSERT_EQ(c.inbox.messages.size(), 1u);
  EXPECT_EQ(c.inbox.messages[0].second,
            "Parametric channel coding not supported with a block size of 960 and sample rate 48000");

  // Explicitly enabled parametric coding with such a block: refused quietly.
  auto pcc = five_one(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY);
  pcc.block = 960;
  pcc.internal.pcc.is_enabled = DocumentBuilder::some<vimo_bool_t>(1);
  ConfiguredPlan d;
  configure_doc(d, pcc);
  EXPECT_EQ(d.rc, VIMO_RC_ERROR);
  EXPECT_TRUE(d.inbox.messages.empty());

  // A reference to an object group as channel coding.
  auto wrong = five_one(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY);
  wrong.groups[0].channel_coding_references = wrong.b.list({ConfigDoc::group_ref(1)});
  ConfiguredPlan e;
  configure_doc(e, wrong);
  EXPECT_EQ(e.rc, VIMO_RC_ERROR);
  ASSERT_EQ(e.inbox.messages.size(), 1u);
  EXPECT_EQ(e.inbox.messages[0].second, "Channel coding only supported for Beds");
}

TEST(Configure, ScalableCodingNeedsLargeEnoughBlocks) {
  struct Case {
    uint32_t rate;
    uint32_t block;
    vimo_ReturnCode_t rc;
  } cases[] = {
      {192000, 64, VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE},
      {96000, 32, VIMO_RC_OK},
      {96000, 16, VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE},
  };
  for (const auto& k : cases) {
    ConfigDoc doc;
    doc.add_bed(1, {doc.variant(1, {kChL, kChR})});
    doc.add_program(1, {ConfigDoc::bed_ref(1)});
    doc.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS, {ConfigDoc::bed_ref(1)});
    doc.rate = k.rate;
    doc.block = k.block;
    ConfiguredPlan c;
    configure_doc(c, doc);
    EXPECT_EQ(c.rc, k.rc) << k.rate << " " << k.block;
    if (k.rc != VIMO_RC_OK) {
      ASSERT_EQ(c.inbox.messages.size(), 1u);
      EXPECT_EQ(c.inbox.messages[0].first, VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE);
      EXPECT_EQ(c.inbox.messages[0].second,
                "Block size too small for the given sample rate in order to support Scalable Sample Rate Coding");
    }
  }
}

TEST(OctaveSteps, HalvingsBetweenEncodeAndElement) {
  struct Case {
    uint64_t factor, divisor, steps;
  } cases[] = {{4, 1, 2}, {4, 2, 1}, {2, 4, 0}, {1, 1, 0}};
  for (const auto& k : cases) EXPECT_EQ(octave_steps(k.factor, k.divisor), k.steps) << k.factor << "/" << k.divisor;
}

}  // namespace
}  // namespace vimo::v3denc::v1::encode::zu
