#include "service/core/json_document.h"

#include "service/rest/model/json_value.h"

#include <algorithm>
#include <cmath>
#include <limits>

juce::var parseJsonDocument(const std::string& text) {
  // JUCE's reader descends recursively and would exhaust a worker's stack on
  // a few hundred thousand brackets; the model reader refuses deep nesting
  // (and every text that is not JSON) before JUCE sees it.
  try {
    (void)io::swagger::server::model::json_value::parse(text);
  } catch (const std::exception&) {
    return {};
  }
  return juce::JSON::parse(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
}

juce::var jsonText(const std::string& text) {
  return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

std::string jsonTextOf(const juce::var& value) { return value.toString().toStdString(); }

namespace {

const juce::var* member(const juce::var& object, const char* key) {
  auto* dynamic = object.getDynamicObject();
  if (dynamic == nullptr) return nullptr;
  return dynamic->getProperties().getVarPointer(juce::Identifier(key));
}

// Numbers of a hand-edited file may be anything: fractions truncate, values
// beyond the 64-bit range saturate, and what is not a number reads as 0.
std::int64_t toInt64(const juce::var& value) {
  if (value.isDouble()) {
    const double d = static_cast<double>(value);
    if (!std::isfinite(d)) return 0;
    if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
  }
  if (value.isString()) return value.toString().getLargeIntValue();
  return static_cast<juce::int64>(value);
}

}  // namespace

std::string readJsonText(const juce::var& object, const char* key, const std::string& fallback) {
  const juce::var* value = member(object, key);
  return value ? jsonTextOf(*value) : fallback;
}

std::int64_t readJsonInt64(const juce::var& object, const char* key, std::int64_t fallback) {
  const juce::var* value = member(object, key);
  return value ? toInt64(*value) : fallback;
}

std::int32_t readJsonInt(const juce::var& object, const char* key, std::int32_t fallback) {
  const juce::var* value = member(object, key);
  return value ? jsonInt(*value) : fallback;
}

bool readJsonBool(const juce::var& object, const char* key, bool fallback) {
  const juce::var* value = member(object, key);
  return value ? static_cast<bool>(*value) : fallback;
}

double readJsonNumber(const juce::var& object, const char* key, double fallback) {
  const juce::var* value = member(object, key);
  return value ? jsonNumber(*value) : fallback;
}

float readJsonFloat(const juce::var& object, const char* key, float fallback) {
  const juce::var* value = member(object, key);
  return value ? jsonFloat(*value) : fallback;
}

std::int32_t jsonInt(const juce::var& value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(toInt64(value), std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

double jsonNumber(const juce::var& value) {
  const double d = static_cast<double>(value);
  return std::isfinite(d) ? d : 0.0;
}

float jsonFloat(const juce::var& value) {
  const double d = jsonNumber(value);
  constexpr double most = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(d, -most, most));
}
