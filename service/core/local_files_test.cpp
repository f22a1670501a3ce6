/*
 * Checks how the chooser behaves with no display and which files a scan lists. The first test
 * alters the process environment and puts it back; the second runs a table of names through
 * fileExtension and then isScanCandidate.
 */
#include "service/core/local_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace local_files_tests {

TEST(LocalFiles, WithoutADisplayTheChooserEndsCancelled) {
  const char* display = std::getenv("DISPLAY");
  // Copied before unsetenv, as the pointer from getenv may not outlive a change to the
  // environment.
  const std::string saved = display ? display : "";
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const std::string savedWayland = wayland ? wayland : "";
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");

  int calls = 0;
  bool cancelled = false;
  nativeChooserDialog()(chooser_request{"Choose Folder to encode", "*.wav", true, false}, [&](chooser_answer answer) {
    ++calls;
    cancelled = !answer.has_value();
  });
  // Nothing here waits, so the answer must arrive before the call returns.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(cancelled);

  if (display) ::setenv("DISPLAY", saved.c_str(), 1);
  if (wayland) ::setenv("WAYLAND_DISPLAY", savedWayland.c_str(), 1);
}

TEST(LocalFiles, ScanCandidates) {
  struct Case {
    bool adm;
    int channels;
    const char* name;
    bool listed;
  };
  // Four channels pass and three do not; a single channel depends on the name, where case counts:
  // "c_L.wav" is listed, "c_L.WAV" is not.
  const Case cases[] = {
      {false, 6, "b.wav", true},     {false, 4, "quad.flac", true}, {false, 3, "lcr.wav", false},
      {false, 2, "a.wav", false},    {false, 1, "c_L.wav", true},   {false, 1, "c-L.wav", true},
      {false, 1, "c.L.wav", true},   {false, 1, "c_R.wav", false},  {false, 1, "c_L.WAV", false},
      {false, 1, "c_L.flac", false}, {false, 0, "bad.wav", false},  {true, 0, "scene.wav", true},
  };
  for (const Case& c : cases) {
    const std::string name = c.name;
    EXPECT_EQ(isScanCandidate(local_file_probe{c.adm, c.channels}, name, fileExtension(name)), c.listed) << name;
  }
  EXPECT_EQ(fileExtension("dir.x/noext"), "");
  EXPECT_EQ(fileExtension("a.b.wav"), ".wav");
}

}  // namespace local_files_tests
