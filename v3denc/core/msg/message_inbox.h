#pragma once
// Test support: a receiver that keeps every message it gets. Messages may
// arrive from several threads at once, so it locks.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "v3denc/core/msg/sender.h"

namespace vimo::v3denc::v1::msg {

struct MessageInbox {
  std::mutex lock;
  std::vector<std::string> texts;  // "" for a message without text
  std::vector<int32_t> codes;      // the return code, 0 when absent

  std::shared_ptr<Receiver::Connection> connect() {
    return make_connection([this](vimo_v3denc_v1_parameter_Message_t m) {
      std::lock_guard<std::mutex> guard(lock);
      texts.push_back(m.cstring.has_value() ? m.cstring.value : "");
      codes.push_back(m.return_code.has_value() ? m.return_code.value : 0);
    });
  }
};

}  // namespace vimo::v3denc::v1::msg
