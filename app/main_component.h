#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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

 private:
  void timerCallback() override;
  void textEditorTextChanged(juce::TextEditor& editor) override;
  void textEditorReturnKeyPressed(juce::TextEditor& editor) override;
  void buttonClicked(juce::Button* button) override;

  int port = 9001;
  juce::Image logoImage;
  std::unique_ptr<juce::TextButton> stopButton;
  std::unique_ptr<juce::TextEditor> portEditor;
  std::unique_ptr<juce::TextButton> openButton;
  std::unique_ptr<juce::Label> versionLabel;
  std::unique_ptr<juce::Label> portStatusLabel;
  std::unique_ptr<juce::Label> buildLabel;
  juce::ChildProcess browser;
};
