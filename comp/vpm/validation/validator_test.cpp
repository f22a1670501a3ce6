/*
 * Breaks a valid sample document in one way at a time and compares the validator's return code and
 * message text with the expected ones. One table holds mutations that must fail, another holds
 * mutations near a limit that must pass. A check stops at its first violation, so a mutation has
 * to leave the document acceptable to earlier steps, and several cases change more than the value
 * they are about for that reason. The table loops give each row a new document and diagnostics
 * record but share one validator, so state left by a row could upset the next.
 */
#include "comp/vpm/validation/validator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "comp/vpm/testing/diagnostics_text.h"
#include "comp/vpm/testing/document_builder.h"

namespace vimo::vpm::v1::validation {
namespace comp_vpm_validation_validator_test {

using testing::DocumentBuilder;
using testing::SampleDocument;
using B = DocumentBuilder;

using testing::error_of;
using testing::warnings_of;

// One table row. The name is printed when a row fails; the message is the complete expected error
// text, compared as a whole, and the table of passing configurations does not read it.
struct ConfigCase {
  const char* name;
  std::function<void(SampleDocument&)> mutate;
  const char* message;
};

// Works on its own copy of the channel. A numbered variant is accepted only when the same bed
// variant also has the main entry for that channel id, so a list holding nothing but the result
// fails.
vimo_vpm_v1_Channel_t with_variant(vimo_vpm_v1_Channel_t c, uint32_t variant) {
  c.variant_id = B::some(variant);
  return c;
}

// A negative height or lower leaves that movement unset. Plain integers let a row write the enum
// value directly: 1 is reported as Trio, 3 as Mid and 4 as Default in the expected texts.
vimo_vpm_v1_Channel_t with_movements(int32_t id, int height, int lower) {
  auto c = B::channel(id, 1);
  if (height >= 0) c.downmix.top_to_height = B::some(static_cast<vimo_vpm_v1_TopDownmixMovement_t>(height));
  if (lower >= 0) c.downmix.top_to_lower = B::some(static_cast<vimo_vpm_v1_TopDownmixMovement_t>(lower));
  return c;
}

// Starts from a zeroed record, so the new bed has no names and no gain interactivity, and carries
// exactly one variant. A force-lossless encode group accepts only beds of that shape.
vimo_vpm_v1_Bed_t extra_bed(SampleDocument& d, uint32_t id, vimo_vpm_v1_BedVariant_t variant) {
  vimo_vpm_v1_Bed_t bed{};
  bed.id = id;
  bed.variants = d.b.list({variant});
  return bed;
}

// Adds `bed` to the document and lets programme 1 play it.
void add_bed(SampleDocument& d, vimo_vpm_v1_Bed_t bed) {
  // The lists are a pointer and a count, so growing one means copying it, appending, and storing a
  // newly built list in the document.
  std::vector<vimo_vpm_v1_Bed_t> beds(d.config.beds.data, d.config.beds.data + d.config.beds.count);
  beds.push_back(bed);
  d.config.beds = d.b.list(beds);
  std::vector<vimo_vpm_v1_GroupReference_t> refs(d.program().references.data,
                                                 d.program().references.data + d.program().references.count);
  // The reference is needed because a bed that no programme refers to is an error of its own,
  // which would hide the one a case is after.
  refs.push_back(B::ref(VIMO_VPM_V1_GROUP_TYPE_BED, bed.id));
  d.program().references = d.b.list(refs);
}

// Replaces only the plain channel list. The layout tag is not touched, so this takes effect as
// long as the variant still has the plain tag.
void set_channels(SampleDocument& d, std::initializer_list<vimo_vpm_v1_Channel_t> channels) {
  d.variant().channels.plain.channels = d.b.list(channels);
}

// A second programme that plays bed 2 only, bed 2 coded by a force-lossless group.
void force_lossless_bed2(SampleDocument& d) {
  add_bed(d, extra_bed(d, 2, d.b.plain_variant(1, {B::channel(0, 1), B::channel(1, 2)})));
  // add_bed put the reference to bed 2 last, so lowering the count hides it without erasing it.
  // The case that plays bed 2 together with other groups brings it back by raising the count
  // again.
  d.program().references.count -= 1;  // programme 1 keeps its own references
  vimo_vpm_v1_Program_t second{};
  second.id = 2;
  // Bed 2 must be the only thing its programme plays, and at 0 dB without mute; otherwise the
  // force-lossless group is refused.
  second.references = d.b.list({B::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 2)});
  d.config.programs = d.b.list({d.program(), second});
  vimo_vpm_v1_ZuV1EncodeGroup_t group{};
  group.references = d.b.list({B::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 2)});
  group.force_lossless_decoding = 1;
  d.zu().encode_groups = d.b.list({d.encode_group(), group});
}

// Valid only after force_lossless_bed2, which places its group second in the list, behind the
// sample's own group.
vimo_vpm_v1_ZuV1EncodeGroup_t& lossless_group(SampleDocument& d) { return d.encode_group(1); }

class ValidatorTest : public ::testing::Test {
 protected:
  // Declared before the validator, which is built from it. The validator holds a copy of the
  // context, yet the tests read its messages here, because both copies point at the same
  // diagnostics record.
  Context context = Context::make_owned(vimo::memory::Manager::heap());
  Validator validator{context};
};

TEST_F(ValidatorTest, SampleDocumentPassesWithoutMessages) {
  SampleDocument doc;
  // The baseline for both tables: if the unchanged sample failed, the mutation rows would no
  // longer show what their own change does.
  EXPECT_EQ(validator.validate_config(doc.config), VIMO_RC_OK);
  EXPECT_EQ(context.diagnostics->error, nullptr);
  EXPECT_EQ(context.diagnostics->nr_warnings, 0u);
  // A second run must not find ids left over from the first. Without the reset in validate_config,
  // programme 1 could be taken for a duplicate of itself.
  EXPECT_EQ(validator.validate_config(doc.config), VIMO_RC_OK);  // again, same validator
}

