// Entry point: builds the one service object from this installation's
// settings, then runs the desktop application around it.
#include "app/vse_ui_server_application.h"
#include "service/core/server_start.h"
#include "service/session/enc_session_factory.h"
#include "service/session/enc_thread.h"
#include "service/sources/enc_source_maker.h"

#include <cstdio>
#include <exception>

namespace {

// JUCE creates the application through a plain function pointer without arguments, so the service
// reaches createApplication() by this global. It only borrows; main() owns the object and sets
// this before JUCE starts.
vse_server* theServer = nullptr;

juce::JUCEApplicationBase* createApplication() { return new vse_ui_serverApplication(*theServer); }

}  // namespace

int main(int argc, char* argv[]) {
  std::unique_ptr<vse_server> server;
  try {
    // A std::exception from any of these four steps ends the program with exit code 1 before JUCE
    // starts.
    server = createServer(service_paths::fromEnvironment());
    useEncSources(*server);
    useEncSessions(*server);
    startEncThreads(*server);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "\nvse_server : cannot start: %s\n", error.what());
    return 1;
  }
  theServer = server.get();

  juce::JUCEApplicationBase::createInstance = &createApplication;
  const int exitCode = juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
  // JUCE's main has deleted the application by now, so nothing there still holds its reference to
  // the service.
  server.reset();
  return exitCode;
}
