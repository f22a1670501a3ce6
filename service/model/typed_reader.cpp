#include "service/model/typed_reader.h"

namespace io::swagger::server::model {

typed_reader::typed_reader(const std::string& text) : tree_(json_tree::parse(text)), typed_(json_value::parse(text)) {}

void typed_reader::check(std::string_view key, field kind) {
  const json_value* value = typed_.isObject() ? typed_.find(key) : nullptr;
  if (value == nullptr) return;
  anyPresent_ = true;
  bool taken = false;
  switch (value->type()) {
    case json_value::kind::string:
      taken = true;
      break;
    case json_value::kind::number:
      taken = kind != field::text;
      break;
    case json_value::kind::boolean:
      taken = kind == field::flag;
      break;
    case json_value::kind::null:
    case json_value::kind::array:
    case json_value::kind::object:
      break;
  }
  if (!taken) {
    static constexpr const char* kExpected[] = {"a text", "a number", "a flag"};
    throw json_tree::parse_error("member \"" + std::string(key) + "\" must be " + kExpected[static_cast<int>(kind)], "",
                                 1);
  }
}

std::string typed_reader::text(std::string_view key, const std::string& fallback) {
  check(key, field::text);
  return json_tree::readText(tree_, key, fallback);
}

std::int32_t typed_reader::integer(std::string_view key, std::int32_t fallback) {
  check(key, field::number);
  return json_tree::readInt(tree_, key, fallback);
}

std::int64_t typed_reader::integer64(std::string_view key, std::int64_t fallback) {
  check(key, field::number);
  return json_tree::readInt64(tree_, key, fallback);
}

double typed_reader::real(std::string_view key, double fallback) {
  check(key, field::number);
  return json_tree::readDouble(tree_, key, fallback);
}

float typed_reader::real32(std::string_view key, float fallback) {
  check(key, field::number);
  return json_tree::readFloat(tree_, key, fallback);
}

bool typed_reader::onOff(std::string_view key, std::string_view fallbackText) {
  check(key, field::flag);
  return json_tree::readOnOff(tree_, key, fallbackText);
}

bool typed_reader::trueFalse(std::string_view key, bool fallback) {
  check(key, field::flag);
  return json_tree::readTrueFalse(tree_, key, fallback);
}

std::string typed_reader::flagText(std::string_view key, const std::string& fallback) {
  check(key, field::flag);
  return json_tree::readText(tree_, key, fallback);
}

void typed_reader::requireAnyPresent() const {
  if (!anyPresent_) throw json_tree::parse_error("no member of the settings", "", 1);
}

}  // namespace io::swagger::server::model
