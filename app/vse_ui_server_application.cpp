#include "app/vse_ui_server_application.h"

#include "app/main_component.h"
#include "core/std/build_stamp.h"
#include "service/core/app_properties.h"
#include "service/core/server_state.h"
#include "service/core/service_limits.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// The write end of the pipe through which a stop signal reaches its thread.
int stopSignalPipe = -1;

extern "C" void onStopSignal(int number) {
  const int saved = errno;
  // A second signal while the service stops ends it at once.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(number, &fallback, nullptr);
  const char byte = static_cast<char>(number);
  [[maybe_unused]] const ssize_t written = ::write(stopSignalPipe, &byte, 1);
  errno = saved;
}

}  // namespace

// SIGTERM (a service manager, kill) and SIGINT (Ctrl+C) quit the application
// as its window does: the REST service stops and its thread is joined, the
// sessions are stopped and their state saved. The handler only writes a
// byte; a thread of its own reads it and hands the quit to the message
// thread.
class stop_signal_watch {
 public:
  stop_signal_watch() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    read_ = fds[0];
    write_ = fds[1];
    stopSignalPipe = write_;
    thread_ = std::thread([this] { watch(); });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGTERM, SIGINT}) ::sigaction(number, &action, nullptr);
  }

  ~stop_signal_watch() {
    if (write_ < 0) return;
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (const int number : {SIGTERM, SIGINT}) ::sigaction(number, &fallback, nullptr);
    const char end = 0;
    [[maybe_unused]] const ssize_t written = ::write(write_, &end, 1);
    thread_.join();
    stopSignalPipe = -1;
    ::close(read_);
    ::close(write_);
  }

  stop_signal_watch(const stop_signal_watch&) = delete;
  stop_signal_watch& operator=(const stop_signal_watch&) = delete;

 private:
  void watch() {
    for (;;) {
      char byte = 0;
      const ssize_t got = ::read(read_, &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || byte == 0) return;
      std::printf("\nvse_server : signal %d, stopping\n", static_cast<int>(byte));
      std::fflush(stdout);
      juce::MessageManager::callAsync([] {
        if (auto* application = juce::JUCEApplicationBase::getInstance()) application->systemRequestedQuit();
      });
    }
  }

  int read_ = -1;
  int write_ = -1;
  std::thread thread_;
};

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
  stopSignals.reset();
  restService.reset();
  properties.reset();  // saves what is pending
  mainWindow.reset();
}

void vse_ui_serverApplication::initialise(const juce::String&) {
  std::printf("\n%s", bannerLineOne().toRawUTF8());
  std::printf("\n%s", bannerLineTwo().toRawUTF8());
  std::printf("Intel\n");
  std::fflush(stdout);

  stopSignals = std::make_unique<stop_signal_watch>();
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
  server_.preview.initPlayer();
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

int vse_ui_serverApplication::getListeningPort() const { return restService ? restService->listeningPort() : 0; }

void vse_ui_serverApplication::shutdown() {
  stopSignals.reset();  // from here on a signal ends the process at once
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