TEST_F(ValidatorTest, ConfigurationMessages) {
  const ConfigCase cases[] = {
      // identifiers
      {"programme ids",
       [](SampleDocument& d) {
         // The same programme listed twice gives id 1 twice. Ids are checked before anything else,
         // so the rest of the document plays no part.
         d.config.programs = d.b.list({d.program(), d.program()});
       },
       "Programs must have unique ids. Invalid id: 1"},
      {"bed variant pairs",
       [](SampleDocument& d) {
         // Variants are identified together with their bed, which is why the text names two
         // numbers. Repeating variant 1 inside bed 1 repeats the pair (1, 1).
         d.bed().variants = d.b.list({d.variant(), d.variant()});
       },
       "Beds must have unique ids. Invalid id: 1 (Bed), 1 (Variant)"},
      {"object group ids", [](SampleDocument& d) { d.object_group(1).id = 10; },
       "ObjectGroups must have unique ids. Invalid id: 10"},
      {"switch group ids",
       [](SampleDocument& d) {
         d.config.switch_groups = d.b.list({d.switch_group(), d.switch_group()});
       },
       "SwitchGroups must have unique ids. Invalid id: 30"},
      {"source ids", [](SampleDocument& d) { d.config.sources.data[1].id = 1; },
       "Sources must have unique ids. Invalid id: 1"},
      {"object ids", [](SampleDocument& d) { d.object_group(1).objects.data[0].id = 100; },
       "Objects must have unique ids. Invalid id: 100"},
      {"object uids",
       [](SampleDocument& d) {
         // The uid is optional and separate from the object id. These two objects sit in different
         // groups and keep different ids, so the row shows that uids must be unique across groups,
         // not just within one.
         d.object_group(0).objects.data[0].uid = B::some<uint32_t>(5);
         d.object_group(2).objects.data[0].uid = B::some<uint32_t>(5);
       },
       "Objects must have unique UID's. Invalid UID: 5"},
      {"encode ids",
       [](SampleDocument& d) {
         d.config.encodes = d.b.list({d.config.encodes.data[0], d.config.encodes.data[0]});
       },
       "Encoders must have unique ids. Invalid id: 1"},
      {"default programme",
       [](SampleDocument& d) {
         // The second programme gets its own id to pass the uniqueness check, and its presence
         // makes the text list two known ids, 1 and 2, neither of them the requested 9. The
         // trailing line break belongs to the expected text.
         auto second = d.program();
         second.id = 2;
         d.config.programs = d.b.list({d.program(), second});
         d.config.default_program_id = B::some<uint32_t>(9);
       },
       "vimo_vpm_v1_Config_t.default_program_id: 9, is not an existing program id: 1, 2\n"},
      {"default binaural programme",
       [](SampleDocument& d) { d.config.default_binaural_program_id = B::some<uint32_t>(4); },
       "vimo_vpm_v1_Config_t.default_binaural_program_id: 4, is not an existing program id: 1\n"},
      // beds and channels
      {"bed without variants", [](SampleDocument& d) { d.bed().variants = {}; },
       "Bed (id=1) has no variants, it should at least have 1 variant"},
      {"variant channel without main", [](SampleDocument& d) { set_channels(d, {with_variant(B::channel(0, 1), 1)}); },
       "Channel (id=L) in Bed (id=1, variant id=1) has no main variant defined"},
      {"duplicate channel",
       [](SampleDocument& d) {
         // The two entries take their audio from different sources, 1 and 2, but the source is not
         // part of a channel's identity, so this is still channel L twice.
         set_channels(d, {B::channel(0, 1), B::channel(0, 2)});
       },
       "Channel (id=L) in Bed (id=1, variant id=1) occurs multiple times"},
      {"variant in a VimoCodec bed",
       [](SampleDocument& d) {
         // The tag decides which layout is read, so a row that changes it also has to fill the
         // matching member. The numbered variant alone is enough for the refusal here.
         d.variant().channels.tag = VIMO_VPM_V1_BED_CHANNELS_VIMO_CODEC;
         d.variant().channels.vimo_codec.channels = d.b.list({with_variant(B::channel(2, 1), 3)});
       },
       "Channel (id=C) in Bed (id=1) has a variant and that is not allowed for VimoCodec Beds)"},
      {"variant in a binaural bed",
       [](SampleDocument& d) {
         // The binaural layout has two fixed slots instead of a list. The first is in order, so
         // the text must name the second, channel R.
         d.variant().channels.tag = VIMO_VPM_V1_BED_CHANNELS_BINAURAL;
         d.variant().channels.binaural.channels[0] = B::channel(0, 1);
         d.variant().channels.binaural.channels[1] = with_variant(B::channel(1, 2), 1);
       },
       "Channel (id=R) in Bed (id=1) has a variant and that is not allowed for Binaural Beds)"},
      {"T with Mid", [](SampleDocument& d) { set_channels(d, {with_movements(12, 3, -1)}); },
       "Channel (Bed id = 1; Channel id = T): Top to Mid invalid movement"},
      {"TL with Trio", [](SampleDocument& d) { set_channels(d, {with_movements(28, -1, 1)}); },
       "Channel (Bed id = 1; Channel id = TL): Top to Trio invalid movement"},
      {"TL lower Mid", [](SampleDocument& d) { set_channels(d, {with_movements(28, 3, 3)}); },
       "Channel (Bed id = 1; Channel id = TL): Downmix movement Mid cannot be specified for TopToLower"},
      {"L with Default", [](SampleDocument& d) { set_channels(d, {with_movements(0, -1, 4)}); },
       "Channel (Bed id = 1; Channel id = L): Top downmix movement can only be specified for Top channels"},
      {"unknown bed tag", [](SampleDocument& d) { d.variant().channels.tag = 4; }, "Unsupported tag for bed1"},
      {"duplicate ambisonics component",
       [](SampleDocument& d) {
         // Components carry no variant, so the id alone identifies them. W appears twice with
         // different sources and is printed as number 0 rather than by a letter.
         d.variant().channels.tag = VIMO_VPM_V1_BED_CHANNELS_AMBISONICS;
         d.variant().channels.ambisonics.channels = d.b.list<vimo_vpm_v1_AmbisonicsChannel_t>(
             {{VIMO_AMBISONICS_CHANNEL_ID_W, 1}, {VIMO_AMBISONICS_CHANNEL_ID_W, 2}});
       },
       "Channel (id=0) in Bed (id=1, variant id=1) occurs multiple times"},
      // programme references
      {"unreferenced bed",
       [](SampleDocument& d) {
         // add_bed also lets programme 1 play the new bed. Dropping that last reference leaves bed
         // 2 in the document with nobody referring to it.
         add_bed(d, extra_bed(d, 2, d.b.plain_variant(1, {B::channel(0, 1)})));
         d.program().references.count -= 1;
       },
       "Each Bed id should be referred to by a Program BedIdRef, following Bed id(s) are not referred to: 2"},
      {"unreferenced object group", [](SampleDocument& d) { d.program().references.data[1].value = 11; },
       "Each ObjectGroup id should be referred to by a Program ObjectGroupIdRef, following ObjectGroup id(s) "
       "are not referred to: 10"},
      {"unreferenced switch group", [](SampleDocument& d) { d.program().references.count = 2; },
       "Each SwitchGroup id should be referred to by a Program SwitchGroupIdRef, following SwitchGroup id(s) "
       "are not referred to: 30"},
      {"unsupported reference",
       [](SampleDocument& d) { d.program().references.data[2].type = static_cast<vimo_vpm_v1_GroupType_t>(3); },
       "Unsupported reference in Program (id=1)"},
      {"force-lossless bed with a mute reference",
       [](SampleDocument& d) {
         force_lossless_bed2(d);
         // The value is 0 dB, but the mute flag is set, so comparing the number alone would let
         // this through. Entry 1 is the second programme, the one that plays bed 2.
         d.config.programs.data[1].references.data[0].gain = B::gain(0.0f, true);
       },
       "Bed (id=2) can only have a bed reference gain of 0 dB, not mute, as used in program with id 2"},
      {"force-lossless bed with a 0.5 dB reference",
       [](SampleDocument& d) {
         force_lossless_bed2(d);
         // Same document as the row before, now unmuted with a nonzero gain. The text has to give
         // the number instead of the word mute.
         d.config.programs.data[1].references.data[0].gain = B::gain(0.5f);
       },
       "Bed (id=2) can only have a bed reference gain of 0 dB, not 0.5 dB, as used in program with id 2"},
      // programmes
      {"no programme",
       [](SampleDocument& d) {
         // Emptying the programmes alone would leave the groups unreferenced, and that is checked
         // earlier. The beds, object groups and switch groups go too, so that the missing
         // programme is the first thing found.
         d.config.programs = {};
         d.config.beds = {};
         d.config.object_groups = {};
         d.config.switch_groups = {};
       },
       "At least one Program must be present"},
      {"programme without references",
       [](SampleDocument& d) {
         // Programme 1 keeps its references, so no group becomes unreferenced, and the copy gets
         // id 2 so that the ids stay unique. Only the empty list of the second programme is left
         // to complain about.
         auto second = d.program();
         second.id = 2;
         second.references = {};
         d.config.programs = d.b.list({d.program(), second});
       },
       "A Program must have at least 1 references"},
      {"17 bed references",
       [](SampleDocument& d) {
         // The three sample references contain one bed. Adding 16 more makes 17, one above the
         // limit.
         std::vector<vimo_vpm_v1_GroupReference_t> refs(d.program().references.data, d.program().references.data + 3);
         // The gains run from -1 dB down to -16 dB. They have to differ, because the same bed with
         // the same gain twice is reported as a repeated reference.
         for (int i = 0; i < 16; ++i) refs.push_back(B::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 1, -1.0f - i));
         d.program().references = d.b.list(refs);
       },
       "A Program can have maximum 16 references to beds"},
      {"repeated reference",
       [](SampleDocument& d) {
         // The first reference is appended again with its gain unchanged, so it counts as a
         // repeat. The number in brackets in the text is how often it occurs.
         d.program().references = d.b.list({d.program().references.data[0], d.program().references.data[1],
                                            d.program().references.data[2], d.program().references.data[0]});
       },
       "Program (id=1) references multiple times (2) Bed (id=1)"},
      {"unknown bed",
       [](SampleDocument& d) {
         // The unknown bed is added behind the three sample references instead of replacing one; a
         // replaced reference would leave a group unreferenced, and that is reported first.
         d.program().references = d.b.list({d.program().references.data[0], d.program().references.data[1],
                                            d.program().references.data[2], B::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 5)});
       },
       "Program (id=1) references unknown Bed (id=5)"},
      {"unknown object group",
       [](SampleDocument& d) {
         d.program().references =
             d.b.list({d.program().references.data[0], d.program().references.data[1], d.program().references.data[2],
                       B::ref(VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP, 77)});
       },
       "Program (id=1) references unknown ObjectGroup (id=77)"},
      {"unknown switch group",
       [](SampleDocument& d) {
         d.program().references =
             d.b.list({d.program().references.data[0], d.program().references.data[1], d.program().references.data[2],
                       B::ref(VIMO_VPM_V1_GROUP_TYPE_SWITCH_GROUP, 31)});
       },
       "Program (id=1) references unknown SwitchGroup (id=31)"},
      // names
      {"upper-case language", [](SampleDocument& d) { d.program().names.data[0] = B::name("Eng", "Main"); },
       "Language 'Eng' in Program (id=1) is not a valid ISO 693-3 code"},
      {"digit in language", [](SampleDocument& d) { d.bed().names.data[0] = B::name("e1g", "Music"); },
       "Language 'e1g' in Bed (id=1) is not a valid ISO 693-3 code"},
      {"language twice", [](SampleDocument& d) { d.program().names.data[1] = B::name("eng", "Other"); },
       "Language 'eng' occurs more than once in Program (id=1)"},
      {"null name", [](SampleDocument& d) { d.program().names.data[1].value = nullptr; },
       "The Name for Language 'deu' in Program (id=1) is invalid (null pointer)"},
      {"empty name", [](SampleDocument& d) { d.program().names.data[1].value = ""; },
       "The Name for Language 'deu' in Program (id=1) is invalid (empty string)"},
      {"lone lead byte", [](SampleDocument& d) { d.program().names.data[1].value = "abc\xC3"; },
       "The Name for Language 'deu' in Program (id=1) is invalid (invalid UTF-8 string)"},
      {"source names", [](SampleDocument& d) { d.config.sources.data[2].names = d.b.list({B::name("EN_", "x")}); },
       "Language 'EN_' in Source (id=3) is not a valid ISO 693-3 code"},
      // bed contents
      {"bed without channels", [](SampleDocument& d) { set_channels(d, {}); }, "Bed (id=1) has no channels"},
      {"unknown channel source", [](SampleDocument& d) { set_channels(d, {B::channel(3, 99)}); },
       "Channel (id=LFE) in Bed (id=1) references unknown Source (id=99)"},
      {"channel id out of range", [](SampleDocument& d) { set_channels(d, {B::channel(31, 1)}); },
       "Channel (id=31) in Bed (id=1) is not a valid channel id"},
      {"ambisonics without W",
       [](SampleDocument& d) {
         // A single X component with a known source is well formed in itself; what the layout
         // lacks is W.
         d.variant().channels.tag = VIMO_VPM_V1_BED_CHANNELS_AMBISONICS;
         d.variant().channels.ambisonics.channels =
             d.b.list<vimo_vpm_v1_AmbisonicsChannel_t>({{VIMO_AMBISONICS_CHANNEL_ID_X, 1}});
       },
       "Ambisonics Bed (id=1) should contain a W channel"},
      {"ambisonics component out of range",
       [](SampleDocument& d) {
         // W is present with a valid source, which leaves the component number 16 as the only
         // thing wrong.
         d.variant().channels.tag = VIMO_VPM_V1_BED_CHANNELS_AMBISONICS;
         d.variant().channels.ambisonics.channels = d.b.list<vimo_vpm_v1_AmbisonicsChannel_t>(
             {{VIMO_AMBISONICS_CHANNEL_ID_W, 1}, {static_cast<vimo_ambisonics_channel_Id_t>(16), 2}});
       },
       "Channel (id=16) in Bed (id=1) is not a valid ambisonics channel id"},
      {"ambisonics unknown source",
       [](SampleDocument& d) {
         // This bed lacks W as well. Expecting the source error therefore also fixes the order:
         // the sources of the components are looked up before the test for W.
         d.variant().channels.tag = VIMO_VPM_V1_BED_CHANNELS_AMBISONICS;
         d.variant().channels.ambisonics.channels =
             d.b.list<vimo_vpm_v1_AmbisonicsChannel_t>({{VIMO_AMBISONICS_CHANNEL_ID_Y, 50}});
       },
       "Channel (id=2) in Bed (id=1) references unknown Source (id=50)"},
      {"binaural not stereo",
       [](SampleDocument& d) {
         // L and C are two valid channels with known sources, but a binaural pair has to be L and
         // R.
         d.variant().channels.tag = VIMO_VPM_V1_BED_CHANNELS_BINAURAL;
         d.variant().channels.binaural.channels[0] = B::channel(0, 1);
         d.variant().channels.binaural.channels[1] = B::channel(2, 2);
       },
       "Binaural Bed (id=1) should have a stereo layout"},
      {"bed gain range min",
       [](SampleDocument& d) {
         // The range is written as minimum, then maximum. A maximum of 3 is fine, while a minimum
         // of 1 would force the gain upwards and is refused.
         d.bed().gain_interactivity = B::some(vimo_vpm_v1_GainInteractivity_t{0, {1.0f, 3.0f}});
       },
       "Relative Gain Range Min for Bed (id=1) should be zero or negative"},
      {"bed gain range max not a number",
       [](SampleDocument& d) {
         // Comparisons with NAN are false, so a check that only refuses values below zero would
         // accept it. The rule has to demand a value of zero or more.
         d.bed().gain_interactivity = B::some(vimo_vpm_v1_GainInteractivity_t{0, {-1.0f, NAN}});
       },
       "Relative Gain Range Max for Bed (id=1) should be zero or positive"},
      // object groups
      {"group language",
       [](SampleDocument& d) {
         // The code is an array of three characters with no room for a terminator, hence the copy
         // of exactly 3 bytes. The space is the third character and not a lower-case letter.
         d.object_group(0).language_code.valid = 1;
         std::memcpy(d.object_group(0).language_code.value, "de ", 3);
       },
       "Language 'de ' in ObjectGroup (id=10) is not a valid ISO 693-3 code"},
      {"position range y max",
       [](SampleDocument& d) {
         // The three pairs are X, Y and Z, each as minimum and maximum. Only the Y maximum of 3
         // leaves its range, which ends at 2.
         d.object_group(0).position_interactivity =
             B::some(vimo_vpm_v1_PositionInteractivity_t{{-1, 1}, {-1, 3}, {-1, 1}});
       },
       "Relative Position Range Y Max for ObjectGroup (id=10) should be in range [0, 2]"},
      {"position range x min",
       [](SampleDocument& d) {
         // The minimum may go down to -2, so -2.5 is just outside, while the remaining five
         // numbers are within their ranges.
         d.object_group(0).position_interactivity =
             B::some(vimo_vpm_v1_PositionInteractivity_t{{-2.5f, 1}, {-1, 1}, {-1, 1}});
       },
       "Relative Position Range X Min for ObjectGroup (id=10) should be in range [-2, 0]"},
      {"group without objects", [](SampleDocument& d) { d.object_group(0).objects = {}; },
       "ObjectGroup (id= 10) contains no Objects, this is not allowed"},
      {"negative object kind",
       [](SampleDocument& d) { d.object_group(0).objects.data[0].kind = static_cast<vimo_vpm_v1_ObjectKind_t>(-1); },
       "Object (id=100) Kind invalid, invalid enum value: -1"},
      {"object source", [](SampleDocument& d) { d.object_group(0).objects.data[0].source_id = 12; },
       "Object (id= 100) references unknown Source (id=12)"},
      // switch groups
      {"switch group repeats",
       [](SampleDocument& d) {
         // Group 12 stays in the list, so both groups of the switch group are still reachable and
         // the repeated 11 is the only mistake.
         d.switch_group().object_group_ids = d.b.list<uint32_t>({11, 12, 11});
       },
       "SwitchGroup (id=30) references multiple times ObjectGroup (id=11)"},
      {"switch group unknown",
       [](SampleDocument& d) {
         // The unknown id is put in front and the known groups 11 and 12 are kept, so neither of
         // them becomes unreferenced.
         d.switch_group().object_group_ids = d.b.list<uint32_t>({40, 11, 12});
       },
       "SwichGroup (id=30) references unknown ObjectGroup (id=40)"},
      {"switch group of one",
       [](SampleDocument& d) {
         // Group 12 was played only through the switch group. Taking it out there would leave it
         // unreferenced, an earlier error, so the programme now refers to it directly.
         d.switch_group().object_group_ids = d.b.list<uint32_t>({11});
         d.program().references =
             d.b.list({d.program().references.data[0], d.program().references.data[1], d.program().references.data[2],
                       B::ref(VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP, 12)});
       },
       "SwitchGroup (id=30) must contain at least 2 references, not 1"},
      {"switch group default", [](SampleDocument& d) { d.switch_group().default_group_id = 10; },
       "SwitchGroup (id=30) declares the default ObjectGroup (id=10), not available in its references"},
      {"group played directly and through its switch group",
       [](SampleDocument& d) {
         // The programme already plays switch group 30, which contains group 12. Referring to
         // group 12 directly as well makes it reachable in two ways, which is refused.
         d.program().references =
             d.b.list({d.program().references.data[0], d.program().references.data[1], d.program().references.data[2],
                       B::ref(VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP, 12)});
       },
       "ObjectGroup (id=12) is both refered to by Program (id=1) and SwitchGroup (id=30) (and the Program also "
       "refers to the SwitchGroup)"},
      // headphone settings
      {"headphones version",
       [](SampleDocument& d) {
         // The settings are given in field order: version, room size, speaker distance, LFE level,
         // early reflections, late reverberation, damping. Here the version is 1 and the rest is
         // zero.
         d.config.vimo_headphones = B::some(vimo_vpm_v1_VimoHeadphones_t{1, 0, 0, 0, 0, 0, 0});
       },
       "VimoHeadphones: invalid version, only 0 is supported, not 1"},
      {"room size",
       [](SampleDocument& d) {
         // Just above the upper limit of 1.0; the limit itself passes, as the next row shows with
         // its room size of 1.
         d.config.vimo_headphones = B::some(vimo_vpm_v1_VimoHeadphones_t{0, 1.01f, 0, 0, 0, 0, 0});
       },
       "VimoHeadphones: invalid room size, must be between 0.0 and 1.0, not 1.01"},
      {"speaker distance",
       [](SampleDocument& d) {
         // A value that is not a number must fail a range check even though it is neither below 0
         // nor above 1, and the text prints it as nan.
         d.config.vimo_headphones = B::some(vimo_vpm_v1_VimoHeadphones_t{0, 1, NAN, 0, 0, 0, 0});
       },
       "VimoHeadphones: invalid speaker distance, must be between 0.0 and 1.0, not nan"},
      {"lfe level",
       [](SampleDocument& d) {
         // One below the lowest level. The next row uses -51 for the same field and gets past it.
         d.config.vimo_headphones = B::some(vimo_vpm_v1_VimoHeadphones_t{0, 0, 0, -52, 0, 0, 0});
       },
       "VimoHeadphones: invalid LFE level, must be between -51 and 12 not -52"},
      {"early reflections",
       [](SampleDocument& d) {
         // The LFE level sits exactly on its lower limit, so the first violation is the 12.5 of
         // the early reflections, half a unit above the limit of 12.
         d.config.vimo_headphones = B::some(vimo_vpm_v1_VimoHeadphones_t{0, 0, 0, -51, 12.5f, 0, 0});
       },
       "VimoHeadphones: invalid early reflection level, must be between -51 and 12 not 12.5"},
      {"late reverberation",
       [](SampleDocument& d) {
         d.config.vimo_headphones = B::some(vimo_vpm_v1_VimoHeadphones_t{0, 0, 0, 0, 0, -60, 0});
       },
       "VimoHeadphones: invalid late reverberation level, must be between -51 and 12 not -60"},
      {"damping",
       [](SampleDocument& d) {
         d.config.vimo_headphones = B::some(vimo_vpm_v1_VimoHeadphones_t{0, 0, 0, 0, 0, 0, -0.1f});
       },
       "VimoHeadphones: invalid damping, must be between 0.0 and 1.0, not -0.1"},
      // encodes
      {"zero block size", [](SampleDocument& d) { d.zu().block_size.value = 0; },
       "The blocksize should be larger than zero"},
      {"lossy block size", [](SampleDocument& d) { d.zu().block_size.value = 1536; },
       "When using lossy waveform coding in an encode group, the block size must be a multiple of 1024, not 1536"},
      {"subblocks 0", [](SampleDocument& d) { d.zu().nr_metadata_subblocks = B::some<uint32_t>(0); },
       "Number of metadata subblocks should be between 1 and 64"},
      {"subblocks 128", [](SampleDocument& d) { d.zu().nr_metadata_subblocks = B::some<uint32_t>(128); },
       "Number of metadata subblocks should be between 1 and 64"},
      {"subblocks 12", [](SampleDocument& d) { d.zu().nr_metadata_subblocks = B::some<uint32_t>(12); },
       "Number of metadata subblocks should be a power of 2"},
      {"encode group unknown bed", [](SampleDocument& d) { d.encode_group().references.data[0].value = 8; },
       "Invalid reference to Bed (id=8) in encoder group"},
      {"encode group bed twice",
       [](SampleDocument& d) { d.encode_group().references.data[1] = B::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 1); },
       "Multiple references to Bed (id=1) in encoder group"},
      {"encode group unknown object group", [](SampleDocument& d) { d.encode_group().references.data[1].value = 3; },
       "Invalid reference to Object Group (id=3) in encode group"},
      {"encode group object group twice",
       [](SampleDocument& d) { d.encode_group().references.data[0] = B::ref(VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP, 10); },
       "Multiple references to Object Group (id=10) in encoder group"},
      {"encode group switch group",
       [](SampleDocument& d) { d.encode_group().references.data[0] = B::ref(VIMO_VPM_V1_GROUP_TYPE_SWITCH_GROUP, 30); },
       "Unsupported reference type"},
      {"channel coding in a lossy group",
       [](SampleDocument& d) {
         // The sample's encode group is lossy, so any channel coding reference is refused, even
         // one to an existing bed.
         d.encode_group().channel_coding_references = d.b.list({B::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 1)});
       },
       "Channel Coding element only allowed in Lossless encode groups"},
      {"channel coding block size",
       [](SampleDocument& d) {
         // Lossless coding lifts the general 1024 rule for lossy groups. 1536 is 3 times 512,
         // which is enough for the object coding reference, but it is not a multiple of 1024, so
         // channel coding is what fails.
         d.encode_group().waveform_coding_type = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS;
         d.zu().block_size.value = 1536;
         d.encode_group().object_coding_references = d.b.list({B::ref(VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP, 11)});
         d.encode_group().channel_coding_references = d.b.list({B::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 1)});
       },
       "When using parametric channel coding, the block size must be a multiple of 1024, not 1536"},
      {"channel coding of an object group",
       [](SampleDocument& d) {
         // Lossless has to be set first; otherwise the refusal of channel coding in a lossy group
         // would come before the look at the kind of reference.
         d.encode_group().waveform_coding_type = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS;
         d.encode_group().channel_coding_references = d.b.list({B::ref(VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP, 10)});
       },
       "Only Bed references allowed for channel coding"},
      {"channel coding of an unknown bed",
       [](SampleDocument& d) {
         d.encode_group().waveform_coding_type = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS;
         d.encode_group().channel_coding_references = d.b.list({B::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 4)});
       },
       "Invalid reference to Bed (id=4) in channel coding"},
      {"force lossless transparent",
       [](SampleDocument& d) {
         force_lossless_bed2(d);
         // Transparent is the waveform coding that cannot be combined with the force-lossless
         // flag; VimoCodec can, as the table of passing configurations shows.
         lossless_group(d).waveform_coding_type = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_TRANSPARENT;
       },
       "An EncodeGroup with WaveformCoding Transparent can not have force_lossless_decoding set."},
      {"force lossless with channel coding",
       [](SampleDocument& d) {
         force_lossless_bed2(d);
         // Bed 2 exists and is already in this group, so the reference itself resolves. The
         // combination with the force-lossless flag is the mistake.
         lossless_group(d).channel_coding_references = d.b.list({B::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 2)});
       },
       "An EncodeGroup with force_lossless_decoding set, shouldn't have parametric channel coding enabled."},
      {"force lossless of an object group",
       [](SampleDocument& d) {
         force_lossless_bed2(d);
         lossless_group(d).waveform_coding_type = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC;
         // Group 11 is known and may appear in an encode group, but a force-lossless group takes
         // beds only.
         lossless_group(d).references =
             d.b.list({B::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 2), B::ref(VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP, 11)});
       },
       "An EncodeGroup with force_lossless_decoding set, should only refer to Beds."},
      {"force lossless bed with two variants",
       [](SampleDocument& d) {
         force_lossless_bed2(d);
         // The new variant has its own id, 2, so the pairs (2, 1) and (2, 2) stay unique and the
         // bed is valid apart from the one-variant rule.
         auto v2 = d.b.plain_variant(2, {B::channel(0, 1)});
         d.config.beds.data[1].variants = d.b.list({d.config.beds.data[1].variants.data[0], v2});
       },
       "A Bed referenced by an EncodeGroup with force_lossless_decoding set, should have exactly one variant. Bed with "
       "id: 2"},
      {"force lossless binaural bed",
       [](SampleDocument& d) {
         force_lossless_bed2(d);
         // L and R form a correct binaural bed with known sources, so the earlier bed checks pass
         // and only the force-lossless rule objects.
         auto& v = d.config.beds.data[1].variants.data[0];
         v.channels.tag = VIMO_VPM_V1_BED_CHANNELS_BINAURAL;
         v.channels.binaural.channels[0] = B::channel(0, 1);
         v.channels.binaural.channels[1] = B::channel(1, 2);
       },
       "A Bed referenced by an EncodeGroup with force_lossless_decoding set, can not be of channel type Binaural."},
      {"force lossless bed with gain interactivity",
       [](SampleDocument& d) {
         force_lossless_bed2(d);
         // The range from -1 to 1 is acceptable by itself. For a force-lossless bed the mere
         // presence of gain interactivity counts, whatever its limits.
         d.config.beds.data[1].gain_interactivity = B::some(vimo_vpm_v1_GainInteractivity_t{0, {-1, 1}});
       },
       "A Bed referenced by an EncodeGroup with force_lossless_decoding set, should have no gain_interactivity. Bed "
       "with id: 2"},
      {"force lossless bed played with other groups",
       [](SampleDocument& d) {
         force_lossless_bed2(d);
         // The raised count uncovers the reference to bed 2 that force_lossless_bed2 had hidden.
         // Programme 1 then refers to 3 + 1 = 4 entities, the number in the text.
         d.program().references.count += 1;  // programme 1 (index 0) now plays bed 2 too
       },
       "The bed with id: 2, refered to by an EncodeGroup with force_lossless_decoding set, should only be in a "
       "Program which doesn't refer to anything else, i.e. program at index: 0 refers to 4 entities"},
      {"object coding in a lossy group",
       [](SampleDocument& d) {
         d.encode_group().object_coding_references = d.b.list({B::ref(VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP, 11)});
       },
       "Object Coding element only allowed in Lossless encode groups"},
      {"object coding block size",
       [](SampleDocument& d) {
         // 768 is one and a half times 512. The group is made lossless because a lossy one would
         // already be refused for not having a multiple of 1024.
         d.encode_group().waveform_coding_type = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS;
         d.zu().block_size.value = 768;
         d.encode_group().object_coding_references = d.b.list({B::ref(VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP, 11)});
       },
       "When using parametric object coding, the block size must be a multiple of 512, not 768"},
      {"object coding of a bed",
       [](SampleDocument& d) {
         // Bed 1 exists, so the refusal is about the kind of reference and not about an unknown
         // id.
         d.encode_group().waveform_coding_type = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS;
         d.encode_group().object_coding_references = d.b.list({B::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 1)});
       },
       "Only Object Group references allowed for object coding"},
      {"object coding of an unknown group",
       [](SampleDocument& d) {
         d.encode_group().waveform_coding_type = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS;
         d.encode_group().object_coding_references = d.b.list({B::ref(VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP, 19)});
       },
       "Invalid reference to Object Group (id=19) in object coding"},
      {"object coding of an interactive group",
       [](SampleDocument& d) {
         // The range from -3 to 3 is valid for the group itself, so the object group check passes
         // and the conflict appears only in the encode check, the last step of the chain.
         d.encode_group().waveform_coding_type = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS;
         d.object_group(1).gain_interactivity = B::some(vimo_vpm_v1_GainInteractivity_t{1, {-3, 3}});
         d.encode_group().object_coding_references = d.b.list({B::ref(VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP, 11)});
       },
       "Object coding only allowed for Object Groups without interactivity"},
      {"stream switch a = 0",
       [](SampleDocument& d) {
         // Only the first of the two values is zero. The text prints both, which shows that one
         // zero is enough to fail.
         d.zu().stream_switch.data = B::some(vimo_vpm_v1_ZuV1StreamSwitchData_t{0, 3, 1});
       },
       "Stream switch data should have non-zero values for a and b, not a=0, b=3"},
  };
  for (const ConfigCase& c : cases) {
    SampleDocument doc;
    c.mutate(doc);
    // Each row gets its own record, so a text left by an earlier row cannot satisfy this one. The
    // validator must be pointed at it before the check runs.
    Context own = Context::make_owned(vimo::memory::Manager::heap());
    validator.set_context(own);
    EXPECT_EQ(validator.validate_config(doc.config), VIMO_RC_ERROR) << c.name;
    // The whole text is compared, not just the failure, because a mutation that trips a different
    // rule would return the same code.
    EXPECT_EQ(error_of(own), c.message) << c.name;
  }
}

