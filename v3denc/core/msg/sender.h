#pragma once
// Senders of messages. All senders of one encoder share one connection, which
// the encoder holds strongly and every sender weakly: a sender that outlives
// the encoder, or was never connected, sends nothing.
//
// Threads: any thread may send at any time, several at once. The sender takes
// no lock; the connection's callback is therefore called concurrently when
// several threads send together, and a receiver must lock whatever it shares.
// No order is promised between messages of different threads.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "comp/base/time/range.h"
#include "v3denc/core/msg/message.h"
#include "v3denc/time/duration.h"

namespace vimo::v3denc::v1::msg {

struct Receiver {
  struct Connection {
    // May be empty: then nothing is composed or delivered.
    std::function<void(vimo_v3denc_v1_parameter_Message_t)> callback;
  };
};

std::shared_ptr<Receiver::Connection> make_connection(std::function<void(vimo_v3denc_v1_parameter_Message_t)> callback);

// Text pieces, appended in order: texts (T), a reference to a text pointer
// (C), strings (S), unsigned decimals (U32, U64) and time ranges (R, as their
// NAFT node) and block durations.
inline void append(std::string& text, const char* piece) {
  if (piece != nullptr) text += piece;
}
inline void append(std::string& text, const char* const* piece) {
  if (piece != nullptr && *piece != nullptr) text += *piece;
}
inline void append(std::string& text, const std::string& piece) { text += piece; }
template <typename N>
requires(std::is_unsigned_v<N> && !std::is_same_v<N, bool>) void append(std::string& text, N number) {
  text += std::to_string(number);
}
void append(std::string& text, const time::Range& range);
// A block duration as its "time.Duration" node.
void append(std::string& text, const time::Duration& duration);

class Sender {
 public:
  Sender() = default;
  explicit Sender(std::weak_ptr<Receiver::Connection> connection) : connection_(std::move(connection)) {}

  void connect(const std::shared_ptr<Receiver::Connection>& connection) { connection_ = connection; }
  const std::weak_ptr<Receiver::Connection>& connection() const { return connection_; }

  // Composes the pieces and delivers one message, on this thread. An empty
  // text leaves `cstring` absent.
  template <typename... Pieces>
  void send(MessageType type, std::optional<uint32_t> id, std::optional<vimo_ReturnCode_t> rc,
            const Pieces&... pieces) const {
    const auto connection = connection_.lock();
    if (!connection || !connection->callback) return;
    std::string text;
    (append(text, pieces), ...);
    deliver_(*connection, type, id, rc, text);
  }

  // The form the configuration checks compose their messages with: the same
  // as send().
  template <typename... Pieces>
  void send_composed(MessageType type, std::optional<uint32_t> id, std::optional<vimo_ReturnCode_t> rc,
                     const Pieces&... pieces) const {
    send(type, id, rc, pieces...);
  }

  void send_without_text(MessageType type, std::optional<uint32_t> id, std::optional<vimo_ReturnCode_t> rc) const {
    send(type, id, rc);
  }
  void send_string(MessageType type, std::optional<uint32_t> id, std::optional<vimo_ReturnCode_t> rc,
                   const std::string& text) const {
    send(type, id, rc, text);
  }
  void send_with_value(MessageType type, std::optional<uint32_t> id, std::optional<vimo_ReturnCode_t> rc,
                       const char* before, uint64_t value, const char* after) const {
    send(type, id, rc, before, value, after);
  }
  void send_with_two_values(MessageType type, std::optional<uint32_t> id, std::optional<vimo_ReturnCode_t> rc,
                            const char* t1, uint64_t v1, const char* t2, uint32_t v2, const char* t3) const {
    send(type, id, rc, t1, v1, t2, v2, t3);
  }
  void send_with_durations(MessageType type, vimo_ReturnCode_t rc, const char* t1, uint64_t id, const char* t2,
                           const time::Duration& d1, const char* t3, const time::Duration& d2) const {
    send(type, std::nullopt, rc, t1, id, t2, d1, t3, d2);
  }
  // "(dst_tr:" dst ") should contain (tr_:" source ")"
  void send_range_error(vimo_ReturnCode_t rc, const time::Range& destination, const time::Range& source) const {
    send(vimo_v3denc_v1_parameter_MessageType_Error, std::nullopt, rc, "(", "dst_tr", ":", destination, ")",
         " should contain (", "tr_", ":", source, ")");
  }
  // "(tr_:" source ") should contain (tr:" requested ")"
  void send_unexpected_range(vimo_ReturnCode_t rc, const time::Range& source, const time::Range& requested) const {
    send(vimo_v3denc_v1_parameter_MessageType_Error, std::nullopt, rc, "(", "tr_", ":", source, ")", " should contain ",
         "(", "tr", ":", requested, ")");
  }

 private:
  static void deliver_(const Receiver::Connection& connection, MessageType type, std::optional<uint32_t> id,
                       std::optional<vimo_ReturnCode_t> rc, const std::string& text);

  std::weak_ptr<Receiver::Connection> connection_;
};

}  // namespace vimo::v3denc::v1::msg
