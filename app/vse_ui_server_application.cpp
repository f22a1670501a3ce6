#include "app/vse_ui_server_application.h"

#include "app/main_component.h"
#include "core/std/build_stamp.h"
#include "service/core/app_properties.h"
#include "service/core/server_state.h"
#include "service/core/service_limits.h"

#include <cstdio>
#include <cstdlib>

namespace {

// No display (or one that cannot be reached): the service runs without the window.
bool displayAvailable() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return false;
  return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

// Every interface by default, as the service always listened; the environment
// may narrow it (tests use the loopback interface only).
std::string bindAddress() {
  const char* address = std::getenv("VES_BIND_ADDRESS");
  return address && *address ? address : "0.0.0.0";
}

}  // namespace

juce::String buildDateText() { return juce::String(vimo::build_date()) + " - " + vimo::build_time(); }

juce::String bannerLineOne() { return "VIMO-3D ENCODER SERVICE   v2.3.0 - Tovan Dynamics BV"; }

juce::String bannerLineTwo() { return "(c) Tovan Dynamics BV, all rights reserved | Built " + buildDateText(); }

vse_ui_serverApplication::vse_ui_serverApplication(vse_server& server) : server_(server) {}

vse_ui_serverApplication::~vse_ui_serverApplication() {
  restService.reset();
  properties.reset();  // saves what is pending
  mainWindow.reset();
}

void vse_ui_serverApplication::initialise(const juce::String&) {
  std::printf("\n%s", bannerLineOne().toRawUTF8());
  std::printf("\n%s", bannerLineTwo().toRawUTF8());
  std::printf("Intel\n");
  std::fflush(stdout);

  properties = openAppProperties(server_.paths);
  restService = std::make_unique<io::swagger::server::api::rest_port_control>(server_, *properties, bindAddress(),
                                                                              resolveServiceLimits(*properties).http);

  const bool windowed = displayAvailable();
  if (windowed) {
    mainWindow = std::make_unique<MainWindow>("VIMO-3D ENCODER SERVICE");
  } else {
    std::printf("\nvse_server : no display, running without the window\n");
    std::fflush(stdout);
  }

  // The preview player comes after the window; without an output device the
  // service runs on without it. What users built before the last stop is
  // back before the first request is served.
  server_.initPlayer();
  restoreServerState(server_);
  startRestServer(restService->port());

  // With a window the operator can enter another port; without one a
  // service that cannot listen has no use and ends with a failure status.
  if (!windowed && !restService->waitUntilListening()) {
    std::printf("\nvse_server : port %d could not be used, stopping\n", restService->port());
    std::fflush(stdout);
    setApplicationReturnValue(1);
    quit();
  }
}

void vse_ui_serverApplication::startRestServer(int newPort) { restService->startRestServer(newPort); }

void vse_ui_serverApplication::portTextEntered(const juce::String& text) { restService->portTextEntered(text); }

int vse_ui_serverApplication::getPort() const { return restService ? restService->port() : defaultRestPort; }

int vse_ui_serverApplication::getPortInUse() const { return restService ? restService->portInUse() : 0; }

void vse_ui_serverApplication::shutdown() {
  if (restService) restService->stop();
  server_.shutdown();
  mainWindow.reset();
}

void vse_ui_serverApplication::systemRequestedQuit() { quit(); }

vse_ui_serverApplication::MainWindow::MainWindow(const juce::String& name)
    : DocumentWindow(
          name,
          juce::Desktop::getInstance().getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
          DocumentWindow::allButtons) {
  setUsingNativeTitleBar(true);
  setContentOwned(new MainComponent(), true);
  centreWithSize(getWidth(), getHeight());
  setVisible(true);
}

void vse_ui_serverApplication::MainWindow::closeButtonPressed() {
  JUCEApplication::getInstance()->systemRequestedQuit();
}