TEST_F(ValidatorTest, ConfigurationsThatPass) {
  const ConfigCase cases[] = {
      {"two bed records sharing an id with distinct variants",
       [](SampleDocument& d) {
         // A bed id may occur in two records as long as the pairs of bed and variant differ, here
         // (1, 1) and (1, 2). Compare the failing row that repeats a pair.
         vimo_vpm_v1_Bed_t twin{};
         twin.id = 1;
         twin.variants = d.b.list({d.b.plain_variant(2, {B::channel(0, 1)})});
         d.config.beds = d.b.list({d.bed(), twin});
       },
       ""},
      {"channel with a main and a numbered variant",
       [](SampleDocument& d) {
         // The main entry and variant 1 of channel L are different keys, so they are no
         // duplicates, and the main entry the numbered one requires is there.
         set_channels(d, {B::channel(0, 1), with_variant(B::channel(0, 2), 1)});
       },
       ""},
      {"T Trio, TL height Mid",
       [](SampleDocument& d) {
         // Mid is allowed for TL towards the height layer only; the failing table has the same
         // channel with Mid towards the lower layer. Trio is valid for T but not for TL.
         set_channels(d, {with_movements(12, 1, 0), with_movements(28, 3, 2)});
       },
       ""},
      {"binaural R then L",
       [](SampleDocument& d) {
         // The pair has to consist of L and R, but either may take the first slot.
         d.variant().channels.tag = VIMO_VPM_V1_BED_CHANNELS_BINAURAL;
         d.variant().channels.binaural.channels[0] = B::channel(1, 1);
         d.variant().channels.binaural.channels[1] = B::channel(0, 2);
       },
       ""},
      {"name with two-byte character", [](SampleDocument& d) { d.program().names.data[0].value = "abc\xC3\xA9"; }, ""},
      {"two references differing only in gain",
       [](SampleDocument& d) {
         // The gain is part of what makes a reference distinct: bed 1 at -3 dB is not a repeat of
         // the sample's reference to bed 1.
         d.program().references =
             d.b.list({d.program().references.data[0], d.program().references.data[1], d.program().references.data[2],
                       B::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 1, -3.0f)});
       },
       ""},
      {"exactly 16 bed references",
       [](SampleDocument& d) {
         std::vector<vimo_vpm_v1_GroupReference_t> refs(d.program().references.data, d.program().references.data + 3);
         // 15 more references besides the sample's one to bed 1 make exactly 16, so the limit is
         // inclusive. The gains from -1 to -15 dB keep them distinct.
         for (int i = 0; i < 15; ++i) refs.push_back(B::ref(VIMO_VPM_V1_GROUP_TYPE_BED, 1, -1.0f - i));
         d.program().references = d.b.list(refs);
       },
       ""},
      {"headphone bounds",
       [](SampleDocument& d) {
         // Several fields sit exactly on a limit: room size and damping at 1, speaker distance at
         // 0, LFE level at -51 and early reflections at 12.
         d.config.vimo_headphones = B::some(vimo_vpm_v1_VimoHeadphones_t{0, 1, 0, -51, 12, 0, 1});
       },
       ""},
      {"64 subblocks", [](SampleDocument& d) { d.zu().nr_metadata_subblocks = B::some<uint32_t>(64); }, ""},
      {"force lossless VimoCodec group",
       [](SampleDocument& d) {
         force_lossless_bed2(d);
         lossless_group(d).waveform_coding_type = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_VIMO_CODEC;
       },
       ""},
      {"object coding at 1536 in a lossless group",
       [](SampleDocument& d) {
         d.encode_group().waveform_coding_type = VIMO_VPM_V1_ZU_V1_WAVEFORM_CODING_TYPE_LOSSLESS;
         // 1536 is 3 times 512, as object coding requires. The rule of 1024 does not apply, since
         // the group is lossless and has no channel coding.
         d.zu().block_size.value = 1536;
         d.encode_group().object_coding_references = d.b.list({B::ref(VIMO_VPM_V1_GROUP_TYPE_OBJECT_GROUP, 11)});
       },
       ""},
  };
  for (const ConfigCase& c : cases) {
    SampleDocument doc;
    c.mutate(doc);
    Context own = Context::make_owned(vimo::memory::Manager::heap());
    validator.set_context(own);
    // On failure the error text is printed along with the name, which shows which rule refused the
    // row.
    EXPECT_EQ(validator.validate_config(doc.config), VIMO_RC_OK) << c.name << ": " << error_of(own);
  }
}

