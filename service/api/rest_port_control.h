#pragma once

#include "service/api/rest_server.h"

#include <juce_data_structures/juce_data_structures.h>

#include <string>

class vse_server;

namespace io::swagger::server::api {

// The REST port as the operator sets it: read from the properties file at
// start (9001 when absent), stored there when the operator enters another
// one, and every positive entry (the same port too) restarts the service.
class rest_port_control {
 public:
  rest_port_control(vse_server& server, juce::PropertiesFile& properties, std::string host, http_limits limits = {});

  int port() const { return port_; }
  int portInUse() const { return rest_.portInUse(); }

  // Nothing for a port outside 1 to 65535; otherwise starts the service on
  // it and, once it has the port, stores a changed port. A port that cannot
  // be bound changes nothing: the running service and the stored port stay,
  // and portInUse() names the refused port.
  void startRestServer(int newPort);

  // The port the service listens on, 0 while none does.
  int listeningPort() const { return rest_.listeningPort(); }

  // What the port field does with the operator's text when return (or a
  // tab at its end) is typed: a port from 1 to 65535 restarts the service;
  // a larger number is refused (see portRefusal), anything else ignored.
  void portTextEntered(const juce::String& text);

  // The message for a text that reads as a number above the last TCP port:
  // stored, it would make every later start fail. Empty for any other text.
  static juce::String portRefusal(const juce::String& text);

  void stop() { rest_.stop(); }
  bool waitUntilListening() { return rest_.waitUntilListening(); }

  // The text read as the C library reads a long: leading blanks and a sign
  // allowed, reading stops at the first non-digit, 0 without digits.
  static long portFromText(const juce::String& text);

 private:
  juce::PropertiesFile& properties_;
  rest_server rest_;
  int port_;
};

}  // namespace io::swagger::server::api
