/*
 * Exercises the message, name-copying, stream-search and small list helpers that the configuration
 * steps share. The message tests connect a Sender to an in-memory inbox and read back what
 * arrived, so the inbox has to outlive every send. The search tests compare addresses rather than
 * values, because the lists hold repeated ids and streams and the position found is what matters.
 */
#include "v3denc/encode/zu/concurrent_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "v3denc/encode/zu/config_utilities.h"

namespace vimo::v3denc::v1::encode::zu {
namespace v3denc_encode_zu_concurrent_config_test {

// Owns a copy of the text, so a record stays readable after the callback that delivered the
// message has returned.
struct Received {
  msg::MessageType type;
  std::optional<vimo_ReturnCode_t> code;
  bool has_id;
  std::optional<std::string> text;
};

// The callback captures this object's address, so an inbox must stay where it was built: a copy
// would still deliver into the first one's list. The list is declared before the connection so
// that it exists first and is destroyed last.
struct Inbox {
  std::vector<Received> messages;
  std::shared_ptr<msg::Receiver::Connection> connection =
      msg::make_connection([this](vimo_v3denc_v1_parameter_Message_t m) {
        messages.push_back({m.type, m.return_code.has_value() ? std::optional(m.return_code.value) : std::nullopt,
                            m.uint32.has_value() != 0,
                            m.cstring.has_value() ? std::optional<std::string>(m.cstring.value) : std::nullopt});
      });
};

TEST(ConcurrentConfigMessages, ComposesPiecesAndSendsErrors) {
  Inbox inbox;
  ConcurrentConfig config{msg::Sender(inbox.connection)};
  const char* layout = "5.1";
  // The layout goes in as a pointer to a C string and comes out as its text, not as an address.
  // The largest uint32_t checks that the number is printed unsigned rather than as -1.
  config.sender.send_composed(vimo_v3denc_v1_parameter_MessageType_Info, std::nullopt, std::nullopt, "Encode ",
                              uint64_t{0}, " bed ", std::string("b"), " id ", uint32_t{4294967295u}, " layout ",
                              &layout, ".");
  config.sender.send_composed(vimo_v3denc_v1_parameter_MessageType_Info, std::nullopt, std::nullopt, "");
  send_element_error(config, VIMO_RC_ERROR, "Bed ", uint32_t{7}, " has no variant ", uint32_t{2}, ".");
  // Three sends give three messages, so the empty text still delivers one. The assertion stops the
  // test here because the lines below index the list.
  ASSERT_EQ(inbox.messages.size(), 3u);
  EXPECT_EQ(inbox.messages[0].text, "Encode 0 bed b id 4294967295 layout 5.1.");
  EXPECT_EQ(inbox.messages[1].text, std::nullopt);  // an empty text is no text
  EXPECT_EQ(inbox.messages[2].type, vimo_v3denc_v1_parameter_MessageType_Error);
  EXPECT_EQ(inbox.messages[2].code, VIMO_RC_ERROR);
  EXPECT_FALSE(inbox.messages[2].has_id);
  EXPECT_EQ(inbox.messages[2].text, "Bed 7 has no variant 2.");
}

TEST(ConcurrentConfigMessages, RequireSendsOnlyOnFailure) {
  Inbox inbox;
  ConcurrentConfig config{msg::Sender(inbox.connection)};
  EXPECT_EQ(require(config, true, "never sent"), VIMO_RC_OK);
  EXPECT_TRUE(inbox.messages.empty());
  EXPECT_EQ(require(config, false, "Parametric channel coding only supported at 32kHz, 44.1kHz or 48kHz"),
            VIMO_RC_ERROR);
  ASSERT_EQ(inbox.messages.size(), 1u);
  EXPECT_EQ(inbox.messages[0].type, vimo_v3denc_v1_parameter_MessageType_Error);
  EXPECT_EQ(inbox.messages[0].code, VIMO_RC_ERROR);
  EXPECT_EQ(inbox.messages[0].text, "Parametric channel coding only supported at 32kHz, 44.1kHz or 48kHz");
  // Without a receiver nothing is sent, and the answer stays.
  EXPECT_EQ(require(ConcurrentConfig{}, false, "lost"), VIMO_RC_ERROR);
}

TEST(ConcurrentConfigNames, CopiesNamesWithTheirLanguage) {
  vimo::zu::schema::ManagedConfig zu;
  ConcurrentConfig config{msg::Sender(), &zu};
  vimo_vpm_v1_Name_t source[] = {{{'e', 'n', 'g'}, "Main"}, {{'d', 'e', 'u'}, nullptr}};
  vimo::Vector<vimo_zu_schema_Name_t> names{0, nullptr};
  ASSERT_TRUE(copy_names(config, names, {2, source}));
  ASSERT_EQ(names.count, 2u);
  // The language is three characters without a terminator, hence the explicit length.
  EXPECT_EQ(std::string(names.data[0].lang, 3), "eng");
  EXPECT_EQ(std::string(names.data[0].value.part.data, names.data[0].value.part.count), "Main");
  // The terminator lies just past the counted text: four characters are counted, and index 4 holds
  // the zero.
  EXPECT_EQ(names.data[0].value.part.data[4], '\0');
  EXPECT_EQ(names.data[0].value.is_first_part, 1u);
  EXPECT_EQ(names.data[0].value.is_last_part, 1u);
  // A null source value becomes an empty text and does not make the copy fail.
  EXPECT_EQ(names.data[1].value.part.count, 0u);
  EXPECT_FALSE(copy_names(config, names, {2, source}));  // already filled

  // A digit in the language code is enough to have the whole copy refused.
  vimo_vpm_v1_Name_t bad[] = {{{'e', 'n', '1'}, "x"}};
  vimo::Vector<vimo_zu_schema_Name_t> other{0, nullptr};
  EXPECT_FALSE(copy_names(config, other, {1, bad}));
  // Without a Zu configuration, both copying and allocating fail, by false and by null.
  EXPECT_FALSE(copy_names(ConcurrentConfig{}, other, {2, source}));
  EXPECT_EQ(allocate_text(ConcurrentConfig{}, 4), nullptr);
  const char* text = allocate_text(config, 3);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text[0] | text[1] | text[2], 0);
}

// Bit k of the mask puts the channel in variant k, so the default of 1 means variant 0 only.
vimo_zu_schema_Channel_t channel(int32_t id, uint64_t stream, uint8_t mask = 1) {
  vimo_zu_schema_Channel_t ch{};
  ch.id = static_cast<vimo_channel_Id_t>(id);
  ch.audio_stream_idx = stream;
  ch.variant_mask = mask;
  return ch;
}

TEST(ConcurrentConfigCoverage, ChecksAndSearches) {
  // Variant 0 has ids 0, 1 and 3 on streams 10, 11 and 12; mask 2 puts stream 20 in variant 1
  // alone. Streams 10 and 11 leave out only id 3, the LFE, so the strict check fails and the one
  // without LFE passes.
  const std::vector<vimo_zu_schema_Channel_t> channels = {channel(0, 10), channel(1, 11), channel(3, 12),
                                                          channel(0, 20, 2)};
  const std::vector<uint64_t> without_lfe = {10, 11};
  EXPECT_FALSE(covers_variant(channels, 0, without_lfe));
  EXPECT_TRUE(covers_variant_without_lfe(channels, 0, without_lfe));
  EXPECT_TRUE(covers_variant(channels, 0, std::vector<uint64_t>{12, 11, 10}));
  EXPECT_TRUE(covers_variant({}, 0, {}));
  EXPECT_TRUE(covers_variant(channels, 8, {}));  // bit 8 of an 8-bit mask is never set
  EXPECT_TRUE(has_variant_bit(2, 33));           // k modulo 32
  EXPECT_FALSE(has_variant_bit(0xFF, 8));

  std::vector<vimo_zu_schema_Object_t> objects(2);
  objects[0].audio_stream_idx = 5;
  objects[1].audio_stream_idx = 6;
  EXPECT_TRUE(covers_objects(objects, std::vector<uint64_t>{6, 5}));
  EXPECT_FALSE(covers_objects(objects, {}));
  EXPECT_TRUE(covers_objects({}, {}));

  const std::vector<uint64_t> streams = {4, 7, 7};
  // Stream 7 appears twice, and the search has to return the first of the two.
  EXPECT_EQ(find_stream(streams, 7), &streams[1]);
  EXPECT_EQ(find_stream(streams, std::nullopt), nullptr);
  // Two channels share the left id; variant 1 needs mask bit 2, which skips the first and selects
  // the one on stream 20.
  EXPECT_EQ(find_channel(channels, VIMO_CHANNEL_ID_LEFT, 1), &channels[3]);
  EXPECT_EQ(find_channel(channels, VIMO_CHANNEL_ID_CENTER, 0), nullptr);
  const std::vector<std::pair<uint64_t, uint64_t>> pairs = {{0, 1}, {2, 3}}, others = {{0, 1}};
  // The direction matters: {2, 3} is absent from the second list, while swapping the arguments
  // leaves nothing missing.
  EXPECT_EQ(find_missing_pair(pairs, others), &pairs[1]);
  EXPECT_EQ(find_missing_pair(others, pairs), nullptr);

  struct Record {
    std::optional<uint64_t> id;
    uint64_t value;
  };
  const std::vector<Record> records = {{std::nullopt, 1}, {3, 1}, {std::nullopt, 2}};
  // Both fields must match. The first record also has no id but holds value 1, so the search goes
  // on to the third.
  EXPECT_EQ(find_record<Record>(records, {std::nullopt, 2}), &records[2]);
  EXPECT_EQ(find_record<Record>(records, {3, 1}), &records[1]);
  // An unset id is no wildcard: id 4 with value 1 does not match the first record.
  EXPECT_EQ(find_record<Record>(records, {4, 1}), nullptr);
  const std::vector<vimo_zu_schema_BedReference_t> refs = {{0, {0, 0}, 2}};
  EXPECT_TRUE(holds_ref<vimo_zu_schema_BedReference_t>(refs, 2));
  EXPECT_FALSE(holds_ref<vimo_zu_schema_BedReference_t>(refs, 1));
}

TEST(ConcurrentConfigUtilities, DropsEmptyRecordsAndDefaults) {
  struct Record {
    char name;
    std::vector<uint64_t> streams;
  };
  std::vector<Record> records = {{'A', {1, 2}}, {'B', {}}, {'C', {3}}};
  EXPECT_EQ(drop_empty_records(records), 1u);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].name, 'A');
  EXPECT_EQ(records[1].name, 'C');

  // An optional that holds 0 counts as set; only the absence of a value does not.
  const std::vector<std::optional<uint64_t>> none(3), one = {std::nullopt, 0};
  EXPECT_FALSE(any_set<uint64_t>(none));
  EXPECT_TRUE(any_set<uint64_t>(one));

  // The payload starts with stale values behind a cleared valid flag, so the helper has to reset
  // both fields as well as mark the optional valid.
  vimo::Optional<vimo_IntegralGain_t> settings{0, {1, 55}};
  const vimo_IntegralGain_t& value = default_settings(settings);
  EXPECT_EQ(settings.valid, 1u);
  EXPECT_EQ(value.is_mute, 0u);
  EXPECT_EQ(value.value_in_cB, 0);
}

}  // namespace v3denc_encode_zu_concurrent_config_test
}  // namespace vimo::v3denc::v1::encode::zu
