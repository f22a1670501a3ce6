// The window's content without a window: where the logo's lettering lands
// among the children, and what the port field does with a port it cannot use.
#include "app/main_component.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace app_main_component_test {

juce::Component* childNamed(juce::Component& parent, const juce::String& name) {
  for (auto* child : parent.getChildren()) {
    if (child->getName() == name) return child;
  }
  return nullptr;
}

// The pixels the lettering changed, as a rectangle of the component: the
// logo with and without its lettering compared, then scaled as paint()
// stretches the picture (rounded outwards, so a pixel the filter smears
// across a border still counts).
juce::Rectangle<int> letteringBounds(const juce::Component& c) {
  const juce::Image logo = MainComponent::makeLogo(true);
  const juce::Image plain = MainComponent::makeLogo(false);
  int x0 = logo.getWidth(), y0 = logo.getHeight(), x1 = -1, y1 = -1;
  for (int y = 0; y < logo.getHeight(); ++y) {
    for (int x = 0; x < logo.getWidth(); ++x) {
      if (logo.getPixelAt(x, y) == plain.getPixelAt(x, y)) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  }
  if (x1 < 0) return {};
  const double sx = static_cast<double>(c.getWidth()) / logo.getWidth();
  const double sy = static_cast<double>(c.getHeight()) / logo.getHeight();
  const int left = static_cast<int>(std::floor(x0 * sx)) - 1, top = static_cast<int>(std::floor(y0 * sy)) - 1;
  const int right = static_cast<int>(std::ceil((x1 + 1) * sx)) + 1;
  const int bottom = static_cast<int>(std::ceil((y1 + 1) * sy)) + 1;
  return {left, top, right - left, bottom - top};
}

TEST(MainComponent, TheLogosLetteringStaysClearOfEveryChild) {
  juce::ScopedJuceInitialiser_GUI gui;
  MainComponent c;
  ASSERT_EQ(c.getBounds(), juce::Rectangle<int>(0, 0, 453, 200));
  // The children where the window's layout puts them.
  const struct {
    const char* name;
    juce::Rectangle<int> bounds;
  } children[] = {
      {"version", {100, 67, 90, 24}},     {"build", {260, 67, 158, 24}}, {"portStatus", {64, 170, 326, 24}},
      {"portEditor", {170, 118, 48, 24}}, {"OPEN", {264, 116, 68, 28}},  {"STOP", {352, 116, 68, 28}},
  };
  for (const auto& child : children) {
    auto* found = childNamed(c, child.name);
    ASSERT_NE(found, nullptr) << child.name;
    EXPECT_EQ(found->getBounds(), child.bounds) << child.name;
  }
  const juce::Rectangle<int> ink = letteringBounds(c);
  ASSERT_FALSE(ink.isEmpty());
  EXPECT_TRUE(c.getLocalBounds().contains(ink)) << ink.toString();
  for (auto* child : c.getChildren()) {
    EXPECT_FALSE(ink.intersects(child->getBounds()))
        << "lettering " << ink.toString() << " meets " << child->getName() << " " << child->getBounds().toString();
  }
}

TEST(MainComponent, APortBeyondTheLastOneIsRefusedInTheStatusLine) {
  juce::ScopedJuceInitialiser_GUI gui;
  MainComponent c;
  auto* status = dynamic_cast<juce::Label*>(childNamed(c, "portStatus"));
  ASSERT_NE(status, nullptr);
  c.portEntered("70000");
  EXPECT_EQ(status->getText(), "Port 70000 refused: ports are 1 to 65535");
  c.portEntered("65536\t");
  EXPECT_EQ(status->getText(), "Port 65536 refused: ports are 1 to 65535");
  // The next entry the field can use (or ignores) clears the message.
  c.portEntered("abc");
  EXPECT_EQ(status->getText(), "");
}

}  // namespace app_main_component_test