// Encodes the validator has no checks for produce a warning and do not fail the configuration. The
// three here give two warnings, in list order; the VimoHeadphonesV2 encode gives none.
TEST_F(ValidatorTest, UncheckedEncodesWarn) {
  SampleDocument doc;
  vimo_vpm_v1_Encode_t vc{};
  vc.id = 2;
  vc.parameters.tag = VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_CODEC_V3;
  vimo_vpm_v1_Encode_t odd{};
  odd.id = 3;
  // No encode type goes with this tag, so the warning calls the type unknown.
  odd.parameters.tag = 9;
  vimo_vpm_v1_Encode_t hp{};
  hp.id = 4;
  hp.parameters.tag = VIMO_VPM_V1_ENCODE_PARAMETERS_VIMO_HEADPHONES_V2;
  // Replaces the sample's encodes altogether, so no Zu checks run in this test.
  doc.config.encodes = doc.b.list({vc, odd, hp});
  EXPECT_EQ(validator.validate_config(doc.config), VIMO_RC_OK);
  EXPECT_EQ(
      warnings_of(context),
      (std::vector<std::string>{"VPM validation: Unsupported encode type VimoCodecV3, encode will not be validated",
                                "VPM validation: Unsupported encode type unknown, encode will not be validated"}));
  EXPECT_EQ(context.diagnostics->warnings[1].code, 0u);
}

