/*
 * Exercises the strict checks of updates and the lenient pass that repairs them. The fixture
 * validates one configuration first, because both passes compare updates with the state recorded
 * there. Small builder functions make updates that are empty except for the field under test. The
 * strict tests pair each refused update with its exact message and list near misses that must
 * pass; the lenient tests compare the warnings, then the edited update. Two tests without the
 * fixture cover a validator that has no configuration or only a failed one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "comp/vpm/testing/diagnostics_text.h"
#include "comp/vpm/testing/document_builder.h"
#include "comp/vpm/validation/validator.h"

namespace vimo::vpm::v1::validation {
namespace comp_vpm_validation_update_checks_test {

using testing::DocumentBuilder;
using testing::SampleDocument;
using B = DocumentBuilder;

using testing::error_of;
using testing::warnings_of;

// Value initialisation leaves every optional field of these updates absent, so a test sets only
// what it is about.
vimo_vpm_v1_BedUpdate_t bed_update(uint32_t bed, uint32_t variant) {
  vimo_vpm_v1_BedUpdate_t u{};
  u.reference = bed;
  u.variant_id = variant;
  return u;
}

// Ids used in this file and their labels: 0 L, 1 R, 2 C, 3 LFE, 4 Ls, 5 Rs, 7 Lb, 9 HL, 12 T, 28
// TL.
vimo_vpm_v1_ChannelUpdate_t channel_update(int32_t id) {
  vimo_vpm_v1_ChannelUpdate_t u{};
  u.id = static_cast<vimo_channel_Id_t>(id);
  return u;
}

vimo_vpm_v1_ObjectUpdate_t object_update(uint32_t id) {
  vimo_vpm_v1_ObjectUpdate_t u{};
  u.reference = id;
  return u;
}

vimo_vpm_v1_ProgramUpdate_t program_update(uint32_t id) {
  vimo_vpm_v1_ProgramUpdate_t u{};
  u.reference = id;
  return u;
}

// `height` chooses which of the two directions is present; the other stays absent. Only the count
// of gains is set and no data is attached, which is enough for the strict check because it reads
// nothing but the count.
vimo_vpm_v1_ChannelDownmixUpdate_t top_downmix(bool height, uint64_t gains, bool is_default = false) {
  vimo_vpm_v1_ChannelDownmixUpdate_t d{};
  vimo_vpm_v1_TopDownmix_t t{};
  t.is_default = is_default ? 1 : 0;
  t.gains.count = gains;
  (height ? d.top_to_height : d.top_to_lower) = B::some(t);
  return d;
}

// The leading 0 means "not default", so the gain is subject to the channel rules.
vimo_vpm_v1_ChannelDownmixGain_t downmix_gain(float db) { return {0, B::gain(db)}; }

// As with the top gains, a count without data. is_default stays 0, so the count is compared.
vimo_vpm_v1_IntraLayerGains_t intra(uint64_t count) {
  vimo_vpm_v1_IntraLayerGains_t g{};
  g.values.count = count;
  return g;
}

// The sample document with TL (no movement) added to bed 1, bed 2 (L, R, Ls,
// Rs, Lb, LFE: no height) and bed 3 (L, R) coded by a force-lossless group.
struct UpdateDocument : SampleDocument {
  UpdateDocument() {
    vimo_vpm_v1_Bed_t flat{};
    flat.id = 2;
    // None of these channels is a height or top channel, so a secondary gain on this bed leads to
    // the warning about 3D beds.
    flat.variants = b.list({b.plain_variant(1, {B::channel(0, 1), B::channel(1, 2), B::channel(4, 3), B::channel(5, 4),
                                                B::channel(7, 5), B::channel(3, 6)})});
    vimo_vpm_v1_Bed_t lossless{};
    lossless.id = 3;
    lossless.variants = b.list({b.plain_variant(1, {B::channel(0, 1), B::channel(1, 2)})});
    // bed 1 gains TL beside its T (Corners) so that TL rules can be tried.
    auto top = B::channel(12, 6);
    // T declares a movement to the height layer only. That fixes its number of gains at 4 and
    // gives the count tests something to compare with.
    top.downmix.top_to_height = B::some(VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_CORNERS);
    // TL declares no movement at all, so any top gains in its update that are not default must be
    // refused.
    auto tl1 = B::channel(28, 7);
    // Replaces the channels of the sample's variant; updates in the tests can address exactly
    // these seven channels of bed 1.
    variant().channels.plain.channels =
        b.list({B::channel(0, 1), B::channel(1, 2), B::channel(2, 3), B::channel(4, 4), B::channel(5, 5), top, tl1});
    config.beds = b.list({bed(), flat, lossless});
    // Bed 2 joins the first program, while bed 3 is referenced by the second one alone.
    program().references = b.list({program().references.data[0], program().references.data[1],
                                   program().references.data[2], B::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 2)});
    vimo_vpm_v1_Program_t second{};
    second.id = 2;
    second.references = b.list({B::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 3)});
    config.programs = b.list({program(), second});
    vimo_vpm_v1_ZuV1EncodeGroup_t group{};
    group.references = b.list({B::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 3)});
    // The group refers to bed 3 only, so bed 3 refuses gain updates for itself and its channels
    // while the other beds are not touched by the flag.
    group.force_lossless_decoding = 1;
    zu().encode_groups = b.list({encode_group(), group});
  }
};

class UpdateChecks : public ::testing::Test {
 public:
  // A fatal failure here keeps the test body from running, so no test examines updates against a
  // configuration that was refused.
  void SetUp() override { ASSERT_EQ(validator.validate_config(doc.config), VIMO_RC_OK) << error_of(context); }

  // The brace lists end with the calling statement, but the returned update is used after it, so
  // the elements go through the document's builder.
  vimo_vpm_v1_Update_t update_with(std::initializer_list<vimo_vpm_v1_BedUpdate_t> beds,
                                   std::initializer_list<vimo_vpm_v1_ObjectUpdate_t> objects = {},
                                   std::initializer_list<vimo_vpm_v1_ProgramUpdate_t> programs = {}) {
    // The time stays 0, which is what validate_updates() wants of a first update.
    vimo_vpm_v1_Update_t u{};
    u.beds = doc.b.list(beds);
    u.objects = doc.b.list(objects);
    u.programs = doc.b.list(programs);
    return u;
  }

  // Takes the bed by value and returns the changed copy, so calls nest inside the brace lists of
  // update_with().
  vimo_vpm_v1_BedUpdate_t with_channels(vimo_vpm_v1_BedUpdate_t bed,
                                        std::initializer_list<vimo_vpm_v1_ChannelUpdate_t> channels) {
    bed.channels = doc.b.list(channels);
    return bed;
  }

  UpdateDocument doc;
  Context context = Context::make_owned(vimo::memory::Manager::heap());
  // Must stay below `context`: members are initialised in the order of declaration, and the
  // validator is built from the context.
  Validator validator{context};
};

// Like with_gain(), works on a copy, so that one expression can build a channel update with its
// contents.
vimo_vpm_v1_ChannelUpdate_t with_downmix(vimo_vpm_v1_ChannelUpdate_t c, vimo_vpm_v1_ChannelDownmixUpdate_t d) {
  c.downmix = B::some(d);
  return c;
}

vimo_vpm_v1_ChannelUpdate_t with_gain(vimo_vpm_v1_ChannelUpdate_t c, vimo_Gain_t g) {
  c.gain = B::some(g);
  return c;
}

// Covers the rules on the list as a whole. The same null list of length 0 is an error for
// validate_updates() and fine for check_updates_().
TEST_F(UpdateChecks, DocumentRules) {
  EXPECT_EQ(validator.validate_updates(nullptr, 0), VIMO_RC_ERROR);
  EXPECT_EQ(error_of(context), "At least one Update (time = 0) is required");
  // An update without any references passes the checks of its contents, so only the time rule is
  // left to fail.
  auto late = update_with({});
  late.time = 5;
  EXPECT_EQ(validator.validate_updates(&late, 1), VIMO_RC_ERROR);
  EXPECT_EQ(error_of(context), "A (complete) Update at time = 0 is required");
  EXPECT_EQ(validator.check_updates_(nullptr, 0), VIMO_RC_OK);
  auto first = update_with({bed_update(1, 1)}, {object_update(100)}, {program_update(1)});
  // Both updates name the same bed, object and program. That is allowed, because repeats are
  // counted within one update.
  vimo_vpm_v1_Update_t both[2] = {first, first};
  both[1].time = 9;
  EXPECT_EQ(validator.validate_updates(both, 2), VIMO_RC_OK) << error_of(context);
}

// Each case breaks one rule and must give exactly the message listed. The cases follow the order
// of the checks: references, gains, channels, objects, loudness and downmix.
TEST_F(UpdateChecks, Messages) {
  struct Case {
    const char* name;
    // The builder gets the fixture, so that the lists it makes belong to the document of the
    // running test.
    std::function<vimo_vpm_v1_Update_t(UpdateChecks&)> make;
    const char* message;
  };
  const Case cases[] = {
      {"unknown bed variant", [](UpdateChecks& t) { return t.update_with({bed_update(1, 2)}); },
       "Bed update (id = 1,2): incorrect reference (Bed with Bed id = 1 and Variant id = 2 not part of Config or "
       "reference is present more than once in the update)"},
      {"bed variant twice",
       [](UpdateChecks& t) {
         // The first entry is known and taken into the seen keys; the second is refused as a
         // repeat, with the same text as an unknown variant.
         return t.update_with({bed_update(1, 1), bed_update(1, 1)});
       },
       "Bed update (id = 1,1): incorrect reference (Bed with Bed id = 1 and Variant id = 1 not part of Config or "
       "reference is present more than once in the update)"},
      {"unknown object", [](UpdateChecks& t) { return t.update_with({}, {object_update(7)}); },
       "Object update (id = 7): incorrect reference (Object with id = 7 not part of Config or reference is "
       "present more than once in the update)"},
      {"programme twice",
       [](UpdateChecks& t) {
         return t.update_with({}, {}, {program_update(1), program_update(1)});
       },
       "Program update (id = 1): incorrect reference (Program with id = 1 not part of Config or reference is "
       "present more than once in the update)"},
      {"gain of a force-lossless bed",
       [](UpdateChecks& t) {
         auto u = bed_update(3, 1);
         // -3 dB is a real change, so the force-lossless bed refuses it.
         u.gain = B::some(B::gain(-3.0f));
         return t.update_with({u});
       },
       "Bed (id=3) can not have gain updates"},
      {"mute of a force-lossless bed",
       [](UpdateChecks& t) {
         auto u = bed_update(3, 1);
         // The level is 0 dB, but a muted gain does not count as zero, so it is refused like a
         // change of level.
         u.gain = B::some(B::gain(0.0f, true));
         return t.update_with({u});
       },
       "Bed (id=3) can not have gain updates"},
      {"channel gain of a force-lossless bed",
       [](UpdateChecks& t) {
         // The bed itself has no gain here; the rule for channels is a separate flag of the
         // variant with its own message.
         return t.update_with({t.with_channels(bed_update(3, 1), {with_gain(channel_update(1), B::gain(-1))})});
       },
       "Channel update (id=R) in Bed (id=3) can not have gain updates"},
      {"channel variant not declared",
       [](UpdateChecks& t) {
         auto c = channel_update(0);
         // L is declared without a variant number. With variant 1 its key differs and is not
         // found, and the label becomes "L(1)".
         c.variant_id = B::some<uint32_t>(1);
         return t.update_with({t.with_channels(bed_update(1, 1), {c})});
       },
       "Channel update (Bed id = 1, Bed Variant id = 1; Channel id = L(1)): Channel is not part of Bed Variant layout"},
      {"channel twice",
       [](UpdateChecks& t) {
         return t.update_with({t.with_channels(bed_update(1, 1), {channel_update(2), channel_update(2)})});
       },
       "Channel update (Bed id = 1, Bed Variant id = 1; Channel id = C): Channel present more than once in the update"},
      {"position x",
       [](UpdateChecks& t) {
         auto o = object_update(100);
         o.position = B::some(vimo_vpm_v1_Position_t{1.5f, 0, 0});
         return t.update_with({}, {o});
       },
       "Object update (id=100): Position.X should be between -1 and 1, not 1.5"},
      {"position y not a number",
       [](UpdateChecks& t) {
         auto o = object_update(100);
         // X passes with 0, then Y fails because no comparison with a NaN is true.
         o.position = B::some(vimo_vpm_v1_Position_t{0, NAN, 0});
         return t.update_with({}, {o});
       },
       "Object update (id=100): Position.Y should be between -1 and 1, not nan"},
      {"spread z",
       [](UpdateChecks& t) {
         auto o = object_update(101);
         // Spreads start at 0, so -0.1 is refused although the same value would pass as a
         // position.
         o.spread = B::some(vimo_vpm_v1_Spread_t{0, 0, -0.1f});
         return t.update_with({}, {o});
       },
       "Object update (id=101): Spread.Z should be between 0 and 1, not -0.1"},
      {"loudness standard 9",
       [](UpdateChecks& t) {
         auto p = program_update(2);
         vimo_vpm_v1_Loudness_t l{};
         // 9 is above the highest accepted standard, 7. The message prints all three values, hence
         // the zeros for the untouched ones.
         l.standard = static_cast<vimo_vpm_v1_LoudnessStandard_t>(9);
         p.loudness = B::some(l);
         return t.update_with({}, {}, {p});
       },
       "Program (id=2) invalid Loudness update: standard 9, method 0, normalization 0"},
      {"top gains on L",
       [](UpdateChecks& t) {
         // The count of 0 plays no part: top gains merely being present on a channel that is not a
         // Top channel is the error.
         return t.update_with(
             {t.with_channels(bed_update(1, 1), {with_downmix(channel_update(0), top_downmix(true, 0))})});
       },
       "Channel update (Bed id = 1; Channel id = L): Only Top channels can have Top downmix gains"},
      {"primary gain on T",
       [](UpdateChecks& t) {
         vimo_vpm_v1_ChannelDownmixUpdate_t d{};
         // T is a Top channel, so the first downmix rule lets it through and the rule on primary
         // gains is the one that fires.
         d.primary_gain = B::some(downmix_gain(-3));
         return t.update_with({t.with_channels(bed_update(1, 1), {with_downmix(channel_update(12), d)})});
       },
       "Channel update (Bed id = 1; Channel id = T): Channel cannot have primary downmix gains"},
      {"secondary gain on TL",
       [](UpdateChecks& t) {
         vimo_vpm_v1_ChannelDownmixUpdate_t d{};
         d.secondary_gain = B::some(downmix_gain(-3));
         return t.update_with({t.with_channels(bed_update(1, 1), {with_downmix(channel_update(28), d)})});
       },
       "Channel update (Bed id = 1; Channel id = TL): Channel cannot have secondary downmix gains"},
      {"one intra-layer gain on Ls",
       [](UpdateChecks& t) {
         vimo_vpm_v1_ChannelDownmixUpdate_t d{};
         // Ls expects 2 gains, so a single one is refused.
         d.intra_layer_gains = B::some(intra(1));
         return t.update_with({t.with_channels(bed_update(1, 1), {with_downmix(channel_update(4), d)})});
       },
       "Channel update (Bed id = 1; Channel id = Ls): Expected 2 intra-layer gains"},
      {"one intra-layer gain on L",
       [](UpdateChecks& t) {
         vimo_vpm_v1_ChannelDownmixUpdate_t d{};
         // L expects none, so here even one gain is too many. The passing counterpart with a count
         // of 0 is in UpdatesThatPass.
         d.intra_layer_gains = B::some(intra(1));
         return t.update_with({t.with_channels(bed_update(1, 1), {with_downmix(channel_update(0), d)})});
       },
       "Channel update (Bed id = 1; Channel id = L): Expected 0 intra-layer gains"},
      {"Corners with 3 gains",
       [](UpdateChecks& t) {
         // The document declares Corners for T towards the height layer, which needs 4 gains; 3
         // are announced.
         return t.update_with(
             {t.with_channels(bed_update(1, 1), {with_downmix(channel_update(12), top_downmix(true, 3))})});
       },
       "Channel update (Bed id = 1; Channel id = T): Top to Corners downmix requires 4 downmix gain(s)"},
      {"lower gains without a declared movement",
       [](UpdateChecks& t) {
         // The missing movement is found before any count is compared, so the single gain has no
         // influence on the result.
         return t.update_with(
             {t.with_channels(bed_update(1, 1), {with_downmix(channel_update(28), top_downmix(false, 1))})});
       },
       "Channel update (Bed id = 1; Channel id = TL): Top to lower downmix gains invalid since top_to_lower was not "
       "set for this channel in the VPM Config"},
  };
  for (const Case& c : cases) {
    const vimo_vpm_v1_Update_t update = c.make(*this);
    // A fresh context for each case keeps the messages of earlier cases out of the comparison.
    // Only the context is exchanged; the recorded configuration stays in the validator and need
    // not be checked again.
    Context own = Context::make_owned(vimo::memory::Manager::heap());
    validator.set_context(own);
    EXPECT_EQ(validator.check_updates_(&update, 1), VIMO_RC_ERROR) << c.name;
    EXPECT_EQ(error_of(own), c.message) << c.name;
  }
}

// Near misses of the refused cases: each update comes close to a rule above but must pass.
TEST_F(UpdateChecks, UpdatesThatPass) {
  // LFE may carry a primary gain through its own exemption from the channel set.
  vimo_vpm_v1_ChannelDownmixUpdate_t lfe{};
  lfe.primary_gain = B::some(downmix_gain(-3));
  vimo_vpm_v1_ChannelDownmixUpdate_t no_intra_on_l{};
  // The number of intra-layer gains expected on L is 0, so a list that is present but empty is
  // correct.
  no_intra_on_l.intra_layer_gains = B::some(intra(0));
  auto zero_db = bed_update(3, 1);
  // 0.000001 dB is below the tolerance of 0.00001, so it counts as 0 dB and even a force-lossless
  // bed accepts it.
  zero_db.gain = B::some(B::gain(0.000001f));
  // The third entry has 3 gains where Corners needs 4, but it is marked as default and its count
  // is not compared. The fourth has the right count without that mark.
  const vimo_vpm_v1_Update_t updates[] = {
      update_with({zero_db}),
      update_with({with_channels(bed_update(3, 1), {with_gain(channel_update(0), B::gain(0))})}),
      update_with({with_channels(bed_update(1, 1), {with_downmix(channel_update(12), top_downmix(true, 3, true))})}),
      update_with({with_channels(bed_update(1, 1), {with_downmix(channel_update(12), top_downmix(true, 4))})}),
      update_with({with_channels(bed_update(2, 1), {with_downmix(channel_update(3), lfe)})}),
      update_with({with_channels(bed_update(1, 1), {with_downmix(channel_update(0), no_intra_on_l)})}),
      update_with({bed_update(1, 1), bed_update(2, 1)}),
  };
  // Checked one by one, so that a failure names the index of the update.
  for (std::size_t i = 0; i < std::size(updates); ++i)
    EXPECT_EQ(validator.check_updates_(&updates[i], 1), VIMO_RC_OK) << i << ": " << error_of(context);
  // The same bed variant in two different updates.
  const vimo_vpm_v1_Update_t two[] = {update_with({bed_update(1, 1)}), update_with({bed_update(1, 1)})};
  EXPECT_EQ(validator.check_updates_(two, 2), VIMO_RC_OK);
}

// Ls may have a secondary gain as such, but bed 2 has no height. The result is a warning and a
// successful return, not an error.
TEST_F(UpdateChecks, SecondaryGainOutsideA3DBedOnlyWarns) {
  vimo_vpm_v1_ChannelDownmixUpdate_t d{};
  d.secondary_gain = B::some(downmix_gain(-3));
  const auto update = update_with({with_channels(bed_update(2, 1), {with_downmix(channel_update(4), d)})});
  EXPECT_EQ(validator.check_updates_(&update, 1), VIMO_RC_OK);
  EXPECT_EQ(warnings_of(context),
            (std::vector<std::string>{"Channel update (Bed id = 2; Channel id = Ls): only channels belonging to a "
                                      "3D Bed can have secondary downmix gains, gain will be ignored"}));
}

// No configuration was ever checked, so no id is known and the first reference fails like any
// unknown one.
TEST(UpdateChecksWithoutConfig, ReportTheFirstReference) {
  Context context = Context::make_owned(vimo::memory::Manager::heap());
  Validator validator(context);
  vimo_vpm_v1_ObjectUpdate_t object{};
  object.reference = 4;
  vimo_vpm_v1_Update_t update{};
  // Count and pointer are set by hand; the object is a local variable that outlives the call.
  update.objects = {1, &object};
  EXPECT_EQ(validator.check_updates_(&update, 1), VIMO_RC_ERROR);
  EXPECT_EQ(error_of(context),
            "Object update (id = 4): incorrect reference (Object with id = 4 not part of Config or reference is "
            "present more than once in the update)");
}

TEST(UpdateChecksWithoutConfig, BedStateMissingAfterAnEarlyConfigFailure) {
  // Ids are registered, but the configuration check stopped before the beds.
  SampleDocument doc;
  // The sample has no program 5 to be the default, so the configuration check fails, which is
  // asserted below.
  doc.config.default_program_id = B::some<uint32_t>(5);
  Context context = Context::make_owned(vimo::memory::Manager::heap());
  Validator validator(context);
  ASSERT_EQ(validator.validate_config(doc.config), VIMO_RC_ERROR);
  vimo_vpm_v1_BedUpdate_t bed = bed_update(1, 1);
  vimo_vpm_v1_Update_t update{};
  update.beds = {1, &bed};
  EXPECT_EQ(validator.check_updates_(&update, 1), VIMO_RC_ERROR);
  // This is not the "incorrect reference" text: the id was found among the registered ones, and
  // only the lookup of the bed and variant state failed.
  EXPECT_EQ(error_of(context), "Bed update (id = 1,1): Bed Variant was not validated as part of the Config");
  // The lenient pass does not treat this as something to repair by dropping the bed; it fails as
  // well. Its arguments are the first update and the end of the range.
  EXPECT_FALSE(validator.sanitize_updates(&update, &update + 1));
}

// Packs many faults into one update, to show that the lenient pass works through all of them where
// the strict check stops at the first.
TEST_F(UpdateChecks, LenientPassRepairsAndWarns) {
  // TL has no declared movement to the lower layer, T needs 4 gains instead of 3, and L may not
  // have top gains at all.
  auto tl_lower = with_downmix(channel_update(28), top_downmix(false, 1));
  auto t_corners = with_downmix(channel_update(12), top_downmix(true, 3));
  auto l_top = with_downmix(channel_update(0), top_downmix(true, 2));
  auto ls_intra = channel_update(4);
  {
    vimo_vpm_v1_ChannelDownmixUpdate_t d{};
    // Ls gets two faults at once: 1 gain instead of 2 within the layer, and a secondary gain in a
    // bed without height. Both must be reported.
    d.intra_layer_gains = B::some(intra(1));
    d.secondary_gain = B::some(downmix_gain(-2));
    ls_intra = with_downmix(ls_intra, d);
  }
  // HL is not among the channels of bed 1. It stands between L and T below, so its removal shifts
  // the channels still to be examined.
  auto missing = channel_update(9);
  auto lossless_bed = bed_update(3, 1);
  // The strict check takes this tiny gain as 0 dB, but the lenient pass warns about it and removes
  // it, as the expected texts show.
  lossless_bed.gain = B::some(B::gain(0.000001f));
  auto lossless_channel = with_gain(channel_update(1), B::gain(-4));
  auto moving = object_update(100);
  // X is clamped from 2 to 1 and Y from -3 to -1, while Z is within the limits and must stay 0.5.
  moving.position = B::some(vimo_vpm_v1_Position_t{2, -3, 0.5f});
  moving.spread = B::some(vimo_vpm_v1_Spread_t{0, 0, 1.2f});
  auto loud = program_update(1);
  vimo_vpm_v1_Loudness_t l{};
  // 5 is above the highest accepted normalization, 3, so the whole loudness update is dropped.
  l.normalization = static_cast<vimo_vpm_v1_LoudnessNormalization_t>(5);
  loud.loudness = B::some(l);

  // The unknown beds 9 and 8 stand before and after bed 1, so entries are removed both at the
  // front and in the middle of the list.
  vimo_vpm_v1_Update_t update = update_with(
      {bed_update(9, 9), with_channels(bed_update(1, 1), {l_top, missing, t_corners, tl_lower}), bed_update(8, 1),
       with_channels(lossless_bed, {lossless_channel}), with_channels(bed_update(2, 1), {ls_intra})},
      {object_update(55), moving}, {program_update(77), loud});
  ASSERT_TRUE(validator.sanitize_updates(&update, &update + 1));

  // The order matters too. Warnings come bed by bed with their channels, then objects, then
  // programs, unlike the strict check, which goes through all references first.
  EXPECT_EQ(warnings_of(context),
            (std::vector<std::string>{
                "Bed update (id = 9): incorrect reference ( Bed with id = 9 not part of Config); This Bed update will "
                "be ignored.",
                "Channel update (Bed id = 1; Channel id = L): Only Top channels can have Top downmix gains; Downmix "
                "gain will be ignored",
                "Channel update (Bed id = 1, Bed Variant id = 1; Channel id = HL): Channel is not part of Bed Variant "
                "layout; Channel update will be ignored.",
                "Channel update (Bed id = 1; Channel id = T): Top to height Corners downmix requires 4 downmix "
                "gain(s), not 3; Downmix gains will be ignored",
                "Channel update (Bed id = 1; Channel id = TL): Top to lower downmix gains invalid since top_to_lower "
                "was not set for this channel in the VPM Config; Downmix gains will be ignored",
                "Bed update (id = 8): incorrect reference ( Bed with id = 8 not part of Config); This Bed update will "
                "be ignored.",
                "Bed (id=3) can not have gain updates; Gain will be set to 0dB",
                "Channel update (id=R) in Bed (id=3) can not have gain updates; Gain will be set to 0dB",
                "Channel update (Bed id = 2; Channel id = Ls): only channels belonging to a 3D Bed can have secondary "
                "downmix gains; Downmix gain will be ignored",
                "Channel update (Bed id = 2; Channel id = Ls): Expected 2 intra-layer gains, not 1; Downmix gains will "
                "be ignored",
                "Object update (id = 55): incorrect reference ( Object with id = 55 not part of Config); This Object "
                "update will be ignored.",
                "Object update (id=100): Position.X should be between -1 and 1, not 2; Position will be clamped",
                "Object update (id=100): Position.Y should be between -1 and 1, not -3; Position will be clamped",
                "Object update (id=100): Spread.Z should be between 0 and 1, not 1.2; Spread will be clamped",
                "Program update (id = 77): incorrect reference ( Program with id = 77 not part of Config); This "
                "Program update will be ignored.",
                "Program (id=1) invalid Loudness update; Loudness update will be ignored.",
            }));

  // Five beds less the two unknown ones; the rest keep their order 1, 3, 2, which the indices
  // below depend on.
  ASSERT_EQ(update.beds.count, 3u);
  EXPECT_EQ(update.beds.data[0].reference, 1u);
  ASSERT_EQ(update.beds.data[0].channels.count, 3u);  // HL removed, the next one still examined
  // Now that HL is gone, index 0 is L, 1 is T and 2 is TL. Each has lost its faulty top gains but
  // is still in the list.
  EXPECT_EQ(update.beds.data[0].channels.data[0].downmix.value.top_to_height.valid, 0u);
  EXPECT_EQ(update.beds.data[0].channels.data[1].downmix.value.top_to_height.valid, 0u);
  EXPECT_EQ(update.beds.data[0].channels.data[2].downmix.value.top_to_lower.valid, 0u);
  // Index 1 is bed 3. The gains of the bed and of its channel R are made absent rather than set to
  // a value of 0 dB.
  EXPECT_EQ(update.beds.data[1].gain.valid, 0u);
  EXPECT_EQ(update.beds.data[1].channels.data[0].gain.valid, 0u);
  // Index 2 is bed 2, whose Ls loses the list with the wrong count.
  EXPECT_EQ(update.beds.data[2].channels.data[0].downmix.value.intra_layer_gains.valid, 0u);
  ASSERT_EQ(update.objects.count, 1u);
  // Object 55 is gone, so index 0 is object 100 with its clamped values.
  EXPECT_EQ(update.objects.data[0].position.value.x, 1.0f);
  EXPECT_EQ(update.objects.data[0].position.value.y, -1.0f);
  EXPECT_EQ(update.objects.data[0].position.value.z, 0.5f);
  EXPECT_EQ(update.objects.data[0].spread.value.z, 1.0f);
  ASSERT_EQ(update.programs.count, 1u);
  // The program itself stays in the list; only its invalid loudness is taken out.
  EXPECT_EQ(update.programs.data[0].loudness.valid, 0u);

  // The repaired update passes the strict check.
  EXPECT_EQ(validator.check_updates_(&update, 1), VIMO_RC_OK) << error_of(context);
}

}  // namespace comp_vpm_validation_update_checks_test
}  // namespace vimo::vpm::v1::validation

namespace vimo::vpm::v1::validation {
namespace comp_vpm_validation_update_checks_test {

// T gets explicit gains that it cannot carry and TL a default one. Only the explicit gains may be
// removed and reported.
TEST_F(UpdateChecks, LenientPassDropsDownmixGainsChannelsCannotCarry) {
  vimo_vpm_v1_ChannelDownmixUpdate_t on_top{};
  on_top.primary_gain = B::some(downmix_gain(-3));
  on_top.secondary_gain = B::some(downmix_gain(-3));
  vimo_vpm_v1_ChannelDownmixUpdate_t defaults_on_top{};
  // The leading 1 marks the gain as default, so its -3 dB value does not break the rule on primary
  // gains.
  defaults_on_top.primary_gain = B::some(vimo_vpm_v1_ChannelDownmixGain_t{1, B::gain(-3)});
  auto update = update_with({with_channels(bed_update(1, 1), {with_downmix(channel_update(12), on_top),
                                                              with_downmix(channel_update(28), defaults_on_top)})});
  // The configuration check in SetUp() used the same context, so the number of warnings is taken
  // as a difference.
  const uint64_t before = context.diagnostics->nr_warnings;
  ASSERT_TRUE(validator.sanitize_updates(&update, &update + 1));
  // One warning each for the primary and the secondary gain of T, and none for TL.
  EXPECT_EQ(context.diagnostics->nr_warnings - before, 2u);
  EXPECT_EQ(warnings_of(context),
            (std::vector<std::string>{"Channel update (Bed id = 1; Channel id = T): Channel cannot have primary "
                                      "downmix gains; Downmix gain will be ignored",
                                      "Channel update (Bed id = 1; Channel id = T): Channel cannot have secondary "
                                      "downmix gains; Downmix gain will be ignored"}));
  const auto& top = update.beds.data[0].channels.data[0].downmix.value;
  EXPECT_EQ(top.primary_gain.valid, 0u);
  EXPECT_EQ(top.secondary_gain.valid, 0u);
  EXPECT_EQ(update.beds.data[0].channels.data[1].downmix.value.primary_gain.valid, 1u);  // default gains stay
}

}  // namespace comp_vpm_validation_update_checks_test
}  // namespace vimo::vpm::v1::validation
