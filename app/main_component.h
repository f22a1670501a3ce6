#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// The window's content: version and build, the port field, OPEN (the web
// interface in the default browser) and STOP (quit).
class MainComponent : public juce::Component,
                      private juce::Timer,
                      private juce::TextEditor::Listener,
                      private juce::Button::Listener {
 public:
  MainComponent();
  ~MainComponent() override;

  void paint(juce::Graphics& g) override;
  void resized() override {}

  // The address OPEN opens for a port.
  static juce::String interfaceAddress(int port);

  // The logo picture, drawn stretched over the component. Its lettering
  // stays in the band above the labels; without it, the background alone
  // (which shows where the lettering was drawn).
  static juce::Image makeLogo(bool withLettering = true);

  // What return (or a tab at the end) in the port field does with its text:
  // a port beyond 65535 is refused with a message in the status line and
  // reaches neither the properties file nor the running service.
  void portEntered(const juce::String& text);

  // The status line: a refusal of the last entry while it stands; "Port IN
  // USE !" when no service runs because its port is held; the port refused
  // beside the one the service goes on at; else the port it runs on.
  static juce::String portStatusText(int listeningPort, int portInUse, const juce::String& refusal);

  // What OPEN does: the web interface in the default browser (xdg-open).
  void openInterface();
  // Collects the browser starters that have ended (each tick of the timer),
  // so that none stays behind as a zombie; a non-zero exit is printed.
  void reapBrowsers();

 private:
  void timerCallback() override;
  void textEditorTextChanged(juce::TextEditor& editor) override;
  void textEditorReturnKeyPressed(juce::TextEditor& editor) override;
  void buttonClicked(juce::Button* button) override;

  int port = 9001;
  juce::String portRefusal;  // shown until the next entry
  juce::Image logoImage;
  std::unique_ptr<juce::TextButton> stopButton;
  std::unique_ptr<juce::TextEditor> portEditor;
  std::unique_ptr<juce::TextButton> openButton;
  std::unique_ptr<juce::Label> versionLabel;
  std::unique_ptr<juce::Label> portStatusLabel;
  std::unique_ptr<juce::Label> buildLabel;
  std::unique_ptr<juce::Label> portLabel;                     // names the port field
  std::vector<std::unique_ptr<juce::ChildProcess>> browsers;  // started, not yet collected
};
