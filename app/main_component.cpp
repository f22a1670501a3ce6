/*
 * Lays out the window and connects it to the running application, which is looked up at each use
 * and may be absent. A port typed into the field is checked first; one that passes goes to the
 * application, and the port OPEN uses is then read back from there. A one-second timer rewrites
 * the status line from the application's state and collects ended browser starters. The logo is
 * rendered once, in the constructor, and afterwards only scaled.
 */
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

// The logo's size and the component's: the picture is drawn stretched.
constexpr int kLogoWidth = 864;
constexpr int kLogoHeight = 381;
constexpr int kWidth = 453;
constexpr int kHeight = 200;

// One line of the logo's lettering, placed in component coordinates: the
// band above y 64 is the only one no child covers (the version and build
// labels start at y 67).
struct Lettering {
  const char* text;
  float x, y, w, h;  // component coordinates
  float fontHeight;  // component pixels
  bool bold;
  juce::uint32 colour;
};
// The two boxes span y 6 to 40 and 38 to 60, so both end above 64. A taller or lower line has to
// keep that limit.
constexpr Lettering kLettering[] = {
    {"VIMO-3D", 22.0f, 6.0f, 150.0f, 34.0f, 30.0f, true, 0xffbe9022},
    {"ENCODER SERVICE", 24.0f, 38.0f, 260.0f, 22.0f, 17.0f, false, 0xccffffff},
};

// Null when no JUCE application exists, as when the component is built alone in a test, or when it
// is of another type; callers check for it.
vse_ui_serverApplication* application() {
  return dynamic_cast<vse_ui_serverApplication*>(juce::JUCEApplication::getInstance());
}

}  // namespace

juce::Image MainComponent::makeLogo(bool withLettering) {
  juce::Image image(juce::Image::ARGB, kLogoWidth, kLogoHeight, true);
  juce::Graphics g(image);
  g.setGradientFill(
      juce::ColourGradient(juce::Colour(0xff1d2a30), 0, 0, juce::Colour(0xff3d5560), kLogoWidth, kLogoHeight, false));
  g.fillAll();
  if (!withLettering) return image;
  // These factors undo the shrinking in paint(): x 22 becomes about 42 in the picture (22 * 864 /
  // 453) and is painted at 22 again. Font heights follow the vertical factor, so 30 becomes about
  // 57.
  const float sx = static_cast<float>(kLogoWidth) / kWidth;
  const float sy = static_cast<float>(kLogoHeight) / kHeight;
  for (const Lettering& l : kLettering) {
    g.setColour(juce::Colour(l.colour));
    g.setFont(juce::Font(l.fontHeight * sy, l.bold ? juce::Font::bold : juce::Font::plain));
    g.drawText(l.text, juce::Rectangle<float>(l.x * sx, l.y * sy, l.w * sx, l.h * sy), juce::Justification::centredLeft,
               false);
  }
  return image;
}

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
  // Tab has to arrive as a character, because textEditorTextChanged() looks for it at the end of
  // the text; otherwise it would move the focus.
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

  portLabel = std::make_unique<juce::Label>("portLabel", "port");
  addAndMakeVisible(*portLabel);
  styleLabel(*portLabel);
  portLabel->setJustificationType(juce::Justification::centredRight);
  portLabel->setBounds(118, 118, 50, 24);

  buildLabel = std::make_unique<juce::Label>("build", buildDateText());
  addAndMakeVisible(*buildLabel);
  styleLabel(*buildLabel);
  buildLabel->setBounds(260, 67, 158, 24);

  logoImage = makeLogo();
  setSize(kWidth, kHeight);

  if (auto* app = application()) {
    port = app->getPort();
    // The false suppresses the change notification, as this text comes from the application and
    // not from the user.
    portEditor->setText(juce::String(port), false);
  }
  startTimer(1000);
}

// Stops the callbacks before the labels and the browser list they use are destroyed.
MainComponent::~MainComponent() { stopTimer(); }

juce::String MainComponent::portStatusText(int listeningPort, int portInUse, const juce::String& refusal) {
  if (refusal.isNotEmpty()) return refusal;
  const juce::String running = "started at port " + juce::String(listeningPort);
  // A held port with no service running has to be tested first. With listeningPort 9001 and
  // portInUse 8080 the next line applies instead and names both ports.
  if (portInUse != 0 && listeningPort == 0) return "Port IN USE !";
  if (portInUse != 0) return "port " + juce::String(portInUse) + " already IN USE !!! - " + running;
  return listeningPort != 0 ? running : juce::String();
}

void MainComponent::timerCallback() {
  reapBrowsers();
  const auto* app = application();
  portStatusLabel->setText(
      app ? portStatusText(app->getListeningPort(), app->getPortInUse(), portRefusal) : portRefusal,
      juce::dontSendNotification);
}

void MainComponent::openInterface() {
  // The browser is started from an argument vector, never a shell line.
  auto browser = std::make_unique<juce::ChildProcess>();
  // Flags 0 leave the child's output unpiped, since nothing here reads it. If the start fails, the
  // process object is dropped and never enters the list.
  if (!browser->start(juce::StringArray{"xdg-open", interfaceAddress(port)}, 0)) {
    std::printf("\nOpen UI failed : %d\n", 1);
    std::fflush(stdout);
    return;
  }
  browsers.push_back(std::move(browser));
}

void MainComponent::reapBrowsers() {
  // isRunning() collects a process that has ended.
  for (auto it = browsers.begin(); it != browsers.end();) {
    if ((*it)->isRunning()) {
      ++it;
      continue;
    }
    if (const auto code = (*it)->getExitCode(); code != 0) {
      std::printf("\nOpen UI failed : %u\n", static_cast<unsigned>(code));
      std::fflush(stdout);
    }
    // erase() returns the following element, so the iterator is advanced only in the branch that
    // keeps a process.
    it = browsers.erase(it);
  }
}

void MainComponent::textEditorTextChanged(juce::TextEditor& editor) {
  const juce::String text = editor.getText();
  // A tab at the end counts as return: "9002\t" is handed on whole, tab included. A tab elsewhere
  // in the text triggers nothing.
  if (text.isNotEmpty() && text.getLastCharacter() == '\t') textEditorReturnKeyPressed(editor);
}

void MainComponent::textEditorReturnKeyPressed(juce::TextEditor& editor) { portEntered(editor.getText()); }

void MainComponent::portEntered(const juce::String& text) {
  // The full qualification is needed because the member portRefusal hides the function of that
  // name. An empty result also clears the message of an earlier refusal.
  portRefusal = io::swagger::server::api::rest_port_control::portRefusal(text);
  if (portRefusal.isNotEmpty()) {
    portStatusLabel->setText(portRefusal, juce::dontSendNotification);
    return;
  }
  if (auto* app = application()) {
    app->portTextEntered(text);
    // Read back instead of parsed from the text, so OPEN follows the port the application reports
    // after the entry.
    port = app->getPort();
  }
  // Shows the outcome at once instead of at the next tick, up to a second later.
  timerCallback();
}

void MainComponent::buttonClicked(juce::Button* button) {
  if (button == stopButton.get()) {
    // Quitting needs only the JUCE base class, so this skips the cast in application().
    if (auto* app = juce::JUCEApplication::getInstance()) app->systemRequestedQuit();
  } else if (button == openButton.get()) {
    openInterface();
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
