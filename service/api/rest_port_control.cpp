/*
 * Turns a port number or the operator's text into a running REST service and a stored setting.
 * Entered text is parsed and range-checked, then the service tries the port, and only a changed
 * port that started reaches port_ and the properties file. portRefusal parses the text on its own,
 * so portTextEntered reports nothing about a refused number.
 */
#include "service/api/rest_port_control.h"

#include "service/core/app_properties.h"

#include <cerrno>
#include <cstdlib>

namespace io::swagger::server::api {
namespace {

constexpr long kLastPort = 65535;

}  // namespace

rest_port_control::rest_port_control(vse_server& server, juce::PropertiesFile& properties, std::string host,
                                     http_limits limits)
    : properties_(properties),
      rest_(server, std::move(host), limits),
      port_(properties.getIntValue(portPropertyKey, defaultRestPort)) {}

void rest_port_control::startRestServer(int newPort) {
  if (newPort <= 0 || newPort > kLastPort) return;
  // Stored only once the service has the port: a busy port stored would
  // make the next start fail too.
  if (!rest_.start(newPort) || newPort == port_) return;
  port_ = newPort;
  storeAppProperty(properties_, portPropertyKey, port_);
}

void rest_port_control::portTextEntered(const juce::String& text) {
  const long value = portFromText(text);
  // The range is checked before narrowing: with a 64-bit long, 4294967376 cast first would
  // typically become port 80.
  if (value > 0 && value <= kLastPort) startRestServer(static_cast<int>(value));
}

juce::String rest_port_control::portRefusal(const juce::String& text) {
  const long value = portFromText(text);
  if (value <= kLastPort) return {};
  return "Port " + juce::String(static_cast<juce::int64>(value)) + " refused: ports are 1 to 65535";
}

// strtol clamps an overflowing number to the largest long, so twenty nines still read as above
// 65535.
long rest_port_control::portFromText(const juce::String& text) { return std::strtol(text.toRawUTF8(), nullptr, 10); }

}  // namespace io::swagger::server::api
