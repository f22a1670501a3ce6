#include "service/rest/api/rest_port_control.h"

#include "service/core/app_properties.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace io::swagger::server::api {

rest_port_control::rest_port_control(vse_server& server, juce::PropertiesFile& properties, std::string host,
                                     http_limits limits)
    : properties_(properties),
      rest_(server, std::move(host), limits),
      port_(properties.getIntValue(portPropertyKey, defaultRestPort)) {}

void rest_port_control::startRestServer(int newPort) {
  if (newPort <= 0) return;
  if (newPort != port_) {
    port_ = newPort;
    storeAppProperty(properties_, portPropertyKey, port_);
  }
  rest_.start(port_);
}

void rest_port_control::portTextEntered(const juce::String& text) {
  const long value = portFromText(text);
  if (value > 0 && value <= INT_MAX) startRestServer(static_cast<int>(value));
}

long rest_port_control::portFromText(const juce::String& text) { return std::strtol(text.toRawUTF8(), nullptr, 10); }

}  // namespace io::swagger::server::api
