#pragma once

#include "service/api/rest_port_control.h"
#include "service/core/vse_server.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class stop_signal_watch;

// The desktop application: banner, properties file with the REST port, the
// main window (when there is a display), and the REST service on its thread.
class vse_ui_serverApplication : public juce::JUCEApplication {
 public:
  explicit vse_ui_serverApplication(vse_server& server);
  ~vse_ui_serverApplication() override;

  const juce::String getApplicationName() override { return "Vimo-3D Encoder Service"; }
  const juce::String getApplicationVersion() override { return "1.0.0"; }
  bool moreThanOneInstanceAllowed() override { return true; }

  void initialise(const juce::String& commandLine) override;
  void shutdown() override;
  void systemRequestedQuit() override;
  void anotherInstanceStarted(const juce::String&) override {}

  // Restarts the REST service on `newPort` (above 0), storing a new port
  // in the properties file first.
  void startRestServer(int newPort);
  // The port field's text after return (or a tab at its end).
  void portTextEntered(const juce::String& text);

  int getPort() const;
  // 0, or the port whose service failed to start.
  int getPortInUse() const;
  // The port the service listens on, 0 while none does.
  int getListeningPort() const;

  class MainWindow : public juce::DocumentWindow {
   public:
    explicit MainWindow(const juce::String& name);
    void closeButtonPressed() override;
  };

 private:
  vse_server& server_;
  std::unique_ptr<MainWindow> mainWindow;
  std::unique_ptr<juce::PropertiesFile> properties;
  std::unique_ptr<io::swagger::server::api::rest_port_control> restService;
  std::unique_ptr<stop_signal_watch> stopSignals;  // SIGTERM and SIGINT quit as the window does
};

// The banner's lines as printed at start (the build date and time of this binary).
juce::String bannerLineOne();
juce::String bannerLineTwo();
juce::String buildDateText();