TEST_F(ValidatorTest, ASecondFailureReplacesTheFirstText) {
  SampleDocument doc;
  doc.zu().block_size.value = 0;
  EXPECT_EQ(validator.validate_config(doc.config), VIMO_RC_ERROR);
  // Keeps the raw pointer to the first text, to see below whether it survives the second failure.
  const char* first = context.diagnostics->error->text;
  // A block size of 1024 puts the first mistake right again, so that the repeated programme id is
  // the only one left.
  doc.zu().block_size.value = 1024;
  doc.config.programs = doc.b.list({doc.program(), doc.program()});
  EXPECT_EQ(validator.validate_config(doc.config), VIMO_RC_ERROR);
  EXPECT_EQ(error_of(context), "Programs must have unique ids. Invalid id: 1");
  // The record now shows the newer text, but the older one must still be readable, so callers may
  // hold on to a text while the validator goes on.
  EXPECT_STREQ(first, "The blocksize should be larger than zero");  // still allocated
}

TEST_F(ValidatorTest, ARefusingManagerDropsTextsWithoutCrashing) {
  Context refusing;  // an empty Manager refuses every request
  vimo_vpm_v1_diagnostic_Diagnostics_t record{};
  // The record lives on the stack and is attached before set_context, because the context is
  // passed by value and a later change here would not reach the validator.
  refusing.diagnostics = &record;
  validator.set_context(refusing);
  SampleDocument doc;
  doc.zu().block_size.value = 0;
  // The return code does not depend on storing the message: with no memory for a text the check
  // still reports failure, while the record stays empty.
  EXPECT_EQ(validator.validate_config(doc.config), VIMO_RC_ERROR);
  EXPECT_EQ(record.error, nullptr);
  EXPECT_EQ(record.nr_warnings, 0u);
}

