/*
 * Holds the parts of sending that need no template: naming message types, making a connection,
 * turning ranges and durations into text, and filling the message record. Sender::send() composes
 * the text first and then calls deliver_(), which runs the callback on the same thread.
 */
#include "v3denc/core/msg/sender.h"

#include <sstream>

#include "core/io/naft/writer.h"

namespace vimo::v3denc::v1::msg {

const char* message_type_name(MessageType type) {
  switch (type) {
    case vimo_v3denc_v1_parameter_MessageType_Warning:
      return "Warning";
    case vimo_v3denc_v1_parameter_MessageType_Error:
      return "Error";
    case vimo_v3denc_v1_parameter_MessageType_Info:
      return "Info";
    case vimo_v3denc_v1_parameter_MessageType_VimoProductionMetadata:
      return "VimoProductionMetadata";
    case vimo_v3denc_v1_parameter_MessageType_DotCommon:
      return "DotCommon";
    case vimo_v3denc_v1_parameter_MessageType_DotEncode:
      return "DotEncode";
  }
  return "";
}

std::shared_ptr<Receiver::Connection> make_connection(
    std::function<void(vimo_v3denc_v1_parameter_Message_t)> callback) {
  auto connection = std::make_shared<Receiver::Connection>();
  connection->callback = std::move(callback);
  return connection;
}

void append(std::string& text, const time::Range& range) {
  std::ostringstream out;
  {
    // The writer is destroyed before the stream is read, so whatever it writes on closing is part
    // of the text.
    naft::Writer writer(out, false);
    range.describe(writer.root);
  }
  text += out.str();
}

void append(std::string& text, const time::Duration& duration) {
  std::ostringstream out;
  time::write_duration(out, duration);
  text += out.str();
}

// Relies on send() having checked the callback: calling an empty std::function would throw.
void Sender::deliver_(const Receiver::Connection& connection, MessageType type, std::optional<uint32_t> id,
                      std::optional<vimo_ReturnCode_t> rc, const std::string& text) {
  vimo_v3denc_v1_parameter_Message_t message{};
  message.type = type;
  if (id) message.uint32 = {1, *id};
  if (rc) message.return_code = {1, *rc};
  // Points into the caller's string, which lives only until send() returns; a receiver that keeps
  // the text must copy it.
  if (!text.empty()) message.cstring = {1, text.c_str()};
  connection.callback(message);
}

}  // namespace vimo::v3denc::v1::msg
