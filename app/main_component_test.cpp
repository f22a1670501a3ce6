// The window's content without a window: where the logo's lettering lands
// among the children, and what the port field does with a port it cannot use.
#include "app/main_component.h"

#include "service/core/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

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
      {"portLabel", {118, 118, 50, 24}},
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

// The field says what it is, and the status line what the service does: the
// port it runs on, or why an entered port was not taken.
TEST(MainComponent, ThePortFieldHasALabelAndTheStatusLineSaysWhereTheServiceRuns) {
  juce::ScopedJuceInitialiser_GUI gui;
  MainComponent c;
  auto* label = dynamic_cast<juce::Label*>(childNamed(c, "portLabel"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->getText(), "port");
  EXPECT_FALSE(label->getBounds().intersects(childNamed(c, "portEditor")->getBounds()));

  struct Case {
    int listening, inUse;
    const char* refusal;
    const char* shown;
  };
  for (const Case& k : {
           Case{9001, 0, "", "started at port 9001"},
           Case{9001, 8080, "", "port 8080 already IN USE !!! - started at port 9001"},
           Case{0, 9001, "", "Port IN USE !"},
           Case{0, 0, "", ""},
           Case{9001, 0, "Port 70000 refused: ports are 1 to 65535", "Port 70000 refused: ports are 1 to 65535"},
       })
    EXPECT_EQ(MainComponent::portStatusText(k.listening, k.inUse, k.refusal), k.shown)
        << k.listening << " " << k.inUse << " " << k.refusal;
}

// OPEN starts xdg-open; once it has ended it is collected, not left behind
// as a zombie for as long as the window runs.
TEST(MainComponent, OpenLeavesNoZombieBehind) {
  juce::ScopedJuceInitialiser_GUI gui;
  temp_folder tools("ves-open");
  const std::string fake = tools.path() + "/xdg-open";
  std::ofstream(fake) << "#!/bin/sh\nexit 0\n";
  ASSERT_EQ(::chmod(fake.c_str(), 0755), 0);
  const char* oldPath = std::getenv("PATH");
  const std::string saved = oldPath ? oldPath : "";
  ::setenv("PATH", (tools.path() + ":" + saved).c_str(), 1);
  MainComponent c;
  c.openInterface();
  ::setenv("PATH", saved.c_str(), 1);

  // Wait (two minutes at most, however loaded the machine) until the child
  // has ended, without collecting it here.
  siginfo_t info{};
  bool ended = false;
  for (int i = 0; i < 12000 && !ended; ++i) {
    info = {};
    ended = ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(ended) << "the browser starter never ran";
  c.reapBrowsers();
  info = {};
  errno = 0;
  const int waited = ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT);
  EXPECT_TRUE((waited == -1 && errno == ECHILD) || info.si_pid == 0) << "child " << info.si_pid << " left unreaped";
}

}  // namespace app_main_component_test