TEST(ValidationTables, LfeAndRequiredDownmixGains) {
  // The second list takes direct neighbours of 3 and 20, which would catch a test written as a
  // range, and 31, which is not a valid channel id.
  for (int32_t id : {3, 20}) EXPECT_TRUE(is_lfe_channel(id)) << id;
  for (int32_t id : {2, 19, 21, 31}) EXPECT_FALSE(is_lfe_channel(id)) << id;
  // The expected gains for one movement: on T, on either of the side channels TL and TR, and on a
  // channel that is not a Top channel.
  struct Row {
    vimo_vpm_v1_TopDownmixMovement_t movement;
    uint32_t top, side, other;
  };
  // A 0 under a Top channel marks a movement that channel cannot have. T with Mid and TL with Trio
  // are the same pairs the configuration check refuses above.
  const Row rows[] = {{VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_CORNERS, 4, 2, 0},
                      {VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_TRIO, 3, 0, 0},
                      {VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_FRONT, 1, 1, 0},
                      {VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_MID, 0, 1, 0},
                      {VIMO_VPM_V1_TOP_DOWNMIX_MOVEMENT_DEFAULT, 0, 0, 0}};
  for (const Row& r : rows) {
    // 12 is T, 28 and 29 are the two side channels, which must agree, and 0 is L, which stands for
    // the channels outside the Top layer.
    EXPECT_EQ(required_downmix_gains(r.movement, 12), r.top);
    EXPECT_EQ(required_downmix_gains(r.movement, 28), r.side);
    EXPECT_EQ(required_downmix_gains(r.movement, 29), r.side);
    EXPECT_EQ(required_downmix_gains(r.movement, 0), r.other);
  }
}

}  // namespace comp_vpm_validation_validator_test
}  // namespace vimo::vpm::v1::validation
