#pragma once
// The configuration of a Zu encode run as a task plan: turns the encodes of
// the production metadata into a Zu configuration and the plan's entries.
// This header holds the members that the building steps use; the steps
// themselves are grouped by concern in the files beside it.

#include <cstdint>
#include <optional>

#include "core/std/return_code.h"
#include "v3denc/core/msg/sender.h"

namespace vimo::v3denc::v1::encode::zu {

class ConcurrentConfig {
 public:
  ConcurrentConfig() = default;
  explicit ConcurrentConfig(msg::Sender sender) : sender_(std::move(sender)) {}

  const msg::Sender& sender() const { return sender_; }

  // An Error message about one element: pieces text, value, text (and
  // optionally value, text), with `code` as its return code.
  template <typename... Pieces>
  void send_element_error(vimo_ReturnCode_t code, const Pieces&... pieces) const {
    sender_.send_composed(vimo_v3denc_v1_parameter_MessageType_Error, std::nullopt, code, pieces...);
  }

  // 0 when the condition holds; else an Error message with the text and
  // return code 1, and 1.
  vimo_ReturnCode_t require(bool condition, const char* text) const;

 private:
  msg::Sender sender_;
};

}  // namespace vimo::v3denc::v1::encode::zu
