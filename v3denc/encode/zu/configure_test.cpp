/*
 * Builds configuration documents in memory, runs the concurrent Zu configuration on them and
 * checks the resulting plan, the Zu configuration, the return code and the messages sent. A
 * document is gathered piece by piece, closed into one config, and then configured along one of
 * two routes: through the public entry point, or through a directly built working state whose
 * group table and slots stay readable afterwards. Stream numbers follow the order in which sources
 * are created, so the expected strings and lists depend on the order of the building calls. Later
 * tests take a finished plan and run single steps on it again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "comp/vpm/testing/document_builder.h"
#include "comp/zu/schema/config_writer.h"
#include "comp/zu/schema/size_context.h"
#include "core/std/debug_check.h"
#include "v3denc/encode/zu/bit_rates.h"
#include "v3denc/encode/zu/coding_checks.h"
#include "v3denc/encode/zu/concurrent_configure.h"
#include "v3denc/encode/zu/scalable_match.h"

namespace vimo::v3denc::v1::encode::zu {
namespace v3denc_encode_zu_configure_test {

using ::vimo::vpm::v1::testing::DocumentBuilder;
using namespace algo::zu;

// Collects what the configuration reports. The receiver captures this, so an inbox has to stay at
// the address where it was built for as long as its connection can be called; that is why
// configure_doc fills a ConfiguredPlan by reference instead of returning one.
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
  // The internal parameters reach the document only while this is set, so a test that writes to
  // internal must also set it, directly or through no_sasc.
  bool use_internal = false;
  uint32_t block = 1024;
  uint32_t rate = 48000;
  std::vector<vimo_vpm_v1_ZuV1BinauralRender_t> renders;

  // Registers a new source and returns its id. Ids start at 100 while stream indices start at 0:
  // the third call gives id 102 for stream 2. Both come from the current size of the list, so
  // clearing sources restarts the numbering.
  uint32_t source() {
    vimo_vpm_v1_Source_t s{};
    s.id = static_cast<uint32_t>(sources.size()) + 100;
    s.audio_stream_idx = static_cast<uint32_t>(sources.size());
    sources.push_back(s);
    return s.id;
  }
  // Takes a fresh source for each channel, in the order given, at the moment of the call. The
  // first six-channel variant of a document therefore reads streams 0 to 5 and the next variant
  // starts at 6, even if the first one is later thrown away.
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
  // Object ids are derived from the group id, so group 10 with two objects holds 1000 and 1001.
  // The sources are taken here, which places the objects' streams after those of whatever was
  // added before.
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
  // Returns a reference into the groups vector so that a caller can set further fields, such as a
  // bit rate, in the same statement. The next add_group may reallocate the vector and leave the
  // reference dangling, so it must not be kept across calls.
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
  // Turns the gathered vectors into the lists of the config. What is added to the vectors
  // afterwards is not seen until finish runs again, so it belongs after the last change;
  // configure_doc and DirectRun call it themselves.
  const vimo_vpm_v1_Config_t& finish() {
    config.sources = b.list(sources);
    config.beds = b.list(beds);
    config.object_groups = b.list(object_groups);
    config.programs = b.list(programs);
    vimo_vpm_v1_Encode_t encode{};
    // The same id is passed by configure_doc and set on the plan by DirectRun, so the three places
    // have to change together.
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
  // Sets the switch to an explicit 0, which differs from leaving it absent. Left absent, a 5.1
  // lossy document also gains a fallback bed and a second group at 128 kbit/s (see
  // ConfigureFallback), and small blocks can be refused, so tests that spell out the exact entries
  // turn it off first.
  void no_sasc() {
    use_internal = true;
    internal.sasc.is_enabled = DocumentBuilder::some<vimo_bool_t>(0);
  }
};

// Holds everything one run through the public entry point leaves behind. zu() reads the plan's
// payload, so it may be called only after configure_doc has put one there; after a refusal the
// payload is still in place and can be inspected.
struct ConfiguredPlan {
  Plan plan;
  ConfigInbox inbox;
  vimo_ReturnCode_t rc = VIMO_RC_OK;

  const vimo::zu::schema::ManagedConfig& zu() const { return *std::get<Plan::ZuConcurrent>(plan.kind).config; }
};

// The plan must carry its bit depth and an empty Zu configuration before configuring starts. The
// depth of 24 comes back in the header and also enters the PCM rate of lossless groups.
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
  // Example: an entry of alternative 13 with five streams prints as "13(0,1,2,4,5) ". The space
  // after the last entry is kept, so the expected strings end in one as well.
  std::string out;
  for (const auto& e : plan.entries) {
    // The number is the index of the alternative in the entry's content variant, so reordering
    // that variant changes the expected strings. An entry without content prints as 99.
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

// Position of the side stage in the content variant: the entry printed as 5 between the scaling
// stage and the group in the 5.1 lossless test.
constexpr size_t kLosslessPrestageKind = 5;
// Channel ids double as bit positions in the layout masks: ids 0 to 5 together give 0x3F, left and
// right alone give 0x3.
constexpr int32_t kChL = 0, kChR = 1, kChC = 2, kChLfe = 3, kChLs = 4, kChRs = 5;

// Returns the ids in list order. Callers that use at(0) get an exception, and so a failed test,
// when no such entry exists.
std::vector<uint64_t> ids_of(const Plan& plan, size_t alternative) {
  std::vector<uint64_t> out;
  for (const auto& e : plan.entries)
    if (e.content && e.content->index() == alternative) out.push_back(*e.id);
  return out;
}

// Fetches the single entry of type T, which the plan is expected to hold. A second one fails the
// test and the later one is returned. The result refers into the plan's entries, so it must not be
// used after they are changed.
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
void expect_serialises(const vimo::zu::schema::ManagedConfig& zu) {
  // A failing ASSERT here leaves this helper but not the test that called it; the test is still
  // marked as failed and runs on.
  ASSERT_TRUE(zu.is_consistent());
  vimo::zu::schema::BitWriter written;
  ASSERT_EQ(zu.serialize_schema(written), VIMO_RC_OK);
  uint64_t counted = 0;
  auto ctx = vimo::zu::schema::SizeContext::with_identity_map();
  ASSERT_TRUE(vimo::zu::schema::count_Config(counted, zu.config, ctx));
  EXPECT_EQ(counted, written.bit_size());
  // Without this check a writer and a counter that both produced nothing would agree on zero bits
  // and pass.
  EXPECT_GT(counted, 0u);
}

// The base document that many tests alter in one point: one bed on streams 0 to 5 with the LFE at
// stream 3, one programme and one group at the default Medium quality. Its bed has id 1, and both
// the programme and the group refer to that id.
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
  // Read as scaling stage (16), lossy group (13) and LFE entry (8). Stream 3 is missing from the
  // first two because the LFE is taken out of the lossy group before its scaling stage is made.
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
  // Six channels with ids 0 to 5 set the six lowest bits, which gives 0x3F.
  EXPECT_EQ(bed->variants.data[0], 0x3Fu);
  EXPECT_EQ(bed->channels.data[3].audio_stream_idx, 5u);  // the LFE after the others
  // 5 x 88 / 92 x 96 = 459 kbit/s, the standard rate 512.
  EXPECT_EQ(c.plan.total_kbps, 512u);
  // A lossy plan has no PCM part, so the bit rate is just the kbit/s total times 1000;
  // LosslessPcmRateJoinsTheTotal covers the other case.
  EXPECT_EQ(c.plan.total_bit_rate, 512000u);
  EXPECT_EQ(c.plan.bit_rate_mode, 0);
  EXPECT_EQ(c.plan.lossy_span, 512u);
  EXPECT_EQ(c.zu().config.header.sample_rate, 48000u);
  EXPECT_EQ(c.zu().config.header.block_size, 1024u);
  EXPECT_EQ(c.zu().config.header.bit_depth, 24u);
  expect_serialises(c.zu());
}

// Unlike the lossy case, all six streams stay together here, including stream 3, so there is no
// separate LFE entry and nothing is listed as a payload entry.
TEST(Configure, FiveOneLosslessKeepsTheLfeAndGetsASideStage) {
  auto doc = five_one(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS);
  ConfiguredPlan c;
  configure_doc(c, doc);
  ASSERT_EQ(c.rc, VIMO_RC_OK);
  // Scaling stage, side stage, then the group that reads the side stage.
  EXPECT_EQ(list_entries(c.plan), "17(0,1,2,3,4,5) 5(0,1,2,3,4,5) 9(0,1,2,3,4,5) ");
  const auto& lossless = only<Lossless>(c.plan);
  EXPECT_TRUE(lossless.side_wanted);
  // The group has to read the side stage and not the scaling stage in front of it; the two carry
  // the same streams, so only the id tells them apart.
  EXPECT_EQ(lossless.input, ids_of(c.plan, kLosslessPrestageKind).at(0));
  EXPECT_TRUE(c.plan.payload_entries.empty());
  expect_serialises(c.zu());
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

// Streams played by different sets of programmes cannot share a run, even though one encode group
// names them all. The programme lists are {0} for object group 10, {0, 1} for the bed and {1} for
// object group 11, and sorting these lists puts the objects 6 and 7 before the bed and stream 8
// after it.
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
  // The final numbers count through the runs: the objects 6 and 7 become 0 and 1, the five bed
  // streams become 2 to 6, so stream 8 becomes 7.
  EXPECT_EQ(c.zu().config.data.object_groups.data[1].objects.data[0].audio_stream_idx, 7u);
  // (The objects' values arrive with the metadata updates of each block;
  // until then the configuration is not written.)
}

// Each case breaks one rule of a 5.1 document that is accepted when left alone, so the refusal can
// be traced to that change.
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
         // The replacement bed takes id 1 again, so the programme and the group still find it and
         // the number of variants is what remains wrong. Four is the most a bed can hold, as the
         // carrier test in RefusalsOfTheSetUp also shows.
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
         // The list hands out const data, hence the cast. No source has id 9999, because the ids
         // count up from 100 with one per channel or object.
         const_cast<vimo_vpm_v1_Channel_t*>(v.channels.plain.channels.data)[0].source_id = 9999;
         d.beds.clear();
         d.add_bed(1, {v});
       }},
  };
  for (const auto& k : cases) {
    // A new document for each case keeps one change from leaking into the next.
    auto doc = five_one(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY);
    k.change(doc);
    ConfiguredPlan c;
    configure_doc(c, doc);
    EXPECT_EQ(c.rc, VIMO_RC_ERROR) << k.name;
    // Nothing of a refused configuration stays usable.
    EXPECT_TRUE(c.plan.entries.empty()) << k.name;
    // Checks the Zu configuration besides the plan: beds already written when a later step refuses
    // must be gone again.
    EXPECT_EQ(c.zu().config.data.beds.count, 0u) << k.name;
  }
}

// A refused configuration keeps the code its step answers (1), and a build
// with checks on records the step's file as the place the refusal was
// decided, not the step runner's.
TEST(Configure, ARefusalIsRecordedWhereItsStepDecidedIt) {
  struct Case {
    const char* name;
    std::function<void(ConfigDoc&)> change;
    const char* file;
  };
  const std::vector<Case> cases = {
      {"bed of two groups",
       [](ConfigDoc& d) { d.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY, {ConfigDoc::bed_ref(1)}); },
       "encode/zu/configure.cpp"},
      {"second group beside a VimoCodec group",
       [](ConfigDoc& d) {
         d.groups[0].waveform_coding_type = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC;
         // The added group names no bed. Otherwise bed 1 would belong to two groups, which is the
         // first case of this table and is decided in another file.
         d.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY, {});
       },
       "encode/zu/vc_checks.cpp"},
      {"ultra low quality",
       [](ConfigDoc& d) {
         d.groups[0].quality = VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_ULTRA_LOW;
         d.groups[0].bit_rate = DocumentBuilder::some<uint32_t>(256);
       },
       "encode/zu/coding_checks.cpp"},
      {"channel coding of an object group",
       [](ConfigDoc& d) { d.groups[0].channel_coding_references = d.b.list({ConfigDoc::group_ref(1)}); },
       "encode/zu/coding_checks.cpp"},
  };
  for (const auto& k : cases) {
    auto doc = five_one(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY);
    k.change(doc);
    // The failure record lives outside the plan and outlasts a run. Without clearing it, a case
    // that recorded nothing could pass on the record of the case before.
    vimo::debug::clear_last_failure();
    ConfiguredPlan c;
    configure_doc(c, doc);
    EXPECT_EQ(c.rc, VIMO_RC_ERROR) << k.name;
    const auto failure = vimo::debug::last_failure();
    // Has to come before the comparison below, since a string_view must not be built from a null
    // pointer.
    ASSERT_NE(failure.file, nullptr) << k.name;
    EXPECT_EQ(failure.code, VIMO_RC_ERROR) << k.name;
    // Only the end of the path is compared, as the leading directories depend on how the build
    // names its sources.
    EXPECT_TRUE(std::string_view(failure.file).ends_with(k.file)) << k.name << ": " << failure.file;
  }
}

// A working state belongs to one plan and to the Zu configuration which that plan holds. The three
// parts break this link in turn: a foreign Zu configuration, a foreign plan, and a plan of another
// kind. Nothing may be written to the plan or to the foreign configuration on the way.
TEST(Configure, RefusesAPlanThatIsNotItsOwn) {
  auto doc = five_one(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY);
  const auto& config = doc.finish();
  Plan plan;
  plan.id = 7;
  plan.bit_depth = 24;
  vimo::zu::schema::ManagedConfig other;
  plan.kind = Plan::ZuConcurrent{{}, {}, std::make_shared<vimo::zu::schema::ManagedConfig>()};
  // The plan owns the configuration created one line up, while this state is given other, so the
  // two disagree about where the result goes.
  ConcurrentConfig copy(plan, other, &config, msg::Sender());
  EXPECT_EQ(configure(copy, plan), VIMO_RC_ERROR);
  Plan another;
  ConcurrentConfig elsewhere(another, other, &config, msg::Sender());
  EXPECT_EQ(configure(elsewhere, plan), VIMO_RC_ERROR);
  EXPECT_TRUE(plan.entries.empty());
  EXPECT_EQ(other.config.data.beds.count, 0u);
  // A plan of another kind.
  Plan test_plan;
  // The id equals that of the encode in the document, so a check of ids alone would let this plan
  // through.
  test_plan.id = 7;
  test_plan.kind = test::Settings{};
  ConcurrentConfig for_test(test_plan, other, &config, msg::Sender());
  EXPECT_EQ(configure(for_test, test_plan), VIMO_RC_ERROR);
  EXPECT_EQ(configure_concurrent(test_plan, config, 7, msg::Sender()), VIMO_RC_ERROR);
}

// With both settings present the list holds tags 0 and 1 in that order; with neither it stays
// empty instead of holding default entries.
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
  expect_serialises(c.zu());

  auto plain = five_one(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY);
  ConfiguredPlan d;
  configure_doc(d, plain);
  ASSERT_EQ(d.rc, VIMO_RC_OK);
  EXPECT_EQ(d.zu().config.data.extensions.count, 0u);
}

TEST(Configure, ChannelPairsOfASevenOneFour) {
  auto doc = five_one(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS);
  doc.beds.clear();
  // Clearing the beds alone would leave the six old sources in place and number the new channels
  // from 6. With the sources cleared too, they run from 0 to 11 and match the pairs expected
  // below.
  doc.sources.clear();
  // L R C LFE Ls Rs Lb Rb HL HR HLs HRs
  doc.add_bed(1, {doc.variant(1, {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 13, 14})});
  ConfiguredPlan c;
  configure_doc(c, doc);
  ASSERT_EQ(c.rc, VIMO_RC_OK);
  // The pair search is run a second time on the finished result, so it gets no document. The cast
  // is needed because the working state takes a configuration it may write to.
  ConcurrentConfig probe(c.plan, const_cast<vimo::zu::schema::ManagedConfig&>(c.zu()), nullptr, msg::Sender());
  PairList pairs;
  // Centre and LFE, at positions 2 and 3, have no partner on the other side, so the pairs jump
  // from {0, 1} to {4, 5}.
  ASSERT_TRUE(find_channel_pairs(probe, pairs));
  // Final stream numbers equal the metadata order here (one lossless run).
  EXPECT_EQ(pairs, (PairList{{0, 1}, {4, 5}, {6, 7}, {8, 9}, {10, 11}}));
  EXPECT_EQ(only<Lossless>(c.plan).pairs, (PairList{{0, 1}, {4, 5}, {6, 7}, {8, 9}, {10, 11}}));
}

TEST(Configure, DisabledAudioScalingInsertsNoStages) {
  auto doc = five_one(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY);
  // Takes effect because five_one has already switched the internal parameters on through no_sasc;
  // otherwise finish would leave this flag out of the document.
  doc.internal.disable_audio_scaling = 1;
  ConfiguredPlan c;
  configure_doc(c, doc);
  ASSERT_EQ(c.rc, VIMO_RC_OK);
  EXPECT_EQ(list_entries(c.plan), "13(0,1,2,4,5) 8(3) ");
  // Without a scaling stage there is no entry to read from, so the group takes its streams
  // straight from the sources.
  EXPECT_FALSE(only<Lossy>(c.plan).input.has_value());
}

// The three parts are refused with the same code and differ in what is reported: a bed reference
// with a block of 960 explains itself, the internal switch with the same block says nothing, and a
// reference of the wrong type has its own text.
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
  // The block stays at 1024 here, so the size check passes and the type of the reference is what
  // gets refused.
  wrong.groups[0].channel_coding_references = wrong.b.list({ConfigDoc::group_ref(1)});
  ConfiguredPlan e;
  configure_doc(e, wrong);
  EXPECT_EQ(e.rc, VIMO_RC_ERROR);
  ASSERT_EQ(e.inbox.messages.size(), 1u);
  EXPECT_EQ(e.inbox.messages[0].second, "Channel coding only supported for Beds");
}

// These documents leave scalable coding unset, which keeps the block size check active. 64 samples
// at 192 kHz and 32 at 96 kHz last equally long, a third of a millisecond, yet only the second is
// accepted, so the limit is not a plain duration.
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
      // The specific code is both returned and sent with the message, while most other refusals
      // here use the general error.
      EXPECT_EQ(c.inbox.messages[0].first, VIMO_V3DENC_V1_RC_INVALID_BLOCK_SIZE);
      EXPECT_EQ(c.inbox.messages[0].second,
                "Block size too small for the given sample rate in order to support Scalable Sample Rate Coding");
    }
  }
}

// Counts how often factor must be halved to reach divisor: 4 over 1 gives 2, 4 over 2 gives 1. A
// divisor larger than the factor gives 0, which keeps the unsigned result from wrapping.
TEST(OctaveSteps, HalvingsBetweenEncodeAndElement) {
  struct Case {
    uint64_t factor, divisor, steps;
  } cases[] = {{4, 1, 2}, {4, 2, 1}, {2, 4, 0}, {1, 1, 0}};
  for (const auto& k : cases) EXPECT_EQ(octave_steps(k.factor, k.divisor), k.steps) << k.factor << "/" << k.divisor;
}

// A configuration run directly, for the group table it leaves.
struct DirectRun {
  Plan plan;
  std::shared_ptr<vimo::zu::schema::ManagedConfig> zu = std::make_shared<vimo::zu::schema::ManagedConfig>();
  ConfigInbox inbox;
  // Declared after the plan, the Zu configuration and the inbox from which it is built, so it is
  // destroyed before them.
  std::unique_ptr<ConcurrentConfig> config;
  vimo_ReturnCode_t rc = VIMO_RC_OK;

  // Does by hand what the public entry point is given ready-made arguments for, and keeps the
  // working state alive for inspection. The state receives the address of the config inside doc,
  // so doc has to outlive the run. The plan and the state must share the same zu object, or
  // configure refuses them.
  explicit DirectRun(ConfigDoc& doc) {
    const auto& metadata = doc.finish();
    plan.id = 7;
    plan.bit_depth = 24;
    plan.kind = Plan::ZuConcurrent{{}, {}, zu};
    config = std::make_unique<ConcurrentConfig>(plan, *zu, &metadata, inbox.sender());
    rc = configure(*config, plan);
  }
  // Rates in the order of the group table, including groups that the configuration adds itself. A
  // group without a rate shows up as 0.
  std::vector<uint64_t> rates() const {
    std::vector<uint64_t> out;
    for (const auto& g : config->group_table) out.push_back(g.bit_rate_kbps.value_or(0));
    return out;
  }
};

TEST(ConfigureRates, CustomKeepsItsRateOthersTakeTheRoundedEstimate) {
  ConfigDoc doc;
  doc.add_bed(1, {doc.variant(1, {kChL, kChR})});
  doc.add_bed(2, {doc.variant(1, {kChL, kChR})});
  doc.add_program(1, {ConfigDoc::bed_ref(1), ConfigDoc::bed_ref(2)});
  doc.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY, {ConfigDoc::bed_ref(1)},
                VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_CUSTOM)
      .bit_rate = DocumentBuilder::some<uint32_t>(300);
  // The quality here is Medium, not Custom, so the 999 has no effect and the group gets its
  // estimate of 192.
  doc.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY, {ConfigDoc::bed_ref(2)}).bit_rate =
      DocumentBuilder::some<uint32_t>(999);
  doc.no_sasc();
  DirectRun run(doc);
  ASSERT_EQ(run.rc, VIMO_RC_OK);
  // Stereo lossy at Medium: 2 x 91 / 92 x 96 = 189.9, the standard 192.
  EXPECT_EQ(run.rates(), (std::vector<uint64_t>{300, 192}));
  // The fixed 300 and the estimated 192 simply add up.
  EXPECT_EQ(run.plan.total_kbps, 492u);
  // Shares are per group; the rate ratio spreads the total over groups.
  std::vector<float> ratios;
  for (const auto& e : run.plan.entries)
    if (e.content && std::holds_alternative<Lossy>(*e.content))
      ratios.push_back(std::get<Lossy>(*e.content).budget_fraction);
  ASSERT_EQ(ratios.size(), 2u);
  EXPECT_NEAR(ratios[0] + ratios[1], 1.0F, 1e-6);
}

TEST(ConfigureRates, ProfileLevelsFollowTheEstimates) {
  // One transparent channel at 48 kHz: Low 180, Medium 256, High 320 kbit/s.
  struct Case {
    uint32_t kbps;
    // The level steps up as the rate passes the estimates: 150 lies below Low and gives 1, 200
    // gives 3, 300 lies above Medium and gives 7, 330 lies above High and gives 11. The case of
    // exactly 256 still gives 3, so a rate equal to the Medium estimate has not passed it.
    uint32_t level;
  } cases[] = {{200, 3}, {256, 3}, {300, 7}, {330, 11}, {150, 1}};
  for (const auto& k : cases) {
    ConfigDoc doc;
    doc.add_bed(1, {doc.variant(1, {kChC})});
    doc.add_program(1, {ConfigDoc::bed_ref(1)});
    doc.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_TRANSPARENT, {ConfigDoc::bed_ref(1)},
                  VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_CUSTOM)
        .bit_rate = DocumentBuilder::some(k.kbps);
    doc.no_sasc();
    DirectRun run(doc);
    ASSERT_EQ(run.rc, VIMO_RC_OK) << k.kbps;
    EXPECT_EQ(run.config->group_table[0].profile_level, k.level) << k.kbps;
  }
}

// Complements the table of recorded refusals by checking what the user is told: one message, with
// code 1 and this text.
TEST(ConfigureRates, UltraLowIsRefused) {
  auto doc = five_one(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY);
  doc.groups[0].quality = VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_ULTRA_LOW;
  doc.groups[0].bit_rate = DocumentBuilder::some<uint32_t>(256);
  ConfiguredPlan c;
  configure_doc(c, doc);
  EXPECT_EQ(c.rc, VIMO_RC_ERROR);
  ASSERT_EQ(c.inbox.messages.size(), 1u);
  EXPECT_EQ(c.inbox.messages[0],
            (std::pair<int, std::string>{1, "Ultra low quality not supported for this configuration"}));
}

TEST(ConfigureRates, LowRateFlagsPerStreamCount) {
  struct Case {
    std::vector<int32_t> channels;
    uint32_t kbps;
    // The limit depends on the number of streams and not just on the rate per stream. One stream
    // at 60 kbit/s is low, two at 50 each are not but at 45 each are, and four at 60 each are low
    // while 64 each are enough. The per-stream flag appears in the four-stream case alone. None of
    // the beds has an LFE, so all their channels stay in the lossy group.
    bool low, per_stream;
  } cases[] = {
      {{kChC}, 60, true, false},
      {{kChL, kChR}, 100, false, false},
      {{kChL, kChR}, 90, true, false},
      {{kChL, kChR, kChLs, kChRs}, 240, true, true},
      {{kChL, kChR, kChLs, kChRs}, 256, false, false},
  };
  for (const auto& k : cases) {
    ConfigDoc doc;
    doc.add_bed(1, {doc.variant(1, k.channels)});
    doc.add_program(1, {ConfigDoc::bed_ref(1)});
    doc.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY, {ConfigDoc::bed_ref(1)},
                  VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_CUSTOM)
        .bit_rate = DocumentBuilder::some(k.kbps);
    doc.no_sasc();
    ConfiguredPlan c;
    configure_doc(c, doc);
    ASSERT_EQ(c.rc, VIMO_RC_OK);
    const auto& lossy = only<Lossy>(c.plan);
    EXPECT_EQ(lossy.low_rate, k.low) << k.kbps;
    EXPECT_EQ(lossy.low_rate_per_stream, k.per_stream) << k.kbps;
  }
}

// The first programme plays two beds of twenty channels and needs profile 2, the other two play
// six channels and manage with profile 1. The header takes the smaller one, and a profile of its
// own is written just for the programme that differs from the header.
TEST(ConfigureProfiles, TheSmallestProgrammeProfileGoesToTheHeader) {
  ConfigDoc doc;
  std::vector<int32_t> twenty;
  for (int32_t i = 0; i < 20; ++i) twenty.push_back(i);
  doc.add_bed(1, {doc.variant(1, twenty)});
  doc.add_bed(2, {doc.variant(1, twenty)});
  doc.add_bed(3, {doc.variant(1, {kChL, kChR, kChC, kChLfe, kChLs, kChRs})});
  doc.add_bed(4, {doc.variant(1, {kChL, kChR, kChC, kChLfe, kChLs, kChRs})});
  doc.add_program(1, {ConfigDoc::bed_ref(1), ConfigDoc::bed_ref(2)});  // 40 channels
  doc.add_program(2, {ConfigDoc::bed_ref(3)});
  doc.add_program(3, {ConfigDoc::bed_ref(4)});
  doc.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS,
                {ConfigDoc::bed_ref(1), ConfigDoc::bed_ref(2), ConfigDoc::bed_ref(3), ConfigDoc::bed_ref(4)});
  doc.no_sasc();
  ConfiguredPlan c;
  configure_doc(c, doc);
  ASSERT_EQ(c.rc, VIMO_RC_OK);
  const auto& programs = c.zu().config.data.programs;
  EXPECT_EQ(c.zu().config.header.codec.profile, 1u);
  ASSERT_TRUE(programs.data[0].profile.has_value());
  EXPECT_EQ(programs.data[0].profile.value, 2u);
  EXPECT_FALSE(programs.data[1].profile.has_value());
  EXPECT_FALSE(programs.data[2].profile.has_value());
  expect_serialises(c.zu());
}

// Scalable coding is left unset here, which is what brings in the fallback bed. Its 128 kbit/s are
// not added on top: the groups with custom rates, and the fallback itself, are scaled down so that
// the total stays within what was asked for.
TEST(ConfigureFallback, TakesItsRateFromFixedRateGroups) {
  ConfigDoc doc;
  doc.add_bed(1, {doc.variant(1, {kChL, kChR, kChC, kChLfe, kChLs, kChRs})});
  doc.add_bed(2, {doc.variant(1, {kChL, kChR})});
  doc.add_program(1, {ConfigDoc::bed_ref(1), ConfigDoc::bed_ref(2)});
  doc.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY, {ConfigDoc::bed_ref(1)},
                VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_CUSTOM)
      .bit_rate = DocumentBuilder::some<uint32_t>(200);
  doc.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY, {ConfigDoc::bed_ref(2)},
                VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_CUSTOM)
      .bit_rate = DocumentBuilder::some<uint32_t>(100);
  DirectRun run(doc);
  ASSERT_EQ(run.rc, VIMO_RC_OK);
  // S = 428: 200 - ceil(59.8), 100 - ceil(29.9), 128 - ceil(38.3).
  EXPECT_EQ(run.rates(), (std::vector<uint64_t>{140, 70, 89}));
  // The shares taken away are rounded up to 60, 30 and 39, one more than the 128 needed, so 428 -
  // 129 leaves 299 and not the full 300.
  EXPECT_EQ(run.plan.total_kbps, 299u);
  // The fallback: a new stereo bed that the default programme names, coded
  // by a lossy group fed by the downmix.
  const auto& program = run.zu->config.data.programs.data[0];
  ASSERT_TRUE(program.fallback_bed_idx.has_value());
  // The document's beds take indices 0 and 1, so the added bed gets 2.
  EXPECT_EQ(program.fallback_bed_idx.value, 2u);
  EXPECT_EQ(run.zu->config.header.codec.profile, 0u);
  const auto* bed = run.zu->channel_bed(2);
  ASSERT_NE(bed, nullptr);
  EXPECT_EQ(bed->variants.count, 1u);
  EXPECT_EQ(bed->variants.data[0], 0x3u);
  const auto& downmix = only<EncodeGroupConfig>(run.plan);
  // The downmix reads all eight streams of the programme, the LFE included. Its two outputs are
  // new streams numbered after them, and each pair names the new stream first and then the output
  // channel: 8 for left, 9 for right.
  EXPECT_EQ(downmix.stream_indices, (StreamList{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(downmix.pairs, (PairList{{8, 0}, {9, 1}}));
  expect_serialises(*run.zu);

  // A group without a fixed rate leaves the others alone.
  ConfigDoc medium;
  medium.add_bed(1, {medium.variant(1, {kChL, kChR, kChC, kChLfe, kChLs, kChRs})});
  medium.add_program(1, {ConfigDoc::bed_ref(1)});
  medium.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY, {ConfigDoc::bed_ref(1)});
  DirectRun second(medium);
  ASSERT_EQ(second.rc, VIMO_RC_OK);
  // The 5.1 group keeps its full estimate of 512 and the fallback keeps its 128, since neither
  // group was given a fixed budget to share.
  EXPECT_EQ(second.rates(), (std::vector<uint64_t>{512, 128}));
}

// With 1 kbit/s for the bed and 128 for the fallback, the group's share is 1 x 128 / 129, which
// rounds up to 1 and leaves a rate of 0. This case has its own return code instead of the general
// error.
TEST(ConfigureFallback, FallbackRateThatLeavesNothingIsRefused) {
  ConfigDoc doc;
  doc.add_bed(1, {doc.variant(1, {kChL, kChR, kChC, kChLfe, kChLs, kChRs})});
  doc.add_program(1, {ConfigDoc::bed_ref(1)});
  doc.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY, {ConfigDoc::bed_ref(1)},
                VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_CUSTOM)
      .bit_rate = DocumentBuilder::some<uint32_t>(1);
  DirectRun run(doc);
  EXPECT_EQ(run.rc, VIMO_V3DENC_V1_RC_BIT_RATE_TOO_LOW);
}

TEST(ConfigureBinaural, RenderAndFallbackShareTheProgrammesBed) {
  ConfigDoc doc;
  doc.add_bed(1, {doc.variant(1, {kChL, kChR, kChC, kChLfe, kChLs, kChRs})});
  doc.add_program(1, {ConfigDoc::bed_ref(1)});
  doc.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY, {ConfigDoc::bed_ref(1)});
  vimo_vpm_v1_ZuV1BinauralRender_t render{};
  render.program_id = 1;
  render.quality = VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_MEDIUM;
  render.waveform_coding_type = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY;
  render.config.tag = VIMO_VPM_V1_ZU_V1_BINAURAL_RENDER_CONFIG_PRE_RENDERED;
  // These two sources are created after the bed's six, so the ear signals arrive on input streams
  // 6 and 7.
  render.config.pre_rendered.channels[0] = {VIMO_CHANNEL_ID_LEFT, doc.source()};
  render.config.pre_rendered.channels[1] = {VIMO_CHANNEL_ID_RIGHT, doc.source()};
  doc.renders.push_back(render);
  DirectRun run(doc);
  ASSERT_EQ(run.rc, VIMO_RC_OK);
  EXPECT_EQ(run.config->binaural_render_groups, (std::vector<uint64_t>{1}));
  const auto* bed = run.zu->channel_bed(1);
  ASSERT_NE(bed, nullptr);
  ASSERT_EQ(bed->variants.count, 2u);  // the fallback first, then the binaural variant
  ASSERT_TRUE(bed->binauralized_variant.has_value());
  // An index into the variants of the bed: 1 is the second one, behind the fallback. The two
  // variants share no channels, which explains the count of four below.
  EXPECT_EQ(static_cast<uint32_t>(bed->binauralized_variant.value), 1u);
  EXPECT_EQ(bed->channels.count, 4u);
  // The pre-rendered ear signals read their own sources (input streams 6, 7).
  EXPECT_EQ(run.plan.stream_table.at(8), std::optional<uint64_t>(6));
  // Plan streams and input streams are numbered separately: the table maps plan stream 9 to input
  // stream 7.
  EXPECT_EQ(run.plan.stream_table.at(9), std::optional<uint64_t>(7));
}

// A bed that arrives coded: carrier 5.1, original 5.1.4 (L R C LFE Ls Rs
// HL HR HLs HRs), coded by one group of `type`.
ConfigDoc coded_bed(vimo_vpm_v1_ZuV1WaveformCodingType_t type, uint32_t input_block, bool transcoding = false,
                    uint32_t original = 0x663F) {
  // The default original layout 0x663F has bits 0 to 5, 9, 10, 13 and 14 set, ten channels in all,
  // and its six lowest bits are the carrier's 0x3F. Scalable coding stays unset, so tests that
  // want no fallback must call no_sasc themselves.
  ConfigDoc doc;
  auto v = doc.variant(1, {kChL, kChR, kChC, kChLfe, kChLs, kChRs});
  // variant() has filled in the plain form with six channels and their sources; changing the tag
  // marks the same channels as the carrier of a coded bed.
  v.channels.tag = VIMO_VPM_V1_BED_CHANNELS_VIMO_CODEC;
  v.vc_bed_config = DocumentBuilder::some(vimo_vpm_v1_VimoCodecInputBedConfig_t{original, input_block, transcoding});
  doc.add_bed(1, {v});
  doc.add_program(1, {ConfigDoc::bed_ref(1)});
  doc.add_group(type, {ConfigDoc::bed_ref(1)});
  return doc;
}

// The input block of 1024 equals the encode's default block, so the coded data can be kept and no
// decoding entry appears among the side entries.
TEST(ConfigureVimoCodec, CodedBedWithTheEncodesBlockSizePassesThrough) {
  auto doc = coded_bed(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC, 1024);
  doc.no_sasc();
  DirectRun run(doc);
  ASSERT_EQ(run.rc, VIMO_RC_OK);
  EXPECT_EQ(run.config->passthrough_vc_beds, (std::vector<uint64_t>{0}));
  EXPECT_TRUE(run.plan.side_entries.empty());
  const auto& pass = only<VimoCodecPassThrough>(run.plan);
  EXPECT_EQ(pass.carrier_layout, 0x3Fu);
  EXPECT_EQ(pass.input_layout, 0x663Fu);
  EXPECT_EQ(pass.carrier_slot, 0u);
  EXPECT_EQ(pass.third_streams, (StreamList{0, 1, 2, 3, 4, 5}));
  // The four channels that exist only in the original layout get new stream numbers after the
  // carrier's six.
  EXPECT_EQ(pass.second_streams, (StreamList{6, 7, 8, 9}));
  // The carrier's streams are also coded losslessly, fed by the entry; the
  // lossless group comes first in the output.
  const auto& lossless = only<Lossless>(run.plan);
  EXPECT_FALSE(lossless.side_wanted);
  EXPECT_EQ(run.plan.output_entries.size(), 2u);
  // Output order and data flow run in opposite directions: the lossless group is written first but
  // reads from the pass-through entry, which is written second.
  EXPECT_EQ(lossless.input, run.plan.output_entries[1]);
  const auto* bed = run.zu->channel_bed(0);
  ASSERT_NE(bed, nullptr);
  ASSERT_EQ(bed->variants.count, 2u);
  EXPECT_EQ(bed->variants.data[0], 0x3Fu);
  EXPECT_EQ(bed->variants.data[1], 0x663Fu);
  ASSERT_EQ(bed->channels.count, 10u);
  EXPECT_EQ(bed->channels.data[0].variant_mask, 3u);
  // The mask has one bit per variant. Channel 0 belongs to both variants (3), channel 9 only to
  // the second, larger one (2).
  EXPECT_EQ(bed->channels.data[9].variant_mask, 2u);
  EXPECT_EQ(run.plan.stream_table.at(0), std::optional<uint64_t>(0));  // read from the input
  // Stream 9 has no input stream behind it, because just the six carrier channels arrive from
  // outside.
  EXPECT_EQ(run.plan.stream_table.at(9), std::nullopt);
  expect_serialises(*run.zu);
}

// Three ways a coded bed is turned down, each with one message: a differing block size without
// permission to transcode, an original layout equal to the carrier's, and missing details of the
// coded bed.
TEST(ConfigureVimoCodec, CodedBedRefusals) {
  {
    auto doc = coded_bed(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC, 960);
    ConfiguredPlan c;
    configure_doc(c, doc);
    EXPECT_EQ(c.rc, VIMO_RC_ERROR);
    ASSERT_EQ(c.inbox.messages.size(), 1u);
    EXPECT_EQ(c.inbox.messages[0].first, -1);  // no return code
    EXPECT_EQ(c.inbox.messages[0].second,
              "Bed (VPM Bed id = 1) is VimoCodec encoded, Zu waveform coding is set to VimoCodec, while the VimoCodec "
              "block size of the input bed is not the same as the block size of the Zu encode. In this case "
              "is_transcoding_allowed should be set to true.");
  }
  {
    auto doc = coded_bed(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC, 1024, false, 0x3F);
    ConfiguredPlan c;
    configure_doc(c, doc);
    EXPECT_EQ(c.rc, VIMO_RC_ERROR);
    ASSERT_EQ(c.inbox.messages.size(), 1u);
    EXPECT_EQ(c.inbox.messages[0].first, 1);
    EXPECT_EQ(c.inbox.messages[0].second,
              "The VimoCodec bed config original_layout '5.1' should not be the same as the carrier_layout'. Use the "
              "VimoCodec FormatDetector to check the content original_layout, block_size and channel role "
              "assignment");
  }
  {
    auto doc = coded_bed(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC, 1024);
    // Copies the variant out before the list of beds is cleared, so it keeps its channels and tag
    // and loses only its coding details.
    auto v = doc.beds[0].variants.data[0];
    v.vc_bed_config = {};
    doc.beds.clear();
    doc.add_bed(1, {v});
    ConfiguredPlan c;
    configure_doc(c, doc);
    EXPECT_EQ(c.rc, VIMO_RC_ERROR);
    ASSERT_EQ(c.inbox.messages.size(), 1u);
    EXPECT_EQ(c.inbox.messages[0].second,
              "When using VimoCodec, config.beds.data[].variants.data[].vc_bed_config should be set for VPM Bed.id = "
              "'1', and VPM BedVariant.id = '1'");
  }
}

// The same kind of bed in a lossless group cannot be passed through, so it is decoded in a side
// entry first. The input block of 960 differs from the encode's 1024 and transcoding was not
// allowed, yet this is accepted: that rule concerns groups coded with VimoCodec.
TEST(ConfigureVimoCodec, CodedBedOfAnotherCodingIsDecoded) {
  auto doc = coded_bed(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS, 960);
  doc.no_sasc();
  DirectRun run(doc);
  ASSERT_EQ(run.rc, VIMO_RC_OK);
  ASSERT_EQ(run.plan.side_entries.size(), 1u);
  const auto& decode = std::get<CodedSources>(*run.plan.side_entries.front().content);
  EXPECT_EQ(decode.settings, (std::array<uint32_t, 4>{0x663F, 960, 0x3F, 1}));
  EXPECT_EQ(decode.given_pairs.size(), 10u);  // one decoded stream per original channel
  const auto* bed = run.zu->channel_bed(0);
  // After decoding, the bed is an ordinary one with the full original layout and no carrier
  // variant, and all ten channels, the LFE included, go to the lossless group.
  ASSERT_EQ(bed->variants.count, 1u);
  EXPECT_EQ(bed->variants.data[0], 0x663Fu);
  EXPECT_EQ(only<Lossless>(run.plan).streams.size(), 10u);
}

// Accepted, but not silently: the return code is OK and a message still explains the change of
// layout. A message in the inbox is therefore no sign of a refusal.
TEST(ConfigureVimoCodec, PlainBedIsDownmixedToWhatTheCarrierTakes) {
  ConfigDoc doc;
  doc.add_bed(1, {doc.variant(1, {kChL, kChR, kChC, kChLfe, kChLs, kChRs, 12})});  // 5.1 and a top
  doc.add_program(1, {ConfigDoc::bed_ref(1)});
  auto& g = doc.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC, {ConfigDoc::bed_ref(1)});
  // A value the encoder has no name for, so that the message prints '<na>' as the quality.
  g.vimo_codec_v3_parameters.quality = static_cast<vimo_codec_encoder_v3_unit_encoder_parameter_Quality_t>(7);
  doc.no_sasc();
  DirectRun run(doc);
  ASSERT_EQ(run.rc, VIMO_RC_OK);
  ASSERT_EQ(run.inbox.messages.size(), 1u);
  EXPECT_EQ(run.inbox.messages[0].second,
            "The encode with id '7' contains an encode group with waveform coding type VimoCodec. The input content "
            "has a layout (L R C LFE Ls Rs T) and sample rate 48000 which is not supported by the VimoCodec encoder "
            "when in quality '<na>'. The encoder will downmix the content to the following layout first: '5.1_2H'.");
  const auto& downmix = only<EncodeGroupConfig>(run.plan);
  EXPECT_EQ(downmix.inputs.size(), 7u);
  const auto& encode = only<VimoCodecGroup>(run.plan);
  EXPECT_EQ(encode.input, run.plan.entries.front().id);  // fed by the downmix
  EXPECT_EQ(encode.carrier_layout, 0x3Fu);
  StreamList outputs;
  for (const auto& p : downmix.pairs) outputs.push_back(p.first);
  // The encoder must take exactly the streams the downmix produces, in the same order, and none of
  // the seven original ones.
  EXPECT_EQ(encode.streams, outputs);
  EXPECT_EQ(downmix.stream_indices.size(), 7u);
}

TEST(ConfigureVimoCodec, ACarrierGroupCodesOneBedOnly) {
  ConfigDoc doc;
  doc.add_bed(1, {doc.variant(1, {kChL, kChR})});
  doc.add_bed(2, {doc.variant(1, {kChL, kChR})});
  doc.add_program(1, {ConfigDoc::bed_ref(1), ConfigDoc::bed_ref(2)});
  doc.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC, {ConfigDoc::bed_ref(1)});
  doc.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY, {ConfigDoc::bed_ref(2)});
  ConfiguredPlan c;
  configure_doc(c, doc);
  EXPECT_EQ(c.rc, VIMO_RC_ERROR);
  // This refusal comes without any message; the return code is all the caller gets.
  EXPECT_TRUE(c.inbox.messages.empty());
}

// Lists the ids in stream order, so the heights (9, 10, 13, 14) sit on streams 6 to 9 when this is
// the first bed of a document.
std::vector<int32_t> five_one_four() { return {kChL, kChR, kChC, kChLfe, kChLs, kChRs, 9, 10, 13, 14}; }

// The bed keeps its full layout as the first variant and gains the carrier as a second one.
// Scaling runs on all nine streams besides the LFE, the channel step reduces them to the carrier,
// and the lossy group then codes streams 0, 1, 2, 4 and 5.
TEST(ConfigureParametric, RequestedBedMovesToItsCarrier) {
  ConfigDoc doc;
  doc.add_bed(1, {doc.variant(1, five_one_four())});
  doc.add_program(1, {ConfigDoc::bed_ref(1)});
  doc.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY, {ConfigDoc::bed_ref(1)}).channel_coding_references =
      doc.b.list({ConfigDoc::bed_ref(1)});
  doc.no_sasc();
  DirectRun run(doc);
  ASSERT_EQ(run.rc, VIMO_RC_OK);
  // The heights (streams 6 to 9) are coded by the channel step; the lossy
  // group codes the 5.1 carrier.
  EXPECT_EQ(list_entries(run.plan), "16(0,1,2,4,5,6,7,8,9) 11(0,1,2,4,5,6,7,8,9) 13(0,1,2,4,5) 8(3) ");
  const auto& pcc = only<ParametricChannels>(run.plan);
  EXPECT_EQ(pcc.carrier_mask, 0x3Fu);
  EXPECT_EQ(pcc.third_streams, (StreamList{6, 7, 8, 9}));
  expect_serialises(*run.zu);
  const auto* bed = run.zu->channel_bed(0);
  ASSERT_EQ(bed->variants.count, 2u);
  EXPECT_EQ(bed->variants.data[1], pcc.carrier_mask);
  const auto& lossy = only<Lossy>(run.plan);
  // The group has to read the carrier made by the channel step. Reading the scaling stage instead
  // would give it the streams before the heights are folded in.
  EXPECT_EQ(lossy.input, ids_of(run.plan, kParametricChannels).at(0));
  // The order reads group, then its channel step.
  const auto group_at = std::find(run.plan.order.begin(), run.plan.order.end(), ids_of(run.plan, kLossy)[0]);
  ASSERT_NE(group_at, run.plan.order.end());
  // The order is the reverse of the entry list, in which the channel step (11) stands before the
  // group (13) that it feeds.
  EXPECT_EQ(*std::next(group_at), ids_of(run.plan, kParametricChannels)[0]);
  EXPECT_TRUE(run.config->slots[0].parametric);
  EXPECT_EQ(run.plan.payload_entries.size(), 2u);  // the step and the LFE
}

TEST(ConfigureParametric, RefusalsOfTheSetUp) {
  {
    // A requested bed of a group coded above the base rates.
    ConfigDoc doc;
    doc.add_bed(1, {doc.variant(1, five_one_four())});
    doc.add_program(1, {ConfigDoc::bed_ref(1)});
    doc.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS, {ConfigDoc::bed_ref(1)}).channel_coding_references =
        doc.b.list({ConfigDoc::bed_ref(1)});
    doc.rate = 88200;
    doc.block = 2048;
    // With scalable coding off, its block size check cannot be what refuses the document at this
    // rate.
    doc.no_sasc();
    ConfiguredPlan c;
    configure_doc(c, doc);
    EXPECT_EQ(c.rc, VIMO_RC_ERROR);
    ASSERT_EQ(c.inbox.messages.size(), 1u);
    EXPECT_EQ(c.inbox.messages[0],
              (std::pair<int, std::string>{1, "Parametric channel coding only supported at 32kHz, 44.1kHz or 48kHz"}));
  }
  {
    // A bed with four variants has no slot left for its carrier.
    ConfigDoc doc;
    // Four variants are accepted in a plain bed, but the carrier would be a fifth. This is refused
    // without a message.
    doc.add_bed(1, {doc.variant(1, five_one_four()), doc.variant(2, five_one_four()), doc.variant(3, five_one_four()),
                    doc.variant(4, five_one_four())});
    doc.add_program(1, {ConfigDoc::bed_ref(1)});
    doc.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS, {ConfigDoc::bed_ref(1)}).channel_coding_references =
        doc.b.list({ConfigDoc::bed_ref(1)});
    doc.no_sasc();
    ConfiguredPlan c;
    configure_doc(c, doc);
    EXPECT_EQ(c.rc, VIMO_RC_ERROR);
    EXPECT_TRUE(c.inbox.messages.empty());
  }
}

// A bed that is not coded parametrically itself can serve as the carrier of the objects, so no bed
// is added. The objects go through the scaling stage together with the bed and then drop out of
// the lossy group's streams.
TEST(ConfigureParametric, RequestedObjectsMixIntoACandidateBed) {
  ConfigDoc doc;
  doc.add_bed(1, {doc.variant(1, {kChL, kChR, kChC, kChLfe, kChLs, kChRs})});
  doc.add_object_group(10, 3);
  doc.add_program(1, {ConfigDoc::bed_ref(1), ConfigDoc::group_ref(10)});
  doc.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY, {ConfigDoc::bed_ref(1), ConfigDoc::group_ref(10)})
      .object_coding_references = doc.b.list({ConfigDoc::group_ref(10)});
  doc.no_sasc();
  DirectRun run(doc);
  ASSERT_EQ(run.rc, VIMO_RC_OK);
  // The objects (streams 6 to 8) are mixed into the 5.1 bed, which the
  // lossy group goes on coding.
  EXPECT_EQ(list_entries(run.plan), "16(0,1,2,4,5,6,7,8) 12(6,7,8) 13(0,1,2,4,5) 8(3) ");
  const auto& poc = only<ParametricObjects>(run.plan);
  EXPECT_EQ(poc.second_streams, (StreamList{0, 1, 2, 4, 5}));
  // An index into the configuration's object groups, not the id 10 used in the document.
  EXPECT_EQ(poc.object_groups, (std::vector<uint64_t>{0}));
  EXPECT_EQ(poc.streams, (StreamList{6, 7, 8}));
}

// The one bed of the document is coded parametrically and so cannot carry the objects. A stereo
// bed is added in its place, and since the object group is played by both programmes, both must
// name the new bed.
TEST(ConfigureParametric, ObjectsGetANewBedWhenEveryBedIsCodedParametrically) {
  ConfigDoc doc;
  doc.add_bed(1, {doc.variant(1, five_one_four())});
  doc.add_object_group(10, 2);
  doc.add_program(1, {ConfigDoc::bed_ref(1), ConfigDoc::group_ref(10)});
  doc.add_program(2, {ConfigDoc::bed_ref(1), ConfigDoc::group_ref(10)});
  auto& g =
      doc.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY, {ConfigDoc::bed_ref(1), ConfigDoc::group_ref(10)});
  g.channel_coding_references = doc.b.list({ConfigDoc::bed_ref(1)});
  g.object_coding_references = doc.b.list({ConfigDoc::group_ref(10)});
  doc.no_sasc();
  DirectRun run(doc);
  ASSERT_EQ(run.rc, VIMO_RC_OK);
  // A new stereo bed (index 1) that both programmes name carries the objects.
  ASSERT_EQ(run.zu->config.header.nr_beds, 2u);
  const auto* carrier = run.zu->channel_bed(1);
  ASSERT_NE(carrier, nullptr);
  EXPECT_EQ(carrier->variants.data[0], 0x3u);
  for (uint64_t p = 0; p < 2; ++p) {
    const auto& beds = run.zu->config.data.programs.data[p].beds;
    ASSERT_EQ(beds.count, 2u);
    EXPECT_EQ(beds.data[1].ref_idx, 1u);
  }
  const auto& poc = only<ParametricObjects>(run.plan);
  EXPECT_EQ(poc.bed, 1u);
  // The order reads group, channel step, object step.
  const auto& order = run.plan.order;
  const auto at = std::find(order.begin(), order.end(), ids_of(run.plan, kLossy)[0]);
  // Makes sure that two more entries follow the group before the iterator is advanced and read
  // below.
  ASSERT_GE(std::distance(at, order.end()), 3);
  EXPECT_EQ(*std::next(at), ids_of(run.plan, kParametricChannels)[0]);
  EXPECT_EQ(*std::next(at, 2), ids_of(run.plan, kParametricObjects)[0]);
}

// The block of 960 that is refused with a bed reference or an explicit switch is accepted when
// nothing asks for parametric coding; it is then left out quietly.
TEST(ConfigureParametric, NothingRequestedAtAnUnsuitableBlockSizeIsFine) {
  auto doc = five_one(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY);
  doc.block = 960;
  ConfiguredPlan c;
  configure_doc(c, doc);
  EXPECT_EQ(c.rc, VIMO_RC_OK);
  EXPECT_TRUE(ids_of(c.plan, kParametricChannels).empty());
}

TEST(ConfigureTotals, PcmRateDoesNotWrapAtManyStreams) {
  ConfigDoc doc;
  doc.add_bed(1, {doc.variant(1, {kChL, kChR})});
  doc.add_program(1, {ConfigDoc::bed_ref(1)});
  doc.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS, {ConfigDoc::bed_ref(1)});
  doc.no_sasc();
  DirectRun run(doc);
  ASSERT_EQ(run.rc, VIMO_RC_OK);
  // 800 streams at 192 kHz: 192000 x 800 x 27 bit/s passes 2^32.
  run.zu->config.header.sample_rate = 192000;
  // The finished plan is widened by hand to a size that would be laborious to build as a document,
  // and the step that computes the totals runs again on it.
  for (auto& e : run.plan.entries)
    if (e.content && std::holds_alternative<Lossless>(*e.content)) {
      auto& streams = std::get<Lossless>(*e.content).streams;
      streams.resize(800);
      for (uint64_t i = 0; i < 800; ++i) streams[i] = i;
    }
  ASSERT_EQ(check_qualities_and_totals(*run.config, run.plan), VIMO_RC_OK);
  // The total is worked out afresh and not added to the one from the first run, so the 2'592'000
  // bit/s of the original two streams no longer appear. The sum needs arithmetic wider than a
  // signed 32-bit integer.
  EXPECT_EQ(run.plan.total_bit_rate, run.plan.total_kbps * 1000 + 4'147'200'000u);
}

TEST(ScalableMatch, BedsAndObjectGroupsFindTheirCodingGroup) {
  ConfigDoc doc;
  doc.add_bed(1, {doc.variant(1, {kChL, kChR, kChC, kChLfe, kChLs, kChRs})});
  doc.add_object_group(10, 1);  // stream 6
  doc.add_program(1, {ConfigDoc::bed_ref(1), ConfigDoc::group_ref(10)});
  doc.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS, {ConfigDoc::bed_ref(1), ConfigDoc::group_ref(10)});
  doc.no_sasc();
  // Scaling stages are left out, which keeps the lossless group as the reader of the sources.
  doc.internal.disable_audio_scaling = 1;
  DirectRun run(doc);
  ASSERT_EQ(run.rc, VIMO_RC_OK);
  // One lossless group: the bed (with its LFE) and the object.
  auto& entry = *std::find_if(run.plan.entries.begin(), run.plan.entries.end(), [](const Plan::Entry& e) {
    return e.content && std::holds_alternative<Lossless>(*e.content);
  });
  SascRequest request;
  request.bed = 0;
  request.variant = 0;
  request.factor = 4;
  // Matching has a side effect: the streams of the bed are taken out of the lossless group and
  // handed to the request. The calls below therefore see a smaller group than the one that was
  // configured.
  match_bed_group(*run.config, request, entry);
  ASSERT_TRUE(request.matched.has_value());
  EXPECT_EQ(request.spec.bed_type, vimo::zu::WaveformCodingType::Lossless);
  EXPECT_FALSE(request.spec.drop_lfe);
  EXPECT_EQ(request.spec.bed_layer_class, 2u);  // factor 4, divisor 1
  // The bed's streams left the group; its lists agree.
  auto& group = std::get<Lossless>(*entry.content);
  EXPECT_EQ(group.streams, (StreamList{6}));
  EXPECT_EQ(group.second_streams, group.streams);
  EXPECT_TRUE(match_object_group(*run.config, request, 0, entry));
  EXPECT_TRUE(group.streams.empty());
  // The request notes the object group by its document id, although the call above named it by
  // index 0.
  EXPECT_EQ(request.spec.group_ids, (std::vector<uint64_t>{10}));
}

TEST(ScalableMatch, LossyGroupsKeepTheirStreamsAndTransparentOnesSkipTheLfe) {
  for (auto type : {VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY, VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_TRANSPARENT}) {
    // The LFE last, so that the final numbering keeps the stream indices.
    ConfigDoc doc;
    doc.add_bed(1, {doc.variant(1, {kChL, kChR, kChC, kChLs, kChRs, kChLfe})});
    doc.add_program(1, {ConfigDoc::bed_ref(1)});
    doc.add_group(type, {ConfigDoc::bed_ref(1)});
    doc.no_sasc();
    doc.internal.disable_audio_scaling = 1;
    DirectRun run(doc);
    ASSERT_EQ(run.rc, VIMO_RC_OK);
    auto& entry = *std::find_if(run.plan.entries.begin(), run.plan.entries.end(), [](const Plan::Entry& e) {
      return e.content &&
             (std::holds_alternative<Lossy>(*e.content) || std::holds_alternative<Transparent>(*e.content));
    });
    SascRequest request;
    match_bed_group(*run.config, request, entry);
    ASSERT_TRUE(request.matched.has_value()) << type;
    EXPECT_TRUE(request.spec.drop_lfe);
    const auto* coded = stream_entry_of(*entry.content);
    // The same match treats the two codings differently: the lossy group goes on coding its five
    // streams, whereas the transparent group hands them over and ends up empty. In both cases the
    // LFE has its own entry and is to be dropped from the request.
    if (type == VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY)
      EXPECT_EQ(coded->streams.size(), 5u);
    else
      EXPECT_TRUE(coded->streams.empty());
  }
}

TEST(ScalableMatch, GroupsOfOneSlotAddTheirEstimates) {
  ConfigDoc doc;
  doc.add_bed(1, {doc.variant(1, {kChL, kChR})});
  doc.add_program(1, {ConfigDoc::bed_ref(1)});
  doc.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_TRANSPARENT, {ConfigDoc::bed_ref(1)});
  doc.no_sasc();
  DirectRun run(doc);
  ASSERT_EQ(run.rc, VIMO_RC_OK);
  std::vector<std::map<int32_t, uint64_t>> table;
  bool failed = false;
  const auto& entry = *std::find_if(run.plan.entries.begin(), run.plan.entries.end(), [](const Plan::Entry& e) {
    return e.content && std::holds_alternative<Transparent>(*e.content);
  });
  estimate_group_rates(entry, 48000, table, failed);
  // The second call adds to the first one's numbers instead of replacing them, which is how
  // several groups of one slot get a common sum.
  estimate_group_rates(entry, 48000, table, failed);
  ASSERT_FALSE(failed);
  // Two channels: 2 x 91 / 92 x 180, 256, 320, twice.
  EXPECT_EQ(table.at(0), (std::map<int32_t, uint64_t>{{-1, 2 * 356}, {0, 2 * 506}, {1, 2 * 633}}));
  // 44000 is not a rate with an estimate. The failure is reported through the flag, which has to
  // be false before the call to mean anything.
  estimate_group_rates(entry, 44000, table, failed);
  EXPECT_TRUE(failed);
}

// 192 kHz with a block of 64 is the first case refused in ScalableCodingNeedsLargeEnoughBlocks.
// With scalable coding switched off explicitly the same document passes, and the plan has neither
// the entry nor any latency for it.
TEST(Configure, DisabledScalableCodingSkipsItsBlockSizeCheck) {
  ConfigDoc doc;
  doc.add_bed(1, {doc.variant(1, {kChL, kChR})});
  doc.add_program(1, {ConfigDoc::bed_ref(1)});
  doc.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS, {ConfigDoc::bed_ref(1)});
  doc.rate = 192000;
  doc.block = 64;
  doc.no_sasc();
  ConfiguredPlan c;
  configure_doc(c, doc);
  EXPECT_EQ(c.rc, VIMO_RC_OK);
  EXPECT_TRUE(ids_of(c.plan, kParametricSet15).empty());
  EXPECT_EQ(c.plan.sasc_latency, 0u);
}

// The counterpart of the first case in CodedBedRefusals: the block sizes still differ, but
// transcoding is allowed. The bed is decoded with its own block size of 960 and coded again from
// the full original layout, so it no longer counts as passed through.
TEST(ConfigureVimoCodec, AllowedTranscodingDecodesAndEncodesAgain) {
  auto doc = coded_bed(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC, 960, true);
  doc.no_sasc();
  DirectRun run(doc);
  ASSERT_EQ(run.rc, VIMO_RC_OK);
  EXPECT_TRUE(run.config->passthrough_vc_beds.empty());
  ASSERT_EQ(run.plan.side_entries.size(), 1u);
  const auto& decode = std::get<CodedSources>(*run.plan.side_entries.front().content);
  EXPECT_EQ(decode.settings[1], 960u);
  const auto& encode = only<VimoCodecGroup>(run.plan);
  EXPECT_EQ(encode.input_layout, 0x663Fu);
  EXPECT_EQ(encode.carrier_layout, 0x3Fu);
  // Every channel of the bed is decoded inside the encoder.
  for (const auto& [stream, source] : run.plan.stream_table) EXPECT_FALSE(source.has_value()) << stream;
  expect_serialises(*run.zu);
}

TEST(ConfigureBinaural, HeadphoneRenderGetsARenderEntryAndItsOwnGroup) {
  ConfigDoc doc;
  doc.add_bed(1, {doc.variant(1, {kChL, kChR})});
  doc.add_program(1, {ConfigDoc::bed_ref(1)});
  doc.add_group(VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY, {ConfigDoc::bed_ref(1)});
  vimo_vpm_v1_ZuV1BinauralRender_t render{};
  render.program_id = 1;
  render.quality = VIMO_VPM_V1_ZU_V1_QUALITY_LEVEL_CUSTOM;
  render.bit_rate = DocumentBuilder::some<uint32_t>(96);
  render.waveform_coding_type = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSY;
  render.config.tag = VIMO_VPM_V1_ZU_V1_BINAURAL_RENDER_CONFIG_VIMO_HEADPHONES_V2;
  render.config.vimo_headphones_render.room_size = DocumentBuilder::some(0.25F);
  doc.renders.push_back(render);
  doc.no_sasc();
  DirectRun run(doc);
  ASSERT_EQ(run.rc, VIMO_RC_OK);
  ASSERT_EQ(run.plan.side_entries.size(), 1u);
  const auto& hp = std::get<EncodeGroupConfig>(*run.plan.side_entries.front().content);
  EXPECT_EQ(hp.headphones.room_size, std::optional<float>(0.25F));
  EXPECT_EQ(hp.stream_indices, (StreamList{0, 1}));  // the programme's sources
  // The two rendered signals are new streams 2 and 3, numbered after the programme's stereo pair,
  // and stand for output channels 0 and 1.
  EXPECT_EQ(hp.pairs, (PairList{{2, 0}, {3, 1}}));
  // The bed's group takes the Medium stereo estimate of 192 and the render keeps its custom 96. No
  // third group appears because no_sasc rules out a fallback.
  EXPECT_EQ(run.rates(), (std::vector<uint64_t>{192, 96}));
  // The binaural signal is coded by a lossy group fed by the render.
  const auto lossy = ids_of(run.plan, kLossy);
  ASSERT_EQ(lossy.size(), 2u);
  const auto* second = std::get_if<Lossy>(&*run.plan.find_entry(lossy[1])->content);
  ASSERT_NE(second, nullptr);
  // The second lossy group must be fed by the render entry, which stands among the side entries
  // and not in the main list.
  EXPECT_EQ(second->input, run.plan.side_entries.front().id);
  expect_serialises(*run.zu);
}

}  // namespace v3denc_encode_zu_configure_test
}  // namespace vimo::v3denc::v1::encode::zu
