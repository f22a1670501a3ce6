/*
 * Sends a list of validation warnings through a connected sender and checks which texts and codes
 * reach the inbox.
 */
#include "v3denc/core/msg/diagnostics_warnings.h"

#include <gtest/gtest.h>

#include "v3denc/core/msg/message_inbox.h"

namespace vimo::v3denc::v1::encoder {
namespace v3denc_core_msg_diagnostics_warnings_test {

TEST(DiagnosticsWarnings, EveryWarningWithTextInOrder) {
  msg::MessageInbox inbox;
  // Must stay in scope: the sender holds the connection only weakly.
  auto connection = inbox.connect();
  msg::Sender sender(connection);
  vimo_vpm_v1_diagnostic_Message_t warnings[3] = {{"first", 4}, {nullptr, 0}, {"third", 0}};
  vimo_vpm_v1_diagnostic_Diagnostics_t diagnostics{nullptr, warnings, 3};
  send_diagnostics_warnings(sender, diagnostics);
  EXPECT_EQ(inbox.texts, (std::vector<std::string>{"first", "third"}));
  EXPECT_EQ(inbox.codes, (std::vector<int32_t>{1, 1}));

  // A count of 5 with a null list: nothing is read, and the inbox keeps its two messages.
  vimo_vpm_v1_diagnostic_Diagnostics_t none{nullptr, nullptr, 5};
  send_diagnostics_warnings(sender, none);
  EXPECT_EQ(inbox.texts.size(), 2u);
}

}  // namespace v3denc_core_msg_diagnostics_warnings_test
}  // namespace vimo::v3denc::v1::encoder
