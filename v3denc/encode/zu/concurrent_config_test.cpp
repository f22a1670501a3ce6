#include "v3denc/encode/zu/concurrent_config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vimo::v3denc::v1::encode::zu {
namespace {

struct Received {
  msg::MessageType type;
  std::optional<vimo_ReturnCode_t> code;
  bool has_id;
  std::optional<std::string> text;
};

struct Inbox {
  std::vector<Received> messages;
  std::shared_ptr<msg::Receiver::Connection> connection = msg::make_connection([this](vimo_v3denc_v1_parameter_Message_t m) {
    messages.push_back({m.type, m.return_code.has_value() ? std::optional(m.return_code.value) : std::nullopt,
                        m.uint32.has_value() != 0,
                        m.cstring.has_value() ? std::optional<std::string>(m.cstring.value) : std::nullopt});
  });
};

TEST(ConcurrentConfigMessages, ComposesPiecesAndSendsErrors) {
  Inbox inbox;
  ConcurrentConfig config{msg::Sender(inbox.connection)};
  const char* layout = "5.1";
  config.sender().send_composed(vimo_v3denc_v1_parameter_MessageType_Info, std::nullopt, std::nullopt, "Encode ",
                                uint64_t{0}, " bed ", std::string("b"), " id ", uint32_t{4294967295u}, " layout ",
                                &layout, ".");
  config.sender().send_composed(vimo_v3denc_v1_parameter_MessageType_Info, std::nullopt, std::nullopt, "");
  config.send_element_error(VIMO_RC_ERROR, "Bed ", uint32_t{7}, " has no variant ", uint32_t{2}, ".");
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
  EXPECT_EQ(config.require(true, "never sent"), VIMO_RC_OK);
  EXPECT_TRUE(inbox.messages.empty());
  EXPECT_EQ(config.require(false, "Parametric channel coding only supported at 32kHz, 44.1kHz or 48kHz"),
            VIMO_RC_ERROR);
  ASSERT_EQ(inbox.messages.size(), 1u);
  EXPECT_EQ(inbox.messages[0].type, vimo_v3denc_v1_parameter_MessageType_Error);
  EXPECT_EQ(inbox.messages[0].code, VIMO_RC_ERROR);
  EXPECT_EQ(inbox.messages[0].text, "Parametric channel coding only supported at 32kHz, 44.1kHz or 48kHz");
  // Without a receiver nothing is sent, and the answer stays.
  EXPECT_EQ(ConcurrentConfig{}.require(false, "lost"), VIMO_RC_ERROR);
}

}  // namespace
}  // namespace vimo::v3denc::v1::encode::zu
