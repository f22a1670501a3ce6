#include "app/main_component.h"

#include "app/vse_ui_server_application.h"
#include "service/core/service_root.h"

#include <cstdio>

namespace {

void styleLabel(juce::Label& label) {
  label.setFont(juce::Font(15.0f, juce::Font::plain).withTypefaceStyle("Regular"));
  label.setEditable(false, false, false);
  label.setColour(juce::TextEditor::textColourId, juce::Colours::black);
  label.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
}

// The logo: any picture will do; it is drawn stretched over the component.
juce::Image makeLogo() {
  juce::Image image(juce::Image::ARGB, 864, 381, true);
  juce::Graphics g(image);
  g.setGradientFill(juce::ColourGradient(juce::Colour(0xff1d2a30), 0, 0, juce::Colour(0xff3d5560), 864, 381, false));
  g.fillAll();
  g.setColour(juce::Colour(0xffbe9022));
  g.setFont(juce::Font(64.0f, juce::Font::bold));
  g.drawText("VIMO-3D", 40, 30, 784, 90, juce::Justification::centredLeft);
  g.setColour(juce::Colours::white.withAlpha(0.8f));
  g.setFont(juce::Font(34.0f));
  g.drawText("ENCODER SERVICE", 44, 110, 784, 50, juce::Justification::centredLeft);
  return image;
}

vse_ui_serverApplication* application() {
  return dynamic_cast<vse_ui_serverApplication*>(juce::JUCEApplication::getInstance());
}

}  // namespace

juce::String MainComponent::interfaceAddress(int port) {
  return "http://localhost:" + juce::String(port) + juce::String(serviceRoot) + "/UI/index.html";
}

MainComponent::MainComponent() {
  stopButton = std::make_unique<juce::TextButton>("STOP");
  addAndMakeVisible(*stopButton);
  stopButton->setColour(juce::TextButton::buttonColourId, juce::Colour(0xffb93930));
  stopButton->addListener(this);
  stopButton->setBounds(352, 116, 68, 28);

  portEditor = std::make_unique<juce::TextEditor>("portEditor");
  addAndMakeVisible(*portEditor);
  portEditor->setMultiLine(false);
  portEditor->setReturnKeyStartsNewLine(false);
  portEditor->setReadOnly(false);
  portEditor->setScrollbarsShown(true);
  portEditor->setCaretVisible(true);
  portEditor->setPopupMenuEnabled(true);
  portEditor->setTabKeyUsedAsCharacter(true);
  portEditor->setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xff171717));
  portEditor->setText("9001");
  portEditor->addListener(this);
  portEditor->setBounds(170, 118, 48, 24);

  openButton = std::make_unique<juce::TextButton>("OPEN");
  addAndMakeVisible(*openButton);
  openButton->setColour(juce::TextButton::buttonColourId, juce::Colour(0xffbe9022));
  openButton->addListener(this);
  openButton->setBounds(264, 116, 68, 28);

  versionLabel = std::make_unique<juce::Label>("version", "2.3.0");
  addAndMakeVisible(*versionLabel);
  styleLabel(*versionLabel);
  versionLabel->setBounds(100, 67, 90, 24);

  portStatusLabel = std::make_unique<juce::Label>("portStatus", juce::String());
  addAndMakeVisible(*portStatusLabel);
  styleLabel(*portStatusLabel);
  portStatusLabel->setBounds(64, 170, 326, 24);

  buildLabel = std::make_unique<juce::Label>("build", buildDateText());
  addAndMakeVisible(*buildLabel);
  styleLabel(*buildLabel);
  buildLabel->setBounds(260, 67, 158, 24);

  logoImage = makeLogo();
  setSize(453, 200);

  if (auto* app = application()) {
    port = app->getPort();
    portEditor->setText(juce::String(port), false);
  }
  startTimer(1000);
}

MainComponent::~MainComponent() { stopTimer(); }

void MainComponent::timerCallback() {
  const auto* app = application();
  portStatusLabel->setText(app && app->getPortInUse() != 0 ? "Port IN USE !" : "", juce::dontSendNotification);
}

void MainComponent::textEditorTextChanged(juce::TextEditor& editor) {
  const juce::String text = editor.getText();
  if (text.isNotEmpty() && text.getLastCharacter() == '\t') textEditorReturnKeyPressed(editor);
}

void MainComponent::textEditorReturnKeyPressed(juce::TextEditor& editor) {
  if (auto* app = application()) {
    app->portTextEntered(editor.getText());
    port = app->getPort();
  }
}

void MainComponent::buttonClicked(juce::Button* button) {
  if (button == stopButton.get()) {
    if (auto* app = juce::JUCEApplication::getInstance()) app->systemRequestedQuit();
  } else if (button == openButton.get()) {
    // The browser is started from an argument vector, never a shell line.
    if (!browser.start(juce::StringArray{"xdg-open", interfaceAddress(port)}, 0))
      std::printf("\nOpen UI failed : %d\n", 1);
  }
}

void MainComponent::paint(juce::Graphics& g) {
  g.fillAll(juce::Colour(0xff323e44));
  if (logoImage.isValid() && g.getClipBounds().intersects(getLocalBounds())) {
    const float sx = static_cast<float>(getWidth()) / static_cast<float>(logoImage.getWidth());
    const float sy = static_cast<float>(getHeight()) / static_cast<float>(logoImage.getHeight());
    g.drawImageTransformed(logoImage, juce::AffineTransform::scale(sx, sy));
  }
}
